// Stand-in for the game: one program with two roles, chosen by its name.
//
// As the game's launcher ("DuskvaleLauncher.exe gf N") it reads the session
// that the launcher handed over in its environment, asks the launcher's pipe
// for session, language, account name and authorization code, reports what it
// got on stderr (the code only by its length), then starts the game client
// "DuskvaleClientX.exe" and waits for it. When FAKECLIENT_REPORT names a file,
// everything it got, the code included, is also written there as JSON.
//
// As the game client ("DuskvaleClientX.exe", or any name with "--idle") it
// runs until it is killed.
//
// For tests, "--parent-of PROGRAM..." starts each program with "--idle",
// prints "watching PID..." on stdout and, once all have ended, "first ended
// PID": the one that ended first, as the kernel recorded it in the pending
// SIGCHLD, not as this process happened to be scheduled.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "handlers/pipe.hpp"
#include "handlers/pipe_protocol.hpp"
#include "platform/local_pipe.hpp"
#include "platform/paths.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

extern char** environ;

namespace {

using support::Json;

constexpr const char* kClientName = "DuskvaleClientX.exe";
constexpr const char* kEnvironment[] = {"_TNT_CLIENT_APPLICATION_ID", "_TNT_SESSION_ID",
                                        "_TNT_ENVIRONMENT", "_TNT_LANGUAGE", "__COMPAT_LAYER"};
constexpr const char* kMethods[] = {"ClientLibrary.initSession", "ClientLibrary.queryLanguage",
                                    "ClientLibrary.queryGameAccountName",
                                    "ClientLibrary.queryAuthorizationCode"};

void say(const std::string& line) {
    std::cerr << "[fakeclient] " << line << std::endl;
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Sends one request and reads its reply's result; an error text when the pipe fails.
Result<std::string> ask(platform::PipeConnection& pipe, std::string& buffer,
                        const std::string& method, const std::string& sessionId, int id) {
    Json request = {
        {"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", {{"sessionId", sessionId}}}};
    auto sent = pipe.write(support::dumpJson(request));
    if (!sent) return fail(sent.error());
    handlers::FrameScan scan;
    for (;;) {
        if (auto frame = handlers::findJSON(buffer, scan)) {
            auto reply = support::parseJson(buffer.substr(frame->start, frame->end - frame->start));
            buffer.erase(0, frame->end);
            auto result = reply ? support::stringMember(*reply, "result") : std::nullopt;
            if (!result) return fail("reply without a text result");
            return *result;
        }
        char chunk[1024];
        auto got = pipe.read(chunk, sizeof chunk);
        if (!got) return fail(got.error());
        if (*got == 0) return fail("pipe closed before the reply to " + method);
        buffer.append(chunk, *got);
    }
}

// Starts the game client: the file beside this program when there is one,
// else this program again under the client's name.
Result<pid_t> startClient() {
    std::string self = platform::executablePath();
    std::string beside = (std::filesystem::path(self).parent_path() / kClientName).string();
    std::string program = access(beside.c_str(), X_OK) == 0 ? beside : self;
    std::string name = kClientName;
    char* argv[] = {name.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) return fail(std::strerror(rc));
    return pid;
}

int runAsClient() {
    say(std::string("game client running, pid ") + std::to_string(getpid()));
    for (;;) pause();
}

int runAsParentOf(const std::vector<std::string>& programs) {
    // While SIGCHLD is pending, later ones are dropped: the one waiting at the
    // end names the first child that ended. Stops do not count.
    sigset_t childEnds;
    sigemptyset(&childEnds);
    sigaddset(&childEnds, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childEnds, nullptr);
    struct sigaction noStops {};
    noStops.sa_handler = SIG_DFL;
    noStops.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGCHLD, &noStops, nullptr);

    std::vector<pid_t> children;
    for (const std::string& program : programs) {
        std::string idle = "--idle";
        char* argv[] = {const_cast<char*>(program.c_str()), idle.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return 1;
        children.push_back(pid);
    }
    std::cout << "watching";
    for (pid_t pid : children) std::cout << " " << pid;
    std::cout << std::endl;

    for (pid_t pid : children) {
        siginfo_t ended{};
        while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
    }
    siginfo_t first{};
    while (sigwaitinfo(&childEnds, &first) < 0) {
    }
    std::cout << "first ended " << first.si_pid << std::endl;
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    return 0;
}

int runAsLauncher(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    Json report = {{"arguments", args}, {"workingDirectory", platform::workingDir()}};
    say("arguments: " + support::dumpJson(args));
    say("working directory: " + platform::workingDir());
    for (const char* name : kEnvironment) {
        report["environment"][name] = variable(name);
        say(std::string(name) + "=" + variable(name));
    }
    if (args.size() != 2 || args[0] != "gf") {
        say("usage: DuskvaleLauncher.exe gf LANGUAGE");
        return 2;
    }

    // A launcher that never answers must not keep this process waiting forever.
    alarm(30);
    auto pipe = platform::connectLocalPipe(handlers::kPipeName);
    if (!pipe) {
        say("cannot connect to the pipe: " + pipe.error());
        return 1;
    }
    std::string buffer;
    std::string sessionId = variable("_TNT_SESSION_ID");
    int id = 0;
    for (const char* method : kMethods) {
        auto result = ask(*pipe, buffer, method, sessionId, ++id);
        if (!result) {
            say(result.error());
            return 1;
        }
        report["replies"][method] = *result;
        bool secret = std::string(method) == "ClientLibrary.queryAuthorizationCode";
        say(std::string(method) + " -> " +
            (secret ? std::to_string(result->size()) + " characters" : *result));
    }
    alarm(0);

    if (std::string file = variable("FAKECLIENT_REPORT"); !file.empty()) {
        std::ofstream(file) << support::dumpJson(report);
    }
    auto client = startClient();
    if (!client) {
        say("cannot start the game client: " + client.error());
        return 1;
    }
    say("started the game client, pid " + std::to_string(*client));
    int status = 0;
    while (waitpid(*client, &status, 0) < 0 && errno == EINTR) {
    }
    say("game client ended");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = std::filesystem::path(argc > 0 ? argv[0] : "").filename().string();
    std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    if (support::equalsIgnoreCase(name, kClientName) || (!args.empty() && args[0] == "--idle")) {
        return runAsClient();
    }
    if (!args.empty() && args[0] == "--parent-of")
        return runAsParentOf({args.begin() + 1, args.end()});
    return runAsLauncher(argc, argv);
}
