#pragma once
// A stand-in for the web API's client files on 127.0.0.1: "/downloads/info.json"
// and "/downloads/client/<name>", with faults to inject and a record of what
// was asked. Files carry their MD5 as a strong ETag and honour a single
// range when If-Range names it. Safe to use from any thread while it serves.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testlib/http_server.hpp"

namespace testing_support {

class ClientFilesServer {
public:
    ClientFilesServer();  // serving at once
    ~ClientFilesServer();
    ClientFilesServer(const ClientFilesServer&) = delete;
    ClientFilesServer& operator=(const ClientFilesServer&) = delete;

    std::string baseURL() const { return http_.url(); }
    void setManifest(std::string body, int status = 200);
    // The first `bytes` of the manifest are sent, then the connection is dropped.
    void breakManifest(size_t bytes);
    void setFile(const std::string& name, std::string content);
    // The file is answered with `status` and a short text body instead.
    void failFile(const std::string& name, int status);
    // The first `bytes` of the file are sent, then the connection is dropped.
    void breakFile(const std::string& name, size_t bytes);
    // The first `bytes` of the file are sent, then nothing until heal() (30 s at most).
    void stallFile(const std::string& name, size_t bytes);
    // The first `bytes` of the file are sent as if they were all of it: without
    // a Content-Length, the connection then closed.
    void endFileEarly(const std::string& name, size_t bytes);
    // Answers range requests with the whole file, as servers without ranges do.
    void ignoreRanges(bool ignore);
    // Removes every injected fault.
    void heal();
    // Wait before each file answer, so progress reports are not throttled away.
    void setFileDelay(std::chrono::milliseconds delay);
    // Called with the name at the arrival of each file request, before answering.
    void onFileRequest(std::function<void(const std::string&)> hook);

    // Names asked for under "/downloads/client/", decoded, in arrival order.
    std::vector<std::string> fileRequests() const;
    // Raw request targets of the file requests, as sent.
    std::vector<std::string> fileTargets() const;
    // The Range header of each file request ("" without one), in arrival order.
    std::vector<std::string> fileRanges() const;
    int manifestRequests() const;
    // Client ports of every request: one port means one connection.
    std::set<int> clientPorts() const;
    // Value of `header` on the last request.
    std::string lastHeader(const std::string& header) const;

private:
    void record(const httplib::Request& request);

    mutable std::mutex mu_;
    std::string manifest_ = "[]";
    int manifestStatus_ = 200;
    std::optional<size_t> manifestBreak_;
    std::map<std::string, std::string> files_;
    std::map<std::string, int> failures_;
    std::map<std::string, size_t> breaks_;
    std::map<std::string, size_t> stalls_;
    std::map<std::string, size_t> earlyEnds_;
    bool ignoreRanges_ = false;
    bool stopping_ = false;
    std::vector<std::string> ranges_;
    std::chrono::milliseconds delay_{0};
    std::function<void(const std::string&)> hook_;
    std::vector<std::string> names_, targets_;
    int manifestRequests_ = 0;
    std::set<int> ports_;
    httplib::Headers lastHeaders_;
    HttpServer http_;  // last: stops before the state above goes
};

}  // namespace testing_support
