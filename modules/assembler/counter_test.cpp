// The counter system as it ships (config/counter.ini of this build's program
// folder, the real cpu and assembler module files, the headless "window"
// kind): its ROM, assembled by the project's assembler at build time, counts;
// the demo's source opened through the system's assembler file slot runs the
// same way and gives the machine source lines and symbols for the debugger;
// a source that does not assemble leaves the program as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "builder.h"
#include "hostservices.h"
#include "loader.h"
#include "program.h"
#include "sysdesc.h"
#include "testsupport/headless_window.h"
#include "testsupport/machine_fixture.h"
#include "testsupport/testing.h"
#include "text.h"

namespace {

using nk::test::u16;

class CounterSystem : public ::testing::Test {
protected:
    void SetUp() override {
        nk::setProgramFolderForTests(u16(COUNTER_PROGRAM_DIR "/").c_str());
        ASSERT_EQ(nk::buildHostServices(), 0);
        ASSERT_EQ(nk::registerModuleFile(nk::hostServices(), nk::kindRegistry(), nullptr,
                                         nk::test::headlessWindowModuleInfo),
                  0);
        ASSERT_EQ(nk::listConfigurations(&systems_), 0);
        NkSystem* system = nullptr;
        for (nk::ConfigEntry* entry = systems_.first; entry; entry = entry->next) {
            if (nk::textCompare(entry->system->shortName, u"counter") == 0) system = entry->system;
        }
        ASSERT_NE(system, nullptr) << "config/counter.ini is not listed";
        machine_ = nk::buildMachine(strings_.get(), system);
        if (!machine_) {
            for (const std::string& line : nk::test::logTexts()) ADD_FAILURE() << line;
        }
        ASSERT_NE(machine_, nullptr) << "the counter system does not build";
        machine_->statePath[0] = 0;
        slot_.reader = nk::findPoint(machine_, u"source.asm");
        slot_.target = nk::findPoint(machine_, u"rom.download");
        slot_.maxSize = 0x1000;
        slot_.filter = u"asm";
        slot_.flags = NKFILESEL_OPEN | NKFILESEL_LOADER;
        ASSERT_NE(slot_.reader, nullptr);
        ASSERT_NE(slot_.target, nullptr);
    }

    void TearDown() override {
        if (machine_) nk::destroyMachine(machine_);
        nk::freeConfigurations(&systems_);
        nk::hostResetForTests();
        nk::loaderResetForTests();
        nk::setProgramFolderForTests(nullptr);
    }

    // Runs the machine for the given clock ticks (from its reset).
    void run(uint32_t ticks) {
        NKMOD_CLOCKGEN* clock = machine_->clock;
        struct Stopper {
            NKMOD_EVENT event;
            NKMOD_CLOCKGEN* clock;
        } stopper{};
        stopper.clock = clock;
        stopper.event.priority = 32000;
        stopper.event.callback = [](NKMOD_EVENT* event) -> uint32_t {
            NKMOD_CLOCKGEN* c = reinterpret_cast<Stopper*>(event)->clock;
            c->stop(c, NKSTOP_PAUSE);
            return 0;
        };
        clock->schedule(clock, &stopper.event, ticks);
        ASSERT_EQ(clock->run(clock), NKSTOP_PAUSE);
    }

    // The count the program keeps in DE.
    uint32_t count() {
        NKMOD_REGISTERCTRL* registers = machine_->registerViews[0];
        const NKMOD_REGINFO* rows = nullptr;
        const uint32_t rowCount = registers->getRegisterList(registers, &rows);
        for (uint32_t row = 0; row < rowCount; ++row) {
            if (nk::textCompare(rows[row].name, u"DE") == 0) {
                uint32_t value = 0;
                registers->getRegister(registers, row, &value);
                return value;
            }
        }
        ADD_FAILURE() << "the Z80 has no DE register";
        return 0;
    }

    // Half a second of machine time: five steps of the count.
    void expectCounting() {
        const uint32_t before = count();
        run(machine_->clock->frequency / 2);
        const uint32_t after = count();
        EXPECT_GE(after, before + 4) << std::hex << before << " -> " << after;
        EXPECT_LE(after, before + 6) << std::hex << before << " -> " << after;
    }

    nk::EntryList<nk::ConfigEntry> systems_;
    nk::test::TestStrings strings_;
    NKMOD_MACHINE* machine_ = nullptr;
    NKMOD_FILESELINFO slot_{};
};

TEST_F(CounterSystem, TheShippedRomCounts) {
    expectCounting();
    EXPECT_EQ(nullptr, machine_->debugInfo->findLine(machine_->debugInfo, 0)) << "a ROM file has no source lines";
}

TEST_F(CounterSystem, TheOpenedSourceRunsWithItsLinesAndSymbols) {
    ASSERT_EQ(0, nk::loadIntoMachine(machine_, u"resource/demo/counter.asm", &slot_));
    ASSERT_EQ(0, nk::resetMachine(machine_, 1));
    NKMOD_DEBUGINFO* info = machine_->debugInfo;
    const NKMOD_SRCLINE* start = info->findLine(info, 0);
    ASSERT_NE(nullptr, start);
    EXPECT_NE(std::string::npos, nk::test::narrow(start->file->path).find("counter.asm"));
    // The line of "start: di" in the source.
    std::ifstream source(COUNTER_PROGRAM_DIR "/resource/demo/counter.asm");
    std::string line;
    int number = 0;
    int startLine = 0;
    while (std::getline(source, line)) {
        ++number;
        if (line.rfind("start:", 0) == 0) startLine = number;
    }
    EXPECT_EQ(startLine, start->line);
    EXPECT_NE(nullptr, info->findScope(info, 0x0FFF));
    EXPECT_EQ(nullptr, info->findScope(info, 0x1000));
    expectCounting();

    // A source that does not assemble: the ROM, the debug information and
    // the program stay.
    const std::string broken = std::string(NUVOK_TEST_TMP) + "/broken.asm";
    {
        std::ofstream out(broken, std::ios::binary);
        out << " .Z80\n LD A,\n";
    }
    EXPECT_EQ(NKRESULT_FAILED, nk::loadIntoMachine(machine_, u16(broken).c_str(), &slot_));
    EXPECT_EQ(info, machine_->debugInfo);
    EXPECT_EQ(start, info->findLine(info, 0));
    EXPECT_EQ(std::u16string(u"resource/demo/counter.asm"), std::u16string(machine_->programPath));
    expectCounting();
}

} // namespace
