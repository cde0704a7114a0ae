/*
 * Checks window placement against fixed cases: centreInWorkArea centres a window of the asked size
 * in a work area, and fitInWorkArea keeps an asked-for position where it can. expectFit compares
 * the four edges exactly and the scale to within 1e-9, naming the case on failure.
 */
#include "shell/window_fit.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* what;
    int width, height;
    shell::Rect work;
    shell::Rect bounds;
    double scale;
};

void expectFit(const Case& c, const shell::Fit& fit) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fit.bounds.left, c.bounds.left);
    EXPECT_EQ(fit.bounds.top, c.bounds.top);
    EXPECT_EQ(fit.bounds.right, c.bounds.right);
    EXPECT_EQ(fit.bounds.bottom, c.bounds.bottom);
    EXPECT_NEAR(fit.scale, c.scale, 1e-9);
}

}  // namespace

TEST(WindowFit, ACentredWindowShrinksWithItsAspectOnlyWhenTheWorkAreaIsSmaller) {
    // A window too large takes the smaller of the two ratios: 1875 by 1125 in 1920 by 1032 scales
    // by 1032/1125 to 1720 by 1032, centred from 100 to 1820, and an empty work area still gives a
    // 1 by 1 window.
    const Case cases[] = {
        {"fits at 100 %", 1250, 750, {0, 0, 1920, 1040}, {335, 145, 1585, 895}, 1},
        {"exactly the work area", 1250, 750, {0, 0, 1250, 750}, {0, 0, 1250, 750}, 1},
        // 1920 by 1080 at 150 %, the taskbar taking 48 pixels: the title bar stays on screen.
        {"too tall at 150 %", 1875, 1125, {0, 0, 1920, 1032}, {100, 0, 1820, 1032}, 1032.0 / 1125},
        {"too wide", 1875, 1125, {0, 0, 1500, 1400}, {0, 250, 1500, 1150}, 1500.0 / 1875},
        {"a monitor left of and above the primary",
         1250,
         750,
         {-1366, -100, 0, 628},
         {-1290, -100, -77, 628},
         728.0 / 750},
        {"the taskbar at the left",
         1250,
         750,
         {60, 0, 1366, 728},
         {106, 0, 1319, 728},
         728.0 / 750},
        {"an empty work area", 1250, 750, {0, 0, 0, 0}, {0, 0, 1, 1}, 1.0 / 1250},
    };
    for (const Case& c : cases) expectFit(c, shell::centreInWorkArea(c.width, c.height, c.work));
}

TEST(WindowFit, AWindowAskedForElsewhereMovesTheLeastToLieInTheWorkArea) {
    const shell::Rect work{0, 0, 1920, 1032};
    const struct {
        const char* what;
        int left, top;
        shell::Rect bounds;
    } cases[] = {
        {"inside", 100, 50, {100, 50, 1350, 800}},
        {"title bar above the screen", 300, -60, {300, 0, 1550, 750}},
        {"past the right and the bottom", 1000, 900, {670, 282, 1920, 1032}},
    };
    for (const auto& c : cases) {
        // At scale 1 a window past an edge moves back just enough: left 1000 plus width 1250
        // passes 1920, so left becomes 670.
        expectFit({c.what, 1250, 750, work, c.bounds, 1},
                  shell::fitInWorkArea(1250, 750, c.left, c.top, work));
    }
    // Too large where it is asked for, the window is shrunk as when centred, keeping its left at
    // 100.
    expectFit({"shrunk where it stands", 1875, 1125, work, {100, 0, 1820, 1032}, 1032.0 / 1125},
              shell::fitInWorkArea(1875, 1125, 100, 50, work));
}
