// The client repair and the disk: a read-only game folder, downloads that do
// not fit, and a disk that fills up.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>

#include "testlib/repair_fixture.hpp"

using namespace testing_support;
using support::Json;

namespace fs = std::filesystem;

namespace {

// A tmpfs mounted on a fresh folder for the scope, for faults of the disk.
class SmallFilesystem {
public:
    // A failed mount, for example without root, leaves mounted_ false, and each test then skips.
    explicit SmallFilesystem(const std::string& options) {
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFilesystem() {
        // MNT_DETACH unmounts even while something still holds the mount. This runs before dir_ is
        // destroyed, so the folder is removed only after the unmount.
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    std::string path() const { return dir_.path(); }
    bool makeReadOnly() {
        // Remounts the same tmpfs read-only and keeps the files already written to it.
        return ::mount("tmpfs", dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    testing_support::TempDir dir_;
    bool mounted_ = false;
};

}  // namespace

TEST(Repair, AReadOnlyGameFolderEndsInAnErrorAndIsLeftAlone) {
    SmallFilesystem disk("size=1m");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    RepairFixture f(disk.path());
    f.serve(kClient, kClientContent);
    f.serve("a.dat", "new");
    f.publish();
    put(f.path(kClient), kClientContent);
    put(f.path("a.dat"), "old");
    // The files are put first; only then does the disk turn read-only.
    ASSERT_TRUE(disk.makeReadOnly());

    f.app->RepairClient(false);
    // Creating .partial is the run's first write. Its failure becomes the status, and the files
    // checked next are unchanged.
    EXPECT_EQ(f.statusText(), "Error: mkdir " + f.path(".partial") + ": Read-only file system");
    EXPECT_EQ(f.progress(), 0);
    EXPECT_EQ(readFile(f.path("a.dat")), "old");
    EXPECT_EQ(readFile(f.path(kClient)), kClientContent);
}

// Downloads that do not fit are refused before anything is touched.
TEST(Repair, DownloadsThatDoNotFitAreRefusedAndTouchNothing) {
    RepairFixture f;
    f.serve(kClient, kClientContent);
    // 3435973837 bytes divided by 1024^3 is 3.2 GB. The injected free space of 1181116006 bytes is
    // 1.1 GB the same way.
    f.list({{"Name", "huge.pak"}, {"Bytes", int64_t{3435973837}}, {"Hash", "00"}});
    f.publish();
    put(f.path(kClient), "old client");
    std::vector<std::string> asked;
    RecordedRun run;
    // Calls the stage directly so that freeSpace can be injected; RecordedRun collects every
    // status it reports.
    app::client_files::repairClientFiles(
        f.app->Config, f.folder, false, run.report(),
        {.freeSpace = [&](const std::string& path) -> Result<uint64_t> {
            asked.push_back(path);
            return uint64_t{1181116006};
        }});
    EXPECT_EQ(run.last().text, "Error: Not enough disk space: 3.2 GB needed, 1.1 GB free");
    EXPECT_EQ(run.last().progress, 0);
    // Free space is asked for once, for the game folder itself.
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
    // 1 << 20 bytes is the 1.0 MB needed, on a 256 KB disk, so the free space is reported in KB.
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
    // Listing huge.pak as a single byte lets it past the space check.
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
