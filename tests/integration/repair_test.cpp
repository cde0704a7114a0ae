#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "app/app.hpp"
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
    bool changedGoneBeforeFirstDownload = false;
    f.server.onFileRequest([&](const std::string& name) {
        if (name == kClient)
            changedGoneBeforeFirstDownload = !fs::exists(f.path("data/changed.pak"));
    });

    f.app->RepairClient(false);

    EXPECT_EQ(f.status(), (Json{{"status", "Repair complete"}, {"progress", 100}, {"speed", ""}}));
    EXPECT_EQ(f.server.fileRequests(),
              (std::vector<std::string>{kClient, "data/changed.pak", "lead/slash.dat",
                                        "missing.bin", "last.dat"}));
    EXPECT_TRUE(changedGoneBeforeFirstDownload);
    EXPECT_EQ(readFile(f.path("data/changed.pak")), "new content");
    EXPECT_EQ(readFile(f.path("lead/slash.dat")), "slash");
    EXPECT_EQ(readFile(f.path("pages/Index.HTML")), "edited page");
    EXPECT_EQ(readFile(f.path("kept.bin")), "whatever");
    EXPECT_TRUE(fs::exists(f.path("missing.bin")));
    EXPECT_EQ(readFile(f.root.file("outside.dat")), "outside");
    EXPECT_TRUE(isExecutable(f.path(kClient)));
    EXPECT_EQ(f.marker(), f.digest());
    EXPECT_EQ(fs::status(f.path(".last_verify")).permissions(), fs::perms(0644));
    EXPECT_EQ(f.server.clientPorts().size(), 1u) << "manifest and files over one connection";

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

TEST(Repair, DownloadProgressIsWeightedBySizeWithOneSpeed) {
    RepairFixture f;
    f.serve("a", std::string(100, 'a'));
    f.serve("b", std::string(100, 'b'));
    f.serve("c", std::string(200, 'c'));
    f.publish();
    f.server.setFileDelay(std::chrono::milliseconds(250));  // each file lands after the throttle
    f.app->RepairClient(false);
    EXPECT_EQ(f.statusText(), "Repair complete");
    EXPECT_TRUE(waitUntil(
        [&] {
            return f.sawStatus("Downloading: a", 25) && f.sawStatus("Downloading: b", 50) &&
                   f.sawStatus("Downloading: c", 100);
        },
        std::chrono::seconds(5)));
    for (const auto& event : f.recorder.eventsNamed("downloadProgress")) {
        std::string text = event.payload["status"];
        if (!text.starts_with("Downloading: ")) continue;
        std::string speed = event.payload["speed"];
        EXPECT_TRUE(speed.ends_with(" B/s")) << speed;  // 400 bytes over about a second
    }
}

TEST(Repair, AFileCutOffMidwayIsFetchedAgainByTheNextRun) {
    RepairFixture f;
    std::string big(300000, 'b');
    f.serve("a.dat", "first");
    f.serve("b.dat", big);
    f.serve("c.dat", "third");
    f.publish();
    f.server.breakFile("b.dat", 100000);
    f.app->RepairClient(false);

    EXPECT_TRUE(f.statusText().starts_with("Error: ")) << f.statusText();
    EXPECT_EQ(f.progress(), 0);
    EXPECT_EQ(readFile(f.path("a.dat")), "first");
    uintmax_t partial = fs::file_size(f.path("b.dat"));
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, big.size());
    EXPECT_FALSE(fs::exists(f.path("c.dat")));
    EXPECT_FALSE(fs::exists(f.path(".last_verify")));
    EXPECT_EQ(f.server.fileRequests(), (std::vector<std::string>{"a.dat", "b.dat"}));

    f.server.heal();
    f.app->RepairClient(false);
    EXPECT_EQ(f.statusText(), "Repair complete");
    EXPECT_EQ(readFile(f.path("b.dat")), big);
    EXPECT_EQ(readFile(f.path("c.dat")), "third");
    EXPECT_EQ(f.marker(), f.digest());
}

TEST(Repair, ARefusedFileStopsTheDownloadsAndNamesTheAddress) {
    RepairFixture f;
    f.serve("a.dat", "first");
    f.serve("sub dir/b.dat", "second");
    f.serve("c.dat", "third");
    f.publish();
    put(f.path("c.dat"), "stale");
    f.server.failFile("sub dir/b.dat", 404);
    f.app->RepairClient(false);

    EXPECT_EQ(f.status(), (Json{{"status", "Error: HTTP error: 404 for " + f.server.baseURL() +
                                               "/downloads/client/sub%20dir/b.dat"},
                                {"progress", 0},
                                {"speed", ""}}));
    EXPECT_EQ(readFile(f.path("a.dat")), "first");
    EXPECT_FALSE(fs::exists(f.path("c.dat"))) << "removed by the check, not fetched again yet";
    EXPECT_FALSE(fs::exists(f.path(".last_verify")));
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
    EXPECT_EQ(f.statusText(), "Error: open " + f.path("a.dat") + ": Read-only file system");
    EXPECT_EQ(f.progress(), 0);
    EXPECT_EQ(readFile(f.path("a.dat")), "old");
    EXPECT_EQ(readFile(f.path(kClient)), kClientContent);
}

TEST(Repair, AFullDiskEndsInAnErrorAndKeepsTheOtherFiles) {
    SmallFilesystem disk("size=256k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    RepairFixture f(disk.path());
    f.serve(kClient, kClientContent);
    f.serve("huge.pak", std::string(1 << 20, 'h'));
    f.serve("after.dat", "after");
    f.publish();
    put(f.path(kClient), kClientContent);

    f.app->RepairClient(false);
    EXPECT_EQ(f.statusText(), "Error: write " + f.path("huge.pak") + ": No space left on device");
    EXPECT_EQ(f.progress(), 0);
    EXPECT_EQ(readFile(f.path(kClient)), kClientContent);
    EXPECT_FALSE(fs::exists(f.path("after.dat")));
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
