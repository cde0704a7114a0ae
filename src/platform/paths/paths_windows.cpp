#include "platform/paths/paths.hpp"

#include <windows.h>
// windows.h first: shlobj.h needs its types.
#include <shlobj.h>

#include "support/os/wide_windows.hpp"
#include "support/random.hpp"

namespace platform {

namespace {

using support::os::narrow;
using support::os::widen;

// A known folder followed by "\Halvora Launcher"; "" when the system has none.
std::string launcherFolderIn(REFKNOWNFOLDERID folder) {
    wchar_t* path = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(folder, KF_FLAG_DEFAULT, nullptr, &path))) {
        out = narrow(path) + "\\Halvora Launcher";
    }
    CoTaskMemFree(path);
    return out;
}

}  // namespace

std::string executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return "";
        if (length < path.size()) return narrow(std::wstring_view(path.data(), length));
        path.resize(path.size() * 2);  // cut short: try a larger buffer
    }
}

std::string executableDir() {
    std::string path = executablePath();
    size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? "" : path.substr(0, separator);
}

std::string workingDir() {
    DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return "";
    std::wstring path(length, L'\0');
    length = GetCurrentDirectoryW(length, path.data());
    return length == 0 ? "" : narrow(std::wstring_view(path.data(), length));
}

std::string userDataDir() {
    return launcherFolderIn(FOLDERID_LocalAppData);
}

std::string userConfigDir() {
    return launcherFolderIn(FOLDERID_RoamingAppData);
}

bool isWritableDir(const std::string& path) {
    // Access lists decide, so ask the file system itself: create a file and
    // have it deleted when its handle closes.
    auto suffix = support::randomHex(8);
    if (!suffix) return false;
    std::wstring probe = widen(path + "\\.write-probe-" + *suffix);
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

}  // namespace platform
