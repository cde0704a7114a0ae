#pragma once
// A raw client of the launcher's pipe for tests: writes bytes as given and
// reads back whole replies, with a time limit.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/os/posix_linux.hpp"

namespace testing_support {

class PipeClient {
public:
    // Connects to the pipe socket at `path`; connected() tells whether it worked.
    explicit PipeClient(const std::string& path);

    bool connected() const { return socket_.valid(); }
    bool send(const std::string& bytes);
    // The next reply object, or nullopt when none arrives within `timeout` or
    // the server closed the connection.
    std::optional<std::string> reply(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Whether the server has closed the connection, waiting up to `timeout`.
    bool closedByServer(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    support::os::OwnedFd socket_;
    std::string buffer_;
};

// Whether a socket listens at `path` (from /proc/net/unix).
bool socketListening(const std::string& path);

// The built stand-in game client (tools/fakeclient).
std::string fakeClientPath();
// Copies the stand-in client into `folder` under the game's executable names
// "DuskvaleLauncher.exe" and "DuskvaleClientX.exe".
void installFakeClient(const std::string& folder);

// The session identifiers a log announced, in order.
std::vector<std::string> loggedSessionIds(const std::string& log);
// Ends the processes a session start started, found by their pids in the log:
// the stand-in game launcher and the client it started.
void endFakeClient(const std::string& log);

// The runtime folder (XDG_RUNTIME_DIR) of tests that start the pipe listener
// through CreatePipe: that listener lasts for the whole test process, so they
// all share this one folder.
const std::string& sharedPipeRuntimeDir();

// A request with the given method, session identifier and id.
std::string pipeRequest(const std::string& method, const std::string& sessionId, int id = 1);

}  // namespace testing_support
