// Memory access of the 6502 core, shared by the phases (interrupt and reset
// vectors) and the executor: every address wraps at 16 bits and the stack
// lives in page 1.
#pragma once

#include <stdint.h>

#include "m6502.h"

namespace cpu {

inline uint8_t read(M6502* c, uint32_t address) {
    return static_cast<uint8_t>(c->bus->read(c->bus, address & 0xFFFF));
}

inline void write(M6502* c, uint32_t address, uint32_t value) {
    c->bus->write8(c->bus, address & 0xFFFF, value & 0xFF);
}

// A vector or pointer: low byte first.
inline uint16_t readWord(M6502* c, uint32_t address) {
    const uint32_t low = read(c, address);
    return static_cast<uint16_t>(low | read(c, address + 1) << 8);
}

inline void push(M6502* c, uint32_t value) {
    write(c, 0x0100u | c->s, value);
    c->s = static_cast<uint8_t>(c->s - 1);
}

inline uint8_t pull(M6502* c) {
    c->s = static_cast<uint8_t>(c->s + 1);
    return read(c, 0x0100u | c->s);
}

}  // namespace cpu
