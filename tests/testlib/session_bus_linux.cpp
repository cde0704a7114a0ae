/*
 * Starts a private dbus-daemon from a generated config that listens on a socket in the bus's own
 * temporary folder, then retries a direct connection until it authenticates. The address is stored
 * only once that connection exists, so an empty address and a null connection both mean the bus
 * never answered. hasOwner asks the bus daemon itself through NameHasOwner. KeyringDaemon needs a
 * started SessionBus: it passes the bus address to its child and polls hasOwner until the Secret
 * Service name is claimed.
 */
#include "testlib/session_bus.hpp"

#include <filesystem>

namespace testing_support {

using namespace std::chrono_literals;

SessionBus::SessionBus() {
    std::string socket = dir_.file("bus");
    // The policy lets any connection own any name and send to any destination, so the keyring
    // daemon can claim its name with no further rules.
    writeFile(dir_.file("bus.conf"),
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:path=" +
                  socket +
                  "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                  "<allow own=\"*\"/></policy></busconfig>\n");
    // --nofork keeps dbus-daemon as the direct child, so destroying daemon_ ends the bus itself;
    // daemon_ is declared after dir_, so it goes before the folder holding its socket and config.
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "dbus-daemon", "--nofork", "--config-file=" + dir_.file("bus.conf")});
    std::string address = "unix:path=" + socket;
    // The socket file appears when the daemon binds, a moment before it
    // listens: connect until it answers.
    waitUntil(
        [&] {
            GError* error = nullptr;
            // Each failed attempt sets error, which is freed before the next try 20 ms later, for
            // up to 10 s. MESSAGE_BUS_CONNECTION makes the connection register with the bus, which
            // it needs to call the bus daemon.
            connection_ = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            if (error != nullptr) g_error_free(error);
            return connection_ != nullptr;
        },
        10s);
    if (connection_ != nullptr) address_ = address;
}

// The body runs before the members are destroyed, so the connection is closed while the bus still
// runs and daemon_ is killed only afterwards.
SessionBus::~SessionBus() {
    if (connection_ != nullptr) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
}

bool SessionBus::hasOwner(const std::string& name) const {
    if (connection_ == nullptr) return false;
    // The expected reply type "(b)" makes any other reply count as a failure; the call waits at
    // most 5000 ms.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    // A timeout or error reply is reported as "not owned", the same as a free name.
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

KeyringDaemon::KeyringDaemon(const SessionBus& bus, const std::string& home) {
    // The runtime folder is made owner-only (0700) before the daemon starts and uses it as
    // XDG_RUNTIME_DIR.
    std::filesystem::create_directories(home + "/keyring-runtime");
    std::filesystem::permissions(home + "/keyring-runtime", std::filesystem::perms::owner_all);
    // --unlock reads the login keyring's password from standard input; the
    // keyring is created with it on first use.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"sh", "-c",
                                 "printf test-password | exec gnome-keyring-daemon --foreground "
                                 "--unlock --components=secrets"},
        std::map<std::string, std::optional<std::string>>{
            {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
            {"HOME", home},
            {"XDG_DATA_HOME", home + "/keyring-data"},
            {"XDG_RUNTIME_DIR", home + "/keyring-runtime"}});
    // When the name never gains an owner within 20 s, ready_ stays false and describe() gives the
    // daemon's state and output for the message.
    ready_ = waitUntil([&] { return bus.hasOwner("org.freedesktop.secrets"); }, 20s);
}

std::string KeyringDaemon::describe() const {
    std::string state = process_->running() ? "running" : "ended";
    return "gnome-keyring-daemon " + state + "; stdout: " + process_->output() +
           "; stderr: " + process_->errorOutput();
}

}  // namespace testing_support
