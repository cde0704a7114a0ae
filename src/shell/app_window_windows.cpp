// The launcher's window on Windows: an app-style Edge window started with the
// shell's address and the launcher's own profile folder. Its top-level window
// is found through the process started (or, when Edge handed the start to an
// instance of the same profile that ran already, by its title among Edge's
// windows) and moved with the ordinary window calls.
#include <windows.h>
// windows.h first; initguid.h makes knownfolders.h define the folder ids here.
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/process/process.hpp"
#include "platform/registry/registry.hpp"
#include "shell/app_window.hpp"
#include "support/log.hpp"
#include "support/os/wide_windows.hpp"
#include "support/utf8_path.hpp"

namespace platform {

namespace {

constexpr const char* kAppPathsKey =
    R"(SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe)";
constexpr const char* kEdgeInFolder = R"(Microsoft\Edge\Application\msedge.exe)";
constexpr const wchar_t* kEdgeWindowClass = L"Chrome_WidgetWin_1";

bool isFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(support::utf8Path(path), error);
}

std::string environmentFolder(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value != nullptr ? support::os::narrow(value) : "";
}

std::string knownFolder(const KNOWNFOLDERID& id) {
    wchar_t* path = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK) {
        folder = support::os::narrow(path);
    }
    CoTaskMemFree(path);
    return folder;
}

std::string appPath(registry::Hive hive) {
    auto key = registry::openKey(hive, kAppPathsKey);
    if (!key) return "";
    auto path = registry::readString(*key, "");
    if (!path) return "";
    // The value may be quoted.
    std::string text = *path;
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

struct WindowSearch {
    DWORD processId = 0;
    const std::wstring* titleMark = nullptr;
    HWND found = nullptr;
};

// A shown, unowned, titled top-level window: the app window rather than one
// of the browser's hidden helper windows.
bool isMainWindow(HWND window) {
    return GetWindow(window, GW_OWNER) == nullptr && IsWindowVisible(window) &&
           GetWindowTextLengthW(window) > 0;
}

BOOL CALLBACK matchProcess(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !isMainWindow(window)) return TRUE;
    search->found = window;
    return FALSE;
}

BOOL CALLBACK matchTitle(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    wchar_t className[64] = {};
    GetClassNameW(window, className, static_cast<int>(std::size(className)));
    if (std::wstring_view(className) != kEdgeWindowClass || !isMainWindow(window)) return TRUE;
    wchar_t title[256] = {};
    GetWindowTextW(window, title, static_cast<int>(std::size(title)));
    if (std::wstring_view(title).find(*search->titleMark) == std::wstring_view::npos) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

std::vector<std::string> appWindowArguments(const AppWindowOptions& options,
                                            const std::string& url) {
    return {
        "--app=" + url,
        "--user-data-dir=" + options.profileDir,
        "--window-size=" + std::to_string(options.width) + "," + std::to_string(options.height),
        "--no-first-run",
        "--no-default-browser-check",
    };
}

std::string findEdge(bool development) {
    std::vector<std::string> paths;
    if (development) paths.push_back(appPath(registry::Hive::CurrentUser));
    paths.push_back(appPath(registry::Hive::LocalMachine));
    // Known folders come from the machine's settings, not from the environment.
    std::vector<std::string> folders = {knownFolder(FOLDERID_ProgramFilesX86),
                                        knownFolder(FOLDERID_ProgramFiles)};
    if (development) folders.push_back(environmentFolder(L"LOCALAPPDATA"));
    for (const std::string& folder : folders) {
        if (!folder.empty()) paths.push_back(folder + "\\" + kEdgeInFolder);
    }
    for (const std::string& path : paths) {
        if (isFile(path)) return path;
    }
    return "";
}

namespace {

// A job that ends its processes when the launcher ends, however it ends:
// the window must not outlive the server of its pages.
HANDLE createKillOnCloseJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

}  // namespace

struct AppWindow::State {
    AppWindowOptions options;
    std::wstring titleMark;
    support::os::OwnedHandle job{createKillOnCloseJob()};
    std::mutex mu;
    support::os::OwnedHandle process;  // under mu; the Edge process last started
    DWORD processId = 0;               // under mu
    HWND window = nullptr;             // under mu; the app window last found (it may be hidden)
    bool usesEdge = false;             // under mu; false once the default browser got the address
    bool onTop = false;                // under mu

    // Starts Edge; the caller holds mu.
    Result<void> start(const std::string& edge) {
        std::wstring commandLine = support::os::widen(
            windowsCommandLine(edge, appWindowArguments(options, options.address())));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        // Started suspended, so that it is in the job before it starts helpers.
        if (!CreateProcessW(support::os::widen(edge).c_str(), commandLine.data(), nullptr, nullptr,
                            FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup, &started)) {
            return fail(support::os::errorText("cannot start " + edge, GetLastError()));
        }
        if (job.valid() && !AssignProcessToJobObject(job.handle, started.hProcess)) {
            logf("%s",
                 support::os::errorText("[Shell] the window outlives the launcher", GetLastError())
                     .c_str());
        }
        ResumeThread(started.hThread);
        CloseHandle(started.hThread);
        process.reset(started.hProcess);
        processId = started.dwProcessId;
        window = nullptr;
        return {};
    }

    bool running() {
        return process.valid() && WaitForSingleObject(process.handle, 0) == WAIT_TIMEOUT;
    }

    // The app window, or null while it is not there (yet); the caller holds mu.
    HWND find() {
        if (window != nullptr && IsWindow(window)) return window;
        WindowSearch search;
        if (processId != 0) {
            search.processId = processId;
            EnumWindows(matchProcess, reinterpret_cast<LPARAM>(&search));
        }
        if (search.found == nullptr && !titleMark.empty()) {
            search.titleMark = &titleMark;
            EnumWindows(matchTitle, reinterpret_cast<LPARAM>(&search));
        }
        window = search.found;
        return window;
    }

    void applyTopmost(HWND target) {
        SetWindowPos(target, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }

    // Runs `act` on the app window when there is one.
    template <typename Act>
    void withWindow(Act act) {
        std::lock_guard lock(mu);
        if (!usesEdge) return;
        if (HWND found = find()) act(found);
    }
};

AppWindow::AppWindow(AppWindowOptions options) : state_(std::make_unique<State>()) {
    state_->titleMark = support::os::widen(options.titleMark);
    state_->options = std::move(options);
}

AppWindow::~AppWindow() = default;

Result<void> AppWindow::open() {
    std::string edge = findEdge();
    std::lock_guard lock(state_->mu);
    if (!edge.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(support::utf8Path(state_->options.profileDir), ignored);
        auto started = state_->start(edge);
        if (started) {
            state_->usesEdge = true;
            logf("[Shell] Opened the launcher window in %s", edge.c_str());
            return {};
        }
        logf("[Shell] %s", started.error().c_str());
    }
    state_->usesEdge = false;
    logf("[Shell] No Edge found: opening the launcher in the default browser");
    if (!state_->options.openDefault) return fail("no browser to open the launcher in");
    return state_->options.openDefault(state_->options.address());
}

void AppWindow::show() {
    std::lock_guard lock(state_->mu);
    if (!state_->usesEdge) return;
    if (HWND window = state_->find()) {
        ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
        SetForegroundWindow(window);
        state_->applyTopmost(window);
        return;
    }
    // Still coming up: it shows itself.
    if (state_->running()) return;
    // The user closed it: open it again.
    std::string edge = findEdge();
    if (edge.empty()) return;
    auto started = state_->start(edge);
    if (!started) logf("[Shell] %s", started.error().c_str());
}

void AppWindow::hide() {
    state_->withWindow([](HWND window) { ShowWindow(window, SW_HIDE); });
}

void AppWindow::minimise() {
    state_->withWindow([](HWND window) { ShowWindow(window, SW_MINIMIZE); });
}

void AppWindow::unminimise() {
    state_->withWindow([](HWND window) {
        if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    });
}

void AppWindow::setAlwaysOnTop(bool on) {
    {
        std::lock_guard lock(state_->mu);
        state_->onTop = on;
    }
    state_->withWindow([this](HWND window) { state_->applyTopmost(window); });
}

void AppWindow::close() {
    state_->withWindow([](HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); });
}

}  // namespace platform
