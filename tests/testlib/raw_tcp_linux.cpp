#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "testlib/raw_tcp.hpp"

namespace testing_support {

platform::OwnedSocket connectLoopback(int port, int receiveBuffer) {
    platform::OwnedSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int fd = static_cast<int>(socket.get());
    // Failure to create the socket and failure to connect both return an empty socket.
    if (fd < 0) return {};
    // This has to happen before connect to take effect, as the header says; the result of
    // setsockopt is ignored.
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(int));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is cast to 16 bits, so 65536 would wrap to 0; htons and htonl give network byte
    // order.
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
    return socket;
}

void endSending(platform::Socket socket) {
    shutdown(static_cast<int>(socket), SHUT_WR);
}

bool sendsWithoutDelay(platform::Socket socket) {
    int value = 0;
    socklen_t length = sizeof value;
    return getsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NODELAY, &value, &length) == 0 &&
           value != 0;
}

}  // namespace testing_support
