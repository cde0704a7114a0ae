// Serves client file sets for the benchmarks on 127.0.0.1, streamed from disk:
//   GET /<set>/downloads/info.json          ROOT/<set>/info.json
//   GET /<set>/downloads/client/<path>      ROOT/<set>/files/<path>
// Prints the port on the first line of its output, then serves until killed.
//
// Usage: halvora_bench_fileserver ROOT
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

void serveFile(const std::string& path, httplib::Response& res) {
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!*file || path.find("/../") != std::string::npos) {
        res.status = 404;
        return;
    }
    file->seekg(0, std::ios::end);
    auto size = static_cast<size_t>(file->tellg());
    file->seekg(0);
    res.set_content_provider(size, "application/octet-stream",
                             [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                 static thread_local std::string buffer(1 << 20, '\0');
                                 file->seekg(static_cast<std::streamoff>(offset));
                                 size_t want = std::min(length, buffer.size());
                                 file->read(buffer.data(), static_cast<std::streamsize>(want));
                                 auto got = static_cast<size_t>(file->gcount());
                                 return got > 0 && sink.write(buffer.data(), got);
                             });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
        return 2;
    }
    std::string root = argv[1];
    httplib::Server server;
    server.set_keep_alive_max_count(1000000);
    server.set_keep_alive_timeout(30);
    // Head and body go out in separate writes; without this each small file
    // waits for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    server.Get("/([^/]+)/downloads/info.json",
               [&](const httplib::Request& req, httplib::Response& res) {
                   serveFile(root + "/" + std::string(req.matches[1]) + "/info.json", res);
               });
    server.Get("/([^/]+)/downloads/client/(.+)",
               [&](const httplib::Request& req, httplib::Response& res) {
                   serveFile(root + "/" + std::string(req.matches[1]) + "/files/" +
                                 std::string(req.matches[2]),
                             res);
               });
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 1;
    std::printf("%d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
