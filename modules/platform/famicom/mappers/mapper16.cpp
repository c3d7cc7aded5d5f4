// Mappers 16, 153, 157 and 159: Bandai's FCG-1/2 and LZ93D50 boards. Sixteen
// registers (address bits 0-3): eight 1 KB CHR banks, the 16 KB PRG bank at
// 0x8000 under the last 16 KB, the nametables, a 16-bit cycle counter, and
// on the LZ93D50 the lines of a serial EEPROM (mappers/eeprom.h).
//
// The FCG-1/2 (mapper 16, submapper 4) decodes its registers at
// 0x6000-0x7FFF and loads the counter directly; the LZ93D50 (submapper 5,
// and mappers 157 and 159) decodes them at 0x8000-0xFFFF and loads a latch
// that the counter takes when 0x800A is written. A mapper-16 image that
// does not say which board it is gets both: registers in both areas, and
// counter writes that load the latch and the counter at once.
//
// The counter counts down once a CPU cycle while enabled (0x800A bit 0) and
// interrupts as it reaches 0, where it stays; 0x800A also acknowledges. It
// is kept as the value at a tick and the board's clock event at the tick it
// will reach 0, so no CPU cycle costs it anything.
//
// Mapper 153 is the LZ93D50 with 8 KB of PRG RAM at 0x6000 (on while 0xD
// bit 5 is set) in place of an EEPROM, CHR RAM, and 512 KB of PRG ROM: bit
// 0 of registers 0-3 picks the 256 KB half that both PRG windows show, the
// fixed one its last 16 KB.
//
// With the header's battery bit the other LZ93D50 boards carry their EEPROM: a
// 24C02 on mappers 16 and 157, an X24C01 on 159. Register 0xD drives SCL
// (bit 5) and SDA (bit 6; bit 7 set lets the line go, for reading), and
// reads of 0x6000-0x7FFF answer the line in bit 4.
#include <string.h>

#include "hvc001.h"
#include "mappers/eeprom.h"

namespace platform {

namespace {

enum : uint8_t {
    BOARD_FCG = 1,     // registers at 0x6000, direct counter
    BOARD_LZ93D50 = 2, // registers at 0x8000, latched counter
    BOARD_SRAM = 4,    // mapper 153: PRG RAM and an outer PRG bank
};

struct Bandai {
    SerialEeprom eeprom;
    uint8_t regs[16]; // last byte of each register
    uint8_t board;    // BOARD_* bits
    uint8_t enabled;
    uint16_t latch;
    uint16_t counter;     // its value at counterTick
    uint64_t counterTick; // a tick on the CPU's cycle grid
};
static_assert(sizeof(Bandai) <= kMapperStateBytes, "mapper state");

Bandai* state(HvcConsole* c) { return reinterpret_cast<Bandai*>(c->mapperState); }

// The counter brought to now: whole cycles since counterTick counted off.
void settle(HvcConsole* c) {
    Bandai* s = state(c);
    hvcSettleDownCounter(c, &s->counter, &s->counterTick, s->enabled);
}

// The clock event at the tick the counter reaches 0, if it will.
void schedule(HvcConsole* c) {
    const Bandai* s = state(c);
    hvcScheduleMapperEvent(c, hvcDownCounterZeroTick(s->counter, s->counterTick, s->enabled));
}

uint32_t onCounterZero(NKMOD_EVENT* event) {
    HvcConsole* c = hvcFromMapperEvent(event);
    Bandai* s = state(c);
    s->counter = 0;
    s->counterTick = hvcNow(c);
    hvcDriveInt(c, 0);
    return 0;
}

// The PRG windows of the 153 board: the 256 KB half of registers 0-3.
void sramBoardPrg(HvcConsole* c) {
    const Bandai* s = state(c);
    const uint32_t outer = (s->regs[0] & 1u) << 5;
    setPrg16k(c, 0, outer | 2u * (s->regs[8] & 0x0F));
    setPrg16k(c, 2, outer | 0x1Eu);
}

void writeRegister(HvcConsole* c, uint32_t r, uint8_t v) {
    Bandai* s = state(c);
    if (s->board & BOARD_SRAM) {
        // The chip gives the bit of whichever of the four the picture
        // unit's address selects; games write all four alike, so the last
        // write stands for them.
        if (r < 4) {
            for (uint32_t k = 0; k < 4; ++k) s->regs[k] = v;
            sramBoardPrg(c);
            return;
        }
        if (r < 8) return;
        if (r == 13) {
            s->regs[r] = v;
            hvcMapPrgRam(c, v & 0x20, v & 0x20);
            return;
        }
    }
    s->regs[r] = v;
    switch (r) {
    case 8:
        if (s->board & BOARD_SRAM) {
            sramBoardPrg(c);
        } else {
            setPrg16k(c, 0, 2u * (v & 0x0F));
        }
        break;
    case 9: {
        static const uint8_t kMirroring[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_ONE_A, MIRROR_ONE_B};
        setMirroring(c, kMirroring[v & 3]);
        break;
    }
    case 10:
        settle(c);
        hvcDriveInt(c, 1);
        s->enabled = v & 1;
        if (s->board & BOARD_LZ93D50) s->counter = s->latch;
        schedule(c);
        break;
    case 11:
    case 12: {
        settle(c);
        const uint32_t shift = r == 11 ? 0 : 8;
        const uint16_t keep = static_cast<uint16_t>(r == 11 ? 0xFF00 : 0x00FF);
        s->latch = static_cast<uint16_t>((s->latch & keep) | v << shift);
        if (s->board & BOARD_FCG) s->counter = static_cast<uint16_t>((s->counter & keep) | v << shift);
        schedule(c);
        break;
    }
    case 13:
        // Bit 7 lets SDA go: the device may drive it.
        eepromLine(&s->eeprom, c->prgRam, (v & 0x80) ? 1u : (v >> 6) & 1u, (v >> 5) & 1u);
        break;
    default:
        if (r < 8 && c->header[5] != 0) setChr1k(c, r, v);
        break;
    }
}

void prgWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    writeRegister(hvcFromBus(bus, HVC_BUS_PRG), address & 0x0F, static_cast<uint8_t>(value));
}

void ext1Write(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    writeRegister(hvcFromBus(bus, HVC_BUS_EXT1), address & 0x0F, static_cast<uint8_t>(value));
}

uint32_t eepromRead(NKMOD_ADDRESSBUS* bus, uint32_t) {
    const Bandai* s = state(hvcFromBus(bus, HVC_BUS_EXT1));
    return eepromSda(&s->eeprom) << 4;
}

uint8_t eepromKind(const HvcConsole* c) {
    if (!(c->header[6] & INES_BATTERY)) return EEPROM_NONE;
    return c->mapperNumber == 159 ? EEPROM_X24C01 : EEPROM_24C02;
}

}  // namespace

void mapper16Init(HvcConsole* c, uint32_t phase) {
    Bandai* s = state(c);
    if (phase == NES_MAPPER_LOAD) {
        if (c->mapperNumber == 153) {
            s->board = BOARD_LZ93D50 | BOARD_SRAM;
        } else if (c->mapperNumber != 16 || c->submapper == 5) {
            s->board = BOARD_LZ93D50;
        } else if (c->submapper == 4) {
            s->board = BOARD_FCG;
        } else {
            s->board = BOARD_FCG | BOARD_LZ93D50;
        }
        c->mapperEvent.callback = onCounterZero;
        if (s->board & BOARD_LZ93D50) hvcBus(c, HVC_BUS_PRG)->write8 = prgWrite;
        if (s->board & BOARD_FCG) hvcBus(c, HVC_BUS_EXT1)->write8 = ext1Write;
        if (s->board & BOARD_SRAM) {
            eepromReset(&s->eeprom, EEPROM_NONE);
            hvcSetPrgRam8k(c);
            return;
        }
        const uint8_t kind = (s->board & BOARD_LZ93D50) ? eepromKind(c) : uint8_t{EEPROM_NONE};
        eepromReset(&s->eeprom, kind);
        // The EEPROM's bytes are the save: PRG RAM as large as the device,
        // no bank of it ever mapped at 0x6000.
        c->prgRamSize = eepromSize(kind);
        c->prgRamMask = c->prgRamSize ? c->prgRamSize - 1 : 0;
        c->prgRamBanks = 0;
        c->prgRamBankMask = 0;
        if (kind != EEPROM_NONE) hvcBus(c, HVC_BUS_EXT1)->read = eepromRead;
        setPrg16k(c, 2, c->prgBankMask & 0xFEu);
        return;
    }
    if (phase != NES_MAPPER_RESET) return;
    hvcScheduleMapperEvent(c, UINT64_MAX);
    memset(s->regs, 0, sizeof s->regs);
    s->enabled = 0;
    s->latch = 0;
    s->counter = 0;
    s->counterTick = hvcNow(c);
    eepromReset(&s->eeprom, s->eeprom.kind);
    hvcDriveInt(c, 1);
    if (s->board & BOARD_SRAM) {
        hvcMapPrgRam(c, false, false);
        sramBoardPrg(c);
    }
}

}  // namespace platform
