// Page tables: how the platform's machines decode memory. Every access is one
// shift, one flag test and one indexed load; bank switching rewrites entries
// and never tests an address range on the access path.
//
// A PageTable covers a 64 KB space in 1 KB pages (the Z80 machines). The
// Famicom console and its mappers use the same entry with 8 KB CPU pages and
// 1 KB picture-chip pages, and a write rule of their own (famicomPageWrite).
#pragma once

#include <stdint.h>

namespace platform {

enum : uint8_t {
    PAGE_ROM = 0x01,   // the page holds ROM
    PAGE_RAM = 0x02,   // the page holds RAM
    PAGE_READ = 0x40,  // reads go through the page pointer
    PAGE_WRITE = 0x80, // writes go through the page pointer
};

// The flag values the kinds write.
constexpr uint8_t kPageRom = PAGE_READ | PAGE_ROM;              // 0x41
constexpr uint8_t kPageRam = PAGE_WRITE | PAGE_READ | PAGE_RAM; // 0xC2
constexpr uint8_t kPageUnmapped = 0;
constexpr uint8_t kOpenBusUnmapped = 0xFF;

struct MemoryPage {
    uint8_t flags;
    uint8_t openBus;     // what a read answers without PAGE_READ
    uint16_t bankNumber; // the bank now mapped (the Famicom kinds); 16 bits so 1 KB CHR banks of 1 MB fit
    uint8_t* page;       // first byte of the page's storage inside the owning instance; null when unmapped
};

constexpr uint32_t kPageShift = 10;
constexpr uint32_t kPageBytes = 1u << kPageShift;
constexpr uint32_t kPageCount = 64;

struct PageTable {
    MemoryPage pages[kPageCount];
};

// A read through the table: the page's byte, or its open-bus value.
inline uint8_t pageRead(const PageTable& table, uint32_t address) {
    const MemoryPage& p = table.pages[(address >> kPageShift) & (kPageCount - 1)];
    return (p.flags & PAGE_READ) ? p.page[address & (kPageBytes - 1)] : p.openBus;
}

// A write through the table: dropped unless the page has PAGE_WRITE.
inline void pageWrite(PageTable& table, uint32_t address, uint8_t value) {
    const MemoryPage& p = table.pages[(address >> kPageShift) & (kPageCount - 1)];
    if (p.flags & PAGE_WRITE) p.page[address & (kPageBytes - 1)] = value;
}

// Pages of [start, start + length) get flags and consecutive 1 KB slices of
// source; at least one page is set, and pages beyond the 64 KB space are left
// alone. Start and length are multiples of 1 KB; the range may end at 0x10000.
inline void mapPages(PageTable& table, uint32_t start, uint32_t length, uint8_t* source, uint8_t flags) {
    const uint32_t first = start >> kPageShift;
    uint64_t end = (uint64_t{start} + length + kPageBytes - 1) >> kPageShift;
    if (end <= first) end = uint64_t{first} + 1;
    if (end > kPageCount) end = kPageCount;
    for (uint32_t k = first; k < end; ++k) {
        MemoryPage& p = table.pages[k];
        p.flags = flags;
        p.page = source + (k - first) * kPageBytes;
    }
}

inline void mapRomPages(PageTable& table, uint32_t start, uint32_t length, uint8_t* source) {
    mapPages(table, start, length, source, kPageRom);
}

inline void mapRamPages(PageTable& table, uint32_t start, uint32_t length, uint8_t* source) {
    mapPages(table, start, length, source, kPageRam);
}

// The pages of the range read their open-bus value 0xFF and drop writes.
inline void unmapPages(PageTable& table, uint32_t start, uint32_t length) {
    const uint32_t first = start >> kPageShift;
    uint64_t end = (uint64_t{start} + length + kPageBytes - 1) >> kPageShift;
    if (end <= first) end = uint64_t{first} + 1;
    if (end > kPageCount) end = kPageCount;
    for (uint32_t k = first; k < end; ++k) {
        MemoryPage& p = table.pages[k];
        p.flags = kPageUnmapped;
        p.openBus = kOpenBusUnmapped;
        p.page = nullptr;
    }
}

// The Famicom's pages: a read goes through the pointer with PAGE_READ, as in
// the tables above.
inline uint8_t famicomPageRead(const MemoryPage& p, uint32_t offset) {
    return (p.flags & PAGE_READ) ? p.page[offset] : p.openBus;
}

// The Famicom's write rule is stricter than pageWrite's: a page takes writes
// only while it is writable RAM and not ROM, so a RAM window that a mapper
// switches back to ROM (PAGE_ROM set, the other bits kept) drops them.
inline bool famicomPageWritable(uint8_t flags) {
    return (flags & (PAGE_WRITE | PAGE_RAM | PAGE_ROM)) == (PAGE_WRITE | PAGE_RAM);
}

inline void famicomPageWrite(const MemoryPage& p, uint32_t offset, uint8_t value) {
    if (famicomPageWritable(p.flags)) p.page[offset] = value;
}

}  // namespace platform
