/*
 * Checks the arena allocator through its public fields and the addresses it returns. TestHeap
 * replaces the real heap where a test needs an allocation to fail or has to prove that none was
 * tried; its state is static, so those tests reset it first. The cases cover rounding, block
 * growth, the lasting error flag, sizes that overflow, and a repeatable random run over piece
 * contents.
 */
#include "memalloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace nk {
namespace {

uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A heap that can be told to fail; counts what it hands out.
struct TestHeap {
    // The arena takes plain function pointers without a context argument, so the counters have to
    // be static and shared by the tests.
    static int calls;
    static int failOnCall;  // 1-based; 0 never
    static size_t lastRequest;
    static void* allocate(size_t bytes) {
        ++calls;
        lastRequest = bytes;
        // The call fails only when the count equals failOnCall, so the heap recovers on the next
        // call; tests use this to show what a lost request leaves behind.
        if (calls == failOnCall) return nullptr;
        return std::malloc(bytes);
    }
    static void release(void* block) { std::free(block); }
    static void reset(int failOn) {
        calls = 0;
        failOnCall = failOn;
        lastRequest = 0;
    }
};
int TestHeap::calls = 0;
int TestHeap::failOnCall = 0;
size_t TestHeap::lastRequest = 0;

TEST(MemAlloc, RoundsToTheAlignmentAndAlignsTheStart) {
    for (uint32_t alignment : {2u, 8u, 16u, 64u}) {
        CMemAlloc arena(4096, alignment);
        auto* a = static_cast<uint8_t*>(arena.alloc(5));
        auto* b = static_cast<uint8_t*>(arena.alloc(3));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // At alignment 8 the 5 bytes become 8, and at 64 they become 64; the second piece must
        // start exactly that far behind the first.
        const size_t rounded = (5 + alignment - 1) / alignment * alignment;
        EXPECT_EQ(address(a) % alignment, 0u) << alignment;
        EXPECT_EQ(b - a, static_cast<ptrdiff_t>(rounded)) << alignment;
        EXPECT_EQ(arena.handedOut, rounded + (3 + alignment - 1) / alignment * alignment);
        EXPECT_EQ(arena.blockCount, 1u);
    }
}

TEST(MemAlloc, AlignmentOneHandsOutExactSizes) {
    CMemAlloc arena(100, 1);
    auto* a = static_cast<uint8_t*>(arena.alloc(5));
    auto* b = static_cast<uint8_t*>(arena.alloc(7));
    EXPECT_EQ(b - a, 5);
    EXPECT_EQ(arena.handedOut, 12u);
    EXPECT_EQ(arena.lastBlock->used, 12u);
}

TEST(MemAlloc, OversizeRequestGetsBlockSizePlusSize) {
    CMemAlloc arena(64, 8);
    ASSERT_NE(arena.alloc(100), nullptr);  // 104 after rounding
    ASSERT_NE(arena.firstBlock, nullptr);
    // 104 does not fit into a block of 64, so the capacity is 64 + 104 = 168. The 7 in the next
    // check is alignment - 1, the slack for aligning the start.
    EXPECT_EQ(arena.firstBlock->capacity, 64u + 104u);
    EXPECT_EQ(arena.reserved, sizeof(CMemAlloc::BlockHeader) + 64 + 104 + 7);
    // The rest of that block serves the next small request.
    auto* next = static_cast<uint8_t*>(arena.alloc(8));
    EXPECT_EQ(next, arena.firstBlock->start + 104);
    EXPECT_EQ(arena.blockCount, 1u);
}

TEST(MemAlloc, RestOfTheLastBlockIsAbandonedWhenARequestDoesNotFit) {
    CMemAlloc arena(64, 1);
    auto* a = static_cast<uint8_t*>(arena.alloc(40));
    auto* b = static_cast<uint8_t*>(arena.alloc(40));  // 24 left in the first: a new block
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(arena.blockCount, 2u);
    EXPECT_EQ(arena.firstBlock->start, a);
    EXPECT_EQ(arena.lastBlock->start, b);
    EXPECT_EQ(arena.firstBlock->next, arena.lastBlock);
    // 20 bytes would fit into the first block's rest, but only the last is used.
    auto* c = static_cast<uint8_t*>(arena.alloc(20));
    EXPECT_EQ(c, b + 40);
    EXPECT_EQ(arena.firstBlock->used, 40u);
    // 40 + 40 + 20: the 24 bytes left unused in the first block are not counted as handed out.
    EXPECT_EQ(arena.handedOut, 100u);
}

TEST(MemAlloc, FreeAllResetsCountersAndStartsANewFirstBlock) {
    TestHeap::reset(2);
    CMemAlloc arena(32, 4);
    arena.setBlockAllocator(TestHeap::allocate, TestHeap::release);
    // 30 bytes round to 32 at alignment 4 and fill the block exactly, so the next request has to
    // go to the heap.
    ASSERT_NE(arena.alloc(30), nullptr);
    ASSERT_EQ(arena.alloc(30), nullptr);  // the heap refuses the second block
    EXPECT_EQ(arena.outOfMemory, 1);
    EXPECT_EQ(arena.freeAll(), 0);
    EXPECT_EQ(arena.firstBlock, nullptr);
    EXPECT_EQ(arena.lastBlock, nullptr);
    EXPECT_EQ(arena.reserved, 0u);
    EXPECT_EQ(arena.handedOut, 0u);
    EXPECT_EQ(arena.blockCount, 0u);
    EXPECT_EQ(arena.outOfMemory, 0);
    // The third heap call, which succeeds again; the new block must become both first and last,
    // with no trace of the freed chain.
    void* again = arena.alloc(4);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(arena.firstBlock, arena.lastBlock);
    EXPECT_EQ(again, arena.firstBlock->start);
}

TEST(MemAlloc, OutOfMemoryStaysSetUntilFreeAll) {
    TestHeap::reset(2);
    CMemAlloc arena(16, 1);
    arena.setBlockAllocator(TestHeap::allocate, TestHeap::release);
    ASSERT_NE(arena.alloc(16), nullptr);
    EXPECT_EQ(arena.alloc(16), nullptr);
    EXPECT_EQ(arena.outOfMemory, 1);
    // The failed request added no block, so the chain is still the one from before it.
    EXPECT_EQ(arena.blockCount, 1u);
    // The heap recovers; the flag still tells that a request was lost.
    EXPECT_NE(arena.alloc(16), nullptr);
    EXPECT_EQ(arena.outOfMemory, 1);
    EXPECT_EQ(arena.blockCount, 2u);
}

TEST(MemAlloc, UnrepresentableSizesFailAsOutOfMemoryWithoutTouchingTheHeap) {
    constexpr size_t kMax = std::numeric_limits<size_t>::max();
    const size_t header = sizeof(CMemAlloc::BlockHeader);
    struct Case {
        uint32_t blockSize;
        uint32_t alignment;
        size_t size;
    };
    // Each case gets past the earlier additions and wraps in the one its note names. In the last,
    // with a 64-bit size_t and a 32-byte header, the size rounds to 2^64 - 64, plus 16 gives 2^64
    // - 48, plus the header 2^64 - 16, and only the final 63 wraps.
    const Case cases[] = {
        {4096, 8, kMax},                     // rounding overflows
        {4096, 1, kMax - 100},               // blockSize + size overflows
        {16, 1, kMax - 16 - header + 1},     // header + capacity overflows
        {16, 64, kMax - 16 - header - 30},   // + alignment - 1 overflows
    };
    for (const Case& c : cases) {
        TestHeap::reset(0);
        CMemAlloc arena(c.blockSize, c.alignment);
        arena.setBlockAllocator(TestHeap::allocate, TestHeap::release);
        EXPECT_EQ(arena.alloc(c.size), nullptr) << c.size;
        EXPECT_EQ(arena.outOfMemory, 1);
        EXPECT_EQ(TestHeap::calls, 0) << "a wrapped size reached the heap: " << TestHeap::lastRequest;
        EXPECT_EQ(arena.blockCount, 0u);
    }
}

// Pieces never overlap and stay within their blocks (checked under ASan).
TEST(MemAlloc, RandomPiecesKeepTheirContents) {
    // The fixed seed repeats the same sequence in every run, so a failure can be reproduced.
    std::mt19937 random(1234);
    for (uint32_t alignment : {1u, 4u, 8u, 16u}) {
        CMemAlloc arena(256, alignment);
        struct Piece {
            uint8_t* p;
            size_t size;
            uint8_t fill;
        };
        std::vector<Piece> pieces;
        size_t total = 0;
        for (int i = 0; i < 500; ++i) {
            // About a third of the sizes reach up to 699, well beyond the block size of 256; the
            // others stay below 40. Both ranges include 0, which must also give a non-null
            // pointer.
            const size_t size = random() % 3 == 0 ? random() % 700 : random() % 40;
            auto* p = static_cast<uint8_t*>(arena.alloc(size));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(address(p) % alignment, 0u);
            // The value wraps after 256 pieces, but neighbouring pieces always differ, so a write
            // into the next piece would show.
            const auto fill = static_cast<uint8_t>(i);
            std::memset(p, fill, size);
            pieces.push_back({p, size, fill});
            total += (size + alignment - 1) / alignment * alignment;
        }
        // Checked only after all 500 pieces are written, so damage done by a later piece to an
        // earlier one is found too.
        for (const Piece& piece : pieces) {
            for (size_t k = 0; k < piece.size; ++k) ASSERT_EQ(piece.p[k], piece.fill);
        }
        EXPECT_EQ(arena.handedOut, total);
        uint32_t blocks = 0;
        // Walks the links to show that the chain really holds as many blocks as the counter says.
        for (auto* b = arena.firstBlock; b != nullptr; b = b->next) ++blocks;
        EXPECT_EQ(blocks, arena.blockCount);
    }
}

TEST(MemAlloc, ResetTakesNewParameters) {
    CMemAlloc arena(4000, 8);
    ASSERT_NE(arena.alloc(10), nullptr);
    arena.reset(320, 1);
    EXPECT_EQ(arena.blockCount, 0u);
    EXPECT_EQ(arena.blockSize, 320u);
    EXPECT_EQ(arena.alignment, 1u);
    auto* a = static_cast<uint8_t*>(arena.alloc(3));
    auto* b = static_cast<uint8_t*>(arena.alloc(3));
    // At the old alignment of 8 the pieces would lie 8 bytes apart; 3 shows that the new alignment
    // is in use.
    EXPECT_EQ(b - a, 3);
}

}  // namespace
}  // namespace nk
