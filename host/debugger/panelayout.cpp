#include "panelayout.h"

namespace nk {

namespace {

int32_t nonNegative(int32_t v) { return v < 0 ? 0 : v; }

// Scales a length by a 16.16 fraction; negative lengths count as 0.
int32_t scaled(int32_t length, uint32_t ratio) {
    return static_cast<int32_t>((static_cast<int64_t>(nonNegative(length)) * ratio) >> 16);
}

}  // namespace

int32_t splitterCursor(int32_t mode) {
    switch (mode) {
    case kSplitMain:
    case kSplitLowerMiddle: return 2;
    case kSplitLower:
    case kSplitLeft: return 1;
    default: return 0;
    }
}

uint32_t splitterPanes(int32_t mode) {
    switch (mode) {
    case kSplitMain: return kAllPanes;
    case kSplitLower: return 1u << kPaneUpper | 1u << kPaneLowerLeft | 1u << kPaneLowerRight;
    case kSplitLeft: return 1u << kPaneFileList | 1u << kPaneRegister;
    case kSplitLowerMiddle: return 1u << kPaneLowerLeft | 1u << kPaneLowerRight;
    default: return 0;
    }
}

void PaneLayout::setClient(int32_t top, int32_t width, int32_t bottom) {
    top_ = top;
    width_ = width;
    bottom_ = bottom;
    compute();
}

void PaneLayout::compute() {
    // 64 pixels always stay right of the main splitter, 32 above the lower
    // panes.
    x_ = leftWidth < width_ - 64 ? leftWidth : width_ - 64;
    if (x_ < 0) x_ = 0;
    y1_ = top_ + scaled(bottom_ - top_ - 63, leftRatio) + 32;
    const int32_t upper = bottom_ - lowerHeight - top_;
    y2_ = top_ + (upper > 32 ? upper : 32);
    x2_ = x_ + scaled(width_ - x_ - 63, lowerRatio) + 32;
}

PaneRect PaneLayout::pane(uint32_t index) const {
    PaneRect r{};
    switch (index) {
    case kPaneFileList: r = {0, top_, x_ - 2, y1_ - top_ - 2}; break;
    case kPaneRegister: r = {0, y1_ + 2, x_ - 2, bottom_ - y1_ - 2}; break;
    case kPaneUpper: r = {x_ + 2, top_, width_ - x_ - 2, y2_ - top_ - 2}; break;
    case kPaneLowerLeft: r = {x_ + 2, y2_ + 2, x2_ - x_ - 4, bottom_ - y2_ - 2}; break;
    case kPaneLowerRight: r = {x2_ + 2, y2_ + 2, width_ - x2_ - 2, bottom_ - y2_ - 2}; break;
    default: break;
    }
    r.width = nonNegative(r.width);
    r.height = nonNegative(r.height);
    return r;
}

int32_t PaneLayout::hitTest(int32_t x, int32_t y) const {
    if (x < x_ + 2) {
        if (x >= x_ - 2) return kSplitMain;
        if (y >= y1_ - 2 && y < y1_ + 2) return kSplitLeft;
        return kSplitNone;
    }
    if (y >= y2_ - 2) {
        if (y < y2_ + 2) return kSplitLower;
        if (x >= x2_ - 2 && x < x2_ + 2) return kSplitLowerMiddle;
    }
    return kSplitNone;
}

bool PaneLayout::beginDrag(int32_t mode, int32_t x, int32_t y) {
    switch (mode) {
    case kSplitMain:
        last_ = x_;
        offset_ = x_ - x;
        low_ = 32;
        high_ = width_ - 32;
        break;
    case kSplitLower:
    case kSplitLeft:
        last_ = mode == kSplitLower ? y2_ : y1_;
        offset_ = last_ - y;
        low_ = top_ + 32;
        high_ = bottom_ - 32;
        break;
    case kSplitLowerMiddle:
        last_ = x2_;
        offset_ = x2_ - x;
        low_ = x_ + 32;
        high_ = width_ - 32;
        break;
    default:
        dragMode_ = kSplitNone;
        return false;
    }
    dragMode_ = mode;
    return true;
}

uint32_t PaneLayout::drag(int32_t x, int32_t y) {
    const int32_t mode = dragMode_;
    if (mode == kSplitNone) return 0;
    int32_t c = (mode == kSplitMain || mode == kSplitLowerMiddle ? x : y) + offset_;
    if (c > high_) c = high_;
    if (c < low_) c = low_;
    if (c == last_) return 0;
    last_ = c;
    switch (mode) {
    case kSplitMain:
        leftWidth += c - x_;
        break;
    case kSplitLower:
        lowerHeight += y2_ - c;
        break;
    case kSplitLeft: {
        // A window too short for the splitter keeps its ratio.
        const int32_t span = bottom_ - top_ - 63;
        if (span <= 0) return 0;
        leftRatio = static_cast<uint32_t>((static_cast<int64_t>(nonNegative(c - top_ - 32)) << 16) / span);
        break;
    }
    case kSplitLowerMiddle: {
        const int32_t span = width_ - x_ - 63;
        if (span <= 0) return 0;
        lowerRatio = static_cast<uint32_t>((static_cast<int64_t>(nonNegative(c - x_ - 32)) << 16) / span);
        break;
    }
    default: break;
    }
    compute();
    return splitterPanes(mode);
}

}  // namespace nk
