// The cartridge mappers of the Famicom console: no kinds of their own, but an
// init per iNES mapper number that installs handlers into the console's
// record (HvcConsole, hvc001.h) and sets its pages through the bank functions
// below. The CPU reads PRG pages in place while the "prg" bus keeps the
// console's read handler: a mapper whose reads have side effects installs its
// own and calls hvcPrgPagesMoved.
#pragma once

#include <stdint.h>

namespace platform {

struct HvcConsole;

// Called with the phase: NES_MAPPER_LOAD after every image load (defaults and
// geometry in place), NES_MAPPER_RESET at every reset (after the console's
// own), NES_MAPPER_DISKSIDE + side when the disk menu changed the disk (2 no
// disk, 3-6 sides 1-4).
using NesMapperInit = void (*)(HvcConsole* console, uint32_t phase);

enum : uint32_t {
    NES_MAPPER_LOAD = 0,
    NES_MAPPER_RESET = 1,
    NES_MAPPER_DISKSIDE = 2,
};

// Nametable arrangements of setMirroring (PPU 0x2000 / 0x2400 / 0x2800 / 0x2C00).
enum : uint32_t {
    MIRROR_ONE_A = 0,      // A A A A
    MIRROR_ONE_B = 1,      // B B B B
    MIRROR_HORIZONTAL = 2, // A A B B
    MIRROR_VERTICAL = 3,   // A B A B
    MIRROR_FOUR = 4,       // A B C D
};

// What a board watches on the picture unit's memory bus ("ppu"), declared at
// load in HvcConsole::ppuWatch. The picture unit may hold its fetches back
// (make them late, in their order, before anything could see their result)
// except where a board needs their time. A board with a read handler of its
// own gets every access through the bus, in order, whatever it declares; a
// board that declares nothing and has none sees only what its pages answer.
enum : uint8_t {
    // Changes of address line A12 between pattern-table addresses (A13 low),
    // each at its time: from the fetches and the CPU's accesses.
    HVC_WATCH_A12 = 0x01,
    // The addresses in their order, not at their time (latches switched by
    // the tiles or rows fetched).
    HVC_WATCH_ORDER = 0x02,
    HVC_WATCH_FETCHES = 0x04,   // every read in its order and time, and answers them itself
    HVC_WATCH_REGISTERS = 0x08, // the control and mask writes the picture unit reports as write32
    // Every read in its order, and answers them itself; the read after each
    // line's two reads of one nametable address (the next line's first) at
    // its time, the others later, each with its own tick (hvcPpuAccessTick).
    HVC_WATCH_LINES = 0x10,
};

// The init of a mapper number (0-255), or null: the image then runs on the
// console's defaults.
NesMapperInit nesMapperInit(uint32_t mapperNumber);

// Bank functions. Banks are masked by the bank mask, never compared with the
// bank count. PRG changes are reported on the console's bank bus.
void setPrg8k(HvcConsole* c, uint32_t page, uint32_t bank);
void setPrg16k(HvcConsole* c, uint32_t page, uint32_t bank);
void setPrg32k(HvcConsole* c, uint32_t bank);
void setPrgRam16k(HvcConsole* c, uint32_t bank);
// CHR pages 0-7 get banks first + i; their flags stay (CHR RAM stays writable).
void setChr8k(HvcConsole* c, uint32_t first);
// CHR page 0-7 gets a 1 KB bank; its flags stay.
void setChr1k(HvcConsole* c, uint32_t page, uint32_t bank);
// CHR pages 0-7 get banks 0-7 as ROM pages.
void resetChr(HvcConsole* c);
// Modes above MIRROR_FOUR change nothing.
void setMirroring(HvcConsole* c, uint32_t mode);
// Nametable page i (0-3, and its mirror i + 4) shows ciram page (v >> 2i) & 3.
void setNametables(HvcConsole* c, uint32_t v);

// The mappers' inits.
void mapper0Init(HvcConsole* c, uint32_t phase); // no registers; PRG RAM on battery-backed boards
void mapper1Init(HvcConsole* c, uint32_t phase); // MMC1: the serial register board
void mapper2Init(HvcConsole* c, uint32_t phase); // 16 KB PRG switch
void mapper3Init(HvcConsole* c, uint32_t phase); // 8 KB CHR switch
void mapper4Init(HvcConsole* c, uint32_t phase); // MMC3, and its nametable-switching board 118
void mapper5Init(HvcConsole* c, uint32_t phase); // MMC5
void mapper7Init(HvcConsole* c, uint32_t phase); // 32 KB switch with one-screen nametables
void mapper9Init(HvcConsole* c, uint32_t phase); // MMC2 (9) and MMC4 (10): CHR latched by the tiles fetched
void mapper16Init(HvcConsole* c, uint32_t phase); // Bandai FCG and LZ93D50 boards (16, 157, 159)
void mapper18Init(HvcConsole* c, uint32_t phase); // Jaleco SS88006
void mapper19Init(HvcConsole* c, uint32_t phase); // Namco 163 (19) and 175/340 (210)
void mapper20Init(HvcConsole* c, uint32_t phase); // the disk system's RAM adapter and drive
void mapper24Init(HvcConsole* c, uint32_t phase); // VRC6 (24, and 26 with A0 and A1 swapped)
void mapper21Init(HvcConsole* c, uint32_t phase); // VRC4 and VRC2 in the wirings of 21, 23 and 25
void mapper22Init(HvcConsole* c, uint32_t phase); // VRC2 with CHR banks in steps of two
void mapper32Init(HvcConsole* c, uint32_t phase); // Irem G-101
void mapper33Init(HvcConsole* c, uint32_t phase); // Taito TC0190 (33) and TC0690 (48)
void mapper34Init(HvcConsole* c, uint32_t phase); // 32 KB switch (BNROM)
void mapper64Init(HvcConsole* c, uint32_t phase); // Tengen RAMBO-1
void mapper65Init(HvcConsole* c, uint32_t phase); // Irem H3001
void mapper66Init(HvcConsole* c, uint32_t phase); // 32 KB PRG and 8 KB CHR switch (GxROM)
void mapper67Init(HvcConsole* c, uint32_t phase); // Sunsoft-3
void mapper68Init(HvcConsole* c, uint32_t phase); // Sunsoft-4: nametables from CHR ROM
void mapper69Init(HvcConsole* c, uint32_t phase); // Sunsoft FME-7 and 5B
void mapper70Init(HvcConsole* c, uint32_t phase); // Bandai 16 KB PRG and 8 KB CHR latch (70, and 152 with one-screen)
void mapper72Init(HvcConsole* c, uint32_t phase); // Jaleco JF-17 (72) and JF-19 (92) with speech
void mapper73Init(HvcConsole* c, uint32_t phase); // VRC3
void mapper75Init(HvcConsole* c, uint32_t phase); // VRC1
void mapper76Init(HvcConsole* c, uint32_t phase); // Namco 3446
void mapper77Init(HvcConsole* c, uint32_t phase); // Irem 2 KB CHR ROM with CHR RAM
void mapper78Init(HvcConsole* c, uint32_t phase); // Irem and Jaleco 74HC161 latch
void mapper79Init(HvcConsole* c, uint32_t phase); // NINA-03/06
void mapper80Init(HvcConsole* c, uint32_t phase); // Taito X1-005 (80, 207) and X1-017 (82)
void mapper85Init(HvcConsole* c, uint32_t phase); // VRC7 without its FM sound part
void mapper86Init(HvcConsole* c, uint32_t phase); // Jaleco JF-13 with speech
void mapper87Init(HvcConsole* c, uint32_t phase); // 8 KB CHR latch at 0x6000 (87 bits swapped, 101)
void mapper89Init(HvcConsole* c, uint32_t phase); // Sunsoft-2 (89, 93) and Sunsoft-1 (184)
void mapper94Init(HvcConsole* c, uint32_t phase); // 16 KB latches: UN1ROM (94), 180, Irem TAM-S1 (97)
void mapper96Init(HvcConsole* c, uint32_t phase); // Oeka Kids: CHR RAM latched by nametable addresses
void mapper113Init(HvcConsole* c, uint32_t phase); // PRG, CHR and mirroring latch at 0x4100
void mapper185Init(HvcConsole* c, uint32_t phase); // CNROM with a CHR key
void mapper188Init(HvcConsole* c, uint32_t phase); // Bandai Karaoke Studio
void mapper190Init(HvcConsole* c, uint32_t phase); // Magic Kid GooGoo
void mapper206Init(HvcConsole* c, uint32_t phase); // Namco 108 (206) and its wirings 88, 95, 154

}  // namespace platform
