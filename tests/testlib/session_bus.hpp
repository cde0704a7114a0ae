#pragma once
// A private D-Bus session bus for a test (dbus-daemon with no service files,
// so nothing starts on demand), a connection of the test's own to it, and a
// GNOME Keyring daemon serving the Secret Service on it.
#include <gio/gio.h>

#include <memory>
#include <string>

#include "testlib/test_support.hpp"

namespace testing_support {

class SessionBus {
public:
    SessionBus();
    ~SessionBus();  // closes the test's connection, then ends the bus
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // "unix:path=..." for DBUS_SESSION_BUS_ADDRESS; "" when the bus did not start.
    const std::string& address() const { return address_; }
    // The test's own connection (not the process's shared one: closing the
    // bus does not end the test). Null when the bus did not start.
    GDBusConnection* connection() const { return connection_; }
    bool hasOwner(const std::string& name) const;

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
    GDBusConnection* connection_ = nullptr;
};

// gnome-keyring-daemon serving the Secret Service on `bus`, its login keyring
// created and unlocked with a test password, kept under `home`.
class KeyringDaemon {
public:
    KeyringDaemon(const SessionBus& bus, const std::string& home);
    bool ready() const { return ready_; }
    // Whether the daemon still runs, and what it wrote: for a failure's message.
    std::string describe() const;

private:
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

}  // namespace testing_support
