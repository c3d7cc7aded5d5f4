// Whole files in one call, on top of the operating-system layer.

#include "wholefile.h"

#include <atomic>
#include <string>

#include "decode.h"
#include "format.h"
#include "platform.h"

namespace nk {

namespace {

// The largest piece one platform read takes.
constexpr uint32_t kReadChunk = 1u << 30;

int32_t readAll(NKMOD_FILE file, uint8_t* buffer, uint32_t size)
{
    while (size > 0) {
        uint32_t piece = size < kReadChunk ? size : kReadChunk;
        if (fileRead(file, buffer, static_cast<int32_t>(piece)) != 0)
            return -1;
        buffer += piece;
        size -= piece;
    }
    return 0;
}

// Reads a file into a new block with four zero bytes after its contents.
int32_t loadFile(const char16_t* path, uint8_t** buffer, uint32_t* size)
{
    NKMOD_FILE file;
    int32_t rc = fileOpenSharedRead(&file, path);
    if (rc != 0)
        return rc == 1 ? 1 : -1;
    int64_t length = fileSize(file);
    if (length <= 0) {
        fileClose(file);
        return -1;
    }
    // The block holds the contents and four zero bytes in a 32-bit size; a
    // larger file cannot be loaded at all, and is never read in part.
    if (static_cast<uint64_t>(length) > 0xFFFFFFFFull - 4) {
        fileClose(file);
        return -4;
    }
    uint32_t bytes = static_cast<uint32_t>(length);
    auto* block = static_cast<uint8_t*>(memAlloc(bytes + 4));
    if (!block) {
        fileClose(file);
        return -4;
    }
    block[bytes] = block[bytes + 1] = block[bytes + 2] = block[bytes + 3] = 0;
    rc = readAll(file, block, bytes);
    fileClose(file);
    if (rc != 0) {
        memFree(block);
        return -1;
    }
    *buffer = block;
    *size = bytes;
    return 0;
}

}  // namespace

int32_t readFile(const char16_t* path, void** buffer, uint32_t* size)
{
    if (!buffer)
        return -1;
    uint8_t* block = nullptr;
    uint32_t bytes = 0;
    int32_t rc = loadFile(path, &block, &bytes);
    if (rc != 0)
        return rc;
    *buffer = block;
    if (size)
        *size = bytes;
    return 0;
}

int32_t readTextFile(const char16_t* path, int32_t encoding, char16_t** text, int32_t* units, int32_t* lines)
{
    if (!text)
        return -1;
    uint8_t* block = nullptr;
    uint32_t bytes = 0;
    int32_t rc = loadFile(path, &block, &bytes);
    if (rc != 0)
        return rc;
    rc = decodeText(block, bytes, encoding, text, units, lines);
    memFree(block);
    return rc;
}

int32_t createFileBeside(const char16_t* path, NKMOD_FILE* file, std::u16string* created)
{
    if (!path || !path[0] || !file || !created)
        return -1;
    static std::atomic<uint32_t> counter{0};
    const std::u16string target(path);
    const size_t slash = target.rfind(u'/');
    const std::u16string folder = slash == std::u16string::npos ? std::u16string() : target.substr(0, slash + 1);
    if (folder.size() + 2 > NKMOD_PATH_UNITS - 1)
        return -1;
    const size_t room = NKMOD_PATH_UNITS - 1 - folder.size();
    char16_t digits[32];
    int32_t rc = -1;
    for (int attempt = 0; attempt < 64; ++attempt) {
        // "~", the process id and a number of this process: no other writer
        // makes the name, and a file that has it anyway is never reused. A
        // name the folder leaves no room for keeps its end.
        formatText(digits, 32, u"%08x%08x", processId(), counter.fetch_add(1));
        std::u16string name = u"~" + std::u16string(digits) + u".tmp";
        if (name.size() > room)
            name = u"~" + name.substr(name.size() - (room - 1));
        *created = folder + name;
        rc = fileCreateNew(file, created->c_str());
        if (rc != 2)
            return rc == 0 ? 0 : rc == 1 ? 1 : -1;
    }
    return -1;
}

int32_t writeFile(const char16_t* path, const void* buffer, int32_t size)
{
    if (!path || !path[0] || size < 0 || (size > 0 && !buffer))
        return -1;
    // The new contents go to a file beside the old one, which is replaced
    // only once they are complete on disk: a failed write (a full disk, a
    // refused replace) leaves the old file as it was.
    std::u16string temp;
    NKMOD_FILE file;
    int32_t rc = createFileBeside(path, &file, &temp);
    if (rc != 0)
        return rc == 1 ? 1 : -1;
    bool ok = fileWrite(file, buffer, size) == 0;
    ok = ok && fileFlush(file) == 0;
    ok = (fileClose(file) == 0) && ok;
    ok = ok && replaceFile(temp.c_str(), path) == 0;
    if (!ok) {
        removeFile(temp.c_str());
        return -1;
    }
    return 0;
}

int32_t readFileInto(const char16_t* path, void* buffer, int32_t size)
{
    if (size < 0 || (size > 0 && !buffer))
        return -1;
    NKMOD_FILE file;
    int32_t rc = fileOpenSharedRead(&file, path);
    if (rc != 0)
        return rc == 1 ? 1 : -1;
    rc = fileRead(file, buffer, size);
    fileClose(file);
    return rc == 0 ? 0 : -1;
}

}  // namespace nk
