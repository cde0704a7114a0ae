/*
 * Fits a wanted window into a work area in two steps: sizeFor shrinks it by one factor of at most
 * 1, keeping its aspect, and placedAt clamps its corner so it lies inside. The public functions
 * differ only in the corner they ask for.
 */
#include "shell/window_fit.hpp"

#include <algorithm>

namespace shell {

namespace {

// The window's size once it fits `work`, and the scale that gave it.
struct Size {
    int width = 0;
    int height = 0;
    double scale = 1;
};

Size sizeFor(int width, int height, const Rect& work) {
    int workWidth = std::max(work.right - work.left, 1);
    int workHeight = std::max(work.bottom - work.top, 1);
    Size size{std::max(width, 1), std::max(height, 1)};
    // Sizes below 1 were raised to 1 above, so neither division is by zero; a 1250 by 750 window
    // in a 1000 by 700 area gets min(1, 0.8, 0.93) = 0.8 and becomes 1000 by 600.
    size.scale = std::min({1.0, static_cast<double>(workWidth) / size.width,
                           static_cast<double>(workHeight) / size.height});
    if (size.scale < 1) {
        size.width = std::clamp(static_cast<int>(size.width * size.scale), 1, workWidth);
        size.height = std::clamp(static_cast<int>(size.height * size.scale), 1, workHeight);
    }
    return size;
}

Fit placedAt(const Size& size, int left, int top, const Rect& work) {
    // The max keeps the clamp's upper bound no lower than its lower one.
    left = std::clamp(left, work.left, std::max(work.left, work.right - size.width));
    top = std::clamp(top, work.top, std::max(work.top, work.bottom - size.height));
    return {{left, top, left + size.width, top + size.height}, size.scale};
}

}  // namespace

Fit fitInWorkArea(int width, int height, int left, int top, const Rect& work) {
    return placedAt(sizeFor(width, height, work), left, top, work);
}

Fit centreInWorkArea(int width, int height, const Rect& work) {
    Size size = sizeFor(width, height, work);
    return placedAt(size, work.left + (work.right - work.left - size.width) / 2,
                    work.top + (work.bottom - work.top - size.height) / 2, work);
}

}  // namespace shell
