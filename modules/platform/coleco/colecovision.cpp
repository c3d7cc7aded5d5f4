// The "colecovision" kind: module-info record, creation, the memory map and
// its boards, the I/O ports, the Super Game Module, the EEPROM lines, the
// controllers, the BIOS, cartridge loads, the menus and the records.
//
// Menu commands and file loads reach the machine on the UI thread while the
// front end holds the machine paused; nothing here assumes the machine
// thread for them.
#include "colecovision.h"

#include <string.h>

#include "messages.h"
#include "nkmodutil.h"
#include "platformcommon.h"

namespace platform {

const char16_t* const kColecoMapperNames[kColecoMappers] = {
    u"NONE", u"MEGACART", u"64KB+EEPROM", u"E000:RAM2KB", u"32KB BANK",
};

const uint8_t kColecoKeyCodes[12] = {0x7A, 0x7D, 0x77, 0x7C, 0x72, 0x73, 0x7E, 0x75, 0x71, 0x7B, 0x79, 0x76};

namespace {

constexpr uint32_t kVersion = 10; // 0.10

// Menu items. The cartridge menu: 0 its heading, 1 open, 2 the Super Game
// Module. Controller 1's menu (commands from 3): 0 its heading, 1-4 the
// types 0-3. Controller 2's (commands from 8): 0 its heading, 1-3 types 0-2.
constexpr uint32_t kItemSgm = 2;
constexpr uint64_t kPort1Commands = 3;
constexpr uint64_t kPort2Commands = 8;

// Input bits: controller 1 from 0, controller 2 from 24, the roller 48-50.
constexpr uint32_t kPort2Bits = 24;
constexpr uint32_t kRollerLeft = 48;
constexpr uint32_t kRollerRight = 49;
constexpr uint32_t kRollerButton = 50;

constexpr uint32_t kNoHotspot = 0x10000;
constexpr uint32_t kEepromSdaIn = 0xFF80; // the 64 KB board's read of the EEPROM's data line
constexpr uint32_t kStateBytes = 3;

const NKMOD_PORT kPorts[] = {
    {u"bios", NKPORT_CONTROL, 0, NKCTRL_SETSTRING | 0, 0},
    {u"database", NKPORT_CONTROL, 0, NKCTRL_SETSTRING | 1, 0},
    {u"download", NKPORT_CONTROL, 0, NKCTRL_DOWNLOAD | 0, 0},
    {u"state", NKPORT_CONTROL, 0, NKCTRL_STATESAVE | 0, 0},
    {u"image", NKPORT_CONTROL, 0, NKCTRL_STATESAVE | 1, 0},
    {u"menu.rom", NKPORT_MENU, NKPORT_PROPSET | 0, 0, 0},
    {u"menu.port1", NKPORT_MENU, NKPORT_PROPSET | 3, 1, 0},
    {u"menu.port2", NKPORT_MENU, NKPORT_PROPSET | 8, 2, 0},
    {u"ext", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 0, 0},
    {u"scl", NKPORT_PIN, NKPORT_GET | NKPORT_SET | NKPORT_DIGITAL, 1, 0},
    {u"sda", NKPORT_PIN, NKPORT_GET | NKPORT_SET | NKPORT_DIGITAL, 2, 0},
    {u"mem", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, COLECO_BUS_MEM, 0},
    {u"io", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, COLECO_BUS_IO, 0},
    {u"vdp", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A8 | NKPORT_W8, 2, 0},
    {u"sn76489.addressbus", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A8 | NKPORT_W8, 3, 0},
    {u"ay-3-8912.addressbus", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A8 | NKPORT_W8, 4, 0},
    {u"input", NKPORT_INPUT, NKPORT_SET, 0, 0},
    {u"eeprom", NKPORT_DEVICE, NKPORT_GET, 0, 0},
    // The reader of the cartridge slot's files (NKCTRL_PARSEFILE, then
    // NKCTRL_GETDATA): a raw image, or the first .col, .rom or .bin member
    // of a ZIP archive.
    {u"parse", NKPORT_CONTROL, 0, NKCTRL_PARSEFILE | 0, 0},
};
static_assert(sizeof kPorts / sizeof kPorts[0] == 19, "colecovision has 19 ports");

ColecoMachine* fromBus(NKMOD_ADDRESSBUS* bus, uint32_t index) {
    return reinterpret_cast<ColecoMachine*>(reinterpret_cast<char*>(bus) - offsetof(ColecoMachine, buses) -
                                            index * sizeof(NKMOD_ADDRESSBUS));
}

const NKMOD_LANGTABLE* strings(const ColecoMachine* m) { return m->owner ? m->owner->langTable : nullptr; }

void mapChanged(ColecoMachine* m) { ++*m->directChanges; }

bool inputBit(const ColecoMachine* m, uint32_t bit) { return (m->input->bits[bit >> 5] >> (bit & 31)) & 1; }

void driveExt(ColecoMachine* m, int32_t level) { m->extLink->handler(m->extLink, level); }

// ---------------------------------------------------------------------------
// The memory map
// ---------------------------------------------------------------------------

// 0x0000-0x7FFF: the BIOS (or what stands for it) or the Super Game
// Module's first 8 KB, the expansion area, the console's RAM or the
// module's other 24 KB.
void mapLow(ColecoMachine* m) {
    PageTable& t = m->pages;
    const bool low = m->sgmEnabled && m->sgmLowRam;
    const bool high = m->sgmEnabled && m->sgmHighRam;
    if (low) {
        mapRamPages(t, 0x0000, 0x2000, m->sgmRam);
    } else {
        mapRomPages(t, 0x0000, 0x2000, m->biosLoaded ? m->bios : m->noBios);
    }
    if (high) {
        mapRamPages(t, 0x2000, 0x6000, m->sgmRam + 0x2000);
    } else {
        unmapPages(t, 0x2000, 0x4000);
        for (uint32_t a = 0x6000; a < 0x8000; a += kPageBytes) mapRamPages(t, a, kPageBytes, m->ram);
    }
}

uint8_t* romAt(ColecoMachine* m, uint32_t offset) { return m->rom + (offset & m->romMask); }

// 0x8000-0xFFFF as the board shows it now.
void mapCartridge(ColecoMachine* m) {
    PageTable& t = m->pages;
    switch (m->mapper) {
    case COLECO_MAPPER_MEGACART:
        mapRomPages(t, 0x8000, 0x4000, romAt(m, uint32_t{m->lastBank} << 14));
        mapRomPages(t, 0xC000, 0x4000, romAt(m, uint32_t{m->bankHigh} << 14));
        break;
    case COLECO_MAPPER_EEPROM:
        mapRomPages(t, 0x8000, 0x4000, romAt(m, 0));
        mapRomPages(t, 0xC000, 0x4000, romAt(m, uint32_t{m->bankHigh} << 14));
        break;
    case COLECO_MAPPER_RAM2KB:
        mapRomPages(t, 0x8000, 0x6000, m->rom);
        for (uint32_t a = 0xE000; a < 0x10000; a += 0x800) mapRamPages(t, a, 0x800, m->cartRam);
        break;
    case COLECO_MAPPER_BANK32:
        mapRomPages(t, 0x8000, 0x8000, romAt(m, uint32_t{m->bank32} << 15));
        break;
    default:
        mapRomPages(t, 0x8000, 0x8000, m->rom);
        break;
    }
}

void rebuildMap(ColecoMachine* m) {
    mapLow(m);
    mapCartridge(m);
    mapChanged(m);
}

// The board's state after a reset, and where its registers begin.
void resetBoard(ColecoMachine* m) {
    m->bankHigh = m->romSize > 0x3FFF ? 1 : 0;
    m->bank32 = static_cast<uint16_t>((m->romMask & 0x1F8000) >> 15);
    switch (m->mapper) {
    case COLECO_MAPPER_MEGACART:
        m->bankHigh = m->lastBank;
        m->hotspot = 0xFFC0;
        break;
    case COLECO_MAPPER_BANK32:
        m->hotspot = 0xFFC0;
        break;
    case COLECO_MAPPER_EEPROM:
        m->hotspot = 0xFF80;
        break;
    default:
        m->hotspot = kNoHotspot;
        break;
    }
}

// ---------------------------------------------------------------------------
// The CPU's memory bus
// ---------------------------------------------------------------------------

uint8_t sdaSeen(const ColecoMachine* m) { return static_cast<uint8_t>(m->masterSda & (m->sda.level != 0 ? 1 : 0)); }

uint32_t boardRead(ColecoMachine* m, uint32_t address) {
    // The debugger sees the bank mapped now; its read switches nothing.
    const bool look = nkmod::debugReading(host);
    switch (m->mapper) {
    case COLECO_MAPPER_MEGACART:
        if (look) break;
        m->bankHigh = static_cast<uint16_t>(address & m->lastBank);
        mapRomPages(m->pages, 0xC000, 0x4000, romAt(m, uint32_t{m->bankHigh} << 14));
        mapChanged(m);
        break;
    case COLECO_MAPPER_BANK32:
        if (look) break;
        m->bank32 = static_cast<uint16_t>(address - 0xFFC0);
        mapRomPages(m->pages, 0x8000, 0x8000, romAt(m, uint32_t{m->bank32} << 15));
        mapChanged(m);
        break;
    case COLECO_MAPPER_EEPROM:
        if (address == kEepromSdaIn) return sdaSeen(m);
        break;
    default:
        break;
    }
    return pageRead(m->pages, address);
}

void boardWrite(ColecoMachine* m, uint32_t address, uint8_t value) {
    if (m->mapper != COLECO_MAPPER_EEPROM) {
        pageWrite(m->pages, address, value);
        return;
    }
    switch (address) {
    case 0xFF90:
    case 0xFFA0:
    case 0xFFB0:
        m->bankHigh = static_cast<uint16_t>((address >> 4) & 3);
        mapRomPages(m->pages, 0xC000, 0x4000, romAt(m, uint32_t{m->bankHigh} << 14));
        mapChanged(m);
        break;
    // One line per access: address bit 5 chooses the line, bit 4 its level.
    case 0xFFC0:
    case 0xFFD0:
        m->masterScl = static_cast<uint8_t>((address >> 4) & 1);
        NKMOD_DRIVE(&m->scl, m->masterScl);
        break;
    case 0xFFE0:
    case 0xFFF0:
        m->masterSda = static_cast<uint8_t>((address >> 4) & 1);
        NKMOD_DRIVE(&m->sda, m->masterSda);
        break;
    default:
        break;
    }
}

uint32_t memRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    ColecoMachine* m = fromBus(bus, COLECO_BUS_MEM);
    address &= 0xFFFF;
    if (address >= m->hotspot) return boardRead(m, address);
    return pageRead(m->pages, address);
}

void memWrite8(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    ColecoMachine* m = fromBus(bus, COLECO_BUS_MEM);
    address &= 0xFFFF;
    if (address >= m->hotspot) {
        boardWrite(m, address, static_cast<uint8_t>(value));
        return;
    }
    pageWrite(m->pages, address, static_cast<uint8_t>(value));
}

// Every page is plain memory but the 256 bytes that hold the board's
// registers.
void memMap(NKMOD_BUSDIRECT* direct, uint32_t address, NKMOD_BUSPAGE* out) {
    ColecoMachine* m = blockOf<ColecoMachine>(direct, offsetof(ColecoMachine, direct));
    *out = NKMOD_BUSPAGE{nullptr, nullptr, 0};
    address &= 0xFFFF;
    const uint32_t plainEnd = m->hotspot >= kNoHotspot ? kNoHotspot : (m->hotspot & 0xFF00);
    if (address >= plainEnd) return;
    const MemoryPage& p = m->pages.pages[address >> kPageShift];
    const uint32_t offset = address & (kPageBytes - 1);
    uint32_t length = kPageBytes - offset;
    if (address + length > plainEnd) length = plainEnd - address;
    if (p.flags & PAGE_READ) out->read = p.page + offset;
    if (p.flags & PAGE_WRITE) out->write = p.page + offset;
    if (out->read || out->write) out->length = length;
}

// ---------------------------------------------------------------------------
// The I/O ports
// ---------------------------------------------------------------------------

// Port 0x7F (bit 1) and port 0x53 (bit 0) of the Super Game Module.
void sgmMemory(ColecoMachine* m, uint32_t port, uint8_t value) {
    if (port == 0x7F) {
        m->sgmLowRam = (value & 2) ? 0 : 1;
    } else if (value & 1) {
        m->sgmHighRam = 1;
    } else {
        return;
    }
    mapLow(m);
    mapChanged(m);
}

uint32_t ioRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    ColecoMachine* m = fromBus(bus, COLECO_BUS_IO);
    const uint32_t port = address & 0xFF;
    switch (port & 0xE0) {
    case 0xA0:
        return m->vdp->read(m->vdp, port) & 0xFF;
    case 0xE0:
        if (port & 2) return m->padMode ? m->port2Joystick : m->port2Keypad;
        // Reading the roller's port acknowledges its interrupt (the
        // debugger's read does not).
        if (m->port1Type == COLECO_PAD_ROLLER && !nkmod::debugReading(host)) driveExt(m, 1);
        return m->padMode ? m->port1Joystick : m->port1Keypad;
    default:
        break;
    }
    if (port == 0x52 && m->sgmEnabled) return m->ay->read(m->ay, 2) & 0xFF;
    return 0xFF;
}

void ioWrite8(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    ColecoMachine* m = fromBus(bus, COLECO_BUS_IO);
    const uint32_t port = address & 0xFF;
    const uint8_t byte = static_cast<uint8_t>(value);
    switch (port & 0xE0) {
    case 0x80:
        m->padMode = 0;
        return;
    case 0xA0:
        m->vdp->write8(m->vdp, port, byte);
        return;
    case 0xC0:
        m->padMode = 1;
        return;
    case 0xE0:
        m->psg->write8(m->psg, 0, byte);
        return;
    default:
        break;
    }
    if (!m->sgmEnabled) return;
    switch (port) {
    case 0x50:
        m->ay->write8(m->ay, 0, byte);
        break;
    case 0x51:
        m->ay->write8(m->ay, 1, byte);
        break;
    case 0x53:
    case 0x7F:
        sgmMemory(m, port, byte);
        break;
    default:
        break;
    }
}

void installBus(NKMOD_ADDRESSBUS* bus, NKMOD_BUSREADFN read, NKMOD_BUSWRITEFN write8) {
    bus->read = read;
    bus->write8 = write8;
    bus->write16 = host->busWrite16Default;
    bus->write32 = host->busWrite32Default;
}

// ---------------------------------------------------------------------------
// Controllers
// ---------------------------------------------------------------------------

// The keypad code of the first of the twelve keys held from bit first, or
// 0x7F.
uint8_t keypadCode(const ColecoMachine* m, uint32_t first) {
    for (uint32_t k = 0; k < 12; ++k) {
        if (inputBit(m, first + k)) return kColecoKeyCodes[k];
    }
    return 0x7F;
}

void pollPad(const ColecoMachine* m, uint8_t type, uint32_t b, uint8_t* keypad, uint8_t* joystick) {
    if (type == COLECO_PAD_NONE) {
        *keypad = *joystick = 0x7F;
        return;
    }
    uint8_t k = keypadCode(m, b + 6);
    if (inputBit(m, b + 5)) k &= 0xBF;
    uint8_t j = 0x7F;
    if (inputBit(m, b)) {
        j &= 0xFE;
    } else if (inputBit(m, b + 1)) {
        j &= 0xFB;
    }
    if (inputBit(m, b + 2)) {
        j &= 0xF7;
    } else if (inputBit(m, b + 3)) {
        j &= 0xFD;
    }
    if (inputBit(m, b + 4)) j &= 0xBF;
    if (type == COLECO_PAD_SUPER) {
        if (inputBit(m, b + 22)) k &= 0xBF;
        if (inputBit(m, b + 20)) j &= 0xBF;
        if (inputBit(m, b + 23)) {
            k = static_cast<uint8_t>((k & 0xF4) | 4);
        } else if (inputBit(m, b + 21)) {
            k = static_cast<uint8_t>((k & 0xF8) | 8);
        }
        if (inputBit(m, b + 18)) {
            k &= 0xEF;
            j &= 0xEF;
        } else if (inputBit(m, b + 19)) {
            k &= 0xCF;
            j &= 0xCF;
        }
    }
    *keypad = k;
    *joystick = j;
}

// The roller: a turn pulls the interrupt line for one poll (or until the
// program reads port 1).
uint8_t pollRoller(ColecoMachine* m) {
    uint8_t value = 0x7F;
    if (m->rollerCount == 0) {
        if (inputBit(m, kRollerLeft) || inputBit(m, kRollerRight)) {
            value = inputBit(m, kRollerLeft) ? 0x6F : 0x4F;
            m->rollerCount = 1;
            driveExt(m, 0);
        }
    } else if (--m->rollerCount == 0) {
        driveExt(m, 1);
    }
    if (inputBit(m, kRollerButton)) value &= 0xBF;
    return value;
}

void pollControllers(NKMOD_LISTENER* listener) {
    ColecoMachine* m = blockOf<ColecoMachine>(listener, offsetof(ColecoMachine, poll));
    if (m->port1Type == COLECO_PAD_ROLLER) {
        m->port1Keypad = m->port1Joystick = pollRoller(m);
        pollPad(m, COLECO_PAD_JOYSTICK, 0, &m->port2Keypad, &m->port2Joystick);
        return;
    }
    pollPad(m, m->port1Type, 0, &m->port1Keypad, &m->port1Joystick);
    pollPad(m, m->port2Type, kPort2Bits, &m->port2Keypad, &m->port2Joystick);
}

void removePoll(ColecoMachine* m) {
    if (m->pollAdded && m->clock) m->clock->removeListener(m->clock, &m->poll);
    m->pollAdded = 0;
}

void addPoll(ColecoMachine* m) {
    if (m->pollAdded || !m->clock) return;
    m->clock->addListener(m->clock, &m->poll);
    m->pollAdded = 1;
}

// ---------------------------------------------------------------------------
// The EEPROM
// ---------------------------------------------------------------------------

// The EEPROM over the cartridge's RAM, of the type its save size gives;
// the chain link the bus wrote stays.
void setEeprom(ColecoMachine* m) {
    NKMOD_DEVICE* next = m->eeprom.device.next;
    periph::i2cEepromInit(&m->eeprom, colecoEepromType(m->cartRamSize), m->cartRam, 0);
    m->eeprom.device.next = next;
}

// ---------------------------------------------------------------------------
// BIOS, cartridges, menus, records
// ---------------------------------------------------------------------------

void loadBios(ColecoMachine* m, const char16_t* path) {
    m->biosChanged = 1;
    m->biosLoaded = 0;
    memset(m->bios, 0, sizeof m->bios);
    if (!path || !path[0]) return;
    NKMOD_FILESTAT stat{};
    if (host->fileStat(path, &stat) == 0 && !(stat.flags & NKFILE_DIRECTORY) && stat.size == kColecoBiosBytes &&
        host->readFileInto(path, m->bios, static_cast<int32_t>(kColecoBiosBytes)) == 0) {
        m->biosLoaded = 1;
        return;
    }
    memset(m->bios, 0, sizeof m->bios);
    host->logMessage(strings(m), kMsgNotRead, path);
}

void loadDatabase(ColecoMachine* m, const char16_t* path) {
    if (!path || !path[0]) {
        freeRomDatabase(&m->db);
        return;
    }
    loadRomDatabase(&m->db, strings(m), path, RomDbRules{kColecoMappers, nullptr});
}

int32_t download(ColecoMachine* m, const NKMOD_PROGRAM* program) {
    if (!program || (program->size != 0 && !program->data)) return NKRESULT_BADARG;
    const char16_t* path = program->path ? program->path : u"";
    // Without a BIOS nothing would start the cartridge: the load says what
    // is missing.
    if (!m->biosLoaded) {
        host->logMessage(strings(m), kMsgColecoNoBios);
        return NKRESULT_BADARG;
    }
    if (program->size == 0) {
        host->logMessage(strings(m), kMsgNotRead, path);
        return NKRESULT_BADARG;
    }
    if (program->size > kColecoRomBytes) {
        host->logMessage(strings(m), kMsgColecoCartridgeTooLarge, path, static_cast<int32_t>(program->size));
        return NKRESULT_BADARG;
    }
    memset(m->cartRam, 0xFF, sizeof m->cartRam);
    memset(m->sgmRam, 0xFF, sizeof m->sgmRam);
    memcpy(m->rom, program->data, program->size);
    memset(m->rom + program->size, 0xFF, kColecoRomBytes - program->size);
    m->imageSize = program->size;
    m->saveHeld = 0;

    uint32_t ram = 0;
    const RomDbRecord* record = findRomDbRecord(&m->db, program->data, program->size);
    if (record) {
        colecoSizeClass(record->romSize, &m->romSize, &m->romMask);
        m->mapper = record->mapper;
        if (record->flags & COLECO_DB_RAM) ram = record->ramSize;
        host->logMessage(strings(m), (record->flags & COLECO_DB_SGM) ? kMsgColecoSgmFromDb : kMsgColecoFromDb,
                         record->title, static_cast<int32_t>(record->romSize), static_cast<int32_t>(record->ramSize),
                         kColecoMapperNames[m->mapper], static_cast<int32_t>(record->flags));
    } else {
        colecoSizeClass(program->size, &m->romSize, &m->romMask);
        m->mapper = colecoDetectMapper(program->data, program->size);
        if (m->mapper == COLECO_MAPPER_EEPROM) ram = 0x2000;
        host->logMessage(strings(m), kMsgColecoFromFile, static_cast<int32_t>(program->size), static_cast<int32_t>(ram),
                         kColecoMapperNames[m->mapper]);
    }
    // The buffer holds the largest EEPROM of the boards; a larger size from
    // the database is cut, so that neither the save nor the chip reaches
    // past it.
    if (ram > kColecoCartRamBytes) {
        host->logMessage(strings(m), kMsgColecoRamCut, path, static_cast<int32_t>(ram));
        ram = kColecoCartRamBytes;
    }
    // An EEPROM board holds a whole chip; without a size the board's usual
    // 8 KB.
    if (m->mapper == COLECO_MAPPER_EEPROM) ram = periph::eepromSize(colecoEepromType(ram ? ram : 0x2000));
    m->cartRamSize = ram;
    m->cartRamMask = ram ? ram - 1 : 0;
    m->lastBank = m->mapper == COLECO_MAPPER_MEGACART ? static_cast<uint16_t>(((m->romSize + 0x3FFF) >> 14) - 1) : 0;
    setEeprom(m);
    resetBoard(m);
    rebuildMap(m);
    return NKRESULT_OK;
}

void checkTypes(ColecoMachine* m) {
    for (uint32_t k = 0; k < 4; ++k) m->menuPort1->setChecked(m->menuPort1, k + 1, k == m->port1Type);
    for (uint32_t k = 0; k < 3; ++k) m->menuPort2->setChecked(m->menuPort2, k + 1, k == m->port2Type);
}

void buildComplete(ColecoMachine* m) {
    removePoll(m);
    m->menuRom->setChecked(m->menuRom, kItemSgm, m->sgmEnabled);
    if (m->biosLoaded) {
        checkTypes(m);
        m->menuPort1->setEnabled(m->menuPort1, 0, 1);
        m->menuPort2->setEnabled(m->menuPort2, 0, m->port1Type != COLECO_PAD_ROLLER);
        addPoll(m);
    } else {
        m->menuPort1->setEnabled(m->menuPort1, 0, 0);
        m->menuPort2->setEnabled(m->menuPort2, 0, 0);
        host->logMessage(strings(m), kMsgColecoNoBios);
    }
    rebuildMap(m);
}

void reset(ColecoMachine* m) {
    m->rollerCount = 0;
    m->port1Keypad = m->port1Joystick = m->port2Keypad = m->port2Joystick = 0x7F;
    m->sgmLowRam = m->sgmHighRam = 0;
    periph::i2cEepromReset(&m->eeprom);
    resetBoard(m);
    rebuildMap(m);
}

int32_t selectMenu(ColecoMachine* m, uint64_t command) {
    if (command == kItemSgm) {
        m->sgmEnabled = m->sgmEnabled ? 0 : 1;
        m->sgmLowRam = m->sgmHighRam = 0;
        m->menuRom->setChecked(m->menuRom, kItemSgm, m->sgmEnabled);
        rebuildMap(m);
        return NKRESULT_OK;
    }
    if (command >= kPort1Commands + 1 && command <= kPort1Commands + 4) {
        m->port1Type = static_cast<uint8_t>(command - kPort1Commands - 1);
        checkTypes(m);
        m->menuPort2->setEnabled(m->menuPort2, 0, m->biosLoaded && m->port1Type != COLECO_PAD_ROLLER);
        m->rollerCount = 0;
        driveExt(m, 1);
        return NKRESULT_OK;
    }
    if (command >= kPort2Commands + 1 && command <= kPort2Commands + 3) {
        m->port2Type = static_cast<uint8_t>(command - kPort2Commands - 1);
        checkTypes(m);
        return NKRESULT_OK;
    }
    return NKRESULT_BADARG;
}

int32_t backupSettings(const ColecoMachine* m, uint64_t capacity, void* buffer) {
    if (buffer) {
        if (capacity < kStateBytes) return NKRESULT_BADARG;
        auto* out = static_cast<uint8_t*>(buffer);
        out[0] = m->port1Type;
        out[1] = m->port2Type;
        out[2] = m->sgmEnabled;
    }
    return static_cast<int32_t>(kStateBytes);
}

int32_t restoreSettings(ColecoMachine* m, uint64_t length, const void* data) {
    const auto* in = static_cast<const uint8_t*>(data);
    if (!in || length != kStateBytes || in[0] > 3 || in[1] > 2 || in[2] > 1) return NKRESULT_BADARG;
    m->port1Type = in[0];
    m->port2Type = in[1];
    m->sgmEnabled = in[2];
    checkTypes(m);
    m->menuRom->setChecked(m->menuRom, kItemSgm, m->sgmEnabled);
    m->menuPort2->setEnabled(m->menuPort2, 0, m->biosLoaded && m->port1Type != COLECO_PAD_ROLLER);
    rebuildMap(m);
    return NKRESULT_OK;
}

bool cartRamErased(const ColecoMachine* m) {
    for (uint32_t k = 0; k < m->cartRamSize; ++k) {
        if (m->cartRam[k] != 0xFF) return false;
    }
    return true;
}

// The cartridge's RAM or EEPROM as the program's save record. A RAM that
// never held data gives none; once it held a save an erased RAM is a save
// too, so that an older file does not come back at the next load.
int32_t backupCartRam(ColecoMachine* m, uint64_t capacity, void* buffer) {
    if (m->cartRamSize == 0) return 0;
    if (!m->saveHeld) {
        if (cartRamErased(m)) return 0;
        m->saveHeld = 1;
    }
    if (buffer) {
        if (capacity < m->cartRamSize) return NKRESULT_BADARG;
        memcpy(buffer, m->cartRam, m->cartRamSize);
    }
    return static_cast<int32_t>(m->cartRamSize);
}

int32_t restoreCartRam(ColecoMachine* m, uint64_t length, const void* data) {
    if (!data || m->cartRamSize == 0 || length != m->cartRamSize) return NKRESULT_BADARG;
    memcpy(m->cartRam, data, m->cartRamSize);
    m->saveHeld = 1;
    return NKRESULT_OK;
}

template <typename T>
int32_t keep(T** field, void* inout) {
    if (!inout) return NKRESULT_BADARG;
    *field = static_cast<T*>(inout);
    return NKRESULT_OK;
}

int32_t colecoControl(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    ColecoMachine* m = colecoFromInstance(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (NKCTRL_CODE(code) << 16) {
    case NKCTRL_BUILDCOMPLETE:
        m->biosChanged = 0;
        buildComplete(m);
        return NKRESULT_OK;
    case NKCTRL_FILESCHANGED:
        if (m->biosChanged) {
            // A new BIOS takes effect from a cold start.
            m->biosChanged = 0;
            buildComplete(m);
            if (m->owner) host->resetMachine(m->owner, 1);
        }
        return NKRESULT_OK;
    case NKCTRL_RESETIO:
        driveExt(m, 1);
        return NKRESULT_OK;
    case NKCTRL_RESET:
        reset(m);
        return NKRESULT_OK;
    case NKCTRL_SETSTRING:
        if (sub == 0) {
            loadBios(m, static_cast<const char16_t*>(inout));
            return NKRESULT_OK;
        }
        if (sub == 1) {
            loadDatabase(m, static_cast<const char16_t*>(inout));
            return NKRESULT_OK;
        }
        break;
    case NKCTRL_DOWNLOAD:
        if (sub != 0) break;
        return download(m, static_cast<const NKMOD_PROGRAM*>(inout));
    case NKCTRL_BACKUPSTATE:
        if (sub == 0) return backupSettings(m, arg, inout);
        if (sub == 1) return backupCartRam(m, arg, inout);
        break;
    case NKCTRL_RESTORESTATE:
        if (sub == 0) return restoreSettings(m, arg, inout);
        if (sub == 1) return restoreCartRam(m, arg, inout);
        break;
    case NKCTRL_SETMENU:
        if (sub == 0) return keep(&m->menuRom, inout);
        if (sub == 1) return keep(&m->menuPort1, inout);
        if (sub == 2) return keep(&m->menuPort2, inout);
        break;
    case NKCTRL_SELECTMENU:
        return selectMenu(m, arg);
    case NKCTRL_SETCLOCKGEN:
        if (!inout) return NKRESULT_BADARG;
        removePoll(m);
        m->clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        return NKRESULT_OK;
    case NKCTRL_GETPIN:
        if (sub == 1) return nkmod::handOut(inout, &m->scl.input);
        if (sub == 2) return nkmod::handOut(inout, &m->sda.input);
        break;
    case NKCTRL_SETPIN:
        if (sub == 0) return keep(&m->extLink, inout);
        if (sub == 1 && inout) {
            m->scl.output = static_cast<NKMOD_PININPUT*>(inout);
            NKMOD_DRIVE(&m->scl, m->masterScl);
            return NKRESULT_OK;
        }
        if (sub == 2 && inout) {
            m->sda.output = static_cast<NKMOD_PININPUT*>(inout);
            NKMOD_DRIVE(&m->sda, m->masterSda);
            return NKRESULT_OK;
        }
        break;
    case NKCTRL_GETADDRESSBUS:
        if (sub >= COLECO_BUSES) break;
        return nkmod::handOut(inout, &m->buses[sub]);
    case NKCTRL_GETBUSDIRECT:
        if (sub != COLECO_BUS_MEM) break;
        return nkmod::handOut(inout, &m->direct);
    case NKCTRL_SETADDRESSBUS:
        if (sub == 2) return keep(&m->vdp, inout);
        if (sub == 3) return keep(&m->psg, inout);
        if (sub == 4) return keep(&m->ay, inout);
        break;
    case NKCTRL_SETINPUT:
        return keep(&m->input, inout);
    case NKCTRL_GETDEVICE:
        if (sub != 0) break;
        return nkmod::handOut(inout, &m->eeprom.device);
    case NKCTRL_PARSEFILE:
        if (sub != 0) break;
        return cartFileRead(&m->parsed, static_cast<const NKMOD_LOADREQUEST*>(inout), u"col;rom;bin", strings(m),
                            kMsgColecoCartridgeTooLarge);
    case NKCTRL_GETDATA:
        return cartFileGetData(&m->parsed, static_cast<NKMOD_PROGRAM*>(inout));
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

void colecoRelease(NKMOD_INSTANCE* instance) {
    if (!instance) return;
    ColecoMachine* m = colecoFromInstance(instance);
    removePoll(m);
    freeRomDatabase(&m->db);
    cartFileFree(&m->parsed);
    releaseInstanceBlock(instance);
}

}  // namespace

void colecoSizeClass(uint32_t size, uint32_t* classSize, uint32_t* mask) {
    static const uint32_t kSmall[] = {0x400, 0x800, 0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000, 0x8000};
    for (uint32_t c : kSmall) {
        if (size <= c) {
            *classSize = c;
            *mask = 0x7FFF;
            return;
        }
    }
    uint32_t c = 0x10000;
    while (c < size && c < kColecoRomBytes) c <<= 1;
    *classSize = c;
    *mask = c - 1;
}

uint8_t colecoDetectMapper(const uint8_t* image, uint32_t size) {
    const auto header = [&](uint32_t offset) {
        if (uint64_t{offset} + 2 > size) return false;
        return (image[offset] == 0xAA && image[offset + 1] == 0x55) ||
               (image[offset] == 0x55 && image[offset + 1] == 0xAA);
    };
    uint32_t classSize = 0, mask = 0;
    colecoSizeClass(size, &classSize, &mask);
    // The headers are looked for in the image as it is: an image smaller
    // than its class has its last bank at the end of the file.
    if (classSize >= 0x8000 && size >= 0x4000 && header(size - 0x4000)) return COLECO_MAPPER_MEGACART;
    if (classSize == 0x10000 && header(0)) return COLECO_MAPPER_EEPROM;
    if (classSize > 0xFFFF && size >= 0x8000 && header(size - 0x8000)) return COLECO_MAPPER_BANK32;
    return classSize > 0x8000 ? COLECO_MAPPER_MEGACART : COLECO_MAPPER_NONE;
}

periph::EepromType colecoEepromType(uint32_t bytes) {
    using periph::EepromType;
    static const EepromType kBySize[] = {EepromType::C24C01, EepromType::C24C02, EepromType::C24C04,
                                         EepromType::C24C08, EepromType::C24C16, EepromType::C24C32,
                                         EepromType::C24C64, EepromType::C24C128, EepromType::C24C256};
    for (EepromType type : kBySize) {
        if (bytes <= periph::eepromSize(type)) return type;
    }
    return EepromType::C24C256;
}

void colecoInit(NKMOD_INFO* record) {
    record->name = u"colecovision";
    record->version = kVersion;
    record->category = NKMOD_CATEGORY_PLAIN;
    record->portCount = sizeof kPorts / sizeof kPorts[0];
    record->ports = kPorts;
    record->create.plain = colecoCreate;
}

NKMOD_INSTANCE* colecoCreate(NKMOD_MACHINE* owner, uint32_t) {
    auto* m = static_cast<ColecoMachine*>(host->memAllocZero(sizeof(ColecoMachine)));
    if (!m) return nullptr;
    m->owner = owner;
    m->instance.release = colecoRelease;
    m->instance.control = colecoControl;
    m->poll.priority = 127;
    m->poll.callback = pollControllers;
    m->menuRom = m->menuPort1 = m->menuPort2 = host->nullMenu();
    m->extLink = host->nullPin();
    host->pinInit(&m->scl, NKPIN_ALWAYS, nullptr, 1);
    host->pinInit(&m->sda, NKPIN_ALWAYS, nullptr, 1);
    m->masterScl = m->masterSda = 1;
    installBus(&m->buses[COLECO_BUS_MEM], memRead, memWrite8);
    installBus(&m->buses[COLECO_BUS_IO], ioRead, ioWrite8);
    m->directChanges = host->busDirectChanges ? host->busDirectChanges() : &m->ownChanges;
    m->direct = NKMOD_BUSDIRECT{memMap, m->directChanges};
    m->vdp = m->psg = m->ay = host->nullAddressBus();
    m->input = host->nullInput();
    m->port1Type = m->port2Type = COLECO_PAD_JOYSTICK;
    m->port1Keypad = m->port1Joystick = m->port2Keypad = m->port2Joystick = 0x7F;
    m->sgmEnabled = 1;
    m->noBios[0] = 0xF3; // DI
    m->noBios[1] = 0x76; // HALT
    memset(m->rom, 0xFF, sizeof m->rom);
    memset(m->cartRam, 0xFF, sizeof m->cartRam);
    memset(m->sgmRam, 0xFF, sizeof m->sgmRam);
    m->romSize = 0x8000;
    m->romMask = 0x7FFF;
    setEeprom(m);
    resetBoard(m);
    rebuildMap(m);
    return &m->instance;
}

}  // namespace platform
