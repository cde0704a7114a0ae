// Child processes through CreateProcessW: the command line by the Windows
// quoting rules, the environment as a sorted UTF-16 block, and only the
// standard handles inherited.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/process/process.hpp"
#include "platform/process/process_windows.hpp"
#include "support/os/wide_windows.hpp"

namespace platform {

namespace {

using support::os::errorText;
using support::os::narrow;
using support::os::OwnedHandle;
using support::os::widen;

// Guards this process's environment against concurrent change and copying.
std::mutex environmentMutex;

std::wstring_view nameOf(std::wstring_view entry) {
    // A leading '=' belongs to the name ("=C:=C:\\games").
    return entry.substr(0, entry.find(L'=', 1));
}

// "NAME=value" entries as the block CreateProcessW takes with
// CREATE_UNICODE_ENVIRONMENT: sorted by name without regard to case, each
// entry ended by a zero, the block by one more.
std::wstring environmentBlock(const std::vector<std::string>& entries) {
    std::vector<std::wstring> wide;
    wide.reserve(entries.size());
    for (const auto& entry : entries) wide.push_back(widen(entry));
    std::stable_sort(wide.begin(), wide.end(), [](const std::wstring& a, const std::wstring& b) {
        std::wstring_view left = nameOf(a), right = nameOf(b);
        return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                    static_cast<int>(right.size()), TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const auto& entry : wide) {
        block += entry;
        block += L'\0';
    }
    if (wide.empty()) block += L'\0';  // an empty block still needs two zeros
    block += L'\0';
    return block;
}

// Inheritable copies of this process's standard handles, closed at the end
// of scope.
struct StandardHandles {
    OwnedHandle copies[3];

    StandardHandles() {
        const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        for (int i = 0; i < 3; ++i) {
            HANDLE own = GetStdHandle(ids[i]);
            if (own == nullptr || own == INVALID_HANDLE_VALUE) continue;
            HANDLE copy = nullptr;
            if (DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                                DUPLICATE_SAME_ACCESS)) {
                copies[i].reset(copy);
            }
        }
    }
    detail::ChildStreams streams() const {
        return {copies[0].handle, copies[1].handle, copies[2].handle};
    }
};

// Starts the process with this process's standard streams; its handles are
// the caller's to close.
Result<PROCESS_INFORMATION> launch(const ProcessSpec& spec, DWORD flags) {
    StandardHandles handles;
    return detail::createProcess(spec, flags, handles.streams());
}

}  // namespace

namespace detail {

Result<PROCESS_INFORMATION> createProcess(const ProcessSpec& spec, DWORD flags,
                                          const ChildStreams& streams) {
    bool searched = spec.program.find_first_of("\\/") == std::string::npos;
    std::wstring application = widen(spec.program);
    std::wstring commandLine = widen(windowsCommandLine(spec.program, spec.args));
    std::wstring directory = widen(spec.workingDirectory);
    std::wstring block;
    if (spec.environment) block = environmentBlock(*spec.environment);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    if (spec.hideWindow) {
        startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = SW_HIDE;
    }
    // The child inherits its standard streams and nothing else of ours; the
    // list names each handle once.
    std::vector<HANDLE> inherited;
    for (HANDLE handle : {streams.input, streams.output, streams.error}) {
        if (handle != nullptr &&
            std::find(inherited.begin(), inherited.end(), handle) == inherited.end()) {
            inherited.push_back(handle);
        }
    }
    std::vector<char> attributeMemory;
    BOOL inherit = FALSE;
    if (!inherited.empty()) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributeMemory.resize(size);
        auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeMemory.data());
        if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
            return fail(errorText("CreateProcess " + spec.program, GetLastError()));
        }
        startup.lpAttributeList = attributes;
        if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                       inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                       nullptr)) {
            DWORD error = GetLastError();
            DeleteProcThreadAttributeList(attributes);
            return fail(errorText("CreateProcess " + spec.program, error));
        }
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = streams.input;
        startup.StartupInfo.hStdOutput = streams.output;
        startup.StartupInfo.hStdError = streams.error;
        inherit = TRUE;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    PROCESS_INFORMATION info{};
    BOOL started = FALSE;
    {
        // The inherited block is read while the child is created.
        std::lock_guard lock(environmentMutex);
        started = CreateProcessW(
            searched ? nullptr : application.c_str(), commandLine.data(), nullptr, nullptr, inherit,
            flags | CREATE_UNICODE_ENVIRONMENT, spec.environment ? block.data() : nullptr,
            directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo, &info);
    }
    DWORD error = GetLastError();
    if (startup.lpAttributeList != nullptr) DeleteProcThreadAttributeList(startup.lpAttributeList);
    if (!started) return fail(errorText("CreateProcess " + spec.program, error));
    return info;
}

}  // namespace detail

Result<int> startProcess(const ProcessSpec& spec) {
    auto started = launch(spec, 0);
    if (!started) return fail(started.error());
    CloseHandle(started->hThread);
    CloseHandle(started->hProcess);
    return static_cast<int>(started->dwProcessId);
}

std::vector<std::string> processEnvironment() {
    std::lock_guard lock(environmentMutex);
    std::vector<std::string> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) return entries;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
        entries.push_back(narrow(entry));
    }
    FreeEnvironmentStringsW(block);
    return entries;
}

bool killProcessTree(const std::string& name) {
    ProcessSpec spec;
    spec.program = support::os::systemProgram("taskkill.exe");
    spec.args = {"/F", "/IM", name, "/T"};
    auto started = launch(spec, CREATE_NO_WINDOW);
    if (!started) return false;
    OwnedHandle process(started->hProcess);
    CloseHandle(started->hThread);
    WaitForSingleObject(process.handle, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.handle, &code);
    return code == 0;
}

}  // namespace platform
