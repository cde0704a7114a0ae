// Many calls at once to a browser shell running in this process.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "testlib/browser_shell.hpp"

using namespace std::chrono_literals;

// Each call takes a while, so all of them are open together; none is reset
// or left waiting.
TEST(BrowserShellCalls, ThirtyTwoCallsAtOnceAreAllAnswered) {
    shell::WindowOptions options;
    options.bound["Slow"] = [](const support::Json& args) -> Result<support::Json> {
        std::this_thread::sleep_for(300ms);
        return args;
    };
    testing_support::BrowserShellInProcess shell(std::move(options));
    ASSERT_NE(shell.port, 0);

    std::vector<std::future<int>> calls;
    for (int i = 0; i < 32; ++i) {
        calls.push_back(std::async(std::launch::async, [&shell, i] {
            httplib::Client client("127.0.0.1", shell.port);
            client.set_default_headers({{"X-Shell-Token", shell.token}});
            auto answer = client.Post("/__shell/call",
                                      R"({"method":"Slow","args":[)" + std::to_string(i) + "]}",
                                      "application/json");
            if (!answer) return -static_cast<int>(answer.error());
            return answer->body == R"({"result":[)" + std::to_string(i) + "]}" ? answer->status : 0;
        }));
    }
    for (auto& call : calls) EXPECT_EQ(call.get(), 200);
}

// The shell returns from its run only once the shutdown hook has run: its
// caller ends the process then, which would cut the hook short.
TEST(BrowserShellCalls, TheShutdownHookEndsBeforeTheShellReturns) {
    auto hookEnded = std::make_shared<std::atomic<bool>>(false);
    shell::WindowOptions options;
    options.onShutdown = [hookEnded](const shell::Window&) {
        std::this_thread::sleep_for(500ms);
        hookEnded->store(true);
    };
    {
        testing_support::BrowserShellInProcess shell(std::move(options));
        ASSERT_NE(shell.port, 0);
    }  // quits the shell and waits for its run to return
    EXPECT_TRUE(hookEnded->load());
}
