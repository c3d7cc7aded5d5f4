// Disk-system images: which files load and with how many sides, the track
// images made of the sides, the console set up as the disk system, and the
// save record of the changes made to the disks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console_testbed.h"
#include "disk_testbed.h"

namespace platform {
namespace {

using test::diskImage;
using test::diskSide;
using test::bankIdImage;
using test::numberedDisk;

class DiskTest : public test::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        wire();
        c_->diskBiosLoaded = 1;
        for (uint32_t k = 0; k < kDiskBiosBytes; ++k) c_->diskBios[k] = static_cast<uint8_t>(k * 3 + 1);
    }

    int32_t backup(std::vector<uint8_t>* out = nullptr) {
        const int32_t size = control(NKCTRL_BACKUPSTATE, 0, nullptr);
        if (out && size > 0) {
            out->assign(static_cast<size_t>(size), 0);
            EXPECT_EQ(size, control(NKCTRL_BACKUPSTATE, out->size(), out->data()));
        }
        return size;
    }
    int32_t restore(const std::vector<uint8_t>& records) {
        return control(NKCTRL_RESTORESTATE, records.size(), const_cast<uint8_t*>(records.data()));
    }
    std::vector<uint8_t> track(uint32_t side) {
        const uint8_t* t = hvcDiskTrack(c_, side);
        return std::vector<uint8_t>(t, t + kDiskTrackBytes);
    }
};

// The sides as the file holds them: a last side shorter than 65,500 bytes
// is a side (what it lacks reads as zeros), of more than four sides the
// first four load with a warning that gives the count; a header that gives
// more sides than the file holds, or a file of no side, is refused.
TEST_F(DiskTest, SideCounts) {
    const std::vector<uint8_t> side = diskSide({});
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        int32_t result;
        uint8_t sides;     // loaded
        uint8_t numbered;  // sides whose number reads back (side n holds n)
        std::string log;   // the line logged, a warning when the disk loads
    };
    std::vector<uint8_t> oneByteMore = numberedDisk(1);
    oneByteMore.push_back(0);
    const auto withHeader = [](const std::vector<uint8_t>& sides, uint8_t count) {
        return diskImage({sides}, count);
    };
    std::vector<uint8_t> lastCut = numberedDisk(2);
    lastCut.resize(lastCut.size() - 40000);
    const Case cases[] = {
        {"one side, no header", numberedDisk(1), 0, 1, 1, ""},
        {"two sides, no header", numberedDisk(2), 0, 2, 2, ""},
        {"four sides, no header", numberedDisk(4), 0, 4, 4, ""},
        {"one side with its header", numberedDisk(1, 1), 0, 1, 1, ""},
        {"a header giving one side of two", numberedDisk(2, 1), 0, 1, 1, ""},
        {"a header giving no count", numberedDisk(3, 0), 0, 3, 3, ""},
        {"a header giving four of six", numberedDisk(6, 4), 0, 4, 4, ""},
        {"a side cut short by one byte", std::vector<uint8_t>(side.begin(), side.end() - 1), 0, 1, 0, ""},
        {"65,501 bytes: two sides", oneByteMore, 0, 2, 1, ""},
        {"a last side of 25,500 bytes", lastCut, 0, 2, 2, ""},
        {"a header giving two of one side and a byte", withHeader(oneByteMore, 2), 0, 2, 1, ""},
        {"five sides: the first four", numberedDisk(5), 0, 4, 4, "disk sides disk.fds 5"},
        {"five sides behind a header giving five", numberedDisk(5, 5), 0, 4, 4, "disk sides disk.fds 5"},
        {"a header giving more sides than held", numberedDisk(2, 3), NKRESULT_FAILED, 0, 0,
         "disk cut short disk.fds 131000"},
        {"a header giving three of one side and a byte", withHeader(oneByteMore, 3), NKRESULT_FAILED, 0, 0,
         "disk cut short disk.fds 65501"},
        {"a header alone", diskImage({}, 1), NKRESULT_FAILED, 0, 0, "disk cut short disk.fds 0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(0, download(bankIdImage(1, 1), u"running.nes"));
        nk::test::logClear();
        EXPECT_EQ(k.result, download(k.image, u"disk.fds"));
        std::vector<std::string> logged;
        for (const std::string& line : test::logTexts()) {
            if (line.find("disk ") == 0) logged.push_back(line);
        }
        EXPECT_EQ(k.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.log}, logged);
        if (k.result == 0) {
            EXPECT_EQ(k.sides, c_->diskSides);
            EXPECT_EQ(1, c_->diskSide);
            EXPECT_EQ(HVC_ORIGIN_DISK, c_->imageOrigin & HVC_ORIGIN_DISK);
            // Side n of the numbered disk holds n in its file.
            for (uint32_t n = 1; n <= k.numbered; ++n) EXPECT_EQ(n, hvcDiskTrack(c_, n)[88 + 1]) << n;
        } else {
            EXPECT_EQ(u"running.nes", std::u16string(c_->imagePath)) << "a refused disk changes nothing";
            EXPECT_EQ(0, c_->mapperNumber);
            EXPECT_EQ(0, c_->diskSides);
        }
    }
}

// A last side cut short reads as zeros where the file ends: its track
// holds the blocks the padded side holds, a file block cut by the end
// completed with zeros, and nothing after it.
TEST_F(DiskTest, ALastSideCutShortReadsAsZeros) {
    // One file of 100 bytes whose block 4 the file cuts after 40 of them.
    const std::vector<uint8_t> full = diskSide({{7, 0x6000, 0, std::vector<uint8_t>(100, 0xA5)}});
    const uint32_t kept = 58 + 16 + 1 + 40;
    std::vector<uint8_t> image = numberedDisk(1);
    image.insert(image.end(), full.begin(), full.begin() + kept);
    ASSERT_EQ(0, download(image, u"disk.fds"));
    ASSERT_EQ(2, c_->diskSides);
    std::vector<uint8_t> padded(full.begin(), full.begin() + kept);
    padded.resize(kDiskSideBytes, 0);
    std::vector<uint8_t> expected(kDiskTrackBytes, 0);
    uint32_t at = 0;
    const auto block = [&](uint32_t from, uint32_t bytes) {
        expected[at++] = 0x00;
        expected[at++] = 0x80;
        for (uint32_t k = 0; k < bytes; ++k) expected[at++] = padded[from + k];
        at += 2;
    };
    block(0, 56);
    block(56, 2);
    block(58, 16);
    block(74, 101);
    EXPECT_EQ(expected, track(2));
    // Blocks 1-3 take 60, 6 and 20 bytes; block 4's gap, mark and code
    // byte come before the file's bytes.
    EXPECT_EQ(0xA5, track(2)[60 + 6 + 20 + 3 + 39]) << "the last byte the file gives";
    EXPECT_EQ(0x00, track(2)[60 + 6 + 20 + 3 + 40]) << "the first the file lacks";
}

TEST_F(DiskTest, WithoutABiosTheDiskIsRefusedAndSaysSo) {
    c_->diskBiosLoaded = 0;
    nk::test::logClear();
    EXPECT_EQ(NKRESULT_FAILED, download(numberedDisk(1), u"game.fds"));
    EXPECT_EQ(std::vector<std::string>{"disk without a bios game.fds"}, test::logTexts());
    EXPECT_EQ(0, c_->diskSides);
}

// What the file is comes first: a file that is no disk is refused as such,
// and a damaged disk as damaged, whether or not the disk system has a BIOS.
TEST_F(DiskTest, AFileIsCheckedForWhatItIsBeforeTheBios) {
    const std::string line = "This is a text file that was given the extension .nes.\r\n";
    const std::vector<uint8_t> text(line.begin(), line.end());
    std::vector<uint8_t> sideOfText;
    while (sideOfText.size() < kDiskSideBytes) sideOfText.insert(sideOfText.end(), text.begin(), text.end());
    sideOfText.resize(kDiskSideBytes);
    std::vector<uint8_t> headerThenText = diskImage({}, 1);
    headerThenText.insert(headerThenText.end(), sideOfText.begin(), sideOfText.end());
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        int32_t result;
        std::string log;
    };
    const Case cases[] = {
        {"a line of text", text, NKRESULT_BADARG, "not a cartridge game.nes"},
        {"text of a whole side's size", sideOfText, NKRESULT_BADARG, "not a cartridge game.nes"},
        {"a disk header before text", headerThenText, NKRESULT_BADARG, "not a cartridge game.nes"},
        {"a header alone", diskImage({}, 1), NKRESULT_FAILED, "disk cut short game.nes 0"},
        {"a header giving more sides than held", numberedDisk(2, 3), NKRESULT_FAILED,
         "disk cut short game.nes 131000"},
    };
    for (const bool bios : {true, false}) {
        c_->diskBiosLoaded = bios ? 1 : 0;
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (bios ? ", with a BIOS" : ", without a BIOS"));
            ASSERT_EQ(0, download(bankIdImage(1, 1), u"running.nes"));
            nk::test::logClear();
            EXPECT_EQ(k.result, download(k.image, u"game.nes"));
            EXPECT_EQ(std::vector<std::string>{k.log}, test::logTexts());
            EXPECT_EQ(u"running.nes", std::u16string(c_->imagePath)) << "a refused file changes nothing";
            EXPECT_EQ(0, c_->diskSides);
        }
    }
}

// Gap 0x00, mark 0x80, the block, two check bytes 0x00 0x00, then the next.
TEST_F(DiskTest, TrackLayout) {
    const std::vector<uint8_t> fileA(10, 0xAA);
    const std::vector<uint8_t> fileB(300, 0xBB);
    const std::vector<uint8_t> side = diskSide({{1, 0x6000, 0, fileA}, {2, 0x2000, 1, fileB}});
    std::vector<uint8_t> t(kDiskTrackBytes, 0x55);
    diskSideToTrack(side.data(), kDiskSideBytes, t.data());

    struct Block {
        uint32_t at;  // the gap byte
        uint32_t from; // in the side
        uint32_t bytes;
    };
    const Block blocks[] = {
        {0, 0, 56},                   // block 1
        {60, 56, 2},                  // block 2
        {66, 58, 16},                 // file A: block 3
        {86, 74, 11},                 // block 4: code and 10 bytes
        {101, 85, 16},                // file B: block 3
        {121, 101, 301},              // block 4
    };
    uint32_t end = 0;
    for (const Block& b : blocks) {
        SCOPED_TRACE(b.at);
        EXPECT_EQ(0x00, t[b.at]);
        EXPECT_EQ(0x80, t[b.at + 1]);
        EXPECT_EQ(std::vector<uint8_t>(side.begin() + b.from, side.begin() + b.from + b.bytes),
                  std::vector<uint8_t>(t.begin() + b.at + 2, t.begin() + b.at + 2 + b.bytes));
        EXPECT_EQ(0x00, t[b.at + 2 + b.bytes]);
        EXPECT_EQ(0x00, t[b.at + 3 + b.bytes]);
        end = b.at + 4 + b.bytes;
    }
    EXPECT_EQ(0x03, t[68]);
    EXPECT_EQ(0x04, t[88]);
    EXPECT_EQ(std::vector<uint8_t>(kDiskTrackBytes - end, 0), std::vector<uint8_t>(t.begin() + end, t.end()));
}

TEST_F(DiskTest, FilesStopAtTheFirstBlockThatIsNoFileOrDoesNotFit) {
    const std::vector<uint8_t> data(20, 0xCC);
    std::vector<uint8_t> tooLong = diskSide({{1, 0x6000, 0, data}});
    // Block 3 says 65,535 bytes: block 4 would run past the side.
    tooLong[58 + 13] = 0xFF;
    tooLong[58 + 14] = 0xFF;
    struct Case {
        const char* what;
        std::vector<uint8_t> side;
        uint32_t end; // where the zeros start
    };
    const Case cases[] = {
        {"more files counted than held", diskSide({{1, 0x6000, 0, data}}, 5), 66 + 20 + 25},
        {"no files", diskSide({}), 66},
        {"block 4 beyond the side", tooLong, 66},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> t(kDiskTrackBytes, 0x55);
        diskSideToTrack(k.side.data(), kDiskSideBytes, t.data());
        EXPECT_EQ(std::vector<uint8_t>(kDiskTrackBytes - k.end, 0), std::vector<uint8_t>(t.begin() + k.end, t.end()));
        EXPECT_EQ(0x80, t[k.end > 66 ? k.end - 24 : k.end - 5]) << "the last block's mark";
    }

    // A side of small files whose frames on the track outgrow it: the
    // files that fit whole (41 bytes each), then zeros, nothing past it.
    std::vector<test::DiskFileEntry> many;
    for (int k = 0; k < 1951; ++k) many.push_back({static_cast<uint8_t>(k), 0x6000, 0, std::vector<uint8_t>(16, 1)});
    const std::vector<uint8_t> listed = diskSide(many);
    std::vector<uint8_t> t(kDiskTrackBytes + 16, 0x55);
    diskSideToTrack(listed.data(), kDiskSideBytes, t.data());
    const uint32_t fitting = (kDiskTrackBytes - 66) / 41;
    EXPECT_EQ(0x80, t[66 + (fitting - 1) * 41 + 20 + 1]) << "the last file's block 4";
    EXPECT_EQ(std::vector<uint8_t>(kDiskTrackBytes - (66 + fitting * 41), 0),
              std::vector<uint8_t>(t.begin() + 66 + fitting * 41, t.begin() + kDiskTrackBytes));
    EXPECT_EQ(std::vector<uint8_t>(16, 0x55), std::vector<uint8_t>(t.end() - 16, t.end())) << "nothing past the track";
}

TEST_F(DiskTest, TheConsoleBecomesTheDiskSystem) {
    ASSERT_EQ(0, download(numberedDisk(2, 2), u"game.fds"));
    EXPECT_EQ((std::vector<uint8_t>{2, 0, 0x43, 0x10}), std::vector<uint8_t>(c_->header + 4, c_->header + 8));
    EXPECT_EQ(20, c_->mapperNumber);
    EXPECT_EQ(0x8000u, c_->prgSize);
    EXPECT_EQ(3, c_->prgBankMask);
    EXPECT_EQ(7, c_->chrBankMask);
    EXPECT_EQ(8192u, c_->prgRamSize);
    // 0x6000-0xDFFF RAM, the BIOS at 0xE000.
    for (uint32_t cpu = 0x8000; cpu < 0xE000; cpu += 0x1800) {
        writePrg(cpu, 0x5A);
        EXPECT_EQ(0x5Au, read(HVC_BUS_PRG, cpu - 0x8000)) << std::hex << cpu;
    }
    EXPECT_EQ(c_->diskBios[0x123], read(HVC_BUS_PRG, 0x6123));
    writePrg(0xE123, 0);
    EXPECT_EQ(c_->diskBios[0x123], read(HVC_BUS_PRG, 0x6123)) << "the BIOS is ROM";
    write(HVC_BUS_PPU, 0x1234, 0x66);
    EXPECT_EQ(0x66u, read(HVC_BUS_PPU, 0x1234)) << "CHR RAM";
    EXPECT_TRUE(diskMenu_.enabled[0]);
    for (uint32_t item = 1; item <= 5; ++item) {
        EXPECT_EQ(item <= 3, diskMenu_.enabled[item]) << item;
        EXPECT_EQ(item == 2, diskMenu_.checked[item]) << item;
    }
}

TEST_F(DiskTest, ChangesComeBackFromTheSaveRecord) {
    const std::vector<uint8_t> image = numberedDisk(4, 4);
    ASSERT_EQ(0, download(image, u"game.fds"));
    EXPECT_EQ(0, backup()) << "no change, no record";

    // Side 1's first word, and side 4 below and above word 65,536.
    uint8_t* side1 = hvcDiskTrack(c_, 1);
    uint8_t* side4 = hvcDiskTrack(c_, 4);
    side1[0] = 0x11;
    side4[100] = 0x44;
    side4[66999] = 0x45; // word 66,999
    const std::vector<uint8_t> expected1 = track(1), expected2 = track(2), expected4 = track(4);
    std::vector<uint8_t> records;
    ASSERT_EQ(18, backup(&records));
    // Word index low 16 bits, ascending; the last one is above 65,535.
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x00, 0x11, 0x80, 0x01, '*'}),
              std::vector<uint8_t>(records.begin(), records.begin() + 6));
    EXPECT_EQ((3 * kDiskTrackBytes + 100) / 4, records[6] | records[7] << 8u);
    EXPECT_EQ(((3 * kDiskTrackBytes + 66999) / 4) & 0xFFFF, records[12] | records[13] << 8u);

    // A fresh console, the same file, the record over it.
    instance_->release(instance_);
    instance_ = hvcCreate(strings_.machine(), 0);
    c_ = hvcFromInstance(instance_);
    wire();
    c_->diskBiosLoaded = 1;
    ASSERT_EQ(0, download(image, u"game.fds"));
    EXPECT_EQ(0, restore(records));
    EXPECT_EQ(expected1, track(1)) << "side 4's changes stay off side 1";
    EXPECT_EQ(expected2, track(2));
    EXPECT_EQ(expected4, track(4));
    std::vector<uint8_t> again;
    EXPECT_EQ(18, backup(&again));
    EXPECT_EQ(records, again);
}

TEST_F(DiskTest, RestoreRefusesBrokenRecordsAndIgnoresForeignOnes) {
    ASSERT_EQ(0, download(numberedDisk(4), u"four.fds"));
    hvcDiskTrack(c_, 2)[0] = 0x22;
    hvcDiskTrack(c_, 4)[66996] = 0x44;
    std::vector<uint8_t> fourSides;
    ASSERT_EQ(12, backup(&fourSides));

    // The same record over a one-side disk: only side 1's words exist.
    ASSERT_EQ(0, download(numberedDisk(1), u"one.fds"));
    const std::vector<uint8_t> before(c_->prgRom + kDiskTrackOffset,
                                      c_->prgRom + kDiskTrackOffset + kDiskMaxSides * kDiskTrackBytes);
    EXPECT_EQ(0, restore(fourSides));
    EXPECT_EQ(before, std::vector<uint8_t>(c_->prgRom + kDiskTrackOffset,
                                           c_->prgRom + kDiskTrackOffset + kDiskMaxSides * kDiskTrackBytes));

    for (size_t length : {size_t{0}, size_t{7}, size_t{11}}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> broken(length, 0xFF);
        EXPECT_EQ(NKRESULT_FAILED, control(NKCTRL_RESTORESTATE, length, length ? broken.data() : nullptr));
        EXPECT_EQ(before[0], c_->prgRom[kDiskTrackOffset]);
    }
}

// A disk changed and changed back still replaces its save: otherwise the
// old save would come back at the next load.
TEST_F(DiskTest, ADiskChangedBackStillSaves) {
    ASSERT_EQ(0, download(numberedDisk(1), u"game.fds"));
    uint8_t* t = hvcDiskTrack(c_, 1);
    const uint8_t was = t[500];
    t[500] = static_cast<uint8_t>(was + 1);
    EXPECT_EQ(6, backup());
    t[500] = was;
    std::vector<uint8_t> records;
    ASSERT_EQ(6, backup(&records));
    const std::vector<uint8_t> firstWord(t, t + 4);
    EXPECT_EQ(0, records[0] | records[1]);
    EXPECT_EQ(firstWord, std::vector<uint8_t>(records.begin() + 2, records.end()));
    const std::vector<uint8_t> unchanged = track(1);
    EXPECT_EQ(0, restore(records));
    EXPECT_EQ(unchanged, track(1));
}

// A record holds the low 16 bits of its word, and a lower index than the
// one before it reads as the next 65,536 up: a save whose changes jump over
// more than that (or start above it) must still come back to the words
// changed, never to words of the first side.
TEST_F(DiskTest, ChangesFarApartComeBackToTheirWords) {
    struct Case {
        const char* what;
        std::vector<uint32_t> words; // changed, each set to its own index + 1
    };
    const Case cases[] = {
        {"only a word above 65,535", {66000}},
        {"a jump of more than 65,536 words", {10, 65600}},
        {"a jump of exactly 65,536", {10, 65546}},
        {"the words on either side of 65,536", {65535, 65536}},
        {"near and far", {3, 1200, 65537, 66999}},
    };
    const std::vector<uint8_t> image = numberedDisk(4);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(0, download(image, u"game.fds"));
        uint8_t* tracks = hvcDiskTrack(c_, 1);
        for (uint32_t w : k.words) {
            const uint32_t value = w + 1;
            std::memcpy(tracks + 4 * w, &value, 4);
        }
        const std::vector<uint8_t> changed(tracks, tracks + 4 * kDiskTrackBytes);
        std::vector<uint8_t> records;
        ASSERT_GT(backup(&records), 0);
        ASSERT_EQ(0, download(image, u"game.fds"));
        ASSERT_EQ(0, restore(records));
        EXPECT_TRUE(std::memcmp(changed.data(), hvcDiskTrack(c_, 1), changed.size()) == 0);
    }
}

TEST_F(DiskTest, ACartridgeAfterADiskSavesItsBatteryAgain) {
    ASSERT_EQ(0, download(numberedDisk(1), u"game.fds"));
    hvcDiskTrack(c_, 1)[10] = 0x99;
    ASSERT_EQ(0, download(bankIdImage(1, 1, 0x02), u"game.nes"));
    EXPECT_EQ(0, c_->imageOrigin & HVC_ORIGIN_DISK);
    EXPECT_EQ(0, backup()) << "a battery RAM that never held data";
    c_->prgRam[3] = 1;
    EXPECT_EQ(8192, backup());
}

}  // namespace
}  // namespace platform
