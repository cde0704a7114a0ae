#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "support/background.hpp"
#include "testlib/stderr_capture.hpp"
#include "testlib/test_support.hpp"

using namespace std::chrono_literals;

// Whatever the work throws stays on its thread: it is logged and the failure
// handler runs; work that returns runs no handler.
TEST(Background, FailuresAreLoggedAndHandledOnTheTasksThread) {
    testing_support::StderrCapture log;
    std::atomic<int> handled{0};
    std::atomic<bool> finished{false};

    support::runInBackground(
        "[Test] Throwing task", [] { throw std::runtime_error("disk on fire"); },
        [&] { ++handled; });
    support::runInBackground(
        "[Test] Odd task", [] { throw 42; }, [&] { ++handled; });
    support::runInBackground(
        "[Test] Quiet task", [&] { finished = true; }, [&] { ++handled; });

    ASSERT_TRUE(testing_support::waitUntil([&] { return handled.load() == 2 && finished; }, 5s));
    // Each failure is logged before its handler runs.
    EXPECT_NE(log.text().find("[Test] Throwing task failed: disk on fire"), std::string::npos);
    EXPECT_NE(log.text().find("[Test] Odd task failed: unknown exception"), std::string::npos);
    EXPECT_EQ(log.text().find("[Test] Quiet task"), std::string::npos);
}

// A guarded step runs on the caller's thread; what it throws is logged there.
TEST(Background, GuardedStepsKeepTheirFailuresToTheLog) {
    testing_support::StderrCapture log;
    int ran = 0;
    support::runGuarded("[Test] Step", [&] { ++ran; });
    support::runGuarded("[Test] Throwing step", [&] {
        ++ran;
        throw std::runtime_error("no tray");
    });
    support::runGuarded("[Test] Unset step", {});
    EXPECT_EQ(ran, 2);
    EXPECT_NE(log.text().find("[Test] Throwing step failed: no tray"), std::string::npos);
    EXPECT_EQ(log.text().find("[Test] Step failed"), std::string::npos);
}
