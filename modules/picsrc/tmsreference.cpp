// The chips' pictures pixel by pixel, from their manuals. Everything is
// computed afresh for every pixel; nothing is cached or shared with the
// renderers.
#include "tmsreference.h"

namespace picsrc::test {

namespace {

constexpr int kLeft = 13;
constexpr int kTop = 27;

// ---------------------------------------------------------------------------
// TMS9918A
// ---------------------------------------------------------------------------

int backdropIndex(const RefChip& c) { return c.reg[7] & 0x0F; }

uint16_t tmsColour(const RefChip& c, int index) {
    // Colour 0 is transparent: the backdrop shows through.
    if (index == 0) index = backdropIndex(c);
    return c.tmsPalette[index];
}

bool displayOn(const RefChip& c) { return (c.reg[1] & 0x40) != 0; }

int nameTable(const RefChip& c) { return (c.reg[2] & 0x0F) * 0x400; }
int colourTable(const RefChip& c) { return c.reg[3] * 0x40; }
int patternTable(const RefChip& c) { return (c.reg[4] & 0x07) * 0x800; }
int spriteAttributes(const RefChip& c) { return (c.reg[5] & 0x7F) * 0x80; }
int spritePatterns(const RefChip& c) { return (c.reg[6] & 0x07) * 0x800; }

int tmsSpriteSize(const RefChip& c) { return ((c.reg[1] & 0x02) ? 16 : 8) * ((c.reg[1] & 0x01) ? 2 : 1); }

// Whether sprite i covers active line a.
bool tmsSpriteOnLine(const RefChip& c, int i, int a) {
    const int y = c.vram[spriteAttributes(c) + 4 * i];
    int row = a - (y + 1);
    while (row < 0) row += 256;
    return row < tmsSpriteSize(c);
}

// Whether sprite i has a 1 bit at screen (x, a).
bool tmsSpriteBit(const RefChip& c, int i, int x, int a) {
    const uint8_t* entry = c.vram + spriteAttributes(c) + 4 * i;
    const int size = tmsSpriteSize(c);
    int row = a - (entry[0] + 1);
    while (row < 0) row += 256;
    const int left = entry[1] - ((entry[3] & 0x80) ? 32 : 0);
    int column = x - left;
    if (row >= size || column < 0 || column >= size) return false;
    if (c.reg[1] & 0x01) {
        column /= 2;
        row /= 2;
    }
    int address;
    if (c.reg[1] & 0x02) {
        const int quadrant = (column >= 8 ? 16 : 0) + (row >= 8 ? 8 : 0);
        address = spritePatterns(c) + (entry[2] & 0xFC) * 8 + quadrant + row % 8;
    } else {
        address = spritePatterns(c) + entry[2] * 8 + row;
    }
    return ((c.vram[address] >> (7 - column % 8)) & 1) != 0;
}

// The sprites shown on a line: the first four in the table that cover it.
std::vector<int> tmsLineSprites(const RefChip& c, int a, int* fifth) {
    std::vector<int> shown;
    *fifth = -1;
    for (int i = 0; i < 32; ++i) {
        if (c.vram[spriteAttributes(c) + 4 * i] == 0xD0) break;
        if (!tmsSpriteOnLine(c, i, a)) continue;
        if (shown.size() == 4) {
            *fifth = i;
            break;
        }
        shown.push_back(i);
    }
    return shown;
}

int tmsMode(const RefChip& c) {
    const bool m1 = (c.reg[1] & 0x10) != 0;
    const bool m2 = (c.reg[1] & 0x08) != 0;
    const bool m3 = (c.reg[0] & 0x02) != 0;
    if (!m1 && !m2 && !m3) return 1; // Graphics I
    if (!m1 && !m2 && m3) return 2;  // Graphics II
    if (!m1 && m2 && !m3) return 3;  // Multicolour
    if (m1 && !m2 && !m3) return 0;  // Text
    return -1;                       // undocumented combinations
}

// The background's colour index at active pixel (x, a).
int tmsBackground(const RefChip& c, int x, int a) {
    const int column = x / 8;
    const int name = c.vram[nameTable(c) + (a / 8) * 32 + column];
    const int bit = 7 - x % 8;
    switch (tmsMode(c)) {
    case 1: {
        const int pattern = c.vram[patternTable(c) + name * 8 + a % 8];
        const int colours = c.vram[colourTable(c) + name / 8];
        return ((pattern >> bit) & 1) ? colours >> 4 : colours & 0x0F;
    }
    case 2: {
        const int offset = (a / 64) * 0x800 + name * 8 + a % 8;
        const int patternAddress = ((c.reg[4] & 0x04) ? 0x2000 : 0) + (offset & (((c.reg[4] & 0x03) << 11) | 0x7FF));
        const int colourAddress = ((c.reg[3] & 0x80) ? 0x2000 : 0) + (offset & (((c.reg[3] & 0x7F) << 6) | 0x3F));
        const int pattern = c.vram[patternAddress];
        const int colours = c.vram[colourAddress];
        return ((pattern >> bit) & 1) ? colours >> 4 : colours & 0x0F;
    }
    case 3: {
        // Each name row covers 8 lines; the byte is chosen by the row's
        // place in a group of four and by the upper or lower 4 lines.
        const int byte = c.vram[patternTable(c) + name * 8 + ((a / 8) % 4) * 2 + (a % 8) / 4];
        return (x % 8) < 4 ? byte >> 4 : byte & 0x0F;
    }
    default:
        return -1;
    }
}

uint16_t tmsPixel(const RefChip& c, int x, int row) {
    const int a = row - kTop;
    const int ax = x - kLeft;
    if (!displayOn(c) || a < 0 || a >= 192 || ax < 0 || ax >= 256) return tmsColour(c, 0);
    const int mode = tmsMode(c);
    if (mode < 0) return tmsColour(c, 0);
    if (mode == 0) {
        // Text: 40 columns of 6 pixels, then the background colour.
        const int fg = c.reg[7] >> 4;
        const int bg = c.reg[7] & 0x0F;
        if (ax >= 240) return tmsColour(c, bg);
        const int name = c.vram[nameTable(c) + (a / 8) * 40 + ax / 6];
        const int pattern = c.vram[patternTable(c) + name * 8 + a % 8];
        return tmsColour(c, ((pattern >> (7 - ax % 6)) & 1) ? fg : bg);
    }
    int fifth;
    for (int i : tmsLineSprites(c, a, &fifth)) {
        const int colour = c.vram[spriteAttributes(c) + 4 * i + 3] & 0x0F;
        if (colour != 0 && tmsSpriteBit(c, i, ax, a)) return tmsColour(c, colour);
    }
    return tmsColour(c, tmsBackground(c, ax, a));
}

// ---------------------------------------------------------------------------
// 315-5124 tile mode
// ---------------------------------------------------------------------------

int spriteTable(const RefChip& c) { return (c.reg[5] & 0x7E) * 0x80; }
int m4SpriteHeight(const RefChip& c) { return ((c.reg[1] & 0x02) ? 16 : 8) * ((c.reg[1] & 0x01) ? 2 : 1); }

bool m4SpriteOnLine(const RefChip& c, int i, int a) {
    int row = a - (c.vram[spriteTable(c) + i] + 1);
    while (row < 0) row += 256;
    return row < m4SpriteHeight(c);
}

std::vector<int> m4LineSprites(const RefChip& c, int a, bool* overflow) {
    std::vector<int> shown;
    *overflow = false;
    for (int i = 0; i < 64; ++i) {
        if (c.vram[spriteTable(c) + i] == 208) break;
        if (!m4SpriteOnLine(c, i, a)) continue;
        if (shown.size() == 8) {
            *overflow = true;
            break;
        }
        shown.push_back(i);
    }
    return shown;
}

int tileIndex(const RefChip& c, int tile, int line, int column) {
    const int base = tile * 32 + line * 4;
    int index = 0;
    for (int plane = 0; plane < 4; ++plane) index |= ((c.vram[(base + plane) & 0x3FFF] >> (7 - column)) & 1) << plane;
    return index;
}

// The colour index (0-15) of sprite i at screen (x, a), 0 where it has none.
int m4SpriteIndex(const RefChip& c, int i, int x, int a) {
    const int table = spriteTable(c);
    int row = a - (c.vram[table + i] + 1);
    while (row < 0) row += 256;
    const bool zoom = (c.reg[1] & 0x01) != 0;
    const int width = zoom ? 16 : 8;
    const int left = c.vram[table + 128 + 2 * i] - ((c.reg[0] & 0x08) ? 8 : 0);
    int column = x - left;
    if (row >= m4SpriteHeight(c) || column < 0 || column >= width) return 0;
    if (zoom) {
        column /= 2;
        row /= 2;
    }
    int tile = c.vram[table + 128 + 2 * i + 1];
    if (c.reg[1] & 0x02) tile &= 0xFE;
    tile += row / 8;
    if (c.reg[6] & 0x04) tile += 256;
    return tileIndex(c, tile, row % 8, column);
}

uint16_t mode4Pixel(const RefChip& c, int x, int row) {
    const uint16_t backdrop = refSmsColour(c.cram[16 + (c.reg[7] & 0x0F)]);
    const int a = row - kTop;
    const int ax = x - kLeft;
    if (!displayOn(c) || a < 0 || a >= 192 || ax < 0 || ax >= 256) return backdrop;
    if ((c.reg[0] & 0x20) && ax < 8) return backdrop;
    // The background.
    const int hscroll = ((c.reg[0] & 0x40) && a < 16) ? 0 : c.reg[8];
    const int bx = (ax - hscroll + 256) % 256;
    const int fetched = (ax + (256 - hscroll) % 8) / 8; // which of the line's tile fetches covers x
    const int v = ((c.reg[0] & 0x80) && fetched >= 24) ? a : (a + c.reg[9]) % 224;
    int address = ((c.reg[2] & 0x0E) << 10) + (v / 8) * 64 + (bx / 8) * 2;
    if (!(c.reg[2] & 0x01)) address &= ~0x400;
    const int entry = c.vram[address] | (c.vram[address + 1] << 8);
    const int line = (entry & 0x400) ? 7 - v % 8 : v % 8;
    const int column = (entry & 0x200) ? 7 - bx % 8 : bx % 8;
    const int bgIndex = tileIndex(c, entry & 0x1FF, line, column);
    const int bgColour = ((entry & 0x800) ? 16 : 0) + bgIndex;
    const bool bgInFront = (entry & 0x1000) && bgIndex != 0;
    // The first listed sprite with an opaque pixel here, unless the
    // background is in front.
    bool overflow;
    if (!bgInFront) {
        for (int i : m4LineSprites(c, a, &overflow)) {
            const int index = m4SpriteIndex(c, i, ax, a);
            if (index != 0) return refSmsColour(c.cram[16 + index]);
        }
    }
    return refSmsColour(c.cram[bgColour]);
}

}  // namespace

uint16_t refSmsColour(uint8_t value) {
    static const int kLevel[4] = {0, 10, 20, 31};
    return static_cast<uint16_t>((kLevel[value & 3] << 10) | (kLevel[(value >> 2) & 3] << 5) | kLevel[(value >> 4) & 3]);
}

uint16_t refPixel(const RefChip& chip, int x, int row) {
    return (chip.reg[0] & 0x04) ? mode4Pixel(chip, x, row) : tmsPixel(chip, x, row);
}

RefLineStatus refTmsLineStatus(const RefChip& c, int line) {
    RefLineStatus status{false, 0, false};
    if (!displayOn(c) || tmsMode(c) <= 0) return status;
    int fifth;
    const std::vector<int> shown = tmsLineSprites(c, line, &fifth);
    status.fifth = fifth >= 0;
    status.fifthNumber = fifth >= 0 ? fifth : 0;
    for (int x = 0; x < 256 && !status.coincidence; ++x) {
        int count = 0;
        for (int i : shown) count += tmsSpriteBit(c, i, x, line) ? 1 : 0;
        status.coincidence = count >= 2;
    }
    return status;
}

bool refMode4Overflow(const RefChip& c, int line) {
    bool overflow;
    m4LineSprites(c, line, &overflow);
    return overflow;
}

int refMode4Collision(const RefChip& c, int line) {
    bool overflow;
    const std::vector<int> shown = m4LineSprites(c, line, &overflow);
    for (int x = 0; x < 256; ++x) {
        int count = 0;
        for (int i : shown) count += m4SpriteIndex(c, i, x, line) != 0 ? 1 : 0;
        if (count >= 2) return x;
    }
    return -1;
}

}  // namespace picsrc::test
