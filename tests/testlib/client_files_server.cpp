#include "testlib/client_files_server.hpp"

#include <thread>

namespace testing_support {

namespace {

// Announces the whole `content` but sends only its first `bytes`, then drops
// the connection.
void sendCut(httplib::Response& res, const std::string& content, size_t bytes) {
    size_t sent = std::min(bytes, content.size());
    res.set_content_provider(content.size(), "application/octet-stream",
                             [content, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= sent) return false;
                                 sink.write(content.data() + offset, sent - offset);
                                 return true;
                             });
}

}  // namespace

ClientFilesServer::ClientFilesServer() {
    httplib::Server& server = http_.server();
    server.set_keep_alive_max_count(100000);
    server.Get("/downloads/info.json", [this](const httplib::Request& req, httplib::Response& res) {
        record(req);
        std::lock_guard lock(mu_);
        ++manifestRequests_;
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

                   std::lock_guard lock(mu_);
                   auto file = files_.find(name);
                   if (auto failure = failures_.find(name); failure != failures_.end()) {
                       res.status = failure->second;
                       res.set_content("no such file", "text/plain");
                   } else if (file == files_.end()) {
                       res.status = 404;
                       res.set_content("no such file", "text/plain");
                   } else if (auto cut = breaks_.find(name); cut != breaks_.end()) {
                       sendCut(res, file->second, cut->second);
                   } else {
                       res.set_content(file->second, "application/octet-stream");
                   }
               });
    http_.start();
}

void ClientFilesServer::record(const httplib::Request& request) {
    std::lock_guard lock(mu_);
    ports_.insert(request.remote_port);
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

void ClientFilesServer::heal() {
    std::lock_guard lock(mu_);
    failures_.clear();
    breaks_.clear();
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
    return found == lastHeaders_.end() ? "" : found->second;
}

}  // namespace testing_support
