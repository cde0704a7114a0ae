// The data protection key in a real keyring: gnome-keyring-daemon serving the
// Secret Service on a private session bus, and the key file when none does.
// Each call runs in a process of its own (protect_probe), as the launcher does.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include "platform/registry/registry.hpp"
#include "support/random.hpp"
#include "testlib/launcher.hpp"
#include "testlib/session_bus.hpp"
#include "testlib/test_support.hpp"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

struct Probe {
    TempDir home;
    std::string busAddress = "unix:path=" + home.path() + "/no-bus";

    std::string keyFile() const {
        return home.path() + "/config/halvora-launcher/keys/data-protection.key";
    }
    // Runs the probe; its output, or nullopt when it failed.
    std::optional<std::string> run(const std::string& command, const std::string& argument) {
        ChildProcess probe({HALVORA_PROTECT_PROBE_PATH, command, argument},
                           {{"HOME", home.path()},
                            {"XDG_CONFIG_HOME", home.path() + "/config"},
                            {"DBUS_SESSION_BUS_ADDRESS", busAddress},
                            {"DISPLAY", std::nullopt}});
        if (probe.wait(60s) != 0) return std::nullopt;
        return probe.output();
    }
    std::string seal(const std::string& text) { return run("seal", text).value_or(""); }
    std::optional<std::string> open(const std::string& blob) { return run("open", blob); }
};

// Ends the process that serves `name` on `bus` (gnome-keyring-daemon runs on
// beside the shell that started it) and waits until the name is free.
bool endOwner(const SessionBus& bus, const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus.connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return false;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    if (pid == 0 || ::kill(static_cast<pid_t>(pid), SIGTERM) != 0) return false;
    return waitUntil([&] { return !bus.hasOwner(name); }, 10s);
}

}  // namespace

TEST(Keyring, KeyMovesIntoTheKeyringAndBlobsOfEitherKeyKeepOpening) {
    Probe probe;

    // No Secret Service: the key file of today.
    std::string beforeKeyring = probe.seal("first");
    ASSERT_FALSE(beforeKeyring.empty());
    ASSERT_TRUE(std::filesystem::exists(probe.keyFile()));

    SessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    probe.busAddress = bus.address();
    {
        KeyringDaemon keyring(bus, probe.home.path());
        ASSERT_TRUE(keyring.ready()) << keyring.describe();

        // The next seal moves the file's key into the keyring: the file goes,
        // and what it sealed still opens.
        std::string inKeyring = probe.seal("second");
        ASSERT_FALSE(inKeyring.empty());
        EXPECT_FALSE(std::filesystem::exists(probe.keyFile()));
        EXPECT_EQ(probe.open(beforeKeyring), "first");
        EXPECT_EQ(probe.open(inKeyring), "second");

        ChildProcess lookup({"secret-tool", "lookup", "purpose", "data-protection"},
                            {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
        EXPECT_EQ(lookup.wait(30s), 0);
        EXPECT_EQ(lookup.output().size(), 64u) << "the key, in hexadecimal";

        // Without the keyring the home folder alone opens nothing.
        probe.busAddress = "unix:path=" + probe.home.path() + "/no-bus";
        EXPECT_EQ(probe.open(inKeyring), std::nullopt);
        // A seal meanwhile makes a key file again ...
        std::string whileAway = probe.seal("third");
        ASSERT_FALSE(whileAway.empty());
        EXPECT_TRUE(std::filesystem::exists(probe.keyFile()));

        // ... and with the keyring back, blobs of both keys open, and new
        // ones are sealed with the keyring's key.
        probe.busAddress = bus.address();
        EXPECT_EQ(probe.open(inKeyring), "second");
        EXPECT_EQ(probe.open(whileAway), "third");
        std::string later = probe.seal("fourth");
        probe.busAddress = "unix:path=" + probe.home.path() + "/no-bus";
        EXPECT_EQ(probe.open(later), std::nullopt);
    }
}

TEST(Keyring, FreshHomeWithAKeyringWritesNoKeyFile) {
    Probe probe;
    SessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    probe.busAddress = bus.address();
    KeyringDaemon keyring(bus, probe.home.path());
    ASSERT_TRUE(keyring.ready()) << keyring.describe();

    std::string blob = probe.seal("secret");
    ASSERT_FALSE(blob.empty());
    EXPECT_EQ(probe.open(blob), "secret");
    EXPECT_FALSE(std::filesystem::exists(probe.keyFile()));
}

// A password sealed with the keyring's key, and a launcher started while no
// Secret Service answers yet: the password reads as empty for that run, and
// the saves of the run keep the stored password until the user signs in or
// out anew.
TEST(Keyring, APasswordUnreadableAtStartIsKeptUntilTheCredentialsChange) {
    namespace registry = platform::registry;
    constexpr char kKey[] = "Software\\Halvora\\Launcher";
    ASSERT_TRUE(waitForInstancePortFree(10s));
    Probe probe;
    SessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    probe.busAddress = bus.address();
    std::string sealed;
    {
        KeyringDaemon keyring(bus, probe.home.path());
        ASSERT_TRUE(keyring.ready()) << keyring.describe();
        sealed = support::fromHex(probe.seal("remembered-pw")).value_or("");
        ASSERT_FALSE(sealed.empty());
        ASSERT_TRUE(endOwner(bus, "org.freedesktop.secrets"));
    }
    // The settings store of the probe's home, as an earlier run left it.
    ScopedEnv home("HOME", probe.home.path());
    ScopedEnv config("XDG_CONFIG_HOME", probe.home.path() + "/config");
    auto storedValues = [&] {
        auto key = registry::createKey(registry::Hive::CurrentUser, kKey);
        return key ? std::make_pair(registry::readBinary(*key, "Password").valueOr("<none>"),
                                    registry::readString(*key, "Theme").valueOr("<none>"))
                   : std::make_pair(std::string("<no key>"), std::string());
    };
    {
        auto key = registry::createKey(registry::Hive::CurrentUser, kKey);
        ASSERT_TRUE(key.ok()) << key.error();
        ASSERT_TRUE(registry::writeString(*key, "Email", "ann@example.test").ok());
        ASSERT_TRUE(registry::writeBinary(*key, "Password", sealed).ok());
    }

    auto launcher = BrowserLauncher::start(launcherEnvironment(
        probe.home.path(), false, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}));
    ASSERT_NE(launcher.port, 0);
    EXPECT_EQ(launcher.call("GetSavedCredentials").second["result"],
              support::Json({{"email", "ann@example.test"}, {"password", ""}}));

    // The keyring answers late; a save of this run leaves the password as stored.
    KeyringDaemon keyring(bus, probe.home.path());
    ASSERT_TRUE(keyring.ready()) << keyring.describe();
    EXPECT_EQ(launcher.call("SetTheme", {"light"}).first, 200);
    EXPECT_EQ(storedValues(), std::make_pair(sealed, std::string("light")));
    EXPECT_EQ(probe.open(support::toHex(storedValues().first)), "remembered-pw")
        << "the next start reads it";

    // Signing out replaces it.
    EXPECT_EQ(launcher.call("Logout").first, 200);
    EXPECT_EQ(storedValues(), std::make_pair(std::string(), std::string("light")));
}
