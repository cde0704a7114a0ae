#pragma once
// Work on detached threads of their own. Nothing escapes a task: an exception
// from `work`, or a thread that cannot be started, is logged as "<what>
// failed: <reason>", and then `onFailure` runs (when given).
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace support {

void runInBackground(const char* what, std::function<void()> work,
                     std::function<void()> onFailure = {});

// Runs `step` (when set) on this thread; an exception from it is logged as
// "<what> failed: <reason>" and goes no further. For callbacks of libraries.
void runGuarded(const char* what, const std::function<void()>& step);

// Tasks of one owner: the group's destruction waits until every task started
// through it has ended, so tasks may use their owner to the end.
class TaskGroup {
public:
    TaskGroup();
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    void run(const char* what, std::function<void()> work, std::function<void()> onFailure = {});

private:
    // Shared with the tasks, so the last one can still report after the wait ends.
    struct Count {
        std::mutex mu;
        std::condition_variable idle;
        int running = 0;
    };
    std::shared_ptr<Count> count_;
};

}  // namespace support
