// Verification of the game folder against the server's manifest, and repair
// by download.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "app/client_files/client_files.hpp"
#include "app/client_files/digest_ahead.hpp"
#include "net/download.hpp"
#include "net/web_api.hpp"
#include "platform/disk_space/disk_space.hpp"
#include "platform/files/file_moves.hpp"
#include "platform/files/folder_files.hpp"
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
    auto marker = platform::openNoFollow(markerPath(folder), platform::OpenFor::Read);
    if (!marker) return false;
    char content[64];
    size_t got = std::fread(content, 1, sizeof content, marker->get());
    if (std::ferror(marker->get()) || std::string_view(content, got) != digest) return false;
    std::error_code error;
    return fs::exists(support::utf8Path(folder) / kClientExecutable, error);
}

// Writes the marker whole, with 0644 and no line end, replacing whatever is
// at its name (a link there included); a failure is ignored.
void writeMarker(const std::string& folder, const std::string& digest) {
    if (auto written = platform::replaceFile(markerPath(folder), digest, 0644); !written) {
        logf("[REPAIR] Check marker not written: %s", written.error().c_str());
    }
}

// What the check stage found to fetch.
struct FetchList {
    std::vector<FileEntry> entries;     // in manifest order
    std::vector<std::string> paths;     // their full paths in the game folder
    std::vector<std::string> inTheWay;  // those of them where something else is now
    int64_t totalBytes = 0;  // sum of their sizes; the manifest's sizes add up within 64 bits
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
    // Each file once, under its first name: two names of one file would be
    // fetched into one part at once.
    std::unordered_map<std::string, size_t> firstEntry;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (skipped(entries[i].Name)) continue;
        paths[i] = resolveInGameFolder(folder, entries[i].Name);
        if (!paths[i]) continue;
        auto [first, fresh] = firstEntry.emplace(platform::sameFileKey(*paths[i]), i);
        if (!fresh) {
            logf("[REPAIR] Duplicate entry skipped: %s names the same file as %s",
                 entries[i].Name.c_str(), entries[first->second].Name.c_str());
            paths[i].reset();
        } else if (!shouldIgnoreHash(*paths[i], entries[i].Hash)) {
            toHash[i] = *paths[i];
        }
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
        if (!paths[i]) continue;  // outside the game folder, or named before
        const std::string& path = *paths[i];
        FileCheck found = checkFileWith(path, entry.Hash, [&] { return digests.take(i); });
        if (found == FileCheck::Keep) continue;

        logf("[REPAIR] File needs update: %s (path: %s)", entry.Name.c_str(), path.c_str());
        list.entries.push_back(entry);
        list.paths.push_back(path);
        if (found == FileCheck::Replace) list.inTheWay.push_back(path);
        list.totalBytes += entry.Bytes.value_or(0);
    }
    return list;
}

// Size of the regular file at `path`, 0 when there is none.
int64_t existingBytes(const std::string& path) {
    std::error_code error;
    fs::path file = support::utf8Path(path);
    if (!fs::is_regular_file(file, error)) return 0;
    auto size = fs::file_size(file, error);
    return error ? 0 : static_cast<int64_t>(std::min<uintmax_t>(size, INT64_MAX));
}

// The refusal's text when the downloads do not fit on the game folder's
// disk, else nullopt. They need the listed sizes, less the files they replace
// and the parts they continue (looked at only when the sizes alone do not
// fit). A free space that cannot be told is no reason to refuse.
std::optional<std::string> spaceShortage(const std::string& folder, const FetchList& list,
                                         const FreeSpaceQuery& freeSpace) {
    if (list.totalBytes <= 0) return std::nullopt;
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
    int64_t needed = list.totalBytes;
    for (size_t i = 0; i < list.entries.size() && static_cast<uint64_t>(needed) > *free; ++i) {
        needed -= existingBytes(list.paths[i]);
        if (auto part = partPathOf(folder, list.entries[i].Name)) {
            needed -= net::resumableBytes(*part);
        }
        if (needed <= 0) return std::nullopt;
    }
    if (static_cast<uint64_t>(needed) <= *free) return std::nullopt;
    return notEnoughSpaceText(static_cast<uint64_t>(needed), *free);
}

// Removes the files in the way of their download (none is a folder: a
// folder may stay): a link goes itself, and nothing is removed through a link
// on the way.
void removeChanged(const std::string& folder, const FetchList& list) {
    for (const std::string& path : list.inTheWay) {
        auto held = platform::holdRealFolders(
            folder, support::utf8Text(support::utf8Path(path).parent_path()), false);
        if (!held) {
            logf("[REPAIR] Failed to remove file %s: %s", path.c_str(), held.error().c_str());
        } else if (auto removed = platform::removeFile(path); !removed) {
            logf("[REPAIR] Failed to remove file %s: %s", path.c_str(), removed.error().c_str());
        }
    }
}

// The download stage's shared state: which entry goes next, which failed,
// and the progress over the whole stage, all under `mu`. Statuses are
// reported under it too, so they reach the page one at a time and in order.
class DownloadStage {
public:
    DownloadStage(const FetchList& list, const StatusReport& report)
        : list_(list),
          report_(report),
          counted_(list.entries.size(), 0),
          start_(Clock::now()),
          lastReport_(start_) {}

    // The stage's first status, before its first request goes out.
    void begin() {
        std::lock_guard lock(mu_);
        report_({"Downloading: " + list_.entries.front().Name, 0, ""});
        lastReport_ = Clock::now();
    }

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

    // A body of entry `index` begins with `kept` bytes in place (a resumed
    // part, or none): whatever was counted for the entry before is taken
    // back, so each file's bytes count once.
    void bodyStarted(size_t index, int64_t kept) {
        std::lock_guard lock(mu_);
        downloaded_ += kept - counted_[index];
        counted_[index] = kept;
    }

    // Bytes of entry `index` written to the disk.
    void written(size_t index, int64_t bytes) {
        std::lock_guard lock(mu_);
        counted_[index] += bytes;
        downloaded_ += bytes;
        transferred_ += bytes;
        auto now = Clock::now();
        if (now - lastReport_ < kReportInterval && downloaded_ < list_.totalBytes) return;
        lastReport_ = now;
        double elapsed = std::chrono::duration<double>(now - start_).count();
        std::string speed =
            elapsed > 0 ? formatSpeed(static_cast<double>(transferred_) / elapsed) : "";
        // Named after the file receiving these bytes; 100 only once the run is done.
        int progress =
            percentOf(static_cast<double>(downloaded_), static_cast<double>(list_.totalBytes));
        report_({"Downloading: " + list_.entries[index].Name, std::min(progress, 99), speed});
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
    std::vector<int64_t> counted_;  // per entry: its bytes in downloaded_
    int64_t downloaded_ = 0;
    int64_t transferred_ = 0;
    Clock::time_point start_;
    Clock::time_point lastReport_;
};

// One connection's share of the download stage: entries in turn until none is left.
void fetchEntries(DownloadStage& stage, net::Session& session, const config::Config& config,
                  const std::string& folder, const FetchList& list, const RepairOptions& options) {
    while (auto index = stage.take()) {
        size_t i = *index;
        DownloadHooks hooks{
            .onWritten = [&stage, i](int64_t bytes) { stage.written(i, bytes); },
            .onBodyStart = [&stage, i](int64_t kept) { stage.bodyStarted(i, kept); },
            .cancelled = [&stage, i] { return stage.cancelled(i); },
            .lowSpeed = options.lowSpeed};
        Result<void> outcome;
        try {
            outcome = downloadClientFile(session, config, folder, list.entries[i], hooks);
        } catch (const std::exception& e) {
            outcome = fail(std::string("download failed: ") + e.what());
        }
        stage.finished(i, outcome);
    }
}

// The download stage: up to `options.connections` files at once, the run's
// session being one of the connections; progress and speed over the whole
// stage. Returns the first failure in manifest order.
Result<void> downloadFiles(const config::Config& config, const std::string& folder,
                           net::Session& session, const FetchList& list,
                           const RepairOptions& options, const StatusReport& report) {
    DownloadStage stage(list, report);
    stage.begin();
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
    if (auto removed = platform::removeTree(partFolder(folder)); !removed) {
        logf("[REPAIR] Unfinished downloads not removed: %s", removed.error().c_str());
    }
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
    removeChanged(folder, list);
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
