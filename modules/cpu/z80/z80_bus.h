// Memory access of the z80 core, shared by the step (interrupt acceptance)
// and the executor: every address wraps at 16 bits.
#pragma once

#include <stdint.h>

#include "z80.h"

namespace cpu {

[[gnu::noinline]] inline uint8_t rdSlow(Z80* z, uint32_t address) {
    return cpuReadSlow(&z->pages, z->memory, address & 0xFFFF);
}
[[gnu::noinline]] inline void wrSlow(Z80* z, uint32_t address, uint32_t value) {
    cpuWriteSlow(&z->pages, z->memory, address & 0xFFFF, value);
}
// Plain memory in place, everything else through the bus.
inline uint8_t rd(Z80* z, uint32_t address) {
    const uint8_t* page = z->pages.read[(address >> 8) & 0xFF];
    return page ? page[address & 0xFF] : rdSlow(z, address);
}
inline void wr(Z80* z, uint32_t address, uint32_t value) {
    uint8_t* page = z->pages.write[(address >> 8) & 0xFF];
    if (page) {
        page[address & 0xFF] = static_cast<uint8_t>(value);
    } else {
        wrSlow(z, address, value);
    }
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
