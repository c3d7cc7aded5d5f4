// The shipped ColecoVision (config/colecovision.ini) built by the headless
// runner from this build's program folder, with the project's boot program
// in the BIOS slot: the demo cartridge's picture, its changing frames and
// its sound through the mixer, the controller, the refusal without a BIOS,
// the EEPROM board bit-banged through the real i2cslave, and the shipped
// database's lines for the project's cartridges. Pictures go to the test
// logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "builder.h"
#include "colecovision.h"
#include "hostservices.h"
#include "machine.h"
#include "runner.h"
#include "testsupport/headless_window.h"
#include "testsupport/testing.h"

namespace {

using nk::test::HeadlessWindow;
using nk::test::u16;

const std::string kProgram = COLECO_PROGRAM_DIR;
const std::string kBoot = kProgram + "/resource/demo/colecoboot.bin";
const std::string kDemo = kProgram + "/resource/demo/colecodemo.col";

// Ticks of one frame of the video chip: 262 lines of 1,368 ticks.
constexpr uint32_t kFrameTicks = 262 * 1368;

// The TMS9918's colours as the demo uses them.
constexpr uint16_t kWhite = 0x7FFF;
constexpr uint16_t kDarkBlue = 0x295D;
constexpr uint16_t kDarkRed = 0x6949;
const uint16_t kBars[8] = {0x1328, 0x2F6F, 0x3DDF, 0x23BE, 0x7D4A, 0x6B0A, 0x6577, 0x6739};

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class ColecoMachine : public ::testing::Test {
protected:
    void TearDown() override { runner_.reset(); }

    void build(bool withBoot) {
        runner_.reset(); // one machine at a time
        nk::runner::Description d = nk::runner::Description::file("colecovision");
        if (withBoot) d.slotPaths.push_back({"cv.bios", kBoot});
        runner_ = std::make_unique<nk::runner::Machine>(u16(kProgram + "/"), d);
        ASSERT_TRUE(runner_->ok()) << runner_->error();
        ASSERT_GE(nk::test::headlessWindows().size(), 1u);
        screen_ = nk::test::headlessWindows()[0];
        NkConnectionPoint* point = nk::findPoint(runner_->record(), u"cv");
        ASSERT_NE(nullptr, point);
        cv_ = platform::colecoFromInstance(point->instance);
    }

    void runFrames(uint32_t frames) {
        for (uint32_t f = 0; f < frames; ++f) ASSERT_EQ(runner_->runTicks(kFrameTicks), NKSTOP_PAUSE);
    }

    // A pixel of the active area (256 x 192) of the screen's picture.
    uint16_t active(uint32_t x, uint32_t y) const { return static_cast<uint16_t>(screen_->pixel(13 + x, 27 + y)); }

    uint32_t frameHash() const {
        nk::runner::Frame frame;
        return runner_->frame(0, &frame) ? frame.hash() : 0;
    }

    void savePicture(const std::string& name) const {
        nk::runner::Frame frame;
        if (runner_->frame(0, &frame)) {
            std::error_code ignored;
            std::filesystem::create_directories(COLECO_LOG_DIR, ignored);
            const std::string path = std::string(COLECO_LOG_DIR) + "/" + name;
            if (nk::runner::writePng(frame, path)) std::printf("picture: %s\n", path.c_str());
        }
    }

    void press(std::initializer_list<uint32_t> bits) {
        NKMOD_INPUT* input = nk::test::headlessInput();
        std::fill(std::begin(input->bits), std::end(input->bits), 0u);
        for (uint32_t b : bits) input->bits[b >> 5] |= 1u << (b & 31);
    }

    uint32_t peek(uint32_t address) {
        nk::runner::MemoryRef ref;
        EXPECT_TRUE(runner_->findMemory(std::to_string(address), &ref)) << runner_->error();
        return runner_->read(ref);
    }

    std::unique_ptr<nk::runner::Machine> runner_;
    HeadlessWindow* screen_ = nullptr;
    platform::ColecoMachine* cv_ = nullptr;
};

TEST_F(ColecoMachine, TheDemoCartridgeDrawsMovesAndSounds) {
    build(true);
    ASSERT_EQ(0, runner_->openFile(kDemo)) << runner_->error();
    bool fromDb = false;
    for (const std::string& line : runner_->logLines()) {
        fromDb = fromDb || line.find("from DB : nuvok ColecoVision demo") != std::string::npos;
    }
    EXPECT_TRUE(fromDb) << "the shipped database names the demo";

    int peak = 0;
    std::vector<uint32_t> hashes;
    for (int k = 0; k < 60; ++k) {
        runFrames(1);
        for (int16_t s : nk::test::headlessPullSamples(735)) peak = std::max(peak, std::abs(static_cast<int>(s)));
        if (k % 15 == 14) hashes.push_back(frameHash());
    }
    savePicture("colecovision-" COLECO_BUILD_NAME ".png");
    EXPECT_GT(peak, 1000) << "the tune through the mixer";
    for (size_t k = 1; k < hashes.size(); ++k) EXPECT_NE(hashes[k - 1], hashes[k]) << "the picture changes " << k;
    std::printf("frame hashes:");
    for (uint32_t h : hashes) std::printf(" %08X", h);
    std::printf("\n");

    // The backdrop, the title's "N" (row 4, column 13: 11000110), the bars.
    EXPECT_EQ(kDarkBlue, screen_->pixel(2, 2));
    for (uint32_t x = 0; x < 8; ++x) {
        EXPECT_EQ(active(13 * 8 + x, 4 * 8), (0xC6 >> (7 - x)) & 1 ? kWhite : kDarkBlue) << x;
    }
    for (uint32_t bar = 0; bar < 8; ++bar) {
        EXPECT_EQ(kBars[bar], active(bar * 32 + 1, 113)) << bar;
        EXPECT_EQ(kBars[bar], active(bar * 32 + 30, 158)) << bar;
    }
    // The ball moves two pixels a frame.
    const uint32_t x = peek(0x7000);
    runFrames(1);
    const uint32_t next = peek(0x7000);
    EXPECT_EQ(2u, next > x ? next - x : x - next);

}

// The loudest sample of a second of the demo's tune through the mixer.
int tunePeak(nk::runner::Machine& runner) {
    int peak = 0;
    for (int k = 0; k < 60; ++k) {
        EXPECT_EQ(runner.runTicks(kFrameTicks), NKSTOP_PAUSE);
        for (int16_t s : nk::test::headlessPullSamples(735)) peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    return peak;
}

// The Super Game Module's AY-3-8912 plays the tune an octave lower beside
// the SN76489: unplugged (the cartridge menu) before the cartridge starts,
// only the SN76489 is heard.
TEST_F(ColecoMachine, TheSuperGameModulesChipJoinsTheTune) {
    build(true);
    ASSERT_EQ(0, runner_->openFile(kDemo)) << runner_->error();
    const int both = tunePeak(*runner_);
    build(true);
    NkConnectionPoint* point = nk::findPoint(runner_->record(), u"cv");
    ASSERT_EQ(0, point->instance->control(point->instance, NKCTRL_SELECTMENU, 2, nullptr));
    ASSERT_EQ(0, cv_->sgmEnabled);
    ASSERT_EQ(0, runner_->openFile(kDemo)) << runner_->error();
    const int alone = tunePeak(*runner_);
    EXPECT_GT(alone, 1000);
    EXPECT_GT(both, alone + alone / 8) << "with the module " << both << ", without " << alone;
}

TEST_F(ColecoMachine, TheControllerMovesTheBallAndTheButtonTurnsTheBackdropRed) {
    build(true);
    ASSERT_EQ(0, runner_->openFile(kDemo)) << runner_->error();
    runFrames(40); // past the demo's setting up of the video memory
    const uint32_t y = peek(0x7002);
    press({0}); // up
    runFrames(5);
    EXPECT_LT(peek(0x7002), y);
    press({4}); // the left button
    runFrames(3);
    EXPECT_EQ(kDarkRed, screen_->pixel(2, 2));
    savePicture("colecovision-button-" COLECO_BUILD_NAME ".png");
    press({});
    runFrames(3);
    EXPECT_EQ(kDarkBlue, screen_->pixel(2, 2));
}

TEST_F(ColecoMachine, WithoutBiosTheMachineSaysSoAndRefusesTheCartridge) {
    build(false);
    const std::string message = "The ColecoVision has no BIOS";
    bool said = false;
    for (const std::string& line : runner_->logLines(3)) said = said || line.find(message) != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_NE(0, runner_->openFile(kDemo));
    EXPECT_NE(std::string::npos, runner_->error().find(message)) << runner_->error();
    // The processor stops at once instead of running through empty memory.
    runFrames(5);
    nk::runner::RunLimits limits;
    limits.ticks = 1000;
    EXPECT_EQ(0x0001u, runner_->run(limits).pc) << "at the HALT";
}

// The 64 KB board's EEPROM (a 24C64), driven through its lines as a program
// drives them, one line per write on the CPU's bus (0xFFC0 / 0xFFD0 SCL low
// / high, 0xFFE0 / 0xFFF0 SDA low / high) and SDA read at 0xFF80, with the
// real i2cslave of the description answering: two address bytes and two
// data bytes, then a random read of them back.
class EepromBus {
public:
    EepromBus(nk::runner::Machine& m) : m_(m) { EXPECT_TRUE(m.findMemory("cv.mem:0xFF80", &mem_)) << m.error(); }

    void scl(int level) { put(0x40 | level << 4); }
    void sda(int level) { put(0x60 | level << 4); }
    int sda() { return static_cast<int>(m_.read(mem_) & 1); }
    void start() {
        sda(1);
        scl(1);
        sda(0);
        scl(0);
    }
    void stop() {
        sda(0);
        scl(1);
        sda(1);
    }
    // A byte out; true when the device acknowledged it.
    bool write(uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            sda((byte >> bit) & 1);
            scl(1);
            scl(0);
        }
        sda(1);
        scl(1);
        const bool ack = sda() == 0;
        scl(0);
        return ack;
    }
    uint8_t read(bool ack) {
        uint8_t byte = 0;
        sda(1);
        for (int bit = 0; bit < 8; ++bit) {
            scl(1);
            byte = static_cast<uint8_t>(byte << 1 | sda());
            scl(0);
        }
        sda(ack ? 0 : 1);
        scl(1);
        scl(0);
        return byte;
    }

private:
    void put(uint32_t offset) {
        m_.write(mem_.at(offset), 0);
        m_.runTicks(4); // the bus looks at the lines a tick later
    }

    nk::runner::Machine& m_;
    nk::runner::MemoryRef mem_;
};

TEST_F(ColecoMachine, TheEepromBoardAnswersThroughTheI2cBus) {
    build(true);
    // A 64 KB image with 55 AA at 0 (the board with the EEPROM) that loops
    // at 0x8010.
    std::vector<uint8_t> image(0x10000, 0xFF);
    const uint8_t head[] = {0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x80};
    std::copy(std::begin(head), std::end(head), image.begin());
    image[0x10] = 0x18; // JR $
    image[0x11] = 0xFE;
    const std::string path = std::string(NUVOK_TEST_TMP) + "/eeprom.col";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    ASSERT_EQ(0, runner_->openFile(path)) << runner_->error();
    EXPECT_EQ(platform::COLECO_MAPPER_EEPROM, cv_->mapper);
    runFrames(2);

    EepromBus bus(*runner_);
    bus.start();
    ASSERT_TRUE(bus.write(0xA0)) << "the device address";
    ASSERT_TRUE(bus.write(0x12));
    ASSERT_TRUE(bus.write(0x34));
    ASSERT_TRUE(bus.write(0x5A));
    ASSERT_TRUE(bus.write(0xC3));
    bus.stop();
    EXPECT_EQ(0x5A, cv_->cartRam[0x1234]);
    EXPECT_EQ(0xC3, cv_->cartRam[0x1235]);

    bus.start();
    EXPECT_FALSE(bus.write(0xA2)) << "another chip's address is not answered";
    bus.stop();
    bus.start();
    ASSERT_TRUE(bus.write(0xA0));
    ASSERT_TRUE(bus.write(0x12));
    ASSERT_TRUE(bus.write(0x34));
    bus.start();
    ASSERT_TRUE(bus.write(0xA1));
    EXPECT_EQ(0x5A, bus.read(true));
    EXPECT_EQ(0xC3, bus.read(false));
    bus.stop();

    // The EEPROM is the program's save.
    NkConnectionPoint* point = nk::findPoint(runner_->record(), u"cv");
    std::vector<uint8_t> save(0x2000);
    ASSERT_EQ(0x2000, point->instance->control(point->instance, NKCTRL_BACKUPSTATE | 1, save.size(), save.data()));
    EXPECT_EQ(0x5A, save[0x1234]);
}

TEST_F(ColecoMachine, TheDatabaseKnowsTheProjectsCartridges) {
    build(true);
    const std::vector<uint8_t> image = readBytes(kDemo);
    ASSERT_FALSE(image.empty());
    const uint32_t crc = nk::hostServices()->crc32(image.data(), static_cast<int32_t>(image.size()));
    bool listed = false;
    for (const platform::RomDbRecord* r = platform::findDbChain<platform::RomDbRecord>(cv_->db.tree, crc); r;
         r = r->next) {
        listed = listed || r->romSize == image.size();
    }
    char line[64];
    std::snprintf(line, sizeof line, "0x%08x, %u", crc, static_cast<unsigned>(image.size()));
    EXPECT_TRUE(listed) << kDemo << ": resource/db/colecovision.csv needs the line " << line << ", ...";
}

}  // namespace
