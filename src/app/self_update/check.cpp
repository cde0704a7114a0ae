// The release check: asks GitHub for the latest release and offers a newer
// launcher to the page.
#include <chrono>
#include <optional>

#include "app/app.hpp"
#include "app/self_update/release.hpp"
#include "net/http.hpp"
#include "net/web_api.hpp"
#include "platform/paths/paths.hpp"
#include "platform/self_update/self_update.hpp"
#include "support/log.hpp"

namespace {

struct Outcome {
    std::optional<app::ReleaseAsset> offer;  // the installer of a newer release
    std::string version;                     // that release's version
    std::string toast;                       // else the toast to send, if any
    const char* toastType = "";
    bool toastOnce = false;  // a notice the page gets once per process
};

Outcome toast(std::string message, const char* type) {
    return Outcome{std::nullopt, "", std::move(message), type};
}

Outcome notice(std::string message) {
    Outcome outcome = toast(std::move(message), "info");
    outcome.toastOnce = true;
    return outcome;
}

// Runs the check's steps with their log lines and decides what the page is told.
// Only an installer that can be verified (a published SHA-256 digest) and
// installed (the launcher's folder can be written) is offered: anything else
// would end in "Update failed" and be offered again at the next page load.
Outcome findUpdate(const config::Config& config, bool installable) {
    logf("Checking for updates...");
    std::string url = config::trimBaseURL(config.GitHubAPIURL) + "/repos/" + config.GitHubOwner +
                      "/" + config.GitHubRepo + "/releases/latest";
    auto request = net::newApiRequest({.url = url, .timeLimit = std::chrono::seconds(10)});
    if (!request) {
        logf("Error creating update request: %s", request.error().c_str());
        return toast("Error checking for updates", "error");
    }
    net::setHeader(*request, "Accept", "application/vnd.github+json");
    net::setHeader(*request, "X-GitHub-Api-Version", "2022-11-28");

    auto response = net::send(*request);
    if (!response) {
        logf("Error checking for updates: %s", response.error().c_str());
        return toast("Network error while checking for updates", "error");
    }
    if (response->status != 200) {
        logf("GitHub API returned status: %d", response->status);
        return toast("Update server returned error " + std::to_string(response->status), "error");
    }
    auto release = response->bodyError.empty() ? app::parseRelease(response->body)
                                               : Result<app::Release>(fail(response->bodyError));
    if (!release) {
        logf("Error decoding update response: %s", release.error().c_str());
        return {};
    }

    const std::string& current = config.CurrentVersion;
    logf("Latest version: %s, Current version: %s", release->version.c_str(), current.c_str());
    if (release->version == current || !app::isNewerVersion(release->version, current)) {
        logf("Launcher is up to date.");
        return toast("Your launcher is up to date!", "success");
    }
    logf("New version available!");
    if (!config.SelfUpdate) {
        logf("[Update] Updates come through the package manager; not offered");
        return notice("Update available: " + release->version +
                      " comes through your package manager");
    }
    const app::ReleaseAsset* installer = app::firstInstaller(*release, platform::installerSuffix());
    if (installer == nullptr) return toast("New version found but no installer available", "info");
    logf("Found asset: %s", installer->url.c_str());
    if (installer->sha256.empty()) {
        logf("[Update] No SHA-256 digest is published for %s; not offered", installer->url.c_str());
        return notice("Update available: " + release->version + " cannot be verified");
    }
    if (!installable) {
        logf("[Update] The launcher's folder cannot be written; not offered");
        return notice("Update available: " + release->version + " cannot be installed here");
    }
    return Outcome{*installer, release->version, "", ""};
}

}  // namespace

bool App::updateInstallable() {
    std::string folder = updateFolder.empty() ? platform::executableDir() : updateFolder;
    return platform::isWritableDir(folder) && platform::isWritableDir(platform::workingDir());
}

void App::CheckForUpdates() {
    Outcome outcome = findUpdate(Config, updateInstallable());
    // A check that offers nothing withdraws an earlier offer.
    writeLocked(
        *this, offeredUpdate,
        outcome.offer ? OfferedUpdate{outcome.offer->url, outcome.offer->sha256} : OfferedUpdate{});
    const shell::Window* w = window();
    if (w == nullptr) return;
    if (outcome.offer) {
        w->emit("updateAvailable", Json{{"version", outcome.version}, {"url", outcome.offer->url}});
    } else if (!outcome.toast.empty()) {
        if (outcome.toastOnce) {
            std::lock_guard lock(mu);
            if (!toldUpdateNotices.insert(outcome.toast).second) return;
        }
        w->emit("pushToast", Json{{"message", outcome.toast}, {"type", outcome.toastType}});
    }
}
