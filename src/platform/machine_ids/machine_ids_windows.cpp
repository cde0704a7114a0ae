// The machine identifiers from wmic and the registry.
#include "platform/machine_ids/machine_ids.hpp"
#include "platform/machine_ids/tool_output_windows.hpp"
#include "platform/machine_ids/wmic_output.hpp"
#include "platform/registry/registry.hpp"

namespace platform {

namespace {

// What "wmic <args>" printed, as UTF-8; "" when it failed or cannot run.
std::string wmicOutput(const std::vector<std::string>& args) {
    auto output = runToolOutput("wmic", args);
    return output ? textFromToolOutput(*output) : "";
}

}  // namespace

std::string getUUID() {
    return uuidFromWmicOutput(wmicOutput({"csproduct", "get", "uuid"}));
}

std::string getMachineGuid() {
    namespace registry = platform::registry;
    constexpr const char* kPath = "SOFTWARE\\Microsoft\\Cryptography";
    auto key = registry::openKey(registry::Hive::LocalMachine, kPath, registry::Access::Read,
                                 registry::View::Bits64);
    if (!key) key = registry::openKey(registry::Hive::LocalMachine, kPath);
    if (!key) return "";
    return registry::readString(*key, "MachineGuid").valueOr("");
}

std::string getDiskSerial() {
    return serialFromWmicOutput(wmicOutput({"diskdrive", "get", "serialnumber"}));
}

}  // namespace platform
