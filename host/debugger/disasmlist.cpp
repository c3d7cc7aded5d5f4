#include "disasmlist.h"

#include <cstring>
#include <new>

#include "debugreads.h"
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

void readInstructions(NKMOD_CPUCTRL* cpu, NKMOD_DEBUGINFO* debugInfo, uint32_t start, DisasmReading* out) {
    out->count = 0;
    out->ended = false;
    if (!cpu) return;
    DebugReads look; // a listing never changes the machine it shows
    uint32_t c = start;
    while (out->count < kDisasmRows) {
        const uint32_t a = cpu->maskAddress(cpu, c);
        char16_t* text = out->texts[out->count];
        text[0] = 0;
        const uint32_t length = cpu->disassemble(cpu, a, text, debugInfo);
        if (length == 0) {
            out->ended = true;
            out->endAddress = a;
            return;
        }
        // A disassembler's line is ended within its buffer whatever it wrote.
        text[kDisasmTextUnits - 1] = 0;
        out->addresses[out->count++] = a;
        c = a + length;
    }
}

uint32_t layOutDisassembly(const DisasmReading& reading, const DisasmContext& context, TextViewLine* rows,
                           char16_t (*texts)[kDisasmTextUnits], int32_t* pcRow) {
    *pcRow = -1;
    NKMOD_DEBUGINFO* info = context.debugInfo;
    // A source row before the instruction at a, when a line starts there;
    // false once the listing is full.
    uint32_t i = 0;
    auto sourceRow = [&](uint32_t a) {
        const NKMOD_SRCLINE* line = info && info->findLine ? info->findLine(info, a) : nullptr;
        if (line && line->address == a) {
            sourceRowText(context, line, texts[i]);
            rows[i] = TextViewLine{kLineSecondary, texts[i], a};
            ++i;
        }
        return i < kDisasmRows;
    };
    for (uint32_t n = 0; n < reading.count; ++n) {
        const uint32_t a = reading.addresses[n];
        if (!sourceRow(a)) return i;
        std::memcpy(texts[i], reading.texts[n], sizeof texts[i]);
        rows[i] = TextViewLine{disasmRowFlags(context.store, a), texts[i], a};
        if (a == context.pc && *pcRow < 0) *pcRow = static_cast<int32_t>(i);
        if (++i == kDisasmRows) return i;
    }
    if (reading.ended) sourceRow(reading.endAddress);
    return i;
}

uint32_t buildDisassembly(uint32_t start, const DisasmContext& context, TextViewLine* rows,
                          char16_t (*texts)[kDisasmTextUnits], int32_t* pcRow) {
    *pcRow = -1;
    auto* reading = new (std::nothrow) DisasmReading;
    if (!reading) return 0;
    readInstructions(context.cpu, context.debugInfo, start, reading);
    const uint32_t count = layOutDisassembly(*reading, context, rows, texts, pcRow);
    delete reading;
    return count;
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
