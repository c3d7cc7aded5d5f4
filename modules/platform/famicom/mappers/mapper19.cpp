// Mappers 19 (Namco 163) and 210 (Namco 175 and 340). Registers in 2 KB
// windows of 0x8000-0xFFFF: eight 1 KB CHR banks (0x8000-0xB800), on the
// 163 four nametable banks (0xC000-0xD800), three 8 KB PRG banks under the
// last (0xE000, 0xE800, 0xF000), and on the 163 the sound chip's address
// port (0xF800). A CHR or nametable value of 0xE0 and up on the 163 selects
// the console's nametable RAM (page value & 1) instead of CHR ROM, for the
// pattern tables only while 0xE800's bit 6 (lower table) or bit 7 (upper)
// is clear.
//
// The 163 also has, at 0x4800-0x5FFF: the sound chip's data port (the
// namco163 kind, through the console's "namco163" links), and a 15-bit
// counter that counts up once a CPU cycle while enabled (0x5800 bit 7) and
// interrupts as it reaches 0x7FFF, where it stops; both its bytes read back.
// It is kept as its value at a tick and the board's clock event at 0x7FFF.
// Reads of 0x4020-0x47FF leave the CPU's data bus undriven.
//
// The sound chip's 128 bytes of RAM are battery-backed on some boards: the
// board keeps a copy beside its 8 KB of PRG RAM (the save holds both),
// follows every data-port access into it, and gives the chip the saved
// copy back at every reset.
//
// The 175 and 340 (210) have no sound and no counter. The 175 (submapper 1)
// keeps the header's mirroring, and 0xC000's bit 0 switches its PRG RAM;
// the 340 (submapper 2) has no RAM and takes the nametables from 0xE000's
// bits 6-7. Without a submapper the board starts as a 175 and becomes a
// 340 for good at the first 0xE000 write with bit 6 or 7 set, unless a
// 0xC000 write came first (only a 175 has a register there).
#include <string.h>

#include "hvc001.h"
#include "platformcommon.h"

namespace platform {

namespace {

constexpr uint32_t kSoundRamCopy = 0x2000; // in prgRam, after the 8 KB
constexpr uint32_t kSoundRamBytes = 128;

struct Namco {
    uint8_t ext[4];        // last bytes at 0x4000, 0x4800, 0x5000, 0x5800
    uint8_t regs[16];      // last byte of each 2 KB window of 0x8000-0xFFFF
    uint8_t irqEnable;     // 0x80
    uint8_t soundAddress;  // the chip's address register as the board followed it
    uint16_t counter;      // its value at counterTick
    uint64_t counterTick;  // on the CPU's cycle grid
    uint8_t board;         // 210: BOARD_175 or BOARD_340 once known (kept by a reset)
};
static_assert(sizeof(Namco) <= kMapperStateBytes, "mapper state");

Namco* state(HvcConsole* c) { return reinterpret_cast<Namco*>(c->mapperState); }

bool isN163(const HvcConsole* c) { return c->mapperNumber == 19; }

enum : uint8_t { BOARD_UNKNOWN, BOARD_175, BOARD_340 };

// A 210 board's chip from its submapper; unknown without one.
uint8_t boardOfSubmapper(const HvcConsole* c) {
    return c->submapper == 1 ? BOARD_175 : c->submapper == 2 ? BOARD_340 : BOARD_UNKNOWN;
}

NKMOD_ADDRESSBUS* soundBus(HvcConsole* c) { return c->expansion[HVC_NAMCO163].bus; }

// A page of the picture unit's space: CHR ROM bank v, or the nametable RAM.
void mapPpuPage(HvcConsole* c, uint32_t page, uint32_t v, bool ramAllowed) {
    hvcPpuPagesMoving(c);
    MemoryPage& p = c->ppuPages[page];
    if (v >= 0xE0 && ramAllowed) {
        p.flags = kPageRam;
        p.bankNumber = static_cast<uint16_t>(v & 1);
        p.page = c->ciram[v & 1];
    } else {
        const uint32_t bank = v & c->chrBankMask;
        p.flags = kPageRom;
        p.bankNumber = static_cast<uint16_t>(bank);
        p.page = c->chrMem + bank * 1024u;
    }
}

void updateChr(HvcConsole* c) {
    const Namco* s = state(c);
    const uint8_t control = s->regs[0xE800 >> 11 & 15];
    for (uint32_t k = 0; k < 8; ++k) {
        const bool ram = isN163(c) && !(control & (k < 4 ? 0x40 : 0x80));
        mapPpuPage(c, kChrPage0 + k, s->regs[k], ram);
    }
}

void updateNametables(HvcConsole* c) {
    const Namco* s = state(c);
    for (uint32_t k = 0; k < 4; ++k) {
        mapPpuPage(c, kNtPage0 + k, s->regs[8 + k], true);
        c->ppuPages[kNtPage0 + k + 4] = c->ppuPages[kNtPage0 + k];
    }
}

// The counter brought to now.
void settle(HvcConsole* c) {
    Namco* s = state(c);
    const uint64_t cycles = hvcCyclesSince(c, &s->counterTick);
    if (!s->irqEnable) return;
    const uint64_t value = s->counter + cycles;
    s->counter = static_cast<uint16_t>(value >= 0x7FFF ? 0x7FFF : value);
}

void schedule(HvcConsole* c) {
    const Namco* s = state(c);
    hvcScheduleMapperEvent(c, s->irqEnable && s->counter < 0x7FFF
                                  ? hvcTickAfterCycles(s->counterTick, 0x7FFFu - s->counter)
                                  : UINT64_MAX);
}

uint32_t onCounterFull(NKMOD_EVENT* event) {
    HvcConsole* c = hvcFromMapperEvent(event);
    settle(c);
    hvcDriveInt(c, 0);
    return 0;
}

void stepSoundAddress(Namco* s) {
    if (s->soundAddress & 0x80) s->soundAddress = static_cast<uint8_t>(0x80 | ((s->soundAddress + 1) & 0x7F));
}

// The counter as it stands now, without settling it: the debugger's look.
uint32_t counterNow(HvcConsole* c) {
    const Namco* s = state(c);
    const uint64_t now = hvcNow(c);
    if (!s->irqEnable || now <= s->counterTick) return s->counter;
    const uint64_t value = s->counter + (now - s->counterTick) / kHvcTicksPerCpuCycle;
    return value >= 0x7FFF ? 0x7FFF : static_cast<uint32_t>(value);
}

uint32_t ext0Read(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_EXT0);
    Namco* s = state(c);
    // The debugger's reads move neither the sound address nor the counter's time.
    const bool look = nkmod::debugReading(host);
    switch ((address >> 11) & 3) {
    case 1: {
        NKMOD_ADDRESSBUS* sound = soundBus(c);
        const uint8_t value = static_cast<uint8_t>(sound->read(sound, 0));
        if (look) return value;
        c->prgRam[kSoundRamCopy + (s->soundAddress & 0x7F)] = value;
        stepSoundAddress(s);
        return value;
    }
    case 2:
        if (look) return counterNow(c) & 0xFF;
        settle(c);
        return s->counter & 0xFF;
    case 3:
        if (look) return (counterNow(c) >> 8) | s->irqEnable;
        settle(c);
        return (s->counter >> 8) | s->irqEnable;
    default:
        return hvcUndrivenRead(bus, address);
    }
}

void ext0Write(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_EXT0);
    Namco* s = state(c);
    const uint32_t window = (address >> 11) & 3;
    const uint8_t v = static_cast<uint8_t>(value);
    s->ext[window] = v;
    switch (window) {
    case 1: {
        c->prgRam[kSoundRamCopy + (s->soundAddress & 0x7F)] = v;
        stepSoundAddress(s);
        NKMOD_ADDRESSBUS* sound = soundBus(c);
        sound->write8(sound, 0, v);
        break;
    }
    case 2:
        settle(c);
        s->counter = static_cast<uint16_t>((s->counter & 0x7F00) | v);
        hvcDriveInt(c, 1);
        schedule(c);
        break;
    case 3:
        settle(c);
        s->counter = static_cast<uint16_t>((s->counter & 0x00FF) | (v & 0x7Fu) << 8);
        s->irqEnable = v & 0x80;
        hvcDriveInt(c, 1);
        schedule(c);
        break;
    default:
        break;
    }
}

void registerWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_PRG);
    Namco* s = state(c);
    const uint32_t window = (address >> 11) & 15;
    const uint8_t v = static_cast<uint8_t>(value);
    s->regs[window] = v;
    const bool n163 = isN163(c);
    if (window < 8) {
        updateChr(c);
    } else if (window < 12) {
        if (n163) {
            updateNametables(c);
        } else if (window == 8 && s->board != BOARD_340) {
            s->board = BOARD_175;
            hvcMapPrgRam(c, v & 1, v & 1);
        }
    } else if (window == 12) {
        if (n163) {
            NKMOD_ADDRESSBUS* sound = soundBus(c);
            sound->write8(sound, 1, v);
        } else {
            if (s->board == BOARD_UNKNOWN && (v & 0xC0)) s->board = BOARD_340;
            if (s->board == BOARD_340) {
                static const uint8_t kMirroring[4] = {MIRROR_ONE_A, MIRROR_VERTICAL, MIRROR_HORIZONTAL,
                                                      MIRROR_ONE_B};
                setMirroring(c, kMirroring[v >> 6]);
            }
        }
        setPrg8k(c, 0, v & 0x3F);
    } else if (window == 13) {
        setPrg8k(c, 1, v & 0x3F);
        if (n163) updateChr(c);
    } else if (window == 14) {
        setPrg8k(c, 2, v & 0x3F);
    } else if (n163) {
        s->soundAddress = v;
        NKMOD_ADDRESSBUS* sound = soundBus(c);
        sound->write8(sound, 2, v);
    }
}

uint32_t soundMix(NKMOD_ADDRESSBUS* bus, uint32_t sample) {
    return hvcMixSample(sample, hvcFromBus(bus, HVC_BUS_SOUND)->expansion[HVC_NAMCO163].sound);
}

// The chip's RAM as the save left it.
void restoreSoundRam(HvcConsole* c) {
    NKMOD_ADDRESSBUS* sound = soundBus(c);
    sound->write8(sound, 2, 0x80);
    for (uint32_t k = 0; k < kSoundRamBytes; ++k) sound->write8(sound, 0, c->prgRam[kSoundRamCopy + k]);
    sound->write8(sound, 2, 0);
}

}  // namespace

void mapper19Init(HvcConsole* c, uint32_t phase) {
    Namco* s = state(c);
    if (phase == NES_MAPPER_LOAD) {
        hvcSetPrgRam8k(c);
        hvcBus(c, HVC_BUS_PRG)->write8 = registerWrite;
        if (isN163(c)) {
            // The save holds the 8 KB and the sound RAM's copy; 0x6000 still
            // reaches the 8 KB alone.
            c->prgRamSize = kSoundRamCopy + kSoundRamBytes;
            c->prgRamMask = 0x1FFF;
            c->mapperEvent.callback = onCounterFull;
            NKMOD_ADDRESSBUS* ext0 = hvcBus(c, HVC_BUS_EXT0);
            ext0->read = ext0Read;
            ext0->write8 = ext0Write;
            hvcBus(c, HVC_BUS_SOUND)->read = soundMix;
            hvcMapPrgRam(c, true, true);
        }
        s->board = boardOfSubmapper(c);
        setPrg8k(c, 3, c->prgBankMask);
        return;
    }
    if (phase != NES_MAPPER_RESET) return;
    hvcScheduleMapperEvent(c, UINT64_MAX);
    const uint8_t board = s->board;
    memset(s, 0, sizeof *s);
    s->board = board;
    s->counterTick = hvcNow(c);
    s->regs[12] = 0x40;
    updateChr(c);
    if (isN163(c)) {
        updateNametables(c);
        restoreSoundRam(c);
        NKMOD_ADDRESSBUS* sound = soundBus(c);
        sound->write8(sound, 1, 0x40);
    } else {
        hvcMapPrgRam(c, false, false);
    }
    hvcDriveInt(c, 1);
}

}  // namespace platform
