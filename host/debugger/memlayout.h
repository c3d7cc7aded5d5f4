// The memory view without the window system: how big a space is, where its
// rows and bytes are, how the caret moves, what a click hits, the cache of
// the rows on screen and the two-digit byte edit.
//
// Sizes are 64-bit: a space may cover all 2^32 addresses. Offsets (caret,
// row starts) stay 32-bit because no space is larger. The caret is always a
// byte of the space, so an edit never writes outside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nkmod.h"

namespace nk {

constexpr uint32_t kMemRowBytes = 16;
constexpr uint64_t kMemMaxSize = 0x100000000ull;
// The cache never holds fewer rows than this (4 KB), whatever the window.
constexpr uint32_t kMemMinCacheRows = 256;

// The bytes a space row covers: its 64-bit last address (last with
// lastHigh above it) - first + 1, cut so that first + size never passes
// 2^32 (readMemory takes 32-bit addresses); 0 when last lies below first.
uint64_t memSpaceSize(const NKMOD_MEMSPACE& row);
// Rows of 16 bytes, the last one possibly partial.
uint32_t memRowCount(uint64_t size);
// The bytes of a row: 16, fewer in a partial last row, 0 past the end.
uint32_t memRowBytes(uint64_t size, uint32_t row);
// Hexadecimal digits of the row addresses: those of size - 1 (1 to 8).
uint32_t memAddressDigits(uint64_t size);

enum class MemKey { pageUp, pageDown, end, home, left, up, right, down };

// The caret after a navigation key; never past the last byte of the space.
uint32_t memMoveCaret(uint32_t caret, uint64_t size, MemKey key, bool ctrl, uint32_t pageRows);

// The byte under a click: windowRow counts the header as row 0, column is
// the cell column including the horizontal scroll position (negative left
// of the bytes). Any of the 48 cells of the hexadecimal part counts; false
// for the header, the margin, the ASCII part and past the last byte.
bool memClickOffset(int32_t windowRow, int32_t column, uint32_t firstRow, uint64_t size, uint32_t* offset);

// The jump: the typed address a as an offset (below the displayed first
// address: 0; past the end: the last byte).
uint32_t memJumpOffset(uint32_t typed, uint32_t displayBase, uint64_t size);

// Scrolls so that the caret shows. firstRow is the first visible row, hPos
// the horizontal position in cells; pageRows and pageCells the rows and
// cells of the window (each at least 1). centre puts a caret below the page
// half a page down instead of on the last line. Returns bit 0 when the row
// changed, bit 1 when the position did.
uint32_t memScrollToCaret(uint32_t caret, uint32_t pageRows, uint32_t pageCells, bool centre, uint32_t* firstRow,
                          int32_t* hPos);

// The rows of one space that the window shows, cached by row number.
// Row r lives in slot r mod slots; slots is a power of two, at least 256
// and at least the rows on screen, so no two rows shown together share a
// slot, however tall the window.
class MemRowCache {
public:
    MemRowCache() = default;
    ~MemRowCache();
    MemRowCache(const MemRowCache&) = delete;
    MemRowCache& operator=(const MemRowCache&) = delete;

    // Room for rows rows side by side; false when memory runs out (the old
    // cache stays). Growing forgets what the cache held.
    bool reserve(uint32_t rows);
    void invalidate();
    uint32_t slots() const { return slotCount_; }
    bool holds(uint32_t row) const;
    // The 16 bytes of a row's slot (whatever it holds); null without slots.
    uint8_t* slot(uint32_t row);
    // The row's bytes when the cache holds it, else null.
    const uint8_t* rowIfHeld(uint32_t row) const;
    // The byte at offset when its row is held (true), else false.
    bool byteAt(uint32_t offset, uint8_t* out) const;
    uint8_t* byteSlot(uint32_t offset) { return holds(offset / kMemRowBytes) ? slot(offset / kMemRowBytes) + offset % kMemRowBytes : nullptr; }
    // Marks a slot as holding row (its bytes are the caller's).
    void tag(uint32_t row);

private:
    uint8_t* bytes_ = nullptr;
    uint32_t* tags_ = nullptr;
    uint32_t slotCount_ = 0;
};

// How the view reaches the machine: readMemory and writeMemory of the
// space's interface (the window side hands them to the machine thread).
struct MemAccess {
    uint32_t (*read)(void* context, uint32_t address);
    int32_t (*write)(void* context, uint32_t address, uint32_t value);
    void* context;
};

// One space of a memory view.
struct MemSpace {
    NKMOD_MEMORYCTRL* memory = nullptr;
    const char16_t* name = nullptr;
    uint32_t displayBase = 0; // added to offsets for display and typed addresses
    uint32_t accessBase = 0;  // added to offsets for readMemory and writeMemory
    uint64_t size = 0;
    uint32_t savedFirstRow = 0;
    uint32_t caret = 0;
    uint8_t savedByte = 0;
    bool editing = false;     // the first of two digits has been typed
    uint32_t generation = 0;
    MemRowCache cache;
};

// A space of an interface's row.
void memInitSpace(MemSpace* space, NKMOD_MEMORYCTRL* memory, const NKMOD_MEMSPACE& row);

// Reads the rows [firstRow, firstRow + count) that the cache does not hold
// (not past the last row, at most the cache's slots); the number read.
uint32_t memFillRows(MemSpace* space, uint32_t firstRow, uint32_t count, const MemAccess& access);

// A hexadecimal digit typed at the caret: the first changes the cached
// byte's high half and starts the edit (1), the second completes the byte
// (2: the caller finishes the edit). 0 when nothing can be edited.
int32_t memTypeDigit(MemSpace* space, uint32_t digit);
// Ends an edit: the byte goes to the machine, is read back into the cache
// and the caret moves one byte on (not past the last). The write's answer,
// or 1 when no edit was under way (nothing written).
int32_t memFinishEdit(MemSpace* space, const MemAccess& access);
// Drops an edit: the byte as it was goes back into the cache. True when an
// edit was under way.
bool memCancelEdit(MemSpace* space);

}  // namespace nk
