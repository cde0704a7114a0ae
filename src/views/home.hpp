#pragma once
// The home page shown while a user is signed in.
#include <string>
#include <vector>

#include "app/app.hpp"
#include "config/config.hpp"
#include "platform/shell.hpp"
#include "support/result.hpp"

namespace views {

// Writes the whole home document in `theme` with the news and the status
// record of the moment; links point at the addresses of `config`.
Result<void> Home(shell::Response& out, const std::string& theme, const std::vector<News>& news,
                  const std::string& status, int progress, const std::string& speed,
                  const config::Config& config);

}  // namespace views
