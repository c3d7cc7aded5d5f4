// The Famicom system in nuvok.exe under Wine: the program starts with
// config/famicom.ini and opens the demo cartridge given on its command line
// (scrolling bricks, bouncing balls). The window's picture is compared with
// the frames the same machine draws here, built by the headless runner from
// the same program folder: one of them must be what the window shows. The
// client area is kept as a bitmap in the test logs.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_testing.h"
#include "runner.h"

namespace {

namespace fs = std::filesystem;
using nk::test::waitFor;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, top row first

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The client area of a window as the screen shows it.
Picture capture(HWND window) {
    Picture picture;
    RECT client;
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    picture.width = client.right;
    picture.height = client.bottom;
    picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height, 0);
    if (picture.width <= 0 || picture.height <= 0) return picture;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, picture.width, picture.height, screen, origin.x, origin.y, SRCCOPY);
        GdiFlush();
        std::memcpy(picture.pixels.data(), bits, picture.pixels.size() * 4);
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    for (uint32_t& p : picture.pixels) p &= 0xFFFFFF;
    return picture;
}

void saveBitmap(const Picture& picture, const fs::path& path) {
    const uint32_t rowBytes = static_cast<uint32_t>(picture.width) * 4;
    std::vector<uint8_t> file(54, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(54 + rowBytes * picture.height));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(picture.width));
    put32(22, static_cast<uint32_t>(-picture.height)); // top row first
    file[26] = 1;
    file[28] = 32;
    for (uint32_t p : picture.pixels) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(p >> (8 * i)));
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    std::printf("screenshot: %s\n", path.string().c_str());
}

bool close(uint32_t shown, const uint8_t* rgb) {
    const int got[3] = {static_cast<int>((shown >> 16) & 0xFF), static_cast<int>((shown >> 8) & 0xFF),
                        static_cast<int>(shown & 0xFF)};
    for (int i = 0; i < 3; ++i) {
        if (got[i] < rgb[i] - 12 || got[i] > rgb[i] + 12) return false;
    }
    return true;
}

// Points of the client area whose picture pixel lies inside a patch of one
// colour (so that scaling cannot blend it with a neighbour), and how many of
// them show the frame's colour there.
struct Comparison {
    int sampled = 0;
    int matching = 0;
};

Comparison compare(const Picture& shown, const nk::runner::Frame& frame) {
    Comparison c;
    auto pixel = [&](int x, int y) { return &frame.rgb[(static_cast<size_t>(y) * frame.width + x) * 3]; };
    for (int cy = 2; cy < shown.height; cy += 5) {
        for (int cx = 2; cx < shown.width; cx += 5) {
            const int x = (2 * cx + 1) * static_cast<int>(frame.width) / (2 * shown.width);
            const int y = (2 * cy + 1) * static_cast<int>(frame.height) / (2 * shown.height);
            if (x < 1 || y < 1 || x + 1 >= static_cast<int>(frame.width) || y + 1 >= static_cast<int>(frame.height)) {
                continue;
            }
            bool uniform = true;
            for (int dy = -1; dy <= 1 && uniform; ++dy) {
                for (int dx = -1; dx <= 1 && uniform; ++dx) {
                    uniform = std::memcmp(pixel(x + dx, y + dy), pixel(x, y), 3) == 0;
                }
            }
            if (!uniform) continue;
            ++c.sampled;
            if (close(shown.at(cx, cy), pixel(x, y))) ++c.matching;
        }
    }
    return c;
}

TEST(FamicomApp, ShowsTheDemoCartridgeAsTheMachineDrawsIt) {
    const fs::path folder = nk::test::layOutProgramFolder(fs::path(NUVOK_TEST_TMP) / L"famicom");
    const fs::path built(NUVOK_PROGRAM_DIR_FOR_TEST);
    fs::copy_file(built / L"config" / L"famicom.ini", folder / L"config" / L"famicom.ini");
    fs::copy_file(built / L"module" / L"x64" / L"platform.nkmod", folder / L"module" / L"x64" / L"platform.nkmod");
    {
        std::ofstream settings(folder / L"nuvok.ini", std::ios::binary);
        settings << "[config]\r\nresource = en-us\r\n";
    }
    nk::test::ProgramRun run;
    ASSERT_TRUE(run.start(folder, folder.parent_path(), L"-system famicom resource/demo/famicom.nes"));
    wchar_t title[256] = {0};
    GetWindowTextW(run.window(), title, 256);
    EXPECT_EQ(std::wstring(title), L"nuvok v0.10.0 : Famicom");

    // The sky's colour 0x01 at the top of the picture once the cartridge runs.
    Picture shown;
    const bool running = waitFor(
        [&] {
            shown = capture(run.window());
            if (shown.width < 240 || shown.height < 224) return false;
            const uint32_t sky = shown.at(shown.width / 2, 4);
            return ((sky >> 16) & 0xFF) < 0x40 && (sky & 0xFF) > 0x90;
        },
        30000);
    saveBitmap(shown, fs::path(NUVOK_APP_LOG_DIR) / L"famicom-wine.bmp");
    ASSERT_TRUE(running) << "the demo's sky did not show; the client area is " << shown.width << " x "
                         << shown.height;
    EXPECT_EQ(run.close(), 0);

    // The same machine here: one of its frames is the window's picture.
    nk::runner::Machine machine(nk::runner::widen(folder.generic_string()),
                                nk::runner::Description::file((folder / "config" / "famicom.ini").generic_string()));
    ASSERT_TRUE(machine.ok()) << machine.error();
    ASSERT_EQ(0, machine.openFile((folder / "resource" / "demo" / "famicom.nes").generic_string())) << machine.error();
    Comparison best;
    int bestFrame = -1;
    for (int k = 0; k < 3600 && best.matching * 100 < best.sampled * 99 + 1; ++k) {
        machine.runTicks(714733);
        nk::runner::Frame frame;
        ASSERT_TRUE(machine.frame(0, &frame));
        const Comparison c = compare(shown, frame);
        if (c.sampled > 0 && (bestFrame < 0 || c.matching * best.sampled > best.matching * c.sampled)) {
            best = c;
            bestFrame = k;
        }
    }
    ASSERT_GT(best.sampled, 1000);
    EXPECT_GE(best.matching * 100, best.sampled * 99)
        << "the closest frame (" << bestFrame << ") matches " << best.matching << " of " << best.sampled << " points";
}

}  // namespace
