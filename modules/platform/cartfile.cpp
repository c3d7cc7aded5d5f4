// Cartridge files for the file slots.
#include "cartfile.h"

#include "messages.h"
#include "platformcommon.h"

namespace platform {

void cartFileFree(CartFile* file) {
    if (file->data) host->memFree(file->data);
    file->data = nullptr;
    file->size = 0;
    file->flags = 0;
    file->path[0] = 0;
    file->member[0] = 0;
}

int32_t cartFileRead(CartFile* file, const NKMOD_LOADREQUEST* request, const char16_t* zipExtensions,
                     const NKMOD_LANGTABLE* strings, uint32_t tooLarge) {
    cartFileFree(file);
    if (!request || !request->path || !request->path[0]) return NKRESULT_BADARG;
    const bool zip = sameTextNoCase(host->fileExtension(request->path), u"zip");
    void* data = nullptr;
    uint32_t size = 0;
    int32_t result;
    if (zip) {
        // A member larger than the slot takes is refused by the size its
        // archive declares, before a byte of it is inflated: an archive of a
        // few hundred kilobytes may declare hundreds of megabytes. The read
        // then takes the declared bytes and no more.
        if (request->maxSize != 0) {
            NKMOD_ZIP* archive = host->zipOpen(request->path);
            NKMOD_ZIPENTRY entry{};
            const bool over = archive && host->zipFirst(archive, zipExtensions, &entry) == 0 &&
                              entry.size > request->maxSize;
            if (archive) host->zipClose(archive);
            if (over) {
                host->logMessage(strings, kMsgMemberOverSlot, request->path, entry.name,
                                 static_cast<int32_t>(entry.size));
                return NKRESULT_BADARG;
            }
        }
        result = host->zipLoadFile(request->path, zipExtensions, file->member, &data, &size);
    } else {
        // A file larger than the slot takes is not read at all.
        NKMOD_FILESTAT stat{};
        if (request->maxSize != 0 && host->fileStat(request->path, &stat) == 0 && !(stat.flags & NKFILE_DIRECTORY) &&
            stat.size > request->maxSize) {
            host->logMessage(strings, tooLarge, request->path, static_cast<int32_t>(stat.size),
                             static_cast<int32_t>(request->maxSize));
            return NKRESULT_BADARG;
        }
        result = host->readFile(request->path, &data, &size);
    }
    if (result != 0 || !data) {
        if (data) host->memFree(data);
        file->member[0] = 0;
        host->logMessage(strings, kMsgNotRead, request->path);
        return result == NKRESULT_NOMEMORY ? NKRESULT_NOMEMORY : NKRESULT_FAILED;
    }
    if (request->maxSize != 0 && size > request->maxSize) {
        host->memFree(data);
        host->logMessage(strings, tooLarge, request->path, static_cast<int32_t>(size),
                         static_cast<int32_t>(request->maxSize));
        return NKRESULT_BADARG;
    }
    file->data = static_cast<uint8_t*>(data);
    file->size = size;
    file->flags = static_cast<uint16_t>(NKPROGRAM_LOADED | (zip ? NKPROGRAM_ZIP : 0));
    copyText(file->path, sizeof file->path / sizeof file->path[0], request->path);
    return NKRESULT_OK;
}

int32_t cartFileGetData(const CartFile* file, NKMOD_PROGRAM* program) {
    if (!program) return NKRESULT_BADARG;
    if (!file->data) return NKRESULT_UNSUPPORTED;
    program->flags = file->flags;
    program->version = 1;
    program->path = file->path;
    // What a machine makes of a file goes by the name of what it holds.
    program->name = host->fileNamePart(file->member[0] ? file->member : file->path);
    program->extension = host->fileExtension(program->name);
    program->data = file->data;
    program->size = file->size;
    program->debugInfo = nullptr;
    return NKRESULT_OK;
}

}  // namespace platform
