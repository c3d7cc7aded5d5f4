// Mapper 185: CNROM boards with 8 KB of CHR ROM whose two chip-select
// inputs sit where the bank lines would be: the latch's bits 0-1 switch the
// CHR on for one value and off for the others, and the games check that it
// goes off. With the CHR off the picture unit reads no pattern data (0xFF
// here, which differs from every byte the games compare with).
//
// An NES 2.0 image says the key in its submapper: 4-7 switch the CHR on for
// bits 0-1 equal to 0-3. An image without one is served by the rule that
// fits the games: on when bits 0-3 are not all clear and the byte is not
// 0x13. An image with more than 8 KB of CHR is taken as a plain CNROM whose
// bit 0 picks the 8 KB bank.
#include "hvc001.h"

namespace platform {

namespace {

void setChrEnabled(HvcConsole* c, bool enabled) {
    hvcPpuPagesMoving(c);
    for (uint32_t k = 0; k < 8; ++k) {
        MemoryPage& p = c->ppuPages[kChrPage0 + k];
        p.flags = static_cast<uint8_t>(enabled ? (p.flags | PAGE_READ) : (p.flags & ~PAGE_READ));
        p.openBus = 0xFF;
    }
}

bool keyed(const HvcConsole* c) { return c->nes2 && c->submapper >= 4 && c->submapper <= 7; }

void latchWrite(NKMOD_ADDRESSBUS* bus, uint32_t, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_PRG);
    const uint32_t v = value & 0xFF;
    if (keyed(c)) {
        setChrEnabled(c, (v & 3) == c->submapper - 4u);
    } else if (c->chrBanks > 8) {
        setChr8k(c, (v & 1u) << 3);
    } else {
        setChrEnabled(c, (v & 0x0F) != 0 && v != 0x13);
    }
}

}  // namespace

void mapper185Init(HvcConsole* c, uint32_t phase) {
    if (phase == NES_MAPPER_LOAD) {
        hvcBus(c, HVC_BUS_PRG)->write8 = latchWrite;
    } else if (phase == NES_MAPPER_RESET) {
        setChr8k(c, 0);
        setChrEnabled(c, true);
    }
}

}  // namespace platform
