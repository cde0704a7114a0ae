/*
 * Runs the devserver binary with port 0, a port file and a data root in a temporary folder, then
 * polls the port file for up to 10 seconds and reads the chosen port from it; url() builds
 * loopback addresses from that port.
 */
#include "testlib/dev_service.hpp"

#include <chrono>

namespace testing_support {

DevService::DevService(const std::map<std::string, std::optional<std::string>>& environment)
    : root_(dir_.file("data")) {
    std::string portFile = dir_.file("port");
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{HALVORA_DEVSERVER_PATH, "--port", "0", "--port-file", portFile,
                                 "--root", root_},
        environment);
    if (waitUntil([&] { return !readFile(portFile).empty(); }, std::chrono::seconds(10))) {
        port_ = std::stoi(readFile(portFile));
    }
}

std::string DevService::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace testing_support
