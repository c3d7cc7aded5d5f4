// SF-7000 disk images: a raw dump of one side of 40 tracks, 16 sectors of
// 256 bytes each (C = the track, H = 0, R = 1-16, N = 1), track after track
// and sector 1 first, 163,840 bytes in all.
#include <string.h>

#include "diskimage.h"
#include "mediacommon.h"

namespace media {

namespace {

constexpr uint32_t kTracks = 40;
constexpr uint32_t kSectors = 16;
constexpr uint32_t kSectorBytes = 256;
constexpr uint32_t kTrackBytes = kSectors * kSectorBytes;
constexpr uint32_t kFileBytes = kTracks * kTrackBytes;

DiskSet* load(const uint8_t* bytes, uint32_t length, DiskLoadResult* result) {
    *result = DiskLoadResult{};
    if (length > kFileBytes) {
        result->error = DiskError::tooLarge;
        return nullptr;
    }
    DiskSet* set = diskSetCreate(&kSf7000Format, 1);
    if (!set) {
        result->error = DiskError::noMemory;
        return nullptr;
    }
    DiskImage& image = set->images[0];
    image.media = 2;
    image.sides = 1;
    image.cylinders = kTracks;
    image.maxSectors = kSectors;
    image.maxTrackBytes = kTrackBytes;
    for (uint32_t t = 0; t < kTracks; ++t) {
        DiskTrack* track = diskTrackMake(&image, 0, t, kTrackBytes);
        if (!track) {
            diskSetFree(set);
            result->error = DiskError::noMemory;
            return nullptr;
        }
        const uint32_t start = t * kTrackBytes;
        if (start < length) {
            const uint32_t held = length - start < kTrackBytes ? length - start : kTrackBytes;
            memcpy(trackData(track), bytes + start, held);
        }
        for (uint32_t s = 0; s < kSectors; ++s) {
            DiskSector& sector = track->sectors[s];
            sector.c = static_cast<uint8_t>(t);
            sector.r = static_cast<uint8_t>(s + 1);
            sector.n = 1;
            sector.size = kSectorBytes;
            sector.offset = s * kSectorBytes;
        }
        track->count = kSectors;
        track->used = kTrackBytes;
    }
    return set;
}

// Whether a track is one the raw file gives back as it is: sectors of 256
// bytes with the IDs of their track (C the track, H 0) and distinct R from 1
// to 16, in any order on the track. The file keeps them by R; sectors it
// lacks read 0xFF.
bool fits(const DiskTrack* track, uint32_t t) {
    if (track->count > kSectors) return false;
    uint32_t seen = 0;
    for (uint32_t s = 0; s < track->count; ++s) {
        const DiskSector& sector = track->sectors[s];
        if (sector.n != 1 || sector.size != kSectorBytes || sector.c != t || sector.h != 0 || sector.r < 1 ||
            sector.r > kSectors || (seen & 1u << sector.r)) {
            return false;
        }
        seen |= 1u << sector.r;
    }
    return true;
}

// Each sector goes to its place by R: a track formatted anew in another
// order (interleaved) reads back the same after the next insert.
uint8_t* save(const DiskSet* set, uint32_t* length, DiskSaveResult* result) {
    *result = DiskSaveResult{};
    const DiskImage& image = set->images[0];
    for (uint32_t t = 0; t < kTracks && t < image.cylinders; ++t) {
        const DiskTrack* track = image.tracks[0][t];
        if (track && !fits(track, t)) {
            result->error = DiskSaveError::unfit;
            result->image = 1;
            result->track = t * 2;
            return nullptr;
        }
    }
    uint8_t* out = static_cast<uint8_t*>(host->memAlloc(kFileBytes));
    if (!out) {
        result->error = DiskSaveError::noMemory;
        return nullptr;
    }
    memset(out, 0xFF, kFileBytes);
    for (uint32_t t = 0; t < kTracks && t < image.cylinders; ++t) {
        DiskTrack* track = image.tracks[0][t];
        if (!track) continue;
        for (uint32_t s = 0; s < track->count; ++s) {
            const DiskSector& sector = track->sectors[s];
            memcpy(out + t * kTrackBytes + (sector.r - 1) * kSectorBytes, trackData(track) + sector.offset,
                   kSectorBytes);
        }
    }
    *length = kFileBytes;
    return out;
}

uint8_t* blank(uint32_t, uint32_t* length) {
    uint8_t* out = static_cast<uint8_t*>(host->memAlloc(kFileBytes));
    if (!out) return nullptr;
    memset(out, 0xFF, kFileBytes);
    *length = kFileBytes;
    return out;
}

}  // namespace

const DiskFormat kSf7000Format = {u"sf7", load, save, blank};

}  // namespace media
