/*
 * Works out positions, pages and bar visibility for a window's scroll bars and passes the outcome
 * to the window through the seam. Setters change info and mark the change in fMask; apply, or a
 * scroll that moves the position, sends the marked fields and clears the mask. The setters also
 * keep the page within the range and the position where a full page still fits, and fitScrollBars
 * builds on them to settle both bars for a given client area.
 */
#include "scrollbar.h"

#include <algorithm>

namespace nk {

namespace {

// Not owned: a seam must stay alive until another one, or null, is installed.
ScrollSeam* installedSeam = nullptr;

int64_t clampPage(int64_t page, int64_t range) { return std::max<int64_t>(1, std::min(page, range)); }

// (extent - margin, at least 0) - reduction, in units; may be 0 or negative.
int64_t pageWithout(const ScrollBar& bar, int32_t extent, int32_t reduction) {
    // The margin is cut off at zero but the reduction is not: extent 30, margin 40, reduction 17
    // and unit 1 give -17, which clampPage raises to 1. A unit of 0 counts as 1 to avoid dividing
    // by zero.
    const int64_t room = std::max<int64_t>(0, int64_t(extent) - bar.margin) - reduction;
    return room / int64_t(bar.unit != 0 ? bar.unit : 1);
}

}  // namespace

ScrollSeam& scrollSeam() { return installedSeam != nullptr ? *installedSeam : platformScrollSeam(); }

ScrollSeam* setScrollSeam(ScrollSeam* seam) {
    ScrollSeam* previous = installedSeam;
    installedSeam = seam;
    return previous;
}

// All fields start as pending, so the first apply sends the full state. Page 1 matches the one
// unit that the range 0 to 0 covers.
CBaseScrollBar::CBaseScrollBar() : info{sizeof(ScrollInfo), kSifAll, 0, 0, 1, 0, 0} {}

int64_t ScrollBar::pageFor(int32_t extent) const { return pageWithout(*this, extent, 0); }

// The highest position that still shows a whole page (never below min).
static int64_t lastPosition(const ScrollInfo& info) {
    return std::max<int64_t>(info.nMin, int64_t(info.nMax) - info.nPage + 1);
}

int ScrollBar::scroll(WindowHandle window, int which, uint32_t code) {
    if (code > kSbBottom) return 0;
    int64_t pos = info.nPos;
    switch (code) {
        case kSbLineUp: pos -= 1; break;
        case kSbLineDown: pos += 1; break;
        case kSbPageUp: pos -= info.nPage; break;
        case kSbPageDown: pos += info.nPage; break;
        case kSbThumbPosition:
        case kSbThumbTrack: pos = scrollSeam().trackPos(window, which); break;
        case kSbTop: pos = info.nMin; break;
        case kSbBottom: pos = info.nMax; break;
    }
    // For a range of 0 to 99 and a page of 10, last is 90, so kSbBottom asks for 99 and ends at
    // 90. pos is 64-bit, so a step near the int32 limits cannot wrap before the clamp.
    const int64_t last = lastPosition(info);
    if (pos < info.nMin) {
        pos = info.nMin;
    } else if (pos >= last) {
        pos = last;
    }
    if (pos == info.nPos) return 0;
    info.nPos = static_cast<int32_t>(pos);
    info.fMask |= kSifPos;
    scrollSeam().setScrollInfo(window, which, info, true);
    info.fMask = 0;
    return 1;
}

int ScrollBar::apply(WindowHandle window, int which) {
    if (info.fMask == 0) return 0;
    ScrollSeam& seam = scrollSeam();
    seam.setScrollInfo(window, which, info, false);
    // Cleared between the two calls so that the second carries no values.
    info.fMask = 0;
    // Only repaints the bar.
    seam.setScrollInfo(window, which, info, true);
    return 1;
}

int ScrollBar::setPos(int32_t pos) {
    const int64_t wanted = pos < info.nMin ? info.nMin : std::min<int64_t>(pos, lastPosition(info));
    if (wanted == info.nPos) return 0;
    info.nPos = static_cast<int32_t>(wanted);
    info.fMask |= kSifPos;
    return 1;
}

void ScrollBar::setPage(uint32_t page) {
    const int64_t wanted = std::min<int64_t>(page, rangeSize());
    if (wanted == info.nPage) return;
    info.nPage = static_cast<uint32_t>(wanted);
    info.fMask |= kSifPage;
    // A larger page lowers the last position: with a range of 0 to 99, growing the page from 5 to
    // 10 moves position 95 to 90.
    setPos(info.nPos);
}

int ScrollBar::setRange(int32_t, int32_t max) {
    if (info.nMin != 0) {
        info.nMin = 0;
        info.fMask |= kSifRange;
    }
    if (max < 0) max = 0;
    if (max != info.nMax) {
        info.nMax = max;
        info.fMask |= kSifRange;
    }
    // The page may not exceed the new range. max is at most 2^31 - 1, so adding 1 after the
    // unsigned cast cannot overflow.
    if (info.nPage > uint32_t(max) + 1) {
        info.nPage = uint32_t(max) + 1;
        info.fMask |= kSifPage;
    }
    return setPos(info.nPos);
}

uint32_t fitScrollBars(WindowHandle window, uint32_t createStyle, int32_t& right, int32_t& bottom,
                       ScrollBar& hScroll, ScrollBar& vScroll, bool apply) {
    constexpr uint32_t kBoth = kWsHScroll | kWsVScroll;
    const uint32_t asked = createStyle & kBoth;
    if (asked == 0) return 0;
    ScrollSeam& seam = scrollSeam();
    const uint32_t shown = asked & seam.windowStyle(window);
    const int32_t cyHScroll = seam.systemMetric(kSmCyHScroll);
    const int32_t cxVScroll = seam.systemMetric(kSmCxVScroll);
    const int64_t rangeH = hScroll.rangeSize();
    const int64_t rangeV = vScroll.rangeSize();
    uint32_t needed = 0;

    if (asked == kWsHScroll) {
        // A lone bar takes no room from its own direction, so one pass decides. bottom changes
        // only if the bar is about to appear or vanish, since the client area already reflects a
        // bar that is shown.
        int64_t pageH = std::max<int64_t>(1, hScroll.pageFor(right));
        if (pageH < rangeH) {
            needed |= kWsHScroll;
            if (!(shown & kWsHScroll)) bottom -= cyHScroll;
        } else {
            if (shown & kWsHScroll) bottom += cyHScroll;
            pageH = rangeH;
        }
        if (pageH != hScroll.page()) {
            hScroll.setPage(static_cast<uint32_t>(pageH));
            if (apply) hScroll.apply(window, kSbHorz);
        }
    } else if (asked == kWsVScroll) {
        int64_t pageV = std::max<int64_t>(1, vScroll.pageFor(bottom));
        if (pageV < rangeV) {
            needed |= kWsVScroll;
            if (!(shown & kWsVScroll)) right -= cxVScroll;
        } else {
            if (shown & kWsVScroll) right += cxVScroll;
            pageV = rangeV;
        }
        if (pageV != vScroll.page()) {
            vScroll.setPage(static_cast<uint32_t>(pageV));
            if (apply) vScroll.apply(window, kSbVert);
        }
    } else {
        // Start from the room without any bar.
        if (shown & kWsHScroll) bottom += cyHScroll;
        if (shown & kWsVScroll) right += cxVScroll;
        const int32_t width = right;
        const int32_t height = bottom;
        int64_t pageH = clampPage(hScroll.pageFor(width), rangeH);
        int64_t pageV;
        if (pageH < rangeH) {
            needed |= kWsHScroll;
            bottom -= cyHScroll;
            pageV = clampPage(pageWithout(vScroll, height, cyHScroll), rangeV);
        } else {
            pageV = clampPage(vScroll.pageFor(height), rangeV);
        }
        if (pageV < rangeV) {
            needed |= kWsVScroll;
            right -= cxVScroll;
            // With unit 10, no margins, a 100 by 100 area, 20-pixel bars and ranges of 10 and 12
            // units, pageH 10 fits but pageV 10 does not. The vertical bar cuts pageH to 8, so the
            // horizontal bar is needed too and pageV drops to 8.
            pageH = clampPage(pageWithout(hScroll, width, cxVScroll), rangeH);
            // The vertical bar's room can make the horizontal bar necessary too.
            if (!(needed & kWsHScroll) && pageH < rangeH) {
                needed |= kWsHScroll;
                bottom -= cyHScroll;
                pageV = clampPage(pageWithout(vScroll, height, cyHScroll), rangeV);
            }
        }
        if (pageH != hScroll.page()) hScroll.setPage(static_cast<uint32_t>(pageH));
        if (pageV != vScroll.page()) vScroll.setPage(static_cast<uint32_t>(pageV));
        if (apply) {
            hScroll.apply(window, kSbHorz);
            vScroll.apply(window, kSbVert);
        }
    }
    // A bit is set where shown and needed differ: horizontal shown but only vertical needed
    // returns both bits.
    return (shown ^ needed) & kBoth;
}

}  // namespace nk
