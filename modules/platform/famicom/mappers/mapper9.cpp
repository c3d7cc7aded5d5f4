// Mappers 9 (MMC2) and 10 (MMC4): two 4 KB CHR windows, each with two
// registers between which a latch chooses, and the picture unit's own
// fetches switch the latches: a read of the tile 0xFD or 0xFE's second plane
// in a table sets that table's latch to that tile's register, for the reads
// that follow (the byte read comes from the window as it was). The MMC2
// looks at 0x0FD8 and 0x0FE8 alone for the first table and at 0x1FD8-0x1FDF
// and 0x1FE8-0x1FEF for the second; the MMC4 at the eight addresses in both.
//
// PRG: the MMC2 switches 8 KB at 0x8000 under the last three banks, the
// MMC4 16 KB at 0x8000 under the last 16 KB. Bit 0 of 0xF000 picks the
// nametables (set: horizontal).
#include <string.h>

#include "hvc001.h"

namespace platform {

namespace {

struct LatchBoard {
    uint8_t regs[8]; // value & 0x1F written to 0x8000 + 0x1000 n
    uint8_t latch[2]; // per pattern table: 0 the 0xFD register, 1 the 0xFE one
};
static_assert(sizeof(LatchBoard) <= kMapperStateBytes, "mapper state");

LatchBoard* state(HvcConsole* c) { return reinterpret_cast<LatchBoard*>(c->mapperState); }

bool isMmc4(const HvcConsole* c) { return c->mapperNumber == 10; }

// The 4 KB window of a pattern table from the register its latch names.
void applyWindow(HvcConsole* c, uint32_t table) {
    const LatchBoard* s = state(c);
    const uint32_t bank = 4u * s->regs[3 + 2 * table + s->latch[table]];
    for (uint32_t k = 0; k < 4; ++k) setChr1k(c, 4 * table + k, bank + k);
}

uint32_t ppuRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_PPU);
    const uint32_t value = famicomPageRead(c->ppuPages[(address >> 10) & 15], address & 0x3FF);
    // The second plane of tile 0xFD or 0xFE in either table: 0x?FD8-0x?FDF
    // or 0x?FE8-0x?FEF.
    const uint32_t group = address & 0x2FF8;
    if (group != 0x0FD8 && group != 0x0FE8) return value;
    const uint32_t tile = group == 0x0FE8 ? 0xFE : 0xFD;
    const uint32_t table = (address >> 12) & 1;
    if (table == 0 && !isMmc4(c) && (address & 7) != 0) return value;
    LatchBoard* s = state(c);
    const uint8_t latch = tile == 0xFE ? 1 : 0;
    if (s->latch[table] != latch) {
        s->latch[table] = latch;
        applyWindow(c, table);
    }
    return value;
}

void registerWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_PRG);
    LatchBoard* s = state(c);
    const uint32_t n = (address >> 12) & 7;
    const uint8_t v = static_cast<uint8_t>(value & 0x1F);
    // A latch that a fetch held back switches takes the registers as they
    // were at that fetch.
    hvcPpuCatchUp(c);
    s->regs[n] = v;
    switch (n) {
    case 2:
        if (isMmc4(c)) {
            setPrg16k(c, 0, 2u * (v & 0x0F));
        } else {
            setPrg8k(c, 0, v & 0x0F);
        }
        break;
    case 3:
    case 4:
        applyWindow(c, 0);
        break;
    case 5:
    case 6:
        applyWindow(c, 1);
        break;
    case 7:
        setMirroring(c, (v & 1) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL);
        break;
    default:
        break;
    }
}

}  // namespace

void mapper9Init(HvcConsole* c, uint32_t phase) {
    LatchBoard* s = state(c);
    if (phase == NES_MAPPER_LOAD) {
        hvcSetPrgRam8k(c);
        c->ppuWatch = HVC_WATCH_ORDER;
        hvcBus(c, HVC_BUS_PPU)->read = ppuRead;
        hvcBus(c, HVC_BUS_PRG)->write8 = registerWrite;
        return;
    }
    if (phase != NES_MAPPER_RESET) return;
    memset(s, 0, sizeof *s);
    for (uint32_t k = 0; k < 4; ++k) s->regs[3 + k] = static_cast<uint8_t>(28 + k);
    hvcMapPrgRam(c, true, true);
    applyWindow(c, 0);
    applyWindow(c, 1);
    if (isMmc4(c)) {
        setPrg16k(c, 0, 0);
        setPrg16k(c, 2, c->prgBankMask & 0xFEu);
    } else {
        setPrg8k(c, 0, 0);
        setPrg8k(c, 1, c->prgBankMask & 0xFDu);
        setPrg8k(c, 2, c->prgBankMask & 0xFEu);
        setPrg8k(c, 3, c->prgBankMask);
    }
}

}  // namespace platform
