/*
 * Tests the router that makeRouter builds. It serves embedded static files with a content type
 * taken from an exact extension table, the two icon paths, and the page at / and /index.html.
 * Every other request goes to the next handler. route builds a fresh router from the app's config
 * and a callback that returns pageState, runs one GET through it, and records whether the request
 * was passed on.
 */
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/router/router.hpp"
#include "support/embedded.hpp"

namespace {

// The response, plus whether the router handed the request to the next handler.
struct Routed {
    shell::Response response;
    bool passedOn = false;
};

Routed route(app::App& app, const std::string& path, const std::string& query = "") {
    Routed out;
    // The fallback marks passedOn and answers 404, so a test can tell a request the router served
    // from one it declined.
    shell::Handler next = [&out](const shell::Request&, shell::Response& response) {
        out.passedOn = true;
        response.status = 404;
    };
    shell::Handler router =
        app::router::makeRouter(app.Config, [&app] { return app.pageState(); })(next);
    router(shell::Request{"GET", path, query}, out.response);
    return out;
}

// A missing Content-Type reads as "", the same as the table's answer for an unmapped extension.
std::string contentType(const Routed& routed) {
    auto it = routed.response.headers.find("Content-Type");
    return it == routed.response.headers.end() ? "" : it->second;
}

}  // namespace

TEST(Router, ServesEmbeddedFilesWithTheirContentTypes) {
    auto app = app::NewApp();
    struct Case {
        std::string path, type;
    } cases[] = {
        {"/static/img/logo.png", "image/png"},
        {"/static/img/Tessel.ico", "image/x-icon"},
        {"/static/img/Tessel_32x32.ico", "image/x-icon"},
        {"/static/splash.html", ""},
        {"/static/index.html", ""},
    };
    // The .html files have no entry in the content-type table, so they are served without a
    // Content-Type.
    for (const auto& c : cases) {
        Routed routed = route(*app, c.path);
        EXPECT_FALSE(routed.passedOn) << c.path;
        EXPECT_EQ(routed.response.status, 200) << c.path;
        EXPECT_EQ(contentType(routed), c.type) << c.path;
        // The body is the embedded file byte for byte, looked up by the path without its leading
        // slash.
        EXPECT_EQ(routed.response.body, *support::embeddedFile(c.path.substr(1))) << c.path;
    }
}

TEST(Router, ContentTypeTableIsExactAndCaseSensitive) {
    struct Case {
        std::string path, type;
    } cases[] = {
        {"/static/a.css", "text/css"},
        {"/static/a.js", "application/javascript"},
        {"/static/a.jpg", "image/jpeg"},
        {"/static/a.jpeg", "image/jpeg"},
        {"/static/a.svg", "image/svg+xml"},
        {"/static/a.PNG", ""},
        {"/static/a.png/b", ""},
        {"/static/a.png\\b", ""},
        {"/static/noextension", ""},
        {"/static/a.tar.gz", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(app::router::staticContentType(c.path), c.type) << c.path;
}

TEST(Router, UnknownOrEscapingStaticNamesFallThrough) {
    auto app = app::NewApp();
    // Missing files, a folder name, and paths with .. segments all fall through, even when they
    // would resolve to a real file.
    for (const char* path : {"/static/img/missing.png", "/static/img",
                             "/static/../static/img/logo.png", "/static/img/../img/logo.png"}) {
        EXPECT_TRUE(route(*app, path).passedOn) << path;
    }
}

TEST(Router, IconPathsAreExact) {
    auto app = app::NewApp();
    // Both icon paths serve this same embedded icon.
    std::string icon(*support::embeddedFile("static/img/Tessel.ico"));
    for (const char* path : {"/favicon.ico", "/Tessel.ico"}) {
        Routed routed = route(*app, path);
        EXPECT_FALSE(routed.passedOn);
        EXPECT_EQ(contentType(routed), "image/x-icon");
        EXPECT_EQ(routed.response.body, icon);
    }
    // Matching is exact, so other letter cases fall through.
    EXPECT_TRUE(route(*app, "/FAVICON.ICO").passedOn);
    EXPECT_TRUE(route(*app, "/tessel.ico").passedOn);
}

TEST(Router, PageFollowsTheSignInStateAndIgnoresTheQuery) {
    auto app = app::NewApp();
    for (const char* path : {"/", "/index.html"}) {
        // The query does not change the route, and while signed out the page carries the login
        // button.
        Routed page = route(*app, path, "x=1");
        EXPECT_FALSE(page.passedOn);
        EXPECT_NE(page.response.body.find("id=\"login-btn\""), std::string::npos);
    }
    app->markLoggedIn();
    // The status text is HTML-escaped in the page, while the progress and speed appear as given.
    app->setStatus("Downloading <b>", 42, "3.0 MB/s");
    Routed home = route(*app, "/");
    EXPECT_NE(home.response.body.find("id=\"play-btn\""), std::string::npos);
    EXPECT_NE(home.response.body.find("Downloading &lt;b&gt;"), std::string::npos);
    EXPECT_NE(home.response.body.find("42"), std::string::npos);
    EXPECT_NE(home.response.body.find("3.0 MB/s"), std::string::npos);

    // Only / and /index.html are page paths; near misses fall through.
    for (const char* path : {"/index.htm", "/Index.html", "//", "/index.html/", "/home"}) {
        EXPECT_TRUE(route(*app, path).passedOn) << path;
    }
}
