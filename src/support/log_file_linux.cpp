#include "support/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "support/log.hpp"

namespace support {

namespace detail {

namespace {

std::atomic<RotatingLogFile*> processFile{nullptr};

}  // namespace

std::string logFilePath() {
    return support::os::stateHome() + "/halvora-launcher/launcher.log";
}

std::string fileLine(std::string_view line) {
    constexpr std::string_view kToken = "token=";
    std::string out;
    size_t at = 0;
    for (size_t found = line.find(kToken); found != std::string_view::npos;
         found = line.find(kToken, at)) {
        size_t valueStart = found + kToken.size();
        size_t valueEnd = line.find_first_of(" &#\n", valueStart);
        if (valueEnd == std::string_view::npos) valueEnd = line.size();
        out.append(line.substr(at, valueStart - at));
        if (valueEnd > valueStart) out.append("***");
        at = valueEnd;
    }
    out.append(line.substr(at));
    return out;
}

RotatingLogFile::RotatingLogFile(std::string path, LogFileLimits limits)
    : path_(std::move(path)), limits_(limits) {}

RotatingLogFile::~RotatingLogFile() = default;

bool RotatingLogFile::openCurrent() {
    fd_.reset();
    std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The modes hold for a folder and a file found from before too (made by
    // an older launcher, or by hand under a wider umask).
    support::os::OwnedFd folderFd(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (folderFd.valid()) ::fchmod(folderFd.get(), 0700);
    support::os::OwnedFd fd(
        ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return false;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        ::fchmod(fd.get(), 0600) != 0) {
        return false;
    }
    fd_ = std::move(fd);
    return true;
}

void RotatingLogFile::rotate() {
    for (int n = limits_.keptFiles; n > 1; --n) {
        std::rename((path_ + "." + std::to_string(n - 1)).c_str(),
                    (path_ + "." + std::to_string(n)).c_str());
    }
    if (limits_.keptFiles > 0) {
        std::rename(path_.c_str(), (path_ + ".1").c_str());
    } else {
        ::unlink(path_.c_str());
    }
}

void RotatingLogFile::append(std::string_view line) {
    std::lock_guard lock(mu_);
    if (failed_) return;
    // The file at the path may have been rotated or removed by another
    // launcher since the last line: write to the file that is there now.
    struct stat atPath {};
    struct stat open {};
    bool current = fd_.valid() && ::stat(path_.c_str(), &atPath) == 0 &&
                   ::fstat(fd_.get(), &open) == 0 && atPath.st_ino == open.st_ino &&
                   atPath.st_dev == open.st_dev;
    if (!current && !openCurrent()) {
        failed_ = true;
        return;
    }
    if (!current) ::fstat(fd_.get(), &open);
    if (open.st_size > 0 &&
        static_cast<std::uintmax_t>(open.st_size) + line.size() > limits_.maxBytes) {
        rotate();
        if (!openCurrent()) {
            failed_ = true;
            return;
        }
    }
    // A line that cannot be written is lost; the standard error stream has it.
    support::os::writeAll(fd_.get(), line);
}

RotatingLogFile* processLogFile() {
    return processFile.load();
}

}  // namespace detail

void enableLogFile() {
    // Never destroyed: threads may log until the process ends.
    static auto* file = new detail::RotatingLogFile(detail::logFilePath(), detail::LogFileLimits{});
    detail::processFile.store(file);
}

}  // namespace support
