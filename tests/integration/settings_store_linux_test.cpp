// The Linux settings store's own files: the data-protection key and the key
// file of the settings, missing, damaged or in the way.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.hpp"
#include "testlib/settings_fixture.hpp"
#include "testlib/test_support.hpp"

using app::NewApp;
using testing_support::Fields;
using testing_support::fieldsOf;
using testing_support::writeFile;

namespace {

class SettingsStoreLinux : public testing_support::SettingsFixture {};

}  // namespace

TEST_F(SettingsStoreLinux, PasswordThatDoesNotOpenCountsAsEmpty) {
    auto app = NewApp();
    app->rememberCredentials("a@b.example", "pw");
    app->saveConfig();
    std::filesystem::remove(home_.path() + "/config/halvora-launcher/keys/data-protection.key");

    auto reloaded = loaded();
    EXPECT_EQ(fieldsOf(*reloaded), (Fields{0, "a@b.example", "", "dark"}));
}

TEST_F(SettingsStoreLinux, DamagedStoreFilesAreReplacedSoLaterSavesWork) {
    const std::string protectionKey =
        home_.path() + "/config/halvora-launcher/keys/data-protection.key";
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"settings key file", keyFile()},
        {"data protection key", protectionKey},
    };
    for (const auto& c : cases) {
        auto first = NewApp();
        first->rememberCredentials("a@b.example", "pw");
        first->saveConfig();
        writeFile(c.file, "damaged");

        // The next run loads what it can, then saves; the save after it is kept.
        auto app = loaded();
        app->rememberCredentials("a@b.example", "pw2");
        app->SetTheme("light");
        EXPECT_EQ(fieldsOf(*loaded()), (Fields{0, "a@b.example", "pw2", "light"})) << c.what;
    }
}

TEST_F(SettingsStoreLinux, KeyThatCannotBeCreatedKeepsTheOldFileAndLogs) {
    // A plain file where the hive's folder belongs makes the key impossible to create.
    std::filesystem::create_directories(home_.path() + "/config/halvora-launcher");
    writeFile(home_.path() + "/config/halvora-launcher/registry", "in the way");
    writeFile(oldFile(), R"({"theme": "light"})");

    ::testing::internal::CaptureStderr();
    auto app = loaded();
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(app->GetTheme(), "light");
    EXPECT_TRUE(std::filesystem::exists(oldFile()));
    EXPECT_NE(log.find("Failed to create registry key: cannot create registry folder"),
              std::string::npos)
        << log;
}
