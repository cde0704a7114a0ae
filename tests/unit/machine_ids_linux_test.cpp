// The first disk's serial, read from sysfs and udev's data as Linux lays
// them out.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/machine_ids/machine_ids.hpp"
#include "testlib/test_support.hpp"

using testing_support::writeFile;

TEST(MachineIds, FirstDiskSerialSkipsVirtualDevicesAndAsksUdevLast) {
    testing_support::TempDir root;
    std::string block = root.file("block"), udev = root.file("udev");
    // Makes a block entry with a device folder and a dev file holding major:minor, the key that
    // names udev's data file, such as b8:0.
    auto device = [&](const std::string& name, const std::string& dev) {
        std::filesystem::create_directories(block + "/" + name + "/device");
        writeFile(block + "/" + name + "/dev", dev + "\n");
    };
    std::filesystem::create_directories(block + "/loop0");  // no device: skipped
    std::filesystem::create_directories(udev);
    device("sr0", "11:0");
    writeFile(block + "/sr0/device/serial", "OPTICAL\n");
    device("sda", "8:0");
    writeFile(udev + "/b8:0", "S:disk/by-id/x\nE:ID_SERIAL=Disk_WD-1\nE:ID_SERIAL_SHORT=WD-1 \n");
    device("sdb", "8:16");
    writeFile(block + "/sdb/device/serial", "SECOND\n");
    // sda has no serial file, so its serial comes from udev's ID_SERIAL_SHORT, trimmed; sdb is
    // never reached because sda sorts first.
    EXPECT_EQ(platform::firstDiskSerial(block, udev), "WD-1");

    device("nvme0n1", "259:0");  // sorts first
    writeFile(block + "/nvme0n1/device/serial", "  S4EWNX0N  \n");
    // nvme0n1 now sorts before sda and has a serial file, whose trimmed text is returned without
    // asking udev.
    EXPECT_EQ(platform::firstDiskSerial(block, udev), "S4EWNX0N");

    // A missing block folder gives an empty serial rather than an error.
    EXPECT_EQ(platform::firstDiskSerial(root.file("absent"), udev), "");
}
