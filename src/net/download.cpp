#include "net/download.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "platform/files/file_moves.hpp"
#include "support/random.hpp"
#include "support/text.hpp"
#include "support/utf8_path.hpp"

namespace net {

namespace {

constexpr size_t kChunkSize = 64 * 1024;

// The target file: opened once the answer is known to be good, written in
// whole chunks straight to the disk, closed on every path.
class FileSink {
public:
    FileSink(const DownloadTarget& target, std::string path)
        : target_(target), path_(std::move(path)) {}
    ~FileSink() {
        if (file_ != nullptr) std::fclose(file_);
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Empties the file, or appends to it.
    bool open(bool append) {
        file_ = support::openFile(path_, append ? "ab" : "wb");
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
        error_ = std::string(operation) + " " + path_ + ": " + std::strerror(errno);
        return false;
    }

    const DownloadTarget& target_;
    std::string path_;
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

namespace {

// A part file kept from an earlier transfer.
struct Part {
    int64_t size = 0;
    std::string validator;  // for If-Range
    int64_t length = 0;     // the whole body's declared length; 0 when unknown
};

// The part to continue, or nullopt when there is none to trust.
std::optional<Part> readPart(const std::string& partPath) {
    std::ifstream in(support::utf8Path(validatorPath(partPath)), std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    auto kept = parsePartValidator(text);
    if (!kept) return std::nullopt;
    Part part;
    part.validator = std::move(kept->validator);
    part.length = kept->length;
    std::error_code error;
    auto size = std::filesystem::file_size(support::utf8Path(partPath), error);
    if (error || size == 0) return std::nullopt;
    part.size = static_cast<int64_t>(size);
    return part;
}

// Keeps the validator of a fresh body beside its part, or forgets an old one
// when the answer has none. A failure only costs the resume.
void keepValidator(const std::string& partPath, const Response& head) {
    std::string path = validatorPath(partPath);
    std::string validator = resumeValidator(head);
    if (validator.empty()) {
        (void)platform::removeFile(path);
        return;
    }
    std::ofstream out(support::utf8Path(path), std::ios::binary | std::ios::trunc);
    out << validator << '\n' << head.header("Content-Length").value_or("") << '\n';
}

void dropPart(const std::string& partPath) {
    (void)platform::removeFile(partPath);
    (void)platform::removeFile(validatorPath(partPath));
}

// Whether a 206 answer continues `part` up to the end of the whole.
bool continuesPart(const Response& head, const Part& part) {
    auto range = parseContentRange(head.header("Content-Range").value_or(""));
    return range && range->first == part.size && range->last + 1 == range->length &&
           (part.length == 0 || part.length == range->length);
}

struct Transfer {
    Result<Response> reply;
    bool rangeRefused = false;  // the kept part cannot be continued: start over
};

// One exchange into the target, continuing `part` when given.
Transfer transfer(Session& session, const Request& request, const DownloadTarget& target,
                  const std::optional<Part>& part) {
    bool resumable = !target.partPath.empty();
    FileSink file(target, resumable ? target.partPath : target.path);
    bool rangeRefused = false;
    BodySink sink;
    sink.onHead = [&](const Response& head) {
        bool continued = part && head.status == 206;
        if (continued && !continuesPart(head, *part)) rangeRefused = true;
        if (part && head.status == 416) rangeRefused = true;
        if (rangeRefused || (head.status != 200 && !continued)) return false;
        if (target.onHead) target.onHead(head);
        if (resumable && !continued) keepValidator(target.partPath, head);
        if (!file.open(continued)) return false;
        if (continued && target.onResumed) target.onResumed(part->size);
        return true;
    };
    sink.onChunk = [&](std::string_view bytes) {
        return !(target.cancelled && target.cancelled()) && file.add(bytes);
    };
    Transfer out{session.send(request, sink)};
    Result<Response>& reply = out.reply;
    out.rangeRefused = rangeRefused;
    if (!reply || rangeRefused) return out;
    if (reply->status != 200 && !(part && reply->status == 206)) return out;
    auto failed = [&out](std::string error) {
        out.reply = fail(std::move(error));
        return out;
    };
    if (!file.error().empty()) return failed(file.error());
    // Bytes that arrived before a transfer broke off are kept like the others.
    if (!file.flush()) return failed(file.error());
    if (!reply->bodyError.empty()) return failed(reply->bodyError);
    if (!file.opened()) return failed("no answer body from " + request.url);
    if (!file.close()) return failed(file.error());
    if (target.check != nullptr) {
        if (auto checked = target.check->verify(); !checked) {
            (void)platform::removeFile(target.path);
            return failed(checked.error());
        }
    }
    if (resumable) {
        auto renamed = platform::renameFile(target.partPath, target.path);
        if (!renamed) return failed("rename " + target.partPath + ": " + renamed.error());
        (void)platform::removeFile(validatorPath(target.partPath));
    }
    return out;
}

}  // namespace

std::string validatorPath(const std::string& partPath) {
    return partPath + ".validator";
}

int64_t resumableBytes(const std::string& partPath) {
    auto part = readPart(partPath);
    return part ? part->size : 0;
}

Result<Response> downloadToFile(Session& session, const Request& request,
                                const DownloadTarget& target) {
    if (target.partPath.empty()) return transfer(session, request, target, std::nullopt).reply;
    if (auto part = readPart(target.partPath)) {
        Request ranged = request;
        setResumeFrom(ranged, part->size, part->validator);
        Transfer resumed = transfer(session, ranged, target, part);
        if (!resumed.rangeRefused) return std::move(resumed.reply);
    }
    dropPart(target.partPath);
    return transfer(session, request, target, std::nullopt).reply;
}

}  // namespace net
