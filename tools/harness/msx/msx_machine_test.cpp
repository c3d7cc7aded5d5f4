// The shipped MSX system (config/msx.ini), built by the host as the program
// builds it: the module files of this build's program folder, the headless
// window, the shipped ROM database, and C-BIOS (the Debian package cbios)
// in the BIOS slot. Cartridges are the project's own (modules/platform/
// msx/testcarts, assembled by the build); they report their checks in RAM at
// 0xE000 (testcarts/report.inc), where the test reads them through the Z80's
// memory view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "builder.h"
#include "hostservices.h"
#include "loader.h"
#include "log.h"
#include "machine.h"
#include "msx.h"
#include "platform.h"
#include "resources.h"
#include "soundstream.h"
#include "sysdesc.h"
#include "testsupport/headless_window.h"
#include "testsupport/testing.h"

namespace {

namespace fs = std::filesystem;
using nk::test::narrow;
using nk::test::u16;

// One frame of the video chip: 262 lines of 1,368 ticks.
constexpr uint32_t kFrameTicks = 262 * 1368;
constexpr uint32_t kReport = 0xE000;

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Stops the clock after a number of ticks.
struct TickBudget {
    NKMOD_EVENT event; // first: the callback gets the event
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

// What a cartridge reported.
struct Report {
    bool valid = false;
    uint32_t status = 0x80;
    std::string text;
};

class MsxMachine : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch_ = fs::path(NUVOK_TEST_TMP) / (std::string("msx-") + info->name());
        nk::test::removeTree(scratch_);
        fs::create_directories(scratch_ / "config");
        fs::create_directories(scratch_ / "resource" / "db");
        fs::create_directories(scratch_ / "state");
        const fs::path source(NUVOK_SOURCE_DIR);
        fs::copy_file(source / "config" / "msx.ini", scratch_ / "config" / "msx.ini");
        fs::copy_file(source / "resource" / "db" / "msx.csv", scratch_ / "resource" / "db" / "msx.csv");
        fs::copy_file(fs::path(NUVOK_PROGRAM_FOLDER) / "resource" / "datarecorder.bmp",
                      scratch_ / "resource" / "datarecorder.bmp");

        nk::hostResetForTests();
        nk::setProgramFolderForTests(u16(NUVOK_PROGRAM_FOLDER).c_str());
        ASSERT_EQ(0, nk::buildHostServices());
        for (const char16_t* kind :
             {u"msx", u"scc", u"i8255", u"datarecorder", u"tms9918", u"ay-3-8910", u"fftwave"}) {
            ASSERT_NE(nullptr, nk::findModuleKind(kind, NKMOD_CATEGORY_PLAIN))
                << narrow(kind) << " is not in " << NUVOK_PROGRAM_FOLDER;
        }
        ASSERT_EQ(0, nk::registerModuleFile(nk::hostServices(), nk::kindRegistry(), nullptr,
                                            nk::test::headlessWindowModuleInfo));
        ASSERT_EQ(0, nk::setCurrentDirectory(u16(scratch_.generic_string()).c_str()));
        const std::u16string lang = u16(NUVOK_PROGRAM_FOLDER) + u"/lang/en-us/resource.dll";
        ASSERT_EQ(0, nk::readResources(lang.c_str(), &resources_));
    }

    void TearDown() override {
        takeDown();
        if (resources_) nk::freeResources(resources_);
        nk::hostResetForTests();
        nk::setProgramFolderForTests(nullptr);
        nk::test::removeTree(scratch_);
    }

    static std::string cbios() { return std::string(MSX_CBIOS_DIR) + "/cbios_main_msx1.rom"; }

    // Builds the machine of the shipped description with a BIOS path.
    NKMOD_MACHINE* build(const std::string& bios) {
        system_ = nk::readConfigInfo(u"config/msx.ini");
        EXPECT_NE(nullptr, system_);
        if (!system_) return nullptr;
        EXPECT_EQ(u"msx.bios", std::u16string(system_->fileSlots[0].pointName));
        const std::u16string path = u16(bios);
        std::memcpy(system_->fileSlots[0].path, path.c_str(), (path.size() + 1) * sizeof(char16_t));
        nk::loadMachineStrings(&strings_, resources_, system_);
        nk::logPrintf(nullptr);
        machine_ = nk::buildMachine(&strings_, system_);
        EXPECT_NE(nullptr, machine_) << log();
        if (machine_) {
            machine_->sync = 0;
            machine_->statePath[0] = 0;
        }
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

    platform::MsxMachine* msx() {
        NkConnectionPoint* point = nk::findPoint(machine_, u"msx");
        return point ? platform::msxFromInstance(point->instance) : nullptr;
    }

    // A cartridge into a slot as the file slot hands it over, then the cold
    // reset of a load.
    int32_t insert(uint32_t slot, const std::string& name) {
        const fs::path file = fs::path(MSX_CARTS_DIR) / name;
        const std::vector<uint8_t> image = readBytes(file);
        EXPECT_FALSE(image.empty()) << file;
        const std::u16string path = u16(file.generic_string());
        NKMOD_PROGRAM program{};
        program.flags = NKPROGRAM_LOADED;
        program.version = 1;
        program.path = path.c_str();
        program.data = const_cast<uint8_t*>(image.data());
        program.size = static_cast<uint32_t>(image.size());
        // The last cartridge's report goes: RAM keeps it through the reset.
        NKMOD_MEMORYCTRL* memory = machine_->memoryViews[0];
        for (uint32_t k = 0; k < 4; ++k) memory->writeMemory(memory, kReport + k, 0);
        nk::logPrintf(nullptr);
        NKMOD_INSTANCE* instance = &msx()->instance;
        const int32_t result = instance->control(instance, NKCTRL_DOWNLOAD | slot, 0, &program);
        if (result == 0) nk::resetMachine(machine_, 1);
        return result;
    }

    void buildWithDemo();
    std::vector<int16_t> demoSound(bool blocks, uint32_t frames);

    int32_t runFrames(uint32_t frames) {
        TickBudget budget(machine_->clock, frames * kFrameTicks);
        return machine_->clock->run(machine_->clock);
    }

    uint32_t peek(uint32_t address) {
        NKMOD_MEMORYCTRL* memory = machine_->memoryViews[0];
        return memory->readMemory(memory, address);
    }

    std::vector<uint8_t> vram() {
        NKMOD_MEMORYCTRL* memory = machine_->memoryViews[1];
        std::vector<uint8_t> bytes(0x4000);
        for (uint32_t a = 0; a < bytes.size(); ++a) bytes[a] = static_cast<uint8_t>(memory->readMemory(memory, a));
        return bytes;
    }

    Report report() {
        Report r;
        r.valid = peek(kReport + 1) == 0xDE && peek(kReport + 2) == 0xB0 && peek(kReport + 3) == 0x61;
        r.status = peek(kReport);
        for (uint32_t a = kReport + 4; a < kReport + 200; ++a) {
            const uint32_t c = peek(a);
            if (c == 0) break;
            r.text += static_cast<char>(c);
        }
        return r;
    }

    // Runs until the cartridge's report holds a result, at most frames.
    Report runToReport(uint32_t frames) {
        Report r;
        for (uint32_t k = 0; k < frames; k += 10) {
            runFrames(10);
            r = report();
            if (r.valid && r.status < 0x80) break;
        }
        return r;
    }

    // The frame the headless window holds, as a CRC-32.
    uint32_t frameHash() {
        const nk::test::HeadlessWindow* screen = nk::test::headlessWindows()[0];
        return nk::hostServices()->crc32(screen->frame.data(), static_cast<int32_t>(screen->frame.size()));
    }

    void press(std::initializer_list<uint32_t> bits) {
        NKMOD_INPUT* input = nk::test::headlessInput();
        std::memset(input->bits, 0, sizeof input->bits);
        for (uint32_t b : bits) input->bits[b >> 5] |= 1u << (b & 31);
    }

    fs::path scratch_;
    NKMOD_RESTABLE* resources_ = nullptr;
    NKMOD_LANGTABLE strings_{};
    NkSystem* system_ = nullptr;
    NKMOD_MACHINE* machine_ = nullptr;
};

bool contains(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

TEST_F(MsxMachine, WithoutABiosTheMachineSaysSoAndShowsAnEmptyPicture) {
    ASSERT_NE(nullptr, build(""));
    const std::vector<std::string> errors = nk::test::logLinesOf(3);
    ASSERT_EQ(1u, errors.size()) << log();
    EXPECT_NE(std::string::npos, errors[0].find("The MSX has no BIOS")) << log();
    EXPECT_EQ(NKSTOP_PAUSE, runFrames(30));
    // The BIOS area reads zeros; the video chip was never set up.
    EXPECT_EQ(0u, peek(0x0000));
    const nk::test::HeadlessWindow* screen = nk::test::headlessWindows()[0];
    ASSERT_FALSE(screen->frame.empty());
    const uint32_t first = screen->pixel(0, 0);
    for (uint32_t y = 0; y < screen->frameHeight; y += 7) {
        for (uint32_t x = 0; x < screen->frameWidth; x += 5) ASSERT_EQ(first, screen->pixel(x, y)) << x << "," << y;
    }
}

TEST_F(MsxMachine, CbiosBootsToItsOwnScreenWithoutACartridge) {
    uint32_t hashes[2] = {};
    for (uint32_t& hash : hashes) {
        ASSERT_NE(nullptr, build(cbios())) << log();
        EXPECT_TRUE(nk::test::logLinesOf(3).empty()) << log();
        EXPECT_EQ(NKSTOP_PAUSE, runFrames(300));
        EXPECT_TRUE(contains(vram(), "C-BIOS")) << "the BIOS's name is not on its screen";
        hash = frameHash();
        runFrames(60);
        EXPECT_EQ(hash, frameHash()) << "the BIOS screen stands still";
        takeDown();
    }
    EXPECT_EQ(hashes[0], hashes[1]) << "two runs show the same screen";
}

TEST_F(MsxMachine, TheCheckCartridgePassesUnderCbios) {
    ASSERT_NE(nullptr, build(cbios()));
    // "1", "A", the right SHIFT, RETURN and SPACE; joystick 1 up and trigger
    // A, joystick 2 right and trigger B (testcarts/check.asm).
    press({37, 62, 26, 28, 32, 0, 4, 9, 11});
    ASSERT_EQ(0, insert(0, "check.rom"));
    EXPECT_EQ(std::vector<std::string>{"from DB : nuvok MSX machine check, rom=65536, ram=0, mapper=KONAMI5, "
                                       "flags=0x00000000"},
              nk::test::logTexts());
    const Report r = runToReport(600);
    ASSERT_TRUE(r.valid) << "the cartridge never started";
    EXPECT_EQ(0u, r.status) << r.text;
    EXPECT_EQ("pass", r.text);

    // Without the keys its first check fails, and says why.
    press({});
    ASSERT_EQ(0, insert(0, "check.rom"));
    const Report failed = runToReport(600);
    ASSERT_TRUE(failed.valid);
    EXPECT_EQ(1u, failed.status);
    EXPECT_EQ("keyboard row got FF want FD", failed.text);
}

// The bank test cartridges run under the headless runner (msx_mapper_*
// tests); here, each gets its mapper from the database when it goes in.
TEST_F(MsxMachine, EachBankTestCartridgeGetsItsMapperFromTheDatabase) {
    struct Case {
        const char* file;
        uint8_t mapper;
        const char* name;
    };
    const Case cases[] = {
        {"none.rom", platform::MSX_MAPPER_NONE, "NONE"},
        {"ascii8.rom", platform::MSX_MAPPER_ASCII8, "ASCII8KB"},
        {"ascii8sram.rom", platform::MSX_MAPPER_ASCII8_SRAM, "ASCII8KB+SRAM8KB"},
        {"ascii16.rom", platform::MSX_MAPPER_ASCII16, "ASCII16KB"},
        {"konami4.rom", platform::MSX_MAPPER_KONAMI4, "KONAMI4"},
        {"konami5.rom", platform::MSX_MAPPER_KONAMI5, "KONAMI5"},
        {"rtype.rom", platform::MSX_MAPPER_RTYPE, "R-TYPE"},
        {"hydlide2.rom", platform::MSX_MAPPER_HYDLIDE2, "HYDLIDE2"},
    };
    ASSERT_NE(nullptr, build(cbios()));
    for (const Case& t : cases) {
        SCOPED_TRACE(t.file);
        ASSERT_EQ(0, insert(0, t.file));
        const std::vector<std::string> lines = nk::test::logTexts();
        ASSERT_EQ(1u, lines.size()) << log();
        EXPECT_EQ(0u, lines[0].find("from DB : nuvok bank test ")) << lines[0];
        EXPECT_NE(std::string::npos, lines[0].find(std::string("mapper=") + t.name + ",")) << lines[0];
        EXPECT_EQ(t.mapper, msx()->cartridge[0].mapperInUse);
    }
}

// The data recorder's tape reaches the cassette input (the sound chip's port
// A, bit 7), and the cassette output (the i8255's port C, bit 5) reaches its
// recordings: the cassette test cartridge counts the tape's pulses and plays
// a square wave.
TEST_F(MsxMachine, TapesPlayIntoTheCassetteInputAndRecordItsOutput) {
    ASSERT_NE(nullptr, build(cbios()));
    ASSERT_EQ(0, insert(0, "tape.rom"));
    for (int k = 0; k < 60 && peek(0xE102) != 0x5A; ++k) runFrames(10);
    ASSERT_EQ(0x5Au, peek(0xE102)) << "the cartridge never started";
    NkConnectionPoint* rec = nk::findPoint(machine_, u"rec");
    ASSERT_NE(nullptr, rec);
    const auto tapeMenu = [&](uint64_t command, const std::string& path) {
        std::u16string p = u16(path);
        return rec->instance->control(rec->instance, NKCTRL_SELECTMENU, command, p.data());
    };

    // 50 pulses of 20 samples after a quiet lead.
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a',
                                0, 0, 0, 0};
    std::vector<uint8_t> samples(500, 0x80);
    for (int pulse = 0; pulse < 50; ++pulse) {
        samples.insert(samples.end(), 20, 0xF0);
        samples.insert(samples.end(), 20, 0x10);
    }
    const uint32_t size = static_cast<uint32_t>(samples.size());
    for (int k = 0; k < 4; ++k) {
        wav[40 + k] = static_cast<uint8_t>(size >> (8 * k));
        wav[4 + k] = static_cast<uint8_t>((size + 36) >> (8 * k));
    }
    wav.insert(wav.end(), samples.begin(), samples.end());
    {
        std::ofstream out(scratch_ / "pulses.wav", std::ios::binary);
        out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    }
    const uint32_t before = peek(0xE100) | peek(0xE101) << 8;
    ASSERT_EQ(0, tapeMenu(1, (scratch_ / "pulses.wav").generic_string())) << log();
    runFrames(20);
    const uint32_t after = peek(0xE100) | peek(0xE101) << 8;
    EXPECT_EQ(50u, after - before) << "rising edges counted";

    // Half a second of the cartridge's square wave, recorded.
    const fs::path recorded = scratch_ / "recorded.wav";
    ASSERT_EQ(0, tapeMenu(2, recorded.generic_string())) << log();
    runFrames(30);
    ASSERT_EQ(0, tapeMenu(3, ""));
    const std::vector<uint8_t> file = readBytes(recorded);
    ASSERT_GT(file.size(), 44u + 20000u);
    std::vector<uint32_t> runs;
    uint32_t length = 0;
    for (size_t k = 45; k < file.size(); ++k) {
        ++length;
        if (file[k] != file[k - 1]) {
            runs.push_back(length);
            length = 0;
        }
        ASSERT_TRUE(file[k] == 0x70 || file[k] == 0xEF || file[k] == 0x80) << k << ": " << int{file[k]};
    }
    ASSERT_GT(runs.size(), 20u) << "the output changes";
    // Whole half periods between the first and the last change (the end is
    // padded with silence): all of one length, give or take a sample.
    std::vector<uint32_t> whole(runs.begin() + 1, runs.end() - 1);
    std::sort(whole.begin(), whole.end());
    const uint32_t median = whole[whole.size() / 2];
    EXPECT_GT(median, 150u);
    EXPECT_LT(median, 260u);
    std::string all;
    for (uint32_t run : runs) all += " " + std::to_string(run);
    for (uint32_t run : whole) EXPECT_LE(run > median ? run - median : median - run, 2u) << run << ":" << all;
}

// The shipped MSX with C-BIOS and the demo cartridge, after the load's
// cold reset.
void MsxMachine::buildWithDemo() {
    ASSERT_NE(nullptr, build(cbios()));
    const fs::path demo = fs::path(NUVOK_PROGRAM_FOLDER) / "resource" / "demo" / "msxdemo.rom";
    const std::vector<uint8_t> image = readBytes(demo);
    ASSERT_EQ(32768u, image.size());
    const std::u16string path = u16(demo.generic_string());
    NKMOD_PROGRAM program{};
    program.flags = NKPROGRAM_LOADED;
    program.version = 1;
    program.path = path.c_str();
    program.data = const_cast<uint8_t*>(image.data());
    program.size = static_cast<uint32_t>(image.size());
    NKMOD_INSTANCE* instance = &msx()->instance;
    ASSERT_EQ(0, instance->control(instance, NKCTRL_DOWNLOAD, 0, &program));
    nk::resetMachine(machine_, 1);
}

int32_t dropBlock(const int16_t*, uint32_t, void*) { return 0; }

// The demo's first seconds as the player's sound output takes them, a block
// period at a time or pair by pair; every pair (the sink's blocks and the
// one under way).
std::vector<int16_t> MsxMachine::demoSound(bool blocks, uint32_t frames) {
    std::vector<int16_t> pairs;
    buildWithDemo();
    if (!machine_) return pairs;
    NKMOD_WAVESRC* source = nk::test::headlessWaveSource();
    NKMOD_WAVEBLOCK* block = nk::test::headlessWaveBlock();
    auto sample = std::make_unique<nk::SampleClock>();
    nk::initSampleClock(
        sample.get(), &source,
        [](const int16_t* b, uint32_t bytes, void* context) -> int32_t {
            auto* out = static_cast<std::vector<int16_t>*>(context);
            out->insert(out->end(), b, b + bytes / 2);
            return 0;
        },
        &pairs, &block);
    EXPECT_TRUE(nk::setSampleRate(sample.get(), machine_->clock->frequency, 44100));
    nk::startSampleClock(sample.get(), machine_->clock, blocks);
    EXPECT_EQ(blocks, sample->following != nullptr);
    runFrames(frames);
    nk::takeDueSamples(sample.get());
    pairs.insert(pairs.end(), sample->block, sample->block + sample->fill * 2);
    nk::stopSampleClock(sample.get());
    takeDown();
    return pairs;
}

// The sound comes a block period at a time through the mixer from the PSG
// and both SCCs, each making the pairs due before a write changes it: the
// same pairs as the pair events give, through C-BIOS's start and the
// demo's notes.
TEST_F(MsxMachine, TheDemosSoundInBlocksIsItsSoundPairByPair) {
    const uint32_t frames = 60 * 5;
    const std::vector<int16_t> byPair = demoSound(false, frames);
    const std::vector<int16_t> byBlock = demoSound(true, frames);
    ASSERT_EQ(byPair.size(), byBlock.size());
    EXPECT_GT(byPair.size(), 2u * 44100 * 4);
    size_t first = byPair.size();
    for (size_t i = 0; i < byPair.size() && first == byPair.size(); ++i) {
        if (byPair[i] != byBlock[i]) first = i;
    }
    EXPECT_EQ(byPair.size(), first) << "first difference at pair " << first / 2;
    int peak = 0;
    for (int16_t s : byPair) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 1000);
}

// The shipped database lists each cartridge the build assembles with its
// CRC and size; a changed source needs its line changed.
// The demo cartridge's sound through the mixer to the window's sound
// source: the PSG's bass and the SCC's scale.
TEST_F(MsxMachine, TheDemoCartridgeSounds) {
    buildWithDemo();
    ASSERT_NE(nullptr, machine_);
    int peak = 0;
    for (int k = 0; k < 180; ++k) {
        runFrames(1);
        for (int16_t s : nk::test::headlessPullSamples(735)) peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    EXPECT_GT(peak, 1000);
}

TEST_F(MsxMachine, TheDatabaseKnowsTheProjectsCartridges) {
    ASSERT_NE(nullptr, build(""));
    const char* files[] = {"check.rom", "tape.rom", "none.rom",    "ascii8.rom", "ascii8sram.rom", "ascii16.rom",
                           "konami4.rom", "konami5.rom", "rtype.rom", "hydlide2.rom"};
    std::vector<fs::path> paths;
    for (const char* file : files) paths.push_back(fs::path(MSX_CARTS_DIR) / file);
    paths.push_back(fs::path(NUVOK_PROGRAM_FOLDER) / "resource" / "demo" / "msxdemo.rom");
    for (const fs::path& path : paths) {
        const std::vector<uint8_t> image = readBytes(path);
        ASSERT_FALSE(image.empty()) << path;
        const uint32_t crc = nk::hostServices()->crc32(image.data(), static_cast<int32_t>(image.size()));
        bool listed = false;
        for (const platform::RomDbRecord* r = platform::findDbChain<platform::RomDbRecord>(msx()->db.tree, crc); r;
             r = r->next) {
            listed = listed || r->romSize == image.size();
        }
        char line[64];
        std::snprintf(line, sizeof line, "0x%08x, %u", crc, static_cast<unsigned>(image.size()));
        EXPECT_TRUE(listed) << path << ": resource/db/msx.csv needs the line " << line << ", ...";
    }
}

}  // namespace
