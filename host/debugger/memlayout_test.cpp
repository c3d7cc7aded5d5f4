// The memory view's arithmetic: space sizes up to the whole 32-bit range,
// partial last rows, the caret keys that never leave the space, clicks,
// jumps, scrolling the caret into view, the row cache of tall windows and
// the two-digit byte edit against a fake machine memory.
#include "memlayout.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace nk {
namespace {

TEST(MemoryViewLayout, SpaceSizesAreSixtyFourBit) {
    struct Case {
        NKMOD_MEMSPACE row;
        uint64_t size;
        uint32_t rows;
        uint32_t digits;
    };
    const Case cases[] = {
        {{u"memory", 0, 0, 0xFFFF, 0}, 0x10000, 0x1000, 4},
        {{u"I/O", 0, 0x10000, 0x1FFFF, 0}, 0x10000, 0x1000, 4},
        {{u"regs", 0, 0x20000, 0x200FF, 0}, 256, 16, 2},
        {{u"odd", 0, 0, 0x1004, 0}, 0x1005, 0x101, 4},
        {{u"one", 0, 5, 5, 0}, 1, 1, 1},
        // The whole 32-bit range: 2^32 bytes, not 0.
        {{u"all", 0, 0, 0xFFFFFFFFu, 0}, 0x100000000ull, 0x10000000u, 8},
        // A last address beyond 32 bits is cut where readMemory's addresses end.
        {{u"wide", 0, 0x80000000u, 0xFFFFFFFFu, 1}, 0x80000000ull, 0x8000000u, 8},
        {{u"broken", 0, 0x100, 0xFF, 0}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.size, memSpaceSize(c.row)) << c.row.last;
        EXPECT_EQ(c.rows, memRowCount(c.size)) << c.row.last;
        EXPECT_EQ(c.digits, memAddressDigits(c.size)) << c.row.last;
    }
    EXPECT_EQ(16u, memRowBytes(0x1005, 0));
    EXPECT_EQ(16u, memRowBytes(0x1005, 0xFF));
    EXPECT_EQ(5u, memRowBytes(0x1005, 0x100));
    EXPECT_EQ(0u, memRowBytes(0x1005, 0x101));
    EXPECT_EQ(16u, memRowBytes(0x100000000ull, 0x0FFFFFFFu));
}

TEST(MemoryViewLayout, CaretKeysStayInsideTheSpace) {
    const uint64_t partial = 0x1005; // last row 0x1000-0x1004
    struct Case {
        uint64_t size;
        uint32_t caret;
        MemKey key;
        bool ctrl;
        uint32_t expected;
    };
    const Case cases[] = {
        // End on a partial last row stops at the last byte, not row start + 15.
        {partial, 0x1001, MemKey::end, false, 0x1004},
        {partial, 0x0FF3, MemKey::end, false, 0x0FFF},
        {partial, 0x0003, MemKey::end, true, 0x1004},
        {partial, 0x0FF3, MemKey::home, false, 0x0FF0},
        {partial, 0x0FF3, MemKey::home, true, 0},
        // Down from the row above the partial row: the last byte.
        {partial, 0x0FF9, MemKey::down, false, 0x1004},
        {partial, 0x0FF2, MemKey::down, false, 0x1002},
        {partial, 0x1002, MemKey::down, false, 0x1002},
        {partial, 0x1004, MemKey::right, false, 0x1004},
        {partial, 0x0005, MemKey::up, false, 0x0005},
        {partial, 0x0015, MemKey::up, false, 0x0005},
        {partial, 0, MemKey::left, false, 0},
        {partial, 0x10, MemKey::left, false, 0x0F},
        // Pages of 8 rows, same column; limited to the first and last row.
        {partial, 0x0095, MemKey::pageUp, false, 0x0015},
        {partial, 0x0075, MemKey::pageUp, false, 0x0005},
        {partial, 0x0F05, MemKey::pageDown, false, 0x0F85},
        {partial, 0x0FA9, MemKey::pageDown, false, 0x1004},
        {partial, 0x0FA2, MemKey::pageDown, false, 0x1002},
        // The top of the whole 32-bit range.
        {0x100000000ull, 0xFFFFFFF0u, MemKey::end, false, 0xFFFFFFFFu},
        {0x100000000ull, 0xFFFFFFFFu, MemKey::right, false, 0xFFFFFFFFu},
        {0x100000000ull, 0xFFFFFFF5u, MemKey::down, false, 0xFFFFFFF5u},
        {0x100000000ull, 0xFFFFFF05u, MemKey::pageDown, false, 0xFFFFFF85u},
        {0x100000000ull, 0xFFFFFFA5u, MemKey::pageDown, false, 0xFFFFFFF5u},
        {0x100000000ull, 0, MemKey::end, true, 0xFFFFFFFFu},
        // A caret left past the end (a smaller space) comes back inside.
        {0x10, 0x20, MemKey::left, false, 0x0E},
        {0, 0, MemKey::right, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, memMoveCaret(c.caret, c.size, c.key, c.ctrl, 8))
            << std::hex << "caret " << c.caret << " key " << static_cast<int>(c.key);
    }
}

TEST(MemoryViewLayout, ClicksHitBytesOfTheSpaceOnly) {
    uint32_t offset = 0xDEAD;
    EXPECT_TRUE(memClickOffset(1, 0, 0, 0x100, &offset));
    EXPECT_EQ(0u, offset);
    EXPECT_TRUE(memClickOffset(3, 47, 4, 0x100, &offset)); // row 6, byte 15
    EXPECT_EQ(0x6Fu, offset);
    EXPECT_TRUE(memClickOffset(2, 5, 0, 0x100, &offset));
    EXPECT_EQ(0x11u, offset);
    offset = 0xDEAD;
    EXPECT_FALSE(memClickOffset(0, 3, 0, 0x100, &offset));  // the header
    EXPECT_FALSE(memClickOffset(1, 48, 0, 0x100, &offset)); // the ASCII part
    EXPECT_FALSE(memClickOffset(1, -1, 0, 0x100, &offset)); // the margin
    EXPECT_FALSE(memClickOffset(2, 18, 0xF, 0x105, &offset)); // byte 6 of a 5-byte row
    EXPECT_EQ(0xDEADu, offset);
    EXPECT_TRUE(memClickOffset(2, 12, 0xFFFFFFEu, 0x100000000ull, &offset));
    EXPECT_EQ(0xFFFFFFF4u, offset);
}

TEST(MemoryViewLayout, JumpsAreClampedToTheSpace) {
    EXPECT_EQ(0x1234u, memJumpOffset(0x1234, 0, 0x10000));
    EXPECT_EQ(0xFFFFu, memJumpOffset(0x20000, 0, 0x10000));
    EXPECT_EQ(0u, memJumpOffset(0x10, 0x100, 0x10000));
    EXPECT_EQ(0x10u, memJumpOffset(0x110, 0x100, 0x10000));
    EXPECT_EQ(0xFFFFFFFFu, memJumpOffset(0xFFFFFFFFu, 0, 0x100000000ull));
}

TEST(MemoryViewLayout, ScrollingBringsTheCaretIntoView) {
    uint32_t first = 10;
    int32_t h = 0;
    // Inside the page: nothing moves.
    EXPECT_EQ(0u, memScrollToCaret(0xA5, 8, 68, false, &first, &h));
    EXPECT_EQ(10u, first);
    // Above: that row becomes the first.
    EXPECT_EQ(1u, memScrollToCaret(0x35, 8, 68, false, &first, &h));
    EXPECT_EQ(3u, first);
    // Below: the last line, or half a page down with centring.
    EXPECT_EQ(1u, memScrollToCaret(0x205, 8, 68, false, &first, &h));
    EXPECT_EQ(0x20u - 7, first);
    first = 0;
    EXPECT_EQ(1u, memScrollToCaret(0x205, 8, 68, true, &first, &h));
    EXPECT_EQ(0x20u - 4, first);
    // Near the top of the whole range the arithmetic does not wrap.
    first = 0;
    memScrollToCaret(0xFFFFFFFFu, 8, 68, true, &first, &h);
    EXPECT_EQ(0x0FFFFFFFu - 4, first);
    // Horizontally: a column right of a narrow page scrolls right, back
    // left when the caret goes left of the position.
    first = 0;
    h = 0;
    EXPECT_EQ(2u, memScrollToCaret(0x0F, 1, 20, false, &first, &h));
    EXPECT_EQ(45 - 20 + 4, h);
    EXPECT_EQ(2u, memScrollToCaret(0x01, 1, 20, false, &first, &h));
    EXPECT_EQ(3, h);
}

// A machine memory that counts its reads.
struct FakeMemory {
    std::map<uint32_t, uint8_t> bytes;
    uint32_t readOnlyFrom = 0xFFFFFFFFu;
    std::vector<uint32_t> writes;
    uint32_t reads = 0;

    static uint32_t read(void* context, uint32_t address) {
        auto* m = static_cast<FakeMemory*>(context);
        ++m->reads;
        const auto found = m->bytes.find(address);
        return found == m->bytes.end() ? (address * 7 + 3) & 0xFF : found->second;
    }
    static int32_t write(void* context, uint32_t address, uint32_t value) {
        auto* m = static_cast<FakeMemory*>(context);
        m->writes.push_back(address);
        if (address < m->readOnlyFrom) m->bytes[address] = static_cast<uint8_t>(value);
        return 0;
    }
    MemAccess access() { return MemAccess{read, write, this}; }
};

TEST(MemoryViewCache, TallWindowsNeverShareASlot) {
    FakeMemory memory;
    MemSpace space;
    memInitSpace(&space, nullptr, NKMOD_MEMSPACE{u"memory", 0, 0x1000, 0x1000 + 0x10000 - 1, 0});
    // 600 rows on screen: more than the 256 rows of 4 KB.
    ASSERT_TRUE(space.cache.reserve(601));
    EXPECT_GE(space.cache.slots(), 601u);
    EXPECT_EQ(600u, memFillRows(&space, 100, 600, memory.access()));
    for (uint32_t r = 100; r < 700; ++r) {
        const uint8_t* row = space.cache.rowIfHeld(r);
        ASSERT_NE(nullptr, row) << r;
        for (uint32_t i = 0; i < 16; ++i) {
            ASSERT_EQ(((0x1000 + r * 16 + i) * 7 + 3) & 0xFF, row[i]) << r;
        }
    }
    // Rows held already are not read again.
    memory.reads = 0;
    EXPECT_EQ(1u, memFillRows(&space, 101, 600, memory.access()));
    EXPECT_EQ(16u, memory.reads);
}

TEST(MemoryViewCache, PartialLastRowAndTheWholeRange) {
    FakeMemory memory;
    MemSpace odd;
    memInitSpace(&odd, nullptr, NKMOD_MEMSPACE{u"odd", 0, 0, 0x1004, 0});
    ASSERT_TRUE(odd.cache.reserve(10));
    EXPECT_EQ(2u, memFillRows(&odd, 0xFF, 10, memory.access()));
    EXPECT_EQ(16u + 5u, memory.reads); // nothing read past the last byte
    uint8_t byte = 0;
    EXPECT_TRUE(odd.cache.byteAt(0x1004, &byte));
    EXPECT_EQ((0x1004 * 7 + 3) & 0xFF, byte);

    MemSpace all;
    memInitSpace(&all, nullptr, NKMOD_MEMSPACE{u"all", 0, 0, 0xFFFFFFFFu, 0});
    ASSERT_TRUE(all.cache.reserve(20));
    memory.reads = 0;
    EXPECT_EQ(2u, memFillRows(&all, 0x0FFFFFFEu, 20, memory.access()));
    EXPECT_EQ(32u, memory.reads);
    EXPECT_TRUE(all.cache.byteAt(0xFFFFFFFFu, &byte));
    EXPECT_EQ((0xFFFFFFFFu * 7 + 3) & 0xFF, byte);
}

TEST(MemoryViewCache, TwoSpacesKeepTheirOwnRows) {
    FakeMemory memory;
    MemSpace a, b;
    memInitSpace(&a, nullptr, NKMOD_MEMSPACE{u"memory", 0, 0, 0xFFFF, 0});
    memInitSpace(&b, nullptr, NKMOD_MEMSPACE{u"I/O", 0, 0x10000, 0x1FFFF, 0});
    ASSERT_TRUE(a.cache.reserve(1));
    ASSERT_TRUE(b.cache.reserve(1));
    memFillRows(&a, 2, 1, memory.access());
    memFillRows(&b, 2, 1, memory.access());
    uint8_t x = 0, y = 0;
    ASSERT_TRUE(a.cache.byteAt(0x20, &x));
    ASSERT_TRUE(b.cache.byteAt(0x20, &y));
    EXPECT_EQ((0x20 * 7 + 3) & 0xFF, x);
    EXPECT_EQ((0x10020 * 7 + 3) & 0xFF, y);
}

TEST(MemoryViewEdit, TwoDigitsWriteReadBackAndMoveOn) {
    FakeMemory memory;
    MemSpace space;
    memInitSpace(&space, nullptr, NKMOD_MEMSPACE{u"memory", 0, 0x8000, 0x80FF, 0});
    ASSERT_TRUE(space.cache.reserve(16));
    memFillRows(&space, 0, 16, memory.access());
    space.caret = 0x20;
    EXPECT_EQ(1, memTypeDigit(&space, 4));
    uint8_t byte = 0;
    space.cache.byteAt(0x20, &byte);
    EXPECT_EQ(0x40, byte);
    EXPECT_TRUE(memory.writes.empty());
    EXPECT_EQ(2, memTypeDigit(&space, 1));
    EXPECT_EQ(0, memFinishEdit(&space, memory.access()));
    ASSERT_EQ(1u, memory.writes.size());
    EXPECT_EQ(0x8020u, memory.writes[0]);
    EXPECT_EQ(0x41, memory.bytes[0x8020]);
    EXPECT_EQ(0x21u, space.caret);
    space.cache.byteAt(0x20, &byte);
    EXPECT_EQ(0x41, byte);

    // A read-only memory shows its old byte again.
    memory.readOnlyFrom = 0x8000;
    EXPECT_EQ(1, memTypeDigit(&space, 0xA));
    EXPECT_EQ(2, memTypeDigit(&space, 0xB));
    EXPECT_EQ(0, memFinishEdit(&space, memory.access()));
    space.cache.byteAt(0x21, &byte);
    EXPECT_EQ((0x8021 * 7 + 3) & 0xFF, byte);
    EXPECT_EQ(0x22u, space.caret);

    // Escape after one digit: the old byte, nothing written.
    memory.writes.clear();
    const uint8_t before = static_cast<uint8_t>((0x8022 * 7 + 3) & 0xFF);
    EXPECT_EQ(1, memTypeDigit(&space, 7));
    EXPECT_TRUE(memCancelEdit(&space));
    space.cache.byteAt(0x22, &byte);
    EXPECT_EQ(before, byte);
    EXPECT_EQ(1, memFinishEdit(&space, memory.access()));
    EXPECT_TRUE(memory.writes.empty());
    EXPECT_EQ(0x22u, space.caret);

    // The last byte: the caret stays on it.
    space.caret = 0xFF;
    memTypeDigit(&space, 1);
    memTypeDigit(&space, 2);
    memFinishEdit(&space, memory.access());
    EXPECT_EQ(0xFFu, space.caret);
    EXPECT_EQ(0x80FFu, memory.writes.back());
}

}  // namespace
}  // namespace nk
