// D88 and D77 disk images: disks back to back, each a 688-byte header (name,
// write protection, media, the disk's size, the places of its 164 tracks)
// and its tracks, each a run of sectors with a 16-byte header before their
// data. Every number is little-endian. The rules a file must keep are
// listed in diskimage.h.
#include <string.h>

#include "diskimage.h"
#include "mediacommon.h"

namespace media {

namespace {

constexpr uint32_t kHeader = 688;
constexpr uint32_t kTrackEntries = 164;
constexpr uint32_t kSectorHeader = 16;
constexpr uint32_t kMaxTrackBytes = 12800;
constexpr uint32_t kMaxImages = 255;
// The most memory a file's disks may take: eight times the file and a
// megabyte. Disks whose sectors store their slots whole take about their
// file's size; only sectors that store little or nothing of a large slot
// (a crafted file) reach the limit.
constexpr uint64_t kModelPerFileByte = 8;
constexpr uint64_t kModelAllowance = 1u << 20;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

uint64_t slotSize(uint8_t n) { return uint64_t{128} << (n & 31); }

// Checks one track of the disk (bytes, size): its sector count, or 0 with
// the reason; *slotBytes gets the bytes its sectors' slots take.
uint32_t checkTrack(const uint8_t* disk, uint32_t size, uint32_t offset, DiskError* error, uint64_t* slotBytes) {
    *error = DiskError::header;
    if (offset < kHeader || uint64_t{offset} + kSectorHeader > size) return 0;
    const uint32_t count = get16(disk + offset + 4);
    *error = DiskError::track;
    if (count == 0 || count > kDiskMaxSectors) return 0;
    uint64_t at = offset;
    uint64_t slots = 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (at + kSectorHeader > size) return 0;
        const uint8_t* h = disk + at;
        const uint32_t stored = get16(h + 14);
        if (get16(h + 4) != count || at + kSectorHeader + stored > size) return 0;
        const uint64_t slot = slotSize(h[3]);
        slots += slot;
        if (stored > slot || slots > kMaxTrackBytes) return 0;
        at += kSectorHeader + stored;
    }
    *error = DiskError::none;
    *slotBytes = slots;
    return count;
}

// The track entry before entry i of a disk's header that gives the same
// place, or kTrackEntries.
uint32_t sharedWith(const uint8_t* disk, uint32_t i, uint32_t offset) {
    for (uint32_t k = 0; k < i; ++k) {
        if (get32(disk + 0x20 + 4 * k) == offset) return k;
    }
    return kTrackEntries;
}

// Walks the file's disks: their number, or 0 with the reason.
uint32_t checkFile(const uint8_t* bytes, uint32_t length, DiskLoadResult* result) {
    uint64_t pos = 0;
    uint32_t images = 0;
    uint64_t model = sizeof(DiskSet);
    while (length - pos >= kHeader) {
        const uint8_t* disk = bytes + pos;
        result->image = images + 1;
        result->track = 0;
        const uint32_t size = get32(disk + 0x1C);
        if ((disk[0x1A] != 0x00 && disk[0x1A] != 0x10) || (disk[0x1B] != 0x00 && disk[0x1B] != 0x10 && disk[0x1B] != 0x20) ||
            size < kHeader || size > length - pos) {
            result->error = DiskError::header;
            return 0;
        }
        model += sizeof(DiskImage);
        for (uint32_t i = 0; i < kTrackEntries; ++i) {
            const uint32_t offset = get32(disk + 0x20 + 4 * i);
            if (offset == 0) continue;
            DiskError error;
            uint64_t slots = 0;
            result->track = i;
            if (checkTrack(disk, size, offset, &error, &slots) == 0) {
                result->error = error;
                return 0;
            }
            // Two entries of one place would make two tracks of one run of
            // sectors, and a small file a large model.
            const uint32_t other = sharedWith(disk, i, offset);
            if (other != kTrackEntries) {
                result->error = DiskError::shared;
                result->other = other;
                return 0;
            }
            model += diskTrackBytes(slots);
        }
        if (++images > kMaxImages) {
            result->error = DiskError::tooMany;
            return 0;
        }
        pos += size;
    }
    if (model > kModelPerFileByte * length + kModelAllowance) {
        result->image = 0;
        result->track = 0;
        result->model = model;
        result->error = DiskError::model;
        return 0;
    }
    if (images == 0) {
        result->image = 0;
        result->error = DiskError::notImage;
    }
    return images;
}

DiskSet* load(const uint8_t* bytes, uint32_t length, DiskLoadResult* result) {
    *result = DiskLoadResult{};
    const uint32_t count = checkFile(bytes, length, result);
    if (count == 0) return nullptr;
    DiskSet* set = diskSetCreate(&kD88Format, count);
    if (!set) {
        result->error = DiskError::noMemory;
        return nullptr;
    }
    uint64_t pos = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* disk = bytes + pos;
        DiskImage& image = set->images[k];
        memcpy(image.name, disk, 16);
        image.name[16] = 0;
        image.writeProtected = disk[0x1A] != 0;
        image.media = disk[0x1B] == 0x10 ? 3 : disk[0x1B] == 0x20 ? 4 : 2;
        image.sides = 2;
        image.cylinders = kDiskMaxCylinders;
        image.maxSectors = kDiskMaxSectors;
        image.maxTrackBytes = kMaxTrackBytes;
        for (uint32_t i = 0; i < kTrackEntries; ++i) {
            const uint32_t offset = get32(disk + 0x20 + 4 * i);
            if (offset == 0) continue;
            // Checked above: only its slots' bytes are wanted now.
            DiskError error;
            uint64_t slots = 0;
            const uint32_t count16 = checkTrack(disk, get32(disk + 0x1C), offset, &error, &slots);
            DiskTrack* track = diskTrackMake(&image, i & 1, i / 2, static_cast<uint32_t>(slots));
            if (!track) {
                diskSetFree(set);
                result->error = DiskError::noMemory;
                return nullptr;
            }
            uint32_t at = offset;
            for (uint32_t s = 0; s < count16; ++s) {
                const uint8_t* h = disk + at;
                DiskSector& sector = track->sectors[track->count++];
                sector.c = h[0];
                sector.h = h[1];
                sector.r = h[2];
                sector.n = h[3];
                sector.density = h[6];
                sector.deleted = h[7];
                sector.status = h[8];
                sector.size = static_cast<uint32_t>(slotSize(h[3]));
                sector.offset = track->used;
                const uint32_t stored = get16(h + 14);
                memset(trackData(track) + sector.offset, 0, sector.size);
                memcpy(trackData(track) + sector.offset, h + kSectorHeader, stored);
                track->used += sector.size;
                at += kSectorHeader + stored;
            }
        }
        pos += get32(disk + 0x1C);
    }
    return set;
}

// Whether every track of an image fits the format; the first that does not
// refuses the save (*unfit: its number, cylinder x 2 + side).
bool fits(const DiskImage& image, uint32_t* unfit) {
    for (uint32_t side = 0; side < image.sides && side < kDiskMaxSides; ++side) {
        for (uint32_t cyl = 0; cyl < image.cylinders && cyl < kDiskMaxCylinders; ++cyl) {
            const DiskTrack* track = image.tracks[side][cyl];
            if (!track) continue;
            uint64_t bytes = 0;
            for (uint32_t s = 0; s < track->count; ++s) bytes += track->sectors[s].size;
            if (track->count > kDiskMaxSectors || bytes > kMaxTrackBytes) {
                *unfit = cyl * 2 + side;
                return false;
            }
        }
    }
    return true;
}

uint32_t imageBytes(const DiskImage& image) {
    uint32_t bytes = kHeader;
    for (uint32_t i = 0; i < kTrackEntries; ++i) {
        const DiskTrack* track = (i & 1) < image.sides ? image.tracks[i & 1][i / 2] : nullptr;
        if (!track) continue;
        for (uint32_t s = 0; s < track->count; ++s) bytes += kSectorHeader + track->sectors[s].size;
    }
    return bytes;
}

uint8_t* save(const DiskSet* set, uint32_t* length, DiskSaveResult* result) {
    *result = DiskSaveResult{};
    uint64_t total = 0;
    for (uint32_t k = 0; k < set->count; ++k) {
        if (!fits(set->images[k], &result->track)) {
            result->error = DiskSaveError::unfit;
            result->image = k + 1;
            return nullptr;
        }
        total += imageBytes(set->images[k]);
    }
    uint8_t* out = total > 0x7FFFFFFF ? nullptr : static_cast<uint8_t*>(host->memAllocZero(static_cast<uint32_t>(total)));
    if (!out) {
        result->error = DiskSaveError::noMemory;
        return nullptr;
    }
    uint8_t* disk = out;
    for (uint32_t k = 0; k < set->count; ++k) {
        const DiskImage& image = set->images[k];
        memcpy(disk, image.name, strnlen(image.name, 16));
        disk[0x1A] = image.writeProtected ? 0x10 : 0x00;
        disk[0x1B] = image.media == 3 ? 0x10 : image.media == 4 ? 0x20 : 0x00;
        uint32_t at = kHeader;
        for (uint32_t i = 0; i < kTrackEntries; ++i) {
            DiskTrack* track = (i & 1) < image.sides ? image.tracks[i & 1][i / 2] : nullptr;
            if (!track || track->count == 0) continue;
            put32(disk + 0x20 + 4 * i, at);
            for (uint32_t s = 0; s < track->count; ++s) {
                const DiskSector& sector = track->sectors[s];
                uint8_t* h = disk + at;
                h[0] = sector.c;
                h[1] = sector.h;
                h[2] = sector.r;
                h[3] = sector.n;
                put16(h + 4, track->count);
                h[6] = sector.density;
                h[7] = sector.deleted;
                h[8] = sector.status;
                put16(h + 14, sector.size);
                memcpy(h + kSectorHeader, trackData(track) + sector.offset, sector.size);
                at += kSectorHeader + sector.size;
            }
        }
        put32(disk + 0x1C, at);
        disk += at;
    }
    *length = static_cast<uint32_t>(total);
    return out;
}

uint8_t* blank(uint32_t count, uint32_t* length) {
    if (count == 0 || count > kMaxImages) return nullptr;
    uint8_t* out = static_cast<uint8_t*>(host->memAllocZero(count * kHeader));
    if (!out) return nullptr;
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t* disk = out + k * kHeader;
        char name[17] = "DISK";
        uint32_t n = k + 1, digits = 0;
        char reversed[4];
        do {
            reversed[digits++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n);
        for (uint32_t d = 0; d < digits; ++d) name[4 + d] = reversed[digits - 1 - d];
        memcpy(disk, name, 4 + digits);
        put32(disk + 0x1C, kHeader);
    }
    *length = count * kHeader;
    return out;
}

}  // namespace

const DiskFormat kD88Format = {u"d88", load, save, blank};

}  // namespace media
