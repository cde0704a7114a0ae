// WinHTTP's waits and answers that its Linux twin treats otherwise. Waits are
// read back from a request handle: a wait of 90 s cannot be shown in a test.
#include <windows.h>
// windows.h first: winhttp.h needs its types.
#include <gtest/gtest.h>
#include <winhttp.h>

#include <chrono>

#include "net/http.hpp"
#include "net/winhttp_windows.hpp"
#include "testlib/http_server.hpp"

using namespace std::chrono_literals;

namespace {

struct Waits {
    DWORD connect = 0;
    DWORD receive = 0;
    DWORD head = 0;
};

DWORD option(HINTERNET handle, DWORD which) {
    DWORD value = 0, size = sizeof value;
    EXPECT_TRUE(WinHttpQueryOption(handle, which, &value, &size));
    return value;
}

// The waits a request gets from `deadline`.
Waits armed(const net::detail::Deadline& deadline) {
    HINTERNET session = WinHttpOpen(L"test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    HINTERNET connection = WinHttpConnect(session, L"127.0.0.1", 9, 0);
    HINTERNET request = WinHttpOpenRequest(connection, L"GET", L"/", nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
    EXPECT_NE(request, nullptr);
    EXPECT_TRUE(deadline.arm(request));
    Waits waits{option(request, WINHTTP_OPTION_CONNECT_TIMEOUT),
                option(request, WINHTTP_OPTION_RECEIVE_TIMEOUT),
                option(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT)};
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    WinHttpCloseHandle(session);
    return waits;
}

bool endless(DWORD wait) {
    return wait == 0 || wait == INFINITE;
}

}  // namespace

// A request without a limit (a download that runs as long as bytes come)
// waits for the answer's head without end, as libcurl does; WinHTTP's own
// default would give up after 90 s. Limits and stall checks bound every wait.
TEST(WinHttpLimits, EveryWaitFollowsTheRequestsOwnLimit) {
    Waits unlimited = armed({});
    EXPECT_EQ(unlimited.head, INFINITE);
    EXPECT_TRUE(endless(unlimited.receive)) << unlimited.receive;
    EXPECT_EQ(unlimited.connect, DWORD(net::detail::kConnectWithoutLimitMs));

    Waits limited = armed({.at = std::chrono::steady_clock::now() + 10s});
    for (DWORD wait : {limited.connect, limited.receive, limited.head}) {
        EXPECT_GT(wait, 9000u);
        EXPECT_LE(wait, 10000u);
    }

    Waits stalling = armed({.lowSpeed = net::LowSpeedLimit{1024, 60s}});
    EXPECT_EQ(stalling.connect, 60000u);
    EXPECT_EQ(stalling.receive, 60000u);
    EXPECT_EQ(stalling.head, 60000u);
}

// What a proxy answers when it wants credentials: WinHTTP hands the 407 back
// rather than failing, and the launcher has none to give.
TEST(WinHttpLimits, AProxyAskingForASignInIsAClearFailure) {
    testing_support::HttpServer server;
    server.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.status = 407;
        response.set_header("Proxy-Authenticate", "Basic realm=\"office\"");
    });
    server.start();
    auto request = net::newRequest("GET", server.url("/"));
    ASSERT_TRUE(request);
    auto answer = net::send(*request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
              "the proxy asks for a sign-in (407 Proxy Authentication Required), which the "
              "launcher cannot give: the proxy has to let it through without one");
}
