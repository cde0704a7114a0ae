// Finding the WebView2 runtime in the Wine prefix's registry and folders: only
// a machine-wide runtime under Program Files counts in a release build; a
// per-user runtime and the folder variable only in a development build.
#include <windows.h>
// windows.h first.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <filesystem>
#include <optional>

#include "shell/webview2_runtime_windows.hpp"
#include "support/os/wide_windows.hpp"
#include "support/utf8_path.hpp"
#include "testlib/test_support.hpp"

using shell::detail::findWebView2Runtime;
using testing_support::ScopedEnv;

namespace {

// Registry key under which the runtime's folder is stored as the EBWebView string value; the tests
// write the same key in each hive and view they register.
constexpr const wchar_t* kRuntimeKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// SHGetKnownFolderPath allocates the wide path, which is converted to UTF-8 by narrow and then
// released with CoTaskMemFree, so the caller gets an owned std::string.
std::string knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    SHGetKnownFolderPath(id, 0, nullptr, &path);
    std::string out = support::os::narrow(path);
    CoTaskMemFree(path);
    return out;
}

// A version folder holding the runtime's library (an empty file will do).
std::string runtimeFolder(const std::string& parent, const std::string& version) {
    // The last path component is the version, which the test later compares with the finder's
    // reported version. create_directories accepts an existing tree, so the same version folder
    // can be made again in later cases.
    std::string folder = parent + "\\" + version;
    std::string x64 = folder + "\\EBWebView\\x64";
    std::filesystem::create_directories(support::utf8Path(x64));
    testing_support::writeFile(x64 + "\\EmbeddedBrowserWebView.dll", "");
    return folder;
}

// Registers `folder` as the runtime in `hive` and `view` for the scope.
class Registration {
public:
    // The view flag selects the 32-bit or 64-bit registry view on the machine hive. The value's
    // byte size counts the terminating null: a folder of 20 characters is written as 42 bytes.
    Registration(HKEY hive, REGSAM view, const std::string& folder) : hive_(hive), view_(view) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(hive, kRuntimeKey, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        std::wstring value = support::os::widen(folder);
        RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    // Deletes only the key in the same view, so each case's registrations disappear when its
    // optional is reset at the end of the loop iteration, before the next case registers.
    ~Registration() { RegDeleteKeyExW(hive_, kRuntimeKey, view_, 0); }

private:
    HKEY hive_;
    REGSAM view_;
};

// One row of the table; trailing fields have defaults, so a row may stop after `found`.
struct Case {
    const char* name;
    // Where each registration points, relative to the case's folders; "" for none.
    const char* machine32 = "";
    const char* machine64 = "";
    const char* user = "";
    const char* variable = "";
    // Passed straight to findWebView2Runtime to choose the development-build rules.
    bool development = false;
    // The folder found (same notation), or "" when none is; `problem` then
    // appears in the reason.
    const char* found = "";
    const char* problem = "";
};

}  // namespace

// Machine-wide runtimes go into a subfolder of the real Program Files (x86), removed at the end.
// Per-user ones go into a temporary folder that stands for the user's local data.
TEST(WebView2RuntimeWindows, FindsOnlyWhatAnElevatedLauncherMayLoad) {
    testing_support::TempDir scratch;
    std::string programFiles = knownFolder(FOLDERID_ProgramFilesX86) + "\\Halvora Runtime Test";
    std::string localData = scratch.path() + "\\AppData\\Local\\Microsoft\\EdgeWebView";
    // Notation of the table: P: under Program Files, U: in the user's folders.
    auto resolve = [&](std::string text) -> std::string {
        // rfind at position 0 is a prefix test. "P:120.0.2210.91" creates
        // programFiles\120.0.2210.91 with its empty library and returns that folder; "" or a plain
        // path is returned unchanged and nothing is created.
        if (text.rfind("P:", 0) == 0) return runtimeFolder(programFiles, text.substr(2));
        if (text.rfind("U:", 0) == 0) return runtimeFolder(localData, text.substr(2));
        return text;
    };
    // Rows follow the field order of Case. "Machine-wide beats per-user" registers version 119
    // machine-wide and 120 per-user, so the choice is by location, not by version. The ".." row
    // yields a path that starts with the Program Files prefix but leads out of it. The "library
    // missing" path is never created.
    const Case cases[] = {
        {"machine-wide runtime", "P:120.0.2210.91", "", "", "", false, "P:120.0.2210.91"},
        {"registered in the 64-bit view", "", "P:121.0.2277.83", "", "", false, "P:121.0.2277.83"},
        {"no runtime", "", "", "", "", false, "", "no WebView2 runtime is installed"},
        {"per-user runtime in a release build", "", "", "U:120.0.2210.91", "", false, "",
         "is not loaded: its files are writable without elevation"},
        {"per-user runtime in a development build", "", "", "U:120.0.2210.91", "", true,
         "U:120.0.2210.91"},
        {"machine-wide beats per-user", "P:119.0.2151.97", "", "U:120.0.2210.91", "", true,
         "P:119.0.2151.97"},
        {"version below the minimum", "P:85.0.564.40", "", "", "", false, "",
         "older than 86.0.616.0"},
        {"machine-wide registration outside Program Files", "U:120.0.2210.91", "", "", "", true, "",
         "not under Program Files"},
        {"Program Files left through ..", "P:..\\..\\Users\\Public\\120.0.2210.91", "", "", "",
         true, "", "not under Program Files"},
        {"library missing", "C:\\Program Files (x86)\\Nowhere\\120.0.2210.91", "", "", "", false,
         "", "without"},
        {"folder variable in a development build", "P:120.0.2210.91", "", "", "U:fixed", true,
         "U:fixed"},
        {"folder variable in a release build", "", "", "", "U:fixed", false, "",
         "no WebView2 runtime is installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Folders are created per case, before any registration points at them.
        std::string machine32 = resolve(c.machine32), machine64 = resolve(c.machine64);
        std::string user = resolve(c.user), variable = resolve(c.variable);
        // Only non-empty entries are registered; the optionals and the ScopedEnv live for one
        // iteration, so no registration leaks into the next case.
        std::optional<Registration> r32, r64, ru;
        if (!machine32.empty()) r32.emplace(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, machine32);
        if (!machine64.empty()) r64.emplace(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, machine64);
        // View 0 is passed for the user hive, so no WOW64 view flag is added.
        if (!user.empty()) ru.emplace(HKEY_CURRENT_USER, 0, user);
        ScopedEnv named("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                        variable.empty() ? std::nullopt : std::optional(variable));

        auto runtime = findWebView2Runtime(c.development);
        // Resolving again creates the same folder and rewrites its empty library, giving the same
        // string that was registered.
        std::string expected = resolve(c.found);
        if (expected.empty()) {
            // The streamed folder is evaluated only when the assertion fails, that is, when a
            // runtime was returned, so the dereference is valid there.
            ASSERT_FALSE(runtime) << runtime->folder;
            // `problem` only has to be a substring of the reason; the "library missing" row, for
            // example, checks just for "without".
            EXPECT_NE(runtime.error().find(c.problem), std::string::npos) << runtime.error();
        } else {
            // runtime.error() is evaluated only when no runtime was returned.
            ASSERT_TRUE(runtime) << runtime.error();
            EXPECT_EQ(runtime->folder, expected);
            EXPECT_EQ(runtime->library, expected + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
            // A result taken from the folder variable carries no version to check, because its
            // folder "fixed" names none. Otherwise the version is the last component:
            // "...\120.0.2210.91" gives "120.0.2210.91".
            bool fixed = !variable.empty() && expected == variable;
            EXPECT_EQ(runtime->fixedVersion, fixed);
            if (!fixed) {
                EXPECT_EQ(runtime->version, expected.substr(expected.rfind('\\') + 1));
            }
        }
    }
    // The error_code overload keeps a failed cleanup from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(support::utf8Path(programFiles), ignored);
}

TEST(WebView2RuntimeWindows, VersionsCompareNumberByNumber) {
    const std::pair<const char*, bool> cases[] = {
        {"86.0.616.0", true}, {"86.0.615.99", false},     {"120.0.2210.91", true},
        {"86.1", true},       {"9.0.616.0", false},       {"86.0.616.0.1", false},
        {"86..616.0", false}, {"86.0.616.0 beta", false}, {"", false},
    };
    // Each version is checked against the minimum, which the runtime test's message shows as
    // 86.0.616.0.
    for (const auto& [version, atLeast] : cases) {
        EXPECT_EQ(shell::detail::versionAtLeast(version, shell::detail::kMinimumRuntimeVersion),
                  atLeast)
            << version;
    }
}

// The user-data variable is set in lower case but checked in upper case. Windows environment names
// ignore case, so the removal must catch any spelling; an unrelated variable must survive.
TEST(WebView2RuntimeWindows, ReleaseBuildsDropTheRuntimesVariables) {
    ScopedEnv arguments("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--remote-debugging-port=9222");
    ScopedEnv folder("webview2_user_data_folder", "C:\\Users\\Public\\profile");
    ScopedEnv other("HALVORA_KEEP_ME", "1");
    // Acts on this process's environment, which the checks below read back.
    shell::detail::dropWebView2Overrides();
    EXPECT_EQ(GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", nullptr, 0), 0u);
    EXPECT_EQ(GetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", nullptr, 0), 0u);
    EXPECT_GT(GetEnvironmentVariableW(L"HALVORA_KEEP_ME", nullptr, 0), 0u);
}
