#include "memlayout.h"

#include <cstring>

#include "debugtext.h"
#include "platform.h"

namespace nk {

uint64_t memSpaceSize(const NKMOD_MEMSPACE& row) {
    const uint64_t last = (uint64_t{row.lastHigh} << 32) | row.last;
    if (last < row.first) return 0;
    uint64_t size = last - row.first + 1;
    const uint64_t room = kMemMaxSize - row.first;
    return size > room ? room : size;
}

uint32_t memRowCount(uint64_t size) { return static_cast<uint32_t>((size + kMemRowBytes - 1) / kMemRowBytes); }

uint32_t memRowBytes(uint64_t size, uint32_t row) {
    const uint64_t start = uint64_t{row} * kMemRowBytes;
    if (start >= size) return 0;
    const uint64_t rest = size - start;
    return rest < kMemRowBytes ? static_cast<uint32_t>(rest) : kMemRowBytes;
}

uint32_t memAddressDigits(uint64_t size) {
    return addressDigits(size == 0 ? 0 : static_cast<uint32_t>(size - 1));
}

uint32_t memMoveCaret(uint32_t caret, uint64_t size, MemKey key, bool ctrl, uint32_t pageRows) {
    if (size == 0) return 0;
    const uint64_t last = size - 1;
    uint64_t c = caret > last ? last : caret;
    const uint64_t column = c % kMemRowBytes;
    const uint64_t row = c / kMemRowBytes;
    const uint64_t lastRow = last / kMemRowBytes;
    const uint64_t page = pageRows < 1 ? 1 : pageRows;
    switch (key) {
        case MemKey::pageUp:
            c = row >= page ? c - page * kMemRowBytes : column;
            break;
        case MemKey::pageDown: {
            const uint64_t target = row + page > lastRow ? lastRow : row + page;
            c = target * kMemRowBytes + column;
            break;
        }
        case MemKey::end:
            c = ctrl ? last : (c | (kMemRowBytes - 1));
            break;
        case MemKey::home:
            c = ctrl ? 0 : c - column;
            break;
        case MemKey::left:
            if (c > 0) --c;
            break;
        case MemKey::up:
            if (c >= kMemRowBytes) c -= kMemRowBytes;
            break;
        case MemKey::right:
            ++c;
            break;
        case MemKey::down:
            if (row != lastRow) c += kMemRowBytes;
            break;
    }
    // A partial last row ends before the column the keys aim at.
    return static_cast<uint32_t>(c > last ? last : c);
}

bool memClickOffset(int32_t windowRow, int32_t column, uint32_t firstRow, uint64_t size, uint32_t* offset) {
    if (windowRow < 1 || column < 0 || column >= 48) return false;
    const uint64_t row = uint64_t{firstRow} + static_cast<uint32_t>(windowRow - 1);
    const uint64_t at = row * kMemRowBytes + static_cast<uint32_t>(column) / 3;
    if (at >= size) return false;
    *offset = static_cast<uint32_t>(at);
    return true;
}

uint32_t memJumpOffset(uint32_t typed, uint32_t displayBase, uint64_t size) {
    if (size == 0) return 0;
    const uint64_t offset = typed > displayBase ? typed - displayBase : 0;
    return static_cast<uint32_t>(offset >= size ? size - 1 : offset);
}

uint32_t memScrollToCaret(uint32_t caret, uint32_t pageRows, uint32_t pageCells, bool centre, uint32_t* firstRow,
                          int32_t* hPos) {
    uint32_t changed = 0;
    const uint32_t page = pageRows < 1 ? 1 : pageRows;
    const uint32_t row = caret / kMemRowBytes;
    uint32_t first = *firstRow;
    if (row < first) {
        first = row;
    } else if (row - first >= page) {
        first = centre && row >= page / 2 ? row - page / 2 : row - (page - 1);
    }
    if (first != *firstRow) {
        *firstRow = first;
        changed |= 1;
    }
    const int32_t cells = pageCells < 1 ? 1 : static_cast<int32_t>(pageCells);
    const int32_t c = static_cast<int32_t>(caret % kMemRowBytes) * 3;
    int32_t h = *hPos;
    if (c < h) {
        h = c;
    } else if (c + 2 >= h + cells) {
        h = c - cells + 4;
        if (h < 0) h = 0;
    }
    if (h != *hPos) {
        *hPos = h;
        changed |= 2;
    }
    return changed;
}

// MemRowCache ---------------------------------------------------------------

MemRowCache::~MemRowCache() {
    memFree(bytes_);
    memFree(tags_);
}

bool MemRowCache::reserve(uint32_t rows) {
    uint32_t wanted = kMemMinCacheRows;
    while (wanted < rows && wanted < (1u << 28)) wanted <<= 1;
    if (wanted <= slotCount_) return true;
    auto* bytes = static_cast<uint8_t*>(memAlloc(wanted * kMemRowBytes));
    auto* tags = static_cast<uint32_t*>(memAlloc(wanted * static_cast<uint32_t>(sizeof(uint32_t))));
    if (!bytes || !tags) {
        memFree(bytes);
        memFree(tags);
        return false;
    }
    memFree(bytes_);
    memFree(tags_);
    bytes_ = bytes;
    tags_ = tags;
    slotCount_ = wanted;
    invalidate();
    return true;
}

void MemRowCache::invalidate() {
    for (uint32_t i = 0; i < slotCount_; ++i) tags_[i] = 0xFFFFFFFFu;
}

bool MemRowCache::holds(uint32_t row) const { return slotCount_ && tags_[row & (slotCount_ - 1)] == row; }

uint8_t* MemRowCache::slot(uint32_t row) {
    return slotCount_ ? bytes_ + size_t{row & (slotCount_ - 1)} * kMemRowBytes : nullptr;
}

const uint8_t* MemRowCache::rowIfHeld(uint32_t row) const {
    return holds(row) ? bytes_ + size_t{row & (slotCount_ - 1)} * kMemRowBytes : nullptr;
}

bool MemRowCache::byteAt(uint32_t offset, uint8_t* out) const {
    const uint8_t* row = rowIfHeld(offset / kMemRowBytes);
    if (!row) return false;
    *out = row[offset % kMemRowBytes];
    return true;
}

void MemRowCache::tag(uint32_t row) {
    if (slotCount_) tags_[row & (slotCount_ - 1)] = row;
}

// Spaces ----------------------------------------------------------------------

void memInitSpace(MemSpace* space, NKMOD_MEMORYCTRL* memory, const NKMOD_MEMSPACE& row) {
    space->memory = memory;
    space->name = row.name;
    space->displayBase = row.shownFirst;
    space->accessBase = row.first;
    space->size = memSpaceSize(row);
    space->savedFirstRow = 0;
    space->caret = 0;
    space->savedByte = 0;
    space->editing = false;
}

uint32_t memFillRows(MemSpace* space, uint32_t firstRow, uint32_t count, const MemAccess& access) {
    const uint32_t rows = memRowCount(space->size);
    if (firstRow >= rows || !access.read) return 0;
    if (count > rows - firstRow) count = rows - firstRow;
    MemRowCache& cache = space->cache;
    if (count > cache.slots()) count = cache.slots();
    uint32_t read = 0;
    for (uint32_t r = firstRow; r < firstRow + count; ++r) {
        if (cache.holds(r)) continue;
        uint8_t* bytes = cache.slot(r);
        const uint32_t n = memRowBytes(space->size, r);
        const uint32_t start = space->accessBase + r * kMemRowBytes;
        for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(access.read(access.context, start + i));
        for (uint32_t i = n; i < kMemRowBytes; ++i) bytes[i] = 0;
        cache.tag(r);
        ++read;
    }
    return read;
}

int32_t memTypeDigit(MemSpace* space, uint32_t digit) {
    if (space->size == 0 || digit > 15) return 0;
    uint8_t* byte = space->cache.byteSlot(space->caret);
    if (!byte) return 0;
    if (!space->editing) {
        space->savedByte = *byte;
        *byte = static_cast<uint8_t>(digit << 4);
        space->editing = true;
        return 1;
    }
    *byte = static_cast<uint8_t>(*byte | digit);
    return 2;
}

int32_t memFinishEdit(MemSpace* space, const MemAccess& access) {
    if (!space->editing) return 1;
    space->editing = false;
    uint8_t* byte = space->cache.byteSlot(space->caret);
    if (!byte) return 1;
    const uint32_t address = space->accessBase + space->caret;
    const int32_t result = access.write ? access.write(access.context, address, *byte) : NKRESULT_UNSUPPORTED;
    // What the machine holds now: a read-only memory shows its old byte.
    if (access.read) {
        byte = space->cache.byteSlot(space->caret);
        if (byte) *byte = static_cast<uint8_t>(access.read(access.context, address));
    }
    if (uint64_t{space->caret} + 1 < space->size) ++space->caret;
    return result;
}

bool memCancelEdit(MemSpace* space) {
    if (!space->editing) return false;
    space->editing = false;
    if (uint8_t* byte = space->cache.byteSlot(space->caret)) *byte = space->savedByte;
    return true;
}

}  // namespace nk
