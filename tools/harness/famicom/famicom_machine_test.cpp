// The shipped Famicom system (config/famicom.ini), built by the host as the
// program builds it: cpu.nkmod and platform.nkmod from this build's program
// folder, the headless window, the shipped cartridge database. Cartridges
// reach it through the description's file slot; the bank-ID image (each
// 8 KB PRG bank filled with its number, each 1 KB CHR bank with its number)
// shows the mapping through "prg" and "ppu".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "builder.h"
#include "disk_testbed.h"
#include "hostservices.h"
#include "hvc001.h"
#include "loader.h"
#include "log.h"
#include "machine.h"
#include "platform.h"
#include "program.h"
#include "resources.h"
#include "rp2c02.h"
#include "sysdesc.h"
#include "testsupport/headless_window.h"
#include "testsupport/testing.h"

namespace {

namespace fs = std::filesystem;
using nk::test::narrow;
using nk::test::u16;

constexpr uint32_t kTicksPerCpuCycle = 24;

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The image the shipped database knows: 32 KB of PRG, 8 KB of CHR, a header
// that says horizontal mirroring and no battery.
std::vector<uint8_t> bankIdImage() {
    std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t k = 0; k < 32768; ++k) image.push_back(static_cast<uint8_t>(k >> 13));
    for (uint32_t k = 0; k < 8192; ++k) image.push_back(static_cast<uint8_t>(k >> 10));
    return image;
}

// Stops the clock once a number of CPU cycles has passed.
struct CycleBudget {
    NKMOD_EVENT event; // first: the callback gets the event
    NKMOD_CLOCKGEN* clock;

    CycleBudget(NKMOD_CLOCKGEN* c, uint32_t cycles) : event{}, clock(c) {
        event.priority = 1000;
        event.callback = [](NKMOD_EVENT* e) -> uint32_t {
            CycleBudget* b = reinterpret_cast<CycleBudget*>(e);
            b->clock->stop(b->clock, NKSTOP_PAUSE);
            return 0;
        };
        clock->schedule(clock, &event, cycles * kTicksPerCpuCycle);
    }
    ~CycleBudget() { clock->cancel(clock, &event); }
};

// The power of one frequency in a run of samples (Goertzel), per sample.
double tonePower(const std::vector<int16_t>& samples, double rate, double hz) {
    const double w = 2.0 * 3.14159265358979323846 * hz / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (int16_t x : samples) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / static_cast<double>(samples.size());
}

// Takes the machine's sound as the sound output does, one sample every
// 1/44,100 s of machine time, while the clock runs.
struct SoundRecorder {
    NKMOD_EVENT event; // first
    NKMOD_CLOCKGEN* clock;
    std::vector<int16_t> samples;
    uint32_t period, remainder, carry;

    explicit SoundRecorder(NKMOD_CLOCKGEN* c) : event{}, clock(c) {
        period = c->frequency / 44100;
        remainder = c->frequency % 44100;
        carry = 0;
        event.priority = 500;
        event.callback = [](NKMOD_EVENT* e) -> uint32_t {
            SoundRecorder* r = reinterpret_cast<SoundRecorder*>(e);
            r->samples.push_back(nk::test::headlessPullSamples(1)[0]);
            r->carry += r->remainder;
            uint32_t next = r->period;
            if (r->carry >= 44100) {
                r->carry -= 44100;
                ++next;
            }
            return next;
        };
        clock->schedule(clock, &event, period);
    }
    ~SoundRecorder() { clock->cancel(clock, &event); }
};

class FamicomMachine : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch_ = fs::path(NUVOK_TEST_TMP) / (std::string("famicom-") + info->name());
        nk::test::removeTree(scratch_);
        fs::create_directories(scratch_ / "config");
        fs::create_directories(scratch_ / "resource" / "db");
        fs::create_directories(scratch_ / "state");
        const fs::path source(NUVOK_SOURCE_DIR);
        fs::copy_file(source / "config" / "famicom.ini", scratch_ / "config" / "famicom.ini");
        fs::copy_file(source / "resource" / "db" / "famicom.csv", scratch_ / "resource" / "db" / "famicom.csv");

        nk::hostResetForTests();
        nk::setProgramFolderForTests(u16(NUVOK_PROGRAM_FOLDER).c_str());
        ASSERT_EQ(0, nk::buildHostServices());
        ASSERT_NE(nullptr, nk::findModuleKind(u"rp2a03", NKMOD_CATEGORY_CPU))
            << "cpu.nkmod is not in " << NUVOK_PROGRAM_FOLDER;
        ASSERT_NE(nullptr, nk::findModuleKind(u"hvc-001", NKMOD_CATEGORY_PLAIN))
            << "platform.nkmod is not in " << NUVOK_PROGRAM_FOLDER;
        ASSERT_EQ(0, nk::registerModuleFile(nk::hostServices(), nk::kindRegistry(), nullptr,
                                            nk::test::headlessWindowModuleInfo));
        ASSERT_NE(nullptr, nk::findModuleKind(u"rp2c02", NKMOD_CATEGORY_PLAIN));
        // The machine's relative paths (database, state files) lead into the
        // scratch folder, laid out as a program folder.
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

    // Builds the machine of the shipped description.
    NKMOD_MACHINE* build() {
        system_ = nk::readConfigInfo(u"config/famicom.ini");
        EXPECT_NE(nullptr, system_);
        if (!system_) return nullptr;
        nk::loadMachineStrings(&strings_, resources_, system_);
        nk::logPrintf(nullptr);
        machine_ = nk::buildMachine(&strings_, system_);
        EXPECT_NE(nullptr, machine_) << log();
        if (machine_) machine_->sync = 0;
        return machine_;
    }

    // Destroys the machine as the program does (writing its save files).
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

    const NKMOD_FILESELINFO* cartridgeSlot() {
        NKMOD_MENUINFO* files = machine_->menus[NKMENU_HOST_FILE];
        if (!files || files->items[0].fileSelCount != 1) return nullptr;
        return files->items[0].fileSels;
    }

    int32_t loadCartridge(const std::string& name, const std::vector<uint8_t>& image) {
        writeBytes(scratch_ / name, image);
        const NKMOD_FILESELINFO* slot = cartridgeSlot();
        EXPECT_NE(nullptr, slot);
        if (!slot) return NKRESULT_FAILED;
        nk::logPrintf(nullptr);
        return nk::loadIntoMachine(machine_, u16(name).c_str(), slot);
    }

    NKMOD_MEMORYCTRL* cpuMemory() { return machine_->memoryViews[0]; }
    NKMOD_MEMORYCTRL* ppuMemory() { return machine_->memoryViews[1]; }
    uint32_t peek(uint32_t address) { return cpuMemory()->readMemory(cpuMemory(), address); }
    void poke(uint32_t address, uint32_t value) { cpuMemory()->writeMemory(cpuMemory(), address, value); }
    void poke(uint32_t address, const std::vector<uint8_t>& bytes) {
        for (size_t k = 0; k < bytes.size(); ++k) poke(address + static_cast<uint32_t>(k), bytes[k]);
    }

    int32_t run(uint32_t cycles) {
        CycleBudget budget(machine_->clock, cycles);
        return machine_->clock->run(machine_->clock);
    }

    platform::HvcConsole* console() {
        NkConnectionPoint* point = nk::findPoint(machine_, u"cart");
        return point ? platform::hvcFromInstance(point->instance) : nullptr;
    }

    fs::path scratch_;
    NKMOD_RESTABLE* resources_ = nullptr;
    NKMOD_LANGTABLE strings_{};
    NkSystem* system_ = nullptr;
    NKMOD_MACHINE* machine_ = nullptr;
};

TEST_F(FamicomMachine, TheShippedDescriptionBuildsAndDecodesTheCpuSpace) {
    ASSERT_NE(nullptr, build());
    EXPECT_NE(nullptr, machine_->cpuctrl);
    ASSERT_EQ(2u, machine_->memoryViewCount);
    ASSERT_EQ(1u, machine_->registerViewCount);
    const NKMOD_FILESELINFO* slot = cartridgeSlot();
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(u"nes;fds;zip;asm", std::u16string(slot->filter));
    EXPECT_EQ(uint32_t{NKFILESEL_OPEN | NKFILESEL_HISTORY | NKFILESEL_RESET | NKFILESEL_LOADER}, slot->flags);

    // RAM repeats every 2 KB up to 0x1FFF.
    poke(0x0001, 0x5A);
    EXPECT_EQ(0x5Au, peek(0x0801));
    EXPECT_EQ(0x5Au, peek(0x1801));
    // The CPU's registers answer 0x4000-0x401F (0x40 for a register without
    // a value), before the cartridge's "ext0" (0 by default) from 0x4020.
    EXPECT_EQ(0x40u, peek(0x4000));
    EXPECT_EQ(0x40u, peek(0x401F));
    EXPECT_EQ(0x00u, peek(0x4020));
    EXPECT_EQ(0x00u, peek(0x5FFF));
    // The picture unit's eight registers repeat up to 0x3FFF: the sprite
    // address and data through their last copies.
    poke(0x3FFB, 0x10);
    poke(0x3FFC, 0x77);
    poke(0x2003, 0x10);
    EXPECT_EQ(0x77u, peek(0x2004));
}

TEST_F(FamicomMachine, TheBankIdImageThroughTheFileSlotAndTheDatabase) {
    ASSERT_NE(nullptr, build());
    ASSERT_EQ(0, loadCartridge("bankid.nes", bankIdImage())) << log();
    EXPECT_EQ(std::vector<std::string>{"from DB : nuvok bank-ID test image, prg=32768, chr=8192, mapper=0, sub=0, "
                                       "flags=0x00000000"},
              nk::test::logTexts());

    // The CPU's pages show banks 0-3, and the CPU shows the banks reported.
    for (uint32_t page = 0; page < 4; ++page) {
        EXPECT_EQ(page, peek(0x8000 + page * 0x2000)) << page;
        EXPECT_EQ(page, peek(0x9FFF + page * 0x2000)) << page;
        uint32_t bank = 99;
        NKMOD_REGISTERCTRL* regs = machine_->registerViews[0];
        ASSERT_EQ(0, regs->getRegister(regs, 6 + page, &bank));
        EXPECT_EQ(page, bank) << page;
    }
    // ROM does not change.
    poke(0x8000, 0x77);
    EXPECT_EQ(0u, peek(0x8000));
    // The picture unit's space: CHR banks 0-7, then the nametables, which the
    // database record arranges vertically.
    NKMOD_MEMORYCTRL* ppu = ppuMemory();
    for (uint32_t bank = 0; bank < 8; ++bank) EXPECT_EQ(bank, ppu->readMemory(ppu, bank * 0x400 + 0x3FF)) << bank;
    ppu->writeMemory(ppu, 0x2400, 0x31);
    EXPECT_EQ(0x31u, ppu->readMemory(ppu, 0x2C00));
    EXPECT_NE(0x31u, ppu->readMemory(ppu, 0x2800));
    // The picture unit reads the same memory through its own bus.
    poke(0x2006, 0x14);
    poke(0x2006, 0x00);
    peek(0x2007);
    EXPECT_EQ(5u, peek(0x2007));
    poke(0x2006, 0x24);
    poke(0x2006, 0x00);
    peek(0x2007);
    EXPECT_EQ(0x31u, peek(0x2007));
    // The record gave the cartridge battery RAM at 0x6000.
    poke(0x6000, 0x12);
    poke(0x7FFF, 0x34);
    EXPECT_EQ(0x12u, peek(0x6000));
    EXPECT_EQ(0x34u, peek(0x7FFF));
}

// The CPU runs through the decoder and the "prg" bus: a program in RAM (the
// bank-ID image's vectors all point at 0x0303) copies a byte of each bank.
TEST_F(FamicomMachine, TheCpuReadsEveryBankThroughThePrgBus) {
    ASSERT_NE(nullptr, build());
    ASSERT_EQ(0, loadCartridge("bankid.nes", bankIdImage()));
    EXPECT_EQ(0x03u, peek(0xFFFC));
    EXPECT_EQ(0x03u, peek(0xFFFD));
    poke(0x0303, {0xAD, 0x00, 0x80, 0x85, 0x10,  // LDA $8000 / STA $10
                  0xAD, 0x00, 0xA0, 0x85, 0x11,  // LDA $A000 / STA $11
                  0xAD, 0x00, 0xC0, 0x85, 0x12,  // LDA $C000 / STA $12
                  0xAD, 0xFF, 0xFF, 0x85, 0x13,  // LDA $FFFF / STA $13
                  0x4C, 0x17, 0x03});            // JMP $0317
    poke(0x10, {0xEE, 0xEE, 0xEE, 0xEE});
    ASSERT_EQ(0, nk::resetMachine(machine_, 0));
    EXPECT_EQ(0x0303u, machine_->pc);
    EXPECT_EQ(NKSTOP_PAUSE, run(200));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), (std::vector<uint32_t>{peek(0x10), peek(0x11), peek(0x12), peek(0x13)}));
}

// The CPU reads the PRG pages in place: a cartridge loaded after a run brings
// its own reset vector, and a bank that the program's own write switched is
// what its next read sees.
TEST_F(FamicomMachine, TheCpuSeesANewCartridgesVectorAndASwitchedBankAtOnce) {
    ASSERT_NE(nullptr, build());
    ASSERT_EQ(0, loadCartridge("bankid.nes", bankIdImage()));
    poke(0x0303, {0x4C, 0x03, 0x03}); // JMP $0303
    ASSERT_EQ(0, nk::resetMachine(machine_, 0));
    EXPECT_EQ(NKSTOP_PAUSE, run(100));

    // UxROM (mapper 2) with 128 KB: every byte is its 8 KB bank's number, so
    // the vectors in the last bank point at 0x0F0F (RAM, 0x070F).
    std::vector<uint8_t> uxrom = {'N', 'E', 'S', 0x1A, 8, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t k = 0; k < 131072; ++k) uxrom.push_back(static_cast<uint8_t>(k >> 13));
    std::vector<uint8_t> program;
    for (uint8_t bank = 0; bank < 8; ++bank) {
        const std::vector<uint8_t> step = {
            0xA9, bank,                        // LDA #bank
            0x8D, 0x00, 0x80,                  // STA $8000 (selects the 16 KB bank at 0x8000)
            0xAD, 0x00, 0x80, 0x85, static_cast<uint8_t>(0x10 + bank), // LDA $8000 / STA $10+bank
            0xAD, 0xFF, 0xBF, 0x85, static_cast<uint8_t>(0x20 + bank), // LDA $BFFF / STA $20+bank
        };
        program.insert(program.end(), step.begin(), step.end());
    }
    const uint32_t end = 0x0F0F + static_cast<uint32_t>(program.size());
    program.insert(program.end(), {0x4C, static_cast<uint8_t>(end & 0xFF), static_cast<uint8_t>(end >> 8)});
    poke(0x0F0F, program);
    for (uint32_t k = 0; k < 0x20; ++k) poke(0x10 + k, 0xEE);
    EXPECT_EQ(NKSTOP_PAUSE, run(100)); // the CPU reads the old cartridge's pages again
    // Nothing but the load comes between the run and the reset: no access
    // through the CPU's memory view tells it that the pages moved.
    ASSERT_EQ(0, loadCartridge("uxrom.nes", uxrom)) << log();
    ASSERT_EQ(0, nk::resetMachine(machine_, 0));
    EXPECT_EQ(0x0F0Fu, machine_->pc) << "the new cartridge's reset vector";
    EXPECT_EQ(NKSTOP_PAUSE, run(400));
    for (uint32_t bank = 0; bank < 8; ++bank) {
        EXPECT_EQ(2 * bank, peek(0x10 + bank)) << "first half of 16 KB bank " << bank;
        EXPECT_EQ(2 * bank + 1, peek(0x20 + bank)) << "second half of 16 KB bank " << bank;
    }
}

// "/INT" reaches the CPU's IRQ input and "/VSYNC" its NMI input: each
// interrupt enters the program at 0x0303, which counts its entries.
TEST_F(FamicomMachine, InterruptLinesReachTheCpu) {
    ASSERT_NE(nullptr, build());
    ASSERT_EQ(0, loadCartridge("bankid.nes", bankIdImage()));
    // The sound unit comes up with its frame interrupt allowed ($4017 = 0),
    // which the program turns off as the console's programs do.
    poke(0x0303, {0xA9, 0x40,        // LDA #$40
                  0x8D, 0x17, 0x40,  // STA $4017
                  0xE6, 0x20,        // INC $20
                  0x58,              // CLI
                  0x4C, 0x0B, 0x03}); // JMP $030B
    poke(0x20, 0);
    ASSERT_EQ(0, nk::resetMachine(machine_, 0));
    run(100);
    EXPECT_EQ(1u, peek(0x20)) << "entered once, by the reset";

    platform::HvcConsole* cart = console();
    ASSERT_NE(nullptr, cart);
    platform::hvcDriveInt(cart, 0);
    run(100);
    const uint32_t entries = peek(0x20);
    EXPECT_GT(entries, 3u) << "a held interrupt line enters again after every CLI";
    platform::hvcDriveInt(cart, 1);
    run(100);
    const uint32_t released = peek(0x20);
    run(100);
    EXPECT_EQ(released, peek(0x20)) << "released, the line stays quiet";

    // The picture unit's vertical blank interrupts once a frame while its
    // NMI is on (a frame is 29,780.67 CPU cycles).
    poke(0x2000, 0x80);
    run(3 * 29781);
    EXPECT_EQ(released + 3, peek(0x20)) << "one NMI a frame";
}

// The battery RAM goes into the program's save file when the machine is
// taken down and comes back with the next load; a save the program erased
// comes back erased.
TEST_F(FamicomMachine, BatterySaveRoundTripThroughTheSaveFile) {
    const fs::path saveFile = scratch_ / "state" / "famicom" / "bankid.save";
    ASSERT_NE(nullptr, build());
    ASSERT_EQ(0, loadCartridge("bankid.nes", bankIdImage()));
    EXPECT_EQ(u"state/famicom/bankid.save", std::u16string(machine_->programSavePath));
    poke(0x6000, {1, 2, 3, 4});
    poke(0x7FFF, 0x99);
    takeDown();
    std::vector<uint8_t> file = readBytes(saveFile);
    ASSERT_EQ(12u + 4u + 8192u, file.size());
    EXPECT_EQ(0, std::memcmp(file.data(), "NKMS", 4));
    EXPECT_EQ(1, file[16]);
    EXPECT_EQ(0x99, file.back());

    ASSERT_NE(nullptr, build());
    EXPECT_EQ(0u, peek(0x6000)) << "nothing before the cartridge is loaded";
    ASSERT_EQ(0, loadCartridge("bankid.nes", bankIdImage()));
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 0x99}),
              (std::vector<uint32_t>{peek(0x6000), peek(0x6001), peek(0x6002), peek(0x6003), peek(0x7FFF)}));

    // The program erases its save.
    poke(0x6000, {0, 0, 0, 0});
    poke(0x7FFF, 0);
    takeDown();
    file = readBytes(saveFile);
    ASSERT_EQ(12u + 4u + 8192u, file.size());
    EXPECT_EQ(std::vector<uint8_t>(8192, 0), std::vector<uint8_t>(file.begin() + 16, file.end()));
    ASSERT_NE(nullptr, build());
    ASSERT_EQ(0, loadCartridge("bankid.nes", bankIdImage()));
    EXPECT_EQ(0u, peek(0x6000));
    EXPECT_EQ(0u, peek(0x7FFF));
}

// A save that no longer fits the cartridge (the same game as another board
// whose RAM has another size: an MMC5 image whose header gives no RAM sizes
// gets 32 KB) is refused, moved aside under a name the load's warning gives,
// and still there, as it was, after the machine wrote the new save at exit.
TEST_F(FamicomMachine, ASaveThatNoLongerFitsIsKeptBesideTheNewOne) {
    const fs::path saveFile = scratch_ / "state" / "famicom" / "bankid.save";
    const fs::path aside = scratch_ / "state" / "famicom" / "bankid.save.refused";
    ASSERT_NE(nullptr, build());
    ASSERT_EQ(0, loadCartridge("bankid.nes", bankIdImage()));
    poke(0x6000, {1, 2, 3, 4});
    takeDown();
    const std::vector<uint8_t> old = readBytes(saveFile);
    ASSERT_EQ(12u + 4u + 8192u, old.size());

    // The game again, as an MMC5 board with a battery (data of its own, so
    // that the database does not take it for the bank-ID image).
    std::vector<uint8_t> mmc5 = bankIdImage();
    mmc5[6] = 0x52;
    mmc5[16] ^= 0xFF;
    ASSERT_NE(nullptr, build());
    ASSERT_EQ(0, loadCartridge("bankid.nes", mmc5)) << log();
    EXPECT_FALSE(fs::exists(saveFile));
    EXPECT_EQ(old, readBytes(aside));
    // The load's first warning (the log starts with the load), as the
    // front end shows it.
    NKMOD_LOGENTRY warning;
    ASSERT_TRUE(nk::logFindSince(0, 2, &warning)) << log();
    const std::string text = nk::test::narrow(warning.text);
    EXPECT_NE(std::string::npos, text.find("state/famicom/bankid.save.refused")) << text;
    EXPECT_EQ(0u, peek(0x6000)) << "the machine starts without it";
    // The game saves, the machine is taken down: a new save of 32 KB, the
    // old one beside it.
    poke(0x5102, 2);
    poke(0x5103, 1);
    poke(0x6000, 7);
    takeDown();
    EXPECT_EQ(12u + 4u + 32768u, readBytes(saveFile).size());
    EXPECT_EQ(old, readBytes(aside));
}

// The disks' changes go into the program's save file, written beside the
// old one and put in its place, and come back with the next load: side 4's
// words above index 65,535 land on side 4, not over side 1.
TEST_F(FamicomMachine, DiskChangesRoundTripThroughTheSaveFile) {
    const fs::path saveFile = scratch_ / "state" / "famicom" / "game.save";
    const std::vector<uint8_t> disk = platform::test::numberedDisk(4, 4);
    writeBytes(scratch_ / "bios.rom", std::vector<uint8_t>(8192, 0xEA));
    const auto loadDisk = [&] {
        ASSERT_NE(nullptr, build());
        platform::HvcConsole* c = console();
        ASSERT_NE(nullptr, c);
        ASSERT_EQ(0, c->instance.control(&c->instance, NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(u"bios.rom")));
        ASSERT_EQ(0, loadCartridge("game.fds", disk)) << log();
        EXPECT_EQ(u"state/famicom/game.save", std::u16string(machine_->programSavePath));
    };
    loadDisk();
    uint8_t* side4 = platform::hvcDiskTrack(console(), 4);
    side4[100] = 0x44;
    side4[66999] = 0x45;
    const std::vector<uint8_t> side1(platform::hvcDiskTrack(console(), 1),
                                     platform::hvcDiskTrack(console(), 1) + platform::kDiskTrackBytes);
    const std::vector<uint8_t> changed4(side4, side4 + platform::kDiskTrackBytes);
    takeDown();
    const std::vector<uint8_t> file = readBytes(saveFile);
    ASSERT_EQ(12u + 4u + 12u, file.size()) << "two records of 6 bytes";
    EXPECT_FALSE(fs::exists(scratch_ / "state" / "famicom" / "game.save.tmp~"));

    loadDisk();
    EXPECT_EQ(changed4, std::vector<uint8_t>(platform::hvcDiskTrack(console(), 4),
                                             platform::hvcDiskTrack(console(), 4) + platform::kDiskTrackBytes));
    EXPECT_EQ(side1, std::vector<uint8_t>(platform::hvcDiskTrack(console(), 1),
                                          platform::hvcDiskTrack(console(), 1) + platform::kDiskTrackBytes));
}

// An image the console refuses leaves the running cartridge in place, with
// a log line that says why.
TEST_F(FamicomMachine, ARefusedImageKeepsTheRunningCartridge) {
    ASSERT_NE(nullptr, build());
    ASSERT_EQ(0, loadCartridge("bankid.nes", bankIdImage()));
    poke(0x6000, 0x42);
    std::vector<uint8_t> cut = bankIdImage();
    cut.resize(cut.size() - 100);
    EXPECT_EQ(NKRESULT_FAILED, loadCartridge("cut.nes", cut));
    EXPECT_EQ(std::vector<std::string>{"cut.nes: the header gives 40960 bytes of PRG and CHR data, the file holds "
                                       "40860."},
              nk::test::logTexts());
    EXPECT_EQ(u"bankid.nes", std::u16string(machine_->programPath));
    EXPECT_EQ(3u, peek(0xE000));
    EXPECT_EQ(0x42u, peek(0x6000));
}

// The demo cartridge of resource/demo (demo/famicom/famicom.asm): a brick wall
// under a starry sky scrolls while balls bounce over it.
TEST_F(FamicomMachine, TheDemoCartridgeScrolls) {
    const std::vector<uint8_t> demo = readBytes(fs::path(NUVOK_PROGRAM_FOLDER) / "resource" / "demo" / "famicom.nes");
    ASSERT_FALSE(demo.empty()) << "the build did not assemble the demo cartridge";
    ASSERT_NE(nullptr, build());
    ASSERT_EQ(0, loadCartridge("famicom.nes", demo)) << log();
    ASSERT_EQ(0, nk::resetMachine(machine_, 1));
    const std::vector<nk::test::HeadlessWindow*>& windows = nk::test::headlessWindows();
    ASSERT_FALSE(windows.empty());
    const nk::test::HeadlessWindow* screen = windows[0];

    // The colours the picture is made of, as the palette gives them.
    auto rgb = [](uint32_t pixel) { return pixel & 0x7FFF; };
    run(60 * 29781);
    std::vector<uint32_t> first;
    for (uint32_t y = 0; y < 240; ++y) {
        for (uint32_t x = 0; x < 256; ++x) first.push_back(rgb(screen->pixel(x, y)));
    }
    const uint32_t sky = first[8 * 256 + 100];
    // Row 64 is the mortar at the top of a row of bricks in all four
    // palettes: one of four colours wherever a ball does not cover it.
    std::vector<uint32_t> mortar;
    uint32_t skyPixels = 0;
    for (uint32_t x = 0; x < 256; ++x) {
        const uint32_t p = first[64 * 256 + x];
        if (std::find(mortar.begin(), mortar.end(), p) == mortar.end()) mortar.push_back(p);
        for (uint32_t y = 0; y < 16; ++y) skyPixels += first[y * 256 + x] == sky;
    }
    EXPECT_GE(mortar.size(), 3u);
    EXPECT_LE(mortar.size(), 8u);
    EXPECT_GT(skyPixels, 3500u) << "the sky is the backdrop with a few stars";
    EXPECT_NE(sky, first[48 * 256 + 100]);

    // A frame later the wall has moved one pixel to the left.
    run(29781);
    uint32_t moved = 0, same = 0;
    for (uint32_t y = 56; y < 200; y += 3) {
        for (uint32_t x = 8; x < 240; ++x) {
            const uint32_t now = rgb(screen->pixel(x, y));
            moved += now == first[y * 256 + x + 1];
            same += now == first[y * 256 + x];
        }
    }
    EXPECT_GT(moved, same) << "the background scrolls";
    // Its tune: famicom_sound_test.cpp, as the runner takes it.
}

// The demo cartridge on the VRC6 board (resource/demo/famicomvrc6.nes):
// the same picture, its tune on the VRC6's first pulse and the bass an
// octave up on its sawtooth, the console's own channels silent. The bass's
// C3 (130.85 Hz on the sawtooth) is a note the mapper-0 demo never plays
// (its triangle's C2 has no even harmonics); the chip is mixed into the
// console's sound through the board.
TEST_F(FamicomMachine, TheVrc6DemoPlaysOnTheChip) {
    const std::vector<uint8_t> demo =
        readBytes(fs::path(NUVOK_PROGRAM_FOLDER) / "resource" / "demo" / "famicomvrc6.nes");
    ASSERT_FALSE(demo.empty()) << "the build did not assemble the VRC6 demo cartridge";
    ASSERT_NE(nullptr, build());
    ASSERT_EQ(0, loadCartridge("famicomvrc6.nes", demo)) << log();
    EXPECT_EQ(24u, console()->mapperNumber);
    ASSERT_EQ(0, nk::resetMachine(machine_, 1));
    run(30 * 29781);
    std::vector<int16_t> samples;
    {
        SoundRecorder recorder(machine_->clock);
        run(60 * 29781); // a second: six notes of the tune over the first bass note
        samples = recorder.samples;
    }
    ASSERT_GT(samples.size(), 40000u);
    const double quiet = std::max(tonePower(samples, 44100, 200.0), tonePower(samples, 44100, 450.0));
    EXPECT_GT(tonePower(samples, 44100, 130.85), 50.0 * quiet) << "the sawtooth's C3";
    EXPECT_GT(tonePower(samples, 44100, 261.35), 50.0 * quiet) << "the pulse's C4";
    EXPECT_LT(tonePower(samples, 44100, 65.41), tonePower(samples, 44100, 130.85) / 20.0)
        << "no triangle bass: the console's channels stay silent";

    // The picture is the demo's: a frame later the wall has moved.
    const nk::test::HeadlessWindow* screen = nk::test::headlessWindows()[0];
    std::vector<uint32_t> before;
    for (uint32_t x = 0; x < 256; ++x) before.push_back(screen->pixel(x, 100) & 0x7FFF);
    run(29781);
    uint32_t moved = 0;
    for (uint32_t x = 8; x < 240; ++x) moved += (screen->pixel(x, 100) & 0x7FFF) == before[x + 1];
    EXPECT_GT(moved, 200u);
}

// A mapper-16 board with its 24C02 EEPROM: the game writes bytes through
// the two-wire lines of 0x800D and reads them back at 0x6000 bit 4; the
// 256 bytes are the cartridge's save, kept across taking the machine down
// and loading the cartridge again.
TEST_F(FamicomMachine, TheBandaiEepromKeepsItsBytesAcrossASave) {
    std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, 16, 32, 0x02, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t k = 0; k < 16 * 16384; ++k) image.push_back(static_cast<uint8_t>(k >> 13));
    for (uint32_t k = 0; k < 32 * 8192; ++k) image.push_back(static_cast<uint8_t>(k >> 10));
    // The lines through the CPU's bus, as a game drives them.
    auto line = [&](uint32_t sda, uint32_t scl) { poke(0x800D, (sda ? 0x80u : 0u) | scl << 5); };
    auto sda = [&]() { return (peek(0x6000) >> 4) & 1; };
    auto start = [&]() { line(1, 0); line(1, 1); line(0, 1); line(0, 0); };
    auto stop = [&]() { line(0, 0); line(0, 1); line(1, 1); };
    auto send = [&](uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            line((byte >> bit) & 1, 0);
            line((byte >> bit) & 1, 1);
            line((byte >> bit) & 1, 0);
        }
        line(1, 0);
        line(1, 1);
        const bool acked = sda() == 0;
        line(1, 0);
        return acked;
    };
    auto receive = [&](bool more) {
        uint32_t value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            line(1, 0);
            line(1, 1);
            value = value << 1 | sda();
            line(1, 0);
        }
        line(more ? 0 : 1, 0);
        line(more ? 0 : 1, 1);
        line(more ? 0 : 1, 0);
        line(1, 0);
        return value;
    };

    const fs::path saveFile = scratch_ / "state" / "famicom" / "bandai.save";
    ASSERT_NE(nullptr, build());
    ASSERT_EQ(0, loadCartridge("bandai.nes", image)) << log();
    start();
    ASSERT_TRUE(send(0xA0));
    ASSERT_TRUE(send(0x40));
    for (uint8_t b : {0xDE, 0xAD, 0xBE, 0xEF}) ASSERT_TRUE(send(b));
    stop();
    takeDown();
    const std::vector<uint8_t> file = readBytes(saveFile);
    ASSERT_EQ(12u + 4u + 256u, file.size()) << "the save holds the EEPROM's 256 bytes";
    EXPECT_EQ(0xDE, file[16 + 0x40]);
    EXPECT_EQ(0xEF, file[16 + 0x43]);

    ASSERT_NE(nullptr, build());
    ASSERT_EQ(0, loadCartridge("bandai.nes", image)) << log();
    start();
    ASSERT_TRUE(send(0xA0));
    ASSERT_TRUE(send(0x41));
    start();
    ASSERT_TRUE(send(0xA1));
    EXPECT_EQ(0xADu, receive(true));
    EXPECT_EQ(0xBEu, receive(true));
    EXPECT_EQ(0xEFu, receive(false));
    stop();
}

// The picture-memory viewer on the demo cartridge: its window (the
// description's second) shows the nametables and the pattern tables as the
// machine's picture memory holds them, read through the console's memory
// view, in the palette the picture unit holds.
TEST_F(FamicomMachine, TheViewerShowsTheDemosPictureMemory) {
    const std::vector<uint8_t> demo = readBytes(fs::path(NUVOK_PROGRAM_FOLDER) / "resource" / "demo" / "famicom.nes");
    ASSERT_FALSE(demo.empty());
    ASSERT_NE(nullptr, build());
    ASSERT_EQ(0, loadCartridge("famicom.nes", demo)) << log();
    ASSERT_EQ(0, nk::resetMachine(machine_, 1));
    const std::vector<nk::test::HeadlessWindow*>& windows = nk::test::headlessWindows();
    ASSERT_GE(windows.size(), 2u);
    nk::test::HeadlessWindow* viewer = windows[1];
    ASSERT_NE(nullptr, viewer->events);
    viewer->window.shown = 1;
    viewer->events->onShow(viewer->events, 1);
    run(30 * 29781);
    EXPECT_EQ(644u, viewer->frameWidth);
    EXPECT_EQ(500u, viewer->frameHeight);

    NkConnectionPoint* ppuPoint = nk::findPoint(machine_, u"ppu");
    ASSERT_NE(nullptr, ppuPoint);
    const platform::Rp2c02* ppu = platform::rp2c02FromInstance(ppuPoint->instance);
    auto colour = [&](uint32_t e) {
        e &= 0x1F;
        if ((e & 0x13) == 0x10) e &= 0x0F;
        return static_cast<uint32_t>(ppu->palette[ppu->paletteRam[e] & 0x3F]);
    };
    NKMOD_MEMORYCTRL* memory = ppuMemory();
    auto byte = [&](uint32_t a) { return memory->readMemory(memory, a); };
    auto pixelOfTile = [&](uint32_t tileAddress, uint32_t x, uint32_t y) {
        const uint32_t low = byte(tileAddress + y), high = byte(tileAddress + y + 8);
        return ((low >> (7 - x)) & 1) | ((high >> (7 - x)) & 1) << 1;
    };
    // Both nametables the demo fills (vertical mirroring: 0x2000 and 0x2400
    // repeat at 0x2800 and 0x2C00), every fourth pixel.
    uint32_t compared = 0, bricks = 0;
    for (uint32_t n = 0; n < 4; ++n) {
        const uint32_t base = 0x2000 + 0x400 * n;
        for (uint32_t y = 0; y < 240; y += 3) {
            for (uint32_t x = 0; x < 256; x += 4) {
                const uint32_t tx = x / 8, ty = y / 8;
                const uint32_t tile = byte(base + ty * 32 + tx);
                const uint32_t attribute = (byte(base + 0x3C0 + (ty / 4) * 8 + tx / 4) >> (((ty & 2) << 1) | (tx & 2))) & 3;
                const uint32_t value = pixelOfTile(ppu->bgPatternBase + tile * 16, x & 7, y & 7);
                const uint32_t expected = value ? colour(attribute * 4 + value) : colour(0);
                const uint32_t at = viewer->pixel((n & 1) * 256 + x, 20 + (n >> 1) * 240 + y) & 0x7FFF;
                ASSERT_EQ(expected, at) << "nametable " << n << " at " << x << "," << y;
                ++compared;
                bricks += tile == 1;
            }
        }
    }
    EXPECT_GT(bricks, 1000u) << "the wall is in the nametables";
    // The pattern tables in colour group 0: the demo's brick, star and ball.
    for (uint32_t tile = 0; tile < 512; tile += 1) {
        for (uint32_t y = 0; y < 8; y += 2) {
            for (uint32_t x = 0; x < 8; x += 3) {
                const uint32_t expected = colour(pixelOfTile(tile * 16, x, y));
                ASSERT_EQ(expected, viewer->pixel(516 + (tile % 16) * 8 + x, 20 + (tile / 16) * 8 + y) & 0x7FFF)
                    << "tile " << tile;
            }
        }
    }
    // The balls' sprites in the strip: tile 3 in their own colour groups.
    for (uint32_t n = 0; n < 8; ++n) {
        const uint32_t group = 4 + (n & 3);
        const uint32_t value = pixelOfTile(3 * 16, 3, 4);
        EXPECT_EQ(colour(group * 4 + value), viewer->pixel(10 * n + 3, 4) & 0x7FFF) << "ball " << n;
    }
}

// The viewer reads without moving any board's latch or counter: the MMC2's
// latches (whose tiles 0xFD and 0xFE it reads) and the MMC3's counter of A12
// rises (which its reads of both tables would make) stay as they were.
TEST_F(FamicomMachine, TheViewerMovesNoLatchOrCounter) {
    ASSERT_NE(nullptr, build());
    const std::vector<nk::test::HeadlessWindow*>& windows = nk::test::headlessWindows();
    ASSERT_GE(windows.size(), 2u);
    nk::test::HeadlessWindow* viewer = windows[1];
    for (uint8_t mapper : {4, 9}) {
        SCOPED_TRACE(static_cast<int>(mapper));
        std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, 8, 16, static_cast<uint8_t>(mapper << 4), 0,
                                      0,   0,   0,   0,    0, 0,  0,                                0};
        for (uint32_t k = 0; k < 8 * 16384; ++k) image.push_back(static_cast<uint8_t>(k >> 13));
        for (uint32_t k = 0; k < 16 * 8192; ++k) image.push_back(static_cast<uint8_t>(k >> 10));
        ASSERT_EQ(0, loadCartridge("board.nes", image)) << log();
        ASSERT_EQ(0, nk::resetMachine(machine_, 1));
        if (mapper == 4) {
            // The counter interrupts at the second rise of A12.
            poke(0xC000, 1);
            poke(0xC001, 0);
            poke(0xE001, 0);
        } else {
            poke(0xB000, 5); // latch 0 at 0xFD: 4 KB bank 5
            poke(0xC000, 6); // at 0xFE: 4 KB bank 6
        }
        const uint32_t draws = viewer->drawCount;
        viewer->window.shown = 1;
        viewer->events->onShow(viewer->events, 1);
        for (uint32_t k = 0; k < 8; ++k) viewer->events->onLeftDown(viewer->events, 1, 1);
        EXPECT_GT(viewer->drawCount, draws) << "the viewer drew";
        if (mapper == 4) {
            EXPECT_EQ(1, console()->intLevel) << "no A12 rise counted";
        } else {
            EXPECT_EQ(20u, ppuMemory()->readMemory(ppuMemory(), 0x0000)) << "latch 0 still at 0xFD";
        }
        viewer->window.shown = 0;
    }
}

}  // namespace
