// The "hvc-001" kind: the Famicom main unit without its CPU and picture chip.
// It owns the cartridge image, the console's memories and the page tables
// through which the CPU ("ext0", "ext1", "prg") and the picture chip ("ppu",
// "dppu") reach them, the cartridge database and the mapper of the loaded
// image, which works directly on this record (mappers/mapper.h). On
// "ppusync" it tells the picture chip what the board watches of its fetches
// and catches the chip up before a page of the picture memory moves, so the
// chip may hold back the fetches nobody else sees.
//
// Nothing of the console drives the CPU's data bus at 0x4020-0x5FFF: reads
// of "ext0" that no board answers say so (NKBUS_UNDRIVEN), and the CPU
// reads the last byte its bus carried. An image with a mapper number that
// no board covers loads on the console's plain wiring with a warning that
// names the number.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cartfile.h"
#include "dbtext.h"
#include "mappers/mapper.h"
#include "nkmod.h"
#include "pagetable.h"
#include "wavemath.h"

namespace platform {

constexpr uint32_t kPathUnits = 260;
constexpr uint32_t kDiskBiosBytes = 8192;
constexpr uint32_t kPrgAreaBytes = 1u << 20;
constexpr uint32_t kChrAreaBytes = 1u << 20;
constexpr uint32_t kChrRamBytes = 128u << 10;
constexpr uint32_t kPrgRamBytes = 64u << 10;
constexpr uint32_t kNametableBytes = 1024;
constexpr uint32_t kMapperStateBytes = 512u << 10;

// Bus slots by the value of their port.
enum : uint32_t {
    HVC_BUS_EXT0 = 2,  // CPU 0x4000-0x5FFF, addresses relative to 0x4000
    HVC_BUS_EXT1 = 3,  // CPU 0x6000-0x7FFF, relative to 0x6000
    HVC_BUS_PRG = 4,   // CPU 0x8000-0xFFFF, relative to 0x8000
    HVC_BUS_PPU = 5,   // PPU 0x0000-0x3FFF
    HVC_BUS_SOUND = 6, // write16: one CPU cycle; read(sample): the mixed sample
    HVC_BUS_DPPU = 7,  // side-effect-free PPU reads
    HVC_BUS_SLOTS = 8,
};

// Where the picture chip's 16 pages start in ppuPages.
constexpr uint32_t kChrPage0 = 0;
constexpr uint32_t kNtPage0 = 8;

// imageOrigin bits.
enum : uint16_t {
    HVC_ORIGIN_DISK = 0x0001,
    HVC_ORIGIN_ASM = 0x4000,
    HVC_ORIGIN_ZIP = 0x8000,
};

// Header byte 6.
enum : uint8_t {
    INES_VERTICAL = 0x01,
    INES_BATTERY = 0x02,
    INES_TRAINER = 0x04,
    INES_FOUR_SCREEN = 0x08,
};

// Cartridge-database flags acted on after a match.
enum : uint32_t {
    CARTDB_LIGHTGUN = 0x04,   // input device 3
    CARTDB_KEYBOARD = 0x08,   // input device 4
    CARTDB_EXPANSION5 = 0x10, // input device 5
    CARTDB_EXPANSION6 = 0x20, // input device 6
    CARTDB_BASIC = 0x1000,    // the BASIC text tools
};

// A line of the cartridge database: header bytes 4-15 for an image whose
// PRG and CHR data have the CRC.
struct CartDbRecord {
    CartDbRecord* next;
    NKMOD_TREENODE node;
    uint32_t crc;
    uint8_t header[12];
    uint32_t flags;
    char16_t title[kDbTitleUnits];
};

struct CartDb {
    NKMOD_TREE tree;
    CartDbRecord* records;
    uint32_t count;
};

// The links of an expansion chip that a mapper clocks, addresses and mixes.
struct HvcExpansionLink {
    NKMOD_PININPUT* clock;
    NKMOD_ADDRESSBUS* bus;
    NKMOD_WAVESRC* sound;
};

struct HvcSpeechLink {
    NKMOD_PROPERTY* filename;
    NKMOD_PININPUT* start;
    NKMOD_ADDRESSBUS* bus;
    NKMOD_WAVESRC* sound;
};

enum { HVC_RP2C33, HVC_MMC5, HVC_SUNSOFT5B, HVC_NAMCO163, HVC_VRC6, HVC_VRC7, HVC_EXPANSIONS };

struct HvcConsole {
    NKMOD_MACHINE* owner;
    NKMOD_INSTANCE instance;
    NKMOD_INSTANCE* cpuModule;
    NKMOD_MENU* menuDisk;
    NKMOD_MENU* menuBasic;
    NKMOD_EVENT mapperEvent;
    NKMOD_ADDRESSBUS* cpuBus;
    NKMOD_ADDRESSBUS* bankBus;
    // The picture unit's "sync": told what the board watches, and caught up
    // before a page of its memory moves.
    NKMOD_ADDRESSBUS* ppuSync;
    NKMOD_BUSSLOT buses[HVC_BUS_SLOTS];
    // The CPU reads the PRG pages in place through this; the host's counter
    // moves whenever the pages do (null with a host without direct access).
    NKMOD_BUSDIRECT prgDirect;
    // The picture chip's reads in place, the same way, for "ppu".
    NKMOD_BUSDIRECT ppuDirect;
    uint32_t* directChanges;
    NKMOD_MEMORYCTRL memoryCtrl;
    NKMOD_CLOCKGEN* clock;
    NKMOD_PININPUT* intPin;
    int32_t intLevel; // the level last driven on "/INT"
    uint32_t clockHz;
    char16_t imagePath[kPathUnits];
    uint16_t imageOrigin;

    // Pages: the hot part of the record.
    MemoryPage prgPages[4];   // CPU 0x8000-0xFFFF in 8 KB pages
    MemoryPage ppuPages[16];  // PPU 0x0000-0x1FFF (CHR, from kChrPage0), 0x2000-0x3FFF (nametables, from kNtPage0)

    uint8_t header[16]; // the working header
    uint32_t prgSize, prgMask;
    uint8_t prgBanks, prgBankMask;
    // 16 bits: 1 MB of CHR holds 1,024 banks of 1 KB.
    uint32_t chrSize, chrMask;
    uint16_t chrBanks, chrBankMask;
    uint32_t prgRamSize, prgRamMask;
    uint8_t prgRamBanks, prgRamBankMask;
    uint8_t nes2;
    uint16_t mapperNumber;
    uint8_t submapper;
    uint8_t diskSides;
    uint8_t diskSide;
    uint8_t diskBiosLoaded; // the BIOS file slot gave 8 KB
    // Set once the disks' changes went into a save (or came from one): a
    // disk changed back to as it was is then saved too, so the old save
    // does not come back.
    uint8_t diskSaveHeld;
    // Set once the battery RAM held a save (restored, or seen with data): an
    // erased save is then written as zeros instead of leaving the old file.
    uint8_t saveHeld;
    uint8_t ppuWatch; // HVC_WATCH_* bits the board declared at load
    // The board's read handler answers the pattern tables (0x0000-0x1FFF) as
    // their pages hold them and needs none of those reads: the picture unit
    // may read them in place.
    uint8_t ppuPatternsInPlace;
    NesMapperInit mapperInit;

    CartDb db;
    void* asmResult; // the 6502 assembler's last result (nkasm::AsmContext), or null
    CartFile parsed; // the image file the file slot's reader read last
    HvcExpansionLink expansion[HVC_EXPANSIONS];
    HvcSpeechLink speech;

    uint8_t ciram[4][kNametableBytes];
    uint8_t diskBios[kDiskBiosBytes];
    uint8_t prgRam[kPrgRamBytes];
    uint8_t chrRam[kChrRamBytes];
    uint8_t prgRom[kPrgAreaBytes];
    uint8_t chrMem[kChrAreaBytes];
    uint8_t mapperState[kMapperStateBytes];
};

inline HvcConsole* hvcFromInstance(NKMOD_INSTANCE* instance) {
    return reinterpret_cast<HvcConsole*>(reinterpret_cast<char*>(instance) - offsetof(HvcConsole, instance));
}

// The console of a bus handed out from slot k: what every handler installed
// on that slot starts with.
inline HvcConsole* hvcFromBus(NKMOD_ADDRESSBUS* bus, uint32_t slot) {
    return reinterpret_cast<HvcConsole*>(reinterpret_cast<char*>(bus) - offsetof(HvcConsole, buses) -
                                         slot * sizeof(NKMOD_BUSSLOT));
}

inline NKMOD_ADDRESSBUS* hvcBus(HvcConsole* c, uint32_t slot) { return &c->buses[slot].defaults; }

// Whatever the CPU keeps of the PRG pages is stale: a bank switched, or the
// bus's handlers changed.
inline void hvcPrgPagesMoved(HvcConsole* c) {
    if (c->directChanges) ++*c->directChanges;
}

// The picture unit may hold its fetches back: it makes every fetch due so
// far. A board whose fetches switch its state (a latch) calls this before a
// register write changes what those fetches would see.
inline void hvcPpuCatchUp(HvcConsole* c) { c->ppuSync->read(c->ppuSync, 0); }

// Before a page of the picture memory moves under the picture unit, it makes
// every fetch due so far (and may map the pages in place as they still
// are), then whatever it keeps of them is stale.
inline void hvcPpuPagesMoving(HvcConsole* c) {
    hvcPpuCatchUp(c);
    if (c->directChanges) ++*c->directChanges;
}

// Tells the picture unit what the board declared in ppuWatch.
inline void hvcTellPpuWatch(HvcConsole* c) { c->ppuSync->write8(c->ppuSync, 0, c->ppuWatch); }

// Drives "/INT": 0 requests the CPU's interrupt, 1 releases it.
inline void hvcDriveInt(HvcConsole* c, int32_t level) {
    c->intLevel = level;
    c->intPin->handler(c->intPin, level);
}

// The clock's current tick (0 without a clock): what a mapper times CPU
// cycles with, also inside an access made in the middle of an instruction.
inline uint64_t hvcNow(const HvcConsole* c) { return c->clock ? c->clock->elapsed : 0; }

// The tick of the picture unit's memory access in progress: a fetch it held
// back tells the tick of its own dot, every other access the clock's.
inline uint64_t hvcPpuAccessTick(const HvcConsole* c) { return hvcNow(c) - c->ppuSync->read(c->ppuSync, 1); }

// Clock ticks of one CPU cycle in the Famicom's system description.
constexpr uint32_t kHvcTicksPerCpuCycle = 24;

// A board's cycle counter is kept as its value at a tick on the CPU's cycle
// grid: the whole cycles from that tick to now, the tick moved on by them.
inline uint64_t hvcCyclesSince(const HvcConsole* c, uint64_t* tick) {
    const uint64_t now = hvcNow(c);
    if (now <= *tick) return 0;
    const uint64_t cycles = (now - *tick) / kHvcTicksPerCpuCycle;
    *tick += cycles * kHvcTicksPerCpuCycle;
    return cycles;
}

// The tick that many CPU cycles after a counter's tick.
inline uint64_t hvcTickAfterCycles(uint64_t tick, uint64_t cycles) { return tick + cycles * kHvcTicksPerCpuCycle; }

// A cycle counter that counts down while it counts and stops at 0 (the
// Bandai and Irem H3001 boards'), brought to now.
inline void hvcSettleDownCounter(const HvcConsole* c, uint16_t* value, uint64_t* tick, bool counting) {
    const uint64_t cycles = hvcCyclesSince(c, tick);
    if (counting) *value = static_cast<uint16_t>(cycles >= *value ? 0 : *value - cycles);
}

// The tick such a counter reaches 0, or UINT64_MAX when it will not.
inline uint64_t hvcDownCounterZeroTick(uint16_t value, uint64_t tick, bool counting) {
    return counting && value != 0 ? hvcTickAfterCycles(tick, value) : UINT64_MAX;
}

// The console of its board's clock event.
inline HvcConsole* hvcFromMapperEvent(NKMOD_EVENT* event) {
    return reinterpret_cast<HvcConsole*>(reinterpret_cast<char*>(event) - offsetof(HvcConsole, mapperEvent));
}

// The board's clock event at a tick (cancelled first), or only cancelled
// with UINT64_MAX; a tick not ahead of now comes at the next tick. Nothing
// without a clock.
inline void hvcScheduleMapperEvent(HvcConsole* c, uint64_t tick) {
    NKMOD_CLOCKGEN* clock = c->clock;
    if (!clock) return;
    clock->cancel(clock, &c->mapperEvent);
    if (tick == UINT64_MAX) return;
    const uint64_t now = clock->elapsed;
    const uint64_t delay = tick > now ? tick - now : 1;
    clock->schedule(clock, &c->mapperEvent, delay > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(delay));
}

// The CPU's sample as the "sound" bus hands it (a signed 16-bit level in the
// address) with an expansion chip's sample added, held in the 16-bit range:
// what a board's "sound" read answers.
inline uint32_t hvcMixSample(uint32_t cpuSample, NKMOD_WAVESRC* chip) {
    int16_t leftRight[2] = {0, 0};
    chip->getSample(chip, leftRight);
    const int16_t mixed = wave::saturate16(int32_t{static_cast<int16_t>(cpuSample & 0xFFFF)} + leftRight[0]);
    return static_cast<uint32_t>(static_cast<int32_t>(mixed));
}

// The kind.
void hvcInit(NKMOD_INFO* record);
NKMOD_INSTANCE* hvcCreate(NKMOD_MACHINE* owner, uint32_t option);

// The work-RAM handlers that mappers install on "ext1".
uint32_t hvcPrgRamRead(NKMOD_ADDRESSBUS* bus, uint32_t address);
void hvcPrgRamWrite8(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value);

// The PRG RAM of the common boards: one 8 KB bank at 0x6000.
void hvcSetPrgRam8k(HvcConsole* c);
// "ext1" reads and writes the PRG RAM, or (both false) the defaults again.
void hvcMapPrgRam(HvcConsole* c, bool readable, bool writable);

// Every bus slot back on the console's defaults.
void hvcInstallDefaultBuses(HvcConsole* c);
// A read that nothing on the cartridge answers (NKBUS_UNDRIVEN): "ext0"'s
// default, and what a board that drives part of 0x4020-0x5FFF answers for
// the rest.
uint32_t hvcUndrivenRead(NKMOD_ADDRESSBUS* bus, uint32_t address);

// Cartridge images (cartridge.cpp).

// What an image is made of, once its header passed every check.
struct CartImage {
    const uint8_t* header; // 16 bytes
    const uint8_t* prg;
    uint32_t prgSize;
    const uint8_t* chr;
    uint32_t chrSize; // 0: the board has CHR RAM
    uint32_t trailing; // bytes after the CHR data, ignored
};

// Checks an iNES or NES 2.0 image without touching the console: 0 with
// *image filled, or a negative result after a log line that names the
// image's path and the reason. An image may hold more than its header
// gives (the rest is ignored), never less.
int32_t checkCartridge(HvcConsole* c, const char16_t* path, const uint8_t* data, uint32_t size, CartImage* image);
// Makes a checked image the console's cartridge: memories, geometry, pages,
// mirroring, mapper number, the database's correction and its flags. CHR
// banks that the rounding to a power of two adds read zeros. Bytes after the
// data are logged (the console's imagePath names the image).
void loadCartridge(HvcConsole* c, const CartImage& image);

// The cartridge database: 0, -1, -2, -4 or a number's negative result, as
// for the ROM database; a failure leaves the console without a database.
int32_t loadCartDatabase(HvcConsole* c, const char16_t* path);
void freeCartDatabase(CartDb* db);
// The record for an image's PRG and CHR data (their CRC) whose header byte 4
// or byte 5 equals the file's, or null.
const CartDbRecord* findCartDbRecord(const CartDb* db, uint32_t crc, const uint8_t* fileHeader);

// Disk-system images (disk.cpp): up to four sides of 65,500 bytes, with or
// without the 16-byte "FDS" header, turned into the track images that the
// disk drive (mapper 20) walks.
constexpr uint32_t kDiskSideBytes = 65500;
constexpr uint32_t kDiskTrackBytes = 67000;
constexpr uint32_t kDiskMaxSides = 4;
// The track images in prgRom, their pristine copy at the same offset in chrMem.
constexpr uint32_t kDiskTrackOffset = 0x80000;
static_assert(kDiskTrackOffset + kDiskMaxSides * kDiskTrackBytes <= kPrgAreaBytes, "track images fit");

struct DiskImage {
    const uint8_t* sides; // sideCount sides, the last perhaps cut short
    uint32_t sideCount;
    uint32_t bytes;       // from the first side on in the file
};

// The track image of side n (1-4) of the loaded disk.
inline uint8_t* hvcDiskTrack(HvcConsole* c, uint32_t side) {
    return c->prgRom + kDiskTrackOffset + (side - 1) * kDiskTrackBytes;
}

// Checks a disk image without touching the console: 0 with *image filled,
// or a negative result after a log line that names the path and the reason,
// checked in this order: no disk at all (the first side does not open with
// block code 1), no side or fewer sides than the header gives, no disk
// BIOS. A last side shorter than 65,500 bytes counts as a side, its missing
// bytes read as zeros; of more than four sides the first four are taken,
// with a warning that gives the count.
int32_t checkDisk(HvcConsole* c, const char16_t* path, const uint8_t* data, uint32_t size, DiskImage* image);
// Makes a checked image the console's disk: RAM, BIOS, geometry, pages,
// track images and their pristine copy, the disk menu.
void loadDisk(HvcConsole* c, const DiskImage& image);
// One side (65,500 bytes, of which the first `available` are given, the
// rest read as zeros) as its track image (67,000 bytes).
void diskSideToTrack(const uint8_t* side, uint32_t available, uint8_t* track);
// The changed words of the track images as the save record: records of 6
// bytes (the word index's low 16 bits, the word), ascending; its size, the
// records written when the buffer has room.
int32_t backupDisk(HvcConsole* c, uint64_t capacity, void* buffer);
// A save record over the freshly loaded disk: 0, or -1 for a length that is
// 0 or not whole records.
int32_t restoreDisk(HvcConsole* c, uint64_t length, const void* data);

}  // namespace platform
