// Programs among the client files get the execute bit, since the manifest
// carries no modes (POSIX modes: Windows has no execute bit).
#include <gtest/gtest.h>

#include "app/client_files/client_files.hpp"
#include "testlib/client_files_server.hpp"
#include "testlib/test_support.hpp"

using testing_support::fileMode;

// The three files differ only in name and contents; each is downloaded with an empty Hash, and
// afterwards the two programs must have all three execute bits (0111: owner, group, others) set
// while data.pak must have none.
TEST(DownloadModes, ProgramsBecomeExecutableOtherFilesDoNot) {
    testing_support::ClientFilesServer server;
    testing_support::TempDir folder;
    config::Config config;
    // A trailing slash is appended to the server's base URL.
    config.BaseURL = server.baseURL() + "/";
    net::Session session;
    server.setFile("bin/game", std::string("\177ELF\x02\x01\x01", 7) + "rest");
    server.setFile("run.sh", "#!/bin/sh\necho ok\n");
    server.setFile("data.pak", "PAK\x01");
    for (const char* name : {"bin/game", "run.sh", "data.pak"}) {
        auto result = app::client_files::downloadClientFile(session, config, folder.path(),
                                                            {.Name = name, .Hash = ""});
        ASSERT_TRUE(result.ok()) << name << ": " << result.error();
    }
    EXPECT_EQ(fileMode(folder.file("bin/game")) & 0111, 0111u);
    EXPECT_EQ(fileMode(folder.file("run.sh")) & 0111, 0111u);
    EXPECT_EQ(fileMode(folder.file("data.pak")) & 0111, 0u);
}
