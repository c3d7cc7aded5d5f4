/*
 * Hands out memory from a chain of blocks and gives it back only all together. alloc rounds the
 * size up and takes it from the last block, or links a new block behind it when the rest is too
 * small. freeAll walks the chain and clears the counters and the error flag; reset and
 * setBlockAllocator call it first, so pieces handed out earlier are dead after any of the three.
 */
#include "memalloc.h"

#include <cstdlib>
#include <limits>

namespace nk {

namespace {

void* heapAlloc(size_t bytes) { return std::malloc(bytes); }
void heapFree(void* block) { std::free(block); }

uint32_t validAlignment(uint32_t alignment) { return alignment == 0 ? 1 : alignment; }

// a + b, false when it does not fit into size_t.
bool addSize(size_t a, size_t b, size_t* sum) {
    if (a > std::numeric_limits<size_t>::max() - b) return false;
    *sum = a + b;
    return true;
}

}  // namespace

CMemAlloc::CMemAlloc(uint32_t blockSize_, uint32_t alignment_)
    : blockSize(blockSize_),
      alignment(validAlignment(alignment_)),
      allocateBlock(heapAlloc),
      releaseBlock(heapFree) {}

CMemAlloc::~CMemAlloc() { freeAll(); }

void CMemAlloc::reset(uint32_t newBlockSize, uint32_t newAlignment) {
    freeAll();
    blockSize = newBlockSize;
    alignment = validAlignment(newAlignment);
}

void CMemAlloc::setBlockAllocator(BlockAlloc allocate, BlockFree release) {
    // Blocks must go back to the heap they came from.
    freeAll();
    allocateBlock = allocate ? allocate : heapAlloc;
    releaseBlock = release ? release : heapFree;
}

void* CMemAlloc::alloc(size_t size) {
    const size_t align = alignment;
    if (align != 1) {
        size_t padded;
        if (!addSize(size, align - 1, &padded)) {
            outOfMemory = 1;
            return nullptr;
        }
        // Rounds up: 5 bytes at alignment 8 become 12 - 12 % 8 = 8.
        size = padded - padded % align;
    }
    // used never exceeds capacity, so the subtraction cannot wrap, whereas used + size could.
    if (lastBlock == nullptr || lastBlock->capacity - lastBlock->used < size) {
        size_t capacity = blockSize;
        // An oversize request gets its size on top of blockSize, so a normal block's worth stays
        // free behind it.
        if (capacity < size && !addSize(capacity, size, &capacity)) {
            outOfMemory = 1;
            return nullptr;
        }
        size_t bytes;
        // The extra align - 1 bytes pay for the largest possible skip below.
        if (!addSize(sizeof(BlockHeader), capacity, &bytes) || !addSize(bytes, align - 1, &bytes)) {
            outOfMemory = 1;
            return nullptr;
        }
        void* memory = allocateBlock(bytes);
        if (memory == nullptr) {
            outOfMemory = 1;
            return nullptr;
        }
        auto* block = static_cast<BlockHeader*>(memory);
        const uintptr_t first = reinterpret_cast<uintptr_t>(block + 1);
        // An address with remainder 4 at alignment 16 skips 12; the outer remainder turns a skip
        // of 16 into 0.
        const uintptr_t skip = (align - first % align) % align;
        block->next = nullptr;
        block->start = reinterpret_cast<uint8_t*>(block + 1) + skip;
        block->capacity = capacity;
        block->used = 0;
        if (lastBlock != nullptr) {
            lastBlock->next = block;
        } else {
            firstBlock = block;
        }
        lastBlock = block;
        reserved += bytes;
        ++blockCount;
    }
    void* piece = lastBlock->start + lastBlock->used;
    lastBlock->used += size;
    handedOut += size;
    return piece;
}

int CMemAlloc::freeAll() {
    BlockHeader* block = firstBlock;
    while (block != nullptr) {
        // Read before the release, because the link lives inside the block being freed.
        BlockHeader* next = block->next;
        releaseBlock(block);
        block = next;
    }
    firstBlock = nullptr;
    lastBlock = nullptr;
    reserved = 0;
    handedOut = 0;
    blockCount = 0;
    outOfMemory = 0;
    return 0;
}

}  // namespace nk
