#pragma once
// Build configuration: fixed settings from the build with environment
// overrides, read once at start and never changed afterwards.
#include <string>

namespace config {

struct Config {
    std::string BaseURL;         // "BASE_URL": the service's web API
    std::string LauncherSecret;  // "LAUNCHER_SECRET": request signature key
    std::string CurrentVersion;  // the launcher's own version
    std::string GitHubOwner;     // "GITHUB_OWNER": release repository owner
    std::string GitHubRepo;      // "GITHUB_REPO": release repository name
    // Addresses of the outside services, each taken as given.
    std::string WebsiteURL;     // "WEBSITE_URL": the service's web site
    std::string ImageProxyURL;  // "IMAGE_PROXY_URL": picture proxy, "?url=" is appended
    std::string CommunityURL;   // "COMMUNITY_URL": community invitation
    std::string IPv4EchoURL;    // "IPV4_ECHO_URL"
    std::string IPv6EchoURL;    // "IPV6_ECHO_URL"
    std::string GitHubAPIURL;   // "GITHUB_API_URL": GitHub's REST API base
    // Whether the launcher installs its own updates. Off in the package build
    // (the halvora-launcher target, built with HALVORA_PACKAGE): the package
    // manager owns the executable, and the release check only says that a
    // newer version exists.
    bool SelfUpdate = true;
};

inline constexpr const char* kCurrentVersion = "1.1.5";

// Development builds only (CMake option HALVORA_DEVELOPMENT): the version this
// process reports instead of kCurrentVersion, so a local run can be offered
// its own build as an update. A launcher restarted by an update does not
// inherit it.
inline constexpr const char* kVersionOverrideVariable = "HALVORA_VERSION_OVERRIDE";

// The value of the environment variable `name` when set and not empty, else `fallback`.
std::string getEnv(const char* name, const std::string& fallback);

// Whether this is a development build (CMake option HALVORA_DEVELOPMENT).
inline constexpr bool kDevelopmentBuild = HALVORA_DEVELOPMENT;

// The program that the environment variable `name` names (such as
// HALVORA_BROWSER), honoured only when `development`: the Windows launcher
// runs elevated, and a release build runs nothing that an unelevated program
// can name. "" when unset, empty or not honoured.
std::string programOverride(const char* name, bool development = kDevelopmentBuild);

// A new Config from the built-in defaults and the environment. Cannot fail.
Config Load();

// An address with one trailing "/" removed, as every web API caller joins paths.
std::string trimBaseURL(const std::string& address);

// The device-identity salt of the build, unmasked on each call; callers use it
// at once and do not keep it.
std::string deviceIdentitySalt();

}  // namespace config
