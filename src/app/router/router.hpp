#pragma once
// The page router: the middleware in front of the shell's asset handler.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "model/records.hpp"
#include "shell/shell.hpp"

namespace app::router {

// What the page for "/" shows: the home page while a user is signed in,
// else the sign-in page, in `theme`.
struct Page {
    std::string theme;
    std::optional<model::HomePage> home;  // set while signed in
    bool operator==(const Page&) const = default;
};

// The document last written for "/", with the page it shows. A request that
// finds the same page gets it without a new rendering, so the first page can
// be written ahead (renderAhead), before the web view asks for it.
struct PageMemo {
    std::mutex mu;
    std::optional<Page> page;  // under mu
    std::string document;      // under mu
};

// Writes the document of `page` into `memo`.
void renderAhead(PageMemo& memo, const config::Config& config, const Page& page);

// Content type for a file under "/static/" by its exact, case-sensitive
// extension; "" when the router sets none.
std::string staticContentType(const std::string& path);

// Wraps the shell's own handler: embedded files under "/static/", the icon
// paths, and the page for "/" and "/index.html", rendered from what `page`
// answers at each request (from `memo` when it holds that page); everything
// else is passed on. `config` must outlive the router. Safe for concurrent
// requests.
shell::Middleware makeRouter(const config::Config& config, std::function<Page()> page,
                             std::shared_ptr<PageMemo> memo = nullptr);

}  // namespace app::router
