// Tray icon on Windows: Shell_NotifyIconW with a hidden window of its own that
// receives the icon's mouse messages and owns its menu. The thread that calls
// `run` is the tray's thread: it creates that window, runs its message loop
// until `quit`, and runs every handler. The menu needs a top-level window (not
// a message-only one) so that it can take the foreground and close when the
// user clicks elsewhere. When Explorer restarts, the notification area forgets
// every icon and announces itself with "TaskbarCreated": the icon is added
// again then, else a hidden launcher could only be ended from Task Manager.
#include <windows.h>
// shellapi.h after windows.h.
#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "platform/tray/tray.hpp"
#include "support/background.hpp"
#include "support/log.hpp"
#include "support/os/icon_windows.hpp"
#include "support/os/wide_windows.hpp"

namespace platform::tray {

namespace {

constexpr const wchar_t* kWindowClass = L"HalvoraLauncherTray";
constexpr UINT kIconMessage = WM_APP + 1;  // the icon's mouse messages
constexpr UINT kQuitMessage = WM_APP + 2;  // posted by quit
constexpr UINT kIconId = 1;
constexpr UINT kFirstItemId = 100;

struct MenuItem {
    std::function<void()> onClick;
};

struct TrayState {
    std::mutex mu;
    HWND window = nullptr;  // under mu; set while the message loop runs
    std::atomic<bool> quitting{false};
    // Tray thread only.
    NOTIFYICONDATAW icon{};
    bool added = false;
    HICON image = nullptr;
    HMENU menu = nullptr;
    std::vector<MenuItem> items;
    std::function<void()> onLeftClick;
    std::function<void()> onRightClick;
};

TrayState state;

// The message a new taskbar broadcasts; 0 when it cannot be registered.
UINT taskbarCreated() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

// Runs a handler of the application; nothing escapes into the window procedure.
void guarded(const std::function<void()>& handler) {
    support::runGuarded("[Tray] handler", handler);
}

void removeIcon() {
    if (state.added) Shell_NotifyIconW(NIM_DELETE, &state.icon);
    state.added = false;
    if (state.menu != nullptr) DestroyMenu(state.menu);
    state.menu = nullptr;
    if (state.image != nullptr) DestroyIcon(state.image);
    state.image = nullptr;
    state.items.clear();
    state.onLeftClick = nullptr;
    state.onRightClick = nullptr;
}

// Hands the icon, with its image and tooltip, to the notification area (or
// updates it there, when the area still knows it).
void showIcon() {
    state.added = Shell_NotifyIconW(NIM_ADD, &state.icon) != FALSE ||
                  Shell_NotifyIconW(NIM_MODIFY, &state.icon) != FALSE;
    if (!state.added) logf("[Tray] cannot add the notification icon");
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != 0 && message == taskbarCreated()) {
        if (!state.quitting.load()) showIcon();
        return 0;
    }
    switch (message) {
        case kIconMessage:
            // The mouse message sits in the low word (a version-0 icon).
            if (LOWORD(lParam) == WM_LBUTTONUP) guarded(state.onLeftClick);
            if (LOWORD(lParam) == WM_RBUTTONUP) guarded(state.onRightClick);
            return 0;
        case WM_COMMAND: {
            UINT id = LOWORD(wParam);
            if (id >= kFirstItemId && id - kFirstItemId < state.items.size()) {
                // Copied: the handler may quit the tray, which clears the list.
                std::function<void()> onClick = state.items[id - kFirstItemId].onClick;
                guarded(onClick);
            }
            return 0;
        }
        case kQuitMessage:
            removeIcon();
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

HWND createWindow() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);  // fails harmlessly when already registered
    // Never shown; the tool-window style keeps it off the taskbar.
    return CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"Halvora Launcher", WS_POPUP, 0, 0, 0,
                           0, nullptr, nullptr, instance, nullptr);
}

bool addIcon(HWND window) {
    state.icon = NOTIFYICONDATAW{};
    state.icon.cbSize = sizeof state.icon;
    state.icon.hWnd = window;
    state.icon.uID = kIconId;
    state.icon.uFlags = NIF_MESSAGE;
    state.icon.uCallbackMessage = kIconMessage;
    showIcon();
    // An elevated launcher gets the broadcast of an unelevated Explorer only
    // when it lets the message through.
    if (taskbarCreated() == 0 ||
        !ChangeWindowMessageFilterEx(window, taskbarCreated(), MSGFLT_ALLOW, nullptr)) {
        logf("[Tray] the icon will not come back after the taskbar restarts");
    }
    state.menu = CreatePopupMenu();
    return state.added;
}

void modifyIcon() {
    if (state.added) Shell_NotifyIconW(NIM_MODIFY, &state.icon);
}

}  // namespace

void run(const Dispatch&, const std::function<void()>& onReady,
         const std::function<void()>& onExit) {
    HWND window = state.quitting.load() ? nullptr : createWindow();
    if (window == nullptr && !state.quitting.load()) {
        logf("[Tray] cannot create the tray window");
    }
    if (window != nullptr) {
        addIcon(window);
        {
            std::lock_guard lock(state.mu);
            state.window = window;
        }
        // A quit between the check above and here found no window to post to.
        if (state.quitting.load()) PostMessageW(window, kQuitMessage, 0, 0);
        guarded(onReady);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        std::lock_guard lock(state.mu);
        state.window = nullptr;
    }
    guarded(onExit);
}

bool setIcon(std::string_view iconFile) {
    HICON image = support::os::iconFromFile(iconFile, GetSystemMetrics(SM_CXSMICON));
    if (image == nullptr) return false;
    if (state.image != nullptr) DestroyIcon(state.image);
    state.image = image;
    state.icon.hIcon = image;
    state.icon.uFlags |= NIF_ICON;
    modifyIcon();
    return true;
}

void setTooltip(const std::string& text) {
    std::wstring wide = support::os::widen(text);
    size_t length = std::min(wide.size(), std::size(state.icon.szTip) - 1);
    std::memcpy(state.icon.szTip, wide.data(), length * sizeof(wchar_t));
    state.icon.szTip[length] = L'\0';
    state.icon.uFlags |= NIF_TIP;
    modifyIcon();
}

// Windows menus have no per-item tooltip; the text is the item's only label.
void addMenuItem(const std::string& text, const std::string&, std::function<void()> onClick) {
    if (state.menu == nullptr) return;
    UINT id = kFirstItemId + static_cast<UINT>(state.items.size());
    if (!AppendMenuW(state.menu, MF_STRING, id, support::os::widen(text).c_str())) return;
    state.items.push_back({std::move(onClick)});
}

void setOnLeftClick(std::function<void()> handler) {
    state.onLeftClick = std::move(handler);
}

void setOnRightClick(std::function<void()> handler) {
    state.onRightClick = std::move(handler);
}

void showMenu() {
    HWND window = state.icon.hWnd;
    if (state.menu == nullptr || window == nullptr) return;
    POINT at{};
    GetCursorPos(&at);
    // The menu closes on a click elsewhere only while its owner is in front;
    // the null message afterwards lets a second opening work at once.
    SetForegroundWindow(window);
    TrackPopupMenu(state.menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, window, nullptr);
    PostMessageW(window, WM_NULL, 0, 0);
}

void quit() {
    if (state.quitting.exchange(true)) return;
    std::lock_guard lock(state.mu);
    if (state.window != nullptr) PostMessageW(state.window, kQuitMessage, 0, 0);
}

}  // namespace platform::tray
