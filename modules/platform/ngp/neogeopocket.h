// The "neogeopocket" kind: everything of a Neo Geo Pocket (Color) that is
// not a chip of its own kind. It holds the two BIOS slots (colour "ngcbios"
// and monochrome "ngpbios"), the cartridge flash (ngpflash.h), the video
// chip (ngpvideo.h), the tone generator and DACs (ngpsound.h), the custom
// I/O block at the CPU's 0x80-0xFF (the clock in BCD, the controller, the
// clock gear, the sound CPU's control and its mailbox), the sound CPU's
// side of that link, and the BIOS setup that the machine carries from one
// run of the program to the next. The description wires a tmp95c061bfg,
// a z80, an rtc, a memory instance for the system RAM, the windows and a
// sound output to it through ports.
//
// The BIOS and the cartridge flash (while it reads its array) are offered
// for direct access, so the CPU reads them in place.
//
// Both CPUs reach the sound registers directly; the same registers are
// offered as the bus "sound.regs" (register 0 and 1 the two tone-chip
// write ports, 2 and 3 the left and right DACs, 4 the sound enable, 1 on)
// for a debugger or a description that wants to watch them.
//
// Where it follows the hand-held rather than a simpler description:
//   - byte 0x17 of the I/O block (the clock's last byte) is the clock
//     register as it is, the leap-year count in its high nibble and the
//     weekday in its low one; converting that packed byte to BCD gives
//     wrong digits as soon as the count is not 0;
//   - every byte of the I/O block reads the same whether the CPU reads the
//     word it sits in or the byte alone (an 8-bit window reads odd
//     offsets);
//   - the sound CPU's NMI line starts released, so the first pulse that
//     offset 0x3A gives is a falling edge;
//   - without a BIOS (mode 0) the BIOS area holds a stub whose vectors all
//     lead to DI, HALT: the CPU stops instead of running through zeros, and
//     the log says which files are missing.
//
// The menu's BIOS choice is the choice of the hand-held: the monochrome
// BIOS runs on the monochrome hand-held's video chip, which draws in grey
// shades only (ngpvideo.h).
//
// Faults kept out: the BIOS word at 0xFFFF takes its high byte from offset
// 0 of the same slot; I/O offsets from 0x80 read 0 and take no writes; a
// restored setup never selects a slot that holds no BIOS, and the BIOS it
// names is mapped at once (the machine starts again when that changes
// which BIOS the CPU reads).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ngpflash.h"
#include "ngpsound.h"
#include "ngpvideo.h"
#include "nkmod.h"

namespace platform {

constexpr uint32_t kNgpBiosBytes = 0x10000;
constexpr uint32_t kNgpIoBytes = 0x80;
constexpr uint32_t kNgpSetupRamBytes = 0x3000;
constexpr uint32_t kNgpSetupImageBytes = kNgpSetupRamBytes + 8;
constexpr uint32_t kNgpStateBytes = 12304;

// Buses the kind provides, by the value of their port.
enum : uint32_t {
    NGP_BUS_ROM = 2,
    NGP_BUS_IO = 3,
    NGP_BUS_Z80MEM = 4,
    NGP_BUS_Z80IO = 5,
    NGP_BUS_IMAGE = 6,
    NGP_BUS_SOUND = 7,
    NGP_BUS_FLASH0 = 8,
    NGP_BUS_FLASH1 = 9,
};

// Output pins, by the value of their port.
enum : uint32_t {
    NGP_PIN_NMI = 0,
    NGP_PIN_INT5 = 1,
    NGP_PIN_TO3 = 2,
    NGP_PIN_Z80RESET = 3,
    NGP_PIN_Z80NMI = 4,
    NGP_PIN_Z80INT = 5,
    NGP_PIN_HSYNC = 6,
    NGP_PIN_VSYNC = 7,
};

enum : uint8_t {
    NGP_MODE_NONE = 0,
    NGP_MODE_COLOR = 1, // BIOS slot 0
    NGP_MODE_MONO = 2,  // BIOS slot 1
};

struct NgpMachine {
    NKMOD_MACHINE* owner;
    NKMOD_INSTANCE instance;
    NKMOD_PROPERTY* fcProperty;
    NKMOD_PROPERTY* prescalerProperty;
    NKMOD_MENU* menu;
    NKMOD_EVENT powerEvent;
    NKMOD_CLOCKGEN* clock;
    NKMOD_PIN tlcsNmi, tlcsInt5, to3, z80Reset, z80Nmi, z80Int;
    NKMOD_BUSSLOT rtc;
    NKMOD_BUSSLOT ram;
    NKMOD_ADDRESSBUS romBus, ioBus, z80MemBus, z80IoBus;
    NKMOD_BUSDIRECT romDirect; // the BIOS in place
    uint32_t* changes;         // the counter of direct accesses
    uint32_t ownChanges;       // that counter when the host has none
    NKMOD_INPUT* input;
    NgpVideo video;
    NgpSound sound;
    const uint8_t* rom; // the BIOS the last reset chose (or the stub)
    uint8_t ioRegs[kNgpIoBytes];
    uint8_t setupImage[kNgpSetupImageBytes];
    uint8_t setupDone;
    uint8_t systemMode;
    uint8_t border;
    uint8_t biosLoaded;  // bit n: slot n holds a BIOS
    uint8_t biosChanged; // bit n: slot n was given a file since the last build or file change
    uint8_t bcdToNumber[256];
    uint8_t numberToBcd[100];
    uint8_t noBios[kNgpBiosBytes];
    uint8_t bios[2][kNgpBiosBytes];
    NgpFlashChip flash[2];
};

inline NgpMachine* ngpFromInstance(NKMOD_INSTANCE* instance) {
    return reinterpret_cast<NgpMachine*>(reinterpret_cast<char*>(instance) - offsetof(NgpMachine, instance));
}

void neogeoPocketInit(NKMOD_INFO* record);
NKMOD_INSTANCE* neogeoPocketCreate(NKMOD_MACHINE* owner, uint32_t number);

// The mode a build or a file change chooses from the current mode, the
// slots that hold a BIOS and the slots given a file since; *reset is set
// when the machine must start again.
uint8_t ngpChooseMode(uint8_t current, uint8_t loaded, uint8_t changed, bool* reset);

}  // namespace platform
