// The disks of one image file as the floppy drive ("FDD") keeps them in
// memory, and the file formats that load and save them.
//
// A disk set holds the disks (images) of one file: a D88 or D77 file may
// hold several, an SF-7000 file holds one. An image has one or two sides of
// tracks; a track holds its sectors in the order they lie on the disk, each
// with its ID (C, H, R, N), its marks and status as recorded, and a data
// slot of 128 << N bytes in the track's buffer. A track's memory is taken
// only when the track has sectors, as much as its sectors' slots take when
// it is loaded and the image's largest track when it is formatted, so that
// the model of a file stays near the file's own size.
//
// Acceptance (what a reader takes, in the place that reads it):
//   D88/D77 (d88.cpp): disks back to back, each a 688-byte header and its
//     tracks, while at least 688 bytes remain. A disk is refused when its
//     write-protect byte is not 0x00 or 0x10, its media byte not 0x00,
//     0x10 or 0x20, its size below 688 or beyond the file; a track when its
//     place lies before the end of the header or outside the disk, when a
//     sector's header or data reach beyond the disk, when its sectors do
//     not all give the same count, when it has no sectors or more than 32,
//     when a sector holds more data than 128 << N, when its sectors' slots
//     add up to more than 12,800 bytes, or when it lies where another track
//     of the disk lies (two entries of one place). A file with more than 255
//     disks is refused, and so is one whose disks would take more memory
//     than eight times the file and a megabyte (sectors that store little
//     or nothing of their slots). One refused disk or track refuses the
//     whole file: nothing of it is inserted, and the reason is logged.
//   SF-7000 (sf7000.cpp): a raw dump of 40 tracks of 16 sectors of 256
//     bytes, one side, sector 1 first; shorter files (an empty one too)
//     read zeros beyond their end, longer ones (over 163,840 bytes) are
//     refused.
//
// Saving replaces the whole file through the host's writeFile (a temporary
// file beside it, then a rename), so a failed save leaves the old file as
// it was. A disk holding what its format cannot store (a D88 track over 32
// sectors or 12,800 bytes; an SF-7000 track whose sectors are not of 256
// bytes with C the track, H 0 and distinct R from 1 to 16) is not saved:
// the SF-7000 file keeps a sector by its R, not by its place on the track.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "nkmod.h"

namespace media {

constexpr uint32_t kDiskPathUnits = NKMOD_PATH_UNITS;
constexpr uint32_t kDiskMaxSides = 2;
constexpr uint32_t kDiskMaxCylinders = 82;
constexpr uint32_t kDiskMaxSectors = 32; // per track, in every format

struct DiskSector {
    uint8_t c, h, r, n;
    uint8_t density; // as recorded: bit 6 set for FM (single density)
    uint8_t deleted; // non-zero: a deleted data address mark
    uint8_t status;  // as a D88 file records it: 0, 0x10, 0xA0, 0xB0, 0xE0, 0xF0
    uint32_t size;   // of the data slot: 128 << N
    uint32_t offset; // of the data slot in the track's buffer
};

struct DiskTrack {
    uint32_t count;    // sectors
    uint32_t used;     // bytes of the buffer the sectors' slots take
    uint32_t capacity; // bytes of the buffer
    DiskSector sectors[kDiskMaxSectors];
    // then the buffer
};

inline uint8_t* trackData(DiskTrack* track) { return reinterpret_cast<uint8_t*>(track + 1); }

struct DiskImage {
    char name[17];
    uint8_t media;          // 2 2D, 3 2DD, 4 2HD
    uint8_t writeProtected; // as the file says
    uint8_t modified;       // by a write or format through the drive
    uint8_t sides;
    uint8_t cylinders;      // tracks per side
    uint8_t maxSectors;     // per track
    uint32_t maxTrackBytes;
    DiskTrack* tracks[kDiskMaxSides][kDiskMaxCylinders]; // null: no sectors
};

struct DiskFormat;

struct DiskSet {
    const DiskFormat* format;
    uint32_t count;
    DiskImage* images;
    char16_t path[kDiskPathUnits]; // where the set is saved
};

// Why a file was refused, and where.
enum class DiskError : uint8_t {
    none,
    notImage,   // no disk of the format at all
    header,     // a disk's header: its marks, size, or a track's place
    track,      // a track's sectors do not fit
    tooLarge,   // longer than the format holds
    tooMany,    // more than 255 disks
    noMemory,
    shared,     // a track lies where another one does
    model,      // the disks would take far more memory than the file
};

struct DiskLoadResult {
    DiskError error = DiskError::none;
    uint32_t image = 0; // 1-based, for the log
    uint32_t track = 0; // the D88 track number: cylinder x 2 + side
    uint32_t other = 0; // shared: the track whose place it takes
    uint64_t model = 0; // model: the bytes the disks would take
};

// Why a set could not be saved.
enum class DiskSaveError : uint8_t { none, unfit, noMemory, write };

struct DiskSaveResult {
    DiskSaveError error = DiskSaveError::none;
    uint32_t image = 0; // 1-based
    uint32_t track = 0; // unfit: the track, cylinder x 2 + side
};

struct DiskFormat {
    const char16_t* extension;
    // A set of the file's bytes, or null with the reason in *result.
    DiskSet* (*load)(const uint8_t* bytes, uint32_t length, DiskLoadResult* result);
    // The set as a file of the format, in memory (freed with the host's
    // memFree); null with the reason in *result.
    uint8_t* (*save)(const DiskSet* set, uint32_t* length, DiskSaveResult* result);
    // A new file of count blank disks (count matters to D88 only).
    uint8_t* (*blank)(uint32_t count, uint32_t* length);
};

extern const DiskFormat kD88Format;
extern const DiskFormat kSf7000Format;

// The format of a file name's extension ("d88", "d77", "sf7", without
// case), or null.
const DiskFormat* diskFormatFor(const char16_t* path);

// A set of count images, zero-filled, with no tracks; null when memory runs
// out.
DiskSet* diskSetCreate(const DiskFormat* format, uint32_t count);
void diskSetFree(DiskSet* set);

// The bytes a track of a buffer of capacity bytes takes in memory.
inline uint64_t diskTrackBytes(uint64_t capacity) { return sizeof(DiskTrack) + capacity; }

// A new empty track of a side and cylinder with a buffer of capacity bytes;
// null when outside the image, already there, or out of memory.
DiskTrack* diskTrackMake(DiskImage* image, uint32_t side, uint32_t cylinder, uint32_t capacity);

// The track of a side and cylinder made empty with a buffer of the image's
// largest track, for formatting: the old one (and its data) is gone. Null
// when outside the image or out of memory.
DiskTrack* diskTrackRenew(DiskImage* image, uint32_t side, uint32_t cylinder);

// What a file held when the drive last read or wrote it, to tell a change
// made to it outside the program: its size and the CRC-32 of its bytes.
struct DiskFileStamp {
    uint32_t size = 0;
    uint32_t crc = 0;
    bool known = false;
};

DiskFileStamp diskFileStamp(const void* bytes, uint32_t length);

// Whether the file at path is no longer the one the stamp describes: another
// size or other bytes, removed, or unreadable. A stamp not known tells
// nothing.
bool diskFileChanged(const char16_t* path, const DiskFileStamp& stamp);

// Writes the set to path as a file of format: 0 with the new file's stamp;
// a negative result with the reason in *result.
int32_t diskSetSave(const DiskSet* set, const DiskFormat* format, const char16_t* path, DiskSaveResult* result,
                    DiskFileStamp* stamp);

}  // namespace media
