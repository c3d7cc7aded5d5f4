// The 315-5124's own tile mode (mode 4): 512 tiles of four bit planes, two
// 16-colour palettes in colour RAM, scrolling, and up to eight sprites a line
// among 64. The rows share the picture geometry of the TMS modes.
#pragma once

#include <stdint.h>

#include "tmsrenderer.h"

namespace picsrc {

constexpr uint32_t kMode4LineSprites = 8;

// A sprite on the next line: sixteen 4-bit colour indexes, pixel 0 in the
// top nibble of left (eight of them when the sprite is not doubled).
struct Mode4Sprite {
    uint32_t left;
    uint32_t right;
    int16_t x;
    uint8_t width; // 8 or 16 pixels
    uint8_t unused;
};

struct Mode4State {
    uint16_t cram[32];
    uint16_t cramPriority[32]; // the same colours, bit 15 set where the index AND 15 is not 0
    uint8_t r8;                // horizontal scroll
    uint8_t r9;                // vertical scroll
    uint8_t r10;               // line interrupt counter reload
    // Latched for the rows to come.
    uint8_t displayLatch; // R1 bit 6
    uint8_t nameLatch;    // R2
    uint8_t hscrollLatch; // R8
    uint8_t vscrollLatch; // R9, once a frame
    uint8_t spriteCount;
    Mode4Sprite sprites[kMode4LineSprites];
};

// A colour of the Master System's colour RAM (00BBGGRR) and of the Game
// Gear's (GGGGRRRR, then ----BBBB) as 1-5-5-5 pixels.
uint16_t smsColour(uint32_t value);
uint16_t gameGearColour(uint32_t low, uint32_t high);

// Stores colour RAM entry index (0-31), keeping the priority copy in step.
void mode4SetColour(Mode4State* m, uint32_t index, uint16_t colour);

// The backdrop: colour R7 AND 15 of the sprite palette.
inline uint16_t mode4Backdrop(const TmsRenderer* r, const Mode4State* m) { return m->cram[16 + (r->regs[7] & 15)]; }

// Finds the sprites of active line n (0-191) for the next row, setting the
// overflow bit when a ninth one is there. Returns the first x (0-255) where
// two sprites' opaque pixels meet when the collision bit is still clear and
// the display is on, else -1.
int32_t mode4EvaluateSprites(TmsRenderer* r, Mode4State* m, uint32_t n);

// Draws picture row 0-242 into 284 pixels with the latched registers and the
// sprites of the last evaluation.
void mode4RenderRow(const TmsRenderer* r, const Mode4State* m, uint32_t row, uint16_t* pixels);

// The pixels of tile 0-511 for the viewer: 64 colour indexes, row by row.
void mode4TilePixels(const TmsRenderer* r, uint32_t tile, uint8_t* indexes);

}  // namespace picsrc
