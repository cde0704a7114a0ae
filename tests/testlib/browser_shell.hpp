#pragma once
// A browser shell run in this process, for tests of its server.
#include <string>
#include <thread>

#include "shell/shell.hpp"
#include "testlib/stderr_capture.hpp"

namespace testing_support {

class BrowserShellInProcess {
public:
    // Runs the browser backend with `options` (any port) on a thread and
    // waits until it serves; port stays 0 when it did not start.
    explicit BrowserShellInProcess(shell::WindowOptions options);
    // Quits the shell, waits for its thread and gives the termination signals back.
    ~BrowserShellInProcess();
    BrowserShellInProcess(const BrowserShellInProcess&) = delete;
    BrowserShellInProcess& operator=(const BrowserShellInProcess&) = delete;

    int port = 0;
    std::string token;
    shell::Window window;  // the handle the shell gave its start-up hook

private:
    StderrCapture log_;  // where the serving line is read
    std::thread running_;
};

}  // namespace testing_support
