// Browser shell backend: serves the pages on 127.0.0.1 to any browser, on a
// small HTTP server of its own (see browser_access.hpp for who may use it).
// POST /__shell/call runs a bound method; GET /__shell/events streams host
// events and window operations as server-sent events.
//
// Any local program can connect, so connections are admitted with care: a
// request head may take 16 KiB and must be whole within 5 seconds, and at
// most 32 connections without the token are served at once (a newer one
// shuts the oldest down). A connection that shows the token leaves that
// count; each is served on a thread of its own, an event stream for as long
// as its page reads, so neither slow strangers nor open streams ever keep a
// call waiting.
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "net/loopback_http.hpp"
#include "platform/browser_open/browser_open.hpp"
#include "platform/loopback/loopback.hpp"
#include "platform/termination/termination.hpp"
#include "shell/backends.hpp"
#include "shell/browser_access.hpp"
#include "shell/browser_events.hpp"
#include "shell/common.hpp"
#include "support/background.hpp"
#include "support/log.hpp"
#include "support/random.hpp"

namespace shell::detail {

namespace {

constexpr size_t kMaxHead = 16 * 1024;
constexpr auto kHeadTimeLimit = std::chrono::seconds(5);
constexpr size_t kMaxUntrusted = 32;
// A call's body, and the time a trusted request has for its body and answer.
constexpr size_t kMaxCallBody = 4u << 20;
constexpr auto kAnswerTimeLimit = std::chrono::seconds(60);
constexpr int kAcceptPollMs = 200;

// The page side. PAGE_STATE becomes, per document, its token, a one-time
// ticket for its reload, the reloads asked for before it was served and the
// shell's notice for the user ("" for none). The token goes as a header on
// every call and event stream (read through fetch, which can send one,
// unlike EventSource); the address bar keeps neither token nor ticket.
constexpr const char* kBrowserTransport = R"JS((() => {
    const page = PAGE_STATE;
    const fetchOwn = window.fetch.bind(window);
    const headers = { 'X-Shell-Token': page.token };
    if (location.search) history.replaceState(history.state, '', location.pathname + location.hash);
    const reload = () => location.replace(location.pathname + '?ticket=' + page.ticket);
    window.addEventListener('keydown', (e) => {
      if (e.key === 'F5' || ((e.ctrlKey || e.metaKey) && (e.key === 'r' || e.key === 'R'))) {
        e.preventDefault();
        reload();
      }
    });
    const deliver = (name, payload) => {
      window.__halvora.deliver(name, payload);
      if (name === 'shell:window' && payload.op === 'reload') reload();
    };
    // Server-sent events, read until the stream ends and then opened again.
    const listen = async () => {
      for (;;) {
        try {
          const r = await fetchOwn('/__shell/events?reloads=' + page.reloads,
                                   { headers, cache: 'no-store' });
          const reader = r.ok && r.body ? r.body.pipeThrough(new TextDecoderStream()).getReader() : null;
          let text = '';
          for (let got = reader && await reader.read(); got && !got.done; got = await reader.read()) {
            text += got.value;
            for (let end = text.indexOf('\n\n'); end >= 0; end = text.indexOf('\n\n')) {
              let name = '', data = '';
              for (const line of text.slice(0, end).split('\n')) {
                if (line.startsWith('event: ')) name = line.slice(7);
                else if (line.startsWith('data: ')) data = line.slice(6);
              }
              text = text.slice(end + 2);
              if (name) deliver(name, JSON.parse(data));
            }
          }
        } catch (e) {
          // The launcher is gone or busy: try again below.
        }
        await new Promise((resolve) => setTimeout(resolve, 1000));
      }
    };
    listen();
    return {
      notice: page.notice,
      send(id, method, args) {
        fetchOwn('/__shell/call', {
          method: 'POST',
          headers: { ...headers, 'Content-Type': 'application/json' },
          body: JSON.stringify({ method, args }),
        }).then(async (r) => {
          const body = await r.json().catch(() => ({}));
          if (r.ok) window.__halvora.settle(id, true, body.result);
          else window.__halvora.settle(id, false, body.error || ('HTTP ' + r.status));
        }, (e) => window.__halvora.settle(id, false, String(e)));
      },
      onSubscribe() {},
      trace(what, at) {
        fetchOwn('/__shell/trace', {
          method: 'POST',
          headers: { ...headers, 'Content-Type': 'application/json' },
          body: JSON.stringify({ trace: what, at }),
        }).catch(() => {});
      },
    };
  })())JS";

// Runs posted work one item at a time on its own thread: the browser
// backend's stand-in for the UI thread.
class UiQueue {
public:
    UiQueue() {
        support::runInBackground("[Shell] UI queue", [this] { loop(); });
    }
    void post(std::function<void()> work) {
        std::lock_guard lock(mu_);
        work_.push_back(std::move(work));
        wake_.notify_one();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(mu_);
                wake_.wait(lock, [this] { return !work_.empty(); });
                work = std::move(work_.front());
                work_.pop_front();
            }
            try {
                work();
            } catch (...) {
                logf("[Shell] UI task failed");
            }
        }
    }
    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
};

struct BrowserShell {
    WindowOptions options;
    Window handle;
    Handler assets;
    std::string token;
    std::string notice;  // for the pages, as PAGE_STATE's "notice"
    int port = 0;
    UiQueue ui;
    EventStreams events;
    PageTickets tickets;
    net::ConnectionSlots untrusted{kMaxUntrusted};
    std::atomic<bool> stopping{false};  // the shutdown has begun
    std::atomic<bool> stopped{false};   // its hook has run: the server may end
};

void shutDown(BrowserShell* shell) {
    if (shell->stopping.exchange(true)) return;
    if (shell->options.onShutdown) shell->options.onShutdown(shell->handle);
    shell->events.closeAll();
    // Only now may run() return: the caller ends the process when it does,
    // which would cut the hook short.
    shell->stopped = true;
}

// Window operations reach the page, as events of its stream.
Window makeHandle(BrowserShell* shell) {
    auto op = [shell](const char* name) {
        return [shell, name] { shell->events.broadcast("shell:window", Json{{"op", name}}); };
    };
    Window h;
    h.show = op("show");
    h.hide = op("hide");
    h.minimise = op("minimise");
    h.unminimise = op("unminimise");
    h.setAlwaysOnTop = [shell](bool on) {
        shell->events.broadcast("shell:window", Json{{"op", on ? "top" : "untop"}});
    };
    h.reload = [shell] { shell->events.reload(); };
    h.quit = [shell] {
        shell->ui.post([shell] {
            shell->events.broadcast("shell:window", Json{{"op", "quit"}});
            if (shell->options.onBeforeClose && shell->options.onBeforeClose(shell->handle)) return;
            shutDown(shell);
        });
    };
    h.openInBrowser = [](const std::string& url) {
        auto opened = platform::openInSystemBrowser(url);
        if (!opened) logf("[Shell] could not open %s: %s", url.c_str(), opened.error().c_str());
    };
    h.emit = [shell](const std::string& name, const Json& payload) {
        shell->events.broadcast(name, payload);
    };
    h.dispatch = [shell](std::function<void()> work) { shell->ui.post(std::move(work)); };
    return h;
}

// No other site may show the launcher's pages in a frame of its own.
const std::vector<std::pair<std::string, std::string>> kFrameFields = {
    {"X-Frame-Options", "DENY"},
    {"Content-Security-Policy", "frame-ancestors 'none'"},
};

net::ServerAnswer answer(int status, std::string type, std::string body) {
    net::ServerAnswer out{status, std::move(type), kFrameFields, std::move(body)};
    return out;
}

net::ServerAnswer jsonAnswer(int status, const Json& body) {
    net::ServerAnswer out = answer(status, "application/json", support::dumpJson(body));
    out.headers.emplace_back("Cache-Control", "no-store");
    return out;
}

net::ServerAnswer refusal(int status) {
    net::ServerAnswer plain = net::plainAnswer(status);
    return answer(status, plain.contentType, plain.body);
}

net::ServerAnswer answerCall(BrowserShell* shell, const std::string& body) {
    auto call = decodeCallRequest(body);
    if (!call) return jsonAnswer(400, {{"error", call.error()}});
    CallOutcome outcome = callBound(shell->options.bound, call->method, call->args);
    switch (outcome.status) {
        case CallStatus::ok:
            return jsonAnswer(200, {{"result", outcome.value}});
        case CallStatus::unknownMethod:
            return jsonAnswer(404, {{"error", outcome.error}});
        case CallStatus::badArguments:
            break;
    }
    return jsonAnswer(400, {{"error", outcome.error}});
}

net::ServerAnswer answerAsset(BrowserShell* shell, const net::HttpHead& head) {
    Request request{head.method, head.path, head.query};
    Response response;
    shell->assets(request, response);
    // What the page already holds is not sent again.
    auto tag = response.headers.find("ETag");
    if (response.status == 200 && tag != response.headers.end() &&
        head.field("If-None-Match") == tag->second) {
        response.status = 304;
        response.body.clear();
    }
    std::string type = "application/octet-stream";
    net::ServerAnswer out = answer(response.status, type, std::move(response.body));
    for (const auto& [name, value] : response.headers) {
        if (name == "Content-Type") {
            out.contentType = value;
        } else {
            out.headers.emplace_back(name, value);
        }
    }
    // A page holds the token: no browser may keep it in its cache.
    if (isPagePath(head.path)) out.headers.emplace_back("Cache-Control", "no-store");
    return out;
}

// The answer to a request that may be served; nullopt once the request was an
// event stream, served to its end already.
std::optional<net::ServerAnswer> route(BrowserShell* shell, platform::Socket socket,
                                       net::ReceivedHead& received,
                                       net::ServerClock::time_point deadline) {
    const net::HttpHead& head = received.head;
    bool call = head.path == "/__shell/call";
    // The trace carries a step of the page's start-up while the start-up trace is on.
    if ((call || head.path == "/__shell/trace") && head.method == "POST") {
        auto length = net::declaredBodyLength(head, kMaxCallBody);
        if (!length) return refusal(413);
        auto body = net::receiveBody(socket, std::move(received.rest), *length, deadline);
        if (!body) return refusal(408);
        if (call) return answerCall(shell, *body);
        tracePageStep(*body);
        return answer(204, "text/plain", "");
    }
    if (head.path == "/__shell/events" && head.method == "GET") {
        // A page that missed a reload while it was loading gets it as the
        // stream's first event: its document was served before the reload.
        uint64_t seen = 0;
        std::string given = net::firstValue(net::parseQuery(head.query), "reloads");
        std::from_chars(given.data(), given.data() + given.size(), seen);
        shell->events.serve(socket, seen, kFrameFields);
        return std::nullopt;
    }
    if (head.method == "GET") return answerAsset(shell, head);
    net::ServerAnswer refused = refusal(405);
    refused.headers.emplace_back("Allow", "GET, POST");
    return refused;
}

// Serves one connection to its end and closes it. Until its request shows
// the token it holds `slot` among the untrusted connections.
void serveConnection(BrowserShell* shell, platform::Socket socket, uint64_t slot) {
    auto deadline = net::ServerClock::now() + kHeadTimeLimit;
    net::ReceivedHead received = net::receiveHead(socket, kMaxHead, deadline);
    std::optional<net::ServerAnswer> out;
    if (received.refusal != 0) {
        out = refusal(received.refusal);
    } else {
        switch (judgeRequest(received.head, shell->token, shell->port, shell->tickets)) {
            case Access::forbidden:
                out = refusal(403);
                break;
            case Access::trusted:
                shell->untrusted.release(slot);
                out = route(shell, socket, received, net::ServerClock::now() + kAnswerTimeLimit);
                // A bound call may take long; its answer gets the time again.
                deadline = net::ServerClock::now() + kAnswerTimeLimit;
                break;
            case Access::files:
                out = received.head.method == "GET" ? route(shell, socket, received, deadline)
                                                    : refusal(403);
                break;
        }
    }
    if (out && platform::sendAll(socket, net::answerBytes(*out), net::msUntil(deadline))) {
        net::drainInput(socket, deadline);
    }
    shell->untrusted.release(slot);
    platform::closeSocket(socket);
}

int requestedPort() {
    const char* text = std::getenv("HALVORA_SHELL_PORT");
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    long port = std::strtol(text, &end, 10);
    return (*end == '\0' && port >= 0 && port <= 65535) ? static_cast<int>(port) : 0;
}

// What PAGE_STATE becomes in a document served now.
std::string pageState(BrowserShell* shell) {
    return support::dumpJsonHtmlSafe({{"notice", shell->notice},
                                      {"reloads", shell->events.reloads()},
                                      {"ticket", shell->tickets.issue()},
                                      {"token", shell->token}});
}

}  // namespace

Result<void> runBrowser(WindowOptions options, BrowserFallback fallback) {
    auto token = support::randomHex(16);
    if (!token) return fail("cannot create the shell token: " + token.error());
    auto listener = platform::listenLoopback(requestedPort());
    if (!listener) return fail("cannot listen on 127.0.0.1: " + listener.error());

    // Lives until the process ends: connection threads may still hold it.
    auto* shell = new BrowserShell{};
    shell->options = std::move(options);
    shell->token = *token;
    shell->port = platform::boundPort(listener->get());
    shell->handle = makeHandle(shell);
    shell->notice = std::move(fallback.notice);
    shell->assets =
        assetPipeline(shell->options, bridgeScript(shell->options.bound, kBrowserTransport),
                      [shell] { return pageState(shell); });

    // A request to end the process (a signal) takes the shell's shutdown path,
    // from before anyone learns where the shell serves.
    platform::onTerminationRequest([shell] { shell->ui.post([shell] { shutDown(shell); }); });

    std::string origin = "http://127.0.0.1:" + std::to_string(shell->port) + "/";
    if (fallback.open) {
        // The browser opens a one-time ticket; the token stays in the process.
        logf("[Shell] Serving on %s", origin.c_str());
        fallback.open(origin + "?ticket=" + shell->tickets.issue());
        shell->handle.desktopWindow = true;
    } else {
        logf("[Shell] Serving on %s?token=%s", origin.c_str(), shell->token.c_str());
    }
    // The browser "window" exists as soon as the server listens.
    if (shell->options.onStartup) {
        support::runInBackground("[Shell] startup",
                                 [shell] { shell->options.onStartup(shell->handle); });
    }
    while (!shell->stopped) {
        platform::Accepted accepted = platform::acceptWithDeadline(listener->get(), kAcceptPollMs);
        if (accepted.outcome == platform::AcceptOutcome::timeout) continue;
        if (accepted.outcome == platform::AcceptOutcome::failed) break;
        platform::Socket socket = accepted.socket.release();
        uint64_t slot = shell->untrusted.take(socket);
        support::runInBackground(
            "[Shell] Connection", [shell, socket, slot] { serveConnection(shell, socket, slot); },
            [shell, socket, slot] {
                shell->untrusted.release(slot);
                platform::closeSocket(socket);
            });
    }
    platform::closeListener(std::move(*listener));
    if (!shell->stopped) return fail("the shell server stopped unexpectedly");
    return {};
}

}  // namespace shell::detail
