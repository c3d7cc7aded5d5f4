// What the disk-image harnesses check of a disk set the drive took: every
// track inside its image's limits, every sector's slot inside its track's
// buffer, and a save that loads again into the same bytes.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "diskimage.h"
#include "testhost/nkfuzzhost.h"

namespace media::fuzz {

inline void checkSet(const DiskSet* set) {
    FUZZ_CHECK(set->count > 0 && set->count <= 255);
    for (uint32_t k = 0; k < set->count; ++k) {
        const DiskImage& image = set->images[k];
        FUZZ_CHECK(image.sides >= 1 && image.sides <= kDiskMaxSides);
        FUZZ_CHECK(image.cylinders <= kDiskMaxCylinders);
        for (uint32_t side = 0; side < kDiskMaxSides; ++side) {
            for (uint32_t cyl = 0; cyl < kDiskMaxCylinders; ++cyl) {
                const DiskTrack* track = image.tracks[side][cyl];
                if (!track) continue;
                FUZZ_CHECK(side < image.sides && cyl < image.cylinders);
                FUZZ_CHECK(track->count <= image.maxSectors && track->used <= track->capacity &&
                           track->capacity <= image.maxTrackBytes);
                for (uint32_t s = 0; s < track->count; ++s) {
                    const DiskSector& sector = track->sectors[s];
                    FUZZ_CHECK(uint64_t{sector.offset} + sector.size <= track->used);
                    FUZZ_CHECK(sector.size == 128u << (sector.n & 31));
                }
            }
        }
    }
}

// Saves the set, loads the save and saves that: the two saves are equal.
inline void checkSaveRoundTrip(const DiskSet* set) {
    DiskSaveResult saved;
    uint32_t length = 0;
    uint8_t* first = set->format->save(set, &length, &saved);
    FUZZ_CHECK(first != nullptr);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[length + 1]);
    std::memcpy(exact.get(), first, length);
    DiskLoadResult loaded;
    DiskSet* again = set->format->load(exact.get(), length, &loaded);
    FUZZ_CHECK(again != nullptr);
    uint32_t length2 = 0;
    uint8_t* second = again->format->save(again, &length2, &saved);
    FUZZ_CHECK(second != nullptr && length2 == length && std::memcmp(first, second, length) == 0);
    nk::fuzz::hostTable()->memFree(first);
    nk::fuzz::hostTable()->memFree(second);
    diskSetFree(again);
}

}  // namespace media::fuzz
