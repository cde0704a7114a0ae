#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "app/app.hpp"
#include "app/client_files/client_files.hpp"
#include "net/web_api.hpp"
#include "support/hash.hpp"
#include "testlib/client_files_server.hpp"
#include "testlib/recording_window.hpp"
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
    static std::mutex mu;
    static auto* recorders = new std::vector<RecordingWindow*>;
    std::lock_guard lock(mu);
    return *recorders->emplace_back(new RecordingWindow);
}

struct RepairFixture {
    ClientFilesServer server;
    TempDir root;
    std::string folder;
    std::unique_ptr<App> app = NewApp();
    RecordingWindow& recorder = processLifetimeRecorder();
    Json manifest = Json::array();

    explicit RepairFixture(std::string gameFolder = "") {
        folder = gameFolder.empty() ? root.path() + "/client" : gameFolder;
        fs::create_directories(folder);
        app->Config.BaseURL = server.baseURL() + "/";
        app->gamePath = folder;
        app->loggedIn = true;
        app->ctx.store(&recorder.window());
    }

    // Lists a file in the manifest and serves it.
    void serve(const std::string& name, const std::string& content) {
        manifest.push_back(
            {{"Name", name}, {"Bytes", content.size()}, {"Hash", support::md5Hex(content)}});
        std::string served = name.starts_with('/') ? name.substr(1) : name;
        server.setFile(served, content);
    }
    void list(Json entry) { manifest.push_back(std::move(entry)); }
    void publish() { server.setManifest(manifest.dump()); }

    std::string path(const std::string& name) const { return folder + "/" + name; }
    std::string marker() const { return readFile(path(".last_verify")); }
    std::string digest() const { return support::md5Hex(manifest.dump()); }

    Json status() { return app->GetStatus(); }
    std::string statusText() { return status()["status"]; }
    int progress() { return status()["progress"]; }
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
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, content);
}

bool isExecutable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & 0100) != 0;
}

// A tmpfs mounted on a fresh folder for the scope, for faults of the disk.
class SmallFilesystem {
public:
    explicit SmallFilesystem(const std::string& options) {
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFilesystem() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    std::string path() const { return dir_.path(); }
    bool makeReadOnly() {
        return ::mount("tmpfs", dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    TempDir dir_;
    bool mounted_ = false;
};

const std::string kClient = "DuskvaleClientX.exe";
const std::string kClientContent = "#!/bin/sh\necho client\n";

}  // namespace

TEST(Repair, FetchesWhatDiffersKeepsTheRestAndWritesTheMarker) {
    RepairFixture f;
    f.serve(kClient, kClientContent);
    f.serve("data/same.pak", "same");
    f.serve("data/changed.pak", "new content");
    f.serve("/lead/slash.dat", "slash");
    f.list({{"Name", "UPPER.dat"}, {"Bytes", 3}, {"Hash", "ACBD18DB4CC2F85CEDEF654FCCC4A4D8"}});
    f.list({{"name", "pages/Index.HTML"}, {"bytes", 4}, {"hash", support::md5Hex("page")}});
    f.list({{"Name", "kept.bin"}, {"Bytes", 1}, {"Hash", ""}});
    f.serve("missing.bin", "");
    f.manifest.back()["Hash"] = "";
    f.list({{"Name", "../outside.dat"}, {"Bytes", 1}, {"Hash", support::md5Hex("x")}});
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
        if (!firstRequestSeen.exchange(true))
            changedGoneBeforeFirstDownload = !fs::exists(f.path("data/changed.pak"));
    });

    f.app->RepairClient(false);

    EXPECT_EQ(f.status(), (Json{{"status", "Repair complete"}, {"progress", 100}, {"speed", ""}}));
    std::vector<std::string> requested = f.server.fileRequests();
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
    EXPECT_TRUE(isExecutable(f.path(kClient)));
    EXPECT_EQ(f.marker(), f.digest());
    EXPECT_EQ(fs::status(f.path(".last_verify")).permissions(), fs::perms(0644));
    EXPECT_LE(f.server.clientPorts().size(), size_t{app::kDownloadConnections})
        << "the manifest's connection is one of the download connections";
    EXPECT_FALSE(fs::exists(f.path(".partial")));

    // The last entry of the check is always reported; the downloads end at 100.
    size_t entries = f.manifest.size();
    EXPECT_TRUE(waitUntil(
        [&] {
            return f.sawStatus("Checking: last.dat",
                               static_cast<int>((entries - 1) * 100 / entries)) &&
                   f.sawStatus("Downloading: last.dat", 100);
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
    EXPECT_EQ(f.server.fileRequests().size(), 4u);

    // The bound method runs the forced check in the background.
    put(f.path("a.dat"), "corrupted again");
    f.app->Repair();
    EXPECT_TRUE(waitUntil(
        [&] {
            return readFile(f.path("a.dat")) == "aaa" && !readLocked(*f.app, f.app->isChecking);
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(f.statusText(), "Repair complete");
}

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
    };
    for (const Case& c : cases) {
        RepairFixture f;
        put(f.path("sentinel.dat"), "untouched");
        f.server.setManifest(c.body, c.httpStatus);
        f.app->RepairClient(false);
        EXPECT_EQ(f.statusText(), c.status) << c.body;
        EXPECT_EQ(f.progress(), c.progress) << c.body;
        EXPECT_EQ(fs::exists(f.path(".last_verify")), c.marker) << c.body;
        if (c.marker) {
            EXPECT_EQ(f.marker(), support::md5Hex(c.body));
        }
        EXPECT_EQ(readFile(f.path("sentinel.dat")), "untouched");
    }

    RepairFixture cut;
    cut.server.setManifest(std::string(5000, ' ') + "[]");
    cut.server.breakManifest(100);
    cut.app->RepairClient(false);
    EXPECT_EQ(
        cut.status(),
        (Json{{"status", "Error: Failed to read info.json"}, {"progress", 0}, {"speed", ""}}));
    EXPECT_FALSE(fs::exists(cut.path(".last_verify")));

    // A manifest over the memory cap is refused, valid JSON though it is.
    RepairFixture huge;
    huge.server.setManifest("[" + std::string(net::kApiBodyLimit, ' ') + "]");
    huge.app->RepairClient(false);
    EXPECT_EQ(huge.statusText(), "Error: Failed to read info.json");
    EXPECT_FALSE(fs::exists(huge.path(".last_verify")));
}

TEST(Repair, AnUnreachableOrUnusableServerEndsTheRunAndFreesIt) {
    RepairFixture f;
    f.app->Config.BaseURL = "http://127.0.0.1:" + std::to_string(testing_support::freePort());
    f.app->RepairClient(false);
    std::string text = f.statusText();
    EXPECT_EQ(text.size(), 32u) << text;
    EXPECT_TRUE(text.starts_with("Error: ")) << text;
    EXPECT_EQ(f.progress(), 0);
    // The text is kept scrambled in the executable.
    std::string binary = readFile(testing_support::launcherPath());
    ASSERT_FALSE(binary.empty());
    EXPECT_EQ(binary.find(text), std::string::npos);

    f.app->Config.BaseURL = "no scheme at all";
    f.app->RepairClient(false);
    EXPECT_EQ(f.status(), (Json{{"status", "Checking files..."}, {"progress", 0}, {"speed", ""}}));

    // Neither run left the check marked as running.
    f.app->Config.BaseURL = f.server.baseURL();
    f.app->RepairClient(false);
    EXPECT_EQ(f.statusText(), "Client up to date");
}

TEST(Repair, RunsOnlyWhenSignedInAndOneAtATime) {
    RepairFixture f;
    f.serve("slow.dat", "slow");
    f.publish();
    f.app->loggedIn = false;
    f.app->RepairClient(true);
    EXPECT_EQ(f.statusText(), "Waiting for login......");
    EXPECT_EQ(f.server.manifestRequests(), 0);

    f.app->loggedIn = true;
    std::atomic<bool> release{false};
    std::atomic<bool> arrived{false};
    f.server.onFileRequest([&](const std::string&) {
        arrived = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    std::thread first([&] { f.app->RepairClient(true); });
    ASSERT_TRUE(waitUntil([&] { return arrived.load(); }, std::chrono::seconds(10)));
    f.app->RepairClient(true);  // returns at once: a run is active
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(f.server.manifestRequests(), 1);
    release = true;
    first.join();
    EXPECT_EQ(f.statusText(), "Repair complete");
    EXPECT_EQ(f.server.manifestRequests(), 1);
}

// The statuses of a run made straight through repairClientFiles.
struct RecordedRun {
    std::vector<model::Status> statuses;
    app::StatusReport report() {
        return [this](const model::Status& status) { statuses.push_back(status); };
    }
    const model::Status& last() const { return statuses.back(); }
};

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
        f.serve(names.back(), std::string(1000 + 500 * i, static_cast<char>('a' + i)));
    }
    f.publish();
    f.server.setFileDelay(std::chrono::milliseconds(120));
    RecordedRun run;
    app::repairClientFiles(f.app->Config, f.folder, false, run.report());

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
    EXPECT_GT(downloads, 1);
    EXPECT_EQ(lastIndex, names.size() - 1);
    EXPECT_EQ(lastProgress, 100);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(readFile(f.path(names[i])).size(), 1000 + 500 * i) << names[i];
    }
    size_t ports = f.server.clientPorts().size();
    EXPECT_GT(ports, 1u);
    EXPECT_LE(ports, size_t{app::kDownloadConnections});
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
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 % 247);
        f.serve("a.dat", "first");
        f.serve("b.dat", big);
        f.publish();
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
        if (then == Then::IgnoreRanges) f.server.ignoreRanges(true);
        if (then == Then::ChangeFile) {
            expected = std::string(250000, 'c');
            f.manifest = Json::array();
            f.serve("a.dat", "first");
            f.serve("b.dat", expected);
            f.publish();
        }
        f.app->RepairClient(false);
        EXPECT_EQ(f.statusText(), "Repair complete");
        EXPECT_EQ(readFile(f.path("b.dat")), expected);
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
        int wait = name == "sub dir/b.dat" ? 600 : name == "d.dat" ? 0 : 300;
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    });
    f.app->RepairClient(false);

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
    f.app->stallLimit = {.bytesPerSecond = 1024, .period = std::chrono::seconds(1)};
    f.server.stallFile("a.dat", 70000);
    f.app->RepairClient(false);
    EXPECT_EQ(f.status(), (Json{{"status", "Error: Transfer stalled: under 1024 B/s for 1 s"},
                                {"progress", 0},
                                {"speed", ""}}));
    EXPECT_FALSE(readLocked(*f.app, f.app->isChecking));

    f.server.heal();
    f.app->RepairClient(false);
    EXPECT_EQ(f.statusText(), "Repair complete");
    EXPECT_EQ(readFile(f.path("a.dat")), std::string(300000, 'a'));
}

TEST(Repair, AReadOnlyGameFolderEndsInAnErrorAndIsLeftAlone) {
    SmallFilesystem disk("size=1m");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    RepairFixture f(disk.path());
    f.serve(kClient, kClientContent);
    f.serve("a.dat", "new");
    f.publish();
    put(f.path(kClient), kClientContent);
    put(f.path("a.dat"), "old");
    ASSERT_TRUE(disk.makeReadOnly());

    f.app->RepairClient(false);
    EXPECT_EQ(f.statusText(), "Error: mkdir " + f.path(".partial") + ": Read-only file system");
    EXPECT_EQ(f.progress(), 0);
    EXPECT_EQ(readFile(f.path("a.dat")), "old");
    EXPECT_EQ(readFile(f.path(kClient)), kClientContent);
}

// Downloads that do not fit are refused before anything is touched.
TEST(Repair, DownloadsThatDoNotFitAreRefusedAndTouchNothing) {
    RepairFixture f;
    f.serve(kClient, kClientContent);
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
    EXPECT_EQ(asked, std::vector<std::string>{f.folder});
    EXPECT_EQ(readFile(f.path(kClient)), "old client");
    EXPECT_TRUE(f.server.fileRequests().empty());
    EXPECT_FALSE(fs::exists(f.path(".last_verify")));
}

TEST(Repair, DownloadsThatDoNotFitOnASmallDiskAreRefused) {
    SmallFilesystem disk("size=256k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    RepairFixture f(disk.path());
    f.serve(kClient, kClientContent);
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

// A manifest that understates a size gets past the space check; the disk
// filling up is then the download's failure.
TEST(Repair, AFullDiskEndsInAnErrorAndKeepsTheOtherFiles) {
    SmallFilesystem disk("size=256k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    RepairFixture f(disk.path());
    f.serve(kClient, kClientContent);
    f.serve("huge.pak", std::string(1 << 20, 'h'));
    f.manifest.back()["Bytes"] = 1;
    f.serve("after.dat", "after");
    f.publish();
    put(f.path(kClient), kClientContent);

    f.app->RepairClient(false);
    EXPECT_EQ(f.statusText(),
              "Error: write " + f.path(".partial/huge.pak.part") + ": No space left on device");
    EXPECT_EQ(f.progress(), 0);
    EXPECT_EQ(readFile(f.path(kClient)), kClientContent);
    EXPECT_FALSE(fs::exists(f.path("huge.pak")));
    EXPECT_FALSE(fs::exists(f.path(".last_verify")));
}

TEST(Repair, HugeNamesEndInAClearStatus) {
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
        EXPECT_FALSE(readLocked(*f.app, f.app->isChecking));
    }
}
