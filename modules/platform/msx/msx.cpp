// The "msx" kind: module-info record, creation, the buses it offers, slots
// and pages, the cartridge mappers, the keyboard, the BIOS, cartridge loads,
// the menus and the battery RAM record.
//
// Menu commands and file loads reach the machine on the UI thread while the
// front end holds the machine paused; nothing here assumes the machine
// thread for them.
#include "msx.h"

#include <string.h>

#include "messages.h"
#include "platformcommon.h"

namespace platform {

const uint8_t kMsxKeyRow[9][8] = {
    {46, 37, 38, 39, 40, 41, 42, 43}, // 0 1 2 3 4 5 6 7
    {44, 45, 47, 48, 49, 60, 61, 71}, // 8 9 - ^ \ @ [ ;
    {72, 73, 81, 82, 83, 84, 62, 78}, // : ] , . / _ A B
    {76, 64, 52, 65, 66, 67, 57, 68}, // C D E F G H I J
    {69, 70, 80, 79, 58, 59, 50, 53}, // K L M N O P Q R
    {63, 54, 56, 77, 51, 75, 55, 74}, // S T U V W X Y Z
    {25, 24, 31, 30, 29, 12, 13, 14}, // SHIFT CTRL GRAPH CAPS CODE F1 F2 F3
    {15, 16, 22, 23, 17, 27, 19, 28}, // F4 F5 ESC TAB STOP BS SELECT RETURN
    {32, 18, 20, 21, 33, 35, 36, 34}, // SPACE HOME INS DEL LEFT UP DOWN RIGHT
};

const char16_t* const kMsxMapperNames[kMsxMappers] = {
    u"NONE", u"ASCII8KB", u"ASCII8KB+SRAM8KB", u"ASCII16KB", u"KONAMI4", u"KONAMI5", u"R-TYPE", u"HYDLIDE2",
};

namespace {

constexpr uint32_t kVersion = 10; // 0.10
constexpr const char16_t* kDatabasePath = u"resource/db/msx.csv";
// The second SHIFT key also presses row 6, column 0.
constexpr uint32_t kRightShift = 26;

// Menu items, the same in both slots' menus: 0 the heading, 1 open, 2 eject,
// 3-10 the mappers. Slot 2's commands start at 11.
constexpr uint32_t kItemEject = 2;
constexpr uint32_t kItemMapper0 = 3;
constexpr uint64_t kSlot2Commands = 11;

const NKMOD_PORT kPorts[] = {
    {u"bios", NKPORT_CONTROL, 0, NKCTRL_SETSTRING | 0, 0},
    {u"image", NKPORT_CONTROL, 0, NKCTRL_STATESAVE | 0, 0},
    {u"cslot1.download", NKPORT_CONTROL, 0, NKCTRL_DOWNLOAD | 0, 0},
    {u"cslot2.download", NKPORT_CONTROL, 0, NKCTRL_DOWNLOAD | 1, 0},
    {u"cslot1.menu", NKPORT_MENU, NKPORT_PROPSET | 0, 0, 0},
    {u"cslot2.menu", NKPORT_MENU, NKPORT_PROPSET | 11, 1, 0},
    {u"keyboard.select0", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, 0, 0},
    {u"keyboard.select1", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, 1, 0},
    {u"keyboard.select2", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, 2, 0},
    {u"keyboard.select3", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, 3, 0},
    {u"datarecorder.input", NKPORT_PIN, NKPORT_GET | NKPORT_ANALOG, 4, 0},
    {u"addressbus", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, MSX_BUS_MEMORY, 0},
    {u"keyboard.matrix", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A8 | NKPORT_W8, MSX_BUS_KEYBOARD, 0},
    {u"slot.select", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A8 | NKPORT_W8, MSX_BUS_SLOT, 0},
    {u"IOA", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A8 | NKPORT_W8, MSX_BUS_IOA, 0},
    {u"IOB", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A8 | NKPORT_W8, MSX_BUS_IOB, 0},
    {u"scc1.addressbus", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A8 | NKPORT_W8, 5, 0},
    {u"scc2.addressbus", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A8 | NKPORT_W8, 6, 0},
    {u"input", NKPORT_INPUT, NKPORT_SET, 0, 0},
    // The reader of the cartridge slots' files (NKCTRL_PARSEFILE, then
    // NKCTRL_GETDATA).
    {u"parse", NKPORT_CONTROL, 0, NKCTRL_PARSEFILE | 0, 0},
};
static_assert(sizeof kPorts / sizeof kPorts[0] == 20, "msx has 20 ports");

MsxMachine* fromBus(NKMOD_ADDRESSBUS* bus, uint32_t index) {
    return reinterpret_cast<MsxMachine*>(reinterpret_cast<char*>(bus) - offsetof(MsxMachine, buses) -
                                         index * sizeof(NKMOD_ADDRESSBUS));
}

const NKMOD_LANGTABLE* strings(const MsxMachine* m) { return m->owner ? m->owner->langTable : nullptr; }

// ---------------------------------------------------------------------------
// Page operations
// ---------------------------------------------------------------------------

uint32_t openRead(MsxMachine*, const MsxPage* page, uint32_t) { return page->mem.openBus; }
void ignoreWrite(MsxMachine*, MsxPage*, uint32_t, uint8_t) {}

uint32_t sramRead(MsxMachine*, const MsxPage* page, uint32_t address) {
    const MsxCartridge* c = page->cartridge;
    return c->sram[address & c->sramMask];
}

// Konami's SCC cartridge: with the SCC switched on, 0x9800-0x9FFF answer
// from the chip and the rest of the page from its bank.
uint32_t konami5SccRead(MsxMachine*, const MsxPage* page, uint32_t address) {
    if ((address & 0x1800) == 0x1800) {
        NKMOD_ADDRESSBUS* scc = page->cartridge->scc;
        return scc->read(scc, address) & 0xFF;
    }
    return page->mem.page[address & 0x1FFF];
}

// What the CPU keeps of the pages in place is stale: a page of a cartridge
// was mapped anew.
void pageMoved(const MsxPage* p) {
    if (p->cartridge && p->cartridge->directChanges) ++*p->cartridge->directChanges;
}

void setOpen(MsxPage* p) {
    pageMoved(p);
    p->mem.flags = kPageUnmapped;
    p->mem.openBus = kOpenBusUnmapped;
    p->mem.page = nullptr;
    p->read = openRead;
    p->write = ignoreWrite;
    p->sramWritable = 0;
}

// The page shows ROM at an offset of the cartridge (masked to its size).
void mapRom(MsxPage* p, uint32_t offset) {
    const MsxCartridge* c = p->cartridge;
    pageMoved(p);
    p->mem.flags = kPageRom;
    p->mem.page = c->rom + (offset & c->romMask & ~(kMsxPageBytes - 1));
    p->mem.bankNumber = static_cast<uint16_t>((offset & c->romMask) >> 13);
    p->read = openRead;
    p->sramWritable = 0;
}

void mapBank8(MsxPage* p, uint32_t bank) { mapRom(p, bank << 13); }

// The page shows the battery RAM (mirrored through the page by its mask);
// writable says whether its writes reach it.
void mapSram(MsxPage* p, bool writable) {
    pageMoved(p);
    p->mem.flags = kPageUnmapped;
    p->mem.page = nullptr;
    p->read = sramRead;
    p->sramWritable = writable ? 1 : 0;
}

bool sramWritable(const MsxPage* p) { return p->sramWritable != 0; }

void writeSram(MsxPage* p, uint32_t address, uint8_t value) {
    MsxCartridge* c = p->cartridge;
    c->sram[address & c->sramMask] = value;
}

// ---------------------------------------------------------------------------
// Mappers: the register writes of the cartridge's pages. Registers answer at
// their place in 0x4000-0xBFFF only; the mirror of pages 0x4000 and 0x6000
// at 0x0000-0x3FFF shows them without decoding their registers.
// ---------------------------------------------------------------------------

void ascii8Write(MsxMachine*, MsxPage* p, uint32_t address, uint8_t value) {
    if (address < 0x6000 || address >= 0x8000) return;
    mapBank8(&p->cartridge->pages[(address - 0x6000) >> 11], value);
}

void ascii8SramWrite(MsxMachine*, MsxPage* p, uint32_t address, uint8_t value) {
    if (sramWritable(p) && address >= 0x4000 && address < 0xC000) {
        writeSram(p, address, value);
        return;
    }
    if (address < 0x6000 || address >= 0x8000) return;
    MsxCartridge* c = p->cartridge;
    const uint32_t k = (address - 0x6000) >> 11;
    if (value < c->bankCount) {
        mapBank8(&c->pages[k], value);
    } else {
        // The page at 0x6000 keeps its registers: the RAM shows there
        // read-only.
        mapSram(&c->pages[k], k != 1);
    }
}

void ascii16Write(MsxMachine*, MsxPage* p, uint32_t address, uint8_t value) {
    if (address < 0x6000 || address >= 0x8000 || (address & 0x0800)) return;
    MsxCartridge* c = p->cartridge;
    const uint32_t pair = (address - 0x6000) >> 12;
    mapRom(&c->pages[pair * 2], uint32_t{value} << 14);
    mapRom(&c->pages[pair * 2 + 1], (uint32_t{value} << 14) + 0x2000);
}

void konami4Write(MsxMachine*, MsxPage* p, uint32_t address, uint8_t value) {
    if (address < 0x6000 || address >= 0xC000) return;
    mapBank8(&p->cartridge->pages[(address >> 13) - 2], value);
}

void setSccEnabled(MsxCartridge* c, bool on) {
    c->sccEnabled = on ? 1 : 0;
    MsxPage* p = &c->pages[2];
    pageMoved(p);
    p->mem.flags = on ? kPageUnmapped : kPageRom;
    p->read = on ? konami5SccRead : openRead;
}

// The board decodes its bank registers from address bits 11 and 12 of each
// 8 KB page: 0x5000-0x57FF, 0x7000-0x77FF, 0x9000-0x97FF, 0xB000-0xB7FF;
// the rest of the page is ROM. The SCC sits behind 0x9800-0x9FFF only while
// it is switched in: switched out, writes there reach nothing.
void konami5Write(MsxMachine*, MsxPage* p, uint32_t address, uint8_t value) {
    if (address < 0x4000 || address >= 0xC000) return;
    MsxCartridge* c = p->cartridge;
    if ((address & 0xF800) == 0x9800) {
        if (c->sccEnabled) c->scc->write8(c->scc, address, value);
        return;
    }
    if ((address & 0x1800) != 0x1000) return;
    const uint32_t k = (address >> 13) - 2;
    mapBank8(&c->pages[k], value);
    // Bank 0x3F in the page at 0x8000 (its low six bits) switches the SCC
    // area on; any other bank there switches it off.
    if (k == 2) setSccEnabled(c, (value & 0x3F) == 0x3F);
}

void rtypeWrite(MsxMachine*, MsxPage* p, uint32_t address, uint8_t value) {
    if (address < 0x7000 || address >= 0x8000) return;
    MsxCartridge* c = p->cartridge;
    mapRom(&c->pages[2], uint32_t{value} << 14);
    mapRom(&c->pages[3], (uint32_t{value} << 14) + 0x2000);
}

// ASCII 16 KB registers (0x6000-0x67FF, 0x7000-0x77FF: the board decodes
// address bit 11) with 2 KB of battery RAM for bank numbers with bit 4 set.
// The RAM repeats through the whole 16 KB window of its pair; the board
// lets it be written only at 0x8000-0xBFFF, and at 0x4000-0x7FFF it shows
// read-only.
void hydlide2Write(MsxMachine*, MsxPage* p, uint32_t address, uint8_t value) {
    if (sramWritable(p) && address >= 0x4000 && address < 0xC000) {
        writeSram(p, address, value);
        return;
    }
    if (address < 0x6000 || address >= 0x8000 || (address & 0x0800)) return;
    MsxCartridge* c = p->cartridge;
    const uint32_t pair = (address - 0x6000) >> 12;
    if (value & 0x10) {
        mapSram(&c->pages[pair * 2], pair == 1);
        mapSram(&c->pages[pair * 2 + 1], pair == 1);
    } else {
        mapRom(&c->pages[pair * 2], uint32_t{value} << 14);
        mapRom(&c->pages[pair * 2 + 1], (uint32_t{value} << 14) + 0x2000);
    }
}

const MsxPageWrite kMapperWrites[kMsxMappers] = {
    ignoreWrite, ascii8Write, ascii8SramWrite, ascii16Write, konami4Write, konami5Write, rtypeWrite, hydlide2Write,
};

// ---------------------------------------------------------------------------
// Slots
// ---------------------------------------------------------------------------

void rebuildCurrent(MsxMachine* m) {
    for (uint32_t i = 0; i < 8; ++i) m->current[i] = m->slotTable[(m->slotSelect >> ((i >> 1) * 2)) & 3][i];
    if (m->directChanges) ++*m->directChanges;
}

void fillCartridgeSlot(MsxMachine* m, uint32_t n) {
    MsxCartridge* c = &m->cartridge[n];
    MsxPage** table = m->slotTable[n + 1];
    table[0] = table[2] = &c->pages[0];
    table[1] = table[3] = &c->pages[1];
    table[4] = &c->pages[2];
    table[5] = &c->pages[3];
    table[6] = table[7] = &m->open;
}

// Builds a cartridge's pages for its image and mapper (a load, a cold reset,
// a record's mapper). An empty slot reads as an open bus and keeps its
// battery RAM's size, so an ejected cartridge's save is still written.
void buildCartridgePages(MsxMachine* m, MsxCartridge* c) {
    c->mapperInUse = c->mapper;
    c->sccEnabled = 0;
    if (c->romSize == 0) {
        for (MsxPage& p : c->pages) setOpen(&p);
    } else {
        uint32_t size = 0x2000;
        while (size < c->romSize && size < kMsxCartridgeRom) size <<= 1;
        c->romMask = size - 1;
        c->bankCount = static_cast<uint8_t>(c->romSize >> 13);
        c->bankMask = static_cast<uint8_t>(((c->romMask + 1) >> 13) - 1);
        for (uint32_t k = 0; k < 4; ++k) {
            MsxPage* p = &c->pages[k];
            mapRom(p, k * 0x2000);
            p->write = kMapperWrites[c->mapper];
        }
        c->sramSize = c->sramMask = c->sramSaveSize = 0;
        if (c->mapper == MSX_MAPPER_ASCII8_SRAM) {
            c->sramSize = c->sramSaveSize = 0x2000;
            c->sramMask = 0x1FFF;
        } else if (c->mapper == MSX_MAPPER_HYDLIDE2) {
            c->sramSize = c->sramSaveSize = 0x800;
            c->sramMask = 0x7FF;
        } else if (c->mapper == MSX_MAPPER_RTYPE) {
            mapRom(&c->pages[0], 0x3C000);
            mapRom(&c->pages[1], 0x3E000);
        }
    }
    fillCartridgeSlot(m, static_cast<uint32_t>(c - m->cartridge));
    rebuildCurrent(m);
}

// ---------------------------------------------------------------------------
// Buses
// ---------------------------------------------------------------------------

uint32_t memoryRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    MsxMachine* m = fromBus(bus, MSX_BUS_MEMORY);
    const MsxPage* p = m->current[(address >> 13) & 7];
    if (p->mem.flags & PAGE_READ) return p->mem.page[address & 0x1FFF];
    return p->read(m, p, address & 0xFFFF);
}

// A page whose flags let the bus read or write its store without a call has
// no side effect there, so the CPU may take it in place; open bus, mapper
// registers, battery RAM and the SCC go through the bus.
void memoryMap(NKMOD_BUSDIRECT* direct, uint32_t address, NKMOD_BUSPAGE* out) {
    const MsxMachine* m = blockOf<MsxMachine>(direct, offsetof(MsxMachine, memoryDirect));
    *out = NKMOD_BUSPAGE{nullptr, nullptr, 0};
    const MsxPage* p = m->current[(address >> 13) & 7];
    if (!p->mem.page) return;
    const uint32_t offset = address & 0x1FFF;
    if (p->mem.flags & PAGE_READ) out->read = p->mem.page + offset;
    if (p->mem.flags & PAGE_WRITE) out->write = p->mem.page + offset;
    if (out->read || out->write) out->length = kMsxPageBytes - offset;
}

void memoryWrite8(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    MsxMachine* m = fromBus(bus, MSX_BUS_MEMORY);
    MsxPage* p = m->current[(address >> 13) & 7];
    if (p->mem.flags & PAGE_WRITE) {
        p->mem.page[address & 0x1FFF] = static_cast<uint8_t>(value);
        return;
    }
    p->write(m, p, address & 0xFFFF, static_cast<uint8_t>(value));
}

bool keyDown(const MsxMachine* m, uint32_t bit) { return (m->input->bits[bit >> 5] >> (bit & 31)) & 1; }

uint32_t keyboardRead(NKMOD_ADDRESSBUS* bus, uint32_t) {
    const MsxMachine* m = fromBus(bus, MSX_BUS_KEYBOARD);
    const uint32_t row = m->rows.inputWord & 0x0F;
    if (row > 8) return 0xFF;
    uint32_t columns = 0xFF;
    for (uint32_t i = 0; i < 8; ++i) {
        if (keyDown(m, kMsxKeyRow[row][i])) columns &= ~(1u << i);
    }
    if (row == 6 && keyDown(m, kRightShift)) columns &= ~1u;
    return columns;
}

uint32_t slotRead(NKMOD_ADDRESSBUS* bus, uint32_t) { return fromBus(bus, MSX_BUS_SLOT)->slotSelect; }

void slotWrite8(NKMOD_ADDRESSBUS* bus, uint32_t, uint32_t value) {
    MsxMachine* m = fromBus(bus, MSX_BUS_SLOT);
    m->slotSelect = static_cast<uint8_t>(value);
    rebuildCurrent(m);
}

// Port A of the sound chip: the cassette signal in bit 7, bit 6 high, and
// the joystick of the port that port B's bit 6 selects in bits 0-5 (a
// pressed direction or trigger reads 0).
uint32_t ioaRead(NKMOD_ADDRESSBUS* bus, uint32_t) {
    const MsxMachine* m = fromBus(bus, MSX_BUS_IOA);
    const uint32_t shift = (m->iob & 0x40) ? 6 : 0;
    const uint32_t pressed = (m->input->bits[0] >> shift) & 0x3F;
    return (m->cassette.level > 0 ? 0x80u : 0u) | 0x40u | (~pressed & 0x3Fu);
}

uint32_t iobRead(NKMOD_ADDRESSBUS* bus, uint32_t) { return fromBus(bus, MSX_BUS_IOB)->iob; }
void iobWrite8(NKMOD_ADDRESSBUS* bus, uint32_t, uint32_t value) {
    fromBus(bus, MSX_BUS_IOB)->iob = static_cast<uint8_t>(value);
}

void installBus(NKMOD_ADDRESSBUS* bus, NKMOD_BUSREADFN read, NKMOD_BUSWRITEFN write8) {
    bus->read = read;
    bus->write8 = write8 ? write8 : host->busWrite8Default;
    bus->write16 = host->busWrite16Default;
    bus->write32 = host->busWrite32Default;
}

// ---------------------------------------------------------------------------
// BIOS, cartridges, menus, the battery RAM record
// ---------------------------------------------------------------------------

void loadBios(MsxMachine* m, const char16_t* path) {
    m->biosChanged = 1;
    m->biosLoaded = 0;
    memset(m->bios, 0, sizeof m->bios);
    if (!path || !path[0]) {
        host->logMessage(strings(m), kMsgMsxNoBios);
        return;
    }
    NKMOD_FILESTAT stat{};
    if (host->fileStat(path, &stat) == 0 && !(stat.flags & NKFILE_DIRECTORY) && stat.size >= kMsxBiosMinBytes &&
        stat.size <= kMsxBiosBytes &&
        host->readFileInto(path, m->bios, static_cast<int32_t>(stat.size)) == 0) {
        m->biosLoaded = 1;
        return;
    }
    memset(m->bios, 0, sizeof m->bios);
    host->logMessage(strings(m), kMsgNotRead, path);
}

void setMapperCheck(MsxMachine* m, uint32_t n, uint8_t mapper) {
    MsxCartridge* c = &m->cartridge[n];
    if (mapper == c->mapper) return;
    m->menu[n]->setChecked(m->menu[n], kItemMapper0 + c->mapper, 0);
    c->mapper = mapper;
    m->menu[n]->setChecked(m->menu[n], kItemMapper0 + mapper, 1);
}

int32_t download(MsxMachine* m, uint32_t n, const NKMOD_PROGRAM* program) {
    if (!program || (program->size != 0 && !program->data)) return NKRESULT_BADARG;
    const char16_t* path = program->path ? program->path : u"";
    if (program->size == 0) {
        host->logMessage(strings(m), kMsgNotRead, path);
        return NKRESULT_BADARG;
    }
    // A larger image does not fit the slot: it is refused whole, and the
    // cartridge in the slot stays as it was.
    if (program->size > kMsxCartridgeRom) {
        host->logMessage(strings(m), kMsgMsxCartridgeTooLarge, path, static_cast<int32_t>(program->size));
        return NKRESULT_BADARG;
    }
    MsxCartridge* c = &m->cartridge[n];
    memset(c->sram, 0xFF, kMsxCartridgeRam);
    memcpy(c->rom, program->data, program->size);
    memset(c->rom + program->size, 0xFF, kMsxCartridgeRom - program->size);
    c->romSize = program->size;
    c->saveHeld = 0;

    const RomDbRecord* record = findRomDbRecord(&m->db, program->data, program->size);
    if (record) {
        host->logMessage(strings(m), kMsgRomFromDb, record->title, static_cast<int32_t>(record->romSize),
                         static_cast<int32_t>(static_cast<int16_t>(record->ramSize)), kMsxMapperNames[record->mapper],
                         static_cast<int32_t>(record->flags));
        setMapperCheck(m, n, record->mapper);
    } else {
        host->logMessage(strings(m), kMsgRomFromFile, static_cast<int32_t>(program->size));
    }
    buildCartridgePages(m, c);
    m->menu[n]->setEnabled(m->menu[n], kItemEject, 1);
    return NKRESULT_OK;
}

// The slot becomes empty: an open bus at every page. The battery RAM and its
// size stay, so the save is still written when the machine ends.
void eject(MsxMachine* m, uint32_t n) {
    MsxCartridge* c = &m->cartridge[n];
    memset(c->rom, 0, kMsxCartridgeRom);
    c->romSize = 0;
    buildCartridgePages(m, c);
    m->menu[n]->setEnabled(m->menu[n], kItemEject, 0);
}

int32_t selectMenu(MsxMachine* m, uint64_t command) {
    const uint32_t n = command >= kSlot2Commands ? 1 : 0;
    const uint64_t item = command - n * kSlot2Commands;
    if (item == kItemEject) {
        eject(m, n);
        return NKRESULT_OK;
    }
    if (item >= kItemMapper0 && item < kItemMapper0 + kMsxMappers) {
        setMapperCheck(m, n, static_cast<uint8_t>(item - kItemMapper0));
        return NKRESULT_OK;
    }
    return NKRESULT_BADARG;
}

bool sramErased(const MsxCartridge* c) {
    for (uint32_t k = 0; k < c->sramSaveSize; ++k) {
        if (c->sram[k] != 0xFF) return false;
    }
    return true;
}

// Slot 1's battery RAM as the program's save record. A RAM that never held
// data gives none; once it held a save, an erased RAM is a save too, so that
// the old file is replaced instead of coming back at the next load.
int32_t backupState(MsxMachine* m, uint64_t capacity, void* buffer) {
    MsxCartridge* c = &m->cartridge[0];
    if (c->sramSaveSize == 0) return 0;
    if (!c->saveHeld) {
        if (sramErased(c)) return 0;
        c->saveHeld = 1;
    }
    const uint32_t size = kMsxRecordHeader + c->sramSaveSize;
    if (buffer) {
        if (capacity < size) return NKRESULT_BADARG;
        auto* out = static_cast<uint8_t*>(buffer);
        memset(out, 0, kMsxRecordHeader);
        memcpy(out, "MSX", 3);
        out[3] = c->mapperInUse;
        memcpy(out + kMsxRecordHeader, c->sram, c->sramSaveSize);
    }
    return static_cast<int32_t>(size);
}

uint32_t recordRamSize(uint8_t mapper) {
    return mapper == MSX_MAPPER_ASCII8_SRAM ? 0x2000 : mapper == MSX_MAPPER_HYDLIDE2 ? 0x800 : 0;
}

int32_t restoreState(MsxMachine* m, uint64_t length, const void* data) {
    const auto* in = static_cast<const uint8_t*>(data);
    if (!in || length < kMsxRecordHeader || memcmp(in, "MSX", 3) != 0 || in[3] >= kMsxMappers ||
        length != kMsxRecordHeader + recordRamSize(in[3])) {
        return NKRESULT_BADARG;
    }
    MsxCartridge* c = &m->cartridge[0];
    memcpy(c->sram, in + kMsxRecordHeader, static_cast<size_t>(length - kMsxRecordHeader));
    c->saveHeld = 1;
    if (in[3] != c->mapper) {
        setMapperCheck(m, 0, in[3]);
        buildCartridgePages(m, c);
    }
    if (c->romSize == 0) {
        // An empty slot keeps the record's RAM for the next save.
        c->sramSize = c->sramSaveSize = recordRamSize(in[3]);
        c->sramMask = c->sramSize ? c->sramSize - 1 : 0;
    }
    return NKRESULT_OK;
}

void buildComplete(MsxMachine* m) {
    m->biosChanged = 0;
    rebuildCurrent(m);
    for (uint32_t n = 0; n < 2; ++n) {
        NKMOD_MENU* menu = m->menu[n];
        menu->setEnabled(menu, kItemEject, m->cartridge[n].romSize != 0);
        for (uint32_t k = 0; k < kMsxMappers; ++k) menu->setChecked(menu, kItemMapper0 + k, k == m->cartridge[n].mapper);
    }
}

template <typename T>
int32_t keep(T** field, void* inout) {
    if (!inout) return NKRESULT_BADARG;
    *field = static_cast<T*>(inout);
    return NKRESULT_OK;
}

int32_t msxControl(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    MsxMachine* m = msxFromInstance(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (NKCTRL_CODE(code) << 16) {
    case NKCTRL_BUILDCOMPLETE:
        buildComplete(m);
        return NKRESULT_OK;
    case NKCTRL_FILESCHANGED:
        // A new BIOS takes effect from a cold start.
        if (m->biosChanged) {
            buildComplete(m);
            if (m->owner) host->resetMachine(m->owner, 1);
        }
        return NKRESULT_OK;
    case NKCTRL_RESET:
        if (arg) {
            for (MsxCartridge& c : m->cartridge) buildCartridgePages(m, &c);
        }
        return NKRESULT_OK;
    case NKCTRL_SETSTRING:
        if (sub != 0) break;
        loadBios(m, static_cast<const char16_t*>(inout));
        return NKRESULT_OK;
    case NKCTRL_DOWNLOAD:
        if (sub > 1) break;
        return download(m, sub, static_cast<const NKMOD_PROGRAM*>(inout));
    case NKCTRL_BACKUPSTATE:
        if (sub != 0) break;
        return backupState(m, arg, inout);
    case NKCTRL_RESTORESTATE:
        if (sub != 0) break;
        return restoreState(m, arg, inout);
    case NKCTRL_SETMENU:
        if (sub > 1) break;
        return keep(&m->menu[sub], inout);
    case NKCTRL_SELECTMENU:
        return selectMenu(m, arg);
    case NKCTRL_GETPIN:
        if (!inout) return NKRESULT_BADARG;
        if (sub < 4) {
            *static_cast<NKMOD_PININPUT**>(inout) = &m->rows.inputs[sub];
            return NKRESULT_OK;
        }
        if (sub == 4) {
            *static_cast<NKMOD_PININPUT**>(inout) = &m->cassette.input;
            return NKRESULT_OK;
        }
        break;
    case NKCTRL_GETADDRESSBUS:
        if (sub >= MSX_BUSES || !inout) break;
        *static_cast<NKMOD_ADDRESSBUS**>(inout) = &m->buses[sub];
        return NKRESULT_OK;
    case NKCTRL_GETBUSDIRECT:
        if (sub != MSX_BUS_MEMORY || !inout || !m->directChanges) break;
        *static_cast<NKMOD_BUSDIRECT**>(inout) = &m->memoryDirect;
        return NKRESULT_OK;
    case NKCTRL_SETADDRESSBUS:
        if (sub != 5 && sub != 6) break;
        return keep(&m->cartridge[sub - 5].scc, inout);
    case NKCTRL_PARSEFILE:
        if (sub != 0) break;
        return cartFileRead(&m->parsed, static_cast<const NKMOD_LOADREQUEST*>(inout), u"rom;mx1;mx2;bin", strings(m),
                            kMsgMsxCartridgeTooLarge);
    case NKCTRL_GETDATA:
        return cartFileGetData(&m->parsed, static_cast<NKMOD_PROGRAM*>(inout));
    case NKCTRL_SETINPUT:
        if (!inout) return NKRESULT_BADARG;
        m->input = static_cast<NKMOD_INPUT*>(inout);
        // The machine takes the whole keyboard.
        m->input->setCapture(m->input, 1);
        return NKRESULT_OK;
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

void msxRelease(NKMOD_INSTANCE* instance) {
    if (!instance) return;
    freeRomDatabase(&msxFromInstance(instance)->db);
    cartFileFree(&msxFromInstance(instance)->parsed);
    releaseInstanceBlock(instance);
}

}  // namespace

uint8_t msxTranslateMapper(uint32_t mapper, uint32_t ramSize) {
    switch (mapper) {
    case 0:
        return MSX_MAPPER_NONE;
    case 1:
        return ramSize == 2048 ? MSX_MAPPER_ASCII8_SRAM : MSX_MAPPER_ASCII8;
    default:
        return static_cast<uint8_t>(mapper + 1);
    }
}

void msxInit(NKMOD_INFO* record) {
    record->name = u"msx";
    record->version = kVersion;
    record->category = NKMOD_CATEGORY_PLAIN;
    record->portCount = sizeof kPorts / sizeof kPorts[0];
    record->ports = kPorts;
    record->create.plain = msxCreate;
}

NKMOD_INSTANCE* msxCreate(NKMOD_MACHINE* owner, uint32_t) {
    auto* m = static_cast<MsxMachine*>(host->memAllocZero(sizeof(MsxMachine)));
    if (!m) return nullptr;
    m->owner = owner;
    m->instance.release = msxRelease;
    m->instance.control = msxControl;
    m->menu[0] = m->menu[1] = host->nullMenu();
    host->pinGroupInit(&m->rows, nullptr);
    host->pinInit(&m->cassette, NKPIN_RAW, nullptr, 0);
    installBus(&m->buses[MSX_BUS_MEMORY], memoryRead, memoryWrite8);
    installBus(&m->buses[MSX_BUS_KEYBOARD], keyboardRead, nullptr);
    installBus(&m->buses[MSX_BUS_SLOT], slotRead, slotWrite8);
    installBus(&m->buses[MSX_BUS_IOA], ioaRead, nullptr);
    installBus(&m->buses[MSX_BUS_IOB], iobRead, iobWrite8);
    m->input = host->nullInput();
    m->directChanges = host->busDirectChanges ? host->busDirectChanges() : nullptr;
    m->memoryDirect = NKMOD_BUSDIRECT{memoryMap, m->directChanges};

    setOpen(&m->open);
    for (uint32_t k = 0; k < 4; ++k) {
        MsxPage& p = m->biosPages[k];
        setOpen(&p);
        p.mem.flags = kPageRom;
        p.mem.page = m->bios + k * kMsxPageBytes;
    }
    for (uint32_t k = 0; k < 8; ++k) {
        MsxPage& p = m->ramPages[k];
        setOpen(&p);
        p.mem.flags = kPageRam;
        p.mem.page = m->ram + (7 - k) * kMsxPageBytes;
    }
    for (uint32_t k = 0; k < 8; ++k) {
        m->slotTable[0][k] = k < 4 ? &m->biosPages[k] : &m->open;
        m->slotTable[3][k] = &m->ramPages[k];
    }
    for (uint32_t n = 0; n < 2; ++n) {
        MsxCartridge& c = m->cartridge[n];
        c.rom = m->rom[n];
        c.sram = m->sram[n];
        c.slot = static_cast<uint8_t>(n + 1);
        c.mapper = c.mapperInUse = MSX_MAPPER_ASCII8;
        c.scc = host->nullAddressBus();
        c.directChanges = m->directChanges;
        memset(c.sram, 0xFF, kMsxCartridgeRam);
        for (uint32_t k = 0; k < 4; ++k) {
            c.pages[k].cartridge = &c;
            c.pages[k].index = static_cast<uint8_t>(k);
        }
        buildCartridgePages(m, &c);
    }
    m->slotSelect = 0;
    rebuildCurrent(m);

    const RomDbRules rules{7, msxTranslateMapper};
    loadRomDatabase(&m->db, owner ? owner->langTable : nullptr, kDatabasePath, rules);
    return &m->instance;
}

}  // namespace platform
