// Sunsoft's discrete boards: Sunsoft-2 on mappers 89 and 93 (one latch at
// 0x8000-0xFFFF) and Sunsoft-1 on 184 (a CHR latch at 0x6000-0x7FFF).
//
// 89: bits 4-6 the 16 KB PRG bank at 0x8000 (the last 16 KB fixed), bits
// 0-2 and 7 the 8 KB CHR bank, bit 3 the one-screen page. 93 has the same
// PRG bits and CHR RAM that bit 0 switches on; switched off it takes no
// writes and answers no reads. 184: bits 0-2 the 4 KB CHR bank at 0x0000, bits
// 4-6 the one at 0x1000, whose top bit the board holds high (banks 4-7).
#include "hvc001.h"

namespace platform {

namespace {

void sunsoft2Write(NKMOD_ADDRESSBUS* bus, uint32_t, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_PRG);
    const uint32_t v = value & 0xFF;
    setPrg16k(c, 0, 2 * ((v >> 4) & 7));
    if (c->mapperNumber != 89) {
        hvcPpuPagesMoving(c);
        for (uint32_t k = 0; k < 8; ++k) {
            MemoryPage& p = c->ppuPages[kChrPage0 + k];
            p.flags = (v & 1) ? kPageRam : kPageUnmapped;
            p.openBus = kOpenBusUnmapped;
        }
        return;
    }
    setChr8k(c, 8 * (((v >> 7) << 3) | (v & 7)));
    setMirroring(c, (v & 8) ? MIRROR_ONE_B : MIRROR_ONE_A);
}

void sunsoft1Write(NKMOD_ADDRESSBUS* bus, uint32_t, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_EXT1);
    const uint32_t low = 4 * (value & 7);
    const uint32_t high = 4 * (((value >> 4) & 7) | 4);
    for (uint32_t k = 0; k < 4; ++k) {
        setChr1k(c, k, low + k);
        setChr1k(c, 4 + k, high + k);
    }
}

}  // namespace

void mapper89Init(HvcConsole* c, uint32_t phase) {
    if (c->mapperNumber == 184) {
        if (phase == NES_MAPPER_LOAD) hvcBus(c, HVC_BUS_EXT1)->write8 = sunsoft1Write;
        return;
    }
    if (phase == NES_MAPPER_LOAD) {
        hvcBus(c, HVC_BUS_PRG)->write8 = sunsoft2Write;
        setPrg16k(c, 2, c->prgBankMask & 0xFEu);
    } else if (phase == NES_MAPPER_RESET) {
        setPrg16k(c, 0, 0);
        setPrg16k(c, 2, c->prgBankMask & 0xFEu);
    }
}

}  // namespace platform
