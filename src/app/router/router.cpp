/*
 * Puts three kinds of request in front of the wrapped handler: embedded files under "/static/",
 * the two icon paths, and the page for "/" and "/index.html". Each request is tried in that order.
 * A path whose embedded file is missing falls through to the later checks and finally to `next`.
 * The page is built from a fresh `Page` at every request, and staticContentType picks the header
 * by extension.
 */
#include "app/router/router.hpp"

#include "support/embedded.hpp"
#include "support/log.hpp"
#include "support/text.hpp"
#include "views/home.hpp"
#include "views/login.hpp"

namespace app::router {

namespace {

// Returns false when no embedded file has this name, so the router can fall through to the next
// handler. An empty `type` leaves Content-Type unset.
bool serveFile(const std::string& name, const std::string& type, shell::Response& response) {
    auto file = support::embeddedFile(name);
    if (!file) return false;
    if (!type.empty()) response.headers["Content-Type"] = type;
    response.write(*file);
    return true;
}

void renderPage(const config::Config& config, const Page& page, shell::Response& response) {
    // A set `home` picks the home page, else the sign-in page. A render failure is only logged, so
    // the response keeps whatever body was already written.
    Result<void> rendered = page.home ? views::Home(response.body, page.theme, *page.home, config)
                                      : views::Login(response.body, page.theme, config);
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
    // A separator after the last dot means the dot belongs to a folder name: "/static/a.b/c" gives
    // "", while "/static/app.css" gives ".css" and "text/css".
    if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return "";
    std::string extension = path.substr(dot);
    for (const auto& [known, type] : kTypes) {
        if (extension == known) return type;
    }
    return "";
}

shell::Middleware makeRouter(const config::Config& config, std::function<Page()> page) {
    // `config` is captured by reference, which is why it must outlive the router. `page` is moved
    // in once and then copied into each handler.
    return [&config, page = std::move(page)](shell::Handler next) -> shell::Handler {
        return [&config, page, next](const shell::Request& request, shell::Response& response) {
            const std::string& path = request.path;
            if (support::startsWith(path, "/static/") &&
                serveFile(path.substr(1), staticContentType(path), response)) {
                return;
            }
            if ((path == "/favicon.ico" || path == "/Tessel.ico") &&
                serveFile("static/img/Tessel.ico", "image/x-icon", response)) {
                return;
            }
            if (path == "/" || path == "/index.html") {
                // page() is called per request, so signing in or out shows at the next load.
                renderPage(config, page(), response);
                return;
            }
            next(request, response);
        };
    };
}

}  // namespace app::router
