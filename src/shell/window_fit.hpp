#pragma once
// Where the window goes in its monitor's work area: a window larger than the
// work area (a 1250 by 750 window on a small screen at a high scale) shrinks
// with its aspect kept, so that no part of it, its title bar least of all,
// lies off the screen.

namespace shell {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct Fit {
    Rect bounds;       // inside the work area
    double scale = 1;  // how much the window shrank to fit: 1, or less
};

// A window of `width` by `height` pixels wanting to be at (`left`, `top`):
// shrunk to fit `work` when it is larger, and moved the least needed to lie in it.
Fit fitInWorkArea(int width, int height, int left, int top, const Rect& work);
// The same, centred in `work`.
Fit centreInWorkArea(int width, int height, const Rect& work);

}  // namespace shell
