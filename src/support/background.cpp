/*
 * Runs work on detached threads and turns every exception into a log line. failureOf is the single
 * catch point; runInBackground uses it both inside the thread and around starting the thread.
 * TaskGroup wraps each task with a shared counter that its destructor waits on.
 */
#include "support/background.hpp"

#include <exception>
#include <string>
#include <thread>

#include "support/log.hpp"

namespace support {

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
        // An exception from the handler is logged as well, so nothing leaves the task.
        if (!again.empty()) logf("%s: its failure handler failed: %s", what, again.c_str());
    }
}

}  // namespace

void runInBackground(const char* what, std::function<void()> work,
                     std::function<void()> onFailure) {
    // onFailure is copied, not moved, so the outer one is still usable when the thread cannot be
    // started below.
    auto task = [what, work = std::move(work), onFailure] {
        std::string reason = failureOf(work);
        if (!reason.empty()) reportFailure(what, reason, onFailure);
    };
    std::string reason = failureOf([&] { std::thread(std::move(task)).detach(); });
    if (!reason.empty()) reportFailure(what, reason, onFailure);
}

void runGuarded(const char* what, const std::function<void()>& step) {
    if (!step) return;
    std::string reason = failureOf(step);
    if (!reason.empty()) logf("%s failed: %s", what, reason.c_str());
}

TaskGroup::TaskGroup() : count_(std::make_shared<Count>()) {}

TaskGroup::~TaskGroup() {
    std::unique_lock lock(count_->mu);
    // running counts live tickets, not threads: it reaches 0 only after every task's work and
    // onFailure copies are destroyed.
    count_->idle.wait(lock, [this] { return count_->running == 0; });
}

void TaskGroup::run(const char* what, std::function<void()> work, std::function<void()> onFailure) {
    // Counted from here until the last copy of the task is gone, also when it
    // cannot start.
    struct Ticket {
        std::shared_ptr<Count> count;
        explicit Ticket(std::shared_ptr<Count> shared) : count(std::move(shared)) {
            std::lock_guard lock(count->mu);
            ++count->running;
        }
        ~Ticket() {
            std::lock_guard lock(count->mu);
            --count->running;
            count->idle.notify_all();
        }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
    };
    // Held by shared_ptr because std::function needs copyable callables, and Ticket itself cannot
    // be copied.
    auto ticket = std::make_shared<Ticket>(count_);
    runInBackground(
        what, [work = std::move(work), ticket] { work(); },
        [onFailure = std::move(onFailure), ticket] {
            if (onFailure) onFailure();
        });
}

}  // namespace support
