/*
 * Tests the self-update pieces. isNewerVersion compares dotted versions part by part, using the
 * leading integer of each part. parseRelease reads a release answer into a version and a list of
 * assets, each with an optional SHA-256 digest, and firstInstaller picks an asset by the end of
 * its name. The platform helpers write the batch script and shell quoting used to swap in a
 * downloaded launcher, and the last test checks when the version override variable is honoured.
 */
#include <gtest/gtest.h>

#include "app/self_update/release.hpp"
#include "config/config.hpp"
#include "platform/self_update/self_update.hpp"
#include "testlib/test_support.hpp"

TEST(IsNewerVersion, ComparesPartByPart) {
    struct Case {
        const char* latest;
        const char* current;
        bool newer;
    } cases[] = {
        // The examples every implementation must agree on.
        {"1.2.0", "1.1.5", true},
        {"1.1.5.1", "1.1.5", true},
        {"1.1", "1.1.0", false},
        {"1.10", "1.9", true},
        {"2.0-beta", "1.9", true},
        // Equal, older, and numbers rather than text.
        {"1.1.5", "1.1.5", false},
        {"1.1.4", "1.1.5", false},
        {"1.9", "1.10", false},
        {"1.1.0", "1.1", true},
        // Leading integer of a part: blanks and a sign before it, junk after it.
        {"1. 2", "1.1", true},
        {"1.+2", "1.2", false},
        {"-1", "0", false},
        {"1.2rc9", "1.2", false},
        {"1.x", "1.0", false},
        {"1.x", "1.1", false},
        {"", "0", false},
        {"", "", false},
        {"1", "", true},
        {"1.", "1", true},
        // Numbers beyond 64 bits saturate instead of wrapping.
        {"99999999999999999999999", "1", true},
    };
    // Each part gives the integer at its start, after blanks and a sign, so " 2" is 2, "+2" is 2,
    // "2rc9" is 2 and "x" is 0. When all shared parts are equal, the version with more parts is
    // newer: "1.1.0" beats "1.1" and "1." beats "1".
    for (const auto& c : cases) {
        EXPECT_EQ(app::self_update::isNewerVersion(c.latest, c.current), c.newer)
            << '"' << c.latest << "\" against \"" << c.current << '"';
    }
}

TEST(ParseRelease, ReadsVersionAssetsAndDigests) {
    // 64 hex digits, the length of a SHA-256 digest in hex.
    std::string hex(64, 'a');
    std::string upper(64, 'B');
    auto release =
        app::self_update::parseRelease(R"({"tag_name": "v1.2.0", "body": "notes", "assets": [
        {"name": "a.zip", "browser_download_url": "http://h/a.zip", "digest": "sha256:)" +
                                       hex + R"("},
        {"name": "b.exe", "browser_download_url": "http://h/b.exe", "digest": "sha256:)" +
                                       upper + R"("},
        {"name": "c", "browser_download_url": "http://h/c", "digest": null},
        {"name": "d", "browser_download_url": "http://h/d", "digest": "sha512:)" +
                                       hex + R"("},
        {"name": "e", "browser_download_url": "http://h/e", "digest": "sha256:abc"},
        {"name": "f", "browser_download_url": "http://h/f"}]})");
    ASSERT_TRUE(release) << release.error();
    EXPECT_EQ(release->version, "1.2.0");
    ASSERT_EQ(release->assets.size(), 6u);
    EXPECT_EQ(release->assets[0].name, "a.zip");
    EXPECT_EQ(release->assets[0].url, "http://h/a.zip");
    EXPECT_EQ(release->assets[0].sha256, hex);
    // An upper-case digest is stored in lower case.
    EXPECT_EQ(release->assets[1].sha256, std::string(64, 'b'));
    // A digest counts only as "sha256:" followed by 64 hex digits. A null digest, another
    // algorithm, a short value or no digest all leave sha256 empty, and the asset is still kept.
    for (size_t i = 2; i < 6; ++i) EXPECT_EQ(release->assets[i].sha256, "") << i;
}

TEST(ParseRelease, RemovesOneLowerCaseV) {
    struct Case {
        const char* body;
        const char* version;
    } cases[] = {
        {R"({"tag_name": "v1.1.5"})", "1.1.5"},
        {R"({"tag_name": "vv2"})", "v2"},
        {R"({"tag_name": "V3"})", "V3"},
        {R"({"tag_name": "1.0"})", "1.0"},
        {R"({"assets": []})", ""},
    };
    // Only one leading lower-case v is removed. A missing tag_name gives an empty version, and a
    // release without assets is still accepted.
    for (const auto& c : cases) {
        auto release = app::self_update::parseRelease(c.body);
        ASSERT_TRUE(release) << c.body;
        EXPECT_EQ(release->version, c.version) << c.body;
        EXPECT_TRUE(release->assets.empty());
    }
}

TEST(ParseRelease, RejectsWhatIsNotAReleaseAnswer) {
    const char* bodies[] = {
        "",
        "<html>rate limited</html>",
        R"({"tag_name": "v1.2.0", )",
        R"(["v1.2.0"])",
        R"({"tag_name": 12})",
        R"({"tag_name": "v1", "assets": {}})",
        R"({"tag_name": "v1", "assets": ["a.exe"]})",
        R"({"tag_name": "v1", "assets": [{"name": 1}]})",
        R"({"tag_name": "v1", "assets": [{"name": "a", "browser_download_url": {}}]})",
        R"({"tag_name": "v1", "assets": [{"name": "a", "digest": 5}]})",
    };
    // Refused: empty or non-JSON text, truncated JSON, a top-level array, and any member present
    // with the wrong type, in the release or in an asset.
    for (const char* body : bodies) EXPECT_FALSE(app::self_update::parseRelease(body)) << body;
}

TEST(FirstInstaller, TakesTheFirstNameWithTheSuffix) {
    app::self_update::Release release{"2.0",
                                      {{"setup.EXE", "u0", ""},
                                       {"notes.exe.txt", "u1", ""},
                                       {"HalvoraLauncher-2.0-linux-x86_64.tar.gz", "u2", ""},
                                       {"HalvoraLauncher.exe", "u3", ""},
                                       {"HalvoraLauncher-2.0-linux-x86_64", "u4", ""},
                                       {"Other.exe", "u5", ""},
                                       {"Other-linux-x86_64", "u6", ""}}};
    // The name must end with the suffix, in the same case, and the first match in asset order
    // wins. setup.EXE and notes.exe.txt do not count, and the .tar.gz archive does not end with
    // -linux-x86_64.
    EXPECT_EQ(app::self_update::firstInstaller(release, ".exe")->url, "u3");
    EXPECT_EQ(app::self_update::firstInstaller(release, "-linux-x86_64")->url, "u4");
    // No match, or no assets at all, gives a null pointer.
    EXPECT_EQ(app::self_update::firstInstaller(release, ".msi"), nullptr);
    EXPECT_EQ(app::self_update::firstInstaller(app::self_update::Release{}, ".exe"), nullptr);
}

TEST(UpdateScripts, BatchFileHasItsSevenLines) {
    // The script retries the move once a second until it succeeds, starts the replaced launcher,
    // and then deletes itself, since %~f0 is the script's own path.
    EXPECT_EQ(platform::batchUpdateScript("HalvoraLauncher_new.exe",
                                          R"(C:\Games\Halvora\HalvoraLauncher.exe)"),
              "@echo off\n"
              ":loop\n"
              "timeout /t 1 /nobreak > nul\n"
              "move /y \"HalvoraLauncher_new.exe\" \"C:\\Games\\Halvora\\HalvoraLauncher.exe\"\n"
              "if errorlevel 1 goto loop\n"
              "start \"\" \"C:\\Games\\Halvora\\HalvoraLauncher.exe\"\n"
              "del \"%~f0\"\n");
    // The interpreter would expand %NAME% even inside quotes.
    EXPECT_NE(platform::batchUpdateScript("n.exe", R"(C:\100%USERNAME%\L.exe)")
                  .find(R"("C:\100%%USERNAME%%\L.exe")"),
              std::string::npos);
    // The interpreter reads the file in the console's code page: a path beyond
    // ASCII travels in the script's environment.
    std::string folder = "C:\\Spi\xc3\xa9le\\";
    // With a non-ASCII folder, the path never appears in the script text; the script refers to it
    // only through the variable.
    std::string script = platform::batchUpdateScript("n.exe", folder + "L.exe");
    EXPECT_NE(script.find("move /y \"n.exe\" \"%HALVORA_UPDATE_LAUNCHER%\"\n"), std::string::npos)
        << script;
    EXPECT_NE(script.find("start \"\" \"%HALVORA_UPDATE_LAUNCHER%\"\n"), std::string::npos);
    EXPECT_EQ(script.find("Spi"), std::string::npos);
    // batchPathVariables supplies that variable for the script's environment. For an ASCII path,
    // even one containing %, it returns nothing, because such a path is written into the script
    // with each % doubled.
    EXPECT_EQ(platform::batchPathVariables("n.exe", folder + "L.exe"),
              std::vector<std::string>{"HALVORA_UPDATE_LAUNCHER=" + folder + "L.exe"});
    EXPECT_TRUE(platform::batchPathVariables("n.exe", "C:\\100%\\L.exe").empty());
}

TEST(UpdateScripts, ShellQuoteMakesOneLiteralWord) {
    // Inside single quotes every character is literal to a POSIX shell; an embedded quote closes
    // the quoting, is escaped as \', and reopens it.
    EXPECT_EQ(platform::shellQuote("plain"), "'plain'");
    EXPECT_EQ(platform::shellQuote(""), "''");
    EXPECT_EQ(platform::shellQuote("it's"), R"('it'\''s')");
    // $, backquotes, double quotes and backslashes need no escaping inside single quotes.
    EXPECT_EQ(platform::shellQuote("$(x) `y` \"z\" \\n"), "'$(x) `y` \"z\" \\n'");
}

TEST(VersionOverride, DevelopmentBuildsReportTheOverride) {
    // The override counts only when HALVORA_DEVELOPMENT is set at build time; otherwise the
    // built-in version stands.
    testing_support::ScopedEnv override(config::kVersionOverrideVariable, "1.0.0");
#if HALVORA_DEVELOPMENT
    EXPECT_EQ(config::Load().CurrentVersion, "1.0.0");
#else
    EXPECT_EQ(config::Load().CurrentVersion, "1.1.5");
#endif
    // An empty override is ignored in either kind of build.
    testing_support::ScopedEnv empty(config::kVersionOverrideVariable, "");
    EXPECT_EQ(config::Load().CurrentVersion, "1.1.5");
}
