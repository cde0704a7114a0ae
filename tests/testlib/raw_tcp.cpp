#include "testlib/raw_tcp.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace testing_support {

int connectLoopback(int port, int receiveBuffer) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(int));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string rawExchange(int port, const std::string& request) {
    int fd = connectLoopback(port);
    if (fd < 0) return "";
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
}

TricklingClient::TricklingClient(int port, std::string start, std::chrono::milliseconds every)
    : fd_(connectLoopback(port)) {
    thread_ = std::thread([this, start = std::move(start), every] { run(start, every); });
}

TricklingClient::~TricklingClient() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (fd_ >= 0) close(fd_);
}

void TricklingClient::run(std::string start, std::chrono::milliseconds every) {
    bool open = fd_ >= 0 && send(fd_, start.data(), start.size(), MSG_NOSIGNAL) >= 0;
    std::unique_lock lock(mu_);
    while (open && !stop_) {
        changed_.wait_for(lock, every, [this] { return stop_; });
        if (stop_) break;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            received_.append(buffer, static_cast<size_t>(got));
        }
        bool ended = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        open = !ended && send(fd_, "x", 1, MSG_NOSIGNAL) == 1;
    }
    closed_ = !open;
    changed_.notify_all();
}

bool TricklingClient::closedByPeer(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [this] { return closed_; });
}

std::string TricklingClient::received() {
    std::lock_guard lock(mu_);
    return received_;
}

}  // namespace testing_support
