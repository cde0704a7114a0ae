/*
 * Tests the POSIX side of the local pipe layer, which maps a Windows-style pipe name to a Unix
 * domain socket file. When the isolated home provides a runtime folder, the socket lives in it;
 * without XDG_RUNTIME_DIR it falls back to a private per-user folder under /tmp. The tests check
 * the socket's path and mode, the replacement of a stale socket, refusal while a live listener
 * holds the name, many simultaneous connections ended by wake(), and connect failure. A
 * PipeListener must be listening before accept or wake are called, and destroying it removes its
 * socket file.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/local_pipe/local_pipe.hpp"
#include "support/os/posix_linux.hpp"
#include "testlib/test_support.hpp"

using platform::PipeConnection;
using platform::PipeListener;
using testing_support::fileMode;
using testing_support::IsolatedHome;
using testing_support::ScopedEnv;

namespace {

// Only the last component of this Windows pipe path becomes the socket's file name, as the
// expected paths below show.
constexpr const char* kPipe = R"(\\.\pipe\ZuzudoClientJSONRPC)";

std::string readSome(PipeConnection& connection) {
    char buffer[64];
    // One read of at most 64 bytes. The result is the bytes read, an empty string at end of
    // stream, or "error: " plus the message, so a failure never compares equal to real data.
    auto got = connection.read(buffer, sizeof buffer);
    return got ? std::string(buffer, *got) : "error: " + got.error();
}

// Leaves a socket file behind with nobody listening, as a crashed launcher does.
void leaveStaleSocket(const std::string& path) {
    // The socket is bound but never set listening, so the file exists while nothing accepts on it.
    support::os::OwnedFd fd(socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most size minus one bytes leaves the last byte of the zeroed address as the
    // terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // In a void helper, a failing ASSERT only returns from the helper, and the calling test goes
    // on.
    ASSERT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
}

}  // namespace

TEST(LocalPipe, SocketIsNamedAfterThePipeInTheRuntimeFolderAndPrivate) {
    IsolatedHome home;
    auto listener = PipeListener::listen(kPipe);
    ASSERT_TRUE(listener) << listener.error();
    EXPECT_EQ(listener->path(), home.path() + "/runtime/ZuzudoClientJSONRPC");
    EXPECT_TRUE(std::filesystem::is_socket(std::filesystem::symlink_status(listener->path())));
    EXPECT_EQ(fileMode(listener->path()), 0600u);
}

TEST(LocalPipe, StaleSocketIsReplacedLiveOneMakesTheNameTaken) {
    IsolatedHome home;
    std::string path = home.path() + "/runtime/ZuzudoClientJSONRPC";
    leaveStaleSocket(path);

    // pipeServerProcess gives the pid that serves the name; a stale file yields none.
    EXPECT_FALSE(platform::pipeServerProcess(kPipe)) << "nobody serves a stale socket";
    std::optional<PipeListener> first;
    {
        auto made = PipeListener::listen(kPipe);
        ASSERT_TRUE(made) << made.error();
        // Moving the listener into an optional lets the test destroy it at a chosen point, after
        // the refusal checks.
        first.emplace(std::move(*made));
    }
    EXPECT_EQ(platform::pipeServerProcess(kPipe), getpid());
    auto second = PipeListener::listen(kPipe);
    ASSERT_FALSE(second);
    // The refusal must name the live holder's pid, which here is the test process itself.
    EXPECT_NE(second.error().find("in use: process " + std::to_string(getpid()) + " listens"),
              std::string::npos)
        << second.error();
    // The refused attempt must not have taken the live listener's file away.
    EXPECT_TRUE(platform::connectLocalPipe(kPipe));

    first.reset();
    // access returns nonzero once the file is gone.
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the listener removes its socket when closed";
}

TEST(LocalPipe, ServesManyConnectionsAtOnceAndWakesUp) {
    IsolatedHome home;
    auto listener = PipeListener::listen(kPipe);
    ASSERT_TRUE(listener) << listener.error();

    // Only the acceptor thread writes to served, and it is read after join, so it needs no lock;
    // acceptedCount is atomic because the main thread polls it while the acceptor runs.
    std::vector<PipeConnection> served;  // read only after the acceptor has ended
    std::atomic<size_t> acceptedCount{0};
    std::string acceptError;
    std::thread acceptor([&] {
        for (;;) {
            auto connection = listener->accept();
            if (!connection) {
                acceptError = connection.error();
                return;
            }
            served.push_back(std::move(*connection));
            ++acceptedCount;
        }
    });

    std::vector<PipeConnection> clients;
    for (int i = 0; i < 5; ++i) {
        auto client = platform::connectLocalPipe(kPipe);
        ASSERT_TRUE(client) << client.error();
        ASSERT_TRUE(client->write("hello " + std::to_string(i)));
        clients.push_back(std::move(*client));
    }
    // Waiting for all five accepts before wake() keeps the wake-up from cutting off a connection
    // still pending.
    ASSERT_TRUE(
        testing_support::waitUntil([&] { return acceptedCount == 5; }, std::chrono::seconds(5)));
    // wake() makes the blocked accept return an error that mentions "closed", which ends the
    // acceptor loop.
    listener->wake();
    acceptor.join();
    EXPECT_NE(acceptError.find("closed"), std::string::npos) << acceptError;

    // Every connection stays open and carries bytes both ways.
    for (size_t i = 0; i < served.size(); ++i) {
        // Accept order need not match client order, so only the "hello " prefix is checked, not
        // the number.
        EXPECT_EQ(readSome(served[i]).rfind("hello ", 0), 0u);
        ASSERT_TRUE(served[i].write("reply"));
    }
    for (auto& client : clients) EXPECT_EQ(readSome(client), "reply");
    // Destroying the server ends closes them, so each client's next read returns zero bytes, which
    // readSome gives as "".
    served.clear();
    for (auto& client : clients) EXPECT_EQ(readSome(client), "") << "end of stream";
}

TEST(LocalPipe, FallbackFolderIsPrivateAndRefusedWhenOpenedUp) {
    // Unsetting the variable for this scope forces the /tmp fallback folder.
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    auto path = platform::localPipePath(kPipe);
    ASSERT_TRUE(path) << path.error();
    std::string dir = "/tmp/halvora-launcher-" + std::to_string(getuid());
    EXPECT_EQ(*path, dir + "/ZuzudoClientJSONRPC");
    EXPECT_EQ(fileMode(dir), 0700u);

    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    auto refused = platform::localPipePath(kPipe);
    // The mode is restored before the assertion so that a failure does not leave the folder opened
    // up for later tests.
    chmod(dir.c_str(), 0700);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("not a private folder"), std::string::npos);
}

TEST(LocalPipe, ConnectWithoutListenerFails) {
    IsolatedHome home;
    auto client = platform::connectLocalPipe(kPipe);
    ASSERT_FALSE(client);
    // Without a listener, the error comes from the connect step.
    EXPECT_NE(client.error().find("connect"), std::string::npos);
}
