// Memory access of the 6502 core, shared by the phases (interrupt and reset
// vectors) and the executor: every address wraps at 16 bits and the stack
// lives in page 1.
#pragma once

#include <stdint.h>

#include "m6502.h"

namespace cpu {

// A read through the bus leaves its byte on the data bus; one that no
// device answers (NKBUS_UNDRIVEN) finds the byte still there.
[[gnu::noinline]] inline uint8_t readSlow(M6502* c, uint32_t address) {
    address &= 0xFFFF;
    CpuPages* pages = &c->pages;
    uint32_t value;
    if (!pages->asked[address >> 8] && cpuPagesAsk(pages, address, false)) {
        value = pages->read[address >> 8][address & 0xFF];
    } else {
        cpuSliceSettle(&c->slice, c->clock); // the device may read the time, queue an event, stop
        value = c->bus->read(c->bus, address);
        cpuPagesFollow(pages);
        if (value & NKBUS_UNDRIVEN) value = c->dataBus;
    }
    c->dataBus = value & 0xFF;
    return static_cast<uint8_t>(value);
}

[[gnu::noinline]] inline void writeSlow(M6502* c, uint32_t address, uint32_t value) {
    cpuSliceSettle(&c->slice, c->clock);
    cpuWriteSlow(&c->pages, c->bus, address & 0xFFFF, value);
}

// Plain memory in place, everything else through the bus.
[[gnu::always_inline]] inline uint8_t read(M6502* c, uint32_t address) {
    const uint8_t* page = c->pages.read[(address >> 8) & 0xFF];
    return page ? page[address & 0xFF] : readSlow(c, address);
}

// The reads that can come right before a data read: operand bytes and
// zero-page pointers. Their byte is kept as the data bus's also when plain
// memory gives it in place; the chip's other reads in place (opcodes, the
// stack, data, dummy reads of plain memory) are never followed by a data
// read of an address nothing drives, and writes are followed by the next
// opcode, so only these pay for keeping it.
[[gnu::always_inline]] inline uint8_t readOperand(M6502* c, uint32_t address) {
    const uint8_t* page = c->pages.read[(address >> 8) & 0xFF];
    if (!page) return readSlow(c, address);
    const uint8_t value = page[address & 0xFF];
    c->dataBus = value;
    return value;
}

[[gnu::always_inline]] inline void write(M6502* c, uint32_t address, uint32_t value) {
    uint8_t* page = c->pages.write[(address >> 8) & 0xFF];
    if (page) {
        page[address & 0xFF] = static_cast<uint8_t>(value);
    } else {
        writeSlow(c, address, value);
    }
}

// A read whose byte the chip does not use: plain memory has nothing to see
// of it, so only the bus's other devices get it.
[[gnu::always_inline]] inline void dummyRead(M6502* c, uint32_t address) {
    if (!c->pages.read[(address >> 8) & 0xFF]) readSlow(c, address);
}

// A vector or pointer: low byte first.
[[gnu::always_inline]] inline uint16_t readWord(M6502* c, uint32_t address) {
    const uint32_t low = read(c, address);
    return static_cast<uint16_t>(low | read(c, address + 1) << 8);
}

[[gnu::always_inline]] inline void push(M6502* c, uint32_t value) {
    write(c, 0x0100u | c->s, value);
    c->s = static_cast<uint8_t>(c->s - 1);
}

[[gnu::always_inline]] inline uint8_t pull(M6502* c) {
    c->s = static_cast<uint8_t>(c->s + 1);
    return read(c, 0x0100u | c->s);
}

}  // namespace cpu
