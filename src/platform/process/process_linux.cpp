/*
 * Starts children with posix_spawn or posix_spawnp, passing argv and envp as null-terminated
 * pointer arrays over owned strings, then hands each pid to a background thread whose waitpid
 * reaps the child so no zombie is left. The environment is the spec's when given, else environ;
 * processEnvironment copies environ.
 */
#include "platform/process/process.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/background.hpp"
#include "support/os/posix_linux.hpp"

extern char** environ;

namespace platform {

namespace {

// The pointers aim into `texts`, so it must outlive the result and not be resized; the trailing
// null ends the array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

Result<int> startProcess(const ProcessSpec& spec) {
    std::vector<std::string> argvTexts{spec.program};
    argvTexts.insert(argvTexts.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv = pointers(argvTexts);
    // With no environment given this is just the null terminator, and it is not used.
    std::vector<std::string> envTexts = spec.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp = pointers(envTexts);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets only the standard streams, none of the launcher's sockets and files.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!spec.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, spec.workingDirectory.c_str());
    }
    pid_t pid = 0;
    // A program without a slash goes through posix_spawnp's PATH search: "tar" does, "./tar" does
    // not.
    bool searchPath = spec.program.find('/') == std::string::npos;
    int rc = 0;
    char** env = spec.environment ? envp.data() : environ;
    rc = searchPath ? posix_spawnp(&pid, spec.program.c_str(), &actions, nullptr, argv.data(), env)
                    : posix_spawn(&pid, spec.program.c_str(), &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail(std::strerror(rc));

    support::runInBackground("[Process] Reaper", [pid] {
        int status = 0;
        support::os::retryInterrupted([&] { return waitpid(pid, &status, 0); });
    });
    return static_cast<int>(pid);
}

std::vector<std::string> processEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

}  // namespace platform
