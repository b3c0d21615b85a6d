#pragma once
// Runs the real application binary as a child process for integration tests.

#include <string>
#include <vector>

namespace corvane::testing {

struct Run {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs `args` with extra environment entries ("NAME=value"; "NAME=" removes
// nothing, it sets empty; "-NAME" unsets), feeding `input` on standard input.
Run run_process(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& input,
                int timeout_seconds = 60);

}  // namespace corvane::testing
