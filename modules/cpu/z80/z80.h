// The "z80" kind: the instance block, its run flags and the operations that
// the kind, the executor and the disassembler share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cpucommon.h"
#include "nkmod.h"

namespace cpu {

// Run flags.
enum : uint32_t {
    Z80_HALTED = 1u << 0,
    Z80_NMI_PENDING = 1u << 1,
    Z80_INT_PENDING = 1u << 2,
    Z80_BREAK_REQUEST = 1u << 4,
    Z80_STEP_OVER = 1u << 5,
    Z80_BREAKPOINTS = 1u << 6,
    // The step event was cancelled or scheduled from outside the step's own
    // return (a pin or a reset, possibly in the middle of the step), so the
    // step must not reschedule it blindly.
    Z80_RESCHEDULED = 1u << 7,
    Z80_NMI_LATCH = 1u << 17,
    Z80_INT_LATCH = 1u << 18,

    // Anything that sends the step past the plain execute.
    Z80_SLOW_ENTRY = Z80_HALTED | Z80_NMI_PENDING | Z80_INT_PENDING | Z80_NMI_LATCH | Z80_INT_LATCH,
    // Anything that needs a look after the instruction.
    Z80_SLOW_EXIT = Z80_BREAK_REQUEST | Z80_STEP_OVER | Z80_BREAKPOINTS | Z80_RESCHEDULED,
};

// Pins, by their index among the kind's pin ports.
enum { Z80_PIN_RESET, Z80_PIN_WAIT, Z80_PIN_NMI, Z80_PIN_INT, Z80_PIN_HALT, Z80_PIN_COUNT };

// 8-bit registers by their code in the instruction set; F sits in the slot of
// code 6, which instructions never name as a register (it means (HL)).
enum { Z80_B, Z80_C, Z80_D, Z80_E, Z80_H, Z80_L, Z80_F, Z80_A };

// The cycle table: five tables of 256 entries, then the extra entries.
enum {
    Z80_CYCLES_MAIN = 0,
    Z80_CYCLES_CB = 256,
    Z80_CYCLES_ED = 512,
    Z80_CYCLES_INDEX = 768,
    Z80_CYCLES_INDEX_CB = 1024,
    Z80_CYCLES_DJNZ_TAKEN = 1280,
    Z80_CYCLES_JR_TAKEN = 1281,
    Z80_CYCLES_CALL_TAKEN = 1282,
    Z80_CYCLES_RET_TAKEN = 1283,
    Z80_CYCLES_LDIR_REPEAT = 1284,
    Z80_CYCLES_CPIR_REPEAT = 1285,
    Z80_CYCLES_INIR_REPEAT = 1286,
    Z80_CYCLES_OTIR_REPEAT = 1287,
    Z80_CYCLES_RESET = 1288,
    Z80_CYCLES_NMI = 1289,
    Z80_CYCLES_INT_MODE0 = 1290, // + interrupt mode
    Z80_CYCLES_COUNT = 1293
};

extern const uint8_t z80CycleTable[Z80_CYCLES_COUNT];

// Disassembly templates (nullptr: no instruction).
extern const char16_t* const z80TemplatesMain[256];
extern const char16_t* const z80TemplatesCB[256];
extern const char16_t* const z80TemplatesED[256];
extern const char16_t* const z80TemplatesIndex[256];
extern const char16_t* const z80TemplatesIndexCB[256];

// How many distinct addresses of undefined instructions are logged.
constexpr uint32_t kZ80UndefinedReported = kUndefinedReported;

struct Z80 {
    NKMOD_MACHINE* owner;
    NKMOD_EVENT step;
    NKMOD_CLOCKGEN* clock;
    NKMOD_PIN pins[Z80_PIN_COUNT];
    NKMOD_ADDRESSBUS* memory;
    NKMOD_ADDRESSBUS* io;
    // The memory bus's plain pages, reached in place.
    CpuPages pages;
    NKMOD_DEBUGINFO* symbols;
    NKMOD_CPUCTRL cpuctrl;
    NKMOD_REGISTERCTRL registerctrl;
    NKMOD_MEMORYCTRL memoryctrl;
    uint32_t multiplier;
    uint32_t m1Wait;
    uint32_t m1Wait2;
    uint32_t ioWait;
    uint8_t flagTable[256];
    uint32_t cost[Z80_CYCLES_COUNT];
    uint32_t runFlags;
    // Registers.
    uint8_t r8[8]; // B C D E H L F A
    uint16_t af2, bc2, de2, hl2;
    uint16_t ix, iy, sp, pc;
    uint8_t r, i, im;
    uint8_t iff; // bit 3 IFF1, bit 2 IFF2
    uint16_t wz;
    NKMOD_BPLIST breakpoints;
    uint16_t stepOverTarget;
    // Addresses of undefined instructions already logged.
    UndefinedLog undefinedLog;
    void (*undefinedHook)(Z80* z);
    NKMOD_INSTANCE instance;
};

constexpr uint8_t Z80_IFF_ENABLED = 12;

inline Z80* z80FromInstance(NKMOD_INSTANCE* instance) {
    return blockOf<Z80>(instance, offsetof(Z80, instance));
}

// Register pairs.
inline uint16_t z80Pair(const Z80* z, int high) {
    return static_cast<uint16_t>(z->r8[high] << 8 | z->r8[high + 1]);
}
inline void z80SetPair(Z80* z, int high, uint32_t value) {
    z->r8[high] = static_cast<uint8_t>(value >> 8);
    z->r8[high + 1] = static_cast<uint8_t>(value);
}
inline uint16_t z80AF(const Z80* z) { return static_cast<uint16_t>(z->r8[Z80_A] << 8 | z->r8[Z80_F]); }
inline void z80SetAF(Z80* z, uint32_t value) {
    z->r8[Z80_A] = static_cast<uint8_t>(value >> 8);
    z->r8[Z80_F] = static_cast<uint8_t>(value);
}

// The kind.
void z80Init(NKMOD_INFO* record);
NKMOD_INSTANCE* z80Create(NKMOD_MACHINE* owner, uint32_t multiplier, uint32_t unused);
// The step event's callback: runs instructions (with interrupt acceptance,
// HALT and the debugger's tests) for as long as each next one still comes
// before the clock's next event and nothing is pending (a slice), or one
// instruction when called from outside a run; the ticks until the next.
uint32_t z80Step(NKMOD_EVENT* event);
// The undefined-instruction hook: logs the prefix (once per address) and
// gives back the byte after it.
void z80UndefinedInstruction(Z80* z);

// The executor: one whole instruction, prefixes included; its cost in ticks.
uint32_t z80Execute(Z80* z);
// The step's ways around the plain execution (z80.cpp): the entry while a
// latch, a pending interrupt or HALT is set; the exit while a debug flag is
// set or the step event was placed from outside (0: leave the event alone).
uint32_t z80SlowEntry(Z80* z, uint32_t f);
uint32_t z80SlowExit(Z80* z, uint32_t cost);
// Builds the flag table of the instance.
void z80BuildFlagTable(uint8_t* table);

// The disassembler: one line for the instruction at address; its length.
uint32_t z80DisassembleLine(Z80* z, uint32_t address, char16_t* output, NKMOD_DEBUGINFO* debugInfo);

}  // namespace cpu
