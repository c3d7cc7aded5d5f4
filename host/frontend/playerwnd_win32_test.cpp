// The player window under Wine and Xvfb: a machine's picture in the window,
// scaled and in the draw modes, full screen and back on right Alt+Enter,
// pause on right Alt+P, and the window kind's interface driven through the
// player (resize, events, timers, the pointer leaving).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app.h"
#include "clock_testing.h"
#include "input.h"
#include "sound.h"
#include "direct3d_capture_win32.h"
#include "machinethread.h"
#include "messages.h"
#include "nkmodwindow_testing.h"
#include "playerwnd.h"
#include "playerwnd_testing.h"
#include "resource_ids.h"
#include "testsupport_win32.h"

namespace nk {
namespace {

using test::ScreenCapture;

// A picture of blocks of distinct colours.
std::vector<uint32_t> blockPicture(uint32_t width, uint32_t height, uint32_t block) {
    std::vector<uint32_t> pixels(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t bx = x / block;
            const uint32_t by = y / block;
            pixels[size_t{y} * width + x] = 0xFF000000u | (bx * 37 % 256) << 16 | (by * 53 % 256) << 8 | ((bx + by) * 29 % 256);
        }
    }
    return pixels;
}

class Player : public test::PlayerFixture<test::VideoHost> {
protected:
    void SetUp() override {
        VideoHost::SetUp();
        savedSettings_ = settings;
        settings.mag = 2;
        settings.scale = 4; // 200 %
        settings.draw_mode = 0;
        settings.screenMode = static_cast<int32_t>(desktopModeIndex);
    }

    void TearDown() override {
        destroyPlayer();
        if (threadStarted_) stopMachineThread();
        setCurrentMachine(nullptr);
        currentSystem = nullptr;
        settings = savedSettings_;
        VideoHost::TearDown();
    }

    // Builds the machine of a 160 x 120 "bitmap" picture and makes it the
    // loaded system.
    void loadMachine(const std::string& extraSetup = "", uint32_t clock = 1000) {
        writeBytes("blocks.bmp", test::bmp32(160, 120, blockPicture(160, 120, 20)));
        loadDescription("[module]\n"
                        "clk = clockgen(" + std::to_string(clock) + ")\n"
                        "w = window(\"Screen\", 0, 0, 160, 120, 1)\n"
                        "pic = bitmap(\"" + path("blocks.bmp") + "\")\n"
                        "[assign]\n"
                        "w.image = pic.picsrc\n"
                        "[setup]\nnuvok = clockgen(clk.clk)\n" + extraSetup);
    }

    // Waits for two frames after now. The X server learns of a window's new
    // size a little after the window does: the frames before would show
    // the old size.
    bool frames() {
        test::pumpUntil([] { return false; }, 300);
        const uint32_t before = player_->video.framesRendered.load();
        return test::pumpUntil(
            [&] {
                player_->video.signalFrame();
                return player_->video.framesRendered.load() >= before + 2;
            },
            5000);
    }

    void command(UINT id, bool accelerator, bool rightAlt) {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_RMENU] = rightAlt ? 0x80 : 0;
        keys[VK_MENU] = rightAlt ? 0x80 : 0;
        SetKeyboardState(keys);
        SendMessageW(player_->hwnd, WM_COMMAND, MAKEWPARAM(id, accelerator ? 1 : 0), 0);
        keys[VK_RMENU] = keys[VK_MENU] = 0;
        SetKeyboardState(keys);
    }

    RECT clientOf() const {
        RECT r{};
        GetClientRect(player_->hwnd, &r);
        return r;
    }

    Settings savedSettings_{};
};

TEST_F(Player, WithoutASystemTheClientIsEmptyAndCentred) {
    createPlayer();
    ASSERT_EQ(player_, playerWindow);
    EXPECT_EQ(player_->hwnd, notifyWindow());
    EXPECT_EQ(nullptr, player_->screen);
    const RECT c = clientOf();
    EXPECT_EQ(320, c.right);
    EXPECT_EQ(240, c.bottom);
    RECT work{}, w{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(player_->hwnd, &w);
    EXPECT_EQ(work.left + (work.right - work.left - (w.right - w.left)) / 2, w.left);
    EXPECT_EQ(work.top + (work.bottom - work.top - (w.bottom - w.top)) / 2, w.top);
    ASSERT_TRUE(frames());
    ScreenCapture shot(player_->hwnd);
    EXPECT_EQ(0u, shot.at(160, 120));
}

TEST_F(Player, ShowsTheMachinePictureScaledAndInEachDrawMode) {
    loadMachine();
    createPlayer();
    CNkmodWindow* screen = firstScreenWindow();
    ASSERT_EQ(screen, player_->screen);
    EXPECT_EQ(player_->hwnd, screen->windowHandle);
    EXPECT_EQ(&player_->video, screen->renderer.load());
    RECT c = clientOf();
    EXPECT_EQ(320, c.right); // 200 % of 160 x 120
    EXPECT_EQ(240, c.bottom);
    ASSERT_TRUE(frames());
    {
        ScreenCapture shot(player_->hwnd);
        ASSERT_TRUE(shot.valid());
        test::expectPicture(shot, screen, 0);
    }

    // A wider client area: the aspect box, then whole multiples, then stretched.
    resizeToClientSize(player_->hwnd, 500, 260);
    const uint32_t modes[] = {0, kDrawModeInteger, kDrawModeStretch};
    for (uint32_t mode : modes) {
        SCOPED_TRACE(mode);
        settings.draw_mode = mode;
        SendMessageW(player_->hwnd, UM_DRAWMODECHANGED, mode, 0);
        ASSERT_TRUE(frames());
        ScreenCapture shot(player_->hwnd);
        const ScreenRect d = screen->destination();
        if (mode == 0) {
            EXPECT_EQ(346, d.right - d.left);
        }
        if (mode == kDrawModeInteger) {
            EXPECT_EQ(320, d.right - d.left);
        }
        if (mode == kDrawModeStretch) {
            EXPECT_EQ(500, d.right - d.left);
        }
        test::expectPicture(shot, screen, 0);
    }

    // The module asks for another screen size: the window follows.
    screen->window.setSize(&screen->window, 100, 50);
    c = clientOf();
    EXPECT_EQ(200, c.right);
    EXPECT_EQ(100, c.bottom);
}

TEST_F(Player, FullScreenOnRightAltEnterOnly) {
    loadMachine();
    createPlayer();
    RECT before{};
    GetWindowRect(player_->hwnd, &before);
    const LONG_PTR style = GetWindowLongPtrW(player_->hwnd, GWL_STYLE);

    command(IDM_FULLSCREEN, true, false); // left Alt+Enter
    EXPECT_EQ(0, player_->fullScreen);
    command(IDM_FULLSCREEN, true, true); // right Alt+Enter
    ASSERT_EQ(1, player_->fullScreen);
    EXPECT_EQ(0, player_->video.windowed);
    const DisplayMode& mode = displayModes[desktopModeIndex];
    RECT full{};
    GetWindowRect(player_->hwnd, &full);
    EXPECT_EQ(0, full.left);
    EXPECT_EQ(0, full.top);
    EXPECT_EQ(mode.width, full.right);
    EXPECT_EQ(mode.height, full.bottom);
    EXPECT_EQ(nullptr, GetMenu(player_->hwnd));
    EXPECT_TRUE(GetWindowLongPtrW(player_->hwnd, GWL_STYLE) & WS_POPUP);
    ASSERT_TRUE(frames());
    {
        ScreenCapture shot(player_->hwnd);
        ASSERT_TRUE(shot.valid());
        test::expectPicture(shot, firstScreenWindow(), 0);
    }
    // A resize asked for in full screen waits for the window.
    firstScreenWindow()->window.setSize(&firstScreenWindow()->window, 80, 60);
    EXPECT_EQ(1, player_->resizePending);

    command(IDM_FULLSCREEN, false, false); // the menu item
    EXPECT_EQ(0, player_->fullScreen);
    EXPECT_EQ(1, player_->video.windowed);
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, GetWindowLongPtrW(player_->hwnd, GWL_STYLE) & WS_OVERLAPPEDWINDOW);
    RECT after{};
    GetWindowRect(player_->hwnd, &after);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.top, after.top);
    const RECT c = clientOf();
    EXPECT_EQ(160, c.right); // the pending 80 x 60 at 200 %
    EXPECT_EQ(120, c.bottom);
    ASSERT_TRUE(frames());
}

TEST_F(Player, PauseOnRightAltPOnly) {
    // Seven-segment digits redraw on the machine's clock, so the machine
    // has something to run.
    loadDescription("[module]\n"
                    "clk = clockgen(1000)\n"
                    "w = window(\"Screen\", 0, 0, 64, 40, 1)\n"
                    "seg = 7seg(2)\n"
                    "[assign]\n"
                    "w.image = seg.picsrc\n"
                    "[setup]\nnuvok = clockgen(clk.clk)\nnuvok = autorun(1)\n");
    ASSERT_EQ(0, startMachineThread());
    threadStarted_ = true;
    createPlayer(); // an autorun system runs at once
    ASSERT_TRUE(test::pumpUntil([] { return readMachineBusy() == 1; }));
    command(IDM_PAUSE, true, false); // left Alt+P
    EXPECT_EQ(0, player_->paused);
    EXPECT_EQ(1, readMachineBusy());
    command(IDM_PAUSE, true, true);
    EXPECT_EQ(1, player_->paused);
    EXPECT_TRUE(test::pumpUntil([] { return readMachineBusy() == 0; }));
    command(IDM_PAUSE, false, false); // the menu item
    EXPECT_EQ(0, player_->paused);
    EXPECT_TRUE(test::pumpUntil([] { return readMachineBusy() == 1; }));
    // A reset leaves the machine running and the pause mark cleared.
    command(IDM_PAUSE, false, false);
    EXPECT_EQ(1, player_->paused);
    command(IDM_RESET, false, false);
    EXPECT_EQ(0, player_->paused);
    EXPECT_TRUE(test::pumpUntil([] { return readMachineBusy() == 1; }));
    breakMachine();
}

// A module's event table that counts and records.
struct Recorder {
    NKMOD_WINDOWEVENTS events{};
    std::vector<std::string> calls;
    static Recorder* of(NKMOD_WINDOWEVENTS* t) { return reinterpret_cast<Recorder*>(t); }
    static void point(NKMOD_WINDOWEVENTS* t, const char* what, uint16_t x, uint16_t y) {
        of(t)->calls.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    Recorder() {
        events.onSize = [](NKMOD_WINDOWEVENTS* t, uint16_t w, uint16_t h) { point(t, "size", w, h); };
        events.onMouseMove = [](NKMOD_WINDOWEVENTS* t, uint16_t x, uint16_t y) { point(t, "move", x, y); };
        events.onLeftDown = [](NKMOD_WINDOWEVENTS* t, uint16_t x, uint16_t y) { point(t, "ldown", x, y); };
        events.onLeftUp = [](NKMOD_WINDOWEVENTS* t, uint16_t x, uint16_t y) { point(t, "lup", x, y); };
        events.onLeftDoubleClick = [](NKMOD_WINDOWEVENTS* t, uint16_t x, uint16_t y) { point(t, "ldbl", x, y); };
        events.onRightDown = [](NKMOD_WINDOWEVENTS* t, uint16_t x, uint16_t y) { point(t, "rdown", x, y); };
        events.onRightUp = [](NKMOD_WINDOWEVENTS* t, uint16_t x, uint16_t y) { point(t, "rup", x, y); };
        events.onWheel = [](NKMOD_WINDOWEVENTS* t, int32_t x, int32_t y, int32_t n) {
            of(t)->calls.push_back("wheel " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(n));
        };
        events.onTimer = [](NKMOD_WINDOWEVENTS* t, uint32_t id) { of(t)->calls.push_back("timer " + std::to_string(id)); };
    }
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
};

TEST_F(Player, ScreenEventsTimersAndThePointerLeaving) {
    loadMachine();
    CNkmodWindow* screen = firstScreenWindow();
    Recorder recorder;
    // As a module does while it is wired: before the screen has a window.
    screen->window.setEventTable(&screen->window, &recorder.events);
    screen->window.startTimer(&screen->window, 20);
    EXPECT_EQ(0u, screen->timerId);
    createPlayer();
    HWND hwnd = player_->hwnd;
    EXPECT_EQ(kModuleTimerId, screen->timerId); // started once attached
    EXPECT_TRUE(GetClassLongPtrW(hwnd, GCL_STYLE) & CS_DBLCLKS);
    EXPECT_TRUE(test::pumpUntil([&] { return recorder.count("timer 1000") >= 2; }));
    screen->window.stopTimer(&screen->window);
    EXPECT_EQ(0u, screen->timerId);

    recorder.calls.clear();
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
    EXPECT_EQ(hwnd, GetCapture());
    EXPECT_EQ(NKMOUSE_LEFT, screen->window.mouseButtons);
    SendMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(11, 21));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(12, 22));
    EXPECT_EQ(hwnd, GetCapture()); // the right button is still held
    SendMessageW(hwnd, WM_RBUTTONUP, 0, MAKELPARAM(13, 23));
    EXPECT_EQ(nullptr, GetCapture());
    EXPECT_EQ(0, screen->window.mouseButtons);
    SendMessageW(hwnd, WM_LBUTTONDBLCLK, 0, MAKELPARAM(14, 24));
    SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), MAKELPARAM(300, 400));
    SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 100), MAKELPARAM(300, 400));
    const std::vector<std::string> expected = {"ldown 10,20", "rdown 11,21", "lup 12,22", "rup 13,23",
                                               "ldbl 14,24",  "wheel 300,400 -2", "wheel 300,400 0"};
    EXPECT_EQ(expected, recorder.calls);

    // A move inside starts the pointer-leave poll; once the pointer is
    // outside the module hears a last move there.
    recorder.calls.clear();
    POINT inside{30, 40};
    ClientToScreen(hwnd, &inside);
    SetCursorPos(inside.x, inside.y);
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(30, 40));
    EXPECT_EQ(30, screen->window.mouseX);
    EXPECT_NE(0u, screen->pointerLeaveTimerId);
    RECT w{};
    GetWindowRect(hwnd, &w);
    SetCursorPos(w.right + 20, w.bottom + 20);
    EXPECT_TRUE(test::pumpUntil([&] { return screen->pointerLeaveTimerId == 0; }));
    const RECT client = clientOf();
    std::vector<std::string> outside;
    for (const std::string& call : recorder.calls) {
        int x = 0, y = 0;
        if (sscanf(call.c_str(), "move %d,%d", &x, &y) == 2 && (x >= client.right || y >= client.bottom)) {
            outside.push_back(call);
        }
    }
    ASSERT_EQ(1u, outside.size());
    EXPECT_EQ(outside[0], recorder.calls.back());

    // The size handler hears the client size, and 0 x 0 when minimised.
    recorder.calls.clear();
    resizeToClientSize(hwnd, 300, 200);
    EXPECT_EQ(1u, recorder.count("size 300,200"));
    ShowWindow(hwnd, SW_MINIMIZE);
    test::pumpPending();
    EXPECT_EQ(1u, recorder.count("size 0,0"));
    ShowWindow(hwnd, SW_RESTORE);
    screen->window.setEventTable(&screen->window, nullptr);
    EXPECT_FALSE(GetClassLongPtrW(hwnd, GCL_STYLE) & CS_DBLCLKS);
}

TEST_F(Player, AScreenWhosePictureCannotBeShownStillHasKeysSoundAndEvents) {
    ASSERT_EQ(S_OK, createInputDeviceList());
    ASSERT_GE(enumerateSoundDevices(), 0);
    loadMachine("", 1000000); // fast enough a clock for the sound's sample rate
    CNkmodWindow* screen = firstScreenWindow();
    Recorder recorder;
    screen->window.setEventTable(&screen->window, &recorder.events);
    screen->window.startTimer(&screen->window, 20);
    // One key on the first keyboard, and a sound source.
    SystemKey key{};
    key.defaultCode = key.assignedCode = 0x64;
    KeyMapEntry map{};
    map.key = &key;
    map.device = inputDevices[0].guid;
    entry_.keyMap = &map;
    entry_.keyCount = 1;
    test::RampSource ramp;
    waveSource = &ramp.wave;
    settings.frequency = 44100;
    settings.latency = 100;
    settings.volume = 80;
    settings.guid = Guid{};
    createPlayer();
    HWND hwnd = player_->hwnd;
    EXPECT_EQ(hwnd, inputDevicesWindow());

    // The main window again, now over a video output that cannot take the
    // picture.
    detachMainWindow();
    EXPECT_EQ(nullptr, inputDevicesWindow());
    player_->video.release();
    attachMainWindow(hwnd);
    EXPECT_EQ(nullptr, screen->renderer.load());
    EXPECT_EQ(hwnd, screen->windowHandle);
    EXPECT_EQ(hwnd, inputDevicesWindow());
    if (soundDeviceCount > 0) {
        EXPECT_TRUE(soundOutput.isOpen());
        EXPECT_EQ(hwnd, soundOutput.window);
    }
    EXPECT_EQ(kModuleTimerId, screen->timerId);
    EXPECT_TRUE(test::pumpUntil([&] { return recorder.count("timer 1000") >= 1; }, 10000));
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 20));
    EXPECT_EQ(1u, recorder.count("ldown 10,20"));
    EXPECT_EQ(1u, recorder.count("lup 10,20"));

    detachMainWindow();
    screen->window.setEventTable(&screen->window, nullptr);
    waveSource = nullptr;
    entry_.keyMap = nullptr;
    entry_.keyCount = 0;
    releaseInputDevices();
}

TEST_F(Player, AScaleThatGrowsTheWindowKeepsItOnTheWorkArea) {
    settings.mag = 1;
    settings.scale = 2; // 100 %
    loadMachine();
    createPlayer();
    HWND hwnd = player_->hwnd;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT work = monitor.rcWork;
    // Near the work area's bottom-right corner, then 400 %.
    SetWindowPos(hwnd, nullptr, work.right - 250, work.bottom - 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dispatchCommand(hwnd, IDM_SCALE400, 0);
    EXPECT_EQ(640, clientOf().right);
    EXPECT_EQ(480, clientOf().bottom);
    RECT w{};
    GetWindowRect(hwnd, &w);
    EXPECT_GE(w.left, work.left);
    EXPECT_GE(w.top, work.top);
    EXPECT_LE(w.right, work.right);
    EXPECT_LE(w.bottom, work.bottom);
    // Shrinking leaves the window where it is.
    dispatchCommand(hwnd, IDM_SCALE100, 0);
    RECT small{};
    GetWindowRect(hwnd, &small);
    EXPECT_EQ(w.left, small.left);
    EXPECT_EQ(w.top, small.top);
}

TEST_F(Player, LanguageChangeLeavesTheMainWindowsTitle) {
    loadMachine();
    createPlayer();
    HWND hwnd = player_->hwnd;
    CNkmodWindow* screen = firstScreenWindow();
    SetWindowTextW(hwnd, L"nuvok : Test machine");
    test::TestStrings strings;
    EXPECT_EQ(0, screen->instance.control(&screen->instance, NKCTRL_CHANGELANG, 0, strings.get()));
    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    EXPECT_EQ(std::wstring(L"nuvok : Test machine"), title);
    // A screen in a window of its own takes its title in the new language.
    setNotifyWindow(nullptr);
    EXPECT_EQ(0, screen->instance.control(&screen->instance, NKCTRL_CHANGELANG, 0, strings.get()));
    GetWindowTextW(hwnd, title, 64);
    EXPECT_EQ(std::wstring(L"Screen"), title);
    setNotifyWindow(hwnd);
}

}  // namespace
}  // namespace nk
