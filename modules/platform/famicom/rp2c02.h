// The "rp2c02" kind: the Famicom's picture processing unit.
//
// The CPU reaches its eight registers through "regs"; the unit reads pattern
// tables and nametables through "addressbus", which a system description
// wires to the console's "ppu" bus, so cartridges see every access: its
// reads and writes, the address the CPU sets (write16 of the address), the
// control and mask registers as the CPU writes them (write32 of the register
// number, 0 or 1, and the byte), and before each read or write the CPU makes
// through the data port, the address it goes to (write32 of
// PPU_REPORT_DATA_ACCESS and the address), which boards such as the MMC5
// watch on the CPU's bus to tell the CPU's accesses from the unit's fetches.
//
// Time is counted in clock ticks, eight to a dot, 341 dots to a line, 262
// lines to a frame (the pre-render line of an odd frame with rendering on is
// one dot short). The unit walks a step program: each line type is a table
// of steps at their dots (tile fetches, scroll steps, sprite evaluation and
// fetches, the line render, vertical blank). Steps run in order, never
// early: a step that touches the picture memory bus runs on its own clock
// event at its dot, so a cartridge sees each fetch at its time and between
// the CPU's accesses in their true order; every other step runs lazily when
// the next event or a CPU access catches the unit up. A CPU access first
// catches the unit up to the access's tick, so every register answers as at
// that tick. Pixels are rendered lazily too: a line is drawn from its fetched
// tiles up to the dot a catch-up asks for, at the latest at dot 256.
//
// What the cartridge's board watches (told on "sync") decides which fetches
// wait too. While it watches nothing of them, or switches its pages only by
// the addresses fetched (latches, which need the fetches in their order but
// not at their time), nothing but the picture shows them: they run when
// something could see their result (a register access, the vertical blank
// steps with their interrupt, the board's own catch-up through "sync"
// before it moves a page of the picture memory), and the CPU's slices are
// no longer cut at every tile. A board that acts on the changes of A12 (the
// line counters) gets a clock event at each fetch that changes A12, a few a
// line at most, which follow from the control register, the line's fetch
// pattern and the sprites found for the line; the fetches in between wait
// as the others do, and a CPU access that moves A12 or the pattern tables
// moves that event. A board that finds the lines by the reads (three of one
// nametable address in a row) gets a clock event at the read after each
// line's two of one address, the next line's first, and the reads in
// between wait, each telling the board its own tick. A board that must see
// every fetch at its time keeps a clock event at each. Where the memory bus's provider offers its pages in
// place (direct access), the fetches read them there.
//
// As the console does, and unlike a simpler description of the chip: with
// rendering off the picture shows the palette entry the VRAM address points
// at whenever it points into the palette, so every access that moves the
// address (the second write of register 6, each data read or write) first
// draws the pixels before it; and colour emphasis (mask bits 5-7) darkens
// the channels it does not name instead of brightening the one it names:
// one bit darkens the other two channels, two bits the third, all three
// bits every channel, a darkened channel keeping about three quarters of
// its level; and a write of the mask turns rendering on or off two dots
// after its other bits take effect, so the fetches, the scroll steps, the
// odd frame's short line and the picture all follow the rendering bits
// late (kPpuRenderingDelay).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "nkmod.h"

namespace platform {

constexpr uint32_t kPpuTicksPerDot = 8;
constexpr uint32_t kPpuLineDots = 341;
constexpr uint32_t kPpuLineTicks = kPpuLineDots * kPpuTicksPerDot; // 2,728
constexpr uint32_t kPpuVisibleLines = 240;
constexpr uint32_t kPpuPostRenderLine = 240;
constexpr uint32_t kPpuVblankLine = 241;
constexpr uint32_t kPpuPreRenderLine = 261;
constexpr uint32_t kPpuFrameLines = 262;
constexpr uint32_t kPpuFrameTicks = kPpuFrameLines * kPpuLineTicks; // 714,736
constexpr uint32_t kPpuWidth = 256;
constexpr uint32_t kPpuHeight = 240;
// The beam picture of display mode 4: every dot of every line.
constexpr uint32_t kPpuBeamWidth = kPpuLineDots;
constexpr uint32_t kPpuBeamHeight = kPpuFrameLines;
// The picture-memory viewer's window.
constexpr uint32_t kPpuViewWidth = 644;
constexpr uint32_t kPpuViewHeight = 500;
// The first line's start after a reset. The console's CPU and picture unit
// divide the master clock each with a divider of its own, which come up in
// one of four alignments; the unit works to that the public timing tests
// are written for, the most common one: a CPU cycle (24 ticks) begins on
// the first tick of a dot, a read sees the unit as it is at that tick and a
// write reaches it a dot later (kPpuWriteDelay). Reset keeps the two on that
// grid: 32 ticks are a whole number of dots.
constexpr uint32_t kPpuResetDelay = 32;
static_assert(kPpuResetDelay % kPpuTicksPerDot == 0, "CPU cycles begin on the first tick of a dot");
// How long after the tick of the CPU's write cycle the write reaches the
// registers.
constexpr uint32_t kPpuWriteDelay = kPpuTicksPerDot;
// The mask's rendering bits (3 and 4) reach the unit this much after the
// rest of the write: turning rendering on or off takes effect three to four
// dots after the CPU's write cycle begins, its other bits (grey, emphasis,
// the left columns) at once.
constexpr uint32_t kPpuRenderingDelay = 2 * kPpuTicksPerDot;

// Status register bits.
enum : uint8_t {
    PPU_STATUS_OVERFLOW = 0x20,
    PPU_STATUS_SPRITE0 = 0x40,
    PPU_STATUS_VBLANK = 0x80,
};

// Control register bits.
enum : uint8_t {
    PPU_CTRL_INCREMENT32 = 0x04,
    PPU_CTRL_SPRITE_TABLE = 0x08,
    PPU_CTRL_BG_TABLE = 0x10,
    PPU_CTRL_SPRITE16 = 0x20,
    PPU_CTRL_NMI = 0x80,
};

// Mask register bits.
enum : uint8_t {
    PPU_MASK_GREY = 0x01,
    PPU_MASK_BG_LEFT = 0x02,
    PPU_MASK_SPRITE_LEFT = 0x04,
    PPU_MASK_BG = 0x08,
    PPU_MASK_SPRITES = 0x10,
    PPU_MASK_RENDERING = PPU_MASK_BG | PPU_MASK_SPRITES,
};

// What the unit reports on its memory bus as write32(report, value).
enum : uint32_t {
    PPU_REPORT_CTRL = 0,        // the control register's new byte
    PPU_REPORT_MASK = 1,        // the mask register's new byte
    PPU_REPORT_DATA_ACCESS = 2, // the address the CPU's data-port access goes to next
};

// Transparent background pixels carry this bit inside a row being drawn.
constexpr uint16_t kPpuTransparent = 0x8000;

// Display modes (menu commands 1-4).
enum : uint8_t { PPU_MODE_NONE = 0, PPU_MODE_CROPPED = 1, PPU_MODE_SQUARE = 2, PPU_MODE_WIDE = 3, PPU_MODE_BEAM = 4 };

// A step of a line program: what happens at a dot of the line.
struct PpuStep {
    uint16_t dot;
    uint8_t kind;
    uint8_t arg;
    uint8_t event; // PPU_EVENT_* bits: when the step needs a clock event of its own
};

enum : uint8_t {
    PPU_EVENT_ALWAYS = 1,    // whatever the registers say
    PPU_EVENT_RENDERING = 2, // while rendering is on (it reads the picture memory bus)
};

// A line program: its steps in dot order, ending with the line's end.
// nextEvent[on][k] is the first step from k on that needs a clock event of
// its own with rendering off (0) or on (1); count when none does.
// nextTileFetch[k], nextSpriteFetch[k] and nextRead[k] are the first
// background tile fetch, the first sprite fetch and the first step that
// reads the memory bus at all from k on, nextRepeat[k] the first step of the
// line's two reads of one nametable address (count when none is left);
// evaluation is the step that finds the next line's sprites (count: none).
struct PpuProgram {
    const PpuStep* steps;
    uint32_t count;
    const uint8_t* nextEvent[2];
    const uint8_t* nextTileFetch;
    const uint8_t* nextSpriteFetch;
    const uint8_t* nextRead;
    const uint8_t* nextRepeat;
    uint32_t evaluation;
};

// The unit's picture of address line A12 before the first pattern address
// after a board's load: whatever comes next may be a change to the board.
constexpr uint8_t kPpuA12Unknown = 2;

// A sprite of the next line as evaluation found it (a copy of its entry).
struct PpuSlot {
    uint8_t y, tile, attributes, x;
    uint8_t index; // its OAM entry, 64 for an empty slot
    uint8_t low, high;
};

// A sprite to draw on the current line: two bits a pixel, the leftmost pixel
// in bits 14-15.
struct PpuLineSprite {
    uint8_t x;
    uint8_t attributes;
    uint8_t zero; // OAM entry 0
    uint16_t pixels;
};

// One nametable index (v & 0xFFF): the tile's nametable byte, its attribute
// byte and the attribute's shift.
struct PpuNtEntry {
    uint16_t nametable;
    uint16_t attribute;
    uint8_t shift;
};

struct Rp2c02 {
    NKMOD_MACHINE* owner;
    NKMOD_INSTANCE instance;
    NKMOD_PROPERTY lightSense;
    NKMOD_MENU* menu;
    NKMOD_ADDRESSBUS regsBus;
    // The cartridge's side: write8 of 0 tells what its board watches on the
    // memory bus (HVC_WATCH_* bits), read of 0 catches the unit up to now,
    // read of 1 answers how many ticks the memory access in progress lies
    // before the clock's time (a fetch held back; 0 for all else).
    NKMOD_ADDRESSBUS syncBus;
    NKMOD_EVENT lineEvent;
    NKMOD_CLOCKGEN* clock;
    NKMOD_PININPUT* vsyncPin;
    NKMOD_ADDRESSBUS* memBus;
    // The memory bus's pages in place, when its provider offers them: a
    // pointer per 1 KB page (null: through the bus), mapped again whenever
    // the host's change counter moved.
    NKMOD_BUSDIRECT* memDirect;
    uint32_t memSeen;
    uint8_t memMapped;
    const uint8_t* memPages[16];
    NKMOD_ADDRESSBUS* viewBus;
    NKMOD_WINDOWEVENTS viewEvents;
    NKMOD_WINDOW* window;
    NKMOD_WINDOW* viewWindow;
    NKMOD_PICSRC* picture;
    NKMOD_PICSRC* viewPicture;
    uint8_t mode;
    uint8_t chosenMode; // a menu's choice, applied on the machine thread
    uint8_t stopped;

    // Registers.
    uint8_t ctrl, mask, status, oamAddr;
    uint8_t writeToggle; // shared by registers 5 and 6
    uint8_t readBuffer;  // the delayed read of register 7
    uint8_t ioLatch;     // the register bus: what write-only registers read back
    uint16_t v, t;
    uint8_t fineX;
    uint8_t increment;
    uint16_t bgPatternBase, spritePatternBase;
    uint8_t nmiLow;      // "/VSYNC" is driven low (as the CPU was told)
    uint8_t nmiNext;     // the level it takes at nmiTick, while nmiTick is ahead
    uint64_t nmiTick;    // UINT64_MAX while no change is waiting
    uint8_t vblSuppress; // a status read just before vertical blank cancelled its flag
    uint8_t maskNext;    // the mask once its rendering bits arrive at maskTick
    uint8_t wantSchedule; // rendering changed inside a catch-up: the event moves
    uint64_t maskTick;   // UINT64_MAX while no rendering change is on its way

    // Position in the step program.
    uint32_t line;              // 0-261
    uint32_t stepIndex;         // next step of the line's program
    const PpuProgram* program;  // of the current line
    uint64_t lineStart;         // tick of dot 0 of the current line
    uint64_t frameStart;        // tick of dot 0 of line 0
    uint64_t dueTick;           // when the next step is due
    uint64_t eventTick;         // when lineEvent is scheduled; UINT64_MAX while it is not
    uint64_t coarseTick;        // when the address steps to the next tile column; UINT64_MAX: no step waits
    uint32_t lineDots;          // of the current line (340 or 341)
    uint8_t oddFrame;
    uint8_t midLine;            // from the start of a visible line until its render at dot 256
    uint8_t lazy;               // the fetches need no clock events of their own
    // The board acts on the changes of A12 at their time: a held-back fetch
    // that changes it gets a clock event at its dot.
    uint8_t timedA12;
    // A12 of the last pattern-table address (A13 low) on the memory bus, or
    // kPpuA12Unknown.
    uint8_t busA12;
    // The board finds the lines by the reads: the read after each line's two
    // reads of one nametable address (the next line's first) gets a clock
    // event at its dot.
    uint8_t timedLineStarts;
    uint8_t afterRepeat; // the last reads were those two
    uint8_t advancing;          // steps are running: a board's catch-up from inside one is no new one

    // Background of the line: one word a tile, pixel k in bits 4k to 4k+3.
    uint32_t bgTiles[34];
    uint32_t bgWrite;
    uint32_t renderedTo; // first pixel of the current line not yet drawn

    // Sprites.
    uint8_t oam[256];
    PpuSlot slots[8];
    uint32_t slotCount;
    PpuLineSprite lineSprites[8];
    uint32_t lineSpriteCount;
    uint8_t sprite0Pending; // sprite 0 is on the line and has not hit yet
    uint64_t taken[4];      // sprite pixels already decided on the line, a bit each

    // Palette and colours.
    uint8_t paletteRam[32];
    uint16_t colours[32]; // every palette entry through the current palette set
    const uint16_t* palette;
    uint16_t palettes[16][64];

    // Tables built at creation.
    uint16_t spread[256];
    uint16_t spreadFlipped[256];
    uint32_t spreadNibble[256];
    PpuNtEntry ntTable[4096];

    uint16_t frame[kPpuHeight][kPpuWidth];
    uint16_t beam[kPpuBeamHeight][kPpuBeamWidth];

    // The picture-memory viewer (ppuviewer.cpp).
    uint16_t view[kPpuViewHeight][kPpuViewWidth];
    uint8_t vramCopy[0x3000]; // picture memory 0x0000-0x2FFF as the viewer last read it
    uint8_t oamCopy[256];
    uint16_t colourCopy[32]; // the palette's colours as last drawn
    uint8_t ctrlCopy;        // the pattern table and sprite size bits as last drawn
    uint8_t viewPalette; // the colour group the pattern tables are drawn in, 0-7
    uint8_t viewDirty;   // PPU_VIEW_* bits: what to draw again
};

// What the viewer draws again.
enum : uint8_t {
    PPU_VIEW_PATTERNS = 0x01,
    PPU_VIEW_NAMETABLES = 0x02,
    PPU_VIEW_PALETTE = 0x04, // the palette memory, or the viewer's colour group
    PPU_VIEW_SPRITES = 0x08,
    PPU_VIEW_CORNER = 0x10,
    PPU_VIEW_ALL = 0x1F,
};

// The kind.
void rp2c02Init(NKMOD_INFO* record);
NKMOD_INSTANCE* rp2c02Create(NKMOD_MACHINE* owner, uint32_t option);
inline Rp2c02* rp2c02FromInstance(NKMOD_INSTANCE* instance) {
    return reinterpret_cast<Rp2c02*>(reinterpret_cast<char*>(instance) - offsetof(Rp2c02, instance));
}

// The time the unit works to: the clock's current tick, also inside a
// device's access made in the middle of another module's event.
inline uint64_t ppuNow(const Rp2c02* p) { return p->clock ? p->clock->elapsed : 0; }

// The memory bus's pages in place as they are now (before a fetch).
void ppuMapPages(Rp2c02* p);
inline void ppuCheckPages(Rp2c02* p) {
    if (p->memDirect && (!p->memMapped || *p->memDirect->changes != p->memSeen)) ppuMapPages(p);
}
// A fetch's read: in place where the pages allow, else through the bus.
inline uint32_t ppuFetchRead(Rp2c02* p, uint32_t address) {
    const uint8_t* page = p->memPages[(address >> 10) & 15];
    return page ? page[address & 0x3FF] : p->memBus->read(p->memBus, address) & 0xFF;
}

// A fetch's first read of a pattern table (A13 low): a read that changes
// A12 reaches a board that acts on A12 through the bus, also where the page
// is in place; the second plane's read has the same A12.
inline uint32_t ppuPatternRead(Rp2c02* p, uint32_t address) {
    const uint8_t a12 = static_cast<uint8_t>((address >> 12) & 1);
    if (a12 != p->busA12) {
        p->busA12 = a12;
        if (p->timedA12) return p->memBus->read(p->memBus, address) & 0xFF;
    }
    return ppuFetchRead(p, address);
}

// Runs every step due at or before the tick.
void ppuAdvance(Rp2c02* p, uint64_t tick);
// Catches the unit up to now: every due step, and the current line's pixels
// up to the current dot.
void ppuCatchUp(Rp2c02* p);
// The dot of the current line at a tick (the unit caught up to it).
inline uint32_t ppuDotAt(const Rp2c02* p, uint64_t tick) {
    return tick <= p->lineStart ? 0 : static_cast<uint32_t>((tick - p->lineStart) / kPpuTicksPerDot);
}

// The picture-memory viewer (ppuviewer.cpp), on the "view" window and
// picture: the 64 sprites in a strip at the top, the four nametables, both
// pattern tables in the colour group the user chose (a click on the window
// takes the next), the 32 palette entries. It reads the picture memory only
// through "dppu", whose reads move no cartridge hardware, and only while
// its window is shown; it compares what it reads with its copy and draws
// again only what changed.

// Brings the viewer up to date and hands it to its picture: at the end of
// every frame's last visible line, on NKCTRL_UPDATE, and from the window's
// requests while the clock stands. Nothing while the window is hidden.
void ppuViewerRefresh(Rp2c02* p);
// The window's event table.
void ppuViewerInit(Rp2c02* p);

// The renderer (ppurender.cpp).

// The tables of creation: spreads, nametable entries, palette sets.
void ppuBuildTables(Rp2c02* p);
// The colour cache from the palette memory and the current palette set.
void ppuRebuildColours(Rp2c02* p);
// The palette set the mask register selects.
void ppuSelectPalette(Rp2c02* p);
// Draws the current line's pixels up to (not including) pixel end.
void ppuRenderTo(Rp2c02* p, uint32_t end);
// The line's render at dot 256: its last pixels, then the transparency bits
// cleared.
void ppuFinishLine(Rp2c02* p);
// A background tile fetch (nametable, attribute, both pattern planes) into
// the next tile word.
void ppuFetchTile(Rp2c02* p);
// Sprite evaluation for the next line, and the fetch of one slot's planes.
void ppuEvaluateSprites(Rp2c02* p);
void ppuClearSlots(Rp2c02* p);
void ppuFetchSprite(Rp2c02* p, uint32_t slot);
// The next line's sprites from the fetched slots.
void ppuBuildLineSprites(Rp2c02* p);
// The 1-5-5-5 pixel of a palette entry (0-31) through the current set,
// without the transparency bit.
uint16_t ppuEntryColour(const Rp2c02* p, uint32_t entry);

}  // namespace platform
