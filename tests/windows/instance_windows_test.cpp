// The single-instance pieces: named mutex and loopback TCP over Winsock; and
// the vendored HTTP library on loopback.
#include <winsock2.h>
// winsock2.h before windows.h.
#include <gtest/gtest.h>
#include <httplib.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/loopback/loopback.hpp"
#include "platform/named_mutex/named_mutex.hpp"

using namespace std::chrono_literals;

namespace {

// Opens with SYNCHRONIZE only, just to see whether a mutex of that name exists, and closes the
// handle at once. A probe that kept its handle would keep the named object alive, and the final
// check that the name is gone would fail.
bool mutexExists(const wchar_t* name) {
    HANDLE handle = OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (handle == nullptr) return false;
    CloseHandle(handle);
    return true;
}

}  // namespace

TEST(NamedMutexWindows, ExistsByNameUntilClosed) {
    const wchar_t* name = L"HalvoraLauncherMutexTest";
    EXPECT_FALSE(mutexExists(name));
    platform::NamedMutex mutex = platform::openNamedMutex("HalvoraLauncherMutexTest");
    ASSERT_NE(mutex.handle, -1);
    EXPECT_TRUE(mutexExists(name));
    // A second open (a second launcher) shares it; ownership was not taken.
    platform::NamedMutex second = platform::openNamedMutex("HalvoraLauncherMutexTest");
    ASSERT_NE(second.handle, -1);
    // A zero-time wait on the second handle succeeds here. The wait gives this thread ownership,
    // so it is released before the handle is closed.
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(second.handle), 0), WAIT_OBJECT_0);
    ReleaseMutex(reinterpret_cast<HANDLE>(second.handle));
    platform::closeNamedMutex(second);
    platform::closeNamedMutex(mutex);
    // closeNamedMutex resets the handle to -1, which is what turns the repeated close below into a
    // no-op.
    EXPECT_EQ(mutex.handle, -1);
    platform::closeNamedMutex(mutex);  // a second close is harmless
    // With both handles closed, no handle to the object remains, so the name no longer opens and
    // the next run starts from nothing.
    EXPECT_FALSE(mutexExists(name));
}

TEST(LoopbackWindows, ListensOnceAcceptsTouchesAndTimesOut) {
    // Port 0 lets the system choose a free port; boundPort reads the chosen number back for the
    // later steps.
    auto listener = platform::listenLoopback(0);
    ASSERT_TRUE(listener) << listener.error();
    int port = platform::boundPort(listener->get());
    ASSERT_GT(port, 0);
    EXPECT_FALSE(platform::listenLoopback(port)) << "a second instance cannot listen";

    auto started = std::chrono::steady_clock::now();
    // The raw socket is taken before the listener is moved away on the closer thread, so the
    // accepts below keep a value to wait on.
    platform::Socket raw = listener->get();
    platform::Accepted idle = platform::acceptWithDeadline(raw, 300);
    EXPECT_EQ(idle.outcome, platform::AcceptOutcome::timeout);
    // The lower bound is 250 ms rather than 300 ms, leaving room for timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);

    platform::touchLoopback(port);
    // The 5000 ms deadline only bounds a failing run; the touch should be accepted at once.
    platform::Accepted touched = platform::acceptWithDeadline(raw, 5000);
    ASSERT_EQ(touched.outcome, platform::AcceptOutcome::connection);
    EXPECT_TRUE(touched.socket.valid());

    // Closing the listener from another thread ends a waiting accept.
    std::thread closer([&] {
        std::this_thread::sleep_for(200ms);
        platform::closeListener(std::move(*listener));
    });
    platform::Accepted closed = platform::acceptWithDeadline(raw, 5000);
    closer.join();
    EXPECT_NE(closed.outcome, platform::AcceptOutcome::connection);
    // The port is free again for the next launcher.
    auto next = platform::listenLoopback(port);
    EXPECT_TRUE(next) << next.error();
}

// The listener (the browser shell's too) holds its port alone: exclusive use,
// no address reuse, so no other program can bind the port beside it.
TEST(LoopbackWindows, TheListenerHoldsItsPortExclusively) {
    auto listener = platform::listenLoopback(0);
    ASSERT_TRUE(listener) << listener.error();
    auto option = [&](int name) {
        // Starts at 2, neither TRUE nor FALSE, so an option that getsockopt never wrote fails both
        // checks below.
        BOOL value = 2;
        int length = sizeof value;
        EXPECT_EQ(getsockopt(static_cast<SOCKET>(listener->get()), SOL_SOCKET, name,
                             reinterpret_cast<char*>(&value), &length),
                  0);
        return value;
    };
    EXPECT_EQ(option(SO_EXCLUSIVEADDRUSE), TRUE);
    EXPECT_EQ(option(SO_REUSEADDR), FALSE);

    SOCKET other = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // SO_REUSEADDR on the second socket would let it bind beside a listener that lacked exclusive
    // use, so the failed bind shows that the exclusivity holds.
    BOOL reuse = TRUE;
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse),
               sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(platform::boundPort(listener->get())));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    closesocket(other);
    platform::closeListener(std::move(*listener));
}

TEST(HttpLibraryWindows, ServesAndFetchesOnLoopback) {
    httplib::Server server;
    server.Get("/ping", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("pong", "text/plain");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    httplib::Client client("127.0.0.1", port);
    auto answer = client.Get("/ping");
    server.stop();
    serving.join();
    // The answer is checked only after the serving thread is joined. An ASSERT returns early, and
    // a still-joinable std::thread destroyed on that path would end the program.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "pong");
}
