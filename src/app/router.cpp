/*
 * Answers page requests in front of the shell's handler. It serves embedded static files with a
 * type chosen by extension and the icon from two paths, and it renders the login or home page for
 * the root. Anything unmatched, including a static file that is not embedded, goes to the next
 * handler.
 */
#include "app/router.hpp"

#include "support/embedded.hpp"
#include "support/log.hpp"
#include "support/text.hpp"
#include "views/home.hpp"
#include "views/login.hpp"

namespace app {

namespace {

bool serveFile(const std::string& name, const std::string& type, shell::Response& response) {
    auto file = support::embeddedFile(name);
    if (!file) return false;
    // An empty type leaves Content-Type unset.
    if (!type.empty()) response.headers["Content-Type"] = type;
    response.write(*file);
    return true;
}

void renderPage(App& app, shell::Response& response) {
    std::string theme = app.GetTheme();
    Result<void> rendered;
    // The sign-in flag alone decides which page is rendered.
    if (app.loggedIn.load()) {
        // The news is read under the app's lock, so a concurrent fetch cannot change it
        // mid-render.
        model::HomePage page{readLocked(app, app.news), app.statusRecord()};
        rendered = views::Home(response.body, theme, page, app.Config);
    } else {
        rendered = views::Login(response.body, theme, app.Config);
    }
    // A render error is only logged, and the response keeps whatever body was written.
    if (!rendered) logf("Render error: %s", rendered.error().c_str());
}

}  // namespace

std::string staticContentType(const std::string& path) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".css", "text/css"},     {".js", "application/javascript"}, {".png", "image/png"},
        {".jpg", "image/jpeg"},   {".jpeg", "image/jpeg"},           {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
    };
    auto dot = path.rfind('.');
    // A dot before the last slash is not an extension: "/static/a.b/file" gives "", while
    // "/static/app.css" gives ".css".
    if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return "";
    std::string extension = path.substr(dot);
    for (const auto& [known, type] : kTypes) {
        // The match is exact, so "APP.CSS" gets no type.
        if (extension == known) return type;
    }
    return "";
}

shell::Middleware makeRouter(App& app) {
    return [&app](shell::Handler next) -> shell::Handler {
        return [&app, next](const shell::Request& request, shell::Response& response) {
            const std::string& path = request.path;
            if (support::startsWith(path, "/static/") &&
                serveFile(path.substr(1), staticContentType(path), response)) {
                return;
            }
            // Both icon paths serve the same embedded icon.
            if ((path == "/favicon.ico" || path == "/Tessel.ico") &&
                serveFile("static/img/Tessel.ico", "image/x-icon", response)) {
                return;
            }
            if (path == "/" || path == "/index.html") {
                renderPage(app, response);
                return;
            }
            next(request, response);
        };
    };
}

}  // namespace app
