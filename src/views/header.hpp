#pragma once
// The home page's top bar: brand, UTC clock, server status, version, theme
// switch and settings.
#include "views/html.hpp"

namespace views {

void Header(Html& h);

}  // namespace views
