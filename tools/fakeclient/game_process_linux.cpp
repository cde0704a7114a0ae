/*
 * Linux process work built on posix_spawn. The game client starts with this process's environment
 * and is waited for with waitpid. Idling loops on pause. The parent-of mode blocks SIGCHLD before
 * it starts any child, so the single pending signal names whichever child ended first.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "game_process.hpp"
#include "support/os/posix_linux.hpp"

extern char** environ;

namespace fakeclient {

Result<void> runAndWait(const std::string& program, const std::string& name,
                        const std::function<void(long pid)>& started) {
    std::string argv0 = name;
    // posix_spawn wants non-const char* arguments, so the name is copied into a string of its own;
    // the child gets only argv[0].
    char* argv[] = {argv0.data(), nullptr};
    pid_t pid = 0;
    // The path is not searched (this is posix_spawn, not posix_spawnp), so `program` must be a
    // path to the file.
    int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) return fail(std::strerror(rc));
    started(pid);
    int status = 0;
    // This returns only after the child has ended; its exit status does not change the result.
    support::os::retryInterrupted([&] { return waitpid(pid, &status, 0); });
    return {};
}

long processId() {
    return getpid();
}

void idle() {
    for (;;) pause();
}

int runAsParentOf(const std::vector<std::string>& programs) {
    // While SIGCHLD is pending, later ones are dropped: the one waiting at the
    // end names the first child that ended. Stops do not count.
    sigset_t childEnds;
    sigemptyset(&childEnds);
    sigaddset(&childEnds, SIGCHLD);
    // SIGCHLD is blocked before any spawn, so even a child that ends at once leaves its signal
    // pending.
    sigprocmask(SIG_BLOCK, &childEnds, nullptr);
    struct sigaction noStops {};
    noStops.sa_handler = SIG_DFL;
    // With SA_NOCLDSTOP, a stopped child raises no SIGCHLD, so only ends are counted.
    noStops.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGCHLD, &noStops, nullptr);

    std::vector<pid_t> children;
    for (const std::string& program : programs) {
        std::string idleFlag = "--idle";
        char* argv[] = {const_cast<char*>(program.c_str()), idleFlag.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return 1;
        children.push_back(pid);
    }
    std::cout << "watching";
    for (pid_t pid : children) std::cout << " " << pid;
    std::cout << std::endl;

    for (pid_t pid : children) {
        siginfo_t ended{};
        // WNOWAIT waits for each end but leaves the child unreaped; the loop finishes once every
        // child has exited.
        support::os::retryInterrupted(
            [&] { return waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT); });
    }
    siginfo_t first{};
    // Standard signals do not queue. If children 101 and 102 run and 102 ends first, the pending
    // SIGCHLD carries si_pid 102, and 101's later one is dropped.
    support::os::retryInterrupted([&] { return sigwaitinfo(&childEnds, &first); });
    std::cout << "first ended " << first.si_pid << std::endl;
    // The children are reaped only after the first one has been reported.
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    return 0;
}

}  // namespace fakeclient
