/*
 * Serves a manifest route and a per-name file route through an HttpServer; every handler reads the
 * fault settings under the one mutex the setters also take. A file answer is chosen by precedence:
 * an injected failure status, then 404 for an unknown name, then a cut, an early end, a stall, and
 * otherwise the whole file. Each request is logged (client port, headers, name, raw target, Range)
 * for the getters. The destructor sets stopping_ so stalled answers end before the HttpServer
 * member, destroyed first because it is declared last, stops and joins.
 */
#include "testlib/client_files_server.hpp"

#include <thread>

#include "support/hash.hpp"

namespace testing_support {

namespace {

// Announces the whole `content` but sends only its first `bytes`, then drops
// the connection.
void sendCut(httplib::Response& res, const std::string& content, size_t bytes) {
    // The full size is announced, so the client sees a short body. For example, 10 bytes of
    // content and bytes 4: the first call writes bytes 0 to 3, and the next call, at offset 4,
    // returns false.
    size_t sent = std::min(bytes, content.size());
    res.set_content_provider(content.size(), "application/octet-stream",
                             [content, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                 // Returning false aborts the response, which drops the connection
                                 // mid-body.
                                 if (offset >= sent) return false;
                                 sink.write(content.data() + offset, sent - offset);
                                 return true;
                             });
}

// Sends the first `bytes` of `content` with no length announced, then drops
// the connection, whose end then looks like the body's.
void sendUnannounced(httplib::Response& res, const std::string& content, size_t bytes) {
    std::string sent = content.substr(0, bytes);
    res.set_content_provider(
        "application/octet-stream", [sent](size_t offset, httplib::DataSink& sink) {
            // Returns false once offset reaches the copied prefix or a write fails; with bytes 0
            // the prefix is empty and the body ends at once.
            return offset < sent.size() && sink.write(sent.data() + offset, sent.size() - offset);
        });
}

// Sends the first `bytes` of `content` (or of the range asked for), then
// holds the connection open without a byte more until `released` says so.
void sendStalled(httplib::Response& res, const std::string& content, size_t bytes,
                 std::function<bool()> released) {
    // Any call below `bytes` writes up to `bytes`; every call at or past it polls `released` every
    // 10 ms for up to 30 seconds, then returns false to abort the response.
    res.set_content_provider(
        content.size(), "application/octet-stream",
        [content, bytes, released](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset < bytes) return sink.write(content.data() + offset, bytes - offset);
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!released() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        });
}

}  // namespace

ClientFilesServer::~ClientFilesServer() {
    // The destructor body runs before any member is destroyed, so when http_ stops, each stalled
    // provider sees stopping_ within about 10 ms.
    std::lock_guard lock(mu_);
    stopping_ = true;  // ends held answers before the server waits for them
}

ClientFilesServer::ClientFilesServer() {
    httplib::Server& server = http_.server();
    // A high keep-alive count lets one client connection carry many requests, which is what
    // clientPorts() counts on to show connection reuse.
    server.set_keep_alive_max_count(100000);
    server.Get("/downloads/info.json", [this](const httplib::Request& req, httplib::Response& res) {
        record(req);
        std::lock_guard lock(mu_);
        ++manifestRequests_;
        // The set status applies to cut manifests too.
        res.status = manifestStatus_;
        if (manifestBreak_) {
            sendCut(res, manifest_, *manifestBreak_);
        } else {
            res.set_content(manifest_, "application/json");
        }
    });
    server.Get("/downloads/client/(.*)",
               [this](const httplib::Request& req, httplib::Response& res) {
                   record(req);
                   std::string name = req.matches[1];
                   // The hook and the delay are copied under the lock but used outside it, so a
                   // hook may call this server's setters without deadlocking on the non-recursive
                   // mu_.
                   std::function<void(const std::string&)> hook;
                   std::chrono::milliseconds delay{0};
                   {
                       std::lock_guard lock(mu_);
                       names_.push_back(name);
                       targets_.push_back(req.target);
                       hook = hook_;
                       delay = delay_;
                   }
                   if (hook) hook(name);
                   std::this_thread::sleep_for(delay);

                   // The lock is taken again for the rest of the answer, so faults set during the
                   // delay or by the hook already apply.
                   std::lock_guard lock(mu_);
                   ranges_.push_back(req.get_header_value("Range"));
                   auto file = files_.find(name);
                   if (file != files_.end()) {
                       std::string etag = "\"" + support::md5Hex(file->second) + "\"";
                       res.set_header("ETag", etag);
                       // Ranges are kept only when ignoreRanges_ is off and If-Range equals this
                       // ETag exactly; a Range sent without If-Range also gets the whole file,
                       // because the missing header reads as "".
                       if (ignoreRanges_ || req.get_header_value("If-Range") != etag) {
                           // The server library applies a request's ranges by itself.
                           const_cast<httplib::Request&>(req).ranges.clear();
                       }
                   }
                   // A failure wins even when no file of that name was set.
                   if (auto failure = failures_.find(name); failure != failures_.end()) {
                       res.status = failure->second;
                       res.set_content("no such file", "text/plain");
                   } else if (file == files_.end()) {
                       res.status = 404;
                       res.set_content("no such file", "text/plain");
                   } else if (auto cut = breaks_.find(name); cut != breaks_.end()) {
                       sendCut(res, file->second, cut->second);
                   } else if (auto early = earlyEnds_.find(name); early != earlyEnds_.end()) {
                       sendUnannounced(res, file->second, early->second);
                   } else if (auto stall = stalls_.find(name); stall != stalls_.end()) {
                       // The predicate takes mu_ itself; it runs when the library streams the
                       // body, after this handler has returned and its lock is gone. heal() ends
                       // the stall by clearing stalls_, and the destructor ends it through
                       // stopping_.
                       sendStalled(res, file->second, stall->second, [this, name] {
                           std::lock_guard lock(mu_);
                           return stopping_ || !stalls_.contains(name);
                       });
                   } else {
                       res.set_content(file->second, "application/octet-stream");
                   }
               });
    http_.start();
}

void ClientFilesServer::record(const httplib::Request& request) {
    std::lock_guard lock(mu_);
    ports_.insert(request.remote_port);
    // Overwritten by every request, manifest and file alike, so lastHeader() reflects only the
    // most recent one.
    lastHeaders_ = request.headers;
}

void ClientFilesServer::setManifest(std::string body, int status) {
    std::lock_guard lock(mu_);
    manifest_ = std::move(body);
    manifestStatus_ = status;
}

void ClientFilesServer::breakManifest(size_t bytes) {
    std::lock_guard lock(mu_);
    manifestBreak_ = bytes;
}

void ClientFilesServer::setFile(const std::string& name, std::string content) {
    std::lock_guard lock(mu_);
    files_[name] = std::move(content);
}

void ClientFilesServer::failFile(const std::string& name, int status) {
    std::lock_guard lock(mu_);
    failures_[name] = status;
}

void ClientFilesServer::breakFile(const std::string& name, size_t bytes) {
    std::lock_guard lock(mu_);
    breaks_[name] = bytes;
}

void ClientFilesServer::stallFile(const std::string& name, size_t bytes) {
    std::lock_guard lock(mu_);
    stalls_[name] = bytes;
}

void ClientFilesServer::endFileEarly(const std::string& name, size_t bytes) {
    std::lock_guard lock(mu_);
    earlyEnds_[name] = bytes;
}

void ClientFilesServer::ignoreRanges(bool ignore) {
    std::lock_guard lock(mu_);
    ignoreRanges_ = ignore;
}

std::vector<std::string> ClientFilesServer::fileRanges() const {
    std::lock_guard lock(mu_);
    return ranges_;
}

void ClientFilesServer::heal() {
    // Files, the manifest body and status, ignoreRanges_, the delay, the hook and all logs are
    // left as they are.
    std::lock_guard lock(mu_);
    failures_.clear();
    breaks_.clear();
    stalls_.clear();
    earlyEnds_.clear();
    manifestBreak_.reset();
}

void ClientFilesServer::setFileDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mu_);
    delay_ = delay;
}

void ClientFilesServer::onFileRequest(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
}

std::vector<std::string> ClientFilesServer::fileRequests() const {
    std::lock_guard lock(mu_);
    return names_;
}

std::vector<std::string> ClientFilesServer::fileTargets() const {
    std::lock_guard lock(mu_);
    return targets_;
}

int ClientFilesServer::manifestRequests() const {
    std::lock_guard lock(mu_);
    return manifestRequests_;
}

std::set<int> ClientFilesServer::clientPorts() const {
    std::lock_guard lock(mu_);
    return ports_;
}

std::string ClientFilesServer::lastHeader(const std::string& header) const {
    std::lock_guard lock(mu_);
    auto found = lastHeaders_.find(header);
    // An absent header gives "", the same as an empty value.
    return found == lastHeaders_.end() ? "" : found->second;
}

}  // namespace testing_support
