// Many calls at once to a browser shell running in this process.
#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <future>
#include <regex>
#include <thread>

#include "shell/backends.hpp"
#include "testlib/log_text.hpp"
#include "testlib/stderr_capture.hpp"
#include "testlib/test_support.hpp"

using namespace std::chrono_literals;

// Each call takes a while, so all of them are open together; none is reset
// or left waiting.
TEST(BrowserShellCalls, ThirtyTwoCallsAtOnceAreAllAnswered) {
    testing_support::StderrCapture log;
    testing_support::ScopedEnv anyPort("HALVORA_SHELL_PORT", "0");
    std::promise<shell::Window> started;
    shell::WindowOptions options;
    options.bound["Slow"] = [](const support::Json& args) -> Result<support::Json> {
        std::this_thread::sleep_for(300ms);
        return args;
    };
    options.onStartup = [&started](const shell::Window& window) { started.set_value(window); };
    std::thread running([&options] { (void)shell::detail::runBrowser(std::move(options)); });
    auto startedWindow = started.get_future();
    ASSERT_EQ(startedWindow.wait_for(10s), std::future_status::ready);
    shell::Window window = startedWindow.get();
    ASSERT_TRUE(testing_support::waitForLog(log, "[Shell] Serving on"));
    std::smatch found;
    std::string text = log.text();
    ASSERT_TRUE(std::regex_search(text, found, std::regex(R"(127\.0\.0\.1:(\d+)/\?token=(\w+))")));
    int port = std::stoi(found[1]);
    std::string token = found[2];

    std::vector<std::future<int>> calls;
    for (int i = 0; i < 32; ++i) {
        calls.push_back(std::async(std::launch::async, [port, token, i] {
            httplib::Client client("127.0.0.1", port);
            client.set_default_headers({{"X-Shell-Token", token}});
            auto answer = client.Post("/__shell/call",
                                      R"({"method":"Slow","args":[)" + std::to_string(i) + "]}",
                                      "application/json");
            if (!answer) return -static_cast<int>(answer.error());
            return answer->body == R"({"result":[)" + std::to_string(i) + "]}" ? answer->status : 0;
        }));
    }
    for (auto& call : calls) EXPECT_EQ(call.get(), 200);

    window.quit();
    running.join();
    // The shell took over the termination signals; give them back.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}
