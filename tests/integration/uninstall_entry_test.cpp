#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/self_update/uninstall_entry.hpp"
#include "platform/registry/registry.hpp"
#include "testlib/stderr_capture.hpp"
#include "testlib/test_support.hpp"

namespace registry = platform::registry;

namespace {

// The entry as the installer writes it, as far as the launcher reads it.
void writeEntry(const std::string& location, const std::string& version) {
    auto key = registry::createKey(registry::Hive::LocalMachine,
                                   app::self_update::kUninstallEntryKey, registry::View::Bits64);
    ASSERT_TRUE(key.ok()) << key.error();
    ASSERT_TRUE(registry::writeValues(*key, {{"InstallLocation", registry::stringValue(location)},
                                             {"DisplayVersion", registry::stringValue(version)}})
                    .ok());
}

std::string displayVersion() {
    auto key = registry::openKey(registry::Hive::LocalMachine, app::self_update::kUninstallEntryKey,
                                 registry::Access::Read, registry::View::Bits64);
    if (!key) return "(no entry)";
    return registry::readString(*key, "DisplayVersion").valueOr("(no value)");
}

}  // namespace

// Only an entry that names the launcher's own folder gets the running version
// (an installed launcher after a self-update), not one of a copy run from
// elsewhere; an entry that is already right is left alone.
TEST(UninstallEntry, TakesTheRunningVersionOnlyWhenItNamesTheLaunchersFolder) {
    testing_support::IsolatedHome home;
    testing_support::TempDir installed;
    testing_support::TempDir elsewhere;
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    struct Case {
        const char* name;
        std::string location, before, after;
    };
    const Case cases[] = {
        {"stale version", installed.path(), "1.1.5", "1.2.0"},
        {"folder with a trailing separator", installed.path() + separator, "1.0.0", "1.2.0"},
        {"another folder", elsewhere.path(), "1.1.5", "1.1.5"},
        {"already right", installed.path(), "1.2.0", "1.2.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeEntry(c.location, c.before);
        testing_support::StderrCapture log;
        app::self_update::refreshUninstallEntry(installed.path(), "1.2.0");
        EXPECT_EQ(displayVersion(), c.after);
        bool logged =
            log.text().find("Uninstall entry now shows version 1.2.0") != std::string::npos;
        EXPECT_EQ(logged, c.after != c.before);
    }
}
