#include "disasmlist.h"

#include <cstring>

#include "format.h"
#include "platform.h"
#include "settings.h"

namespace nk {

bool ensureLineCache(SourceFileItem* entry) {
    if (!entry) return false;
    if (entry->lines) return true;
    if (entry->flags & kSourceLoadFailed) return false;
    TextViewLine* lines = nullptr;
    uint32_t count = 0;
    if (loadTextLines(entry->path, &lines, &count) != kHrOk) {
        entry->flags |= kSourceLoadFailed;
        return false;
    }
    // The cache is one block of line pointers followed by the text.
    size_t units = 0;
    for (uint32_t i = 0; i < count; ++i) {
        size_t n = 0;
        while (lines[i].text[n]) ++n;
        units += n + 1;
    }
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(const char16_t*) + units * sizeof(char16_t);
    void* block = bytes <= 0xFFFFFFFFu ? memAlloc(static_cast<uint32_t>(bytes)) : nullptr;
    if (!block) {
        memFree(lines);
        entry->flags |= kSourceLoadFailed;
        return false;
    }
    auto* pointers = static_cast<const char16_t**>(block);
    auto* text = reinterpret_cast<char16_t*>(pointers + count);
    for (uint32_t i = 0; i < count; ++i) {
        size_t n = 0;
        while (lines[i].text[n]) ++n;
        std::memcpy(text, lines[i].text, (n + 1) * sizeof(char16_t));
        pointers[i] = text;
        text += n + 1;
    }
    memFree(lines);
    entry->lines = pointers;
    entry->lineCount = count;
    return true;
}

uint32_t disasmRowFlags(const BreakpointStore* store, uint32_t address) {
    const DebugBreakpoint* record = store ? store->find(address) : nullptr;
    if (!record) return kLineCode;
    return kLineCode | (record->enabled ? kLineEnabledMark : kLineDisabledMark);
}

namespace {

void sourceRowText(const DisasmContext& context, const NKMOD_SRCLINE* line, char16_t* out) {
    SourceFileItem* entry = nullptr;
    for (uint32_t i = 0; context.files && i < context.fileCount; ++i) {
        if (context.files[i].file == line->file) {
            entry = &context.files[i];
            break;
        }
    }
    if (entry && line->line > 0 && ensureLineCache(entry) && static_cast<uint32_t>(line->line) <= entry->lineCount) {
        formatText(out, kDisasmTextUnits, u"%d: %s", line->line, entry->lines[line->line - 1]);
    } else {
        formatText(out, kDisasmTextUnits, u"%d:", line->line);
    }
}

}  // namespace

uint32_t buildDisassembly(uint32_t start, const DisasmContext& context, TextViewLine* rows,
                          char16_t (*texts)[kDisasmTextUnits], int32_t* pcRow) {
    *pcRow = -1;
    NKMOD_CPUCTRL* cpu = context.cpu;
    if (!cpu) return 0;
    NKMOD_DEBUGINFO* info = context.debugInfo;
    uint32_t c = start;
    uint32_t i = 0;
    while (i < kDisasmRows) {
        const uint32_t a = cpu->maskAddress(cpu, c);
        const NKMOD_SRCLINE* line = info && info->findLine ? info->findLine(info, a) : nullptr;
        if (line && line->address == a) {
            sourceRowText(context, line, texts[i]);
            rows[i] = TextViewLine{kLineSecondary, texts[i], a};
            if (++i == kDisasmRows) break;
        }
        texts[i][0] = 0;
        const uint32_t length = cpu->disassemble(cpu, a, texts[i], info);
        if (length == 0) break;
        // A disassembler's line is ended within its buffer whatever it wrote.
        texts[i][kDisasmTextUnits - 1] = 0;
        rows[i] = TextViewLine{disasmRowFlags(context.store, a), texts[i], a};
        if (a == context.pc && *pcRow < 0) *pcRow = static_cast<int32_t>(i);
        ++i;
        c = a + length;
    }
    return i;
}

int32_t findInstructionRow(const TextViewLine* rows, uint32_t count, uint32_t address) {
    for (uint32_t i = 0; i < count; ++i) {
        if (rows[i].tag != address) continue;
        if (!(rows[i].flags & kLineSecondary)) return static_cast<int32_t>(i);
        return i + 1 < count ? static_cast<int32_t>(i + 1) : -1;
    }
    return -1;
}

int32_t rowToShow(const TextViewLine* rows, uint32_t count, int32_t target, int32_t top) {
    if (count == 0) return 0;
    if (target < 0) return 0;
    if (target > 0 && target <= top && static_cast<uint32_t>(target) < count &&
        rows[target - 1].tag == rows[target].tag) {
        --target;
    }
    const int32_t last = static_cast<int32_t>(count - 1);
    return target > last ? last : target;
}

}  // namespace nk
