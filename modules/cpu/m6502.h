// The 6502 core shared by the kinds "6502" and "rp2a03": the instance block,
// the opcode tables, and the operations the kinds, the executor and the
// disassembler share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cpucommon.h"
#include "nkmod.h"

namespace cpu {

// State flags.
enum : uint32_t {
    M6502_NMI_PENDING = 1u << 1,
    M6502_IRQ_PENDING = 1u << 2,
    M6502_BREAK_REQUEST = 1u << 3,
    M6502_STEP_OVER = 1u << 4,
    M6502_BREAKPOINTS = 1u << 5,
    M6502_RTI_MARKER = 1u << 6,
    M6502_NMI_LATCH = 1u << 9,
    M6502_IRQ_LATCH = 1u << 10,
    // An instruction (or an interrupt entry) ran since the last stop of the
    // debugger's tests, since a step was asked for or a breakpoint was set:
    // the test between two instructions is due.
    M6502_EXECUTED = 1u << 11,

    M6502_INTERRUPTS = M6502_NMI_PENDING | M6502_IRQ_PENDING | M6502_NMI_LATCH | M6502_IRQ_LATCH,
    M6502_DEBUG = M6502_BREAK_REQUEST | M6502_STEP_OVER | M6502_BREAKPOINTS,
};

// Pins, by their index among the kind's pin ports.
enum { M6502_PIN_RESET, M6502_PIN_NMI, M6502_PIN_IRQ, M6502_PIN_COUNT };

// Entries of the cycle table after the 256 opcodes.
enum {
    M6502_COST_RESET = 256,
    M6502_COST_NMI = 257,
    M6502_COST_IRQ = 258,
    M6502_COST_CYCLE = 259,
    M6502_COST_COUNT = 260
};

// Status register bits.
enum : uint8_t {
    M6502_C = 0x01,
    M6502_Z = 0x02,
    M6502_I = 0x04,
    M6502_D = 0x08,
    M6502_B = 0x10,
    M6502_U = 0x20, // reads 1 whenever P is loaded
    M6502_V = 0x40,
    M6502_N = 0x80,
};

// Addressing modes; the numbers are those of the mode table.
enum : uint8_t {
    M6502_NONE = 0,
    M6502_IMPLIED = 1,
    M6502_ACCUMULATOR = 2,
    M6502_RELATIVE = 3,
    M6502_IMMEDIATE = 4,
    M6502_ZEROPAGE = 5,
    M6502_ZEROPAGE_X = 6,
    M6502_ZEROPAGE_Y = 7,
    M6502_ABSOLUTE = 8,
    M6502_ABSOLUTE_X = 9,        // a page crossing costs a cycle
    M6502_ABSOLUTE_X_FIXED = 10, // read-modify-write and stores: always the full count
    M6502_ABSOLUTE_Y = 11,
    M6502_ABSOLUTE_Y_FIXED = 12,
    M6502_INDIRECT = 13,
    M6502_INDEXED_INDIRECT = 14, // (zp,X)
    M6502_INDIRECT_INDEXED = 15, // (zp),Y; a page crossing costs a cycle
    M6502_INDIRECT_INDEXED_FIXED = 16,
    M6502_MODE_COUNT = 17
};

// The longest a step waits, in cycles: a DMA stall that a pre-step hook
// asks for (a sprite DMA is 514 cycles, a read-modify-write of the DMA
// register asks twice); anything longer is cut to it.
constexpr uint32_t kM6502LongestWait = 2048;

extern const uint8_t m6502Modes[256];
extern const uint8_t m6502Cycles[M6502_COST_COUNT];
// Mnemonics; an empty text for an opcode without an instruction.
extern const char16_t m6502Mnemonics[256][4];

struct M6502;
using M6502Hook = uint32_t (*)(M6502* c);

// Binary ADC and SBC flags: add with carry 0 and 1, subtract with carry 0 and 1.
enum { M6502_ADD0, M6502_ADD1, M6502_SUB0, M6502_SUB1, M6502_FLAG_TABLES };

struct M6502 {
    NKMOD_MACHINE* owner;
    // Its callback is the phase that runs next: decode, execute or check.
    NKMOD_EVENT step;
    NKMOD_CLOCKGEN* clock;
    NKMOD_PIN pins[M6502_PIN_COUNT];
    NKMOD_ADDRESSBUS* bus;
    NKMOD_CPUCTRL cpuctrl;
    NKMOD_REGISTERCTRL registerctrl;
    NKMOD_MEMORYCTRL memoryctrl;
    uint32_t cost[M6502_COST_COUNT];
    uint32_t flags;
    uint16_t pc;
    uint16_t fetch; // the next byte to read while decoding
    uint8_t p, a, x, y, s;
    uint8_t decimalMask; // M6502_D when decimal mode is built in
    uint32_t accumulator; // what the execute phase returns
    uint8_t pBefore;      // P before the executing instruction
    uint8_t opcode;
    uint16_t operand; // the effective address, or the immediate or branch byte
    uint32_t multiplier;
    NKMOD_BPLIST breakpoints;
    uint16_t stepOverTarget;
    uint16_t bank[16]; // bank number of each 4 KB page, for the debugger
    // Asked before each decode: cycles to wait first (0: decode now).
    M6502Hook preStep;
    void (*undefinedHook)(M6502* c);
    UndefinedLog undefinedLog;
    uint8_t flagTables[M6502_FLAG_TABLES][65536];
    NKMOD_INSTANCE instance;
};

inline M6502* m6502FromInstance(NKMOD_INSTANCE* instance) {
    return blockOf<M6502>(instance, offsetof(M6502, instance));
}

// The key of an address in breakpoints, symbols and the program counter:
// the bank of its 4 KB page above the 16-bit address.
inline uint32_t m6502Key(const M6502* c, uint32_t address) {
    address &= 0xFFFF;
    return static_cast<uint32_t>(c->bank[address >> 12]) << 16 | address;
}

// The kind.
void m6502Init(NKMOD_INFO* record);
NKMOD_INSTANCE* m6502Create(NKMOD_MACHINE* owner, uint32_t multiplier, uint32_t options);

// Whether a core of this multiplier keeps every delay of its steps in the
// clock's 32 bits; logs why not. Both kinds refuse to be created otherwise.
bool m6502MultiplierFits(const char16_t* kind, uint32_t multiplier);

// What "rp2a03" builds on: the constructor (the instance's operations are
// left to the caller), the core's control codes and its reset sequence.
void m6502Construct(M6502* c, NKMOD_MACHINE* owner, uint32_t multiplier, uint32_t options);
int32_t m6502Control(M6502* c, uint32_t code, uint64_t arg, void* inout);
void m6502Reset(M6502* c);
void m6502Release(NKMOD_INSTANCE* instance);
// The core's register rows 0-5 (PC, A, X, Y, S, P).
int32_t m6502GetRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t* value);
int32_t m6502SetRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t value);

// The step phases (event callbacks): the decode (operand fetch) at an
// instruction's first cycle, its execution at its last, and the check at the
// end of the instruction, where the debugger's tests stop the core, then
// interrupts are taken, then the next decode follows. The entry phase ends
// an interrupt entry: the tests, then the handler's first decode. So a
// stopped core sits between two instructions with the next not decoded, and
// the clock's time is that of the next instruction's start. A core stopped
// between a decode and its execution (by a stop from outside) that the
// debugger changes decodes again first (the redecode phase).
uint32_t m6502DecodePhase(NKMOD_EVENT* event);
uint32_t m6502ExecutePhase(NKMOD_EVENT* event);
uint32_t m6502CheckPhase(NKMOD_EVENT* event);
uint32_t m6502EntryPhase(NKMOD_EVENT* event);
uint32_t m6502RedecodePhase(NKMOD_EVENT* event);

// One instruction's decode (operand fetch) and execution; their costs.
uint32_t m6502Decode(M6502* c);
uint32_t m6502Execute(M6502* c);

// Builds the binary ADC and SBC flag tables.
void m6502BuildFlagTables(M6502* c);

// The disassembler: one line for the instruction at the address; its length.
uint32_t m6502DisassembleLine(M6502* c, uint32_t address, char16_t* output, NKMOD_DEBUGINFO* debugInfo);

}  // namespace cpu
