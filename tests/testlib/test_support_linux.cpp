/*
 * Linux versions of the OS-bound test helpers: folders from mkdtemp, environment changes through
 * setenv, and children started with posix_spawnp, with stdin from /dev/null and stdout and stderr
 * in files of the child's own TempDir. ChildProcess records in reaped_ whether waitpid has
 * collected the child; wait, running, kill and the destructor all check it first, so a collected
 * pid is never signalled or waited for again. The registry scope does nothing here.
 */
#include "testlib/test_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace testing_support {

// The Linux store is a folder under XDG_CONFIG_HOME, which IsolatedHome moves.
ScopedUserRegistry::ScopedUserRegistry() = default;
ScopedUserRegistry::~ScopedUserRegistry() = default;

TempDir::TempDir() {
    char pattern[] = "/tmp/halvora-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    // When mkdtemp fails, path_ stays empty.
    path_ = made != nullptr ? made : "";
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Folders made read-only by a test must be removable again. A process
    // that is still ending (a keyring daemon) may remove files meanwhile, so
    // the walk takes errors as values and simply stops at one.
    namespace fs = std::filesystem;
    // Each entry gets owner read, write and search added so read-only folders can be entered and
    // emptied; a permission error is cleared at once, so only an error of the walk itself ends the
    // loop.
    for (fs::recursive_directory_iterator entry(path_, ignored), end; !ignored && entry != end;
         entry.increment(ignored)) {
        fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        ignored.clear();
    }
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // The old value is kept before the change so the destructor can restore it; a variable that
    // was unset before is unset again.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& environment,
                           const std::string& workingDirectory) {
    // The inherited environment goes into a map keyed by name, so the changes below can replace or
    // erase entries; entries without '=' are dropped.
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : environment) {
        if (value) {
            env[name] = *value;
        } else {
            env.erase(name);
        }
    }
    std::vector<std::string> envTexts;
    for (const auto& [name, value] : env) envTexts.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    // These pointers point into envTexts and argTexts, which must stay alive until posix_spawnp
    // returns.
    for (auto& text : envTexts) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argTexts = argv;
    for (auto& text : argTexts) args.push_back(text.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin reads /dev/null so the child never waits for input; stdout and stderr are truncated on
    // each start.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, dir_.file("stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, dir_.file("stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!workingDirectory.empty()) {
        // The change of folder happens in the child only; the test's own working directory is
        // untouched.
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    }
    // posix_spawnp searches PATH when args[0] has no slash; on failure pid_ is -1, which every
    // other method takes as "no child".
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    // The blocking waitpid after SIGKILL collects the child, so no zombie is left behind.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    bool ended = waitUntil(
        [this] {
            if (reaped_) return true;
            // WNOHANG returns at once; only when the child has ended does it return its pid and
            // fill status_.
            if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
            return reaped_;
        },
        timeout);
    // A child ended by a signal is not WIFEXITED, so after kill(9) this gives nullopt rather than
    // a status.
    if (!ended || !WIFEXITED(status_)) return std::nullopt;
    return WEXITSTATUS(status_);
}

bool ChildProcess::running() {
    if (pid_ <= 0 || reaped_) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

void ChildProcess::kill(int signal) {
    // Once reaped the pid may belong to another process, so no signal is sent then.
    if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

}  // namespace testing_support
