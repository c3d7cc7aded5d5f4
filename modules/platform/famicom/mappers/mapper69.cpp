// Mapper 69: Sunsoft's FME-7 (and the 5B, which adds a sound chip). A
// command register (0x8000-0x9FFF) picks what the parameter register
// (0xA000-0xBFFF) sets: commands 0-7 the 1 KB CHR banks, 8 the 0x6000
// window (PRG ROM, PRG RAM or nothing), 9-11 the 8 KB PRG banks at 0x8000,
// 0xA000 and 0xC000 (the last bank stays at 0xE000), 12 the mirroring, 13
// the counter's control, 14 and 15 the counter's low and high byte. Writes
// to 0xC000-0xDFFF and 0xE000-0xFFFF go to the sound chip's address and
// data ports ("SUNSOFT5B" links).
//
// The counter is a 16-bit down-counter that counts every CPU cycle while
// control bit 7 is set and interrupts, with control bit 0 set, as it passes
// from 0 to 0xFFFF. A control write takes the interrupt back. It is kept as
// its value at a tick and the board's clock event at its next wrap.
#include <string.h>

#include "hvc001.h"

namespace platform {

namespace {

struct Fme7 {
    uint8_t command;
    uint8_t params[16];   // the last parameter of each command
    uint8_t romBank;      // the 8 KB PRG ROM bank of the 0x6000 window
    uint16_t counter;     // its value at counterTick
    uint64_t counterTick; // on the CPU's cycle grid
};
static_assert(sizeof(Fme7) <= kMapperStateBytes, "mapper state");

Fme7* state(HvcConsole* c) { return reinterpret_cast<Fme7*>(c->mapperState); }

uint8_t control(const Fme7* s) { return s->params[13]; }

void settle(HvcConsole* c) {
    Fme7* s = state(c);
    const uint64_t cycles = hvcCyclesSince(c, &s->counterTick);
    if (control(s) & 0x80) s->counter = static_cast<uint16_t>(s->counter - cycles);
}

void schedule(HvcConsole* c) {
    const Fme7* s = state(c);
    if ((control(s) & 0x81) != 0x81) {
        hvcScheduleMapperEvent(c, UINT64_MAX);
        return;
    }
    hvcScheduleMapperEvent(c, hvcTickAfterCycles(s->counterTick, uint64_t{s->counter} + 1));
}

uint32_t onWrap(NKMOD_EVENT* event) {
    HvcConsole* c = hvcFromMapperEvent(event);
    settle(c);
    if (c->intLevel != 0) hvcDriveInt(c, 0);
    schedule(c);
    return 0;
}

uint32_t romWindowRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_EXT1);
    return c->prgRom[uint32_t{state(c)->romBank} * 8192 + (address & 0x1FFF)];
}

void ignoreWrite(NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {}

void mapWindow(HvcConsole* c, uint8_t v) {
    if (!(v & 0x40)) {
        state(c)->romBank = static_cast<uint8_t>(v & 0x1F & c->prgBankMask);
        NKMOD_ADDRESSBUS* ext1 = hvcBus(c, HVC_BUS_EXT1);
        ext1->read = romWindowRead;
        ext1->write8 = ignoreWrite;
    } else {
        const bool ram = (v & 0x80) != 0;
        hvcMapPrgRam(c, ram, ram);
    }
}

void registerWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_PRG);
    Fme7* s = state(c);
    const uint8_t v = static_cast<uint8_t>(value);
    switch ((address >> 13) & 3) {
    case 0: s->command = v & 0x0F; return;
    case 2: {
        NKMOD_ADDRESSBUS* sound = c->expansion[HVC_SUNSOFT5B].bus;
        sound->write8(sound, 0, v);
        return;
    }
    case 3: {
        NKMOD_ADDRESSBUS* sound = c->expansion[HVC_SUNSOFT5B].bus;
        sound->write8(sound, 1, v);
        return;
    }
    default: break;
    }
    const uint8_t command = s->command;
    if (command >= 13) settle(c);
    s->params[command] = v;
    if (command < 8) {
        setChr1k(c, command, v);
    } else if (command == 8) {
        mapWindow(c, v);
    } else if (command < 12) {
        setPrg8k(c, command - 9u, v & 0x1F);
    } else if (command == 12) {
        static const uint8_t kMirroring[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_ONE_A, MIRROR_ONE_B};
        setMirroring(c, kMirroring[v & 3]);
    } else {
        if (command == 13) hvcDriveInt(c, 1);
        if (command == 14) s->counter = static_cast<uint16_t>((s->counter & 0xFF00) | v);
        if (command == 15) s->counter = static_cast<uint16_t>((s->counter & 0x00FF) | v << 8);
        schedule(c);
    }
}

uint32_t soundMix(NKMOD_ADDRESSBUS* bus, uint32_t sample) {
    return hvcMixSample(sample, hvcFromBus(bus, HVC_BUS_SOUND)->expansion[HVC_SUNSOFT5B].sound);
}

}  // namespace

void mapper69Init(HvcConsole* c, uint32_t phase) {
    Fme7* s = state(c);
    if (phase == NES_MAPPER_LOAD) {
        hvcSetPrgRam8k(c);
        c->mapperEvent.callback = onWrap;
        hvcBus(c, HVC_BUS_PRG)->write8 = registerWrite;
        hvcBus(c, HVC_BUS_SOUND)->read = soundMix;
        setPrg8k(c, 3, c->prgBankMask);
        return;
    }
    if (phase != NES_MAPPER_RESET) return;
    hvcScheduleMapperEvent(c, UINT64_MAX);
    memset(s, 0, sizeof *s);
    s->counterTick = hvcNow(c);
    mapWindow(c, 0);
    hvcDriveInt(c, 1);
}

}  // namespace platform
