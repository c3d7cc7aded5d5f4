// The framework's arena allocator: pieces carved from large blocks and freed
// only all at once. Every framework window keeps one for its message-map
// nodes; the tree-list view keeps one for its items.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nk {

class CMemAlloc {
public:
    // Where blocks come from; tests replace it to run the heap dry.
    using BlockAlloc = void* (*)(size_t bytes);
    using BlockFree = void (*)(void* block);

    struct BlockHeader {
        BlockHeader* next;  // null at the end
        uint8_t* start;     // the usable space, aligned
        size_t capacity;    // usable bytes
        size_t used;        // bytes handed out from this block
    };

    // alignment: 1 or a power of two (0 counts as 1).
    explicit CMemAlloc(uint32_t blockSize = 4096, uint32_t alignment = 1);
    virtual ~CMemAlloc();

    CMemAlloc(const CMemAlloc&) = delete;
    CMemAlloc& operator=(const CMemAlloc&) = delete;

    // size bytes (rounded up to the alignment), not cleared; null with
    // outOfMemory set when no block can be had or the size cannot be
    // represented.
    void* alloc(size_t size);
    // Frees every block and resets the counters (and outOfMemory); returns 0.
    int freeAll();

    // Frees every block, then takes new block parameters.
    void reset(uint32_t newBlockSize, uint32_t newAlignment);
    void setBlockAllocator(BlockAlloc allocate, BlockFree release);

    BlockHeader* firstBlock = nullptr;
    BlockHeader* lastBlock = nullptr;
    uint32_t blockSize;   // usable bytes of a normal block
    uint32_t alignment;   // 1 or a power of two (any other value works, more slowly)
    size_t reserved = 0;  // bytes of all block allocations, headers and slack included
    size_t handedOut = 0; // bytes handed out, after rounding
    uint32_t blockCount = 0;
    int32_t outOfMemory = 0;

private:
    BlockAlloc allocateBlock;
    BlockFree releaseBlock;
};

}  // namespace nk
