#pragma once
// The notification-area icon: one per process, with a tooltip, a left-click
// handler and a menu of plain items opened on demand.
//
// The icon lives on the tray's thread. Linux: the UI thread of the native
// window, where `run` sets it up through the shell's dispatch. Windows: the
// thread that calls `run`, which runs the message loop of the icon's hidden
// window. The set-up operations below are for the tray's thread only, that is
// for the ready callback and the tray's own handlers. Without a tray host on
// the desktop the icon simply stays invisible.
#include <functional>
#include <string>
#include <string_view>

namespace platform::tray {

using Dispatch = std::function<void(std::function<void()> work)>;

// Creates the icon on the tray's thread, calls `onReady` there once it exists,
// and waits until `quit` has removed it; then calls `onExit` on the calling
// thread and returns. Call once per process, from a thread other than the UI
// thread (Windows ignores `dispatch`). Returns at once, without calling `onReady`, when
// the tray was already quit.
void run(const Dispatch& dispatch, const std::function<void()>& onReady,
         const std::function<void()>& onExit);

// Sets the icon from the bytes of an icon file (.ico, .png, ...); false when
// they cannot be decoded, and the icon keeps its image (Windows: .ico only).
// Tray thread only.
bool setIcon(std::string_view iconFile);
// Sets the tooltip. Tray thread only.
void setTooltip(const std::string& text);
// Appends an item to the menu; `onClick` runs on the tray thread. Tray thread
// only. Windows menus show no tooltip of an item.
void addMenuItem(const std::string& text, const std::string& tooltip,
                 std::function<void()> onClick);
// Handlers for a left and a right click, run on the tray thread when the button
// is released. Tray thread only.
void setOnLeftClick(std::function<void()> handler);
void setOnRightClick(std::function<void()> handler);
// Opens the menu at the pointer. Tray thread only (from a click handler).
void showMenu();

// Removes the icon and ends `run`. Any thread; only the first call in the
// process does anything.
void quit();

}  // namespace platform::tray
