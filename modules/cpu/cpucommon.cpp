// Helpers shared by the CPU kinds of the cpu module file.
#include "cpucommon.h"

namespace cpu {

const NKMOD_HOST* host = nullptr;

void cpuInitRecord(NKMOD_INFO* record, const char16_t* name, const NKMOD_PORT* ports, uint32_t portCount,
                   NKMOD_CREATE_CPU create) {
    nkmod::initKindRecord(record, name, NKMOD_CATEGORY_CPU, ports, portCount);
    record->create.cpu = create;
}

void cpuInitPins(NKMOD_PIN* pins, int count, const int32_t* modes, const NKMOD_PINCALLBACK* callbacks,
                 const int32_t* levels, void* core) {
    for (int k = 0; k < count; ++k) {
        host->pinInit(&pins[k], modes[k], callbacks[k], levels[k]);
        pins[k].user = reinterpret_cast<uintptr_t>(core);
    }
}

int32_t cpuDebugInterfaceControl(uint32_t code, void* inout, NKMOD_CPUCTRL* cpu, NKMOD_REGISTERCTRL* registers,
                                 NKMOD_MEMORYCTRL* memory) {
    switch (code) {
    case NKCTRL_GETCPUCTRL:
        return handOut(inout, cpu);
    case NKCTRL_GETREGISTERCTRL:
        return handOut(inout, registers);
    case NKCTRL_GETMEMORYCTRL:
        return handOut(inout, memory);
    default:
        return NKRESULT_UNSUPPORTED;
    }
}

void cpuAddressRange16(NKMOD_CPUCTRL*, NKMOD_ADDRRANGE* out) {
    out->bits = 32;
    out->first = 0;
    out->last = 0xFFFF;
}

uint32_t cpuMaskAddress16(NKMOD_CPUCTRL*, uint32_t address) { return address & 0xFFFF; }

int32_t memoryCtrlReserved1(NKMOD_MEMORYCTRL*) { return NKRESULT_BADARG; }

void releaseInstanceDirect(NKMOD_INSTANCE* instance) { host->memFree(instance); }

void releaseInstanceBlock(NKMOD_INSTANCE* instance) {
    host->memFree(reinterpret_cast<char*>(instance) - sizeof(void*));
}

int32_t cpuSetBreakpoint(NKMOD_BPLIST* list, uint32_t* flags, const CpuDebugBits& bits, uint32_t key) {
    const int32_t result = host->smallTreeInsert(list, key, 0);
    if (result == NKRESULT_OK) *flags |= bits.breakpoints;
    return result;
}

int32_t cpuClearBreakpoint(NKMOD_BPLIST* list, uint32_t* flags, const CpuDebugBits& bits, uint32_t key) {
    const int32_t result = host->smallTreeRemove(list, key);
    if (result != NKRESULT_OK) return result;
    if (list->tree.count == 0) *flags &= ~bits.breakpoints;
    return NKRESULT_OK;
}

int32_t cpuAfterInstruction(NKMOD_CLOCKGEN* clock, uint32_t* flags, const CpuDebugBits& bits, uint32_t pc,
                            uint32_t stepOverTarget, const NKMOD_BPLIST* list, uint32_t breakpointKey) {
    const uint32_t f = *flags;
    int32_t code = NKSTOP_NONE;
    if ((f & bits.breakRequest) || ((f & bits.stepOver) && pc == stepOverTarget)) {
        code = NKSTOP_STEP;
    } else if ((f & bits.breakpoints) && host->smallTreeFind(list, breakpointKey, nullptr) == 0) {
        code = NKSTOP_BREAKPOINT;
    }
    if (code == NKSTOP_NONE) return code;
    *flags = f & ~(bits.breakRequest | bits.stepOver);
    if (clock) clock->stop(clock, code);
    return code;
}

namespace {

const uint32_t kNoChanges = 0;

}  // namespace

void cpuPagesAttach(CpuPages* pages, uint64_t argument) {
    pages->direct = reinterpret_cast<NKMOD_BUSDIRECT*>(static_cast<uintptr_t>(argument));
    pages->changes = pages->direct && pages->direct->changes ? pages->direct->changes : &kNoChanges;
    cpuPagesForget(pages);
}

void cpuPagesForget(CpuPages* pages) {
    for (uint32_t k = 0; k < 256; ++k) {
        pages->read[k] = nullptr;
        pages->write[k] = nullptr;
        pages->asked[k] = pages->direct ? 0 : 1;
    }
    // A core that was never wired has no counter yet.
    if (!pages->changes) pages->changes = &kNoChanges;
    pages->seen = *pages->changes;
}

bool cpuPagesAsk(CpuPages* pages, uint32_t address, bool write) {
    const uint32_t page = (address >> 8) & 0xFF;
    pages->asked[page] = 1;
    NKMOD_BUSPAGE out{nullptr, nullptr, 0};
    pages->direct->map(pages->direct, page << 8, &out);
    if (out.length >= 256) {
        pages->read[page] = out.read;
        pages->write[page] = out.write;
    }
    return write ? pages->write[page] != nullptr : pages->read[page] != nullptr;
}

uint32_t cpuSliceLimit(const NKMOD_CLOCKGEN* clock, const NKMOD_EVENT* step) {
    // nkmodClockSliceGoesOn's rule for every number of ticks at once: a step
    // goes on when it ends before the head event, or at its tick with a
    // priority that comes first; with a stop or a call pending none does.
    if (!nkmodClockSliceGoesOn(clock, step->priority, 0)) return 0;
    const NKMOD_EVENT* head = clock->events;
    if (head == nullptr) return kCpuSliceLook;
    const uint32_t delta = head->delta;
    const uint32_t limit = (step->priority < head->priority && delta < UINT32_MAX) ? delta + 1 : delta;
    return limit < kCpuSliceLook ? limit : kCpuSliceLook;
}

namespace {

const char16_t kHexDigits[] = u"0123456789ABCDEF";

}  // namespace

char16_t* formatDisplacement(uint32_t value, char16_t* output) {
    int32_t d = static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
    *output++ = d < 0 ? u'-' : u'+';
    if (d < 0) d = -d;
    TextOut digits{output, 4, 0}; // at most "128" and the terminator
    putDecimal(digits, static_cast<uint32_t>(d));
    return output + digits.length;
}

void putHexDigits(TextOut& out, uint32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.put(kHexDigits[(value >> shift) & 0xF]);
}

void putDecimal(TextOut& out, uint32_t value) {
    char16_t digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) out.put(digits[--count]);
}

void putBytesAt(char16_t* line, size_t column, const uint8_t* bytes, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        line[column + 2 * k] = kHexDigits[bytes[k] >> 4];
        line[column + 2 * k + 1] = kHexDigits[bytes[k] & 0xF];
    }
}

void cpuLogUndefined(UndefinedLog* log, uint32_t address, const char16_t* format, const char16_t* lastLine) {
    const uint32_t known = log->count < kUndefinedReported ? log->count : kUndefinedReported;
    for (uint32_t k = 0; k < known; ++k) {
        if (log->seen[k] == address) return;
    }
    if (log->count < kUndefinedReported) {
        log->seen[log->count++] = address;
        host->logPrintf(format, address);
    } else if (log->count == kUndefinedReported) {
        ++log->count;
        host->logPrintf(lastLine);
    }
}

}  // namespace cpu
