// A shipped system in the player as WinMain makes it, for the Wine tests that
// watch and hear a whole machine: the program folder of this build, the sound
// output at 44,100 Hz with the test's latency, the player window created and
// shown. Windows only (included by *_win32_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "app.h"
#include "builder.h"
#include "fileslots.h"
#include "hostservices.h"
#include "loader.h"
#include "nkmodwindow.h"
#include "playerwnd.h"
#include "sound.h"
#include "sysdesc.h"
#include "testsupport/testing.h"
#include "testsupport_win32.h"
#include "text.h"

namespace nk::test {

// The sound output's rate in these tests.
constexpr uint32_t kPlayerRate = 44100;

class PlayerSystemTest : public ::testing::Test {
protected:

    // Builds config/<name>.ini, with firstSlot in its first file slot when
    // one is given, and creates the player at width x 240. The caller checks
    // HasFatalFailure().
    void startPlayer(const char16_t* name, int32_t latencyMs, int width, const std::u16string& firstSlot = {}) {
        saved_ = settings;
        settingsSaved_ = true;
        startFramework();
        if (displayModeCount == 0) {
            ASSERT_EQ(S_OK, enumDisplayModes());
        }
        settings.frequency = kPlayerRate;
        settings.latency = latencyMs;
        settings.volume = 100;
        settings.guid = Guid{};
        settings.mag = 1;
        settings.scale = 2; // 100 %
        settings.draw_mode = 0;
        settings.screenMode = static_cast<int32_t>(desktopModeIndex);
        ASSERT_GE(enumerateSoundDevices(), 0);
        ASSERT_GE(soundDeviceCount, 1u) << "no DirectSound device";

        hostResetForTests();
        const std::u16string folder = u16(NUVOK_PROGRAM_DIR_FOR_TEST "/");
        setProgramFolderForTests(folder.c_str());
        ASSERT_EQ(0, buildHostServices());
        ASSERT_EQ(0, registerWindowKind());
        ASSERT_EQ(0, listConfigurations(&systems_));
        for (ConfigEntry* entry = systems_.first; entry; entry = entry->next) {
            if (textCompare(entry->system->shortName, name) == 0) system_ = entry->system;
        }
        ASSERT_NE(system_, nullptr) << "config/" << narrow(name) << ".ini is not listed";
        if (!firstSlot.empty()) {
            ASSERT_LT(firstSlot.size(), static_cast<size_t>(NKMOD_PATH_UNITS));
            std::copy(firstSlot.c_str(), firstSlot.c_str() + firstSlot.size() + 1, system_->fileSlots[0].path);
        }
        loadMachineStrings(&strings_, nullptr, system_);
        logPrintf(nullptr);
        machine_ = buildMachine(&strings_, system_);
        ASSERT_NE(machine_, nullptr) << narrow(name) << " does not build";
        machine_->statePath[0] = 0;
        machine_->sync = 0;
        entry_ = SystemEntry{};
        entry_.system = system_;
        currentSystem = &entry_;
        setCurrentMachine(machine_);

        // Its creation attaches the screen, opens the sound output and hands
        // the sound format round.
        player_ = new CPlayerWnd();
        ASSERT_EQ(S_OK, player_->createFrameworkWindow(0, nullptr, L"nuvok", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                                       CW_USEDEFAULT, width, 240, nullptr, nullptr));
        ShowWindow(player_->hwnd, SW_SHOW);
        UpdateWindow(player_->hwnd);
        ASSERT_EQ(firstScreenWindow(), player_->screen);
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
        if (settingsSaved_) settings = saved_;
    }

    Settings saved_{};
    bool settingsSaved_ = false;
    EntryList<ConfigEntry> systems_{};
    NkSystem* system_ = nullptr;
    NKMOD_LANGTABLE strings_{};
    NKMOD_MACHINE* machine_ = nullptr;
    SystemEntry entry_{};
    CPlayerWnd* player_ = nullptr;
};

}  // namespace nk::test
