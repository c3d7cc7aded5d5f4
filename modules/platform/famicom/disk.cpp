// Disk-system images of the "hvc-001" console: the sides of the file as the
// track images the drive walks, the console set up as the disk system, and
// the changes made to the disks as the console's save record.
//
// A side of the file holds its blocks back to back (block 1 of 56 bytes,
// block 2 of 2, then per file block 3 of 16, whose bytes 13-14 give the
// file's size, and block 4 of 1 + size). On the disk each block is preceded
// by a gap byte and a mark byte 0x80 and followed by its two check bytes;
// the track image holds that, zeros after the last block, 67,000 bytes a
// side.
//
// The save record lists the 4-byte words that differ from the image as it
// was loaded, ascending, each with the low 16 bits of its index: four
// sides hold 67,000 words, so the reader takes an index not above the one
// before it as the next 65,536 up. A change past word 65,535 is read right
// only after a record of a word no more than 65,536 below it: where the
// changes have none, the save lists word 65,535 as it is before it.
//
// A load is checked whole before anything of the console changes: first
// whether the file is a disk at all, then its sides, then the BIOS.
#include <string.h>

#include "hvc001.h"
#include "messages.h"

namespace platform {

namespace {

constexpr uint32_t kFdsHeaderBytes = 16;
constexpr uint32_t kBlock1Bytes = 56;
constexpr uint32_t kBlock2Bytes = 2;
constexpr uint32_t kBlock3Bytes = 16;
constexpr uint8_t kBlock1Code = 1;
constexpr uint32_t kRecordBytes = 6;
constexpr uint32_t kBankBytes = 8192;
// Disk RAM at 0x8000-0xDFFF: PRG banks 0-2; the BIOS at 0xE000: bank 3.
constexpr uint32_t kRamBanks = 3;
constexpr uint8_t kPseudoHeader[4] = {2, 0, 0x43, 0x10};
// Items of "menu_disk": 1 no disk, 2-5 sides 1-4.
constexpr uint32_t kMenuNoDisk = 1;

const NKMOD_LANGTABLE* stringsOf(const HvcConsole* c) { return c->owner ? c->owner->langTable : nullptr; }

// A side of the file, the bytes past its end (a last side cut short) read
// as zeros.
struct Side {
    const uint8_t* bytes;
    uint32_t available;
    uint8_t at(uint32_t offset) const { return offset < available ? bytes[offset] : 0; }
};

// A block of the side with its gap, mark and check bytes.
uint32_t putBlock(uint8_t* track, uint32_t at, const Side& side, uint32_t from, uint32_t bytes) {
    track[at++] = 0x00;
    track[at++] = 0x80;
    const uint32_t present = from >= side.available ? 0 : side.available - from < bytes ? side.available - from : bytes;
    memcpy(track + at, side.bytes + from, present);
    memset(track + at + present, 0, bytes - present);
    at += bytes;
    track[at++] = 0x00;
    track[at++] = 0x00;
    return at;
}

constexpr uint32_t kBlockFrame = 4; // gap, mark, two check bytes

uint32_t trackWords(const HvcConsole* c) { return c->diskSides * kDiskTrackBytes / 4; }

const uint8_t* pristine(const HvcConsole* c) { return c->chrMem + kDiskTrackOffset; }
uint8_t* tracks(HvcConsole* c) { return c->prgRom + kDiskTrackOffset; }

}  // namespace

void diskSideToTrack(const uint8_t* bytes, uint32_t available, uint8_t* track) {
    const Side side{bytes, available < kDiskSideBytes ? available : kDiskSideBytes};
    memset(track, 0, kDiskTrackBytes);
    uint32_t at = putBlock(track, 0, side, 0, kBlock1Bytes);
    at = putBlock(track, at, side, kBlock1Bytes, kBlock2Bytes);
    // Files while a block 3 and its block 4 lie whole in the side and fit
    // the track: a count in block 2 larger than the blocks stops here too.
    uint32_t from = kBlock1Bytes + kBlock2Bytes;
    while (from + kBlock3Bytes <= kDiskSideBytes && side.at(from) == 3) {
        const uint32_t size = side.at(from + 13) | uint32_t{side.at(from + 14)} << 8;
        const uint32_t block4 = from + kBlock3Bytes;
        if (block4 + 1 + size > kDiskSideBytes) break;
        if (at + (kBlock3Bytes + kBlockFrame) + (1 + size + kBlockFrame) > kDiskTrackBytes) break;
        at = putBlock(track, at, side, from, kBlock3Bytes);
        at = putBlock(track, at, side, block4, 1 + size);
        from = block4 + 1 + size;
    }
}

int32_t checkDisk(HvcConsole* c, const char16_t* path, const uint8_t* data, uint32_t size, DiskImage* image) {
    const NKMOD_LANGTABLE* strings = stringsOf(c);
    if (!path) path = u"";
    const bool header = data && size >= kFdsHeaderBytes && memcmp(data, "FDS\x1A", 4) == 0;
    const uint32_t start = header ? kFdsHeaderBytes : 0;
    const uint32_t bytes = data ? size - start : 0;
    // Every side opens with its block 1: a file that does not (a text file
    // given the extension .nes) is no disk, and no reason to ask for the
    // disk BIOS.
    if (bytes != 0 && data[start] != kBlock1Code) {
        host->logMessage(strings, kMsgNotCartridge, path);
        return NKRESULT_BADARG;
    }
    if (bytes == 0) {
        host->logMessage(strings, kMsgDiskCutShort, path, static_cast<int32_t>(bytes));
        return NKRESULT_FAILED;
    }
    // A last side shorter than the others is a side all the same (images
    // whose last side lacks its unused end are common); what it lacks reads
    // as zeros, as unwritten disk does.
    uint32_t sides = bytes / kDiskSideBytes + (bytes % kDiskSideBytes != 0 ? 1 : 0);
    if (header && data[4] != 0) {
        // A header that gives more sides than the file holds: cut short.
        if (data[4] > sides) {
            host->logMessage(strings, kMsgDiskCutShort, path, static_cast<int32_t>(bytes));
            return NKRESULT_FAILED;
        }
        sides = data[4];
    }
    if (!c->diskBiosLoaded) {
        host->logMessage(strings, kMsgDiskNoBios, path);
        return NKRESULT_FAILED;
    }
    if (sides > kDiskMaxSides) {
        host->logMessage(strings, kMsgDiskSidesLeftOut, path, static_cast<int32_t>(sides));
        sides = kDiskMaxSides;
    }
    image->sides = data + start;
    image->sideCount = sides;
    image->bytes = bytes;
    return NKRESULT_OK;
}

void loadDisk(HvcConsole* c, const DiskImage& image) {
    memset(c->prgRom, 0, kRamBanks * kBankBytes);
    memcpy(c->prgRom + kRamBanks * kBankBytes, c->diskBios, kDiskBiosBytes);
    memset(c->chrMem, 0, kBankBytes);

    memset(c->header, 0, sizeof c->header);
    memcpy(c->header + 4, kPseudoHeader, sizeof kPseudoHeader);
    c->prgSize = 4 * kBankBytes;
    c->prgMask = c->prgSize - 1;
    c->prgBanks = 4;
    c->prgBankMask = 3;
    c->chrSize = kBankBytes;
    c->chrMask = c->chrSize - 1;
    c->chrBanks = 8;
    c->chrBankMask = 7;
    c->nes2 = 0;
    c->mapperNumber = 20;
    c->submapper = 0;
    hvcSetPrgRam8k(c);

    // Pages 0-2 are RAM in the PRG area, page 3 the BIOS.
    for (MemoryPage& p : c->prgPages) p.flags = kPageRom;
    setPrg32k(c, 0);
    for (uint32_t page = 0; page < kRamBanks; ++page) c->prgPages[page].flags = kPageRam;
    for (uint32_t i = 0; i < 8; ++i) c->ppuPages[kChrPage0 + i].flags = kPageRam;
    setChr8k(c, 0);
    for (uint32_t i = 0; i < 8; ++i) c->ppuPages[kNtPage0 + i].flags = kPageRam;
    setMirroring(c, MIRROR_VERTICAL);

    c->diskSides = static_cast<uint8_t>(image.sideCount);
    c->diskSide = image.sideCount ? 1 : 0;
    c->diskSaveHeld = 0;
    memset(tracks(c), 0, kDiskMaxSides * kDiskTrackBytes);
    for (uint32_t side = 0; side < image.sideCount; ++side) {
        const uint32_t from = side * kDiskSideBytes;
        diskSideToTrack(image.sides + from, image.bytes - from, tracks(c) + side * kDiskTrackBytes);
    }
    memcpy(c->chrMem + kDiskTrackOffset, tracks(c), kDiskMaxSides * kDiskTrackBytes);

    // Items of sides the disk does not have are disabled, so that no side
    // of an earlier, larger disk can be chosen.
    c->menuDisk->setEnabled(c->menuDisk, 0, 1);
    for (uint32_t k = 0; k <= kDiskMaxSides; ++k) {
        c->menuDisk->setEnabled(c->menuDisk, kMenuNoDisk + k, k <= c->diskSides);
        c->menuDisk->setChecked(c->menuDisk, kMenuNoDisk + k, k == c->diskSide);
    }
}

int32_t backupDisk(HvcConsole* c, uint64_t capacity, void* buffer) {
    const uint32_t words = trackWords(c);
    const uint8_t* now = tracks(c);
    const uint8_t* was = pristine(c);
    constexpr uint32_t kBridge = 0xFFFF;
    uint32_t count = 0;
    int64_t last = -1;
    bool crossed = false;
    bool bridge = false;
    for (uint32_t w = 0; w < words; ++w) {
        if (memcmp(now + 4 * w, was + 4 * w, 4) == 0) continue;
        if (!crossed && w > kBridge) {
            crossed = true;
            bridge = last < static_cast<int64_t>(w) - 0x10000;
        }
        last = w;
        ++count;
    }
    count += bridge ? 1 : 0;
    if (count) c->diskSaveHeld = 1;
    // Disks changed back to as they were still replace the save they had:
    // one record that writes the first word as it is.
    const bool placeholder = count == 0 && c->diskSaveHeld && words != 0;
    const uint64_t size = uint64_t{placeholder ? 1 : count} * kRecordBytes;
    if (!buffer || capacity < size) return static_cast<int32_t>(size);
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t w = 0; w < words; ++w) {
        if (!placeholder && !(bridge && w == kBridge) && memcmp(now + 4 * w, was + 4 * w, 4) == 0) continue;
        out[0] = static_cast<uint8_t>(w);
        out[1] = static_cast<uint8_t>(w >> 8);
        memcpy(out + 2, now + 4 * w, 4);
        out += kRecordBytes;
        if (placeholder) break;
    }
    return static_cast<int32_t>(size);
}

int32_t restoreDisk(HvcConsole* c, uint64_t length, const void* data) {
    if (!data || length == 0 || length % kRecordBytes != 0) return NKRESULT_FAILED;
    const auto* in = static_cast<const uint8_t*>(data);
    const uint32_t words = trackWords(c);
    uint8_t* now = tracks(c);
    uint32_t high = 0;
    int64_t previous = -1;
    for (uint64_t at = 0; at < length; at += kRecordBytes) {
        const uint32_t low = in[at] | uint32_t{in[at + 1]} << 8;
        if (previous >= 0 && high + low <= previous) high += 0x10000;
        const uint32_t word = high + low;
        previous = word;
        // Records beyond the loaded sides belong to another disk.
        if (word >= words) continue;
        memcpy(now + 4 * word, in + at + 2, 4);
    }
    c->diskSaveHeld = 1;
    return NKRESULT_OK;
}

}  // namespace platform
