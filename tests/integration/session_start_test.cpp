/*
 * Integration tests for starting a game session through handlers::OpenDuskvale: it records a
 * session, writes values under the uninstall key, makes sure the pipe listener runs, and starts
 * the client executable in the game folder. In the first test a fake client reports its arguments,
 * environment and pipe replies in a JSON file that the test compares. Further tests cover a
 * missing executable, failing registry writes, UUID format and the country-to-language table.
 * Every test shares one pipe runtime directory, so the listener can outlive a single test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "handlers/registry.hpp"
#include "handlers/session_start.hpp"
#include "handlers/session_table.hpp"
#include "support/json.hpp"
#include "testlib/log_text.hpp"
#include "testlib/pipe_client.hpp"
#include "testlib/test_support.hpp"

using testing_support::IsolatedHome;
using testing_support::occurrences;
using testing_support::ScopedEnv;
using testing_support::StderrCapture;
using testing_support::TempDir;
using testing_support::waitForLog;

namespace {

// Each test gets an isolated home and a temporary game folder; key_ is the uninstall key that
// OpenDuskvale writes.
class SessionStart : public ::testing::Test {
protected:
    IsolatedHome home_;
    // Every test uses the same runtime directory, so a listener socket made by an earlier test in
    // this process is still present.
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", testing_support::sharedPipeRuntimeDir()};
    TempDir game_;
    std::string key_ = handlers::uninstallKeyPath(handlers::kApplicationGUID);
};

}  // namespace

TEST_F(SessionStart, StartsTheClientWhichLogsInThroughThePipe) {
    testing_support::installFakeClient(game_.path());
    TempDir reports;
    ScopedEnv report("FAKECLIENT_REPORT", reports.file("report.json"));
    // A session id already in the launcher's environment shows that the client gets the new one
    // while the launcher's own stays.
    ScopedEnv inherited("_TNT_SESSION_ID", "inherited-session");
    // Only "InstallLocation" exists before the launch.
    ASSERT_TRUE(handlers::createRegistryKey(key_));
    ASSERT_TRUE(handlers::setRegistryValue(key_, "InstallLocation", "/earlier/place"));

    StderrCapture log;
    // The arguments are the login token, the account name, the game folder and country code 7,
    // which the table below maps to "cz".
    ASSERT_TRUE(handlers::OpenDuskvale({}, "game-token:device-id", "Hero", game_.path(), 7));
    // The result is checked only after endFakeClient, so the client is ended even when no report
    // came.
    bool reported = testing_support::waitUntil(
        [&] { return std::filesystem::exists(reports.file("report.json")); },
        std::chrono::seconds(10));
    ASSERT_TRUE(waitForLog(log, "started the game client"));
    std::string text = log.text();
    testing_support::endFakeClient(text);
    ASSERT_TRUE(reported) << text;

    std::string sessionId = testing_support::loggedSessionIds(text).at(0);
    auto got = support::parseJson(testing_support::readFile(reports.file("report.json")));
    ASSERT_TRUE(got) << text;
    // The client is started with "gf" and the country code.
    EXPECT_EQ((*got)["arguments"], support::Json::array({"gf", "7"}));
    EXPECT_EQ((*got)["workingDirectory"], game_.path());
    EXPECT_EQ((*got)["environment"],
              (support::Json{{"_TNT_CLIENT_APPLICATION_ID", handlers::kApplicationGUID},
                             {"_TNT_SESSION_ID", sessionId},
                             {"_TNT_ENVIRONMENT", "prod"},
                             {"_TNT_LANGUAGE", "cz"},
                             {"__COMPAT_LAYER", "ElevateCreateProcess"}}));
    // Each entry is the answer the client got for that pipe method: the session id, language,
    // account name and authorization code.
    EXPECT_EQ((*got)["replies"],
              (support::Json{{"ClientLibrary.initSession", sessionId},
                             {"ClientLibrary.queryLanguage", "cz"},
                             {"ClientLibrary.queryGameAccountName", "Hero"},
                             {"ClientLibrary.queryAuthorizationCode", "game-token:device-id"}}));

    // The session went to the client's environment only; the launcher's own is unchanged.
    EXPECT_STREQ(std::getenv("_TNT_SESSION_ID"), "inherited-session");
    EXPECT_EQ(std::getenv("_TNT_CLIENT_APPLICATION_ID"), nullptr);
    // The saved value was put back once the client asked for its account name;
    // the others keep what this launch wrote.
    auto session = handlers::findSession(sessionId);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->OldRegistryValues,
              (std::map<std::string, std::string>{{"InstallLocation", "/earlier/place"}}));
    // InstallLocation is back to its earlier value while SessionId and DisplayVersion keep what
    // the launch wrote.
    EXPECT_EQ(handlers::getRegistryValue(key_, "InstallLocation").valueOr(""), "/earlier/place");
    EXPECT_EQ(handlers::getRegistryValue(key_, "SessionId").valueOr(""), sessionId);
    EXPECT_EQ(handlers::getRegistryValue(key_, "DisplayVersion").valueOr(""), "1.0.3");

    EXPECT_NE(text.find("[Launcher] Starting OpenDuskvale for account: Hero"), std::string::npos);
    EXPECT_NE(text.find("[Launcher] Executing: " + game_.path() + "/DuskvaleLauncher.exe gf 7"),
              std::string::npos);
    EXPECT_NE(text.find("[Registry] Setting value SessionId = " + sessionId + " in key " + key_),
              std::string::npos);
    // The account name appears in the log, but the login token must never appear.
    EXPECT_EQ(text.find("game-token"), std::string::npos) << "the code never reaches the log";
}

// No fake client is installed, so both launches fail to start the executable while still recording
// sessions and registry values.
TEST_F(SessionStart, MissingExecutableLeavesSessionAndValuesAndOneListener) {
    // Whether an earlier test already left a listener decides whether "Starting Pipe Listener"
    // should be logged once or not at all.
    bool listening =
        std::filesystem::exists(testing_support::sharedPipeRuntimeDir() + "/ZuzudoClientJSONRPC");
    StderrCapture log;
    ASSERT_TRUE(handlers::OpenDuskvale({}, "first-token", "First", game_.path(), 0));
    // The pipe listens by the time the game would start.
    EXPECT_TRUE(testing_support::socketListening(testing_support::sharedPipeRuntimeDir() +
                                                 "/ZuzudoClientJSONRPC"));
    ASSERT_TRUE(handlers::OpenDuskvale({}, "second-token", "Second", game_.path(), 9));
    std::string text = log.text();

    std::vector<std::string> ids = testing_support::loggedSessionIds(text);
    ASSERT_EQ(ids.size(), 2u) << text;
    auto first = handlers::findSession(ids[0]);
    auto second = handlers::findSession(ids[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->LoginToken, "first-token");
    EXPECT_EQ(first->AccountName, "First");
    // No key existed before the first launch, so it saved nothing.
    EXPECT_TRUE(first->OldRegistryValues.empty()) << "no key existed before";
    EXPECT_EQ(second->CountryCode, 9);
    // The second launch saved what the first one wrote.
    EXPECT_EQ(second->OldRegistryValues,
              (std::map<std::string, std::string>{{"InstallLocation", game_.path()},
                                                  {"SessionId", ids[0]},
                                                  {"DisplayVersion", "1.0.3"}}));
    EXPECT_EQ(handlers::getRegistryValue(key_, "SessionId").valueOr(""), ids[1]);

    // Each launch logs one start error and tries to ensure the listener, yet at most one listener
    // is started.
    EXPECT_EQ(occurrences(log.text(), "[Launcher] Error starting command: "), 2u);
    EXPECT_EQ(occurrences(log.text(), "[Launcher] Process started"), 0u);
    EXPECT_EQ(occurrences(log.text(), "[Launcher] Ensuring CreatePipe is running"), 2u);
    EXPECT_EQ(occurrences(log.text(), "[Pipe] Starting Pipe Listener..."), listening ? 0u : 1u);
    EXPECT_NE(text.find("[Launcher] Executing: " + game_.path() + "/DuskvaleLauncher.exe gf 9"),
              std::string::npos);
    EXPECT_NE(text.find("[Pipe] Active sessions: "), std::string::npos);
}

TEST_F(SessionStart, RegistryFailuresAreLoggedAndTheLaunchGoesOn) {
    // A file where the registry's folder belongs makes every key operation fail.
    std::filesystem::create_directories(home_.path() + "/data/halvora-launcher");
    testing_support::writeFile(home_.path() + "/data/halvora-launcher/registry", "not a folder");
    StderrCapture log;
    ASSERT_TRUE(handlers::OpenDuskvale({}, "t", "Hero", game_.path(), 1));
    // Each registry failure is logged exactly once, and "Executing" shows the launch still went
    // on.
    for (const char* line :
         {"[Registry] Error creating/opening key: ",
          "[Registry] Error setting value InstallLocation: ",
          "[Registry] Error setting value SessionId: ",
          "[Registry] Error setting value DisplayVersion: ", "[Launcher] Executing: "}) {
        EXPECT_EQ(occurrences(log.text(), line), 1u) << line << "\n" << log.text();
    }
}

TEST(SessionValues, UUIDsAreVersion4AndLanguageCodesFollowTheTable) {
    // Lower-case canonical form, version nibble 4 and variant nibble 8, 9, a or b; all 200 ids
    // must also differ.
    std::regex canonical("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto id = handlers::generateUUID();
        ASSERT_TRUE(id);
        EXPECT_TRUE(std::regex_match(*id, canonical)) << *id;
        seen.insert(*id);
    }
    EXPECT_EQ(seen.size(), 200u);

    // 1 to 8 map to their own codes; -1, 9 and INT64_MAX all fall back to "en".
    const std::pair<int64_t, const char*> codes[] = {
        {-1, "en"}, {0, "en"}, {1, "de"}, {2, "fr"}, {3, "it"}, {4, "pl"},
        {5, "es"},  {6, "ru"}, {7, "cz"}, {8, "tr"}, {9, "en"}, {INT64_MAX, "en"}};
    for (const auto& [number, code] : codes) EXPECT_EQ(handlers::languageCode(number), code);
}
