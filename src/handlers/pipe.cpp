#include "handlers/pipe.hpp"

#include <chrono>
#include <cinttypes>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "handlers/pipe_protocol.hpp"
#include "handlers/registry.hpp"
#include "handlers/session_table.hpp"
#include "support/background.hpp"
#include "support/log.hpp"

namespace handlers {

namespace {

constexpr const char* kQueryAccountName = "ClientLibrary.queryGameAccountName";
constexpr const char* kQueryAuthorizationCode = "ClientLibrary.queryAuthorizationCode";

// Cap on one pending request: the bytes from the request's opening brace on
// while its closing brace has not arrived yet. The game client's requests are
// a few hundred bytes, so 4 MiB leaves a wide margin; a client that sends more
// without closing its braces has its connection closed ("[Pipe] Connection
// read error: request longer than 4194304 bytes") rather than the buffer
// growing without end. Bytes before the first brace are dropped as they come
// and never count. Other connections are not affected.
constexpr size_t kMaxPendingRequest = 4 * 1024 * 1024;

// Connections served at once. The game client holds one or two; a peer that
// opens more is refused beyond this many, so that connections cannot pile up
// threads and buffers without end.
constexpr int kMaxConnections = 16;

// The result text of a method, or nullopt for a method the client library does not have.
std::optional<std::string> answer(const ParamsMessage& request,
                                  const std::optional<GameSession>& session) {
    const std::string& method = request.method;
    if (method == "ClientLibrary.initSession") return request.sessionId;
    if (method == "ClientLibrary.queryLanguage" || method == "ClientLibrary.queryGameLocale") {
        return languageCode(session ? session->CountryCode : 0);
    }
    if (method == "ClientLibrary.isClientRunning") return "true";
    if (method == "ClientLibrary.queryUserRegion" || method == "ClientLibrary.queryGameAccountId") {
        return "0";
    }
    if (method == kQueryAccountName) return session ? session->AccountName : "";
    if (method == kQueryAuthorizationCode) return takeLoginToken(request.sessionId);
    return std::nullopt;
}

// Puts the uninstall-key values saved before the launch back in place.
void restoreSavedValues(const std::map<std::string, std::string>& saved) {
    if (saved.empty()) return;
    std::string path = uninstallKeyPath(kApplicationGUID);
    for (const auto& [name, text] : saved) {
        auto written = setRegistryValue(path, name, text);
        if (written) {
            logf("[Registry] Reset value %s to %s", name.c_str(), text.c_str());
        } else {
            logf("[Registry] Error resetting value %s: %s", name.c_str(), written.error().c_str());
        }
    }
}

// Decodes and answers one request cut out of the stream.
void serveRequest(platform::PipeConnection& connection, const std::string& text,
                  std::string& lastSession) {
    auto request = decodeRequest(text);
    if (!request) {
        logf("[Pipe] JSON unmarshal error: %s", request.error().c_str());
        return;
    }
    lastSession = request->sessionId;
    logf("[Pipe] Method: %s, ID: %" PRId64 ", Session: %s", request->method.c_str(), request->id,
         request->sessionId.c_str());

    std::optional<GameSession> session = findSession(request->sessionId);
    if (!session) logf("[Pipe] Session %s not found", request->sessionId.c_str());

    std::optional<std::string> result = answer(*request, session);
    if (!result) {
        logf("[Pipe] Unknown method: %s", request->method.c_str());
        return;
    }
    std::string reply = encodeReply(request->id, request->jsonrpc, *result);
    // The authorization code is a credential: the log shows that one was sent, never the code.
    bool secret = request->method == kQueryAuthorizationCode && !result->empty();
    logf("[Pipe] Sending: %s",
         secret ? encodeReply(request->id, request->jsonrpc, "***").c_str() : reply.c_str());
    (void)connection.write(reply);

    if (request->method == kQueryAccountName) {
        logf("[Pipe] queryGameAccountName handled, resetting registry keys");
        if (session) restoreSavedValues(session->OldRegistryValues);
    }
}

void serveConnection(platform::PipeConnection& connection, std::string& lastSession) {
    std::string buffer;
    FrameScan scan;
    char chunk[1024];
    for (;;) {
        auto got = connection.read(chunk, sizeof chunk);
        if (!got) {
            logf("[Pipe] Connection read error: %s", got.error().c_str());
            return;
        }
        if (*got == 0) return;
        buffer.append(chunk, *got);
        while (auto frame = findJSON(buffer, scan)) {
            std::string request = buffer.substr(frame->start, frame->end - frame->start);
            buffer.erase(0, frame->end);
            logf("[Pipe] Received: %s", request.c_str());
            serveRequest(connection, request, lastSession);
        }
        if (!scan.start) {
            // No brace in what is left: those bytes would be dropped with the next request.
            buffer.clear();
            scan = FrameScan{};
        } else if (buffer.size() - *scan.start > kMaxPendingRequest) {
            // (%zu is not in every C runtime's printf.)
            logf("[Pipe] Connection read error: request longer than %s bytes",
                 std::to_string(kMaxPendingRequest).c_str());
            return;
        }
    }
}

// The listener of startPipeListener; `attempted` gets the outcome once the
// pipe is listening or its creation has failed.
void listenOnPipe(std::stop_token context,
                  const std::function<void(const Result<void>&)>& attempted) {
    logf("[Pipe] Starting Pipe Listener...");
    logf("[Pipe] Listening on %s", kPipeName);
    auto listener = platform::PipeListener::listen(kPipeName);
    if (!listener) {
        logf("[Pipe] Error listening on fallback pipe: %s", listener.error().c_str());
        attempted(fail(listener.error()));
        return;
    }
    attempted({});
    // The watcher: runs once the context ends (at once if it already has).
    std::stop_callback watcher(context, [&listener] {
        logf("[Pipe] Context done, closing listener");
        listener->wake();
    });
    // Connections being served; shared with their tasks, which may outlive the listener.
    auto open = std::make_shared<std::atomic<int>>(0);
    for (;;) {
        auto connection = listener->accept();
        if (!connection) {
            if (context.stop_requested()) break;
            logf("[Pipe] Error accepting connection: %s", connection.error().c_str());
            // A lasting failure (no file descriptors left) must not spin the loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (open->load() >= kMaxConnections) {
            logf("[Pipe] Refused a connection: %d connections are open already", kMaxConnections);
            continue;  // the connection closes here
        }
        logf("[Pipe] New connection accepted");
        ++*open;
        auto accepted = std::make_shared<platform::PipeConnection>(std::move(*connection));
        support::runInBackground(
            "[Pipe] Connection task",
            [accepted, open] {
                handleConnection(std::move(*accepted));
                --*open;
            },
            [open] { --*open; });
    }
}

}  // namespace

void handleConnection(platform::PipeConnection connection) {
    logf("[Pipe] Handling connection...");
    std::string lastSession;
    try {
        serveConnection(connection, lastSession);
    } catch (const std::exception& error) {
        logf("[Pipe] Connection read error: %s", error.what());
    }
    logf("[Pipe] Connection closed (Session: %s)", lastSession.c_str());
}

void startPipeListener(std::stop_token context) {
    listenOnPipe(std::move(context), [](const Result<void>&) {});
}

Result<void> CreatePipe(std::stop_token context) {
    static std::mutex mu;
    static bool listening = false;  // under mu
    std::lock_guard lock(mu);
    if (listening) return {};
    auto attempt = std::make_shared<std::promise<Result<void>>>();
    std::future<Result<void>> attempted = attempt->get_future();
    support::runInBackground(
        "[Pipe] Listener task", [context = std::move(context), attempt = std::move(attempt)] {
            try {
                listenOnPipe(context,
                             [&attempt](const Result<void>& done) { attempt->set_value(done); });
            } catch (const std::exception& error) {
                logf("[Pipe] Error listening on fallback pipe: %s", error.what());
            }
        });
    // A client started right after this call must find the pipe listening. A
    // listener that ends before trying, or never starts, drops the promise,
    // which also ends the wait.
    attempted.wait();
    Result<void> outcome = fail("the pipe listener did not start");
    try {
        outcome = attempted.get();
    } catch (const std::future_error&) {
    }
    listening = outcome.ok();
    return outcome;
}

}  // namespace handlers
