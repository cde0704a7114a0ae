// The browser shell's event streams, with the shell running in this process.
#include <gtest/gtest.h>

#include <future>

#include "testlib/browser_shell.hpp"
#include "testlib/raw_tcp.hpp"

using namespace std::chrono_literals;

namespace {

// An event stream of the shell at `port`, read until the shell has taken it
// on (its first comment); none when it cannot be opened.
platform::OwnedSocket openStream(int port, const std::string& token, int receiveBuffer) {
    platform::OwnedSocket stream = testing_support::connectLoopback(port, receiveBuffer);
    std::string request =
        "GET /__shell/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nX-Shell-Token: " + token + "\r\n\r\n";
    if (!stream.valid() || !platform::sendAll(stream.get(), request)) return {};
    std::string head;
    char byte = 0;
    while (head.find(": connected") == std::string::npos) {
        auto got = platform::receiveSome(stream.get(), &byte, 1, 10000);
        if (!got || *got != 1) return {};
        head += byte;
    }
    return stream;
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

    platform::OwnedSocket stalled = openStream(port, token, 4096);  // never read
    platform::OwnedSocket healthy = openStream(port, token, 0);
    ASSERT_TRUE(stalled.valid());
    ASSERT_TRUE(healthy.valid());
    auto seenLast = std::async(std::launch::async, [socket = healthy.get()] {
        std::string received;
        char buffer[65536];
        while (received.find("event: last") == std::string::npos) {
            auto got = platform::receiveSome(socket, buffer, sizeof buffer, 30000);
            if (!got || *got == 0) return false;
            received.append(buffer, *got);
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

    stalled.reset();
    healthy.reset();
}
