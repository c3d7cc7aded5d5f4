// The "led" kind: a row of 1 to 32 lamps, one per input pin ("pin0" ...
// "pin31"), drawn into a picture target ("picsrc", usually a window's
// image). The number of lamps is the create argument (0 gives 1, more than
// 32 gives 32).
//
// A lamp is a cell of a bitmap ("file"): the bitmap's upper half holds the
// cells of unlit lamps, its lower half those of lit ones, side by side,
// "pattern_count" cells across; "patternN" chooses the cell lamp N shows.
// Without a bitmap every lamp is a 16 x 16 square, dark red when unlit and
// bright red when lit. Pixels are 32-bit (0xFFRRGGBB).
//
// Time: the picture follows the pins 60 times a second of machine time
// (clock frequency / 60 ticks, at least one), redrawing only the lamps whose
// level changed since the last refresh; a pulse shorter than that may not
// show. Nothing runs before the machine hands out its clock.
//
// Where a simpler description leaves holes: a bitmap needs "pattern_count"
// first (a bitmap given without it is refused); a "pattern_count" given
// after the bitmap cuts its cells again (refused, with a log line, when the
// bitmap cannot be cut into that many); a cell beyond the count is drawn as
// the last cell; a bitmap or count that changes the cells after the picture
// was sized resizes the picture and tells the target the new size. The picture is one block
// of the instance's own, allocated when its size becomes known, never per
// refresh.
#pragma once

#include <cstdint>

#include "nkmod.h"

namespace periph {

constexpr uint32_t kLedMaxLamps = 32;
constexpr uint32_t kLedDefaultCell = 16;
constexpr uint32_t kLedOn = 0xFFFF0000u;
constexpr uint32_t kLedOff = 0xFF800000u;

struct Led {
    NKMOD_INSTANCE instance; // first: the instance pointer is the block
    NKMOD_EVENT refresh;
    NKMOD_CLOCKGEN* clock;
    NKMOD_PINGROUP pins;
    NKMOD_PICSRC* picture;
    uint32_t period;
    uint32_t lamps;
    uint32_t lastDrawn;
    uint32_t* bitmap; // the loaded bitmap, or null
    uint32_t bitmapWidth;
    uint32_t cellWidth;
    uint32_t cellHeight;
    uint32_t cellCount; // cells across the bitmap; 0 until "pattern_count"
    uint8_t cell[kLedMaxLamps];
    uint32_t* pixels; // the picture, width x height
    uint32_t pixelsCapacity; // pixels the block holds
    uint32_t width;
    uint32_t height;
    uint8_t built;      // the build is complete: the picture exists
    uint8_t hasTarget;  // a picture target took the size
};

void ledInit(NKMOD_INFO* record);
NKMOD_INSTANCE* ledCreate(NKMOD_MACHINE* owner, uint32_t count);
inline Led* ledOf(NKMOD_INSTANCE* instance) { return reinterpret_cast<Led*>(instance); }

}  // namespace periph
