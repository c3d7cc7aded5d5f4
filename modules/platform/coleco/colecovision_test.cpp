// The colecovision kind on its own: the memory map with and without a BIOS,
// the I/O ports, size classes and board detection, the boards' banks and
// EEPROM lines, the Super Game Module's memory control, the controllers and
// the roller, the ROM database, the records, and the file slot's reader.
// The EEPROM behind the real i2cslave is tested on the whole machine
// (tools/harness/coleco).
#include "colecovision.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform_testbed.h"

namespace platform {
namespace {

using nk::test::ScratchFile;

constexpr uint32_t kBiosSeed = 0x5A;

// An image whose 16 KB banks each hold their own number in every byte.
std::vector<uint8_t> bankImage(uint32_t bytes) {
    std::vector<uint8_t> image(bytes);
    for (uint32_t k = 0; k < bytes; ++k) image[k] = static_cast<uint8_t>(k >> 14);
    return image;
}

void putHeader(std::vector<uint8_t>& image, uint32_t offset, bool aa55 = true) {
    image[offset] = aa55 ? 0xAA : 0x55;
    image[offset + 1] = aa55 ? 0x55 : 0xAA;
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

class ColecoTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureHost();
        nk::test::logClear();
        instance_ = colecoCreate(strings_.machine(), 0);
        ASSERT_NE(instance_, nullptr);
        m_ = colecoFromInstance(instance_);
        ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | COLECO_BUS_MEM, 0, &mem_));
        ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | COLECO_BUS_IO, 0, &io_));
        ASSERT_EQ(0, control(NKCTRL_SETMENU | 0, 0, &menus_[0].menu));
        ASSERT_EQ(0, control(NKCTRL_SETMENU | 1, 0, &menus_[1].menu));
        ASSERT_EQ(0, control(NKCTRL_SETMENU | 2, 0, &menus_[2].menu));
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 2, 0, &vdp_.bus));
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 3, 0, &psg_.bus));
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 4, 0, &ay_.bus));
        ASSERT_EQ(0, control(NKCTRL_SETPIN | 0, 0, &ext_.cell));
        input_.poll = [](NKMOD_INPUT*) {};
        input_.setCapture = [](NKMOD_INPUT*, uint32_t) {};
        ASSERT_EQ(0, control(NKCTRL_SETINPUT, 0, &input_));
    }
    void TearDown() override {
        if (instance_) instance_->release(instance_);
    }

    int32_t control(uint32_t code, uint64_t arg = 0, void* inout = nullptr) {
        return instance_->control(instance_, code, arg, inout);
    }
    uint32_t peek(uint32_t address) { return mem_->read(mem_, address); }
    void poke(uint32_t address, uint32_t value) { mem_->write8(mem_, address, value); }
    uint32_t in(uint32_t port) { return io_->read(io_, port); }
    void out(uint32_t port, uint32_t value) { io_->write8(io_, port, value); }

    // A BIOS file of 8 KB whose bytes follow a pattern, loaded and built.
    void loadBios() {
        bios_.resize(kColecoBiosBytes);
        for (uint32_t k = 0; k < bios_.size(); ++k) bios_[k] = static_cast<uint8_t>((k >> 8) ^ k ^ kBiosSeed);
        ScratchFile file("coleco.rom", bios_);
        ASSERT_EQ(0, control(NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(file.path())));
        ASSERT_EQ(0, control(NKCTRL_BUILDCOMPLETE));
    }

    int32_t load(const std::vector<uint8_t>& image, const char16_t* path = u"game.col") {
        NKMOD_PROGRAM program{};
        program.path = path;
        program.data = const_cast<uint8_t*>(image.data());
        program.size = static_cast<uint32_t>(image.size());
        nk::test::logClear();
        const int32_t result = control(NKCTRL_DOWNLOAD, 0, &program);
        control(NKCTRL_RESET, 1);
        return result;
    }

    void loadDatabase(const std::string& text) {
        ScratchFile file("coleco.csv", text);
        ASSERT_EQ(0, control(NKCTRL_SETSTRING | 1, 0, const_cast<char16_t*>(file.path())));
    }

    void press(const std::vector<uint32_t>& bits) {
        std::memset(input_.bits, 0, sizeof input_.bits);
        for (uint32_t b : bits) input_.bits[b >> 5] |= 1u << (b & 31);
        m_->poll.callback(&m_->poll);
    }

    test::TestStrings strings_;
    NKMOD_INSTANCE* instance_ = nullptr;
    ColecoMachine* m_ = nullptr;
    NKMOD_ADDRESSBUS* mem_ = nullptr;
    NKMOD_ADDRESSBUS* io_ = nullptr;
    test::RecordingMenu menus_[3];
    test::RecordingBus vdp_, psg_, ay_;
    test::RecordingPin ext_;
    NKMOD_INPUT input_{};
    std::vector<uint8_t> bios_;
};

using Access = test::RecordingBus::Access;

TEST_F(ColecoTest, RegistersItsPortsAsTheDescriptionsWireThem) {
    NKMOD_INFO record{};
    colecoInit(&record);
    EXPECT_EQ(std::u16string(u"colecovision"), record.name);
    ASSERT_EQ(19u, record.portCount);
    const char16_t* names[] = {u"bios", u"database", u"download", u"state", u"image", u"menu.rom", u"menu.port1",
                               u"menu.port2", u"ext", u"scl", u"sda", u"mem", u"io", u"vdp", u"sn76489.addressbus",
                               u"ay-3-8912.addressbus", u"input", u"eeprom", u"parse"};
    for (uint32_t k = 0; k < record.portCount; ++k) EXPECT_EQ(std::u16string(names[k]), record.ports[k].name) << k;
    // Controller menus report their commands from 3 and 8.
    EXPECT_EQ(NKPORT_PROPSET | 3u, record.ports[6].flags);
    EXPECT_EQ(NKPORT_PROPSET | 8u, record.ports[7].flags);
}

TEST_F(ColecoTest, TheMemoryMapOfTheConsole) {
    loadBios();
    std::vector<uint8_t> image(0x6000);
    for (uint32_t k = 0; k < image.size(); ++k) image[k] = static_cast<uint8_t>(k * 7 + 1);
    ASSERT_EQ(0, load(image));
    poke(0x6005, 0x12);
    poke(0x8000, 0x99);
    struct Case {
        uint32_t address;
        uint32_t value;
    } const cases[] = {
        {0x0000, bios_[0]},      {0x1FFF, bios_[0x1FFF]},   {0x2000, 0xFF}, {0x5FFF, 0xFF},
        {0x6005, 0x12},          {0x6405, 0x12},            {0x7C05, 0x12}, // 1 KB seen eight times
        {0x8000, image[0]},      {0xDFFF, image[0x5FFF]},   {0xE000, 0xFF}, // 24 KB, nothing behind it
        {0xFFFF, 0xFF},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, peek(c.address)) << std::hex << c.address;
    poke(0x0010, ~bios_[0x10] & 0xFF);
    EXPECT_EQ(bios_[0x10], peek(0x0010)) << "the BIOS is ROM";
    poke(0x3000, 0);
    EXPECT_EQ(0xFFu, peek(0x3000)) << "the expansion area is open";
}

TEST_F(ColecoTest, WithoutBiosTheProcessorStopsAndTheMachineSaysWhatIsMissing) {
    nk::test::logClear();
    ASSERT_EQ(0, control(NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(u"")));
    ASSERT_EQ(0, control(NKCTRL_BUILDCOMPLETE));
    EXPECT_EQ(std::vector<std::string>{"coleco no bios"}, test::logTexts());
    EXPECT_EQ(0xF3u, peek(0x0000)) << "DI";
    EXPECT_EQ(0x76u, peek(0x0001)) << "HALT";
    EXPECT_FALSE(menus_[1].enabled[0]);
    EXPECT_FALSE(menus_[2].enabled[0]);

    // A cartridge is refused with the same message, so the load says it.
    EXPECT_EQ(NKRESULT_BADARG, load(std::vector<uint8_t>(0x4000, 0x11)));
    EXPECT_EQ(std::vector<std::string>{"coleco no bios"}, test::logTexts());

    // A BIOS file of another size is no BIOS.
    ScratchFile shortBios("short.rom", std::vector<uint8_t>(kColecoBiosBytes - 1, 0x11));
    nk::test::logClear();
    ASSERT_EQ(0, control(NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(shortBios.path())));
    ASSERT_EQ(0, control(NKCTRL_BUILDCOMPLETE));
    const std::vector<std::string> lines = test::logTexts();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("not read " + test::narrow(shortBios.path()), lines[0]);
    EXPECT_EQ("coleco no bios", lines[1]);
    EXPECT_EQ(0xF3u, peek(0x0000));

    loadBios();
    EXPECT_TRUE(menus_[1].enabled[0]);
    EXPECT_TRUE(menus_[2].enabled[0]);
    EXPECT_EQ(bios_[0], peek(0x0000));
}

TEST_F(ColecoTest, IoPortsReachTheirChips) {
    loadBios();
    struct Write {
        uint32_t port;
        uint32_t value;
        std::vector<Access> vdp, psg, ay;
    } const writes[] = {
        {0xBE, 0x12, {{8, 0xBE, 0x12}}, {}, {}},
        {0xBF, 0x87, {{8, 0xBF, 0x87}}, {}, {}},
        {0xA1, 0x40, {{8, 0xA1, 0x40}}, {}, {}},
        {0xFF, 0x9F, {}, {{8, 0, 0x9F}}, {}},
        {0xE0, 0x80, {}, {{8, 0, 0x80}}, {}},
        {0x50, 0x07, {}, {}, {{8, 0, 0x07}}},
        {0x51, 0x38, {}, {}, {{8, 1, 0x38}}},
        {0x52, 0x11, {}, {}, {}},
        {0x80, 0x00, {}, {}, {}},
        {0x40, 0x00, {}, {}, {}},
        {0x1FF, 0x3F, {}, {{8, 0, 0x3F}}, {}}, // the port is the address's low byte
    };
    for (const Write& w : writes) {
        vdp_.accesses.clear();
        psg_.accesses.clear();
        ay_.accesses.clear();
        out(w.port, w.value);
        EXPECT_EQ(w.vdp, vdp_.accesses) << std::hex << w.port;
        EXPECT_EQ(w.psg, psg_.accesses) << std::hex << w.port;
        EXPECT_EQ(w.ay, ay_.accesses) << std::hex << w.port;
    }

    vdp_.accesses.clear();
    ay_.accesses.clear();
    EXPECT_EQ(0u, in(0xBF));
    EXPECT_EQ(0u, in(0x52));
    EXPECT_EQ((std::vector<Access>{{0, 0xBF, 0}}), vdp_.accesses);
    EXPECT_EQ((std::vector<Access>{{0, 2, 0}}), ay_.accesses);
    for (uint32_t port : {0x80u, 0x9Fu, 0xC0u, 0x00u, 0x50u, 0x53u, 0x7Fu}) EXPECT_EQ(0xFFu, in(port)) << port;

    // Without the Super Game Module its ports are open.
    ASSERT_EQ(0, control(NKCTRL_SELECTMENU, 2));
    EXPECT_FALSE(menus_[0].checked[2]);
    ay_.accesses.clear();
    out(0x50, 7);
    out(0x51, 7);
    EXPECT_EQ(0xFFu, in(0x52));
    EXPECT_TRUE(ay_.accesses.empty());
}

TEST_F(ColecoTest, SizeClasses) {
    struct Case {
        uint32_t size, classSize, mask;
    } const cases[] = {
        {1, 0x400, 0x7FFF},          {0x400, 0x400, 0x7FFF},       {0x401, 0x800, 0x7FFF},
        {0x2001, 0x3000, 0x7FFF},    {0x6000, 0x6000, 0x7FFF},     {0x7001, 0x8000, 0x7FFF},
        {0x8001, 0x10000, 0xFFFF},   {0xC000, 0x10000, 0xFFFF},    {0x20000, 0x20000, 0x1FFFF},
        {0x100001, 0x200000, 0x1FFFFF}, {0x200000, 0x200000, 0x1FFFFF},
    };
    for (const Case& c : cases) {
        uint32_t classSize = 0, mask = 0;
        colecoSizeClass(c.size, &classSize, &mask);
        EXPECT_EQ(c.classSize, classSize) << std::hex << c.size;
        EXPECT_EQ(c.mask, mask) << std::hex << c.size;
    }
}

TEST_F(ColecoTest, BoardsFromTheHeaders) {
    struct Case {
        uint32_t size;
        int32_t header; // offset, or -1
        bool aa55;
        uint8_t mapper;
    } const cases[] = {
        {0x6000, 0, true, COLECO_MAPPER_NONE},
        {0x8000, 0, true, COLECO_MAPPER_NONE},
        {0x8000, 0x4000, true, COLECO_MAPPER_MEGACART},      // a header in the last 16 KB
        {0x20000, 0x1C000, true, COLECO_MAPPER_MEGACART},
        {0x10000, 0, false, COLECO_MAPPER_EEPROM},           // 64 KB, header at the start
        {0x10000, 0xC000, false, COLECO_MAPPER_MEGACART},    // the last bank wins
        {0x40000, 0x38000, true, COLECO_MAPPER_BANK32},      // a header in the last 32 KB
        {0x40000, -1, true, COLECO_MAPPER_MEGACART},         // large without a header
        {0xC000, 0x8000, true, COLECO_MAPPER_MEGACART},      // 48 KB: its own last bank
        {0x10000, -1, true, COLECO_MAPPER_MEGACART},
        {0x2000, -1, true, COLECO_MAPPER_NONE},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image(c.size, 0x00);
        if (c.header >= 0) putHeader(image, static_cast<uint32_t>(c.header), c.aa55);
        EXPECT_EQ(c.mapper, colecoDetectMapper(image.data(), c.size)) << std::hex << c.size << " " << c.header;
    }
}

TEST_F(ColecoTest, LoadsLogWhatTheyFound) {
    loadBios();
    ASSERT_EQ(0, load(std::vector<uint8_t>(0x6000, 0)));
    EXPECT_EQ(std::vector<std::string>{"from file : rom=0x006000, ram=0x000000, mapper=NONE"}, test::logTexts());
    EXPECT_EQ(0x6000u, m_->romSize);
    EXPECT_EQ(0x7FFFu, m_->romMask);

    std::vector<uint8_t> eeprom = bankImage(0x10000);
    putHeader(eeprom, 0, false);
    ASSERT_EQ(0, load(eeprom));
    EXPECT_EQ(std::vector<std::string>{"from file : rom=0x010000, ram=0x002000, mapper=64KB+EEPROM"},
              test::logTexts());
    EXPECT_EQ(0x2000u, m_->cartRamSize);
    EXPECT_EQ(periph::EepromType::C24C64, m_->eeprom.type);
}

TEST_F(ColecoTest, TheMegaCartShowsItsLastBankAndSwitchesOnReads) {
    loadBios();
    std::vector<uint8_t> image = bankImage(0x20000);
    putHeader(image, 0x1C000);
    image[0x8000 + 0x3FC2] = 0x77; // bank 2's byte at 0xFFC2
    ASSERT_EQ(0, load(image));
    EXPECT_EQ(COLECO_MAPPER_MEGACART, m_->mapper);
    EXPECT_EQ(7u, peek(0x8100));
    EXPECT_EQ(7u, peek(0xC100)) << "after a reset both halves show the last bank";
    {
        nk::test::DebugLook look;
        EXPECT_EQ(7u, peek(0xFFC2)) << "the debugger sees the bank mapped now";
    }
    EXPECT_EQ(7u, peek(0xC100)) << "and its read switched nothing";
    EXPECT_EQ(0x77u, peek(0xFFC2)) << "the read maps bank 2 before it is answered";
    EXPECT_EQ(2u, peek(0xC100));
    EXPECT_EQ(7u, peek(0x8100));
    EXPECT_EQ(5u, peek(0xFFF5) & 0xFF) << "bank 0x35 & 7";
    EXPECT_EQ(5u, peek(0xC100));
    poke(0xFFC0, 0);
    EXPECT_EQ(5u, peek(0xC100)) << "writes switch nothing";
    control(NKCTRL_RESET);
    EXPECT_EQ(7u, peek(0xC100));
}

TEST_F(ColecoTest, The32KbBankBoard) {
    loadBios();
    std::vector<uint8_t> image = bankImage(0x40000);
    putHeader(image, 0x38000);
    ASSERT_EQ(0, load(image));
    EXPECT_EQ(COLECO_MAPPER_BANK32, m_->mapper);
    EXPECT_EQ(0xEu, peek(0x8100)) << "the last 32 KB";
    EXPECT_EQ(0xFu, peek(0xC100));
    peek(0xFFC1);
    EXPECT_EQ(2u, peek(0x8100));
    EXPECT_EQ(3u, peek(0xC100));
    peek(0xFFC9); // bank 9 of 8: masked to the ROM
    EXPECT_EQ(2u, peek(0x8100));
}

TEST_F(ColecoTest, TheEepromBoardsBanksAndLines) {
    loadBios();
    test::RecordingPin scl, sda;
    ASSERT_EQ(0, control(NKCTRL_SETPIN | 1, 0, &scl.cell));
    ASSERT_EQ(0, control(NKCTRL_SETPIN | 2, 0, &sda.cell));
    std::vector<uint8_t> image = bankImage(0x10000);
    putHeader(image, 0);
    ASSERT_EQ(0, load(image));
    EXPECT_EQ(0u, peek(0x8100));
    EXPECT_EQ(1u, peek(0xC100));
    struct Bank {
        uint32_t address, bank;
    } const banks[] = {{0xFFB0, 3}, {0xFFA0, 2}, {0xFF90, 1}};
    for (const Bank& b : banks) {
        poke(b.address, 0);
        EXPECT_EQ(b.bank, peek(0xC100)) << std::hex << b.address;
        EXPECT_EQ(0u, peek(0x8100));
    }

    // One line per write as the board decodes it: 0xFFC0 and 0xFFD0 put SCL
    // low and high, 0xFFE0 and 0xFFF0 put SDA low and high (address bit 4);
    // the bank registers touch neither.
    struct Line {
        uint32_t address;
        std::vector<int32_t> scl, sda; // what the write drives
    } const lines[] = {
        {0xFFE0, {}, {0}}, {0xFFC0, {0}, {}}, {0xFFF0, {}, {1}}, {0xFFD0, {1}, {}},
        {0xFFC0, {0}, {}}, {0xFFA0, {}, {}},  {0xFFB0, {}, {}},  {0xFF90, {}, {}},
    };
    for (const Line& line : lines) {
        scl.levels.clear();
        sda.levels.clear();
        poke(line.address, 0x5A);
        EXPECT_EQ(line.scl, scl.levels) << std::hex << line.address;
        EXPECT_EQ(line.sda, sda.levels) << std::hex << line.address;
    }

    // A read of 0xFF80 answers SDA as the bus carries it: the board's own
    // level and what the device drives.
    NKMOD_PININPUT* device = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETPIN | 2, 0, &device));
    poke(0xFFF0, 0); // SDA released
    EXPECT_EQ(1u, peek(0xFF80));
    device->handler(device, 0);
    EXPECT_EQ(0u, peek(0xFF80));
    device->handler(device, 1);
    poke(0xFFE0, 0); // SDA low
    EXPECT_EQ(0u, peek(0xFF80));
    poke(0xFFF0, 0);
    EXPECT_EQ(1u, peek(0xC100)) << "no bank switch by reads";
}

TEST_F(ColecoTest, TheBoardWithRamAtE000) {
    loadBios();
    std::vector<uint8_t> image = bankImage(0x8000);
    loadDatabase(hex(host->crc32(image.data(), static_cast<int32_t>(image.size()))) + ",0x8000,2048,3,1,RAM board\n");
    ASSERT_EQ(0, load(image));
    EXPECT_EQ(COLECO_MAPPER_RAM2KB, m_->mapper);
    EXPECT_EQ(1u, peek(0xDFFF));
    EXPECT_EQ(0xFFu, peek(0xE000)) << "erased RAM";
    poke(0xE123, 0x42);
    EXPECT_EQ(0x42u, peek(0xE923));
    EXPECT_EQ(0x42u, peek(0xF123));
    EXPECT_EQ(0x42u, peek(0xF923));
    EXPECT_EQ(0x42, m_->cartRam[0x123]);
    EXPECT_EQ(2048u, m_->cartRamSize);
}

TEST_F(ColecoTest, TheDatabaseNamesBoardAndRam) {
    loadBios();
    // A 64 KB MegaCart image that the database calls a 64 KB EEPROM board
    // with a 24C02.
    std::vector<uint8_t> image = bankImage(0x10000);
    putHeader(image, 0xC000);
    const std::string crc = hex(host->crc32(image.data(), static_cast<int32_t>(image.size())));
    loadDatabase(crc + ",0x8000,0,1,0,Other size\n" + crc + ",0x10000,256,2,3,\"Save, with SGM\"\n");
    ASSERT_EQ(0, load(image));
    EXPECT_EQ(std::vector<std::string>{"from DB : Save, with SGM, rom=0x010000, ram=0x000100, mapper=64KB+EEPROM/SGM, "
                                       "flags=0x00000003"},
              test::logTexts());
    EXPECT_EQ(COLECO_MAPPER_EEPROM, m_->mapper);
    EXPECT_EQ(256u, m_->cartRamSize);
    EXPECT_EQ(periph::EepromType::C24C02, m_->eeprom.type);

    // A mapper of 5 or more does not read: the database is left unused.
    nk::test::logClear();
    loadDatabase(crc + ",0x10000,0,5,0,Beyond\n");
    ASSERT_EQ(0, load(image));
    EXPECT_EQ(COLECO_MAPPER_MEGACART, m_->mapper);
}

TEST_F(ColecoTest, EepromTypesBySaveSize) {
    using periph::EepromType;
    struct Case {
        uint32_t bytes;
        EepromType type;
    } const cases[] = {
        {0, EepromType::C24C01},      {128, EepromType::C24C01},    {129, EepromType::C24C02},
        {512, EepromType::C24C04},    {1000, EepromType::C24C08},   {2048, EepromType::C24C16},
        {4096, EepromType::C24C32},   {8192, EepromType::C24C64},   {8193, EepromType::C24C128},
        {32768, EepromType::C24C256}, {65535, EepromType::C24C256},
    };
    for (const Case& c : cases) EXPECT_EQ(c.type, colecoEepromType(c.bytes)) << c.bytes;
}

TEST_F(ColecoTest, SuperGameModuleMemoryControl) {
    loadBios();
    std::vector<uint8_t> image(0x8000, 0x3C);
    ASSERT_EQ(0, load(image));
    m_->ram[0] = 0x11;
    struct Step {
        uint32_t port, value; // port 0: a reset
        uint32_t at0000, at2000, at6000, at8000;
    } const steps[] = {
        {0x7F, 0x0D, 0xFF, 0xFF, 0x11, 0x3C},     // RAM over the BIOS (bit 1 clear)
        {0x7F, 0x0F, bios_[0], 0xFF, 0x11, 0x3C}, // the BIOS again
        {0x7F, 0x01, 0xFF, 0xFF, 0x11, 0x3C},     // bits 0 and 2-3 mean nothing to the module
        {0x53, 0x00, 0xFF, 0xFF, 0x11, 0x3C},     // bit 0 clear: nothing
        {0x53, 0x01, 0xFF, 0xFF, 0xFF, 0x3C},     // 24 KB over the expansion area and the RAM
        {0x7F, 0x0F, bios_[0], 0xFF, 0xFF, 0x3C},
        {0x53, 0x00, bios_[0], 0xFF, 0xFF, 0x3C}, // stays until a reset
        {0, 0, bios_[0], 0xFF, 0x11, 0x3C},
    };
    for (const Step& s : steps) {
        if (s.port) {
            out(s.port, s.value);
        } else {
            control(NKCTRL_RESET);
        }
        EXPECT_EQ(s.at0000, peek(0x0000)) << std::hex << s.port << " " << s.value;
        EXPECT_EQ(s.at2000, peek(0x2000)) << std::hex << s.port << " " << s.value;
        EXPECT_EQ(s.at6000, peek(0x6000)) << std::hex << s.port << " " << s.value;
        EXPECT_EQ(s.at8000, peek(0x8000)) << std::hex << s.port << " " << s.value;
    }

    // The module's RAM takes writes: its first 8 KB, its other 24 KB.
    out(0x7F, 0x0D);
    out(0x53, 0x01);
    for (uint32_t a : {0x0000u, 0x1FFFu, 0x2000u, 0x6000u, 0x7FFFu}) {
        poke(a, a >> 8);
        EXPECT_EQ(a >> 8, peek(a)) << std::hex << a;
        EXPECT_EQ(a >> 8, m_->sgmRam[a]);
    }
    EXPECT_EQ(0x11, m_->ram[0]) << "the console's RAM is hidden, not written";

    // Unplugged (the menu), the module maps nothing and its ports are open.
    ASSERT_EQ(0, control(NKCTRL_SELECTMENU, 2));
    EXPECT_EQ(bios_[0], peek(0x0000));
    EXPECT_EQ(0x11u, peek(0x6000));
    out(0x7F, 0x0D);
    EXPECT_EQ(bios_[0], peek(0x0000));
}

TEST_F(ColecoTest, ControllerCodes) {
    loadBios();
    // Keys 0-9, '*', '#' of controller 1 (bits 6-17), in keypad mode.
    out(0x80, 0);
    const uint8_t codes[12] = {0x0A, 0x0D, 0x07, 0x0C, 0x02, 0x03, 0x0E, 0x05, 0x01, 0x0B, 0x09, 0x06};
    for (uint32_t k = 0; k < 12; ++k) {
        press({6 + k});
        EXPECT_EQ(0x70u | codes[k], in(0xFC)) << k;
        EXPECT_EQ(0x7Fu, in(0xFF)) << k;
    }
    press({6 + 5});
    EXPECT_EQ(0x73u, in(0xFC)) << "key 5";
    EXPECT_EQ(0x73u, in(0xFD)) << "address bit 1 picks the controller";
    press({5});
    EXPECT_EQ(0x3Fu, in(0xE0)) << "the right button";
    press({24 + 6 + 9});
    EXPECT_EQ(0x7Bu, in(0xFF)) << "controller 2's key 9";
    EXPECT_EQ(0x7Bu, in(0xFE));
    EXPECT_EQ(0x7Fu, in(0xFC));

    // The joystick, in joystick mode: up 0, right 1, down 2, left 3, fire 6.
    out(0xC0, 0);
    struct Joy {
        std::vector<uint32_t> bits;
        uint32_t value;
    } const joys[] = {
        {{0}, 0x7E}, {{1}, 0x7B}, {{2}, 0x77}, {{3}, 0x7D}, {{4}, 0x3F},
        {{0, 1}, 0x7E}, {{2, 3}, 0x77}, {{0, 3, 4}, 0x3C}, {{}, 0x7F},
    };
    for (const Joy& j : joys) {
        press(j.bits);
        EXPECT_EQ(j.value, in(0xFC)) << testing::PrintToString(j.bits);
    }
    press({24 + 2});
    EXPECT_EQ(0x77u, in(0xFF));

    // No controller: both bytes 0x7F.
    ASSERT_EQ(0, control(NKCTRL_SELECTMENU, 9));
    EXPECT_TRUE(menus_[2].checked[1]);
    EXPECT_FALSE(menus_[2].checked[2]);
    press({24, 24 + 6});
    EXPECT_EQ(0x7Fu, in(0xFF));
}

TEST_F(ColecoTest, TheSuperActionControllersExtras) {
    loadBios();
    ASSERT_EQ(0, control(NKCTRL_SELECTMENU, 6)); // controller 1: type 2
    EXPECT_TRUE(menus_[1].checked[3]);
    struct Case {
        std::vector<uint32_t> bits;
        uint32_t keypad, joystick;
    } const cases[] = {
        {{22}, 0x3F, 0x7F},            // the fourth button: keypad bit 6
        {{20}, 0x7F, 0x3F},            // the third: joystick bit 6
        {{23}, 0x74, 0x7F},            // purple
        {{21}, 0x78, 0x7F},            // blue
        {{23, 21}, 0x74, 0x7F},
        {{18}, 0x6F, 0x6F},            // the spinner's two phases
        {{19}, 0x4F, 0x4F},
        {{18, 19}, 0x6F, 0x6F},
        {{6 + 1, 19}, 0x4D, 0x4F},
    };
    for (const Case& c : cases) {
        press(c.bits);
        out(0x80, 0);
        EXPECT_EQ(c.keypad, in(0xFC)) << testing::PrintToString(c.bits);
        out(0xC0, 0);
        EXPECT_EQ(c.joystick, in(0xFC)) << testing::PrintToString(c.bits);
    }
}

TEST_F(ColecoTest, TheRollerPullsItsInterruptForOnePoll) {
    loadBios();
    ASSERT_EQ(0, control(NKCTRL_SELECTMENU, 7)); // controller 1: the roller
    EXPECT_FALSE(menus_[2].enabled[0]) << "controller 2's menu is off";
    ASSERT_EQ((std::vector<int32_t>{1}), ext_.levels);
    ext_.levels.clear();
    press({48});
    {
        nk::test::DebugLook look;
        EXPECT_EQ(0x6Fu, in(0xFC));
    }
    EXPECT_EQ((std::vector<int32_t>{0}), ext_.levels) << "pulled, and not released by the debugger's read";
    EXPECT_EQ(0x6Fu, in(0xFC));
    EXPECT_EQ((std::vector<int32_t>{0, 1}), ext_.levels) << "pulled, and released by the read";
    ext_.levels.clear();
    press({48});
    EXPECT_EQ(0x7Fu, m_->port1Keypad) << "one turn a poll at most";
    EXPECT_EQ((std::vector<int32_t>{1}), ext_.levels);
    ext_.levels.clear();
    press({49, 50});
    EXPECT_EQ(0x0Fu, m_->port1Joystick);
    EXPECT_EQ((std::vector<int32_t>{0}), ext_.levels);
    press({});
    EXPECT_EQ(0x7Fu, m_->port1Keypad);
    EXPECT_EQ((std::vector<int32_t>{0, 1}), ext_.levels);
    // Controller 1's joystick is read through port 2 meanwhile.
    press({0, 6 + 5});
    out(0xC0, 0);
    EXPECT_EQ(0x7Eu, in(0xFF));
    out(0x80, 0);
    EXPECT_EQ(0x73u, in(0xFF));
}

TEST_F(ColecoTest, SettingsRecord) {
    loadBios();
    ASSERT_EQ(3, control(NKCTRL_BACKUPSTATE | 0));
    uint8_t record[3] = {};
    ASSERT_EQ(3, control(NKCTRL_BACKUPSTATE | 0, sizeof record, record));
    EXPECT_EQ((std::vector<uint8_t>{1, 1, 1}), std::vector<uint8_t>(record, record + 3));

    uint8_t roller[3] = {3, 2, 0};
    ASSERT_EQ(0, control(NKCTRL_RESTORESTATE | 0, 3, roller));
    EXPECT_EQ(3, m_->port1Type);
    EXPECT_EQ(2, m_->port2Type);
    EXPECT_EQ(0, m_->sgmEnabled);
    EXPECT_TRUE(menus_[1].checked[4]);
    EXPECT_TRUE(menus_[2].checked[3]);
    EXPECT_FALSE(menus_[0].checked[2]);
    EXPECT_FALSE(menus_[2].enabled[0]);

    const uint8_t bad[][3] = {{4, 1, 1}, {1, 3, 1}, {1, 1, 2}};
    for (const auto& b : bad) {
        EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_RESTORESTATE | 0, 3, const_cast<uint8_t*>(b)));
    }
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_RESTORESTATE | 0, 2, roller));
    EXPECT_EQ(3, m_->port1Type);
}

TEST_F(ColecoTest, TheCartridgeRamRecord) {
    loadBios();
    std::vector<uint8_t> image = bankImage(0x10000);
    putHeader(image, 0);
    ASSERT_EQ(0, load(image));
    EXPECT_EQ(0, control(NKCTRL_BACKUPSTATE | 1)) << "an erased EEPROM is no save";
    m_->cartRam[0x1FFF] = 0x12;
    ASSERT_EQ(0x2000, control(NKCTRL_BACKUPSTATE | 1));
    std::vector<uint8_t> saved(0x2000);
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_BACKUPSTATE | 1, 0x1FFF, saved.data()));
    ASSERT_EQ(0x2000, control(NKCTRL_BACKUPSTATE | 1, saved.size(), saved.data()));
    EXPECT_EQ(0x12, saved[0x1FFF]);
    // Erased again, the RAM is still a save: the old file must not come back.
    m_->cartRam[0x1FFF] = 0xFF;
    EXPECT_EQ(0x2000, control(NKCTRL_BACKUPSTATE | 1));

    std::vector<uint8_t> record(0x2000, 0x5A);
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_RESTORESTATE | 1, 0x1FFF, record.data()));
    EXPECT_EQ(0xFF, m_->cartRam[0]);
    ASSERT_EQ(0, control(NKCTRL_RESTORESTATE | 1, record.size(), record.data()));
    EXPECT_EQ(0x5A, m_->cartRam[0x1FFF]);

    // A cartridge without RAM takes and gives no record.
    ASSERT_EQ(0, load(std::vector<uint8_t>(0x4000, 1)));
    EXPECT_EQ(0, control(NKCTRL_BACKUPSTATE | 1));
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_RESTORESTATE | 1, 0, record.data()));
}

TEST_F(ColecoTest, ADatabaseRamAboveTheBufferIsCutAndItsSaveRefused) {
    loadBios();
    std::vector<uint8_t> image(0x8000, 0x21);
    loadDatabase(hex(host->crc32(image.data(), static_cast<int32_t>(image.size()))) + ",0x8000,0xFFFF,3,1,Huge\n");
    ASSERT_EQ(0, load(image, u"huge.col"));
    const std::vector<std::string> lines = test::logTexts();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("coleco ram cut huge.col 65535", lines[1]);
    EXPECT_EQ(kColecoCartRamBytes, m_->cartRamSize);
    EXPECT_EQ(kColecoCartRamBytes - 1, m_->cartRamMask);

    // A save of the database's size does not fit: refused, nothing copied.
    std::vector<uint8_t> save(0xFFFF, 0x66);
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_RESTORESTATE | 1, save.size(), save.data()));
    for (uint8_t b : m_->cartRam) ASSERT_EQ(0xFF, b);
    save.resize(kColecoCartRamBytes);
    ASSERT_EQ(0, control(NKCTRL_RESTORESTATE | 1, save.size(), save.data()));
    std::vector<uint8_t> back(0x10000, 0);
    ASSERT_EQ(static_cast<int32_t>(kColecoCartRamBytes), control(NKCTRL_BACKUPSTATE | 1, back.size(), back.data()));
    EXPECT_EQ(0x66, back[kColecoCartRamBytes - 1]);
    EXPECT_EQ(0, back[kColecoCartRamBytes]);
}

TEST_F(ColecoTest, AnImageAboveTwoMegabytesIsRefusedAndTheCartridgeStays) {
    loadBios();
    ASSERT_EQ(0, load(std::vector<uint8_t>(0x4000, 0x44)));
    std::vector<uint8_t> huge(kColecoRomBytes + 1, 0x55);
    EXPECT_EQ(NKRESULT_BADARG, load(huge, u"huge.col"));
    EXPECT_EQ(std::vector<std::string>{"coleco too large huge.col 2097153"}, test::logTexts());
    EXPECT_EQ(0x44u, peek(0x8000));
    EXPECT_EQ(NKRESULT_BADARG, load({}, u"empty.col"));
    EXPECT_EQ(0x44u, peek(0x8000));
    ASSERT_EQ(0, load(std::vector<uint8_t>(kColecoRomBytes, 0x66)));
    EXPECT_EQ(0x1FFFFFu, m_->romMask);
}

TEST_F(ColecoTest, TheReaderTakesRawImagesAndZipMembersByExtension) {
    std::vector<uint8_t> image(0x2000);
    for (uint32_t k = 0; k < image.size(); ++k) image[k] = static_cast<uint8_t>(k * 3);
    const std::vector<uint8_t> zip =
        nk::test::storedZip({{"readme.txt", std::vector<uint8_t>(5, 'x')}, {"game.col", image}});
    ScratchFile archive("game.zip", zip);
    NKMOD_LOADREQUEST request{};
    request.path = archive.path();
    request.maxSize = kColecoRomBytes;
    ASSERT_EQ(0, control(NKCTRL_PARSEFILE, 0, &request));
    NKMOD_PROGRAM program{};
    ASSERT_EQ(0, control(NKCTRL_GETDATA, 0, &program));
    ASSERT_EQ(image.size(), program.size);
    EXPECT_EQ(0, std::memcmp(image.data(), program.data, image.size()));
    EXPECT_TRUE(program.flags & NKPROGRAM_ZIP);

    request.maxSize = 0x1000;
    ScratchFile raw("big.col", image);
    request.path = raw.path();
    nk::test::logClear();
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_PARSEFILE, 0, &request));
    EXPECT_EQ(std::vector<std::string>{"coleco too large " + test::narrow(raw.path()) + " 8192"}, test::logTexts());
}

TEST_F(ColecoTest, PlainPagesGoToTheProcessorInPlace) {
    loadBios();
    NKMOD_BUSDIRECT* direct = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETBUSDIRECT | COLECO_BUS_MEM, 0, &direct));
    ASSERT_NE(nullptr, direct);
    EXPECT_EQ(NKRESULT_UNSUPPORTED, control(NKCTRL_GETBUSDIRECT | COLECO_BUS_IO, 0, &direct));
    std::vector<uint8_t> image = bankImage(0x20000);
    putHeader(image, 0x1C000);
    ASSERT_EQ(0, load(image));
    NKMOD_BUSPAGE page{};
    direct->map(direct, 0x0100, &page);
    EXPECT_EQ(m_->bios + 0x100, page.read);
    EXPECT_EQ(nullptr, page.write);
    EXPECT_EQ(0x300u, page.length);
    direct->map(direct, 0x6000, &page);
    EXPECT_EQ(m_->ram, page.read);
    EXPECT_EQ(m_->ram, page.write);
    direct->map(direct, 0x3000, &page);
    EXPECT_EQ(0u, page.length) << "the open expansion area";
    direct->map(direct, 0xFC00, &page);
    EXPECT_EQ(0x300u, page.length) << "up to the board's registers";
    direct->map(direct, 0xFF00, &page);
    EXPECT_EQ(nullptr, page.read);

    const uint32_t before = *direct->changes;
    peek(0xFFC3);
    EXPECT_NE(before, *direct->changes) << "a bank switch moves the counter";
    direct->map(direct, 0xC000, &page);
    EXPECT_EQ(m_->rom + 3 * 0x4000, page.read);
}

}  // namespace
}  // namespace platform
