#include "net/download.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "support/random.hpp"
#include "support/text.hpp"

namespace net {

namespace {

constexpr size_t kChunkSize = 64 * 1024;

// The target file: opened once the answer is known to be good, written in
// whole chunks straight to the disk, closed on every path.
class FileSink {
public:
    explicit FileSink(const DownloadTarget& target) : target_(target) {}
    ~FileSink() {
        if (file_ != nullptr) std::fclose(file_);
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool open() {
        file_ = std::fopen(target_.path.c_str(), "wb");
        if (file_ == nullptr) return failed("open");
        std::setvbuf(file_, nullptr, _IONBF, 0);  // chunks go straight to the disk
        opened_ = true;
        return true;
    }

    // Collects bytes into chunks and writes each full one.
    bool add(std::string_view bytes) {
        while (!bytes.empty()) {
            size_t take = std::min(kChunkSize - filled_, bytes.size());
            std::memcpy(chunk_.get() + filled_, bytes.data(), take);
            filled_ += take;
            bytes.remove_prefix(take);
            if (filled_ == kChunkSize && !flush()) return false;
        }
        return true;
    }

    // Writes what is collected, then shows it to the check and the caller.
    bool flush() {
        if (filled_ == 0 || file_ == nullptr) return true;
        if (std::fwrite(chunk_.get(), 1, filled_, file_) != filled_) return failed("write");
        std::string_view written(chunk_.get(), filled_);
        filled_ = 0;
        if (target_.check != nullptr) target_.check->add(written);
        if (target_.onWritten) target_.onWritten(static_cast<int64_t>(written.size()));
        return true;
    }

    bool close() {
        int closed = std::fclose(file_);
        file_ = nullptr;
        return closed == 0 || failed("close");
    }

    bool opened() const { return opened_; }
    const std::string& error() const { return error_; }

private:
    bool failed(const char* operation) {
        error_ = std::string(operation) + " " + target_.path + ": " + std::strerror(errno);
        return false;
    }

    const DownloadTarget& target_;
    std::FILE* file_ = nullptr;
    bool opened_ = false;
    std::unique_ptr<char[]> chunk_ = std::make_unique<char[]>(kChunkSize);
    size_t filled_ = 0;
    std::string error_;
};

const char* algorithmName(support::HashKind kind) {
    return kind == support::HashKind::Sha256 ? "SHA-256" : "MD5";
}

}  // namespace

DigestCheck::DigestCheck(support::HashKind kind, std::string expectedHex)
    : kind_(kind), expected_(std::move(expectedHex)), hasher_(kind) {}

void DigestCheck::add(std::string_view bytes) {
    hasher_.update(bytes);
}

Result<void> DigestCheck::verify() {
    auto digest = hasher_.finish();
    if (!digest) return fail(digest.error());
    std::string hex = support::toHex(*digest);
    if (!support::equalsIgnoreCase(hex, expected_)) {
        return fail(std::string(algorithmName(kind_)) + " mismatch: got " + hex + ", expected " +
                    expected_);
    }
    return {};
}

Result<Response> downloadToFile(Session& session, const Request& request,
                                const DownloadTarget& target) {
    FileSink file(target);
    BodySink sink;
    sink.onHead = [&](const Response& head) {
        if (head.status != 200) return false;
        if (target.onHead) target.onHead(head);
        return file.open();
    };
    sink.onChunk = [&file](std::string_view bytes) { return file.add(bytes); };
    auto reply = session.send(request, sink);
    if (!reply || reply->status != 200) return reply;
    if (!file.error().empty()) return fail(file.error());
    // Bytes that arrived before a transfer broke off are kept like the others.
    if (!file.flush()) return fail(file.error());
    if (!reply->bodyError.empty()) return fail(reply->bodyError);
    if (!file.opened()) return fail("no answer body from " + request.url);
    if (!file.close()) return fail(file.error());
    if (target.check != nullptr) {
        if (auto checked = target.check->verify(); !checked) {
            std::error_code ignored;
            std::filesystem::remove(target.path, ignored);
            return fail(checked.error());
        }
    }
    return reply;
}

}  // namespace net
