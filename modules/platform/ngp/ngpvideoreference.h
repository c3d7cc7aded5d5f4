// A second model of the Neo Geo Pocket's picture, for the tests: one pixel
// at a time, straight from the chip's documented registers, with no sprite
// lists, tile walks or colour caches.
#pragma once

#include <stdint.h>

namespace platform::test {

// The 1-5-5-5 pixel at (x, line) of the visible picture, for the block
// `regs` (16 KB) as it stands when that line starts, on the colour
// hand-held or on the monochrome one.
uint16_t ngpReferencePixel(const uint8_t* regs, uint32_t x, uint32_t line, bool monochromeHandheld = false);

}  // namespace platform::test
