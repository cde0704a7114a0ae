#pragma once
// GitHub's side of the launcher's self-update, for the local service and the
// tests: the latest release of a repository with its assets and their SHA-256
// digests, and the asset downloads behind a redirect, as GitHub serves them.
#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace devserver {

struct GitHubAsset {
    std::string name;     // file name, e.g. "HalvoraLauncher-1.2.0-linux-x86_64"
    std::string content;  // the bytes served for it
};

struct GitHubRelease {
    std::string tag;  // "tag_name", e.g. "v1.2.0"
    std::vector<GitHubAsset> assets;
};

// Adds these routes to `server`, under `prefix` (a plain path such as
// "/github", the GitHub API address being the service's address plus it):
//   GET {prefix}/repos/{owner}/{repo}/releases/latest
//       the release as GitHub's REST API answers it, for any repository
//   GET {prefix}/{owner}/{repo}/releases/download/{tag}/{name}
//       302 to the asset's bytes, as github.com sends downloads elsewhere
//   GET {prefix}/release-assets/{id}
//       the bytes, with their length
// Addresses in the answers are absolute, made from the request's Host header.
// Call before the server starts.
void addGitHubRoutes(httplib::Server& server, const std::string& prefix,
                     std::shared_ptr<const GitHubRelease> release);

// The demo release: tag "v" + `version`, with the launcher executable read
// from `launcherPath` as the asset "HalvoraLauncher-<version>-linux-x86_64".
// Returns an error when the file cannot be read.
Result<GitHubRelease> demoRelease(const std::string& version, const std::string& launcherPath);

}  // namespace devserver
