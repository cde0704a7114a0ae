/*
 * Tests downloadClientFile against a local file server, writing into a temporary game folder.
 * DownloadFixture points the loaded config at the server, keeps one net::Session for all downloads
 * of a test, and collects every onWritten byte count in calls. The tests check where files land,
 * which address is requested, how written bytes are reported, and failures that must leave files
 * untouched.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/client_files/client_files.hpp"
#include "support/utf8_path.hpp"
#include "testlib/client_files_server.hpp"
#include "testlib/test_support.hpp"

using testing_support::ClientFilesServer;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

struct DownloadFixture {
    ClientFilesServer server;
    TempDir folder;
    config::Config config = config::Load();
    // Relies on folder being declared above, so folder is built before this initializer reads its
    // path.
    std::string gamePath = folder.path() + "/client";
    // Every download of one fixture shares this session, which is why the first test expects a
    // single client port.
    net::Session session;
    std::vector<int64_t> calls;

    DownloadFixture() { config.BaseURL = server.baseURL() + "/"; }
    Result<void> download(const std::string& name) {
        return app::client_files::downloadClientFile(
            session, config, gamePath, {.Name = name, .Hash = ""},
            {.onWritten = [this](int64_t bytes) { calls.push_back(bytes); }});
    }
    std::string path(const std::string& name) const { return folder.path() + "/client/" + name; }
};

}  // namespace

TEST(Download, StoresNamesUnderTheGameFolderFromEscapedAddresses) {
    DownloadFixture f;
    f.server.setFile("x/y.dat", "nested");
    f.server.setFile("a b.dat", "blank");
    // A leading slash still lands inside the game folder and maps to the same server path as
    // "x/y.dat".
    ASSERT_TRUE(f.download("/x/y.dat").ok());
    auto spaced = f.download("a b.dat");
    ASSERT_TRUE(spaced.ok()) << spaced.error();

    EXPECT_EQ(readFile(f.path("x/y.dat")), "nested");
    EXPECT_EQ(readFile(f.path("a b.dat")), "blank");
    // The space is percent-escaped only in the request target; the stored file keeps its plain
    // name.
    EXPECT_EQ(f.server.fileTargets(), (std::vector<std::string>{"/downloads/client/x/y.dat",
                                                                "/downloads/client/a%20b.dat"}));
    EXPECT_EQ(f.server.lastHeader("Accept"), "application/json, text/plain, */*");
    EXPECT_EQ(f.server.clientPorts().size(), 1u) << "both files over one connection";
}

TEST(Download, ReportsEachWrittenChunkOf64KiB) {
    DownloadFixture f;
    std::string body(150000, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 % 251);
    f.server.setFile("big.bin", body);
    f.server.setFile("empty.bin", "");

    ASSERT_TRUE(f.download("big.bin").ok());
    // The 150000 bytes arrive as 65536 + 65536 + 18928.
    EXPECT_EQ(f.calls, (std::vector<int64_t>{65536, 65536, 18928}));
    EXPECT_EQ(readFile(f.path("big.bin")), body);

    f.calls.clear();
    // The stale content shows that an empty answer truncates the file, without any onWritten call.
    writeFile(f.path("empty.bin"), "old content");
    ASSERT_TRUE(f.download("empty.bin").ok());
    EXPECT_TRUE(f.calls.empty());
    EXPECT_TRUE(std::filesystem::exists(f.path("empty.bin")));
    EXPECT_EQ(readFile(f.path("empty.bin")), "");
}

TEST(Download, RefusedAnswersLeaveTheTargetAlone) {
    DownloadFixture f;
    std::filesystem::create_directories(f.path(""));
    writeFile(f.path("kept.dat"), "old");
    f.server.failFile("kept.dat", 503);

    for (const char* name : {"kept.dat", "absent.dat"}) {
        auto result = f.download(name);
        ASSERT_FALSE(result.ok()) << name;
        // The server answers 503 for the file it was told to fail, and 404 for the file it never
        // got.
        int code = std::string(name) == "kept.dat" ? 503 : 404;
        EXPECT_EQ(result.error(), "HTTP error: " + std::to_string(code) + " for " +
                                      f.server.baseURL() + "/downloads/client/" + name);
    }
    EXPECT_EQ(readFile(f.path("kept.dat")), "old");
    EXPECT_FALSE(std::filesystem::exists(f.path("absent.dat")));
    EXPECT_TRUE(f.calls.empty());
}

TEST(Download, FailuresOfTheFolderAndTheAddressAreReturned) {
    DownloadFixture f;
    std::filesystem::create_directories(f.path(""));
    // A plain file in place of the folder makes creating plain/ fail, and the error shows that
    // path with the platform's preferred separators.
    writeFile(f.path("plain"), "a file where a folder should be");
    f.server.setFile("plain/inner.dat", "x");
    auto folder = f.download("plain/inner.dat");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(),
              support::utf8Text(support::utf8Path(f.path("plain")).make_preferred()) +
                  " is not a real folder");

    // This name would climb out of client/ into the temp folder's root; it is refused and nothing
    // is written there.
    auto outside = f.download("../escape.dat");
    EXPECT_FALSE(outside.ok());
    EXPECT_FALSE(std::filesystem::exists(f.folder.file("escape.dat")));

    // An unusable base URL fails before any file request reaches the server.
    f.config.BaseURL = "no scheme here";
    EXPECT_FALSE(f.download("plain2.dat").ok());
    EXPECT_TRUE(f.server.fileRequests().empty());
}
