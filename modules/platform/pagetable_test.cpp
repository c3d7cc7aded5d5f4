// Page tables: what reads and writes find in each kind of page, and how
// ranges map onto pages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pagetable.h"

namespace platform {
namespace {

class PageTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&table_, 0, sizeof table_);
        unmapPages(table_, 0, 0x10000);
        for (size_t k = 0; k < rom_.size(); ++k) rom_[k] = static_cast<uint8_t>(k >> 10); // page number
    }
    PageTable table_;
    std::vector<uint8_t> rom_ = std::vector<uint8_t>(0x10000);
    std::vector<uint8_t> ram_ = std::vector<uint8_t>(0x4000, 0x5A);
};

struct AccessCase {
    const char* what;
    uint32_t address;
    uint8_t write;
    uint8_t readBefore;
    uint8_t readAfter;
};

// 0x0000-0x1FFF ROM, 0x4000-0x4FFF RAM, everything else unmapped.
TEST_F(PageTableTest, ReadsAndWritesByPageKind) {
    mapRomPages(table_, 0x0000, 0x2000, rom_.data());
    mapRamPages(table_, 0x4000, 0x1000, ram_.data());
    const AccessCase cases[] = {
        {"rom page 0", 0x0000, 0x99, 0x00, 0x00},
        {"rom page 7, last byte", 0x1FFF, 0x99, 0x07, 0x07},
        {"ram page", 0x4123, 0x99, 0x5A, 0x99},
        {"ram, last page's last byte", 0x4FFF, 0x11, 0x5A, 0x11},
        {"unmapped after ram", 0x5000, 0x22, 0xFF, 0xFF},
        {"unmapped top", 0xFFFF, 0x33, 0xFF, 0xFF},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.readBefore, pageRead(table_, c.address));
        pageWrite(table_, c.address, c.write);
        EXPECT_EQ(c.readAfter, pageRead(table_, c.address));
    }
    // Dropped writes left the ROM as it was.
    for (size_t k = 0; k < 0x2000; ++k) ASSERT_EQ(static_cast<uint8_t>(k >> 10), rom_[k]) << k;
    // Addresses above 64 KB wrap into the table instead of leaving it.
    EXPECT_EQ(0x01, pageRead(table_, 0x10400));
}

struct RangeCase {
    const char* what;
    uint32_t start;
    uint32_t length;
    uint32_t firstPage;
    uint32_t pageCount;
};

TEST_F(PageTableTest, RangesMapWholePages) {
    const RangeCase cases[] = {
        {"one page", 0x2000, 0x400, 8, 1},
        {"below one page still maps one", 0x2000, 0x100, 8, 1},
        {"empty still maps one", 0x3000, 0, 12, 1},
        {"ending at 0x10000", 0xC000, 0x4000, 48, 16},
        {"the whole space", 0x0000, 0x10000, 0, 64},
        {"past 0x10000 stops at the last page", 0xF800, 0x1000, 62, 2},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        mapRomPages(table_, c.start, c.length, rom_.data());
        for (uint32_t page = 0; page < kPageCount; ++page) {
            const bool inside = page >= c.firstPage && page < c.firstPage + c.pageCount;
            const MemoryPage& p = table_.pages[page];
            if (inside) {
                EXPECT_EQ(kPageRom, p.flags) << page;
                EXPECT_EQ(rom_.data() + (page - c.firstPage) * kPageBytes, p.page) << page;
                EXPECT_EQ(static_cast<uint8_t>(page - c.firstPage), pageRead(table_, page * kPageBytes)) << page;
            } else {
                EXPECT_EQ(kPageUnmapped, p.flags) << page;
                EXPECT_EQ(0xFF, pageRead(table_, page * kPageBytes)) << page;
            }
        }
    }
}

TEST_F(PageTableTest, UnmappingARangeDropsItsPages) {
    mapRamPages(table_, 0x0000, 0x10000, rom_.data());
    unmapPages(table_, 0xFC00, 0x400);
    EXPECT_EQ(0xFF, pageRead(table_, 0xFC00));
    pageWrite(table_, 0xFC00, 0x12);
    EXPECT_EQ(0x3F, rom_[0xFC00]);
    EXPECT_EQ(nullptr, table_.pages[63].page);
    EXPECT_EQ(0x3E, pageRead(table_, 0xFBFF));
}

// The Famicom's pages: ROM switched back over RAM keeps its write bit but no
// longer takes writes.
TEST(FamicomPages, WriteRule) {
    struct Case {
        uint8_t flags;
        bool writes;
    };
    const Case cases[] = {
        {kPageRam, true}, // 0xC2
        {0x82, true},     // writable RAM, reads answer open bus
        {kPageRom, false}, // 0x41
        {0xC1, false},    // a RAM page switched to ROM
        {0xC3, false},
        {0x42, false},    // RAM without the write bit
        {0x80, false},
        {0x00, false},
    };
    for (const Case& c : cases) {
        uint8_t byte = 0x11;
        const MemoryPage page{c.flags, 0x77, 0, &byte};
        famicomPageWrite(page, 0, 0x22);
        EXPECT_EQ(c.writes ? 0x22 : 0x11, byte) << std::hex << int{c.flags};
        EXPECT_EQ((c.flags & PAGE_READ) ? byte : 0x77, famicomPageRead(page, 0)) << std::hex << int{c.flags};
    }
}

}  // namespace
}  // namespace platform
