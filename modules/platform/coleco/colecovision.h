// The "colecovision" kind: everything of a ColecoVision console that is not
// a chip of its own. It holds the memory map (the 8 KB BIOS, 1 KB of RAM
// seen eight times, the cartridge with its board), the I/O decoding towards
// the video chip, the SN76489 and the Super Game Module's AY-3-8912, the
// Super Game Module's 32 KB of RAM, the two controller ports with four
// controller types, the cartridge's RAM or serial EEPROM (a 24C-family
// device, i2ceeprom.h, offered to an "i2cslave" through "eeprom") and the
// ROM database. The Z80 reaches it through "mem" and "io"; the description
// wires the video chip (whose bus decodes address bit 0), the sound chips,
// the I2C bus ("scl", "sda", "eeprom") and the roller controller's
// interrupt line ("ext").
//
// Memory is decoded in 1 KB pages (pagetable.h): a bank switch rewrites
// entries, an access is one shift, one flag test and one load. The boards'
// registers sit in the last 256 bytes of the space (0xFFC0-0xFFFF on the
// MegaCart and the 32 KB bank board, 0xFF80-0xFFFF on the 64 KB board with
// EEPROM): one compare with the board's first register address sends those
// accesses to the board. Every other page is plain memory, which the kind
// hands to the Z80 in place ("mem"'s NKMOD_BUSDIRECT), and every change of
// the map moves the host's change counter.
//
// Boards (the database's mapper numbers):
//   0 NONE         the ROM's first 32 KB at 0x8000
//   1 MEGACART     the last 16 KB bank at 0x8000; a read of 0xFFC0-0xFFFF
//                  maps bank (address & last bank) at 0xC000 before the read
//   2 64KB+EEPROM  banks 0 and 1; writes to 0xFF90, 0xFFA0, 0xFFB0 map bank
//                  1, 2, 3 at 0xC000; one EEPROM line per write: 0xFFC0 and
//                  0xFFD0 put SCL low and high, 0xFFE0 and 0xFFF0 SDA (the
//                  level is address bit 4); a read of 0xFF80 answers the SDA
//                  line in bit 0; other accesses there are plain ROM
//   3 E000:RAM2KB  the ROM's first 24 KB at 0x8000, 2 KB of RAM four times at
//                  0xE000
//   4 32KB BANK    the last 32 KB at 0x8000; a read of 0xFFC0-0xFFFF maps
//                  the 32 KB bank (address - 0xFFC0) at 0x8000
//
// Time: the kind has no clock event. Controllers are polled once a frame
// tick by a clock listener while a BIOS is loaded (the roller's interrupt
// pulse lasts one poll).
//
// Where it follows the console rather than a simpler description:
//   - controller reads: address bit 1 picks the controller (0xFC and 0xFD
//     controller 1, 0xFE and 0xFF controller 2), as the console decodes it;
//   - the Super Game Module: port 0x7F bit 1 clear puts its first 8 KB of
//     RAM over the BIOS (set: the BIOS), port 0x53 bit 0 maps its other
//     24 KB at 0x2000-0x7FFF (over the console's 1 KB) until the next
//     reset; the module decodes nothing else of port 0x7F (those are the
//     Adam's memory bits), so the cartridge stays at 0x8000;
//   - the EEPROM is a 24C-family chip chosen by the cartridge's save size
//     (24C01 to 24C256, i2ceeprom.h): page writes wrap within the chip's
//     page and the 24C04-24C16 take address bits from the device address;
//   - cartridge RAM and EEPROM hold up to 32 KB (the 24C256 of the boards
//     that carry one); a database RAM size above that is cut to 32 KB with a
//     log line, so a save never reaches past the buffer;
//   - without a BIOS the BIOS area reads DI, HALT (the Z80 stops instead of
//     running through empty memory), the log says which file is missing, and
//     a cartridge is refused with the same message;
//   - an image above 2 MB is refused with a log line and the cartridge in
//     the console stays;
//   - the cartridge's RAM save record is written once the RAM held data,
//     so an erased RAM replaces an older save.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cartfile.h"
#include "i2ceeprom.h"
#include "nkmod.h"
#include "pagetable.h"
#include "romdb.h"

namespace platform {

constexpr uint32_t kColecoBiosBytes = 0x2000;
constexpr uint32_t kColecoRomBytes = 0x200000;
constexpr uint32_t kColecoRamBytes = 0x400;
constexpr uint32_t kColecoSgmBytes = 0x8000;
constexpr uint32_t kColecoCartRamBytes = 0x8000;
constexpr uint32_t kColecoMappers = 5;

enum : uint8_t {
    COLECO_MAPPER_NONE = 0,
    COLECO_MAPPER_MEGACART = 1,
    COLECO_MAPPER_EEPROM = 2,
    COLECO_MAPPER_RAM2KB = 3,
    COLECO_MAPPER_BANK32 = 4,
};

enum : uint8_t {
    COLECO_PAD_NONE = 0,
    COLECO_PAD_JOYSTICK = 1,  // joystick with keypad
    COLECO_PAD_SUPER = 2,     // with the extra buttons and the spinner
    COLECO_PAD_ROLLER = 3,    // the roller on port 1
};

// Buses the kind provides, by the value of their port.
enum : uint32_t {
    COLECO_BUS_MEM = 0,
    COLECO_BUS_IO = 1,
    COLECO_BUSES = 2,
};

// Database flag bits.
enum : uint32_t {
    COLECO_DB_RAM = 1u << 0, // the record's RAM size is the cartridge's RAM or EEPROM
    COLECO_DB_SGM = 1u << 1, // the program uses the Super Game Module
};

struct ColecoMachine {
    NKMOD_MACHINE* owner;
    NKMOD_INSTANCE instance;
    NKMOD_CLOCKGEN* clock;
    NKMOD_LISTENER poll;
    uint8_t pollAdded;
    NKMOD_MENU* menuRom;
    NKMOD_MENU* menuPort1;
    NKMOD_MENU* menuPort2;
    NKMOD_PININPUT* extLink; // the roller's interrupt line (host null pin until wired)
    NKMOD_PIN scl;           // output: the board's SCL; input: unused (no clock stretching)
    NKMOD_PIN sda;           // output: the board's SDA; input: what the EEPROM drives
    uint8_t masterScl;
    uint8_t masterSda;
    RomDb db;
    CartFile parsed;
    NKMOD_ADDRESSBUS buses[COLECO_BUSES];
    NKMOD_BUSDIRECT direct;
    uint32_t* directChanges; // the host's counter, or a counter of the kind's own
    uint32_t ownChanges;
    NKMOD_ADDRESSBUS* vdp;
    NKMOD_ADDRESSBUS* psg;
    NKMOD_ADDRESSBUS* ay;
    NKMOD_INPUT* input;
    periph::I2cEeprom eeprom;
    uint8_t saveHeld; // the cartridge's RAM held a save (restored, or seen with data)
    uint8_t biosLoaded;
    uint8_t biosChanged;
    uint8_t mapper;
    uint8_t padMode; // 0 keypad, 1 joystick
    uint8_t rollerCount;
    uint8_t port1Type, port1Keypad, port1Joystick;
    uint8_t port2Type, port2Keypad, port2Joystick;
    uint8_t sgmEnabled;  // the Super Game Module is plugged in (menu)
    uint8_t sgmLowRam;   // its RAM is over the BIOS (port 0x7F bit 1 clear)
    uint8_t sgmHighRam;  // its 24 KB at 0x2000-0x7FFF (port 0x53 bit 0)
    uint32_t hotspot;    // the first address the board answers itself; 0x10000 for none
    uint32_t romSize, romMask;
    uint32_t imageSize;  // the bytes the image held
    uint16_t lastBank;   // the last 16 KB bank (MegaCart)
    uint16_t bankHigh;   // the 16 KB bank at 0xC000 (MegaCart, 64 KB board)
    uint16_t bank32;     // the 32 KB bank at 0x8000 (32 KB bank board)
    uint32_t cartRamSize, cartRamMask;
    PageTable pages;
    uint8_t noBios[kColecoBiosBytes]; // DI, HALT, then zeros: what the BIOS area holds without a BIOS
    uint8_t bios[kColecoBiosBytes];
    uint8_t ram[kColecoRamBytes];
    uint8_t sgmRam[kColecoSgmBytes];
    uint8_t cartRam[kColecoCartRamBytes];
    uint8_t rom[kColecoRomBytes];
};

inline ColecoMachine* colecoFromInstance(NKMOD_INSTANCE* instance) {
    return reinterpret_cast<ColecoMachine*>(reinterpret_cast<char*>(instance) - offsetof(ColecoMachine, instance));
}

// "NONE", "MEGACART", ...: the board names of the log.
extern const char16_t* const kColecoMapperNames[kColecoMappers];
// The keypad codes of keys 0-9, '*' and '#' as the controller reads them.
extern const uint8_t kColecoKeyCodes[12];

void colecoInit(NKMOD_INFO* record);
NKMOD_INSTANCE* colecoCreate(NKMOD_MACHINE* owner, uint32_t number);

// A size's class: the ROM space an image of that size takes, 1 KB up to
// 2 MB; mask the address mask of the class (0x7FFF up to 32 KB).
void colecoSizeClass(uint32_t size, uint32_t* classSize, uint32_t* mask);
// The board of an image the database does not know, from its headers (the
// byte pairs 0xAA 0x55 or 0x55 0xAA).
uint8_t colecoDetectMapper(const uint8_t* image, uint32_t size);
// The EEPROM type that holds a save of that many bytes (at most 32 KB).
periph::EepromType colecoEepromType(uint32_t bytes);

}  // namespace platform
