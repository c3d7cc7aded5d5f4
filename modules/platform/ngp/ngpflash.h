// The cartridge flash of the Neo Geo Pocket: one or two chips of the
// 4, 8 or 16 Mbit top-boot family (maker 0x98, devices 0xAB, 0x2C, 0x2F)
// that the main CPU reads through its chip-select windows and that games
// program and erase to keep their saves. The machine embeds two chips,
// fills them from the cartridge image and keeps only the blocks the game
// changed in the program's save record, so the image on disk is never
// written.
//
// Commands (8-bit writes; 0x5555 and 0x2AAA are whole offsets):
//   AA@5555 55@2AAA 90@5555            identification (maker at 0, device
//                                      at 1, 0x80 at 3, within each 4 KB)
//   AA@5555 55@2AAA A0@5555 data@a     program one byte (AND into the cell)
//   AA@5555 55@2AAA 80@5555 AA@5555 55@2AAA 30@a
//                                      erase the block that holds a
//   AA@5555 55@2AAA 80@5555 AA@5555 55@2AAA 10@5555
//                                      erase the whole chip
//   F0@any                             back to reading the array
//
// Where it follows the chips' data sheets:
//   - a block erase takes the block that holds the address of its last
//     write, as the chip decodes only the block address lines there;
//   - the chip erase, and the reset command F0 at any point;
//   - program and erase finish at once, but the two reads after them
//     answer the status (DQ7 the complement of the programmed bit 7, 0
//     while erasing; DQ6 toggling from read to read; DQ3 set by an erase),
//     so both polling methods of the data sheets see the operation end;
//     reads between the writes of a sequence answer the array and leave
//     the sequence in progress;
//   - the 8 Mbit part has fifteen 64 KB blocks below its 32, 8, 8 and 16 KB
//     top blocks, so an erase never leaves half a 64 KB step stale.
//
// While a chip reads its array (no identification, no status reads to come)
// the CPU reaches the array in place (`direct`); every change of that is
// counted on the host's counter of direct accesses, so the CPU asks again.
//
// The save record keeps every changed block, the top boot blocks
// included; a record restored marks its blocks changed again, so a later
// save still holds them. Records are checked whole before any byte is
// copied. A record names its cartridge by the header of the image as it was
// loaded, not as the game has since programmed block 0, so a game that
// keeps its save there gets it back.
#pragma once

#include <stdint.h>

#include "nkmod.h"

namespace platform {

constexpr uint32_t kNgpFlashBytes = 0x200000;
constexpr uint32_t kNgpFlashHeaderBytes = 64;
constexpr uint32_t kNgpFlashRecordHead = 80;
constexpr uint32_t kNgpFlashMaxBlocks = 35;

struct NgpFlashBlock {
    uint32_t offset;
    uint32_t size;
};

struct NgpFlashChip {
    NKMOD_ADDRESSBUS bus; // first: the operations find the chip through it
    NKMOD_BUSDIRECT direct;
    uint32_t* changes;    // the counter `direct` names
    uint32_t ownChanges;  // that counter when the host has none
    uint8_t makerId;      // 0x98 when the chip holds data
    uint8_t deviceId;     // 0xAB, 0x2C, 0x2F; 0 for an absent chip
    uint8_t mode;         // NGP_FLASH_READ or NGP_FLASH_ID
    uint8_t commandState; // the sequence so far (NGP_FLASH_* states)
    uint8_t statusReads;  // reads left that answer the status
    uint8_t status;       // the status byte those reads show (DQ6 toggles)
    const NgpFlashBlock* blocks;
    uint32_t blockCount; // 11, 19, 35; 0 for an absent chip
    uint64_t changed;    // bit i: block i was erased or programmed
    uint8_t header[kNgpFlashHeaderBytes]; // the first bytes as loaded
    uint8_t data[kNgpFlashBytes];
};

enum : uint8_t {
    NGP_FLASH_READ = 0,
    NGP_FLASH_ID = 1,
};

// Chip set-up: the bus operations, the direct access counting its changes on
// `changes` (null: a counter of the chip's own), an absent chip.
void ngpFlashInit(NgpFlashChip* chip, uint32_t* changes);
// A cartridge image over chip 0 and then chip 1; masks cleared.
void ngpFlashLoad(NgpFlashChip chips[2], const uint8_t* image, uint32_t size);
// Machine reset: both chips read the array with no command in progress.
void ngpFlashReset(NgpFlashChip chips[2]);
// The save record: its size (0: nothing changed); written to buffer when
// buffer is not null and capacity holds it (else NKRESULT_BADARG).
int32_t ngpFlashSave(const NgpFlashChip chips[2], uint64_t capacity, void* buffer);
// A save record back into the chips: 0, or -1 when it belongs to another
// cartridge or does not match the chips' blocks (nothing changed then).
int32_t ngpFlashRestore(NgpFlashChip chips[2], uint64_t length, const void* record);
// The block that holds offset, or -1 (absent chip).
int32_t ngpFlashBlockOf(const NgpFlashChip* chip, uint32_t offset);

}  // namespace platform
