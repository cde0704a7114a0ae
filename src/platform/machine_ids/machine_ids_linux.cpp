#include "platform/machine_ids/machine_ids.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/text.hpp"

namespace platform {

namespace {

namespace fs = std::filesystem;

// The trimmed first line of a small text file, or "" when it cannot be read.
std::string readTrimmed(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) return "";
    return std::string(support::trimSpace(line));
}

// The value of a "E:NAME=value" line in a udev database entry.
std::string udevProperty(const fs::path& entry, std::string_view name) {
    std::ifstream file(entry);
    std::string prefix = "E:" + std::string(name) + "=";
    for (std::string line; std::getline(file, line);) {
        if (support::startsWith(line, prefix)) {
            return std::string(support::trimSpace(std::string_view(line).substr(prefix.size())));
        }
    }
    return "";
}

// A disk drive as a system tool lists it: backed by a device, not an optical
// or floppy drive (loop, RAM and mapper devices have no device).
bool isDiskDrive(const fs::path& block) {
    std::string name = block.filename().string();
    std::error_code ignored;
    return fs::exists(block / "device", ignored) && !support::startsWith(name, "sr") &&
           !support::startsWith(name, "fd");
}

}  // namespace

std::string firstDiskSerial(const std::string& sysBlock, const std::string& udevData) {
    std::vector<fs::path> blocks;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(sysBlock, error))
        blocks.push_back(entry.path());
    std::sort(blocks.begin(), blocks.end());
    for (const fs::path& block : blocks) {
        if (!isDiskDrive(block)) continue;
        for (const char* file : {"device/serial", "serial"}) {
            std::string serial = readTrimmed(block / file);
            if (!serial.empty()) return serial;
        }
        std::string number = readTrimmed(block / "dev");
        if (number.empty()) return "";
        return udevProperty(fs::path(udevData) / ("b" + number), "ID_SERIAL_SHORT");
    }
    return "";
}

std::string getUUID() {
    return readTrimmed("/sys/class/dmi/id/product_uuid");
}

std::string getMachineGuid() {
    return readTrimmed("/etc/machine-id");
}

std::string getDiskSerial() {
    return firstDiskSerial("/sys/block", "/run/udev/data");
}

}  // namespace platform
