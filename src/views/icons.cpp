/*
 * Writes both drawings, each in a span whose themed classes and binding choose the one shown.
 */
#include "views/icons.hpp"

#include "views/theme_classes.hpp"

namespace views::icons {

void themeIcons(Html& h) {
    h.el("span").themed(theme::kSunIcon).children([&] { h.raw(kSun); });
    h.el("span").themed(theme::kMoonIcon).children([&] { h.raw(kMoon); });
}

}  // namespace views::icons
