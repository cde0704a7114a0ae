#pragma once
// One download pipeline for every file the launcher fetches: the transport
// (an HTTP exchange) streams the body into a file sink, which writes it to
// the disk in whole chunks, and an optional DigestCheck hashes the bytes as
// they are written and judges the whole file at the end. A resumable target
// is written to a part file first and continued with a range request when a
// transfer broke off.
#include <cstdint>
#include <functional>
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

private:
    support::HashKind kind_;
    std::string expected_;
    support::Hasher hasher_;
};

// Where a download goes and who watches it. Every member has an
// initializer, so a designated initializer names only what it sets.
struct DownloadTarget {
    std::string path{};
    // Resumable when set: the body goes to this part file and is moved onto
    // `path` once whole, so an unfinished download is never taken for the
    // file. A strong ETag or Last-Modified date of the answer is kept beside
    // it (validatorPath); after a transfer that broke off, the next download
    // of the target asks only for the rest, and starts over with the whole
    // body when the server ignores the range or the resource changed.
    std::string partPath{};
    // Called with the head of the answer whose body is written, before the file is opened.
    std::function<void(const Response& head)> onHead{};
    // Called with the byte count after each write to the disk (64 KiB but the last).
    std::function<void(int64_t bytes)> onWritten{};
    // Called once with the size of the part that a resumed transfer continues.
    std::function<void(int64_t bytes)> onResumed{};
    // Asked before each piece of the body; true ends the transfer (a part stays).
    std::function<bool()> cancelled{};
    // Sees every byte written by this transfer; a file that fails it is removed.
    // Only for targets without a part file.
    DigestCheck* check = nullptr;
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
// Returns the answer's head (206 when the part was continued), also for
// another status, which leaves the target untouched. Fails with the
// transport's failure, the file's failure ("open", "write", "close" or
// "rename", the path and the reason), the reason a body broke off (what
// arrived stays in the file, or in the part), or the check's failure. Call
// from the thread that owns `session`.
Result<Response> downloadToFile(Session& session, const Request& request,
                                const DownloadTarget& target);

}  // namespace net
