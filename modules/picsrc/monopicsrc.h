// The "monopicsrc" kind: a memory that is also a one-bit-per-pixel display.
#pragma once

#include "picsrc.h"

namespace picsrc {

enum : uint32_t { kMonoPinVsync = 0 };

struct MonoPicsrc {
    NKMOD_INSTANCE instance; // first: the instance pointer is the block
    NKMOD_PININPUT* vsyncPin;
    NKMOD_ADDRESSBUS bus;
    NKMOD_EVENT frameEvent;
    NKMOD_CLOCKGEN* clock;
    NKMOD_PICSRC* picture;
    uint32_t size;
    uint32_t mask; // size - 1
    uint8_t* data;
    uint32_t clockHz;
    uint32_t frameTicks; // /VSYNC high
    uint32_t pulseTicks; // /VSYNC low, 2 ms
    uint32_t line;       // bytes per bitmap row
    uint32_t x;          // bit offset of the window; whole bytes only
    uint32_t y;          // first row
    uint32_t w;          // pixels
    uint32_t h;          // rows
    uint32_t pictureW;   // the size the picture target was given
    uint32_t pictureH;
    uint8_t inPulse;     // the frame event's next step ends the pulse
    uint8_t unused[3];
    uint16_t* pixels;    // 8 x size pixels
    // The pixels follow, then the memory itself when the create gave none.
};

NKMOD_INSTANCE* monopicsrcCreate(NKMOD_MACHINE* owner, const void* data, uint32_t size, uint32_t config,
                                 uint32_t number);

// Turns the window of the memory into pixels; false when the window does not
// fit the picture buffer.
bool monoRender(MonoPicsrc* m);

}  // namespace picsrc
