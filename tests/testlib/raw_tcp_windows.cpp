/*
 * Winsock versions of the loopback helpers, with the same results as the POSIX ones: an empty
 * socket on any failure, and the receive buffer set before connecting.
 */
#include <winsock2.h>
// winsock2.h before anything that pulls in windows.h.
#include <windows.h>

#include "testlib/raw_tcp.hpp"

namespace testing_support {

platform::OwnedSocket connectLoopback(int port, int receiveBuffer) {
    // Winsock counts its starts; this one lasts as long as the test process.
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return {};
    platform::OwnedSocket socket(
        static_cast<platform::Socket>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    if (!socket.valid()) return {};
    auto fd = static_cast<SOCKET>(socket.get());
    if (receiveBuffer > 0) {
        // Winsock takes option values through char pointers, hence the casts; the result is
        // ignored.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                   sizeof(int));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect returns an empty socket, as when the socket could not be created.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
    return socket;
}

void endSending(platform::Socket socket) {
    // SD_SEND is Winsock's way of ending the sending side, as SHUT_WR does on POSIX.
    shutdown(static_cast<SOCKET>(socket), SD_SEND);
}

bool sendsWithoutDelay(platform::Socket socket) {
    BOOL value = FALSE;
    int length = sizeof value;
    // Winsock reports TCP_NODELAY as a BOOL, so any nonzero value counts as on.
    return getsockopt(static_cast<SOCKET>(socket), IPPROTO_TCP, TCP_NODELAY,
                      reinterpret_cast<char*>(&value), &length) == 0 &&
           value != FALSE;
}

}  // namespace testing_support
