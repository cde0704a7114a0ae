/*
 * Checks how config::Load reads settings from the environment. Empty or unset variables fall back
 * to built-in values, set ones are taken as they are, the version is fixed at build time, and the
 * built-in secret does not appear verbatim in the launcher binary. It also checks the
 * trailing-slash trim and when program overrides count.
 */
#include <gtest/gtest.h>

#include "config/config.hpp"
#include "testlib/test_support.hpp"

using testing_support::ScopedEnv;

TEST(Config, EmptyOrMissingVariableSelectsTheBuiltInDefault) {
    std::string builtIn;
    {
        ScopedEnv unset("BASE_URL", std::nullopt);
        // The unset case is read in an inner block, so its ScopedEnv ends before the empty value
        // is set.
        builtIn = config::Load().BaseURL;
    }
    ScopedEnv empty("BASE_URL", "");
    EXPECT_FALSE(builtIn.empty());
    EXPECT_EQ(config::Load().BaseURL, builtIn);
}

TEST(Config, EnvironmentValuesAreTakenVerbatim) {
    ScopedEnv base("BASE_URL", " http://127.0.0.1:9/api/ ");
    ScopedEnv secret("LAUNCHER_SECRET", "k");
    ScopedEnv owner("GITHUB_OWNER", "someone");
    ScopedEnv repo("GITHUB_REPO", "thing");
    ScopedEnv api("GITHUB_API_URL", "http://127.0.0.1:1/");
    ScopedEnv proxy("IMAGE_PROXY_URL", "http://127.0.0.1:2/p");
    config::Config c = config::Load();
    // Surrounding spaces and the trailing slash are kept: Load does no trimming.
    EXPECT_EQ(c.BaseURL, " http://127.0.0.1:9/api/ ");
    EXPECT_EQ(c.LauncherSecret, "k");
    EXPECT_EQ(c.GitHubOwner, "someone");
    EXPECT_EQ(c.GitHubRepo, "thing");
    EXPECT_EQ(c.GitHubAPIURL, "http://127.0.0.1:1/");
    EXPECT_EQ(c.ImageProxyURL, "http://127.0.0.1:2/p");
}

TEST(Config, VersionIgnoresTheEnvironmentAndSecretHasItsBuildLength) {
    ScopedEnv unset("LAUNCHER_SECRET", std::nullopt);
    ScopedEnv version("CURRENT_VERSION", "9.9.9");
    config::Config c = config::Load();
    // CURRENT_VERSION is set but ignored; the version is built in.
    EXPECT_EQ(c.CurrentVersion, "1.1.5");
    EXPECT_EQ(c.LauncherSecret.size(), 32u);
    EXPECT_EQ(config::deviceIdentitySalt().size(), 11u);
}

TEST(Config, TrimBaseURLRemovesOneTrailingSlash) {
    // Only one slash is removed, so a doubled slash leaves one behind. Text without a trailing
    // slash, including empty text, comes back unchanged.
    EXPECT_EQ(config::trimBaseURL("http://h/api//"), "http://h/api/");
    EXPECT_EQ(config::trimBaseURL("http://h"), "http://h");
    EXPECT_EQ(config::trimBaseURL(""), "");
}

TEST(Config, BuiltInSecretIsNotStoredAsPlainText) {
    std::string binary = testing_support::readFile(testing_support::launcherPath());
    ScopedEnv unset("LAUNCHER_SECRET", std::nullopt);
    std::string secret = config::Load().LauncherSecret;
    ASSERT_FALSE(binary.empty());
    // The secret as loaded must not occur as a byte sequence anywhere in the launcher executable.
    EXPECT_EQ(binary.find(secret), std::string::npos);
}

// The tests run against a development build; a release build is the same
// function with the flag off.
TEST(Config, ProgramOverridesCountOnlyInDevelopmentBuilds) {
    ScopedEnv browser("HALVORA_BROWSER", "/opt/planted/browser");
    // The flag decides whether the environment is consulted at all. With it on, an empty value
    // counts as no override.
    EXPECT_EQ(config::programOverride("HALVORA_BROWSER", true), "/opt/planted/browser");
    EXPECT_EQ(config::programOverride("HALVORA_BROWSER", false), "");
    ScopedEnv empty("HALVORA_BROWSER", "");
    EXPECT_EQ(config::programOverride("HALVORA_BROWSER", true), "");
}
