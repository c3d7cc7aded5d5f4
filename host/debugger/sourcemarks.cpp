#include "sourcemarks.h"

#include "disasmlist.h"

namespace nk {

void markCodeLines(const NKMOD_SRCFILE* file, TextViewLine* lines, uint32_t count) {
    if (!file || !file->lines) return;
    for (uint32_t i = 0; i < file->lineCount; ++i) {
        const NKMOD_SRCLINE& record = file->lines[i];
        if (i > 0 && record.address == file->lines[i - 1].address) continue;
        if (record.line < 1 || static_cast<uint32_t>(record.line) > count) continue;
        TextViewLine& line = lines[record.line - 1];
        line.flags |= kLineCode;
        line.tag = reinterpret_cast<uintptr_t>(&record);
    }
}

void markSourceBreakpoints(const NKMOD_SRCFILE* file, const BreakpointStore* store, TextViewLine* lines,
                           uint32_t count) {
    if (!file || !file->lines) return;
    for (uint32_t i = 0; i < file->lineCount; ++i) {
        const NKMOD_SRCLINE& record = file->lines[i];
        if (record.line < 1 || static_cast<uint32_t>(record.line) > count) continue;
        TextViewLine& line = lines[record.line - 1];
        if (!(line.flags & kLineCode)) continue;
        line.flags = (line.flags & ~kLineMarks) | (disasmRowFlags(store, record.address) & kLineMarks);
    }
}

int32_t findLineOfAddress(const TextViewLine* lines, uint32_t count, uint32_t address) {
    for (uint32_t i = 0; i < count; ++i) {
        const NKMOD_SRCLINE* record = lineRecord(lines[i]);
        if (record && record->address == address) return static_cast<int32_t>(i);
    }
    return -1;
}

}  // namespace nk
