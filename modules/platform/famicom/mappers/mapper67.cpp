// Mapper 67: Sunsoft-3. Registers decoded by A15, A11 and A12-A14: with A11
// clear any write acknowledges the interrupt (0x8000, mask 0x8800); with it
// set, four 2 KB CHR banks (0x8800-0xB800), the counter itself written high
// byte first (0xC800), the counter's enable (0xD800 bit 4), the mirroring
// (0xE800) and the 16 KB PRG bank at 0x8000 (0xF800; the last 16 KB stay at
// 0xC000).
//
// The counter is 16 bits and counts down once a CPU cycle while enabled; as
// it wraps from 0x0000 to 0xFFFF it interrupts and clears its own enable, so
// a count of N interrupts N + 1 cycles after it started. A 0xD800 write makes
// the next 0xC800 write the high byte again and leaves the interrupt alone.
// The counter is kept as its value at a tick on the CPU's cycle grid, and
// the board's clock event comes at the wrap.
#include <string.h>

#include "hvc001.h"

namespace platform {

namespace {

struct Sunsoft3 {
    uint8_t counting; // 0xD800 bit 4, cleared by the wrap
    uint8_t toggle;   // 0: the next 0xC800 write is the high byte
    uint16_t counter; // its value at counterTick
    uint64_t counterTick;
};
static_assert(sizeof(Sunsoft3) <= kMapperStateBytes, "mapper state");

Sunsoft3* state(HvcConsole* c) { return reinterpret_cast<Sunsoft3*>(c->mapperState); }

// The counter brought to now; it cannot have wrapped (the event comes first).
void settle(HvcConsole* c) {
    Sunsoft3* s = state(c);
    const uint64_t cycles = hvcCyclesSince(c, &s->counterTick);
    if (!s->counting) return;
    s->counter = static_cast<uint16_t>(cycles > s->counter ? 0 : s->counter - cycles);
}

void schedule(HvcConsole* c) {
    const Sunsoft3* s = state(c);
    hvcScheduleMapperEvent(
        c, s->counting ? hvcTickAfterCycles(s->counterTick, uint64_t{s->counter} + 1) : UINT64_MAX);
}

uint32_t onWrap(NKMOD_EVENT* event) {
    HvcConsole* c = hvcFromMapperEvent(event);
    settle(c);
    Sunsoft3* s = state(c);
    s->counter = 0xFFFF;
    s->counting = 0;
    hvcDriveInt(c, 0);
    return 0;
}

void registerWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_PRG);
    if (!(address & 0x0800)) {
        hvcDriveInt(c, 1);
        return;
    }
    Sunsoft3* s = state(c);
    const uint8_t v = static_cast<uint8_t>(value);
    const uint32_t window = (address >> 12) & 7;
    switch (window) {
    case 0:
    case 1:
    case 2:
    case 3:
        setChr1k(c, 2 * window, 2u * v);
        setChr1k(c, 2 * window + 1, 2u * v + 1);
        break;
    case 4:
        settle(c);
        s->counter = s->toggle ? static_cast<uint16_t>((s->counter & 0xFF00) | v)
                               : static_cast<uint16_t>((s->counter & 0x00FF) | v << 8);
        s->toggle ^= 1;
        schedule(c);
        break;
    case 5:
        settle(c);
        s->toggle = 0;
        s->counting = (v & 0x10) ? 1 : 0;
        schedule(c);
        break;
    case 6: {
        static const uint8_t kMirroring[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_ONE_A, MIRROR_ONE_B};
        setMirroring(c, kMirroring[v & 3]);
        break;
    }
    default: setPrg16k(c, 0, 2u * v); break;
    }
}

}  // namespace

void mapper67Init(HvcConsole* c, uint32_t phase) {
    if (phase == NES_MAPPER_LOAD) {
        c->mapperEvent.callback = onWrap;
        hvcBus(c, HVC_BUS_PRG)->write8 = registerWrite;
        return;
    }
    if (phase != NES_MAPPER_RESET) return;
    memset(state(c), 0, sizeof(Sunsoft3));
    state(c)->counterTick = hvcNow(c);
    hvcScheduleMapperEvent(c, UINT64_MAX);
    setPrg16k(c, 0, 0);
    setPrg16k(c, 2, c->prgBankMask & 0xFEu);
    hvcDriveInt(c, 1);
}

}  // namespace platform
