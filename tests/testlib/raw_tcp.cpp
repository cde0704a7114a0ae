#include "testlib/raw_tcp.hpp"

namespace testing_support {

std::string rawExchange(int port, const std::string& request) {
    platform::OwnedSocket socket = connectLoopback(port);
    if (!socket.valid()) return "";
    // A server that closes early leaves part of the request unsent; its answer counts.
    (void)platform::sendAll(socket.get(), request);
    endSending(socket.get());
    std::string answer;
    char buffer[4096];
    for (;;) {
        auto got = platform::receiveSome(socket.get(), buffer, sizeof buffer, 10000);
        if (!got || *got == 0) return answer;
        answer.append(buffer, *got);
    }
}

}  // namespace testing_support
