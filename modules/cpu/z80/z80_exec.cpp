// The z80 executor: one instruction per call, prefixes included, with its
// cost in clock ticks.
#include "z80.h"
#include "z80_bus.h"

namespace cpu {

namespace {

enum : uint8_t {
    FS = 0x80,
    FZ = 0x40,
    FY = 0x20,
    FH = 0x10,
    FX = 0x08,
    FPV = 0x04,
    FN = 0x02,
    FC = 0x01,
};

// Masks that pick from a flag-table entry.
enum : uint8_t {
    M_SZYX = 0xE8,
    M_SZYXP = 0xEC,
    M_SZ = 0xC0,
    M_SZP = 0xC4,
};

// Bus access (memory: z80_bus.h, shared with the step).

// An I/O access may switch a memory bank: the pages follow.
inline uint8_t in(Z80* z, uint32_t port) {
    const uint8_t value = static_cast<uint8_t>(z->io->read(z->io, port & 0xFFFF));
    cpuPagesFollow(&z->pages);
    return value;
}
inline void out(Z80* z, uint32_t port, uint32_t value) {
    z->io->write8(z->io, port & 0xFFFF, value & 0xFF);
    cpuPagesFollow(&z->pages);
}

inline uint8_t fetchByte(Z80* z) {
    const uint8_t value = rd(z, z->pc);
    z->pc = static_cast<uint16_t>(z->pc + 1);
    return value;
}
inline uint16_t fetchWord(Z80* z) {
    const uint32_t low = fetchByte(z);
    return static_cast<uint16_t>(low | fetchByte(z) << 8);
}
// (IX+d): the signed displacement at PC; the effective address also goes to WZ.
inline uint16_t fetchIndexAddress(Z80* z, uint16_t index) {
    const int32_t d = static_cast<int8_t>(fetchByte(z));
    z->wz = static_cast<uint16_t>(index + d);
    return z->wz;
}

// The refresh register counts opcode fetches (M1 cycles) in its low seven
// bits; the step counts the first of each instruction, a prefix adds its own.
inline void countFetch(Z80* z) { z->r = static_cast<uint8_t>((z->r & 0x80) | ((z->r + 1) & 0x7F)); }

// Registers.

inline uint8_t& A(Z80* z) { return z->r8[Z80_A]; }
inline uint8_t& F(Z80* z) { return z->r8[Z80_F]; }
inline uint16_t HL(const Z80* z) { return z80Pair(z, Z80_H); }

// rp: BC DE HL SP.
inline uint16_t getRp(const Z80* z, int p) { return p == 3 ? z->sp : z80Pair(z, 2 * p); }
inline void setRp(Z80* z, int p, uint32_t value) {
    if (p == 3) {
        z->sp = static_cast<uint16_t>(value);
    } else {
        z80SetPair(z, 2 * p, value);
    }
}
// rp2: BC DE HL AF.
inline uint16_t getRp2(const Z80* z, int p) { return p == 3 ? z80AF(z) : z80Pair(z, 2 * p); }
inline void setRp2(Z80* z, int p, uint32_t value) {
    if (p == 3) {
        z80SetAF(z, value);
    } else {
        z80SetPair(z, 2 * p, value);
    }
}

inline bool condition(const Z80* z, int cc) {
    const uint8_t f = z->r8[Z80_F];
    switch (cc) {
    case 0: return !(f & FZ);
    case 1: return (f & FZ) != 0;
    case 2: return !(f & FC);
    case 3: return (f & FC) != 0;
    case 4: return !(f & FPV);
    case 5: return (f & FPV) != 0;
    case 6: return !(f & FS);
    default: return (f & FS) != 0;
    }
}

// Arithmetic and logic.

void add8(Z80* z, uint32_t v, uint32_t carry) {
    const uint32_t a = A(z);
    const uint32_t r = a + v + carry;
    F(z) = static_cast<uint8_t>((z->flagTable[r & 0xFF] & M_SZYX) | ((a ^ v ^ r) & FH) |
                                (((a ^ ~v) & (a ^ r) & 0x80) >> 5) | (r >> 8));
    A(z) = static_cast<uint8_t>(r);
}

// The flags of a - v - carry; the result in the low 8 bits of the return.
inline uint32_t subFlags(Z80* z, uint32_t a, uint32_t v, uint32_t carry, uint8_t* flags) {
    const uint32_t r = a - v - carry;
    *flags = static_cast<uint8_t>((z->flagTable[r & 0xFF] & M_SZYX) | ((a ^ v ^ r) & FH) |
                                  (((a ^ v) & (a ^ r) & 0x80) >> 5) | FN | ((r >> 8) & FC));
    return r & 0xFF;
}

void sub8(Z80* z, uint32_t v, uint32_t carry) {
    uint8_t flags;
    A(z) = static_cast<uint8_t>(subFlags(z, A(z), v, carry, &flags));
    F(z) = flags;
}

void cp8(Z80* z, uint32_t v) {
    uint8_t flags;
    subFlags(z, A(z), v, 0, &flags);
    // Bits 5 and 3 come from the operand, not the result.
    F(z) = static_cast<uint8_t>((flags & ~(FY | FX)) | (v & (FY | FX)));
}

void alu(Z80* z, int operation, uint32_t v) {
    switch (operation) {
    case 0: add8(z, v, 0); break;
    case 1: add8(z, v, F(z) & FC); break;
    case 2: sub8(z, v, 0); break;
    case 3: sub8(z, v, F(z) & FC); break;
    case 4:
        A(z) &= static_cast<uint8_t>(v);
        F(z) = static_cast<uint8_t>((z->flagTable[A(z)] & M_SZYXP) | FH);
        break;
    case 5:
        A(z) ^= static_cast<uint8_t>(v);
        F(z) = z->flagTable[A(z)] & M_SZYXP;
        break;
    case 6:
        A(z) |= static_cast<uint8_t>(v);
        F(z) = z->flagTable[A(z)] & M_SZYXP;
        break;
    default: cp8(z, v); break;
    }
}

uint8_t inc8(Z80* z, uint32_t v) {
    const uint8_t r = static_cast<uint8_t>(v + 1);
    F(z) = static_cast<uint8_t>((F(z) & FC) | (z->flagTable[r] & M_SZYX) | ((r & 0x0F) == 0 ? FH : 0) |
                                (v == 0x7F ? FPV : 0));
    return r;
}

uint8_t dec8(Z80* z, uint32_t v) {
    const uint8_t r = static_cast<uint8_t>(v - 1);
    F(z) = static_cast<uint8_t>((F(z) & FC) | (z->flagTable[r] & M_SZYX) | ((v & 0x0F) == 0 ? FH : 0) |
                                (v == 0x80 ? FPV : 0) | FN);
    return r;
}

// CB rotates and shifts: RLC RRC RL RR SLA SRA SLL SRL.
uint8_t rotate(Z80* z, int operation, uint32_t v) {
    uint32_t r;
    uint32_t carry;
    switch (operation) {
    case 0: carry = v >> 7; r = (v << 1) | carry; break;
    case 1: carry = v & 1; r = (v >> 1) | (carry << 7); break;
    case 2: carry = v >> 7; r = (v << 1) | (F(z) & FC); break;
    case 3: carry = v & 1; r = (v >> 1) | ((F(z) & FC) << 7); break;
    case 4: carry = v >> 7; r = v << 1; break;
    case 5: carry = v & 1; r = (v >> 1) | (v & 0x80); break;
    case 6: carry = v >> 7; r = (v << 1) | 1; break;
    default: carry = v & 1; r = v >> 1; break;
    }
    r &= 0xFF;
    F(z) = static_cast<uint8_t>((z->flagTable[r] & M_SZYXP) | carry);
    return static_cast<uint8_t>(r);
}

// BIT b: S and Z (with P/V) from the tested value, Y and X as given.
void bit(Z80* z, int b, uint32_t v, uint32_t yx) {
    const uint32_t m = v & (1u << b);
    F(z) = static_cast<uint8_t>((F(z) & FC) | FH | (m & FS) | (m == 0 ? FZ | FPV : 0) | (yx & (FY | FX)));
}

uint16_t add16(Z80* z, uint32_t a, uint32_t v) {
    const uint32_t r = a + v;
    F(z) = static_cast<uint8_t>((F(z) & (FS | FZ | FPV)) | ((r >> 8) & (FY | FX)) | (((a ^ v ^ r) >> 8) & FH) |
                                (r >> 16));
    return static_cast<uint16_t>(r);
}

void adc16(Z80* z, uint32_t v) {
    const uint32_t a = HL(z);
    const uint32_t r = a + v + (F(z) & FC);
    z->wz = static_cast<uint16_t>(a);
    F(z) = static_cast<uint8_t>(((r >> 8) & (FS | FY | FX)) | ((r & 0xFFFF) == 0 ? FZ : 0) |
                                (((a ^ v ^ r) >> 8) & FH) | (((a ^ ~v) & (a ^ r) & 0x8000) >> 13) | (r >> 16));
    z80SetPair(z, Z80_H, r);
}

void sbc16(Z80* z, uint32_t v) {
    const uint32_t a = HL(z);
    const uint32_t r = a - v - (F(z) & FC);
    F(z) = static_cast<uint8_t>(((r >> 8) & (FS | FY | FX)) | ((r & 0xFFFF) == 0 ? FZ : 0) |
                                (((a ^ v ^ r) >> 8) & FH) | (((a ^ v) & (a ^ r) & 0x8000) >> 13) | FN |
                                ((r >> 16) & FC));
    z80SetPair(z, Z80_H, r);
}

void daa(Z80* z) {
    const uint32_t a = A(z);
    const uint32_t f = F(z);
    uint32_t correction = ((f & FH) || (a & 0x0F) > 9) ? 0x06 : 0;
    uint32_t carry = f & FC;
    if ((f & FC) || a > 0x99) {
        correction |= 0x60;
        carry = 1;
    }
    const uint32_t r = ((f & FN) ? a - correction : a + correction) & 0xFF;
    F(z) = static_cast<uint8_t>((z->flagTable[r] & M_SZP) | (f & FN) | carry | ((a ^ r) & FH));
    A(z) = static_cast<uint8_t>(r);
}

// One 8-bit operand of the index forms: H and L are the halves of the index.
inline uint8_t indexOperand(Z80* z, uint16_t index, int code) {
    if (code == Z80_H) return static_cast<uint8_t>(index >> 8);
    if (code == Z80_L) return static_cast<uint8_t>(index);
    return z->r8[code];
}
inline void setIndexOperand(Z80* z, uint16_t* index, int code, uint8_t value) {
    if (code == Z80_H) {
        *index = static_cast<uint16_t>((*index & 0x00FF) | value << 8);
    } else if (code == Z80_L) {
        *index = static_cast<uint16_t>((*index & 0xFF00) | value);
    } else {
        z->r8[code] = value;
    }
}

// Block instructions, one iteration each; step is +1 or -1.

void blockLoad(Z80* z, int step) {
    const uint16_t hl = HL(z);
    const uint16_t de = z80Pair(z, Z80_D);
    const uint8_t value = rd(z, hl);
    wr(z, de, value);
    z80SetPair(z, Z80_H, hl + step);
    z80SetPair(z, Z80_D, de + step);
    const uint16_t bc = static_cast<uint16_t>(z80Pair(z, Z80_B) - 1);
    z80SetPair(z, Z80_B, bc);
    const uint32_t n = A(z) + value;
    F(z) = static_cast<uint8_t>((F(z) & (FS | FZ | FC)) | (bc != 0 ? FPV : 0) | ((n & 0x02) << 4) | (n & FX));
}

void blockCompare(Z80* z, int step) {
    const uint16_t hl = HL(z);
    const uint32_t value = rd(z, hl);
    z80SetPair(z, Z80_H, hl + step);
    const uint16_t bc = static_cast<uint16_t>(z80Pair(z, Z80_B) - 1);
    z80SetPair(z, Z80_B, bc);
    const uint32_t a = A(z);
    const uint32_t r = (a - value) & 0xFF;
    const uint32_t h = (a ^ value ^ r) & FH;
    const uint32_t n = r - (h ? 1 : 0);
    F(z) = static_cast<uint8_t>((F(z) & FC) | (r & FS) | (r == 0 ? FZ : 0) | h | (bc != 0 ? FPV : 0) | FN |
                                ((n & 0x02) << 4) | (n & FX));
}

void blockIn(Z80* z, int step) {
    const uint8_t value = in(z, z80Pair(z, Z80_B));
    const uint16_t hl = HL(z);
    wr(z, hl, value);
    z80SetPair(z, Z80_H, hl + step);
    const uint8_t b = --z->r8[Z80_B];
    F(z) = static_cast<uint8_t>((F(z) & FC) | (b == 0 ? FZ : 0) | ((value & 0x80) ? FN : 0));
}

void blockOut(Z80* z, int step) {
    const uint8_t b = --z->r8[Z80_B];
    const uint16_t hl = HL(z);
    const uint8_t value = rd(z, hl);
    out(z, z80Pair(z, Z80_B), value);
    z80SetPair(z, Z80_H, hl + step);
    F(z) = static_cast<uint8_t>((F(z) & FC) | (b == 0 ? FZ : 0) | FN);
}

// After DD CB d or FD CB d: the displacement and the opcode are read as
// data, not fetched as opcodes.
uint32_t executeIndexCB(Z80* z, uint16_t index) {
    const uint16_t address = fetchIndexAddress(z, index);
    const uint8_t op = fetchByte(z);
    const uint32_t cost = z->cost[Z80_CYCLES_INDEX_CB + op] + z->m1Wait2;
    const int y = (op >> 3) & 7;
    const int reg = op & 7;
    const uint8_t v = rd(z, address);
    uint8_t r;
    switch (op >> 6) {
    case 0: r = rotate(z, y, v); break;
    case 1: bit(z, y, v, 0); return cost;
    case 2: r = static_cast<uint8_t>(v & ~(1u << y)); break;
    default: r = static_cast<uint8_t>(v | (1u << y)); break;
    }
    wr(z, address, r);
    if (reg != 6) z->r8[reg] = r; // the undocumented copy into a register
    return cost;
}

// After CB.
uint32_t executeCB(Z80* z) {
    countFetch(z);
    const uint8_t op = fetchByte(z);
    const uint32_t cost = z->cost[Z80_CYCLES_CB + op] + z->m1Wait2;
    const int y = (op >> 3) & 7;
    const int reg = op & 7;
    if (reg == 6) {
        const uint16_t hl = HL(z);
        const uint8_t v = rd(z, hl);
        switch (op >> 6) {
        case 0: wr(z, hl, rotate(z, y, v)); break;
        case 1: bit(z, y, v, z->wz >> 8); break;
        case 2: wr(z, hl, v & ~(1u << y)); break;
        default: wr(z, hl, v | (1u << y)); break;
        }
        return cost;
    }
    uint8_t& r = z->r8[reg];
    switch (op >> 6) {
    case 0: r = rotate(z, y, r); break;
    case 1: bit(z, y, r, r & (1u << y)); break;
    case 2: r = static_cast<uint8_t>(r & ~(1u << y)); break;
    default: r = static_cast<uint8_t>(r | (1u << y)); break;
    }
    return cost;
}

void retn(Z80* z) {
    z->pc = pop(z);
    const bool iff2 = (z->iff & 4) != 0;
    z->iff = iff2 ? Z80_IFF_ENABLED : 0;
    if (iff2 && z->pins[Z80_PIN_INT].level == 0) z->runFlags |= Z80_INT_LATCH;
}

// After ED.
uint32_t executeED(Z80* z) {
    countFetch(z);
    const uint8_t op = fetchByte(z);
    uint32_t cost = z->cost[Z80_CYCLES_ED + op] + z->m1Wait2;
    const int y = (op >> 3) & 7;
    const int p = y >> 1;
    if (op >= 0x40 && op < 0x80 && op != 0x77 && op != 0x7F) {
        switch (op & 7) {
        case 0: { // IN r,(C); IN F,(C) (70) sets the flags and keeps no byte
            const uint8_t v = in(z, z80Pair(z, Z80_B));
            if (y != 6) z->r8[y] = v;
            F(z) = static_cast<uint8_t>((F(z) & FC) | (z->flagTable[v] & M_SZYXP));
            return cost + z->ioWait;
        }
        case 1: // OUT (C),r; OUT (C),0 (71) puts 0 on the bus
            out(z, z80Pair(z, Z80_B), y != 6 ? z->r8[y] : 0);
            return cost + z->ioWait;
        case 2:
            if (y & 1) {
                adc16(z, getRp(z, p));
            } else {
                sbc16(z, getRp(z, p));
            }
            return cost;
        case 3:
            if (y & 1) {
                setRp(z, p, read16(z, fetchWord(z)));
            } else {
                write16(z, fetchWord(z), getRp(z, p));
            }
            return cost;
        case 4: { // NEG
            const uint8_t v = A(z);
            A(z) = 0;
            sub8(z, v, 0);
            return cost;
        }
        case 5: // RETN, and RETI, which also restores IFF1 from IFF2
            retn(z);
            return cost;
        case 6: {
            static const uint8_t kModes[8] = {0, 0, 1, 2, 0, 0, 1, 2}; // 46 4E 56 5E 66 6E 76 7E
            z->im = kModes[y];
            return cost;
        }
        default:
            switch (y) {
            case 0: z->i = A(z); break;                    // LD I,A
            case 1: z->r = A(z); break;                    // LD R,A
            case 2:                                        // LD A,I
            case 3: {                                      // LD A,R
                A(z) = y == 2 ? z->i : z->r;
                F(z) = static_cast<uint8_t>((F(z) & FC) | (z->flagTable[A(z)] & M_SZYX) | ((z->iff & 4) ? FPV : 0));
                break;
            }
            case 4: { // RRD
                const uint16_t hl = HL(z);
                const uint8_t v = rd(z, hl);
                wr(z, hl, (A(z) << 4) | (v >> 4));
                A(z) = static_cast<uint8_t>((A(z) & 0xF0) | (v & 0x0F));
                F(z) = static_cast<uint8_t>((F(z) & FC) | (z->flagTable[A(z)] & M_SZYXP));
                break;
            }
            default: { // RLD
                const uint16_t hl = HL(z);
                const uint8_t v = rd(z, hl);
                wr(z, hl, (v << 4) | (A(z) & 0x0F));
                A(z) = static_cast<uint8_t>((A(z) & 0xF0) | (v >> 4));
                F(z) = static_cast<uint8_t>((F(z) & FC) | (z->flagTable[A(z)] & M_SZYXP));
                break;
            }
            }
            return cost;
        }
    }
    if ((op & 0xE4) == 0xA0) {
        // Block instructions: A0-A3, A8-AB, B0-B3, B8-BB.
        const int step = (op & 0x08) ? -1 : 1;
        const bool repeat = (op & 0x10) != 0;
        bool again = false;
        switch (op & 3) {
        case 0:
            blockLoad(z, step);
            again = repeat && (F(z) & FPV);
            if (again) cost = z->cost[Z80_CYCLES_LDIR_REPEAT] + z->m1Wait2;
            break;
        case 1:
            blockCompare(z, step);
            again = repeat && (F(z) & FPV) && !(F(z) & FZ);
            if (again) cost = z->cost[Z80_CYCLES_CPIR_REPEAT] + z->m1Wait2;
            break;
        case 2:
            blockIn(z, step);
            again = repeat && z->r8[Z80_B] != 0;
            if (again) cost = z->cost[Z80_CYCLES_INIR_REPEAT] + z->m1Wait2;
            cost += z->ioWait;
            break;
        default:
            blockOut(z, step);
            again = repeat && z->r8[Z80_B] != 0;
            if (again) cost = z->cost[Z80_CYCLES_OTIR_REPEAT] + z->m1Wait2;
            cost += z->ioWait;
            break;
        }
        // The last iteration is charged as the I form, also for the D forms.
        if (repeat && !again) cost = z->cost[Z80_CYCLES_ED + (op & 0xF3)] + z->m1Wait2 + ((op & 2) ? z->ioWait : 0);
        if (again) z->pc = static_cast<uint16_t>(z->pc - 2);
        return cost;
    }
    // Undefined: logged, and both bytes are consumed as the time of two
    // no-ops, so the byte after the prefix never runs as an instruction.
    z->undefinedHook(z);
    z->pc = static_cast<uint16_t>(z->pc + 1);
    return cost;
}

// After DD or FD, with IX or IY.
uint32_t executeIndex(Z80* z, uint16_t* index) {
    countFetch(z);
    const uint8_t op = fetchByte(z);
    const uint32_t cost = z->cost[Z80_CYCLES_INDEX + op] + z->m1Wait2;
    const int y = (op >> 3) & 7;
    const int reg = op & 7;
    switch (op >> 6) {
    case 1: // LD r,r' with the halves of the index, or with (IX+d)
        if (op == 0x76) break;
        if (reg == 6) {
            z->r8[y] = rd(z, fetchIndexAddress(z, *index));
            return cost;
        }
        if (y == 6) {
            wr(z, fetchIndexAddress(z, *index), z->r8[reg]);
            return cost;
        }
        if (reg != Z80_H && reg != Z80_L && y != Z80_H && y != Z80_L) break;
        setIndexOperand(z, index, y, indexOperand(z, *index, reg));
        return cost;
    case 2: // ALU with the halves of the index, or with (IX+d)
        if (reg == 6) {
            alu(z, y, rd(z, fetchIndexAddress(z, *index)));
            return cost;
        }
        if (reg != Z80_H && reg != Z80_L) break;
        alu(z, y, indexOperand(z, *index, reg));
        return cost;
    default:
        switch (op) {
        case 0x09:
        case 0x19:
        case 0x39: *index = add16(z, *index, getRp(z, op >> 4)); return cost;
        case 0x29: *index = add16(z, *index, *index); return cost;
        case 0x21: *index = fetchWord(z); return cost;
        case 0x22: write16(z, fetchWord(z), *index); return cost;
        case 0x2A: *index = read16(z, fetchWord(z)); return cost;
        case 0x23: *index = static_cast<uint16_t>(*index + 1); return cost;
        case 0x2B: *index = static_cast<uint16_t>(*index - 1); return cost;
        case 0x24:
        case 0x2C: setIndexOperand(z, index, y, inc8(z, indexOperand(z, *index, y))); return cost;
        case 0x25:
        case 0x2D: setIndexOperand(z, index, y, dec8(z, indexOperand(z, *index, y))); return cost;
        case 0x26:
        case 0x2E: setIndexOperand(z, index, y, fetchByte(z)); return cost;
        case 0x34: {
            const uint16_t address = fetchIndexAddress(z, *index);
            wr(z, address, inc8(z, rd(z, address)));
            return cost;
        }
        case 0x35: {
            const uint16_t address = fetchIndexAddress(z, *index);
            wr(z, address, dec8(z, rd(z, address)));
            return cost;
        }
        case 0x36: {
            const uint16_t address = fetchIndexAddress(z, *index);
            wr(z, address, fetchByte(z));
            return cost;
        }
        case 0xCB: return executeIndexCB(z, *index);
        case 0xE1: *index = pop(z); return cost;
        case 0xE3: {
            const uint16_t value = read16(z, z->sp);
            write16(z, z->sp, *index);
            *index = value;
            return cost;
        }
        case 0xE5: push(z, *index); return cost;
        case 0xE9: z->pc = *index; return cost;
        case 0xF9: z->sp = *index; return cost;
        default: break;
        }
        break;
    }
    // No index form: only the prefix is consumed; the byte after it runs as
    // an instruction of its own at the next step, which counts its fetch.
    z->r = static_cast<uint8_t>((z->r & 0x80) | ((z->r - 1) & 0x7F));
    z->undefinedHook(z);
    return cost;
}

}  // namespace

void z80BuildFlagTable(uint8_t* table) {
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t bits = v;
        bits ^= bits >> 4;
        bits ^= bits >> 2;
        bits ^= bits >> 1;
        table[v] = static_cast<uint8_t>((v & 0xA8) | 0x13 | (v == 0 ? FZ : 0) | ((bits & 1) ? 0 : FPV));
    }
}

namespace {

[[gnu::always_inline]] inline uint32_t execute(Z80* z) {
    const uint8_t op = fetchByte(z);
    const uint32_t cost = z->cost[op] + z->m1Wait;
    const int y = (op >> 3) & 7;
    const int reg = op & 7;

    if ((op & 0xC0) == 0x40) { // LD r,r' and HALT
        if (op == 0x76) {
            if (z->pins[Z80_PIN_INT].level != 0) {
                z->runFlags |= Z80_HALTED;
                z->pc = static_cast<uint16_t>(z->pc - 1);
                NKMOD_DRIVE(&z->pins[Z80_PIN_HALT], 0);
            }
        } else if (reg == 6) {
            z->r8[y] = rd(z, HL(z));
        } else if (y == 6) {
            wr(z, HL(z), z->r8[reg]);
        } else {
            z->r8[y] = z->r8[reg];
        }
        return cost;
    }
    if ((op & 0xC0) == 0x80) { // ALU A,r
        alu(z, y, reg == 6 ? rd(z, HL(z)) : z->r8[reg]);
        return cost;
    }

    switch (op) {
    case 0x00: return cost; // NOP
    case 0x01:
    case 0x11:
    case 0x21:
    case 0x31: setRp(z, op >> 4, fetchWord(z)); return cost;
    case 0x02: wr(z, z80Pair(z, Z80_B), A(z)); return cost;
    case 0x12: wr(z, z80Pair(z, Z80_D), A(z)); return cost;
    case 0x0A: A(z) = rd(z, z80Pair(z, Z80_B)); return cost;
    case 0x1A: A(z) = rd(z, z80Pair(z, Z80_D)); return cost;
    case 0x22: write16(z, fetchWord(z), HL(z)); return cost;
    case 0x2A: z80SetPair(z, Z80_H, read16(z, fetchWord(z))); return cost;
    case 0x32: wr(z, fetchWord(z), A(z)); return cost;
    case 0x3A: A(z) = rd(z, fetchWord(z)); return cost;
    case 0x03:
    case 0x13:
    case 0x23:
    case 0x33: setRp(z, op >> 4, getRp(z, op >> 4) + 1); return cost;
    case 0x0B:
    case 0x1B:
    case 0x2B:
    case 0x3B: setRp(z, op >> 4, getRp(z, op >> 4) - 1); return cost;
    case 0x04:
    case 0x0C:
    case 0x14:
    case 0x1C:
    case 0x24:
    case 0x2C:
    case 0x3C: z->r8[y] = inc8(z, z->r8[y]); return cost;
    case 0x34: {
        const uint16_t hl = HL(z);
        wr(z, hl, inc8(z, rd(z, hl)));
        return cost;
    }
    case 0x05:
    case 0x0D:
    case 0x15:
    case 0x1D:
    case 0x25:
    case 0x2D:
    case 0x3D: z->r8[y] = dec8(z, z->r8[y]); return cost;
    case 0x35: {
        const uint16_t hl = HL(z);
        wr(z, hl, dec8(z, rd(z, hl)));
        return cost;
    }
    case 0x06:
    case 0x0E:
    case 0x16:
    case 0x1E:
    case 0x26:
    case 0x2E:
    case 0x3E: z->r8[y] = fetchByte(z); return cost;
    case 0x36: wr(z, HL(z), fetchByte(z)); return cost;
    case 0x07: { // RLCA
        const uint8_t c = A(z) >> 7;
        A(z) = static_cast<uint8_t>(A(z) << 1 | c);
        F(z) = static_cast<uint8_t>((F(z) & (FS | FZ | FPV)) | (A(z) & (FY | FX)) | c);
        return cost;
    }
    case 0x0F: { // RRCA
        const uint8_t c = A(z) & 1;
        A(z) = static_cast<uint8_t>(A(z) >> 1 | c << 7);
        F(z) = static_cast<uint8_t>((F(z) & (FS | FZ | FPV)) | (A(z) & (FY | FX)) | c);
        return cost;
    }
    case 0x17: { // RLA
        const uint8_t c = A(z) >> 7;
        A(z) = static_cast<uint8_t>(A(z) << 1 | (F(z) & FC));
        F(z) = static_cast<uint8_t>((F(z) & (FS | FZ | FPV)) | (A(z) & (FY | FX)) | c);
        return cost;
    }
    case 0x1F: { // RRA
        const uint8_t c = A(z) & 1;
        A(z) = static_cast<uint8_t>(A(z) >> 1 | (F(z) & FC) << 7);
        F(z) = static_cast<uint8_t>((F(z) & (FS | FZ | FPV)) | (A(z) & (FY | FX)) | c);
        return cost;
    }
    case 0x08: { // EX AF,AF'
        const uint16_t af = z80AF(z);
        z80SetAF(z, z->af2);
        z->af2 = af;
        return cost;
    }
    case 0x09:
    case 0x19:
    case 0x29:
    case 0x39: {
        const uint16_t hl = HL(z);
        z->wz = hl;
        z80SetPair(z, Z80_H, add16(z, hl, getRp(z, op >> 4)));
        return cost;
    }
    case 0x10: { // DJNZ
        if (--z->r8[Z80_B] == 0) {
            z->pc = static_cast<uint16_t>(z->pc + 1);
            return cost;
        }
        const int32_t d = static_cast<int8_t>(fetchByte(z));
        z->pc = static_cast<uint16_t>(z->pc + d);
        z->wz = z->pc;
        return z->cost[Z80_CYCLES_DJNZ_TAKEN] + z->m1Wait;
    }
    case 0x18:
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38: { // JR e, JR cc,e
        if (op != 0x18 && !condition(z, y - 4)) {
            z->pc = static_cast<uint16_t>(z->pc + 1);
            return z->cost[0x20] + z->m1Wait;
        }
        const int32_t d = static_cast<int8_t>(fetchByte(z));
        z->pc = static_cast<uint16_t>(z->pc + d);
        z->wz = z->pc;
        return z->cost[Z80_CYCLES_JR_TAKEN] + z->m1Wait;
    }
    case 0x27: daa(z); return cost;
    case 0x2F: // CPL
        A(z) = static_cast<uint8_t>(~A(z));
        F(z) = static_cast<uint8_t>(F(z) | FH | FN | (A(z) & (FY | FX)));
        return cost;
    case 0x37: // SCF
        F(z) = static_cast<uint8_t>((F(z) & (FS | FZ | FPV)) | ((A(z) | F(z)) & (FY | FX)) | FC);
        return cost;
    case 0x3F: { // CCF
        const uint8_t c = F(z) & FC;
        F(z) = static_cast<uint8_t>((F(z) & (FS | FZ | FPV)) | ((A(z) | F(z)) & (FY | FX)) | (c ? FH : 0) | (c ^ 1));
        return cost;
    }
    case 0xC0:
    case 0xC8:
    case 0xD0:
    case 0xD8:
    case 0xE0:
    case 0xE8:
    case 0xF0:
    case 0xF8: // RET cc
        if (!condition(z, y)) return cost;
        z->pc = pop(z);
        return z->cost[Z80_CYCLES_RET_TAKEN] + z->m1Wait;
    case 0xC1:
    case 0xD1:
    case 0xE1:
    case 0xF1: setRp2(z, (op >> 4) & 3, pop(z)); return cost;
    case 0xC5:
    case 0xD5:
    case 0xE5:
    case 0xF5: push(z, getRp2(z, (op >> 4) & 3)); return cost;
    case 0xC9: z->pc = pop(z); return cost;
    case 0xD9: { // EXX
        const uint16_t bc = z80Pair(z, Z80_B);
        const uint16_t de = z80Pair(z, Z80_D);
        const uint16_t hl = HL(z);
        z80SetPair(z, Z80_B, z->bc2);
        z80SetPair(z, Z80_D, z->de2);
        z80SetPair(z, Z80_H, z->hl2);
        z->bc2 = bc;
        z->de2 = de;
        z->hl2 = hl;
        return cost;
    }
    case 0xE9: z->pc = HL(z); return cost;
    case 0xF9: z->sp = HL(z); return cost;
    case 0xC2:
    case 0xCA:
    case 0xD2:
    case 0xDA:
    case 0xE2:
    case 0xEA:
    case 0xF2:
    case 0xFA: // JP cc,nn
        if (!condition(z, y)) {
            z->pc = static_cast<uint16_t>(z->pc + 2);
            return cost;
        }
        z->pc = fetchWord(z);
        return cost;
    case 0xC3: z->pc = fetchWord(z); return cost;
    case 0xC4:
    case 0xCC:
    case 0xD4:
    case 0xDC:
    case 0xE4:
    case 0xEC:
    case 0xF4:
    case 0xFC: { // CALL cc,nn
        if (!condition(z, y)) {
            z->pc = static_cast<uint16_t>(z->pc + 2);
            return z->cost[0xC4] + z->m1Wait;
        }
        const uint16_t target = fetchWord(z);
        push(z, z->pc);
        z->pc = target;
        return z->cost[Z80_CYCLES_CALL_TAKEN] + z->m1Wait;
    }
    case 0xCD: {
        const uint16_t target = fetchWord(z);
        push(z, z->pc);
        z->pc = target;
        return cost;
    }
    case 0xC6:
    case 0xCE:
    case 0xD6:
    case 0xDE:
    case 0xE6:
    case 0xEE:
    case 0xF6:
    case 0xFE: alu(z, y, fetchByte(z)); return cost;
    case 0xC7:
    case 0xCF:
    case 0xD7:
    case 0xDF:
    case 0xE7:
    case 0xEF:
    case 0xF7:
    case 0xFF: // RST p
        push(z, z->pc);
        z->pc = static_cast<uint16_t>(op & 0x38);
        return cost;
    case 0xD3: { // OUT (n),A
        const uint8_t n = fetchByte(z);
        out(z, A(z) << 8 | n, A(z));
        return cost + z->ioWait;
    }
    case 0xDB: { // IN A,(n)
        const uint8_t n = fetchByte(z);
        A(z) = in(z, A(z) << 8 | n);
        return cost;
    }
    case 0xE3: { // EX (SP),HL
        const uint16_t value = read16(z, z->sp);
        write16(z, z->sp, HL(z));
        z80SetPair(z, Z80_H, value);
        return cost;
    }
    case 0xEB: { // EX DE,HL
        const uint16_t de = z80Pair(z, Z80_D);
        z80SetPair(z, Z80_D, HL(z));
        z80SetPair(z, Z80_H, de);
        return cost;
    }
    case 0xF3: // DI
        z->iff = 0;
        z->runFlags &= ~(Z80_INT_PENDING | Z80_INT_LATCH);
        return cost;
    case 0xFB: // EI
        z->iff = Z80_IFF_ENABLED;
        if (z->pins[Z80_PIN_INT].level == 0) z->runFlags |= Z80_INT_LATCH;
        return cost;
    case 0xCB: return executeCB(z);
    case 0xED: return executeED(z);
    case 0xDD: return executeIndex(z, &z->ix);
    default: return executeIndex(z, &z->iy); // 0xFD
    }
}

}  // namespace

uint32_t z80Execute(Z80* z) { return execute(z); }

uint32_t z80Step(NKMOD_EVENT* event) {
    Z80* z = blockOf<Z80>(event, offsetof(Z80, step));
    NKMOD_CLOCKGEN* clock = z->clock;
    const bool slice = cpuSliceAllowed(clock, event);
    cpuPagesFollow(&z->pages); // another event may have switched a bank
    for (;;) {
        z->r = static_cast<uint8_t>((z->r & 0x80) | ((z->r + 1) & 0x7F));
        const uint32_t f = z->runFlags;
        uint32_t cost = (f & Z80_SLOW_ENTRY) ? z80SlowEntry(z, f) : execute(z);
        // The tests after the instruction stop through the clock, which the
        // slice sees as pending; a pin or a reset has placed the event itself.
        if (z->runFlags & Z80_SLOW_EXIT) {
            cost = z80SlowExit(z, cost);
            if (cost == 0) return 0;
        }
        if (!slice || !cpuSliceGoesOn(clock, event, cost)) return cost;
    }
}

}  // namespace cpu
