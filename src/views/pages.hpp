#pragma once
// The two pages the router renders for "/".
#include <string>
#include <vector>

#include "app/app.hpp"
#include "support/result.hpp"

namespace views {

// Each writes a whole HTML document to `out`; an error when writing fails.
Result<void> Login(shell::Response& out, const std::string& theme);
Result<void> Home(shell::Response& out, const std::string& theme, const std::vector<News>& news,
                  const std::string& status, int progress, const std::string& speed);

}  // namespace views
