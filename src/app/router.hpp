#pragma once
// The page router: the middleware in front of the shell's asset handler.
#include "app/app.hpp"

namespace app {

// Content type for a file under "/static/" by its exact, case-sensitive
// extension; "" when the router sets none.
std::string staticContentType(const std::string& path);

// Wraps the shell's own handler: embedded files under "/static/", the icon
// paths, and the page for "/" and "/index.html"; everything else is passed
// on. Safe for concurrent requests.
shell::Middleware makeRouter(App& app);

}  // namespace app
