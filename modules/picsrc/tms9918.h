// The "tms9918" kind: the TMS9918 video display processor.
#pragma once

#include "picsrc.h"
#include "tmsrenderer.h"
#include "vdpscreen.h"

namespace picsrc {

// Pin and bus sub-indexes of its ports.
enum : uint32_t { kTmsPinInt = 0 };

// Where the frame flag sets: at the end of the active area of the last
// active line (line 191, frame line 237), dot 327.
constexpr uint32_t kTmsFrameFlagLine = kBlankLines + kTopBorder + kActiveLines - 1;
constexpr uint32_t kTmsFrameFlagDot = kBlankColumns + kLeftBorder + 256;

struct Tms9918 {
    NKMOD_MACHINE* owner;
    NKMOD_INSTANCE instance;
    NKMOD_EVENT lineEvent;
    NKMOD_PININPUT* intPin;
    NKMOD_ADDRESSBUS bus;
    NKMOD_REGISTERCTRL registerView;
    NKMOD_MEMORYCTRL memoryView;
    uint8_t step;     // 0: the line's start, 1: the end of its active area
    uint8_t intLevel; // what "/INT" was last driven to
    uint8_t toggle;   // 1 after the first byte of a control pair
    uint8_t code;
    uint8_t latch;
    uint8_t readAhead;
    uint16_t address; // 14 bits
    TmsRenderer renderer;
    VdpScreen screen;
};

NKMOD_INSTANCE* tms9918Create(NKMOD_MACHINE* owner, uint32_t number);

}  // namespace picsrc
