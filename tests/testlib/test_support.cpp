// The helpers of test_support.hpp that need nothing of one OS; the others are
// in test_support_linux.cpp and test_support_windows.cpp.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/loopback/loopback.hpp"
#include "support/utf8_path.hpp"
#include "testlib/test_support.hpp"

namespace testing_support {

// Members start in declaration order, so dir_ exists before the ScopedEnvs read its path; each
// ScopedEnv puts its variable back when the home ends. The bus address names a socket path inside
// the folder that nothing creates, so every connection attempt fails.
IsolatedHome::IsolatedHome()
    : home_("HOME", dir_.path()),
      config_("XDG_CONFIG_HOME", dir_.path() + "/config"),
      data_("XDG_DATA_HOME", dir_.path() + "/data"),
      runtime_("XDG_RUNTIME_DIR", dir_.path() + "/runtime"),
      bus_("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_.path() + "/no-bus") {
    // Only the runtime folder is created here, owner-only (0700); the config and data folders are
    // left for the code under test to make.
    std::filesystem::create_directories(support::utf8Path(dir_.path() + "/runtime"));
    std::filesystem::permissions(support::utf8Path(dir_.path() + "/runtime"),
                                 std::filesystem::perms::owner_all);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The condition is checked before the deadline, so even a zero timeout evaluates it once.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened yields nothing to copy, so the result is "".
    std::ifstream in(support::utf8Path(path), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void writeFile(const std::string& path, const std::string& content) {
    // trunc drops any earlier content; binary keeps line endings exactly as given.
    std::ofstream out(support::utf8Path(path), std::ios::binary | std::ios::trunc);
    out << content;
}

std::string ChildProcess::output() const {
    return readFile(dir_.file("stdout"));
}
std::string ChildProcess::errorOutput() const {
    return readFile(dir_.file("stderr"));
}

bool ChildProcess::waitForError(const std::string& text, std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return errorOutput().find(text) != std::string::npos; }, timeout);
}

unsigned fileMode(const std::string& path) {
    std::error_code error;
    // symlink_status describes a link itself rather than its target; failures come back in error
    // instead of throwing, and both they and a missing path give 0.
    auto status = std::filesystem::symlink_status(support::utf8Path(path), error);
    if (error || !std::filesystem::exists(status)) return 0;
    // mask keeps only the permission bits: rw-r--r-- gives 0644, which is 420 in decimal.
    return static_cast<unsigned>(status.permissions() & std::filesystem::perms::mask);
}

int freePort() {
    // Port 0 lets the system choose; the chosen port is read while the listener is held, and 0 is
    // returned when listening failed.
    auto listener = platform::listenLoopback(0);
    return listener ? platform::boundPort(listener->get()) : 0;
}

std::string launcherPath() {
    return HALVORA_LAUNCHER_PATH;
}
std::string sourceDir() {
    return HALVORA_SOURCE_DIR;
}
std::string binaryDir() {
    return HALVORA_BINARY_DIR;
}

}  // namespace testing_support
