// The machine identifiers from WMI and the registry. WMI is asked through COM
// first; wmic, gone from Windows 11 24H2 on, is the path of older systems
// where WMI cannot be asked that way.
#include "platform/machine_ids/machine_ids.hpp"
#include "platform/machine_ids/tool_output_windows.hpp"
#include "platform/machine_ids/wmi_windows.hpp"
#include "platform/machine_ids/wmic_output.hpp"
#include "platform/registry/registry.hpp"

namespace platform {

std::string getUUID() {
    if (auto value = wmiFirstValue(L"Win32_ComputerSystemProduct", L"UUID")) {
        return uuidFromValue(*value);
    }
    return uuidFromWmicOutput(wmicOutput({"csproduct", "get", "uuid"}).valueOr(""));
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
    if (auto value = wmiFirstValue(L"Win32_DiskDrive", L"SerialNumber")) {
        return serialFromValue(*value);
    }
    return serialFromWmicOutput(wmicOutput({"diskdrive", "get", "serialnumber"}).valueOr(""));
}

}  // namespace platform
