// Image windows: every screen of a machine that the main window does not
// show gets an owned top window of its own (in player mode all screens but
// the first, in debugger mode all of them). Each shows its screen through a
// video output of its own, forwards the mouse and timers to the screen's
// module, and only hides when closed; the image-window submenu shows it
// again.
//
// The placement arithmetic is portable and tested natively; the windows are
// Windows-only (imagewnd_win32.cpp).
#pragma once

#include <cstdint>

namespace nk {

struct WorkArea {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct WindowOrigin {
    int32_t x;
    int32_t y;
};

// Where an image window without a saved placement goes, from its screen's
// initial position: a negative x counts from the work area's right edge
// (x + right - window width), a negative y from its bottom (y + bottom);
// each is then at least 0, and x at most right - 64, y at most bottom - 64,
// so that some of the window is always left to grab.
WindowOrigin imageWindowOrigin(int32_t x, int32_t y, int32_t windowWidth, const WorkArea& work);

// Whether a window rectangle kept in a state file can be used again on the
// desktop at hand (virtualScreen, all monitors): it must have a size and its
// top edge, where the caption is, must lie on the desktop with at least 64
// pixels of it to grab. A state file written under another monitor layout
// (or damaged) would otherwise put the window where nobody can reach it; such
// a window is placed as if it had no saved rectangle.
bool savedPlacementUsable(const WorkArea& saved, const WorkArea& virtualScreen);

// Where an image window of the debugger goes when it has no saved
// rectangle: beside the debugger's window (owner), never over its caption,
// menu and toolbar (everything above keepClear, a screen y): right of it
// where the window fits there, else left of it, else over the owner's
// right edge below keepClear. Every further window (index) moves 24 pixels
// down and right. The result lies on the work area as far as the window's
// size allows.
WindowOrigin imageWindowBeside(const WorkArea& owner, int32_t keepClear, int32_t width, int32_t height,
                               uint32_t index, const WorkArea& work);

// Where a window goes so that it lies on a work area: moved left and up
// just as far as its right and bottom edges stick out, but never past the
// work area's left and top edges (a window larger than the work area keeps
// its caption and left edge on it). A window already inside stays put.
WindowOrigin originOnWorkArea(const WorkArea& window, const WorkArea& work);

// The client extent an image window gives its screen: scaled (scale counts
// halves) for the machine's first screen, 1:1 for the others.
inline uint32_t imageClientExtent(bool firstScreen, uint32_t scale, uint32_t extent) {
    return firstScreen ? scale * extent / 2 : extent;
}

}  // namespace nk

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "direct3d.h"
#include "framework.h"
#include "nkmodwindow.h"

namespace nk {

class CImageWnd : public CWindow {
public:
    explicit CImageWnd(CNkmodWindow* screen);
    ~CImageWnd() override;

    CNkmodWindow* screen;
    CDirect3D video;
    // Links of imageWindows, in creation order.
    CImageWnd* previous = nullptr;
    CImageWnd* next = nullptr;
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    // Set once the window was created with its picture: only such a window
    // leaves its rectangle to the screen as its placement.
    bool created = false;

    static const MESSAGEMAP messageMap[];
    static const uint32_t messageMapCount;
};

struct ImageWindowList {
    CImageWnd* first;
    CImageWnd* last;
    uint32_t count;
};
extern ImageWindowList imageWindows;
inline CImageWnd* firstImageWindow() { return imageWindows.first; }

// createImageWindows and destroyImageWindows are declared with the shell
// (app.h). Around a modal dialog of the program: false disables every image
// window and holds every screen's drawing, the player's too (each render
// thread waits between two frames); true undoes that and redraws them.
// Calls pair up and may nest.
void enableImageWindows(bool enable);
// enableImageWindows(false) for as long as the object lives: around a
// message box of the program.
class ScreensHeld {
public:
    ScreensHeld() { enableImageWindows(false); }
    ~ScreensHeld() { enableImageWindows(true); }
    ScreensHeld(const ScreensHeld&) = delete;
    ScreensHeld& operator=(const ScreensHeld&) = delete;
};

}  // namespace nk

#endif  // _WIN32
