// Concurrent changes of the settings, then a restart: the store ends with the
// values the launcher reports, each value from one complete save. Runs on
// Linux and in the Windows test binary.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "testlib/test_support.hpp"

TEST(SettingsStore, ConcurrentChangesEndWithWhatTheLauncherReports) {
    testing_support::IsolatedHome home;
    constexpr int kRounds = 5, kCalls = 24;
    for (int round = 0; round < kRounds; ++round) {
        auto app = app::NewApp();
        app->loadConfig();
        std::vector<std::thread> calls;
        for (int i = 0; i < kCalls; ++i) {
            calls.emplace_back([&app, i] {
                std::string n = std::to_string(i);
                switch (i % 3) {
                    case 0:
                        app->SetLanguage(i % 9);
                        break;
                    case 1:
                        app->SetTheme("theme-" + n);
                        break;
                    default:
                        app->rememberCredentials("user-" + n + "@example.test", "pw-" + n);
                        app->saveConfig();
                }
            });
        }
        for (auto& call : calls) call.join();

        auto restarted = app::NewApp();
        restarted->loadConfig();
        EXPECT_EQ(restarted->GetLanguage(), app->GetLanguage()) << "round " << round;
        EXPECT_EQ(restarted->GetTheme(), app->GetTheme()) << "round " << round;
        EXPECT_EQ(restarted->GetSavedCredentials(), app->GetSavedCredentials())
            << "round " << round;
    }
}

// The settings read on a task of their own while the window is made: calls
// that arrive meanwhile, from several threads, see the stored values, and a
// change made meanwhile is neither lost nor undone by the load.
TEST(SettingsStore, CallsDuringTheLoadAheadWaitForIt) {
    testing_support::IsolatedHome home;
    {
        auto first = app::NewApp();
        first->SetLanguage(4);
        first->SetTheme("light");
        first->rememberCredentials("kept@example.test", "kept-pw");
        first->saveConfig();
    }
    const std::map<std::string, std::string> kept{{"email", "kept@example.test"},
                                                  {"password", "kept-pw"}};
    std::string stored = "light";
    for (int round = 0; round < 5; ++round) {
        std::string chosen = "theme-" + std::to_string(round);
        auto app = app::NewApp();
        app->loadConfigAhead();
        std::map<std::string, std::string> credentials;
        std::string pageTheme;
        int64_t language = -1;
        std::vector<std::thread> calls;
        calls.emplace_back([&] { credentials = app->GetSavedCredentials(); });
        calls.emplace_back([&] { pageTheme = app->pageState().theme; });
        calls.emplace_back([&] { language = app->GetLanguage(); });
        calls.emplace_back([&] { app->SetTheme(chosen); });
        for (auto& call : calls) call.join();

        EXPECT_EQ(language, 4) << "round " << round;
        EXPECT_EQ(credentials, kept) << "round " << round;
        EXPECT_TRUE(pageTheme == stored || pageTheme == chosen) << pageTheme << ", round " << round;
        EXPECT_EQ(app->GetTheme(), chosen) << "round " << round;
        auto restarted = app::NewApp();
        restarted->loadConfig();
        EXPECT_EQ(restarted->GetTheme(), chosen) << "round " << round;
        EXPECT_EQ(restarted->GetSavedCredentials(), kept) << "round " << round;
        stored = chosen;
    }
}
