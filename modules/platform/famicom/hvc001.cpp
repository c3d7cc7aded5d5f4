// The "hvc-001" kind: module-info record, creation, control codes, the buses
// it offers, its memory view, image loading and the battery save.
//
// Menu commands and file loads reach the console on the UI thread while the
// front end holds the machine paused; nothing here assumes the machine thread
// for them.
#include <string.h>

#include "asm6502.h"
#include "basic.h"
#include "hvc001.h"
#include "messages.h"

namespace platform {

namespace {

constexpr uint32_t kVersion = 0x0000000A; // 0.10

const NKMOD_PORT kPorts[] = {
    {u"rp2a03", NKPORT_MODULE, 0, 0, 0},
    {u"menu_disk", NKPORT_MENU, NKPORT_PROPSET | 0, 0, 0},
    {u"menu_basic", NKPORT_MENU, NKPORT_PROPSET | 6, 1, 0},
    {u"image", NKPORT_CONTROL, 0, NKCTRL_STATESAVE | 0, 0},
    {u"file.diskbios", NKPORT_CONTROL, 0, NKCTRL_SETSTRING | 0, 0},
    {u"file.database", NKPORT_CONTROL, 0, NKCTRL_SETSTRING | 1, 0},
    {u"download", NKPORT_CONTROL, 0, NKCTRL_DOWNLOAD | 0, 0},
    {u"parse", NKPORT_CONTROL, 0, NKCTRL_PARSEFILE | 0, 0},
    {u"asm", NKPORT_CONTROL, 0, NKCTRL_PARSEFILE | 0, 0},
    {u"/INT", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 0, 0},
    {u"cpu.addressbus", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A8 | NKPORT_W8, 0, 0},
    {u"bank", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A8 | NKPORT_W8, 1, 0},
    {u"ext0", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, HVC_BUS_EXT0, 0},
    {u"ext1", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, HVC_BUS_EXT1, 0},
    {u"prg", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, HVC_BUS_PRG, 0},
    {u"ppu", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, HVC_BUS_PPU, 0},
    {u"sound", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, HVC_BUS_SOUND, 0},
    {u"dppu", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16, HVC_BUS_DPPU, 0},
    {u"memoryctrl", NKPORT_MEMORYCTRL, 0, 0, 0},
    {u"RP2C33.clock", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 1, 0},
    {u"RP2C33.addressbus", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A8 | NKPORT_W8, 8, 0},
    {u"RP2C33.sound", NKPORT_WAVESRC, NKPORT_SET, 0, 0},
    {u"MMC5.clock", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 2, 0},
    {u"MMC5.addressbus", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A8 | NKPORT_W8, 9, 0},
    {u"MMC5.sound", NKPORT_WAVESRC, NKPORT_SET, 1, 0},
    {u"SUNSOFT5B.clock", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 3, 0},
    {u"SUNSOFT5B.addressbus", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A8 | NKPORT_W8, 10, 0},
    {u"SUNSOFT5B.sound", NKPORT_WAVESRC, NKPORT_SET, 2, 0},
    {u"namco163.clock", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 4, 0},
    {u"namco163.addressbus", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A8 | NKPORT_W8, 11, 0},
    {u"namco163.sound", NKPORT_WAVESRC, NKPORT_SET, 3, 0},
    {u"VRC6.clock", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 5, 0},
    {u"VRC6.addressbus", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A8 | NKPORT_W8, 12, 0},
    {u"VRC6.sound", NKPORT_WAVESRC, NKPORT_SET, 4, 0},
    {u"VRC7.clock", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 6, 0},
    {u"VRC7.addressbus", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A8 | NKPORT_W8, 13, 0},
    {u"VRC7.sound", NKPORT_WAVESRC, NKPORT_SET, 5, 0},
    {u"uPD7756C.filename", NKPORT_PROPERTY, NKPORT_PROPSET | NKPROP_TEXT, 0, 0},
    {u"uPD7756C.ST", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 7, 0},
    {u"uPD7756C.I", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A8 | NKPORT_W8, 14, 0},
    {u"uPD7756C.sound", NKPORT_WAVESRC, NKPORT_SET, 6, 0},
    {u"ppusync", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A8 | NKPORT_W8, 15, 0},
};
static_assert(sizeof kPorts / sizeof kPorts[0] == 42, "hvc-001 has 42 ports");

// Menu commands of "menu_basic" (its first item is number 6).
constexpr uint64_t kCommandBasicImport = 7;
constexpr uint64_t kCommandBasicExport = 8;
// Items of "menu_disk": 1 no disk, 2-5 sides 1-4.
constexpr uint32_t kDiskSides = 4;

const NKMOD_MEMSPACE kMemorySpaces[] = {
    {u"memory", 0, 0x0000, 0x3FFF, 0},
};

HvcConsole* fromMemoryCtrl(NKMOD_MEMORYCTRL* m) {
    return blockOf<HvcConsole>(m, offsetof(HvcConsole, memoryCtrl));
}

// ---------------------------------------------------------------------------
// The buses: one table look-up per access
// ---------------------------------------------------------------------------

uint32_t prgRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    const HvcConsole* c = hvcFromBus(bus, HVC_BUS_PRG);
    return famicomPageRead(c->prgPages[(address >> 13) & 3], address & 0x1FFF);
}

// Reads of the PRG pages have no side effect while the console's own read
// handler serves them, so the CPU may take them in place; writes always go
// through the bus, where the mappers keep their registers.
void prgMap(NKMOD_BUSDIRECT* direct, uint32_t address, NKMOD_BUSPAGE* out) {
    HvcConsole* c = blockOf<HvcConsole>(direct, offsetof(HvcConsole, prgDirect));
    *out = NKMOD_BUSPAGE{nullptr, nullptr, 0};
    if (hvcBus(c, HVC_BUS_PRG)->read != prgRead) return;
    const MemoryPage& p = c->prgPages[(address >> 13) & 3];
    if (!(p.flags & PAGE_READ) || !p.page) return;
    const uint32_t offset = address & 0x1FFF;
    out->read = p.page + offset;
    out->length = 0x2000 - offset;
}

void prgWrite8(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    const HvcConsole* c = hvcFromBus(bus, HVC_BUS_PRG);
    famicomPageWrite(c->prgPages[(address >> 13) & 3], address & 0x1FFF, static_cast<uint8_t>(value));
}

uint32_t ppuRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    const HvcConsole* c = hvcFromBus(bus, HVC_BUS_PPU);
    return famicomPageRead(c->ppuPages[(address >> 10) & 15], address & 0x3FF);
}

void ppuWrite8(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    const HvcConsole* c = hvcFromBus(bus, HVC_BUS_PPU);
    famicomPageWrite(c->ppuPages[(address >> 10) & 15], address & 0x3FF, static_cast<uint8_t>(value));
}

// The picture chip reads in place what the console's own read handler would
// answer from a readable page; a board with a handler of its own watches
// the reads and gets every one, but for a board that watches A12 alone (its
// handler answers the pages as the console's does, and the chip brings it
// every read that changes A12 through the bus, all it acts on) and the
// pattern tables of a board that needs none of their reads for now.
void ppuMap(NKMOD_BUSDIRECT* direct, uint32_t address, NKMOD_BUSPAGE* out) {
    HvcConsole* c = blockOf<HvcConsole>(direct, offsetof(HvcConsole, ppuDirect));
    *out = NKMOD_BUSPAGE{nullptr, nullptr, 0};
    const bool patterns = (address & 0x3FFF) < 0x2000 && c->ppuPatternsInPlace;
    if (hvcBus(c, HVC_BUS_PPU)->read != ppuRead && c->ppuWatch != HVC_WATCH_A12 && !patterns) return;
    const MemoryPage& p = c->ppuPages[(address >> 10) & 15];
    if (!(p.flags & PAGE_READ) || !p.page) return;
    const uint32_t offset = address & 0x3FF;
    out->read = p.page + offset;
    out->length = 0x400 - offset;
}

// The viewer's reads: the page's byte whatever its flags.
uint32_t dppuRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    const HvcConsole* c = hvcFromBus(bus, HVC_BUS_DPPU);
    const MemoryPage& p = c->ppuPages[(address >> 10) & 15];
    return p.page ? p.page[address & 0x3FF] : p.openBus;
}

// The CPU hands its sample as the address; without expansion sound it is
// the mix.
uint32_t soundRead(NKMOD_ADDRESSBUS*, uint32_t address) { return address; }

void installBus(NKMOD_ADDRESSBUS* bus, NKMOD_BUSREADFN read, NKMOD_BUSWRITEFN write8) {
    bus->read = read;
    bus->write8 = write8;
    bus->write16 = host->busWrite16Default;
    bus->write32 = host->busWrite32Default;
}

// ---------------------------------------------------------------------------
// Memory view: the picture chip's address space through "ppu"
// ---------------------------------------------------------------------------

uint32_t getMemorySpaces(NKMOD_MEMORYCTRL*, const NKMOD_MEMSPACE** out) {
    *out = kMemorySpaces;
    return 1;
}

int32_t memoryReserved1(NKMOD_MEMORYCTRL*) { return NKRESULT_BADARG; }

// The debugger reads as the viewer does, through "dppu": looking at the
// pattern tables moves no latch or counter of the cartridge's. A write goes
// into the page as the CPU's would through the picture unit, unseen by the
// board's watchers for the same reason.
uint32_t readMemory(NKMOD_MEMORYCTRL* m, uint32_t address) {
    NKMOD_ADDRESSBUS* dppu = hvcBus(fromMemoryCtrl(m), HVC_BUS_DPPU);
    return dppu->read(dppu, address & 0x3FFF) & 0xFF;
}

int32_t writeMemory(NKMOD_MEMORYCTRL* m, uint32_t address, uint32_t value) {
    HvcConsole* c = fromMemoryCtrl(m);
    hvcPpuPagesMoving(c);
    famicomPageWrite(c->ppuPages[(address >> 10) & 15], address & 0x3FF, static_cast<uint8_t>(value));
    return NKRESULT_OK;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

void freeAssembly(HvcConsole* c) {
    nkasm::asm6502Free(static_cast<nkasm::AsmContext*>(c->asmResult));
    c->asmResult = nullptr;
}

// A 6502 source: the console's assembler makes a cartridge of it. A source
// that does not assemble leaves the previous result (and the debug
// information the machine may hold of it) as it was.
int32_t parseSource(HvcConsole* c, const NKMOD_LOADREQUEST* request) {
    nkasm::AsmContext* assembly = nullptr;
    const int32_t answer = nkasm::asm6502Assemble(c->owner ? c->owner->langTable : nullptr, request, &assembly);
    if (answer < 0) return answer == nkasm::kNoMemory ? NKRESULT_NOMEMORY : NKRESULT_FAILED;
    cartFileFree(&c->parsed);
    freeAssembly(c);
    c->asmResult = assembly;
    return NKRESULT_OK;
}

// The file slot's reader: an assembler source (extension "asm"), an image
// file, or the first image inside a ZIP archive, kept until the next parse
// for NKCTRL_GETDATA.
int32_t parseFile(HvcConsole* c, const NKMOD_LOADREQUEST* request) {
    if (!request || !request->path) return NKRESULT_BADARG;
    if (sameTextNoCase(host->fileExtension(request->path), u"asm")) return parseSource(c, request);
    const int32_t result = cartFileRead(&c->parsed, request, u"nes;fds", c->owner ? c->owner->langTable : nullptr,
                                        kMsgCartridgeOverSlot);
    if (result != NKRESULT_OK) return result;
    // The image replaces an assembly (the host has let go of its debug
    // information once this parse succeeds).
    freeAssembly(c);
    return NKRESULT_OK;
}

int32_t getData(HvcConsole* c, NKMOD_PROGRAM* program) {
    if (!program) return NKRESULT_BADARG;
    if (const auto* assembly = static_cast<nkasm::AsmContext*>(c->asmResult)) {
        // The cartridge: the iNES header, then the banks.
        auto* ctx = const_cast<nkasm::AsmContext*>(assembly);
        program->flags = NKPROGRAM_DEBUGSTEP;
        program->version = 1;
        program->path = nkasm::asmSourcePath(ctx);
        program->name = host->fileNamePart(program->path);
        program->extension = host->fileExtension(program->path);
        program->data = const_cast<uint8_t*>(nkasm::asm6502Cartridge(ctx));
        program->size = nkasm::asm6502ImageSize(ctx) + 16;
        program->debugInfo = nkasm::asmDebugInfo(ctx);
        return NKRESULT_OK;
    }
    return cartFileGetData(&c->parsed, program);
}

// Disk BIOS: the first 8 KB of the file, or zeros.
void loadDiskBios(HvcConsole* c, const char16_t* path) {
    memset(c->diskBios, 0, sizeof c->diskBios);
    c->diskBiosLoaded = 0;
    // No path names no BIOS: nothing to report.
    if (!path || !path[0]) return;
    NKMOD_FILE file = nullptr;
    bool read = false;
    if (host->fileOpen(&file, path, NKFILE_OPEN_EXISTING | NKFILE_READ) == 0) {
        read = host->fileRead(file, c->diskBios, sizeof c->diskBios) == 0;
        host->fileClose(file);
    }
    c->diskBiosLoaded = read ? 1 : 0;
    if (!read) {
        memset(c->diskBios, 0, sizeof c->diskBios);
        host->logMessage(c->owner ? c->owner->langTable : nullptr, kMsgDiskBiosMissing, path);
    }
}

// ---------------------------------------------------------------------------
// Image load, battery save, menus, reset
// ---------------------------------------------------------------------------

int32_t download(HvcConsole* c, const NKMOD_PROGRAM* program) {
    if (!program || (program->size != 0 && !program->data)) return NKRESULT_BADARG;
    // Anything but an iNES image of at least a header is a disk.
    const bool disk = program->size >= 16 && memcmp(program->data, "NES\x1A", 4) != 0;
    CartImage image{};
    DiskImage diskImage{};
    const int32_t checked = disk ? checkDisk(c, program->path, program->data, program->size, &diskImage)
                                 : checkCartridge(c, program->path, program->data, program->size, &image);
    if (checked != NKRESULT_OK) return checked;

    copyText(c->imagePath, kPathUnits, program->path);
    const char16_t* extension = host->fileExtension(program->path);
    c->imageOrigin = sameTextNoCase(extension, u"zip")   ? HVC_ORIGIN_ZIP
                     : sameTextNoCase(extension, u"asm") ? HVC_ORIGIN_ASM
                                                         : 0;
    if (disk) c->imageOrigin |= HVC_ORIGIN_DISK;
    c->menuDisk->setEnabled(c->menuDisk, 0, 0);
    c->menuBasic->setEnabled(c->menuBasic, 0, 0);
    // A cartridge leaves no disk in the drive, and no side to choose.
    for (uint32_t item = 1; item <= kDiskSides + 1; ++item) {
        c->menuDisk->setChecked(c->menuDisk, item, 0);
        if (!disk) c->menuDisk->setEnabled(c->menuDisk, item, 0);
    }
    c->diskSide = 0;
    c->diskSides = 0;

    memset(c->prgRam, 0, sizeof c->prgRam);
    memset(c->mapperState, 0, sizeof c->mapperState);
    if (c->clock) c->clock->cancel(c->clock, &c->mapperEvent);
    c->mapperEvent.priority = 0;
    c->saveHeld = 0;
    hvcPpuPagesMoving(c);
    c->ppuWatch = 0;
    c->ppuPatternsInPlace = 0;
    hvcInstallDefaultBuses(c);

    if (disk) {
        loadDisk(c, diskImage);
    } else {
        loadCartridge(c, image);
    }

    c->mapperInit = nesMapperInit(c->mapperNumber);
    if (c->mapperInit) {
        c->mapperInit(c, NES_MAPPER_LOAD);
    } else {
        // The image runs on the console's plain wiring: whoever loads it must
        // learn why its picture is likely garbage.
        host->logMessage(c->owner ? c->owner->langTable : nullptr, kMsgUnknownMapper, c->imagePath,
                         static_cast<int32_t>(c->mapperNumber));
    }
    hvcTellPpuWatch(c);
    return NKRESULT_OK;
}

bool hasBattery(const HvcConsole* c) { return (c->header[6] & INES_BATTERY) != 0 && c->prgRamSize != 0; }

// The battery RAM as the save record. A RAM that never held data has none;
// once it held a save, zeros are a save too (the game erased it), so that the
// old file is replaced instead of coming back at the next load.
int32_t backupState(HvcConsole* c, uint64_t capacity, void* buffer) {
    if (c->imageOrigin & HVC_ORIGIN_DISK) return backupDisk(c, capacity, buffer);
    if (!hasBattery(c)) return 0;
    const uint32_t size = c->prgRamSize > sizeof c->prgRam ? static_cast<uint32_t>(sizeof c->prgRam) : c->prgRamSize;
    if (!c->saveHeld) {
        for (uint32_t k = 0; k < size; ++k) {
            if (c->prgRam[k]) {
                c->saveHeld = 1;
                break;
            }
        }
        if (!c->saveHeld) return 0;
    }
    if (buffer && capacity >= size) memcpy(buffer, c->prgRam, size);
    return static_cast<int32_t>(size);
}

int32_t restoreState(HvcConsole* c, uint64_t length, const void* data) {
    if (c->imageOrigin & HVC_ORIGIN_DISK) return restoreDisk(c, length, data);
    if (!hasBattery(c) || !data || length != c->prgRamSize || length > sizeof c->prgRam) return NKRESULT_FAILED;
    memcpy(c->prgRam, data, static_cast<size_t>(length));
    c->saveHeld = 1;
    return NKRESULT_OK;
}

int32_t selectDiskSide(HvcConsole* c, uint64_t command) {
    // Only the items "no disk" and the four sides name a side.
    if (command < 1 || command > kDiskSides + 1) return NKRESULT_BADARG;
    const uint32_t side = static_cast<uint32_t>(command - 1);
    // A side the disk does not have would show the drive what an earlier
    // disk left in the track area.
    if (side > c->diskSides) return NKRESULT_BADARG;
    if (side == c->diskSide) return NKRESULT_OK;
    c->menuDisk->setChecked(c->menuDisk, c->diskSide + 1u, 0);
    c->diskSide = static_cast<uint8_t>(side);
    c->menuDisk->setChecked(c->menuDisk, side + 1, 1);
    if (c->mapperInit) c->mapperInit(c, NES_MAPPER_DISKSIDE + side);
    return NKRESULT_OK;
}

void reset(HvcConsole* c, uint64_t cold) {
    if (cold) memset(c->ciram, 0xFF, 2 * kNametableBytes);
    if (c->mapperInit) c->mapperInit(c, NES_MAPPER_RESET);
    // A board's reset may forget the A12 it saw last: the picture unit
    // learns again from the next pattern address what the board sees.
    hvcTellPpuWatch(c);
}

template <typename T>
int32_t keep(T** field, void* inout) {
    if (!inout) return NKRESULT_BADARG;
    *field = static_cast<T*>(inout);
    return NKRESULT_OK;
}

int32_t hvcControl(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    HvcConsole* c = hvcFromInstance(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (NKCTRL_CODE(code) << 16) {
    case NKCTRL_RESETIO:
        hvcDriveInt(c, 1);
        return NKRESULT_OK;
    case NKCTRL_RESET:
        reset(c, arg);
        return NKRESULT_OK;
    case NKCTRL_SETSTRING:
        if (sub == 0) {
            loadDiskBios(c, static_cast<const char16_t*>(inout));
            return NKRESULT_OK;
        }
        if (sub == 1) {
            const auto* path = static_cast<const char16_t*>(inout);
            // No path names no database.
            if (path && path[0]) {
                loadCartDatabase(c, path);
            } else {
                freeCartDatabase(&c->db);
            }
            return NKRESULT_OK;
        }
        break;
    case NKCTRL_DOWNLOAD:
        if (sub == 0) return download(c, static_cast<const NKMOD_PROGRAM*>(inout));
        break;
    case NKCTRL_PARSEFILE:
        if (sub == 0) return parseFile(c, static_cast<const NKMOD_LOADREQUEST*>(inout));
        break;
    case NKCTRL_GETDATA:
        return getData(c, static_cast<NKMOD_PROGRAM*>(inout));
    case NKCTRL_BACKUPSTATE:
        if (sub == 0) return backupState(c, arg, inout);
        break;
    case NKCTRL_RESTORESTATE:
        if (sub == 0) return restoreState(c, arg, inout);
        break;
    case NKCTRL_SETMODULE:
        if (sub == 0) return keep(&c->cpuModule, inout);
        break;
    case NKCTRL_SETPROPERTY:
        if (sub == 0) return keep(&c->speech.filename, inout);
        break;
    case NKCTRL_SETMENU:
        if (sub > 1 || !inout) break;
        {
            NKMOD_MENU* menu = static_cast<NKMOD_MENU*>(inout);
            (sub == 0 ? c->menuDisk : c->menuBasic) = menu;
            menu->setEnabled(menu, 0, 0);
        }
        return NKRESULT_OK;
    case NKCTRL_SELECTMENU:
        // The BASIC text tools: the file slot hands the chosen path.
        if (arg == kCommandBasicImport) return basicImport(c, static_cast<const char16_t*>(inout));
        if (arg == kCommandBasicExport) return basicExport(c, static_cast<const char16_t*>(inout));
        return selectDiskSide(c, arg);
    case NKCTRL_SETCLOCKGEN:
        c->clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        c->clockHz = c->clock ? c->clock->frequency : 0;
        return NKRESULT_OK;
    case NKCTRL_SETPIN:
        if (sub == 0) return keep(&c->intPin, inout);
        if (sub >= 1 && sub <= HVC_EXPANSIONS) return keep(&c->expansion[sub - 1].clock, inout);
        if (sub == 7) return keep(&c->speech.start, inout);
        break;
    case NKCTRL_GETADDRESSBUS:
        if (sub >= HVC_BUS_EXT0 && sub < HVC_BUS_SLOTS && inout) {
            *static_cast<NKMOD_ADDRESSBUS**>(inout) = hvcBus(c, sub);
            return NKRESULT_OK;
        }
        break;
    case NKCTRL_GETBUSDIRECT:
        if ((sub == HVC_BUS_PRG || sub == HVC_BUS_PPU) && inout && c->directChanges) {
            *static_cast<NKMOD_BUSDIRECT**>(inout) = sub == HVC_BUS_PRG ? &c->prgDirect : &c->ppuDirect;
            return NKRESULT_OK;
        }
        break;
    case NKCTRL_SETADDRESSBUS:
        if (sub == 0) return keep(&c->cpuBus, inout);
        if (sub == 1) return keep(&c->bankBus, inout);
        if (sub >= 8 && sub < 8 + HVC_EXPANSIONS) return keep(&c->expansion[sub - 8].bus, inout);
        if (sub == 14) return keep(&c->speech.bus, inout);
        if (sub == 15) {
            const int32_t kept = keep(&c->ppuSync, inout);
            if (kept == NKRESULT_OK) hvcTellPpuWatch(c);
            return kept;
        }
        break;
    case NKCTRL_GETMEMORYCTRL:
        if (!inout) return NKRESULT_BADARG;
        *static_cast<NKMOD_MEMORYCTRL**>(inout) = &c->memoryCtrl;
        return NKRESULT_OK;
    case NKCTRL_SETWAVESRC:
        if (sub < HVC_EXPANSIONS) return keep(&c->expansion[sub].sound, inout);
        if (sub == HVC_EXPANSIONS) return keep(&c->speech.sound, inout);
        break;
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

void hvcRelease(NKMOD_INSTANCE* instance) {
    HvcConsole* c = hvcFromInstance(instance);
    freeCartDatabase(&c->db);
    cartFileFree(&c->parsed);
    freeAssembly(c);
    releaseInstanceBlock(instance);
}

}  // namespace

uint32_t hvcPrgRamRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    const HvcConsole* c = hvcFromBus(bus, HVC_BUS_EXT1);
    return c->prgRam[address & c->prgRamMask & (kPrgRamBytes - 1)];
}

void hvcPrgRamWrite8(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    HvcConsole* c = hvcFromBus(bus, HVC_BUS_EXT1);
    c->prgRam[address & c->prgRamMask & (kPrgRamBytes - 1)] = static_cast<uint8_t>(value);
}

void hvcSetPrgRam8k(HvcConsole* c) {
    c->prgRamSize = 8192;
    c->prgRamMask = 8191;
    c->prgRamBanks = 1;
    c->prgRamBankMask = 0;
}

void hvcMapPrgRam(HvcConsole* c, bool readable, bool writable) {
    NKMOD_ADDRESSBUS* ext1 = hvcBus(c, HVC_BUS_EXT1);
    ext1->read = readable ? hvcPrgRamRead : host->busReadDefault;
    ext1->write8 = writable ? hvcPrgRamWrite8 : host->busWrite8Default;
}

uint32_t hvcUndrivenRead(NKMOD_ADDRESSBUS*, uint32_t) { return NKBUS_UNDRIVEN; }

void hvcInstallDefaultBuses(HvcConsole* c) {
    for (uint32_t k = HVC_BUS_EXT0; k < HVC_BUS_SLOTS; ++k) host->busSlotInit(&c->buses[k]);
    // Nothing on the console answers 0x4020-0x5FFF: the CPU reads its own
    // data bus there unless a board drives it.
    hvcBus(c, HVC_BUS_EXT0)->read = hvcUndrivenRead;
    installBus(hvcBus(c, HVC_BUS_PRG), prgRead, prgWrite8);
    hvcPrgPagesMoved(c);
    installBus(hvcBus(c, HVC_BUS_PPU), ppuRead, ppuWrite8);
    installBus(hvcBus(c, HVC_BUS_SOUND), soundRead, host->busWrite8Default);
    // A read-only bus: its writes stay the host's empty operations.
    hvcBus(c, HVC_BUS_DPPU)->read = dppuRead;
}

void hvcInit(NKMOD_INFO* record) {
    record->name = u"hvc-001";
    record->version = kVersion;
    record->category = NKMOD_CATEGORY_PLAIN;
    record->portCount = sizeof kPorts / sizeof kPorts[0];
    record->ports = kPorts;
    record->create.plain = hvcCreate;
}

NKMOD_INSTANCE* hvcCreate(NKMOD_MACHINE* owner, uint32_t) {
    auto* c = static_cast<HvcConsole*>(host->memAllocZero(sizeof(HvcConsole)));
    if (!c) return nullptr;
    c->owner = owner;
    c->instance.release = hvcRelease;
    c->instance.control = hvcControl;

    c->cpuModule = host->nullModule();
    c->menuDisk = host->nullMenu();
    c->menuBasic = host->nullMenu();
    c->cpuBus = host->nullAddressBus();
    c->bankBus = host->nullAddressBus();
    c->ppuSync = host->nullAddressBus();
    for (NKMOD_BUSSLOT& slot : c->buses) host->busSlotInit(&slot);
    c->directChanges = host->busDirectChanges ? host->busDirectChanges() : nullptr;
    c->prgDirect = NKMOD_BUSDIRECT{prgMap, c->directChanges};
    c->ppuDirect = NKMOD_BUSDIRECT{ppuMap, c->directChanges};
    hvcInstallDefaultBuses(c);
    c->memoryCtrl.getMemorySpaces = getMemorySpaces;
    c->memoryCtrl.reserved1 = memoryReserved1;
    c->memoryCtrl.readMemory = readMemory;
    c->memoryCtrl.writeMemory = writeMemory;
    c->intPin = host->nullPin();
    c->intLevel = 1;
    for (HvcExpansionLink& link : c->expansion) {
        link.clock = host->nullPin();
        link.bus = host->nullAddressBus();
        link.sound = host->nullWavesrc();
    }
    c->speech.filename = host->nullProperty();
    c->speech.start = host->nullPin();
    c->speech.bus = host->nullAddressBus();
    c->speech.sound = host->nullWavesrc();

    c->prgSize = 0x8000;
    c->prgMask = 0x7FFF;
    c->chrSize = 0x2000;
    c->chrMask = 0x1FFF;

    for (MemoryPage& p : c->prgPages) p.flags = kPageRom;
    setPrg32k(c, 0);
    for (uint32_t i = 0; i < 8; ++i) c->ppuPages[kChrPage0 + i].flags = kPageRom;
    setChr8k(c, 0);
    for (uint32_t i = 0; i < 8; ++i) c->ppuPages[kNtPage0 + i].flags = kPageRam;
    setMirroring(c, MIRROR_VERTICAL);
    return &c->instance;
}

}  // namespace platform
