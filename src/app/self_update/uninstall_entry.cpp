#include "app/self_update/uninstall_entry.hpp"

#include <filesystem>
#include <system_error>

#include "platform/registry/registry.hpp"
#include "support/log.hpp"
#include "support/utf8_path.hpp"

namespace app::self_update {

namespace {

namespace registry = platform::registry;

// A folder's path without its trailing separator, which the Windows C
// runtime's stat refuses.
std::filesystem::path folderPath(const std::string& text) {
    std::filesystem::path path = support::utf8Path(text);
    return path.has_filename() || !path.has_relative_path() ? path : path.parent_path();
}

// Whether both name the same existing folder, whatever their case, short
// names or trailing separators.
bool sameFolder(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code error;
    return std::filesystem::equivalent(folderPath(a), folderPath(b), error);
}

}  // namespace

void refreshUninstallEntry(const std::string& exeDir, const std::string& version) {
    auto key = registry::openKey(registry::Hive::LocalMachine, kUninstallEntryKey,
                                 registry::Access::Write, registry::View::Bits64);
    if (!key) return;
    auto location = registry::readString(*key, "InstallLocation");
    if (!location || !sameFolder(*location, exeDir)) return;
    auto shown = registry::readString(*key, "DisplayVersion");
    if (shown && *shown == version) return;
    auto written = registry::writeString(*key, "DisplayVersion", version);
    if (!written) {
        logf("[Launcher] Cannot write the version into the uninstall entry: %s",
             written.error().c_str());
        return;
    }
    logf("[Launcher] Uninstall entry now shows version %s", version.c_str());
}

}  // namespace app::self_update
