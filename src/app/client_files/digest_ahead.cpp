/*
 * Hashes a path list on worker threads ahead of one consumer. One mutex guards per-index slots. A
 * worker claims the next Free index with a non-empty path as Hashing, hashes it with the lock
 * released, stores the result as Done and wakes any waiters. take either claims a still-Free index
 * to hash on its own thread or waits for Done. The destructor sets stopping_ and joins, so each
 * worker finishes only its current file.
 */
#include "app/client_files/digest_ahead.hpp"

#include <system_error>

namespace app::client_files {

namespace {

// Turns a thrown exception into a digest with opened set and the message as its error, so no
// exception leaves a worker thread.
FileDigest hashGuarded(const std::string& path) {
    try {
        return md5File(path);
    } catch (const std::exception& e) {
        return FileDigest{true, "", e.what()};
    }
}

}  // namespace

DigestAhead::DigestAhead(std::vector<std::string> paths, unsigned workers)
    : paths_(std::move(paths)), slots_(paths_.size(), Slot::Free), results_(paths_.size()) {
    for (unsigned i = 0; i < workers; ++i) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // the consumer hashes what no worker takes
        }
    }
}

DigestAhead::~DigestAhead() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    for (std::thread& thread : threads_) thread.join();
}

void DigestAhead::work() {
    std::unique_lock lock(mu_);
    while (!stopping_) {
        // Passes over empty paths and indices that take already marked Done, so each index is
        // hashed at most once.
        while (next_ < paths_.size() && (paths_[next_].empty() || slots_[next_] != Slot::Free)) {
            ++next_;
        }
        if (next_ == paths_.size()) return;
        size_t index = next_++;
        slots_[index] = Slot::Hashing;
        lock.unlock();
        FileDigest digest = hashGuarded(paths_[index]);
        lock.lock();
        results_[index] = std::move(digest);
        slots_[index] = Slot::Done;
        finished_.notify_all();
    }
}

FileDigest DigestAhead::take(size_t index) {
    std::unique_lock lock(mu_);
    if (slots_[index] == Slot::Free) {
        slots_[index] = Slot::Done;  // no worker starts it any more
        lock.unlock();
        return hashGuarded(paths_[index]);
    }
    finished_.wait(lock, [&] { return slots_[index] == Slot::Done; });
    return std::move(results_[index]);
}

unsigned hashingThreads() {
    unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? cores : 0;
}

}  // namespace app::client_files
