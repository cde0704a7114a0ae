#pragma once
// The home page's right column: account and language choice, community
// banner, status with progress, and the action buttons.
#include "config/config.hpp"
#include "model/records.hpp"
#include "views/html.hpp"

namespace views {

// Rendered with the status record of the moment; play and repair are
// disabled while its progress is below 100.
void Sidebar(Html& h, const model::Status& status, const config::Config& config);

}  // namespace views
