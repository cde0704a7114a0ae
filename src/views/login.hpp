#pragma once
// The sign-in page.
#include <string>

#include "config/config.hpp"
#include "support/result.hpp"

namespace views {

// Writes the whole sign-in document in `theme` ("light" or anything else for
// dark); links point at the service web site of `config`.
Result<void> Login(std::string& out, const std::string& theme, const config::Config& config);

}  // namespace views
