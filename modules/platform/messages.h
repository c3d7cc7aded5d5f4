// Message ids the platform's kinds log with the machine's string table; the
// host's format table lists each with its arguments, and the language files
// hold their texts.
#pragma once

#include <stdint.h>

namespace platform {

enum : uint32_t {
    // What a loaded cartridge was taken for (notices, level 0):
    kMsgFamicomFromDb = 0x2020,   // title, PRG bytes, CHR bytes, mapper, submapper, flags
    kMsgFamicomFromFile = 0x2021, // PRG bytes, CHR bytes, mapper, submapper
    kMsgRomFromDb = 0x2022,       // title, ROM bytes, RAM bytes, mapper name, flags (sega.rom, MSX)
    kMsgSegaFromFile = 0x2023,    // ROM bytes: no database record, the mapper unknown
    kMsgRomFromFile = 0x2024,     // ROM bytes (MSX, Pyuta)
    kMsgColecoFromDb = 0x2025,    // title, ROM bytes, RAM bytes, mapper name, flags
    kMsgColecoSgmFromDb = 0x2026, // the same for a cartridge that needs the Super Game Module
    kMsgColecoFromFile = 0x2027,  // ROM bytes, RAM bytes, mapper name
    kMsgImageTrailing = 0x2840,   // path, bytes: bytes after an image's PRG and CHR data, ignored
    kMsgDiskBiosMissing = 0x3006, // path: the disk BIOS cannot be read (zeros instead)
    kMsgUnknownMapper = 0x3080,   // path, mapper: a mapper no board covers (the console's defaults instead)
    kMsgDiskSidesLeftOut = 0x3081, // path, sides: a disk-system image of more than four sides (the first four load)
    kMsgNoMemory = 0x3802,
    kMsgNotRead = 0x3804,         // path: a file cannot be read or loaded
    kMsgNotWritten = 0x3805,      // path: a file was not written
    kMsgNotCartridge = 0x3840,    // path: neither an iNES header nor a disk side
    kMsgDatabaseLine = 0x3841,    // path, line: a database line that does not read
    kMsgImageSize = 0x3842,       // path, bytes the header gives, bytes the file holds
    kMsgImageTooLarge = 0x3843,   // path: PRG or CHR data beyond 1 MB
    kMsgImageTrainer = 0x3844,    // path: the image carries a trainer
    kMsgImageNoPrg = 0x3845,      // path: the header gives no PRG data
    kMsgMsxNoBios = 0x3846,       // (none): the MSX has no BIOS file
    kMsgMsxCartridgeTooLarge = 0x3847, // path, bytes: an image larger than a cartridge slot
    kMsgCartridgeOverSlot = 0x384A, // path, bytes, bytes the slot takes: a file larger than the slot
    kMsgMemberOverSlot = 0x384B,    // archive path, member, bytes it declares: a member larger than the slot
    kMsgColecoNoBios = 0x3870,            // (none): the ColecoVision has no BIOS file
    kMsgColecoCartridgeTooLarge = 0x3871, // path, bytes: an image larger than a ColecoVision cartridge
    kMsgColecoRamCut = 0x3872,            // path, bytes: a database RAM size above the cartridge RAM
    kMsgPyutaNoBios = 0x3873,             // (none): the Pyuta has no BIOS file
    kMsgPyutaCartridgeTooLarge = 0x3874,  // path, bytes: an image larger than a Pyuta cartridge
    kMsgNgpNoBios = 0x3875,               // (none): the Neo Geo Pocket has no BIOS file
    kMsgSegaNoFirmware = 0x3880,  // the firmware's name: a machine that starts from a ROM it does not have
    kMsgSegaRomFile = 0x3881,     // path, bytes: a built-in ROM or IPL file not of its size, or unreadable
    kMsgSegaCartTooLarge = 0x3882, // path, bytes: an image larger than the Sega cartridge slot
    kMsgDiskCutShort = 0x3890,     // path, bytes: a disk-system image of no side, or of fewer than its header gives
    kMsgDiskNoBios = 0x3892,       // path: a disk-system image while the disk system has no BIOS
};

}  // namespace platform
