#pragma once
// One download pipeline for every file the launcher fetches: the transport
// (an HTTP exchange) streams the body into a file sink, which writes it to
// the disk in whole chunks, and an optional DigestCheck hashes the bytes as
// they are written and judges the whole file at the end.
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
    // Called with the head of a 200 answer, before the file is created.
    std::function<void(const Response& head)> onHead{};
    // Called with the byte count after each write to the disk (64 KiB but the last).
    std::function<void(int64_t bytes)> onWritten{};
    // Sees every byte written; a file that fails it is removed.
    DigestCheck* check = nullptr;
};

// Sends `request` through `session` and streams a 200 answer's body into the
// target file, created or emptied once the head is known to be good. Returns
// the answer's head, also for another status, which leaves the target
// untouched. Fails with the transport's failure, the file's failure ("open",
// "write" or "close", the path and the reason), the reason a body broke off
// (what arrived stays in the file), or the check's failure. Call from the
// thread that owns `session`.
Result<Response> downloadToFile(Session& session, const Request& request,
                                const DownloadTarget& target);

}  // namespace net
