// Memory access of the z80 core, shared by the step (interrupt acceptance)
// and the executor: every address wraps at 16 bits.
#pragma once

#include <stdint.h>

#include "z80.h"

namespace cpu {

inline uint8_t rd(Z80* z, uint32_t address) {
    return static_cast<uint8_t>(z->memory->read(z->memory, address & 0xFFFF));
}
inline void wr(Z80* z, uint32_t address, uint32_t value) {
    z->memory->write8(z->memory, address & 0xFFFF, value & 0xFF);
}
inline uint16_t read16(Z80* z, uint32_t address) {
    const uint32_t low = rd(z, address);
    return static_cast<uint16_t>(low | rd(z, address + 1) << 8);
}
inline void write16(Z80* z, uint32_t address, uint32_t value) {
    wr(z, address, value);
    wr(z, address + 1, value >> 8);
}
inline void push(Z80* z, uint32_t value) {
    z->sp = static_cast<uint16_t>(z->sp - 2);
    write16(z, z->sp, value);
}
inline uint16_t pop(Z80* z) {
    const uint16_t value = read16(z, z->sp);
    z->sp = static_cast<uint16_t>(z->sp + 2);
    return value;
}

}  // namespace cpu
