// The MSX demo cartridge's sound in the player under Wine: config/msx.ini
// with the module files and the ROM database of this build's program folder
// and C-BIOS (the Debian package cbios) in its BIOS slot. The cartridge
// opens through the player's file slot, as a dropped file does; once the
// BIOS has started it, its SCC plays a scale over the AY-3-8910's bass note
// through the mixer, and both come out of DirectSound: with the other chip's
// input of the mixer turned down, the blocks read back from the sound buffer
// hold one of the scale's notes, then the bass's 110 Hz.
//
// C-BIOS shows its logo for more than two seconds of machine time before it
// starts a cartridge, and the machine is silent until then: the test waits
// for the cartridge's own sign that its sound is set up, not for a time.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app.h"
#include "builder.h"
#include "clock_testing.h"
#include "fileslots.h"
#include "hostservices.h"
#include "loader.h"
#include "machine.h"
#include "nkmodwindow.h"
#include "playerwnd.h"
#include "sound.h"
#include "soundreadback_testing.h"
#include "sysdesc.h"
#include "testsupport/testing.h"
#include "testsupport_win32.h"
#include "text.h"

namespace nk {
namespace {

constexpr uint32_t kRate = 44100;
constexpr int32_t kLatencyMs = 200;
constexpr uint32_t kReadBlocks = 20; // 200 ms
// The demo counts its frames here (16 bits, in the RAM of slot 3, which
// starts zeroed) from the moment its sound is set up.
constexpr uint32_t kDemoFrames = 0xE007;

class MsxDemoPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = settings;
        const std::string bios = MSX_CBIOS_DIR_FOR_TEST "/cbios_main_msx1.rom";
        if (GetFileAttributesA(bios.c_str()) == INVALID_FILE_ATTRIBUTES) {
            GTEST_SKIP() << "no C-BIOS at " << bios << " (the Debian package cbios)";
        }
        test::startFramework();
        if (displayModeCount == 0) {
            ASSERT_EQ(S_OK, enumDisplayModes());
        }
        settings.frequency = kRate;
        settings.latency = kLatencyMs;
        settings.volume = 100;
        settings.guid = Guid{};
        settings.mag = 1;
        settings.scale = 2;
        settings.draw_mode = 0;
        settings.screenMode = static_cast<int32_t>(desktopModeIndex);
        ASSERT_GE(enumerateSoundDevices(), 0);
        ASSERT_GE(soundDeviceCount, 1u) << "no DirectSound device";

        hostResetForTests();
        const std::u16string folder = test::u16(NUVOK_PROGRAM_DIR_FOR_TEST "/");
        setProgramFolderForTests(folder.c_str());
        ASSERT_EQ(0, buildHostServices());
        ASSERT_EQ(0, registerWindowKind());
        ASSERT_EQ(0, listConfigurations(&systems_));
        for (ConfigEntry* entry = systems_.first; entry; entry = entry->next) {
            if (textCompare(entry->system->shortName, u"msx") == 0) system_ = entry->system;
        }
        ASSERT_NE(system_, nullptr) << "config/msx.ini is not listed";
        const std::u16string biosPath = test::u16(bios);
        ASSERT_LT(biosPath.size(), static_cast<size_t>(NKMOD_PATH_UNITS));
        std::copy(biosPath.c_str(), biosPath.c_str() + biosPath.size() + 1, system_->fileSlots[0].path);
        loadMachineStrings(&strings_, nullptr, system_);
        logPrintf(nullptr);
        machine_ = buildMachine(&strings_, system_);
        ASSERT_NE(machine_, nullptr) << "the MSX does not build";
        machine_->statePath[0] = 0;
        machine_->sync = 0;
        entry_ = SystemEntry{};
        entry_.system = system_;
        currentSystem = &entry_;
        setCurrentMachine(machine_);

        // The player as WinMain makes it: its creation attaches the screen,
        // opens the sound output and hands the sound format round.
        player_ = new CPlayerWnd();
        ASSERT_EQ(S_OK, player_->createFrameworkWindow(0, nullptr, L"nuvok", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                                       CW_USEDEFAULT, 320, 240, nullptr, nullptr));
        ShowWindow(player_->hwnd, SW_SHOW);
        UpdateWindow(player_->hwnd);
        ASSERT_EQ(firstScreenWindow(), player_->screen);
        ASSERT_NE(waveSource, nullptr) << "the screen has no sound source";

        NkConnectionPoint* bus = findPoint(machine_, u"msx.addressbus");
        NkConnectionPoint* slots = findPoint(machine_, u"msx.slot.select");
        ASSERT_TRUE(bus && bus->iface && slots && slots->iface);
        memory_ = static_cast<NKMOD_ADDRESSBUS*>(bus->iface);
        slotSelect_ = static_cast<NKMOD_ADDRESSBUS*>(slots->iface);
    }

    void TearDown() override {
        closeSoundOutput();
        if (player_) {
            if (player_->hwnd) DestroyWindow(player_->hwnd);
            delete player_;
        }
        if (machine_) releaseProgram(machine_, nullptr);
        loadedFile = nullptr;
        clearReopenEntry();
        setCurrentMachine(nullptr);
        currentSystem = nullptr;
        if (machine_) destroyMachine(machine_);
        freeMachineStrings(&strings_);
        freeConfigurations(&systems_);
        hostResetForTests();
        loaderResetForTests();
        setProgramFolderForTests(nullptr);
        settings = saved_;
    }

    // The mixer's level of input (1-8) in percent.
    void setLevel(uint32_t input, uint32_t percent) {
        const std::u16string name = u"mixer.ch" + std::u16string(1, static_cast<char16_t>(u'0' + input)) + u".level";
        NkConnectionPoint* level = findPoint(machine_, name.c_str());
        ASSERT_NE(level, nullptr);
        ASSERT_EQ(0, level->instance->control(level->instance, level->value, percent, nullptr));
    }

    // 0 until the RAM (slot 3) shows at 0xE000 and the demo counts there.
    uint32_t demoFrames() const {
        if ((slotSelect_->read(slotSelect_, 0) >> 6 & 3) != 3) return 0;
        return memory_->read(memory_, kDemoFrames) | memory_->read(memory_, kDemoFrames + 1) << 8;
    }

    Settings saved_{};
    EntryList<ConfigEntry> systems_{};
    NkSystem* system_ = nullptr;
    NKMOD_LANGTABLE strings_{};
    NKMOD_MACHINE* machine_ = nullptr;
    SystemEntry entry_{};
    CPlayerWnd* player_ = nullptr;
    NKMOD_ADDRESSBUS* memory_ = nullptr;
    NKMOD_ADDRESSBUS* slotSelect_ = nullptr;
};

TEST_F(MsxDemoPlayer, PlaysTheSccScaleOverThePsgBass) {
    const std::u16string cartridge = test::u16(NUVOK_PROGRAM_DIR_FOR_TEST "/resource/demo/msxdemo.rom");
    ASSERT_EQ(S_OK, openFileByExtension(cartridge.c_str()));
    ASSERT_TRUE(programOpen);

    // Until the BIOS starts the cartridge the machine is silent; the wait is
    // bounded by 20 s of machine time.
    NKMOD_CLOCKGEN* clock = machine_->clock;
    uint32_t tenths = 0;
    for (; tenths < 200 && demoFrames() == 0; ++tenths) ASSERT_EQ(test::runClockFor(clock, clock->frequency / 10), -2);
    ASSERT_NE(demoFrames(), 0u) << "the BIOS did not start the demo cartridge within 20 s";
    std::printf("the demo cartridge ran after %u.%u s\n", tenths / 10, tenths % 10);

    // Each chip alone, the other's input of the mixer turned down: first
    // the SCC (input 2; cartridge slot 2's SCC on input 3 stays silent),
    // then the PSG (input 1).
    const double quietHz[2] = {200.0, 440.0}; // neither plays these, nor their overtones
    auto quiet = [&](const std::vector<int16_t>& s) {
        return std::max(test::tonePower(s, kRate, quietHz[0]), test::tonePower(s, kRate, quietHz[1]));
    };
    setLevel(1, 0);
    const std::vector<int16_t> scc = test::readBlocksAsWritten(clock, kReadBlocks);
    ASSERT_EQ(scc.size(), kReadBlocks * kRate / 100);
    const auto sccRange = std::minmax_element(scc.begin(), scc.end());
    EXPECT_GT(*sccRange.second - *sccRange.first, 3000)
        << "the SCC is silent (a cartridge that does not get its mapper from the ROM database never reaches it)";
    // The scale: C5 to C6 as the SCC plays them, clock / (32 x (period + 1)).
    const int periods[8] = {213, 190, 169, 159, 142, 126, 112, 106};
    double note = 0.0;
    for (int p : periods) note = std::max(note, test::tonePower(scc, kRate, 3579545.0 / (32.0 * (p + 1))));
    EXPECT_GT(note, 20.0 * quiet(scc)) << "the SCC's note";

    setLevel(1, 100);
    setLevel(2, 0);
    const std::vector<int16_t> psg = test::readBlocksAsWritten(clock, kReadBlocks);
    ASSERT_EQ(psg.size(), kReadBlocks * kRate / 100);
    const auto psgRange = std::minmax_element(psg.begin(), psg.end());
    EXPECT_GT(*psgRange.second - *psgRange.first, 1000) << "the PSG is silent";
    EXPECT_GT(test::tonePower(psg, kRate, 1789773.0 / (16.0 * 1017)), 20.0 * quiet(psg)) << "the PSG's bass";
}

}  // namespace
}  // namespace nk
