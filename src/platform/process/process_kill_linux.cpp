// Ending processes by executable name with their descendants, from /proc.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/process/process.hpp"
#include "support/text.hpp"

namespace platform {

namespace {

// The kernel keeps the first 15 bytes of the executable's name as "comm".
constexpr size_t kCommLength = 15;
// Rounds of stopping newly found descendants before the tree counts as complete.
constexpr int kMaxRounds = 10;

struct ProcessInfo {
    int pid = 0;
    int parent = 0;
    std::string comm;
    std::string argv0;  // file names of argv[0] and argv[1]
    std::string argv1;
    std::string exe;
};

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The last path element, with '/' and '\' both taken as separators.
std::string baseName(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Live user-space processes; kernel threads and zombies (no command line) are left out.
std::vector<ProcessInfo> listProcesses() {
    std::vector<ProcessInfo> processes;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return processes;
    while (dirent* entry = readdir(proc)) {
        std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string dir = "/proc/" + name;
        std::string cmdline = readText(dir + "/cmdline");
        std::string stat = readText(dir + "/stat");
        // "PID (comm) STATE PPID ...": comm may hold spaces and parentheses.
        size_t open = stat.find('('), close = stat.rfind(')');
        if (cmdline.empty() || open == std::string::npos || close == std::string::npos ||
            close < open) {
            continue;
        }
        ProcessInfo info;
        info.pid = static_cast<int>(std::strtol(name.c_str(), nullptr, 10));
        info.comm = stat.substr(open + 1, close - open - 1);
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        rest >> state >> info.parent;
        info.argv0 = baseName(cmdline.c_str());
        size_t second = cmdline.find('\0');
        if (second != std::string::npos && second + 1 < cmdline.size()) {
            info.argv1 = baseName(cmdline.c_str() + second + 1);
        }
        std::error_code error;
        std::string exe = std::filesystem::read_symlink(dir + "/exe", error).string();
        if (support::endsWith(exe, " (deleted)")) exe.resize(exe.size() - 10);
        info.exe = baseName(exe);
        processes.push_back(std::move(info));
    }
    closedir(proc);
    return processes;
}

bool matches(const ProcessInfo& process, const std::string& name) {
    std::string_view shortName = std::string_view(name).substr(0, kCommLength);
    // A "#!" script runs as its interpreter: the kernel names it after the
    // script (truncated) and passes the script's path as argv[1].
    bool script = support::equalsIgnoreCase(process.comm, shortName) &&
                  support::equalsIgnoreCase(process.argv1, name);
    return script || support::equalsIgnoreCase(process.exe, name) ||
           support::equalsIgnoreCase(process.argv0, name) ||
           (name.size() <= kCommLength && support::equalsIgnoreCase(process.comm, name));
}

// Adds the matching processes and every descendant of a process already in
// `tree`; the process `self` is never added.
void growTree(const std::vector<ProcessInfo>& processes, const std::string& name, int self,
              std::set<int>& tree) {
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& process : processes) {
            if (process.pid == self || tree.count(process.pid) > 0) continue;
            if (matches(process, name) || tree.count(process.parent) > 0) {
                tree.insert(process.pid);
                grew = true;
            }
        }
    }
}

}  // namespace

bool killProcessTree(const std::string& name) {
    if (name.empty()) return false;
    const int self = getpid();
    // Stop the tree first so no member can start new children unseen, look
    // again for children started meanwhile, then kill everything found.
    std::set<int> tree;
    for (int round = 0; round < kMaxRounds; ++round) {
        size_t before = tree.size();
        growTree(listProcesses(), name, self, tree);
        for (int pid : tree) kill(pid, SIGSTOP);
        if (round > 0 && tree.size() == before) break;
    }
    for (int pid : tree) kill(pid, SIGKILL);
    return !tree.empty();
}

}  // namespace platform
