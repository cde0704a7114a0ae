#pragma once
// Client files: the check of the game folder against the server's manifest
// and its repair by download, the rules for the manifest's names, the file
// check and the speed text of the repair. Runs report through a callback;
// nothing here knows the application object. Callable from any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "model/records.hpp"
#include "net/http.hpp"
#include "support/result.hpp"

namespace app::client_files {

// One row of the client manifest.
struct FileEntry {
    std::string Name;  // path relative to the game folder, "/"-separated; a leading "/" is ignored
    // Size: weighs the download progress, and a downloaded file must have it.
    // None when the manifest gives none.
    std::optional<int64_t> Bytes{};
    std::string Hash;  // MD5 in hexadecimal, any letter case; empty: only existence counts
};

inline constexpr const char* kClientExecutable = "DuskvaleClientX.exe";
inline constexpr const char* kCheckMarker = ".last_verify";
// Folder of the game folder where unfinished downloads wait to be resumed.
inline constexpr const char* kPartFolder = ".partial";

// Parallel transfers of the download stage.
inline constexpr unsigned kDownloadConnections = 4;

// Receives each status of a run, in order.
using StatusReport = std::function<void(const model::Status&)>;

// Free bytes of the file system that holds a path, or why they cannot be told.
using FreeSpaceQuery = std::function<Result<uint64_t>(const std::string& path)>;

// How a run works beyond its inputs; tests shorten or stub each.
struct RepairOptions {
    unsigned connections = kDownloadConnections;  // files fetched at once; at least 1
    // Ends a transfer that stalls, with the run; none: wait for ever.
    std::optional<net::LowSpeedLimit> lowSpeed = net::LowSpeedLimit{};
    FreeSpaceQuery freeSpace{};  // none: the platform's query
};

// Checks `gameFolder` against the manifest of the web API at `config` and
// downloads what differs, reporting every stage to `report`; the outcome is
// the last status reported. Unless `force` is set, a check marker that
// matches the manifest skips the check. Refuses, touching nothing, when the
// bytes still to fetch do not fit on the game folder's disk. Blocks for the
// whole run; the caller keeps to one run at a time. `report` is called from
// one thread at a time, in the order of the statuses.
void repairClientFiles(const config::Config& config, const std::string& gameFolder, bool force,
                       const StatusReport& report, const RepairOptions& options = {});

// What a client file's download reports and asks; every member is optional.
struct DownloadHooks {
    std::function<void(int64_t bytes)> onWritten{};  // after each write to the disk
    // When a body begins: the bytes kept from before (a resumed part), or 0
    // when the file starts over and what was reported no longer counts.
    std::function<void(int64_t kept)> onBodyStart{};
    std::function<bool()> cancelled{};  // true ends the transfer
    std::optional<net::LowSpeedLimit> lowSpeed{};
};

// Fetches client file `entry` (its "/"-separated name inside the game folder)
// from the web API at `config` into `gameFolder` through `session`. The body
// goes to a part file under kPartFolder first and is moved into place only
// once it has the entry's size (when listed) and hash (unless shouldIgnoreHash);
// a part left by a transfer that broke off is continued with a validated
// range request (and fetched whole once more when the continued file does not
// match). Every folder on the way must be a real folder, and no link is
// followed. Returns the reason on failure; an answer other than 200 or 206
// ("HTTP error: %d for %s") leaves the target untouched. Call from the thread
// that owns `session`.
Result<void> downloadClientFile(net::Session& session, const config::Config& config,
                                const std::string& gameFolder, const FileEntry& entry,
                                const DownloadHooks& hooks = {});

// The folder of unfinished downloads in `gameFolder`, and the part file of
// manifest name `name` in it (nullopt when the name leads out).
std::string partFolder(const std::string& gameFolder);
std::optional<std::string> partPathOf(const std::string& gameFolder, std::string_view name);

// The bytes of the disk space needed and free, as the refusal shows them.
std::string notEnoughSpaceText(uint64_t needed, uint64_t free);

// The entries of a manifest body in order: a JSON array of objects whose
// members "Name", "Bytes" and "Hash" are matched without regard to case
// (others are ignored); "null", and null elements, count as nothing. nullopt
// when the body is not such a manifest (not JSON, another type, a member of
// the wrong type, a negative size, or sizes that add up beyond 64 bits).
std::optional<std::vector<FileEntry>> decodeManifest(std::string_view body);

// The full path of manifest name `name` in `gameFolder`: one leading "/"
// dropped, joined and cleaned ("." and ".." resolved, no trailing separator).
// nullopt when the path lies neither in the folder nor below it, or the name
// holds a NUL byte.
std::optional<std::string> resolveInGameFolder(const std::string& gameFolder,
                                               std::string_view name);

// Address of client file `name`: the web API address followed by
// "/downloads/client/" and the name, cleaned and URL-escaped. Fails with the
// parser's reason when the server address is not a URL.
Result<std::string> clientFileURL(const config::Config& config, std::string_view name);

// MD5 of a file read as a stream.
struct FileDigest {
    bool opened = false;  // the file could be opened
    std::string hex;      // 32 lower-case hexadecimal digits; empty on failure
    std::string error;    // why the file could not be opened or read
};
FileDigest md5File(const std::string& path);

// Whether the file at `path` may stay: it is a directory, or a regular file
// whose content is not to be hashed (shouldIgnoreHash) or whose MD5 equals
// `hash` without regard to case. A missing file answers false silently;
// anything else in the way (a link, a FIFO, a device) and other failures
// answer false and log a "[VERIFY]" line. No link is followed.
bool verifyFile(const std::string& path, const std::string& hash);
// The same judgement with the content's digest taken from `digest`, which is
// called only when the content must be hashed, telling a file that is not
// there from one to be replaced.
enum class FileCheck { Keep, Missing, Replace };
FileCheck checkFileWith(const std::string& path, const std::string& hash,
                        const std::function<FileDigest()>& digest);

// True when the hash is empty or the path's last element ends in ".html" or
// ".htm" in any letter case: such files are only checked for existence.
bool shouldIgnoreHash(std::string_view path, std::string_view hash);

// A transfer rate as "%.2f B/s", "%.2f KB/s" or "%.2f MB/s" (unit chosen
// before rounding; "." as decimal separator whatever the locale).
std::string formatSpeed(double bytesPerSecond);

}  // namespace app::client_files
