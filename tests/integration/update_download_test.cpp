/*
 * Tests the App's update download against a local HTTP server with routes that serve a payload of
 * at least 1 MiB in two halves (with or without a declared length), answer 404, or hold their
 * answer until released. A pre-routing hook counts every request in `hits`, so tests can check how
 * many requests reached the server, including none. The two-half routes wait between halves until
 * the client has visibly received the first one, then store the App's status record in
 * `statusAtHalf`. Each test runs in a temporary working directory, where the update file is
 * written and looked for.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.hpp"
#include "app/self_update/self_update.hpp"
#include "platform/self_update/self_update.hpp"
#include "support/hash.hpp"
#include "support/utf8_path.hpp"
#include "testlib/http_server.hpp"
#include "testlib/test_support.hpp"

using namespace testing_support;
using namespace std::chrono_literals;
using support::Json;

namespace {

// The update file goes to the working directory: run in a folder of our own.
class ScopedWorkingDir {
public:
    // Remembers the current directory before switching, so the destructor can return to it.
    explicit ScopedWorkingDir(const std::string& path) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~ScopedWorkingDir() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

class UpdateDownload : public ::testing::Test {
protected:
    TempDir dir;
    // Declared after `dir`, so it is built from dir's path and, with members destroyed in reverse
    // order, restores the working directory before `dir` goes; `app` is created only after the
    // switch.
    ScopedWorkingDir cwd{dir.path()};
    std::unique_ptr<app::App> app = newApp();
    std::string payload;
    std::string updateFile = dir.file(std::string(platform::updateFileName()));
    std::atomic<int> hits{0};
    std::atomic<bool> release{false};
    // What the status record said while the server held back the second half.
    Json statusAtHalf;
    HttpServer http;

    void SetUp() override {
        // Appends "0,", "1,", ... until the payload reaches 1u << 20 = 1,048,576 bytes or a little
        // more.
        for (int i = 0; payload.size() < (1u << 20); ++i) payload += std::to_string(i) + ",";
        auto& server = http.server();
        server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++hits;
            // Unhandled lets routing continue to the matching route, so counting never changes an
            // answer.
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // Sends half the body, waits until `arrived` holds on the client's
        // side, notes the status record, then sends the rest.
        auto halves = [this](bool first, httplib::DataSink& sink, auto arrived) {
            size_t half = payload.size() / 2;
            // The first call writes only the first half; the server calls the provider again for
            // the rest.
            if (first) return sink.write(payload.data(), half);
            // The result of waitUntil is ignored: after 5 s the second half is sent anyway, and
            // the test's own checks catch a status taken too early.
            waitUntil(arrived, 5s);
            statusAtHalf = app->GetStatus();
            return sink.write(payload.data() + half, payload.size() - half);
        };
        server.Get("/asset", [this, halves](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(
                payload.size(), "application/octet-stream",
                [this, halves](size_t offset, size_t, httplib::DataSink& sink) {
                    // With the declared length the App reports a percentage, so a received first
                    // half shows as progress of at least 40.
                    return halves(offset == 0, sink, [this] { return progress() >= 40; });
                });
        });
        server.Get("/unsized", [this, halves](const httplib::Request&,
                                              httplib::Response& response) {
            response.set_chunked_content_provider(
                "application/octet-stream",
                [this, halves, first = true](size_t, httplib::DataSink& sink) mutable {
                    // The file lags the received bytes by at most one block and a buffer.
                    auto arrived = [this] {
                        return fileSize() + 80 * 1024 >= static_cast<int64_t>(payload.size() / 2);
                    };
                    // `first` lives in the mutable lambda, so only the first chunk request sends
                    // the first half.
                    bool wasFirst = std::exchange(first, false);
                    if (!halves(wasFirst, sink, arrived)) return false;
                    // done() after the second half ends the chunked stream; a failed write returns
                    // false instead.
                    if (!wasFirst) sink.done();
                    return true;
                });
        });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("Not Found", "text/plain");
        });
        server.Get("/held", [this](const httplib::Request&, httplib::Response& response) {
            // Holds the request for up to 10 s, so a download stays running while a test acts on
            // it.
            waitUntil([this] { return release.load(); }, 10s);
            response.set_content("held", "application/octet-stream");
        });
        http.start();
    }

    int64_t fileSize() {
        std::error_code error;
        auto size = std::filesystem::file_size(updateFile, error);
        // A missing file counts as size 0, so `arrived` can be checked before the download creates
        // the file.
        return error ? 0 : static_cast<int64_t>(size);
    }
    // An App whose updates replace an executable in `updateFolder`.
    static std::unique_ptr<app::App> newApp(const std::string& updateFolder = "",
                                            net::LowSpeedLimit stallLimit = {}) {
        return app::NewApp({.stallLimit = stallLimit, .updateFolder = updateFolder});
    }
    int progress() { return app->GetStatus()["progress"].get<int>(); }
    void offer(const std::string& path, const std::string& digest) {
        app->setOfferedUpdate({http.url(path), digest});
    }
    // Fetches `path` into the update file straight through the download,
    // its statuses going to the App's status record.
    Result<void> downloadUpdateFile(const std::string& path) {
        // Calls the download function directly instead of going through DownloadUpdate, and copies
        // each reported status into the App so that GetStatus shows it.
        return app::self_update::downloadUpdateFile(http.url(path), updateFile, "",
                                                    [this](const model::Status& status) {
                                                        app->setStatus(status.text, status.progress,
                                                                       status.speed);
                                                    },
                                                    {});
    }
    // Starts DownloadUpdate and waits until its task has ended.
    void downloadUpdate(const std::string& url) {
        app->DownloadUpdate(url);
        // A timeout fails the test, but an ASSERT in a helper returns only from the helper.
        ASSERT_TRUE(waitUntil([this] { return !app->updateDownloadRunning(); }, 15s));
    }
};

Json status(const char* text, int progress) {
    return Json{{"status", text}, {"progress", progress}, {"speed", ""}};
}

}  // namespace

TEST_F(UpdateDownload, ProgressFollowsTheDeclaredLength) {
    // Sets the text that the download keeps while it reports progress, so `statusAtHalf` can be
    // compared with it.
    app->setStatus("Downloading update...", 0, "");
    auto done = downloadUpdateFile("/asset");
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(readFile(updateFile), payload);
    EXPECT_EQ(statusAtHalf["status"], "Downloading update...");
    EXPECT_GE(statusAtHalf["progress"].get<int>(), 40);
    // Half the declared length is about 50 percent; 40 is the point at which the server stops
    // waiting.
    EXPECT_LE(statusAtHalf["progress"].get<int>(), 50);
    EXPECT_EQ(app->GetStatus(), status("Downloading update...", 100));
}

TEST_F(UpdateDownload, WithoutADeclaredLengthProgressStaysZero) {
    app->setStatus("Downloading update...", 0, "");
    auto done = downloadUpdateFile("/unsized");
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(readFile(updateFile), payload);
    // Without a declared length, progress stays at 0 both halfway and at the end.
    EXPECT_EQ(statusAtHalf, status("Downloading update...", 0));
    EXPECT_EQ(app->GetStatus(), status("Downloading update...", 0));
}

TEST_F(UpdateDownload, HttpErrorIsReturnedAndCreatesNoFile) {
    auto done = downloadUpdateFile("/missing");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "HTTP error: 404");
    EXPECT_FALSE(std::filesystem::exists(updateFile));
}

TEST_F(UpdateDownload, EveryFailureEndsAsUpdateFailedAndLeavesNoFile) {
    std::string digest = support::sha256Hex(payload);
    struct Case {
        const char* what;
        std::string offeredPath, offeredDigest, requestedPath;
        // The number of requests that should reach the server; 0 means the download is refused
        // before any request.
        int requests;
        bool folderWritable = true;
    } cases[] = {
        {"address not offered", "/asset", digest, "/asset?other", 0},
        {"no published digest", "/asset", "", "/asset", 0},
        {"answered 404", "/missing", digest, "/missing", 1},
        {"wrong digest", "/unsized", std::string(64, '0'), "/unsized", 1},
        {"launcher folder not writable", "/asset", digest, "/asset", 0, false},
    };
    for (const auto& c : cases) {
        // Each case starts from zero hits and a fresh App, so earlier cases do not leak into its
        // count or status.
        hits = 0;
        // The unwritable case points the update folder at dir/missing, which this test never
        // creates.
        app = newApp(c.folderWritable ? dir.path() : dir.file("missing"));
        offer(c.offeredPath, c.offeredDigest);
        downloadUpdate(http.url(c.requestedPath));
        EXPECT_EQ(app->GetStatus(), status("Update failed", 0)) << c.what;
        EXPECT_EQ(hits.load(), c.requests) << c.what;
        EXPECT_FALSE(std::filesystem::exists(updateFile)) << c.what;
    }
}

TEST_F(UpdateDownload, ASecondDownloadWhileOneRunsIsIgnored) {
    offer("/held", std::string(64, '0'));
    app->DownloadUpdate(http.url("/held"));
    // Waiting for the first request makes sure the second call comes while the first is still
    // running.
    ASSERT_TRUE(waitUntil([this] { return hits.load() == 1; }, 5s));
    app->DownloadUpdate(http.url("/held"));
    release = true;
    ASSERT_TRUE(waitUntil([this] { return !app->updateDownloadRunning(); }, 15s));
    EXPECT_EQ(app->GetStatus(), status("Update failed", 0));
    EXPECT_EQ(hits.load(), 1);

    // Once it has ended, the next one runs.
    offer("/missing", std::string(64, '0'));
    downloadUpdate(http.url("/missing"));
    // A download started after the first has ended does send its request.
    EXPECT_EQ(hits.load(), 2);
}

TEST_F(UpdateDownload, AStalledDownloadEndsAsUpdateFailed) {
    // A limit of 1024 bytes per second over 1 s lets the App end a download that receives nothing.
    app = newApp("", {.bytesPerSecond = 1024, .period = 1s});
    offer("/held", std::string(64, '0'));
    app->DownloadUpdate(http.url("/held"));
    // The server holds its answer for 10 s: only the stall check ends it sooner.
    ASSERT_TRUE(waitUntil([this] { return !app->updateDownloadRunning(); }, 8s));
    // The route was never released, so the download ended through the stall check.
    EXPECT_FALSE(release.load());
    EXPECT_EQ(app->GetStatus(), status("Update failed", 0));
    // Lets the still-waiting /held handler answer now instead of waiting out its 10 s.
    release = true;
}

TEST_F(UpdateDownload, AScriptThatCannotStartLeavesTheLauncherRunning) {
    // A folder stands where the script would be written.
    std::string folder = dir.file("blocked");
    // A directory with the script's name blocks writing the script file in `folder`.
    std::filesystem::create_directories(support::utf8Path(folder) /
                                        platform::detail::updateScriptName());
    // Declared after the fixture's `cwd`, so this switch is undone first; the App below is created
    // while `folder` is the working directory.
    ScopedWorkingDir inFolder(folder);
    app = newApp(dir.path());
    offer("/asset", support::sha256Hex(payload));
    downloadUpdate(http.url("/asset"));
    EXPECT_EQ(app->GetStatus(), status("Update failed", 0));
    EXPECT_EQ(hits.load(), 1);
    EXPECT_FALSE(std::filesystem::exists(support::utf8Path(folder) / platform::updateFileName()))
        << "the verified download is removed";
}
