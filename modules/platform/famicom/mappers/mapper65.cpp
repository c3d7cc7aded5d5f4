// Mapper 65: Irem's H3001. Registers at their exact addresses: three 8 KB
// PRG banks (0x8000, 0xA000, 0xC000; the last bank stays at 0xE000), the
// mirroring (0x9001 bits 6-7: 00 vertical, 10 horizontal, 01 and 11 page A
// alone), eight 1 KB CHR banks (0xB000-0xB007) and a cycle counter.
//
// The counter is 16 bits and counts down once a CPU cycle while 0x9003 bit
// 7 is set; reaching 0 it interrupts and stays there (it neither wraps nor
// reloads). 0x9005 and 0x9006 hold the reload value (high, low byte), 0x9004
// copies it into the counter; writes of 0x9003 and 0x9004 take the interrupt
// back. The counter is kept as its value at a tick on the CPU's cycle grid,
// and the board's clock event comes as it reaches 0.
#include <string.h>

#include "hvc001.h"

namespace platform {

namespace {

struct H3001 {
    uint8_t irqEnable; // bit 7: the counter counts
    uint16_t reload;
    uint16_t counter; // its value at counterTick
    uint64_t counterTick;
};
static_assert(sizeof(H3001) <= kMapperStateBytes, "mapper state");

H3001* state(HvcConsole* c) { return reinterpret_cast<H3001*>(c->mapperState); }

// The counter brought to now.
void settle(HvcConsole* c) {
    H3001* s = state(c);
    hvcSettleDownCounter(c, &s->counter, &s->counterTick, s->irqEnable != 0);
}

void schedule(HvcConsole* c) {
    const H3001* s = state(c);
    hvcScheduleMapperEvent(c, hvcDownCounterZeroTick(s->counter, s->counterTick, s->irqEnable != 0));
}

uint32_t onZero(NKMOD_EVENT* event) {
    HvcConsole* c = hvcFromMapperEvent(event);
    settle(c);
    hvcDriveInt(c, 0);
    return 0;
}

void registerWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_PRG);
    H3001* s = state(c);
    const uint8_t v = static_cast<uint8_t>(value);
    switch (address & 0x7FFF) {
    case 0x0000: setPrg8k(c, 0, v); break;
    case 0x1001: {
        static const uint8_t kMirroring[4] = {MIRROR_VERTICAL, MIRROR_ONE_A, MIRROR_HORIZONTAL, MIRROR_ONE_A};
        setMirroring(c, kMirroring[v >> 6]);
        break;
    }
    case 0x1003:
        settle(c);
        s->irqEnable = v & 0x80;
        hvcDriveInt(c, 1);
        schedule(c);
        break;
    case 0x1004:
        settle(c);
        s->counter = s->reload;
        hvcDriveInt(c, 1);
        schedule(c);
        break;
    case 0x1005: s->reload = static_cast<uint16_t>((s->reload & 0x00FF) | v << 8); break;
    case 0x1006: s->reload = static_cast<uint16_t>((s->reload & 0xFF00) | v); break;
    case 0x2000: setPrg8k(c, 1, v); break;
    case 0x4000: setPrg8k(c, 2, v); break;
    default:
        if ((address & 0x7FF8) == 0x3000) setChr1k(c, address & 7, v);
        break;
    }
}

}  // namespace

void mapper65Init(HvcConsole* c, uint32_t phase) {
    if (phase == NES_MAPPER_LOAD) {
        c->mapperEvent.callback = onZero;
        hvcBus(c, HVC_BUS_PRG)->write8 = registerWrite;
        return;
    }
    if (phase != NES_MAPPER_RESET) return;
    memset(state(c), 0, sizeof(H3001));
    state(c)->counterTick = hvcNow(c);
    hvcScheduleMapperEvent(c, UINT64_MAX);
    setPrg16k(c, 0, 0);
    setPrg16k(c, 2, c->prgBankMask & 0xFEu);
    hvcDriveInt(c, 1);
}

}  // namespace platform
