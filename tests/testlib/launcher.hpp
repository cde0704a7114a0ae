#pragma once
// Starting the real launcher in tests and talking to its browser shell.
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <thread>

#include "support/json.hpp"
#include "testlib/test_support.hpp"

namespace testing_support {

// The launcher's fixed single-instance port.
inline constexpr int kInstancePort = 54782;

// Waits until nothing listens on the single-instance port any more.
bool waitForInstancePortFree(std::chrono::milliseconds timeout);

// Environment for a launcher under test: HOME and XDG folders under `home`,
// the web API at an address nothing answers unless given, no display unless
// `display` is set, and the browser shell unless native.
std::map<std::string, std::optional<std::string>> launcherEnvironment(
    const std::string& home, bool native = false,
    std::map<std::string, std::optional<std::string>> extra = {});

// A launcher running with the browser shell.
struct BrowserLauncher {
    std::unique_ptr<ChildProcess> process;
    int port = 0;
    std::string token;

    // Starts the launcher (or `command`, which runs one) and waits for its
    // "[Shell] Serving on" line; port 0 on failure.
    static BrowserLauncher start(const std::map<std::string, std::optional<std::string>>& env,
                                 const std::string& workingDirectory = "",
                                 std::vector<std::string> command = {});
    httplib::Client client() const;  // sends the token header on every request
    // POST /__shell/call; the answer's status and body.
    std::pair<int, support::Json> call(const std::string& method,
                                       const support::Json& args = support::Json::array()) const;
};

// Reads the server-sent event stream of a browser shell in the background.
class EventStream {
public:
    EventStream(int port, const std::string& token, const std::string& target = "/__shell/events");
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // Waits for the stream to be open (its first bytes or a keep-alive).
    bool waitConnected(std::chrono::milliseconds timeout);
    // Waits for an event `name` whose payload satisfies `match`.
    bool waitFor(const std::string& name, const std::function<bool(const support::Json&)>& match,
                 std::chrono::milliseconds timeout);
    std::vector<std::pair<std::string, support::Json>> events() const;

private:
    void parse(const char* data, size_t size);
    mutable std::mutex mu_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, support::Json>> events_;
    std::string pending_;
    bool connected_ = false;
    std::atomic<bool> stop_{false};
    httplib::Client client_;
    std::thread reader_;
};

}  // namespace testing_support
