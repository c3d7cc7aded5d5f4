// Mapper 5: Nintendo's MMC5. Registers at 0x5000-0x5FFF ("ext0"):
// 0x5000-0x5015 the MMC5 sound chip (the "MMC5" kind, through the console's
// "MMC5" links), 0x5100-0x5130 PRG, RAM and CHR banking, ExRAM and the
// nametables, 0x5200-0x5206 the vertical split, the scanline interrupt and
// the multiplier, 0x5C00-0x5FFF the 1 KB ExRAM (the console's nametable page
// C). The chip answers reads of 0x5010, 0x5015, 0x5204-0x5206 and, in
// ExRAM modes 2 and 3, of ExRAM; every other read of 0x4020-0x5FFF leaves
// the CPU's data bus undriven.
//
// PRG: four modes (32 KB; 16 + 16; 16 + 8 + 8; 8 x 4), every window but the
// last ROM or RAM by bit 7 of its register; the mode and the registers are
// read together at every change, as the chip decodes them. RAM: up to two
// chips (sized below), banked at 0x6000 by 0x5113 and in the PRG windows by
// the same 3-bit RAM numbers, written only while 0x5102 = 2 and 0x5103 = 1.
//
// CHR: a set of eight registers for sprites (0x5120-0x5127, set A) and four
// for the background (0x5128-0x512B, set B, the upper 4 KB repeating the
// lower), in 8, 4, 2 or 1 KB banks; each register takes the two upper bits
// of 0x5130 when written. The background set serves only with 8 x 16
// sprites; with 8 x 8 sprites set A serves everything. Outside rendering
// the last set written serves the CPU's accesses. The chip knows the sprite
// size and whether the picture unit renders from the control and mask
// writes it sees (the picture unit reports them on its memory bus).
//
// The chip follows the picture unit's reads in their order (HVC_WATCH_LINES:
// the read that begins a line comes at its time, the others may come
// later, each with the tick of its own dot, so the chip catches the unit up
// before its registers change what they answer and before it tells the
// CPU where the lines are; while every pattern read answers what the pages
// hold, the unit reads the pattern tables in place and the chip sees the
// nametable reads alone): three reads of one address in 0x2000-0x2FFF in a
// row (attribute tables included: with a vertical scroll of 240-255 the
// tiles come from there) are the two dummy reads that end a line and the
// next line's first tile; from there every read of the line has its place
// (32 background tiles of four reads, eight sprites, the next line's first
// two tiles, the two dummy reads). Two
// reads of one address alone (a tile whose nametable and attribute bytes
// share an address, in the attribute table's last corner) begin nothing. A
// line begun after the picture unit read nothing for four CPU cycles starts
// a frame: the in-frame flag (0x5204 bit 6) is set and the line counter
// starts at 0; else the counter counts on, and the line whose number equals
// 0x5203 sets the interrupt's pending flag (0x5204 bit 7; 0 never matches),
// which interrupts while 0x5204 bit 7 enables it. Reading 0x5204 takes the
// pending flag back. When the reads stop (vertical blank, rendering off)
// the in-frame flag falls.
//
// The CPU's accesses through the picture unit's data port are no fetches:
// the chip sees them on the CPU's bus (the unit reports each before it
// makes it), leaves them out of its line tracking and answers them from the
// CPU's view of the banks, in vertical blank as while rendering is off.
//
// Where the chip answers fetches itself:
// - nametable quadrants from ExRAM, or from the fill tile and colour
//   (0x5105-0x5107);
// - ExRAM mode 1: each background tile's ExRAM byte gives its 4 KB CHR bank
//   (bits 0-5, with 0x5130) and its palette (bits 6-7);
// - the vertical split (0x5200-0x5202): background tiles left or right of a
//   column boundary come from ExRAM as a nametable scrolled by 0x5201, with
//   the CHR of the 4 KB bank 0x5202.
// Sound: the PCM's read mode sends every byte the CPU reads from
// 0x8000-0xBFFF to the chip; a 0 read there raises the PCM interrupt while
// 0x5010 bit 7 enables it (0x5010 reads and acknowledges it).
#include <string.h>

#include "expsound.h"
#include "hvc001.h"
#include "platformcommon.h"
#include "rp2c02.h"

namespace platform {

namespace {

// Four CPU cycles without a read of the picture unit: it stopped rendering.
constexpr uint64_t kIdleTicks = 4 * kHvcTicksPerCpuCycle;
constexpr uint32_t kNoAddress = 0xFFFFFFFF;
constexpr uint32_t kExram = 2; // ciram page

// The place of a read in a rendered line's fetches.
enum : uint8_t { ROLE_BACKGROUND, ROLE_SPRITE, ROLE_PREFETCH, ROLE_OTHER };
// The place of the line's last two reads, of one nametable address.
constexpr uint32_t kLineEndReads = 168;

struct Mmc5 {
    // Registers.
    uint8_t prgMode, chrMode, protect[2], exramMode, ntMapping, fillTile, fillColour, ram6000Bank;
    uint8_t prgRegs[4];   // 0x5114-0x5117
    uint16_t chrRegs[12]; // 0x5120-0x512B, with the 0x5130 bits above
    uint8_t chrUpper;
    uint8_t splitMode, splitScroll, splitBank;
    uint8_t irqCompare, irqEnable, irqPending;
    uint8_t factors[2];
    uint8_t pcmMode, pcmPending;
    uint8_t lastSet;  // 0 A, 1 B: the set written last
    uint8_t ppuCtrl, ppuMask;
    // The CPU's data-port access the picture unit announced: its address
    // and tick (the access follows at once).
    uint8_t cpuAccess;
    uint32_t cpuAccessAddress;
    uint64_t cpuAccessTick;

    // What the registers make.
    uint32_t chr[2][8]; // byte offset into chrMem of each 1 KB, set A and B
    uint8_t ntSource[4];
    uint8_t fillAttr;
    uint8_t ramMap[8];     // the 8 KB RAM bank of each 3-bit RAM number
    uint32_t ram6000;      // byte offset into prgRam of 0x6000

    // The line tracker.
    uint8_t inFrame;
    uint8_t line;
    uint8_t matches;     // identical nametable reads in a row, less one
    uint32_t lastAddress;
    uint32_t nextIndex;  // the place of the next read in its line
    uint64_t lastReadTick;
    // The background tile being fetched.
    uint32_t exChr;      // ExRAM mode 1: its CHR offset
    uint8_t exAttr;      // and its attribute byte
    uint8_t splitTile;   // the split's tile of it, while splitting
    uint8_t splitting;
    uint8_t splitFine;
    NKMOD_BUSREADFN consolePrgRead;
};
static_assert(sizeof(Mmc5) <= kMapperStateBytes, "mapper state");

Mmc5* state(HvcConsole* c) { return reinterpret_cast<Mmc5*>(c->mapperState); }

uint8_t expand(uint32_t twoBits) { return static_cast<uint8_t>((twoBits & 3) * 0x55); }

NKMOD_ADDRESSBUS* soundBus(HvcConsole* c) { return c->expansion[HVC_MMC5].bus; }

void updateIrq(HvcConsole* c) {
    const Mmc5* s = state(c);
    const bool asserted = (s->irqPending && (s->irqEnable & 0x80)) || (s->pcmPending && (s->pcmMode & 0x80));
    const int32_t level = asserted ? 0 : 1;
    if (c->intLevel != level) hvcDriveInt(c, level);
}

// ---------------------------------------------------------------------------
// PRG and RAM
// ---------------------------------------------------------------------------

void mapRam(HvcConsole* c, uint32_t page, uint32_t ramNumber) {
    const Mmc5* s = state(c);
    MemoryPage& p = c->prgPages[page];
    const uint32_t bank = s->ramMap[ramNumber & 7];
    p.flags = kPageRam;
    p.bankNumber = static_cast<uint16_t>(bank);
    p.page = c->prgRam + bank * 8192u;
    hvcPrgPagesMoved(c);
    c->bankBus->write8(c->bankBus, 8 + 2 * page, bank);
}

// An 8 KB window from a register: ROM with bit 7 (or always), else RAM.
void mapWindow(HvcConsole* c, uint32_t page, uint8_t v, bool romOnly) {
    if (romOnly || (v & 0x80)) {
        setPrg8k(c, page, v & 0x7Fu);
    } else {
        mapRam(c, page, v);
    }
}

void updatePrg(HvcConsole* c) {
    const Mmc5* s = state(c);
    const uint8_t* r = s->prgRegs;
    switch (s->prgMode) {
    case 0:
        setPrg32k(c, r[3] & 0x7Cu);
        break;
    case 1:
        mapWindow(c, 0, static_cast<uint8_t>(r[1] & 0xFE), false);
        mapWindow(c, 1, static_cast<uint8_t>(r[1] | 1), false);
        setPrg16k(c, 2, r[3] & 0x7Eu);
        break;
    case 2:
        mapWindow(c, 0, static_cast<uint8_t>(r[1] & 0xFE), false);
        mapWindow(c, 1, static_cast<uint8_t>(r[1] | 1), false);
        mapWindow(c, 2, r[2], false);
        mapWindow(c, 3, r[3], true);
        break;
    default:
        mapWindow(c, 0, r[0], false);
        mapWindow(c, 1, r[1], false);
        mapWindow(c, 2, r[2], false);
        mapWindow(c, 3, r[3], true);
        break;
    }
}

bool ramWritable(const Mmc5* s) { return s->protect[0] == 2 && s->protect[1] == 1; }

uint32_t ext1Read(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_EXT1);
    return c->prgRam[(state(c)->ram6000 + (address & 0x1FFF)) & (kPrgRamBytes - 1)];
}

void ext1Write(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_EXT1);
    const Mmc5* s = state(c);
    if (ramWritable(s)) c->prgRam[(s->ram6000 + (address & 0x1FFF)) & (kPrgRamBytes - 1)] = static_cast<uint8_t>(value);
}

void prgWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_PRG);
    if (!ramWritable(state(c))) return;
    famicomPageWrite(c->prgPages[(address >> 13) & 3], address & 0x1FFF, static_cast<uint8_t>(value));
}

// The PCM's read mode: every byte read from 0x8000-0xBFFF reaches the chip.
uint32_t prgReadStreaming(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_PRG);
    Mmc5* s = state(c);
    const uint32_t value = s->consolePrgRead(bus, address);
    if (address < 0x4000 && !nkmod::debugReading(host)) {
        NKMOD_ADDRESSBUS* sound = soundBus(c);
        sound->write8(sound, MMC5_SOUND_PCM_READ, value);
        if (value == 0) {
            s->pcmPending = 0x80;
            updateIrq(c);
        }
    }
    return value;
}

void setPcmMode(HvcConsole* c, uint8_t v) {
    Mmc5* s = state(c);
    s->pcmMode = v & 0x81;
    NKMOD_ADDRESSBUS* prg = hvcBus(c, HVC_BUS_PRG);
    // The CPU reads the PRG pages in place unless each read must reach the chip.
    prg->read = (s->pcmMode & 1) ? prgReadStreaming : s->consolePrgRead;
    hvcPrgPagesMoved(c);
    updateIrq(c);
}

// The RAM chips: a configuration byte (NES 2.0 byte 10, else 0x99) gives
// each its size by a nibble, the battery chip's the high one. 0x5113's
// values 0-3 reach one chip, 4-7 the other; the battery chip lies at the
// start of the RAM (the save), the other 32 KB on.
void sizeRam(HvcConsole* c) {
    Mmc5* s = state(c);
    const uint8_t config = c->nes2 ? c->header[10] : 0x99;
    auto kindOf = [](uint32_t nibble) -> uint32_t { return nibble == 0 ? 0 : nibble < 8 ? 1 : nibble == 8 ? 2 : 3; };
    static const uint32_t kSizes[4] = {0, 8192, 16384, 32768};
    static const uint8_t kMaps[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 3}};
    const uint32_t high = kindOf(config >> 4), low = kindOf(config & 15);
    const bool battery = (c->header[6] & INES_BATTERY) != 0;
    const bool swapped = (c->submapper & 2) != 0;
    auto fill = [&](uint32_t from, uint32_t kind, uint8_t offset) {
        for (uint32_t k = 0; k < 4; ++k) s->ramMap[from + k] = static_cast<uint8_t>(kMaps[kind][k] | offset);
    };
    if (battery) {
        fill(swapped ? 4 : 0, high, 0);
        fill(swapped ? 0 : 4, low, 4);
        c->prgRamSize = kSizes[high];
    } else if (!swapped) {
        fill(0, low, 0);
        fill(4, 0, 4);
        c->prgRamSize = 0;
    } else {
        const uint32_t kind = low > 1 ? low - 1 : low;
        fill(0, kind, 0);
        fill(4, kind, 4);
        c->prgRamSize = 0;
    }
    c->prgRamMask = c->prgRamSize ? c->prgRamSize - 1 : 0;
    c->prgRamBanks = static_cast<uint8_t>(c->prgRamSize / 8192);
    c->prgRamBankMask = static_cast<uint8_t>(c->prgRamBanks ? c->prgRamBanks - 1 : 0);
}

// ---------------------------------------------------------------------------
// CHR and nametables
// ---------------------------------------------------------------------------

void updateChr(HvcConsole* c) {
    Mmc5* s = state(c);
    const uint16_t* r = s->chrRegs;
    uint32_t* a = s->chr[0];
    uint32_t* b = s->chr[1];
    for (uint32_t i = 0; i < 8; ++i) {
        switch (s->chrMode) {
        case 0:
            a[i] = r[7] * 8192u + i * 1024u;
            b[i] = r[11] * 8192u + i * 1024u;
            break;
        case 1:
            a[i] = r[i < 4 ? 3 : 7] * 4096u + (i & 3) * 1024u;
            b[i] = r[11] * 4096u + (i & 3) * 1024u;
            break;
        case 2:
            a[i] = r[(i & 6) + 1] * 2048u + (i & 1) * 1024u;
            b[i] = r[(i & 2) ? 11 : 9] * 2048u + (i & 1) * 1024u;
            break;
        default:
            a[i] = r[i] * 1024u;
            b[i] = r[8 + (i & 3)] * 1024u;
            break;
        }
    }
    // The CPU's view (and every reader outside rendering): the last set
    // written with 8 x 16 sprites, else set A.
    hvcPpuPagesMoving(c);
    const uint32_t* view = s->chr[(s->ppuCtrl & PPU_CTRL_SPRITE16) ? s->lastSet : 0];
    for (uint32_t i = 0; i < 8; ++i) {
        MemoryPage& p = c->ppuPages[kChrPage0 + i];
        const uint32_t offset = view[i] & c->chrMask & ~0x3FFu;
        p.bankNumber = static_cast<uint16_t>(offset >> 10);
        p.page = c->chrMem + offset;
    }
}

// Without extended attributes or the split and with 8 x 8 sprites (set A
// serves all), every pattern read answers what the pages hold: the picture
// unit may read them in place, and the chip counts the two pattern reads
// of each fetch it does not see.
void offerPatterns(HvcConsole* c) {
    const Mmc5* s = state(c);
    const uint8_t plain = s->exramMode != 1 && !(s->splitMode & 0x80) && !(s->ppuCtrl & PPU_CTRL_SPRITE16);
    if (plain == c->ppuPatternsInPlace) return;
    hvcPpuPagesMoving(c);
    c->ppuPatternsInPlace = plain;
}

void setNtMapping(HvcConsole* c, uint8_t v) {
    Mmc5* s = state(c);
    s->ntMapping = v;
    for (uint32_t i = 0; i < 4; ++i) s->ntSource[i] = (v >> (2 * i)) & 3;
    setNametables(c, v);
}

// ---------------------------------------------------------------------------
// The picture unit's reads
// ---------------------------------------------------------------------------

uint8_t nametableByte(HvcConsole* c, uint32_t address) {
    const Mmc5* s = state(c);
    const uint32_t offset = address & 0x3FF;
    switch (s->ntSource[(address >> 10) & 3]) {
    case 0: return c->ciram[0][offset];
    case 1: return c->ciram[1][offset];
    case 2: return s->exramMode < 2 ? c->ciram[kExram][offset] : 0;
    default: return offset < 0x3C0 ? s->fillTile : s->fillAttr;
    }
}

uint8_t chrByte(const HvcConsole* c, uint32_t offset) { return c->chrMem[offset & c->chrMask]; }

// Where a read falls in its line, and for background tiles the screen
// column (0-33) it fetches.
uint8_t roleOf(uint32_t index, uint32_t* column) {
    if (index < 128) {
        *column = (index >> 2) + 2;
        return ROLE_BACKGROUND;
    }
    if (index < 160) return ROLE_SPRITE;
    if (index < kLineEndReads) {
        *column = (index - 160) >> 2;
        return ROLE_PREFETCH;
    }
    return ROLE_OTHER;
}

// A new line's first read: the line counter and the interrupt.
void newLine(HvcConsole* c) {
    Mmc5* s = state(c);
    if (!s->inFrame) {
        s->inFrame = 1;
        s->line = 0;
        s->irqPending = 0;
    } else {
        ++s->line;
        if (s->line == s->irqCompare) s->irqPending = 0x80;
    }
    updateIrq(c);
}

// A background tile's nametable read: where it comes from decides its
// attribute and pattern reads.
uint8_t backgroundTile(HvcConsole* c, uint32_t address, uint32_t column, bool nextLine) {
    Mmc5* s = state(c);
    s->splitting = 0;
    if ((s->splitMode & 0x80) && s->exramMode < 2) {
        const uint32_t tiles = s->splitMode & 0x1F;
        const bool inside = (s->splitMode & 0x40) ? column >= tiles : column < tiles;
        if (inside) {
            const uint32_t line = nextLine ? (s->inFrame ? s->line + 1u : 0u) : s->line;
            const uint32_t scroll = s->splitScroll;
            uint32_t y = scroll + line;
            if (scroll < 240) {
                if (y >= 240) y -= 240;
            } else {
                y &= 0xFF;
            }
            const uint32_t row = y >> 3, col = column & 31;
            const uint8_t* exram = c->ciram[kExram];
            s->splitting = 1;
            s->splitFine = static_cast<uint8_t>(y & 7);
            s->splitTile = exram[(row * 32 + col) & 0x3FF];
            const uint32_t attribute = exram[0x3C0 + ((row >> 2) * 8 + (col >> 2)) % 64];
            s->exAttr = expand(attribute >> (((row & 2) << 1) | (col & 2)));
            return s->splitTile;
        }
    }
    const uint8_t tile = nametableByte(c, address);
    if (s->exramMode == 1) {
        const uint8_t e = c->ciram[kExram][address & 0x3FF];
        s->exChr = ((static_cast<uint32_t>(s->chrUpper) << 6) | (e & 0x3Fu)) << 12;
        s->exAttr = expand(e >> 6);
    }
    return tile;
}

uint32_t answerBackground(HvcConsole* c, uint32_t address, uint32_t index, uint32_t column, bool nextLine) {
    Mmc5* s = state(c);
    switch (index & 3) {
    case 0:
        return backgroundTile(c, address, column, nextLine);
    case 1:
        if (s->splitting || s->exramMode == 1) return s->exAttr;
        return nametableByte(c, address);
    default:
        if (s->splitting) {
            const uint32_t plane = address & 8;
            return chrByte(c, s->splitBank * 4096u + s->splitTile * 16u + plane + s->splitFine);
        }
        if (s->exramMode == 1) return chrByte(c, s->exChr | (address & 0xFFF));
        // With 8 x 8 sprites set A serves the background too.
        return chrByte(c, s->chr[(s->ppuCtrl & PPU_CTRL_SPRITE16) ? 1 : 0][(address >> 10) & 7] + (address & 0x3FF));
    }
}

// What the CPU reads through the data port: its view of the banks.
uint32_t cpuView(HvcConsole* c, uint32_t address) {
    if (address < 0x2000) return famicomPageRead(c->ppuPages[address >> 10], address & 0x3FF);
    return nametableByte(c, address);
}

// Whether the read is the CPU's data-port access the unit just announced.
bool takeCpuAccess(Mmc5* s, uint32_t address, uint64_t now) {
    if (!s->cpuAccess) return false;
    s->cpuAccess = 0;
    return s->cpuAccessAddress == address && s->cpuAccessTick == now;
}

// A fetch in 0x2000-0x2FFF: nametables and attribute tables alike.
bool nametableArea(uint32_t address) { return (address & 0x3000) == 0x2000; }

uint32_t ppuRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_PPU);
    Mmc5* s = state(c);
    address &= 0x3FFF;
    if (s->cpuAccess && takeCpuAccess(s, address, hvcPpuAccessTick(c))) return cpuView(c, address);
    const bool nametable = nametableArea(address);
    uint32_t index = s->nextIndex;
    // The reads of a fetch come together, its nametable reads first, and a
    // line's fetches four reads each but for its last two: a pattern read or
    // a fetch's second read follows the read before it at once.
    if (nametable && (index & 3) != 1) {
        const uint64_t now = hvcPpuAccessTick(c);
        if (now - s->lastReadTick > kIdleTicks) {
            // The reads had stopped: a rendered line's fetches begin again.
            s->inFrame = 0;
            s->matches = 0;
            s->lastAddress = kNoAddress;
            index = 0;
        } else if ((index & 3) == 2 && index < kLineEndReads) {
            // A fetch's two pattern reads made in place: this read comes
            // two places on, and they broke any run of reads of one
            // address. (None follow the line's last two reads.)
            index += 2;
            s->matches = 0;
            s->lastAddress = kNoAddress;
        }
        s->lastReadTick = now;
    }
    if (nametable && address == s->lastAddress) {
        // The line's two dummy reads and now its first tile: the line
        // begins with this read.
        if (++s->matches == 2) {
            index = 0;
            newLine(c);
        }
    } else {
        s->matches = 0;
    }
    s->nextIndex = index + 1;
    s->lastAddress = nametable ? address : kNoAddress;

    if (s->ppuMask & PPU_MASK_RENDERING) {
        uint32_t column = 0;
        switch (roleOf(index, &column)) {
        case ROLE_BACKGROUND:
            return answerBackground(c, address, index, column, false);
        case ROLE_PREFETCH:
            return answerBackground(c, address, index, column, true);
        case ROLE_SPRITE:
            if (address < 0x2000) return chrByte(c, s->chr[0][address >> 10] + (address & 0x3FF));
            break;
        default:
            break;
        }
    }
    return cpuView(c, address);
}

// The viewer's and debugger's reads: what the CPU would read, no tracking.
uint32_t dppuRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_DPPU);
    address &= 0x3FFF;
    if (address < 0x2000) {
        const MemoryPage& p = c->ppuPages[address >> 10];
        return p.page ? p.page[address & 0x3FF] : p.openBus;
    }
    return nametableByte(c, address);
}

// What the picture unit reports: its control and mask writes, and the
// CPU's data-port accesses before it makes them.
void ppuRegister(NKMOD_ADDRESSBUS* bus, uint32_t reg, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_PPU);
    Mmc5* s = state(c);
    switch (reg) {
    case PPU_REPORT_CTRL: {
        const uint8_t old = s->ppuCtrl;
        s->ppuCtrl = static_cast<uint8_t>(value);
        if ((old ^ s->ppuCtrl) & PPU_CTRL_SPRITE16) {
            updateChr(c);
            offerPatterns(c);
        }
        break;
    }
    case PPU_REPORT_MASK:
        s->ppuMask = static_cast<uint8_t>(value);
        break;
    case PPU_REPORT_DATA_ACCESS:
        s->cpuAccess = 1;
        s->cpuAccessAddress = value & 0x3FFF;
        s->cpuAccessTick = hvcNow(c);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Registers
// ---------------------------------------------------------------------------

uint32_t ext0Read(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_EXT0);
    Mmc5* s = state(c);
    const uint32_t a = address + 0x4000;
    // ExRAM reads back only as plain RAM (modes 2 and 3).
    if (a >= 0x5C00) return s->exramMode >= 2 ? c->ciram[kExram][a & 0x3FF] : hvcUndrivenRead(bus, address);
    // The debugger's reads see the flags and leave them set.
    const bool look = nkmod::debugReading(host);
    switch (a) {
    case 0x5010: {
        const uint32_t value = s->pcmPending | (s->pcmMode & 1);
        if (look) return value;
        s->pcmPending = 0;
        updateIrq(c);
        return value;
    }
    case 0x5015: {
        NKMOD_ADDRESSBUS* sound = soundBus(c);
        return sound->read(sound, 0x15);
    }
    case 0x5204: {
        // The reads held back so far tell where the lines are; a look of the
        // debugger's moves nothing, the unit neither.
        if (!look) hvcPpuCatchUp(c);
        const bool inFrame = s->inFrame && hvcNow(c) - s->lastReadTick <= kIdleTicks;
        const uint32_t value = s->irqPending | (inFrame ? 0x40u : 0u);
        if (look) return value;
        s->inFrame = inFrame ? 1 : 0;
        s->irqPending = 0;
        updateIrq(c);
        return value;
    }
    case 0x5205: return (s->factors[0] * s->factors[1]) & 0xFF;
    case 0x5206: return (s->factors[0] * s->factors[1]) >> 8;
    default: return hvcUndrivenRead(bus, address);
    }
}

void ext0Write(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_EXT0);
    Mmc5* s = state(c);
    const uint32_t a = address + 0x4000;
    const uint8_t v = static_cast<uint8_t>(value);
    if (a >= 0x5000 && a < 0x5020) {
        NKMOD_ADDRESSBUS* sound = soundBus(c);
        sound->write8(sound, a - 0x5000, v);
        if (a == 0x5010) setPcmMode(c, v);
        return;
    }
    // The reads the picture unit held back see the registers and ExRAM as
    // they were.
    hvcPpuCatchUp(c);
    if (a >= 0x5C00) {
        if (s->exramMode != 3) c->ciram[kExram][a & 0x3FF] = v;
        return;
    }
    if (a >= 0x5114 && a <= 0x5117) {
        s->prgRegs[a - 0x5114] = v;
        updatePrg(c);
        return;
    }
    if (a >= 0x5120 && a <= 0x512B) {
        const uint32_t r = a - 0x5120;
        s->chrRegs[r] = static_cast<uint16_t>(s->chrUpper << 8 | v);
        s->lastSet = r >= 8 ? 1 : 0;
        updateChr(c);
        return;
    }
    switch (a) {
    case 0x5100:
        s->prgMode = v & 3;
        updatePrg(c);
        break;
    case 0x5101:
        s->chrMode = v & 3;
        updateChr(c);
        break;
    case 0x5102:
    case 0x5103:
        s->protect[a - 0x5102] = v & 3;
        break;
    case 0x5104:
        s->exramMode = v & 3;
        offerPatterns(c);
        break;
    case 0x5105:
        setNtMapping(c, v);
        break;
    case 0x5106:
        s->fillTile = v;
        break;
    case 0x5107:
        s->fillColour = v & 3;
        s->fillAttr = expand(v);
        break;
    case 0x5113:
        s->ram6000Bank = v & 7;
        s->ram6000 = s->ramMap[v & 7] * 8192u;
        break;
    case 0x5130:
        s->chrUpper = v & 3;
        break;
    case 0x5200:
        s->splitMode = v;
        offerPatterns(c);
        break;
    case 0x5201:
        s->splitScroll = v;
        break;
    case 0x5202:
        s->splitBank = v;
        break;
    case 0x5203:
        s->irqCompare = v;
        break;
    case 0x5204:
        s->irqEnable = v & 0x80;
        updateIrq(c);
        break;
    case 0x5205:
    case 0x5206:
        s->factors[a - 0x5205] = v;
        break;
    default:
        break;
    }
}

uint32_t soundMix(NKMOD_ADDRESSBUS* bus, uint32_t sample) {
    return hvcMixSample(sample, hvcFromBus(bus, HVC_BUS_SOUND)->expansion[HVC_MMC5].sound);
}

}  // namespace

void mapper5Init(HvcConsole* c, uint32_t phase) {
    Mmc5* s = state(c);
    if (phase == NES_MAPPER_LOAD) {
        c->ppuWatch = HVC_WATCH_LINES | HVC_WATCH_REGISTERS;
        sizeRam(c);
        s->consolePrgRead = hvcBus(c, HVC_BUS_PRG)->read;
        NKMOD_ADDRESSBUS* ext0 = hvcBus(c, HVC_BUS_EXT0);
        ext0->read = ext0Read;
        ext0->write8 = ext0Write;
        NKMOD_ADDRESSBUS* ext1 = hvcBus(c, HVC_BUS_EXT1);
        ext1->read = ext1Read;
        ext1->write8 = ext1Write;
        hvcBus(c, HVC_BUS_PRG)->write8 = prgWrite;
        NKMOD_ADDRESSBUS* ppu = hvcBus(c, HVC_BUS_PPU);
        ppu->read = ppuRead;
        ppu->write32 = ppuRegister;
        hvcBus(c, HVC_BUS_DPPU)->read = dppuRead;
        hvcBus(c, HVC_BUS_SOUND)->read = soundMix;
        return;
    }
    if (phase != NES_MAPPER_RESET) return;
    const NKMOD_BUSREADFN consolePrgRead = s->consolePrgRead;
    uint8_t ramMap[8];
    memcpy(ramMap, s->ramMap, sizeof ramMap);
    memset(s, 0, sizeof *s);
    s->consolePrgRead = consolePrgRead;
    memcpy(s->ramMap, ramMap, sizeof ramMap);
    s->ram6000 = s->ramMap[0] * 8192u;
    s->lastAddress = kNoAddress;
    s->lastReadTick = hvcNow(c);
    s->prgMode = 3;
    for (uint8_t& r : s->prgRegs) r = 0xFF;
    setPcmMode(c, 0);
    updatePrg(c);
    updateChr(c);
    offerPatterns(c);
    setNtMapping(c, 0);
    hvcDriveInt(c, 1);
}

}  // namespace platform
