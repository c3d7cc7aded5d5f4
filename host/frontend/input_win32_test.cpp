// The input devices under Wine and Xvfb: the device list, a key pressed with
// SendInput reaching the input bitmap and the wired "input.b" pin through
// DirectInput, XInput slots that are not connected, and the capture mode
// posted to the screen's window.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app.h"
#include "clock_testing.h"
#include "input.h"
#include "machinethread.h"
#include "messages.h"
#include "nkmodwindow_testing.h"
#include "testsupport_win32.h"

namespace nk {
namespace {

// Keys that no window of another test program reacts to, should one of
// them have the focus while these are pressed.
constexpr uint16_t kKeyF13 = 0x64;
constexpr uint16_t kKeyF14 = 0x65;

struct PinProbe {
    NKMOD_PININPUT cell{};
    std::vector<int32_t> levels;
};
void probeHandler(NKMOD_PININPUT* cell, int32_t value) { reinterpret_cast<PinProbe*>(cell)->levels.push_back(value); }

void sendKey(uint16_t scanCode, WORD virtualKey, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = scanCode;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

class InputDevices : public test::WindowKindHost {
protected:
    // Listing the devices takes Wine a while: once for all the tests.
    static void SetUpTestSuite() { listed_ = createInputDeviceList(); }
    static void TearDownTestSuite() { releaseInputDevices(); }

    void SetUp() override {
        test::startFramework();
        WindowKindHost::SetUp();
        ASSERT_EQ(listed_, S_OK);
        window_ = CreateWindowExW(0, L"STATIC", L"input", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        test::pumpPending();
    }

    void TearDown() override {
        closeInputDevices();
        if (CNkmodWindow* first = firstScreenWindow()) first->windowHandle = nullptr;
        setCurrentMachine(nullptr);
        currentSystem = nullptr;
        keyboardCaptured = 0;
        if (window_) DestroyWindow(window_);
        test::pumpPending();
        system_.reset();
        WindowKindHost::TearDown();
    }

    // A machine of a clock and a screen whose keys are the given
    // assignments (device list index, code; -1 for no device).
    void loadMachine(const std::vector<std::pair<int32_t, uint16_t>>& keys) {
        system_ = std::make_unique<test::TestSystem>("[module]\nclk = clockgen(500000)\n"
                                                     "w = window(\"Screen\", 0, 0, 160, 120, 1)\n"
                                                     "[setup]\nnuvok = clockgen(clk.clk)\n");
        machine_ = build(*system_);
        ASSERT_NE(machine_, nullptr);
        machine_->sync = 0;
        CNkmodWindow* first = firstScreenWindow();
        ASSERT_NE(first, nullptr);
        first->windowHandle = window_;
        keys_.assign(keys.size(), SystemKey{});
        keyMap_.assign(keys.size(), KeyMapEntry{});
        for (size_t i = 0; i < keys.size(); ++i) {
            keys_[i].defaultCode = keys[i].second;
            keys_[i].assignedCode = keys[i].second;
            keyMap_[i].key = &keys_[i];
            if (keys[i].first >= 0) keyMap_[i].device = inputDevices[keys[i].first].guid;
        }
        entry_ = SystemEntry{};
        entry_.system = system_->get();
        entry_.keyMap = keyMap_.data();
        entry_.keyCount = static_cast<uint32_t>(keys.size());
        currentSystem = &entry_;
        setCurrentMachine(machine_);
        // The wiring of "input.b0" and "input.b1".
        for (uint32_t n = 0; n < 2; ++n) {
            probes_[n].cell.handler = probeHandler;
            ASSERT_EQ(first->instance.control(&first->instance, NKCTRL_SETPIN | n, 0, &probes_[n].cell), 0);
        }
    }

    // Runs the machine on this thread for frames of 10 ms (machine time).
    void runFrames(uint32_t frames) {
        NKMOD_CLOCKGEN* clock = machine_->clock;
        EXPECT_EQ(test::runClockFor(clock, clock->ticksPerFrame * frames + 1), -2);
    }

    // Runs frames until the bitmap's word 0 is word, or gives up after 2 s.
    bool runUntilBits(uint32_t word) {
        return test::pumpUntil(
            [&] {
                runFrames(2);
                return inputObject.bits[0] == word;
            },
            2000);
    }

    static int32_t firstOfType(uint32_t type) {
        for (uint32_t i = 0; i < inputDeviceCount; ++i) {
            if (inputDevices[i].type == type) return static_cast<int32_t>(i);
        }
        return -1;
    }

    static HRESULT listed_;
    HWND window_ = nullptr;
    std::unique_ptr<test::TestSystem> system_;
    NKMOD_MACHINE* machine_ = nullptr;
    std::vector<SystemKey> keys_;
    std::vector<KeyMapEntry> keyMap_;
    SystemEntry entry_{};
    PinProbe probes_[2];
};

HRESULT InputDevices::listed_ = E_FAIL;

TEST_F(InputDevices, TheListHasKeyboardsThenTheFourXInputSlots) {
    ASSERT_GE(inputDeviceCount, 5u);
    uint32_t i = 0;
    for (; i < inputDeviceCount && inputDevices[i].type == kInputKeyboard; ++i) {
        EXPECT_EQ(inputDevices[i].index, i);
        EXPECT_EQ(inputDevices[i].codeCount, 256u);
        EXPECT_NE(inputDevices[i].name[0], 0);
    }
    ASSERT_GE(i, 1u) << "no keyboard";
    for (uint32_t slot = 0; slot < kXInputSlots; ++slot, ++i) {
        const InputDeviceEntry& e = inputDevices[i];
        EXPECT_EQ(e.type, kInputXInput);
        EXPECT_EQ(e.index, slot);
        EXPECT_EQ(e.codeCount, 16u);
        EXPECT_TRUE(guidEqual(e.guid, xinputSlotGuid(slot)));
        EXPECT_EQ(std::u16string(e.name), u"XInput:" + std::u16string(1, static_cast<char16_t>(u'0' + slot)));
    }
    for (; i < inputDeviceCount; ++i) EXPECT_EQ(inputDevices[i].type, kInputJoystick);
}

TEST_F(InputDevices, AKeyPressReachesTheBitmapAndTheWiredPin) {
    const int32_t keyboard = firstOfType(kInputKeyboard);
    const int32_t pad = firstOfType(kInputXInput);
    ASSERT_GE(keyboard, 0);
    // Slot 0: F13; slot 1: the first pad's A button (never connected under
    // Wine); slot 2: F14 on no device.
    loadMachine({{keyboard, kKeyF13}, {pad, 0}, {-1, kKeyF14}});
    ASSERT_EQ(openInputDevices(), S_OK);
    EXPECT_EQ(inputObject.poll, &inputPoll);

    runFrames(3);
    EXPECT_EQ(inputObject.bits[0], 0u);
    EXPECT_TRUE(probes_[0].levels.empty());

    sendKey(kKeyF13, VK_F13, true);
    EXPECT_TRUE(runUntilBits(1u)) << std::hex << inputObject.bits[0];
    EXPECT_EQ(probes_[0].levels, std::vector<int32_t>{1});
    EXPECT_TRUE(probes_[1].levels.empty());
    // Held: no more drives.
    runFrames(3);
    EXPECT_EQ(probes_[0].levels.size(), 1u);

    sendKey(kKeyF13, VK_F13, false);
    EXPECT_TRUE(runUntilBits(0u)) << std::hex << inputObject.bits[0];
    EXPECT_EQ(probes_[0].levels, (std::vector<int32_t>{1, 0}));

    // A key that is not assigned changes nothing.
    sendKey(kKeyF14, VK_F14, true);
    test::pumpUntil([] { return false; }, 100);
    runFrames(3);
    EXPECT_EQ(inputObject.bits[0], 0u);
    sendKey(kKeyF14, VK_F14, false);

    // Closed: the listener is gone, the bitmap stays as it was.
    closeInputDevices();
    sendKey(kKeyF13, VK_F13, true);
    test::pumpUntil([] { return false; }, 100);
    runFrames(3);
    EXPECT_EQ(inputObject.bits[0], 0u);
    EXPECT_EQ(probes_[0].levels.size(), 2u);
    sendKey(kKeyF13, VK_F13, false);
    test::pumpUntil([] { return false; }, 100);
}

TEST_F(InputDevices, NoKeysOrNoDeviceOpensNothing) {
    const Guid unknown{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    loadMachine({{-1, kKeyF13}});
    keyMap_[0].device = unknown;
    EXPECT_EQ(openInputDevices(), E_FAIL);
    closeInputDevices();
    entry_.keyCount = 0;
    EXPECT_EQ(openInputDevices(), 1);
}

TEST_F(InputDevices, CaptureModeIsPostedNotSent) {
    loadMachine({{firstOfType(kInputKeyboard), kKeyF13}});
    // From another thread (as from the machine thread) while this UI thread
    // is not pumping: a sent message would wait here until it did.
    std::atomic<bool> returned{false};
    std::thread machineThread([&] {
        inputObject.setCapture(&inputObject, 1);
        returned = true;
    });
    machineThread.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(keyboardCaptured.load(), 1);
    EXPECT_EQ(firstScreenWindow()->captureMode, 1u);
    MSG message{};
    ASSERT_TRUE(PeekMessageW(&message, window_, UM_CAPTUREMODE, UM_CAPTUREMODE, PM_REMOVE));
    EXPECT_EQ(message.wParam, 1u);

    inputSetCapture(&inputObject, 0);
    EXPECT_EQ(keyboardCaptured.load(), 0);
    EXPECT_EQ(firstScreenWindow()->captureMode, 0u);
    ASSERT_TRUE(PeekMessageW(&message, window_, UM_CAPTUREMODE, UM_CAPTUREMODE, PM_REMOVE));
    EXPECT_EQ(message.wParam, 0u);
}

}  // namespace
}  // namespace nk
