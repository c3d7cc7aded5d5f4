// What the save dialog writes, without the window system: the ranges it
// accepts, a disassembly listing as UTF-8 text with the program's source
// lines between the instructions, and a range of a memory space as raw
// bytes. Files are written beside their final place and renamed over it
// only once complete, so a failed save never leaves half a file where an
// older one was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileslots.h"
#include "nkmod.h"

namespace nk {

// A range [start, end] that lies inside [first, last]; compared unsigned,
// so addresses from 0x80000000 up count as the large numbers they are.
bool saveRangeValid(uint32_t start, uint32_t end, uint32_t first, uint32_t last);
// Its bytes: end - start + 1, up to 2^32 (0 when end lies below start).
uint64_t saveByteCount(uint32_t start, uint32_t end);

// A file written under a temporary name beside path and renamed over path
// by commit. Destroying it without commit removes the temporary file.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // False when the temporary file cannot be made.
    bool open(const char16_t* path);
    // False once any write failed (later writes do nothing).
    bool write(const void* bytes, uint32_t count);
    // Puts the file in place: false when a write, the close or the rename
    // failed (the temporary file is gone then and the old file untouched).
    bool commit();
    void abandon();

private:
    NKMOD_FILE file_ = nullptr;
    bool failed_ = false;
    char16_t path_[NKMOD_PATH_UNITS] = {};
    char16_t temp_[NKMOD_PATH_UNITS + 8] = {};
};

// Lines of UTF-16 text as UTF-8 with CR LF ends (a lone surrogate becomes
// U+FFFD), buffered on the way to a file.
class Utf8LineWriter {
public:
    explicit Utf8LineWriter(ReplacingFile& file) : file_(file) {}
    ~Utf8LineWriter() { flush(); }
    bool line(const char16_t* text);
    bool flush();

private:
    bool put(const char* bytes, uint32_t count);
    ReplacingFile& file_;
    char buffer_[8192];
    uint32_t used_ = 0;
    bool failed_ = false;
};

// The UTF-8 bytes of text (up to its terminator) into out, which holds at
// least 3 bytes per unit; the number of bytes.
size_t encodeUtf8(const char16_t* text, char* out);

struct ListingSource {
    NKMOD_CPUCTRL* cpu;
    NKMOD_DEBUGINFO* debugInfo; // may be null
    SourceFileItem* files;      // line caches are loaded on first use
    uint32_t fileCount;
};

// The listing of [start, end]: before each instruction at which a source
// line begins, "line: text" (or "line:" when the file cannot be read or
// has no such line), then the instruction as the CPU's disassembler writes
// it. Ends after end, when the next address wraps, or when the disassembler
// answers 0. False when writing failed.
bool writeListing(const ListingSource& source, uint32_t start, uint32_t end, Utf8LineWriter& out);

// count bytes of a memory interface from address on, in address order.
// False when writing failed.
bool writeMemoryRange(NKMOD_MEMORYCTRL* memory, uint32_t address, uint64_t count, ReplacingFile& out);

// The whole save of one file.
enum class SaveResult { saved, openFailed, writeFailed };
SaveResult saveListingFile(const char16_t* path, const ListingSource& source, uint32_t start, uint32_t end);
SaveResult saveMemoryFile(const char16_t* path, NKMOD_MEMORYCTRL* memory, uint32_t address, uint64_t count);

}  // namespace nk
