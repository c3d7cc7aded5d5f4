// Image-window placement.
#include "imagewnd.h"

namespace nk {

namespace {
// What is kept visible of a window pushed towards the right or bottom edge.
constexpr int32_t kGrabMargin = 64;
}  // namespace

WindowOrigin imageWindowOrigin(int32_t x, int32_t y, int32_t windowWidth, const WorkArea& work) {
    // In 64 bits: positions and sizes come from descriptions and state files.
    int64_t left = x;
    int64_t top = y;
    if (left < 0) left = left + work.right - windowWidth;
    if (top < 0) top = top + work.bottom;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (left > int64_t{work.right} - kGrabMargin) left = int64_t{work.right} - kGrabMargin;
    if (top > int64_t{work.bottom} - kGrabMargin) top = int64_t{work.bottom} - kGrabMargin;
    return {static_cast<int32_t>(left), static_cast<int32_t>(top)};
}

WindowOrigin originOnWorkArea(const WorkArea& window, const WorkArea& work) {
    const int64_t width = int64_t{window.right} - window.left;
    const int64_t height = int64_t{window.bottom} - window.top;
    int64_t left = window.left;
    int64_t top = window.top;
    if (left + width > work.right) left = int64_t{work.right} - width;
    if (top + height > work.bottom) top = int64_t{work.bottom} - height;
    if (left < work.left) left = work.left;
    if (top < work.top) top = work.top;
    return {static_cast<int32_t>(left), static_cast<int32_t>(top)};
}

bool savedPlacementUsable(const WorkArea& saved, const WorkArea& virtualScreen) {
    const int64_t left = saved.left, top = saved.top, right = saved.right, bottom = saved.bottom;
    if (right <= left || bottom <= top) return false;
    if (top < virtualScreen.top || top > int64_t{virtualScreen.bottom} - kGrabMargin) return false;
    const int64_t visibleLeft = left > virtualScreen.left ? left : int64_t{virtualScreen.left};
    const int64_t visibleRight = right < virtualScreen.right ? right : int64_t{virtualScreen.right};
    return visibleRight - visibleLeft >= kGrabMargin;
}

}  // namespace nk
