// The disk model: sets, images and tracks in memory.
#include "diskimage.h"

#include <string.h>

#include "mediacommon.h"

namespace media {

const DiskFormat* diskFormatFor(const char16_t* path) {
    const char16_t* extension = path ? host->fileExtension(path) : nullptr;
    if (!extension) return nullptr;
    if (sameTextNoCase(extension, u"d88") || sameTextNoCase(extension, u"d77")) return &kD88Format;
    if (sameTextNoCase(extension, u"sf7")) return &kSf7000Format;
    return nullptr;
}

DiskSet* diskSetCreate(const DiskFormat* format, uint32_t count) {
    DiskSet* set = static_cast<DiskSet*>(host->memAllocZero(sizeof(DiskSet)));
    if (!set) return nullptr;
    set->format = format;
    if (count) {
        const uint64_t bytes = uint64_t{count} * sizeof(DiskImage);
        set->images = bytes > 0x7FFFFFFF ? nullptr : static_cast<DiskImage*>(host->memAllocZero(static_cast<uint32_t>(bytes)));
        if (!set->images) {
            host->memFree(set);
            return nullptr;
        }
    }
    set->count = count;
    return set;
}

void diskSetFree(DiskSet* set) {
    if (!set) return;
    for (uint32_t k = 0; k < set->count; ++k) {
        for (auto& side : set->images[k].tracks) {
            for (DiskTrack*& track : side) {
                if (track) host->memFree(track);
                track = nullptr;
            }
        }
    }
    if (set->images) host->memFree(set->images);
    host->memFree(set);
}

namespace {

DiskTrack** trackSlot(DiskImage* image, uint32_t side, uint32_t cylinder) {
    if (side >= image->sides || side >= kDiskMaxSides || cylinder >= image->cylinders || cylinder >= kDiskMaxCylinders) {
        return nullptr;
    }
    return &image->tracks[side][cylinder];
}

DiskTrack* newTrack(uint32_t capacity) {
    DiskTrack* track = static_cast<DiskTrack*>(host->memAllocZero(static_cast<uint32_t>(diskTrackBytes(capacity))));
    if (track) track->capacity = capacity;
    return track;
}

}  // namespace

DiskTrack* diskTrackMake(DiskImage* image, uint32_t side, uint32_t cylinder, uint32_t capacity) {
    DiskTrack** slot = trackSlot(image, side, cylinder);
    if (!slot || *slot || capacity > image->maxTrackBytes) return nullptr;
    *slot = newTrack(capacity);
    return *slot;
}

DiskTrack* diskTrackRenew(DiskImage* image, uint32_t side, uint32_t cylinder) {
    DiskTrack** slot = trackSlot(image, side, cylinder);
    if (!slot) return nullptr;
    if (*slot && (*slot)->capacity == image->maxTrackBytes) {
        (*slot)->count = 0;
        (*slot)->used = 0;
        return *slot;
    }
    DiskTrack* track = newTrack(image->maxTrackBytes);
    if (!track) return nullptr;
    if (*slot) host->memFree(*slot);
    *slot = track;
    return track;
}

DiskFileStamp diskFileStamp(const void* bytes, uint32_t length) {
    DiskFileStamp stamp;
    stamp.size = length;
    stamp.crc = length ? host->crc32(bytes, static_cast<int32_t>(length)) : 0;
    stamp.known = true;
    return stamp;
}

bool diskFileChanged(const char16_t* path, const DiskFileStamp& stamp) {
    if (!stamp.known) return false;
    NKMOD_FILESTAT stat{};
    if (host->fileStat(path, &stat) != 0 || (stat.flags & NKFILE_DIRECTORY) || stat.size != stamp.size) return true;
    if (stamp.size == 0) return false;
    void* bytes = nullptr;
    uint32_t length = 0;
    if (host->readFile(path, &bytes, &length) != 0) return true;
    const DiskFileStamp now = diskFileStamp(bytes, length);
    host->memFree(bytes);
    return now.size != stamp.size || now.crc != stamp.crc;
}

int32_t diskSetSave(const DiskSet* set, const DiskFormat* format, const char16_t* path, DiskSaveResult* result,
                    DiskFileStamp* stamp) {
    uint32_t length = 0;
    uint8_t* bytes = format->save(set, &length, result);
    if (!bytes) return NKRESULT_FAILED;
    const int32_t rc = host->writeFile(path, bytes, static_cast<int32_t>(length));
    if (rc == 0) *stamp = diskFileStamp(bytes, length);
    host->memFree(bytes);
    if (rc != 0) {
        result->error = DiskSaveError::write;
        return NKRESULT_FAILED;
    }
    return NKRESULT_OK;
}

}  // namespace media
