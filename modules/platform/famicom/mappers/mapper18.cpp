// Mapper 18: Jaleco's SS88006. Thirty-two 4-bit registers (0x8000-0xF003,
// address bits 12-14 and 0-1): three 8 KB PRG banks under the last, eight
// 1 KB CHR banks, a 16-bit reload value, the counter's control, the
// nametables and the lines of a uPD7756C speech chip.
//
// The counter counts down once a CPU cycle while enabled (0xF001 bit 0), in
// its lowest 4, 8, 12 or 16 bits (0xF001 bits 3, 2, 1 or none); each time
// those bits pass from 0 to all ones it interrupts and counts on. 0xF000
// reloads it and acknowledges, 0xF001 acknowledges too. It is kept as its
// value at a tick and the board's clock event at its next interrupt.
//
// Speech: a falling bit 0 of 0xF003 stops the speech chip (its bus gets
// write8(0, 1)); otherwise a falling bit 1 starts sample (value >> 2) & 0x1F
// (write8(sample, 0)). An image from a ZIP archive names the archive to the
// speech chip's file property, where its samples are.
#include <string.h>

#include "hvc001.h"

namespace platform {

namespace {

struct Jaleco {
    uint8_t regs[32];      // value & 0x0F of each register
    uint8_t speechControl; // the last byte written to 0xF003
    uint16_t counter;      // its value at counterTick
    uint64_t counterTick;  // on the CPU's cycle grid
};
static_assert(sizeof(Jaleco) <= kMapperStateBytes, "mapper state");

Jaleco* state(HvcConsole* c) { return reinterpret_cast<Jaleco*>(c->mapperState); }

bool enabled(const Jaleco* s) { return (s->regs[29] & 1) != 0; }

uint32_t counterMask(const Jaleco* s) {
    const uint8_t control = s->regs[29];
    if (control & 8) return 0x000F;
    if (control & 4) return 0x00FF;
    if (control & 2) return 0x0FFF;
    return 0xFFFF;
}

void settle(HvcConsole* c) {
    Jaleco* s = state(c);
    const uint64_t cycles = hvcCyclesSince(c, &s->counterTick);
    if (!enabled(s)) return;
    const uint32_t mask = counterMask(s);
    const uint32_t low = (s->counter - cycles) & mask;
    s->counter = static_cast<uint16_t>((s->counter & ~mask) | low);
}

void schedule(HvcConsole* c) {
    const Jaleco* s = state(c);
    if (!enabled(s)) {
        hvcScheduleMapperEvent(c, UINT64_MAX);
        return;
    }
    const uint64_t cycles = (s->counter & counterMask(s)) + 1u;
    hvcScheduleMapperEvent(c, hvcTickAfterCycles(s->counterTick, cycles));
}

uint32_t onWrap(NKMOD_EVENT* event) {
    HvcConsole* c = hvcFromMapperEvent(event);
    settle(c);
    if (c->intLevel != 0) hvcDriveInt(c, 0);
    schedule(c);
    return 0;
}

uint32_t soundMix(NKMOD_ADDRESSBUS* bus, uint32_t sample) {
    return hvcMixSample(sample, hvcFromBus(bus, HVC_BUS_SOUND)->speech.sound);
}

void speech(HvcConsole* c, uint8_t v) {
    Jaleco* s = state(c);
    const uint8_t changed = static_cast<uint8_t>(s->speechControl ^ v);
    s->speechControl = v;
    NKMOD_ADDRESSBUS* bus = c->speech.bus;
    if ((changed & 1) && !(v & 1)) {
        bus->write8(bus, 0, 1);
    } else if ((changed & 2) && !(v & 2)) {
        bus->write8(bus, (v >> 2) & 0x1Fu, 0);
    }
}

void registerWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_PRG);
    Jaleco* s = state(c);
    const uint32_t n = ((address >> 10) & 0x1C) | (address & 3);
    const uint8_t v = static_cast<uint8_t>(value);
    if (n == 29) settle(c);
    s->regs[n] = v & 0x0F;
    const uint8_t* r = s->regs;
    const uint32_t pair = n >> 1;
    if (pair < 3) {
        setPrg8k(c, pair, static_cast<uint32_t>(r[2 * pair + 1] << 4 | r[2 * pair]));
    } else if (pair >= 4 && pair < 12) {
        setChr1k(c, pair - 4, static_cast<uint32_t>(r[2 * pair + 1] << 4 | r[2 * pair]));
    }
    switch (n) {
    case 28:
        hvcDriveInt(c, 1);
        settle(c);
        s->counter = static_cast<uint16_t>(r[27] << 12 | r[26] << 8 | r[25] << 4 | r[24]);
        schedule(c);
        break;
    case 29:
        hvcDriveInt(c, 1);
        schedule(c);
        break;
    case 30: {
        static const uint8_t kMirroring[4] = {MIRROR_HORIZONTAL, MIRROR_VERTICAL, MIRROR_ONE_A, MIRROR_ONE_B};
        setMirroring(c, kMirroring[v & 3]);
        break;
    }
    case 31:
        speech(c, v);
        break;
    default:
        break;
    }
}

}  // namespace

void mapper18Init(HvcConsole* c, uint32_t phase) {
    Jaleco* s = state(c);
    if (phase == NES_MAPPER_LOAD) {
        c->mapperEvent.callback = onWrap;
        hvcBus(c, HVC_BUS_PRG)->write8 = registerWrite;
        hvcBus(c, HVC_BUS_SOUND)->read = soundMix;
        if (c->header[6] & INES_BATTERY) hvcMapPrgRam(c, true, true);
        setPrg8k(c, 3, c->prgBankMask);
        if (c->imageOrigin & HVC_ORIGIN_ZIP) {
            NKMOD_PROPVALUE name{};
            name.type = NKPROP_TEXT;
            name.text = c->imagePath;
            c->speech.filename->set(c->speech.filename, &name);
        }
        return;
    }
    if (phase != NES_MAPPER_RESET) return;
    hvcScheduleMapperEvent(c, UINT64_MAX);
    memset(s, 0, sizeof *s);
    s->counterTick = hvcNow(c);
    hvcDriveInt(c, 1);
}

}  // namespace platform
