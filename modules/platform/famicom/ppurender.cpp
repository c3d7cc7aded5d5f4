// The picture unit's renderer: the tables built at creation, the colour
// cache, the fetches of background tiles and sprites, sprite evaluation, and
// the drawing of a line's pixels, eight at a time from the spread tables.
#include <string.h>

#include "rp2c02.h"

namespace platform {

namespace {

// The console's colours, colour number = row x 16 + column, as 0xRRGGBB.
const uint32_t kRgb[64] = {
    0x787878, 0x2000B0, 0x2800B8, 0x6010A0, 0x982078, 0xB01030, 0xA03000, 0x784000,
    0x485800, 0x386800, 0x386C00, 0x306040, 0x305080, 0x000000, 0x000000, 0x000000,
    0xB0B0B0, 0x4060F8, 0x4040FF, 0x9040F0, 0xD840C0, 0xD84060, 0xE05000, 0xC07000,
    0x888800, 0x50A000, 0x48A810, 0x48A068, 0x4090C0, 0x000000, 0x000000, 0x000000,
    0xE8E8E8, 0x60A0FF, 0x5080FF, 0xA070FF, 0xF060FF, 0xFF60B0, 0xFF7830, 0xFFA000,
    0xE8D020, 0x98E800, 0x70F040, 0x70E090, 0x60D0E0, 0x787878, 0x000000, 0x000000,
    0xFFFFFF, 0x90D0FF, 0xA0B8FF, 0xC0B0FF, 0xE0B0FF, 0xFFB8E8, 0xFFC8B8, 0xFFD8A0,
    0xFFF090, 0xC8F080, 0xA0F0A0, 0xA0FFC8, 0xA0FFF0, 0xA0A0A0, 0x000000, 0x000000,
};

// One channel of a colour under the emphasis bits. The console emphasises
// a colour by darkening the others: each bit darkens the two channels it
// does not name, the one attenuator darkens a channel once however many
// bits ask for it, and all three bits darken every channel. A darkened
// channel keeps about three quarters of its level.
uint32_t channel(uint32_t c, uint32_t emphasis, uint32_t bit) {
    const bool darkened = emphasis == 7 || (emphasis != 0 && !(emphasis & bit));
    return (darkened ? c * 3 / 4 : c) >> 3;
}

// The pattern address of a sprite's row: 8 x 16 sprites take their table
// from bit 0 of the tile number.
uint32_t spriteRowAddress(const Rp2c02* p, const PpuSlot& s, uint32_t row) {
    if (p->ctrl & PPU_CTRL_SPRITE16) {
        if (s.attributes & 0x80) row = 15 - row;
        return (s.tile & 1u) * 0x1000u + ((s.tile & 0xFEu) + (row >> 3)) * 16u + (row & 7u);
    }
    if (s.attributes & 0x80) row = 7 - row;
    return p->spritePatternBase + s.tile * 16u + row;
}

}  // namespace

void ppuBuildTables(Rp2c02* p) {
    for (uint32_t b = 0; b < 256; ++b) {
        uint16_t spread = 0, flipped = 0;
        uint32_t nibble = 0;
        for (uint32_t i = 0; i < 8; ++i) {
            if (!(b & (1u << i))) continue;
            spread = static_cast<uint16_t>(spread | 1u << (2 * i));
            flipped = static_cast<uint16_t>(flipped | 1u << (14 - 2 * i));
            nibble |= 1u << (28 - 4 * i);
        }
        p->spread[b] = spread;
        p->spreadFlipped[b] = flipped;
        p->spreadNibble[b] = nibble;
    }
    for (uint32_t index = 0; index < 4096; ++index) {
        PpuNtEntry& e = p->ntTable[index];
        e.nametable = static_cast<uint16_t>(0x2000 + index);
        e.attribute = static_cast<uint16_t>(0x23C0 | (index & 0xC00) | ((index >> 4) & 0x38) | ((index >> 2) & 7));
        e.shift = static_cast<uint8_t>((index & 2) | ((index >> 4) & 4));
    }
    for (uint32_t set = 0; set < 16; ++set) {
        const uint32_t emphasis = set & 7;
        for (uint32_t n = 0; n < 64; ++n) {
            const uint32_t rgb = kRgb[set >= 8 ? (n & 0x30) : n];
            const uint32_t r = channel(rgb >> 16, emphasis, 1);
            const uint32_t g = channel((rgb >> 8) & 0xFF, emphasis, 2);
            const uint32_t b = channel(rgb & 0xFF, emphasis, 4);
            p->palettes[set][n] = static_cast<uint16_t>(r << 10 | g << 5 | b);
        }
    }
}

void ppuSelectPalette(Rp2c02* p) {
    const uint32_t set = (p->mask >> 5) + 8u * (p->mask & PPU_MASK_GREY);
    p->palette = p->palettes[set];
}

uint16_t ppuEntryColour(const Rp2c02* p, uint32_t entry) {
    entry &= 0x1F;
    // Entries 0x10, 0x14, 0x18, 0x1C are those of 0x00, 0x04, 0x08, 0x0C.
    if ((entry & 0x13) == 0x10) entry &= 0x0F;
    return p->palette[p->paletteRam[entry] & 0x3F];
}

void ppuRebuildColours(Rp2c02* p) {
    const uint16_t backdrop = static_cast<uint16_t>(p->palette[p->paletteRam[0] & 0x3F] | kPpuTransparent);
    for (uint32_t k = 0; k < 32; ++k) {
        p->colours[k] = (k & 3) ? p->palette[p->paletteRam[k] & 0x3F] : backdrop;
    }
}

void ppuFetchTile(Rp2c02* p) {
    uint32_t word = 0;
    if (p->mask & PPU_MASK_RENDERING) {
        ppuCheckPages(p);
        const PpuNtEntry& e = p->ntTable[p->v & 0xFFF];
        const uint32_t tile = ppuFetchRead(p, e.nametable);
        const uint32_t attribute = (ppuFetchRead(p, e.attribute) >> e.shift) & 3;
        const uint32_t address = p->bgPatternBase + tile * 16 + ((p->v >> 12) & 7);
        const uint32_t low = ppuPatternRead(p, address);
        const uint32_t high = ppuFetchRead(p, address + 8);
        word = p->spreadNibble[low] | p->spreadNibble[high] << 1 | attribute * 0x44444444u;
        p->afterRepeat = 0;
    }
    if (p->bgWrite < 34) p->bgTiles[p->bgWrite++] = word;
}

void ppuClearSlots(Rp2c02* p) {
    for (PpuSlot& s : p->slots) s = PpuSlot{0xFF, 0xFF, 0xFF, 0xFF, 64, 0, 0};
    p->slotCount = 0;
}

void ppuEvaluateSprites(Rp2c02* p) {
    ppuClearSlots(p);
    if (!(p->mask & PPU_MASK_RENDERING)) return;
    const uint32_t height = (p->ctrl & PPU_CTRL_SPRITE16) ? 16 : 8;
    const uint32_t line = p->line;
    uint32_t n = 0;
    for (; n < 64 && p->slotCount < 8; ++n) {
        const uint8_t* entry = &p->oam[4 * n];
        if (line - entry[0] >= height) continue;
        p->slots[p->slotCount++] = PpuSlot{entry[0], entry[1], entry[2], entry[3], static_cast<uint8_t>(n), 0, 0};
    }
    // Past eight sprites the chip keeps looking for a ninth, but steps the
    // byte within an entry along with the entry, so it tests tile numbers,
    // attributes and x positions as y positions.
    for (uint32_t m = 0; n < 64; ++n) {
        if (line - p->oam[4 * n + m] < height) {
            p->status |= PPU_STATUS_OVERFLOW;
            break;
        }
        m = (m + 1) & 3;
    }
}

void ppuFetchSprite(Rp2c02* p, uint32_t slot) {
    PpuSlot& s = p->slots[slot & 7];
    if (!(p->mask & PPU_MASK_RENDERING)) {
        s.low = s.high = 0;
        return;
    }
    ppuCheckPages(p);
    p->afterRepeat = 0;
    ppuFetchRead(p, 0x2000);
    ppuFetchRead(p, 0x23C0);
    uint32_t address;
    if (s.index < 64) {
        address = spriteRowAddress(p, s, (p->line - s.y) & 15);
    } else {
        // An empty slot fetches tile 0xFF: in 8 x 16 mode from the table at 0x1000.
        address = (p->ctrl & PPU_CTRL_SPRITE16) ? 0x1FF0u : p->spritePatternBase + 0x0FF0u;
    }
    const uint8_t low = static_cast<uint8_t>(ppuPatternRead(p, address));
    const uint8_t high = static_cast<uint8_t>(ppuFetchRead(p, address + 8));
    if (s.index < 64) {
        s.low = low;
        s.high = high;
    }
}

void ppuBuildLineSprites(Rp2c02* p) {
    p->lineSpriteCount = 0;
    p->sprite0Pending = 0;
    for (uint32_t k = 0; k < p->slotCount; ++k) {
        const PpuSlot& s = p->slots[k];
        const uint16_t* spread = (s.attributes & 0x40) ? p->spreadFlipped : p->spread;
        const uint16_t pixels = static_cast<uint16_t>(spread[s.high] << 1 | spread[s.low]);
        if (pixels == 0) continue;
        PpuLineSprite& l = p->lineSprites[p->lineSpriteCount++];
        l.x = s.x;
        l.attributes = s.attributes;
        l.zero = s.index == 0;
        l.pixels = pixels;
        if (l.zero) p->sprite0Pending = 1;
    }
}

void ppuRenderTo(Rp2c02* p, uint32_t end) {
    if (end > kPpuWidth) end = kPpuWidth;
    const uint32_t begin = p->renderedTo;
    if (!p->midLine || p->line >= kPpuVisibleLines || begin >= end) return;
    p->renderedTo = end;
    uint16_t* row = p->frame[p->line];
    const uint8_t mask = p->mask;

    // The background.
    if (mask & PPU_MASK_BG) {
        const uint16_t backdrop = p->colours[0];
        uint32_t x = begin;
        if (!(mask & PPU_MASK_BG_LEFT)) {
            for (; x < end && x < 8; ++x) row[x] = backdrop;
        }
        // Pixel x is nibble x + fineX of the line's tile words.
        const uint16_t* colours = p->colours;
        const uint32_t* tiles = p->bgTiles;
        const uint32_t fine = 4 * p->fineX;
        for (; x < end && (x & 7); ++x) {
            const uint32_t s = x + p->fineX;
            row[x] = colours[(tiles[s >> 3] >> (4 * (s & 7))) & 15];
        }
        // Whole columns of eight: the two tile words they straddle.
        for (; x + 8 <= end; x += 8) {
            const uint32_t t = x >> 3;
            const uint64_t pair = (uint64_t{tiles[t + 1]} << 32 | tiles[t]) >> fine;
            const uint32_t word = static_cast<uint32_t>(pair);
            uint16_t* out = &row[x];
            out[0] = colours[word & 15];
            out[1] = colours[(word >> 4) & 15];
            out[2] = colours[(word >> 8) & 15];
            out[3] = colours[(word >> 12) & 15];
            out[4] = colours[(word >> 16) & 15];
            out[5] = colours[(word >> 20) & 15];
            out[6] = colours[(word >> 24) & 15];
            out[7] = colours[word >> 28];
        }
        for (; x < end; ++x) {
            const uint32_t s = x + p->fineX;
            row[x] = colours[(tiles[s >> 3] >> (4 * (s & 7))) & 15];
        }
    } else {
        uint16_t colour = p->colours[0];
        // With rendering off the picture shows the palette entry the address
        // points at, when it points into the palette.
        if (!(mask & PPU_MASK_RENDERING) && (p->v & 0x3F00) == 0x3F00) {
            colour = static_cast<uint16_t>(ppuEntryColour(p, p->v) | kPpuTransparent);
        }
        for (uint32_t x = begin; x < end; ++x) row[x] = colour;
    }

    if (!(mask & PPU_MASK_SPRITES) || p->lineSpriteCount == 0) return;
    // Sprite 0 against the background, before any sprite covers it. Neither
    // the last column nor a clipped left column ever hits.
    if (p->sprite0Pending && (mask & PPU_MASK_BG)) {
        for (uint32_t k = 0; k < p->lineSpriteCount; ++k) {
            const PpuLineSprite& l = p->lineSprites[k];
            if (!l.zero) continue;
            const uint32_t first = l.x > begin ? l.x : begin;
            uint32_t last = l.x + 8u;
            if (last > end) last = end;
            for (uint32_t x = first; x < last; ++x) {
                if (x == 255) break;
                if (x < 8 && (mask & (PPU_MASK_BG_LEFT | PPU_MASK_SPRITE_LEFT)) !=
                                 (PPU_MASK_BG_LEFT | PPU_MASK_SPRITE_LEFT)) {
                    continue;
                }
                if (((l.pixels >> (14 - 2 * (x - l.x))) & 3) && !(row[x] & kPpuTransparent)) {
                    p->status |= PPU_STATUS_SPRITE0;
                    p->sprite0Pending = 0;
                    break;
                }
            }
        }
    }
    // The sprites in OAM order: the first opaque sprite pixel of a column
    // decides it, and a sprite behind the background hides later sprites.
    const uint32_t clipEnd = (mask & PPU_MASK_SPRITE_LEFT) ? 0 : 8;
    for (uint32_t k = 0; k < p->lineSpriteCount; ++k) {
        const PpuLineSprite& l = p->lineSprites[k];
        uint32_t first = l.x > begin ? l.x : begin;
        if (first < clipEnd) first = clipEnd;
        uint32_t last = l.x + 8u;
        if (last > end) last = end;
        const uint16_t* colours = &p->colours[16 + 4 * (l.attributes & 3)];
        const bool behind = (l.attributes & 0x20) != 0;
        for (uint32_t x = first; x < last; ++x) {
            const uint32_t pixel = (l.pixels >> (14 - 2 * (x - l.x))) & 3;
            const uint64_t bit = uint64_t{1} << (x & 63);
            if (!pixel || (p->taken[x >> 6] & bit)) continue;
            p->taken[x >> 6] |= bit;
            if (!behind || (row[x] & kPpuTransparent)) row[x] = colours[pixel];
        }
    }
}

void ppuFinishLine(Rp2c02* p) {
    if (p->line >= kPpuVisibleLines || !p->midLine) return;
    ppuRenderTo(p, kPpuWidth);
    uint16_t* row = p->frame[p->line];
    for (uint32_t x = 0; x < kPpuWidth; ++x) row[x] &= static_cast<uint16_t>(~kPpuTransparent);
    p->midLine = 0;
}

}  // namespace platform
