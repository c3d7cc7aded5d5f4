// The "FDD" kind: one floppy disk drive. It holds the disks of one image
// file in memory (diskimage.h: D88/D77 files of one or more disks, SF-7000
// raw images, either also as the first such member of a ZIP archive) and
// offers a disk controller the drive bus of abi/nkfloppy.h on its
// "addressbus": the controller seeks, selects a side, reads the sector IDs
// as they pass the head, reads and writes sector data and formats tracks.
//
// Pins: "/MOTOR" in (the motor runs while it is low), "INDEX" out (high for
// 4 ms once a revolution, five revolutions a second, while a disk turns),
// "WPRT" out (the disk is write-protected), "DSKCHG" out (a disk is in),
// "ACCESS" out (the drive's lamp: lit from each data transfer until a tenth
// of a second after the last; wire it to an "led" lamp to see the disk
// work). A create argument with bit 0 set keeps the motor running whenever
// a disk is in, for machines without a motor line.
//
// The user works the drive through the machine's menu ("menu" port, items
// relative to its first): 1 insert a file (the path comes with the
// command), 2 and 3 choose the file's first or second disk, 4 eject, 5 make
// a new file of blank disks (two D88 disks named DISK1 and DISK2, or an
// SF-7000 disk of 0xFF bytes, by the extension). A disk answers one second
// after it goes in (or after a change of disk), and only while the motor
// has turned for a moment.
//
// Saving: a disk changed by writes or formatting is written back to its
// file when it is ejected, when another file goes in, and when the machine
// ends (diskimage.h: through a temporary file and a rename). A disk from a
// ZIP archive, or from a file that cannot be written, counts as
// write-protected: the drive refuses writes and formatting itself, whatever
// the controller does, and never writes the archive. Nothing is lost
// without the user's word (the host's askUser; a headless run takes the
// answers that lose nothing):
//   - a file changed outside the program since the drive read or wrote it
//     (its size or its bytes) is not overwritten unasked: the user chooses
//     between replacing it and saving the disk beside it;
//   - a file that cannot take the disk (not writable, or a track its format
//     cannot store) is reported with the reason, and the disk offered a
//     file beside it ("name-1.ext", the first number free; a D88 file when
//     the format was the trouble). Saved there, the disk leaves the drive
//     and that file is its file from then on; declined, the disk stays in
//     and the command fails. At the machine's end the disk is saved beside
//     without asking, and the user told.
//
// Time: the ready delay, the motor's spin-up (1,000 ticks), the revolution
// and the lamp are clock ticks derived from the clock's frequency (at least
// one tick each).
#pragma once

#include <stdint.h>

#include "diskimage.h"
#include "nkmod.h"

namespace media {

enum : uint32_t {
    FDD_SPINNING = 0x01,
    FDD_READY = 0x02,      // a second has passed since the disk went in
    FDD_MOTOR_ON = 0x04,   // the motor line asks for the motor
    FDD_ALWAYS_ON = 0x08,  // create argument bit 0
    FDD_ARCHIVED = 0x10,   // the disk came from a ZIP archive
    FDD_READ_ONLY = 0x20,  // its file cannot be written
    FDD_INDEX = 0x40,      // the index pulse is high
    FDD_LAMP = 0x80,
};

// Menu items, relative to the "menu" port's first item.
enum : uint32_t { FDD_ITEM_HEADING = 0, FDD_ITEM_INSERT = 1, FDD_ITEM_DISK1 = 2, FDD_ITEM_DISK2 = 3, FDD_ITEM_EJECT = 4, FDD_ITEM_NEW = 5 };

constexpr uint32_t kNoSector = 0xFFFFFFFFu;

struct Fdd {
    NKMOD_MACHINE* owner;
    NKMOD_INSTANCE instance;
    NKMOD_MENU* menu;
    NKMOD_CLOCKGEN* clock;
    NKMOD_EVENT readyEvent;
    NKMOD_EVENT indexEvent;
    NKMOD_EVENT lampEvent;
    NKMOD_PIN motor;
    NKMOD_PININPUT* indexOut;
    NKMOD_PININPUT* protectOut;
    NKMOD_PININPUT* changeOut;
    NKMOD_PININPUT* lampOut;
    NKMOD_ADDRESSBUS bus;
    DiskSet* set;
    uint32_t flags;
    uint32_t selected; // the disk of the set in the drive
    uint8_t cylinder;
    uint8_t side;
    uint32_t nextSector;  // the next to pass the head
    uint32_t sector;      // the last that passed, or kNoSector
    uint32_t byteIndex;   // in its data
    uint32_t formatted;   // sectors formatted since the side was selected
    uint8_t formatId[4];  // C, H, R, N
    DiskFileStamp file;   // the set's file as last read or written
};

void fddInit(NKMOD_INFO* record);
NKMOD_INSTANCE* fddCreate(NKMOD_MACHINE* owner, uint32_t number);
Fdd* fddOf(NKMOD_INSTANCE* instance);

}  // namespace media
