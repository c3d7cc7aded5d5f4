// The "sega.rom" kind: the cartridge slot of the sc-3000 family. It holds a
// cartridge image, recognises it through the ROM database ("file.database")
// or its file's extension, and maps it into the Z80's memory as one of five
// types, chosen in its menu:
//
//   3 plain ROM   up to 48 KB from 0x0000 (24 and 40 KB images repeat their
//                 last 8 KB, smaller ones mirror), with 2-32 KB of RAM from
//                 0x8000 (32 KB replaces the main RAM: /DSRAM high)
//   4 SEGA        16 KB banks at 0x0000 (its first 1 KB fixed), 0x4000 and
//                 0x8000 from registers 0xFFFD-0xFFFF, which the base unit
//                 relays from its RAM area at address | 0x10000; 0xFFFC bit 3
//                 puts a 16 KB bank of cartridge RAM at 0x8000 (bit 2
//                 chooses which)
//   5 Codemasters registers at 0x0000, 0x4000 and 0x8000 (the first byte of
//                 each 16 KB slot, nothing else) choose the bank of their
//                 slot, the whole byte modulo the banks; banks 0, 1, 0 at
//                 power-on; bit 7 of 0x4000 puts 8 KB of cartridge RAM over
//                 0xA000-0xBFFF
//   6 SF-7000     the disk unit: its 8 KB IPL ROM at 0x0000-0x3FFF while
//                 /ROMSEL is low, 64 KB of RAM under it and everywhere else;
//                 ports 0xE0-0xEF reach its controller, parallel and serial
//                 ports on the "SF-7000" bus (port & 0x0F), and the disk
//                 drive ("FDD") is enabled with NKCTRL_ENABLE
//   7 tablet      the Terebi Oekaki: 0x6000 chooses the axis, 0x8000 samples
//                 the pen (the "window"'s mouse) and answers its button,
//                 0xA000 reads the axis
//
// The create option 1 attaches the disk unit at power-on (the SC-3000 with
// the SF-7000): the machine boots its IPL as soon as it is built, and says
// which file it needs when the IPL is missing. Option 0 starts with the slot
// empty; any other fails the creation.
//
// Cartridge RAM comes in menu items 8-13 (none, 2, 8, 16, 32, 64 KB). RAM
// that is battery-backed is the program's save record ("image"), restored
// when the program loads and written when the machine ends, and also written
// straight into the program's save file before another image or the disk
// unit replaces it or the base unit's machine changes (which ejects the
// cartridge). It is battery-backed when the database's flag 0x40 says so,
// and on the SEGA and Codemasters mappers once the program turns it on
// (0xFFFC bit 3, 0x4000 bit 7) or a save of its size was restored: the
// boards that carry RAM carry its battery, and the database need not list
// the game.
//
// ROM beyond the image (banks past a 48 KB image, the rest of a size class)
// reads the image as a ROM of that size is wired: the part above the largest
// power of two repeats within its own power-of-two window (a 48 KB image's
// bank 3 is bank 2). The database still knows an image by the CRC-32 of its
// size class padded with 0xFF.
//
// The lines to the base unit: /MREQ low while a cartridge (or the disk unit)
// answers memory, /DSRAM high while it replaces the main RAM, /GG low for a
// Game Gear cartridge (flag 0x10 or the extension "gg").
//
// Memory is decoded through a PageTable of 1 KB pages. "memory" answers
// NKCTRL_GETBUSDIRECT: plain ROM and RAM pages are reached in place (the
// host's change counter moves at every bank switch and mapping change); for
// a relayed address (0x10000 and above) it answers no pointers and, as
// length, how many relayed addresses from there on it ignores, so that the
// base unit may write its own RAM in place there.
//
// Departures from a simpler description:
// - A SEGA-mapper cartridge whose RAM item is "none" still gets 32 KB of RAM
//   when its program turns the RAM on (the boards that use it carry it).
// - A cold reset puts the SEGA and Codemasters banks back to their power-on
//   mapping, as it puts back the registers.
// - A refused image (empty, or above 4 MB after its header) is logged, its
//   download answers -2 so the host keeps the program it had, and the slot
//   stays as it was; battery RAM is never written without a program's save
//   path.
// - A file whose extension names no machine (.bin, .rom, or a ZIP member of
//   those) is a Game Gear cartridge on the Game Gear (/GG low); the
//   extension of a ZIP archive's member decides, not the archive's.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cartfile.h"
#include "nkmod.h"
#include "pagetable.h"
#include "romdb.h"

namespace platform {

constexpr uint32_t kSegaRomBytes = 4u << 20;
constexpr uint32_t kSegaHeaderBytes = 512;
constexpr uint32_t kSegaRamBytes = 0x10000;
constexpr uint32_t kSegaIplBytes = 0x2000;
constexpr uint32_t kSegaStateBytes = 256;
constexpr uint32_t kSegaMappers = 3;
constexpr uint32_t kSegaMapperRamBytes = 0x8000;  // the SEGA mapper's RAM without a RAM item
constexpr uint32_t kCodemastersRamBytes = 0x2000; // the Codemasters board's RAM at 0xA000
constexpr uint32_t kSegaGameGearMachine = 6;      // "prop.machine" of the Game Gear

// Menu items.
enum : uint8_t {
    SEGA_ITEM_EJECT = 2,
    SEGA_TYPE_PLAIN = 3,
    SEGA_TYPE_SEGA = 4,
    SEGA_TYPE_CODEMASTERS = 5,
    SEGA_TYPE_DISK = 6,
    SEGA_TYPE_TABLET = 7,
    SEGA_RAM_NONE = 8,
    SEGA_RAM_2K = 9,
    SEGA_RAM_8K = 10,
    SEGA_RAM_16K = 11,
    SEGA_RAM_32K = 12,
    SEGA_RAM_64K = 13,
};

// Flag bits of the database and of the file's extension.
enum : uint32_t {
    SEGA_FLAG_SC = 0x01,
    SEGA_FLAG_SG = 0x02,
    SEGA_FLAG_OMV = 0x04,
    SEGA_FLAG_SMS = 0x08,
    SEGA_FLAG_GG = 0x10,
    SEGA_FLAG_BATTERY = 0x40,
    SEGA_FLAG_DISK = 0x200,
    SEGA_FLAG_TABLET = 0x400,
};

enum : uint32_t { SEGA_PIN_MREQ = 0, SEGA_PIN_DSRAM = 1, SEGA_PIN_GG = 2, SEGA_PIN_ROMSEL = 3 };
enum : uint32_t { SEGA_BUS_MEMORY = 0, SEGA_BUS_IO = 1, SEGA_BUS_DISK = 2 };

struct SegaRom {
    NKMOD_MACHINE* owner;
    NKMOD_INSTANCE instance;
    NKMOD_INSTANCE* diskDrive;
    NKMOD_PROPERTY property;
    NKMOD_MENU* menu;
    NKMOD_PININPUT* mreqOut;
    NKMOD_PININPUT* dsramOut;
    NKMOD_PININPUT* ggOut;
    NKMOD_PIN romSelect; // high hides the IPL ROM
    NKMOD_ADDRESSBUS memory;
    NKMOD_ADDRESSBUS io;
    NKMOD_BUSDIRECT direct;
    NKMOD_ADDRESSBUS* diskBus;
    NKMOD_WINDOW* window;
    uint32_t* changes;
    uint32_t ownChanges;
    RomDb db;
    CartFile parsed; // the last file read for the slot
    PageTable pages;
    uint8_t bankRegs[4]; // 0xFFFC-0xFFFF
    uint8_t codemastersBanks[3]; // the registers at 0x0000, 0x4000, 0x8000
    uint32_t hostMachine; // 0-6: the base unit's machine - 1
    uint8_t cartType;     // SEGA_TYPE_*
    uint8_t ramItem;      // SEGA_RAM_*
    uint8_t iplLoaded;
    uint8_t diskMode;
    uint8_t tabletSelect;
    uint8_t tabletX;
    uint8_t tabletY;
    uint8_t loaded;       // a cartridge (or the disk unit) is in
    uint8_t ramSaved;     // the cartridge RAM is battery-backed: the program's save
    uint16_t offered;     // bit n: menu item n offered
    uint32_t flags;
    uint32_t romSize;
    uint32_t romMask;
    uint32_t ramSize;
    uint32_t ramMask;     // 0 without RAM
    uint8_t ipl[kSegaIplBytes];
    uint8_t ram[kSegaRamBytes];
    uint8_t rom[kSegaRomBytes];
};

void segaRomInit(NKMOD_INFO* record);
NKMOD_INSTANCE* segaRomCreate(NKMOD_MACHINE* owner, uint32_t number);
SegaRom* segaRomOf(NKMOD_INSTANCE* instance);

// The size class of an image (header skipped): the ROM size the slot maps
// and its mask, or 0 for an image larger than the slot.
uint32_t segaSizeClass(uint32_t bytes, uint32_t* mask);
// The image offset that ROM offset reads for an image of size bytes (not 0)
// as its address lines wire it: below size the offset itself; above, the
// part past the largest power of two repeats in its own window.
uint32_t segaMirroredOffset(uint32_t offset, uint32_t size);
// Fills rom [size, end) with what those offsets read by segaMirroredOffset;
// an empty image (size 0) leaves it as it is.
void segaFillPastImage(uint8_t* rom, uint32_t size, uint32_t end);

// "NONE", "SEGA", "CODEMASTERS".
extern const char16_t* const kSegaMapperNames[kSegaMappers];

}  // namespace platform
