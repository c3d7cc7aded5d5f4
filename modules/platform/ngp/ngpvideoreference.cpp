// The per-pixel model: for each pixel, walk the layers from the front
// (sprites of priority 3, the front plane, priority 2, the back plane,
// priority 1, the background) and take the first that is not transparent.
// On the monochrome hand-held every colour number is one of eight greys:
// 8-bit levels 255, 219, 182, 146, 109, 73, 36 and 0, cut to five bits.
#include "ngpvideoreference.h"

namespace platform::test {

namespace {

// The block of a line and the hand-held it is shown on.
struct Block {
    const uint8_t* regs;
    bool greyOnly; // the monochrome hand-held

    uint32_t byte(uint32_t offset) const { return regs[offset]; }
    uint32_t word(uint32_t offset) const { return regs[offset] | (regs[offset + 1] << 8); }
    bool monochrome() const { return greyOnly || regs[0x070C] == 0xC2 || (regs[0x07E2] & 0x80); }
};

uint16_t negative(const Block& b, uint32_t pixel) {
    return static_cast<uint16_t>((b.byte(0x0012) & 0x80) ? pixel ^ 0x7FFF : pixel);
}

// 4-bit channels scaled to 5 bits, red (bits 0-3 of the colour) on top.
uint16_t toPixel(const Block& b, uint32_t colour) {
    auto scale = [](uint32_t c) { return c * 31 / 15; };
    return negative(b, scale(colour & 15) << 10 | scale((colour >> 4) & 15) << 5 | scale((colour >> 8) & 15));
}

uint16_t greyPixel(const Block& b, uint32_t shade) {
    static const uint32_t kLevels[8] = {255, 219, 182, 146, 109, 73, 36, 0};
    const uint32_t c = kLevels[shade & 7] >> 3;
    return negative(b, c << 10 | c << 5 | c);
}

// Colour number n of the eight at `block` (background, outside window, a
// monochrome palette's shades).
uint16_t numberedPixel(const Block& b, uint32_t block, uint32_t n) {
    return b.greyOnly ? greyPixel(b, n) : toPixel(b, b.word(block + 2 * n) & 0xFFF);
}

// Colour c (1-3) of palette p of group g (0 sprites, 1 plane 1, 2 plane 2).
uint16_t paletteColour(const Block& b, uint32_t g, uint32_t p, uint32_t c) {
    if (b.monochrome()) return numberedPixel(b, 0x0380 + 0x20 * g + 0x10 * p, b.byte(0x0100 + 8 * g + 4 * p + c) & 7);
    return toPixel(b, b.word(0x0200 + 0x80 * g + 8 * p + 2 * c) & 0xFFF);
}

// Pixel (column, row) of a character, 0-3, with the flips of `attributes`.
uint32_t characterPixel(const Block& b, uint32_t attributes, uint32_t column, uint32_t row) {
    if (attributes & 0x8000) column = 7 - column;
    if (attributes & 0x4000) row = 7 - row;
    const uint32_t bits = b.word(0x2000 + 16 * (attributes & 0x1FF) + 2 * row);
    return (bits >> (2 * (7 - column))) & 3;
}

// The colour of the first sprite of a priority that covers (x, line); false when none does.
bool spritePixel(const Block& b, uint32_t priority, uint32_t x, uint32_t line, uint16_t* out) {
    uint32_t sx = 0, sy = 0;
    for (uint32_t n = 0; n < 64; ++n) {
        const uint32_t a = b.word(0x0800 + 4 * n);
        sx = (((a & 0x0400) ? sx : b.byte(0x0020)) + b.byte(0x0802 + 4 * n)) & 0xFF;
        sy = (((a & 0x0200) ? sy : b.byte(0x0021)) + b.byte(0x0803 + 4 * n)) & 0xFF;
        if (((a >> 11) & 3) != priority) continue;
        const uint32_t column = (x - sx) & 0xFF, row = (line - sy) & 0xFF;
        if (column >= 8 || row >= 8) continue;
        const uint32_t pixel = characterPixel(b, a, column, row);
        if (pixel == 0) continue;
        const uint32_t palette = b.monochrome() ? (a >> 13) & 1 : b.byte(0x0C00 + n) & 15;
        *out = paletteColour(b, 0, palette, pixel);
        return true;
    }
    return false;
}

bool planePixel(const Block& b, uint32_t plane, uint32_t x, uint32_t line, uint16_t* out) {
    const uint32_t scroll = plane == 1 ? 0x0032 : 0x0034;
    const uint32_t px = (b.byte(scroll) + x) & 0xFF, py = (b.byte(scroll + 1) + line) & 0xFF;
    const uint32_t entry = b.word((plane == 1 ? 0x1000 : 0x1800) + 2 * (32 * (py / 8) + px / 8));
    const uint32_t pixel = characterPixel(b, entry, px % 8, py % 8);
    if (pixel == 0) return false;
    const uint32_t palette = b.monochrome() ? (entry >> 13) & 1 : (entry >> 9) & 15;
    *out = paletteColour(b, plane, palette, pixel);
    return true;
}

}  // namespace

uint16_t ngpReferencePixel(const uint8_t* regs, uint32_t x, uint32_t line, bool monochromeHandheld) {
    const Block b{regs, monochromeHandheld};
    const uint32_t x0 = b.byte(0x0002), y0 = b.byte(0x0003);
    const bool inside = x >= x0 && x < x0 + b.byte(0x0004) && line >= y0 && line < y0 + b.byte(0x0005);
    if (!inside) return numberedPixel(b, 0x03F0, b.byte(0x0012) & 7);
    const uint32_t front = (b.byte(0x0030) & 0x80) ? 2 : 1;
    const uint32_t back = 3 - front;
    uint16_t pixel;
    if (spritePixel(b, 3, x, line, &pixel)) return pixel;
    if (planePixel(b, front, x, line, &pixel)) return pixel;
    if (spritePixel(b, 2, x, line, &pixel)) return pixel;
    if (planePixel(b, back, x, line, &pixel)) return pixel;
    if (spritePixel(b, 1, x, line, &pixel)) return pixel;
    const uint32_t background = (b.byte(0x0118) & 0xC0) == 0x80 ? b.byte(0x0118) & 7 : 0;
    return numberedPixel(b, 0x03E0, background);
}

}  // namespace platform::test
