// Download and verification of the offered update.
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.hpp"
#include "net/http.hpp"
#include "net/web_api.hpp"
#include "platform/self_update.hpp"
#include "support/hash.hpp"
#include "support/log.hpp"
#include "support/text.hpp"

namespace {

constexpr const char* kDownloading = "Downloading update...";
constexpr const char* kFailed = "Update failed";
constexpr const char* kReady = "Update downloaded, restarting...";

// The declared body length, or 0 when there is none or it does not parse.
int64_t contentLength(const net::Response& head) {
    std::string text = head.header("Content-Length").value_or("");
    int64_t length = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    return error == std::errc() && end == text.data() + text.size() ? length : 0;
}

// Downloads and verifies the update; the failure's reason, or success.
Result<void> fetchVerified(App& app, const std::string& url) {
    OfferedUpdate offered = readLocked(app, app.offeredUpdate);
    if (url.empty() || url != offered.url) return fail("the address was not offered: " + url);
    if (offered.sha256.empty()) return fail("no SHA-256 digest is published for " + url);

    std::string file(platform::updateFileName());
    if (auto fetched = app.downloadUpdateFile(url, file); !fetched) return fetched;
    auto digest = support::hashFileHex(support::HashKind::Sha256, file);
    if (!digest || !support::equalsIgnoreCase(*digest, offered.sha256)) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return fail(digest ? "SHA-256 mismatch: got " + *digest + ", expected " + offered.sha256
                           : digest.error());
    }
    return {};
}

}  // namespace

Result<void> App::downloadUpdateFile(const std::string& url, const std::string& fileName) {
    auto request = net::newApiRequest({.url = url});
    if (!request) return fail(request.error());

    std::ofstream file;
    std::string failure;
    int64_t total = 0;
    int64_t received = 0;
    int shown = 0;
    net::BodySink sink;
    sink.onHead = [&](const net::Response& head) {
        if (head.status != 200) {
            failure = "HTTP error: " + std::to_string(head.status);
            return false;
        }
        file.open(fileName, std::ios::binary | std::ios::trunc);
        if (!file) {
            failure = "create " + fileName + ": " + std::strerror(errno);
            return false;
        }
        total = contentLength(head);
        return true;
    };
    sink.onChunk = [&](std::string_view chunk) {
        if (!file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
            failure = "write " + fileName + ": " + std::strerror(errno);
            return false;
        }
        received += static_cast<int64_t>(chunk.size());
        if (total > 0) {
            int percent = static_cast<int>(static_cast<double>(received) / total * 100);
            // Only changes reach the page; the record is the same either way.
            if (percent != shown) setStatus(kDownloading, percent, "");
            shown = percent;
        }
        return true;
    };
    auto response = net::send(*request, sink);
    if (!response) return fail(response.error());
    if (!failure.empty()) return fail(failure);
    if (!response->bodyError.empty()) return fail(response->bodyError);
    file.close();
    if (!file) return fail("write " + fileName + ": " + std::strerror(errno));
    return {};
}

void App::DownloadUpdate(const std::string& url) {
    // One download at a time: a second one would rewrite the file the first
    // has verified and is about to move into place.
    if (updateRunning.exchange(true)) {
        logf("[Update] A download is already running; ignored %s", url.c_str());
        return;
    }
    auto failed = [this] {
        setStatus(kFailed, 0, "");
        updateRunning.store(false);
    };
    tasks.run(
        "[Update] Download",
        [this, url, failed] {
            setStatus(kDownloading, 0, "");
            if (auto done = fetchVerified(*this, url); !done) {
                logf("[Update] Download failed: %s", done.error().c_str());
                failed();
                return;
            }
            setStatus(kReady, 100, "");
            std::this_thread::sleep_for(std::chrono::seconds(1));
            applyUpdate(std::string(platform::updateFileName()));
        },
        failed);
}
