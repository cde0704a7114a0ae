#pragma once
// A raw client of the launcher's pipe for tests: writes bytes as given and
// reads back whole replies, with a time limit.
#include <chrono>
#include <optional>
#include <string>

namespace testing_support {

class PipeClient {
public:
    // Connects to the pipe socket at `path`; connected() tells whether it worked.
    explicit PipeClient(const std::string& path);
    ~PipeClient();
    PipeClient(const PipeClient&) = delete;
    PipeClient& operator=(const PipeClient&) = delete;

    bool connected() const { return socket_ >= 0; }
    bool send(const std::string& bytes);
    // The next reply object, or nullopt when none arrives within `timeout` or
    // the server closed the connection.
    std::optional<std::string> reply(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Whether the server has closed the connection, waiting up to `timeout`.
    bool closedByServer(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    int socket_ = -1;
    std::string buffer_;
};

// The built stand-in game client (tools/fakeclient).
std::string fakeClientPath();

// A request with the given method, session identifier and id.
std::string pipeRequest(const std::string& method, const std::string& sessionId, int id = 1);

}  // namespace testing_support
