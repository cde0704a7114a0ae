// The browser shell's event streams, with the shell running in this process.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "testlib/browser_shell.hpp"
#include "testlib/raw_tcp.hpp"

using namespace std::chrono_literals;

namespace {

// An event stream of the shell at `port`, read until the shell has taken it
// on (its first comment); -1 when it cannot be opened.
int openStream(int port, const std::string& token, int receiveBuffer) {
    int fd = testing_support::connectLoopback(port, receiveBuffer);
    std::string request =
        "GET /__shell/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nX-Shell-Token: " + token + "\r\n\r\n";
    if (fd < 0 ||
        send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
        return -1;
    std::string head;
    char byte = 0;
    while (head.find(": connected") == std::string::npos) {
        if (recv(fd, &byte, 1, 0) != 1) return -1;
        head += byte;
    }
    return fd;
}

}  // namespace

TEST(BrowserShellEvents, AStreamThatNeverReadsHoldsUpNeitherEmitNorOtherStreams) {
    shell::WindowOptions options;
    options.assets = [](shell::Handler next) { return next; };
    testing_support::BrowserShellInProcess shell(std::move(options));
    ASSERT_NE(shell.port, 0);
    int port = shell.port;
    std::string token = shell.token;
    const shell::Window& window = shell.window;

    int stalled = openStream(port, token, 4096);  // never read
    int healthy = openStream(port, token, 0);
    ASSERT_GE(stalled, 0);
    ASSERT_GE(healthy, 0);
    auto seenLast = std::async(std::launch::async, [healthy] {
        std::string received;
        char buffer[65536];
        while (received.find("event: last") == std::string::npos) {
            ssize_t got = recv(healthy, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            received.append(buffer, static_cast<size_t>(got));
            // Keep only the tail, where the marker may be cut in two.
            if (received.size() > 64) received.erase(0, received.size() - 64);
        }
        return true;
    });
    // About 6 MiB: far more than the stalled socket's buffers take.
    auto emitting = std::async(std::launch::async, [&window] {
        std::string fill(64 * 1024, 'x');
        for (int i = 0; i < 96; ++i) window.emit("bulk", support::Json{{"i", i}, {"fill", fill}});
        window.emit("last", support::Json{{"done", true}});
    });
    EXPECT_EQ(emitting.wait_for(3s), std::future_status::ready) << "emit waited for a page";
    ASSERT_EQ(seenLast.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(seenLast.get());

    close(stalled);
    close(healthy);
}
