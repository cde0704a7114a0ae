#include "shell/browser_events.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>

#include "net/loopback_http.hpp"
#include "support/log.hpp"

namespace shell::detail {

namespace {

// A stream that falls this far behind is closed (its page reconnects) rather
// than let its queue grow without end.
constexpr size_t kMaxQueuedBytes = 8u << 20;
// A page that takes nothing for this long loses its stream.
constexpr int kWriteTimeLimitMs = 30'000;
// A stream with nothing to send sends a comment this often, which also
// notices a page that has gone.
constexpr auto kKeepAlive = std::chrono::seconds(15);

std::string eventFrame(const std::string& name, const support::Json& payload) {
    return "event: " + name + "\ndata: " + support::dumpJson(payload) + "\n\n";
}

}  // namespace

// `mu` is held only to move frames in or out, never while writing to the page.
struct EventStreams::Stream {
    std::mutex mu;
    std::condition_variable wake;
    std::deque<std::string> queue;  // under mu
    size_t queuedBytes = 0;         // under mu
    bool closed = false;            // under mu

    void enqueue(std::string frame) {
        std::lock_guard lock(mu);
        if (closed) return;
        if (queuedBytes + frame.size() > kMaxQueuedBytes) {
            logf("[Shell] An event stream fell too far behind; closing it");
            close();
            return;
        }
        queuedBytes += frame.size();
        queue.push_back(std::move(frame));
        wake.notify_one();
    }
    // The caller holds mu.
    void close() {
        closed = true;
        queue.clear();
        queuedBytes = 0;
        wake.notify_one();
    }
};

void EventStreams::broadcast(const std::string& name, const support::Json& payload) {
    std::string frame = eventFrame(name, payload);
    std::lock_guard lock(mu_);
    for (auto& stream : streams_) stream->enqueue(frame);
}

void EventStreams::reload() {
    reloads_.fetch_add(1);
    broadcast("shell:window", support::Json{{"op", "reload"}});
}

void EventStreams::serve(platform::Socket socket, uint64_t seen,
                         const std::vector<std::pair<std::string, std::string>>& fields) {
    auto stream = std::make_shared<Stream>();
    net::ServerAnswer head{200, "text/event-stream", fields, ": connected\n\n"};
    head.headers.emplace_back("Cache-Control", "no-store");
    stream->enqueue(net::answerBytes(head, true));
    {
        std::lock_guard lock(mu_);
        if (closed_) return;
        if (reloads_.load() > seen) {
            stream->enqueue(eventFrame("shell:window", support::Json{{"op", "reload"}}));
        }
        streams_.push_back(stream);
    }
    for (;;) {
        std::deque<std::string> frames;
        {
            std::unique_lock lock(stream->mu);
            stream->wake.wait_for(lock, kKeepAlive,
                                  [&] { return stream->closed || !stream->queue.empty(); });
            if (stream->closed) break;
            frames.swap(stream->queue);
            stream->queuedBytes = 0;
        }
        if (frames.empty()) frames.push_back(": keep-alive\n\n");
        // Written without the lock: a stalled page blocks only this thread.
        bool written = true;
        for (const std::string& frame : frames) {
            written = written && platform::sendAll(socket, frame, kWriteTimeLimitMs).ok();
        }
        if (!written) break;
    }
    std::lock_guard lock(mu_);
    streams_.remove(stream);
}

void EventStreams::closeAll() {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (auto& stream : streams_) {
        std::lock_guard streamLock(stream->mu);
        stream->close();
    }
}

}  // namespace shell::detail
