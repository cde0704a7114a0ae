#include "app/router/router.hpp"

#include <map>
#include <mutex>
#include <string_view>

#include "support/embedded.hpp"
#include "support/hash.hpp"
#include "support/log.hpp"
#include "support/text.hpp"
#include "views/home.hpp"
#include "views/login.hpp"

namespace app::router {

namespace {

// The entity tag of an embedded file: a digest of its bytes, worked out once.
std::string contentTag(const std::string& name, std::string_view bytes) {
    static std::mutex mu;
    static std::map<std::string, std::string> tags;
    std::lock_guard lock(mu);
    auto [tag, added] = tags.try_emplace(name);
    if (added) tag->second = "\"" + support::sha256Hex(bytes).substr(0, 32) + "\"";
    return tag->second;
}

// Embedded files change only with the executable: a browser keeps them and
// asks whether they are still the same (a reload then moves no bytes).
bool serveFile(const std::string& name, const std::string& type, shell::Response& response) {
    auto file = support::embeddedFile(name);
    if (!file) return false;
    if (!type.empty()) response.headers["Content-Type"] = type;
    response.headers["ETag"] = contentTag(name, *file);
    response.headers["Cache-Control"] = "no-cache";
    response.write(*file);
    return true;
}

Result<void> renderPage(const config::Config& config, const Page& page, std::string& out) {
    Result<void> rendered = page.home ? views::Home(out, page.theme, *page.home, config)
                                      : views::Login(out, page.theme, config);
    if (!rendered) logf("Render error: %s", rendered.error().c_str());
    return rendered;
}

void keep(PageMemo& memo, const Page& page, std::string document) {
    std::lock_guard lock(memo.mu);
    memo.page = page;
    memo.document = std::move(document);
}

// Answers the page from the memo, or renders it (and keeps it when whole).
void answerPage(const config::Config& config, const Page& page, PageMemo* memo,
                shell::Response& response) {
    if (memo != nullptr) {
        std::lock_guard lock(memo->mu);
        if (memo->page == page) {
            response.write(memo->document);
            return;
        }
    }
    if (renderPage(config, page, response.body) && memo != nullptr) {
        keep(*memo, page, response.body);
    }
}

}  // namespace

void renderAhead(PageMemo& memo, const config::Config& config, const Page& page) {
    std::string document;
    if (renderPage(config, page, document)) keep(memo, page, std::move(document));
}

std::string staticContentType(const std::string& path) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".css", "text/css"},     {".js", "application/javascript"}, {".png", "image/png"},
        {".jpg", "image/jpeg"},   {".jpeg", "image/jpeg"},           {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
    };
    auto dot = path.rfind('.');
    if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return "";
    std::string extension = path.substr(dot);
    for (const auto& [known, type] : kTypes) {
        if (extension == known) return type;
    }
    return "";
}

shell::Middleware makeRouter(const config::Config& config, std::function<Page()> page,
                             std::shared_ptr<PageMemo> memo) {
    return [&config, page = std::move(page), memo](shell::Handler next) -> shell::Handler {
        return
            [&config, page, memo, next](const shell::Request& request, shell::Response& response) {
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
                    answerPage(config, page(), memo.get(), response);
                    return;
                }
                next(request, response);
            };
    };
}

}  // namespace app::router
