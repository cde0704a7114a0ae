#pragma once
// One download pipeline for every file the launcher fetches: the transport
// (an HTTP exchange) streams the body into a file sink, which writes it to
// the disk in whole chunks, and an optional DigestCheck hashes the bytes as
// they are written and judges the whole file at the end. A resumable target
// is written to a part file first and continued with a range request when a
// transfer broke off.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/http.hpp"
#include "support/hash.hpp"
#include "support/result.hpp"

namespace net {

// Hashes what is written and compares the digest with the expected one.
class DigestCheck {
public:
    // `expectedHex` is compared without regard to letter case.
    DigestCheck(support::HashKind kind, std::string expectedHex);
    void add(std::string_view bytes);
    // Fails with "<algorithm> mismatch: got <hex>, expected <hex>", or with the
    // hasher's failure. Call once, after the last add.
    Result<void> verify();
    // The same judgement of the whole file at `path`, read from the disk
    // instead of the bytes added.
    Result<void> verifyFile(const std::string& path);

private:
    Result<void> compare(const std::string& hex) const;

    support::HashKind kind_;
    std::string expected_;
    support::Hasher hasher_;
};

// Where a download goes and who watches it. Every member has an
// initializer, so a designated initializer names only what it sets.
struct DownloadTarget {
    std::string path{};
    // Resumable when set: the body goes to this part file and is moved onto
    // `path` once whole and judged sound, so an unfinished or damaged
    // download is never taken for the file. For a body worth resuming, its
    // strong ETag or Last-Modified date is kept beside it (validatorPath);
    // after a transfer that broke off, the next download of the target asks
    // only for the rest, and starts over with the whole body when the server
    // ignores the range, the resource changed, or the continued file fails
    // the check.
    std::string partPath{};
    // Called with the head of the answer whose body is written, before the file is opened.
    std::function<void(const Response& head)> onHead{};
    // Called with the byte count after each write to the disk (64 KiB but the last).
    std::function<void(int64_t bytes)> onWritten{};
    // Called when a body begins to be written, with the bytes already in
    // place: the size of the part a resumed transfer continues, or 0 when the
    // body starts over (whatever was reported before no longer counts).
    std::function<void(int64_t kept)> onBodyStart{};
    // Asked before each piece of the body; true ends the transfer (a part stays).
    std::function<bool()> cancelled{};
    // The whole body's size when known. A body that ends short of it fails
    // (its part stays, to be continued); one that runs past it is ended and
    // dropped.
    std::optional<int64_t> size{};
    // Judges the whole file, a continued part included, before it takes the
    // target's place; a file that fails it is removed.
    DigestCheck* check = nullptr;
    // Called once the file is whole and judged sound, before a part takes the
    // target's place: the file's path, and its first bytes (up to 4) when
    // this transfer wrote it from the start (nullopt when it continued a
    // part). A failure fails the download.
    std::function<Result<void>(const std::string& path, std::optional<std::string_view> head)>
        onWhole{};
};

// Where the validator of the part file `partPath` is kept.
std::string validatorPath(const std::string& partPath);

// The bytes a download of a target with this part file would not fetch
// again: the part's size when its validator is kept, else 0.
int64_t resumableBytes(const std::string& partPath);

// Sends `request` through `session` and streams a 200 answer's body into the
// target file, created or emptied once the head is known to be good; a
// resumable target with a kept part is asked for the rest first, and a 206
// answer whose Content-Range continues the part exactly is appended to it.
// Files are opened without following links (platform/files/folder_files.hpp).
// Returns the answer's head (206 when the part was continued), also for
// another status, which leaves the target untouched. Fails with the
// transport's failure, the file's failure ("open", "write", "close" or
// "rename", the path and the reason), the reason a body broke off or does not
// have the expected size (what arrived stays in the part), or the check's
// failure. Call from the thread that owns `session`.
Result<Response> downloadToFile(Session& session, const Request& request,
                                const DownloadTarget& target);

}  // namespace net
