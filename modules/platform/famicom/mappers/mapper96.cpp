// Mapper 96: Bandai's Oeka Kids board. 32 KB of CHR RAM in 4 KB banks: a
// latch at 0x8000-0xFFFF picks the 32 KB PRG bank (bits 0-1) and the 16 KB
// half of the CHR RAM (bit 2); inside it, 0x1000-0x1FFF always shows the
// last 4 KB, and 0x0000-0x0FFF the 4 KB that bits 8-9 of the picture bus's
// address choose, taken each time the address moves into 0x2000-0x2FFF
// from elsewhere, whatever the access: so every nametable fetch (which
// follows a pattern fetch) latches, the attribute fetch right after it
// does not, and neither do the CPU's reads and writes that step through a
// nametable. A picture drawn from all four quarters of a nametable shows
// 1,024 different tiles. The nametables are wired by the board, as the
// header says.
#include <string.h>

#include "hvc001.h"
#include "mappers/ppuwatch.h"

namespace platform {

namespace {

struct OekaKids {
    uint8_t low;  // 4 KB bank of 0x0000-0x0FFF: bit 2 the half, bits 0-1 from the nametable address
    uint8_t high; // 4 KB bank of 0x1000-0x1FFF: bit 2 the half, bits 0-1 3
    uint8_t inNametables; // the last address was in 0x2000-0x2FFF
};
static_assert(sizeof(OekaKids) <= kMapperStateBytes, "mapper state");

OekaKids* state(HvcConsole* c) { return reinterpret_cast<OekaKids*>(c->mapperState); }

void mapRam4k(HvcConsole* c, uint32_t table, uint32_t bank) {
    for (uint32_t k = 0; k < 4; ++k) {
        MemoryPage& p = c->ppuPages[kChrPage0 + 4 * table + k];
        const uint32_t page = 4 * (bank & 7) + k;
        p.flags = kPageRam;
        p.bankNumber = static_cast<uint16_t>(page);
        p.page = c->chrRam + page * 1024;
    }
}

void watch(HvcConsole* c, uint32_t address) {
    OekaKids* s = state(c);
    const uint8_t inside = (address & 0x3000) == 0x2000;
    const bool entered = inside && !s->inNametables;
    s->inNametables = inside;
    if (!entered) return;
    s->low = static_cast<uint8_t>((s->low & 4) | ((address >> 8) & 3));
    mapRam4k(c, 0, s->low);
}

void latchWrite(NKMOD_ADDRESSBUS* bus, uint32_t, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_PRG);
    OekaKids* s = state(c);
    setPrg32k(c, (value & 3u) << 2);
    if (((value ^ s->low) & 4) == 0) return;
    // The fetches held back so far read the half as it was.
    hvcPpuPagesMoving(c);
    s->low ^= 4;
    s->high ^= 4;
    mapRam4k(c, 0, s->low);
    mapRam4k(c, 1, s->high);
}

}  // namespace

void mapper96Init(HvcConsole* c, uint32_t phase) {
    OekaKids* s = state(c);
    if (phase == NES_MAPPER_LOAD) {
        c->ppuWatch = HVC_WATCH_ORDER;
        installWatchedPpuBus<watch>(c);
        hvcBus(c, HVC_BUS_PRG)->write8 = latchWrite;
        return;
    }
    if (phase != NES_MAPPER_RESET) return;
    s->low = 0;
    s->high = 3;
    s->inNametables = 0;
    setPrg32k(c, 252);
    mapRam4k(c, 0, s->low);
    mapRam4k(c, 1, s->high);
}

}  // namespace platform
