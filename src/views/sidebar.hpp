#pragma once
// The home page's right column: account and language choice, community
// banner, status with progress, and the action buttons.
#include <string>

#include "config/config.hpp"
#include "views/html.hpp"

namespace views {

// Rendered with the status record of the moment; play and repair are
// disabled while `progress` is below 100.
void Sidebar(Html& h, const std::string& status, int progress, const std::string& speed,
             const config::Config& config);

}  // namespace views
