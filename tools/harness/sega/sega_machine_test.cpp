// The sc-3000 family's shipped systems, built by the host as the program
// builds them (this build's module files, the headless window, the shipped
// cartridge database) with the project's demo cartridge: a picture that
// moves and a tone on every system, keys through the SC-3000's keyboard
// unit and the pads, the battery RAM of SEGA-mapper cartridges through a
// save and a reload of the program (the project's own cartridge that no
// database lists, and one the database calls battery-backed), and the Game
// Gear's demo in Game Gear mode however its file comes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "builder.h"
#include "hostservices.h"
#include "loader.h"
#include "log.h"
#include "machine.h"
#include "platform.h"
#include "program.h"
#include "resources.h"
#include "sysdesc.h"
#include "testsupport/headless_window.h"
#include "testsupport/testing.h"
#include "testhost/nktesthost.h"

namespace {

namespace fs = std::filesystem;
using nk::test::narrow;
using nk::test::u16;

constexpr uint32_t kFrameTicks = 262 * 1368;
constexpr uint32_t kFrames = 0xC002;   // the demo's frame count
constexpr uint32_t kBackdrop = 0xC003; // and its backdrop colour

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct TickBudget {
    NKMOD_EVENT event; // first
    NKMOD_CLOCKGEN* clock;
    TickBudget(NKMOD_CLOCKGEN* c, uint32_t ticks) : event{}, clock(c) {
        event.priority = 1000;
        event.callback = [](NKMOD_EVENT* e) -> uint32_t {
            TickBudget* b = reinterpret_cast<TickBudget*>(e);
            b->clock->stop(b->clock, NKSTOP_PAUSE);
            return 0;
        };
        clock->schedule(clock, &event, ticks);
    }
    ~TickBudget() { clock->cancel(clock, &event); }
};

class SegaMachine : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch_ = fs::path(NUVOK_TEST_TMP) / (std::string("sega-") + info->name());
        nk::test::removeTree(scratch_);
        fs::create_directories(scratch_ / "config");
        fs::create_directories(scratch_ / "resource" / "db");
        fs::create_directories(scratch_ / "state");
        const fs::path source(NUVOK_SOURCE_DIR);
        for (const char* name : {"sc-3000.ini", "sg-1000.ini", "mastersystem.ini", "gamegear.ini"}) {
            fs::copy_file(source / "config" / name, scratch_ / "config" / name);
        }
        fs::copy_file(source / "resource" / "db" / "sega.csv", scratch_ / "resource" / "db" / "sega.csv");
        fs::copy_file(fs::path(NUVOK_PROGRAM_FOLDER) / "resource" / "datarecorder.bmp",
                      scratch_ / "resource" / "datarecorder.bmp");
        demo_ = readBytes(fs::path(NUVOK_PROGRAM_FOLDER) / "resource" / "demo" / "segademo.sg");
        ASSERT_EQ(0x4000u, demo_.size());

        nk::hostResetForTests();
        nk::setProgramFolderForTests(u16(NUVOK_PROGRAM_FOLDER).c_str());
        ASSERT_EQ(0, nk::buildHostServices());
        for (const char16_t* kind : {u"sc-3000", u"sega.rom", u"sk-1100", u"i8255", u"tms9918", u"315-5124"}) {
            ASSERT_NE(nullptr, nk::findModuleKind(kind, NKMOD_CATEGORY_PLAIN)) << narrow(kind);
        }
        ASSERT_EQ(0, nk::registerModuleFile(nk::hostServices(), nk::kindRegistry(), nullptr,
                                            nk::test::headlessWindowModuleInfo));
        ASSERT_EQ(0, nk::setCurrentDirectory(u16(scratch_.generic_string()).c_str()));
        // Messages read as the user reads them, in English.
        ASSERT_EQ(0, nk::readResources(
                         u16((fs::path(NUVOK_PROGRAM_FOLDER) / "lang" / "en-us" / "resource.dll").generic_string()).c_str(),
                         &english_));
    }

    void TearDown() override {
        takeDown();
        if (english_) nk::freeResources(english_);
        english_ = nullptr;
        nk::hostResetForTests();
        nk::setProgramFolderForTests(nullptr);
        nk::test::removeTree(scratch_);
    }

    NKMOD_MACHINE* build(const char* name) {
        system_ = nk::readConfigInfo(u16(std::string("config/") + name).c_str());
        EXPECT_NE(nullptr, system_);
        if (!system_) return nullptr;
        nk::loadMachineStrings(&strings_, english_, system_);
        nk::logPrintf(nullptr);
        machine_ = nk::buildMachine(&strings_, system_);
        EXPECT_NE(nullptr, machine_) << log();
        if (machine_) machine_->sync = 0;
        return machine_;
    }

    void takeDown() {
        if (machine_) nk::destroyMachine(machine_);
        machine_ = nullptr;
        if (system_) {
            nk::freeSystem(system_);
            nk::freeMachineStrings(&strings_);
        }
        system_ = nullptr;
    }

    std::string log() {
        std::string text;
        for (const std::string& line : nk::test::logTexts()) text += "\n  " + line;
        return text;
    }

    // The cartridge through the file slot as a file opened by the user: its
    // save file is restored, and written when the machine ends.
    void open(const fs::path& file) {
        const NKMOD_FILESELINFO* slot = nullptr;
        for (NKMOD_MENUINFO* menu = machine_->menus[NKMENU_HOST_FILE]; menu && !slot; menu = menu->next) {
            for (uint32_t k = 0; k < menu->itemCount; ++k) {
                if (menu->items[k].fileSelCount) slot = menu->items[k].fileSels;
            }
        }
        ASSERT_NE(nullptr, slot);
        ASSERT_EQ(0, nk::loadIntoMachine(machine_, u16(file.generic_string()).c_str(), slot)) << log();
        nk::resetMachine(machine_, 1);
    }

    void runFrames(uint32_t frames) {
        TickBudget budget(machine_->clock, frames * kFrameTicks);
        machine_->clock->run(machine_->clock);
    }
    uint32_t peek(uint32_t a) {
        NKMOD_MEMORYCTRL* memory = machine_->memoryViews[0];
        return memory->readMemory(memory, a);
    }
    void poke(uint32_t a, uint32_t v) {
        NKMOD_MEMORYCTRL* memory = machine_->memoryViews[0];
        memory->writeMemory(memory, a, v);
    }
    uint32_t frameHash() {
        const nk::test::HeadlessWindow* screen = nk::test::headlessWindows()[0];
        return nk::hostServices()->crc32(screen->frame.data(), static_cast<int32_t>(screen->frame.size()));
    }
    void press(std::initializer_list<uint32_t> bits) {
        NKMOD_INPUT* input = nk::test::headlessInput();
        std::memset(input->bits, 0, sizeof input->bits);
        for (uint32_t b : bits) input->bits[b >> 5] |= 1u << (b & 31);
    }

    // A demo just opened, run 37 frames: its ball moves, its frame interrupt
    // counts, its backdrop is dark blue and its scale sounds.
    void expectTheDemoMovesAndSounds() {
        runFrames(30);
        const uint32_t first = frameHash();
        runFrames(7);
        EXPECT_NE(first, frameHash()) << "the ball moves";
        EXPECT_GT(peek(kFrames), 20u) << "the frame interrupt counts";
        EXPECT_EQ(4u, peek(kBackdrop));
        const std::vector<int16_t> samples = nk::test::headlessPullSamples(2048);
        int16_t low = 0, high = 0;
        for (int16_t v : samples) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
        EXPECT_GT(high - low, 1000) << "the scale plays";
    }

    fs::path scratch_;
    std::vector<uint8_t> demo_;
    NKMOD_LANGTABLE strings_{};
    NKMOD_RESTABLE* english_ = nullptr;
    NkSystem* system_ = nullptr;
    NKMOD_MACHINE* machine_ = nullptr;
};

TEST_F(SegaMachine, TheDemoMovesAndSoundsOnEverySystem) {
    writeBytes(scratch_ / "segademo.sg", demo_);
    for (const char* name : {"sc-3000.ini", "sg-1000.ini", "mastersystem.ini", "gamegear.ini"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(nullptr, build(name));
        open(scratch_ / "segademo.sg");
        expectTheDemoMovesAndSounds();
        takeDown();
    }
}

TEST_F(SegaMachine, TheSc3000DemoTakesSpaceFromTheKeyboardUnitAndTheSg1000ThePad) {
    writeBytes(scratch_ / "segademo.sg", demo_);
    struct Row {
        const char* system;
        uint32_t key;
    };
    for (const Row& row : {Row{"sc-3000.ini", 21}, Row{"sg-1000.ini", 4}}) {
        SCOPED_TRACE(row.system);
        ASSERT_NE(nullptr, build(row.system));
        open(scratch_ / "segademo.sg");
        runFrames(10);
        press({row.key});
        runFrames(3);
        EXPECT_EQ(13u, peek(kBackdrop));
        press({});
        runFrames(3);
        EXPECT_EQ(4u, peek(kBackdrop));
        takeDown();
    }
}

// The mode-4 demos of the Master System and the Game Gear: a picture that
// moves, the scale, and button 1 of the first pad changing the backdrop.
TEST_F(SegaMachine, TheMode4DemoMovesSoundsAndTakesThePad) {
    struct Row {
        const char* system;
        const char* file;
    };
    for (const Row& row : {Row{"mastersystem.ini", "smsdemo.sms"}, Row{"gamegear.ini", "ggdemo.gg"}}) {
        SCOPED_TRACE(row.system);
        writeBytes(scratch_ / row.file, readBytes(fs::path(NUVOK_PROGRAM_FOLDER) / "resource" / "demo" / row.file));
        ASSERT_NE(nullptr, build(row.system));
        open(scratch_ / row.file);
        expectTheDemoMovesAndSounds();
        const uint32_t still = frameHash();
        press({4});
        runFrames(3);
        EXPECT_EQ(13u, peek(kBackdrop));
        EXPECT_NE(still, frameHash());
        press({});
        runFrames(3);
        EXPECT_EQ(4u, peek(kBackdrop));
        takeDown();
    }
}

TEST_F(SegaMachine, BatteryRamOfASegaMapperCartridgeSurvivesASaveAndAReload) {
    // A 128 KB image that only halts; the database gives it 8 KB of battery
    // RAM on the SEGA mapper.
    std::vector<uint8_t> image(0x20000, 0x76); // HALT
    image[0] = 0xF3;                          // DI
    const uint32_t crc = nk::hostServices()->crc32(image.data(), static_cast<int32_t>(image.size()));
    char line[128];
    std::snprintf(line, sizeof line, "0x%08X,131072,8192,1,0x48,Battery test\n", crc);
    std::ofstream(scratch_ / "resource" / "db" / "sega.csv", std::ios::app) << line;
    writeBytes(scratch_ / "saver.sms", image);

    ASSERT_NE(nullptr, build("mastersystem.ini"));
    // The Mark III runs the cartridge without a BIOS.
    open(scratch_ / "saver.sms");
    EXPECT_NE(std::string::npos, log().find("from DB : Battery test")) << log();
    poke(0xFFFC, 0x08); // the cartridge RAM at 0x8000, through the base unit's relay
    for (uint32_t k = 0; k < 16; ++k) poke(0x8000 + k, 0xA0 + k);
    poke(0x9FFF, 0x5C);
    runFrames(2);
    takeDown(); // the machine ends: the program's save file is written

    ASSERT_TRUE(fs::exists(scratch_ / "state" / "Master System" / "saver.save") ||
                !fs::is_empty(scratch_ / "state"))
        << "a save file";
    ASSERT_NE(nullptr, build("mastersystem.ini"));
    open(scratch_ / "saver.sms");
    poke(0xFFFC, 0x08);
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(0xA0u + k, peek(0x8000 + k)) << k;
    EXPECT_EQ(0x5Cu, peek(0x9FFF));

    // Another cartridge in its place writes the save at once; loading it
    // again brings it back.
    writeBytes(scratch_ / "segademo.sg", demo_);
    poke(0x8000, 0x11);
    open(scratch_ / "segademo.sg");
    open(scratch_ / "saver.sms");
    poke(0xFFFC, 0x08);
    EXPECT_EQ(0x11u, peek(0x8000));
}

// The project's battery cartridge (testdata/battery.sms), which no database
// lists, counts its starts in the RAM of its SEGA mapper: each time the
// machine ends its save file is written, and the next machine that opens
// the cartridge brings the RAM back before the program runs.
TEST_F(SegaMachine, TheBatteryCartridgeCountsItsStartsAcrossExits) {
    const std::vector<uint8_t> cartridge = readBytes(fs::path(SEGA_TEST_FIRMWARE) / "battery.sms");
    ASSERT_EQ(0x10000u, cartridge.size());
    writeBytes(scratch_ / "battery.sms", cartridge);
    for (uint32_t start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        ASSERT_NE(nullptr, build("mastersystem.ini"));
        open(scratch_ / "battery.sms");
        runFrames(2);
        EXPECT_EQ(start, peek(0xC100)) << log();
        if (start == 3) {
            // The RAM as the program left it: the count, the mark, the
            // pattern.
            poke(0xFFFC, 0x08);
            EXPECT_EQ(3u, peek(0x8000));
            EXPECT_EQ(0xA5u, peek(0x8001));
            for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(0x10u + k, peek(0x8002 + k)) << k;
        }
        const fs::path save = scratch_ / "state" / narrow(system_->shortName) / "battery.save";
        takeDown(); // the machine ends: the program's save file is written
        EXPECT_TRUE(fs::exists(save)) << save;
    }
}

// The Game Gear's demo in Game Gear mode (its 160 x 144 middle, the picture
// of the .gg file) from a ZIP archive, whose member's extension says what it
// is, and under a name that says nothing (.bin), as such or in an archive.
TEST_F(SegaMachine, TheGameGearDemoRunsInGameGearModeZippedOrRenamed) {
    const std::vector<uint8_t> demo = readBytes(fs::path(NUVOK_PROGRAM_FOLDER) / "resource" / "demo" / "ggdemo.gg");
    ASSERT_FALSE(demo.empty());
    writeBytes(scratch_ / "ggdemo.gg", demo);
    writeBytes(scratch_ / "ggdemo.bin", demo);
    writeBytes(scratch_ / "gg.zip", nk::test::storedZip({{"ggdemo.gg", demo}}));
    writeBytes(scratch_ / "bin.zip", nk::test::storedZip({{"ggdemo.bin", demo}}));
    uint32_t reference = 0;
    for (const char* file : {"ggdemo.gg", "gg.zip", "ggdemo.bin", "bin.zip"}) {
        SCOPED_TRACE(file);
        ASSERT_NE(nullptr, build("gamegear.ini"));
        open(scratch_ / file);
        runFrames(30);
        const nk::test::HeadlessWindow* screen = nk::test::headlessWindows()[0];
        EXPECT_EQ(160u, screen->view[2]);
        EXPECT_EQ(144u, screen->view[3]);
        if (reference == 0) reference = frameHash();
        EXPECT_EQ(reference, frameHash()) << "the picture of the .gg file";
        takeDown();
    }
}

}  // namespace
