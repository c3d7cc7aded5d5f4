// The 6502 core shared by the kinds "6502" and "rp2a03": the instance block,
// the opcode tables, and the operations the kinds, the executor and the
// disassembler share.
//
// Interrupts follow the NMOS chip: /IRQ is polled before an instruction's
// last cycle with the I flag of before it (CLI, SEI and PLP act an
// instruction late) except after RTI, whose restored flag counts at once; a
// taken branch on its page polls a cycle early; BRK and interrupt entries
// poll nothing at their end, and an NMI seen by their fourth cycle takes
// their vector over. A DMA halts the chip through haltAt and haltHook on
// the first read cycle its request reaches (the plain kind has none).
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
    M6502_NMI_LATCH = 1u << 9,
    M6502_IRQ_LATCH = 1u << 10,
    // An instruction (or an interrupt entry) ran since the last stop of the
    // debugger's tests, since a step was asked for or a breakpoint was set:
    // the test between two instructions is due.
    M6502_EXECUTED = 1u << 11,
    // haltAt holds a DMA's request (set with it, by m6502SetHalt).
    M6502_HALT_ASKED = 1u << 12,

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

namespace m6502modes {

constexpr uint8_t _ = M6502_NONE;
constexpr uint8_t IMP = M6502_IMPLIED;
constexpr uint8_t ACC = M6502_ACCUMULATOR;
constexpr uint8_t REL = M6502_RELATIVE;
constexpr uint8_t IMM = M6502_IMMEDIATE;
constexpr uint8_t ZP = M6502_ZEROPAGE;
constexpr uint8_t ZPX = M6502_ZEROPAGE_X;
constexpr uint8_t ZPY = M6502_ZEROPAGE_Y;
constexpr uint8_t ABS = M6502_ABSOLUTE;
constexpr uint8_t ABX = M6502_ABSOLUTE_X;
constexpr uint8_t AXF = M6502_ABSOLUTE_X_FIXED;
constexpr uint8_t ABY = M6502_ABSOLUTE_Y;
constexpr uint8_t AYF = M6502_ABSOLUTE_Y_FIXED;
constexpr uint8_t IND = M6502_INDIRECT;
constexpr uint8_t IZX = M6502_INDEXED_INDIRECT;
constexpr uint8_t IZY = M6502_INDIRECT_INDEXED;
constexpr uint8_t IYF = M6502_INDIRECT_INDEXED_FIXED;

// The addressing mode of each opcode, one row per high nibble: the
// published modes of the documented opcodes, the few undocumented ones that
// run, and mode 0 for every other opcode, which stops the machine.
inline constexpr uint8_t table[256] = {
    //  0    1    2    3    4    5    6    7    8    9    A    B    C    D    E    F
    IMP, IZX, _,   _,   ZP,  ZP,  ZP,  _,   IMP, IMM, ACC, _,   ABS, ABS, ABS, _,   // 0
    REL, IZY, _,   _,   _,   ZPX, ZPX, _,   IMP, ABY, IMP, _,   ABX, ABX, AXF, _,   // 1
    ABS, IZX, _,   _,   ZP,  ZP,  ZP,  _,   IMP, IMM, ACC, _,   ABS, ABS, ABS, _,   // 2
    REL, IZY, _,   _,   _,   ZPX, ZPX, _,   IMP, ABY, IMP, _,   ABX, ABX, AXF, _,   // 3
    IMP, IZX, _,   _,   _,   ZP,  ZP,  _,   IMP, IMM, ACC, _,   ABS, ABS, ABS, _,   // 4
    REL, IZY, _,   _,   _,   ZPX, ZPX, _,   IMP, ABY, IMP, _,   ABX, ABX, AXF, _,   // 5
    IMP, IZX, _,   _,   _,   ZP,  ZP,  _,   IMP, IMM, ACC, _,   IND, ABS, ABS, _,   // 6
    REL, IZY, _,   _,   _,   ZPX, ZPX, _,   IMP, ABY, IMP, _,   ABX, ABX, AXF, _,   // 7
    _,   IZX, _,   _,   ZP,  ZP,  ZP,  _,   IMP, _,   IMP, _,   ABS, ABS, ABS, _,   // 8
    REL, IYF, _,   _,   ZPX, ZPX, ZPY, _,   IMP, AYF, IMP, _,   AXF, AXF, AYF, _,   // 9
    IMM, IZX, IMM, _,   ZP,  ZP,  ZP,  _,   IMP, IMM, IMP, _,   ABS, ABS, ABS, _,   // A
    REL, IZY, _,   _,   ZPX, ZPX, ZPY, _,   IMP, ABY, IMP, _,   ABX, ABX, ABY, _,   // B
    IMM, IZX, _,   _,   ZP,  ZP,  ZP,  _,   IMP, IMM, IMP, _,   ABS, ABS, ABS, _,   // C
    REL, IZY, _,   _,   ZPX, ZPX, ZPX, _,   IMP, ABY, IMP, _,   ABX, ABX, AXF, _,   // D
    IMM, IZX, _,   _,   ZP,  ZP,  ZP,  _,   IMP, IMM, IMP, _,   ABS, ABS, ABS, _,   // E
    REL, IZY, _,   _,   _,   ZPX, ZPX, _,   IMP, ABY, IMP, _,   ABX, ABX, AXF, AXF, // F
};

// The same with the undocumented opcodes that the chip runs as well (their
// modes), for a kind built with all of them (m6502RunAllOpcodes): the
// combined read-modify-write and load/store instructions, the immediate
// ones, the remaining no-operations, LAS, and the unstable ones with their
// usual behaviour (ANE with the common constant, SHA and TAS with the high
// byte plus one). Only the halting opcodes still stop.
inline constexpr uint8_t fullTable[256] = {
    //  0    1    2    3    4    5    6    7    8    9    A    B    C    D    E    F
    IMP, IZX, _,   IZX, ZP,  ZP,  ZP,  ZP,  IMP, IMM, ACC, IMM, ABS, ABS, ABS, ABS, // 0
    REL, IZY, _,   IYF, ZPX, ZPX, ZPX, ZPX, IMP, ABY, IMP, AYF, ABX, ABX, AXF, AXF, // 1
    ABS, IZX, _,   IZX, ZP,  ZP,  ZP,  ZP,  IMP, IMM, ACC, IMM, ABS, ABS, ABS, ABS, // 2
    REL, IZY, _,   IYF, ZPX, ZPX, ZPX, ZPX, IMP, ABY, IMP, AYF, ABX, ABX, AXF, AXF, // 3
    IMP, IZX, _,   IZX, ZP,  ZP,  ZP,  ZP,  IMP, IMM, ACC, IMM, ABS, ABS, ABS, ABS, // 4
    REL, IZY, _,   IYF, ZPX, ZPX, ZPX, ZPX, IMP, ABY, IMP, AYF, ABX, ABX, AXF, AXF, // 5
    IMP, IZX, _,   IZX, ZP,  ZP,  ZP,  ZP,  IMP, IMM, ACC, IMM, IND, ABS, ABS, ABS, // 6
    REL, IZY, _,   IYF, ZPX, ZPX, ZPX, ZPX, IMP, ABY, IMP, AYF, ABX, ABX, AXF, AXF, // 7
    IMM, IZX, IMM, IZX, ZP,  ZP,  ZP,  ZP,  IMP, IMM, IMP, IMM, ABS, ABS, ABS, ABS, // 8
    REL, IYF, _,   IYF, ZPX, ZPX, ZPY, ZPY, IMP, AYF, IMP, AYF, AXF, AXF, AYF, AYF, // 9
    IMM, IZX, IMM, IZX, ZP,  ZP,  ZP,  ZP,  IMP, IMM, IMP, IMM, ABS, ABS, ABS, ABS, // A
    REL, IZY, _,   IZY, ZPX, ZPX, ZPY, ZPY, IMP, ABY, IMP, ABY, ABX, ABX, ABY, ABY, // B
    IMM, IZX, IMM, IZX, ZP,  ZP,  ZP,  ZP,  IMP, IMM, IMP, IMM, ABS, ABS, ABS, ABS, // C
    REL, IZY, _,   IYF, ZPX, ZPX, ZPX, ZPX, IMP, ABY, IMP, AYF, ABX, ABX, AXF, AXF, // D
    IMM, IZX, IMM, IZX, ZP,  ZP,  ZP,  ZP,  IMP, IMM, IMP, IMM, ABS, ABS, ABS, ABS, // E
    REL, IZY, _,   IYF, ZPX, ZPX, ZPX, ZPX, IMP, ABY, IMP, AYF, ABX, ABX, AXF, AXF, // F
};

}  // namespace m6502modes

inline constexpr auto& m6502Modes = m6502modes::table;
inline constexpr auto& m6502FullModes = m6502modes::fullTable;
// An opcode that runs only on a kind built with all opcodes.
constexpr bool m6502OnlyWithAll(uint8_t opcode) {
    return m6502Modes[opcode] == M6502_NONE && m6502FullModes[opcode] != M6502_NONE;
}
extern const uint8_t m6502Cycles[M6502_COST_COUNT];
// Mnemonics; an empty text for an opcode without an instruction.
extern const char16_t m6502Mnemonics[256][4];

struct M6502;
using M6502Hook = uint32_t (*)(M6502* c);

// What the step event does next (see m6502Step).
enum : uint8_t {
    M6502_PHASE_DECODE,   // the instruction's first cycle: opcode and operands
    M6502_PHASE_EXECUTE,  // its last cycle: the operation
    M6502_PHASE_CHECK,    // its end: the debugger's tests, interrupts, then the next decode
    M6502_PHASE_ENTRY,    // the end of an interrupt entry: the tests, then the handler's decode
    M6502_PHASE_REDECODE, // an execution whose decode the debugger made stale: decode again first
    M6502_PHASE_HALTED,   // a DMA holds the chip on its data read, which it repeats, then the execution
};

// The cycles of an instruction on which the chip writes (a DMA cannot halt
// it there): bit k - 1 for cycle k of an instruction of the given length.
uint32_t m6502WriteCycles(uint8_t opcode, uint32_t cycles);
// The cycle of an instruction whose read is its data access (the one a DMA
// that halts on it makes the chip repeat), or 0 for none.
uint32_t m6502DataCycle(uint8_t opcode, uint32_t cycles);

// Asked when a DMA's request to halt the chip falls on a read cycle of an
// instruction or interrupt entry: the tick of the halted cycle; the cycles
// the DMA holds the chip there (0: none after all). It takes the request.
using M6502HaltHook = uint32_t (*)(M6502* c, uint64_t haltTick);


struct M6502 {
    NKMOD_MACHINE* owner;
    NKMOD_EVENT step; // its callback is m6502Step
    NKMOD_CLOCKGEN* clock;
    NKMOD_PIN pins[M6502_PIN_COUNT];
    NKMOD_ADDRESSBUS* bus;
    CpuPages pages; // the bus's plain pages, reached in place
    // The slice's time as the core keeps it (cpuSliceGoesOn); settled with
    // the clock before the core calls out of itself and when the slice ends.
    CpuSliceTime slice;
    uint8_t phase;
    NKMOD_CPUCTRL cpuctrl;
    NKMOD_REGISTERCTRL registerctrl;
    NKMOD_MEMORYCTRL memoryctrl;
    uint32_t cost[M6502_COST_COUNT];
    uint32_t flags;
    uint16_t pc;
    uint16_t fetch; // the next byte to read while decoding
    uint8_t p, a, x, y, s;
    // The last byte the data bus carried, as far as a read of an address that
    // no device drives can see it (NKBUS_UNDRIVEN; m6502_bus.h). A word, not a
    // byte: a store of a byte may alias anything.
    uint32_t dataBus;
    uint8_t decimalMask; // M6502_D when decimal mode is built in
    uint8_t allOpcodes;  // the undocumented opcodes of m6502FullModes run too
    // A reset keeps A, X, Y and P (but I) and moves S down by three, as the
    // chip's reset sequence does; only a power-on sets them (m6502PowerOn).
    uint8_t chipReset;
    uint64_t nmiLowTick;  // when /NMI last went low
    uint64_t nmiSeenTick; // when the chip saw that edge
    uint64_t irqSeenTick; // when /IRQ went low (after the cycle of the chip's own access)
    uint8_t executing;   // inside an instruction's execution (its last cycle)
    uint64_t startTick;  // of the first cycle of the interrupt entry under way
    uint16_t entryVector; // the vector an interrupt entry read (0 after BRK)
    // A DMA asks to halt the chip from this tick on (UINT64_MAX: none); the
    // decode of the instruction whose cycles reach it asks haltHook. A
    // halt that found only write cycles waits for the next instruction.
    uint64_t haltAt;
    uint64_t haltNotBefore;
    M6502HaltHook haltHook;
    uint64_t haltedExecuteAt; // the execution's tick after a halt on its data read
    uint8_t haltRereads;      // repeated reads still to make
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
// After the construction: the chip runs the undocumented opcodes of
// m6502FullModes as well, with their own cycle counts.
void m6502RunAllOpcodes(M6502* c);
int32_t m6502Control(M6502* c, uint32_t code, uint64_t arg, void* inout);
void m6502Reset(M6502* c);
// The registers as the chip comes up (before its first reset sequence).
void m6502PowerOn(M6502* c);
void m6502Release(NKMOD_INSTANCE* instance);
// The core's register rows 0-5 (PC, A, X, Y, S, P).
int32_t m6502GetRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t* value);
int32_t m6502SetRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t value);

// The step event's callback. An instruction is two steps at their own ticks:
// the decode (operand fetch) at its first cycle and its execution at its
// last; the check at its end, where the debugger's tests stop the core, then
// interrupts are taken, then the next decode follows at once. The entry
// phase ends an interrupt entry: the tests, then the handler's first decode.
// So a stopped core sits between two instructions with the next not
// decoded, and the clock's time is that of the next instruction's start. A
// core stopped between a decode and its execution (by a stop from outside)
// that the debugger changes decodes again first (the redecode phase). Called
// by its clock's run, it goes on from phase to phase for as long as each
// next one still comes before the clock's next event and nothing is pending
// (a slice); called from outside a run, it makes one phase. It returns the
// ticks until the next phase.
uint32_t m6502Step(NKMOD_EVENT* event);

// The slow path of the check and entry phases, when an interrupt line or a
// debug flag is set: the debugger's tests (0: the core stopped and its event
// is back on the clock), then, in the check phase, the interrupts (the ticks
// of an entry), or kM6502DecodeNow.
constexpr uint32_t kM6502DecodeNow = UINT32_MAX;
uint32_t m6502BetweenInstructions(M6502* c);

// One instruction's decode (operand fetch) and execution; their costs.
uint32_t m6502Decode(M6502* c);
uint32_t m6502Execute(M6502* c);

// A DMA's halt request falls inside the instruction just decoded at the
// clock's time, ticks before its execution: the ticks to the next phase
// (the execution later by the DMA's cycles, or the halted data read).
[[gnu::cold]] uint32_t m6502HaltInInstruction(M6502* c, uint32_t ticks);
// The halted phase: one repeated data read a cycle, then the execution.
uint32_t m6502Halted(M6502* c);
// A DMA's halt request from the tick on (UINT64_MAX: none).
inline void m6502SetHalt(M6502* c, uint64_t tick) {
    c->haltAt = tick;
    if (tick == UINT64_MAX) {
        c->flags &= ~M6502_HALT_ASKED;
    } else {
        c->flags |= M6502_HALT_ASKED;
    }
}
// Whether the instruction just executed (c->opcode) was a branch taken to
// its own page, which polls the interrupts a cycle early.
bool m6502PolledEarly(const M6502* c);
// Whether an NMI seen by the fourth cycle of an interrupt entry (or BRK)
// that started at the tick takes its vector over; the NMI is then taken.
bool m6502NmiHijacks(M6502* c, uint64_t entryStart);

// The disassembler: one line for the instruction at the address; its length.
uint32_t m6502DisassembleLine(M6502* c, uint32_t address, char16_t* output, NKMOD_DEBUGINFO* debugInfo);

}  // namespace cpu
