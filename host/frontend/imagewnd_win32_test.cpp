// Image windows under Wine and Xvfb: the second screen of a two-screen
// system gets a window of its own with its picture, placed from its initial
// position, hidden by closing and shown again from the menu, and put back
// where it was when the windows are made again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "direct3d_capture_win32.h"
#include "fileslots_testing.h"
#include "messages.h"
#include "nkmodwindow_testing.h"

namespace nk {
namespace {

using test::u16;

// Blocks of distinct colours, different for each seed.
std::vector<uint32_t> blocks(uint32_t width, uint32_t height, uint32_t block, uint32_t seed) {
    std::vector<uint32_t> pixels(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t bx = x / block + seed;
            const uint32_t by = y / block;
            pixels[size_t{y} * width + x] =
                0xFF000000u | (bx * 37 % 256) << 16 | (by * 53 % 256) << 8 | ((bx + by) * 29 % 256);
        }
    }
    return pixels;
}

class ImageWindows : public test::PlayerWithReader {
protected:
    void writeBitmap(const char* name, uint32_t width, uint32_t height, uint32_t seed) {
        const std::vector<uint8_t> bytes = test::bmp32(width, height, blocks(width, height, 10, seed));
        ASSERT_EQ(0, writeFile(u16(path(name)).c_str(), bytes.data(), static_cast<int32_t>(bytes.size())));
    }

    // Two screens; the second starts 10 pixels in from the right and bottom.
    void loadTwoScreens() {
        writeBitmap("main.bmp", 160, 120, 0);
        writeBitmap("second.bmp", 80, 60, 7);
        loadDescription("[module]\n"
                        "clk = clockgen(1000)\n"
                        "w = window(\"Main\", 0, 0, 160, 120, 1)\n"
                        "w2 = window(\"Second\", -10, -10, 80, 60, 1)\n"
                        "pic = bitmap(\"" + path("main.bmp") + "\")\n"
                        "pic2 = bitmap(\"" + path("second.bmp") + "\")\n"
                        "[assign]\n"
                        "w.image = pic.picsrc\n"
                        "w2.image = pic2.picsrc\n"
                        "[setup]\nnuvok = clockgen(clk.clk)\n");
    }

    static RECT rectOf(HWND window) {
        RECT r{};
        GetWindowRect(window, &r);
        return r;
    }

    static RECT clientOf(HWND window) {
        RECT r{};
        GetClientRect(window, &r);
        return r;
    }

    static WorkArea work() {
        RECT r{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
        return {r.left, r.top, r.right, r.bottom};
    }

    // Two frames drawn after now, once the X server knows the window's size.
    static bool frames(CImageWnd* w) {
        test::pumpUntil([] { return false; }, 300);
        const uint32_t before = w->video.framesRendered.load();
        return test::pumpUntil(
            [&] {
                w->video.signalFrame();
                return w->video.framesRendered.load() >= before + 2;
            },
            5000);
    }
};

TEST_F(ImageWindows, TheSecondScreenGetsAWindowWithItsPicture) {
    loadTwoScreens();
    createPlayer();
    CNkmodWindow* first = firstScreenWindow();
    CNkmodWindow* second = first->next;
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(first, player_->screen);

    ASSERT_EQ(1u, imageWindows.count);
    CImageWnd* w = firstImageWindow();
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(second, w->screen);
    EXPECT_EQ(w->hwnd, second->windowHandle);
    EXPECT_EQ(&w->video, second->renderer.load());
    EXPECT_EQ(player_->hwnd, GetWindow(w->hwnd, GW_OWNER));
    EXPECT_TRUE(IsWindowVisible(w->hwnd));
    EXPECT_EQ(1, second->window.shown);
    wchar_t title[64] = {};
    GetWindowTextW(w->hwnd, title, 64);
    EXPECT_EQ(std::wstring(L"Second"), title);

    // No size handler: a fixed popup with a caption, its screen 1:1.
    const LONG_PTR style = GetWindowLongPtrW(w->hwnd, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_EQ(WS_CAPTION, style & WS_CAPTION);
    EXPECT_FALSE(style & WS_THICKFRAME);
    const RECT c = clientOf(w->hwnd);
    EXPECT_EQ(80, c.right);
    EXPECT_EQ(60, c.bottom);

    // (-10, -10): the right edge 10 inside the work area's, the top 64 above
    // its bottom.
    const WorkArea area = work();
    const RECT r = rectOf(w->hwnd);
    EXPECT_EQ(area.right - 10, r.right);
    EXPECT_EQ(area.bottom - 64, r.top);

    // The capture reads the screen: the whole window must be on it.
    SetWindowPos(w->hwnd, nullptr, 600, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(frames(w));
    test::ScreenCapture shot(w->hwnd);
    ASSERT_TRUE(shot.valid());
    test::expectPicture(shot, second, 0);
    // The picture is the second screen's, not the first's.
    EXPECT_NE(test::framePixel(first, 0, 0), shot.at(5, 5) & 0xF8F8F8u);
}

TEST_F(ImageWindows, ClosingHidesAndTheMenuShowsItAgain) {
    loadTwoScreens();
    createPlayer();
    CImageWnd* w = firstImageWindow();
    ASSERT_NE(nullptr, w);
    CNkmodWindow* second = w->screen;
    ASSERT_NE(nullptr, mainMenu);
    EXPECT_EQ(uint32_t{IDM_WINDOW0}, second->menuItem);
    EXPECT_TRUE(GetMenuState(mainMenu, IDM_WINDOW0, MF_BYCOMMAND) & MF_CHECKED);

    SendMessageW(w->hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(w->hwnd));
    EXPECT_FALSE(IsWindowVisible(w->hwnd));
    EXPECT_EQ(0u, second->shownAtStart);
    EXPECT_EQ(0, second->window.shown);
    EXPECT_FALSE(GetMenuState(mainMenu, IDM_WINDOW0, MF_BYCOMMAND) & MF_CHECKED);

    SendMessageW(player_->hwnd, WM_COMMAND, IDM_WINDOW0, 0);
    EXPECT_TRUE(IsWindowVisible(w->hwnd));
    EXPECT_EQ(1, second->window.shown);
    EXPECT_TRUE(GetMenuState(mainMenu, IDM_WINDOW0, MF_BYCOMMAND) & MF_CHECKED);
}

// The state of the main menu's entry that opens the image-window submenu.
UINT imageWindowEntryState() {
    for (int s = 0, n = GetMenuItemCount(mainMenu); s < n; ++s) {
        HMENU holder = GetSubMenu(mainMenu, s);
        for (int i = 0, items = holder ? GetMenuItemCount(holder) : 0; i < items; ++i) {
            if (imageWindowSubmenu() && GetSubMenu(holder, i) == imageWindowSubmenu()) {
                return GetMenuState(holder, static_cast<UINT>(i), MF_BYPOSITION);
            }
        }
    }
    ADD_FAILURE() << "no entry opens the image-window submenu";
    return 0;
}

TEST_F(ImageWindows, FullScreenGraysTheImageWindowEntryAndHidesTheWindows) {
    loadTwoScreens();
    createPlayer();
    CImageWnd* w = firstImageWindow();
    ASSERT_NE(nullptr, w);
    EXPECT_FALSE(imageWindowEntryState() & MF_GRAYED);
    player_->setFullScreen(1);
    ASSERT_EQ(1, player_->fullScreen);
    EXPECT_TRUE(imageWindowEntryState() & MF_GRAYED);
    EXPECT_FALSE(IsWindowVisible(w->hwnd));
    player_->setFullScreen(0);
    EXPECT_FALSE(imageWindowEntryState() & MF_GRAYED);
    EXPECT_TRUE(IsWindowVisible(w->hwnd));
}

TEST_F(ImageWindows, AWindowComesBackWhereItWas) {
    loadTwoScreens();
    createPlayer();
    CImageWnd* w = firstImageWindow();
    ASSERT_NE(nullptr, w);
    CNkmodWindow* second = w->screen;
    SetWindowPos(w->hwnd, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const RECT before = rectOf(w->hwnd);

    destroyPlayer();
    EXPECT_EQ(0u, imageWindows.count);
    EXPECT_EQ(nullptr, firstImageWindow());
    EXPECT_EQ(nullptr, second->windowHandle);
    EXPECT_EQ(nullptr, second->renderer.load());
    EXPECT_EQ(before.left, second->placement[0]);
    EXPECT_EQ(before.bottom, second->placement[3]);

    createPlayer();
    w = firstImageWindow();
    ASSERT_NE(nullptr, w);
    const RECT after = rectOf(w->hwnd);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.top, after.top);
    EXPECT_EQ(before.right, after.right);
    EXPECT_EQ(before.bottom, after.bottom);

    // A rectangle kept from a monitor that is gone is not used again.
    destroyPlayer();
    const LONG width = before.right - before.left;
    second->placement[0] = 20000;
    second->placement[1] = 20000;
    second->placement[2] = 20000 + width;
    second->placement[3] = 20000 + (before.bottom - before.top);
    createPlayer();
    w = firstImageWindow();
    ASSERT_NE(nullptr, w);
    const RECT placed = rectOf(w->hwnd);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_GE(placed.left, work.left);
    EXPECT_LE(placed.left, work.right - 64);
    EXPECT_GE(placed.top, work.top);
    EXPECT_LE(placed.top, work.bottom - 64);
}

// A screen module's event table that writes down what it hears.
struct Heard {
    NKMOD_WINDOWEVENTS events{};
    std::vector<std::string> calls;
    static Heard* of(NKMOD_WINDOWEVENTS* t) { return reinterpret_cast<Heard*>(t); }
    Heard() {
        events.onShow = [](NKMOD_WINDOWEVENTS* t, uint32_t on) {
            of(t)->calls.push_back("show " + std::to_string(on));
        };
        events.onSize = [](NKMOD_WINDOWEVENTS* t, uint16_t w, uint16_t h) {
            of(t)->calls.push_back("size " + std::to_string(w) + "," + std::to_string(h));
        };
        events.onRightDown = [](NKMOD_WINDOWEVENTS* t, uint16_t x, uint16_t y) {
            of(t)->calls.push_back("rdown " + std::to_string(x) + "," + std::to_string(y));
        };
        events.onRightUp = [](NKMOD_WINDOWEVENTS* t, uint16_t x, uint16_t y) {
            of(t)->calls.push_back("rup " + std::to_string(x) + "," + std::to_string(y));
        };
        events.onTimer = [](NKMOD_WINDOWEVENTS* t, uint32_t id) {
            of(t)->calls.push_back("timer " + std::to_string(id));
        };
    }
    size_t count(const std::string& call) const {
        size_t n = 0;
        for (const std::string& c : calls) n += c == call;
        return n;
    }
};

TEST_F(ImageWindows, AScreenWithASizeHandlerGetsAResizableWindowAndHearsItsEvents) {
    loadTwoScreens();
    CNkmodWindow* second = firstScreenWindow()->next;
    Heard heard;
    // As a module does while the machine is wired, before any window exists.
    second->window.setEventTable(&second->window, &heard.events);
    second->window.startTimer(&second->window, 20);
    createPlayer();
    CImageWnd* w = firstImageWindow();
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(WS_OVERLAPPEDWINDOW, GetWindowLongPtrW(w->hwnd, GWL_STYLE) & WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(1u, heard.count("show 1"));
    EXPECT_TRUE(test::pumpUntil([&] { return heard.count("timer 1000") >= 2; }));

    heard.calls.clear();
    resizeToClientSize(w->hwnd, 200, 150);
    EXPECT_EQ(1u, heard.count("size 200,150"));
    ShowWindow(w->hwnd, SW_MINIMIZE);
    test::pumpPending();
    EXPECT_EQ(1u, heard.count("size 0,0"));
    ShowWindow(w->hwnd, SW_RESTORE);

    // The middle button holds the mouse and reaches the module as a right
    // press; its release is not reported.
    heard.calls.clear();
    SendMessageW(w->hwnd, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(7, 8));
    EXPECT_EQ(w->hwnd, GetCapture());
    EXPECT_EQ(NKMOUSE_MIDDLE, second->window.mouseButtons);
    SendMessageW(w->hwnd, WM_MBUTTONUP, 0, MAKELPARAM(7, 8));
    EXPECT_EQ(nullptr, GetCapture());
    EXPECT_EQ(0, second->window.mouseButtons);
    EXPECT_EQ(std::vector<std::string>{"rdown 7,8"}, heard.calls);

    // Closing only hides: the module hears it.
    heard.calls.clear();
    SendMessageW(w->hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(std::vector<std::string>{"show 0"}, heard.calls);
    second->window.stopTimer(&second->window);
    second->window.setEventTable(&second->window, nullptr);
}

TEST_F(ImageWindows, APlayerWithOneScreenHasNoImageWindow) {
    writeBitmap("main.bmp", 160, 120, 0);
    loadDescription("[module]\n"
                    "clk = clockgen(1000)\n"
                    "w = window(\"Main\", 0, 0, 160, 120, 1)\n"
                    "pic = bitmap(\"" + path("main.bmp") + "\")\n"
                    "[assign]\n"
                    "w.image = pic.picsrc\n"
                    "[setup]\nnuvok = clockgen(clk.clk)\n");
    createPlayer();
    EXPECT_EQ(firstScreenWindow(), player_->screen);
    EXPECT_EQ(0u, imageWindows.count);
    EXPECT_EQ(nullptr, firstImageWindow());
}

}  // namespace
}  // namespace nk
