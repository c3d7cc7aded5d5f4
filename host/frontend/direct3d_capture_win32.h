// Tests read back what a window shows on the screen: the client area copied
// from the screen's device context, so that a picture presented through
// Direct3D is seen as a person would see it. VideoHost is their host.
#pragma once

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "direct3d.h"
#include "nkmodwindow.h"
#include "nkmodwindow_testing.h"
#include "testsupport_win32.h"

namespace nk::test {

// The window kind's host with the framework started and the display modes
// listed (once per test program), as the video output finds them in the
// program.
class VideoHost : public WindowKindHost {
protected:
    void SetUp() override {
        startFramework();
        WindowKindHost::SetUp();
        if (displayModeCount == 0) {
            ASSERT_EQ(S_OK, enumDisplayModes());
        }
    }
};

class ScreenCapture {
public:
    explicit ScreenCapture(HWND window) {
        RECT client{};
        GetClientRect(window, &client);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        width = client.right;
        height = client.bottom;
        if (width <= 0 || height <= 0) return;
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height; // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap && bits) {
            HGDIOBJ old = SelectObject(memory, bitmap);
            if (BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY)) {
                GdiFlush();
                const auto* p = static_cast<const uint32_t*>(bits);
                pixels.assign(p, p + static_cast<size_t>(width) * height);
            }
            SelectObject(memory, old);
        }
        if (bitmap) DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
    }

    bool valid() const { return !pixels.empty(); }
    // 0xRRGGBB of a client pixel; 0xFF000000 outside.
    uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height || pixels.empty()) return 0xFF000000u;
        return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
    }

    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// The frame's pixel at (x, y) as the screen shows it: 0xRRGGBB.
inline uint32_t framePixel(const CNkmodWindow* s, uint32_t x, uint32_t y) {
    if (s->pixels32) {
        uint32_t v;
        std::memcpy(&v, s->frame + (size_t{y} * s->rowPitch + x) * 4, 4);
        return v & 0xFFFFFF;
    }
    uint16_t v;
    std::memcpy(&v, s->frame + (size_t{y} * s->rowPitch + x) * 2, 2);
    return pixel1555To8888(v);
}

// Compares the client area with the picture: at the centre of each picture
// pixel inside the destination rectangle, and the background outside it.
inline void expectPicture(const ScreenCapture& shot, const CNkmodWindow* s, uint32_t background) {
    const ScreenRect d = s->destination();
    const int dw = d.right - d.left;
    const int dh = d.bottom - d.top;
    int mismatches = 0;
    for (uint32_t y = 0; y < s->viewHeight; ++y) {
        for (uint32_t x = 0; x < s->viewWidth; ++x) {
            const int cx = d.left + static_cast<int>((2 * x + 1) * dw / (2 * s->viewWidth));
            const int cy = d.top + static_cast<int>((2 * y + 1) * dh / (2 * s->viewHeight));
            // A 16-bit texture keeps five bits a channel; how the display
            // fills the three below them is its own affair.
            const uint32_t mask = s->pixels32 ? 0xFFFFFFu : 0xF8F8F8u;
            const uint32_t want = framePixel(s, s->viewX + x, s->viewY + y);
            const uint32_t got = shot.at(cx, cy) & mask;
            if (got != want && ++mismatches <= 5) {
                ADD_FAILURE() << "picture pixel " << x << "," << y << " at " << cx << "," << cy << ": " << std::hex
                              << got << " instead of " << want;
            }
        }
    }
    EXPECT_EQ(0, mismatches);
    if (d.left > 0) {
        EXPECT_EQ(background & 0xFFFFFF, shot.at(d.left / 2, shot.height / 2));
    }
    if (d.top > 0) {
        EXPECT_EQ(background & 0xFFFFFF, shot.at(shot.width / 2, d.top / 2));
    }
    if (d.right < shot.width) {
        EXPECT_EQ(background & 0xFFFFFF, shot.at((d.right + shot.width) / 2, shot.height / 2));
    }
}

}  // namespace nk::test

#endif  // _WIN32
