// The 6502 executor: operand fetch by addressing mode, then the operation.
// The cycle products are the table values scaled once at creation; a step
// only adds them up.
//
// Every bus cycle of the NMOS chip is made, in its order: the decode makes
// those of the instruction's first cycles (opcode, operands, pointers and the
// dummy reads of the addressing mode: the byte after a one-byte opcode, the
// zero-page base before indexing, the address with the unfixed high byte of
// an indexed access), the execute those of its last ones (the data access,
// the read-modify-write's write of the unchanged value before the result,
// the stack accesses). Devices with side effects on reads or writes see what
// they would see on the real chip.
#include <array>
#include <utility>

#include "m6502.h"
#include "m6502_bus.h"

namespace cpu {

namespace {

[[gnu::always_inline]] inline uint8_t fetchByte(M6502* c) {
    const uint8_t value = readOperand(c, c->fetch);
    c->fetch = static_cast<uint16_t>(c->fetch + 1);
    return value;
}

[[gnu::always_inline]] inline uint16_t fetchWord(M6502* c) {
    const uint32_t low = fetchByte(c);
    return static_cast<uint16_t>(low | fetchByte(c) << 8);
}

// A pointer in zero page: its high byte comes from the next zero-page byte.
[[gnu::always_inline]] inline uint16_t zeroPageWord(M6502* c, uint32_t pointer) {
    const uint32_t low = readOperand(c, pointer & 0xFF);
    return static_cast<uint16_t>(low | readOperand(c, (pointer + 1) & 0xFF) << 8);
}

[[gnu::always_inline]] inline void setNZ(M6502* c, uint32_t value) {
    value &= 0xFF;
    c->p = static_cast<uint8_t>((c->p & ~(M6502_N | M6502_Z)) | (value & M6502_N) | (value == 0 ? M6502_Z : 0));
}

// The operand of a reading instruction: the immediate byte or the byte at
// the effective address.
[[gnu::always_inline]] inline uint8_t immediate(const M6502* c) { return static_cast<uint8_t>(c->operand); }
[[gnu::always_inline]] inline uint8_t memory(M6502* c) { return read(c, c->operand); }

[[gnu::always_inline]] inline void adc(M6502* c, uint32_t m) {
    const uint32_t a = c->a;
    const uint32_t carry = c->p & M6502_C;
    if (c->p & c->decimalMask) {
        int32_t lo = static_cast<int32_t>((a & 0x0F) + carry + (m & 0x0F));
        if (lo >= 10) lo = ((lo + 6) & 0x0F) + 0x10;
        int32_t d = lo + static_cast<int32_t>(a & 0xF0) + static_cast<int32_t>(m & 0xF0);
        if (d >= 0xA0) d += 0x60;
        c->a = static_cast<uint8_t>(d);
        const uint32_t d16 = static_cast<uint32_t>(d) & 0xFFFF;
        c->p = static_cast<uint8_t>((c->p & 0x3C) | (c->a & M6502_N) | (c->a == 0 ? M6502_Z : 0) |
                                    (d16 >= 0x0080 && d16 <= 0xFF7F ? M6502_V : 0) | (d > 0xFF ? M6502_C : 0));
        return;
    }
    const uint32_t sum = a + m + carry;
    const uint32_t r = sum & 0xFF;
    c->a = static_cast<uint8_t>(r);
    c->p = static_cast<uint8_t>((c->p & 0x3C) | (r & M6502_N) | (r == 0 ? M6502_Z : 0) | (sum >> 8) |
                                ((~(a ^ m) & (a ^ r) & 0x80) >> 1));
}

[[gnu::always_inline]] inline void sbc(M6502* c, uint32_t m) {
    const uint32_t a = c->a;
    const uint32_t carry = c->p & M6502_C;
    if (c->p & c->decimalMask) {
        int32_t lo = static_cast<int32_t>(a & 0x0F) - static_cast<int32_t>(m & 0x0F) + static_cast<int32_t>(carry) - 1;
        if (lo < 0) lo = ((lo - 6) & 0x0F) - 0x10;
        int32_t d = lo + static_cast<int32_t>(a & 0xF0) - static_cast<int32_t>(m & 0xF0);
        if (d < 0) d -= 0x60;
        c->a = static_cast<uint8_t>(d);
        const uint32_t d16 = static_cast<uint32_t>(d) & 0xFFFF;
        c->p = static_cast<uint8_t>((c->p & 0x3C) | (c->a & M6502_N) | (c->a == 0 ? M6502_Z : 0) |
                                    (d16 >= 0x0080 && d16 <= 0xFF7F ? M6502_V : 0) | (d >= 0 ? M6502_C : 0));
        return;
    }
    const uint32_t difference = a - m - (1 - carry);
    const uint32_t r = difference & 0xFF;
    c->a = static_cast<uint8_t>(r);
    c->p = static_cast<uint8_t>((c->p & 0x3C) | (r & M6502_N) | (r == 0 ? M6502_Z : 0) |
                                ((difference >> 8) & 1 ? 0 : M6502_C) | (((a ^ m) & (a ^ r) & 0x80) >> 1));
}

[[gnu::always_inline]] inline void compare(M6502* c, uint32_t reg, uint32_t m) {
    setNZ(c, reg - m);
    c->p = static_cast<uint8_t>((c->p & ~M6502_C) | (reg >= m ? M6502_C : 0));
}

[[gnu::always_inline]] inline void bit(M6502* c, uint32_t m) {
    c->p = static_cast<uint8_t>((c->p & ~(M6502_N | M6502_V | M6502_Z)) | (m & (M6502_N | M6502_V)) |
                                ((c->a & m) == 0 ? M6502_Z : 0));
}

[[gnu::always_inline]] inline uint8_t asl(M6502* c, uint32_t v) {
    c->p = static_cast<uint8_t>((c->p & ~M6502_C) | (v >> 7));
    setNZ(c, v << 1);
    return static_cast<uint8_t>(v << 1);
}

[[gnu::always_inline]] inline uint8_t lsr(M6502* c, uint32_t v) {
    c->p = static_cast<uint8_t>((c->p & ~M6502_C) | (v & 1));
    setNZ(c, v >> 1);
    return static_cast<uint8_t>(v >> 1);
}

[[gnu::always_inline]] inline uint8_t rol(M6502* c, uint32_t v) {
    const uint32_t r = (v << 1) | (c->p & M6502_C);
    c->p = static_cast<uint8_t>((c->p & ~M6502_C) | (v >> 7));
    setNZ(c, r);
    return static_cast<uint8_t>(r);
}

[[gnu::always_inline]] inline uint8_t ror(M6502* c, uint32_t v) {
    const uint32_t r = (v >> 1) | ((c->p & M6502_C) << 7);
    c->p = static_cast<uint8_t>((c->p & ~M6502_C) | (v & 1));
    setNZ(c, r);
    return static_cast<uint8_t>(r);
}

// Read-modify-write on memory: the chip writes the unchanged value back while
// it works on it, then the result.
template <uint8_t (*Op)(M6502*, uint32_t)>
[[gnu::always_inline]] inline uint8_t modified(M6502* c) {
    const uint8_t value = memory(c);
    write(c, c->operand, value);
    const uint8_t result = Op(c, value);
    write(c, c->operand, result);
    return result;
}
template <uint8_t (*Op)(M6502*, uint32_t)>
[[gnu::always_inline]] inline void modify(M6502* c) {
    modified<Op>(c);
}

[[gnu::always_inline]] inline uint8_t inc(M6502* c, uint32_t v) {
    setNZ(c, v + 1);
    return static_cast<uint8_t>(v + 1);
}

[[gnu::always_inline]] inline uint8_t dec(M6502* c, uint32_t v) {
    setNZ(c, v - 1);
    return static_cast<uint8_t>(v - 1);
}

// A taken branch reads the next opcode while it adds the offset, and across
// a page once more from the target with the old high byte.
// A taken branch that stays on its page polls the interrupts only in its
// second cycle, not in its last: an interrupt that comes in its last two
// cycles waits for the next instruction (m6502PolledEarly tells).
[[gnu::always_inline]] inline void branch(M6502* c, bool taken) {
    if (!taken) return;
    const uint16_t target = static_cast<uint16_t>(c->pc + static_cast<int8_t>(c->operand & 0xFF));
    dummyRead(c, c->pc);
    c->accumulator += c->cost[M6502_COST_CYCLE];
    if ((target ^ c->pc) & 0xFF00) {
        dummyRead(c, (c->pc & 0xFF00) | (target & 0xFF));
        c->accumulator += c->cost[M6502_COST_CYCLE];
    }
    c->pc = target;
}

// The unstable stores (SHY, SHX, SHA, TAS): the value ANDed with the
// base's high byte plus one; across a page that value is the high byte of
// the address as well.
[[gnu::always_inline]] inline void storeWithHigh(M6502* c, uint32_t value, uint32_t index) {
    const uint32_t base = (c->operand - index) & 0xFFFF;
    const uint8_t stored = static_cast<uint8_t>(value & ((base >> 8) + 1));
    const uint32_t address = ((base ^ c->operand) & 0xFF00) ? (stored << 8) | (c->operand & 0xFF) : c->operand;
    write(c, address, stored);
}

// The address an indexed access reads first, before the carry reaches the
// high byte.
inline uint32_t unfixed(uint32_t base, uint32_t address) { return (base & 0xFF00) | (address & 0xFF); }

// The decode of the opcode Op, read at PC (c->opcode, and c->fetch on the
// byte after it): the operand fetch of its addressing mode; the decode's
// cost.
// An opcode without an instruction on this chip.
template <uint8_t Op>
[[gnu::always_inline]] inline bool stops(const M6502* c) {
    if constexpr (m6502FullModes[Op] == M6502_NONE) return true;
    if constexpr (m6502OnlyWithAll(Op)) return !c->allOpcodes;
    return false;
}

template <uint8_t Op>
[[gnu::always_inline]] inline uint32_t operands(M6502* c) {
    constexpr uint8_t kMode = m6502FullModes[Op];
    uint32_t result = c->cost[Op];
    if (stops<Op>(c)) {
        // The program counter stays on the opcode; every run that comes back
        // here stops again.
        c->fetch = c->pc;
        c->undefinedHook(c);
        c->flags &= ~(M6502_BREAK_REQUEST | M6502_STEP_OVER);
        if (c->clock) c->clock->stop(c->clock, NKSTOP_UNDEFINED);
        return result;
    }
    switch (kMode) {
    case M6502_NONE:
        return result;
    case M6502_IMPLIED:
    case M6502_ACCUMULATOR:
        dummyRead(c, c->fetch); // the byte after the opcode, not taken
        break;
    case M6502_RELATIVE:
    case M6502_IMMEDIATE:
    case M6502_ZEROPAGE:
        c->operand = fetchByte(c);
        break;
    case M6502_ZEROPAGE_X: {
        const uint8_t base = fetchByte(c);
        dummyRead(c, base);
        c->operand = static_cast<uint8_t>(base + c->x);
        break;
    }
    case M6502_ZEROPAGE_Y: {
        const uint8_t base = fetchByte(c);
        dummyRead(c, base);
        c->operand = static_cast<uint8_t>(base + c->y);
        break;
    }
    case M6502_ABSOLUTE:
        // JSR reads the target's high byte last, after its pushes.
        c->operand = Op == 0x20 ? fetchByte(c) : fetchWord(c);
        break;
    case M6502_INDIRECT:
        c->operand = fetchWord(c);
        break;
    case M6502_ABSOLUTE_X:
    case M6502_ABSOLUTE_Y: {
        const uint16_t base = fetchWord(c);
        c->operand = static_cast<uint16_t>(base + (kMode == M6502_ABSOLUTE_X ? c->x : c->y));
        if ((base ^ c->operand) & 0xFF00) {
            dummyRead(c, unfixed(base, c->operand));
            result += c->cost[M6502_COST_CYCLE];
        }
        break;
    }
    case M6502_ABSOLUTE_X_FIXED:
    case M6502_ABSOLUTE_Y_FIXED: {
        const uint16_t base = fetchWord(c);
        c->operand = static_cast<uint16_t>(base + (kMode == M6502_ABSOLUTE_X_FIXED ? c->x : c->y));
        dummyRead(c, unfixed(base, c->operand));
        break;
    }
    case M6502_INDEXED_INDIRECT: {
        const uint8_t pointer = fetchByte(c);
        dummyRead(c, pointer);
        c->operand = zeroPageWord(c, static_cast<uint8_t>(pointer + c->x));
        break;
    }
    case M6502_INDIRECT_INDEXED: {
        const uint16_t base = zeroPageWord(c, fetchByte(c));
        c->operand = static_cast<uint16_t>(base + c->y);
        if ((base ^ c->operand) & 0xFF00) {
            dummyRead(c, unfixed(base, c->operand));
            result += c->cost[M6502_COST_CYCLE];
        }
        break;
    }
    case M6502_INDIRECT_INDEXED_FIXED: {
        const uint16_t base = zeroPageWord(c, fetchByte(c));
        c->operand = static_cast<uint16_t>(base + c->y);
        dummyRead(c, unfixed(base, c->operand));
        break;
    }
    default:
        break;
    }
    return result;
}

// The operation of the opcode Op.
template <uint8_t Op>
[[gnu::always_inline]] inline void operation(M6502* c) {
    switch (Op) {
    // Loads, stores, transfers.
    case 0xA9: c->a = immediate(c); setNZ(c, c->a); break;
    case 0xA5: case 0xB5: case 0xAD: case 0xBD: case 0xB9: case 0xA1: case 0xB1:
        c->a = memory(c);
        setNZ(c, c->a);
        break;
    case 0xA2: c->x = immediate(c); setNZ(c, c->x); break;
    case 0xA6: case 0xB6: case 0xAE: case 0xBE:
        c->x = memory(c);
        setNZ(c, c->x);
        break;
    case 0xA0: c->y = immediate(c); setNZ(c, c->y); break;
    case 0xA4: case 0xB4: case 0xAC: case 0xBC:
        c->y = memory(c);
        setNZ(c, c->y);
        break;
    case 0x85: case 0x95: case 0x8D: case 0x9D: case 0x99: case 0x81: case 0x91: write(c, c->operand, c->a); break;
    case 0x86: case 0x96: case 0x8E: write(c, c->operand, c->x); break;
    case 0x84: case 0x94: case 0x8C: write(c, c->operand, c->y); break;
    case 0xAA: c->x = c->a; setNZ(c, c->x); break;
    case 0xA8: c->y = c->a; setNZ(c, c->y); break;
    case 0x8A: c->a = c->x; setNZ(c, c->a); break;
    case 0x98: c->a = c->y; setNZ(c, c->a); break;
    case 0xBA: c->x = c->s; setNZ(c, c->x); break;
    case 0x9A: c->s = c->x; break;

    // Arithmetic and logic.
    case 0x69: adc(c, immediate(c)); break;
    case 0x65: case 0x75: case 0x6D: case 0x7D: case 0x79: case 0x61: case 0x71: adc(c, memory(c)); break;
    case 0xE9: sbc(c, immediate(c)); break;
    case 0xE5: case 0xF5: case 0xED: case 0xFD: case 0xF9: case 0xE1: case 0xF1: sbc(c, memory(c)); break;
    case 0x29: c->a &= immediate(c); setNZ(c, c->a); break;
    case 0x25: case 0x35: case 0x2D: case 0x3D: case 0x39: case 0x21: case 0x31:
        c->a &= memory(c);
        setNZ(c, c->a);
        break;
    case 0x09: c->a |= immediate(c); setNZ(c, c->a); break;
    case 0x05: case 0x15: case 0x0D: case 0x1D: case 0x19: case 0x01: case 0x11:
        c->a |= memory(c);
        setNZ(c, c->a);
        break;
    case 0x49: c->a ^= immediate(c); setNZ(c, c->a); break;
    case 0x45: case 0x55: case 0x4D: case 0x5D: case 0x59: case 0x41: case 0x51:
        c->a ^= memory(c);
        setNZ(c, c->a);
        break;
    case 0xC9: compare(c, c->a, immediate(c)); break;
    case 0xC5: case 0xD5: case 0xCD: case 0xDD: case 0xD9: case 0xC1: case 0xD1: compare(c, c->a, memory(c)); break;
    case 0xE0: compare(c, c->x, immediate(c)); break;
    case 0xE4: case 0xEC: compare(c, c->x, memory(c)); break;
    case 0xC0: compare(c, c->y, immediate(c)); break;
    case 0xC4: case 0xCC: compare(c, c->y, memory(c)); break;
    case 0x24: case 0x2C: bit(c, memory(c)); break;

    // Shifts, increments and decrements.
    case 0x0A: c->a = asl(c, c->a); break;
    case 0x06: case 0x16: case 0x0E: case 0x1E: modify<asl>(c); break;
    case 0x4A: c->a = lsr(c, c->a); break;
    case 0x46: case 0x56: case 0x4E: case 0x5E: modify<lsr>(c); break;
    case 0x2A: c->a = rol(c, c->a); break;
    case 0x26: case 0x36: case 0x2E: case 0x3E: modify<rol>(c); break;
    case 0x6A: c->a = ror(c, c->a); break;
    case 0x66: case 0x76: case 0x6E: case 0x7E: modify<ror>(c); break;
    case 0xE6: case 0xF6: case 0xEE: case 0xFE: modify<inc>(c); break;
    case 0xC6: case 0xD6: case 0xCE: case 0xDE: modify<dec>(c); break;
    case 0xE8: c->x = static_cast<uint8_t>(c->x + 1); setNZ(c, c->x); break;
    case 0xC8: c->y = static_cast<uint8_t>(c->y + 1); setNZ(c, c->y); break;
    case 0xCA: c->x = static_cast<uint8_t>(c->x - 1); setNZ(c, c->x); break;
    case 0x88: c->y = static_cast<uint8_t>(c->y - 1); setNZ(c, c->y); break;

    // Branches.
    case 0x10: branch(c, !(c->p & M6502_N)); break;
    case 0x30: branch(c, (c->p & M6502_N) != 0); break;
    case 0x50: branch(c, !(c->p & M6502_V)); break;
    case 0x70: branch(c, (c->p & M6502_V) != 0); break;
    case 0x90: branch(c, !(c->p & M6502_C)); break;
    case 0xB0: branch(c, (c->p & M6502_C) != 0); break;
    case 0xD0: branch(c, !(c->p & M6502_Z)); break;
    case 0xF0: branch(c, (c->p & M6502_Z) != 0); break;

    // Jumps, calls, returns.
    case 0x4C: c->pc = c->operand; break;
    case 0x6C: {
        // The pointer's high byte comes from the same page.
        const uint32_t pointer = c->operand;
        const uint32_t low = read(c, pointer);
        c->pc = static_cast<uint16_t>(low | read(c, (pointer & 0xFF00) | ((pointer + 1) & 0xFF)) << 8);
        break;
    }
    case 0x20: {
        // The address pushed is that of the target's high byte, read last.
        dummyRead(c, 0x0100u | c->s);
        push(c, c->pc >> 8);
        push(c, c->pc);
        const uint32_t high = read(c, c->pc);
        c->pc = static_cast<uint16_t>(c->operand | high << 8);
        break;
    }
    case 0x60: {
        dummyRead(c, 0x0100u | c->s);
        const uint32_t low = pull(c);
        const uint16_t back = static_cast<uint16_t>(low | pull(c) << 8);
        dummyRead(c, back);
        c->pc = static_cast<uint16_t>(back + 1);
        break;
    }
    case 0x00: {
        c->pc = static_cast<uint16_t>(c->pc + 1); // the signature byte
        push(c, c->pc >> 8);
        push(c, c->pc);
        push(c, c->p | M6502_B);
        c->p |= M6502_B | M6502_I;
        // The vector is chosen after the fourth cycle: an NMI seen by then
        // takes BRK over and is not taken again.
        c->pc = readWord(c, m6502NmiHijacks(c, c->clock ? c->clock->elapsed - 6u * c->multiplier : 0) ? 0xFFFA : 0xFFFE);
        c->pBefore = M6502_I; // no IRQ right after BRK
        c->entryVector = 0;
        break;
    }
    case 0x40: {
        dummyRead(c, 0x0100u | c->s);
        c->p = static_cast<uint8_t>(pull(c) | M6502_U);
        const uint32_t low = pull(c);
        c->pc = static_cast<uint16_t>(low | pull(c) << 8);
        // The flag comes back before the poll: an IRQ waiting on a cleared I
        // is taken right after RTI (unlike CLI, SEI and PLP).
        c->pBefore = c->p;
        break;
    }

    // Stack.
    case 0x48: push(c, c->a); break;
    case 0x08: push(c, c->p | M6502_B); break;
    case 0x68:
        dummyRead(c, 0x0100u | c->s);
        c->a = pull(c);
        setNZ(c, c->a);
        break;
    case 0x28:
        dummyRead(c, 0x0100u | c->s);
        c->p = static_cast<uint8_t>(pull(c) | M6502_U);
        break;

    // Flags.
    case 0x18: c->p &= static_cast<uint8_t>(~M6502_C); break;
    case 0x38: c->p |= M6502_C; break;
    case 0x58:
        c->p &= static_cast<uint8_t>(~M6502_I);
        if (c->pins[M6502_PIN_IRQ].level == 0) c->flags |= M6502_IRQ_LATCH;
        break;
    case 0x78: c->p |= M6502_I; break;
    case 0xD8: c->p &= static_cast<uint8_t>(~M6502_D); break;
    case 0xF8: c->p |= M6502_D; break;
    case 0xB8: c->p &= static_cast<uint8_t>(~M6502_V); break;

    case 0xEA: break;

    // The undocumented opcodes that run. The multi-byte no-operations read
    // their address as the chip does.
    case 0x04: case 0xD4: case 0x0C: case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC:
        dummyRead(c, c->operand);
        break;
    case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA: break;
    case 0x9C: storeWithHigh(c, c->y, c->x); break;

    // The undocumented opcodes of a chip that runs them all. The combined
    // ones make the bus cycles of their read-modify-write half.
    case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2: break;
    case 0x44: case 0x64: case 0x14: case 0x34: case 0x54: case 0x74: case 0xF4:
        dummyRead(c, c->operand);
        break;
    case 0x03: case 0x07: case 0x0F: case 0x13: case 0x17: case 0x1B: case 0x1F:
        c->a |= modified<asl>(c);
        setNZ(c, c->a);
        break;
    case 0x23: case 0x27: case 0x2F: case 0x33: case 0x37: case 0x3B: case 0x3F:
        c->a &= modified<rol>(c);
        setNZ(c, c->a);
        break;
    case 0x43: case 0x47: case 0x4F: case 0x53: case 0x57: case 0x5B: case 0x5F:
        c->a ^= modified<lsr>(c);
        setNZ(c, c->a);
        break;
    case 0x63: case 0x67: case 0x6F: case 0x73: case 0x77: case 0x7B: case 0x7F: adc(c, modified<ror>(c)); break;
    case 0xC3: case 0xC7: case 0xCF: case 0xD3: case 0xD7: case 0xDB: case 0xDF:
        compare(c, c->a, modified<dec>(c));
        break;
    case 0xE3: case 0xE7: case 0xEF: case 0xF3: case 0xF7: case 0xFB: sbc(c, modified<inc>(c)); break;
    case 0x83: case 0x87: case 0x8F: case 0x97: write(c, c->operand, c->a & c->x); break;
    case 0xA3: case 0xA7: case 0xAF: case 0xB3: case 0xB7: case 0xBF:
        c->a = c->x = memory(c);
        setNZ(c, c->a);
        break;
    case 0x0B: case 0x2B:
        c->a &= immediate(c);
        setNZ(c, c->a);
        c->p = static_cast<uint8_t>((c->p & ~M6502_C) | (c->a >> 7));
        break;
    case 0x4B: c->a = lsr(c, c->a & immediate(c)); break;
    case 0x6B: {
        const uint32_t r = ((c->a & immediate(c)) >> 1) | ((c->p & M6502_C) << 7);
        c->a = static_cast<uint8_t>(r);
        setNZ(c, r);
        c->p = static_cast<uint8_t>((c->p & ~(M6502_C | M6502_V)) | ((r >> 6) & 1) | (((r >> 6) ^ (r >> 5)) & 1) << 6);
        break;
    }
    case 0xAB: c->a = c->x = immediate(c); setNZ(c, c->a); break;
    case 0xCB: {
        const uint32_t ax = c->a & c->x;
        const uint32_t m = immediate(c);
        c->x = static_cast<uint8_t>(ax - m);
        setNZ(c, c->x);
        c->p = static_cast<uint8_t>((c->p & ~M6502_C) | (ax >= m ? M6502_C : 0));
        break;
    }
    case 0xEB: sbc(c, immediate(c)); break;
    case 0x9E: storeWithHigh(c, c->x, c->y); break;
    case 0x93: case 0x9F: storeWithHigh(c, c->a & c->x, c->y); break;
    case 0x9B:
        c->s = static_cast<uint8_t>(c->a & c->x);
        storeWithHigh(c, c->s, c->y);
        break;
    case 0xBB:
        c->a = c->x = c->s = static_cast<uint8_t>(memory(c) & c->s);
        setNZ(c, c->a);
        break;
    case 0x8B:
        // The chip's analogue part lets bits of A through; the usual value.
        c->a = static_cast<uint8_t>((c->a | 0xEE) & c->x & immediate(c));
        setNZ(c, c->a);
        break;
    case 0xFF: {
        const uint8_t old = memory(c);
        write(c, c->operand, old);
        const uint8_t value = static_cast<uint8_t>(old + 1);
        write(c, c->operand, value);
        sbc(c, value);
        break;
    }

    default:
        // Opcodes without an instruction stop at their decode and never
        // come here.
        break;
    }
}

// The execution of a decoded instruction; its cost.
template <uint8_t Op>
[[gnu::always_inline]] inline uint32_t executeNow(M6502* c) {
    // BRK's entry looks at the time (an NMI can take its vector over).
    if constexpr (Op == 0x00) cpuSliceSettle(&c->slice, c->clock);
    if (c->flags & M6502_DEBUG) c->flags |= M6502_EXECUTED;
    c->pc = c->fetch;
    c->pBefore = c->p;
    c->accumulator = c->cost[M6502_COST_CYCLE];
    c->executing = 1;
    operation<Op>(c);
    c->executing = 0;
    // BRK is an interrupt entry: nothing is polled at its end.
    c->phase = Op == 0x00 ? M6502_PHASE_ENTRY : M6502_PHASE_CHECK;
    return c->accumulator;
}

template <uint8_t Op>
uint32_t decodeNow(M6502* c) {
    return operands<Op>(c);
}

template <uint8_t Op>
uint32_t executeResumed(M6502* c) {
    return executeNow<Op>(c);
}

// What a slice needs of its run.
struct Run {
    NKMOD_CLOCKGEN* clock;
    NKMOD_EVENT* event;
    bool slice;
};

// After a phase that ends ticks before the next one: true when the next
// phase runs now, in this slice; otherwise *out is what the step returns,
// 0 when the phase put the core's event back on the clock itself (a reset
// its own bus cycle drove, a stop), else the ticks. Only a call out of the
// core can put the event back, and every one settles the slice's time: so
// while the time the last look allowed holds, nothing needs looking at.
[[gnu::always_inline]] inline bool goesOn(M6502* c, const Run& run, uint32_t ticks, uint32_t* out) {
    CpuSliceTime& time = c->slice;
    if (__builtin_expect(run.slice && time.at + ticks < time.end, 1)) {
        time.at += ticks;
        return true;
    }
    if (c->step.clock) {
        *out = 0;
        return false;
    }
    *out = ticks;
    return run.slice && cpuSliceGoesOn(run.clock, run.event, &time, ticks);
}

// The instruction of the opcode Op from its decode on: the decode, then,
// when the execution still falls inside the slice, the execution. The phase
// that comes next is left in c->phase: the execution when the slice ended
// after the decode, the check after the execution, the decode again when
// the opcode has no instruction (its decode stopped the machine).
template <uint8_t Op>
[[gnu::always_inline]] inline uint32_t instruction(M6502* c, const Run& run) {
    uint32_t ticks = operands<Op>(c);
    if (stops<Op>(c)) {
        c->phase = M6502_PHASE_DECODE;
        return ticks;
    }
    c->phase = M6502_PHASE_EXECUTE;
    if (__builtin_expect((c->flags & M6502_HALT_ASKED) != 0, 0)) {
        if (c->step.clock) return 0; // the decode's bus cycles reset the core
        cpuSliceSettle(&c->slice, c->clock); // the DMA's hook
        ticks = m6502HaltInInstruction(c, ticks);
        if (c->phase != M6502_PHASE_EXECUTE) return ticks;
    }
    uint32_t out;
    if (!goesOn(c, run, ticks, &out)) return out;
    return executeNow<Op>(c);
}

// The three per opcode, by opcode.
template <size_t... K>
constexpr auto decodeTable(std::index_sequence<K...>) {
    return std::array<uint32_t (*)(M6502*), 256>{decodeNow<static_cast<uint8_t>(K)>...};
}
template <size_t... K>
constexpr auto executeTable(std::index_sequence<K...>) {
    return std::array<uint32_t (*)(M6502*), 256>{executeResumed<static_cast<uint8_t>(K)>...};
}
// One switch over every opcode with its instruction inlined: a single
// dispatch per instruction.
#define M6502_CASE(n)                       \
    case n:                                 \
        return instruction<(n)>(c, run);
#define M6502_CASES16(h)                                                                        \
    M6502_CASE(h + 0x0) M6502_CASE(h + 0x1) M6502_CASE(h + 0x2) M6502_CASE(h + 0x3)            \
    M6502_CASE(h + 0x4) M6502_CASE(h + 0x5) M6502_CASE(h + 0x6) M6502_CASE(h + 0x7)            \
    M6502_CASE(h + 0x8) M6502_CASE(h + 0x9) M6502_CASE(h + 0xA) M6502_CASE(h + 0xB)            \
    M6502_CASE(h + 0xC) M6502_CASE(h + 0xD) M6502_CASE(h + 0xE) M6502_CASE(h + 0xF)

[[gnu::always_inline]] inline uint32_t anyInstruction(M6502* c, const Run& run, uint8_t opcode) {
    switch (opcode) {
        M6502_CASES16(0x00) M6502_CASES16(0x10) M6502_CASES16(0x20) M6502_CASES16(0x30)
        M6502_CASES16(0x40) M6502_CASES16(0x50) M6502_CASES16(0x60) M6502_CASES16(0x70)
        M6502_CASES16(0x80) M6502_CASES16(0x90) M6502_CASES16(0xA0) M6502_CASES16(0xB0)
        M6502_CASES16(0xC0) M6502_CASES16(0xD0) M6502_CASES16(0xE0) M6502_CASES16(0xF0)
    }
    return 0;
}

#undef M6502_CASES16
#undef M6502_CASE

constexpr auto kDecode = decodeTable(std::make_index_sequence<256>());
constexpr auto kExecute = executeTable(std::make_index_sequence<256>());

// The opcode at PC, as every decode starts.
inline uint8_t fetchOpcode(M6502* c) {
    const uint8_t opcode = read(c, c->pc);
    c->opcode = opcode;
    c->fetch = static_cast<uint16_t>(c->pc + 1);
    return opcode;
}

}  // namespace

uint32_t m6502Decode(M6502* c) { return kDecode[fetchOpcode(c)](c); }
uint32_t m6502Execute(M6502* c) { return kExecute[c->opcode](c); }

namespace {

uint32_t slice(M6502* c, NKMOD_EVENT* event) {
    const Run run{c->clock, event, cpuSliceAllowed(c->clock, event)};
    uint32_t ticks;
    // The phases in their order; the one that comes next when the slice ends
    // is left in c->phase. After each, a stop of the tests or a reset by a
    // pin that a bus cycle drove has put the event back on the clock itself.
    switch (c->phase) {
    case M6502_PHASE_EXECUTE:
        ticks = kExecute[c->opcode](c);
        goto executed;
    case M6502_PHASE_CHECK:
    case M6502_PHASE_ENTRY: goto check;
    case M6502_PHASE_DECODE: goto decode;
    case M6502_PHASE_HALTED: return m6502Halted(c);
    default: break;
    }
    // Redecode: the instruction keeps the time of its first decode.
    ticks = m6502Decode(c);
    if (c->step.clock) return 0;
    if (m6502FullModes[c->opcode] == M6502_NONE || (m6502OnlyWithAll(c->opcode) && !c->allOpcodes)) {
        c->phase = M6502_PHASE_DECODE;
        return ticks;
    }
    ticks = kExecute[c->opcode](c);
executed:
    if (!goesOn(c, run, ticks, &ticks)) return ticks;
check:
    if (c->flags & (M6502_INTERRUPTS | M6502_DEBUG)) {
        // The interrupts' looks read the time, the debugger's tests may
        // stop, an entry's hooks reach devices.
        cpuSliceSettle(&c->slice, c->clock);
        ticks = m6502BetweenInstructions(c);
        if (ticks != kM6502DecodeNow) {
            if (!goesOn(c, run, ticks, &ticks)) return ticks;
            goto check; // the end of an interrupt entry
        }
    }
decode:
    if (c->preStep) {
        cpuSliceSettle(&c->slice, c->clock);
        const uint32_t wait = c->preStep(c);
        if (wait != 0) {
            c->phase = M6502_PHASE_DECODE;
            ticks = (wait < kM6502LongestWait ? wait : kM6502LongestWait) * c->multiplier;
            if (!run.slice || !cpuSliceGoesOn(run.clock, event, &c->slice, ticks)) return ticks;
            goto decode;
        }
    }
    ticks = anyInstruction(c, run, fetchOpcode(c));
    // Executed: the check (or BRK's entry) comes next.
    static_assert(M6502_PHASE_ENTRY == M6502_PHASE_CHECK + 1, "the two phases after an execution");
    if (static_cast<uint8_t>(c->phase - M6502_PHASE_CHECK) <= 1) goto executed;
    return ticks;
}

}  // namespace

uint32_t m6502Step(NKMOD_EVENT* event) {
    M6502* c = blockOf<M6502>(event, offsetof(M6502, step));
    cpuPagesFollow(&c->pages); // another event may have switched a bank
    cpuSliceBegin(&c->slice, c->clock);
    const uint32_t ticks = slice(c, event);
    // The next step is ticks after the last one the core made.
    cpuSliceEnd(&c->slice, c->clock);
    return ticks;
}

}  // namespace cpu
