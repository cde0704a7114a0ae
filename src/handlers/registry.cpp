/*
 * Helpers for the game's uninstall key under HKEY_LOCAL_MACHINE, each opening its own handle
 * through the platform registry layer, doing one operation and closing the handle before
 * returning, so no handle outlives a call. The create and write paths log before acting; the read
 * path stays silent.
 */
#include "handlers/registry.hpp"

#include "platform/registry/registry.hpp"
#include "support/log.hpp"

namespace handlers {

namespace registry = platform::registry;

// The braces and the "_is1" suffix are added here, so callers pass the bare identifier: "X" gives
// "...\Uninstall\{X}_is1".
std::string uninstallKeyPath(const std::string& applicationId) {
    return R"(SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\{)" + applicationId +
           "}_is1";
}

Result<void> createRegistryKey(const std::string& path) {
    logf("[Registry] Creating/Opening key: %s", path.c_str());
    // Setting values and creating subkeys is all the session start does.
    auto key = registry::createKey(registry::Hive::LocalMachine, path, registry::View::Default,
                                   registry::CreateRights::SetValues);
    if (!key) return fail(key.error());
    // Closed at once because the caller only needs the key to exist; each later write reopens it
    // with write access.
    registry::closeKey(*key);
    return {};
}

Result<std::string> getRegistryValue(const std::string& path, const std::string& name) {
    auto key = registry::openKey(registry::Hive::LocalMachine, path, registry::Access::Read);
    if (!key) return fail(key.error());
    auto text = registry::readString(*key, name);
    // Closed before the read's outcome is returned, whether the read succeeded or failed.
    registry::closeKey(*key);
    return text;
}

Result<void> setRegistryValue(const std::string& path, const std::string& name,
                              const std::string& text) {
    logf("[Registry] Setting value %s = %s in key %s", name.c_str(), text.c_str(), path.c_str());
    auto key = registry::openKey(registry::Hive::LocalMachine, path, registry::Access::Write);
    if (!key) return fail(key.error());
    auto written = registry::writeString(*key, name, text);
    registry::closeKey(*key);
    return written;
}

}  // namespace handlers
