#include "base/exit_hooks.hpp"

#include "base/tasks.hpp"

#include <mutex>
#include <vector>

namespace corvane {

namespace {

using Hook = std::function<void(std::chrono::steady_clock::time_point)>;

std::mutex hooks_mutex;
std::vector<Hook> hooks;  // guarded by hooks_mutex; taken out once by the first run
bool ran = false;         // guarded by hooks_mutex

}  // namespace

void at_orderly_exit(Hook hook) {
    std::lock_guard lock(hooks_mutex);
    hooks.push_back(std::move(hook));
}

void run_orderly_exit_hooks(std::chrono::milliseconds limit) {
    std::vector<Hook> to_run;
    {
        std::lock_guard lock(hooks_mutex);
        if (ran) return;
        ran = true;
        to_run.swap(hooks);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto& hook : to_run) {
        // The process is ending: a hook that fails must not keep the others
        // from running.
        try {
            hook(deadline);
        } catch (...) {
            log_caught_exception("an exit hook", std::current_exception());
        }
    }
}

}  // namespace corvane
