// Download and verification of the offered update.
#include <charconv>
#include <optional>
#include <thread>

#include "app/self_update/self_update.hpp"
#include "net/download.hpp"
#include "net/web_api.hpp"
#include "platform/self_update/self_update.hpp"
#include "support/hash.hpp"
#include "support/log.hpp"

namespace app::self_update {

namespace {

constexpr const char* kDownloading = "Downloading update...";
constexpr const char* kReady = "Update downloaded, restarting...";

// The declared body length, or 0 when there is none or it does not parse.
int64_t contentLength(const net::Response& head) {
    std::string text = head.header("Content-Length").value_or("");
    int64_t length = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    return error == std::errc() && end == text.data() + text.size() ? length : 0;
}

// Downloads the update and verifies it while writing; the failure's reason, or success.
Result<void> fetchVerified(const std::string& url, const Offer& offered,
                           const InstallOptions& options, const StatusReport& report) {
    if (url.empty() || url != offered.url) return fail("the address was not offered: " + url);
    if (offered.sha256.empty()) return fail("no SHA-256 digest is published for " + url);
    // Checked again here: the folder may have changed since the offer.
    if (!installable(options.updateFolder)) return fail("the launcher's folder cannot be written");
    return downloadUpdateFile(url, std::string(platform::updateFileName()), offered.sha256, report,
                              options.stallLimit);
}

}  // namespace

Result<void> downloadUpdateFile(const std::string& url, const std::string& fileName,
                                const std::string& sha256, const StatusReport& report,
                                const net::LowSpeedLimit& stallLimit) {
    auto request = net::newApiRequest({.url = url, .lowSpeed = stallLimit});
    if (!request) return fail(request.error());

    std::optional<net::DigestCheck> check;
    if (!sha256.empty()) check.emplace(support::HashKind::Sha256, sha256);
    int64_t total = 0;
    int64_t written = 0;
    int shown = 0;
    auto onWritten = [&](int64_t bytes) {
        written += bytes;
        if (total <= 0) return;
        int percent = static_cast<int>(static_cast<double>(written) / total * 100);
        // Only changes reach the page; the record is the same either way.
        if (percent != shown) report({kDownloading, percent, ""});
        shown = percent;
    };
    net::Session session;
    auto reply = net::downloadToFile(
        session, *request,
        {.path = fileName,
         .onHead = [&total](const net::Response& head) { total = contentLength(head); },
         .onWritten = onWritten,
         .check = check ? &*check : nullptr});
    if (!reply) return fail(reply.error());
    if (reply->status != 200) return fail("HTTP error: " + std::to_string(reply->status));
    return {};
}

void installUpdate(const std::string& url, const Offer& offered, const InstallOptions& options,
                   const StatusReport& report, const std::function<void()>& quitWindow) {
    report({kDownloading, 0, ""});
    if (auto done = fetchVerified(url, offered, options, report); !done) {
        logf("[Update] Download failed: %s", done.error().c_str());
        report({kUpdateFailed, 0, ""});
        return;
    }
    report({kReady, 100, ""});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Back here only when the script could not be started.
    if (!applyUpdate(std::string(platform::updateFileName()), quitWindow)) {
        report({kUpdateFailed, 0, ""});
    }
}

}  // namespace app::self_update
