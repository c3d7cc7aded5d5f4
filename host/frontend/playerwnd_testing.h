// Helpers of the tests that show a machine in the player window: the player
// created as the program creates it, over a machine built from a description
// text as the loaded system.
#pragma once

#ifdef _WIN32

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app.h"
#include "machinethread.h"
#include "playerwnd.h"
#include "testsupport/machine_fixture.h"

namespace nk::test {

// Host is the fixture that builds the machines (build(TestSystem&)), such as
// WindowKindHost or ReaderHost. SetUp and TearDown stay with the test's
// fixture: its TearDown destroys the player and stops the machine thread if
// a test started it (threadStarted_).
template <class Host>
class PlayerFixture : public Host {
protected:
    // Builds the machine of description and makes it the loaded system.
    void loadDescription(const std::string& description) {
        system_ = std::make_unique<TestSystem>(description);
        machine_ = this->build(*system_);
        ASSERT_NE(nullptr, machine_);
        entry_ = SystemEntry{};
        entry_.system = system_->get();
        currentSystem = &entry_;
        setCurrentMachine(machine_);
    }

    // Creates the player as WinMain does (the creation handler sizes it) and
    // brings it to the front.
    void createPlayer() {
        player_ = new CPlayerWnd();
        ASSERT_EQ(S_OK, player_->createFrameworkWindow(0, nullptr, L"nuvok", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                                       CW_USEDEFAULT, 32, 240, nullptr, nullptr));
        ShowWindow(player_->hwnd, SW_SHOW);
        UpdateWindow(player_->hwnd);
        SetForegroundWindow(player_->hwnd);
    }

    void destroyPlayer() {
        if (!player_) return;
        if (player_->hwnd) DestroyWindow(player_->hwnd);
        delete player_;
        player_ = nullptr;
    }

    std::unique_ptr<TestSystem> system_;
    NKMOD_MACHINE* machine_ = nullptr;
    SystemEntry entry_{};
    CPlayerWnd* player_ = nullptr;
    bool threadStarted_ = false;
};

}  // namespace nk::test

#endif  // _WIN32
