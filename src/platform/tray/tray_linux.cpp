// Tray icon: a StatusNotifierItem on the session bus wherever a watcher holds
// it (KDE, GNOME with its app indicator extension, XFCE, waybar, ...), and
// else GTK's status icon, which embeds itself in any XEmbed system tray and
// reports both mouse buttons. The status icon is deprecated in GTK 3 but has
// no replacement inside GTK; the deprecation warnings are silenced for this
// file only.
#define GDK_DISABLE_DEPRECATION_WARNINGS
#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>

#include "platform/tray/tray.hpp"
#include "platform/tray/tray_sni_linux.hpp"
#include "support/background.hpp"
#include "support/log.hpp"

namespace platform::tray {

namespace {

struct TrayState {
    std::mutex mu;
    std::condition_variable changed;
    Dispatch dispatch;   // under mu; set by run
    bool ended = false;  // under mu; the icon is gone or was never made
    std::atomic<bool> quitting{false};
    // UI thread only.
    GtkStatusIcon* icon = nullptr;  // hidden while a watcher holds the status notifier item
    GtkWidget* menu = nullptr;
    GdkPixbuf* picture = nullptr;
    std::string tooltip;
    std::function<void()> onLeftClick;
    std::function<void()> onRightClick;
};

TrayState state;

// Runs a handler of the application; nothing escapes into GTK.
void guarded(const std::function<void()>& handler) {
    support::runGuarded("[Tray] handler", handler);
}

void markEnded() {
    std::lock_guard lock(state.mu);
    state.ended = true;
    state.changed.notify_all();
}

gboolean onButtonRelease(GtkStatusIcon*, GdkEventButton* event, gpointer) {
    if (event->button == 1) guarded(state.onLeftClick);
    if (event->button == 3) guarded(state.onRightClick);
    return TRUE;
}

void onItemActivate(GtkMenuItem*, gpointer data) {
    guarded(*static_cast<std::function<void()>*>(data));
}

void createIcon(const std::function<void()>& onReady) {
    if (state.quitting.load()) {
        markEnded();
        return;
    }
    state.icon = gtk_status_icon_new();
    // Shown once it is known that no status notifier watcher takes the icon.
    gtk_status_icon_set_visible(state.icon, FALSE);
    state.menu = gtk_menu_new();
    g_object_ref_sink(state.menu);
    g_signal_connect(state.icon, "button-release-event", G_CALLBACK(onButtonRelease), nullptr);
    guarded(onReady);
    sni::start(sni::Item{
        .title = state.tooltip,
        .icon = state.picture,
        .menu = state.menu,
        .onActivate = [] { guarded(state.onLeftClick); },
        .onContextMenu = [] { guarded(showMenu); },
        .onRegistered =
            [](bool registered) {
                if (state.icon != nullptr) gtk_status_icon_set_visible(state.icon, !registered);
            },
    });
}

void removeIcon() {
    sni::stop();
    if (state.picture != nullptr) {
        g_object_unref(state.picture);
        state.picture = nullptr;
    }
    if (state.menu != nullptr) {
        gtk_widget_destroy(state.menu);
        g_object_unref(state.menu);
        state.menu = nullptr;
    }
    if (state.icon != nullptr) {
        gtk_status_icon_set_visible(state.icon, FALSE);
        g_object_unref(state.icon);
        state.icon = nullptr;
    }
    state.onLeftClick = nullptr;
    state.onRightClick = nullptr;
    markEnded();
}

}  // namespace

void run(const Dispatch& dispatch, const std::function<void()>& onReady,
         const std::function<void()>& onExit) {
    {
        std::lock_guard lock(state.mu);
        state.dispatch = dispatch;
    }
    // A quit that came first saw no dispatch and left nothing to wait for.
    if (!state.quitting.load()) {
        dispatch([onReady] { createIcon(onReady); });
        std::unique_lock lock(state.mu);
        state.changed.wait(lock, [] { return state.ended; });
    }
    guarded(onExit);
}

bool setIcon(std::string_view iconFile) {
    if (state.icon == nullptr) return false;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool decoded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(iconFile.data()),
                                           iconFile.size(), nullptr) &&
                   gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf != nullptr) {
        gtk_status_icon_set_from_pixbuf(state.icon, pixbuf);
        if (state.picture != nullptr) g_object_unref(state.picture);
        state.picture = GDK_PIXBUF(g_object_ref(pixbuf));
        sni::iconChanged(pixbuf);
    } else if (!decoded) {
        // A loader must be closed even after a failed write.
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf != nullptr;
}

void setTooltip(const std::string& text) {
    if (state.icon == nullptr) return;
    gtk_status_icon_set_tooltip_text(state.icon, text.c_str());
    state.tooltip = text;
    sni::tooltipChanged(text);
}

void addMenuItem(const std::string& text, const std::string& tooltip,
                 std::function<void()> onClick) {
    if (state.menu == nullptr) return;
    GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
    gtk_widget_set_tooltip_text(item, tooltip.c_str());
    g_signal_connect_data(
        item, "activate", G_CALLBACK(onItemActivate), new std::function<void()>(std::move(onClick)),
        [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
        GConnectFlags(0));
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(state.menu), item);
}

void setOnLeftClick(std::function<void()> handler) {
    state.onLeftClick = std::move(handler);
}

void setOnRightClick(std::function<void()> handler) {
    state.onRightClick = std::move(handler);
}

void showMenu() {
    // Positioned from the event being handled, the click on the icon.
    if (state.menu != nullptr) gtk_menu_popup_at_pointer(GTK_MENU(state.menu), nullptr);
}

void quit() {
    if (state.quitting.exchange(true)) return;
    Dispatch dispatch;
    {
        std::lock_guard lock(state.mu);
        dispatch = state.dispatch;
    }
    if (dispatch) dispatch(removeIcon);
}

}  // namespace platform::tray
