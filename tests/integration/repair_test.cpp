/*
 * Integration tests drive the client-file repair end to end against a local test server that
 * serves a JSON manifest and the files it lists. Each test builds a RepairFixture, which publishes
 * the manifest, points an App at the server and a game folder, and records the status events. The
 * test then runs the check either through App::RepairClient or straight through
 * app::repairClientFiles with a RecordedRun collecting statuses. The tests then assert on the
 * final status, the server's request log, the folder's files, the .partial folder and the
 * .last_verify marker. SmallFilesystem mounts a tmpfs to provoke disk faults, and tests that need
 * it skip without root.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "app/client_files/client_files.hpp"
#include "net/web_api.hpp"
#include "support/hash.hpp"
#include "testlib/client_files_server.hpp"
#include "testlib/recording_window.hpp"
#include "testlib/stderr_capture.hpp"
#include "testlib/test_support.hpp"

using testing_support::ClientFilesServer;
using testing_support::readFile;
using testing_support::RecordingWindow;
using testing_support::TempDir;
using testing_support::waitUntil;
using testing_support::writeFile;

namespace {

namespace fs = std::filesystem;

// Status events are emitted from tasks that may outlive a test, so the windows
// that record them are never destroyed (still reachable, not a leak).
RecordingWindow& processLifetimeRecorder() {
    // Both statics are built once, on first call, and are never destroyed, so the recorders stay
    // reachable for late status events even during process exit.
    static std::mutex mu;
    static auto* recorders = new std::vector<RecordingWindow*>;
    std::lock_guard lock(mu);
    // Each call hands out a new recorder, so tests never share recorded events.
    return *recorders->emplace_back(new RecordingWindow);
}

// One repair scenario: a server, a game folder, an App wired to both, and the manifest being
// built. The manifest is only sent to the server by publish(), so entries added with serve() or
// list() have no effect until then.
struct RepairFixture {
    ClientFilesServer server;
    TempDir root;
    std::string folder;
    std::unique_ptr<App> app = NewApp();
    RecordingWindow& recorder = processLifetimeRecorder();
    // Entries in the order they are listed; that order is the order the repair checks and reports
    // them in.
    Json manifest = Json::array();

    // An empty gameFolder means a fresh "client" folder under the fixture's own temporary root,
    // which leaves the root's other files outside the game folder.
    explicit RepairFixture(std::string gameFolder = "") {
        folder = gameFolder.empty() ? root.path() + "/client" : gameFolder;
        fs::create_directories(folder);
        // The trailing slash makes the base URL a prefix for the manifest and file paths.
        app->Config.BaseURL = server.baseURL() + "/";
        app->gamePath = folder;
        // The repair refuses to run while signed out, so the fixture starts signed in.
        app->loggedIn = true;
        // Routes the App's status events to the recorder, which sawStatus() reads back.
        app->ctx.store(&recorder.window());
    }

    // Lists a file in the manifest and serves it.
    void serve(const std::string& name, const std::string& content) {
        // The entry carries the content's real size and MD5, so a local copy with the same bytes
        // passes the check.
        manifest.push_back(
            {{"Name", name}, {"Bytes", content.size()}, {"Hash", support::md5Hex(content)}});
        // The manifest keeps the name as given, but the server serves it without a leading slash,
        // matching the path the client requests.
        std::string served = name.starts_with('/') ? name.substr(1) : name;
        server.setFile(served, content);
    }
    void list(Json entry) { manifest.push_back(std::move(entry)); }
    void publish() { server.setManifest(manifest.dump()); }

    std::string path(const std::string& name) const { return folder + "/" + name; }
    // The marker's content is compared with digest(), the MD5 of the published manifest text.
    std::string marker() const { return readFile(path(".last_verify")); }
    // Matches the marker only while the manifest has not changed since publish(), since both hash
    // manifest.dump().
    std::string digest() const { return support::md5Hex(manifest.dump()); }

    Json status() { return app->GetStatus(); }
    std::string statusText() { return status()["status"]; }
    int progress() { return status()["progress"]; }
    // Looks through every recorded progress event, not only the last one, because later events
    // overwrite the status the App reports.
    bool sawStatus(const std::string& text, int percent) const {
        for (const auto& event : recorder.eventsNamed("downloadProgress")) {
            if (event.payload["status"] == text && event.payload["progress"] == percent)
                return true;
        }
        return false;
    }
};

// Writes a file of the game folder, with its folders.
void put(const std::string& path, const std::string& content) {
    // Creates any missing parent folders first, so nested names such as "data/x.pak" can be
    // planted directly.
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, content);
}

bool isExecutable(const std::string& path) {
    struct stat info {};
    // Tests only the owner's execute bit (octal 0100); a failed stat counts as not executable.
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & 0100) != 0;
}

// A tmpfs mounted on a fresh folder for the scope, for faults of the disk.
class SmallFilesystem {
public:
    // Mounting needs privilege; on failure mounted_ stays false and tests use mounted() to skip.
    explicit SmallFilesystem(const std::string& options) {
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFilesystem() {
        // A lazy detach lets the unmount succeed even if something still holds the mount, before
        // dir_ itself is removed.
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    std::string path() const { return dir_.path(); }
    bool makeReadOnly() {
        // A remount keeps the files already written but makes every later write fail with a
        // read-only error.
        return ::mount("tmpfs", dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    // Declared before mounted_ so the folder exists when the constructor mounts onto it.
    TempDir dir_;
    bool mounted_ = false;
};

// The client executable's name; its presence in the folder decides whether a matching marker may
// skip the check.
const std::string kClient = "DuskvaleClientX.exe";
// A shell script, so the executable bit set by the repair is meaningful.
const std::string kClientContent = "#!/bin/sh\necho client\n";

}  // namespace

// One manifest mixing every kind of entry: matching, changed, leading slash, hash in capitals,
// lower-case keys, no hash, missing, outside the folder, empty, ".", a folder, and a last plain
// file. Only the five entries that are missing or differ should be requested.
TEST(Repair, FetchesWhatDiffersKeepsTheRestAndWritesTheMarker) {
    RepairFixture f;
    f.serve(kClient, kClientContent);
    f.serve("data/same.pak", "same");
    f.serve("data/changed.pak", "new content");
    f.serve("/lead/slash.dat", "slash");
    // The hash is in capitals yet matches the local file, so the hash comparison ignores case and
    // the file is never requested.
    f.list({{"Name", "UPPER.dat"}, {"Bytes", 3}, {"Hash", "ACBD18DB4CC2F85CEDEF654FCCC4A4D8"}});
    // Lower-case keys; the local copy differs from "page", yet it is kept and never requested.
    f.list({{"name", "pages/Index.HTML"}, {"bytes", 4}, {"hash", support::md5Hex("page")}});
    // An empty hash leaves an existing file as it is, whatever its content.
    f.list({{"Name", "kept.bin"}, {"Bytes", 1}, {"Hash", ""}});
    f.serve("missing.bin", "");
    // A missing file is fetched even though its hash is cleared, which is why missing.bin appears
    // in the requests.
    f.manifest.back()["Hash"] = "";
    // A name that climbs out of the game folder is neither requested nor written; outside.dat
    // keeps "outside".
    f.list({{"Name", "../outside.dat"}, {"Bytes", 1}, {"Hash", support::md5Hex("x")}});
    f.list({{"Name", ""}});
    f.list({{"Name", "."}});
    // "data" is a folder here, so it is neither fetched nor replaced.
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
    // Records whether the changed file was already removed when the first download request
    // arrived, showing the check deletes stale files before fetching.
    std::atomic<bool> changedGoneBeforeFirstDownload{false};
    // The first request is the only one guaranteed to arrive before any download has finished, so
    // only it is used for the check.
    f.server.onFileRequest([&](const std::string&) {
        if (!firstRequestSeen.exchange(true))
            changedGoneBeforeFirstDownload = !fs::exists(f.path("data/changed.pak"));
    });

    f.app->RepairClient(false);

    // A finished run leaves progress at 100 and an empty speed.
    EXPECT_EQ(f.status(), (Json{{"status", "Repair complete"}, {"progress", 100}, {"speed", ""}}));
    std::vector<std::string> requested = f.server.fileRequests();
    std::sort(requested.begin(), requested.end());
    // Requests are sorted because parallel downloads arrive in any order; the leading slash is
    // gone from "lead/slash.dat".
    EXPECT_EQ(requested, (std::vector<std::string>{kClient, "data/changed.pak", "last.dat",
                                                   "lead/slash.dat", "missing.bin"}));
    EXPECT_TRUE(changedGoneBeforeFirstDownload.load());
    EXPECT_EQ(readFile(f.path("data/changed.pak")), "new content");
    EXPECT_EQ(readFile(f.path("lead/slash.dat")), "slash");
    EXPECT_EQ(readFile(f.path("pages/Index.HTML")), "edited page");
    EXPECT_EQ(readFile(f.path("kept.bin")), "whatever");
    EXPECT_TRUE(fs::exists(f.path("missing.bin")));
    EXPECT_EQ(readFile(f.root.file("outside.dat")), "outside");
    EXPECT_TRUE(isExecutable(f.path(kClient)));
    EXPECT_EQ(f.marker(), f.digest());
    // The marker is written with mode 0644.
    EXPECT_EQ(fs::status(f.path(".last_verify")).permissions(), fs::perms(0644));
    EXPECT_LE(f.server.clientPorts().size(), size_t{app::kDownloadConnections})
        << "the manifest's connection is one of the download connections";
    // The staging folder for parts is removed once every download has finished.
    EXPECT_FALSE(fs::exists(f.path(".partial")));

    // The last entry of the check is always reported.
    size_t entries = f.manifest.size();
    // The wait is needed because status events may arrive from tasks after RepairClient has
    // returned.
    EXPECT_TRUE(waitUntil(
        [&] {
            return f.sawStatus("Checking: last.dat",
                               static_cast<int>((entries - 1) * 100 / entries));
        },
        std::chrono::seconds(5)));
}

// The marker lets an unforced run skip the file check while the manifest digest matches and the
// client executable exists.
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
    // Two requests so far, both from the first run (the client and a.dat); the skipped run fetched
    // nothing.
    EXPECT_EQ(f.server.fileRequests().size(), 2u);

    // Forced: every file is checked, whatever the marker says.
    f.app->RepairClient(true);
    EXPECT_EQ(f.statusText(), "Repair complete");
    EXPECT_EQ(readFile(f.path("a.dat")), "aaa");

    // Forced with nothing to fetch: the marker is written again.
    fs::remove(f.path(".last_verify"));
    f.app->RepairClient(true);
    EXPECT_EQ(f.statusText(), "Client up to date");
    EXPECT_EQ(f.marker(), f.digest());

    // A matching marker without the client executable leads to the full check.
    fs::remove(f.path(kClient));
    f.app->RepairClient(false);
    EXPECT_EQ(f.statusText(), "Repair complete");
    EXPECT_EQ(readFile(f.path(kClient)), kClientContent);
    // The client and a.dat were each fetched once more, bringing the total to four.
    EXPECT_EQ(f.server.fileRequests().size(), 4u);

    // The bound method runs the forced check in the background.
    put(f.path("a.dat"), "corrupted again");
    // Repair() returns before the check ends, so the test waits for the file to be restored and
    // for isChecking to clear.
    f.app->Repair();
    EXPECT_TRUE(waitUntil(
        [&] {
            return readFile(f.path("a.dat")) == "aaa" && !readLocked(*f.app, f.app->isChecking);
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(f.statusText(), "Repair complete");
}

// Each case runs a fresh fixture against one manifest body and status code. A rejected body must
// leave progress at 0, no marker and the sentinel file untouched. An accepted one writes the MD5
// of the raw body as the marker.
TEST(Repair, ManifestBodiesEndInDefinedOutcomes) {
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
        RepairFixture f;
        put(f.path("sentinel.dat"), "untouched");
        // The body is served as is, without going through the fixture's manifest, so malformed
        // JSON reaches the client.
        f.server.setManifest(c.body, c.httpStatus);
        f.app->RepairClient(false);
        EXPECT_EQ(f.statusText(), c.status) << c.body;
        EXPECT_EQ(f.progress(), c.progress) << c.body;
        EXPECT_EQ(fs::exists(f.path(".last_verify")), c.marker) << c.body;
        if (c.marker) {
            // The marker hashes the body exactly as received, here "null" or "[]".
            EXPECT_EQ(f.marker(), support::md5Hex(c.body));
        }
        EXPECT_EQ(readFile(f.path("sentinel.dat")), "untouched");
    }

    RepairFixture cut;
    // Leading whitespace pads the body so the cut after 100 bytes falls before the JSON ends.
    cut.server.setManifest(std::string(5000, ' ') + "[]");
    cut.server.breakManifest(100);
    cut.app->RepairClient(false);
    EXPECT_EQ(
        cut.status(),
        (Json{{"status", "Error: Failed to read info.json"}, {"progress", 0}, {"speed", ""}}));
    EXPECT_FALSE(fs::exists(cut.path(".last_verify")));

    // A manifest over the memory cap is refused, valid JSON though it is.
    RepairFixture huge;
    // The body is the limit plus two bracket bytes, one byte more than the limit would need to
    // allow, and still valid JSON.
    huge.server.setManifest("[" + std::string(net::kApiBodyLimit, ' ') + "]");
    huge.app->RepairClient(false);
    EXPECT_EQ(huge.statusText(), "Error: Failed to read info.json");
    EXPECT_FALSE(fs::exists(huge.path(".last_verify")));
}

TEST(Repair, AnUnreachableOrUnusableServerEndsTheRunAndFreesIt) {
    RepairFixture f;
    // A port with nothing listening, so the manifest request fails to connect.
    f.app->Config.BaseURL = "http://127.0.0.1:" + std::to_string(testing_support::freePort());
    f.app->RepairClient(false);
    std::string text = f.statusText();
    // The error text has a fixed length of 32 characters, checked without spelling it out.
    EXPECT_EQ(text.size(), 32u) << text;
    EXPECT_TRUE(text.starts_with("Error: ")) << text;
    EXPECT_EQ(f.progress(), 0);
    // The text is kept scrambled in the executable.
    std::string binary = readFile(testing_support::launcherPath());
    ASSERT_FALSE(binary.empty());
    EXPECT_EQ(binary.find(text), std::string::npos);

    // A URL with no scheme ends the run without an error status; the status stays at the starting
    // "Checking files..." with progress 0.
    f.app->Config.BaseURL = "no scheme at all";
    f.app->RepairClient(false);
    EXPECT_EQ(f.status(), (Json{{"status", "Checking files..."}, {"progress", 0}, {"speed", ""}}));

    // Neither run left the check marked as running.
    f.app->Config.BaseURL = f.server.baseURL();
    f.app->RepairClient(false);
    EXPECT_EQ(f.statusText(), "Client up to date");
}

// A signed-out run returns at once without contacting the server. While one run is active, a
// second call returns without starting another.
TEST(Repair, RunsOnlyWhenSignedInAndOneAtATime) {
    RepairFixture f;
    f.serve("slow.dat", "slow");
    f.publish();
    f.app->loggedIn = false;
    f.app->RepairClient(true);
    EXPECT_EQ(f.statusText(), "Waiting for login......");
    // No manifest request: the login check comes before any network access.
    EXPECT_EQ(f.server.manifestRequests(), 0);

    f.app->loggedIn = true;
    std::atomic<bool> release{false};
    std::atomic<bool> arrived{false};
    // Holds the first run inside its file download until released, so the second call surely
    // overlaps it.
    f.server.onFileRequest([&](const std::string&) {
        arrived = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    std::thread first([&] { f.app->RepairClient(true); });
    ASSERT_TRUE(waitUntil([&] { return arrived.load(); }, std::chrono::seconds(10)));
    f.app->RepairClient(true);  // returns at once: a run is active
    // Gives a wrongly started second run time to reach the server before the request count is
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(f.server.manifestRequests(), 1);
    release = true;
    first.join();
    EXPECT_EQ(f.statusText(), "Repair complete");
    // Still one manifest request after the first run ends, so the second call never started a run
    // of its own.
    EXPECT_EQ(f.server.manifestRequests(), 1);
}

// The statuses of a run made straight through repairClientFiles; readable
// from another thread while the run goes on.
struct RecordedRun {
    // Guards statuses, since the report callback runs on download threads while a test reads
    // last() or downloads().
    mutable std::mutex mu;
    std::vector<model::Status> statuses;
    app::StatusReport report() {
        // The callback captures this, so the RecordedRun must outlive the run it is passed to.
        return [this](const model::Status& status) {
            std::lock_guard lock(mu);
            statuses.push_back(status);
        };
    }
    model::Status last() const {
        std::lock_guard lock(mu);
        // A default status stands in before the first report, so callers never read past an empty
        // vector.
        return statuses.empty() ? model::Status{} : statuses.back();
    }
    // The download statuses as (file name, progress), in order.
    std::vector<std::pair<std::string, int>> downloads() const {
        std::lock_guard lock(mu);
        std::vector<std::pair<std::string, int>> out;
        for (const model::Status& status : statuses) {
            if (status.text.starts_with("Downloading: ")) {
                // Offset 13 is the length of "Downloading: ", leaving just the file name.
                out.emplace_back(status.text.substr(13), status.progress);
            }
        }
        return out;
    }
};

// With one connection the files arrive in order. Progress is bytes received out of the 400 listed:
// a brings it to 100/400 = 25, b to 200/400 = 50, and c to 400/400, which is held at 99.
TEST(Repair, DownloadProgressIsWeightedBySizeWithOneSpeed) {
    RepairFixture f;
    f.serve("a", std::string(100, 'a'));
    f.serve("b", std::string(100, 'b'));
    f.serve("c", std::string(200, 'c'));
    f.publish();
    f.server.setFileDelay(std::chrono::milliseconds(250));  // each file lands after the throttle
    RecordedRun run;
    app::repairClientFiles(f.app->Config, f.folder, false, run.report(), {.connections = 1});
    EXPECT_EQ(run.last().text, "Repair complete");
    // The stage is named from its first request on; 100 is left for the end of the run.
    EXPECT_EQ(run.downloads(), (std::vector<std::pair<std::string, int>>{
                                   {"a", 0}, {"a", 25}, {"b", 50}, {"c", 99}}));
    for (const model::Status& status : run.statuses) {
        if (!status.text.starts_with("Downloading: ") || status.progress == 0) continue;
        // Zero-progress events come before any byte arrives, so only later ones are required to
        // carry a speed.
        EXPECT_TRUE(status.speed.ends_with(" B/s")) << status.speed;  // 400 bytes over a second
    }
}

// Several files at once: one progress for the stage that never falls back and
// reaches 100 only with the run's end, each status naming a listed file.
TEST(Repair, ParallelDownloadsReportOneProgress) {
    RepairFixture f;
    std::vector<std::string> names;
    // Twelve files of 1000 to 6500 bytes, each filled with its own letter, so a mix-up of contents
    // shows up as a wrong size.
    for (int i = 0; i < 12; ++i) {
        names.push_back("f" + std::to_string(10 + i) + ".dat");
        f.serve(names.back(), std::string(1000 + 500 * i, static_cast<char>('a' + i)));
    }
    f.publish();
    // A delay per file keeps several downloads in flight at once, which parallel progress needs.
    f.server.setFileDelay(std::chrono::milliseconds(120));
    RecordedRun run;
    app::repairClientFiles(f.app->Config, f.folder, false, run.report());

    EXPECT_EQ(run.last().text, "Repair complete");
    int lastProgress = 0;
    auto downloads = run.downloads();
    for (const auto& [name, progress] : downloads) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        // Progress never falls back, even though files finish out of order.
        EXPECT_GE(progress, lastProgress) << name;
        lastProgress = progress;
    }
    EXPECT_GT(downloads.size(), 1u);
    EXPECT_EQ(lastProgress, 99);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(readFile(f.path(names[i])).size(), 1000 + 500 * i) << names[i];
    }
    size_t ports = f.server.clientPorts().size();
    // More than one connection shows the downloads really ran in parallel; the cap is the app's
    // connection count.
    EXPECT_GT(ports, 1u);
    EXPECT_LE(ports, size_t{app::kDownloadConnections});
}

// A file cut off midway is never taken for whole; the next run continues it
// when the server allows, and starts it over when the server ignores the
// range or the file changed in between.
TEST(Repair, AFileCutOffMidwayIsResumedOrStartedOverByTheNextRun) {
    enum class Then { Resume, IgnoreRanges, ChangeFile };
    // The first run is cut at 100000 bytes of b.dat. The second run then finds the server healed,
    // ignoring ranges, or serving a changed b.dat.
    for (Then then : {Then::Resume, Then::IgnoreRanges, Then::ChangeFile}) {
        SCOPED_TRACE(static_cast<int>(then));
        RepairFixture f;
        std::string big(300000, 'b');
        // A byte pattern instead of one repeated letter, so a part joined at the wrong offset
        // would not match.
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 % 247);
        f.serve("a.dat", "first");
        f.serve("b.dat", big);
        f.publish();
        f.server.breakFile("b.dat", 100000);
        f.app->RepairClient(false);

        EXPECT_TRUE(f.statusText().starts_with("Error: ")) << f.statusText();
        EXPECT_EQ(f.progress(), 0);
        EXPECT_EQ(readFile(f.path("a.dat")), "first");
        // Only the part under .partial holds the received bytes; the final name is never created
        // from it.
        EXPECT_FALSE(fs::exists(f.path("b.dat"))) << "a part is never taken for the file";
        uintmax_t partial = fs::file_size(f.path(".partial/b.dat.part"));
        EXPECT_GT(partial, 0u);
        EXPECT_LT(partial, big.size());
        EXPECT_FALSE(fs::exists(f.path(".last_verify")));

        f.server.heal();
        std::string expected = big;
        // The server answers a range request with the whole file, which the client must take from
        // the start.
        if (then == Then::IgnoreRanges) f.server.ignoreRanges(true);
        if (then == Then::ChangeFile) {
            expected = std::string(250000, 'c');
            // A new manifest with a different size and hash for b.dat, while the old part still
            // lies under .partial.
            f.manifest = Json::array();
            f.serve("a.dat", "first");
            f.serve("b.dat", expected);
            f.publish();
        }
        f.app->RepairClient(false);
        EXPECT_EQ(f.statusText(), "Repair complete");
        EXPECT_EQ(readFile(f.path("b.dat")), expected);
        // In all three cases the last request carries the range from the part's length, so
        // starting over uses that answer and needs no further request.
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
    // A stale h.dat gets removed by the check but, coming after the failures, is never requested.
    put(f.path("h.dat"), "stale");
    f.server.failFile("sub dir/b.dat", 404);
    f.server.failFile("d.dat", 403);
    f.server.onFileRequest([](const std::string& name) {
        int wait = name == "sub dir/b.dat" ? 600 : name == "d.dat" ? 0 : 300;
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    });
    f.app->RepairClient(false);

    // The space in the name is percent-encoded in the reported URL.
    EXPECT_EQ(f.status(), (Json{{"status", "Error: HTTP error: 404 for " + f.server.baseURL() +
                                               "/downloads/client/sub%20dir/b.dat"},
                                {"progress", 0},
                                {"speed", ""}}));
    EXPECT_EQ(readFile(f.path("a.dat")), "first");
    auto requested = f.server.fileRequests();
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "h.dat"), 0);
    EXPECT_FALSE(fs::exists(f.path("h.dat"))) << "removed by the check, not fetched again yet";
    EXPECT_FALSE(fs::exists(f.path(".last_verify")));
}

TEST(Repair, AStalledDownloadEndsTheRunAndFreesIt) {
    RepairFixture f;
    f.serve("a.dat", std::string(300000, 'a'));
    f.publish();
    // A transfer slower than 1024 B/s over a 1 s window counts as stalled; stallFile stops the
    // body after 70000 bytes.
    f.app->stallLimit = {.bytesPerSecond = 1024, .period = std::chrono::seconds(1)};
    f.server.stallFile("a.dat", 70000);
    f.app->RepairClient(false);
    EXPECT_EQ(f.status(), (Json{{"status", "Error: Transfer stalled: under 1024 B/s for 1 s"},
                                {"progress", 0},
                                {"speed", ""}}));
    // The running flag must be cleared after a stall, or the next run below would not start.
    EXPECT_FALSE(readLocked(*f.app, f.app->isChecking));

    f.server.heal();
    f.app->RepairClient(false);
    EXPECT_EQ(f.statusText(), "Repair complete");
    EXPECT_EQ(readFile(f.path("a.dat")), std::string(300000, 'a'));
}

TEST(Repair, AReadOnlyGameFolderEndsInAnErrorAndIsLeftAlone) {
    SmallFilesystem disk("size=1m");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    // The game folder is the tmpfs itself, so the read-only remount covers every write the repair
    // tries.
    RepairFixture f(disk.path());
    f.serve(kClient, kClientContent);
    f.serve("a.dat", "new");
    f.publish();
    put(f.path(kClient), kClientContent);
    put(f.path("a.dat"), "old");
    ASSERT_TRUE(disk.makeReadOnly());

    f.app->RepairClient(false);
    // The first write attempted is creating .partial, so the run fails there before any game file
    // is replaced.
    EXPECT_EQ(f.statusText(), "Error: mkdir " + f.path(".partial") + ": Read-only file system");
    EXPECT_EQ(f.progress(), 0);
    EXPECT_EQ(readFile(f.path("a.dat")), "old");
    EXPECT_EQ(readFile(f.path(kClient)), kClientContent);
}

// Downloads that do not fit are refused before anything is touched.
TEST(Repair, DownloadsThatDoNotFitAreRefusedAndTouchNothing) {
    RepairFixture f;
    f.serve(kClient, kClientContent);
    // The file needs 3435973837 / 1024^3 = 3.2 GB against 1181116006 / 1024^3 = 1.1 GB free, both
    // rounded to one decimal.
    f.list({{"Name", "huge.pak"}, {"Bytes", int64_t{3435973837}}, {"Hash", "00"}});
    f.publish();
    put(f.path(kClient), "old client");
    std::vector<std::string> asked;
    RecordedRun run;
    app::repairClientFiles(f.app->Config, f.folder, false, run.report(),
                           {.freeSpace = [&](const std::string& path) -> Result<uint64_t> {
                               asked.push_back(path);
                               return uint64_t{1181116006};
                           }});
    EXPECT_EQ(run.last().text, "Error: Not enough disk space: 3.2 GB needed, 1.1 GB free");
    EXPECT_EQ(run.last().progress, 0);
    // Free space is asked once, for the game folder itself.
    EXPECT_EQ(asked, std::vector<std::string>{f.folder});
    EXPECT_EQ(readFile(f.path(kClient)), "old client");
    // The space check precedes every download, so even the changed client is not fetched.
    EXPECT_TRUE(f.server.fileRequests().empty());
    EXPECT_FALSE(fs::exists(f.path(".last_verify")));
}

TEST(Repair, DownloadsThatDoNotFitOnASmallDiskAreRefused) {
    SmallFilesystem disk("size=256k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    RepairFixture f(disk.path());
    f.serve(kClient, kClientContent);
    // One MiB, which the 256 KiB tmpfs cannot hold; the free space shown is in KB.
    f.serve("huge.pak", std::string(1 << 20, 'h'));
    f.publish();
    put(f.path(kClient), "old client");
    f.app->RepairClient(false);
    EXPECT_TRUE(f.statusText().starts_with("Error: Not enough disk space: 1.0 MB needed, "))
        << f.statusText();
    EXPECT_TRUE(f.statusText().ends_with(" KB free")) << f.statusText();
    EXPECT_EQ(readFile(f.path(kClient)), "old client");
    EXPECT_TRUE(f.server.fileRequests().empty());
}

// A disk that fills up while the files arrive (here one that tells of more
// room than it has) ends the run with the download's failure.
TEST(Repair, AFullDiskEndsInAnErrorAndKeepsTheOtherFiles) {
    SmallFilesystem disk("size=256k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    RepairFixture f(disk.path());
    f.serve(kClient, kClientContent);
    f.serve("huge.pak", std::string(1 << 20, 'h'));
    f.serve("after.dat", "after");
    f.publish();
    put(f.path(kClient), kClientContent);

    RecordedRun run;
    app::repairClientFiles(
        f.app->Config, f.folder, false, run.report(),
        {.freeSpace = [](const std::string&) -> Result<uint64_t> { return uint64_t{1} << 30; }});
    EXPECT_EQ(run.last().text,
              "Error: write " + f.path(".partial/huge.pak.part") + ": No space left on device");
    EXPECT_EQ(run.last().progress, 0);
    EXPECT_EQ(readFile(f.path(kClient)), kClientContent);
    // The failed download never appears under its final name.
    EXPECT_FALSE(fs::exists(f.path("huge.pak")));
    EXPECT_FALSE(fs::exists(f.path(".last_verify")));
}

TEST(Repair, HugeNamesEndInAClearStatus) {
    // A 300-character name is beyond Linux's 255-byte limit for one name, and a 20000-character
    // path is beyond the path limit, so the file system refuses both.
    for (const std::string& name :
         {std::string(300, 'n') + ".dat", "dir/" + std::string(20000, 'x')}) {
        RepairFixture f;
        f.serve("first.dat", "first");
        f.list({{"Name", name}, {"Bytes", 1}, {"Hash", "00"}});
        f.publish();
        f.app->RepairClient(false);
        EXPECT_TRUE(f.statusText().starts_with("Error: ")) << f.statusText().substr(0, 200);
        EXPECT_EQ(f.progress(), 0);
        // The file listed before the bad name is still fetched before the run fails.
        EXPECT_EQ(readFile(f.path("first.dat")), "first");
        EXPECT_FALSE(readLocked(*f.app, f.app->isChecking));
    }
}

// A file's bytes count once: a resumed file that fails its check and starts
// over takes back what it counted, and 100 is reached only at the end.
TEST(Repair, AFileThatStartsOverCountsItsBytesOnce) {
    RepairFixture f;
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    f.serve("b.dat", big);
    f.publish();
    // A part whose bytes went bad while its validator still holds.
    put(f.path(".partial/b.dat.part"), std::string(100000, 'x'));
    writeFile(f.path(".partial/b.dat.part.validator"),
              "\"" + support::md5Hex(big) + "\"\n300000\n");
    int requests = 0;
    f.server.onFileRequest([&](const std::string&) {
        // The fetch of the whole file comes well after the throttle's interval.
        if (++requests == 2) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    RecordedRun run;
    app::repairClientFiles(f.app->Config, f.folder, false, run.report());

    EXPECT_EQ(run.last().text, "Repair complete");
    EXPECT_EQ(run.last().progress, 100);
    EXPECT_EQ(readFile(f.path("b.dat")), big);
    // First a range request from the part's length, then a request with no range once the stitched
    // file fails its MD5.
    EXPECT_EQ(f.server.fileRanges(), (std::vector<std::string>{"bytes=100000-", ""}));
    auto downloads = run.downloads();
    ASSERT_FALSE(downloads.empty());
    // The first 99 marks the moment the stitched file counted as whole.
    auto firstWhole = std::find_if(downloads.begin(), downloads.end(),
                                   [](const auto& status) { return status.second == 99; });
    ASSERT_NE(firstWhole, downloads.end()) << "the stitched file counted as whole";
    // A later value below 99 shows the restart subtracted the bytes it had counted.
    EXPECT_TRUE(std::any_of(firstWhole, downloads.end(), [](const auto& status) {
        return status.second < 99;
    })) << "the start over took back the stitched file's bytes";
    EXPECT_EQ(downloads.back().second, 99);
    for (const auto& [name, progress] : downloads) EXPECT_LT(progress, 100) << name;
}

// From the first request on, the status names a file that is receiving bytes.
TEST(Repair, TheStatusNamesAFileReceivingBytesFromTheFirstRequest) {
    RepairFixture f;
    f.serve("a.dat", std::string(300000, 'a'));
    f.serve("b.dat", "second");
    f.publish();
    RecordedRun run;
    std::string statusAtFirstRequest;
    // Samples the status when a.dat's request arrives and slows a.dat, so throttled progress
    // events fall while only a.dat receives bytes.
    f.server.onFileRequest([&](const std::string& name) {
        if (name == "a.dat") {
            statusAtFirstRequest = run.last().text;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        } else {
            // b.dat receives nothing until a.dat is whole.
            waitUntil([&] { return fs::exists(f.path("a.dat")); }, std::chrono::seconds(10));
        }
    });
    // Two connections let b.dat's request start at once, though it sends nothing until a.dat is
    // whole.
    app::repairClientFiles(f.app->Config, f.folder, false, run.report(), {.connections = 2});

    EXPECT_EQ(run.last().text, "Repair complete");
    EXPECT_EQ(statusAtFirstRequest, "Downloading: a.dat");
    auto downloads = run.downloads();
    ASSERT_GE(downloads.size(), 3u);
    // The first event names a.dat at 0, the file whose request came first.
    EXPECT_EQ(downloads.front(), (std::pair<std::string, int>{"a.dat", 0}));
    for (size_t i = 1; i + 1 < downloads.size(); ++i) {
        EXPECT_EQ(downloads[i].first, "a.dat") << downloads[i].second;
        EXPECT_GT(downloads[i].second, 0);
    }
    // b.dat is named only at the end, when its bytes arrive, with progress held at 99.
    EXPECT_EQ(downloads.back(), (std::pair<std::string, int>{"b.dat", 99}));
}

// An answer that is not the listed file never takes its place, and the check
// marker is not written.
TEST(Repair, AnswersThatDoNotMatchTheManifestAreNeverKept) {
    // 100004 bytes so half is 50002, the point where the cut-short case ends.
    std::string content(100004, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 % 241);
    std::string other = content;
    // Flips one bit so the size matches but the MD5 differs.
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
        // The manifest always lists the hash of content; only the size and what the server sends
        // change per case.
        f.list({{"Name", "a.bin"}, {"Bytes", c.listedBytes}, {"Hash", support::md5Hex(content)}});
        f.publish();
        f.server.setFile("a.bin", c.served);
        if (c.endEarly) f.server.endFileEarly("a.bin", content.size() / 2);
        f.app->RepairClient(false);
        EXPECT_EQ(f.status(), (Json{{"status", c.error}, {"progress", 0}, {"speed", ""}}));
        EXPECT_FALSE(fs::exists(f.path("a.bin")));
        EXPECT_FALSE(fs::exists(f.path(".last_verify")));

        // Only the cut-short case keeps a part worth continuing; the other answers are rejected
        // outright.
        if (!c.endEarly) continue;
        // What arrived is continued once the server sends the rest.
        f.server.heal();
        f.app->RepairClient(false);
        EXPECT_EQ(f.statusText(), "Repair complete");
        EXPECT_EQ(readFile(f.path("a.bin")), content);
        // The second run resumes at the 50002 bytes the cut-short answer delivered.
        EXPECT_EQ(f.server.fileRanges().back(), "bytes=50002-");
    }
}

// Two names of one file are one entry: the first one wins.
TEST(Repair, TwoNamesOfOneFileAreFetchedOnce) {
    testing_support::StderrCapture log;
    RepairFixture f;
    f.serve("a.bin", "right");
    // Both later names resolve to a.bin but list another hash; they are skipped, so only the first
    // entry's hash counts.
    f.list({{"Name", "./a.bin"}, {"Bytes", 5}, {"Hash", support::md5Hex("wrong")}});
    f.list({{"Name", "x/../a.bin"}, {"Bytes", 5}, {"Hash", support::md5Hex("wrong")}});
    f.publish();
    f.app->RepairClient(false);

    EXPECT_EQ(f.statusText(), "Repair complete");
    // Exactly one request, for the first name.
    EXPECT_EQ(f.server.fileRequests(), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(readFile(f.path("a.bin")), "right");
    // Skipped duplicates are logged to stderr, naming the skipped entry and the one kept.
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
        // A FIFO at a listed file and one at the marker; opening either for reading would block
        // until a writer appears.
        ASSERT_EQ(::mkfifo(f.path(name).c_str(), 0644), 0) << name;
    }
    auto run = std::async(std::launch::async, [&] { f.app->RepairClient(false); });
    // Twenty seconds is far more than this run needs, so a timeout means the run blocked on a
    // FIFO.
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
    // symlink_status inspects the entry itself, so this confirms a regular file replaced the FIFO.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f.path("a.dat"))));
    EXPECT_EQ(readFile(f.path("a.dat")), "first");
    EXPECT_EQ(f.marker(), f.digest());
}

// No write of a run follows a link: not at a file's own name (the link goes
// itself), and not through a folder on the way (the run ends in an error).
TEST(Repair, WritesInTheGameFolderNeverFollowLinks) {
    // Longer than "secret", so a write that went through a link into the secret would change its
    // content.
    static const std::string kFirst = "the first file, longer than the secret";
    struct Case {
        const char* name;
        std::function<void(RepairFixture&, const std::string& outside)> plant;
        // Cases with an empty status expect the error to name the linked folder inside the game
        // folder.
        std::string status;  // "" for "Error: <game folder>/<failure>"
        std::string failure;
    } cases[] = {
        {"marker",
         [](RepairFixture& f, const std::string& outside) {
             // A link at the marker's name; the marker must replace the link, not write through
             // it.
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
             // The whole staging folder is a link to the outside folder; the run must fail rather
             // than stage parts there.
             fs::create_directory_symlink(outside, f.path(".partial"));
         },
         "", ".partial is not a real folder"},
        {"folder on the way",
         [](RepairFixture& f, const std::string& outside) {
             // A link in place of a folder on the path of data/x.pak; writing through it would
             // overwrite the outside x.pak.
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
        // Only the two planted files remain outside: no part, marker or fetched file landed there.
        EXPECT_EQ(left, (std::vector<std::string>{"secret", "x.pak"}));
        // Error cases stop here; the others must also have fetched a.dat and written the marker.
        if (c.status.empty()) continue;
        EXPECT_EQ(readFile(f.path("a.dat")), kFirst);
        EXPECT_EQ(f.marker(), f.digest());
    }
}
