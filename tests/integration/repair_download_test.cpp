// The download stage of the client repair: progress, order and speed of
// parallel downloads, resumed and failed transfers, stalls and odd names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "testlib/repair_fixture.hpp"

using namespace testing_support;
using support::Json;

namespace fs = std::filesystem;

TEST(Repair, DownloadProgressIsWeightedBySizeWithOneSpeed) {
    RepairFixture f;
    f.serve("a", std::string(100, 'a'));
    f.serve("b", std::string(100, 'b'));
    f.serve("c", std::string(200, 'c'));
    f.publish();
    f.server.setFileDelay(std::chrono::milliseconds(250));  // each file lands after the throttle
    RecordedRun run;
    // One connection fetches a, b and c in turn, so progress is each file's share of 400 bytes.
    // After 100, 200 and 400 bytes that gives 25, 50 and 100.
    app::client_files::repairClientFiles(f.app->Config, f.folder, false, run.report(),
                                         {.connections = 1});
    EXPECT_EQ(run.last().text, "Repair complete");
    std::vector<std::pair<std::string, int>> downloads;
    for (const model::Status& status : run.statuses) {
        if (!status.text.starts_with("Downloading: ")) continue;
        downloads.emplace_back(status.text, status.progress);
        EXPECT_TRUE(status.speed.ends_with(" B/s")) << status.speed;  // 400 bytes over a second
    }
    EXPECT_EQ(downloads,
              (std::vector<std::pair<std::string, int>>{
                  {"Downloading: a", 25}, {"Downloading: b", 50}, {"Downloading: c", 100}}));
}

// Several files at once, and what the user sees stays in manifest order: the
// names go forward, the progress never falls back, one speed for the stage.
TEST(Repair, ParallelDownloadsReportInManifestOrder) {
    RepairFixture f;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        names.push_back("f" + std::to_string(10 + i) + ".dat");
        // Sizes grow by 500 bytes, from 1000 for f10.dat to 6500 for f21.dat, so each file carries
        // a different share of the progress.
        f.serve(names.back(), std::string(1000 + 500 * i, static_cast<char>('a' + i)));
    }
    f.publish();
    // The delay keeps several downloads in flight at once.
    f.server.setFileDelay(std::chrono::milliseconds(120));
    RecordedRun run;
    app::client_files::repairClientFiles(f.app->Config, f.folder, false, run.report());

    EXPECT_EQ(run.last().text, "Repair complete");
    size_t lastIndex = 0;
    int lastProgress = 0;
    int downloads = 0;
    for (const model::Status& status : run.statuses) {
        if (!status.text.starts_with("Downloading: ")) continue;
        ++downloads;
        auto index = static_cast<size_t>(
            std::find(names.begin(), names.end(), status.text.substr(13)) - names.begin());
        ASSERT_LT(index, names.size()) << status.text;
        EXPECT_GE(index, lastIndex) << status.text;
        EXPECT_GE(status.progress, lastProgress) << status.text;
        lastIndex = index;
        lastProgress = status.progress;
    }
    // More than one download status must have been reported, not only one.
    EXPECT_GT(downloads, 1);
    EXPECT_EQ(lastIndex, names.size() - 1);
    EXPECT_EQ(lastProgress, 100);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(readFile(f.path(names[i])).size(), 1000 + 500 * i) << names[i];
    }
    size_t ports = f.server.clientPorts().size();
    // More than one client port shows that files were fetched over several connections.
    EXPECT_GT(ports, 1u);
    EXPECT_LE(ports, size_t{app::client_files::kDownloadConnections});
}

// A file cut off midway is never taken for whole; the next run continues it
// when the server allows, and starts it over when the server ignores the
// range or the file changed in between.
TEST(Repair, AFileCutOffMidwayIsResumedOrStartedOverByTheNextRun) {
    enum class Then { Resume, IgnoreRanges, ChangeFile };
    for (Then then : {Then::Resume, Then::IgnoreRanges, Then::ChangeFile}) {
        SCOPED_TRACE(static_cast<int>(then));
        RepairFixture f;
        std::string big(300000, 'b');
        // The bytes vary with their position, so a resume at the wrong offset would not match.
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 % 247);
        f.serve("a.dat", "first");
        f.serve("b.dat", big);
        f.publish();
        // The first run receives only the first 100000 bytes of b.dat.
        f.server.breakFile("b.dat", 100000);
        f.app->RepairClient(false);

        EXPECT_TRUE(f.statusText().starts_with("Error: ")) << f.statusText();
        EXPECT_EQ(f.progress(), 0);
        EXPECT_EQ(readFile(f.path("a.dat")), "first");
        EXPECT_FALSE(fs::exists(f.path("b.dat"))) << "a part is never taken for the file";
        uintmax_t partial = fs::file_size(f.path(".partial/b.dat.part"));
        EXPECT_GT(partial, 0u);
        EXPECT_LT(partial, big.size());
        EXPECT_FALSE(fs::exists(f.path(".last_verify")));

        f.server.heal();
        std::string expected = big;
        // In this case the server answers a range request with the whole file.
        if (then == Then::IgnoreRanges) f.server.ignoreRanges(true);
        if (then == Then::ChangeFile) {
            // The republished b.dat has other, shorter content, so the part left over no longer
            // belongs to it.
            expected = std::string(250000, 'c');
            f.manifest = Json::array();
            f.serve("a.dat", "first");
            f.serve("b.dat", expected);
            f.publish();
        }
        f.app->RepairClient(false);
        EXPECT_EQ(f.statusText(), "Repair complete");
        EXPECT_EQ(readFile(f.path("b.dat")), expected);
        // In every case the run asks to continue from the size of the part. The content checked
        // above shows whether it continued or started over.
        EXPECT_EQ(f.server.fileRanges().back(), "bytes=" + std::to_string(partial) + "-");
        EXPECT_FALSE(fs::exists(f.path(".partial")));
        EXPECT_EQ(f.marker(), f.digest());
    }
}

// The first failure in manifest order is the one reported, even when a later
// file fails first; nothing more is started after a failure.
TEST(Repair, ParallelDownloadsReportTheFirstFailureInManifestOrder) {
    RepairFixture f;
    f.serve("a.dat", "first");
    f.serve("sub dir/b.dat", "second");
    f.serve("c.dat", "third");
    f.serve("d.dat", "fourth");
    for (const char* name : {"e.dat", "f.dat", "g.dat", "h.dat"}) f.serve(name, name);
    f.publish();
    put(f.path("h.dat"), "stale");
    f.server.failFile("sub dir/b.dat", 404);
    f.server.failFile("d.dat", 403);
    f.server.onFileRequest([](const std::string& name) {
        // d.dat fails at once and b.dat only after 600 ms. b.dat fails later in time but comes
        // earlier in the manifest, so its 404 is the one reported.
        int wait = name == "sub dir/b.dat" ? 600 : name == "d.dat" ? 0 : 300;
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    });
    f.app->RepairClient(false);

    // The space in the name is sent percent-encoded.
    EXPECT_EQ(f.status(), (Json{{"status", "Error: HTTP error: 404 for " + f.server.baseURL() +
                                               "/downloads/client/sub%20dir/b.dat"},
                                {"progress", 0},
                                {"speed", ""}}));
    EXPECT_EQ(readFile(f.path("a.dat")), "first");
    auto requested = f.server.fileRequests();
    // h.dat, listed last, is never requested.
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "h.dat"), 0);
    EXPECT_FALSE(fs::exists(f.path("h.dat"))) << "removed by the check, not fetched again yet";
    EXPECT_FALSE(fs::exists(f.path(".last_verify")));
}

TEST(Repair, AStalledDownloadEndsTheRunAndFreesIt) {
    // A transfer slower than 1024 B/s for a whole second counts as stalled.
    RepairFixture f("", {.bytesPerSecond = 1024, .period = std::chrono::seconds(1)});
    f.serve("a.dat", std::string(300000, 'a'));
    f.publish();
    // After 70000 bytes the server stops sending.
    f.server.stallFile("a.dat", 70000);
    f.app->RepairClient(false);
    EXPECT_EQ(f.status(), (Json{{"status", "Error: Transfer stalled: under 1024 B/s for 1 s"},
                                {"progress", 0},
                                {"speed", ""}}));
    EXPECT_FALSE(f.app->clientCheckRunning());

    // Once the server is healed, the next run completes, which shows the stalled run left nothing
    // blocking it.
    f.server.heal();
    f.app->RepairClient(false);
    EXPECT_EQ(f.statusText(), "Repair complete");
    EXPECT_EQ(readFile(f.path("a.dat")), std::string(300000, 'a'));
}

TEST(Repair, HugeNamesEndInAClearStatus) {
    // A 300-character file name and a 20000-character path each end in an error, while first.dat
    // is kept.
    for (const std::string& name :
         {std::string(300, 'n') + ".dat", "dir/" + std::string(20000, 'x')}) {
        RepairFixture f;
        f.serve("first.dat", "first");
        f.list({{"Name", name}, {"Bytes", 1}, {"Hash", "00"}});
        f.publish();
        f.app->RepairClient(false);
        EXPECT_TRUE(f.statusText().starts_with("Error: ")) << f.statusText().substr(0, 200);
        EXPECT_EQ(f.progress(), 0);
        EXPECT_EQ(readFile(f.path("first.dat")), "first");
        EXPECT_FALSE(f.app->clientCheckRunning());
    }
}
