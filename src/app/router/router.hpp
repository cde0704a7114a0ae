#pragma once
// The page router: the middleware in front of the shell's asset handler.
#include <functional>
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
};

// Content type for a file under "/static/" by its exact, case-sensitive
// extension; "" when the router sets none.
std::string staticContentType(const std::string& path);

// Wraps the shell's own handler: embedded files under "/static/", the icon
// paths, and the page for "/" and "/index.html", rendered from what `page`
// answers at each request; everything else is passed on. `config` must
// outlive the router. Safe for concurrent requests.
shell::Middleware makeRouter(const config::Config& config, std::function<Page()> page);

}  // namespace app::router
