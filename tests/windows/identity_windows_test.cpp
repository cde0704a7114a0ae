#include <gtest/gtest.h>

#include <regex>

#include "platform/machine_ids/machine_ids.hpp"
#include "platform/machine_ids/tool_output_windows.hpp"
#include "platform/machine_ids/wmic_output.hpp"

using platform::runToolOutput;

TEST(ToolOutputWindows, CapturesOutputAndRefusesFailures) {
    auto echoed = runToolOutput("cmd", {"/c", "echo", "hello"});
    ASSERT_TRUE(echoed.ok()) << echoed.error();
    EXPECT_EQ(*echoed, "hello\r\n");
    auto failed = runToolOutput("cmd", {"/c", "exit", "3"});
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("status 3"), std::string::npos) << failed.error();
    EXPECT_FALSE(runToolOutput("no-such-tool-here", {}).ok());
    // A tool that never ends is ended at the time limit.
    auto hung = runToolOutput("cmd", {"/c", "for /l %i in (1,0,2) do rem"}, 500);
    ASSERT_FALSE(hung.ok());
    EXPECT_NE(hung.error().find("did not end in time"), std::string::npos) << hung.error();
}

TEST(IdentityWindows, MachineGuidComesFromThe64BitView) {
    // What the system's own tool reads in the 64-bit view.
    auto listed = runToolOutput("reg", {"query", "HKLM\\SOFTWARE\\Microsoft\\Cryptography", "/v",
                                        "MachineGuid", "/reg:64"});
    ASSERT_TRUE(listed.ok()) << listed.error();
    std::string guid = platform::getMachineGuid();
    EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9a-fA-F-]{36}"))) << guid;
    EXPECT_NE(platform::textFromToolOutput(*listed).find(guid), std::string::npos) << *listed;
}

TEST(IdentityWindows, WmicIdentifiersAreDecodedText) {
    // wmic writes UTF-16 into a pipe; the serial of a listed drive arrives as
    // plain text. (Wine's wmic lists a drive but has no csproduct class.)
    if (runToolOutput("wmic", {"diskdrive", "get", "serialnumber"})) {
        std::string serial = platform::getDiskSerial();
        EXPECT_FALSE(serial.empty());
        EXPECT_TRUE(std::regex_match(serial, std::regex("[ -~]+"))) << serial;
    }
    std::string uuid = platform::getUUID();
    EXPECT_TRUE(uuid.empty() || std::regex_match(uuid, std::regex("[0-9A-Fa-f-]{36}"))) << uuid;
}
