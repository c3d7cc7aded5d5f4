// Scroll-bar state and arithmetic of framework windows. The window side (the
// SetScrollInfo call, the track position and two system metrics) sits behind
// ScrollSeam so that the arithmetic also runs without a window system.
#pragma once

#include <cstdint>

namespace nk {

// Same layout as SCROLLINFO.
struct ScrollInfo {
    uint32_t cbSize;
    uint32_t fMask;  // changes not yet given to the window
    int32_t nMin;
    int32_t nMax;
    uint32_t nPage;
    int32_t nPos;
    int32_t nTrackPos;
};
static_assert(sizeof(ScrollInfo) == 28, "ScrollInfo must match SCROLLINFO");

// Values of the window system that the arithmetic uses.
enum : uint32_t {
    kSifRange = 0x1,
    kSifPage = 0x2,
    kSifPos = 0x4,
    kSifTrackPos = 0x10,
    kSifAll = kSifRange | kSifPage | kSifPos,
};
enum : int {
    kSbHorz = 0,
    kSbVert = 1,
};
enum : uint32_t {
    kSbLineUp = 0,
    kSbLineDown = 1,
    kSbPageUp = 2,
    kSbPageDown = 3,
    kSbThumbPosition = 4,
    kSbThumbTrack = 5,
    kSbTop = 6,
    kSbBottom = 7,
    kSbEndScroll = 8,
};
enum : uint32_t {
    kWsHScroll = 0x00100000,
    kWsVScroll = 0x00200000,
};
enum : int {
    kSmCxVScroll = 2,
    kSmCyHScroll = 3,
};
constexpr uint32_t kSizeMinimized = 1;

using WindowHandle = void*;  // an HWND

class ScrollSeam {
public:
    virtual ~ScrollSeam() = default;
    virtual int setScrollInfo(WindowHandle window, int bar, const ScrollInfo& info, bool redraw) = 0;
    virtual int32_t trackPos(WindowHandle window, int bar) = 0;
    virtual int systemMetric(int index) = 0;
    virtual uint32_t windowStyle(WindowHandle window) = 0;
};

// The seam in use: the one given to setScrollSeam, else the platform's.
ScrollSeam& scrollSeam();
// Replaces the seam (null: back to the platform's); returns the previous one.
ScrollSeam* setScrollSeam(ScrollSeam* seam);
// The platform's seam (Win32 calls, or one that does nothing natively).
ScrollSeam& platformScrollSeam();

class CBaseScrollBar {
public:
    CBaseScrollBar();
    virtual ~CBaseScrollBar() = default;

    ScrollInfo info;
};

// CBaseWnd::SCROLLBAR: one scroll bar of a window.
class ScrollBar : public CBaseScrollBar {
public:
    // 1 when the position moved (the change is sent to the window at once).
    int scroll(WindowHandle window, int which, uint32_t code);
    // 1 when pending changes were sent.
    int apply(WindowHandle window, int which);
    // 1 when the position changed; nothing is sent.
    int setPos(int32_t pos);
    void setPage(uint32_t page);
    // The range always starts at 0 (min is not used); result of the position clamp.
    int setRange(int32_t min, int32_t max);

    int32_t pos() const { return info.nPos; }
    uint32_t page() const { return info.nPage; }
    int32_t min() const { return info.nMin; }
    int32_t max() const { return info.nMax; }
    // max - min + 1, the units the range covers.
    int64_t rangeSize() const { return int64_t(info.nMax) - info.nMin + 1; }
    // Units of a client extent: (extent - margin, at least 0) / unit.
    int64_t pageFor(int32_t extent) const;

    uint32_t unit = 1;    // client pixels per scroll unit
    int32_t margin = 0;   // client pixels that belong to no page
};

// Fits both bars of a window to its client area. createStyle names the bars
// the window may show; right and bottom are the client rectangle's (left and
// top are 0) and are corrected for bars about to appear or disappear. Returns
// the WS_HSCROLL and WS_VSCROLL bits whose visibility changes.
uint32_t fitScrollBars(WindowHandle window, uint32_t createStyle, int32_t& right, int32_t& bottom,
                       ScrollBar& hScroll, ScrollBar& vScroll, bool apply);

}  // namespace nk
