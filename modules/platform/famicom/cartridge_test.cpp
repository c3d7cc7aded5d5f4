// Cartridge images and the cartridge database: what a load makes of a
// header, every image the console refuses (and that a refusal changes
// nothing), and the database's corrections.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console_testbed.h"

namespace platform {
namespace {

using nk::test::ScratchFile;
using test::bankIdImage;
using test::inesHeader;
using test::narrow;

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// The CRC the database keys an image by: its PRG and CHR data.
uint32_t dataCrc(const std::vector<uint8_t>& image) {
    return host->crc32(image.data() + 16, static_cast<int32_t>(image.size() - 16));
}

class CartridgeTest : public test::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        wire();
    }

    int32_t loadDatabase(const std::string& text) {
        ScratchFile file("cartdb.csv", text);
        dbPath_ = file.path();
        return loadCartDatabase(c_, file.path());
    }

    std::u16string dbPath_;
};

// ---------------------------------------------------------------------------
// Headers
// ---------------------------------------------------------------------------

struct GeometryCase {
    const char* what;
    std::vector<uint8_t> header;
    uint32_t prgBytes, chrBytes; // data in the file
    uint32_t prgBanks, prgBankMask;
    uint32_t chrSize, chrMask, chrBanks, chrBankMask;
    std::vector<uint32_t> prgPages; // banks the CPU pages show
    std::vector<int> nametables;    // 0x2000-0x3FFF in 1 KB quadrants
    uint16_t mapper;
    uint8_t submapper, nes2;
    uint32_t prgRamSize;
};

std::vector<uint8_t> header(uint8_t prg, uint8_t chr, uint8_t f6, uint8_t f7, std::vector<uint8_t> rest = {}) {
    std::vector<uint8_t> h = inesHeader(prg, chr, f6, f7);
    for (size_t k = 0; k < rest.size(); ++k) h[8 + k] = rest[k];
    return h;
}

const std::vector<int> kHorizontal{0, 0, 1, 1, 0, 0, 1, 1};
const std::vector<int> kVertical{0, 1, 0, 1, 0, 1, 0, 1};
const std::vector<int> kFour{0, 1, 2, 3, 0, 1, 2, 3};

TEST_F(CartridgeTest, HeadersGiveTheGeometry) {
    const GeometryCase cases[] = {
        {"16 KB PRG mirrored, 8 KB CHR, horizontal", header(1, 1, 0x00, 0x00), 16384, 8192, 2, 1, 8192, 0x1FFF, 8, 7,
         {0, 1, 0, 1}, kHorizontal, 0, 0, 0, 0},
        {"32 KB PRG, CHR RAM, vertical, battery", header(2, 0, 0x03, 0x00), 32768, 0, 4, 3, 8192, 0x1FFF, 8, 7,
         {0, 1, 2, 3}, kVertical, 0, 0, 0, 8192},
        {"48 KB PRG: 6 banks, mask 5", header(3, 1, 0x00, 0x00), 49152, 8192, 6, 5, 8192, 0x1FFF, 8, 7, {0, 1, 0, 1},
         kHorizontal, 0, 0, 0, 0},
        {"24 KB CHR rounds up to 32 KB", header(1, 3, 0x01, 0x00), 16384, 24576, 2, 1, 32768, 0x7FFF, 32, 31,
         {0, 1, 0, 1}, kVertical, 0, 0, 0, 0},
        {"512 KB CHR: 512 banks", header(2, 64, 0x08, 0x00), 32768, 524288, 4, 3, 524288, 0x7FFFF, 512, 511,
         {0, 1, 2, 3}, kFour, 0, 0, 0, 0},
        {"1 MB PRG and 1 MB CHR", header(64, 128, 0x00, 0x00), 1048576, 1048576, 128, 127, 1048576, 0xFFFFF, 1024,
         1023, {0, 1, 2, 3}, kHorizontal, 0, 0, 0, 0},
        {"mapper 0x4B from both nibbles; iNES 1.0 garbage cleared", header(1, 1, 0xB0, 0x41, {0x70, 1, 2, 3, 4, 5, 6, 7}),
         16384, 8192, 2, 1, 8192, 0x1FFF, 8, 7, {0, 1, 0, 1}, kHorizontal, 0x4B, 0, 0, 0},
        // Mapper 1's board has 8 KB of PRG RAM.
        {"NES 2.0 keeps bytes 8-15, submapper 7", header(1, 1, 0x10, 0x08, {0x70, 0, 0x07, 0, 0, 0, 0, 1}), 16384, 8192,
         2, 1, 8192, 0x1FFF, 8, 7, {0, 1, 0, 1}, kHorizontal, 1, 7, 2, 8192},
        {"NES 2.0 exponent size: 2^14 x 1 bytes of PRG", header(14 << 2, 1, 0x00, 0x08, {0, 0x0F}), 16384, 8192, 2, 1,
         8192, 0x1FFF, 8, 7, {0, 1, 0, 1}, kHorizontal, 0, 0, 2, 0},
    };
    for (const GeometryCase& g : cases) {
        SCOPED_TRACE(g.what);
        ASSERT_EQ(0, download(bankIdImage(g.header, g.prgBytes, g.chrBytes)));
        EXPECT_EQ(g.prgBytes, c_->prgSize);
        EXPECT_EQ(g.prgBytes - 1, c_->prgMask);
        EXPECT_EQ(g.prgBanks, c_->prgBanks);
        EXPECT_EQ(g.prgBankMask, c_->prgBankMask);
        EXPECT_EQ(g.chrSize, c_->chrSize);
        EXPECT_EQ(g.chrMask, c_->chrMask);
        EXPECT_EQ(g.chrBanks, c_->chrBanks);
        EXPECT_EQ(g.chrBankMask, c_->chrBankMask);
        EXPECT_EQ(g.prgPages, prgBanks());
        EXPECT_EQ(g.nametables, nametables());
        EXPECT_EQ(g.mapper, c_->mapperNumber);
        EXPECT_EQ(g.submapper, c_->submapper);
        EXPECT_EQ(g.nes2, c_->nes2);
        EXPECT_EQ(g.prgRamSize, c_->prgRamSize);
        EXPECT_EQ(g.prgRamSize ? 0x1FFFu : 0u, c_->prgRamMask);
        if (g.nes2) {
            EXPECT_EQ(0, std::memcmp(c_->header, g.header.data(), 16));
        } else {
            for (int k = 8; k < 16; ++k) EXPECT_EQ(0, c_->header[k]) << k;
        }
        // CHR ROM pages are ROM, CHR RAM pages RAM.
        const uint8_t chrFlags = g.chrBytes ? kPageRom : kPageRam;
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(chrFlags, c_->ppuPages[kChrPage0 + i].flags) << i;
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(kPageRom, c_->prgPages[i].flags) << i;
    }
}

// Banks beyond 256 KB of CHR are in reach: the masks are 16 bits wide.
TEST_F(CartridgeTest, LargeChrMapsEveryBank) {
    ASSERT_EQ(0, download(bankIdImage(2, 128)));
    for (uint32_t bank : {0u, 255u, 256u, 700u, 1023u, 1024u + 5u}) {
        setChr8k(c_, bank);
        const uint32_t expected = bank & 1023;
        EXPECT_EQ(expected, c_->ppuPages[kChrPage0].bankNumber) << bank;
        EXPECT_EQ(expected & 0xFF, read(HVC_BUS_PPU, 0x0000)) << bank;
        EXPECT_EQ(c_->chrMem + expected * 1024, c_->ppuPages[kChrPage0].page) << bank;
    }
}

TEST_F(CartridgeTest, Mapper5WithoutARecordGetsItsWorkRam) {
    ASSERT_EQ(0, download(bankIdImage(2, 1, 0x50, 0x00)));
    EXPECT_EQ(5u, c_->mapperNumber);
    EXPECT_EQ(0x99, c_->header[10]);
    ASSERT_EQ(0, download(bankIdImage(2, 1, 0x40, 0x00)));
    EXPECT_EQ(0, c_->header[10]);
}

// ---------------------------------------------------------------------------
// Refusals
// ---------------------------------------------------------------------------

struct Refusal {
    const char* what;
    std::vector<uint8_t> image;
    int32_t result;
    std::string log;
};

std::vector<uint8_t> truncatedBy(std::vector<uint8_t> image, size_t bytes) {
    image.resize(image.size() - bytes);
    return image;
}

TEST_F(CartridgeTest, RefusedImagesLeaveTheCartridgeAsItWas) {
    // The running cartridge: battery RAM with a save in it, mapper state,
    // its path and header.
    const std::vector<uint8_t> running = bankIdImage(4, 2, 0x03, 0x00);
    ASSERT_EQ(0, download(running, u"running.nes"));
    c_->prgRam[0x10] = 0xA5;
    c_->mapperState[3] = 0x5A;
    write(HVC_BUS_EXT1, 0x20, 0x77);
    const std::vector<uint8_t> headerBefore(c_->header, c_->header + 16);
    const std::vector<uint32_t> pagesBefore = prgBanks();
    bankBus_.accesses.clear();

    std::vector<uint8_t> badMagic = bankIdImage(1, 1);
    badMagic[3] = 0x1B;
    std::vector<uint8_t> trainer = bankIdImage(1, 1, 0x04);
    trainer.insert(trainer.begin() + 16, 512, 0xEE);
    std::vector<uint8_t> noPrg = bankIdImage(inesHeader(0, 1), 0, 8192);
    const Refusal cases[] = {
        {"shorter than a header", std::vector<uint8_t>(running.begin(), running.begin() + 15), NKRESULT_BADARG,
         "not a cartridge refused.nes"},
        {"no header at all", {}, NKRESULT_BADARG, "not a cartridge refused.nes"},
        // Neither a cartridge nor a disk, whose sides open with block code 1.
        {"bad magic", badMagic, NKRESULT_BADARG, "not a cartridge refused.nes"},
        {"truncated by one byte", truncatedBy(bankIdImage(1, 1), 1), NKRESULT_FAILED,
         "size refused.nes 24576 24575"},
        {"truncated CHR", bankIdImage(inesHeader(1, 2), 16384, 8192), NKRESULT_FAILED, "size refused.nes 32768 24576"},
        {"a trainer", trainer, NKRESULT_FAILED, "trainer refused.nes"},
        {"PRG beyond 1 MB", bankIdImage(inesHeader(65, 0), 0, 0), NKRESULT_BADARG, "too large refused.nes"},
        {"CHR beyond 1 MB", bankIdImage(inesHeader(1, 129), 0, 0), NKRESULT_BADARG, "too large refused.nes"},
        {"NES 2.0 PRG size in byte 9", bankIdImage(header(1, 1, 0, 0x08, {0, 0x01}), 16384, 8192), NKRESULT_BADARG,
         "too large refused.nes"},
        {"NES 2.0 CHR exponent of 2 MB", bankIdImage(header(1, 21 << 2, 0, 0x08, {0, 0xF0}), 16384, 0),
         NKRESULT_BADARG, "too large refused.nes"},
        {"NES 2.0 exponent of a huge size", bankIdImage(header(63 << 2 | 3, 1, 0, 0x08, {0, 0x0F}), 0, 8192),
         NKRESULT_BADARG, "too large refused.nes"},
        {"no PRG", noPrg, NKRESULT_FAILED, "no prg refused.nes"},
        {"NES 2.0 PRG of 3 KB", bankIdImage(header(10 << 2 | 1, 1, 0, 0x08, {0, 0x0F}), 3072, 8192), NKRESULT_FAILED,
         "no prg refused.nes"},
    };
    for (const Refusal& r : cases) {
        SCOPED_TRACE(r.what);
        nk::test::logClear();
        EXPECT_EQ(r.result, download(r.image, u"refused.nes"));
        EXPECT_EQ(std::vector<std::string>{r.log}, test::logTexts());
        EXPECT_EQ(u"running.nes", std::u16string(c_->imagePath));
        EXPECT_EQ(headerBefore, std::vector<uint8_t>(c_->header, c_->header + 16));
        EXPECT_EQ(65536u, c_->prgSize);
        EXPECT_EQ(16384u, c_->chrSize);
        EXPECT_EQ(pagesBefore, prgBanks());
        EXPECT_EQ(0xA5, c_->prgRam[0x10]);
        EXPECT_EQ(0x77, read(HVC_BUS_EXT1, 0x20)) << "the battery RAM stays at 0x6000";
        EXPECT_EQ(0x5A, c_->mapperState[3]);
        EXPECT_EQ(&mapper0Init, c_->mapperInit);
        EXPECT_TRUE(bankBus_.accesses.empty());
    }
}

// Bytes after the PRG and CHR data are no part of the cartridge: the image
// loads as its header gives it, with a line that says what was left out, and
// the database knows it by its data alone.
TEST_F(CartridgeTest, BytesAfterTheDataAreIgnoredAndLogged) {
    const std::vector<uint8_t> plain = bankIdImage(2, 1, 0x01);
    ASSERT_EQ(0, loadDatabase(hex(dataCrc(plain)) + ", 2, 1, 0x01, 0, 0, 0, 0, 0, Known\n"));
    for (uint32_t extra : {1u, 128u, 40000u}) {
        SCOPED_TRACE(extra);
        std::vector<uint8_t> image = plain;
        image.insert(image.end(), extra, 0xA5);
        nk::test::logClear();
        ASSERT_EQ(0, download(image, u"long.nes"));
        EXPECT_EQ(32768u, c_->prgSize);
        EXPECT_EQ(8192u, c_->chrSize);
        EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), prgBanks());
        EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}), chrBanks());
        const std::vector<nk::test::LogLine> lines = test::logLines();
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ(0u, lines[0].text.find("from DB : Known")) << lines[0].text;
        EXPECT_EQ("trailing long.nes " + std::to_string(extra), lines[1].text);
        EXPECT_EQ(1, lines[1].level);
    }
}

// A CHR size that is not a power of two is rounded up: the banks past the
// image's data read zeros, not what the cartridge before left there.
TEST_F(CartridgeTest, ChrBanksPastTheImageReadZeros) {
    ASSERT_EQ(0, download(bankIdImage(1, 4))); // 32 KB of CHR: banks 0-31
    ASSERT_EQ(0, download(bankIdImage(1, 3))); // 24 KB, rounded to 32 KB
    ASSERT_EQ(32768u, c_->chrSize);
    for (uint32_t bank : {23u, 24u, 31u}) {
        setChr1k(c_, 0, bank);
        SCOPED_TRACE(bank);
        const uint32_t expected = bank < 24 ? bank : 0;
        EXPECT_EQ(expected, read(HVC_BUS_PPU, 0x0000));
        EXPECT_EQ(expected, read(HVC_BUS_PPU, 0x03FF));
    }
}

// A mapper number that no board covers still loads, on the console's plain
// wiring, with a warning that names the number (the front end shows it).
TEST_F(CartridgeTest, AMapperNoBoardCoversLoadsWithAWarning) {
    nk::test::logClear();
    ASSERT_EQ(0, download(bankIdImage(2, 1, 0x30, 0x60), u"odd.nes")); // mapper 0x63 = 99
    EXPECT_EQ(99u, c_->mapperNumber);
    EXPECT_EQ(nullptr, c_->mapperInit);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), prgBanks());
    const std::vector<std::string> warnings = nk::test::logLinesOf(2);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_NE(std::string::npos, warnings[0].find("unknown mapper odd.nes 99")) << warnings[0];
    // A board that exists says nothing of the kind.
    nk::test::logClear();
    ASSERT_EQ(0, download(bankIdImage(2, 1, 0x10, 0x00)));
    EXPECT_TRUE(nk::test::logLinesOf(2).empty());
}

// ---------------------------------------------------------------------------
// The database
// ---------------------------------------------------------------------------

TEST_F(CartridgeTest, ARecordCorrectsMirroringAndBatteryButNotTheSizes) {
    const std::vector<uint8_t> image = bankIdImage(2, 1, 0x00, 0x00);
    // The record: other sizes in bytes 4-5 would not be taken; byte 6 is.
    ASSERT_EQ(0, loadDatabase(hex(dataCrc(image)) + ", 2, 4, 0x03, 0, 0, 0, 0, 0, Corrected\n"));
    nk::test::logClear();
    ASSERT_EQ(0, download(image));
    EXPECT_EQ(kVertical, nametables());
    EXPECT_EQ(8192u, c_->prgRamSize);
    EXPECT_EQ(32768u, c_->prgSize);
    EXPECT_EQ(8192u, c_->chrSize);
    EXPECT_EQ(4, c_->header[5]) << "the working header holds the record's bytes";
    write(HVC_BUS_EXT1, 0x1FFF, 0x42);
    EXPECT_EQ(0x42, read(HVC_BUS_EXT1, 0x1FFF)) << "mapper 0 maps the battery RAM";
    EXPECT_EQ(std::vector<std::string>{"from DB : Corrected, prg=32768, chr=8192, mapper=0, sub=0, flags=0x00000000"},
              test::logTexts());
}

TEST_F(CartridgeTest, DuplicateChecksumsChooseTheLineWhosePrgOrChrCountFits) {
    const std::vector<uint8_t> image = bankIdImage(2, 1);
    const std::string crc = hex(dataCrc(image));
    struct Case {
        const char* what;
        std::string db;
        std::string log;
    };
    const Case cases[] = {
        {"the second line's PRG count",
         crc + ", 4, 2, 0, 0, 0, 0, 0, 0, First\n" + crc + ", 2, 2, 0x10, 0, 0, 0, 0, 0, Second\n",
         "from DB : Second, prg=32768, chr=8192, mapper=1, sub=0, flags=0x00000000"},
        {"the first line's CHR count",
         crc + ", 4, 1, 0, 0, 0, 0, 0, 0, First\n" + crc + ", 2, 2, 0x10, 0, 0, 0, 0, 0, Second\n",
         "from DB : First, prg=32768, chr=8192, mapper=0, sub=0, flags=0x00000000"},
        {"the third line before the second",
         crc + ", 8, 8, 0, 0, 0, 0, 0, 0, First\n" + crc + ", 2, 2, 0, 0, 0, 0, 0, 0, Second\n" + crc +
             ", 2, 2, 0x20, 0, 0, 0, 0, 0, Third\n",
         "from DB : Third, prg=32768, chr=8192, mapper=2, sub=0, flags=0x00000000"},
        {"no count fits: from the file", crc + ", 4, 2, 0, 0, 0, 0, 0, 0, First\n",
         "from file : prg=32768, chr=8192, mapper=0, sub=0"},
        {"another CRC: from the file", "0x12345678, 2, 1, 0, 0, 0, 0, 0, 0, Other\n",
         "from file : prg=32768, chr=8192, mapper=0, sub=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, loadDatabase(c.db));
        nk::test::logClear();
        ASSERT_EQ(0, download(image));
        EXPECT_EQ(std::vector<std::string>{c.log}, test::logTexts());
    }
}

TEST_F(CartridgeTest, TitlesKeep39CharactersAndFlagsChooseTheInputDevice) {
    const std::vector<uint8_t> image = bankIdImage(1, 1);
    const std::string title45 = "A 45-character title for the test cartridge..";
    ASSERT_EQ(45u, title45.size());
    struct Case {
        uint32_t flags;
        uint64_t device; // 0: none chosen
        bool basic;
    };
    const Case cases[] = {
        {0x00, 0, false}, {0x04, 3, false}, {0x08, 4, false}, {0x10, 5, false}, {0x20, 6, false},
        {0x3C, 5, false}, {0x2C, 6, false}, {0x0C, 4, false}, {0x1008, 4, true}, {0x1000, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ASSERT_EQ(0, loadDatabase(hex(dataCrc(image)) + ", 1, 1, 0, 0, 0, 0, 0, " + std::to_string(c.flags) + ", " +
                                  title45 + "\n"));
        cpu_.calls.clear();
        basicMenu_.enabled[0] = true;
        nk::test::logClear();
        ASSERT_EQ(0, download(image));
        if (c.device) {
            ASSERT_EQ(1u, cpu_.calls.size());
            EXPECT_EQ(uint32_t{NKCTRL_SELECTMENU}, cpu_.calls[0].first);
            EXPECT_EQ(c.device, cpu_.calls[0].second);
        } else {
            EXPECT_TRUE(cpu_.calls.empty());
        }
        EXPECT_EQ(c.basic, basicMenu_.enabled[0]);
        char flags[16];
        std::snprintf(flags, sizeof flags, "0x%08x", c.flags);
        EXPECT_EQ(std::vector<std::string>{"from DB : " + title45.substr(0, 39) + ", prg=16384, chr=8192, mapper=0, "
                                                                                   "sub=0, flags=" + flags},
                  test::logTexts());
    }
}

TEST_F(CartridgeTest, TheDatabaseSkipsEmptyLinesAndReportsBadOnes) {
    const std::vector<uint8_t> image = bankIdImage(1, 1);
    const std::string good = hex(dataCrc(image)) + ", 1, 1, 1, 0, 0, 0, 0, 0, Good\n";
    struct Case {
        const char* what;
        std::string text;
        int32_t result;
        int line; // 0: the file reads
    };
    const Case cases[] = {
        {"trailing empty lines", good + "\n\n", 0, 0},
        {"empty and comment lines between", "; header\n\n" + good + "  \n# end\n", 0, 0},
        {"nine fields", good + "0x1, 1, 1, 0, 0, 0, 0, 0, 0\n", NKRESULT_BADARG, 2},
        {"eleven fields", "\n" + good + "0x1, 1, 1, 0, 0, 0, 0, 0, 0, Title, more\n", NKRESULT_BADARG, 3},
        {"a bad number", good + "0x1, 1, one, 0, 0, 0, 0, 0, 0, Title\n", NKRESULT_BADARG, 2},
        {"a bad flags field", good + good + "0x1, 1, 1, 0, 0, 0, 0, 0, 0x, Title\n", NKRESULT_BADARG, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nk::test::logClear();
        EXPECT_EQ(c.result, loadDatabase(c.text));
        const std::string path = narrow(dbPath_);
        if (c.line == 0) {
            EXPECT_TRUE(test::logTexts().empty());
            EXPECT_EQ(1u, c_->db.count);
        } else {
            EXPECT_EQ((std::vector<std::string>{"bad line " + path + ":" + std::to_string(c.line), "not read " + path}),
                      test::logTexts());
            EXPECT_EQ(0u, c_->db.count);
            EXPECT_EQ(nullptr, c_->db.tree.root);
        }
        // Whatever the file, the image loads: by its record or by itself.
        nk::test::logClear();
        ASSERT_EQ(0, download(image));
        EXPECT_EQ(c.line == 0 ? "from DB : Good, prg=16384, chr=8192, mapper=0, sub=0, flags=0x00000000"
                              : "from file : prg=16384, chr=8192, mapper=0, sub=0",
                  test::logTexts().at(0));
        EXPECT_EQ(c.line == 0 ? kVertical : kHorizontal, nametables());
    }
}

// The console's own control entry: a missing file or no path leaves no
// database, and the answer is 0 whatever the reader said.
TEST_F(CartridgeTest, TheDatabasePointAnswersZero) {
    const std::vector<uint8_t> image = bankIdImage(1, 1);
    ScratchFile file("point.csv", hex(dataCrc(image)) + ", 1, 1, 1, 0, 0, 0, 0, 0, Good\n");
    EXPECT_EQ(0, control(NKCTRL_SETSTRING | 1, 0, const_cast<char16_t*>(file.path())));
    EXPECT_EQ(1u, c_->db.count);
    EXPECT_EQ(0, control(NKCTRL_SETSTRING | 1, 0, const_cast<char16_t*>(u"")));
    EXPECT_EQ(0u, c_->db.count);
    const std::u16string missing = nk::test::scratchPath("missing.csv");
    nk::test::logClear();
    EXPECT_EQ(0, control(NKCTRL_SETSTRING | 1, 0, const_cast<char16_t*>(missing.c_str())));
    EXPECT_EQ(std::vector<std::string>{"not read " + narrow(missing)}, test::logTexts());
}

}  // namespace
}  // namespace platform
