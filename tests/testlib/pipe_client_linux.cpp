#include "testlib/pipe_client.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

#include "handlers/pipe_protocol.hpp"
#include "support/json.hpp"
#include "testlib/test_support.hpp"

namespace testing_support {

PipeClient::PipeClient(const std::string& path)
    : socket_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path longer than sun_path is cut short. The last byte stays zero from the
    // value-initialised address, so the string is always terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (socket_.valid() &&
        connect(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // After a failed connect, connected() is false, send() returns false, and reply() returns
        // nullopt at once.
        socket_.reset();
    }
}

bool PipeClient::send(const std::string& bytes) {
    return socket_.valid() && support::os::sendAll(socket_.get(), bytes);
}

std::optional<std::string> PipeClient::reply(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A fresh scan on each pass searches buffer_ from its start every time more bytes arrive.
        handlers::FrameScan scan;
        if (auto frame = handlers::findJSON(buffer_, scan)) {
            std::string text = buffer_.substr(frame->start, frame->end - frame->start);
            // Bytes before and inside the frame are dropped; anything after it stays in buffer_
            // for the next call.
            buffer_.erase(0, frame->end);
            return text;
        }
        // The time left is worked out again on every pass, so several short reads together still
        // stay within `timeout`.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!socket_.valid() || left.count() <= 0) return std::nullopt;
        pollfd waiting{socket_.get(), POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char chunk[4096];
        ssize_t got = support::os::readSome(socket_.get(), chunk, sizeof chunk);
        // Zero means the server closed the connection. Any complete frame already in buffer_ was
        // returned on an earlier pass.
        if (got <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<size_t>(got));
    }
}

bool PipeClient::closedByServer(std::chrono::milliseconds timeout) {
    if (!socket_.valid()) return true;
    pollfd waiting{socket_.get(), POLLIN, 0};
    // If nothing becomes readable before the timeout, the connection counts as still open.
    if (poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char byte;
    // MSG_PEEK leaves any pending byte for reply(). End of stream (0) or an error counts as
    // closed.
    return recv(socket_.get(), &byte, 1, MSG_PEEK) <= 0;
}

bool socketListening(const std::string& path) {
    // Lines: "Num RefCount Protocol Flags Type St Inode Path"; flags 00010000 mark a listener.
    std::istringstream table(readFile("/proc/net/unix"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, name;
        fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> name;
        // The path must match exactly, and only the listener flag counts, so a connected socket at
        // the same path is not taken for a listener.
        if (name == path && flags == "00010000") return true;
    }
    return false;
}

std::string fakeClientPath() {
    return binaryDir() + "/tools/fakeclient/fakeclient";
}

void installFakeClient(const std::string& folder) {
    for (const char* name : {"DuskvaleLauncher.exe", "DuskvaleClientX.exe"}) {
        // copy_file fails if the target already exists, so each folder gets this only once.
        std::filesystem::copy_file(fakeClientPath(), std::filesystem::path(folder) / name);
    }
}

std::vector<std::string> loggedSessionIds(const std::string& log) {
    std::regex generated(R"(\[Launcher\] Generated Session ID: (\S+))");
    std::vector<std::string> ids;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), generated);
         it != std::sregex_iterator(); ++it) {
        ids.push_back((*it)[1].str());
    }
    return ids;
}

void endFakeClient(const std::string& log) {
    for (const char* pattern :
         {R"(game client, pid (\d+))", R"(Process started with PID: (\d+))"}) {
        std::smatch match;
        // Only the first match of each pattern is killed, and with SIGKILL; a pattern with no
        // match is skipped.
        if (std::regex_search(log, match, std::regex(pattern))) kill(std::stoi(match[1]), SIGKILL);
    }
}

const std::string& sharedPipeRuntimeDir() {
    // Made on the first call and kept until the process exits, which matches how long the listener
    // lasts.
    static TempDir dir;
    return dir.path();
}

std::string pipeRequest(const std::string& method, const std::string& sessionId, int id) {
    return support::dumpJson(support::Json{{"id", id},
                                           {"jsonrpc", "2.0"},
                                           {"method", method},
                                           {"params", {{"sessionId", sessionId}}}});
}

}  // namespace testing_support
