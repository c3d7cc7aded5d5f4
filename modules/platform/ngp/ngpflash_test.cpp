// The cartridge flash on its own: chip sizes from the image, the command
// sequences (identification, program, block and chip erase, reset), the
// status reads, every block of every chip size, and the save record's
// round trip and refusals.
#include "ngpflash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform_testbed.h"

namespace platform {
namespace {

// An image whose bytes follow their offset, so a copied block shows where it came from.
std::vector<uint8_t> image(uint32_t bytes, uint8_t seed = 0) {
    std::vector<uint8_t> out(bytes);
    for (uint32_t k = 0; k < bytes; ++k) out[k] = static_cast<uint8_t>((k >> 8) ^ k ^ seed ^ 0x3C);
    return out;
}

class FlashTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureHost();
        chips_.reset(new NgpFlashChip[2]);
        ngpFlashInit(&chips_[0], &changes_);
        ngpFlashInit(&chips_[1], &changes_);
    }
    void load(const std::vector<uint8_t>& bytes) {
        ngpFlashLoad(chips_.get(), bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    uint32_t read(int chip, uint32_t a) { return chips_[chip].bus.read(&chips_[chip].bus, a); }
    void write(int chip, uint32_t a, uint32_t v) { chips_[chip].bus.write8(&chips_[chip].bus, a, v); }
    void unlock(int chip) {
        write(chip, 0x5555, 0xAA);
        write(chip, 0x2AAA, 0x55);
    }
    void program(int chip, uint32_t a, uint8_t v) {
        unlock(chip);
        write(chip, 0x5555, 0xA0);
        write(chip, a, v);
        settle(chip);
    }
    void eraseBlock(int chip, uint32_t a) {
        unlock(chip);
        write(chip, 0x5555, 0x80);
        unlock(chip);
        write(chip, a, 0x30);
        settle(chip);
    }
    // Polls the status until the operation reads as done (bounded).
    void settle(int chip) {
        for (int k = 0; k < 8 && chips_[chip].statusReads; ++k) read(chip, 0);
        ASSERT_EQ(0, chips_[chip].statusReads);
    }
    std::vector<uint8_t> save() {
        const int32_t size = ngpFlashSave(chips_.get(), 0, nullptr);
        std::vector<uint8_t> out(size > 0 ? size : 0);
        if (size > 0) {
            EXPECT_EQ(size, ngpFlashSave(chips_.get(), out.size(), out.data()));
        }
        return out;
    }

    // What the chip's direct access tells of an offset.
    NKMOD_BUSPAGE map(int chip, uint32_t a) {
        NKMOD_BUSPAGE page{nullptr, nullptr, 0};
        chips_[chip].direct.map(&chips_[chip].direct, a, &page);
        return page;
    }

    std::unique_ptr<NgpFlashChip[]> chips_;
    uint32_t changes_ = 0;
};

TEST_F(FlashTest, ImageSizeChoosesEachChipsDevice) {
    struct Case {
        uint32_t size;
        uint8_t device0, device1;
        uint32_t blocks0, blocks1;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {300 * 1024, 0xAB, 0, 11, 0},
        {0x80000, 0xAB, 0, 11, 0},
        {0x80001, 0x2C, 0, 19, 0},
        {0x100000, 0x2C, 0, 19, 0},
        {0x100001, 0x2F, 0, 35, 0},
        {0x200000, 0x2F, 0, 35, 0},
        {0x200001, 0x2F, 0xAB, 35, 11},
        {0x300000, 0x2F, 0x2C, 35, 19},
        {0x400000, 0x2F, 0x2F, 35, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const auto bytes = image(c.size);
        load(bytes);
        EXPECT_EQ(c.device0, chips_[0].deviceId);
        EXPECT_EQ(c.device1, chips_[1].deviceId);
        EXPECT_EQ(c.device0 ? 0x98 : 0, chips_[0].makerId);
        EXPECT_EQ(c.device1 ? 0x98 : 0, chips_[1].makerId);
        EXPECT_EQ(c.blocks0, chips_[0].blockCount);
        EXPECT_EQ(c.blocks1, chips_[1].blockCount);
        if (c.size > 0x200000) {
            EXPECT_EQ(bytes[0x200000], read(1, 0));
            EXPECT_EQ(bytes[c.size - 1], read(1, c.size - 0x200001));
        }
        if (c.size) {
            const uint32_t last = c.size - 1 < 0x1FFFFF ? c.size - 1 : 0x1FFFFF;
            EXPECT_EQ(bytes[last], read(0, last));
        }
    }
}

// The CPU may read the array in place exactly while a read answers it: not
// while the chip answers its ids or the status of a program or erase. Each
// change of that moves the counter, so a CPU that keeps pages asks again.
TEST_F(FlashTest, TheArrayIsReadInPlaceOnlyWhileReadsAnswerIt) {
    const auto bytes = image(0x80000);
    load(bytes);
    NKMOD_BUSPAGE page = map(0, 0x12300);
    ASSERT_NE(page.read, nullptr);
    EXPECT_EQ(bytes[0x12300], *page.read);
    EXPECT_EQ(nullptr, page.write) << "writes are commands";
    EXPECT_EQ(0x10000u, page.length);
    EXPECT_EQ(0x100u, map(0, 0x1FFF00).length) << "up to the end of the chip's 2 MB";
    EXPECT_EQ(&changes_, chips_[0].direct.changes);

    struct Step {
        const char* what;
        std::function<void()> act;
        bool inPlace, counted;
    };
    const Step steps[] = {
        {"unlock", [&] { unlock(0); }, true, false},
        {"program armed", [&] { write(0, 0x5555, 0xA0); }, true, false},
        {"programmed: the status answers", [&] { write(0, 0x100, 0x00); }, false, true},
        {"first status read", [&] { read(0, 0x100); }, false, false},
        {"second status read", [&] { read(0, 0x100); }, true, true},
        {"identification", [&] { unlock(0); write(0, 0x5555, 0x90); }, false, true},
        {"back to the array", [&] { write(0, 0, 0xF0); }, true, true},
        {"erase: the status answers", [&] { unlock(0); write(0, 0x5555, 0x80); unlock(0); write(0, 0x30000, 0x30); },
         false, true},
        {"a reset", [&] { ngpFlashReset(chips_.get()); }, true, true},
        {"a load", [&] { load(bytes); }, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const uint32_t before = changes_;
        s.act();
        EXPECT_EQ(s.inPlace, map(0, 0x100).read != nullptr);
        EXPECT_EQ(s.counted, changes_ != before);
    }
    load(bytes);
    program(0, 0x100, 0x00);
    EXPECT_EQ(0u, *map(0, 0x100).read) << "the programmed byte in place";
    ASSERT_NE(nullptr, map(1, 0).read);
    EXPECT_EQ(0xFFu, *map(1, 0).read) << "an absent chip reads erased cells";
}

TEST_F(FlashTest, ASmallerImageLeavesNoBytesOfTheLastOne) {
    load(image(0x300000, 0x11));
    load(image(0x1000));
    EXPECT_EQ(0xFFu, read(0, 0x1000));
    EXPECT_EQ(0xFFu, read(1, 0));
}

TEST_F(FlashTest, IdentificationAnswersMakerDeviceAndProtection) {
    const auto bytes = image(300 * 1024);
    load(bytes);
    unlock(0);
    write(0, 0x5555, 0x90);
    unlock(1);
    write(1, 0x5555, 0x90);
    const struct {
        uint32_t offset, chip0;
    } cases[] = {{0x000, 0x98}, {0x001, 0xAB}, {0x002, 0}, {0x003, 0x80}, {0x004, 0}, {0x1000, 0x98}, {0x1001, 0xAB}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(c.chip0, read(0, c.offset));
    }
    EXPECT_EQ(0u, read(1, 0)); // an absent chip names no maker and no device
    EXPECT_EQ(0u, read(1, 1));
    // A broken-off sequence ends identification.
    write(0, 0x5555, 0xAA);
    write(0, 0x1234, 0x00);
    EXPECT_EQ(bytes[1], read(0, 1));
    // So does the reset command.
    unlock(0);
    write(0, 0x5555, 0x90);
    EXPECT_EQ(0xABu, read(0, 1));
    write(0, 0x7777, 0xF0);
    EXPECT_EQ(bytes[1], read(0, 1));
}

TEST_F(FlashTest, CommandSequencesEndInTheirStates) {
    struct Write {
        uint32_t a, v;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
        uint8_t state, mode;
    };
    const Case cases[] = {
        {"stray write while idle", {{0x1234, 0xAA}}, 0, 0},
        {"first unlock", {{0x5555, 0xAA}}, 1, 0},
        {"wrong second unlock", {{0x5555, 0xAA}, {0x2AAA, 0x54}}, 0, 0},
        {"second unlock at the wrong offset", {{0x5555, 0xAA}, {0x2AAB, 0x55}}, 0, 0},
        {"unlocked", {{0x5555, 0xAA}, {0x2AAA, 0x55}}, 2, 0},
        {"identification", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x90}}, 0, 1},
        {"unknown command", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x77}}, 0, 0},
        {"command at the wrong offset", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5556, 0x90}}, 0, 0},
        {"program armed", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}}, 10, 0},
        {"erase armed", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}}, 3, 0},
        {"erase stray write is ignored", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x10, 0x10}}, 3, 0},
        {"erase unlocked",
         {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x5555, 0xAA}, {0x2AAA, 0x55}},
         5,
         0},
        {"reset in the middle", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x0, 0xF0}}, 0, 0},
        {"reset leaves identification", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x90}, {0x9, 0xF0}}, 0, 0},
        {"identification kept by a new unlock", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x90}, {0x5555, 0xAA}}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(image(0x1000));
        for (const Write& w : c.writes) write(0, w.a, w.v);
        EXPECT_EQ(c.state, chips_[0].commandState);
        EXPECT_EQ(c.mode, chips_[0].mode);
        EXPECT_EQ(0u, chips_[0].changed);
    }
}

TEST_F(FlashTest, ReadsBetweenTheWritesOfASequenceAnswerTheArray) {
    const auto bytes = image(0x1000);
    load(bytes);
    write(0, 0x5555, 0xAA);
    EXPECT_EQ(bytes[0x100], read(0, 0x100));
    write(0, 0x2AAA, 0x55);
    EXPECT_EQ(bytes[0x11], read(0, 0x11));
    write(0, 0x5555, 0xA0);
    write(0, 0x20, 0x00);
    settle(0);
    EXPECT_EQ(0u, read(0, 0x20));
}

TEST_F(FlashTest, ProgrammingOnlyClearsBitsAndMarksItsBlock) {
    auto bytes = image(0x80000);
    bytes[0x12345] = 0xF3;
    load(bytes);
    program(0, 0x12345, 0x0F);
    EXPECT_EQ(0x03u, read(0, 0x12345));
    EXPECT_EQ(uint64_t{1} << 1, chips_[0].changed);
    program(0, 0x12345, 0xFF);
    EXPECT_EQ(0x03u, read(0, 0x12345));
    // Command bytes are plain data once programming is armed.
    bytes[0x20] = 0xFF;
    program(0, 0x7C001, 0xF0);
    EXPECT_EQ(0xF0u & bytes[0x7C001], read(0, 0x7C001));
    EXPECT_EQ((uint64_t{1} << 1) | (uint64_t{1} << 10), chips_[0].changed);
}

TEST_F(FlashTest, StatusReadsFollowProgramAndErase) {
    load(image(0x80000));
    unlock(0);
    write(0, 0x5555, 0xA0);
    write(0, 0x100, 0x7E); // bit 7 clear: DQ7 reads set while busy
    {
        // The debugger sees the status without toggling it or using up a read.
        const std::vector<uint8_t> before = nk::test::bytesOf(&chips_[0]);
        nk::test::DebugLook look;
        const uint32_t seen = read(0, 0x100);
        EXPECT_EQ(0x80u, seen & 0x80);
        EXPECT_EQ(seen, read(0, 0x100));
        EXPECT_TRUE(before == nk::test::bytesOf(&chips_[0])) << "a debugger's read changed the chip";
    }
    const uint32_t first = read(0, 0x100);
    const uint32_t second = read(0, 0x100);
    EXPECT_EQ(0x80u, first & 0x80);
    EXPECT_EQ(0x80u, second & 0x80);
    EXPECT_NE(first & 0x40, second & 0x40); // toggle bit
    EXPECT_EQ(image(0x80000)[0x100] & 0x7E, read(0, 0x100));

    unlock(0);
    write(0, 0x5555, 0x80);
    unlock(0);
    write(0, 0x20000, 0x30);
    const uint32_t e1 = read(0, 0x20000);
    const uint32_t e2 = read(0, 0x20000);
    EXPECT_EQ(0u, e1 & 0x80);
    EXPECT_EQ(0x08u, e1 & 0x08);
    EXPECT_NE(e1 & 0x40, e2 & 0x40);
    EXPECT_EQ(0xFFu, read(0, 0x20000));
}

TEST_F(FlashTest, BlockEraseTakesExactlyTheBlockThatHoldsTheAddress) {
    for (uint32_t size : {0x80000u, 0x100000u, 0x200000u}) {
        load(image(size));
        const NgpFlashChip& chip = chips_[0];
        uint64_t all = 0;
        for (uint32_t k = 0; k < chip.blockCount; ++k) {
            const NgpFlashBlock b = chip.blocks[k];
            SCOPED_TRACE(testing::Message() << "size " << size << " block " << k);
            if (k) {
                EXPECT_EQ(chip.blocks[k - 1].offset + chip.blocks[k - 1].size, b.offset); // no gaps
            }
            const auto before = image(size);
            eraseBlock(0, b.offset + b.size / 2 + 1);
            all |= uint64_t{1} << k;
            EXPECT_EQ(all, chip.changed);
            for (uint32_t a : {b.offset, b.offset + b.size / 2, b.offset + b.size - 1}) EXPECT_EQ(0xFFu, read(0, a));
            if (b.offset + b.size < size) {
                EXPECT_EQ(before[b.offset + b.size], read(0, b.offset + b.size));
            }
        }
        EXPECT_EQ(size, chip.blocks[chip.blockCount - 1].offset + chip.blocks[chip.blockCount - 1].size);
    }
}

TEST_F(FlashTest, EightMegabitBlocksNeverLeaveHalfAStepStale) {
    load(image(0x100000));
    eraseBlock(0, 0x70000);
    EXPECT_EQ(0xFFu, read(0, 0x78000));
    EXPECT_EQ(0xFFu, read(0, 0x7FFFF));
    EXPECT_EQ(7, ngpFlashBlockOf(&chips_[0], 0x7FFFF));
    EXPECT_EQ(15, ngpFlashBlockOf(&chips_[0], 0xF7FFF));
    EXPECT_EQ(16, ngpFlashBlockOf(&chips_[0], 0xF8000));
    EXPECT_EQ(-1, ngpFlashBlockOf(&chips_[0], 0x100000));
    EXPECT_EQ(-1, ngpFlashBlockOf(&chips_[1], 0));
}

TEST_F(FlashTest, ChipEraseClearsEveryBlock) {
    load(image(0x280000));
    unlock(1);
    write(1, 0x5555, 0x80);
    unlock(1);
    write(1, 0x5555, 0x10);
    settle(1);
    for (uint32_t a = 0; a < 0x80000; a += 0x1FFF) ASSERT_EQ(0xFFu, read(1, a));
    EXPECT_EQ((uint64_t{1} << 11) - 1, chips_[1].changed);
    EXPECT_EQ(0u, chips_[0].changed);
    // 10 elsewhere than 0x5555 erases nothing.
    load(image(0x80000));
    unlock(0);
    write(0, 0x5555, 0x80);
    unlock(0);
    write(0, 0x5554, 0x10);
    EXPECT_EQ(0u, chips_[0].changed);
    EXPECT_EQ(0u, chips_[0].commandState);
}

TEST_F(FlashTest, AnAbsentChipTakesNoCommands) {
    load(image(0x1000));
    unlock(1);
    write(1, 0x5555, 0xA0);
    write(1, 0x10, 0x00);
    EXPECT_EQ(0xFFu, read(1, 0x10));
    EXPECT_EQ(0u, chips_[1].changed);
}

TEST_F(FlashTest, NothingChangedGivesNoRecord) {
    load(image(0x80000));
    EXPECT_EQ(0, ngpFlashSave(chips_.get(), 0, nullptr));
}

TEST_F(FlashTest, ChangedBlocksRoundTripThroughTheRecord) {
    const auto bytes = image(0x300000);
    load(bytes);
    program(0, 0x12345, 0x00); // block 1, 64 KB
    program(0, 0x1FC010, 0x00); // top block, 16 KB
    eraseBlock(1, 0x70000);     // 64 KB
    program(1, 0xFA001, 0x00);  // 8 KB
    const auto record = save();
    ASSERT_EQ(80u + 0x10000 + 0x4000 + 0x10000 + 0x2000, record.size());
    EXPECT_EQ(0, std::memcmp(record.data(), bytes.data(), 64));
    EXPECT_EQ((uint64_t{1} << 1) | (uint64_t{1} << 34), chips_[0].changed);
    const uint8_t mask0[8] = {0x02, 0, 0, 0, 0x04, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(record.data() + 64, mask0, 8));

    load(bytes);
    EXPECT_EQ(0x45u ^ 0x23 ^ 0x3C, read(0, 0x12345));
    ASSERT_EQ(0, ngpFlashRestore(chips_.get(), record.size(), record.data()));
    EXPECT_EQ(0u, read(0, 0x12345));
    EXPECT_EQ(0u, read(0, 0x1FC010));
    EXPECT_EQ(0xFFu, read(1, 0x7FFFF));
    EXPECT_EQ(0u, read(1, 0xFA001));
    EXPECT_EQ(bytes[0x12346], read(0, 0x12346));

    // A later save of another block still holds the restored ones.
    program(0, 0x00100, 0x00);
    const auto next = save();
    EXPECT_EQ(record.size() + 0x10000, next.size());
    load(bytes);
    ASSERT_EQ(0, ngpFlashRestore(chips_.get(), next.size(), next.data()));
    EXPECT_EQ(0u, read(0, 0x12345));
    EXPECT_EQ(0u, read(0, 0x100));
    EXPECT_EQ(0u, read(1, 0xFA001));
}

// A game that keeps its save in block 0 rewrites the header there; the
// record still names the cartridge by the image as it was loaded, so the
// next load of the same image takes the save back.
TEST_F(FlashTest, ASaveOfAReprogrammedBlock0ComesBackToTheSameImage) {
    const auto bytes = image(0x80000);
    load(bytes);
    eraseBlock(0, 0x00000);
    program(0, 0x0010, 0x5A);  // inside the header
    program(0, 0x8000, 0x00);
    const auto record = save();
    ASSERT_EQ(80u + 0x10000, record.size());
    EXPECT_EQ(0, std::memcmp(record.data(), bytes.data(), 64)) << "the header as loaded";

    load(bytes);
    ASSERT_EQ(0, ngpFlashRestore(chips_.get(), record.size(), record.data()));
    EXPECT_EQ(0x5Au, read(0, 0x0010));
    EXPECT_EQ(0xFFu, read(0, 0x0000));
    EXPECT_EQ(0x00u, read(0, 0x8000));
    EXPECT_EQ(bytes[0x10000], read(0, 0x10000));

    // Saved again after the restore, it still names the image as loaded.
    const auto again = save();
    EXPECT_EQ(record, again);
    auto other = bytes;
    other[0x20] ^= 1;
    load(other);
    EXPECT_EQ(-1, ngpFlashRestore(chips_.get(), record.size(), record.data())) << "another cartridge";
}

TEST_F(FlashTest, RecordsThatDoNotFitAreRefusedWhole) {
    const auto bytes = image(0x80000);
    load(bytes);
    program(0, 0x100, 0x00);
    program(0, 0x7A000, 0x00);
    const auto good = save();
    ASSERT_EQ(80u + 0x10000 + 0x2000, good.size());

    struct Case {
        const char* name;
        std::vector<uint8_t> record;
    };
    auto otherCart = good;
    otherCart[3] ^= 1;
    auto shortRecord = good;
    shortRecord.resize(good.size() - 1);
    auto longRecord = good;
    longRecord.push_back(0);
    auto beyondBlocks = good;
    beyondBlocks[64 + 1] |= 0x08; // block 11 of an 11-block chip
    auto absentChip = good;
    absentChip[72] = 0x01; // chip 1 is absent
    auto highBit = good;
    highBit[71] = 0x80; // block 63
    const std::vector<uint8_t> tiny(79, 0);
    const Case cases[] = {
        {"another cartridge", otherCart}, {"one byte short", shortRecord}, {"one byte over", longRecord},
        {"block past the chip", beyondBlocks}, {"block of an absent chip", absentChip}, {"block 63", highBit},
        {"shorter than its head", tiny},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(bytes);
        EXPECT_EQ(-1, ngpFlashRestore(chips_.get(), c.record.size(), c.record.data()));
        EXPECT_EQ(bytes[0x100], read(0, 0x100));
        EXPECT_EQ(bytes[0x7A000], read(0, 0x7A000));
        EXPECT_EQ(0u, chips_[0].changed);
    }
    EXPECT_EQ(-1, ngpFlashRestore(chips_.get(), 100, nullptr));
    load(bytes);
    EXPECT_EQ(0, ngpFlashRestore(chips_.get(), good.size(), good.data()));
}

TEST_F(FlashTest, ResetReturnsToTheArrayWithNothingInProgress) {
    const auto bytes = image(0x1000);
    load(bytes);
    unlock(0);
    write(0, 0x5555, 0x90);
    unlock(1);
    ngpFlashReset(chips_.get());
    EXPECT_EQ(bytes[1], read(0, 1));
    EXPECT_EQ(0u, chips_[0].commandState);
    EXPECT_EQ(0u, chips_[1].commandState);
}

}  // namespace
}  // namespace platform
