// Mapper 34: two unrelated boards under one number, told apart by the
// submapper, or without one by the CHR: 8 KB or less is BNROM, more the
// NINA-001.
//
// BNROM (submapper 2): any write to 0x8000-0xFFFF selects the 32 KB PRG bank
// by its two low bits.
//
// NINA-001 and NINA-002 (submapper 1): 8 KB of work RAM at 0x6000 and three
// registers under its last bytes, which every write reaches as well (a read
// there gives the RAM, the value written last): 0x7FFD the 32 KB PRG bank
// (two bits), 0x7FFE and 0x7FFF the 4 KB CHR banks at 0x0000 and 0x1000
// (four bits each).
//
// Both keep the header's mirroring.
#include "hvc001.h"

namespace platform {

namespace {

void bnromWrite(NKMOD_ADDRESSBUS* bus, uint32_t, uint32_t value) {
    setPrg32k(hvcFromBus(bus, HVC_BUS_PRG), (value & 3u) << 2);
}

void setChr4k(HvcConsole* c, uint32_t half, uint32_t bank) {
    for (uint32_t k = 0; k < 4; ++k) setChr1k(c, 4 * half + k, 4 * bank + k);
}

void ninaWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    hvcPrgRamWrite8(bus, address, value);
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_EXT1);
    switch (address & 0x1FFF) {
    case 0x1FFD: setPrg32k(c, (value & 3u) << 2); break;
    case 0x1FFE: setChr4k(c, 0, value & 0x0Fu); break;
    case 0x1FFF: setChr4k(c, 1, value & 0x0Fu); break;
    default: break;
    }
}

bool isNina(const HvcConsole* c) { return c->submapper == 1 || (c->submapper != 2 && c->chrSize > 8192); }

}  // namespace

void mapper34Init(HvcConsole* c, uint32_t phase) {
    if (phase == NES_MAPPER_LOAD) {
        if (isNina(c)) {
            hvcSetPrgRam8k(c);
            hvcMapPrgRam(c, true, true);
            hvcBus(c, HVC_BUS_EXT1)->write8 = ninaWrite;
        } else {
            hvcBus(c, HVC_BUS_PRG)->write8 = bnromWrite;
        }
        return;
    }
    if (phase != NES_MAPPER_RESET) return;
    setPrg32k(c, 0);
    if (isNina(c)) {
        setChr4k(c, 0, 0);
        setChr4k(c, 1, 1);
    }
}

}  // namespace platform
