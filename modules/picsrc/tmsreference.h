// A model of the two chips' pictures for the tests, pixel by pixel, written
// from the chips' manuals: the TMS9918A's screen modes and sprites, and the
// 315-5124's tile mode. It shares no code with the renderers, so a test that
// compares the two catches a fault in either.
#pragma once

#include <cstdint>
#include <vector>

namespace picsrc::test {

struct RefChip {
    uint8_t vram[0x4000] = {};
    uint8_t reg[11] = {}; // R0-R10
    uint16_t tmsPalette[16] = {};
    uint8_t cram[32] = {}; // Master System colour bytes, 00BBGGRR
};

// The pixel at (x, row) of the 284 x 243 picture: 13 border pixels, the 256
// active ones, 15 border pixels; 27 border rows, 192 active, 24 border.
uint16_t refPixel(const RefChip& chip, int x, int row);

// What the line's sprite evaluation reports in the status register of the
// TMS modes: fifth sprite (bit 6 and its number in bits 0-4) and
// coincidence (bit 5). Active line 0-191.
struct RefLineStatus {
    bool fifth;
    int fifthNumber;
    bool coincidence;
};
RefLineStatus refTmsLineStatus(const RefChip& chip, int line);

// Whether more than eight sprites of the tile mode are on active line 0-191.
bool refMode4Overflow(const RefChip& chip, int line);
// Whether two sprites of the tile mode show opaque pixels at one place of
// the line (-1: none; else the leftmost such x).
int refMode4Collision(const RefChip& chip, int line);

// The Master System's colour byte as a 1-5-5-5 pixel.
uint16_t refSmsColour(uint8_t value);

// A reproducible stream of bytes for fixtures.
struct Bytes {
    uint32_t state;
    explicit Bytes(uint32_t seed) : state(seed) {}
    uint8_t next() {
        state = state * 1103515245u + 12345u;
        return static_cast<uint8_t>(state >> 16);
    }
};

}  // namespace picsrc::test
