// The Discord sign-in end to end: the launcher in its browser shell against
// the local service, with a shell-script browser (sh, curl and sed).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "testlib/dev_service.hpp"
#include "testlib/launcher.hpp"
#include "testlib/test_support.hpp"

using support::Json;

// A stand-in browser that opens the launcher's start address (keeping the
// cookie it sets) and follows the Discord page's "Continue" link to the
// callback.
TEST(DiscordEndToEnd, SignsInThroughTheLocalServiceDiscordPage) {
    testing_support::TempDir dir;
    testing_support::DevService service;
    ASSERT_NE(service.port(), 0);
    std::string browser = dir.file("browser.sh");
    testing_support::writeFile(
        browser,
        "#!/bin/sh\n"
        "jar=\"$(dirname \"$0\")/cookies\"\n"
        "link=$(curl -s -L -c \"$jar\" \"$1\" | "
        "sed -n 's/.*id=\"continue\" href=\"\\([^\"]*\\)\".*/\\1/p' | sed 's/&amp;/\\&/g')\n"
        "curl -s -b \"$jar\" \"$link\" > /dev/null\n");
    ASSERT_EQ(chmod(browser.c_str(), 0755), 0);

    auto env = testing_support::launcherEnvironment(dir.path(), false,
                                                    {{"BASE_URL", service.url()},
                                                     {"IPV4_ECHO_URL", service.url("/echo/ipv4")},
                                                     {"IPV6_ECHO_URL", service.url("/echo/ipv6")},
                                                     {"HALVORA_BROWSER", browser}});
    auto launcher = testing_support::BrowserLauncher::start(env);
    ASSERT_NE(launcher.port, 0);

    auto [status, answer] = launcher.call("DiscordLogin");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(answer["result"], Json({{"status", "success"}})) << launcher.process->errorOutput();
    EXPECT_EQ(launcher.call("GetSelectedAccount").second["result"]["name"], "demo_knight");
    EXPECT_EQ(launcher.call("GetSavedCredentials").second["result"],
              Json({{"email", "demo@halvora.test"}, {"password", ""}}));
    // The Discord token is never logged (the shell's own address carries its access token).
    std::istringstream log(launcher.process->errorOutput());
    for (std::string line; std::getline(log, line);) {
        if (line.find("[Shell] Serving on") == std::string::npos) {
            EXPECT_EQ(line.find("token="), std::string::npos) << line;
        }
    }
}
