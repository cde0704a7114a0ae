#pragma once
// The browser shell's event streams: host events and window operations sent
// to the open pages as server-sent events. Each stream has a queue of its
// own, written to its page outside any lock, so a page that stops reading
// stalls only its own stream, and broadcasting never waits for a page.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/loopback/loopback.hpp"
#include "support/json.hpp"

namespace shell::detail {

class EventStreams {
public:
    // Queues the event `name` with `payload` on every open stream. Any thread.
    void broadcast(const std::string& name, const support::Json& payload);
    // Counts a reload and sends it to every open stream as the event
    // "shell:window" {"op": "reload"}. Any thread.
    void reload();
    // The reloads asked for so far.
    uint64_t reloads() const { return reloads_.load(); }

    // Serves one stream on `socket` (whose request has been read) until the
    // page goes, a write stalls for 30 seconds, the stream falls 8 MiB behind,
    // or closeAll. A page whose document was served after `seen` reloads, and
    // missed one made before its stream opened, gets a reload first. `fields`
    // go into the answer's head. Blocks its calling thread.
    void serve(platform::Socket socket, uint64_t seen,
               const std::vector<std::pair<std::string, std::string>>& fields);
    // Ends every stream, those opened later too. Any thread.
    void closeAll();

    struct Stream;  // one open stream and its queue

private:
    std::mutex mu_;
    std::list<std::shared_ptr<Stream>> streams_;  // under mu_
    bool closed_ = false;                         // under mu_
    std::atomic<uint64_t> reloads_{0};
};

}  // namespace shell::detail
