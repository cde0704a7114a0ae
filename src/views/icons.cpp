#include "views/icons.hpp"

namespace views::icons {

void themeIcons(Html& h) {
    h.raw("<span").themed({"block w-4 h-4", "", "hidden"}).raw(">").raw(kSun).raw("</span>");
    h.raw("<span").themed({"block w-4 h-4", "hidden", ""}).raw(">").raw(kMoon).raw("</span>");
}

}  // namespace views::icons
