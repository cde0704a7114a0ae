/*
 * Helps tests run the real launcher as a child process. An environment builder isolates the home
 * folders and points the network URLs at one local address, a starter scans the child's stderr for
 * the shell's serving line, and a client sends the shell token. EventStream reads server-sent
 * events on a background thread, parsing complete frames under mu_ and notifying changed_, so
 * waitConnected and waitFor can block until their condition holds.
 */
#include "testlib/launcher.hpp"

#include <regex>

#include "platform/loopback/loopback.hpp"

namespace testing_support {

bool waitForInstancePortFree(std::chrono::milliseconds timeout) {
    // The port counts as free once a loopback listen on it succeeds; the probe repeats until then
    // or the timeout.
    return waitUntil([] { return platform::listenLoopback(kInstancePort).ok(); }, timeout);
}

std::map<std::string, std::optional<std::string>> launcherEnvironment(
    const std::string& home, bool native, std::map<std::string, std::optional<std::string>> extra) {
    // Every network URL points at the same local address, so the launcher reaches no real service
    // unless `extra` overrides it.
    std::map<std::string, std::optional<std::string>> env{
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/config"},
        {"XDG_DATA_HOME", home + "/data"},
        {"XDG_STATE_HOME", home + "/state"},
        {"XDG_RUNTIME_DIR", std::nullopt},
        // No session bus unless a test brings one: the launcher under test
        // never reaches the user's keyring or tray.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/halvora-test-bus"},
        {"BASE_URL", "http://127.0.0.1:9"},
        {"GITHUB_API_URL", "http://127.0.0.1:9"},
        {"IPV4_ECHO_URL", "http://127.0.0.1:9"},
        {"IPV6_ECHO_URL", "http://127.0.0.1:9"},
        {"HALVORA_SHELL", native ? std::nullopt : std::optional<std::string>("browser")},
        {"HALVORA_SHELL_PORT", "0"},
    };
    // Only the browser shell clears both display variables; the native shell keeps the caller's.
    if (!native) {
        env["DISPLAY"] = std::nullopt;
        env["WAYLAND_DISPLAY"] = std::nullopt;
    }
    // `extra` is applied last, so it overrides any default above, including the nullopt entries.
    for (auto& [name, value] : extra) env[name] = value;
    return env;
}

BrowserLauncher BrowserLauncher::start(const std::map<std::string, std::optional<std::string>>& env,
                                       const std::string& workingDirectory,
                                       std::vector<std::string> command) {
    BrowserLauncher launcher;
    if (command.empty()) command = {launcherPath()};
    launcher.process = std::make_unique<ChildProcess>(command, env, workingDirectory);
    // The token is matched as lowercase hex only, which is narrower than the \w used by the
    // in-process shell helper.
    static const std::regex serving(R"(Serving on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
    std::smatch match;
    // Rescans the child's whole stderr on each poll for up to 60 seconds; on a timeout port stays
    // 0, token stays empty and the process keeps running.
    waitUntil(
        [&] {
            std::string log = launcher.process->errorOutput();
            if (!std::regex_search(log, match, serving)) return false;
            launcher.port = std::stoi(match[1]);
            launcher.token = match[2];
            return true;
        },
        std::chrono::seconds(60));
    return launcher;
}

httplib::Client BrowserLauncher::client() const {
    httplib::Client client("127.0.0.1", port);
    client.set_default_headers({{"X-Shell-Token", token}});
    client.set_read_timeout(30, 0);
    return client;
}

std::pair<int, support::Json> BrowserLauncher::call(const std::string& method,
                                                    const support::Json& args) const {
    auto answer =
        client().Post("/__shell/call", support::dumpJson({{"method", method}, {"args", args}}),
                      "application/json");
    // A failed request gives status 0 and null; a body that is not JSON also gives null but keeps
    // the real status.
    if (!answer) return {0, nullptr};
    return {answer->status, support::parseJson(answer->body).value_or(nullptr)};
}

EventStream::EventStream(int port, const std::string& token, const std::string& target)
    : client_("127.0.0.1", port) {
    client_.set_default_headers({{"X-Shell-Token", token}});
    client_.set_read_timeout(60, 0);
    // One streaming GET runs on the reader thread; the receiver returns !stop_, so the transfer
    // ends at the first chunk after the destructor sets the flag.
    reader_ = std::thread([this, target] {
        client_.Get(target, [this](const char* data, size_t size) {
            parse(data, size);
            return !stop_.load();
        });
    });
}

EventStream::~EventStream() {
    stop_ = true;
    // stop() breaks a read that is blocked without data, which the flag alone could not end before
    // the next chunk or the 60-second read timeout.
    client_.stop();
    reader_.join();
}

void EventStream::parse(const char* data, size_t size) {
    std::lock_guard lock(mu_);
    // Any bytes at all mark the stream connected, even part of a frame.
    connected_ = true;
    pending_.append(data, size);
    // Frames end at a blank line; an unfinished tail stays in pending_ for the next call. For
    // example, "event: progress\ndata: {\"p\":1}\n\n" becomes ("progress", {"p":1}).
    for (auto end = pending_.find("\n\n"); end != std::string::npos; end = pending_.find("\n\n")) {
        std::string frame = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        std::string name, payload;
        size_t at = 0;
        while (at < frame.size()) {
            size_t lineEnd = frame.find('\n', at);
            if (lineEnd == std::string::npos) lineEnd = frame.size();
            std::string line = frame.substr(at, lineEnd - at);
            // Only the last "event: " and the last "data: " line of a frame count; data lines are
            // not joined.
            if (line.rfind("event: ", 0) == 0) name = line.substr(7);
            if (line.rfind("data: ", 0) == 0) payload = line.substr(6);
            at = lineEnd + 1;
        }
        // Frames without an event name, such as keep-alive comments, are dropped; a payload that
        // is not JSON is stored as null.
        if (!name.empty())
            events_.emplace_back(name, support::parseJson(payload).value_or(nullptr));
    }
    changed_.notify_all();
}

bool EventStream::waitConnected(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [this] { return connected_; });
}

bool EventStream::waitFor(const std::string& name,
                          const std::function<bool(const support::Json&)>& match,
                          std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    // The predicate rescans every stored event, so one that arrived before the call also counts.
    return changed_.wait_for(lock, timeout, [&] {
        for (auto& [eventName, payload] : events_) {
            if (eventName == name && match(payload)) return true;
        }
        return false;
    });
}

std::vector<std::pair<std::string, support::Json>> EventStream::events() const {
    std::lock_guard lock(mu_);
    return events_;
}

}  // namespace testing_support
