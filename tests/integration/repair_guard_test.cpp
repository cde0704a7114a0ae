// What the client repair keeps out of the game folder: answers that are not
// the listed file, a second name of one file, special files and links in
// the way of a write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>

#include "support/hash.hpp"
#include "testlib/repair_fixture.hpp"
#include "testlib/stderr_capture.hpp"

using namespace testing_support;
using support::Json;

namespace fs = std::filesystem;

// An answer that is not the listed file never takes its place, and the check
// marker is not written.
TEST(Repair, AnswersThatDoNotMatchTheManifestAreNeverKept) {
    std::string content(100004, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 % 241);
    std::string other = content;
    other[70000] ^= 1;
    struct Case {
        const char* name;
        std::string served;
        int64_t listedBytes;
        bool endEarly;  // the body ends after half, without a Content-Length
        std::string error;
    } cases[] = {
        {"cut short without a length", content, 100004, true,
         "Error: the answer ended after 50002 of 100004 bytes"},
        {"longer than listed", content, 100000, false,
         "Error: the answer is longer than the expected 100000 bytes"},
        {"other bytes", other, 100004, false,
         "Error: MD5 mismatch: got " + support::md5Hex(other) + ", expected " +
             support::md5Hex(content)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RepairFixture f;
        f.list({{"Name", "a.bin"}, {"Bytes", c.listedBytes}, {"Hash", support::md5Hex(content)}});
        f.publish();
        f.server.setFile("a.bin", c.served);
        if (c.endEarly) f.server.endFileEarly("a.bin", content.size() / 2);
        f.app->RepairClient(false);
        EXPECT_EQ(f.status(), (Json{{"status", c.error}, {"progress", 0}, {"speed", ""}}));
        EXPECT_FALSE(fs::exists(f.path("a.bin")));
        EXPECT_FALSE(fs::exists(f.path(".last_verify")));

        if (!c.endEarly) continue;
        // What arrived is continued once the server sends the rest.
        f.server.heal();
        f.app->RepairClient(false);
        EXPECT_EQ(f.statusText(), "Repair complete");
        EXPECT_EQ(readFile(f.path("a.bin")), content);
        EXPECT_EQ(f.server.fileRanges().back(), "bytes=50002-");
    }
}

// Two names of one file are one entry: the first one wins.
TEST(Repair, TwoNamesOfOneFileAreFetchedOnce) {
    testing_support::StderrCapture log;
    RepairFixture f;
    f.serve("a.bin", "right");
    f.list({{"Name", "./a.bin"}, {"Bytes", 5}, {"Hash", support::md5Hex("wrong")}});
    f.list({{"Name", "x/../a.bin"}, {"Bytes", 5}, {"Hash", support::md5Hex("wrong")}});
    f.publish();
    f.app->RepairClient(false);

    EXPECT_EQ(f.statusText(), "Repair complete");
    EXPECT_EQ(f.server.fileRequests(), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(readFile(f.path("a.bin")), "right");
    EXPECT_NE(log.text().find("[REPAIR] Duplicate entry skipped: ./a.bin names the same file as "
                              "a.bin"),
              std::string::npos);
}

// A FIFO, or anything else that is not a regular file, is in the way of the
// file: it is replaced, never waited on.
TEST(Repair, SpecialFilesInTheWayAreReplacedWithoutWaiting) {
    RepairFixture f;
    f.serve("a.dat", "first");
    f.serve("b.dat", "second");
    f.publish();
    for (const char* name : {"a.dat", ".last_verify"}) {
        ASSERT_EQ(::mkfifo(f.path(name).c_str(), 0644), 0) << name;
    }
    auto run = std::async(std::launch::async, [&] { f.app->RepairClient(false); });
    if (run.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
        ADD_FAILURE() << "the check waited on a FIFO";
        // Lets readers that wait on a FIFO go, so the test can end.
        while (run.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout) {
            for (const char* name : {"a.dat", ".last_verify"}) {
                ::close(::open(f.path(name).c_str(), O_WRONLY | O_NONBLOCK));
            }
        }
    }
    run.get();
    EXPECT_EQ(f.statusText(), "Repair complete");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f.path("a.dat"))));
    EXPECT_EQ(readFile(f.path("a.dat")), "first");
    EXPECT_EQ(f.marker(), f.digest());
}

// No write of a run follows a link: not at a file's own name (the link goes
// itself), and not through a folder on the way (the run ends in an error).
TEST(Repair, WritesInTheGameFolderNeverFollowLinks) {
    static const std::string kFirst = "the first file, longer than the secret";
    struct Case {
        const char* name;
        std::function<void(RepairFixture&, const std::string& outside)> plant;
        std::string status;  // "" for "Error: <game folder>/<failure>"
        std::string failure;
    } cases[] = {
        {"marker",
         [](RepairFixture& f, const std::string& outside) {
             fs::create_symlink(outside + "/secret", f.path(".last_verify"));
         },
         "Repair complete", ""},
        {"file",
         [](RepairFixture& f, const std::string& outside) {
             fs::create_symlink(outside + "/secret", f.path("a.dat"));
         },
         "Repair complete", ""},
        {"part",
         [](RepairFixture& f, const std::string& outside) {
             fs::create_directories(f.path(".partial"));
             // A part to continue, shorter than the file: a resume would append to it.
             fs::create_symlink(outside + "/secret", f.path(".partial/a.dat.part"));
             writeFile(
                 f.path(".partial/a.dat.part.validator"),
                 "\"" + support::md5Hex(kFirst) + "\"\n" + std::to_string(kFirst.size()) + "\n");
         },
         "Repair complete", ""},
        {"part folder",
         [](RepairFixture& f, const std::string& outside) {
             fs::create_directory_symlink(outside, f.path(".partial"));
         },
         "", ".partial is not a real folder"},
        {"folder on the way",
         [](RepairFixture& f, const std::string& outside) {
             fs::create_directory_symlink(outside, f.path("data"));
         },
         "", "data is not a real folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir outside;
        writeFile(outside.file("secret"), "secret");
        ::chmod(outside.file("secret").c_str(), 0600);
        writeFile(outside.file("x.pak"), "old");
        RepairFixture f;
        f.serve("a.dat", kFirst);
        f.serve("data/x.pak", "new");
        f.publish();
        c.plant(f, outside.path());
        f.app->RepairClient(false);

        EXPECT_EQ(f.statusText(), c.status.empty() ? "Error: " + f.path(c.failure) : c.status);
        EXPECT_EQ(readFile(outside.file("secret")), "secret");
        EXPECT_EQ(fs::status(outside.file("secret")).permissions(), fs::perms(0600));
        EXPECT_EQ(readFile(outside.file("x.pak")), "old");
        std::vector<std::string> left;
        for (const auto& item : fs::directory_iterator(outside.path())) {
            left.push_back(item.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"secret", "x.pak"}));
        if (c.status.empty()) continue;
        EXPECT_EQ(readFile(f.path("a.dat")), kFirst);
        EXPECT_EQ(f.marker(), f.digest());
    }
}
