#include <gtest/gtest.h>

#include <regex>

#include "platform/machine_ids/machine_ids.hpp"
#include "platform/machine_ids/tool_output_windows.hpp"
#include "platform/machine_ids/wmi_windows.hpp"
#include "platform/machine_ids/wmic_output.hpp"
#include "support/os/wide_windows.hpp"

using platform::runToolOutput;
using support::os::systemProgram;

TEST(ToolOutputWindows, CapturesOutputAndRefusesFailures) {
    std::string cmd = systemProgram("cmd.exe");
    auto echoed = runToolOutput(cmd, {"/c", "echo", "hello"});
    ASSERT_TRUE(echoed.ok()) << echoed.error();
    EXPECT_EQ(*echoed, "hello\r\n");
    auto failed = runToolOutput(cmd, {"/c", "exit", "3"});
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("status 3"), std::string::npos) << failed.error();
    EXPECT_FALSE(runToolOutput(systemProgram("no-such-tool-here.exe"), {}).ok());
    // A tool that never ends is ended at the time limit.
    auto hung = runToolOutput(cmd, {"/c", "for /l %i in (1,0,2) do rem"}, 500);
    ASSERT_FALSE(hung.ok());
    EXPECT_NE(hung.error().find("did not end in time"), std::string::npos) << hung.error();
}

TEST(IdentityWindows, MachineGuidComesFromThe64BitView) {
    // What the system's own tool reads in the 64-bit view.
    auto listed = runToolOutput(
        systemProgram("reg.exe"),
        {"query", "HKLM\\SOFTWARE\\Microsoft\\Cryptography", "/v", "MachineGuid", "/reg:64"});
    ASSERT_TRUE(listed.ok()) << listed.error();
    std::string guid = platform::getMachineGuid();
    EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9a-fA-F-]{36}"))) << guid;
    EXPECT_NE(platform::textFromToolOutput(*listed).find(guid), std::string::npos) << *listed;
}

// WMI, asked through COM, gives the text wmic prints for the same property,
// so a device keeps its identity when wmic is gone. Wine's wmic lists drives
// but knows no "csproduct": the product UUID is read through its class.
TEST(IdentityWindows, WmiGivesWhatWmicPrints) {
    const struct {
        const wchar_t* wmiClass;
        const wchar_t* property;
        std::vector<std::string> wmicArgs;
        std::string (*fromOutput)(std::string_view);
        std::string (*identifier)();
    } cases[] = {
        {L"Win32_DiskDrive",
         L"SerialNumber",
         {"diskdrive", "get", "serialnumber"},
         platform::serialFromWmicOutput,
         platform::getDiskSerial},
        {L"Win32_ComputerSystemProduct",
         L"UUID",
         {"path", "Win32_ComputerSystemProduct", "get", "UUID"},
         platform::uuidFromWmicOutput,
         platform::getUUID},
    };
    for (const auto& c : cases) {
        auto asked = platform::wmiFirstValue(c.wmiClass, c.property);
        ASSERT_TRUE(asked) << asked.error();
        auto printed = platform::wmicOutput(c.wmicArgs);
        ASSERT_TRUE(printed) << printed.error();
        std::string identifier = c.identifier();
        EXPECT_FALSE(identifier.empty()) << c.wmicArgs[0];
        EXPECT_TRUE(std::regex_match(identifier, std::regex("[ -~]+"))) << identifier;
        EXPECT_EQ(identifier, c.fromOutput(*printed)) << *printed;
    }
    // A question WMI cannot answer is an error, which hands over to wmic.
    EXPECT_FALSE(platform::wmiFirstValue(L"Win32_DiskDrive", L"NoSuchProperty"));
}
