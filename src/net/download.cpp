#include "net/download.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/files/file_moves.hpp"
#include "platform/files/folder_files.hpp"
#include "support/log.hpp"
#include "support/random.hpp"
#include "support/text.hpp"
#include "support/utf8_path.hpp"

namespace net {

namespace {

constexpr size_t kChunkSize = 64 * 1024;
constexpr size_t kHeadBytes = 4;  // the first bytes shown to onWhole
// Bodies shorter than this are fetched again whole rather than resumed, so
// they cost no validator file.
constexpr int64_t kResumeWorthBytes = 128 * 1024;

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

    // Empties the file, or appends to it; `check` sees what is written from here on.
    bool open(bool append, DigestCheck* check) {
        auto file = platform::openNoFollow(
            path_, append ? platform::OpenFor::Append : platform::OpenFor::Write);
        if (!file) {
            error_ = file.error();
            return false;
        }
        file_ = file->release();
        std::setvbuf(file_, nullptr, _IONBF, 0);  // chunks go straight to the disk
        check_ = check;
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
        if (head_.size() < kHeadBytes) head_.append(written.substr(0, kHeadBytes - head_.size()));
        filled_ = 0;
        if (check_ != nullptr) check_->add(written);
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
    // The first bytes written.
    const std::string& head() const { return head_; }

private:
    bool failed(const char* operation) {
        error_ = std::string(operation) + " " + path_ + ": " + std::strerror(errno);
        return false;
    }

    const DownloadTarget& target_;
    std::string path_;
    std::FILE* file_ = nullptr;
    DigestCheck* check_ = nullptr;
    bool opened_ = false;
    // Not zeroed: only what was copied in is ever written out (a zeroed chunk
    // cost more than the whole body of a small file).
    std::unique_ptr<char[]> chunk_ = std::make_unique_for_overwrite<char[]>(kChunkSize);
    size_t filled_ = 0;
    std::string head_;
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
    return compare(support::toHex(*digest));
}

Result<void> DigestCheck::verifyFile(const std::string& path) {
    auto hex = support::hashFileHex(kind_, path);
    if (!hex) return fail(hex.error());
    return compare(*hex);
}

Result<void> DigestCheck::compare(const std::string& hex) const {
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
    PartValidator kept;
};

// What an earlier transfer left of a resumable target.
struct Leftover {
    bool validatorFile = false;  // a validator file lies beside the part
    // The part to continue; none when there is none to trust: no validator
    // file, one that is not well formed, or a part that is empty or not a
    // regular file of its own (a link is never continued).
    std::optional<Part> part;
};

Leftover readLeftover(const std::string& partPath) {
    Leftover left;
    std::error_code error;
    left.validatorFile = std::filesystem::exists(
        std::filesystem::symlink_status(support::utf8Path(validatorPath(partPath)), error));
    if (!left.validatorFile) return left;
    char text[512];
    size_t got = 0;
    {
        auto file = platform::openNoFollow(validatorPath(partPath), platform::OpenFor::Read);
        if (!file) return left;
        got = std::fread(text, 1, sizeof text, file->get());
    }
    auto kept = parseValidatorFile(std::string_view(text, got));
    if (!kept || !platform::openNoFollow(partPath, platform::OpenFor::Read)) return left;
    auto size = std::filesystem::file_size(support::utf8Path(partPath), error);
    if (error || size == 0) return left;
    left.part = Part{static_cast<int64_t>(size), std::move(*kept)};
    return left;
}

// The Content-Length of an answer, or nullopt when it has none that reads.
std::optional<int64_t> declaredLength(const Response& head) {
    auto text = head.header("Content-Length");
    if (!text) return std::nullopt;
    std::string_view digits = support::trimSpace(*text);
    int64_t length = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    if (error != std::errc() || end != digits.data() + digits.size() || length < 0) {
        return std::nullopt;
    }
    return length;
}

// Keeps the validator of a fresh body beside its part when the body is
// worth resuming, written whole or not at all; forgets an earlier one
// (`earlier`) otherwise. Returns whether a validator file is left. A failure
// only costs the resume.
bool keepValidator(const std::string& partPath, const Response& head, bool earlier) {
    std::string path = validatorPath(partPath);
    PartValidator kept{resumeValidator(head), declaredLength(head).value_or(0)};
    bool worth = !kept.validator.empty() && (kept.length == 0 || kept.length >= kResumeWorthBytes);
    if (worth && platform::replaceFile(path, validatorFileText(kept), 0644)) return true;
    if (earlier) (void)platform::removeFile(path);
    return false;
}

void dropPart(const std::string& partPath) {
    (void)platform::removeFile(partPath);
    (void)platform::removeFile(validatorPath(partPath));
}

// Whether a 206 answer continues `part` up to the end of the whole.
bool continuesPart(const Response& head, const Part& part) {
    auto range = parseContentRange(head.header("Content-Range").value_or(""));
    return range && range->first == part.size && range->last + 1 == range->length &&
           (part.kept.length == 0 || part.kept.length == range->length);
}

struct Transfer {
    Result<Response> reply;
    // The kept part cannot be continued, or the continued file failed the
    // check: start over with the whole body.
    bool startOver = false;
};

// One exchange into the target, continuing `part` when given.
Transfer transfer(Session& session, const Request& request, const DownloadTarget& target,
                  const std::optional<Part>& part) {
    bool resumable = !target.partPath.empty();
    const std::string& path = resumable ? target.partPath : target.path;
    FileSink file(target, path);
    bool continued = false;
    bool startOver = false;
    bool tooLong = false;
    bool validatorLeft = part.has_value();
    int64_t kept = 0;
    int64_t received = 0;
    BodySink sink;
    sink.onHead = [&](const Response& head) {
        continued = part && head.status == 206;
        if ((continued && !continuesPart(head, *part)) || (part && head.status == 416)) {
            startOver = true;
        }
        if (startOver || (head.status != 200 && !continued)) return false;
        if (target.onHead) target.onHead(head);
        if (resumable && !continued) {
            validatorLeft = keepValidator(target.partPath, head, validatorLeft);
        }
        // A fresh body is judged as it is written, a continued one from the disk once whole.
        if (!file.open(continued, continued ? nullptr : target.check)) return false;
        kept = continued ? part->size : 0;
        if (target.onBodyStart) target.onBodyStart(kept);
        return true;
    };
    sink.onChunk = [&](std::string_view bytes) {
        received += static_cast<int64_t>(bytes.size());
        tooLong = target.size && kept + received > *target.size;
        return !tooLong && !(target.cancelled && target.cancelled()) && file.add(bytes);
    };
    Transfer out{session.send(request, sink)};
    Result<Response>& reply = out.reply;
    out.startOver = startOver;
    if (!reply || startOver) return out;
    if (reply->status != 200 && !continued) return out;
    auto failed = [&out](std::string error) {
        out.reply = fail(std::move(error));
        return out;
    };
    // A file that cannot be the target goes, with its validator.
    auto dropped = [&](std::string error) {
        if (resumable) {
            dropPart(target.partPath);
        } else {
            (void)platform::removeFile(target.path);
        }
        return failed(std::move(error));
    };
    if (tooLong) {
        return dropped("the answer is longer than the expected " + std::to_string(*target.size) +
                       " bytes");
    }
    if (!file.error().empty()) return failed(file.error());
    // Bytes that arrived before a transfer broke off are kept like the others.
    if (!file.flush()) return failed(file.error());
    if (!reply->bodyError.empty()) return failed(reply->bodyError);
    if (!file.opened()) return failed("no answer body from " + request.url);
    if (!file.close()) return failed(file.error());
    if (target.size && kept + received < *target.size) {
        return failed("the answer ended after " + std::to_string(kept + received) + " of " +
                      std::to_string(*target.size) + " bytes");
    }
    if (target.check != nullptr) {
        auto checked = continued ? target.check->verifyFile(path) : target.check->verify();
        if (!checked) {
            if (continued) {
                logf("[Download] The continued %s does not match; fetching it whole",
                     target.path.c_str());
                out.startOver = true;
            }
            return dropped(checked.error());
        }
    }
    if (target.onWhole) {
        auto head = continued ? std::nullopt : std::optional<std::string_view>(file.head());
        if (auto done = target.onWhole(path, head); !done) return failed(done.error());
    }
    if (resumable) {
        auto renamed = platform::renameFile(target.partPath, target.path);
        if (!renamed) return failed("rename " + target.partPath + ": " + renamed.error());
        if (validatorLeft) (void)platform::removeFile(validatorPath(path));
    }
    return out;
}

}  // namespace

std::string validatorPath(const std::string& partPath) {
    return partPath + ".validator";
}

int64_t resumableBytes(const std::string& partPath) {
    auto part = readLeftover(partPath).part;
    return part ? part->size : 0;
}

Result<Response> downloadToFile(Session& session, const Request& request,
                                const DownloadTarget& target) {
    if (target.partPath.empty()) return transfer(session, request, target, std::nullopt).reply;
    Leftover left = readLeftover(target.partPath);
    if (left.part) {
        Request ranged = request;
        setResumeFrom(ranged, left.part->size, left.part->kept.validator);
        Transfer resumed = transfer(session, ranged, target, left.part);
        if (!resumed.startOver) return std::move(resumed.reply);
    }
    // A part without a validator is emptied by the fresh transfer itself.
    if (left.validatorFile) dropPart(target.partPath);
    return transfer(session, request, target, std::nullopt).reply;
}

}  // namespace net
