// The "uPD765" kind: NEC's uPD765 floppy-disk controller (the Intel 8272),
// between a CPU and up to four drive kinds ("FDD", mediaload).
//
//   DB        the CPU's side, provided: address bit 0 clear reads the main
//             status register, set reads and writes the data register
//   FDD       the drive of unit 0 (also "FDD1" ... "FDD3" for units 1-3),
//             the drive bus of abi/nkfloppy.h; an unwired unit is not ready
//   INT       interrupt request, high while asserted
//   RESET     high holds the controller in reset
//   TC        terminal count: its rise ends a read or write after the byte
//             in hand, as the end of a DMA transfer does; between two
//             sectors (before the next one's data field begins) it ends the
//             command there, with nothing more offered, asked for or written
//   WPRT      write protect, joined with what the drive says
//
// What a program sees, as the data sheet has it:
// - Phases: command bytes while the main status register shows RQM and not
//   DIO (CB from the first byte on), the execution phase (EXM, with RQM for
//   each data byte and DIO for reads), the result bytes (RQM, DIO, CB), and
//   back to RQM alone after the last. Seeks overlap: the drive's busy bit
//   (D0B-D3B) stays set until SENSE INTERRUPT STATUS reports the seek.
// - Commands: READ DATA, READ DELETED DATA, WRITE DATA, WRITE DELETED DATA
//   (multi-sector up to EOT, multi-track with MT, SK skipping sectors of
//   the other mark, DTL when N is 0), READ A TRACK, READ ID, FORMAT A TRACK,
//   SEEK, RECALIBRATE, SENSE INTERRUPT STATUS, SENSE DRIVE STATUS, SPECIFY.
//   Any other code is an invalid command: one result byte, ST0 = 0x80, and
//   the SCAN commands are logged as unsupported and answered the same way.
// - Status: ST0 (IC, SE, EC, NR, HD, unit), ST1 (EN end of cylinder, DE
//   CRC error, ND no data, NW not writable, MA missing address mark), ST2
//   (CM control mark, DD data CRC error, WC wrong cylinder, BC bad
//   cylinder, MD missing data address mark), ST3 (WP, RY, T0, TS, HD,
//   unit); the CRC errors and missing marks are those a D88 image records.
//   A sector is looked for over two turns of the disk (two index holes).
//   Without TC a transfer runs to sector EOT and ends with EN set and
//   IC = 01, as programs that read a sector at a time expect; after each
//   transfer the result's C, H, R, N name the next sector.
// - Interrupts: INT rises for the result phase of a transfer, READ ID and
//   FORMAT, for each data byte in the execution phase, at the end of a seek
//   or recalibration (until SENSE INTERRUPT STATUS takes it) and after a
//   reset (one ready change reported for each of the four units, ST0 = 0xC0
//   + unit, as long as no other command comes first). Reading the first
//   result byte, or the data register, clears it.
//
// Time, from the clock's frequency: a byte takes 32 us (64 us in FM), as on
// a 250 kbit/s mini-floppy; a sector passes the head in the time of its
// bytes and its gaps as the IBM formats lay a track out (MFM: 22 bytes of
// ID field, 38 of gap 2 and data mark, the data, 52 of CRC and gap 3; FM
// about half as many, each twice as long), so the next sector's first byte
// comes 113 byte times after the last one of a sector; a step (16 - SRT) x
// 2 ms, the SPECIFY rate of the mini-floppy clock. Departures: data transfers wait for the CPU instead
// of ending with an overrun (no program was ever meant to see OR), DMA
// mode (SPECIFY with ND clear) transfers as non-DMA does since no DMA
// controller is modelled, head load and unload times are not kept, and the
// SCAN commands are not carried out.
#pragma once

#include <cstdint>

#include "nkmod.h"

namespace periph {

constexpr uint32_t kFdcUnits = 4;

// Main status register bits.
enum : uint8_t { MSR_RQM = 0x80, MSR_DIO = 0x40, MSR_EXM = 0x20, MSR_CB = 0x10 };

// Status register bits.
enum : uint8_t {
    ST0_ABNORMAL = 0x40, ST0_INVALID = 0x80, ST0_READY_CHANGE = 0xC0, ST0_SE = 0x20, ST0_EC = 0x10, ST0_NR = 0x08,
    ST1_EN = 0x80, ST1_DE = 0x20, ST1_OR = 0x10, ST1_ND = 0x04, ST1_NW = 0x02, ST1_MA = 0x01,
    ST2_CM = 0x40, ST2_DD = 0x20, ST2_WC = 0x10, ST2_BC = 0x02, ST2_MD = 0x01,
    ST3_WP = 0x40, ST3_RY = 0x20, ST3_T0 = 0x10, ST3_TS = 0x08,
};

struct Upd765 {
    NKMOD_MACHINE* owner;
    NKMOD_INSTANCE instance;
    NKMOD_EVENT stepEvent;
    NKMOD_EVENT seekEvent[kFdcUnits];
    NKMOD_CLOCKGEN* clock;
    NKMOD_PIN reset;
    NKMOD_PIN tc;
    NKMOD_PIN wprt;
    NKMOD_PININPUT* intOut;
    NKMOD_ADDRESSBUS db;
    NKMOD_ADDRESSBUS* drive[kFdcUnits];
    uint8_t wired; // bit n: unit n has a drive

    // The phases.
    uint8_t msr;
    uint8_t phase;
    uint8_t command[9];
    uint8_t count;    // command bytes taken
    uint8_t expected; // command bytes of the command
    uint8_t result[7];
    uint8_t resultCount;
    uint8_t resultIndex;
    uint8_t data; // the data register
    uint8_t interrupt; // INT's level

    // SPECIFY.
    uint8_t stepRate; // SRT
    uint8_t nonDma;

    // The units: present cylinder, a seek's target, what SENSE INTERRUPT
    // STATUS will report.
    uint8_t pcn[kFdcUnits];
    uint8_t target[kFdcUnits];
    uint8_t seekHead[kFdcUnits];
    uint8_t pending[kFdcUnits]; // ST0 to report, with a flag in bit 8 of pendingMask
    uint8_t pendingMask;

    // The command in execution.
    uint8_t op;    // the command code
    uint8_t step;  // what stepEvent does next
    uint8_t unit;
    uint8_t head;
    uint8_t c, h, r, n, eot, dtl;
    uint8_t mt, mf, sk;
    uint8_t st0, st1, st2;
    uint8_t turns;      // index holes passed in a search
    uint8_t sawId;      // an ID passed the head in this search
    uint8_t otherCylinder; // a passing ID's C differed (0xFF: the bad-cylinder mark)
    uint8_t controlMark;   // the transfer meets the other data mark: end after it
    uint8_t dataError;     // the sector's data CRC error
    uint8_t terminal;      // TC came
    uint8_t between;       // a sector was moved, the next one's data not begun
    uint8_t dataN;         // N of the sector whose data field comes
    uint8_t sectorsDone;   // READ A TRACK, FORMAT
    uint32_t transfer;     // bytes of the sector handed over
    uint32_t length;       // bytes of the sector to hand over
    uint32_t slot;         // bytes of the sector on the disk
    uint8_t formatId[4];
    uint8_t formatBytes;

    // Times in ticks.
    uint32_t byteTicks;
    uint32_t logged; // the SCAN codes logged once
};

void upd765Init(NKMOD_INFO* record);
NKMOD_INSTANCE* upd765Create(NKMOD_MACHINE* owner, uint32_t number);
Upd765* upd765Of(NKMOD_INSTANCE* instance);

}  // namespace periph
