// The client check: what a run fetches, keeps and reports, the check marker,
// the manifest's outcomes, and the one-run guard of the App.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "net/web_api.hpp"
#include "support/hash.hpp"
#include "testlib/repair_fixture.hpp"

using namespace testing_support;
using support::Json;

namespace fs = std::filesystem;

// The hash of UPPER.dat is written in capitals, yet the sorted requests below leave the file out,
// so the stored hash and the local file's hash are compared without regard to case.
TEST(Repair, FetchesWhatDiffersKeepsTheRestAndWritesTheMarker) {
    RepairFixture f;
    f.serve(kClient, kClientContent);
    f.serve("data/same.pak", "same");
    f.serve("data/changed.pak", "new content");
    // The leading slash is dropped: both the request and the local file are lead/slash.dat.
    f.serve("/lead/slash.dat", "slash");
    f.list({{"Name", "UPPER.dat"}, {"Bytes", 3}, {"Hash", "ACBD18DB4CC2F85CEDEF654FCCC4A4D8"}});
    // This entry's keys are spelt in lower case, and the sorted requests show it is never fetched.
    // The local page keeps its edited text even though it differs from the listed hash.
    f.list({{"name", "pages/Index.HTML"}, {"bytes", 4}, {"hash", support::md5Hex("page")}});
    // An empty hash leaves a present file as it is (kept.bin). A missing file is still fetched
    // (missing.bin, whose hash is cleared next).
    f.list({{"Name", "kept.bin"}, {"Bytes", 1}, {"Hash", ""}});
    f.serve("missing.bin", "");
    f.manifest.back()["Hash"] = "";
    // A name that climbs out of the game folder is never requested. outside.dat in the fixture
    // root keeps its content.
    f.list({{"Name", "../outside.dat"}, {"Bytes", 1}, {"Hash", support::md5Hex("x")}});
    // The empty name, the dot and data are skipped; data already exists locally as a folder. None
    // of the three is requested.
    f.list({{"Name", ""}});
    f.list({{"Name", "."}});
    f.list({{"Name", "data"}, {"Bytes", 0}, {"Hash", "0"}});
    f.serve("last.dat", "last");
    f.publish();

    put(f.path("data/same.pak"), "same");
    put(f.path("data/changed.pak"), "old content");
    put(f.path("UPPER.dat"), "foo");  // md5 acbd18db...
    put(f.path("pages/Index.HTML"), "edited page");
    put(f.path("kept.bin"), "whatever");
    writeFile(f.root.file("outside.dat"), "outside");
    // Files download in parallel: only the first request of all comes before
    // any download has finished.
    std::atomic<bool> firstRequestSeen{false};
    std::atomic<bool> changedGoneBeforeFirstDownload{false};
    f.server.onFileRequest([&](const std::string&) {
        // exchange lets only the very first request of the run record whether the stale
        // changed.pak had already been removed by the check.
        if (!firstRequestSeen.exchange(true))
            changedGoneBeforeFirstDownload = !fs::exists(f.path("data/changed.pak"));
    });

    f.app->RepairClient(false);

    EXPECT_EQ(f.status(), (Json{{"status", "Repair complete"}, {"progress", 100}, {"speed", ""}}));
    std::vector<std::string> requested = f.server.fileRequests();
    // Downloads run in parallel and reach the server in any order, so the requests are sorted
    // before they are compared.
    std::sort(requested.begin(), requested.end());
    EXPECT_EQ(requested, (std::vector<std::string>{kClient, "data/changed.pak", "last.dat",
                                                   "lead/slash.dat", "missing.bin"}));
    EXPECT_TRUE(changedGoneBeforeFirstDownload.load());
    EXPECT_EQ(readFile(f.path("data/changed.pak")), "new content");
    EXPECT_EQ(readFile(f.path("lead/slash.dat")), "slash");
    EXPECT_EQ(readFile(f.path("pages/Index.HTML")), "edited page");
    EXPECT_EQ(readFile(f.path("kept.bin")), "whatever");
    EXPECT_TRUE(fs::exists(f.path("missing.bin")));
    EXPECT_EQ(readFile(f.root.file("outside.dat")), "outside");
    // The marker holds the fixture's digest of the published manifest. It is written only after
    // the run succeeds.
    EXPECT_EQ(f.marker(), f.digest());
#ifndef _WIN32  // POSIX modes: the client runs, the marker is rw-r--r--
    // 0100 is the owner's execute bit.
    EXPECT_EQ(fileMode(f.path(kClient)) & 0100, 0100u);
    EXPECT_EQ(fileMode(f.path(".last_verify")), 0644u);
#endif
    EXPECT_LE(f.server.clientPorts().size(), size_t{app::client_files::kDownloadConnections})
        << "the manifest's connection is one of the download connections";
    // .partial holds the parts while they download, and it is gone once the run succeeds.
    EXPECT_FALSE(fs::exists(f.path(".partial")));

    // The last entry of the check is always reported.
    size_t entries = f.manifest.size();
    EXPECT_TRUE(waitUntil(
        [&] {
            // The 13 entries above include the invalid ones. For the last entry the expected
            // progress is 12 * 100 / 13 = 92: the entries checked before it, not counting itself.
            return f.sawStatus("Checking: last.dat",
                               static_cast<int>((entries - 1) * 100 / entries));
        },
        std::chrono::seconds(5)));
}

TEST(Repair, TheMarkerSkipsTheCheckUntilForcedOrTheClientIsGone) {
    RepairFixture f;
    f.serve(kClient, kClientContent);
    f.serve("a.dat", "aaa");
    f.publish();
    f.app->RepairClient(false);
    ASSERT_EQ(f.statusText(), "Repair complete");

    // Unchanged manifest, marker and client: no file is looked at.
    put(f.path("a.dat"), "corrupted");
    f.app->RepairClient(false);
    EXPECT_EQ(f.status(),
              (Json{{"status", "Client up to date"}, {"progress", 100}, {"speed", ""}}));
    EXPECT_EQ(readFile(f.path("a.dat")), "corrupted");
    // Both requests come from the first run: the client and a.dat. The marked run asked for
    // nothing.
    EXPECT_EQ(f.server.fileRequests().size(), 2u);

    // Forced: every file is checked, whatever the marker says.
    f.app->RepairClient(true);
    EXPECT_EQ(f.statusText(), "Repair complete");
    EXPECT_EQ(readFile(f.path("a.dat")), "aaa");

    // Forced with nothing to fetch: the marker is written again.
    fs::remove(f.path(".last_verify"));
    f.app->RepairClient(true);
    // Forced with nothing that differs: the status is Client up to date, and the removed marker is
    // written again.
    EXPECT_EQ(f.statusText(), "Client up to date");
    EXPECT_EQ(f.marker(), f.digest());

    // A matching marker without the client executable leads to the full check.
    fs::remove(f.path(kClient));
    f.app->RepairClient(false);
    EXPECT_EQ(f.statusText(), "Repair complete");
    EXPECT_EQ(readFile(f.path(kClient)), kClientContent);
    // Only the client was fetched by this run, which takes the count from 3 to 4.
    EXPECT_EQ(f.server.fileRequests().size(), 4u);

    // The bound method runs the forced check in the background.
    put(f.path("a.dat"), "corrupted again");
    f.app->Repair();
    // The wait also requires the run to have ended, so the status read next is the final one.
    EXPECT_TRUE(waitUntil(
        [&] { return readFile(f.path("a.dat")) == "aaa" && !f.app->clientCheckRunning(); },
        std::chrono::seconds(10)));
    EXPECT_EQ(f.statusText(), "Repair complete");
}

TEST(Repair, ManifestBodiesEndInDefinedOutcomes) {
    // Each case gives a manifest body and the HTTP status it is served with. It then gives the
    // expected status text, the progress, and whether the marker exists afterwards.
    struct Case {
        std::string body;
        int httpStatus;
        std::string status;
        int progress;
        bool marker;
    } cases[] = {
        {"not json", 200, "Error: Invalid info.json", 0, false},
        {"{\"Name\":\"a\"}", 200, "Error: Invalid info.json", 0, false},
        {"[{\"Name\":\"a\",\"Hash\":\"x\"}", 200, "Error: Invalid info.json", 0, false},
        {"[{\"Name\":7}]", 200, "Error: Invalid info.json", 0, false},
        {"null", 200, "Client up to date", 100, true},
        {"[]", 500, "Client up to date", 100, true},  // the status code is not examined
        // No disk holds these: the sizes add up beyond 64 bits.
        {R"([{"Name":"a","Bytes":9223372036854775807},{"Name":"b","Bytes":9223372036854775807},)"
         R"({"Name":"c","Bytes":9223372036854775807}])",
         200, "Error: Invalid info.json", 0, false},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case keeps one case's marker and files from reaching the next
        // case.
        RepairFixture f;
        put(f.path("sentinel.dat"), "untouched");
        f.server.setManifest(c.body, c.httpStatus);
        f.app->RepairClient(false);
        EXPECT_EQ(f.statusText(), c.status) << c.body;
        EXPECT_EQ(f.progress(), c.progress) << c.body;
        EXPECT_EQ(fs::exists(f.path(".last_verify")), c.marker) << c.body;
        if (c.marker) {
            // The marker is the MD5 of the raw manifest body, so null and [] each mark their own
            // body.
            EXPECT_EQ(f.marker(), support::md5Hex(c.body));
        }
        // No outcome removes a file that the manifest does not list.
        EXPECT_EQ(readFile(f.path("sentinel.dat")), "untouched");
    }

    RepairFixture cut;
    cut.server.setManifest(std::string(5000, ' ') + "[]");
    // Breaking a 5002-byte body at byte 100 is reported as a failed read, not as invalid JSON.
    cut.server.breakManifest(100);
    cut.app->RepairClient(false);
    EXPECT_EQ(
        cut.status(),
        (Json{{"status", "Error: Failed to read info.json"}, {"progress", 0}, {"speed", ""}}));
    EXPECT_FALSE(fs::exists(cut.path(".last_verify")));

    // A manifest over the memory cap is refused, valid JSON though it is.
    RepairFixture huge;
    // The body is kApiBodyLimit spaces plus the two brackets.
    huge.server.setManifest("[" + std::string(net::kApiBodyLimit, ' ') + "]");
    huge.app->RepairClient(false);
    EXPECT_EQ(huge.statusText(), "Error: Failed to read info.json");
    EXPECT_FALSE(fs::exists(huge.path(".last_verify")));
}

TEST(Repair, AnUnreachableOrUnusableServerEndsTheRunAndFreesIt) {
    RepairFixture f;
    auto unreachable =
        f.signedInApp("http://127.0.0.1:" + std::to_string(testing_support::freePort()));
    unreachable->RepairClient(false);
    std::string text = unreachable->GetStatus()["status"];
    // Only the length and the prefix are checked; the exact text appears nowhere in the test.
    EXPECT_EQ(text.size(), 32u) << text;
    EXPECT_TRUE(text.starts_with("Error: ")) << text;
    EXPECT_EQ(unreachable->GetStatus()["progress"], 0);
    // The text is kept scrambled in the executable.
    std::string binary = readFile(testing_support::launcherPath());
    ASSERT_FALSE(binary.empty());
    EXPECT_EQ(binary.find(text), std::string::npos);

    auto unusable = f.signedInApp("no scheme at all");
    unusable->RepairClient(false);
    // An address without a scheme ends the run but leaves the starting status in place, with no
    // error shown.
    EXPECT_EQ(unusable->GetStatus(),
              (Json{{"status", "Checking files..."}, {"progress", 0}, {"speed", ""}}));

    // Neither run left the check marked as running.
    EXPECT_FALSE(unreachable->clientCheckRunning());
    EXPECT_FALSE(unusable->clientCheckRunning());
}

TEST(Repair, RunsOnlyWhenSignedInAndOneAtATime) {
    RepairFixture f;
    f.serve("slow.dat", "slow");
    f.publish();
    // Same config and game folder as the fixture's app, but without signing in.
    auto signedOut = app::NewApp({.config = f.app->Config, .gamePath = f.folder});
    signedOut->RepairClient(true);
    EXPECT_EQ(signedOut->GetStatus()["status"], "Waiting for login......");
    // Signed out, the run stops before it even asks for the manifest.
    EXPECT_EQ(f.server.manifestRequests(), 0);

    std::atomic<bool> release{false};
    std::atomic<bool> arrived{false};
    // Holds the first run inside its download until released, so the second call meets a run that
    // is still active.
    f.server.onFileRequest([&](const std::string&) {
        arrived = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    std::thread first([&] { f.app->RepairClient(true); });
    ASSERT_TRUE(waitUntil([&] { return arrived.load(); }, std::chrono::seconds(10)));
    f.app->RepairClient(true);  // returns at once: a run is active
    // The pause gives a wrongly started second run time to ask for the manifest; such a request
    // would raise this count.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(f.server.manifestRequests(), 1);
    release = true;
    first.join();
    EXPECT_EQ(f.statusText(), "Repair complete");
    // After the first run ends the count is still one, so the refused call was not queued for
    // later.
    EXPECT_EQ(f.server.manifestRequests(), 1);
}
