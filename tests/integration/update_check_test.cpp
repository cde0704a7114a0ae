/*
 * Tests the launcher's update check against a local HTTP server that answers the latest-release
 * request. CheckFixture builds an App whose API address points at ReleaseServer and whose window
 * is a RecordingWindow. Each `check` sets the answer under the server's mutex, runs one
 * CheckForUpdates, and returns only the events it added. Tests then compare those events (toasts
 * or an update offer) and the App's offered update with the expected ones. Across the cases, a
 * release tagged 1.1.5 or lower counts as up to date and 1.2.0 as newer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "app/app.hpp"
#include "platform/self_update/self_update.hpp"
#include "support/hash.hpp"
#include "testlib/http_server.hpp"
#include "testlib/recording_window.hpp"
#include "testlib/test_support.hpp"

using namespace testing_support;
using app::self_update::Offer;
using support::Json;

namespace {

// Appends the platform's installer suffix, so the same cases name an installer asset on every
// platform the tests build for.
std::string installer(const std::string& stem) {
    return stem + std::string(platform::installerSuffix());
}

// A GitHub stand-in that answers the latest-release request with a fixed
// status and body and remembers what it was asked.
struct ReleaseServer {
    int status = 200;
    std::string body;
    // Guards all four fields around it: `check` writes status and body on the test thread, and the
    // request handler reads them and writes path and headers.
    std::mutex mu;
    std::string path;
    httplib::Headers headers;
    // Declared last, so it is destroyed before the fields its handler reads.
    HttpServer http;

    ReleaseServer() {
        // The pattern accepts any path under /api/repos/, so a wrong path is still answered and
        // recorded, and the first test can compare it.
        http.server().Get(R"(/api/repos/.*)",
                          [this](const httplib::Request& request, httplib::Response& response) {
                              std::lock_guard lock(mu);
                              path = request.path;
                              headers = request.headers;
                              response.status = status;
                              response.set_content(body, "application/json");
                          });
        // Started only after the route is registered, so no request can arrive before a handler
        // exists.
        http.start();
    }
};

struct CheckFixture {
    ReleaseServer github;
    RecordingWindow recorder;
    std::unique_ptr<app::App> app;

    // An App asking `github`, its options changed by `adjust`.
    explicit CheckFixture(const std::function<void(app::Options&)>& adjust = {}) {
        app::Options options;
        // The App adds repos/owner/repo/releases/latest to this base, which the first test checks.
        options.config.GitHubAPIURL = github.http.url("/api/");
        options.config.GitHubOwner = "owner";
        options.config.GitHubRepo = "repo";
        // Runs after the defaults are set, so a test can replace any of them, including the API
        // address.
        if (adjust) adjust(options);
        app = app::NewApp(std::move(options));
        app->useWindow(recorder.window());
    }
    // Runs one check against an answer and returns what reached the page.
    std::vector<RecordedEvent> check(int status, std::string body) {
        {
            std::lock_guard lock(github.mu);
            github.status = status;
            github.body = std::move(body);
        }
        // Counts the events already recorded so only this check's events are returned. If two were
        // recorded earlier and this check adds one, the slice starts at index 2 and holds one
        // event.
        size_t before = recorder.events().size();
        // Events are read right after this call, so the check must have posted them by the time it
        // returns.
        app->CheckForUpdates();
        auto all = recorder.events();
        return {all.begin() + static_cast<long>(before), all.end()};
    }
    Offer offered() { return app->offeredUpdate(); }
};

Json toast(const char* message, const char* type) {
    return Json{{"message", message}, {"type", type}};
}

Json asset(const std::string& name, const std::string& url, const std::string& digest = "") {
    Json out{{"name", name}, {"browser_download_url", url}};
    // An empty digest leaves the field out entirely, which is the "no published digest" case.
    if (!digest.empty()) out["digest"] = "sha256:" + digest;
    return out;
}

}  // namespace

TEST(CheckForUpdates, AsksTheConfiguredRepositoryWithGitHubHeaders) {
    CheckFixture f;
    // The reply is ignored; only the request the server recorded matters here.
    f.check(200, R"({"tag_name": "v1.1.5", "assets": []})");
    std::lock_guard lock(f.github.mu);
    EXPECT_EQ(f.github.path, "/api/repos/owner/repo/releases/latest");
    auto header = [&](const char* name) {
        auto found = f.github.headers.find(name);
        return found == f.github.headers.end() ? std::string("(none)") : found->second;
    };
    EXPECT_EQ(header("Accept"), "application/vnd.github+json");
    EXPECT_EQ(header("X-GitHub-Api-Version"), "2022-11-28");
    EXPECT_NE(header("User-Agent").find("Mozilla/5.0"), std::string::npos);
    // With the default options the request carries no token.
    EXPECT_EQ(header("Authorization"), "(none)");
}

TEST(CheckForUpdates, TellsThePageWhatItFound) {
    CheckFixture f;
    std::string first(64, 'c');
    // The archive and the second installer must both be passed over: the expected offer is the
    // first installer's URL with its digest.
    std::string newerTwoInstallers = Json{
        {"tag_name", "v1.2.0"},
        {"assets",
         {asset("HalvoraLauncher-1.2.0.zip", "http://dl/zip", std::string(64, 'a')),
          asset(installer("HalvoraLauncher-1.2.0"), "http://dl/first", first),
          asset(installer("HalvoraLauncher-1.2.0-debug"), "http://dl/second",
                std::string(64, 'd'))}}}.dump();
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::vector<RecordedEvent> events;
        Offer offered;
    } cases[] = {
        {"own version behind a v",
         200,
         R"({"tag_name": "v1.1.5", "assets": []})",
         {{"pushToast", toast("Your launcher is up to date!", "success")}},
         {}},
        {"older version",
         200,
         Json{{"tag_name", "1.1.4"}, {"assets", {asset(installer("L"), "http://dl/old")}}}.dump(),
         {{"pushToast", toast("Your launcher is up to date!", "success")}},
         {}},
        {"newer with two installers",
         200,
         newerTwoInstallers,
         {{"updateAvailable", Json{{"version", "1.2.0"}, {"url", "http://dl/first"}}}},
         {"http://dl/first", first}},
        {"newer with only an archive",
         200,
         Json{{"tag_name", "v1.2.0"}, {"assets", {asset("HalvoraLauncher.zip", "http://dl/zip")}}}
             .dump(),
         {{"pushToast", toast("New version found but no installer available", "info")}},
         {}},
        {"rate limited",
         403,
         R"({"message": "API rate limit exceeded"})",
         {{"pushToast", toast("Update server returned error 403", "error")}},
         {}},
        {"malformed body", 200, R"({"tag_name": "v1.2.0", "assets": [)", {}, {}},
    };
    // The malformed-body case expects no event at all and an empty offer, so a body that fails to
    // parse still withdraws the earlier offer.
    for (const auto& c : cases) {
        // Each check starts from an offer, to show that one offering nothing withdraws it.
        f.app->setOfferedUpdate({"http://dl/earlier", first});
        auto events = f.check(c.status, c.body);
        // A count mismatch stops this test before the loop below indexes the expected events.
        ASSERT_EQ(events.size(), c.events.size()) << c.what;
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].name, c.events[i].name) << c.what;
            EXPECT_EQ(events[i].payload, c.events[i].payload) << c.what;
        }
        EXPECT_EQ(f.offered().url, c.offered.url) << c.what;
        EXPECT_EQ(f.offered().sha256, c.offered.sha256) << c.what;
    }
}

TEST(CheckForUpdates, NetworkAndAddressFailuresAreErrorToasts) {
    struct Case {
        std::string address;
        Json toast;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(freePort()),
         toast("Network error while checking for updates", "error")},
        {"no scheme here", toast("Error checking for updates", "error")},
    };
    // A free port with nothing listening gives a network error, while an address with no scheme
    // gives the general error toast.
    for (const auto& c : cases) {
        CheckFixture f([&](app::Options& options) { options.config.GitHubAPIURL = c.address; });
        // Only the first event is compared; each case expects it to be the error toast.
        EXPECT_EQ(f.check(200, "")[0].payload, c.toast) << c.address;
    }
}

TEST(CheckForUpdates, WithoutSelfUpdateANewerVersionIsNamedOnceAndNeverOffered) {
    // With self-update off, a newer release is announced but never offered.
    CheckFixture f([](app::Options& options) { options.config.SelfUpdate = false; });
    std::string newer =
        Json{{"tag_name", "v1.2.0"},
             {"assets",
              {asset(installer("HalvoraLauncher-1.2.0"), "http://dl/new", std::string(64, 'a'))}}}
            .dump();
    auto notice = toast("Update available: 1.2.0 comes through your package manager", "info");
    auto first = f.check(200, newer);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].name, "pushToast");
    EXPECT_EQ(first[0].payload, notice);
    // The same release checked again adds no event.
    EXPECT_TRUE(f.check(200, newer).empty()) << "named once per process";
    EXPECT_EQ(f.offered().url, "");
    // Up to date stays as it was.
    EXPECT_EQ(f.check(200, R"({"tag_name": "v1.1.5", "assets": []})")[0].payload,
              toast("Your launcher is up to date!", "success"));
}

// An offer needs both a published digest and a writable launcher folder; each case removes one of
// them.
TEST(CheckForUpdates, OffersOnlyWhatCanBeVerifiedAndInstalledAndSaysSoOnce) {
    TempDir dir;
    std::string digest(64, 'e');
    struct Case {
        const char* what;
        std::string digest;
        std::string folder;
        const char* notice;
    } cases[] = {
        {"no published digest", "", dir.path(), "Update available: 1.2.0 cannot be verified"},
        {"launcher folder not writable", digest, dir.file("missing"),
         "Update available: 1.2.0 cannot be installed here"},
    };
    for (const auto& c : cases) {
        // The second case points at a file under the temporary folder that does not exist.
        CheckFixture f([&](app::Options& options) { options.updateFolder = c.folder; });
        std::string body =
            Json{{"tag_name", "v1.2.0"},
                 {"assets", {asset(installer("HalvoraLauncher"), "http://dl/new", c.digest)}}}
                .dump();
        // An earlier offer is set so that the check is seen to withdraw it.
        f.app->setOfferedUpdate({"http://dl/earlier", digest});
        auto first = f.check(200, body);
        ASSERT_EQ(first.size(), 1u) << c.what;
        EXPECT_EQ(first[0].name, "pushToast") << c.what;
        EXPECT_EQ(first[0].payload, toast(c.notice, "info")) << c.what;
        EXPECT_EQ(f.offered().url, "") << c.what;
        // Page loads check again: the notice is not repeated and nothing is offered.
        EXPECT_TRUE(f.check(200, body).empty()) << c.what;
        EXPECT_EQ(f.offered().url, "") << c.what;
    }
    // With both in order the same release is offered.
    CheckFixture f([&](app::Options& options) { options.updateFolder = dir.path(); });
    // Same release, digest present and folder real: this time an offer is expected.
    auto events = f.check(
        200, Json{{"tag_name", "v1.2.0"},
                  {"assets", {asset(installer("HalvoraLauncher"), "http://dl/new", digest)}}}
                 .dump());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "updateAvailable");
}
