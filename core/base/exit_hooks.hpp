#pragma once
// Work that must happen before the process ends in an orderly way (the window
// closed, the end of headless input, a termination signal): the process ends
// with _exit, which runs no destructors, so whatever must be closed cleanly
// (the conversation database) says so here.

#include <chrono>
#include <functional>

namespace corvane {

// Registers `hook`; hooks run in the order they were registered. Each hook
// is given the time left before the process ends anyway and must not wait
// longer than that.
void at_orderly_exit(std::function<void(std::chrono::steady_clock::time_point deadline)> hook);

// Runs every registered hook once; later calls do nothing. Called by the one
// function that ends the process, on whichever thread ends it.
void run_orderly_exit_hooks(std::chrono::milliseconds limit);

}  // namespace corvane
