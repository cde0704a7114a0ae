#pragma once
// The three machine identifiers the device identity is derived from. Each is
// empty when it cannot be obtained; none reports an error. Callable from any
// thread; they read files (or run system tools) and keep no state.
#include <string>

namespace platform {

// The machine's product UUID (Linux: the DMI product UUID, readable by root).
std::string getUUID();
// The installation's identifier (Linux: /etc/machine-id).
std::string getMachineGuid();
// The serial number of the first disk drive (Linux: from sysfs or udev).
std::string getDiskSerial();

// The serial of the first physical disk listed under `sysBlock` (a folder
// laid out like /sys/block) in name order, looking into `udevData` (like
// /run/udev/data) when sysfs has none; empty when that disk has no serial.
std::string firstDiskSerial(const std::string& sysBlock, const std::string& udevData);

}  // namespace platform
