// Concurrent changes of the settings, then a restart: the store ends with the
// values the launcher reports, each value from one complete save. Runs on
// Linux and in the Windows test binary.
#include <gtest/gtest.h>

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
