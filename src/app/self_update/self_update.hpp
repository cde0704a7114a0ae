#pragma once
// Self-update from the releases of one GitHub repository: the release check,
// the download and verification of the offered launcher, and the update
// script that replaces the running one. Nothing here knows the application
// object: statuses go through a callback, and the check's outcome comes back
// as a value. Callable from any thread.
#include <functional>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "model/records.hpp"
#include "net/http.hpp"
#include "support/result.hpp"

namespace app::self_update {

// The release asset a check offered to the page.
struct Offer {
    std::string url;     // download address
    std::string sha256;  // expected digest, lower-case hexadecimal
};

// What a release check found, and what the page is told of it. Every member
// has an initializer, so a designated initializer names only what it sets.
struct CheckOutcome {
    std::optional<Offer> offer{};         // a newer launcher ("updateAvailable")
    std::string version{};                // that release's version
    std::optional<model::Toast> toast{};  // else the toast to send, if any
    bool toastOnce = false;               // a notice the page gets once per process
};

// Asks GitHub for the latest release of config's repository and compares it
// with the launcher's own version. Only a launcher that can be verified (a
// published SHA-256 digest) and, with `installable`, put in place is offered;
// anything else is a toast, or only a log line for a malformed answer.
// Blocks for up to 10 seconds.
CheckOutcome checkForUpdates(const config::Config& config, bool installable);

// Whether an update can be put in place: the folder of the executable it
// replaces (`updateFolder`; "" is the running executable's folder) and the
// working directory, which takes the download and the script, can be written.
bool installable(const std::string& updateFolder);

// Receives each status of a download, in order.
using StatusReport = std::function<void(const model::Status&)>;

// The status of a download that failed, at progress 0.
inline constexpr const char* kUpdateFailed = "Update failed";

// Fetches `url` into the file `fileName`, reporting "Downloading update..."
// with the share received whenever it changes (nothing without a declared
// length). With `sha256`, the content is hashed as it is written and a file
// whose digest differs is removed ("SHA-256 mismatch: got %s, expected %s").
// Returns the failure (transport, "HTTP error: %d", file, digest, a transfer
// slower than `stallLimit`). Blocks without a time limit.
Result<void> downloadUpdateFile(const std::string& url, const std::string& fileName,
                                const std::string& sha256, const StatusReport& report,
                                const net::LowSpeedLimit& stallLimit);

struct InstallOptions {
    std::string updateFolder;         // as for installable
    net::LowSpeedLimit stallLimit{};  // as for downloadUpdateFile
};

// Downloads `url`, which must be `offered` with a published digest, verifies
// it and replaces the launcher (applyUpdate), reporting "Downloading
// update..." as it goes and then the completion at 100, a second before the
// process ends. On any failure the last status is kUpdateFailed at 0 and the
// launcher keeps running. Blocks for the whole download.
void installUpdate(const std::string& url, const Offer& offered, const InstallOptions& options,
                   const StatusReport& report, const std::function<void()>& quitWindow);

// Starts the update script for `fileName`, removes the tray icon, asks the
// window to quit (`quitWindow`) and ends the process with 0. Returns only when
// the script cannot be started: the update file is removed and the launcher
// keeps running.
Result<void> applyUpdate(const std::string& fileName, const std::function<void()>& quitWindow);

}  // namespace app::self_update
