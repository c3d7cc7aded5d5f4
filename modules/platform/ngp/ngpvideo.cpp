// The Neo Geo Pocket's video chip: the CPU's block, the two steps of each
// line, the line renderer of both models, the border and the viewer.
#include "ngpvideo.h"

#include <string.h>

#include "platformcommon.h"

namespace platform {

namespace {

constexpr uint32_t kChunks = kNgpVideoBytes / 64;

// The 64-byte chunks the CPU may write with 8- and 16-bit writes; the colour
// model also opens its palettes and the sprites' palette numbers.
struct WriteMasks {
    bool mono[kChunks];
    bool colour[kChunks];
};

WriteMasks makeWriteMasks() {
    WriteMasks m{};
    auto open = [&m](uint32_t from, uint32_t to, bool colourOnly) {
        for (uint32_t c = from / 64; c <= to / 64; ++c) {
            m.colour[c] = true;
            if (!colourOnly) m.mono[c] = true;
        }
    };
    open(0x0000, 0x003F, false);
    open(0x0100, 0x013F, false);
    open(0x0400, 0x043F, false);
    open(0x0700, 0x073F, false);
    open(0x07C0, 0x07FF, false);
    open(0x0800, 0x08FF, false);
    open(0x1000, 0x3FFF, false);
    open(0x0200, 0x03FF, true);
    open(0x0C00, 0x0C3F, true);
    return m;
}

const WriteMasks kWriteMasks = makeWriteMasks();

NgpVideo* fromBus(NKMOD_ADDRESSBUS* bus) { return blockOf<NgpVideo>(bus, offsetof(NgpVideo, bus)); }
NgpVideo* fromEvent(NKMOD_EVENT* event) { return blockOf<NgpVideo>(event, offsetof(NgpVideo, lineEvent)); }
NgpVideo* fromViewerEvents(NKMOD_WINDOWEVENTS* table) {
    return blockOf<NgpVideo>(table, offsetof(NgpVideo, viewerEvents));
}

inline uint16_t word(const NgpVideo* v, uint32_t offset) {
    return static_cast<uint16_t>(v->regs[offset] | (v->regs[offset + 1] << 8));
}

inline uint16_t colourAt(const NgpVideo* v, uint32_t offset) { return v->lineTable[word(v, offset) & 0xFFF]; }

// Colour number n of a block of eight colour words (the background's, the
// outside window's); on the monochrome hand-held the number is a shade.
inline uint16_t numberedColour(const NgpVideo* v, uint32_t block, uint32_t n) {
    return v->monochromeHandheld ? v->lineGreys[n & 7] : colourAt(v, block + 2 * n);
}

// The line's colours: normal or negative.
inline void chooseLineColours(NgpVideo* v, bool negative) {
    v->lineTable = v->colourTable[negative ? 1 : 0];
    v->lineGreys = v->greyTable[negative ? 1 : 0];
}

inline uint8_t pixelOf(uint16_t pattern, uint32_t i) { return (pattern >> (14 - 2 * i)) & 3; }

// The eight 2-bit pixels in the opposite order.
uint16_t mirror(uint16_t pattern) {
    uint16_t out = 0;
    for (uint32_t i = 0; i < 8; ++i) out = static_cast<uint16_t>(out | (((pattern >> (2 * i)) & 3) << (14 - 2 * i)));
    return out;
}

inline uint16_t characterRow(const NgpVideo* v, uint32_t character, uint32_t row) {
    return word(v, kNgpCharacters + 16 * (character & kNgpCharacterMask) + 2 * row);
}

uint32_t nowTicks(const NgpVideo* v) { return static_cast<uint32_t>(v->clock->elapsed); }

// Bus.

uint32_t busRead(NKMOD_ADDRESSBUS* bus, uint32_t offset) {
    NgpVideo* v = fromBus(bus);
    const uint32_t at = offset & 0x3FFE;
    if (at == kNgpRegRasterX) {
        const uint32_t x = ((v->lineStart - nowTicks(v) + 515) >> 2) & 0xFF;
        return x | (static_cast<uint32_t>(v->regs[kNgpRegRasterLine]) << 8);
    }
    return word(v, at);
}

inline bool writable(const NgpVideo* v, uint32_t offset) {
    const bool* mask = v->monochromeHandheld || v->regs[kNgpModeByte] == 0xC2 ? kWriteMasks.mono : kWriteMasks.colour;
    return mask[offset >> 6];
}

// What the palette caches are made of: the shade bytes and colour blocks
// (0x0100-0x03FF) and the bytes that choose the model (0x0700-0x07FF).
// Writes are aligned to their size, so one that starts outside these pages
// ends outside them.
inline void noteWrite(NgpVideo* v, uint32_t at) {
    if (at - 0x0100 < 0x0300 || (at >> 8) == 0x07) v->cachesStale = 1;
}

void busWrite8(NKMOD_ADDRESSBUS* bus, uint32_t offset, uint32_t value) {
    NgpVideo* v = fromBus(bus);
    const uint32_t at = offset & 0x3FFF;
    if (at == 0x0036 || !writable(v, at)) return;
    v->regs[at] = static_cast<uint8_t>(value);
    noteWrite(v, at);
}

void busWrite16(NKMOD_ADDRESSBUS* bus, uint32_t offset, uint32_t value) {
    NgpVideo* v = fromBus(bus);
    const uint32_t at = offset & 0x3FFE;
    if (!writable(v, at)) return;
    v->regs[at] = static_cast<uint8_t>(value);
    v->regs[at + 1] = static_cast<uint8_t>(value >> 8);
    noteWrite(v, at);
}

void busWrite32(NKMOD_ADDRESSBUS* bus, uint32_t offset, uint32_t value) {
    NgpVideo* v = fromBus(bus);
    const uint32_t at = offset & 0x3FFC;
    for (uint32_t i = 0; i < 4; ++i) v->regs[at + i] = static_cast<uint8_t>(value >> (8 * i));
    noteWrite(v, at);
}

// Line rendering.

void fillCaches(NgpVideo* v) {
    const bool mono = neogeoPocketMonochrome(v);
    for (uint32_t g = 0; g < 3; ++g) {
        for (uint32_t p = 0; p < 16; ++p) {
            for (uint32_t c = 1; c < 4; ++c) {
                if (mono) {
                    if (p > 1) break;
                    const uint32_t shade = v->regs[kNgpMonoShades + 8 * g + 4 * p + c - 1] & 7;
                    v->caches[g][p][c] = numberedColour(v, kNgpMonoColours + 0x20 * g + 0x10 * p, shade);
                } else {
                    v->caches[g][p][c] = colourAt(v, kNgpColourPalettes + 0x80 * g + 8 * p + 2 * c);
                }
            }
        }
    }
    v->cacheTable = v->lineTable;
    v->cachesStale = 0;
}

void refreshCaches(NgpVideo* v) {
    if (v->cachesStale || v->cacheTable != v->lineTable) fillCaches(v);
}

void collectSprites(NgpVideo* v) {
    const bool mono = neogeoPocketMonochrome(v);
    for (NgpSpriteList& list : v->sprites) list.count = 0;
    uint8_t previousX = 0, previousY = 0;
    for (uint32_t n = 0; n < 64; ++n) {
        const uint32_t base = kNgpSprites + 4 * n;
        const uint16_t attributes = word(v, base);
        const uint8_t x = static_cast<uint8_t>(
            ((attributes & kNgpChainX) ? previousX : v->latched[kNgpLatchSpriteX]) + v->regs[base + 2]);
        const uint8_t y = static_cast<uint8_t>(
            ((attributes & kNgpChainY) ? previousY : v->latched[kNgpLatchSpriteY]) + v->regs[base + 3]);
        previousX = x;
        previousY = y;
        const uint32_t priority = (attributes >> kNgpPriorityShift) & 3;
        const uint8_t row = static_cast<uint8_t>(v->line - y);
        if (priority == 0 || row >= 8 || static_cast<uint8_t>(x + 7) >= 167) continue;
        uint16_t pattern = characterRow(v, attributes, (attributes & kNgpFlipV) ? 7 - row : row);
        if (attributes & kNgpFlipH) pattern = mirror(pattern);
        NgpSpriteEntry entry;
        entry.palette = mono ? ((attributes & kNgpMonoPalette) ? 1 : 0) : (v->regs[kNgpSpritePalettes + n] & 0x0F);
        if (x >= 249) {
            // Partly left of the screen: the pixels that are off it are dropped.
            entry.x = 0;
            entry.pattern = static_cast<uint16_t>(pattern << (2 * (256 - x)));
        } else {
            entry.x = x;
            entry.pattern = x > 152 ? static_cast<uint16_t>(pattern & (0xFFFF << (2 * (x - 152)))) : pattern;
        }
        NgpSpriteList& list = v->sprites[priority - 1];
        list.entries[list.count++] = entry;
    }
}

void drawSprites(const NgpVideo* v, const NgpSpriteList& list, uint16_t* row) {
    for (uint32_t k = list.count; k-- > 0;) {
        const NgpSpriteEntry& e = list.entries[k];
        const uint16_t* colours = v->caches[0][e.palette];
        for (uint32_t i = 0; i < 8; ++i) {
            const uint8_t pixel = pixelOf(e.pattern, i);
            if (pixel) row[e.x + i] = colours[pixel];
        }
    }
}

void drawPlane(const NgpVideo* v, uint32_t plane, uint16_t* row) {
    const bool mono = neogeoPocketMonochrome(v);
    const uint32_t map = plane == 1 ? kNgpPlane1Map : kNgpPlane2Map;
    const uint8_t scrollX = v->latched[plane == 1 ? kNgpLatchScroll1X : kNgpLatchScroll2X];
    const uint8_t scrollY = v->latched[plane == 1 ? kNgpLatchScroll1Y : kNgpLatchScroll2Y];
    const uint8_t r = static_cast<uint8_t>(scrollY + v->line);
    const uint32_t mapRow = r >> 3, fineRow = r & 7;
    const uint32_t mapColumn = scrollX >> 3, fine = scrollX & 7;
    const uint32_t tiles = fine ? 21 : 20;
    for (uint32_t t = 0; t < tiles; ++t) {
        const uint16_t entry = word(v, map + 2 * (mapRow * 32 + ((mapColumn + t) & 31)));
        uint16_t pattern = characterRow(v, entry, (entry & kNgpFlipV) ? 7 - fineRow : fineRow);
        if (entry & kNgpFlipH) pattern = mirror(pattern);
        if (!pattern) continue;
        const uint32_t palette = mono ? ((entry & kNgpMonoPalette) ? 1 : 0) : ((entry >> 9) & 0x0F);
        const uint16_t* colours = v->caches[plane][palette];
        const uint32_t first = t == 0 ? fine : 0;                 // the first tile starts inside
        const uint32_t last = t == 20 ? fine : 8;                 // the 21st shows its first pixels
        for (uint32_t i = first; i < last; ++i) {
            const uint8_t pixel = pixelOf(pattern, i);
            if (pixel) row[8 * t + i - fine] = colours[pixel];
        }
    }
}

void renderLine(NgpVideo* v) {
    uint16_t* row = v->frame[v->line];
    chooseLineColours(v, (v->latched[kNgpLatchDisplay] & 0x80) != 0);
    const uint16_t outside = numberedColour(v, kNgpOutsideColours, v->latched[kNgpLatchDisplay] & 7);
    const uint8_t inside = static_cast<uint8_t>(v->line - v->windowY);
    if (inside >= v->windowHeight || v->windowWidth == 0) {
        for (uint32_t x = 0; x < kNgpWidth; ++x) row[x] = outside;
        return;
    }
    refreshCaches(v);
    collectSprites(v);
    const uint8_t background = v->latched[kNgpLatchBackground];
    const uint32_t n = (background & 0xC0) == 0x80 ? (background & 7) : 0;
    const uint16_t back = numberedColour(v, kNgpBackgroundColours, n);
    for (uint32_t x = 0; x < kNgpWidth; ++x) row[x] = back;
    const bool plane2Front = (v->latched[kNgpLatchPlanes] & 0x80) != 0;
    drawSprites(v, v->sprites[0], row);
    drawPlane(v, plane2Front ? 1 : 2, row);
    drawSprites(v, v->sprites[1], row);
    drawPlane(v, plane2Front ? 2 : 1, row);
    drawSprites(v, v->sprites[2], row);
    if (v->windowWidth != kNgpWidth) {
        for (uint32_t x = 0; x < v->windowX; ++x) row[x] = outside;
        for (uint32_t x = v->windowX + v->windowWidth; x < kNgpWidth; ++x) row[x] = outside;
    }
}

void deliverFrame(NgpVideo* v) {
    if (!v->border) {
        v->picsrc->draw(v->picsrc, 0, 0, kNgpWidth, kNgpHeight, kNgpWidth * 2, v->frame);
    } else {
        neogeoPocketComposeBorder(v, false);
        v->picsrc->draw(v->picsrc, 0, 0, kNgpBorderedWidth, kNgpBorderedHeight, kNgpBorderedWidth * 2, v->bordered);
    }
    if (v->viewWindow->shown) neogeoPocketRenderViewer(v);
}

uint32_t lineStartStep(NgpVideo* v) {
    const uint32_t now = nowTicks(v);
    v->lineStart = now;
    ++v->line;
    if (v->line > kNgpFrameLines - 1) {
        v->regs[kNgpRegStatus] &= ~0x40;
        v->frameStart = now;
        v->line = 0;
    }
    v->regs[kNgpRegRasterLine] = v->line + 1 == kNgpFrameLines ? 0 : static_cast<uint8_t>(v->line + 1);
    if (v->line < kNgpHeight) {
        static const uint16_t kLatched[kNgpLatchCount] = {kNgpRegDisplay,  kNgpRegSpriteX,  kNgpRegSpriteY,
                                                          kNgpRegPlanes,   kNgpRegScroll1X, kNgpRegScroll1Y,
                                                          kNgpRegScroll2X, kNgpRegScroll2Y, kNgpBackground};
        for (uint32_t i = 0; i < kNgpLatchCount; ++i) v->latched[i] = v->regs[kLatched[i]];
    }
    if (!(v->regs[kNgpRegStatus] & 0x40) && v->line == kNgpVblankLine) {
        v->regs[kNgpRegStatus] |= 0x40;
        if (v->regs[kNgpRegInterrupts] & 0x80) v->vsync->handler(v->vsync, 1);
    }
    if ((v->regs[kNgpRegInterrupts] & 0x40) && (v->line <= 150 || v->line == kNgpFrameLines - 1)) {
        v->hsync->handler(v->hsync, 1);
    }
    if (v->line == kNgpVblankLine) deliverFrame(v);
    return kNgpLineStartTicks;
}

uint32_t lineRenderStep(NgpVideo* v) {
    if (v->line < kNgpHeight) {
        const uint8_t x0 = v->regs[kNgpRegWindowX], y0 = v->regs[kNgpRegWindowY];
        v->windowX = x0;
        v->windowY = y0;
        v->windowWidth = 0;
        v->windowHeight = 0;
        if (x0 < kNgpWidth && y0 < kNgpHeight) {
            const uint32_t w = v->regs[kNgpRegWindowWidth], h = v->regs[kNgpRegWindowHeight];
            v->windowWidth = static_cast<uint8_t>(w < kNgpWidth - x0 ? w : kNgpWidth - x0);
            v->windowHeight = static_cast<uint8_t>(h < kNgpHeight - y0 ? h : kNgpHeight - y0);
        }
        renderLine(v);
    }
    return kNgpLineRenderTicks;
}

uint32_t onLineEvent(NKMOD_EVENT* event) {
    NgpVideo* v = fromEvent(event);
    const bool render = v->renderNext != 0;
    v->renderNext = render ? 0 : 1;
    return render ? lineRenderStep(v) : lineStartStep(v);
}

// The viewer.

constexpr uint32_t kSwatchX = 520;
constexpr uint32_t kSwatchWidth = 13;
constexpr uint32_t kPaletteTop = 36;
constexpr uint32_t kGroupPitch = 68;

void viewerTile(NgpVideo* v, uint32_t x, uint32_t y, uint32_t character, uint16_t flips, const uint16_t* colours,
                uint16_t zero) {
    for (uint32_t r = 0; r < 8; ++r) {
        uint16_t pattern = characterRow(v, character, (flips & kNgpFlipV) ? 7 - r : r);
        if (flips & kNgpFlipH) pattern = mirror(pattern);
        for (uint32_t i = 0; i < 8; ++i) {
            const uint8_t pixel = pixelOf(pattern, i);
            v->viewer[y + r][x + i] = pixel ? colours[pixel] : zero;
        }
    }
}

void viewerBox(NgpVideo* v, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t colour) {
    for (uint32_t r = y; r < y + h; ++r)
        for (uint32_t c = x; c < x + w; ++c) v->viewer[r][c] = colour;
}

void viewerOutline(NgpVideo* v, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t colour) {
    for (uint32_t c = x; c < x + w; ++c) v->viewer[y][c] = v->viewer[y + h - 1][c] = colour;
    for (uint32_t r = y; r < y + h; ++r) v->viewer[r][x] = v->viewer[r][x + w - 1] = colour;
}

void onViewerShown(NKMOD_WINDOWEVENTS* table, uint32_t) {
    NgpVideo* v = fromViewerEvents(table);
    if (!v->clock->running) neogeoPocketRenderViewer(v);
}

void onViewerLeft(NKMOD_WINDOWEVENTS* table, uint16_t x, uint16_t y) {
    NgpVideo* v = fromViewerEvents(table);
    const uint32_t dx = static_cast<uint32_t>(x) - kSwatchX;
    if (x >= kSwatchX && dx < 4 * kSwatchWidth) {
        if (y >= 12 && y <= 19) {
            v->viewerBackground = static_cast<uint8_t>(dx / kSwatchWidth + (y >= 16 ? 4 : 0));
        } else if (y >= kPaletteTop && y - kPaletteTop < 3 * kGroupPitch) {
            const uint32_t within = (y - kPaletteTop) % kGroupPitch;
            if (within / 4 < 16) {
                const uint32_t group = (y - kPaletteTop) / kGroupPitch;
                const uint32_t palette = within / 4;
                if (!neogeoPocketMonochrome(v) || palette < 2) v->viewerPalette = static_cast<uint8_t>(group * 16 + palette);
            }
        }
    }
    if (!v->clock->running) neogeoPocketRenderViewer(v);
}

void onViewerRight(NKMOD_WINDOWEVENTS* table, uint16_t, uint16_t) {
    NgpVideo* v = fromViewerEvents(table);
    v->viewerNegative ^= 1;
    if (!v->clock->running) neogeoPocketRenderViewer(v);
}

}  // namespace

uint16_t neogeoPocketColour(uint32_t colour12) {
    const uint32_t r = colour12 & 15, g = (colour12 >> 4) & 15, b = (colour12 >> 8) & 15;
    return static_cast<uint16_t>((r * 31 / 15) << 10 | (g * 31 / 15) << 5 | (b * 31 / 15));
}

bool neogeoPocketMonochrome(const NgpVideo* v) {
    return v->monochromeHandheld || v->regs[kNgpModeByte] == 0xC2 || (v->regs[kNgpModeBits] & 0x80) != 0;
}

uint16_t neogeoPocketGrey(uint32_t shade) {
    const uint32_t level = ((7 - (shade & 7)) * 31 + 3) / 7; // rounded
    return static_cast<uint16_t>(level << 10 | level << 5 | level);
}

void neogeoPocketVideoSetHandheld(NgpVideo* v, uint8_t monochrome) {
    v->monochromeHandheld = monochrome ? 1 : 0;
    v->cachesStale = 1;
}

void neogeoPocketVideoInit(NgpVideo* v) {
    v->lineEvent.callback = onLineEvent;
    v->lineEvent.priority = 0;
    v->bus.read = busRead;
    v->bus.write8 = busWrite8;
    v->bus.write16 = busWrite16;
    v->bus.write32 = busWrite32;
    v->hsync = host->nullPin();
    v->vsync = host->nullPin();
    v->window = host->nullWindow();
    v->viewWindow = host->nullWindow();
    v->picsrc = host->nullPicsrc();
    v->viewPicsrc = host->nullPicsrc();
    v->viewerEvents.onShow = onViewerShown;
    v->viewerEvents.onLeftDown = onViewerLeft;
    v->viewerEvents.onRightDown = onViewerRight;
    for (uint32_t c = 0; c < 4096; ++c) {
        v->colourTable[0][c] = neogeoPocketColour(c);
        v->colourTable[1][c] = static_cast<uint16_t>(v->colourTable[0][c] ^ 0x7FFF);
    }
    for (uint32_t s = 0; s < 8; ++s) {
        v->greyTable[0][s] = neogeoPocketGrey(s);
        v->greyTable[1][s] = static_cast<uint16_t>(v->greyTable[0][s] ^ 0x7FFF);
    }
    chooseLineColours(v, false);
    v->cachesStale = 1;
    v->line = kNgpResetLine;
    for (auto& row : v->viewer)
        for (uint16_t& pixel : row) pixel = kNgpBorderColour;
}

void neogeoPocketVideoReset(NgpVideo* v) {
    memset(v->regs, 0, sizeof v->regs);
    memset(v->frame, 0, sizeof v->frame);
    v->regs[kNgpRegWindowWidth] = 0xFF;
    v->regs[kNgpRegWindowHeight] = 0xFF;
    v->regs[kNgpRegFrameRate] = 0xC6;
    for (uint32_t block = 0; block < 6; ++block)
        for (uint32_t c = 0; c < 3; ++c) v->regs[kNgpMonoShades + 4 * block + c] = 7;
    v->regs[kNgpBackground] = 7;
    static const uint16_t kShades[8] = {0x0FFF, 0x0DDD, 0x0BBB, 0x0999, 0x0777, 0x0555, 0x0333, 0x0000};
    for (uint32_t i = 0; i < 64; ++i) {
        v->regs[kNgpMonoColours + 2 * i] = static_cast<uint8_t>(kShades[i & 7]);
        v->regs[kNgpMonoColours + 2 * i + 1] = static_cast<uint8_t>(kShades[i & 7] >> 8);
    }
    v->cachesStale = 1;
    v->line = kNgpResetLine;
    v->renderNext = 0;
    v->clock->cancel(v->clock, &v->lineEvent);
    v->clock->schedule(v->clock, &v->lineEvent, kNgpResetDelay);
}

void neogeoPocketComposeBorder(NgpVideo* v, bool cross) {
    for (uint32_t y = 0; y < kNgpBorderedHeight; ++y) {
        uint32_t x = 0;
        if (y < kNgpHeight)
            for (; x < kNgpWidth; ++x) v->bordered[y][x] = v->frame[y][x];
        for (; x < kNgpBorderedWidth; ++x) v->bordered[y][x] = kNgpBorderColour;
    }
    if (!cross) return;
    uint32_t row = 0, column = 0;
    if (v->line != kNgpResetLine) {
        const uint32_t t = (nowTicks(v) - v->frameStart) >> 1;
        row = t / 515;
        column = (t % 515) / 3;
    }
    // Only while at most one frame has passed since its start is the beam
    // inside the picture; a restored state or a jump of the clock may break that.
    if (row > kNgpBorderedHeight - 1) row = kNgpBorderedHeight - 1;
    if (column > kNgpBorderedWidth - 1) column = kNgpBorderedWidth - 1;
    for (uint32_t y = 0; y < kNgpBorderedHeight; ++y) v->bordered[y][column] = kNgpBeamColour;
    for (uint32_t x = 0; x < kNgpBorderedWidth; ++x) v->bordered[row][x] = kNgpBeamColour;
}

void neogeoPocketSetBorder(NgpVideo* v, uint8_t on) {
    on = on ? 1 : 0;
    if (on == v->border) return;
    v->border = on;
    const bool stopped = !v->clock->running;
    if (!on) {
        v->window->setSize(v->window, kNgpWidth, kNgpHeight);
        v->picsrc->setView(v->picsrc, kNgpWidth, kNgpHeight, 0, 0, kNgpWidth, kNgpHeight, 0);
        if (stopped) v->picsrc->draw(v->picsrc, 0, 0, kNgpWidth, kNgpHeight, kNgpWidth * 2, v->frame);
    } else {
        v->window->setSize(v->window, kNgpBorderedWidth, kNgpBorderedHeight);
        v->picsrc->setView(v->picsrc, kNgpBorderedWidth, kNgpBorderedHeight, 0, 0, kNgpBorderedWidth,
                           kNgpBorderedHeight, 0);
        if (stopped) {
            neogeoPocketComposeBorder(v, false);
            v->picsrc->draw(v->picsrc, 0, 0, kNgpBorderedWidth, kNgpBorderedHeight, kNgpBorderedWidth * 2,
                            v->bordered);
        }
    }
}

void neogeoPocketRenderViewer(NgpVideo* v) {
    const bool mono = neogeoPocketMonochrome(v);
    // The viewer shows the block as it is now, in the normal colours.
    chooseLineColours(v, false);
    refreshCaches(v);
    for (auto& row : v->viewer)
        for (uint16_t& pixel : row) pixel = kNgpBorderColour;
    uint16_t zero = numberedColour(v, kNgpBackgroundColours, v->viewerBackground);
    if (v->viewerNegative) zero ^= 0x7FFF;
    auto paletteOf = [mono](uint16_t attributes, uint32_t colourPalette) -> uint32_t {
        return mono ? ((attributes & kNgpMonoPalette) ? 1 : 0) : (colourPalette & 0x0F);
    };
    for (uint32_t n = 0; n < 64; ++n) {
        const uint16_t attributes = word(v, kNgpSprites + 4 * n);
        const uint32_t palette = paletteOf(attributes, v->regs[kNgpSpritePalettes + n]);
        viewerTile(v, 9 * n, 0, attributes, attributes, v->caches[0][palette], zero);
    }
    for (uint32_t plane = 1; plane <= 2; ++plane) {
        const uint32_t map = plane == 1 ? kNgpPlane1Map : kNgpPlane2Map;
        const uint32_t left = plane == 1 ? 0 : 260;
        for (uint32_t i = 0; i < 32 * 32; ++i) {
            const uint16_t entry = word(v, map + 2 * i);
            const uint32_t palette = paletteOf(entry, entry >> 9);
            viewerTile(v, left + 8 * (i % 32), 12 + 8 * (i / 32), entry, entry, v->caches[plane][palette], zero);
        }
    }
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t x = kSwatchX + kSwatchWidth * (i & 3);
        viewerBox(v, x, 12 + 4 * (i >> 2), kSwatchWidth, 4, numberedColour(v, kNgpBackgroundColours, i));
        viewerBox(v, x, 24 + 4 * (i >> 2), kSwatchWidth, 4, numberedColour(v, kNgpOutsideColours, i));
    }
    for (uint32_t g = 0; g < 3; ++g) {
        const uint32_t palettes = mono ? 2 : 16;
        for (uint32_t p = 0; p < palettes; ++p) {
            const uint32_t y = kPaletteTop + kGroupPitch * g + 4 * p;
            for (uint32_t c = 0; c < 4; ++c) {
                const uint16_t colour = c ? v->caches[g][p][c] : zero;
                viewerBox(v, kSwatchX + kSwatchWidth * c, y, kSwatchWidth, 4, colour);
            }
        }
    }
    const uint32_t b = v->viewerBackground;
    viewerOutline(v, kSwatchX + kSwatchWidth * (b & 3), 12 + 4 * (b >> 2), kSwatchWidth, 4,
                  v->viewerNegative ? 0x03A0 : 0x7800);
    const uint32_t group = v->viewerPalette / 16, selected = v->viewerPalette % 16;
    viewerOutline(v, kSwatchX, kPaletteTop + kGroupPitch * group + 4 * selected, 4 * kSwatchWidth, 4, 0x7800);
    const uint16_t* colours = v->caches[group < 3 ? group : 0][selected];
    for (uint32_t c = 0; c < 512; ++c) viewerTile(v, 9 * (c % 64), 272 + 9 * (c / 64), c, 0, colours, zero);
    v->viewPicsrc->draw(v->viewPicsrc, 0, 0, kNgpViewerWidth, kNgpViewerHeight, kNgpViewerWidth * 2, v->viewer);
}

}  // namespace platform
