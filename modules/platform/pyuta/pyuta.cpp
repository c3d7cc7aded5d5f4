// The "pyuta" kind: module-info record, creation, the memory layouts, the
// cassette controls and interrupt, the key lines, the BIOS files and
// cartridge loads.
#include "pyuta.h"

#include <string.h>

#include "messages.h"
#include "nkmodutil.h"
#include "platformcommon.h"

namespace platform {

// Each line reads 1 while either of its input bits is set: the keyboard in
// bits 12-67, the joysticks' directions and buttons in 0-5 and 6-11.
const uint8_t kPyutaKeyBits[kPyutaKeyLines][2] = {
    {54, 255}, {53, 255}, {42, 255}, {41, 255}, {30, 255}, {29, 255}, {17, 255},  {16, 255},  // 0-7
    {56, 255}, {55, 255}, {44, 255}, {43, 255}, {32, 255}, {31, 255}, {19, 255},  {18, 255},  // 8-15
    {58, 255}, {57, 255}, {46, 255}, {45, 255}, {34, 255}, {33, 255}, {21, 255},  {20, 255},  // 16-23
    {59, 255}, {48, 255}, {47, 255}, {36, 255}, {35, 255}, {24, 255}, {23, 255},  {22, 255},  // 24-31
    {61, 3},   {60, 0},   {50, 2},   {49, 1},   {38, 5},   {37, 4},   {26, 255},  {25, 255},  // 32-39
    {63, 9},   {62, 6},   {52, 8},   {51, 7},   {39, 11},  {27, 10},  {255, 255}, {255, 255}, // 40-47
    {66, 255}, {67, 255}, {255, 255}, {40, 255}, {28, 255}, {65, 255}, {64, 255}, {255, 255}, // 48-55
    {255, 255}, {255, 255}, {255, 255}, {255, 255}, {15, 255}, {14, 255}, {13, 255}, {12, 255}, // 56-63
};

namespace {

constexpr uint32_t kVersion = 10; // 0.10

const NKMOD_PORT kPorts[] = {
    {u"bios.tp1000", NKPORT_CONTROL, 0, NKCTRL_SETSTRING | 0, 0},
    {u"bios.tp2001", NKPORT_CONTROL, 0, NKCTRL_SETSTRING | 1, 0},
    {u"download", NKPORT_CONTROL, 0, NKCTRL_DOWNLOAD | 0, 0},
    {u"CMTIN", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, 0, 0},
    {u"CMTOUT", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 1, 0},
    {u"/INT4", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 2, 0},
    {u"addressbus", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, PYUTA_BUS_MEMORY, 0},
    {u"cru", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, PYUTA_BUS_CRU, 0},
    {u"input", NKPORT_INPUT, NKPORT_SET, 0, 0},
    // The reader of the cartridge slot's files (NKCTRL_PARSEFILE, then
    // NKCTRL_GETDATA): a raw image, or the first .bin or .rom member of a
    // ZIP archive.
    {u"parse", NKPORT_CONTROL, 0, NKCTRL_PARSEFILE | 0, 0},
};
static_assert(sizeof kPorts / sizeof kPorts[0] == 10, "pyuta has 10 ports");

PyutaMachine* fromBus(NKMOD_ADDRESSBUS* bus, uint32_t index) {
    return reinterpret_cast<PyutaMachine*>(reinterpret_cast<char*>(bus) - offsetof(PyutaMachine, buses) -
                                           index * sizeof(NKMOD_ADDRESSBUS));
}

const NKMOD_LANGTABLE* strings(const PyutaMachine* m) { return m->owner ? m->owner->langTable : nullptr; }

void drive(NKMOD_PININPUT* link, int32_t level) { link->handler(link, level); }

// What the BIOS area holds without a BIOS: 0xFF, but for a reset vector
// (workspace 0xF000, the chip's own RAM; start 0x0004) and a jump to itself
// there.
void fillWaiting(uint8_t* bios) {
    memset(bios, 0xFF, kPyutaBiosBytes);
    const uint8_t vector[] = {0xF0, 0x00, 0x00, 0x04, 0x10, 0xFF};
    memcpy(bios, vector, sizeof vector);
}

// The memory bus: one reader per layout, chosen at a load.
uint32_t readSmall(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    const PyutaMachine* m = fromBus(bus, PYUTA_BUS_MEMORY);
    address &= 0xFFFF;
    if (address < 0x8000) return m->bios[address];
    if (address < 0xC000) return m->cartridge[address - 0x8000];
    return 0xFF;
}

uint32_t readLarge(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    const PyutaMachine* m = fromBus(bus, PYUTA_BUS_MEMORY);
    address &= 0xFFFF;
    if (address < 0x4000) return m->bios[address];
    if (address < 0xC000) return m->cartridge[address - 0x4000];
    return 0xFF;
}

void memoryWrite8(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t) {
    PyutaMachine* m = fromBus(bus, PYUTA_BUS_MEMORY);
    switch (address & 0xFFFF) {
    case 0xEE00:
        drive(m->cmtOutLink, 1);
        break;
    case 0xEE20:
        drive(m->cmtOutLink, 0);
        break;
    case 0xEE40:
        if (m->cmtMode != 2) {
            m->cmtMode = 2;
            if (m->cmtLevel == 0) drive(m->int4Link, 0);
        }
        break;
    case 0xEE60:
        if (m->cmtMode != 1) {
            m->cmtMode = 1;
            drive(m->int4Link, 1);
        }
        break;
    case 0xEE80:
    case 0xEEA0:
        drive(m->cmtOutLink, -1);
        break;
    default:
        break;
    }
}

// The ROM below 0xC000 is plain memory to read; writes always take the bus.
void memoryMap(NKMOD_BUSDIRECT* direct, uint32_t address, NKMOD_BUSPAGE* out) {
    PyutaMachine* m = blockOf<PyutaMachine>(direct, offsetof(PyutaMachine, direct));
    *out = NKMOD_BUSPAGE{nullptr, nullptr, 0};
    address &= 0xFFFF;
    const uint32_t biosEnd = m->large ? 0x4000 : 0x8000;
    if (address < biosEnd) {
        out->read = m->bios + address;
        out->length = biosEnd - address;
    } else if (address < 0xC000) {
        out->read = m->cartridge + (address - biosEnd);
        out->length = 0xC000 - address;
    }
}

bool inputBit(const PyutaMachine* m, uint8_t bit) {
    return bit != kPyutaNoKey && ((m->input->bits[bit >> 5] >> (bit & 31)) & 1);
}

uint32_t cruRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    const PyutaMachine* m = fromBus(bus, PYUTA_BUS_CRU);
    address &= 0xFFFF;
    if (address == 0xED00) return m->cmtLevel == 0 ? 1 : 0;
    if (address >= 0xEC00 && address < 0xEC80) {
        const uint8_t* bits = kPyutaKeyBits[(address - 0xEC00) >> 1];
        return inputBit(m, bits[0]) || inputBit(m, bits[1]) ? 1 : 0;
    }
    return 0;
}

void ignoreWrite(NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {}

void cmtChanged(NKMOD_PIN* pin, int32_t level) {
    PyutaMachine* m = blockOf<PyutaMachine>(pin, offsetof(PyutaMachine, cmtIn));
    m->cmtLevel = level;
    drive(m->int4Link, ((m->cmtMode & 1) || level != 0) ? 1 : 0);
}

void setLayout(PyutaMachine* m, bool large) {
    m->large = large ? 1 : 0;
    m->buses[PYUTA_BUS_MEMORY].read = large ? readLarge : readSmall;
    ++*m->directChanges;
}

// A ROM file of exactly its size; otherwise the area reads 0xFF (the BIOS:
// the waiting vector) and the path is logged.
bool loadRom(PyutaMachine* m, const char16_t* path, uint8_t* into, uint32_t bytes) {
    if (!path || !path[0]) return false;
    NKMOD_FILESTAT stat{};
    if (host->fileStat(path, &stat) == 0 && !(stat.flags & NKFILE_DIRECTORY) && stat.size == bytes &&
        host->readFileInto(path, into, static_cast<int32_t>(bytes)) == 0) {
        return true;
    }
    host->logMessage(strings(m), kMsgNotRead, path);
    return false;
}

void loadBios(PyutaMachine* m, const char16_t* path) {
    m->biosLoaded = loadRom(m, path, m->bios, kPyutaBiosBytes) ? 1 : 0;
    if (!m->biosLoaded) fillWaiting(m->bios);
    ++*m->directChanges;
}

void loadBios2(PyutaMachine* m, const char16_t* path) {
    if (!loadRom(m, path, m->bios2, kPyutaBios2Bytes)) memset(m->bios2, 0xFF, sizeof m->bios2);
}

int32_t download(PyutaMachine* m, const NKMOD_PROGRAM* program) {
    if (!program || (program->size != 0 && !program->data)) return NKRESULT_BADARG;
    const char16_t* path = program->path ? program->path : u"";
    if (!m->biosLoaded) {
        host->logMessage(strings(m), kMsgPyutaNoBios);
        return NKRESULT_BADARG;
    }
    if (program->size == 0) {
        host->logMessage(strings(m), kMsgNotRead, path);
        return NKRESULT_BADARG;
    }
    if (program->size > kPyutaCartridgeBytes) {
        host->logMessage(strings(m), kMsgPyutaCartridgeTooLarge, path, static_cast<int32_t>(program->size));
        return NKRESULT_BADARG;
    }
    memcpy(m->cartridge, program->data, program->size);
    memset(m->cartridge + program->size, 0xFF, kPyutaCartridgeBytes - program->size);
    m->cartridgeSize = program->size;
    host->logMessage(strings(m), kMsgRomFromFile, static_cast<int32_t>(program->size));
    setLayout(m, program->size > 0x4000);
    return NKRESULT_OK;
}

template <typename T>
int32_t keep(T** field, void* inout) {
    if (!inout) return NKRESULT_BADARG;
    *field = static_cast<T*>(inout);
    return NKRESULT_OK;
}

int32_t pyutaControl(NKMOD_INSTANCE* instance, uint32_t code, uint64_t, void* inout) {
    PyutaMachine* m = pyutaFromInstance(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (NKCTRL_CODE(code) << 16) {
    case NKCTRL_BUILDCOMPLETE:
        if (!m->biosLoaded) host->logMessage(strings(m), kMsgPyutaNoBios);
        return NKRESULT_OK;
    case NKCTRL_RESET:
        m->cmtLevel = 1;
        m->cmtMode = 3;
        drive(m->int4Link, 0);
        drive(m->cmtOutLink, -1);
        return NKRESULT_OK;
    case NKCTRL_SETSTRING:
        if (sub == 0) {
            loadBios(m, static_cast<const char16_t*>(inout));
            return NKRESULT_OK;
        }
        if (sub == 1) {
            loadBios2(m, static_cast<const char16_t*>(inout));
            return NKRESULT_OK;
        }
        break;
    case NKCTRL_DOWNLOAD:
        if (sub != 0) break;
        return download(m, static_cast<const NKMOD_PROGRAM*>(inout));
    case NKCTRL_GETPIN:
        if (sub == 0) return nkmod::handOut(inout, &m->cmtIn.input);
        break;
    case NKCTRL_SETPIN:
        if (sub == 1) return keep(&m->cmtOutLink, inout);
        if (sub == 2) return keep(&m->int4Link, inout);
        break;
    case NKCTRL_GETADDRESSBUS:
        if (sub >= PYUTA_BUSES) break;
        return nkmod::handOut(inout, &m->buses[sub]);
    case NKCTRL_GETBUSDIRECT:
        if (sub != PYUTA_BUS_MEMORY) break;
        return nkmod::handOut(inout, &m->direct);
    case NKCTRL_SETINPUT:
        return keep(&m->input, inout);
    case NKCTRL_PARSEFILE:
        if (sub != 0) break;
        return cartFileRead(&m->parsed, static_cast<const NKMOD_LOADREQUEST*>(inout), u"bin;rom", strings(m),
                            kMsgPyutaCartridgeTooLarge);
    case NKCTRL_GETDATA:
        return cartFileGetData(&m->parsed, static_cast<NKMOD_PROGRAM*>(inout));
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

void pyutaRelease(NKMOD_INSTANCE* instance) {
    if (!instance) return;
    cartFileFree(&pyutaFromInstance(instance)->parsed);
    releaseInstanceBlock(instance);
}

}  // namespace

void pyutaInit(NKMOD_INFO* record) {
    record->name = u"pyuta";
    record->version = kVersion;
    record->category = NKMOD_CATEGORY_PLAIN;
    record->portCount = sizeof kPorts / sizeof kPorts[0];
    record->ports = kPorts;
    record->create.plain = pyutaCreate;
}

NKMOD_INSTANCE* pyutaCreate(NKMOD_MACHINE* owner, uint32_t) {
    auto* m = static_cast<PyutaMachine*>(host->memAllocZero(sizeof(PyutaMachine)));
    if (!m) return nullptr;
    m->owner = owner;
    m->instance.release = pyutaRelease;
    m->instance.control = pyutaControl;
    host->pinInit(&m->cmtIn, NKPIN_CHANGE, cmtChanged, 1);
    m->cmtLevel = 1;
    m->cmtMode = 3;
    m->cmtOutLink = m->int4Link = host->nullPin();
    NKMOD_ADDRESSBUS* memory = &m->buses[PYUTA_BUS_MEMORY];
    memory->read = readSmall;
    memory->write8 = memoryWrite8;
    memory->write16 = host->busWrite16Default;
    memory->write32 = host->busWrite32Default;
    NKMOD_ADDRESSBUS* cru = &m->buses[PYUTA_BUS_CRU];
    cru->read = cruRead;
    cru->write8 = ignoreWrite;
    cru->write16 = host->busWrite16Default;
    cru->write32 = host->busWrite32Default;
    m->directChanges = host->busDirectChanges ? host->busDirectChanges() : &m->ownChanges;
    m->direct = NKMOD_BUSDIRECT{memoryMap, m->directChanges};
    m->input = host->nullInput();
    fillWaiting(m->bios);
    memset(m->bios2, 0xFF, sizeof m->bios2);
    memset(m->cartridge, 0xFF, sizeof m->cartridge);
    return &m->instance;
}

}  // namespace platform
