// The MSX demo cartridge's sound in the player under Wine: config/msx.ini
// with the module files of this build and C-BIOS (the Debian package cbios)
// runs the demo cartridge, whose SCC plays a scale over the AY-3-8910's bass
// note; both come out of DirectSound through the mixer. The blocks read back
// from the sound buffer hold the bass's 110 Hz and one of the scale's notes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app.h"
#include "builder.h"
#include "clock_testing.h"
#include "hostservices.h"
#include "loader.h"
#include "machinethread.h"
#include "nkmodwindow.h"
#include "playerwnd.h"
#include "sound.h"
#include "sysdesc.h"
#include "testsupport/testing.h"
#include "testsupport_win32.h"
#include "text.h"

namespace nk {
namespace {

constexpr uint32_t kRate = 44100;
constexpr int32_t kLatencyMs = 200;
constexpr uint32_t kReadFrames = kRate / 5; // 200 ms

// The power of one frequency in the samples (the Goertzel filter).
double power(const std::vector<int16_t>& samples, double hz) {
    const double w = 2.0 * 3.14159265358979 * hz / kRate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (int16_t x : samples) {
        const double s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / samples.size();
}

class MsxDemoPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        test::startFramework();
        if (displayModeCount == 0) {
            ASSERT_EQ(S_OK, enumDisplayModes());
        }
        saved_ = settings;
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
        const std::u16string bios = test::u16(MSX_CBIOS_DIR_FOR_TEST "/cbios_main_msx1.rom");
        ASSERT_LT(bios.size(), static_cast<size_t>(NKMOD_PATH_UNITS));
        std::copy(bios.c_str(), bios.c_str() + bios.size() + 1, system_->fileSlots[0].path);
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

        player_ = new CPlayerWnd();
        ASSERT_EQ(S_OK, player_->createFrameworkWindow(0, nullptr, L"nuvok", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                                       CW_USEDEFAULT, 320, 240, nullptr, nullptr));
        ShowWindow(player_->hwnd, SW_SHOW);
        UpdateWindow(player_->hwnd);

        // The demo cartridge into slot 1, as the slot's file would bring it.
        std::ifstream file(NUVOK_PROGRAM_DIR_FOR_TEST "/resource/demo/msxdemo.rom", std::ios::binary);
        image_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        ASSERT_EQ(image_.size(), 32768u);
        NkConnectionPoint* msx = findPoint(machine_, u"msx");
        ASSERT_NE(msx, nullptr);
        NKMOD_PROGRAM program{};
        program.flags = NKPROGRAM_LOADED;
        program.version = 1;
        program.path = u"msxdemo.rom";
        program.data = image_.data();
        program.size = static_cast<uint32_t>(image_.size());
        ASSERT_EQ(0, msx->instance->control(msx->instance, NKCTRL_DOWNLOAD, 0, &program));
        ASSERT_EQ(0, resetMachine(machine_, 1));
    }

    void TearDown() override {
        closeSoundOutput();
        if (player_) {
            if (player_->hwnd) DestroyWindow(player_->hwnd);
            delete player_;
        }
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

    // Opens the output afresh, runs 200 ms of the machine at full speed and
    // reads the blocks back from where the first went; empty when the play
    // cursor reached them first (a very slow machine).
    std::vector<int16_t> playAndReadBack() {
        closeSoundOutput();
        EXPECT_EQ(S_OK, openSoundOutput());
        const SoundLayout& layout = soundOutput.blockWriter().layout();
        test::runClockFor(machine_->clock, machine_->clock->frequency / 5 + 100);
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0;
        DWORD secondBytes = 0;
        std::vector<int16_t> out;
        if (soundOutput.buffer->Lock(layout.latencyBytes, kReadFrames * 4, &first, &firstBytes, &second,
                                     &secondBytes, 0) != DS_OK) {
            ADD_FAILURE() << "the buffer cannot be locked";
            return out;
        }
        const auto* a = static_cast<const int16_t*>(first);
        const auto* b = static_cast<const int16_t*>(second);
        for (DWORD i = 0; i < firstBytes / 2; i += 2) out.push_back(a[i]);
        for (DWORD i = 0; b && i < secondBytes / 2; i += 2) out.push_back(b[i]);
        soundOutput.buffer->Unlock(first, firstBytes, second, secondBytes);
        uint32_t cursor = 0;
        soundOutput.playCursor(&cursor);
        if (cursor >= layout.latencyBytes && cursor < layout.latencyBytes + kReadFrames * 4) out.clear();
        return out;
    }

    Settings saved_{};
    EntryList<ConfigEntry> systems_{};
    NkSystem* system_ = nullptr;
    NKMOD_LANGTABLE strings_{};
    NKMOD_MACHINE* machine_ = nullptr;
    SystemEntry entry_{};
    CPlayerWnd* player_ = nullptr;
    std::vector<uint8_t> image_;
};

TEST_F(MsxDemoPlayer, PlaysTheSccScaleOverThePsgBass) {
    // C-BIOS starts the cartridge within the first two seconds.
    test::runClockFor(machine_->clock, machine_->clock->frequency * 2);
    std::vector<int16_t> samples;
    for (int attempt = 0; attempt < 10 && samples.empty(); ++attempt) samples = playAndReadBack();
    ASSERT_EQ(samples.size(), kReadFrames);
    const auto range = std::minmax_element(samples.begin(), samples.end());
    EXPECT_GT(*range.second - *range.first, 3000) << "sound";
    // The scale: C5 to C6 as the SCC plays them, clock / (32 x (period + 1)).
    const int periods[8] = {213, 190, 169, 159, 142, 126, 112, 106};
    double note = 0.0;
    for (int p : periods) note = std::max(note, power(samples, 3579545.0 / (32.0 * (p + 1))));
    const double bass = power(samples, 1789773.0 / (16.0 * 1017));
    // Frequencies none of them plays, nor their overtones.
    const double quiet = std::max(power(samples, 200.0), power(samples, 440.0));
    EXPECT_GT(note, 20.0 * quiet) << "the SCC's note";
    EXPECT_GT(bass, 20.0 * quiet) << "the PSG's bass";
}

}  // namespace
}  // namespace nk
