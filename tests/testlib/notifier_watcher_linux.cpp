/*
 * Runs a minimal StatusNotifierWatcher on its own GLib main loop, on a thread started by the
 * constructor. The constructor blocks until serve() has connected, exported the object and asked
 * for the well-known name. ready_ is written before started_ is set under mu_, so ready() is
 * settled once the constructor returns. Registrations arrive in onCall on the loop thread and are
 * appended to items_ under mu_, which wakes waitForItem. onGet answers property reads from the
 * same list. The destructor quits the loop; serve() then closes the connection, and closing it
 * releases the name.
 */
#include "testlib/notifier_watcher.hpp"

namespace testing_support {

namespace {

// serve() registers the first interface of this XML, so these are the only methods and properties
// that callers see.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

}  // namespace

NotifierWatcher::NotifierWatcher(const std::string& busAddress) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this, busAddress] { serve(busAddress); });
    std::unique_lock lock(mu_);
    // The wait also ends when setup failed, because serve() sets started_ in every case; a failure
    // shows only as ready() being false.
    changed_.wait(lock, [this] { return started_; });
}

NotifierWatcher::~NotifierWatcher() {
    // Through the loop's own context, so a quit never comes before the run.
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    // The thread is joined before the unrefs because serve() uses loop_ and context_ until it
    // returns.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void NotifierWatcher::serve(const std::string& busAddress) {
    // Everything of this connection is dispatched on this thread's loop.
    g_main_context_push_thread_default(context_);
    // Connects synchronously as a client of the bus at `busAddress`. On failure bus stays null and
    // ready_ stays false, but the loop still runs so the constructor and destructor work as usual.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus != nullptr) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        // The table is static because the connection keeps a pointer to it while the object is
        // registered. It has no setter, so every property is read-only.
        static const GDBusInterfaceVTable vtable = {onCall, onGet, nullptr, {}};
        g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0],
                                          &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* reply =
            callBus(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u));
        if (reply != nullptr) {
            guint32 answer = 0;
            g_variant_get(reply, "(u)", &answer);
            ready_ = answer == 1;  // the primary owner
            g_variant_unref(reply);
        }
    }
    {
        std::lock_guard lock(mu_);
        started_ = true;
    }
    changed_.notify_all();
    // Dispatches onCall and onGet until the destructor's quit runs on this context.
    g_main_loop_run(loop_);
    if (bus != nullptr) {
        // Closing the connection takes the name away, as a watcher that ends does.
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context_);
}

void NotifierWatcher::onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* arguments,
                             GDBusMethodInvocation* invocation, gpointer self) {
    auto* watcher = static_cast<NotifierWatcher*>(self);
    if (std::string(method) == "RegisterStatusNotifierItem") {
        const gchar* service = nullptr;
        // "&s" borrows the string from `arguments`; push_back copies it into a std::string before
        // the call returns.
        g_variant_get(arguments, "(&s)", &service);
        std::lock_guard lock(watcher->mu_);
        // Each registration is appended, so duplicates are kept and items_ stays in arrival order.
        watcher->items_.push_back(service);
        watcher->changed_.notify_all();
    }
    // Every method gets an empty reply, known or not, including RegisterStatusNotifierHost.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* NotifierWatcher::onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* property, GError**, gpointer self) {
    auto* watcher = static_cast<NotifierWatcher*>(self);
    std::string name = property;
    // These answers are fixed: a host is always reported as registered, and the version is 0.
    if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (name == "ProtocolVersion") return g_variant_new_int32(0);
    std::lock_guard lock(watcher->mu_);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& item : watcher->items_) g_variant_builder_add(&items, "s", item.c_str());
    return g_variant_builder_end(&items);
}

std::string NotifierWatcher::waitForItem(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    // Returns the most recent registration, not the first one; an item that registered before this
    // call is returned at once.
    if (!changed_.wait_for(lock, timeout, [this] { return !items_.empty(); })) return "";
    return items_.back();
}

GVariant* callBus(GDBusConnection* bus, const std::string& name, const std::string& path,
                  const std::string& interface, const std::string& method, GVariant* arguments,
                  std::string* error) {
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, name.c_str(), path.c_str(), interface.c_str(), method.c_str(), arguments, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &failure);
    if (failure != nullptr) {
        // On failure the reply is null, and the message is copied out before the error is freed.
        if (error != nullptr) *error = failure->message;
        g_error_free(failure);
    }
    return reply;
}

}  // namespace testing_support
