#pragma once
// MD5 digests of a list of files computed on background threads ahead of a
// consumer that takes them in list order, so the check of the client files
// can hash on every core while what it reports keeps the manifest's order.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/client_files/client_files.hpp"

namespace app::client_files {

class DigestAhead {
public:
    // Starts `workers` threads over `paths`; an empty path needs no digest.
    // Fewer threads run when the system refuses to start more; with none the
    // consumer hashes every file itself.
    DigestAhead(std::vector<std::string> paths, unsigned workers);
    // Stops the workers after their current file and waits for them.
    ~DigestAhead();
    DigestAhead(const DigestAhead&) = delete;
    DigestAhead& operator=(const DigestAhead&) = delete;

    // The digest of entry `index` (once per index): hashes it on the calling
    // thread when no worker has begun it, else waits for the worker. Call from
    // the thread that constructed the object.
    FileDigest take(size_t index);

private:
    enum class Slot : uint8_t { Free, Hashing, Done };
    void work();

    std::vector<std::string> paths_;
    std::mutex mu_;
    std::condition_variable finished_;
    std::vector<Slot> slots_;          // under mu_
    std::vector<FileDigest> results_;  // under mu_
    size_t next_ = 0;                  // under mu_: first index no worker has looked at
    bool stopping_ = false;            // under mu_
    std::vector<std::thread> threads_;
};

// Hashing threads worth starting on this machine: one per core when there are
// several, none on a single core.
unsigned hashingThreads();

}  // namespace app::client_files
