#pragma once
// The home page shown while a user is signed in.
#include <string>

#include "config/config.hpp"
#include "model/records.hpp"
#include "support/result.hpp"

namespace views {

// Writes the whole home document in `theme` with the news and the status
// record of `page`; links point at the addresses of `config`.
Result<void> Home(std::string& out, const std::string& theme, const model::HomePage& page,
                  const config::Config& config);

}  // namespace views
