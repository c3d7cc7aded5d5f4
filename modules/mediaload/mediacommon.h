// What the kinds of the mediaload module file share: the host-services
// table, the message ids they log, and small bounded text helpers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "nkmod.h"

namespace media {

// The host-services table handed to nkmod_getModuleInfo; every host call of
// every kind goes through it.
extern const NKMOD_HOST* host;

// Message ids the kinds log with the machine's string table; the host's
// format table lists each with its arguments, and the language files hold
// their texts.
enum : uint32_t {
    kMsgDiskInserted = 0x2030,   // path, disks: a file of disks went into the drive (a notice)
    kMsgDebugNotUsed = 0x3060,   // path, line: the debug file is not read; the program loads without it
    kMsgDebugNoMemory = 0x3061,  // path: no memory for the debug information; the program loads without it
    kMsgNoMemory = 0x3802,
    kMsgNotRead = 0x3804,        // path: a file cannot be read or loaded
    kMsgNotWritten = 0x3805,     // path: a file cannot be written
    kMsgBadHexRecord = 0x3860,   // path, line: a record that is not Intel HEX
    kMsgBadSRecord = 0x3861,     // path, line: a record that is not an S-record
    kMsgBeyondImage = 0x3862,    // path, line: data placed beyond the slot by an address above 16 bits
    kMsgNoData = 0x3863,         // path: no data within the slot's addresses
    kMsgImageTooLarge = 0x3864,  // path, bytes held, bytes the slot takes
    kMsgDiskRefused = 0x3865,    // path: no disk image of a format the drive reads
    kMsgDiskHeader = 0x3866,     // path, disk: a disk's header is damaged
    kMsgDiskTrack = 0x3867,      // path, disk, track: a track's sectors do not fit
    kMsgDiskTooLarge = 0x3868,   // path, bytes: larger than an SF-7000 disk
    kMsgDiskUnfit = 0x3869,      // path, cylinder, path: a track its format cannot store; save beside? (a question)
    kMsgDiskPathLong = 0x386A,   // path: longer than the drive takes
    kMsgDiskSharedTrack = 0x386B, // path, disk, track: a track lies where an earlier one does
    kMsgDiskModel = 0x386C,      // path, KB, KB: the disks would take far more memory than the file
    kMsgDiskChangedOutside = 0x386D, // path, path: changed outside since read; replace it? (a question)
    kMsgDiskNotWritten = 0x386E, // path, path: not written; save beside? (a question)
    kMsgDiskSavedBeside = 0x386F, // path, path: not written, saved beside at the machine's end
    kMsgDiskLost = 0x3876,       // path: a disk's changes saved nowhere at the machine's end
};

// Copies at most capacity - 1 units and a terminator; a null text gives an
// empty one. False when the text did not fit (out then holds the cut text).
bool copyText(char16_t* out, size_t capacity, const char16_t* text);

// Units before the terminator.
size_t textLength(const char16_t* text);

// True when two texts are equal, ASCII letters compared without case.
bool sameTextNoCase(const char16_t* a, const char16_t* b);

// True when two texts are equal.
bool sameText(const char16_t* a, const char16_t* b);

}  // namespace media
