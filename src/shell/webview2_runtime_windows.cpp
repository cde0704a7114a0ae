/*
 * Finds a WebView2 runtime the launcher may load and starts it by calling its own library
 * directly. findWebView2Runtime tries candidates in a fixed order: the folder named by the
 * environment variable (development only), then HKEY_LOCAL_MACHINE registrations for each channel
 * in both registry views, then HKEY_CURRENT_USER registrations. The first candidate that passes
 * registeredRuntime's checks wins, and every rejected candidate adds a reason to the failure
 * message. startWebView2Environment then loads the chosen runtime's library and calls its entry
 * point. dropWebView2Overrides clears the WEBVIEW2_ variables from the process environment.
 */
#include "shell/webview2_runtime_windows.hpp"

#include <shlobj.h>

#include <filesystem>
#include <vector>

#include "support/os/wide_windows.hpp"
#include "support/text.hpp"
#include "support/utf8_path.hpp"

namespace shell::detail {

namespace {

using support::os::narrow;
using support::os::widen;

// Where the runtime's updater registers each install: the value "EBWebView"
// names its version folder, whose last part is the version.
constexpr const wchar_t* kClientStateKey = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr const wchar_t* kFolderValue = L"EBWebView";
// The runtime first, then the browser's preview channels (beta, dev, canary).
constexpr const wchar_t* kChannels[] = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};
// The library for an x86-64 host, below the version folder.
constexpr const char* kLibraryInFolder = "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr const wchar_t* kFolderVariable = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// The folder registered for `channel` in `hive` (in registry view `view`), or "".
std::string registeredFolder(HKEY hive, REGSAM view, const wchar_t* channel) {
    // The channel GUID is appended to a key path that already ends in a backslash.
    std::wstring path = std::wstring(kClientStateKey) + channel;
    HKEY key = nullptr;
    // `view` picks the 32- or 64-bit registry view, and callers pass 0 for HKEY_CURRENT_USER. A
    // missing key yields "".
    if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
        return "";
    }
    std::wstring value;
    DWORD bytes = 0;
    // The first call passes no buffer and only learns the size in bytes, terminator included.
    // RRF_RT_REG_SZ rejects values of any other type.
    if (RegGetValueW(key, nullptr, kFolderValue, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) ==
            ERROR_SUCCESS &&
        bytes > 0) {
        // The byte count becomes a count of wide characters, e.g. 40 bytes gives 20 characters
        // including the terminator.
        value.resize(bytes / sizeof(wchar_t));
        if (RegGetValueW(key, nullptr, kFolderValue, RRF_RT_REG_SZ, nullptr, value.data(),
                         &bytes) != ERROR_SUCCESS) {
            value.clear();
        }
        // Cuts at the first null, dropping the terminator the second call wrote, e.g. 20
        // characters become 19. A failed second call leaves "".
        value.resize(wcsnlen(value.c_str(), value.size()));
    }
    // Reached on every path once the key is open, so the key is always closed.
    RegCloseKey(key);
    return narrow(value);
}

// Strips every trailing slash or backslash, e.g. "C:\a\\" becomes "C:\a". A path made only of
// separators becomes "".
std::string withoutTrailingSeparators(std::string path) {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

// The last part of a version folder's path.
std::string versionOf(const std::string& folder) {
    std::string path = withoutTrailingSeparators(folder);
    auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `path` made absolute with "." and ".." resolved, lower case, without a
// trailing separator; "" when it cannot be.
std::string comparablePath(const std::string& path) {
    std::wstring wide = widen(path);
    // A zero-sized first call returns the length needed including the terminator. Zero means the
    // path cannot be resolved.
    DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return "";
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    // The second call returns the length without the terminator, so the resize drops the trailing
    // null.
    full.resize(length);
    // Only ASCII letters are lowered, so "C:\Program Files\" compares as "c:\program files".
    return support::toLowerAscii(withoutTrailingSeparators(narrow(full)));
}

std::string knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::string out;
    // The returned buffer is freed whether or not the lookup succeeded.
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = narrow(path);
    CoTaskMemFree(path);
    return out;
}

// Whether `folder` lies inside one of the system's Program Files folders,
// which only administrators can write to.
bool underProgramFiles(const std::string& folder) {
    std::string path = comparablePath(folder);
    for (REFKNOWNFOLDERID id : {FOLDERID_ProgramFilesX86, FOLDERID_ProgramFiles}) {
        std::string base = comparablePath(knownFolder(id));
        // Appending "\" stops "c:\program files extra" from matching, and it also rejects the
        // Program Files folder itself. A base that could not be resolved is skipped.
        if (!base.empty() && support::startsWith(path, base + "\\")) return true;
    }
    return false;
}

bool isFile(const std::string& path) {
    std::error_code error;
    // The error_code overload turns a missing or unreadable path into false rather than an
    // exception.
    return std::filesystem::is_regular_file(support::utf8Path(path), error);
}

// The runtime registered in `folder` (found at `where`), or what is wrong with it.
Result<WebView2Runtime> registeredRuntime(const std::string& folder, const std::string& where,
                                          bool machineWide) {
    WebView2Runtime runtime{folder, versionOf(folder),
                            withoutTrailingSeparators(folder) + kLibraryInFolder, false};
    std::string about = where + " names " + folder;
    // The checks run in order (placement for machine-wide only, then version, then the library),
    // and the first failure is returned, e.g. "HKEY_LOCAL_MACHINE names X, which is not under
    // Program Files".
    if (machineWide && !underProgramFiles(folder)) {
        return fail(about + ", which is not under Program Files");
    }
    if (!versionAtLeast(runtime.version, kMinimumRuntimeVersion)) {
        return fail(about + ", version " + runtime.version + ", older than " +
                    kMinimumRuntimeVersion);
    }
    if (!isFile(runtime.library)) return fail(about + ", without " + runtime.library);
    return runtime;
}

std::string environmentVariable(const wchar_t* name) {
    // The same two-call pattern as GetFullPathNameW. An unset variable and an empty one both give
    // "".
    DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
    if (length == 0) return "";
    std::wstring value(length, L'\0');
    length = GetEnvironmentVariableW(name, value.data(), length);
    value.resize(length);
    return narrow(value);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    // For example, {"a", "b"} gives "a; b".
    for (const std::string& part : parts) out += (out.empty() ? "" : "; ") + part;
    return out;
}

// Parses up to four dot-separated numbers; false when `text` is not that.
bool parseVersion(const std::string& text, unsigned long long (&parts)[4]) {
    int count = 0;
    for (size_t at = 0;;) {
        // Reached only when a fifth part follows, e.g. "1.2.3.4.5" fails.
        if (count == 4) return false;
        size_t end = text.find('.', at);
        std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Each part holds 1 to 9 digits, so stoull cannot overflow. "1..2" and "1." fail on the
        // empty part.
        if (part.empty() || part.size() > 9 ||
            part.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        parts[count++] = std::stoull(part);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    for (int i = count; i < 4; ++i) parts[i] = 0;
    return true;
}

}  // namespace

bool versionAtLeast(const std::string& version, const std::string& minimum) {
    unsigned long long have[4], need[4];
    if (!parseVersion(version, have) || !parseVersion(minimum, need)) return false;
    for (int i = 0; i < 4; ++i) {
        if (have[i] != need[i]) return have[i] > need[i];
    }
    return true;
}

Result<WebView2Runtime> findWebView2Runtime(bool development) {
    std::vector<std::string> problems;
    if (development) {
        // A named folder skips the placement and version checks: only the library must exist.
        std::string named = environmentVariable(kFolderVariable);
        if (!named.empty()) {
            WebView2Runtime runtime{named, "", withoutTrailingSeparators(named) + kLibraryInFolder,
                                    true};
            if (isFile(runtime.library)) return runtime;
            problems.push_back("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names " + named + ", without " +
                               runtime.library);
        }
    }
    for (const wchar_t* channel : kChannels) {
        // For each channel, the 32-bit view is tried before the 64-bit one, so channel order
        // outranks view.
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            std::string folder = registeredFolder(HKEY_LOCAL_MACHINE, view, channel);
            if (folder.empty()) continue;
            auto runtime = registeredRuntime(folder, "HKEY_LOCAL_MACHINE", true);
            if (runtime) return runtime;
            problems.push_back(runtime.error());
        }
    }
    for (const wchar_t* channel : kChannels) {
        std::string folder = registeredFolder(HKEY_CURRENT_USER, 0, channel);
        if (folder.empty()) continue;
        // Release builds only report per-user registrations in the failure text.
        if (!development) {
            problems.push_back("a per-user runtime in " + folder +
                               " is not loaded: its files are writable without elevation");
            continue;
        }
        auto runtime = registeredRuntime(folder, "HKEY_CURRENT_USER", false);
        if (runtime) return runtime;
        problems.push_back(runtime.error());
    }
    // No problems means nothing was registered and no variable named a folder.
    if (problems.empty()) return fail("no WebView2 runtime is installed");
    return fail("no usable WebView2 runtime: " + joined(problems));
}

void dropWebView2Overrides() {
    std::vector<std::wstring> names;
    // The block is a run of null-terminated "name=value" strings ending with an empty string.
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) return;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
        std::wstring_view text(entry);
        // Entries such as "=C:=C:\..." name a drive's folder, not a variable.
        auto equals = text.find(L'=', 1);
        std::string name = narrow(text.substr(0, equals));
        // The match ignores case, so "WebView2_Foo" is removed too.
        if (support::startsWith(support::toLowerAscii(name), "webview2_")) {
            names.push_back(widen(name));
        }
    }
    FreeEnvironmentStringsW(block);
    // A null value deletes the variable.
    for (const std::wstring& name : names) SetEnvironmentVariableW(name.c_str(), nullptr);
}

Result<void> startWebView2Environment(
    const WebView2Runtime& runtime, const std::string& userDataFolder,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Stays loaded for the life of the process: its objects live as long.
    HMODULE library =
        LoadLibraryExW(widen(runtime.library).c_str(), nullptr,
                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) {
        // GetLastError is read straight away, before another call can overwrite it.
        return fail(support::os::errorText("cannot load " + runtime.library, GetLastError()));
    }
    FARPROC found = GetProcAddress(library, webview2::kCreateEnvironmentEntry);
    if (found == nullptr) {
        return fail(runtime.library + " has no " + webview2::kCreateEnvironmentEntry);
    }
    // The FARPROC passes through void* on its way to the entry point's function type.
    auto entry = reinterpret_cast<webview2::CreateEnvironmentEntry>(reinterpret_cast<void*>(found));
    // runtime.fixedVersion becomes 1 only for a folder named by the environment variable.
    HRESULT result =
        entry(TRUE, runtime.fixedVersion ? 1 : 0, widen(userDataFolder).c_str(), nullptr, handler);
    // A success here only means the request was accepted: the handler still gets the outcome
    // later.
    if (FAILED(result)) {
        return fail(support::os::errorText("the WebView2 runtime refused to start",
                                           static_cast<DWORD>(result)));
    }
    return {};
}

}  // namespace shell::detail
