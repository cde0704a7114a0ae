// Browser shell backend: serves the pages on 127.0.0.1 to any browser.
// Every request must carry the run's random token (query "token" on the first
// load, which sets a cookie; or the header X-Shell-Token), a Host naming
// 127.0.0.1 or localhost with the port, and no Origin but that same one;
// anything else gets 403. No page may be framed by another site.
// POST /__shell/call runs a bound method; GET /__shell/events streams host
// events and window operations as server-sent events.
#include <httplib.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>

#include "platform/browser_open/browser_open.hpp"
#include "platform/termination/termination.hpp"
#include "shell/backends.hpp"
#include "shell/common.hpp"
#include "support/background.hpp"
#include "support/hash.hpp"
#include "support/log.hpp"
#include "support/random.hpp"
#include "support/text.hpp"

namespace shell::detail {

namespace {

constexpr const char* kCookieName = "halvora_shell";

constexpr const char* kBrowserTransport = R"JS({
    send(id, method, args) {
      fetch('/__shell/call', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        credentials: 'same-origin',
        body: JSON.stringify({ method, args }),
      }).then(async (r) => {
        const body = await r.json().catch(() => ({}));
        if (r.ok) window.__halvora.settle(id, true, body.result);
        else window.__halvora.settle(id, false, body.error || ('HTTP ' + r.status));
      }, (e) => window.__halvora.settle(id, false, String(e)));
    },
    onSubscribe(name) {
      if (name === 'shell:window') return;
      this.source.addEventListener(name, (e) => window.__halvora.deliver(name, JSON.parse(e.data)));
    },
    notice: NOTICE,
    source: (() => {
      // The reloads the host had asked for when this page was served; a later
      // one, made before this stream connected, is sent on connecting.
      const source = new EventSource('/__shell/events?reloads=PAGE_STATE');
      source.addEventListener('shell:window', (e) => {
        const payload = JSON.parse(e.data);
        window.__halvora.deliver('shell:window', payload);
        if (payload.op === 'reload') location.reload();
      });
      return source;
    })(),
  })JS";

// One connected event stream with its own queue. `mu` is held only to move
// frames in or out, never while writing to the page: a page that stops
// reading stalls its own stream and nothing else (emit, and so setStatus,
// never waits for a page).
struct EventClient {
    std::mutex mu;
    std::condition_variable wake;
    std::deque<std::string> queue;  // under mu
    size_t queuedBytes = 0;         // under mu
    bool closed = false;            // under mu
};

// A stream that falls this far behind is closed (its page reconnects) rather
// than let its queue grow without end.
constexpr size_t kMaxQueuedBytes = 8u << 20;

void enqueue(EventClient& client, std::string frame) {
    std::lock_guard lock(client.mu);
    if (client.closed) return;
    if (client.queuedBytes + frame.size() > kMaxQueuedBytes) {
        logf("[Shell] An event stream fell too far behind; closing it");
        client.closed = true;
        client.queue.clear();
        client.queuedBytes = 0;
    } else {
        client.queuedBytes += frame.size();
        client.queue.push_back(std::move(frame));
    }
    client.wake.notify_one();
}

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
    httplib::Server server;
    std::string token;
    int port = 0;
    UiQueue ui;
    std::mutex clientsMu;
    std::list<std::shared_ptr<EventClient>> clients;
    std::atomic<bool> stopping{false};
    std::atomic<uint64_t> reloads{0};  // reload operations asked for so far
};

// One server-sent event.
std::string eventFrame(const std::string& name, const Json& payload) {
    return "event: " + name + "\ndata: " + support::dumpJson(payload) + "\n\n";
}

void broadcast(BrowserShell* shell, const std::string& name, const Json& payload) {
    std::string frame = eventFrame(name, payload);
    std::lock_guard lock(shell->clientsMu);
    for (auto& client : shell->clients) enqueue(*client, frame);
}

void shutDown(BrowserShell* shell) {
    if (shell->stopping.exchange(true)) return;
    if (shell->options.onShutdown) shell->options.onShutdown(shell->handle);
    {
        std::lock_guard lock(shell->clientsMu);
        for (auto& client : shell->clients) {
            std::lock_guard clientLock(client->mu);
            client->closed = true;
            client->wake.notify_one();
        }
    }
    shell->server.stop();
}

// Window operations reach the page, as events of its stream.
Window makeHandle(BrowserShell* shell) {
    auto op = [shell](const char* name) {
        return [shell, name] { broadcast(shell, "shell:window", Json{{"op", name}}); };
    };
    Window h;
    h.show = op("show");
    h.hide = op("hide");
    h.minimise = op("minimise");
    h.unminimise = op("unminimise");
    h.setAlwaysOnTop = [shell](bool on) {
        broadcast(shell, "shell:window", Json{{"op", on ? "top" : "untop"}});
    };
    h.reload = [shell] {
        shell->reloads.fetch_add(1);
        broadcast(shell, "shell:window", Json{{"op", "reload"}});
    };
    h.quit = [shell] {
        shell->ui.post([shell] {
            broadcast(shell, "shell:window", Json{{"op", "quit"}});
            if (shell->options.onBeforeClose && shell->options.onBeforeClose(shell->handle)) return;
            shutDown(shell);
        });
    };
    h.openInBrowser = [](const std::string& url) {
        auto opened = platform::openInSystemBrowser(url);
        if (!opened) logf("[Shell] could not open %s: %s", url.c_str(), opened.error().c_str());
    };
    h.emit = [shell](const std::string& name, const Json& payload) {
        broadcast(shell, name, payload);
    };
    h.dispatch = [shell](std::function<void()> work) { shell->ui.post(std::move(work)); };
    return h;
}

// Bodies are sent as they are: the server would otherwise compress text for
// browsers that accept it, and on the loopback that costs far more than it
// saves (Brotli takes about 0.4 s for the style library).
void sendUncompressed(httplib::Response& res, std::string content, const std::string& type) {
    auto body = std::make_shared<std::string>(std::move(content));
    res.set_content_provider(body->size(), type,
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset, length);
                             });
}

void answerJson(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    sendUncompressed(res, support::dumpJson(body), "application/json");
}

void handleCall(BrowserShell* shell, const httplib::Request& req, httplib::Response& res) {
    auto body = support::parseJson(req.body);
    if (!body || !body->is_object()) return answerJson(res, 400, {{"error", "invalid request"}});
    auto method = support::stringMember(*body, "method");
    if (!method) return answerJson(res, 400, {{"error", "missing method"}});
    Json args = body->contains("args") ? (*body)["args"] : Json::array();
    CallOutcome outcome = callBound(shell->options.bound, *method, args);
    switch (outcome.status) {
        case CallStatus::ok:
            return answerJson(res, 200, {{"result", outcome.value}});
        case CallStatus::unknownMethod:
            return answerJson(res, 404, {{"error", outcome.error}});
        case CallStatus::badArguments:
            return answerJson(res, 400, {{"error", outcome.error}});
    }
}

// A page that missed a reload while it was loading gets it as the stream's
// first event: its document was served before the reload was asked for.
void handleEvents(BrowserShell* shell, const httplib::Request& req, httplib::Response& res) {
    auto client = std::make_shared<EventClient>();
    enqueue(*client, ": connected\n\n");
    uint64_t seen = 0;
    std::string given = req.get_param_value("reloads");
    std::from_chars(given.data(), given.data() + given.size(), seen);
    {
        std::lock_guard lock(shell->clientsMu);
        if (shell->reloads.load() > seen) {
            enqueue(*client, eventFrame("shell:window", Json{{"op", "reload"}}));
        }
        shell->clients.push_back(client);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [client](size_t, httplib::DataSink& sink) {
            std::deque<std::string> frames;
            {
                std::unique_lock lock(client->mu);
                client->wake.wait_for(lock, std::chrono::seconds(15),
                                      [&] { return client->closed || !client->queue.empty(); });
                if (client->closed) return false;
                frames.swap(client->queue);
                client->queuedBytes = 0;
            }
            if (frames.empty()) frames.push_back(": keep-alive\n\n");
            // Written without the lock: a stalled page blocks only this thread.
            for (const std::string& frame : frames) {
                if (!sink.write(frame.data(), frame.size())) return false;
            }
            return true;
        },
        [shell, client](bool) {
            std::lock_guard lock(shell->clientsMu);
            shell->clients.remove(client);
        });
}

void handleAsset(BrowserShell* shell, const httplib::Request& req, httplib::Response& res) {
    Request request{req.method, req.path, ""};
    auto mark = req.target.find('?');
    if (mark != std::string::npos) request.query = req.target.substr(mark + 1);
    Response response;
    shell->assets(request, response);
    res.status = response.status;
    std::string type = "application/octet-stream";
    for (const auto& [name, value] : response.headers) {
        if (name == "Content-Type")
            type = value;
        else
            res.set_header(name.c_str(), value);
    }
    sendUncompressed(res, std::move(response.body), type);
}

// Host and token checks in front of every route.
httplib::Server::HandlerResponse guard(BrowserShell* shell, const httplib::Request& req,
                                       httplib::Response& res) {
    std::string host = req.get_header_value("Host");
    std::string port = std::to_string(shell->port);
    bool hostOk = host == "127.0.0.1:" + port || host == "localhost:" + port;
    // Browsers name the calling page's origin on calls and streams; only the
    // launcher's own pages may use them.
    std::string origin = req.get_header_value("Origin");
    bool originOk = origin.empty() || origin == "http://" + host;
    bool byHeader = support::sameSecret(req.get_header_value("X-Shell-Token"), shell->token);
    bool byCookie = support::sameSecret(
        support::cookieValue(req.get_header_value("Cookie"), kCookieName), shell->token);
    bool byQuery =
        req.has_param("token") && support::sameSecret(req.get_param_value("token"), shell->token);
    // No other site may show the launcher's pages in a frame of its own.
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    if (!hostOk || !originOk || !(byHeader || byCookie || byQuery)) {
        res.status = 403;
        res.set_content("Forbidden", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    }
    if (byQuery && !byCookie) {
        res.set_header("Set-Cookie", std::string(kCookieName) + "=" + shell->token +
                                         "; Path=/; HttpOnly; SameSite=Strict");
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

int requestedPort() {
    const char* text = std::getenv("HALVORA_SHELL_PORT");
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    long port = std::strtol(text, &end, 10);
    return (*end == '\0' && port >= 0 && port <= 65535) ? static_cast<int>(port) : 0;
}

}  // namespace

Result<void> runBrowser(WindowOptions options, BrowserFallback fallback) {
    auto token = support::randomHex(16);
    if (!token) return fail("cannot create the shell token: " + token.error());

    // Lives until the process ends: worker threads may still hold it.
    auto* shell = new BrowserShell{};
    shell->options = std::move(options);
    shell->token = *token;
    shell->handle = makeHandle(shell);
    // Each page names the reloads asked for before it was rendered, for its event stream.
    std::string transport = kBrowserTransport;
    transport.replace(transport.find("NOTICE"), 6, support::dumpJsonHtmlSafe(fallback.notice));
    shell->assets = assetPipeline(shell->options, bridgeScript(shell->options.bound, transport),
                                  [shell] { return std::to_string(shell->reloads.load()); });

    auto& server = shell->server;
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Answers go out at once: with Nagle's algorithm a small answer after a
    // larger one waits for the page's delayed acknowledgement (about 40 ms).
    server.set_tcp_nodelay(true);
    server.set_pre_routing_handler([shell](const httplib::Request& req, httplib::Response& res) {
        return guard(shell, req, res);
    });
    server.Post("/__shell/call", [shell](const httplib::Request& req, httplib::Response& res) {
        handleCall(shell, req, res);
    });
    server.Get("/__shell/events", [shell](const httplib::Request& req, httplib::Response& res) {
        handleEvents(shell, req, res);
    });
    auto assets = [shell](const httplib::Request& req, httplib::Response& res) {
        handleAsset(shell, req, res);
    };
    server.Get(".*", assets);
    server.Post(".*", assets);

    int port = requestedPort();
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) return fail("cannot listen on 127.0.0.1");
    shell->port = port;
    std::string origin = "http://127.0.0.1:" + std::to_string(port) + "/";
    std::string address = origin + "?token=" + shell->token;
    if (fallback.open) {
        // The browser gets the token; the log has no need of it.
        logf("[Shell] Serving on %s", origin.c_str());
        fallback.open(address);
        shell->handle.desktopWindow = true;
    } else {
        logf("[Shell] Serving on %s", address.c_str());
    }
    // A request to end the process (a signal) takes the shell's shutdown path.
    platform::onTerminationRequest([shell] { shell->ui.post([shell] { shutDown(shell); }); });

    // The browser "window" exists as soon as the server listens.
    if (shell->options.onStartup) {
        support::runInBackground("[Shell] startup",
                                 [shell] { shell->options.onStartup(shell->handle); });
    }
    if (!server.listen_after_bind()) return fail("the shell server stopped unexpectedly");
    return {};
}

}  // namespace shell::detail
