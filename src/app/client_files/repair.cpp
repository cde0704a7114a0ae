// Verification of the game folder against the server's manifest, and repair
// by download.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/client_files/client_files.hpp"
#include "app/client_files/digest_ahead.hpp"
#include "net/web_api.hpp"
#include "support/hash.hpp"
#include "support/log.hpp"
#include "support/masked_text.hpp"

namespace app {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr auto kReportInterval = std::chrono::milliseconds(200);

// Status when the manifest cannot be fetched: 32 characters.
constexpr support::MaskedText kFetchFailed("Error: Failed to fetch info.json");
static_assert(sizeof kFetchFailed.bytes == 32);

// Progress as a whole percentage of `whole`, cut toward zero and kept within
// 0..100; 0 when there is no whole to measure against.
int percentOf(double part, double whole) {
    if (!(whole > 0)) return 0;
    return static_cast<int>(std::clamp(part / whole * 100, 0.0, 100.0));
}

std::string markerPath(const std::string& folder) {
    return folder + "/" + kCheckMarker;
}

// Whether the check may be skipped: the marker holds `digest` and the client is there.
bool markerMatches(const std::string& folder, const std::string& digest) {
    std::ifstream marker(markerPath(folder), std::ios::binary);
    if (!marker) return false;
    char content[64];
    marker.read(content, sizeof content);
    if (marker.bad() || std::string_view(content, static_cast<size_t>(marker.gcount())) != digest) {
        return false;
    }
    std::error_code error;
    return fs::exists(fs::path(folder) / kClientExecutable, error);
}

// Writes the marker with 0644 and no line end; a failure is ignored.
void writeMarker(const std::string& folder, const std::string& digest) {
    std::string path = markerPath(folder);
    {
        std::ofstream marker(path, std::ios::binary | std::ios::trunc);
        marker << digest;
    }
    std::error_code ignored;
    fs::permissions(path, fs::perms(0644), fs::perm_options::replace, ignored);
}

// What the check stage found to fetch.
struct FetchList {
    std::vector<FileEntry> entries;  // in manifest order
    double totalBytes = 0;           // sum of their sizes; floating, so no manifest can overflow it
};

// The check stage: every entry in manifest order, its digest computed ahead on
// other threads. Changed files are removed as they are found.
FetchList checkFiles(const std::string& folder, const std::vector<FileEntry>& entries,
                     const StatusReport& report) {
    auto skipped = [](const std::string& name) {
        return name.empty() || name == "/" || name == ".";
    };
    std::vector<std::optional<std::string>> paths(entries.size());
    std::vector<std::string> toHash(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (skipped(entries[i].Name)) continue;
        paths[i] = resolveInGameFolder(folder, entries[i].Name);
        if (paths[i] && !shouldIgnoreHash(*paths[i], entries[i].Hash)) toHash[i] = *paths[i];
    }
    DigestAhead digests(std::move(toHash), hashingThreads());

    FetchList list;
    auto lastReport = Clock::now();
    for (size_t i = 0; i < entries.size(); ++i) {
        const FileEntry& entry = entries[i];
        if (skipped(entry.Name)) continue;
        auto now = Clock::now();
        if (now - lastReport >= kReportInterval || i + 1 == entries.size()) {
            report({"Checking: " + entry.Name,
                    percentOf(static_cast<double>(i), static_cast<double>(entries.size())), ""});
            lastReport = now;
        }
        if (!paths[i]) continue;  // outside the game folder
        const std::string& path = *paths[i];
        if (verifyFileWith(path, entry.Hash, [&] { return digests.take(i); })) continue;

        logf("[REPAIR] File needs update: %s (path: %s)", entry.Name.c_str(), path.c_str());
        list.entries.push_back(entry);
        list.totalBytes += static_cast<double>(entry.Bytes);
        std::error_code error;
        fs::file_status status = fs::status(path, error);
        if (fs::exists(status) && !fs::is_directory(status) && !fs::remove(path, error) && error) {
            logf("[REPAIR] Failed to remove file %s: %s", path.c_str(), error.message().c_str());
        }
    }
    return list;
}

// The download stage: every listed file in order, progress and speed over the
// whole stage. Returns the first download's failure.
Result<void> downloadFiles(const config::Config& config, const std::string& folder,
                           net::Session& session, const FetchList& list,
                           const StatusReport& report) {
    int64_t downloaded = 0;
    auto start = Clock::now();
    auto lastReport = start;
    for (const FileEntry& entry : list.entries) {
        auto progress = [&](int64_t bytes) {
            downloaded += bytes;
            auto now = Clock::now();
            if (now - lastReport < kReportInterval &&
                static_cast<double>(downloaded) < list.totalBytes) {
                return;
            }
            lastReport = now;
            double elapsed = std::chrono::duration<double>(now - start).count();
            std::string speed =
                elapsed > 0 ? formatSpeed(static_cast<double>(downloaded) / elapsed) : "";
            report({"Downloading: " + entry.Name,
                    percentOf(static_cast<double>(downloaded), list.totalBytes), speed});
        };
        auto fetched = downloadClientFile(session, config, folder, entry.Name, progress);
        if (!fetched) return fetched;
    }
    return {};
}

}  // namespace

void repairClientFiles(const config::Config& config, const std::string& folder, bool force,
                       const StatusReport& report) {
    report({"Checking files...", 0, ""});
    auto request = net::newApiRequest({.url = net::apiURL(config, "/downloads/info.json"),
                                       .timeLimit = std::chrono::seconds(30)});
    if (!request) {
        logf("[REPAIR] Manifest request cannot be formed: %s", request.error().c_str());
        return;
    }
    // One session for the run: the manifest and every download share its connection.
    net::Session session;
    auto reply = session.send(*request);
    if (!reply) {
        logf("[REPAIR] Manifest request failed: %s", reply.error().c_str());
        report({kFetchFailed.reveal(), 0, ""});
        return;
    }
    if (!reply->bodyError.empty()) {
        report({"Error: Failed to read info.json", 0, ""});
        return;
    }

    std::string digest = support::md5Hex(reply->body);
    if (!force && markerMatches(folder, digest)) {
        report({"Client up to date", 100, ""});
        return;
    }
    auto entries = decodeManifest(reply->body);
    if (!entries) {
        report({"Error: Invalid info.json", 0, ""});
        return;
    }

    FetchList list = checkFiles(folder, *entries, report);
    if (list.entries.empty()) {
        writeMarker(folder, digest);
        report({"Client up to date", 100, ""});
        return;
    }
    auto downloaded = downloadFiles(config, folder, session, list, report);
    if (!downloaded) {
        report({"Error: " + downloaded.error(), 0, ""});
        return;
    }
    writeMarker(folder, digest);
    report({"Repair complete", 100, ""});
}

}  // namespace app
