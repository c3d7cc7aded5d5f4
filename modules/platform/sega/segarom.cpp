// The "sega.rom" kind: module-info record, cartridge loads with the ROM
// database, the five cartridge types and their memory, the disk unit, the
// menu, the machine property and the records.
#include "segarom.h"

#include <string.h>

#include "messages.h"
#include "nkmodutil.h"
#include "platformcommon.h"

namespace platform {

const char16_t* const kSegaMapperNames[kSegaMappers] = {u"NONE", u"SEGA", u"CODEMASTERS"};

uint32_t segaSizeClass(uint32_t bytes, uint32_t* mask) {
    struct Class {
        uint32_t size;
        uint32_t mask;
    };
    static const Class kClasses[] = {
        {0x2000, 0x1FFF}, {0x4000, 0x3FFF}, {0x6000, 0x7FFF}, {0x8000, 0x7FFF},
        {0xA000, 0xFFFF}, {0xC000, 0xFFFF}, {0x10000, 0xFFFF},
    };
    for (const Class& c : kClasses) {
        if (bytes <= c.size) {
            *mask = c.mask;
            return c.size;
        }
    }
    for (uint32_t size = 0x20000; size <= kSegaRomBytes; size <<= 1) {
        if (bytes <= size) {
            *mask = size - 1;
            return size;
        }
    }
    *mask = 0;
    return 0;
}

namespace {

uint32_t powerOfTwoAtLeast(uint32_t n) {
    uint32_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// [base, base + size) holds image bytes; fills the rest of [base, base +
// window), window being the power of two at least size.
void fillWindow(uint8_t* rom, uint32_t base, uint32_t size, uint32_t window) {
    if (size >= window) return;
    const uint32_t half = window >> 1;
    const uint32_t rest = size - half;
    const uint32_t restWindow = powerOfTwoAtLeast(rest);
    fillWindow(rom, base + half, rest, restWindow);
    for (uint32_t at = base + half + restWindow; at < base + window; at += restWindow) {
        memcpy(rom + at, rom + base + half, restWindow);
    }
}

}  // namespace

uint32_t segaMirroredOffset(uint32_t offset, uint32_t size) {
    uint32_t base = 0;
    for (;;) {
        const uint32_t window = powerOfTwoAtLeast(size);
        offset &= window - 1;
        if (offset < size) return base + offset;
        // Past the image: the upper half of the window holds the part above
        // the largest power of two, wired within a window of its own.
        const uint32_t half = window >> 1;
        base += half;
        offset -= half;
        size -= half;
    }
}

void segaFillPastImage(uint8_t* rom, uint32_t size, uint32_t end) {
    if (size == 0) return;
    const uint32_t window = powerOfTwoAtLeast(size);
    fillWindow(rom, 0, size, window);
    for (uint32_t at = window; at < end; at += window) memcpy(rom + at, rom, window < end - at ? window : end - at);
}

namespace {

using nkmod::handOut;

const NKMOD_PORT kPorts[] = {
    {u"prop.machine", NKPORT_PROPERTY, NKPORT_PROPGET | NKPROP_UNSIGNED, 0, 0},
    {u"menu", NKPORT_MENU, NKPORT_PROPSET | 0, 0, 0},
    {u"state", NKPORT_CONTROL, 0, NKCTRL_STATESAVE | 0, 0},
    {u"image", NKPORT_CONTROL, 0, NKCTRL_STATESAVE | 1, 0},
    {u"file.database", NKPORT_CONTROL, 0, NKCTRL_SETSTRING | 0, 0},
    {u"file.SF-7000", NKPORT_CONTROL, 0, NKCTRL_SETSTRING | 1, 0},
    {u"FDD", NKPORT_CONTROL, 0, NKCTRL_SETMODULE | 0, 0},
    {u"download", NKPORT_CONTROL, 0, NKCTRL_DOWNLOAD | 0, 0},
    {u"/MREQ", NKPORT_PIN, NKPORT_SET, SEGA_PIN_MREQ, 0},
    {u"/DSRAM", NKPORT_PIN, NKPORT_SET, SEGA_PIN_DSRAM, 0},
    {u"/GG", NKPORT_PIN, NKPORT_SET, SEGA_PIN_GG, 0},
    {u"/ROMSEL", NKPORT_PIN, NKPORT_GET, SEGA_PIN_ROMSEL, 0},
    {u"memory", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, SEGA_BUS_MEMORY, 0},
    {u"io", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, SEGA_BUS_IO, 0},
    {u"SF-7000", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A16 | NKPORT_W8, SEGA_BUS_DISK, 0},
    {u"window", NKPORT_WINDOW, NKPORT_SET, 0, 0},
    // The reader of the slot's files (NKCTRL_PARSEFILE, then NKCTRL_GETDATA):
    // the file, or the first cartridge member of a ZIP archive.
    {u"parse", NKPORT_CONTROL, 0, NKCTRL_PARSEFILE | 0, 0},
};

constexpr const char16_t* kZipMembers = u"sg;sc;sms;gg;omv;rom;bin";

SegaRom* fromInstance(NKMOD_INSTANCE* p) { return nkmod::blockOf<SegaRom>(p, offsetof(SegaRom, instance)); }
SegaRom* fromMemory(NKMOD_ADDRESSBUS* p) { return nkmod::blockOf<SegaRom>(p, offsetof(SegaRom, memory)); }
SegaRom* fromIo(NKMOD_ADDRESSBUS* p) { return nkmod::blockOf<SegaRom>(p, offsetof(SegaRom, io)); }
SegaRom* fromDirect(NKMOD_BUSDIRECT* p) { return nkmod::blockOf<SegaRom>(p, offsetof(SegaRom, direct)); }
SegaRom* fromProperty(NKMOD_PROPERTY* p) { return nkmod::blockOf<SegaRom>(p, offsetof(SegaRom, property)); }

const NKMOD_LANGTABLE* strings(const SegaRom* s) { return s->owner ? s->owner->langTable : nullptr; }
bool machineBuilt(const SegaRom* s) { return s->owner && s->owner->built; }

void directChanged(SegaRom* s) { ++*s->changes; }

void drive(NKMOD_PININPUT* out, int32_t level) { out->handler(out, level); }

// ---------------------------------------------------------------------------
// Pages
// ---------------------------------------------------------------------------

// Pages of [start, start + length) show ROM from offset on, through the
// image's mask (a small image mirrors).
void mapRom(SegaRom* s, uint32_t start, uint32_t length, uint32_t offset) {
    for (uint32_t a = start; a < start + length && a < 0x10000; a += kPageBytes) {
        MemoryPage& p = s->pages.pages[a >> kPageShift];
        p.flags = kPageRom;
        p.page = s->rom + ((offset + (a - start)) & s->romMask & ~(kPageBytes - 1));
    }
}

void mapRam(SegaRom* s, uint32_t start, uint32_t length, uint32_t offset, uint32_t mask) {
    for (uint32_t a = start; a < start + length && a < 0x10000; a += kPageBytes) {
        MemoryPage& p = s->pages.pages[a >> kPageShift];
        p.flags = kPageRam;
        p.page = s->ram + ((offset + (a - start)) & mask & ~(kPageBytes - 1));
    }
}

void unmapAll(SegaRom* s) {
    for (MemoryPage& p : s->pages.pages) {
        p.flags = PAGE_ROM; // not readable: the open bus
        p.openBus = kOpenBusUnmapped;
        p.page = nullptr;
    }
}

// ---------------------------------------------------------------------------
// The mappers
// ---------------------------------------------------------------------------

// The SEGA mapper's 16 KB of RAM at 0x8000 (0xFFFC bit 3), or the ROM bank of
// 0xFFFF.
void segaMapFrame2(SegaRom* s) {
    const uint8_t control = s->bankRegs[0];
    if (control & 0x08) {
        const uint32_t mask = s->ramSize ? s->ramMask : 0x7FFF;
        mapRam(s, 0x8000, 0x4000, (control & 0x04) ? 0x4000 : 0, mask);
    } else {
        mapRom(s, 0x8000, 0x4000, uint32_t{s->bankRegs[3]} << 14);
    }
}

void segaMapAll(SegaRom* s) {
    mapRom(s, 0x0000, kPageBytes, 0);
    mapRom(s, 0x0400, 0x3C00, (uint32_t{s->bankRegs[1]} << 14) + 0x400);
    mapRom(s, 0x4000, 0x4000, uint32_t{s->bankRegs[2]} << 14);
    segaMapFrame2(s);
}

// Slot n shows the bank of register n; bit 7 of the 0x4000 register puts
// the board's 8 KB of RAM over the upper half of slot 2.
void codemastersMapAll(SegaRom* s) {
    for (uint32_t slot = 0; slot < 3; ++slot) {
        mapRom(s, slot << 14, 0x4000, uint32_t{s->codemastersBanks[slot]} << 14);
    }
    if (s->codemastersBanks[1] & 0x80) mapRam(s, 0xA000, 0x2000, 0, kCodemastersRamBytes - 1);
}

void codemastersPowerOn(SegaRom* s) {
    s->codemastersBanks[0] = 0;
    s->codemastersBanks[1] = 1;
    s->codemastersBanks[2] = 0;
    codemastersMapAll(s);
}

uint32_t pageReadOp(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    return pageRead(fromMemory(bus)->pages, address & 0xFFFF);
}

void pageWriteOp(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    if (address >= 0x10000) return; // the base unit's own RAM area
    pageWrite(fromMemory(bus)->pages, address, static_cast<uint8_t>(value));
}

void segaWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    SegaRom* s = fromMemory(bus);
    if (address < 0x10000) {
        pageWrite(s->pages, address, static_cast<uint8_t>(value));
        return;
    }
    const uint32_t reg = address & 0xFFFF;
    if (reg < 0xFFFC) return;
    s->bankRegs[reg & 3] = static_cast<uint8_t>(value);
    // RAM the program turns on is RAM its board keeps.
    if (reg == 0xFFFC && (value & 0x08)) s->ramSaved = 1;
    switch (reg) {
    case 0xFFFD:
        mapRom(s, 0x0400, 0x3C00, ((value & 0xFF) << 14) + 0x400);
        break;
    case 0xFFFE:
        mapRom(s, 0x4000, 0x4000, (value & 0xFF) << 14);
        break;
    default:
        segaMapFrame2(s);
        break;
    }
    directChanged(s);
}

// The registers are the first byte of each slot; any other write reaches the
// RAM at 0xA000 while it is on, or nothing.
void codemastersWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    SegaRom* s = fromMemory(bus);
    if (address >= 0x10000) return;
    if ((address & 0x3FFF) == 0 && address < 0xC000) {
        const uint32_t slot = address >> 14;
        s->codemastersBanks[slot] = static_cast<uint8_t>(value);
        if (slot == 1 && (value & 0x80)) s->ramSaved = 1;
        codemastersMapAll(s);
        directChanged(s);
        return;
    }
    pageWrite(s->pages, address, static_cast<uint8_t>(value));
}

uint32_t diskRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    const SegaRom* s = fromMemory(bus);
    address &= 0xFFFF;
    if (address < 0x4000 && s->romSelect.level == 0) return s->ipl[address & (kSegaIplBytes - 1)];
    return s->ram[address];
}

void diskWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    if (address >= 0x10000) return;
    fromMemory(bus)->ram[address] = static_cast<uint8_t>(value);
}

uint8_t clampTo(int32_t v, int32_t top) { return static_cast<uint8_t>(v < 0 ? 0 : v > top ? top : v); }

uint32_t tabletRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    SegaRom* s = fromMemory(bus);
    address &= 0xFFFF;
    if (address == 0x8000) {
        NKMOD_WINDOW* w = s->window;
        // The debugger sees the pen's button without the position taken.
        if (nkmod::debugReading(host)) return (w->mouseButtons & NKMOUSE_LEFT) ? 0 : 1;
        const uint32_t point = w->mapPoint(w, w->mouseX, w->mouseY);
        s->tabletX = clampTo(static_cast<int16_t>(point & 0xFFFF) - 16, 255);
        s->tabletY = clampTo(static_cast<int16_t>(point >> 16), 207);
        return (w->mouseButtons & NKMOUSE_LEFT) ? 0 : 1;
    }
    if (address == 0xA000) return s->tabletSelect == 1 ? s->tabletX : s->tabletY;
    return pageRead(s->pages, address);
}

void tabletWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    SegaRom* s = fromMemory(bus);
    if (address >= 0x10000) return;
    if (address == 0x6000) s->tabletSelect = value & 1;
    pageWrite(s->pages, address, static_cast<uint8_t>(value));
}

void ignoreWrite(NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {}

uint32_t ioZero(NKMOD_ADDRESSBUS*, uint32_t) { return 0; }

uint32_t diskIoRead(NKMOD_ADDRESSBUS* bus, uint32_t port) {
    const SegaRom* s = fromIo(bus);
    if ((port & 0xE0) != 0xE0) return 0xFF;
    return s->diskBus->read(s->diskBus, port & 0x0F) & 0xFF;
}

void diskIoWrite(NKMOD_ADDRESSBUS* bus, uint32_t port, uint32_t value) {
    const SegaRom* s = fromIo(bus);
    if ((port & 0xE0) == 0xE0) s->diskBus->write8(s->diskBus, port & 0x0F, value & 0xFF);
}

// Plain pages in place; relayed addresses answer the length of what they
// ignore.
void directMap(NKMOD_BUSDIRECT* direct, uint32_t address, NKMOD_BUSPAGE* out) {
    const SegaRom* s = fromDirect(direct);
    *out = NKMOD_BUSPAGE{nullptr, nullptr, 0};
    if (address >= 0x10000) {
        const uint32_t a = address & 0xFFFF;
        if (s->memory.write8 == segaWrite) {
            out->length = a < 0xFFFC ? 0xFFFC - a : 0;
        } else {
            out->length = 0x10000 - a;
        }
        return;
    }
    if (s->memory.read == diskRead) {
        if (address < 0x4000) {
            const uint32_t length = 0x2000 - (address & 0x1FFF);
            out->read = s->romSelect.level == 0 ? s->ipl + (address & 0x1FFF) : s->ram + address;
            out->write = const_cast<uint8_t*>(s->ram) + address;
            out->length = length;
        } else {
            out->read = s->ram + address;
            out->write = const_cast<uint8_t*>(s->ram) + address;
            out->length = 0x10000 - address;
        }
        return;
    }
    if (s->memory.read != pageReadOp) return;
    const MemoryPage& p = s->pages.pages[address >> kPageShift];
    const uint32_t offset = address & (kPageBytes - 1);
    // The Codemasters registers sit in ROM pages, which take no writes in
    // place.
    if (p.flags & PAGE_READ) out->read = p.page + offset;
    if (p.flags & PAGE_WRITE) out->write = p.page + offset;
    if (out->read || out->write) out->length = kPageBytes - offset;
}

// ---------------------------------------------------------------------------
// Menu, types, loads
// ---------------------------------------------------------------------------

uint32_t ramBytes(uint8_t item) {
    static const uint32_t kBytes[] = {0, 2048, 8192, 16384, 32768, 65536};
    return item >= SEGA_RAM_NONE && item <= SEGA_RAM_64K ? kBytes[item - SEGA_RAM_NONE] : 0;
}

uint8_t ramItemOf(uint32_t bytes) {
    switch (bytes) {
    case 2048: return SEGA_RAM_2K;
    case 8192: return SEGA_RAM_8K;
    case 16384: return SEGA_RAM_16K;
    case 32768: return SEGA_RAM_32K;
    default: return SEGA_RAM_NONE;
    }
}

bool diskOffered(const SegaRom* s) { return s->hostMachine == 0 && s->iplLoaded; }

void updateMenu(SegaRom* s) {
    for (uint32_t item = SEGA_ITEM_EJECT; item <= SEGA_RAM_64K; ++item) {
        const bool on = ((s->offered >> item) & 1) || item == s->cartType || item == SEGA_ITEM_EJECT ||
                        (item == SEGA_TYPE_DISK && diskOffered(s));
        s->menu->setEnabled(s->menu, item, on);
        s->menu->setChecked(s->menu, item, item == s->cartType || item == s->ramItem);
    }
}

void setDsram(SegaRom* s, int32_t level) { drive(s->dsramOut, level); }

void applyType(SegaRom* s, uint8_t type, uint8_t ramItem) {
    s->menu->setChecked(s->menu, s->cartType, 0);
    s->menu->setChecked(s->menu, s->ramItem, 0);
    s->cartType = type;
    s->ramItem = ramItem;
    s->menu->setChecked(s->menu, type, 1);
    s->menu->setChecked(s->menu, ramItem, 1);
    s->ramSize = ramBytes(ramItem);
    s->ramMask = s->ramSize ? s->ramSize - 1 : 0;

    unmapAll(s);
    s->memory.read = pageReadOp;
    s->memory.write8 = pageWriteOp;
    s->io.read = ioZero;
    s->io.write8 = ignoreWrite;
    s->diskDrive->control(s->diskDrive, NKCTRL_ENABLE, type == SEGA_TYPE_DISK ? 1 : 0, nullptr);
    switch (type) {
    case SEGA_TYPE_SEGA:
        s->memory.write8 = segaWrite;
        s->bankRegs[0] = 0;
        s->bankRegs[1] = 0;
        s->bankRegs[2] = 1;
        s->bankRegs[3] = 2;
        segaMapAll(s);
        setDsram(s, 0);
        break;
    case SEGA_TYPE_CODEMASTERS:
        s->memory.write8 = codemastersWrite;
        codemastersPowerOn(s);
        setDsram(s, 0);
        break;
    case SEGA_TYPE_DISK:
        s->memory.read = diskRead;
        s->memory.write8 = diskWrite;
        s->io.read = diskIoRead;
        s->io.write8 = diskIoWrite;
        mapRam(s, 0x4000, 0xC000, 0x4000, 0xFFFF);
        setDsram(s, 1);
        break;
    case SEGA_TYPE_TABLET:
        s->memory.read = tabletRead;
        s->memory.write8 = tabletWrite;
        mapRom(s, 0x0000, 0x8000, 0);
        setDsram(s, 0);
        break;
    default:
        switch (s->romSize) {
        case 0x6000:
            mapRom(s, 0x0000, 0x6000, 0);
            mapRom(s, 0x6000, 0x2000, 0x4000);
            break;
        case 0xA000:
            mapRom(s, 0x0000, 0xA000, 0);
            mapRom(s, 0xA000, 0x2000, 0x8000);
            break;
        case 0xC000:
            mapRom(s, 0x0000, 0xC000, 0);
            break;
        default:
            mapRom(s, 0x0000, 0x8000, 0);
            break;
        }
        if (s->ramSize) mapRam(s, 0x8000, s->ramSize, 0, s->ramMask);
        setDsram(s, s->ramSize > 0x4000 ? 1 : 0);
        break;
    }
    directChanged(s);
    if (machineBuilt(s)) host->resetMachine(s->owner, 1);
}

// The bytes of cartridge RAM a save holds: the RAM item's, or what the
// board maps without one (the SEGA mapper's 32 KB, the Codemasters board's
// 8 KB).
uint32_t savedRamBytes(const SegaRom* s) {
    if (!s->loaded) return 0;
    if (s->cartType == SEGA_TYPE_CODEMASTERS) return kCodemastersRamBytes;
    if (s->cartType == SEGA_TYPE_SEGA && s->ramSize == 0) return kSegaMapperRamBytes;
    return s->ramSize;
}

// The battery RAM straight into the program's save file, as the host writes
// it: before another image, the disk unit or an eject replaces it.
void writeBattery(SegaRom* s) {
    const uint32_t bytes = savedRamBytes(s);
    if (!s->ramSaved || bytes == 0) return;
    s->ramSaved = 0;
    if (!s->owner || !s->owner->programSavePath[0]) return;
    const uint32_t fileBytes = 12 + 4 + bytes;
    auto* file = static_cast<uint8_t*>(host->memAlloc(fileBytes));
    if (!file) {
        host->logMessage(strings(s), kMsgNoMemory);
        return;
    }
    auto le32 = [](uint8_t* p, uint32_t v) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
        p[3] = static_cast<uint8_t>(v >> 24);
    };
    memcpy(file, "NKMS", 4);
    file[4] = 0x00; // version 0x0100
    file[5] = 0x01;
    file[6] = 1; // one record
    file[7] = 0;
    le32(file + 8, 4 + bytes);
    le32(file + 12, bytes);
    memcpy(file + 16, s->ram, bytes);
    if (host->writeFile(s->owner->programSavePath, file, static_cast<int32_t>(fileBytes)) != 0) {
        host->logMessage(strings(s), kMsgNotWritten, s->owner->programSavePath);
    }
    host->memFree(file);
}

void eject(SegaRom* s) {
    unmapAll(s);
    s->memory.read = pageReadOp;
    s->memory.write8 = pageWriteOp;
    s->io.read = ioZero;
    s->io.write8 = ignoreWrite;
    s->loaded = 0;
    s->ramSaved = 0;
    s->offered = 0;
    s->cartType = 0;
    s->ramItem = 0;
    s->ramSize = s->ramMask = 0;
    s->diskDrive->control(s->diskDrive, NKCTRL_ENABLE, 0, nullptr);
    updateMenu(s);
    directChanged(s);
    if (machineBuilt(s)) host->resetMachine(s->owner, 1);
    drive(s->mreqOut, 1);
    setDsram(s, 0);
}

void bootDisk(SegaRom* s) {
    drive(s->mreqOut, 0);
    setDsram(s, 1);
    s->offered = 0;
    s->romSize = kSegaIplBytes;
    s->romMask = kSegaIplBytes - 1;
    memset(s->ram, 0xFF, sizeof s->ram);
    memcpy(s->rom, s->ipl, kSegaIplBytes);
    s->loaded = 1;
    s->ramSaved = 0;
    s->cartType = SEGA_TYPE_DISK;
    s->ramItem = SEGA_RAM_64K;
    updateMenu(s);
    applyType(s, SEGA_TYPE_DISK, SEGA_RAM_64K);
}

void reevaluate(SegaRom* s) {
    writeBattery(s);
    s->flags = 0;
    if (s->hostMachine == 0 && s->diskMode) {
        if (s->iplLoaded) {
            bootDisk(s);
            return;
        }
        host->logMessage(strings(s), kMsgSegaNoFirmware, u"SF-7000");
    }
    eject(s);
}

constexpr uint32_t kMachineFlags = SEGA_FLAG_SC | SEGA_FLAG_SG | SEGA_FLAG_OMV | SEGA_FLAG_SMS | SEGA_FLAG_GG;

uint32_t flagsOfExtension(const char16_t* extension) {
    static const struct {
        const char16_t* name;
        uint32_t flag;
    } kExtensions[] = {
        {u"sc", SEGA_FLAG_SC}, {u"sg", SEGA_FLAG_SG}, {u"omv", SEGA_FLAG_OMV}, {u"sms", SEGA_FLAG_SMS}, {u"gg", SEGA_FLAG_GG},
    };
    for (const auto& e : kExtensions) {
        if (sameTextNoCase(extension, e.name)) return e.flag;
    }
    return 0;
}

uint16_t bit(uint32_t item) { return static_cast<uint16_t>(1u << item); }

int32_t download(SegaRom* s, const NKMOD_PROGRAM* program) {
    if (!program || (program->size != 0 && !program->data)) return NKRESULT_BADARG;
    const char16_t* path = program->path ? program->path : u"";
    const uint8_t* data = program->data;
    uint32_t size = program->size;
    if (size == 0) {
        host->logMessage(strings(s), kMsgNotRead, path);
        return NKRESULT_BADARG;
    }
    if ((size & 0x3FF) == kSegaHeaderBytes) {
        data += kSegaHeaderBytes;
        size -= kSegaHeaderBytes;
    }
    uint32_t mask = 0;
    const uint32_t romSize = segaSizeClass(size, &mask);
    if (romSize == 0) {
        host->logMessage(strings(s), kMsgSegaCartTooLarge, path, static_cast<int32_t>(program->size));
        return NKRESULT_BADARG;
    }

    // The cartridge in the slot keeps its save.
    writeBattery(s);
    memset(s->ram, 0xFF, sizeof s->ram);
    memcpy(s->rom, data, size);
    memset(s->rom + size, 0xFF, romSize - size);
    s->romSize = romSize;
    s->romMask = mask;
    s->flags = 0;
    s->offered = 0;

    uint8_t type = SEGA_TYPE_PLAIN;
    uint8_t ramItem = SEGA_RAM_NONE;
    const RomDbRecord* record = findRomDbRecord(&s->db, s->rom, romSize);
    if (record) {
        host->logMessage(strings(s), kMsgRomFromDb, record->title, static_cast<int32_t>(record->romSize),
                         static_cast<int32_t>(static_cast<int16_t>(record->ramSize)), kSegaMapperNames[record->mapper],
                         static_cast<int32_t>(record->flags));
        s->flags = record->flags;
        if (record->mapper == 1) {
            type = SEGA_TYPE_SEGA;
        } else if (record->mapper == 2) {
            type = SEGA_TYPE_CODEMASTERS;
        } else if ((s->flags & SEGA_FLAG_DISK) && s->iplLoaded) {
            type = SEGA_TYPE_DISK;
        } else if (s->flags & SEGA_FLAG_TABLET) {
            type = SEGA_TYPE_TABLET;
        }
        uint32_t count = 0;
        for (const RomDbRecord* r = record; r; r = r->next) {
            if (r->romSize != romSize) continue;
            ramItem = ramItemOf(r->ramSize);
            s->offered |= bit(ramItem);
            ++count;
        }
        if (count == 1) s->offered = 0;
    } else {
        host->logMessage(strings(s), kMsgSegaFromFile, static_cast<int32_t>(size));
        s->flags = flagsOfExtension(program->extension);
        // The Game Gear takes a file whose name says no machine as its own.
        if (!(s->flags & kMachineFlags) && s->hostMachine == kSegaGameGearMachine) s->flags |= SEGA_FLAG_GG;
        const uint16_t ramItems = bit(8) | bit(9) | bit(10) | bit(11) | bit(12);
        if (romSize < 0xC000) {
            type = SEGA_TYPE_PLAIN;
            s->offered = romSize == 0xA000 ? (bit(3) | bit(7) | bit(12)) : (bit(3) | bit(7) | ramItems);
        } else {
            // Codemasters boards are 64 KB and larger too: their mapper is
            // offered beside SEGA's.
            type = SEGA_TYPE_SEGA;
            s->offered = bit(4) | bit(5) | ramItems;
        }
    }

    // The database knows the image padded with 0xFF; the slot reads past the
    // image what its ROM's address lines give.
    segaFillPastImage(s->rom, size, mask + 1);

    s->loaded = 1;
    s->ramSaved = (s->flags & SEGA_FLAG_BATTERY) && ramBytes(ramItem) != 0;
    drive(s->mreqOut, 0);
    s->cartType = type;
    s->ramItem = ramItem;
    updateMenu(s);
    applyType(s, type, ramItem);
    drive(s->ggOut, (s->flags & SEGA_FLAG_GG) ? 0 : 1);
    return NKRESULT_OK;
}

int32_t loadIpl(SegaRom* s, const char16_t* path) {
    NKMOD_FILESTAT stat{};
    if (path && path[0] && host->fileStat(path, &stat) == 0 && !(stat.flags & NKFILE_DIRECTORY) &&
        stat.size == kSegaIplBytes) {
        const int32_t read = host->readFileInto(path, s->ipl, static_cast<int32_t>(kSegaIplBytes));
        if (read == 0) {
            s->iplLoaded = 1;
            updateMenu(s);
            // A disk unit switched on but left empty for want of its IPL (a
            // path given in Setup while the machine runs) boots now, so that
            // its drive and the disk menu work without a restart.
            if (machineBuilt(s) && s->hostMachine == 0 && s->diskMode && !s->loaded) reevaluate(s);
            return NKRESULT_OK;
        }
    }
    if (path && path[0]) host->logMessage(strings(s), kMsgSegaRomFile, path, static_cast<int32_t>(kSegaIplBytes));
    return NKRESULT_FAILED;
}

int32_t selectMenu(SegaRom* s, uint64_t command) {
    if (command == SEGA_ITEM_EJECT) {
        reevaluate(s);
        return NKRESULT_OK;
    }
    if (command == SEGA_TYPE_DISK) {
        if (!diskOffered(s) && !s->diskMode) return NKRESULT_OK;
        s->diskMode ^= 1;
        reevaluate(s);
        return NKRESULT_OK;
    }
    const bool cartridge = s->loaded && s->cartType != SEGA_TYPE_DISK;
    if (command >= SEGA_TYPE_PLAIN && command <= SEGA_TYPE_TABLET) {
        const uint8_t type = static_cast<uint8_t>(command);
        if (cartridge && type != s->cartType && ((s->offered >> type) & 1)) applyType(s, type, s->ramItem);
        return NKRESULT_OK;
    }
    if (command >= SEGA_RAM_NONE && command <= SEGA_RAM_32K) {
        const uint8_t item = static_cast<uint8_t>(command);
        if (cartridge && item != s->ramItem && ((s->offered >> item) & 1)) applyType(s, s->cartType, item);
        return NKRESULT_OK;
    }
    return NKRESULT_BADARG;
}

int32_t propertyGet(NKMOD_PROPERTY* property, NKMOD_PROPVALUE* out) {
    if (!out) return NKRESULT_BADARG;
    out->type = NKPROP_UNSIGNED;
    out->u32 = fromProperty(property)->hostMachine;
    out->s32 = static_cast<int32_t>(out->u32);
    out->text = nullptr;
    return NKRESULT_OK;
}

int32_t propertySet(NKMOD_PROPERTY* property, NKMOD_PROPVALUE* in) {
    if (!in) return NKRESULT_BADARG;
    const uint32_t value = in->type == NKPROP_SIGNED ? static_cast<uint32_t>(in->s32) : in->u32;
    if (value > 6) return NKRESULT_BADARG;
    SegaRom* s = fromProperty(property);
    s->hostMachine = value;
    reevaluate(s);
    return NKRESULT_OK;
}

void romSelectChanged(NKMOD_PIN* pin, int32_t) {
    SegaRom* s = nkmod::blockOf<SegaRom>(pin, offsetof(SegaRom, romSelect));
    directChanged(s);
}

void coldReset(SegaRom* s) {
    s->tabletSelect = s->tabletX = s->tabletY = 0;
    s->bankRegs[0] = 0;
    s->bankRegs[1] = 0;
    s->bankRegs[2] = 1;
    s->bankRegs[3] = 2;
    if (!s->loaded) return;
    if (s->cartType == SEGA_TYPE_SEGA) {
        segaMapAll(s);
    } else if (s->cartType == SEGA_TYPE_CODEMASTERS) {
        codemastersPowerOn(s);
    } else if (s->cartType == SEGA_TYPE_DISK) {
        s->romSelect.level = 0;
    }
    directChanged(s);
}

int32_t backupState(const SegaRom* s, uint32_t sub, uint64_t capacity, void* buffer) {
    if (sub == 0) {
        if (buffer) {
            if (capacity < kSegaStateBytes) return NKRESULT_BADARG;
            auto* out = static_cast<uint8_t*>(buffer);
            memset(out, 0, kSegaStateBytes);
            out[0] = 2;
            out[2] = s->diskMode;
        }
        return static_cast<int32_t>(kSegaStateBytes);
    }
    const uint32_t bytes = savedRamBytes(s);
    if (!s->ramSaved || bytes == 0) return 0;
    if (buffer) {
        if (capacity < bytes) return NKRESULT_BADARG;
        memcpy(buffer, s->ram, bytes);
    }
    return static_cast<int32_t>(bytes);
}

int32_t restoreState(SegaRom* s, uint32_t sub, uint64_t length, const void* data) {
    const auto* in = static_cast<const uint8_t*>(data);
    if (sub == 0) {
        if (!in || length != kSegaStateBytes || in[0] != 2 || in[1] != 0 || in[2] > 1) return NKRESULT_BADARG;
        // The disk unit as the record has it: also off, for a machine that
        // starts with it.
        if (in[2] != s->diskMode && (in[2] == 0 || s->iplLoaded)) {
            s->diskMode = in[2];
            reevaluate(s);
        }
        return NKRESULT_OK;
    }
    // The mappers' boards keep their RAM whether or not the database lists
    // the game; other cartridges only with the database's battery.
    const bool mapper = s->cartType == SEGA_TYPE_SEGA || s->cartType == SEGA_TYPE_CODEMASTERS;
    const uint32_t bytes = savedRamBytes(s);
    if (!in || bytes == 0 || length != bytes || !(mapper || (s->flags & SEGA_FLAG_BATTERY))) return NKRESULT_FAILED;
    memcpy(s->ram, in, bytes);
    s->ramSaved = 1;
    return NKRESULT_OK;
}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    SegaRom* s = fromInstance(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (NKCTRL_CODE(code) << 16) {
    case NKCTRL_BUILDCOMPLETE:
        reevaluate(s);
        return NKRESULT_OK;
    case NKCTRL_RESET:
        if (arg) {
            coldReset(s);
        } else {
            // The banks stay as the program left them, and so do their
            // registers.
            s->tabletSelect = s->tabletX = s->tabletY = 0;
            if (s->loaded && s->cartType == SEGA_TYPE_DISK) {
                s->romSelect.level = 0;
                directChanged(s);
            }
        }
        return NKRESULT_OK;
    case NKCTRL_SETSTRING:
        if (sub == 0) {
            loadRomDatabase(&s->db, strings(s), static_cast<const char16_t*>(inout), RomDbRules{kSegaMappers, nullptr});
            return NKRESULT_OK;
        }
        if (sub == 1) return loadIpl(s, static_cast<const char16_t*>(inout));
        break;
    case NKCTRL_DOWNLOAD:
        if (sub != 0) break;
        return download(s, static_cast<const NKMOD_PROGRAM*>(inout));
    case NKCTRL_BACKUPSTATE:
        if (sub > 1) break;
        return backupState(s, sub, arg, inout);
    case NKCTRL_RESTORESTATE:
        if (sub > 1) break;
        return restoreState(s, sub, arg, inout);
    case NKCTRL_SETMODULE:
        if (sub != 0 || !inout) break;
        s->diskDrive = static_cast<NKMOD_INSTANCE*>(inout);
        return NKRESULT_OK;
    case NKCTRL_GETPROPERTY:
        if (sub != 0) break;
        return handOut(inout, &s->property);
    case NKCTRL_SETMENU:
        if (!inout) return NKRESULT_BADARG;
        s->menu = static_cast<NKMOD_MENU*>(inout);
        return NKRESULT_OK;
    case NKCTRL_SELECTMENU:
        return selectMenu(s, arg);
    case NKCTRL_GETPIN:
        if (sub != SEGA_PIN_ROMSEL) break;
        return handOut(inout, &s->romSelect.input);
    case NKCTRL_SETPIN:
        if (!inout) return NKRESULT_BADARG;
        switch (sub) {
        case SEGA_PIN_MREQ: s->mreqOut = static_cast<NKMOD_PININPUT*>(inout); return NKRESULT_OK;
        case SEGA_PIN_DSRAM: s->dsramOut = static_cast<NKMOD_PININPUT*>(inout); return NKRESULT_OK;
        case SEGA_PIN_GG: s->ggOut = static_cast<NKMOD_PININPUT*>(inout); return NKRESULT_OK;
        default: break;
        }
        break;
    case NKCTRL_GETADDRESSBUS:
        if (sub == SEGA_BUS_MEMORY) return handOut(inout, &s->memory);
        if (sub == SEGA_BUS_IO) return handOut(inout, &s->io);
        break;
    case NKCTRL_GETBUSDIRECT:
        if (sub == SEGA_BUS_MEMORY) return handOut(inout, &s->direct);
        break;
    case NKCTRL_SETADDRESSBUS:
        if (sub != SEGA_BUS_DISK || !inout) break;
        s->diskBus = static_cast<NKMOD_ADDRESSBUS*>(inout);
        return NKRESULT_OK;
    case NKCTRL_SETWINDOW:
        if (!inout) return NKRESULT_BADARG;
        s->window = static_cast<NKMOD_WINDOW*>(inout);
        return NKRESULT_OK;
    case NKCTRL_PARSEFILE:
        if (sub != 0) break;
        return cartFileRead(&s->parsed, static_cast<const NKMOD_LOADREQUEST*>(inout), kZipMembers, strings(s),
                            kMsgSegaCartTooLarge);
    case NKCTRL_GETDATA:
        return cartFileGetData(&s->parsed, static_cast<NKMOD_PROGRAM*>(inout));
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

void release(NKMOD_INSTANCE* instance) {
    if (!instance) return;
    SegaRom* s = fromInstance(instance);
    freeRomDatabase(&s->db);
    cartFileFree(&s->parsed);
    releaseInstanceBlock(instance);
}

}  // namespace

SegaRom* segaRomOf(NKMOD_INSTANCE* instance) { return fromInstance(instance); }

void segaRomInit(NKMOD_INFO* record) {
    nkmod::initKindRecord(record, u"sega.rom", NKMOD_CATEGORY_PLAIN, kPorts, sizeof kPorts / sizeof kPorts[0]);
    record->create.plain = segaRomCreate;
}

NKMOD_INSTANCE* segaRomCreate(NKMOD_MACHINE* owner, uint32_t option) {
    if (option > 1) return nullptr;
    auto* s = static_cast<SegaRom*>(host->memAllocZero(sizeof(SegaRom)));
    if (!s) return nullptr;
    s->owner = owner;
    // A description of a machine with the disk unit attached starts with it.
    s->diskMode = static_cast<uint8_t>(option);
    s->instance.release = release;
    s->instance.control = control;
    s->diskDrive = host->nullModule();
    s->property = NKMOD_PROPERTY{propertyGet, propertySet};
    s->menu = host->nullMenu();
    s->mreqOut = s->dsramOut = s->ggOut = host->nullPin();
    host->pinInit(&s->romSelect, NKPIN_CHANGE, romSelectChanged, 0);
    s->memory = NKMOD_ADDRESSBUS{pageReadOp, pageWriteOp, ignoreWrite, ignoreWrite};
    s->io = NKMOD_ADDRESSBUS{ioZero, ignoreWrite, ignoreWrite, ignoreWrite};
    s->changes = host->busDirectChanges ? host->busDirectChanges() : nullptr;
    if (!s->changes) s->changes = &s->ownChanges;
    s->direct = NKMOD_BUSDIRECT{directMap, s->changes};
    s->diskBus = host->nullAddressBus();
    s->window = host->nullWindow();
    unmapAll(s);
    return &s->instance;
}

}  // namespace platform
