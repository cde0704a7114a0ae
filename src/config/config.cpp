#include "config/config.hpp"

#include <cstdlib>

#include "config/builtin_settings.hpp"

namespace config {

std::string getEnv(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return fallback;
    return value;
}

std::string programOverride(const char* name, bool development) {
    return development ? getEnv(name, "") : "";
}

Config Load() {
    Config c;
    c.BaseURL = getEnv("BASE_URL", builtin::BaseURL());
    c.LauncherSecret = getEnv("LAUNCHER_SECRET", builtin::LauncherSecret());
#if HALVORA_DEVELOPMENT
    c.CurrentVersion = getEnv(kVersionOverrideVariable, kCurrentVersion);
#else
    c.CurrentVersion = kCurrentVersion;
#endif
    c.GitHubOwner = getEnv("GITHUB_OWNER", builtin::GitHubOwner());
    c.GitHubRepo = getEnv("GITHUB_REPO", builtin::GitHubRepo());
    c.WebsiteURL = getEnv("WEBSITE_URL", builtin::WebsiteURL());
    c.ImageProxyURL = getEnv("IMAGE_PROXY_URL", builtin::ImageProxyURL());
    c.CommunityURL = getEnv("COMMUNITY_URL", builtin::CommunityURL());
    c.IPv4EchoURL = getEnv("IPV4_ECHO_URL", builtin::IPv4EchoURL());
    c.IPv6EchoURL = getEnv("IPV6_ECHO_URL", builtin::IPv6EchoURL());
    c.GitHubAPIURL = getEnv("GITHUB_API_URL", builtin::GitHubAPIURL());
    return c;
}

std::string trimBaseURL(const std::string& address) {
    if (!address.empty() && address.back() == '/') return address.substr(0, address.size() - 1);
    return address;
}

std::string deviceIdentitySalt() {
    return builtin::DeviceIdentitySalt();
}

}  // namespace config
