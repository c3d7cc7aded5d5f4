// The trainer kits in nuvok.exe under Wine: the program builds
// config/td4.ini and config/gmc-4.ini with the cpu module file's "td4" and
// "gmc-4" and shows their pictures (the td4's LEDs, the gmc-4's panel drawn
// at build time). Each window's client area is kept as a bitmap in the test
// logs.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_testing.h"

namespace {

namespace fs = std::filesystem;
using nk::test::waitFor;

struct Shot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, top row first
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Shot capture(HWND window) {
    Shot shot;
    RECT client;
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    shot.width = client.right;
    shot.height = client.bottom;
    shot.pixels.assign(static_cast<size_t>(shot.width > 0 ? shot.width : 0) * (shot.height > 0 ? shot.height : 0), 0);
    if (shot.width <= 0 || shot.height <= 0) return shot;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = shot.width;
    info.bmiHeader.biHeight = -shot.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, shot.width, shot.height, screen, origin.x, origin.y, SRCCOPY);
        GdiFlush();
        std::memcpy(shot.pixels.data(), bits, shot.pixels.size() * 4);
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    for (uint32_t& p : shot.pixels) p &= 0xFFFFFF;
    return shot;
}

void saveBitmap(const Shot& shot, const fs::path& path) {
    const uint32_t rowBytes = static_cast<uint32_t>(shot.width) * 4;
    std::vector<uint8_t> file(54, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(54 + rowBytes * shot.height));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(shot.width));
    put32(22, static_cast<uint32_t>(-shot.height)); // top row first
    file[26] = 1;
    file[28] = 32;
    for (uint32_t p : shot.pixels) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(p >> (8 * i)));
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    std::printf("screenshot: %s\n", path.string().c_str());
}

// A colour as the screen shows a 1-5-5-5 pixel of it, within a step of 5 bits.
bool looksLike(uint32_t shown, int r, int g, int b) {
    const int want[3] = {r, g, b};
    const int got[3] = {static_cast<int>((shown >> 16) & 0xFF), static_cast<int>((shown >> 8) & 0xFF),
                        static_cast<int>(shown & 0xFF)};
    for (int i = 0; i < 3; ++i) {
        if (got[i] < want[i] - 16 || got[i] > want[i] + 16) return false;
    }
    return true;
}

// A program folder with the system's description (and the panel, which
// layOutProgramFolder copies with resource/).
fs::path kitFolder(const wchar_t* name) {
    const fs::path folder = nk::test::layOutProgramFolder(fs::path(NUVOK_TEST_TMP) / name);
    const fs::path built(NUVOK_PROGRAM_DIR_FOR_TEST);
    fs::copy_file(built / L"config" / (std::wstring(name) + L".ini"), folder / L"config" / (std::wstring(name) + L".ini"));
    std::ofstream settings(folder / L"nuvok.ini", std::ios::binary);
    settings << "[config]\r\nresource = en-us\r\n";
    return folder;
}

TEST(KitsApp, Td4ShowsItsDarkLeds) {
    const fs::path folder = kitFolder(L"td4");
    nk::test::ProgramRun run;
    ASSERT_TRUE(run.start(folder, folder.parent_path()));
    wchar_t title[256] = {0};
    GetWindowTextW(run.window(), title, 256);
    EXPECT_EQ(std::wstring(title), L"nuvok v0.10.0 : TD4");
    // The four digits' middle bars are the LEDs: unlit (dim red) with no
    // program yet, on the dark face of the 7seg picture (128 x 40).
    Shot shot;
    auto bar = [&](int led) { return shot.at((32 * led + 16) * shot.width / 128, 19 * shot.height / 40); };
    const bool shown = waitFor(
        [&] {
            shot = capture(run.window());
            if (shot.width < 128 || shot.height < 40) return false;
            for (int led = 0; led < 4; ++led) {
                if (!looksLike(bar(led), 49, 0, 0)) return false; // 1-5-5-5 red 6
            }
            return true;
        },
        30000);
    saveBitmap(shot, fs::path(NUVOK_APP_LOG_DIR) / L"td4-wine.bmp");
    ASSERT_TRUE(shown) << "the LEDs did not show; the client area is " << shot.width << " x " << shot.height;
    EXPECT_EQ(run.close(), 0);
}

TEST(KitsApp, Gmc4ShowsItsPanel) {
    const fs::path folder = kitFolder(L"gmc-4");
    nk::test::ProgramRun run;
    ASSERT_TRUE(run.start(folder, folder.parent_path()));
    wchar_t title[256] = {0};
    GetWindowTextW(run.window(), title, 256);
    EXPECT_EQ(std::wstring(title), L"nuvok v0.10.0 : GMC-4");
    // The panel's board, a key of the pad, and LED 6 (the leftmost) dark.
    Shot shot;
    auto at = [&](int x, int y) { return shot.at(x * shot.width / 320, y * shot.height / 160); };
    const bool shown = waitFor(
        [&] {
            shot = capture(run.window());
            if (shot.width < 320 || shot.height < 160) return false;
            return looksLike(at(10, 60), 24, 92, 56) && looksLike(at(162, 42), 220, 220, 210) && looksLike(at(33, 13), 60, 12, 10);
        },
        30000);
    saveBitmap(shot, fs::path(NUVOK_APP_LOG_DIR) / L"gmc-4-wine.bmp");
    ASSERT_TRUE(shown) << "the panel did not show; the client area is " << shot.width << " x " << shot.height;
    EXPECT_EQ(run.close(), 0);
}

}  // namespace
