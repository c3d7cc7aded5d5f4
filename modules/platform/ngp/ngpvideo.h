// The Neo Geo Pocket's video chip, a part of the "neogeopocket" instance.
//
// The CPU reaches a 16 KB block of registers and video memory through
// "image.addressbus" (`NgpVideo::bus`, offsets within the block). One clock
// event walks each scan line in two steps: the line start (counters, the
// latches of the line's scroll, sprite offset and colour registers, the
// interrupts, the finished frame at line 152) and, 968 ticks later, the line
// render; a line is 1,030 ticks, a frame 199 lines of which 152 are shown.
// Both the monochrome and the colour model are drawn: the monochrome one
// when byte 0x070C is 0xC2 or bit 7 of byte 0x07E2 is set, or always on the
// monochrome hand-held (neogeoPocketVideoSetHandheld).
//
// The monochrome hand-held's chip has no colour registers: a colour number
// (a palette's shade byte, the background's and the outside-window colour's
// number) is one of eight greys, evenly spaced from white (0) to black (7),
// whatever the program writes at 0x0200-0x03FF; its 8- and 16-bit writes
// there are dropped as the monochrome write mask drops them. The colour
// hand-held draws the monochrome model through the colour blocks at
// 0x0380-0x03FF, which its BIOS fills with the shades the user chose.
//
// A line is drawn whole at its render step from the latched registers: the
// background colour, then sprites of priority 1, the back plane, priority 2,
// the front plane, priority 3, and the outside-window colour around the
// window. Sprites are sorted into one list per priority when the line is
// drawn; within a priority the lower-numbered sprite ends on top. Colours are
// converted once into two 4,096-entry tables (normal and negative), and a
// line copies pixels from small palette caches, which are filled again only
// after a write to the palettes or the mode bytes (0x0100-0x03FF,
// 0x0700-0x07FF), a change of the negative display or of the hand-held.
//
// Beside the screen the chip offers a bordered picture (172 x 199, the
// frame plus the blanking lines and, for a stopped machine, a cross where
// the beam is) and a 576 x 344 viewer of sprites, maps, palettes and
// characters with its own window.
//
// The interrupts are pulses: "image./HSYNC" and "image./VSYNC" are driven
// with 1 at the start of each line that raises them (lines 0-150 and 198,
// and 152). The raster word (offset 8) is computed when read; a read at
// offset 9 gives the same word. The beam cross of the bordered picture is
// kept inside the picture even when more than a frame has passed since the
// frame's start (after a state restore or a jump of the clock).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "nkmod.h"

namespace platform {

constexpr uint32_t kNgpWidth = 160;
constexpr uint32_t kNgpHeight = 152;
constexpr uint32_t kNgpFrameLines = 199;
constexpr uint32_t kNgpLineStartTicks = 968; // from the line start to the render
constexpr uint32_t kNgpLineRenderTicks = 62; // from the render to the next line
constexpr uint32_t kNgpLineTicks = kNgpLineStartTicks + kNgpLineRenderTicks; // 1,030
constexpr uint32_t kNgpVblankLine = 152;
constexpr uint32_t kNgpResetLine = 200; // no line started since the reset
constexpr uint32_t kNgpResetDelay = 2;
constexpr uint32_t kNgpBorderedWidth = 172;
constexpr uint32_t kNgpBorderedHeight = 199;
constexpr uint32_t kNgpViewerWidth = 576;
constexpr uint32_t kNgpViewerHeight = 344;
constexpr uint32_t kNgpVideoBytes = 0x4000;
constexpr uint16_t kNgpBorderColour = 0x0014;
constexpr uint16_t kNgpBeamColour = 0x03E0;

// Offsets in the block.
enum : uint32_t {
    kNgpRegInterrupts = 0x0000, // bit 7 frame, bit 6 line interrupt enable
    kNgpRegWindowX = 0x0002,
    kNgpRegWindowY = 0x0003,
    kNgpRegWindowWidth = 0x0004,
    kNgpRegWindowHeight = 0x0005,
    kNgpRegFrameRate = 0x0006,
    kNgpRegRasterX = 0x0008,
    kNgpRegRasterLine = 0x0009,
    kNgpRegStatus = 0x0010, // bit 6 during the vertical blank
    kNgpRegDisplay = 0x0012, // bit 7 negative, bits 0-2 outside-window colour
    kNgpRegSpriteX = 0x0020,
    kNgpRegSpriteY = 0x0021,
    kNgpRegPlanes = 0x0030, // bit 7: plane 2 in front
    kNgpRegScroll1X = 0x0032,
    kNgpRegScroll1Y = 0x0033,
    kNgpRegScroll2X = 0x0034,
    kNgpRegScroll2Y = 0x0035,
    kNgpMonoShades = 0x0101,   // 3 groups x 2 palettes x 4 bytes, colours 1-3
    kNgpBackground = 0x0118,   // bits 6-7 = 2 enable it, bits 0-2 colour
    kNgpColourPalettes = 0x0200, // 3 groups x 16 palettes x 4 words
    kNgpMonoColours = 0x0380,  // 3 groups x 2 palettes x 8 words
    kNgpBackgroundColours = 0x03E0,
    kNgpOutsideColours = 0x03F0,
    kNgpModeByte = 0x070C,     // 0xC2: monochrome
    kNgpModeBits = 0x07E2,     // bit 7: monochrome
    kNgpSprites = 0x0800,      // 64 x {16-bit attributes, x, y}
    kNgpSpritePalettes = 0x0C00,
    kNgpPlane1Map = 0x1000,
    kNgpPlane2Map = 0x1800,
    kNgpCharacters = 0x2000,   // 512 x 8 rows of 16 bits
};

// Sprite and map attribute bits.
enum : uint16_t {
    kNgpCharacterMask = 0x01FF,
    kNgpChainY = 0x0200,
    kNgpChainX = 0x0400,
    kNgpPriorityShift = 11,
    kNgpMonoPalette = 0x2000,
    kNgpFlipV = 0x4000,
    kNgpFlipH = 0x8000,
};

// The latched registers of a line, in this order.
enum : uint32_t {
    kNgpLatchDisplay,
    kNgpLatchSpriteX,
    kNgpLatchSpriteY,
    kNgpLatchPlanes,
    kNgpLatchScroll1X,
    kNgpLatchScroll1Y,
    kNgpLatchScroll2X,
    kNgpLatchScroll2Y,
    kNgpLatchBackground,
    kNgpLatchCount
};

struct NgpSpriteEntry {
    uint8_t x;
    uint8_t palette;
    uint16_t pattern; // eight 2-bit pixels, the leftmost in bits 14-15
};

struct NgpSpriteList {
    NgpSpriteEntry entries[64];
    uint32_t count;
};

struct NgpVideo {
    NKMOD_EVENT lineEvent;
    NKMOD_ADDRESSBUS bus;
    NKMOD_CLOCKGEN* clock;
    NKMOD_PININPUT* hsync;
    NKMOD_PININPUT* vsync;
    NKMOD_WINDOWEVENTS viewerEvents;
    NKMOD_WINDOW* window;
    NKMOD_WINDOW* viewWindow;
    NKMOD_PICSRC* picsrc;
    NKMOD_PICSRC* viewPicsrc;
    uint8_t regs[kNgpVideoBytes];
    uint16_t colourTable[2][4096]; // normal, negative
    uint16_t greyTable[2][8];      // the monochrome hand-held's shades: normal, negative
    const uint16_t* lineTable;
    const uint16_t* lineGreys;
    uint16_t caches[3][16][4]; // sprites, plane 1, plane 2
    const uint16_t* cacheTable; // the colour table the caches were filled with
    uint8_t cachesStale;        // a palette or mode byte was written since
    uint8_t monochromeHandheld; // 1: the monochrome hand-held's chip
    NgpSpriteList sprites[3];  // priorities 1-3
    uint8_t border;
    uint8_t line;
    uint8_t renderNext; // the next step is the line render
    uint8_t windowX, windowY, windowWidth, windowHeight;
    uint8_t latched[kNgpLatchCount];
    uint32_t frameStart;
    uint32_t lineStart;
    uint16_t frame[kNgpHeight][kNgpWidth];
    uint16_t bordered[kNgpBorderedHeight][kNgpBorderedWidth];
    uint16_t viewer[kNgpViewerHeight][kNgpViewerWidth];
    uint8_t viewerNegative;
    uint8_t viewerBackground; // 0-7
    uint8_t viewerPalette;    // group x 16 + palette
};

// Creation: the event, the bus, null links, the viewer's handlers, the colour
// tables; the block stays clear until the reset.
void neogeoPocketVideoInit(NgpVideo* v);
// The machine's reset (and after a state restore): the documented power-on
// values, the line event restarted.
void neogeoPocketVideoReset(NgpVideo* v);
// Border on (1) or off (0); a stopped machine's picture is drawn again.
void neogeoPocketSetBorder(NgpVideo* v, uint8_t on);
// `bordered` from `frame`, with the beam's cross when asked.
void neogeoPocketComposeBorder(NgpVideo* v, bool cross);
// The viewer picture, drawn into the viewer's target.
void neogeoPocketRenderViewer(NgpVideo* v);

// The chip of the monochrome hand-held (1) or of the colour one (0).
void neogeoPocketVideoSetHandheld(NgpVideo* v, uint8_t monochrome);

// True in the monochrome model.
bool neogeoPocketMonochrome(const NgpVideo* v);
// The 1-5-5-5 grey of shade 0 (white) to 7 (black) of the monochrome hand-held.
uint16_t neogeoPocketGrey(uint32_t shade);
// The 1-5-5-5 pixel of a 12-bit colour (red in bits 0-3).
uint16_t neogeoPocketColour(uint32_t colour12);

}  // namespace platform
