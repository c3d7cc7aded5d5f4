// The sega.rom kind on its own: size classes and cartridge loads (header,
// database chain, extensions, refusals), the plain ROM's mirrors, the SEGA
// and Codemasters mappers' bank tables, the disk unit, the tablet, direct
// access, and the battery RAM records and file.
#include "segarom.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform_testbed.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using test::RecordingBus;
using test::RecordingMenu;
using test::RecordingModule;
using test::RecordingPin;

// An image whose 1 KB pages each hold their own number (low byte) in every
// byte, so a read tells which ROM offset a page shows.
std::vector<uint8_t> pageImage(uint32_t bytes) {
    std::vector<uint8_t> image(bytes);
    for (uint32_t k = 0; k < bytes; ++k) image[k] = static_cast<uint8_t>(k >> 10);
    return image;
}

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class SegaRomTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureHost();
        instance_ = segaRomCreate(strings_.machine(), 0);
        ASSERT_NE(nullptr, instance_);
        s_ = segaRomOf(instance_);
        ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | SEGA_BUS_MEMORY, 0, &memory_));
        ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | SEGA_BUS_IO, 0, &io_));
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | SEGA_BUS_DISK, 0, &disk_.bus));
        ASSERT_EQ(0, control(NKCTRL_SETMENU, 0, &menu_.menu));
        ASSERT_EQ(0, control(NKCTRL_SETMODULE | 0, 0, &drive_.instance));
        ASSERT_EQ(0, control(NKCTRL_SETPIN | SEGA_PIN_MREQ, 0, &mreq_.cell));
        ASSERT_EQ(0, control(NKCTRL_SETPIN | SEGA_PIN_DSRAM, 0, &dsram_.cell));
        ASSERT_EQ(0, control(NKCTRL_SETPIN | SEGA_PIN_GG, 0, &gg_.cell));
        ASSERT_EQ(0, control(NKCTRL_GETPIN | SEGA_PIN_ROMSEL, 0, &romSel_));
        ASSERT_EQ(0, control(NKCTRL_GETPROPERTY | 0, 0, &property_));
        ASSERT_EQ(0, control(NKCTRL_BUILDCOMPLETE));
    }
    void TearDown() override {
        if (instance_) instance_->release(instance_);
    }

    int32_t control(uint32_t code, uint64_t arg = 0, void* inout = nullptr) {
        return instance_->control(instance_, code, arg, inout);
    }
    int32_t load(const std::vector<uint8_t>& image, const char16_t* path = u"game.bin") {
        NKMOD_PROGRAM program{};
        program.path = path;
        program.extension = nk::test::hostTable()->fileExtension(path);
        program.data = const_cast<uint8_t*>(image.data());
        program.size = static_cast<uint32_t>(image.size());
        nk::test::logClear();
        return control(NKCTRL_DOWNLOAD | 0, 0, &program);
    }
    uint32_t peek(uint32_t a) { return memory_->read(memory_, a); }
    void poke(uint32_t a, uint32_t v) { memory_->write8(memory_, a, v); }
    void setMachine(uint32_t m) {
        NKMOD_PROPVALUE v{};
        v.type = NKPROP_UNSIGNED;
        v.u32 = m;
        ASSERT_EQ(0, property_->set(property_, &v));
    }
    void writeDatabase(const std::string& text) {
        nk::test::ScratchFile file("sega.csv", text);
        ASSERT_EQ(0, control(NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(file.path())));
    }
    uint32_t crcOf(const std::vector<uint8_t>& image) {
        return nk::test::hostTable()->crc32(image.data(), static_cast<int32_t>(image.size()));
    }
    std::vector<uint32_t> offeredItems() {
        std::vector<uint32_t> items;
        for (uint32_t k = 3; k <= 13; ++k) {
            if (menu_.enabled[k]) items.push_back(k);
        }
        return items;
    }

    test::TestStrings strings_;
    NKMOD_INSTANCE* instance_ = nullptr;
    SegaRom* s_ = nullptr;
    NKMOD_ADDRESSBUS* memory_ = nullptr;
    NKMOD_ADDRESSBUS* io_ = nullptr;
    NKMOD_PROPERTY* property_ = nullptr;
    NKMOD_PININPUT* romSel_ = nullptr;
    RecordingBus disk_;
    RecordingMenu menu_;
    RecordingModule drive_;
    RecordingPin mreq_, dsram_, gg_;
};

TEST(SegaSizeClassTest, EveryImageSizeFindsItsClass) {
    struct Row {
        uint32_t bytes, size, mask;
    };
    const Row rows[] = {
        {0, 0x2000, 0x1FFF},        {1, 0x2000, 0x1FFF},        {0x2000, 0x2000, 0x1FFF},   {0x2001, 0x4000, 0x3FFF},
        {0x5000, 0x6000, 0x7FFF},   {0x8000, 0x8000, 0x7FFF},   {0x9000, 0xA000, 0xFFFF},   {0xC000, 0xC000, 0xFFFF},
        {0xC001, 0x10000, 0xFFFF},  {0x10001, 0x20000, 0x1FFFF}, {0x300000, 0x400000, 0x3FFFFF},
        {0x400000, 0x400000, 0x3FFFFF}, {0x400001, 0, 0},
    };
    for (const Row& row : rows) {
        uint32_t mask = 1;
        EXPECT_EQ(row.size, segaSizeClass(row.bytes, &mask)) << std::hex << row.bytes;
        EXPECT_EQ(row.mask, mask) << std::hex << row.bytes;
    }
}

// Where a ROM offset reads an image whose size is no power of two: the
// image is a power of two of chip and smaller chips above it, each decoding
// only its own address lines.
TEST(SegaMirrorTest, OffsetsPastTheImageReadItAsItsChipsAreWired) {
    struct Row {
        uint32_t offset, size, read;
    };
    const Row rows[] = {
        {0x0000, 0xC000, 0x0000},  {0xBFFF, 0xC000, 0xBFFF},  {0xC000, 0xC000, 0x8000},  {0xFFFF, 0xC000, 0xBFFF},
        {0x10000, 0xC000, 0x0000}, {0x6000, 0x6000, 0x4000},  {0x7FFF, 0x6000, 0x5FFF},  {0xA000, 0xA000, 0x8000},
        {0xE000, 0xA000, 0x8000},  {0x18000, 0x18000, 0x10000}, {0x1C000, 0x18000, 0x14000},
        {0x7000, 0x7000, 0x6000},  // 16 + 8 + 4 KB: the 4 KB chip repeats in its 8 KB window
        {0x100, 0x100, 0x000},     {0x2000, 0x4000, 0x2000},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.read, segaMirroredOffset(row.offset, row.size)) << std::hex << row.offset << " " << row.size;
    }
    // The slot's fill gives the same bytes.
    for (uint32_t size : {1u, 0x100u, 0x5123u, 0x7000u, 0xC000u, 0x18000u, 0x2A000u}) {
        std::vector<uint8_t> rom(0x40000, 0xEE);
        for (uint32_t k = 0; k < size; ++k) rom[k] = static_cast<uint8_t>(k * 7 + (k >> 8));
        segaFillPastImage(rom.data(), size, static_cast<uint32_t>(rom.size()));
        for (uint32_t k = 0; k < rom.size(); ++k) {
            ASSERT_EQ(rom[segaMirroredOffset(k, size)], rom[k]) << std::hex << size << " at " << k;
        }
    }
    std::vector<uint8_t> rom(0x2000, 0xEE);
    segaFillPastImage(rom.data(), 0, 0x2000);
    EXPECT_EQ(std::vector<uint8_t>(0x2000, 0xEE), rom) << "an empty image leaves the padding";
}

// Sizes (with or without the 512-byte header) and extensions of images the
// database does not know: the type, the ROM size and the items offered.
TEST_F(SegaRomTest, LoadTableWithoutTheDatabase) {
    struct Row {
        uint32_t bytes;
        const char16_t* path;
        uint8_t type;
        uint32_t romSize;
        std::vector<uint32_t> offered; // enabled items 3-13 (the chosen type is always enabled)
        int32_t gg;
    };
    const std::vector<uint32_t> plain = {3, 7, 8, 9, 10, 11, 12};
    const std::vector<uint32_t> mapped = {4, 5, 8, 9, 10, 11, 12};
    const Row rows[] = {
        {512, u"a.sg", SEGA_TYPE_PLAIN, 0x2000, plain, 1},
        {0x2000, u"a.sc", SEGA_TYPE_PLAIN, 0x2000, plain, 1},
        {0x6000 + 512, u"a.sg", SEGA_TYPE_PLAIN, 0x6000, plain, 1},
        {0x8000, u"a.sms", SEGA_TYPE_PLAIN, 0x8000, plain, 1},
        {0xA000, u"a.sg", SEGA_TYPE_PLAIN, 0xA000, {3, 7, 12}, 1},
        {0xC000 + 512, u"a.sms", SEGA_TYPE_SEGA, 0xC000, mapped, 1},
        {0x20000, u"a.GG", SEGA_TYPE_SEGA, 0x20000, mapped, 0},
        {0x400000 + 512, u"a.sms", SEGA_TYPE_SEGA, 0x400000, mapped, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.bytes << " bytes " << nk::test::narrow(row.path));
        ASSERT_EQ(0, load(pageImage(row.bytes), row.path));
        EXPECT_EQ(row.type, s_->cartType);
        EXPECT_EQ(SEGA_RAM_NONE, s_->ramItem);
        EXPECT_EQ(row.romSize, s_->romSize);
        EXPECT_EQ(row.offered, offeredItems());
        EXPECT_TRUE(menu_.checked[row.type]);
        EXPECT_EQ(row.gg, gg_.levels.back());
        EXPECT_EQ(0, mreq_.levels.back());
        EXPECT_NE(std::string::npos, test::logTexts().front().find("from file : rom=0x")) << test::logTexts().front();
    }
    // The 512-byte header is skipped: the first byte is the image's.
    std::vector<uint8_t> withHeader(512, 0xAA);
    const std::vector<uint8_t> body = pageImage(0x8000);
    withHeader.insert(withHeader.end(), body.begin(), body.end());
    ASSERT_EQ(0, load(withHeader));
    EXPECT_EQ(0u, peek(0x0000));
    EXPECT_EQ(0x1Fu, peek(0x7C00));
}

TEST_F(SegaRomTest, EmptyAndOversizedImagesAreRefusedAndTheSlotKeepsItsCartridge) {
    ASSERT_EQ(0, load(pageImage(0x8000)));
    poke(0x0000, 0); // nothing changes
    for (uint32_t bytes : {0u, 0x400001u, 0x400000u + 513u}) {
        nk::test::logClear();
        // The refusal reaches the host, which then keeps the program it had.
        EXPECT_EQ(NKRESULT_BADARG, load(std::vector<uint8_t>(bytes, 0x77), u"big.sms"));
        EXPECT_FALSE(test::logTexts().empty()) << bytes;
        EXPECT_EQ(0x8000u, s_->romSize) << bytes;
        EXPECT_EQ(0x05u, peek(0x1400)) << bytes;
    }
}

TEST_F(SegaRomTest, DatabaseChainOffersItsRamSizesAndChoosesTheLast) {
    const std::vector<uint8_t> image = pageImage(0x20000);
    const uint32_t crc = crcOf(image);
    char text[512];
    std::snprintf(text, sizeof text,
                  "0x%08X,131072,8192,1,0x48,Battery game\n"
                  "0x%08X,65536,0,0,0,Another size\n"
                  "0x%08X,131072,32768,1,0x48,Battery game 32K\n",
                  crc, crc, crc);
    writeDatabase(text);
    ASSERT_EQ(0, load(image));
    EXPECT_NE(std::string::npos, test::logTexts().front().find("from DB : Battery game")) << test::logTexts().front();
    EXPECT_EQ(SEGA_TYPE_SEGA, s_->cartType);
    EXPECT_EQ(SEGA_RAM_32K, s_->ramItem) << "the chain reads first line, then the later ones from the last back";
    EXPECT_EQ((std::vector<uint32_t>{4, 10, 12}), offeredItems());
    EXPECT_EQ(uint32_t{SEGA_FLAG_BATTERY | SEGA_FLAG_SMS}, s_->flags);

    // A single record offers no RAM items; mapper 2 is Codemasters.
    const std::vector<uint8_t> other = pageImage(0x40000);
    std::snprintf(text, sizeof text, "0x%08X,262144,0,2,0,Codemasters game\n", crcOf(other));
    writeDatabase(text);
    ASSERT_EQ(0, load(other));
    EXPECT_EQ(SEGA_TYPE_CODEMASTERS, s_->cartType);
    EXPECT_EQ((std::vector<uint32_t>{5}), offeredItems());
}

TEST_F(SegaRomTest, PlainRomMirrorsByItsSize) {
    struct Row {
        uint32_t bytes;
        uint32_t address, sameAs;
    };
    const Row rows[] = {
        {0x6000, 0x6000, 0x4000}, {0x6000, 0x7FFF, 0x5FFF}, {0xA000, 0xA000, 0x8000},
        {0x2000, 0x2000, 0x0000}, {0x4000, 0x4400, 0x0400}, {0xC000, 0xBC00, 0xBC00},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(0, load(pageImage(row.bytes), u"a.sg"));
        EXPECT_EQ(peek(row.sameAs), peek(row.address)) << std::hex << row.bytes << " " << row.address;
    }
    ASSERT_EQ(0, load(pageImage(0xC000), u"a.sg"));
    EXPECT_EQ(0x2Fu, peek(0xBC00)) << "48 KB linear";
    EXPECT_EQ(0xFFu, peek(0xC000)) << "nothing above";
}

TEST_F(SegaRomTest, PlainRomRamFromItsMenuItem) {
    ASSERT_EQ(0, load(pageImage(0x8000), u"a.sc"));
    for (uint32_t item : {uint32_t{SEGA_RAM_2K}, uint32_t{SEGA_RAM_16K}, uint32_t{SEGA_RAM_32K}}) {
        ASSERT_EQ(0, control(NKCTRL_SELECTMENU, item));
        EXPECT_EQ(item, s_->ramItem);
        poke(0x8000, 0x42);
        EXPECT_EQ(0x42u, peek(0x8000)) << item;
        const uint32_t end = 0x8000 + (item == SEGA_RAM_2K ? 0x800 : item == SEGA_RAM_16K ? 0x4000 : 0x8000);
        if (end < 0x10000) EXPECT_EQ(0xFFu, peek(end)) << item;
        EXPECT_EQ(item == SEGA_RAM_32K ? 1 : 0, dsram_.levels.back()) << "32 KB replaces the main RAM";
    }
}

// Relayed writes of the SEGA mapper's registers, and what 0x0000, 0x0400,
// 0x4000 and 0x8000 show afterwards (1 KB page numbers of the image).
TEST_F(SegaRomTest, SegaMapperBankTable) {
    ASSERT_EQ(0, load(pageImage(0x80000), u"a.sms")); // 512 KB: 32 banks
    struct Row {
        uint32_t reg;
        uint8_t value;
        uint32_t at0000, at0400, at4000, at8000;
    };
    const Row rows[] = {
        {0, 0, 0x00, 0x01, 0x10, 0x20},
        {0xFFFE, 5, 0x00, 0x01, 0x50, 0x20},
        {0xFFFF, 0x1F, 0x00, 0x01, 0x50, 0xF0}, // bank 31: page 0x7C0, low byte
        {0xFFFD, 3, 0x00, 0x31, 0x50, 0xF0},
        {0xFFFE, 37, 0x00, 0x31, 0x50, 0xF0}, // bank 37 & 31 = 5
    };
    for (const Row& row : rows) {
        if (row.reg) poke(row.reg | 0x10000, row.value);
        EXPECT_EQ(row.at0000, peek(0x0000)) << std::hex << row.reg;
        EXPECT_EQ(row.at0400, peek(0x0400)) << std::hex << row.reg;
        EXPECT_EQ(row.at4000, peek(0x4000)) << std::hex << row.reg;
        EXPECT_EQ(row.at8000, peek(0x8000)) << std::hex << row.reg;
    }
    poke(0xFFFE, 9);
    EXPECT_EQ(0x50u, peek(0x4000)) << "a write below 0x10000 is no register write";
    // RAM at 0x8000: bit 3, bit 2 choosing its second 16 KB.
    poke(0x1FFFC, 0x08);
    poke(0x8000, 0x11);
    EXPECT_EQ(0x11u, peek(0x8000));
    poke(0x1FFFC, 0x0C);
    EXPECT_EQ(0xFFu, peek(0x8000)) << "the other half of 32 KB";
    poke(0x8000, 0x22);
    poke(0x1FFFC, 0x08);
    EXPECT_EQ(0x11u, peek(0x8000));
    EXPECT_EQ(0x22u, s_->ram[0x4000]);
    poke(0x1FFFC, 0x00);
    EXPECT_EQ(0xF0u, peek(0x8000)) << "ROM again";
    poke(0x8000, 0x33);
    EXPECT_EQ(0xF0u, peek(0x8000)) << "ROM takes no writes";
    // A cold reset puts the power-on banks back.
    poke(0x1FFFE, 7);
    control(NKCTRL_RESET, 1);
    EXPECT_EQ(0x10u, peek(0x4000));
    EXPECT_EQ(0x20u, peek(0x8000));
}

TEST_F(SegaRomTest, SegaMapperRamWith8KbMirrors) {
    const std::vector<uint8_t> image = pageImage(0x40000);
    char text[128];
    std::snprintf(text, sizeof text, "0x%08X,262144,8192,1,0x40,Eight\n", crcOf(image));
    writeDatabase(text);
    ASSERT_EQ(0, load(image));
    ASSERT_EQ(SEGA_RAM_8K, s_->ramItem);
    poke(0x1FFFC, 0x08);
    poke(0x8000, 0x5A);
    EXPECT_EQ(0x5Au, peek(0xA000));
    poke(0x1FFFC, 0x0C);
    EXPECT_EQ(0x5Au, peek(0x8000)) << "bit 2 on an 8 KB chip";
}

// The Codemasters mapper: a register at the first byte of each 16 KB slot
// (0x0000, 0x4000, 0x8000) and nowhere else; banks 0, 1, 0 at power-on; the
// whole byte chooses the bank, modulo the banks; bit 7 of 0x4000 puts 8 KB
// of RAM over 0xA000-0xBFFF, the lower 8 KB of slot 2 staying ROM. Reads of
// 0x0000, 0x4000, 0x8000 and 0xA000 give the 1 KB page numbers shown.
TEST_F(SegaRomTest, CodemastersMapperBankTable) {
    const std::vector<uint8_t> image = pageImage(0x40000); // 256 KB: 16 banks
    char text[128];
    std::snprintf(text, sizeof text, "0x%08X,262144,0,2,0,Code\n", crcOf(image));
    writeDatabase(text);
    ASSERT_EQ(0, load(image));
    ASSERT_EQ(SEGA_TYPE_CODEMASTERS, s_->cartType);
    struct Row {
        uint32_t address;
        uint8_t value;
        uint32_t at0000, at4000, at8000, atA000;
    };
    const Row rows[] = {
        {0, 0, 0x00, 0x10, 0x00, 0x08},          // power-on: banks 0, 1, 0
        {0x0000, 2, 0x20, 0x10, 0x00, 0x08},     // slot 0, its first 1 KB too
        {0x4000, 3, 0x20, 0x30, 0x00, 0x08},
        {0x8000, 0x1F, 0x20, 0x30, 0xF0, 0xF8},  // bank 31 of 16: 15
        {0x8001, 5, 0x20, 0x30, 0xF0, 0xF8},     // not a register
        {0xBFFF, 5, 0x20, 0x30, 0xF0, 0xF8},
        {0x4001, 0x80, 0x20, 0x30, 0xF0, 0xF8},
        {0x2000, 7, 0x20, 0x30, 0xF0, 0xF8},
        {0xC000, 5, 0x20, 0x30, 0xF0, 0xF8},     // the base unit's RAM
        {0x4000, 0x82, 0x20, 0x20, 0xF0, 0xFF},  // bank 2, the RAM (erased) on
        {0x8000, 4, 0x20, 0x20, 0x40, 0xFF},     // the RAM stays over slot 2
        {0xA000, 9, 0x20, 0x20, 0x40, 0x09},     // a RAM write, no register
        {0x4000, 0x05, 0x20, 0x50, 0x40, 0x48},  // the RAM off
    };
    for (const Row& row : rows) {
        if (row.address || row.value) poke(row.address, row.value);
        EXPECT_EQ(row.at0000, peek(0x0000)) << std::hex << row.address << " " << uint32_t{row.value};
        EXPECT_EQ(row.at4000, peek(0x4000)) << std::hex << row.address << " " << uint32_t{row.value};
        EXPECT_EQ(row.at8000, peek(0x8000)) << std::hex << row.address << " " << uint32_t{row.value};
        EXPECT_EQ(row.atA000, peek(0xA000)) << std::hex << row.address << " " << uint32_t{row.value};
    }
    // The RAM is 8 KB, mapped once.
    poke(0x4000, 0x80);
    poke(0xA000, 0x11);
    poke(0xBFFF, 0x22);
    EXPECT_EQ(0x11u, peek(0xA000));
    EXPECT_EQ(0x22u, peek(0xBFFF));
    EXPECT_EQ(0x47u, peek(0x9FFF)) << "slot 2's lower half is ROM bank 4";
    // A cold reset brings the power-on banks, the RAM off.
    control(NKCTRL_RESET, 1);
    EXPECT_EQ(0x00u, peek(0x0000));
    EXPECT_EQ(0x10u, peek(0x4000));
    EXPECT_EQ(0x00u, peek(0x8000));
    EXPECT_EQ(0x08u, peek(0xA000));
}

// Cartridge RAM turned on by the program (the SEGA mapper's 0xFFFC bit 3,
// the Codemasters mapper's 0x4000 bit 7) is the program's save with no
// database line: its record is given and taken, and it goes to the save
// file before another image takes the slot.
TEST_F(SegaRomTest, RamTheProgramTurnsOnIsSavedWithoutADatabaseLine) {
    const fs::path save = fs::path(NUVOK_TEST_TMP) / "segarom-unlisted.save";
    fs::remove(save);
    const std::u16string savePath = nk::test::u16(save.generic_string());
    struct Row {
        const char* board;
        uint32_t imageBytes;
        bool codemasters;             // the database names the board (no RAM, no battery)
        uint32_t enable, enableValue; // the write that turns the RAM on
        uint32_t ramAt;               // where the RAM shows then
        int32_t bytes;                // the record
    };
    const Row rows[] = {
        {"SEGA", 0x20000, false, 0x1FFFC, 0x08, 0x8000, 0x8000},
        {"Codemasters", 0x40000, true, 0x4000, 0x80, 0xA000, 0x2000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.board);
        const std::vector<uint8_t> image = pageImage(row.imageBytes);
        if (row.codemasters) {
            char text[128];
            std::snprintf(text, sizeof text, "0x%08X,%u,0,2,0,Board only\n", crcOf(image), row.imageBytes);
            writeDatabase(text);
        }
        ASSERT_EQ(0, load(image, u"unlisted.sms"));
        EXPECT_EQ(0, control(NKCTRL_BACKUPSTATE | 1, 0, nullptr)) << "RAM never turned on is no save";
        poke(row.enable, row.enableValue);
        poke(row.ramAt, 0x3C);
        poke(row.ramAt + 1, 0x77);
        ASSERT_EQ(row.bytes, control(NKCTRL_BACKUPSTATE | 1, 0, nullptr));
        std::vector<uint8_t> record(static_cast<size_t>(row.bytes));
        ASSERT_EQ(row.bytes, control(NKCTRL_BACKUPSTATE | 1, record.size(), record.data()));
        EXPECT_EQ(0x3C, record[0]);
        EXPECT_EQ(0x77, record[1]);

        // Loaded again, before its program runs: the record comes back.
        ASSERT_EQ(0, load(image, u"unlisted.sms"));
        EXPECT_EQ(-1, control(NKCTRL_RESTORESTATE | 1, 100, record.data())) << "a record of another size";
        ASSERT_EQ(0, control(NKCTRL_RESTORESTATE | 1, record.size(), record.data()));
        poke(row.enable, row.enableValue);
        EXPECT_EQ(0x3Cu, peek(row.ramAt));
        EXPECT_EQ(0x77u, peek(row.ramAt + 1));
        poke(row.ramAt + 2, 0x5A);

        // Another image in the slot: the save file is written first.
        std::memcpy(strings_.machine()->programSavePath, savePath.c_str(), (savePath.size() + 1) * 2);
        ASSERT_EQ(0, load(pageImage(0x8000), u"other.sg"));
        strings_.machine()->programSavePath[0] = 0;
        const std::vector<uint8_t> file = readBytes(save);
        ASSERT_EQ(12u + 4 + static_cast<uint32_t>(row.bytes), file.size());
        EXPECT_EQ(0, std::memcmp(file.data(), "NKMS\x00\x01\x01\x00", 8));
        EXPECT_EQ(0x3C, file[16]);
        EXPECT_EQ(0x77, file[17]);
        EXPECT_EQ(0x5A, file[18]);
        fs::remove(save);
    }
    // A plain cartridge without the database's battery takes no record.
    std::vector<uint8_t> record(0x8000, 0x12);
    ASSERT_EQ(0, load(pageImage(0x8000), u"plain.sg"));
    EXPECT_EQ(-1, control(NKCTRL_RESTORESTATE | 1, record.size(), record.data()));
}

// Banks past an image whose size is no power of two read the image as its
// address lines wire it (a 48 KB ROM is 32 KB and 16 KB: bank 3 is bank 2;
// 96 KB is 64 KB and 32 KB: banks 6 and 7 are 4 and 5), never what an
// earlier, larger cartridge left there.
TEST_F(SegaRomTest, BanksPastAnImageMirrorItAsItsRomIsWired) {
    ASSERT_EQ(0, load(std::vector<uint8_t>(0x20000, 0x99), u"big.sms"));
    struct Row {
        uint32_t imageBytes;
        uint8_t bank;
        uint32_t page; // the 1 KB page that shows at 0x8000
    };
    const Row rows[] = {
        {0xC000, 0, 0x00}, {0xC000, 2, 0x20}, {0xC000, 3, 0x20}, {0xC000, 4, 0x00}, {0xC000, 7, 0x20},
        {0x18000, 5, 0x50}, {0x18000, 6, 0x40}, {0x18000, 7, 0x50}, {0x18000, 8, 0x00},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(0, load(pageImage(row.imageBytes), u"odd.sms"));
        ASSERT_EQ(SEGA_TYPE_SEGA, s_->cartType);
        poke(0x1FFFF, row.bank);
        EXPECT_EQ(row.page, peek(0x8000)) << std::hex << row.imageBytes << " bank " << uint32_t{row.bank};
        EXPECT_EQ(row.page + 0xF, peek(0xBC00)) << std::hex << row.imageBytes << " bank " << uint32_t{row.bank};
        poke(0x1FFFE, row.bank);
        EXPECT_EQ(row.page, peek(0x4000)) << std::hex << row.imageBytes << " bank " << uint32_t{row.bank};
    }
}

// The extension of the file, or of a ZIP archive's member, says which
// machine a cartridge is for; on the Game Gear one that names none (.bin,
// .rom) is a Game Gear cartridge (/GG low).
TEST_F(SegaRomTest, TheGameGearTakesAFileThatNamesNoMachineAsItsOwn) {
    struct Row {
        uint32_t machine;
        const char16_t* path;
        int32_t gg;
    };
    const Row rows[] = {
        {6, u"a.bin", 0}, {6, u"a.ROM", 0}, {6, u"a", 0},     {6, u"a.gg", 0}, {6, u"a.sms", 1},
        {6, u"a.sg", 1},  {6, u"a.sc", 1},  {4, u"a.bin", 1}, {4, u"a.gg", 0}, {0, u"a.rom", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "machine " << row.machine << " " << nk::test::narrow(row.path));
        setMachine(row.machine);
        ASSERT_EQ(0, load(pageImage(0x8000), row.path));
        EXPECT_EQ(row.gg, gg_.levels.back());
    }
}

TEST_F(SegaRomTest, TheReaderNamesTheZipMemberAndItsExtension) {
    const std::vector<uint8_t> image = pageImage(0x8000);
    const std::vector<uint8_t> zip =
        nk::test::storedZip({{"readme.txt", std::vector<uint8_t>(5, 'x')}, {"Game.GG", image}});
    nk::test::ScratchFile archive("game.zip", zip);
    NKMOD_LOADREQUEST request{};
    request.path = archive.path();
    request.maxSize = 0x400200;
    ASSERT_EQ(0, control(NKCTRL_PARSEFILE, 0, &request));
    NKMOD_PROGRAM program{};
    ASSERT_EQ(0, control(NKCTRL_GETDATA, 0, &program));
    ASSERT_EQ(image.size(), program.size);
    EXPECT_TRUE(program.flags & NKPROGRAM_ZIP);
    EXPECT_EQ(std::u16string(archive.path()), std::u16string(program.path));
    EXPECT_EQ(u"Game.GG", std::u16string(program.name));
    EXPECT_EQ(u"GG", std::u16string(program.extension));
    setMachine(4);
    ASSERT_EQ(0, control(NKCTRL_DOWNLOAD | 0, 0, &program));
    EXPECT_EQ(0, gg_.levels.back()) << "a Game Gear cartridge on the Master System";

    // A plain file keeps its own name.
    nk::test::ScratchFile raw("plain.sms", image);
    request.path = raw.path();
    ASSERT_EQ(0, control(NKCTRL_PARSEFILE, 0, &request));
    ASSERT_EQ(0, control(NKCTRL_GETDATA, 0, &program));
    EXPECT_FALSE(program.flags & NKPROGRAM_ZIP);
    EXPECT_EQ(u"plain.sms", std::u16string(program.name));
    EXPECT_EQ(u"sms", std::u16string(program.extension));
}

TEST_F(SegaRomTest, DiskUnitBootsItsIplAndReachesTheControllerPorts) {
    std::vector<uint8_t> ipl(kSegaIplBytes);
    for (uint32_t k = 0; k < ipl.size(); ++k) ipl[k] = static_cast<uint8_t>(k ^ 0x5A);
    nk::test::ScratchFile file("ipl.rom", ipl);
    nk::test::ScratchFile shortFile("short.rom", std::vector<uint8_t>(100));
    EXPECT_EQ(-1, control(NKCTRL_SETSTRING | 1, 0, const_cast<char16_t*>(shortFile.path())));
    EXPECT_EQ(0, s_->iplLoaded);
    ASSERT_EQ(0, control(NKCTRL_SETSTRING | 1, 0, const_cast<char16_t*>(file.path())));
    EXPECT_TRUE(menu_.enabled[SEGA_TYPE_DISK]) << "offered on the SC-3000 once the IPL is there";
    setMachine(1);
    EXPECT_FALSE(menu_.enabled[SEGA_TYPE_DISK]);
    setMachine(0);
    drive_.calls.clear();
    ASSERT_EQ(0, control(NKCTRL_SELECTMENU, SEGA_TYPE_DISK));
    EXPECT_EQ((std::pair<uint32_t, uint64_t>{NKCTRL_ENABLE, 1}), drive_.calls.back());
    EXPECT_EQ(0, mreq_.levels.back());
    EXPECT_EQ(1, dsram_.levels.back());
    EXPECT_TRUE(menu_.checked[SEGA_TYPE_DISK]);
    EXPECT_EQ(0x5Au, peek(0x0000));
    EXPECT_EQ(static_cast<uint32_t>(0x1FFF ^ 0x5A) & 0xFF, peek(0x3FFF)) << "the IPL repeats in 16 KB";
    poke(0x0010, 0x99);
    EXPECT_EQ(0x10u ^ 0x5A, peek(0x0010)) << "writes go to the RAM under the IPL";
    romSel_->handler(romSel_, 1);
    EXPECT_EQ(0x99u, peek(0x0010));
    poke(0xC000, 0x44);
    EXPECT_EQ(0x44u, peek(0xC000));
    control(NKCTRL_RESET, 0);
    EXPECT_EQ(0x10u ^ 0x5A, peek(0x0010)) << "a reset shows the IPL again";
    disk_.accesses.clear();
    io_->read(io_, 0xE1);
    io_->write8(io_, 0xE5, 0x80);
    EXPECT_EQ(0xFFu, io_->read(io_, 0xD0));
    EXPECT_EQ((std::vector<RecordingBus::Access>{{0, 1, 0}, {8, 5, 0x80}}), disk_.accesses);
    // The state record brings the disk unit back.
    std::vector<uint8_t> record(kSegaStateBytes);
    ASSERT_EQ(256, control(NKCTRL_BACKUPSTATE | 0, record.size(), record.data()));
    EXPECT_EQ(1, record[2]);
    ASSERT_EQ(0, control(NKCTRL_SELECTMENU, SEGA_TYPE_DISK));
    EXPECT_EQ(0, s_->loaded) << "switched off: the slot is empty";
    EXPECT_EQ(1, mreq_.levels.back());
    ASSERT_EQ(0, control(NKCTRL_RESTORESTATE | 0, record.size(), record.data()));
    EXPECT_EQ(SEGA_TYPE_DISK, s_->cartType);
    EXPECT_EQ(0x5Au, peek(0x0000)) << "the IPL again";
    EXPECT_EQ(0xFFu, peek(0xC000)) << "over erased RAM";
    record[2] = 2;
    EXPECT_EQ(-2, control(NKCTRL_RESTORESTATE | 0, record.size(), record.data()));
}

// The SC-3000 with the disk unit attached (create option 1), its drive and
// /MREQ recorded; null when it cannot be created or wired.
NKMOD_INSTANCE* diskUnit(test::TestStrings& strings, RecordingModule* drive, RecordingPin* mreq) {
    NKMOD_INSTANCE* instance = segaRomCreate(strings.machine(), 1);
    if (!instance) return nullptr;
    if (instance->control(instance, NKCTRL_SETMODULE | 0, 0, &drive->instance) != 0 ||
        instance->control(instance, NKCTRL_SETPIN | SEGA_PIN_MREQ, 0, &mreq->cell) != 0) {
        instance->release(instance);
        return nullptr;
    }
    return instance;
}

// Create option 1 is the SC-3000 with the disk unit attached: the IPL
// boots as the machine is built; without it the log names the file it
// needs and the slot stays empty. Other options fail the creation.
TEST(SegaRomCreateTest, OptionOneBootsTheDiskUnitAtBuildAndOthersFail) {
    test::ensureHost();
    test::TestStrings strings;
    EXPECT_EQ(nullptr, segaRomCreate(strings.machine(), 2));
    std::vector<uint8_t> ipl(kSegaIplBytes, 0xC3);
    nk::test::ScratchFile file("ipl.rom", ipl);
    for (const bool withIpl : {true, false}) {
        SCOPED_TRACE(withIpl);
        RecordingModule drive;
        RecordingPin mreq;
        NKMOD_INSTANCE* instance = diskUnit(strings, &drive, &mreq);
        ASSERT_NE(nullptr, instance);
        if (withIpl) {
            ASSERT_EQ(0, instance->control(instance, NKCTRL_SETSTRING | 1, 0, const_cast<char16_t*>(file.path())));
        }
        nk::test::logClear();
        ASSERT_EQ(0, instance->control(instance, NKCTRL_BUILDCOMPLETE, 0, nullptr));
        const SegaRom* s = segaRomOf(instance);
        if (withIpl) {
            EXPECT_EQ(SEGA_TYPE_DISK, s->cartType);
            EXPECT_EQ(0, mreq.levels.back());
            EXPECT_EQ((std::pair<uint32_t, uint64_t>{NKCTRL_ENABLE, 1}), drive.calls.back());
            // A state saved with the unit switched off brings the empty slot.
            std::vector<uint8_t> record(kSegaStateBytes);
            ASSERT_EQ(256, instance->control(instance, NKCTRL_BACKUPSTATE | 0, record.size(), record.data()));
            EXPECT_EQ(1, record[2]);
            record[2] = 0;
            ASSERT_EQ(0, instance->control(instance, NKCTRL_RESTORESTATE | 0, record.size(), record.data()));
            EXPECT_EQ(0, s->loaded);
            EXPECT_EQ(1, mreq.levels.back());
            NKMOD_ADDRESSBUS* memory = nullptr;
            ASSERT_EQ(0, instance->control(instance, NKCTRL_GETADDRESSBUS | SEGA_BUS_MEMORY, 0, &memory));
            EXPECT_EQ(0xFFu, memory->read(memory, 0x0000)) << "no IPL: nothing answers";
        } else {
            EXPECT_EQ(0, s->loaded);
            ASSERT_FALSE(test::logTexts().empty());
            EXPECT_NE(std::string::npos, test::logTexts().front().find("SF-7000")) << test::logTexts().front();
        }
        instance->release(instance);
    }
}

TEST_F(SegaRomTest, TabletAnswersThePenAndItsButton) {
    const std::vector<uint8_t> image = pageImage(0x8000);
    char text[128];
    std::snprintf(text, sizeof text, "0x%08X,32768,0,0,0x400,Tablet\n", crcOf(image));
    writeDatabase(text);
    NKMOD_WINDOW window = *nk::test::hostTable()->nullWindow();
    window.mapPoint = [](NKMOD_WINDOW*, int32_t x, int32_t y) -> uint32_t {
        return (static_cast<uint32_t>(y) & 0xFFFF) << 16 | (static_cast<uint32_t>(x) & 0xFFFF);
    };
    window.mouseX = 100;
    window.mouseY = 250;
    ASSERT_EQ(0, control(NKCTRL_SETWINDOW, 0, &window));
    ASSERT_EQ(0, load(image));
    ASSERT_EQ(SEGA_TYPE_TABLET, s_->cartType);
    EXPECT_EQ(1u, peek(0x8000)) << "no button";
    poke(0x6000, 1);
    EXPECT_EQ(84u, peek(0xA000));
    poke(0x6000, 0);
    EXPECT_EQ(207u, peek(0xA000)) << "y is clamped";
    window.mouseButtons = NKMOUSE_LEFT;
    window.mouseX = 3;
    EXPECT_EQ(0u, peek(0x8000));
    poke(0x6000, 1);
    EXPECT_EQ(0u, peek(0xA000)) << "x is clamped";
    EXPECT_EQ(0x01u, peek(0x0400));
    // The debugger reads the button without taking the pen's place.
    window.mouseX = 200;
    window.mouseY = 20;
    window.mouseButtons = 0;
    {
        nk::test::DebugLook look;
        EXPECT_EQ(1u, peek(0x8000));
        EXPECT_EQ(0u, peek(0xA000));
    }
    poke(0x6000, 0);
    EXPECT_EQ(207u, peek(0xA000)) << "the place the program took last";
}

TEST_F(SegaRomTest, DirectAccessOfPagesAndRelayedAddresses) {
    NKMOD_BUSDIRECT* direct = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETBUSDIRECT | SEGA_BUS_MEMORY, 0, &direct));
    ASSERT_EQ(0, load(pageImage(0x20000), u"a.sms"));
    NKMOD_BUSPAGE page{};
    direct->map(direct, 0x4100, &page);
    ASSERT_NE(nullptr, page.read);
    EXPECT_EQ(0x10u, page.read[0]);
    EXPECT_EQ(nullptr, page.write);
    EXPECT_EQ(0x300u, page.length);
    const uint32_t before = *direct->changes;
    poke(0x1FFFE, 3);
    EXPECT_NE(before, *direct->changes) << "a bank switch moves the counter";
    direct->map(direct, 0x4100, &page);
    EXPECT_EQ(0x30u, page.read[0]);
    direct->map(direct, 0x1C000, &page);
    EXPECT_EQ(0xFFFCu - 0xC000, page.length) << "relayed writes below the registers are ignored";
    EXPECT_EQ(nullptr, page.read);
    direct->map(direct, 0x1FFFC, &page);
    EXPECT_EQ(0u, page.length);
    ASSERT_EQ(0, load(pageImage(0x8000), u"a.sg"));
    direct->map(direct, 0x1FF00, &page);
    EXPECT_EQ(0x100u, page.length) << "a plain cartridge ignores every relayed write";
}

TEST_F(SegaRomTest, BatteryRamIsTheSaveRecordAndGoesToTheSaveFileBeforeAnotherImage) {
    const std::vector<uint8_t> image = pageImage(0x20000);
    char text[128];
    std::snprintf(text, sizeof text, "0x%08X,131072,8192,1,0x48,Saver\n", crcOf(image));
    writeDatabase(text);
    const fs::path save = fs::path(NUVOK_TEST_TMP) / "segarom-save.save";
    fs::remove(save);
    const std::u16string savePath = nk::test::u16(save.generic_string());
    ASSERT_EQ(0, load(image));
    ASSERT_EQ(8192, control(NKCTRL_BACKUPSTATE | 1, 0, nullptr));
    std::vector<uint8_t> record(8192, 0x3C);
    EXPECT_EQ(-1, control(NKCTRL_RESTORESTATE | 1, 100, record.data())) << "a record of another size";
    ASSERT_EQ(0, control(NKCTRL_RESTORESTATE | 1, record.size(), record.data()));
    poke(0x1FFFC, 0x08);
    EXPECT_EQ(0x3Cu, peek(0x8000));
    poke(0x8001, 0x77);

    // Without a program's save path nothing is written.
    ASSERT_EQ(0, load(pageImage(0x8000), u"other.sg"));
    EXPECT_FALSE(fs::exists(save));
    ASSERT_EQ(0, load(image));
    ASSERT_EQ(0, control(NKCTRL_RESTORESTATE | 1, record.size(), record.data()));
    poke(0x1FFFC, 0x08);
    poke(0x8001, 0x77);
    std::memcpy(strings_.machine()->programSavePath, savePath.c_str(), (savePath.size() + 1) * 2);
    ASSERT_EQ(0, load(pageImage(0x8000), u"other.sg"));
    strings_.machine()->programSavePath[0] = 0;
    const std::vector<uint8_t> file = readBytes(save);
    ASSERT_EQ(12u + 4 + 8192, file.size());
    EXPECT_EQ(0, std::memcmp(file.data(), "NKMS\x00\x01\x01\x00", 8));
    EXPECT_EQ(4u + 8192, file[8] | file[9] << 8 | file[10] << 16 | file[11] << 24);
    EXPECT_EQ(8192u, file[12] | file[13] << 8 | file[14] << 16 | file[15] << 24);
    EXPECT_EQ(0x3C, file[16]);
    EXPECT_EQ(0x77, file[17]);
    EXPECT_EQ(0, control(NKCTRL_BACKUPSTATE | 1, 0, nullptr)) << "the plain cartridge has no battery";
    fs::remove(save);
}

TEST_F(SegaRomTest, AMachineChangeEjectsTheCartridge) {
    ASSERT_EQ(0, load(pageImage(0x8000), u"a.sg"));
    setMachine(4);
    EXPECT_EQ(0, s_->loaded);
    EXPECT_EQ(1, mreq_.levels.back());
    EXPECT_EQ(0xFFu, peek(0x0000));
    NKMOD_PROPVALUE v{};
    v.type = NKPROP_UNSIGNED;
    v.u32 = 7;
    EXPECT_EQ(-2, property_->set(property_, &v));
    NKMOD_PROPVALUE got{};
    ASSERT_EQ(0, property_->get(property_, &got));
    EXPECT_EQ(4u, got.u32);
}

// The SF-7000 built without its IPL stands empty; an IPL given in Setup
// while the machine runs boots the unit at once: its drive is enabled (the
// disk menu works) without building the machine again.
TEST(SegaRomCreateTest, AnIplGivenToTheBuiltMachineBootsTheWaitingDiskUnit) {
    test::ensureHost();
    test::TestStrings strings;
    std::vector<uint8_t> ipl(kSegaIplBytes, 0xC3);
    nk::test::ScratchFile file("ipl.rom", ipl);
    RecordingModule drive;
    RecordingPin mreq;
    NKMOD_INSTANCE* instance = diskUnit(strings, &drive, &mreq);
    ASSERT_NE(nullptr, instance);
    ASSERT_EQ(0, instance->control(instance, NKCTRL_BUILDCOMPLETE, 0, nullptr));
    strings.machine()->built = 1;
    const SegaRom* s = segaRomOf(instance);
    EXPECT_EQ(0, s->loaded);
    EXPECT_EQ((std::pair<uint32_t, uint64_t>{NKCTRL_ENABLE, 0}), drive.calls.back()) << "no IPL, no drive";
    ASSERT_EQ(0, instance->control(instance, NKCTRL_SETSTRING | 1, 0, const_cast<char16_t*>(file.path())));
    EXPECT_EQ(SEGA_TYPE_DISK, s->cartType);
    EXPECT_EQ(1, s->loaded);
    EXPECT_EQ(0, mreq.levels.back());
    EXPECT_EQ((std::pair<uint32_t, uint64_t>{NKCTRL_ENABLE, 1}), drive.calls.back());
    instance->release(instance);

    // A cartridge put into the empty slot meanwhile stays there when the IPL
    // comes later.
    instance = segaRomCreate(strings.machine(), 1);
    ASSERT_NE(nullptr, instance);
    ASSERT_EQ(0, instance->control(instance, NKCTRL_SETMODULE | 0, 0, &drive.instance));
    ASSERT_EQ(0, instance->control(instance, NKCTRL_BUILDCOMPLETE, 0, nullptr));
    std::vector<uint8_t> cartridge(0x8000, 0x11);
    NKMOD_PROGRAM program{};
    program.path = u"game.sg";
    program.extension = u"sg";
    program.data = cartridge.data();
    program.size = static_cast<uint32_t>(cartridge.size());
    ASSERT_EQ(0, instance->control(instance, NKCTRL_DOWNLOAD | 0, 0, &program));
    ASSERT_EQ(0, instance->control(instance, NKCTRL_SETSTRING | 1, 0, const_cast<char16_t*>(file.path())));
    EXPECT_EQ(SEGA_TYPE_PLAIN, segaRomOf(instance)->cartType);
    instance->release(instance);
}

}  // namespace
}  // namespace platform
