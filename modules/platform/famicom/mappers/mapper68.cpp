// Mapper 68: Sunsoft-4. Registers by A12-A14: four 2 KB CHR banks
// (0x8000-0xB000), two CHR ROM banks for the nametables (0xC000, 0xD000),
// the nametable mode (0xE000: bits 0-1 the arrangement, vertical,
// horizontal or one page of two, bit 4 the nametables from CHR ROM instead
// of the console's RAM) and the 16 KB PRG bank at
// 0x8000 with the PRG RAM enable (0xF000; the fixed 16 KB stay at 0xC000).
//
// Bit 3 of the PRG bank, when clear, selects the licensing ROM of the board
// that has one (an image of 128 KB plus 16 KB): such an image is laid out as
// 256 KB, the game's 128 KB in the lower half and the option ROM from 128 KB
// on; the fixed bank is then the game's last.
#include <string.h>

#include "hvc001.h"

namespace platform {

namespace {

constexpr uint32_t kBankBytes = 8192;

struct Sunsoft4 {
    uint8_t regs[8]; // last byte of each 0x1000 window
    uint8_t fixedBank; // 8 KB bank of 0xC000
};
static_assert(sizeof(Sunsoft4) <= kMapperStateBytes, "mapper state");

Sunsoft4* state(HvcConsole* c) { return reinterpret_cast<Sunsoft4*>(c->mapperState); }

void updateNametables(HvcConsole* c) {
    const Sunsoft4* s = state(c);
    hvcPpuPagesMoving(c);
    const uint8_t mode = s->regs[6];
    const uint32_t arrangement = mode & 3;
    if (!(mode & 0x10)) {
        static const uint8_t kMirroring[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_ONE_A, MIRROR_ONE_B};
        for (uint32_t k = 0; k < 8; ++k) c->ppuPages[kNtPage0 + k].flags = kPageRam;
        setMirroring(c, kMirroring[arrangement]);
        return;
    }
    // The same arrangements with the two CHR ROM banks in place of the
    // console's two pages, read-only.
    for (uint32_t q = 0; q < 4; ++q) {
        uint32_t second;
        switch (arrangement) {
        case 0: second = q & 1; break;
        case 1: second = q >> 1; break;
        default: second = arrangement - 2; break;
        }
        const uint32_t bank = (s->regs[4 + second] | 0x80u) & c->chrBankMask;
        for (uint32_t mirror = 0; mirror < 8; mirror += 4) {
            MemoryPage& p = c->ppuPages[kNtPage0 + q + mirror];
            p.flags = kPageRom;
            p.bankNumber = static_cast<uint16_t>(bank);
            p.page = c->chrMem + bank * 1024;
        }
    }
}

void registerWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_PRG);
    Sunsoft4* s = state(c);
    const uint32_t window = (address >> 12) & 7;
    const uint8_t v = static_cast<uint8_t>(value);
    s->regs[window] = v;
    if (window < 4) {
        setChr1k(c, 2 * window, 2u * v);
        setChr1k(c, 2 * window + 1, 2u * v + 1);
    } else if (window < 7) {
        updateNametables(c);
    } else {
        setPrg16k(c, 0, 2u * ((v & 0x0Fu) ^ 8));
        hvcMapPrgRam(c, v & 0x10, v & 0x10);
    }
}

// The 128 KB + 16 KB image laid out as 256 KB. Images too large for the PRG
// area keep their size.
void layOutOptionRom(HvcConsole* c) {
    if (!(c->prgSize & 0x4000)) return;
    const uint32_t size = (c->prgSize >> 15) << 16;
    if (size > kPrgAreaBytes || size <= c->prgSize) return;
    memset(c->prgRom + c->prgSize, 0, size - c->prgSize);
    c->prgSize = size;
    c->prgMask = size - 1;
    c->prgBanks = static_cast<uint8_t>(size / kBankBytes);
    c->prgBankMask = static_cast<uint8_t>(c->prgBanks - 1);
    state(c)->fixedBank = static_cast<uint8_t>(c->prgBanks / 2 - 2);
}

}  // namespace

void mapper68Init(HvcConsole* c, uint32_t phase) {
    Sunsoft4* s = state(c);
    if (phase == NES_MAPPER_LOAD) {
        hvcSetPrgRam8k(c);
        hvcBus(c, HVC_BUS_PRG)->write8 = registerWrite;
        s->fixedBank = static_cast<uint8_t>(c->prgBanks - 2);
        layOutOptionRom(c);
        return;
    }
    if (phase != NES_MAPPER_RESET) return;
    memset(s->regs, 0, sizeof s->regs);
    hvcMapPrgRam(c, false, false);
    setPrg16k(c, 0, 0);
    setPrg16k(c, 2, s->fixedBank);
    setChr8k(c, 0);
}

}  // namespace platform
