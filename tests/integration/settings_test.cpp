/*
 * Integration tests for the settings kept in a registry key: a round trip, the password stored
 * only in protected binary form, clear-text passwords converted on load, values of the wrong type
 * ignored, and the older JSON settings file migrated only when no key exists. Fields compares
 * language, email, password and theme in that order; the defaults are 0, "", "" and "dark". The
 * fixture's loaded() gives a fresh app that has loaded the settings, and key(), keyFile() and
 * oldFile() reach the stored forms.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.hpp"
#include "platform/protect/protect.hpp"
#include "platform/registry/registry.hpp"
#include "testlib/settings_fixture.hpp"
#include "testlib/test_support.hpp"

namespace registry = platform::registry;
using app::NewApp;
using testing_support::Fields;
using testing_support::fieldsOf;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

class Settings : public testing_support::SettingsFixture {};

}  // namespace

TEST_F(Settings, RoundTripStoresThePasswordOnlyProtected) {
    auto app = NewApp();
    app->SetLanguage(3);  // saves as well
    app->rememberCredentials("a@b.example", "hunter2-secret");
    app->saveConfig();
    app->SetTheme("light");

    EXPECT_EQ(fieldsOf(*loaded()), (Fields{3, "a@b.example", "hunter2-secret", "light"}));
    registry::Key stored = key();
    // valueOr(99) makes a missing or unreadable value fail instead of matching.
    EXPECT_EQ(registry::readInteger(stored, "Language").valueOr(99), 3u);
    auto blob = registry::readBinary(stored, "Password");
    ASSERT_TRUE(blob.ok()) << blob.error();
    // The key's file on disk must not contain the password in clear text.
    EXPECT_EQ(readFile(keyFile()).find("hunter2"), std::string::npos);

    app->SetLanguage(5);
    app->rememberCredentials("a@b.example", "");
    app->saveConfig();
    EXPECT_EQ(fieldsOf(*loaded()), (Fields{5, "a@b.example", "", "light"}));
    // An empty password is stored as an empty binary value, not removed; valueOr("x") tells the
    // two apart.
    EXPECT_EQ(registry::readBinary(stored, "Password").valueOr("x"), "") << "empty REG_BINARY";
}

TEST_F(Settings, ClearTextPasswordIsReplacedByTheProtectedFormAtOnce) {
    registry::Key old = key();
    ASSERT_TRUE(registry::writeString(old, "Email", "old@b.example").ok());
    ASSERT_TRUE(registry::writeString(old, "Password", "clear-text-pw").ok());

    auto app = loaded();
    EXPECT_EQ(app->GetSavedCredentials(),
              (std::map<std::string, std::string>{{"email", "old@b.example"},
                                                  {"password", "clear-text-pw"}}));
    auto blob = registry::readBinary(old, "Password");
    // A REG_SZ password is rewritten as protected binary during the load itself, and unprotecting
    // it gives back the clear text.
    ASSERT_TRUE(blob.ok()) << "still REG_SZ: " << blob.error();
    EXPECT_EQ(platform::unprotectData(*blob).valueOr(""), "clear-text-pw");
    EXPECT_EQ(readFile(keyFile()).find("clear-text-pw"), std::string::npos);
}

// A string Language and DWORD Theme and Password are all skipped, so every field keeps its
// default.
TEST_F(Settings, WrongTypesInTheKeyLeaveTheDefaults) {
    registry::Key stored = key();
    ASSERT_TRUE(registry::writeString(stored, "Language", "4").ok());
    ASSERT_TRUE(registry::writeDword(stored, "Theme", 1).ok());
    ASSERT_TRUE(registry::writeDword(stored, "Password", 1).ok());
    EXPECT_EQ(fieldsOf(*loaded()), (Fields{0, "", "", "dark"}));
}

TEST_F(Settings, OldSettingsFileMigratesOnlyWhenTheKeyIsMissing) {
    struct Case {
        const char* file;  // nullptr: no file
        Fields expected;
        bool migrated;  // key written and file deleted
    } cases[] = {
        {R"({"language": 2.9, "email": "", "theme": "light"})", {2, "", "", "light"}, true},
        {R"({"language": "3", "email": "e@x", "password": "pw", "extra": 1})",
         {0, "e@x", "pw", "dark"},
         true},
        {R"({"language": 4, "email": 5, "theme": null})", {4, "", "", "dark"}, true},
        // Names in any letter case; a byte that is not UTF-8 loses only itself.
        {"{\"Language\": 1, \"EMAIL\": \"e@x\", \"Theme\": \"li\xffght\"}",
         {1, "e@x", "", "li\xEF\xBF\xBDght"},
         true},
        {"not json", {0, "", "", "dark"}, false},
        {R"(["language", 1])", {0, "", "", "dark"}, false},
        {nullptr, {0, "", "", "dark"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        // A new isolated home for each case, so no key written by the previous case remains.
        testing_support::IsolatedHome fresh;
        if (c.file) writeFile(oldFile(), c.file);
        auto app = loaded();
        EXPECT_EQ(fieldsOf(*app), c.expected);
        EXPECT_EQ(keyExists(), c.migrated);
        // The old file survives only when it existed and was not migrated.
        EXPECT_EQ(std::filesystem::exists(oldFile()), c.file != nullptr && !c.migrated);
        if (c.migrated) {
            // The file is gone by now, so this second load shows that all four values reached the
            // key.
            EXPECT_EQ(fieldsOf(*loaded()), c.expected) << "all four values in the key";
        }
        std::filesystem::remove(oldFile());
    }
}

// Once the key exists, even with Theme alone, the old file is neither read nor deleted.
TEST_F(Settings, OldSettingsFileIsIgnoredOnceTheKeyExists) {
    ASSERT_TRUE(registry::writeString(key(), "Theme", "light").ok());
    writeFile(oldFile(), R"({"theme": "blue", "language": 7})");
    EXPECT_EQ(fieldsOf(*loaded()), (Fields{0, "", "", "light"}));
    EXPECT_TRUE(std::filesystem::exists(oldFile()));
}
