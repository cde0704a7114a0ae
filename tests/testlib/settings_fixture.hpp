#pragma once
// What the settings-store tests share: a clean user folder and a working
// directory of their own (where the old settings file is looked for), and the
// four remembered values of an App.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "platform/registry/registry.hpp"
#include "testlib/test_support.hpp"

namespace testing_support {

constexpr char kSettingsKey[] = "Software\\Halvora\\Launcher";

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        oldDir_ = std::filesystem::current_path().string();
        ASSERT_EQ(chdir(cwd_.path().c_str()), 0);
    }
    void TearDown() override { (void)chdir(oldDir_.c_str()); }

    std::string oldFile() const { return cwd_.file("launcher_config.json"); }
    bool keyExists() const {
        return platform::registry::openKey(platform::registry::Hive::CurrentUser, kSettingsKey)
            .ok();
    }
    platform::registry::Key key() const {
        auto opened =
            platform::registry::createKey(platform::registry::Hive::CurrentUser, kSettingsKey);
        EXPECT_TRUE(opened.ok()) << opened.error();
        return opened.ok() ? std::move(*opened) : platform::registry::Key{};
    }
    // The store's file of the settings key (its documented on-disk name).
    std::string keyFile() const {
        return home_.path() +
               "/config/halvora-launcher/registry/HKCU/software%5chalvora%5clauncher.key";
    }
    static std::unique_ptr<app::App> loaded() {
        auto app = app::NewApp();
        app->loadConfig();
        return app;
    }

    IsolatedHome home_;
    TempDir cwd_;
    std::string oldDir_;
};

struct Fields {
    int64_t language;
    std::string email, password, theme;
    bool operator==(const Fields&) const = default;
};

inline Fields fieldsOf(app::App& app) {
    auto credentials = app.GetSavedCredentials();
    return {app.GetLanguage(), credentials["email"], credentials["password"], app.GetTheme()};
}

}  // namespace testing_support
