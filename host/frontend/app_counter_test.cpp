// The system nuvok ships, run as the program runs it: built from the
// program folder's config/counter.ini with the real module files and the
// "window" kind, then run on the machine thread. Its Z80 program must count
// on the seven-segment digits, and the picture must follow.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "builder.h"
#include "containers.h"
#include "hostservices.h"
#include "loader.h"
#include "machinethread.h"
#include "nkmodwindow.h"
#include "sysdesc.h"
#include "testsupport/testing.h"
#include "text.h"

namespace nk {
namespace {

using test::u16;

class CounterSystem : public ::testing::Test {
protected:
    void SetUp() override {
        const std::u16string folder = u16(NUVOK_PROGRAM_DIR_FOR_TEST "/");
        setProgramFolderForTests(folder.c_str());
        ASSERT_EQ(buildHostServices(), 0);
        ASSERT_EQ(registerWindowKind(), 0);
        ASSERT_EQ(listConfigurations(&systems_), 0);
        for (ConfigEntry* entry = systems_.first; entry; entry = entry->next) {
            if (textCompare(entry->system->shortName, u"counter") == 0) system_ = entry->system;
        }
        ASSERT_NE(system_, nullptr) << "config/counter.ini is not listed";
        loadMachineStrings(&strings_, nullptr, system_);
    }

    void TearDown() override {
        if (threadStarted_) stopMachineThread();
        setCurrentMachine(nullptr);
        if (machine_) destroyMachine(machine_);
        freeMachineStrings(&strings_);
        freeConfigurations(&systems_);
        hostResetForTests();
        loaderResetForTests();
        setProgramFolderForTests(nullptr);
    }

    // Pumps this thread's messages (the machine thread may post) for a while.
    static void pumpFor(int milliseconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            int32_t quit = 0;
            if (pumpUiMessage(&quit) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    uint32_t count() {
        NKMOD_REGISTERCTRL* registers = machine_->registerViews[0];
        const NKMOD_REGINFO* rows = nullptr;
        const uint32_t rowCount = registers->getRegisterList(registers, &rows);
        for (uint32_t row = 0; row < rowCount; ++row) {
            if (textCompare(rows[row].name, u"DE") == 0) {
                uint32_t value = 0;
                registers->getRegister(registers, row, &value);
                return value;
            }
        }
        ADD_FAILURE() << "the Z80 has no DE register";
        return 0;
    }

    std::vector<uint8_t> picture() {
        const CNkmodWindow* screen = firstScreenWindow();
        return std::vector<uint8_t>(screen->frame, screen->frame + screen->frameBytes());
    }

    EntryList<ConfigEntry> systems_;
    NkSystem* system_ = nullptr;
    NKMOD_LANGTABLE strings_{};
    NKMOD_MACHINE* machine_ = nullptr;
    bool threadStarted_ = false;
};

TEST_F(CounterSystem, CountsOnTheDigitsInRealTime) {
    machine_ = buildMachine(&strings_, system_);
    ASSERT_NE(machine_, nullptr) << "the counter system does not build";
    EXPECT_EQ(machine_->autorun, 1);
    ASSERT_EQ(machine_->registerViewCount, 1u);
    const CNkmodWindow* screen = firstScreenWindow();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->screenWidth, 512u);
    EXPECT_EQ(screen->screenHeight, 160u);
    EXPECT_EQ(screen->frameWidth, 128u); // four digits of 32 x 40
    EXPECT_EQ(screen->frameHeight, 40u);
    EXPECT_EQ(count(), 0u);
    const std::vector<uint8_t> blank = picture();

    machine_->sync = 1;
    setCurrentMachine(machine_);
    ASSERT_EQ(startMachineThread(), 0);
    threadStarted_ = true;
    resumeMachine();
    pumpFor(700);
    ASSERT_TRUE(pauseMachine());
    const uint32_t early = count();
    const std::vector<uint8_t> first = picture();
    resumeMachine();
    pumpFor(700);
    ASSERT_TRUE(pauseMachine());
    const uint32_t later = count();
    const std::vector<uint8_t> second = picture();

    // Ten steps a second, in decimal: 0x0007 is seven tenths in.
    EXPECT_GE(early, 0x0003u);
    EXPECT_LE(early, 0x0009u);
    EXPECT_GT(later, early);
    EXPECT_LE(later, 0x0020u);
    for (uint32_t value : {early, later}) {
        for (int shift = 0; shift < 16; shift += 4) EXPECT_LE((value >> shift) & 0xF, 9u) << std::hex << value;
    }
    EXPECT_NE(first, blank);
    EXPECT_NE(second, first);
}

}  // namespace
}  // namespace nk
