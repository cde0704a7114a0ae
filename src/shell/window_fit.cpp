#include "shell/window_fit.hpp"

#include <algorithm>

namespace shell {

namespace {

// The window's size once it fits, and the scale that gave it.
Fit sizeFor(int width, int height, const Rect& work) {
    int workWidth = std::max(work.right - work.left, 1);
    int workHeight = std::max(work.bottom - work.top, 1);
    width = std::max(width, 1);
    height = std::max(height, 1);
    Fit fit;
    fit.scale = std::min(
        {1.0, static_cast<double>(workWidth) / width, static_cast<double>(workHeight) / height});
    if (fit.scale < 1) {
        width = std::clamp(static_cast<int>(width * fit.scale), 1, workWidth);
        height = std::clamp(static_cast<int>(height * fit.scale), 1, workHeight);
    }
    fit.bounds = {0, 0, width, height};
    return fit;
}

Fit placedAt(Fit fit, int left, int top, const Rect& work) {
    int width = fit.bounds.right;
    int height = fit.bounds.bottom;
    left = std::clamp(left, work.left, std::max(work.left, work.right - width));
    top = std::clamp(top, work.top, std::max(work.top, work.bottom - height));
    fit.bounds = {left, top, left + width, top + height};
    return fit;
}

}  // namespace

Fit fitInWorkArea(int width, int height, int left, int top, const Rect& work) {
    return placedAt(sizeFor(width, height, work), left, top, work);
}

Fit centreInWorkArea(int width, int height, const Rect& work) {
    Fit fit = sizeFor(width, height, work);
    return placedAt(fit, work.left + (work.right - work.left - fit.bounds.right) / 2,
                    work.top + (work.bottom - work.top - fit.bounds.bottom) / 2, work);
}

}  // namespace shell
