// What every CPU kind of the cpu module file shares: the host-services table,
// the common debugger operations, the test after each instruction, the
// release shapes and the bounded text of disassembly lines.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "nkmod.h"
#include "nkmodutil.h"

namespace cpu {

// The host-services table handed to nkmod_getModuleInfo; every host call of
// every kind goes through it.
extern const NKMOD_HOST* host;

using nkmod::blockOf;
using nkmod::handOut;

// The module-info record of a CPU kind: version 10, category 7.
void cpuInitRecord(NKMOD_INFO* record, const char16_t* name, const NKMOD_PORT* ports, uint32_t portCount,
                   NKMOD_CREATE_CPU create);

// Initialises a core's input pins; each one leads back to the core through
// its user word.
void cpuInitPins(NKMOD_PIN* pins, int count, const int32_t* modes, const NKMOD_PINCALLBACK* callbacks,
                 const int32_t* levels, void* core);

// The debugger's three interfaces as every core hands them out (GETCPUCTRL,
// GETREGISTERCTRL, GETMEMORYCTRL); NKRESULT_UNSUPPORTED for any other code,
// so a core's control can end in it.
int32_t cpuDebugInterfaceControl(uint32_t code, void* inout, NKMOD_CPUCTRL* cpu, NKMOD_REGISTERCTRL* registers,
                                 NKMOD_MEMORYCTRL* memory);

// NKMOD_CPUCTRL operations shared by the 16-bit cores.
void cpuAddressRange16(NKMOD_CPUCTRL* cpu, NKMOD_ADDRRANGE* out);
uint32_t cpuMaskAddress16(NKMOD_CPUCTRL* cpu, uint32_t address);
// NKMOD_MEMORYCTRL slot 1, never called by the host.
int32_t memoryCtrlReserved1(NKMOD_MEMORYCTRL* memory);

// Release of shape (b): the instance pointer is the block.
void releaseInstanceDirect(NKMOD_INSTANCE* instance);
// Release of shape (a): the block starts with the owner word just before the instance.
void releaseInstanceBlock(NKMOD_INSTANCE* instance);

// Where a core keeps its three debug flags in its own flag word.
struct CpuDebugBits {
    uint32_t breakRequest;
    uint32_t stepOver;
    uint32_t breakpoints;
};

// setBreakpoint / clearBreakpoint over the core's list and flag word.
int32_t cpuSetBreakpoint(NKMOD_BPLIST* list, uint32_t* flags, const CpuDebugBits& bits, uint32_t key);
int32_t cpuClearBreakpoint(NKMOD_BPLIST* list, uint32_t* flags, const CpuDebugBits& bits, uint32_t key);

// The breakpoint key of a step that idles (a HALT, an IDLE and the steps
// repeating it until an interrupt): no core keys a breakpoint so, for the
// program counter stays where a breakpoint already stopped the run that
// reached it, and each later run must go on until the core leaves it.
constexpr uint32_t kIdleBreakpointKey = 0xFFFFFFFFu;

// The test after an instruction, for a core that has at least one debug flag
// set: a break request or the step-over target stops with NKSTOP_STEP, else a
// breakpoint under breakpointKey (the next instruction's address as the core
// keys its breakpoints) stops with NKSTOP_BREAKPOINT. Both one-shot flags are
// cleared by either stop. Returns the stop code, NKSTOP_NONE for none.
int32_t cpuAfterInstruction(NKMOD_CLOCKGEN* clock, uint32_t* flags, const CpuDebugBits& bits, uint32_t pc,
                            uint32_t stepOverTarget, const NKMOD_BPLIST* list, uint32_t breakpointKey);

// ---------------------------------------------------------------------------
// Plain memory in place, slices
// ---------------------------------------------------------------------------

// The pages of a 16-bit bus whose bytes a core reaches in place: the bus's
// direct access (NKMOD_BUSDIRECT, handed over with NKCTRL_SETADDRESSBUS)
// tells per 256-byte page whether it is plain memory; such a page's base
// pointer is kept, and every other page goes through the bus's calls, as
// does everything on a bus without direct access. A page is asked about when
// it is first used; all are forgotten when the providers' change counter
// moves (a bank switched), which the core looks at when a slice starts and
// after every bus call (the call may have been the switch).
struct CpuPages {
    const uint8_t* read[256];  // page base, or null: through the bus (or not asked yet)
    uint8_t* write[256];
    uint8_t asked[256];        // 1 once the page is known
    NKMOD_BUSDIRECT* direct;   // null: no direct access
    const uint32_t* changes;
    uint32_t seen;
};

// Takes the direct access that came with a bus (the argument of
// NKCTRL_SETADDRESSBUS; 0 for none) and forgets every page.
void cpuPagesAttach(CpuPages* pages, uint64_t argument);
// Forgets every page.
void cpuPagesForget(CpuPages* pages);
// Asks about the page of the address (not asked yet): true when it turned
// out to be plain memory for the access asked (reads, or writes).
bool cpuPagesAsk(CpuPages* pages, uint32_t address, bool write);

// Forgets the pages when a provider changed what it reported.
[[gnu::always_inline]] inline void cpuPagesFollow(CpuPages* pages) {
    if (*pages->changes != pages->seen) cpuPagesForget(pages);
}

// A byte read or written through the bus, with the page asked about first;
// the common path (a known page) stays inline in the cores.
inline uint8_t cpuReadSlow(CpuPages* pages, NKMOD_ADDRESSBUS* bus, uint32_t address) {
    if (!pages->asked[(address >> 8) & 0xFF] && cpuPagesAsk(pages, address, false)) {
        return pages->read[(address >> 8) & 0xFF][address & 0xFF];
    }
    const uint8_t value = static_cast<uint8_t>(bus->read(bus, address));
    cpuPagesFollow(pages);
    return value;
}

inline void cpuWriteSlow(CpuPages* pages, NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    if (!pages->asked[(address >> 8) & 0xFF] && cpuPagesAsk(pages, address, true)) {
        pages->write[(address >> 8) & 0xFF][address & 0xFF] = static_cast<uint8_t>(value);
        return;
    }
    bus->write8(bus, address, value & 0xFF);
    cpuPagesFollow(pages);
}

// A slice: whether the core's next step, ticks from now, still runs inside
// the event that is running (see nkmodClockSliceGoesOn); when it does, the
// clock's time has moved on to it. A core runs slices only when its clock
// calls its step event (a direct call, as tests make, is one step).
[[gnu::always_inline]] inline bool cpuSliceGoesOn(NKMOD_CLOCKGEN* clock, const NKMOD_EVENT* step, uint32_t ticks) {
    if (!nkmodClockSliceGoesOn(clock, step->priority, ticks)) return false;
    nkmodClockAdvance(clock, ticks);
    return true;
}

inline bool cpuSliceAllowed(const NKMOD_CLOCKGEN* clock, const NKMOD_EVENT* step) {
    return clock != nullptr && step->clock == nullptr && clock->running != 0;
}

// A slice that asks the clock only now and then, its time kept in the core.
// Between two steps nothing but the core runs, and while the core reaches
// nothing but plain memory in place, nothing can queue an event, ask for a
// stop or read the time on this thread: the answer of the last look at the
// clock holds, and the clock's elapsed and head event need not move on at
// every step. So the core keeps its own time (`at`, the tick of its step)
// and the first tick a step may not reach (`end`, from the last look), and
// settles with the clock (elapsed and the head event's delta move on to
// `at`, and the next step looks again) before it calls out of itself (a bus
// call off plain memory, an I/O access, a pin it drives, a debugger test, a
// hook) and when its slice ends. What another thread asks for (a stop, a
// call) is seen at the next look: before the next queued event at the
// latest, and never more than kCpuSliceLook ticks on.
constexpr uint32_t kCpuSliceLook = 65536;

struct CpuSliceTime {
    uint64_t at;  // the core's time: the clock's elapsed and the ticks not yet settled
    uint64_t end; // a step goes on while it ends before this tick; 0: look first
    bool running; // inside the core's step event (outside it the clock's time holds)
};

// The look itself: how many ticks a step may take from now and still go on,
// plus one (0 when a stop or a call is pending).
uint32_t cpuSliceLimit(const NKMOD_CLOCKGEN* clock, const NKMOD_EVENT* step);

// The step event starts at the clock's time.
inline void cpuSliceBegin(CpuSliceTime* time, const NKMOD_CLOCKGEN* clock) {
    time->at = clock ? clock->elapsed : 0;
    time->end = 0;
    time->running = true;
}

// The clock's time becomes the core's, and the next step looks again.
// Outside the step event (a reset, the debugger) there is nothing to settle.
inline void cpuSliceSettle(CpuSliceTime* time, NKMOD_CLOCKGEN* clock) {
    time->end = 0;
    if (!time->running || !clock || time->at == clock->elapsed) return;
    const uint64_t owed = time->at - clock->elapsed;
    clock->elapsed = time->at;
    if (clock->events != NULL) clock->events->delta -= static_cast<uint32_t>(owed);
}

// The step event ends: settled, and the core's time is the clock's again.
inline void cpuSliceEnd(CpuSliceTime* time, NKMOD_CLOCKGEN* clock) {
    cpuSliceSettle(time, clock);
    time->running = false;
}

// As cpuSliceGoesOn, with the time kept in the core: true, the core's time
// moved on to the next step; false, settled, and the step's ticks are the
// delay the callback returns.
[[gnu::always_inline]] inline bool cpuSliceGoesOn(NKMOD_CLOCKGEN* clock, const NKMOD_EVENT* step, CpuSliceTime* time,
                                                  uint32_t ticks) {
    if (__builtin_expect(time->at + ticks >= time->end, 0)) {
        cpuSliceSettle(time, clock);
        const uint32_t limit = cpuSliceLimit(clock, step);
        time->end = time->at + limit;
        if (ticks >= limit) return false;
    }
    time->at += ticks;
    return true;
}

// ---------------------------------------------------------------------------
// Disassembly text
// ---------------------------------------------------------------------------

// A line being written into the caller's buffer. Every write is bounded by
// the capacity (terminator included): symbol names come from files, and a
// long one is cut instead of running past the buffer.
struct TextOut {
    char16_t* text;
    size_t capacity; // units, terminator included; at least 1
    size_t length;

    void put(char16_t c) {
        if (length + 1 < capacity) text[length++] = c;
        text[length] = 0;
    }
    void put(const char16_t* s) {
        for (; s && *s; ++s) put(*s);
    }
    void padTo(size_t column) {
        while (length < column && length + 1 < capacity) put(u' ');
    }
};

// The signed byte in the low 8 bits of value as "+5" or "-128", terminated;
// returns the address of the terminator. output needs room for 5 units.
char16_t* formatDisplacement(uint32_t value, char16_t* output);

// Uppercase hexadecimal digits without suffix.
void putHexDigits(TextOut& out, uint32_t value, int digits);

// The value in decimal, without sign or leading zeros.
void putDecimal(TextOut& out, uint32_t value);

// The instruction bytes as hex pairs from column on, written over the
// padding the line already has there (the line stays as long as it is).
void putBytesAt(char16_t* line, size_t column, const uint8_t* bytes, uint32_t count);

// ---------------------------------------------------------------------------
// Undefined instructions
// ---------------------------------------------------------------------------

// How many distinct addresses of undefined instructions a core logs.
constexpr uint32_t kUndefinedReported = 32;

// The addresses already logged since the core's last reset: a program that
// keeps running into undefined codes must neither flood the log nor slow down.
struct UndefinedLog {
    uint32_t count;
    uint32_t seen[kUndefinedReported];
};

// Logs format (with the address as its one argument) unless the address was
// logged before; once kUndefinedReported addresses were logged, writes
// lastLine once and then nothing until the log is cleared.
void cpuLogUndefined(UndefinedLog* log, uint32_t address, const char16_t* format, const char16_t* lastLine);
inline void cpuClearUndefinedLog(UndefinedLog* log) { log->count = 0; }

}  // namespace cpu
