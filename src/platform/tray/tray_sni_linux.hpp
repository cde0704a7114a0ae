#pragma once
// The tray icon as a StatusNotifierItem on the session bus, for desktops that
// show those (and no XEmbed icons): the item and its menu (through
// libdbusmenu) are exported, and registered with the StatusNotifierWatcher
// whenever one is on the bus, again after it went away and came back.
// Linux only; for platform/tray_linux.cpp. UI thread only: GDBus delivers
// every call and signal through the UI thread's main loop.
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace platform::tray::sni {

// The handlers run on the UI thread and must not throw (nothing may escape
// into GDBus).
struct Item {
    std::string title;                 // the item's title and tooltip
    GdkPixbuf* icon = nullptr;         // the picture (not owned; may be null)
    GtkWidget* menu = nullptr;         // the menu exported to the host (not owned)
    std::function<void()> onActivate;  // the host's primary action (a left click)
    std::function<void()> onContextMenu;
    // Whether a watcher holds the item now; false also when there is no session bus.
    std::function<void(bool registered)> onRegistered;
};

// Exports `item` and follows the watcher until `stop`.
void start(Item item);
// Tells the host that the icon changed.
void iconChanged(GdkPixbuf* icon);
void tooltipChanged(const std::string& text);
// Withdraws the item from the bus.
void stop();

}  // namespace platform::tray::sni
