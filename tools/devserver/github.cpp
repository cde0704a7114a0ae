/*
 * Imitates the GitHub releases API for a single release. There are three routes under one prefix:
 * the latest-release JSON, a tagged download path, and the raw asset bytes. Each asset's id is its
 * position in release.assets. The JSON's browser_download_url points at the download route, which
 * redirects to "/release-assets/<id>", and that route serves the asset's content. Every route
 * shares the same immutable release through the captured shared_ptr, while demoRelease builds that
 * release from the launcher file on disk.
 */
#include "github.hpp"

#include <charconv>
#include <utility>

#include "state.hpp"
#include "support/hash.hpp"
#include "support/json.hpp"

namespace devserver {

namespace {

// Download addresses are built from base, which is this server's origin plus the prefix, and from
// the owner and repo named in the request; each digest is the SHA-256 of the asset's bytes.
support::Json releaseJson(const GitHubRelease& release, const std::string& base,
                          const std::string& owner, const std::string& repo) {
    support::Json assets = support::Json::array();
    for (size_t id = 0; id < release.assets.size(); ++id) {
        const GitHubAsset& asset = release.assets[id];
        assets.push_back({
            {"id", id},
            {"name", asset.name},
            {"content_type", "application/octet-stream"},
            {"size", asset.content.size()},
            {"digest", "sha256:" + support::sha256Hex(asset.content)},
            {"browser_download_url", base + "/" + owner + "/" + repo + "/releases/download/" +
                                         release.tag + "/" + asset.name},
        });
    }
    return {{"tag_name", release.tag},
            {"name", release.tag},
            {"draft", false},
            {"prerelease", false},
            {"assets", assets}};
}

}  // namespace

void addGitHubRoutes(httplib::Server& server, const std::string& prefix,
                     std::shared_ptr<const GitHubRelease> release) {
    // Any owner and repo are accepted and only echoed back into the download addresses.
    server.Get(prefix + R"(/repos/([^/]+)/([^/]+)/releases/latest)",
               [=](const httplib::Request& request, httplib::Response& response) {
                   replyJson(response, 200,
                             releaseJson(*release, origin(request) + prefix, request.matches[1],
                                         request.matches[2]));
               });
    // The owner and repo segments are ignored; only the tag and the asset name have to match.
    server.Get(prefix + R"(/[^/]+/[^/]+/releases/download/([^/]+)/([^/]+))",
               [=](const httplib::Request& request, httplib::Response& response) {
                   for (size_t id = 0; id < release->assets.size(); ++id) {
                       if (request.matches[1] == release->tag &&
                           request.matches[2] == release->assets[id].name) {
                           // For example, the second asset redirects to prefix +
                           // "/release-assets/1".
                           response.set_redirect(origin(request) + prefix + "/release-assets/" +
                                                 std::to_string(id));
                           return;
                       }
                   }
                   replyJson(response, 404, {{"message", "Not Found"}});
               });
    server.Get(prefix + R"(/release-assets/(\d+))",
               [=](const httplib::Request& request, httplib::Response& response) {
                   std::string digits = request.matches[1];
                   size_t id = 0;
                   auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), id);
                   // Digit strings too large for size_t and indices past the last asset both get a
                   // 404.
                   if (parsed.ec != std::errc() || id >= release->assets.size()) {
                       replyJson(response, 404, {{"message", "Not Found"}});
                       return;
                   }
                   response.set_content(release->assets[id].content, "application/octet-stream");
               });
}

// Version "1.2.0" gives tag "v1.2.0" and one asset named "HalvoraLauncher-1.2.0-linux-x86_64"; an
// unreadable or empty file fails.
Result<GitHubRelease> demoRelease(const std::string& version, const std::string& launcherPath) {
    auto bytes = readFileBytes(launcherPath);
    if (!bytes || bytes->empty()) return fail("cannot read " + launcherPath);
    GitHubRelease release{"v" + version, {}};
    release.assets.push_back({"HalvoraLauncher-" + version + "-linux-x86_64", std::move(*bytes)});
    return release;
}

}  // namespace devserver
