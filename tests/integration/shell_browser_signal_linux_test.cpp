// The browser shell's ending on a termination signal (POSIX signals).
#include <gtest/gtest.h>

#include <csignal>

#include "testlib/launcher.hpp"

using namespace testing_support;
using namespace std::chrono_literals;

// The launcher is started only once the instance port is free, and SIGTERM is sent only once it
// reports a port. A clean exit on the signal must give status zero within ten seconds, and both
// shutdown lines must appear on stderr.
TEST(ShellBrowserSignal, TerminationSignalEndsTheProcessWithStatusZero) {
    ASSERT_TRUE(waitForInstancePortFree(10s));
    TempDir home;
    BrowserLauncher launcher = BrowserLauncher::start(launcherEnvironment(home.path()));
    ASSERT_GT(launcher.port, 0) << launcher.process->errorOutput();
    launcher.process->kill(SIGTERM);
    EXPECT_EQ(launcher.process->wait(10s), 0);
    EXPECT_NE(launcher.process->errorOutput().find("Shutdown initiated..."), std::string::npos);
    EXPECT_NE(launcher.process->errorOutput().find("TCP Listener closed. Exiting process."),
              std::string::npos);
}
