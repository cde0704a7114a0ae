/*
 * Contains the platform-independent parts of the raw loopback clients, built on the per-OS
 * connectLoopback and endSending. rawExchange sends one request, then reads until end of stream.
 * TricklingClient sends from a worker thread and shares received_, closed_ and stop_ with the test
 * thread under mu_, and changed_ signals in both directions.
 */
#include "testlib/raw_tcp.hpp"

namespace testing_support {

std::string rawExchange(int port, const std::string& request) {
    platform::OwnedSocket socket = connectLoopback(port);
    // A failed connection gives the same empty answer as a server that sent nothing.
    if (!socket.valid()) return "";
    // A server that closes early leaves part of the request unsent; its answer counts.
    (void)platform::sendAll(socket.get(), request);
    endSending(socket.get());
    std::string answer;
    char buffer[4096];
    for (;;) {
        auto got = platform::receiveSome(socket.get(), buffer, sizeof buffer, 10000);
        // A read that fails or gets nothing for 10 seconds ends the exchange like a clean close,
        // and returns what has arrived so far.
        if (!got || *got == 0) return answer;
        answer.append(buffer, *got);
    }
}

TricklingClient::TricklingClient(int port, std::string start, std::chrono::milliseconds every)
    : socket_(connectLoopback(port)) {
    // The thread runs until the peer closes or the destructor sets stop_.
    thread_ = std::thread([this, start = std::move(start), every] { run(start, every); });
}

TricklingClient::~TricklingClient() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TricklingClient::run(std::string start, std::chrono::milliseconds every) {
    platform::Socket socket = socket_.get();
    bool open = socket_.valid() && platform::sendAll(socket, start).ok();
    std::unique_lock lock(mu_);
    while (open && !stop_) {
        // The wait is on changed_, not a sleep, so the destructor's stop_ cuts a round short
        // instead of waiting a full `every`.
        changed_.wait_for(lock, every, [this] { return stop_; });
        if (stop_) break;
        // What has arrived, without waiting: a failed read is "nothing yet",
        // and a peer that reset the connection fails the next send.
        char buffer[4096];
        bool ended = false;
        for (;;) {
            auto got = platform::receiveSome(socket, buffer, sizeof buffer, 0);
            if (!got) break;
            if (*got == 0) {
                ended = true;
                break;
            }
            received_.append(buffer, *got);
        }
        // Sends one byte per round; once a read has seen end of stream, no more bytes are sent.
        open = !ended && platform::sendAll(socket, "x").ok();
    }
    // closed_ is also true when the connect or the first send failed, but stays false when the
    // destructor stopped an open connection.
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
