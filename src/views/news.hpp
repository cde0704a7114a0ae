#pragma once
// The news grid of the home page.
#include <vector>

#include "config/config.hpp"
#include "model/records.hpp"
#include "views/html.hpp"

namespace views {

// The header row and one card per item, in the order of `news`. Pictures go
// through the image proxy of `config`; a click opens the article on the web site.
void NewsSection(Html& h, const std::vector<model::News>& news, const config::Config& config);

}  // namespace views
