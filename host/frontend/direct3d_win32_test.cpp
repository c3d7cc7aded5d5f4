// The video output under Wine and Xvfb: a machine's picture shown through
// Direct3D 9, read back from the screen and compared with what the machine
// drew, in the draw modes; the display list; the render thread's handshake.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "direct3d.h"
#include "messages.h"
#include "nkmodwindow_testing.h"
#include "testsupport_win32.h"
#include "direct3d_capture_win32.h"

namespace nk {
namespace {

using test::ScreenCapture;

// A bare top window for the video output, at a known place on the screen.
class VideoWindow {
public:
    VideoWindow(int width, int height) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"nuvok video test";
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"video", WS_POPUP, 40, 30, width, height, nullptr,
                               nullptr, wc.hInstance, nullptr);
    }
    ~VideoWindow() {
        if (hwnd) DestroyWindow(hwnd);
    }
    HWND hwnd = nullptr;
};

// Shows the screen in a client area of the given size and waits until a
// frame has been presented after the call.
bool present(CDirect3D& video, CNkmodWindow* screen, HWND hwnd, int width, int height, uint32_t drawMode) {
    SetWindowPos(hwnd, HWND_TOPMOST, 40, 30, width, height, SWP_SHOWWINDOW);
    screen->computeViewRect(width, height, drawMode);
    video.drawMode = drawMode;
    screen->dirty = 1;
    // The X server learns of the new size a little after the window.
    test::pumpUntil([] { return false; }, 300);
    const uint32_t before = video.framesRendered.load();
    return test::pumpUntil(
        [&] {
            video.signalFrame();
            return video.framesRendered.load() >= before + 2;
        },
        5000);
}

// A screen made directly through the kind, released at the end of the test.
struct OwnScreen {
    explicit OwnScreen(const char16_t* title, uint32_t width, uint32_t height) {
        NKMOD_INFO info{};
        windowModuleInfo(nullptr, &info);
        instance = info.create.window(nullptr, title, 0, 0, width, height, 1);
        screen = instance ? CNkmodWindow::fromInstance(instance) : nullptr;
    }
    ~OwnScreen() {
        if (instance) instance->release(instance);
    }
    OwnScreen(const OwnScreen&) = delete;
    OwnScreen& operator=(const OwnScreen&) = delete;
    NKMOD_INSTANCE* instance = nullptr;
    CNkmodWindow* screen = nullptr;
};

class VideoOutput : public test::VideoHost {};

TEST_F(VideoOutput, ModeListHasTheDesktop) {
    ASSERT_GT(displayModeCount, 0u);
    ASSERT_LT(desktopModeIndex, displayModeCount);
    const DisplayMode& m = displayModes[desktopModeIndex];
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), m.width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), m.height);
}

TEST_F(VideoOutput, MachinePictureShownInEachDrawMode) {
    // A 4 x 3 picture of distinct colours from the "bitmap" kind.
    const std::vector<uint32_t> pixels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
                                          0xFF808000, 0xFF008080, 0xFF800080, 0xFF102030,
                                          0xFF203040, 0xFFF0E0D0, 0xFF0A0B0C, 0xFF123456};
    writeBytes("pattern.bmp", test::bmp32(4, 3, pixels));
    test::TestSystem system("[module]\n"
                            "clk = clockgen(1000)\n"
                            "w = window(\"Screen\", 0, 0, 4, 3, 1)\n"
                            "pic = bitmap(\"" + path("pattern.bmp") + "\")\n"
                            "[init]\n"
                            "w.bgcolor = 0x203080\n"
                            "[assign]\n"
                            "w.image = pic.picsrc\n"
                            "[setup]\nnuvok = clockgen(clk.clk)\n");
    ASSERT_NE(nullptr, build(system));
    CNkmodWindow* screen = firstScreenWindow();
    ASSERT_NE(nullptr, screen);
    ASSERT_EQ(0x203080u, screen->background);

    VideoWindow window(320, 240);
    ASSERT_NE(nullptr, window.hwnd);
    CDirect3D video;
    ASSERT_EQ(S_OK, video.createDevice(window.hwnd));
    ASSERT_EQ(S_OK, video.attachWindow(screen));
    EXPECT_EQ(&video, screen->renderer.load());
    EXPECT_EQ(16u, video.textureWidth);
    screen->windowHandle = window.hwnd;

    struct Case {
        int width, height;
        uint32_t mode;
    };
    const Case cases[] = {
        {320, 240, 0}, // the whole client area, 80 x per pixel
        {400, 240, 0}, // bars left and right
        {320, 300, 0}, // bars above and below
        {300, 250, 4}, // integer multiples: 72 x, centred
        {300, 250, 1}, // stretched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " mode " + std::to_string(c.mode));
        ASSERT_TRUE(present(video, screen, window.hwnd, c.width, c.height, c.mode));
        ScreenCapture shot(window.hwnd);
        ASSERT_TRUE(shot.valid());
        expectPicture(shot, screen, screen->background);
    }
    video.release();
    EXPECT_EQ(nullptr, screen->renderer.load());
}

TEST_F(VideoOutput, SixteenBitPictureAndItsView) {
    OwnScreen own(u"16", 6, 4);
    CNkmodWindow* screen = own.screen;
    ASSERT_NE(nullptr, screen);
    NKMOD_PICSRC* pic = &screen->picture;
    ASSERT_EQ(0, pic->setSize(pic, 8, 6, NKPIC_16BIT));
    std::vector<uint16_t> pattern(8 * 6);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint16_t>(0x1234 * (i + 1) & 0x7FFF);
    pic->draw(pic, 0, 0, 8, 6, 16, pattern.data());
    pic->setView(pic, 8, 6, 1, 1, 6, 4, 0); // a border around the shown part

    VideoWindow window(300, 200);
    CDirect3D video;
    ASSERT_EQ(S_OK, video.createDevice(window.hwnd));
    ASSERT_EQ(S_OK, video.attachWindow(screen));
    ASSERT_NE(nullptr, video.texture16);
    screen->windowHandle = window.hwnd;
    ASSERT_TRUE(present(video, screen, window.hwnd, 300, 200, 0));
    {
        ScreenCapture shot(window.hwnd);
        ASSERT_TRUE(shot.valid());
        expectPicture(shot, screen, 0);
    }
    // A later draw reaches the screen through the dirty mark and the event.
    const std::vector<uint16_t> red(6 * 4, 0x7C00);
    const uint32_t before = video.framesRendered.load();
    pic->draw(pic, 1, 1, 6, 4, 12, red.data());
    ASSERT_TRUE(test::pumpUntil([&] { return video.framesRendered.load() > before && screen->dirty.load() == 0; }));
    Sleep(50);
    {
        ScreenCapture shot(window.hwnd);
        EXPECT_EQ(0xF80000u, shot.at(150, 100) & 0xF8F8F8u);
    }
    video.release();
}

TEST_F(VideoOutput, DisplayListDrawnInsteadOfThePicture) {
    OwnScreen own(u"list", 4, 4);
    CNkmodWindow* screen = own.screen;
    ASSERT_NE(nullptr, screen);
    NKMOD_PICSRC* pic = &screen->picture;
    ASSERT_EQ(0, pic->setSize(pic, 4, 4, NKPIC_32BIT));
    pic->setView(pic, 4, 4, 0, 0, 4, 4, 1);
    const std::vector<uint32_t> green(16, 0xFF00FF00);
    pic->draw(pic, 0, 0, 4, 4, 16, green.data());

    VideoWindow window(200, 100);
    CDirect3D video;
    ASSERT_EQ(S_OK, video.createDevice(window.hwnd));
    ASSERT_EQ(S_OK, video.attachWindow(screen));
    screen->windowHandle = window.hwnd;

    // A filled rectangle, an unknown item, a textured quad of the picture's
    // left half and a horizontal line.
    struct Item {
        NKMOD_DRAWITEM item;
        NKMOD_POINT16 more[4];
    };
    Item rect{}, unknown{}, quad{}, line{};
    rect.item.type = NKDRAW_FILLRECT;
    rect.item.u.shape.colour = 0xFF0000FF;
    rect.item.u.shape.points[0] = {10, 10};
    rect.item.u.shape.points[1] = {60, 60};
    rect.item.next = &unknown.item;
    unknown.item.type = 5;
    unknown.item.next = &quad.item;
    quad.item.type = NKDRAW_QUAD;
    quad.item.u.quad.picture = {0, 0, 2, 4};
    quad.item.u.quad.client = {100, 0, 150, 100};
    quad.item.next = &line.item;
    line.item.type = NKDRAW_LINESTRIP;
    line.item.pointCount = 2;
    line.item.u.shape.colour = 0xFFFFFFFF;
    line.item.u.shape.points[0] = {0, 80};
    line.item.u.shape.points[1] = {200, 80};
    screen->window.attachDrawList(&screen->window, &rect.item);
    EXPECT_EQ(1, rect.item.changed);
    ASSERT_TRUE(present(video, screen, window.hwnd, 200, 100, 0));
    EXPECT_EQ(0, rect.item.changed);
    ScreenCapture shot(window.hwnd);
    ASSERT_TRUE(shot.valid());
    EXPECT_EQ(0x0000FFu, shot.at(30, 30));  // the rectangle
    EXPECT_EQ(0x000000u, shot.at(80, 30));  // the background: the picture is not drawn
    EXPECT_EQ(0x00FF00u, shot.at(125, 40)); // the quad
    EXPECT_EQ(0x000000u, shot.at(170, 40));
    EXPECT_EQ(0xFFFFFFu, shot.at(70, 80));  // the line
    video.release();
}

TEST_F(VideoOutput, PausedRendererDrawsNothingAndResizeLetsItGo) {
    OwnScreen own(u"pause", 4, 4);
    CNkmodWindow* screen = own.screen;
    ASSERT_NE(nullptr, screen);
    NKMOD_PICSRC* pic = &screen->picture;
    ASSERT_EQ(0, pic->setSize(pic, 4, 4, NKPIC_16BIT));
    VideoWindow window(64, 64);
    ShowWindow(window.hwnd, SW_SHOWNA);
    CDirect3D video;
    ASSERT_EQ(S_OK, video.createDevice(window.hwnd));
    ASSERT_EQ(S_OK, video.attachWindow(screen));
    screen->windowHandle = window.hwnd;
    screen->computeViewRect(64, 64, 0);

    video.pauseRendering();
    video.pauseRendering(); // pauses nest
    const uint32_t before = video.framesRendered.load();
    video.signalFrame();
    Sleep(150);
    EXPECT_EQ(before, video.framesRendered.load());
    video.resumeRendering();
    video.signalFrame();
    Sleep(150);
    EXPECT_EQ(before, video.framesRendered.load());
    video.resumeRendering();
    video.signalFrame();
    EXPECT_TRUE(test::pumpUntil([&] { return video.framesRendered.load() > before; }));

    // A new picture size takes the screen from the renderer, which keeps
    // running without it.
    ASSERT_EQ(0, pic->setSize(pic, 8, 8, NKPIC_32BIT));
    EXPECT_EQ(nullptr, video.window);
    EXPECT_EQ(nullptr, video.texture16);
    const uint32_t after = video.framesRendered.load();
    video.signalFrame();
    EXPECT_TRUE(test::pumpUntil([&] { return video.framesRendered.load() > after; }));
    video.release();
}

TEST_F(VideoOutput, AnUnchangingPictureIsPresentedAgainAfterItIsAttached) {
    OwnScreen own(u"still", 16, 16);
    CNkmodWindow* screen = own.screen;
    ASSERT_NE(nullptr, screen);
    NKMOD_PICSRC* pic = &screen->picture;
    ASSERT_EQ(0, pic->setSize(pic, 16, 16, NKPIC_32BIT));
    VideoWindow window(64, 64);
    ShowWindow(window.hwnd, SW_SHOWNA);
    CDirect3D video;
    ASSERT_EQ(S_OK, video.createDevice(window.hwnd));
    const uint32_t before = video.framesRendered.load();
    ASSERT_EQ(S_OK, video.attachWindow(screen));
    screen->windowHandle = window.hwnd;
    screen->computeViewRect(64, 64, 0);
    // Nothing draws or asks for a frame after the attach: the picture is
    // presented again all the same, until the window's surface has it whole.
    EXPECT_TRUE(test::pumpUntil([&] { return video.framesRendered.load() >= before + 1 + kWholeFrameRepeats; },
                                20000));
    video.release();
}

TEST_F(VideoOutput, FullScreenAndBack) {
    VideoWindow window(320, 240);
    ShowWindow(window.hwnd, SW_SHOWNA);
    CDirect3D video;
    ASSERT_EQ(S_OK, video.createDevice(window.hwnd));
    const DisplayMode& mode = displayModes[desktopModeIndex];
    EXPECT_EQ(S_FALSE, video.resetDevice(nullptr, true)); // windowed already
    ASSERT_EQ(S_OK, video.resetDevice(&mode, false));
    EXPECT_EQ(0, video.windowed);
    EXPECT_EQ(fullScreenFrameTime(mode.refreshRate), video.frameTime);
    EXPECT_EQ(S_FALSE, video.resetDevice(&mode, false));
    const uint32_t before = video.framesRendered.load();
    video.signalFrame();
    EXPECT_TRUE(test::pumpUntil([&] { return video.framesRendered.load() > before; }));
    EXPECT_EQ(S_OK, video.setDialogMode(1));
    EXPECT_EQ(S_OK, video.setDialogMode(0));
    ASSERT_EQ(S_OK, video.resetDevice(nullptr, true));
    EXPECT_EQ(1, video.windowed);
    EXPECT_EQ(0u, video.frameTime);
    video.release();
    EXPECT_EQ(E_FAIL, video.setDialogMode(1));
}

TEST_F(VideoOutput, AFailedResetToTheWindowLeavesTheDeviceLostUntilItRecovers) {
    VideoWindow window(320, 240);
    ShowWindow(window.hwnd, SW_SHOWNA);
    CDirect3D video;
    ASSERT_EQ(S_OK, video.createDevice(window.hwnd));
    const DisplayMode& mode = displayModes[desktopModeIndex];
    ASSERT_EQ(S_OK, video.resetDevice(&mode, false));
    // A surface of the default pool makes Direct3D refuse every reset.
    IDirect3DSurface9* held = nullptr;
    video.pauseRendering();
    ASSERT_EQ(S_OK, video.device->CreateOffscreenPlainSurface(16, 16, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &held,
                                                              nullptr));
    video.resumeRendering();
    const HRESULT refused = video.resetDevice(nullptr, true);
    EXPECT_TRUE(FAILED(refused));
    EXPECT_NE(D3DERR_DEVICELOST, refused);
    // The device draws nothing until a reset succeeds, and that reset is back
    // to the window that was asked for.
    EXPECT_EQ(1, video.deviceLost.load());
    EXPECT_EQ(1, video.windowed);
    EXPECT_TRUE(video.presentParameters.Windowed);
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, window.hwnd, UM_DEVICELOST, UM_DEVICELOST, PM_REMOVE));

    video.pauseRendering();
    held->Release();
    video.resumeRendering();
    EXPECT_EQ(S_OK, video.recoverDevice());
    EXPECT_EQ(0, video.deviceLost.load());
    const uint32_t before = video.framesRendered.load();
    video.signalFrame();
    EXPECT_TRUE(test::pumpUntil([&] { return video.framesRendered.load() > before; }, 10000));
    video.release();
}

}  // namespace
}  // namespace nk
