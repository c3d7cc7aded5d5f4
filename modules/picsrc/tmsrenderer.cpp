// The TMS9918 display modes, one picture row at a time.
#include "tmsrenderer.h"

#include <string.h>

namespace picsrc {

namespace {

// The TMS9918's sixteen colours in 1-5-5-5 (0 is transparent and shows the
// backdrop).
const uint16_t kTmsPalette[16] = {
    0x0000, 0x0000, 0x1328, 0x2F6F, 0x295D, 0x3DDF, 0x6949, 0x23BE,
    0x7D4A, 0x7DEF, 0x6B0A, 0x7330, 0x12C7, 0x6577, 0x6739, 0x7FFF,
};

constexpr uint32_t kMaxLineSprites = 4;

struct LineSprite {
    uint32_t bits; // visible pixels, bit 31 at x
    uint32_t x;
    uint32_t colour;
};

inline void fill(uint16_t* out, uint32_t count, uint16_t colour) {
    for (uint32_t i = 0; i < count; ++i) out[i] = colour;
}

// Eight pixels of a pattern byte, bit 7 first.
inline void putPattern8(uint16_t* out, uint32_t pattern, uint16_t set, uint16_t clear) {
    for (uint32_t bit = 0; bit < 8; ++bit) out[bit] = (pattern & (0x80u >> bit)) ? set : clear;
}

void drawGraphics1(const TmsRenderer* r, uint32_t a, uint16_t* out) {
    const uint8_t* vram = r->vram;
    const uint32_t names = ((r->regs[2] & 0x0Fu) << 10) | ((a >> 3) << 5);
    const uint32_t patterns = ((r->regs[4] & 0x07u) << 11) | (a & 7u);
    const uint32_t colourTable = static_cast<uint32_t>(r->regs[3]) << 6;
    for (uint32_t column = 0; column < 32; ++column) {
        const uint32_t name = vram[names | column];
        const uint32_t pattern = vram[patterns | (name << 3)];
        const uint32_t colour = vram[(colourTable | (name >> 3)) & (kVramSize - 1)];
        putPattern8(out + column * 8, pattern, r->colours[colour >> 4], r->colours[colour & 15]);
    }
}

// The pattern and colour tables are split into thirds of the screen; R4 bits
// 0-1 and R3 bits 0-6 are AND masks over the table address bits 11-12 and
// 6-12, so a program can make the thirds, and groups of names, share entries.
void drawGraphics2(const TmsRenderer* r, uint32_t a, uint16_t* out) {
    const uint8_t* vram = r->vram;
    const uint32_t names = ((r->regs[2] & 0x0Fu) << 10) | ((a >> 3) << 5);
    const uint32_t line = ((a >> 6) << 11) | (a & 7u);
    const uint32_t patternBase = (r->regs[4] & 0x04u) << 11;
    const uint32_t patternMask = ((r->regs[4] & 0x03u) << 11) | 0x7FFu;
    const uint32_t colourBase = (r->regs[3] & 0x80u) << 6;
    const uint32_t colourMask = ((r->regs[3] & 0x7Fu) << 6) | 0x3Fu;
    for (uint32_t column = 0; column < 32; ++column) {
        const uint32_t offset = line | (static_cast<uint32_t>(vram[names | column]) << 3);
        const uint32_t pattern = vram[patternBase | (offset & patternMask)];
        const uint32_t colour = vram[colourBase | (offset & colourMask)];
        putPattern8(out + column * 8, pattern, r->colours[colour >> 4], r->colours[colour & 15]);
    }
}

// Each name stands for a block of 2 x 2 colours of 4 x 4 pixels; every name
// row serves 8 lines, and its pattern byte follows the row within a group of
// four name rows.
void drawMulticolour(const TmsRenderer* r, uint32_t a, uint16_t* out) {
    const uint8_t* vram = r->vram;
    const uint32_t names = ((r->regs[2] & 0x0Fu) << 10) | ((a >> 3) << 5);
    const uint32_t patterns = ((r->regs[4] & 0x07u) << 11) | ((a >> 2) & 7u);
    for (uint32_t column = 0; column < 32; ++column) {
        const uint32_t name = vram[names | column];
        const uint32_t colours = vram[patterns | (name << 3)];
        fill(out + column * 8, 4, r->colours[colours >> 4]);
        fill(out + column * 8 + 4, 4, r->colours[colours & 15]);
    }
}

void drawText(const TmsRenderer* r, uint32_t a, uint16_t* out) {
    const uint8_t* vram = r->vram;
    const uint32_t names = (((r->regs[2] & 0x0Fu) << 10) + (a >> 3) * 40) & (kVramSize - 1);
    const uint32_t patterns = ((r->regs[4] & 0x07u) << 11) | (a & 7u);
    const uint16_t set = r->colours[r->regs[7] >> 4];
    const uint16_t clear = r->colours[r->regs[7] & 15];
    for (uint32_t column = 0; column < 40; ++column) {
        const uint32_t name = vram[(names + column) & (kVramSize - 1)];
        const uint32_t pattern = vram[patterns | (name << 3)];
        for (uint32_t bit = 0; bit < 6; ++bit) out[column * 6 + bit] = (pattern & (0x80u >> bit)) ? set : clear;
    }
    fill(out + 240, 16, clear);
}

// The sprites of active line a over the 256 active pixels in out.
void drawSprites(TmsRenderer* r, uint32_t a, uint16_t* out) {
    const uint8_t* vram = r->vram;
    const uint32_t attributes = (r->regs[5] & 0x7Fu) << 7;
    const uint32_t patterns = (r->regs[6] & 0x07u) << 11;
    const uint32_t layout = r->regs[1] & 3u;
    const bool magnified = (layout & 1u) != 0;
    const bool large = (layout & 2u) != 0;
    LineSprite sprites[kMaxLineSprites];
    uint32_t count = 0;
    for (uint32_t index = 0; index < 32; ++index) {
        const uint8_t* entry = vram + attributes + index * 4;
        const uint32_t y = entry[0];
        if (y == 0xD0) break;
        const uint32_t attribute = entry[3];
        const SpriteMask& m = r->spriteMasks[layout * 2 + (attribute >> 7)][entry[1]];
        // A sprite starts on the line below its y; y = 0xFF is line 0.
        const uint32_t row = (a - 1 - y) & 0xFFu;
        if (row >= m.width) continue;
        if (count == kMaxLineSprites) {
            if (!(r->status & kStatusFifthSprite)) {
                r->status = static_cast<uint8_t>((r->status & (kStatusFrame | kStatusCoincidence)) |
                                                 kStatusFifthSprite | index);
            }
            break;
        }
        const uint32_t patternRow = magnified ? row >> 1 : row;
        uint32_t pattern;
        if (!large) {
            const uint32_t byte = vram[patterns | (static_cast<uint32_t>(entry[2]) << 3) | (patternRow & 7u)];
            pattern = magnified ? static_cast<uint32_t>(r->doubleBits[byte]) << 16 : byte << 24;
        } else {
            const uint32_t at = patterns | ((static_cast<uint32_t>(entry[2]) & 0xFCu) << 3) | patternRow;
            const uint32_t left = vram[at];
            const uint32_t right = vram[at + 16];
            pattern = magnified ? (static_cast<uint32_t>(r->doubleBits[left]) << 16) | r->doubleBits[right]
                                : (left << 24) | (right << 16);
        }
        sprites[count++] = {(pattern << m.leftShift) & m.mask, m.startX, attribute & 15u};
    }
    // Every sprite pixel counts for coincidence, transparent ones too; the
    // colour of a pixel comes from the first sprite with a colour there.
    uint8_t occupied[256];
    uint8_t coloured[256];
    memset(occupied, 0, sizeof occupied);
    memset(coloured, 0, sizeof coloured);
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t bits = sprites[s].bits;
        const uint16_t colour = r->colours[sprites[s].colour];
        for (uint32_t x = sprites[s].x; bits != 0; ++x, bits <<= 1) {
            if (!(bits & 0x80000000u)) continue;
            if (occupied[x]) r->status |= kStatusCoincidence;
            occupied[x] = 1;
            if (sprites[s].colour != 0 && !coloured[x]) {
                coloured[x] = 1;
                out[x] = colour;
            }
        }
    }
}

}  // namespace

void initRenderer(TmsRenderer* r) {
    for (uint32_t k = 0; k < 8; ++k) {
        const int32_t width = k < 2 ? 8 : (k < 6 ? 16 : 32);
        const int32_t early = (k & 1) ? 32 : 0;
        for (int32_t x = 0; x < 256; ++x) {
            SpriteMask& m = r->spriteMasks[k][x];
            m = SpriteMask{0, 0, static_cast<uint8_t>(width), 0, 0};
            const int32_t left = x - early;
            if (left + width <= 0) continue;
            m.mask = width == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> width);
            if (left < 0) {
                m.leftShift = static_cast<uint8_t>(-left);
                m.mask <<= -left;
            } else {
                m.startX = static_cast<uint8_t>(left);
                if (left + width > 256) m.mask <<= left + width - 256;
            }
        }
    }
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint16_t doubled = 0;
        for (uint32_t bit = 0; bit < 8; ++bit) {
            if (byte & (1u << bit)) doubled = static_cast<uint16_t>(doubled | (3u << (2 * bit)));
        }
        r->doubleBits[byte] = doubled;
    }
    memcpy(r->palette, kTmsPalette, sizeof r->palette);
    memcpy(r->colours, kTmsPalette, sizeof r->colours);
    r->viewColour0 = 0;
    r->viewColour1 = 15;
}

void renderRow(TmsRenderer* r, uint32_t row, uint16_t* pixels) {
    r->colours[0] = r->palette[r->regs[7] & 15];
    const uint16_t backdrop = r->colours[0];
    const uint32_t a = row - kTopBorder;
    // A blanked display shows the backdrop colour, and no sprites.
    if (row >= kPictureRows || a >= kActiveLines || !(r->regs[1] & 0x40)) {
        fill(pixels, kRowPixels, backdrop);
        return;
    }
    uint16_t* active = pixels + kLeftBorder;
    fill(pixels, kLeftBorder, backdrop);
    fill(active + 256, kRowPixels - kLeftBorder - 256, backdrop);
    switch (tmsMode(r)) {
    case kModeGraphics1:
        drawGraphics1(r, a, active);
        break;
    case kModeGraphics2:
        drawGraphics2(r, a, active);
        break;
    case kModeMulticolour:
        drawMulticolour(r, a, active);
        break;
    case kModeText:
        drawText(r, a, active);
        return; // text mode has no sprites
    default:
        // The mode combinations the chip does not document show the backdrop.
        fill(active, 256, backdrop);
        return;
    }
    drawSprites(r, a, active);
}

}  // namespace picsrc
