/*
 * Publishes the tray icon as a StatusNotifierItem on the session bus, driven by one global `State`
 * that exists between `start` and `stop`. `start` asks for the session bus asynchronously. `onBus`
 * keeps the connection, and `exportItem` registers the item object, builds the dbusmenu tree and
 * requests a per-process bus name. Getting or losing that name starts watching the watcher, which
 * is sent `RegisterStatusNotifierItem` each time it appears. Replies and disappearances reach the
 * application through `onRegistered`, and `stop` cancels what is pending and releases everything.
 */
#include "platform/tray/tray_sni_linux.hpp"

#include <libdbusmenu-glib/server.h>
#include <libdbusmenu-gtk/parser.h>
#include <unistd.h>

#include "support/log.hpp"

namespace platform::tray::sni {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Only the first interface of this XML is registered; every property is read-only and answered by
// `getProperty`, and every method goes to `callMethod`.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Holds its own reference on `item.icon`, plus the bus, the cancellable and the GDBus ids; a zero
// id means that step has not happened yet.
struct State {
    Item item;
    // The same cancellable also aborts `RegisterStatusNotifierItem` calls still in flight.
    GCancellable* cancel = nullptr;  // the pending bus connection
    GDBusConnection* bus = nullptr;
    // Stays 0 until `exportItem` succeeds; `emitSignal` uses it to know the object exists.
    guint objectId = 0;
    guint ownId = 0;
    guint watchId = 0;
    DbusmenuServer* menuServer = nullptr;
    // Set only once, by the first `watchWatcher`, and sent with every registration.
    std::string serviceName;  // the name the watcher is given
};

// Every GDBus callback is given null user data, so they all reach the item through this pointer.
State* state = nullptr;  // while started

// Replies can arrive after `stop`, so a null `state` silently drops the report.
void reportRegistered(bool registered) {
    if (state != nullptr && state->item.onRegistered) state->item.onRegistered(registered);
}

// The icon as the protocol wants it: ARGB32 pixels in network byte order.
GVariant* pixmaps(GdkPixbuf* icon) {
    // A null icon yields an empty array, which the host treats as no picture.
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (icon != nullptr) {
        // Returns a new pixbuf with an alpha channel, so every pixel below is 4 bytes, and it must
        // be unreffed.
        GdkPixbuf* rgba = gdk_pixbuf_add_alpha(icon, FALSE, 0, 0, 0);
        int width = gdk_pixbuf_get_width(rgba);
        int height = gdk_pixbuf_get_height(rgba);
        int stride = gdk_pixbuf_get_rowstride(rgba);
        const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
        GByteArray* argb = g_byte_array_sized_new(static_cast<guint>(width * height * 4));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Rows are addressed by stride, which can exceed width*4 because of padding.
                const guchar* p = pixels + y * stride + x * 4;
                // RGBA to ARGB: bytes (10,20,30,255) become (255,10,20,30).
                guchar pixel[4] = {p[3], p[0], p[1], p[2]};
                g_byte_array_append(argb, pixel, 4);
            }
        }
        GBytes* bytes = g_byte_array_free_to_bytes(argb);
        g_variant_builder_add(&list, "(ii@ay)", width, height,
                              g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE));
        g_bytes_unref(bytes);
        g_object_unref(rgba);
    }
    return g_variant_builder_end(&list);
}

GVariant* emptyPixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// Category, Id, Status and WindowId are fixed; Title and the ToolTip's title both come from
// `item.title`, and IconPixmap is rebuilt from the current icon on every read.
GVariant* getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                      GError**, gpointer) {
    const Item& item = state->item;
    std::string_view property = name;
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string("halvora-launcher");
    if (property == "Title") return g_variant_new_string(item.title.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    if (property == "IconPixmap") return pixmaps(item.icon);
    if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") {
        return emptyPixmaps();
    }
    if (property == "ToolTip") {
        // Tooltip struct: empty icon name, no pixmaps, the title, empty description.
        return g_variant_new("(s@a(iiay)ss)", "", emptyPixmaps(), item.title.c_str(), "");
    }
    if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (property == "Menu") return g_variant_new_object_path(kMenuPath);
    // The icon names and the theme path: none, the picture is in IconPixmap.
    return g_variant_new_string("");
}

// The call is answered before the handler runs, so the host gets its reply at once.
// SecondaryActivate and Scroll are acknowledged and otherwise ignored.
void callMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                GVariant*, GDBusMethodInvocation* invocation, gpointer) {
    std::string_view name = method;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Activate" && state->item.onActivate) state->item.onActivate();
    if (name == "ContextMenu" && state->item.onContextMenu) state->item.onContextMenu();
}

// No set-property handler: the introspection declares nothing writable.
const GDBusInterfaceVTable kVTable = {callMethod, getProperty, nullptr, {}};

// Does nothing before the object is exported. The signals carry no arguments, so the host reads
// the properties again afterwards.
void emitSignal(const char* name) {
    if (state == nullptr || state->bus == nullptr || state->objectId == 0) return;
    g_dbus_connection_emit_signal(state->bus, nullptr, kItemPath, kItemInterface, name, nullptr,
                                  nullptr);
}

// Runs for each registration attempt; a cancelled call comes from `stop` and is neither logged nor
// reported.
void onRegisterReply(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) g_variant_unref(reply);
    // The item may have been stopped meanwhile: then `state` is another one or none.
    if (error != nullptr) {
        bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (!cancelled) logf("[Tray] Status notifier watcher refused the icon: %s", error->message);
        g_error_free(error);
        if (!cancelled) reportRegistered(false);
        return;
    }
    reportRegistered(true);
}

// Fires on every appearance of the watcher, including a return after it vanished, so the item is
// registered again each time.
void onWatcherAppeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer) {
    g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem",
                           g_variant_new("(s)", state->serviceName.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, state->cancel, onRegisterReply, nullptr);
}

// GDBus also calls this at the start of the watch when no watcher owns the name, so the
// application hears "false" right away.
void onWatcherVanished(GDBusConnection*, const gchar*, gpointer) {
    reportRegistered(false);
}

// Follows the watcher once the item has its bus name (or could not get it:
// then the watcher is given the connection's unique name).
void watchWatcher(const char* serviceName) {
    // The name can be acquired and later lost, so both callbacks can arrive; only the first sets
    // the service name and starts the watch.
    if (state->watchId != 0) return;
    state->serviceName = serviceName;
    state->watchId =
        g_bus_watch_name_on_connection(state->bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       onWatcherAppeared, onWatcherVanished, nullptr, nullptr);
}

void onNameAcquired(GDBusConnection*, const gchar* name, gpointer) {
    watchWatcher(name);
}

// A null connection means it closed; with no connection there is no name to give the watcher.
void onNameLost(GDBusConnection* bus, const gchar*, gpointer) {
    if (bus != nullptr) watchWatcher(g_dbus_connection_get_unique_name(bus));
}

// The object is registered before the name is requested, so a watcher reacting to the name already
// finds the item at its path.
void exportItem() {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (node != nullptr) {
        state->objectId = g_dbus_connection_register_object(
            state->bus, kItemPath, node->interfaces[0], &kVTable, nullptr, nullptr, &error);
        g_dbus_node_info_unref(node);
    }
    // Also reached when the XML fails to parse, since `objectId` is then still 0.
    if (state->objectId == 0) {
        logf("[Tray] Cannot export the status notifier item: %s",
             error != nullptr ? error->message : "");
        if (error != nullptr) g_error_free(error);
        reportRegistered(false);
        return;
    }
    // Without a GTK menu no dbusmenu server is created, although the Menu property still names the
    // path.
    if (state->item.menu != nullptr) {
        state->menuServer = dbusmenu_server_new(kMenuPath);
        DbusmenuMenuitem* root = dbusmenu_gtk_parse_menu_structure(state->item.menu);
        dbusmenu_server_set_root(state->menuServer, root);
        g_object_unref(root);
    }
    // With process id 4321 this is "org.kde.StatusNotifierItem-4321-1".
    std::string name =
        "org.kde.StatusNotifierItem-" + std::to_string(static_cast<long>(getpid())) + "-1";
    // DO_NOT_QUEUE makes a taken name fail at once through `onNameLost`, which falls back to the
    // unique name.
    state->ownId =
        g_bus_own_name_on_connection(state->bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                     onNameAcquired, onNameLost, nullptr, nullptr);
}

void onBus(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (state == nullptr) {  // stopped meanwhile
        if (bus != nullptr) g_object_unref(bus);
        if (error != nullptr) g_error_free(error);
        return;
    }
    if (bus == nullptr) {
        // Cancellation means `stop` ran, so only other failures are logged and reported.
        bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (!cancelled) {
            logf("[Tray] No session bus, the status notifier item is off: %s", error->message);
        }
        g_error_free(error);
        if (!cancelled) reportRegistered(false);
        return;
    }
    state->bus = bus;
    exportItem();
}

}  // namespace

// A second `start` while running is ignored. The icon gets its own reference, released by
// `iconChanged` or `stop`, so the caller's pixbuf may go away. Returns before anything is
// exported.
void start(Item item) {
    if (state != nullptr) return;
    state = new State();
    state->item = std::move(item);
    if (state->item.icon != nullptr) g_object_ref(state->item.icon);
    state->cancel = g_cancellable_new();
    g_bus_get(G_BUS_TYPE_SESSION, state->cancel, onBus, nullptr);
}

void iconChanged(GdkPixbuf* icon) {
    if (state == nullptr) return;
    // Referencing the new icon before unreffing the old keeps the same pixbuf alive when it is
    // passed in again.
    if (icon != nullptr) g_object_ref(icon);
    if (state->item.icon != nullptr) g_object_unref(state->item.icon);
    state->item.icon = icon;
    emitSignal("NewIcon");
}

void tooltipChanged(const std::string& text) {
    if (state == nullptr) return;
    // The title is also the tooltip text, so both changes are signalled.
    state->item.title = text;
    emitSignal("NewToolTip");
    emitSignal("NewTitle");
}

void stop() {
    if (state == nullptr) return;
    // Cancelled first, so a pending bus request or registration ends with a cancelled error that
    // is not reported.
    g_cancellable_cancel(state->cancel);
    if (state->watchId != 0) g_bus_unwatch_name(state->watchId);
    if (state->ownId != 0) g_bus_unown_name(state->ownId);
    if (state->menuServer != nullptr) g_object_unref(state->menuServer);
    // Unregistered while the connection reference is still held, which the next line drops.
    if (state->objectId != 0) g_dbus_connection_unregister_object(state->bus, state->objectId);
    if (state->bus != nullptr) g_object_unref(state->bus);
    if (state->item.icon != nullptr) g_object_unref(state->item.icon);
    g_object_unref(state->cancel);
    delete state;
    // Callbacks that still arrive see no state and return.
    state = nullptr;
}

}  // namespace platform::tray::sni
