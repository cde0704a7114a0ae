/*
 * Runs work on a detached thread so that nothing it throws escapes: failureOf turns any exception
 * into its text, and reportFailure logs that text and then runs the optional failure handler,
 * which is guarded the same way. A thread that cannot be started takes the same reporting path.
 */
#include "app/background.hpp"

#include <exception>
#include <string>
#include <thread>

#include "support/log.hpp"

namespace app {

namespace {

// Runs `step`; the text of what it threw, or "" when it returned.
std::string failureOf(const std::function<void()>& step) {
    try {
        step();
        return "";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

void reportFailure(const char* what, const std::string& reason,
                   const std::function<void()>& onFailure) {
    logf("%s failed: %s", what, reason.c_str());
    if (onFailure) {
        std::string again = failureOf(onFailure);
        if (!again.empty()) logf("%s: its failure handler failed: %s", what, again.c_str());
    }
}

}  // namespace

void runInBackground(const char* what, std::function<void()> work,
                     std::function<void()> onFailure) {
    // onFailure is copied, not moved, into the task, because the outer copy must still be usable
    // when starting the thread throws.
    auto task = [what, work = std::move(work), onFailure] {
        std::string reason = failureOf(work);
        if (!reason.empty()) reportFailure(what, reason, onFailure);
    };
    std::string reason = failureOf([&] { std::thread(std::move(task)).detach(); });
    if (!reason.empty()) reportFailure(what, reason, onFailure);
}

}  // namespace app
