// Serves client file sets for the benchmarks on 127.0.0.1, streamed from disk:
//   GET /<set>/downloads/info.json          ROOT/<set>/info.json
//   GET /<set>/downloads/client/<path>      ROOT/<set>/files/<path>
//   GET /stats                              body bytes sent so far
// Every answer waits DELAY_MS first, as a distant server would. Files carry a
// strong ETag and honour one range under If-Range. In sets whose name ends in
// "-cut", a request without a range is cut off after 90 % of the file, as a
// connection that drops.
// Prints the port on the first line of its output, then serves until killed.
//
// Usage: halvora_bench_fileserver ROOT [DELAY_MS]
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

std::atomic<uint64_t> sentBytes{0};

void serveFile(const httplib::Request& req, const std::string& path, bool cut,
               httplib::Response& res) {
    struct stat info {};
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!*file || path.find("/../") != std::string::npos || ::stat(path.c_str(), &info) != 0) {
        res.status = 404;
        return;
    }
    auto size = static_cast<size_t>(info.st_size);
    std::string etag = "\"" + std::to_string(info.st_size) + "-" +
                       std::to_string(info.st_mtim.tv_sec) + "." +
                       std::to_string(info.st_mtim.tv_nsec) + "\"";
    res.set_header("ETag", etag);
    if (req.get_header_value("If-Range") != etag) {
        // The server library applies a request's ranges by itself.
        const_cast<httplib::Request&>(req).ranges.clear();
    }
    size_t end = cut && req.ranges.empty() ? size / 10 * 9 : size;
    res.set_content_provider(size, "application/octet-stream",
                             [file, end](size_t offset, size_t length, httplib::DataSink& sink) {
                                 static thread_local std::string buffer(1 << 20, '\0');
                                 if (offset >= end) return false;
                                 file->seekg(static_cast<std::streamoff>(offset));
                                 size_t want = std::min({length, buffer.size(), end - offset});
                                 file->read(buffer.data(), static_cast<std::streamsize>(want));
                                 auto got = static_cast<size_t>(file->gcount());
                                 sentBytes += got;
                                 return got > 0 && sink.write(buffer.data(), got);
                             });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s ROOT [DELAY_MS]\n", argv[0]);
        return 2;
    }
    std::string root = argv[1];
    std::chrono::milliseconds delay(argc == 3 ? std::atol(argv[2]) : 0);
    httplib::Server server;
    server.set_keep_alive_max_count(1000000);
    server.set_keep_alive_timeout(30);
    // Head and body go out in separate writes; without this each small file
    // waits for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    server.set_pre_routing_handler([delay](const httplib::Request&, httplib::Response&) {
        std::this_thread::sleep_for(delay);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/stats", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::to_string(sentBytes.load()), "text/plain");
    });
    server.Get(
        "/([^/]+)/downloads/info.json", [&](const httplib::Request& req, httplib::Response& res) {
            serveFile(req, root + "/" + std::string(req.matches[1]) + "/info.json", false, res);
        });
    server.Get("/([^/]+)/downloads/client/(.+)",
               [&](const httplib::Request& req, httplib::Response& res) {
                   std::string set = req.matches[1];
                   serveFile(req, root + "/" + set + "/files/" + std::string(req.matches[2]),
                             set.ends_with("-cut"), res);
               });
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 1;
    std::printf("%d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
