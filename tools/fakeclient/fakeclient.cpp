// Stand-in for the game: one program in three roles, chosen by its name.
//
// As the game's launcher ("DuskvaleLauncher.exe gf N") it reads the session
// that the launcher handed over in its environment and in the game's uninstall
// key (HKLM; on Linux the launcher's own registry store), asks the launcher's
// pipe for session, language, account name and authorization code, reports
// what it got on stderr (the code only by its length), then starts the game
// client "DuskvaleClientX.exe" and waits for it. When FAKECLIENT_REPORT names
// a file, everything it got, the code included, is also written there as JSON.
//
// As the game client ("DuskvaleClientX.exe", or any name with "--idle") it
// runs until it is killed. As the settings tool ("DuskConfig.exe") it says so
// and ends.
//
// For tests on Linux, "--parent-of PROGRAM..." starts each program with
// "--idle", prints "watching PID..." on stdout and, once all have ended,
// "first ended PID": the one that ended first, as the kernel recorded it in
// the pending SIGCHLD, not as this process happened to be scheduled.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "game_process.hpp"
#include "handlers/pipe.hpp"
#include "handlers/pipe_protocol.hpp"
#include "handlers/registry.hpp"
#include "platform/local_pipe/local_pipe.hpp"
#include "platform/paths/paths.hpp"
#include "support/background.hpp"
#include "support/json.hpp"
#include "support/text.hpp"
#include "support/utf8_path.hpp"

namespace {

using support::Json;

constexpr const char* kClientName = "DuskvaleClientX.exe";
constexpr const char* kSettingsToolName = "DuskConfig.exe";
constexpr const char* kRegistryValues[] = {"InstallLocation", "SessionId", "DisplayVersion"};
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

// The game client: the file beside this program when there is one, else this
// program again under the client's name.
std::string clientProgram() {
    std::string self = platform::executablePath();
    std::string beside = platform::executableDir() + "/" + kClientName;
    std::error_code error;
    return std::filesystem::is_regular_file(support::utf8Path(beside), error) ? beside : self;
}

std::atomic<bool> answered{false};

// A launcher that never answers must not keep this process waiting forever.
void endUnlessAnsweredWithin(std::chrono::seconds limit) {
    support::runInBackground("[fakeclient] Answer deadline", [limit] {
        std::this_thread::sleep_for(limit);
        if (answered.load()) return;
        say("no answer in time");
        std::_Exit(1);
    });
}

int runAsClient() {
    say("game client running, pid " + std::to_string(fakeclient::processId()));
    fakeclient::idle();
}

int runAsSettingsTool() {
    say("stand-in settings tool of the local service");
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
    std::string key = handlers::uninstallKeyPath(variable("_TNT_CLIENT_APPLICATION_ID"));
    for (const char* name : kRegistryValues) {
        auto value = handlers::getRegistryValue(key, name);
        report["registry"][name] = value ? *value : "";
        say(std::string("registry ") + name + "=" + (value ? *value : "(missing)"));
    }
    if (args.size() != 2 || args[0] != "gf") {
        say("usage: DuskvaleLauncher.exe gf LANGUAGE");
        return 2;
    }

    endUnlessAnsweredWithin(std::chrono::seconds(30));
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
    answered.store(true);

    if (std::string file = variable("FAKECLIENT_REPORT"); !file.empty()) {
        std::ofstream(support::utf8Path(file)) << support::dumpJson(report);
    }
    auto ran = fakeclient::runAndWait(clientProgram(), kClientName, [](long pid) {
        say("started the game client, pid " + std::to_string(pid));
    });
    if (!ran) {
        say("cannot start the game client: " + ran.error());
        return 1;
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
    if (support::equalsIgnoreCase(name, kSettingsToolName)) return runAsSettingsTool();
    if (!args.empty() && args[0] == "--parent-of")
        return fakeclient::runAsParentOf({args.begin() + 1, args.end()});
    return runAsLauncher(argc, argv);
}
