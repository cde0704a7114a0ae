// The release check: asks GitHub for the latest release and decides what a
// newer launcher is offered as, or what the page is told.
#include <chrono>

#include "app/self_update/release.hpp"
#include "app/self_update/self_update.hpp"
#include "net/web_api.hpp"
#include "platform/paths/paths.hpp"
#include "platform/self_update/self_update.hpp"
#include "support/log.hpp"

namespace app::self_update {

namespace {

// The outcome carries only a toast: no offer, and toastOnce stays false.
CheckOutcome toast(std::string message, model::ToastType type) {
    return CheckOutcome{.toast = model::Toast{std::move(message), type}};
}

// Flagged toastOnce, so the caller shows each distinct notice text once per process and is silent
// on repeats.
CheckOutcome notice(std::string message) {
    CheckOutcome outcome = toast(std::move(message), model::ToastType::info);
    outcome.toastOnce = true;
    return outcome;
}

}  // namespace

// Only an installer that can be verified and installed is offered: anything
// else would end in "Update failed" and be offered again at the next page load.
CheckOutcome checkForUpdates(const config::Config& config, bool installable) {
    using model::ToastType;
    logf("Checking for updates...");
    // The base address goes through trimBaseURL before the repository path is appended: base +
    // "/repos/" + owner + "/" + repo + "/releases/latest".
    std::string url = config::trimBaseURL(config.GitHubAPIURL) + "/repos/" + config.GitHubOwner +
                      "/" + config.GitHubRepo + "/releases/latest";
    auto request = net::newApiRequest({.url = url, .timeLimit = std::chrono::seconds(10)});
    if (!request) {
        logf("Error creating update request: %s", request.error().c_str());
        return toast("Error checking for updates", ToastType::error);
    }
    net::setHeader(*request, "Accept", "application/vnd.github+json");
    net::setHeader(*request, "X-GitHub-Api-Version", "2022-11-28");

    auto response = net::send(*request);
    if (!response) {
        logf("Error checking for updates: %s", response.error().c_str());
        return toast("Network error while checking for updates", ToastType::error);
    }
    if (response->status != 200) {
        logf("GitHub API returned status: %d", response->status);
        return toast("Update server returned error " + std::to_string(response->status),
                     ToastType::error);
    }
    // An error while reading the body is treated like a decode failure. Either way the outcome is
    // empty: no toast, only the log line.
    auto release = response->bodyError.empty() ? parseRelease(response->body)
                                               : Result<Release>(fail(response->bodyError));
    if (!release) {
        logf("Error decoding update response: %s", release.error().c_str());
        return {};
    }

    const std::string& current = config.CurrentVersion;
    logf("Latest version: %s, Current version: %s", release->version.c_str(), current.c_str());
    // Equal strings end early; otherwise isNewerVersion decides. An older release therefore also
    // counts as up to date, e.g. latest "1.2" against current "1.10" compares 2 with 10 and is not
    // newer.
    if (release->version == current || !isNewerVersion(release->version, current)) {
        logf("Launcher is up to date.");
        return toast("Your launcher is up to date!", ToastType::success);
    }
    logf("New version available!");
    // With self-update off, the package-manager notice goes out before any installer is looked
    // for.
    if (!config.SelfUpdate) {
        logf("[Update] Updates come through the package manager; not offered");
        return notice("Update available: " + release->version +
                      " comes through your package manager");
    }
    const ReleaseAsset* installer = firstInstaller(*release, platform::installerSuffix());
    if (installer == nullptr) {
        return toast("New version found but no installer available", ToastType::info);
    }
    logf("Found asset: %s", installer->url.c_str());
    // Checked before writability, so the notice names the first obstacle found: a missing digest
    // wins over an unwritable folder.
    if (installer->sha256.empty()) {
        logf("[Update] No SHA-256 digest is published for %s; not offered", installer->url.c_str());
        return notice("Update available: " + release->version + " cannot be verified");
    }
    if (!installable) {
        logf("[Update] The launcher's folder cannot be written; not offered");
        return notice("Update available: " + release->version + " cannot be installed here");
    }
    // `version` is filled only together with an offer; toast outcomes leave it empty.
    return CheckOutcome{.offer = Offer{installer->url, installer->sha256},
                        .version = release->version};
}

// An empty updateFolder means the running executable's own folder. Both it and the working
// directory must be writable.
bool installable(const std::string& updateFolder) {
    std::string folder = updateFolder.empty() ? platform::executableDir() : updateFolder;
    return platform::isWritableDir(folder) && platform::isWritableDir(platform::workingDir());
}

}  // namespace app::self_update
