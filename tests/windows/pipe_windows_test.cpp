// The session pipe on Windows: a real named pipe with its access list, and the
// pipe server answering a client through it.
#include <windows.h>
// windows.h first: aclapi.h and sddl.h need its types.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <chrono>
#include <stop_token>
#include <thread>
#include <vector>

#include "handlers/pipe.hpp"
#include "handlers/session_table.hpp"
#include "platform/local_pipe/local_pipe.hpp"
#include "support/os/wide_windows.hpp"
#include "support/random.hpp"

using platform::PipeConnection;
using platform::PipeListener;

namespace {

// Six random hex bytes give each test its own pipe name, so a pipe left over from another test
// cannot collide. If randomness fails, the suffix falls back to "0".
std::string uniquePipe() {
    return "\\\\.\\pipe\\HalvoraTest-" + support::randomHex(6).valueOr("0");
}

// Reads until `count` bytes arrived or the stream ended.
std::string readBytes(PipeConnection& connection, size_t count) {
    std::string out;
    char buffer[256];
    while (out.size() < count) {
        auto got = connection.read(buffer, sizeof buffer);
        if (!got || *got == 0) break;
        out.append(buffer, *got);
    }
    return out;
}

// The check is whether ntdll exports wine_get_version.
bool underWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Both pointers are checked before EqualSid is called, so a missing SID counts as a mismatch.
bool sameSid(PSID a, PSID b) {
    return a != nullptr && b != nullptr && EqualSid(a, b);
}

}  // namespace

// Named in the failure when the name is taken (which Wine does not refuse).
TEST(PipeWindows, TheServingProcessIsRead) {
    std::string name = uniquePipe();
    // Before the listener exists nothing serves the name, so the lookup fails. Afterwards it
    // yields this process's id.
    EXPECT_FALSE(platform::pipeServerProcess(name));
    auto listener = PipeListener::listen(name);
    ASSERT_TRUE(listener) << listener.error();
    EXPECT_EQ(platform::pipeServerProcess(name), static_cast<int>(GetCurrentProcessId()));
}

TEST(PipeWindows, ServesSeveralClientsBothWaysAndSeesTheirEnd) {
    std::string name = uniquePipe();
    auto listener = PipeListener::listen(name);
    ASSERT_TRUE(listener) << listener.error();
    if (!underWine()) {
        // Wine 8 ignores FILE_FLAG_FIRST_PIPE_INSTANCE.
        EXPECT_FALSE(PipeListener::listen(name)) << "the name is taken while it listens";
    }

    constexpr int kClients = 3;
    std::vector<PipeConnection> served;
    // accept blocks, so it runs on its own thread while this thread connects. Clients connect one
    // after another, and served[i] is paired with clients[i] by that order.
    std::thread acceptor([&] {
        for (int i = 0; i < kClients; ++i) {
            auto connection = listener->accept();
            if (connection) served.push_back(std::move(*connection));
        }
    });
    std::vector<PipeConnection> clients;
    for (int i = 0; i < kClients; ++i) {
        auto client = platform::connectLocalPipe(name);
        ASSERT_TRUE(client) << client.error();
        ASSERT_TRUE(client->write("hello " + std::to_string(i)).ok());
        clients.push_back(std::move(*client));
    }
    acceptor.join();
    ASSERT_EQ(served.size(), size_t{kClients});
    for (int i = 0; i < kClients; ++i) {
        // "hello 0" is 7 bytes and "{\"answer\":0}" is 12, which holds because i stays a single
        // digit.
        EXPECT_EQ(readBytes(served[i], 7), "hello " + std::to_string(i));
        ASSERT_TRUE(served[i].write("{\"answer\":" + std::to_string(i) + "}").ok());
        EXPECT_EQ(readBytes(clients[i], 12), "{\"answer\":" + std::to_string(i) + "}");
    }
    clients.clear();
    char byte;
    // valueOr(99) turns a read error into 99, so only a clean end of stream (0 bytes) passes.
    EXPECT_EQ(served[0].read(&byte, 1).valueOr(99), 0u) << "the client's end is the stream's end";
    EXPECT_FALSE(platform::connectLocalPipe(uniquePipe())) << "nobody listens there";
}

TEST(PipeWindows, WakeEndsAWaitingAccept) {
    auto listener = PipeListener::listen(uniquePipe());
    ASSERT_TRUE(listener) << listener.error();
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Waking makes the blocked accept return a failure, and the listener keeps refusing every
        // accept after that.
        listener->wake();
    });
    auto accepted = listener->accept();
    waker.join();
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(listener->accept()) << "and every later one";
}

TEST(PipeWindows, AccessListGrantsOnlyThisUserAndSystem) {
    // Wine does not enforce pipe access lists, so the list is read back.
    std::string name = uniquePipe();
    auto listener = PipeListener::listen(name);
    ASSERT_TRUE(listener) << listener.error();
    HANDLE pipe =
        CreateFileW(support::os::widen(name).c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL,
                    0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor),
              ERROR_SUCCESS);
    ASSERT_NE(dacl, nullptr) << "a missing list would grant everyone everything";

    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    char userBuffer[256];
    DWORD size = sizeof userBuffer;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, userBuffer, size, &size));
    CloseHandle(token);
    PSID user = reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid;
    BYTE systemBuffer[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof systemBuffer;
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, systemBuffer, &systemSize));

    // Exactly two entries are required, so the loop proves that the list names only this user and
    // SYSTEM, each with full access in either mask form.
    ASSERT_EQ(dacl->AceCount, 2);
    bool sawUser = false, sawSystem = false;
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_TRUE(ace->Mask == FILE_ALL_ACCESS || ace->Mask == GENERIC_ALL) << ace->Mask;
        // The SID of an allow entry starts at SidStart inside the entry itself.
        PSID sid = &ace->SidStart;
        sawUser = sawUser || sameSid(sid, user);
        sawSystem = sawSystem || sameSid(sid, systemBuffer);
    }
    EXPECT_TRUE(sawUser);
    EXPECT_TRUE(sawSystem);
    // `dacl` points into `descriptor`, so freeing the descriptor also ends the list's lifetime; it
    // is freed only after the loop.
    LocalFree(descriptor);
    CloseHandle(pipe);
}

TEST(PipeWindows, ServerAnswersTheGameClientsRequests) {
    // The pipe server looks requests up by this session id, and the token "token:hwid" is what the
    // authorization-code request must return.
    handlers::addSession("win-session", {"token:hwid", "Aria", 3, {}});
    std::stop_source stop;
    std::thread server(handlers::startPipeListener, stop.get_token());
    Result<PipeConnection> client = fail("not yet");
    // Up to 100 tries 50 ms apart, about 5 s, give the server thread time to create the pipe.
    for (int i = 0; i < 100 && !client; ++i) {
        client = platform::connectLocalPipe(handlers::kPipeName);
        if (!client) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(client) << client.error();
    ASSERT_TRUE(
        client
            ->write(R"({"id":1,"jsonrpc":"2.0","method":"ClientLibrary.queryGameLocale",)"
                    R"("params":{"sessionId":"win-session"}})"
                    R"({"id":2,"jsonrpc":"2.0","method":"ClientLibrary.queryAuthorizationCode",)"
                    R"("params":{"sessionId":"win-session"}})")
            .ok());
    const std::string expected = R"({"id":1,"jsonrpc":"2.0","result":"it"})"
                                 R"({"id":2,"jsonrpc":"2.0","result":"token:hwid"})";
    EXPECT_EQ(readBytes(*client, expected.size()), expected);
    // The stop token ends the listener thread, which must finish before the join returns.
    stop.request_stop();
    server.join();
}
