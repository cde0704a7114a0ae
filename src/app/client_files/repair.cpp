// Verification of the game folder against the server's manifest, and repair
// by download.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "app/client_files/client_files.hpp"
#include "app/client_files/digest_ahead.hpp"
#include "net/download.hpp"
#include "net/web_api.hpp"
#include "platform/disk_space/disk_space.hpp"
#include "support/hash.hpp"
#include "support/log.hpp"
#include "support/masked_text.hpp"
#include "support/utf8_path.hpp"

namespace app::client_files {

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
    std::ifstream marker(support::utf8Path(markerPath(folder)), std::ios::binary);
    if (!marker) return false;
    char content[64];
    marker.read(content, sizeof content);
    if (marker.bad() || std::string_view(content, static_cast<size_t>(marker.gcount())) != digest) {
        return false;
    }
    std::error_code error;
    return fs::exists(support::utf8Path(folder) / kClientExecutable, error);
}

// Writes the marker with 0644 and no line end; a failure is ignored.
void writeMarker(const std::string& folder, const std::string& digest) {
    std::string path = markerPath(folder);
    {
        std::ofstream marker(support::utf8Path(path), std::ios::binary | std::ios::trunc);
        marker << digest;
    }
    std::error_code ignored;
    fs::permissions(support::utf8Path(path), fs::perms(0644), fs::perm_options::replace, ignored);
}

// What the check stage found to fetch.
struct FetchList {
    std::vector<FileEntry> entries;  // in manifest order
    std::vector<std::string> paths;  // their full paths in the game folder
    double totalBytes = 0;           // sum of their sizes; floating, so no manifest can overflow it
};

// The check stage: every entry in manifest order, its digest computed ahead on
// other threads. Nothing is changed on the disk yet.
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
        list.paths.push_back(path);
        list.totalBytes += static_cast<double>(entry.Bytes);
    }
    return list;
}

// Size of the regular file at `path`, 0 when there is none.
double existingBytes(const std::string& path) {
    std::error_code error;
    fs::path file = support::utf8Path(path);
    if (!fs::is_regular_file(file, error)) return 0;
    auto size = fs::file_size(file, error);
    return error ? 0 : static_cast<double>(size);
}

// The refusal's text when the downloads do not fit on the game folder's
// disk, else nullopt. They need the listed sizes, less the files they replace
// and the parts they continue. A free space that cannot be told is no reason
// to refuse.
std::optional<std::string> spaceShortage(const std::string& folder, const FetchList& list,
                                         const FreeSpaceQuery& freeSpace) {
    double needed = 0;
    for (size_t i = 0; i < list.entries.size(); ++i) {
        needed += std::max<double>(0, static_cast<double>(list.entries[i].Bytes));
        needed -= existingBytes(list.paths[i]);
        if (auto part = partPathOf(folder, list.entries[i].Name)) {
            needed -= static_cast<double>(net::resumableBytes(*part));
        }
    }
    if (needed <= 0) return std::nullopt;
    // A game folder still to be made lives on the disk of its nearest existing parent.
    fs::path existing = support::utf8Path(folder);
    std::error_code error;
    while (!fs::exists(existing, error) && existing.has_relative_path()) {
        existing = existing.parent_path();
    }
    auto free = freeSpace(support::utf8Text(existing));
    if (!free) {
        logf("[REPAIR] Free disk space unknown: %s", free.error().c_str());
        return std::nullopt;
    }
    if (needed <= static_cast<double>(*free)) return std::nullopt;
    return notEnoughSpaceText(static_cast<uint64_t>(needed), *free);
}

// Removes the listed files that are in the way of their download.
void removeChanged(const FetchList& list) {
    for (const std::string& path : list.paths) {
        std::error_code error;
        fs::file_status status = fs::status(support::utf8Path(path), error);
        if (fs::exists(status) && !fs::is_directory(status) &&
            !fs::remove(support::utf8Path(path), error) && error) {
            logf("[REPAIR] Failed to remove file %s: %s", path.c_str(), error.message().c_str());
        }
    }
}

// The download stage's shared state: which entry goes next, which failed,
// and the progress over the whole stage, all under `mu`. Statuses are
// reported under it too, so they reach the page one at a time and in order.
class DownloadStage {
public:
    DownloadStage(const FetchList& list, const StatusReport& report)
        : list_(list), report_(report), start_(Clock::now()), lastReport_(start_) {}

    // The next entry to fetch, in manifest order; none once all are taken or one failed.
    std::optional<size_t> take() {
        std::lock_guard lock(mu_);
        if (next_ == list_.entries.size() || failedAt_ != kNone) return std::nullopt;
        return next_++;
    }

    void finished(size_t index, const Result<void>& outcome) {
        if (outcome) return;
        std::lock_guard lock(mu_);
        if (index < failedAt_) {
            failedAt_ = index;
            failure_ = outcome.error();
        }
    }

    // Whether a failure earlier in manifest order makes the fetch of `index` pointless.
    bool cancelled(size_t index) {
        std::lock_guard lock(mu_);
        return index > failedAt_;
    }

    // Bytes written to the disk, or kept from an earlier run's part.
    void written(int64_t bytes, bool transferred) {
        std::lock_guard lock(mu_);
        downloaded_ += bytes;
        if (transferred) transferred_ += bytes;
        auto now = Clock::now();
        if (now - lastReport_ < kReportInterval &&
            static_cast<double>(downloaded_) < list_.totalBytes) {
            return;
        }
        lastReport_ = now;
        double elapsed = std::chrono::duration<double>(now - start_).count();
        std::string speed =
            elapsed > 0 ? formatSpeed(static_cast<double>(transferred_) / elapsed) : "";
        // The latest entry handed out: names go forward in manifest order.
        report_({"Downloading: " + list_.entries[next_ - 1].Name,
                 percentOf(static_cast<double>(downloaded_), list_.totalBytes), speed});
    }

    // The first failure in manifest order, or success.
    Result<void> outcome() {
        std::lock_guard lock(mu_);
        if (failedAt_ == kNone) return {};
        return fail(failure_);
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    const FetchList& list_;
    const StatusReport& report_;
    std::mutex mu_;
    size_t next_ = 0;
    size_t failedAt_ = kNone;
    std::string failure_;
    int64_t downloaded_ = 0;
    int64_t transferred_ = 0;
    Clock::time_point start_;
    Clock::time_point lastReport_;
};

// One connection's share of the download stage: entries in turn until none is left.
void fetchEntries(DownloadStage& stage, net::Session& session, const config::Config& config,
                  const std::string& folder, const FetchList& list, const RepairOptions& options) {
    while (auto index = stage.take()) {
        DownloadHooks hooks{.onWritten = [&stage](int64_t bytes) { stage.written(bytes, true); },
                            .onResumed = [&stage](int64_t bytes) { stage.written(bytes, false); },
                            .cancelled = [&stage, i = *index] { return stage.cancelled(i); },
                            .lowSpeed = options.lowSpeed};
        Result<void> outcome;
        try {
            outcome = downloadClientFile(session, config, folder, list.entries[*index], hooks);
        } catch (const std::exception& e) {
            outcome = fail(std::string("download failed: ") + e.what());
        }
        stage.finished(*index, outcome);
    }
}

// The download stage: up to `options.connections` files at once, the run's
// session being one of the connections; progress and speed over the whole
// stage. Returns the first failure in manifest order.
Result<void> downloadFiles(const config::Config& config, const std::string& folder,
                           net::Session& session, const FetchList& list,
                           const RepairOptions& options, const StatusReport& report) {
    DownloadStage stage(list, report);
    size_t extra = std::min<size_t>(std::max(options.connections, 1u), list.entries.size()) - 1;
    std::vector<std::thread> workers;
    for (size_t i = 0; i < extra; ++i) {
        try {
            workers.emplace_back([&] {
                try {
                    net::Session own;
                    fetchEntries(stage, own, config, folder, list, options);
                } catch (const std::exception& e) {
                    logf("[REPAIR] Download connection ended: %s", e.what());
                }
            });
        } catch (const std::system_error& e) {
            logf("[REPAIR] Download connection not started: %s", e.what());
            break;  // the others share the work
        }
    }
    fetchEntries(stage, session, config, folder, list, options);
    for (std::thread& worker : workers) worker.join();
    return stage.outcome();
}

// Drops the parts of unfinished downloads once nothing is left to resume.
void dropParts(const std::string& folder) {
    std::error_code ignored;
    fs::remove_all(support::utf8Path(partFolder(folder)), ignored);
}

}  // namespace

void repairClientFiles(const config::Config& config, const std::string& folder, bool force,
                       const StatusReport& report, const RepairOptions& options) {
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
        dropParts(folder);
        writeMarker(folder, digest);
        report({"Client up to date", 100, ""});
        return;
    }
    auto shortage = spaceShortage(folder, list,
                                  options.freeSpace ? options.freeSpace : platform::freeDiskSpace);
    if (shortage) {
        report({"Error: " + *shortage, 0, ""});
        return;
    }
    removeChanged(list);
    auto downloaded = downloadFiles(config, folder, session, list, options, report);
    if (!downloaded) {
        report({"Error: " + downloaded.error(), 0, ""});
        return;
    }
    dropParts(folder);
    writeMarker(folder, digest);
    report({"Repair complete", 100, ""});
}

}  // namespace app::client_files
