// The VRAM viewer's pictures.
#include "vdpviewer.h"

namespace picsrc {

namespace {

constexpr uint16_t kOutline = 0x7800;

void fillRect(VdpScreen* s, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t colour) {
    for (uint32_t row = y; row < y + h && row < kViewHeight; ++row) {
        for (uint32_t col = x; col < x + w && col < kViewWidth; ++col) s->view[row][col] = colour;
    }
}

void outline(VdpScreen* s, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t colour) {
    for (uint32_t col = x; col < x + w; ++col) {
        s->view[y][col] = colour;
        s->view[y + h - 1][col] = colour;
    }
    for (uint32_t row = y; row < y + h; ++row) {
        s->view[row][x] = colour;
        s->view[row][x + w - 1] = colour;
    }
}

// An 8 x 8 pattern at (x, y), scaled by 1 or 2.
void putPattern(VdpScreen* s, const uint8_t* vram, uint32_t address, uint32_t x, uint32_t y, uint32_t scale,
                uint16_t set, uint16_t clear) {
    for (uint32_t line = 0; line < 8; ++line) {
        const uint32_t bits = vram[(address + line) & (kVramSize - 1)];
        for (uint32_t bit = 0; bit < 8; ++bit) {
            const uint16_t colour = (bits & (0x80u >> bit)) ? set : clear;
            for (uint32_t dy = 0; dy < scale; ++dy) {
                for (uint32_t dx = 0; dx < scale; ++dx) s->view[y + line * scale + dy][x + bit * scale + dx] = colour;
            }
        }
    }
}

void tmsScreen(VdpScreen* s) {
    TmsRenderer* r = s->renderer;
    // The viewer's copy of the screen must not touch the chip's status.
    const uint8_t status = r->status;
    uint16_t row[kRowPixels];
    for (uint32_t a = 0; a < kActiveLines; ++a) {
        renderRow(r, kTopBorder + a, row);
        for (uint32_t x = 0; x < 256; ++x) s->view[a][x] = row[kLeftBorder + x];
    }
    r->status = status;
}

void tmsPatterns(VdpScreen* s) {
    const TmsRenderer* r = s->renderer;
    const uint16_t set = r->palette[r->viewColour1];
    const uint16_t clear = r->palette[r->viewColour0];
    fillRect(s, 256, 0, 256, 256, clear);
    // Graphics II has a table for each third of the screen.
    const bool thirds = tmsMode(r) == kModeGraphics2;
    const uint32_t base = thirds ? (r->regs[4] & 0x04u) << 11 : (r->regs[4] & 0x07u) << 11;
    const uint32_t count = thirds ? 768 : 256;
    for (uint32_t p = 0; p < count; ++p) {
        putPattern(s, r->vram, base + p * 8, 256 + (p % 32) * 8, (p / 32) * 8, 1, set, clear);
    }
    const uint32_t sprites = (r->regs[6] & 0x07u) << 11;
    for (uint32_t p = 0; p < 256; ++p) {
        putPattern(s, r->vram, sprites + p * 8, 256 + (p % 32) * 8, 192 + (p / 32) * 8, 1, set, clear);
    }
}

void tmsSprites(VdpScreen* s) {
    const TmsRenderer* r = s->renderer;
    const uint16_t clear = r->palette[r->viewColour0];
    const uint32_t attributes = (r->regs[5] & 0x7Fu) << 7;
    const uint32_t patterns = (r->regs[6] & 0x07u) << 11;
    const bool large = (r->regs[1] & 2) != 0;
    for (uint32_t i = 0; i < 32; ++i) {
        const uint8_t* entry = r->vram + attributes + i * 4;
        const uint32_t colour = entry[3] & 15u;
        const uint16_t set = r->palette[colour != 0 ? colour : r->viewColour1];
        const uint32_t x = (i % 16) * 16;
        const uint32_t y = 224 + (i / 16) * 16;
        if (large) {
            const uint32_t first = patterns | ((entry[2] & 0xFCu) << 3);
            putPattern(s, r->vram, first, x, y, 1, set, clear);
            putPattern(s, r->vram, first + 8, x, y + 8, 1, set, clear);
            putPattern(s, r->vram, first + 16, x + 8, y, 1, set, clear);
            putPattern(s, r->vram, first + 24, x + 8, y + 8, 1, set, clear);
        } else {
            putPattern(s, r->vram, patterns | (static_cast<uint32_t>(entry[2]) << 3), x, y, 2, set, clear);
        }
    }
}

void tmsColours(VdpScreen* s) {
    const TmsRenderer* r = s->renderer;
    for (uint32_t c = 0; c < 16; ++c) fillRect(s, c * 16, 192, 16, 32, r->palette[c]);
}

// A tile of the tile mode at (x, y) from its colour indexes.
void putTile(VdpScreen* s, const uint8_t* indexes, uint32_t x, uint32_t y, const uint16_t* colours, bool hflip,
             bool vflip) {
    for (uint32_t line = 0; line < 8; ++line) {
        for (uint32_t p = 0; p < 8; ++p) {
            const uint32_t from = (vflip ? 7 - line : line) * 8 + (hflip ? 7 - p : p);
            s->view[y + line][x + p] = colours[indexes[from]];
        }
    }
}

}  // namespace

void drawTmsViewer(VdpScreen* s) {
    const uint8_t dirty = s->renderer->dirty;
    if (dirty & (kDirtyScreen | kDirtyPatterns)) tmsScreen(s);
    if (dirty & (kDirtyPatterns | kDirtyColours)) tmsPatterns(s);
    if (dirty & (kDirtySprites | kDirtyColours)) tmsSprites(s);
    if (dirty & kDirtyColours) tmsColours(s);
}

void drawMode4Viewer(VdpScreen* s, const Mode4State* m) {
    const TmsRenderer* r = s->renderer;
    uint8_t indexes[64];
    // The name table as it lies in memory, without scrolling.
    const uint32_t names = (r->regs[2] & 0x0Eu) << 10;
    for (uint32_t row = 0; row < 28; ++row) {
        for (uint32_t column = 0; column < 32; ++column) {
            const uint32_t at = (names + row * 64 + column * 2) & (kVramSize - 2);
            const uint32_t entry = r->vram[at] | static_cast<uint32_t>(r->vram[at + 1]) << 8;
            mode4TilePixels(r, entry & 0x1FFu, indexes);
            putTile(s, indexes, column * 8, row * 8, m->cram + ((entry & 0x800) ? 16 : 0), (entry & 0x200) != 0,
                    (entry & 0x400) != 0);
        }
    }
    // The colour RAM, the viewer's palette outlined.
    const uint32_t palette = r->viewColour0 & 1u;
    for (uint32_t c = 0; c < 32; ++c) fillRect(s, c * 8, 224, 8, 32, m->cram[c]);
    outline(s, palette * 128, 224, 128, 32, kOutline);
    for (uint32_t tile = 0; tile < 512; ++tile) {
        mode4TilePixels(r, tile, indexes);
        putTile(s, indexes, 256 + (tile % 32) * 8, (tile / 32) * 8, m->cram + palette * 16, false, false);
    }
    // The 64 sprites in 16 x 16 cells: their tile, and the one below for
    // 8 x 16 sprites.
    const uint32_t table = (r->regs[5] & 0x7Eu) << 7;
    const uint32_t patterns = (r->regs[6] & 4u) << 6; // tile number of the sprite patterns
    const bool tall = (r->regs[1] & 2) != 0;
    fillRect(s, 256, 128, 256, 128, 0);
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t tile = r->vram[table + 128 + i * 2 + 1];
        if (tall) tile &= 0xFEu;
        const uint32_t x = 256 + (i % 16) * 16 + 4;
        const uint32_t y = 128 + (i / 16) * 16;
        mode4TilePixels(r, patterns + tile, indexes);
        putTile(s, indexes, x, y, m->cram + 16, false, false);
        if (tall) {
            mode4TilePixels(r, patterns + tile + 1, indexes);
            putTile(s, indexes, x, y + 8, m->cram + 16, false, false);
        }
    }
}

}  // namespace picsrc
