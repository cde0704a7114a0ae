// The helpers of testlib/test_support.hpp that depend on the OS, over Win32
// and std::filesystem with UTF-8 paths.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/process/process.hpp"
#include "support/os/wide_windows.hpp"
#include "support/random.hpp"
#include "support/text.hpp"
#include "support/utf8_path.hpp"
#include "testlib/test_support.hpp"

namespace testing_support {

using support::os::narrow;
using support::os::OwnedHandle;
using support::os::widen;

namespace {
// The key the current user's registry is redirected to, 0 for none.
std::intptr_t userRegistryOverride = 0;
}  // namespace

// outer_ remembers the redirection in force, so nested scopes restore each other in reverse order;
// if randomHex fails, the suffix "0" is used.
ScopedUserRegistry::ScopedUserRegistry()
    : outer_(userRegistryOverride),
      path_("Software\\Halvora Tests\\" + support::randomHex(8).valueOr("0")) {
    // Created inside the current redirection, if any, and deleted there again.
    HKEY key = nullptr;
    // Created under HKEY_CURRENT_USER as currently seen, which an outer scope may already
    // redirect.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, widen(path_).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    // From here on, every HKEY_CURRENT_USER access in this process lands in key.
    if (RegOverridePredefKey(HKEY_CURRENT_USER, key) != ERROR_SUCCESS) {
        RegCloseKey(key);
        // The creation is undone and key_ stays 0, so the destructor does nothing.
        RegDeleteTreeW(HKEY_CURRENT_USER, widen(path_).c_str());
        return;
    }
    key_ = reinterpret_cast<std::intptr_t>(key);
    userRegistryOverride = key_;
}

ScopedUserRegistry::~ScopedUserRegistry() {
    if (key_ == 0) return;
    // With outer_ 0 the null key restores the real HKEY_CURRENT_USER; otherwise the outer scope's
    // key is in force again.
    RegOverridePredefKey(HKEY_CURRENT_USER, reinterpret_cast<HKEY>(outer_));
    userRegistryOverride = outer_;
    RegCloseKey(reinterpret_cast<HKEY>(key_));
    // Deleted after the redirection is undone, under the same HKEY_CURRENT_USER it was created in.
    RegDeleteTreeW(HKEY_CURRENT_USER, widen(path_).c_str());
}

TempDir::TempDir() {
    wchar_t base[MAX_PATH + 1];
    // The returned length excludes the terminator and the path ends in a backslash, so the name is
    // appended with no separator.
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    std::string parent = narrow(std::wstring_view(base, length));
    path_ = parent + "halvora-test-" + support::randomHex(8).valueOr("0");
    std::filesystem::create_directories(support::utf8Path(path_));
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(support::utf8Path(path_), ignored);
}

namespace {

// Sets a variable of the C runtime and of the system's environment together;
// an absent value removes it.
void putVariable(const std::string& name, const std::optional<std::string>& value) {
    std::wstring wideName = widen(name);
    // An empty value is treated like nullopt, because _wputenv_s with an empty value removes the
    // variable; so a ScopedEnv set to "" unsets it.
    if (value && !value->empty()) {
        _wputenv_s(wideName.c_str(), widen(*value).c_str());
    } else {
        _wputenv_s(wideName.c_str(), L"");  // an empty value removes the variable
    }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // _wgetenv gives null when the variable is unset; old_ then stays nullopt and the destructor
    // removes the variable.
    if (const wchar_t* old = _wgetenv(widen(name_).c_str())) old_ = narrow(old);
    putVariable(name_, value);
}

ScopedEnv::~ScopedEnv() {
    putVariable(name_, old_);
}

namespace {

// This process's environment with `changes` made, as the block
// CreateProcessW takes: entries sorted by name, each ended by a zero, the
// block by one more.
std::wstring childEnvironment(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> entries;
    for (const std::string& entry : platform::processEnvironment()) {
        // The name is searched for '=' from the second character on, since entries that hold a
        // drive's current folder begin with '='.
        std::string name = entry.substr(0, entry.find('=', 1));
        // Names are compared ignoring case, as Windows does; every inherited entry matching a
        // change is dropped, whether the change sets the variable or removes it.
        bool changed = std::any_of(changes.begin(), changes.end(), [&](const auto& change) {
            return support::equalsIgnoreCase(change.first, name);
        });
        if (!changed) entries.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
        if (value) entries.push_back(name + "=" + *value);
    }
    // Ordered by lower-cased name, so "Path=..." sorts before "TEMP=...".
    std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return support::toLowerAscii(a.substr(0, a.find('=', 1))) <
               support::toLowerAscii(b.substr(0, b.find('=', 1)));
    });
    std::wstring block;
    for (const std::string& entry : entries) block += widen(entry) + L'\0';
    // Each entry already ends in a zero, so "A=1" and "B=2" give "A=1\0B=2\0\0".
    return block + L'\0';
}

HANDLE inheritableFile(const std::string& path, DWORD access, DWORD creation) {
    // The handles are inheritable, and CreateProcessW is called with inheritance on, so the child
    // receives them as its standard handles.
    SECURITY_ATTRIBUTES inheritable{static_cast<DWORD>(sizeof(SECURITY_ATTRIBUTES)), nullptr, TRUE};
    return CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inheritable, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE processOf(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& environment,
                           const std::string& workingDirectory) {
    OwnedHandle input(inheritableFile("NUL", GENERIC_READ, OPEN_EXISTING));
    OwnedHandle output(inheritableFile(dir_.file("stdout"), GENERIC_WRITE, CREATE_ALWAYS));
    OwnedHandle error(inheritableFile(dir_.file("stderr"), GENERIC_WRITE, CREATE_ALWAYS));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.handle;
    startup.hStdOutput = output.handle;
    startup.hStdError = error.handle;
    // windowsCommandLine builds the single command line from the program and the remaining
    // arguments.
    std::vector<std::string> args(argv.begin() + 1, argv.end());
    std::wstring commandLine = widen(platform::windowsCommandLine(argv[0], args));
    std::wstring program = widen(argv[0]);
    // With no separator in argv[0] the application name is null and CreateProcessW looks for the
    // program by the command line's first token; otherwise argv[0] is used as the path.
    bool searched = argv[0].find_first_of("\\/") == std::string::npos;
    std::wstring block = childEnvironment(environment);
    std::wstring directory = widen(workingDirectory);
    PROCESS_INFORMATION info{};
    // The command line is passed as a writable buffer, which CreateProcessW requires;
    // CREATE_UNICODE_ENVIRONMENT matches the wide environment block.
    if (!CreateProcessW(searched ? nullptr : program.c_str(), commandLine.data(), nullptr, nullptr,
                        TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                        directory.empty() ? nullptr : directory.c_str(), &startup, &info)) {
        // On failure handle_ stays 0 and pid_ stays -1, so wait, running, kill and the destructor
        // all do nothing.
        return;
    }
    // Only the process handle is needed to wait for and end the child.
    CloseHandle(info.hThread);
    pid_ = static_cast<pid_t>(info.dwProcessId);
    handle_ = reinterpret_cast<std::intptr_t>(info.hProcess);
}

ChildProcess::~ChildProcess() {
    if (handle_ == 0) return;
    if (!reaped_) {
        // 128 + 9 gives exit status 137, the status kill(9) gives here.
        TerminateProcess(processOf(handle_), 128 + 9);
        WaitForSingleObject(processOf(handle_), INFINITE);
    }
    CloseHandle(processOf(handle_));
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (handle_ == 0) return std::nullopt;
    if (!reaped_) {
        // A negative timeout is clamped to 0, so WaitForSingleObject only checks once.
        auto limit = static_cast<DWORD>(std::max<int64_t>(timeout.count(), 0));
        // A timeout or failure returns nullopt and leaves reaped_ false, so a later call can wait
        // again.
        if (WaitForSingleObject(processOf(handle_), limit) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(processOf(handle_), &code);
        status_ = static_cast<int>(code);
        reaped_ = true;
    }
    // The exit code is kept, so later calls return it without waiting; after kill(15) it is 143.
    return status_;
}

bool ChildProcess::running() {
    // A zero timeout makes wait a single check: running is true only while wait has nothing to
    // report.
    return handle_ != 0 && !wait(std::chrono::milliseconds(0));
}

void ChildProcess::kill(int signal) {
    if (handle_ != 0 && !reaped_) TerminateProcess(processOf(handle_), 128 + signal);
}

}  // namespace testing_support
