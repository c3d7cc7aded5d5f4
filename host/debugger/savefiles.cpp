#include "savefiles.h"

#include <cstring>

#include "disasmlist.h"
#include "debugreads.h"
#include "format.h"
#include "platform.h"
#include "text.h"

namespace nk {

bool saveRangeValid(uint32_t start, uint32_t end, uint32_t first, uint32_t last) {
    return first <= start && start <= end && end <= last;
}

uint64_t saveByteCount(uint32_t start, uint32_t end) { return end < start ? 0 : uint64_t{end} - start + 1; }

// ReplacingFile -----------------------------------------------------------------

ReplacingFile::~ReplacingFile() { abandon(); }

bool ReplacingFile::open(const char16_t* path) {
    abandon();
    failed_ = false;
    if (!path || !path[0] || !textCopy(path_, NKMOD_PATH_UNITS, path)) return false;
    formatText(temp_, NKMOD_PATH_UNITS + 8, u"%s.tmp~", path_);
    if (fileOpen(&file_, temp_, NKFILE_CREATE | NKFILE_WRITE) != 0) {
        file_ = nullptr;
        return false;
    }
    return true;
}

bool ReplacingFile::write(const void* bytes, uint32_t count) {
    if (!file_ || failed_) return false;
    if (count > 0 && fileWrite(file_, bytes, static_cast<int32_t>(count)) != 0) failed_ = true;
    return !failed_;
}

bool ReplacingFile::commit() {
    if (!file_) return false;
    bool ok = !failed_ && fileFlush(file_) == 0;
    ok = fileClose(file_) == 0 && ok;
    file_ = nullptr;
    ok = ok && replaceFile(temp_, path_) == 0;
    if (!ok) removeFile(temp_);
    temp_[0] = 0;
    return ok;
}

void ReplacingFile::abandon() {
    if (!file_) return;
    fileClose(file_);
    file_ = nullptr;
    removeFile(temp_);
    temp_[0] = 0;
}

// UTF-8 -------------------------------------------------------------------------

size_t encodeUtf8(const char16_t* text, char* out) {
    auto* o = reinterpret_cast<uint8_t*>(out);
    size_t n = 0;
    for (size_t i = 0; text[i]; ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD; // half a pair: the text stays readable
        }
        if (code < 0x80) {
            o[n++] = static_cast<uint8_t>(code);
        } else if (code < 0x800) {
            o[n++] = static_cast<uint8_t>(0xC0 | (code >> 6));
            o[n++] = static_cast<uint8_t>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            o[n++] = static_cast<uint8_t>(0xE0 | (code >> 12));
            o[n++] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
            o[n++] = static_cast<uint8_t>(0x80 | (code & 0x3F));
        } else {
            o[n++] = static_cast<uint8_t>(0xF0 | (code >> 18));
            o[n++] = static_cast<uint8_t>(0x80 | ((code >> 12) & 0x3F));
            o[n++] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
            o[n++] = static_cast<uint8_t>(0x80 | (code & 0x3F));
        }
    }
    return n;
}

bool Utf8LineWriter::put(const char* bytes, uint32_t count) {
    if (failed_) return false;
    if (used_ + count > sizeof buffer_ && !flush()) return false;
    if (count > sizeof buffer_) {
        failed_ = !file_.write(bytes, count);
        return !failed_;
    }
    std::memcpy(buffer_ + used_, bytes, count);
    used_ += count;
    return true;
}

bool Utf8LineWriter::line(const char16_t* text) {
    // A line of the listing is short (a disassembly or source line); one
    // longer than this is written in pieces.
    char bytes[4 * 256 + 2];
    char16_t piece[257];
    size_t at = 0;
    const size_t units = textLength(text);
    do {
        size_t n = units - at < 256 ? units - at : 256;
        // A pair is never split between two pieces.
        if (n == 256 && text[at + n - 1] >= 0xD800 && text[at + n - 1] <= 0xDBFF) --n;
        std::memcpy(piece, text + at, n * sizeof(char16_t));
        piece[n] = 0;
        at += n;
        if (!put(bytes, static_cast<uint32_t>(encodeUtf8(piece, bytes)))) return false;
    } while (at < units);
    return put("\r\n", 2);
}

bool Utf8LineWriter::flush() {
    if (failed_) return false;
    if (used_ > 0) failed_ = !file_.write(buffer_, used_);
    used_ = 0;
    return !failed_;
}

// Listings and memory -------------------------------------------------------------

namespace {

void sourceRow(const ListingSource& source, const NKMOD_SRCLINE* line, char16_t* out, size_t capacity) {
    SourceFileItem* entry = nullptr;
    for (uint32_t i = 0; source.files && i < source.fileCount; ++i) {
        if (source.files[i].file == line->file) {
            entry = &source.files[i];
            break;
        }
    }
    if (entry && line->line > 0 && ensureLineCache(entry) && static_cast<uint32_t>(line->line) <= entry->lineCount) {
        formatText(out, capacity, u"%d: %s", line->line, entry->lines[line->line - 1]);
    } else {
        formatText(out, capacity, u"%d:", line->line);
    }
}

}  // namespace

bool writeListing(const ListingSource& source, uint32_t start, uint32_t end, Utf8LineWriter& out) {
    NKMOD_CPUCTRL* cpu = source.cpu;
    if (!cpu || !cpu->disassemble) return true;
    NKMOD_DEBUGINFO* info = source.debugInfo;
    // A source line's whole text, however long: the row is cut only here.
    static constexpr size_t kRowUnits = 4096;
    char16_t* row = static_cast<char16_t*>(memAlloc(kRowUnits * sizeof(char16_t)));
    if (!row) return false;
    char16_t text[NKMOD_DISASM_UNITS];
    uint32_t address = start;
    DebugReads look; // what is saved is read as the views read it
    text[0] = 0;
    uint32_t length = cpu->disassemble(cpu, address, text, info);
    bool ok = true;
    while (ok && length != 0) {
        text[NKMOD_DISASM_UNITS - 1] = 0;
        const NKMOD_SRCLINE* line = info && info->findLine ? info->findLine(info, address) : nullptr;
        if (line && line->address == address) {
            sourceRow(source, line, row, kRowUnits);
            ok = out.line(row);
        }
        ok = ok && out.line(text);
        const uint32_t next = address + length;
        if (next < address || next > end) break;
        address = next;
        text[0] = 0;
        length = cpu->disassemble(cpu, address, text, info);
    }
    memFree(row);
    return ok;
}

bool writeMemoryRange(NKMOD_MEMORYCTRL* memory, uint32_t address, uint64_t count, ReplacingFile& out) {
    if (!memory || !memory->readMemory) return count == 0;
    DebugReads look;
    uint8_t buffer[1024];
    uint32_t used = 0;
    for (uint64_t i = 0; i < count; ++i) {
        buffer[used++] = static_cast<uint8_t>(memory->readMemory(memory, static_cast<uint32_t>(address + i)));
        if (used == sizeof buffer) {
            if (!out.write(buffer, used)) return false;
            used = 0;
        }
    }
    return used == 0 || out.write(buffer, used);
}

SaveResult saveListingFile(const char16_t* path, const ListingSource& source, uint32_t start, uint32_t end) {
    ReplacingFile file;
    if (!file.open(path)) return SaveResult::openFailed;
    bool ok;
    {
        Utf8LineWriter writer(file);
        ok = writeListing(source, start, end, writer) && writer.flush();
    }
    return ok && file.commit() ? SaveResult::saved : SaveResult::writeFailed;
}

SaveResult saveMemoryFile(const char16_t* path, NKMOD_MEMORYCTRL* memory, uint32_t address, uint64_t count) {
    ReplacingFile file;
    if (!file.open(path)) return SaveResult::openFailed;
    const bool ok = writeMemoryRange(memory, address, count, file);
    return ok && file.commit() ? SaveResult::saved : SaveResult::writeFailed;
}

}  // namespace nk
