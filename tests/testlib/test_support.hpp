#pragma once
// Helpers shared by the tests: temporary folders, environment changes, child
// processes with captured output, and waiting for a condition.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under /tmp, removed with everything in it at the end of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // `name` inside the folder, joined with the system's separator.
    std::string file(const std::string& name) const {
        return path_ + static_cast<char>(std::filesystem::path::preferred_separator) + name;
    }

private:
    std::string path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The current user's registry, which holds the settings store on Windows, at
// a fresh key of its own for the scope (the whole process sees it; scopes
// nest); on Linux the store lives under XDG_CONFIG_HOME and this does nothing.
class ScopedUserRegistry {
public:
    ScopedUserRegistry();
    ~ScopedUserRegistry();
    ScopedUserRegistry(const ScopedUserRegistry&) = delete;
    ScopedUserRegistry& operator=(const ScopedUserRegistry&) = delete;

private:
    std::intptr_t key_ = 0, outer_ = 0;
    std::string path_;
};

// Points HOME and the XDG folders at a temporary folder for the scope, the
// session bus at an address where none answers (so no keyring either), and
// the current user's registry at a fresh key, so the settings store, keys and
// data of the code under test stay out of the user's.
class IsolatedHome {
public:
    IsolatedHome();
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
    ScopedEnv home_, config_, data_, runtime_, bus_;
    ScopedUserRegistry registry_;
};

// A child process with stdout and stderr captured to files.
class ChildProcess {
public:
    // `environment` entries replace or add to the inherited environment; a
    // value of nullopt removes the variable.
    ChildProcess(const std::vector<std::string>& argv,
                 const std::map<std::string, std::optional<std::string>>& environment = {},
                 const std::string& workingDirectory = "");
    ~ChildProcess();  // kills the process if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Exit status once ended within `timeout`, nullopt otherwise (or when killed by a signal).
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running();
    // Sends `signal`; Windows, which has no signals, ends the process with
    // the exit status 128 + `signal`.
    void kill(int signal = 9);
    std::string output() const;       // what it wrote to stdout so far
    std::string errorOutput() const;  // what it wrote to stderr so far
    // Waits until stderr contains `text`; false on timeout.
    bool waitForError(const std::string& text, std::chrono::milliseconds timeout) const;

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::intptr_t handle_ = 0;  // Windows: the process handle
    bool reaped_ = false;
    int status_ = 0;
};

// Polls `condition` every 20 ms until it holds or `timeout` passes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Reads a whole file; "" when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
// The permission bits of `path` itself (a link is not followed), as `ls -l`
// shows them: 0644 for rw-r--r--; 0 when it does not exist.
unsigned fileMode(const std::string& path);

// A TCP port on 127.0.0.1 that was free a moment ago.
int freePort();

// Where the built launcher and the source tree are.
std::string launcherPath();
std::string sourceDir();
std::string binaryDir();

}  // namespace testing_support
