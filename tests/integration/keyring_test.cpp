// The data protection key in a real keyring: gnome-keyring-daemon serving the
// Secret Service on a private session bus, and the key file when none does.
// Each call runs in a process of its own (protect_probe), as the launcher does.
#include <gtest/gtest.h>

#include <filesystem>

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
        ASSERT_TRUE(keyring.ready()) << keyring.errorOutput();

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
    ASSERT_TRUE(keyring.ready()) << keyring.errorOutput();

    std::string blob = probe.seal("secret");
    ASSERT_FALSE(blob.empty());
    EXPECT_EQ(probe.open(blob), "secret");
    EXPECT_FALSE(std::filesystem::exists(probe.keyFile()));
}
