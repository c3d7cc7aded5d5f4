// What the two video display processors share around their renderers: the
// picture of 284 x 243 pixels inside the 342 x 262 beam frame, the three
// display modes of their menu (border, active area, beam), the beam picture
// with its marks, the saved display mode, and the VRAM viewer window.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "nkmod.h"
#include "nkmodutil.h"
#include "tmsrenderer.h"

namespace picsrc {

constexpr uint32_t kFrameColumns = 342; // dots of a line
constexpr uint32_t kFrameLines = 262;
constexpr uint32_t kBlankColumns = 58;  // horizontal blanking before the picture
constexpr uint32_t kBlankLines = 19;    // vertical blanking before the picture
constexpr uint32_t kTicksPerDot = 4;
// A line of 342 dots at 4 ticks a dot: with the 21,477,270 ticks per second
// of a 10.738635 MHz crystal (the machine clock these chips run from) a frame
// of 262 lines lasts 1/59.92 s, the chip's NTSC frame rate.
constexpr uint32_t kLineTicks = kFrameColumns * kTicksPerDot;
constexpr uint32_t kViewWidth = 512;
constexpr uint32_t kViewHeight = 256;

// Display modes (menu commands 1-3).
enum : uint8_t { kModeNone = 0, kModeBorder = 1, kModeActive = 2, kModeBeam = 3 };

// What the viewer draws again after a write it cannot follow (any table may
// have changed under it).
constexpr uint8_t kViewerWrite = kDirtyScreen | kDirtyPatterns | kDirtySprites;

// The debugger's memory view of a chip's 16 KB of video memory. Chip keeps
// its renderer as `renderer` and this view as `memoryView`.
template <class Chip>
struct VramMemoryView {
    static NKMOD_MEMORYCTRL ctrl() { return NKMOD_MEMORYCTRL{spaces, reserved, read, write}; }

private:
    static Chip* chip(NKMOD_MEMORYCTRL* p) { return nkmod::blockOf<Chip>(p, offsetof(Chip, memoryView)); }
    static uint32_t spaces(NKMOD_MEMORYCTRL*, const NKMOD_MEMSPACE** out) {
        static const NKMOD_MEMSPACE kSpaces[] = {{u"memory", 0, 0x0000, kVramSize - 1, 0}};
        *out = kSpaces;
        return 1;
    }
    static int32_t reserved(NKMOD_MEMORYCTRL*) { return NKRESULT_BADARG; }
    static uint32_t read(NKMOD_MEMORYCTRL* mem, uint32_t address) {
        return chip(mem)->renderer.vram[address & (kVramSize - 1)];
    }
    static int32_t write(NKMOD_MEMORYCTRL* mem, uint32_t address, uint32_t value) {
        TmsRenderer& r = chip(mem)->renderer;
        r.vram[address & (kVramSize - 1)] = static_cast<uint8_t>(value);
        r.dirty |= kViewerWrite;
        return NKRESULT_OK;
    }
};

struct VdpScreen;
// Composes the viewer's 512 x 256 pixels from the chip's state for the
// renderer's viewer change bits.
typedef void (*VdpViewerFn)(VdpScreen* screen);

struct VdpScreen {
    NKMOD_MENU* menu;
    NKMOD_WINDOW* window;
    NKMOD_WINDOW* viewWindow;
    NKMOD_PICSRC* picture;
    NKMOD_PICSRC* viewPicture;
    NKMOD_CLOCKGEN* clock;
    NKMOD_WINDOWEVENTS viewEvents;
    TmsRenderer* renderer; // the chip's, for its viewer bits and colours
    VdpViewerFn drawViewer;
    uint64_t lineStart; // clock ticks at the start of the current line
    uint32_t line;      // 0-261; picture row line - 19
    uint8_t mode;
    uint8_t stopped;
    uint8_t gameGear;
    uint8_t chosenMode; // the menu's choice, waiting for the machine thread
    uint16_t picture284[kPictureRows][kRowPixels];
    uint16_t beam[kFrameLines][kFrameColumns];
    uint16_t view[kViewHeight][kViewWidth];
};

// Links the screen to its chip; the host's null objects until wired.
void screenInit(VdpScreen* s, TmsRenderer* renderer, VdpViewerFn drawViewer);

// Moves the chip to a clock: its line event (taken off the old clock first)
// starts a line from now.
void screenSetClock(VdpScreen* s, NKMOD_CLOCKGEN* clock, NKMOD_EVENT* lineEvent);

// The dot of the current line the beam is at (0-341).
uint32_t screenDot(const VdpScreen* s);

// Shows the finished frame and refreshes the viewer when it changed.
void screenPresent(VdpScreen* s);

// Sets display mode 1-3 (the menu's commands); NKRESULT_BADARG for others.
int32_t screenSelectMode(VdpScreen* s, uint32_t mode);
// Applies the current mode again (a new picture target, a Game Gear switch).
void screenApplyMode(VdpScreen* s);

// Control codes the two chips answer alike; NKRESULT_UNSUPPORTED for the rest.
//   NKCTRL_BUILDCOMPLETE (mode 1 when none), START, STOP, UPDATE,
//   BACKUPSTATE, RESTORESTATE, SETMENU, SELECTMENU, SETWINDOW, SETPICSRC.
int32_t screenControl(VdpScreen* s, uint32_t code, uint64_t arg, void* inout);

// Redraws the viewer when its window is shown and something changed.
void screenRefreshViewer(VdpScreen* s);

}  // namespace picsrc
