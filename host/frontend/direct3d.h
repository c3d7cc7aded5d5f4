// Video output: CDirect3D presents one emulated screen (a CNkmodWindow)
// through Direct3D 9. It owns a device for one screen window, keeps the
// screen's picture in a texture and runs a render thread that redraws the
// window whenever the screen's frame event fires. At start-up the front end
// lists the adapter's full-screen display modes.
//
// The arithmetic and pixel work (mode list order, texture sizes, frame
// pacing, pixel conversion, copying the view, line batches) is portable and
// tested natively; the device, the textures and the thread are Windows-only.
//
// Threads: the device is used by the render thread and, for changes, by the
// UI thread (and by the machine thread when a chip resizes its picture). Every
// change of the device, the textures or the window link happens while the
// render thread is paused through its handshake (pauses nest, so two threads
// may each pause it); release stops the thread before anything is freed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "nkmod.h"
#include "nkmodwindow.h"

namespace nk {

// One full-screen display mode.
struct DisplayMode {
    uint16_t width;
    uint16_t height;
    uint16_t refreshRate; // Hz
    uint16_t depth;       // 16, 24 or 32
    uint32_t format;      // D3DFORMAT
};

// The list built at start-up (enumDisplayModes); desktopModeIndex is a valid
// index whenever the list has entries.
extern const DisplayMode* displayModes;
extern uint32_t displayModeCount;
extern uint32_t desktopModeIndex;

// Direct3D 9 formats the mode list and the textures use.
enum : uint32_t {
    kFormatUnknown = 0,
    kFormatR8G8B8 = 20,
    kFormatA8R8G8B8 = 21,
    kFormatX8R8G8B8 = 22,
    kFormatR5G6B5 = 23,
    kFormatX1R5G5B5 = 24,
    kFormatA1R5G5B5 = 25,
    kFormatA4R4G4B4 = 26,
    kFormatX4R4G4B4 = 30,
};

// What an adapter answers about its modes (Direct3D on Windows, a table in
// tests).
class AdapterModeSource {
public:
    virtual uint32_t modeCount(uint32_t format) = 0;
    virtual bool mode(uint32_t format, uint32_t index, DisplayMode* out) = 0;

protected:
    ~AdapterModeSource() = default;
};

// The full-screen mode list: per depth group (16: R5G6B5, X1R5G5B5,
// A1R5G5B5; 24: A4R4G4B4; 32: X4R4G4B4, R8G8B8, A8R8G8B8, X8R8G8B8) one
// format, the desktop's when the group has modes of it, else the one with
// the most modes; their modes with the group's depth, then ordered
// (sortDisplayModes). The index of the desktop mode (the first entry equal
// in size, rate and format, else the last entry) goes to *desktopIndex. An
// adapter that lists no mode at all gets the desktop mode as its one entry,
// so the list never leaves the program without a mode. Entries are written
// to out (capacity entries at most); the result is the number of entries the
// list has, which may exceed capacity (then call again with more room).
uint32_t buildDisplayModeList(AdapterModeSource& adapter, const DisplayMode& desktop, DisplayMode* out,
                              uint32_t capacity, uint32_t* desktopIndex);
// Larger widths first, then larger heights, then larger depths; among equal
// width, height and depth the lower refresh rate first.
void sortDisplayModes(DisplayMode* modes, uint32_t count);

// Texture extent for a frame extent: a power of two from 16, doubled while
// below the frame's extent, stopping once past 2048 (so at most 4096).
uint32_t textureExtent(uint32_t frameExtent);
// Milliseconds kept between full-screen presents at a refresh rate; 0 (no
// pacing) when the rate is 0 or gives no positive time.
uint32_t fullScreenFrameTime(uint32_t refreshRate);

// Pixel conversions of the upload.
inline uint32_t pixel1555To8888(uint16_t p) {
    return (uint32_t{p} & 0x7C00u) << 9 | (uint32_t{p} & 0x03E0u) << 6 | (uint32_t{p} & 0x001Fu) << 3;
}
inline uint16_t pixel8888To1555(uint32_t p) {
    return static_cast<uint16_t>((p >> 9 & 0x7C00u) | (p >> 6 & 0x03E0u) | (p >> 3 & 0x001Fu));
}

// Copies width x height pixels between two pitched buffers, converting when
// the sizes of a pixel (2 for 1-5-5-5, 4 for 8-8-8-8) differ.
void copyPixels(const uint8_t* source, size_t sourcePitch, uint32_t sourceBytesPerPixel, uint8_t* target,
                size_t targetPitch, uint32_t targetBytesPerPixel, uint32_t width, uint32_t height);

// The view rectangle an upload copies: the screen's view cut to the frame
// (pitch x rows) and to the texture; false when nothing is left.
bool uploadRect(const CNkmodWindow::ViewSnapshot& view, uint32_t textureWidth, uint32_t textureHeight,
                CopyRect* out);

// Frames presented again while nothing changed. A window's drawing surface
// takes on a new size, or a first showing, a little after the window does
// (under X it is the server's window), and a frame presented before that
// lands in the old surface: only a part of the picture shows, and an
// unchanging picture would never be presented again. So after a screen is
// attached, after the window is shown and after each present at another
// client size than the last one, the render thread presents the picture
// again at each of its next kWholeFrameRepeats idle waits (100 ms each).
constexpr uint32_t kWholeFrameRepeats = 5;

class FrameRepeats {
public:
    void restart() { left_ = kWholeFrameRepeats; }
    // A frame was presented into a client area of width x height.
    void presented(int32_t width, int32_t height) {
        if (width == width_ && height == height_) return;
        width_ = width;
        height_ = height;
        restart();
    }
    // An idle wait ended with nothing to draw: whether to present again.
    bool takeIdleRepeat() {
        if (left_ == 0) return false;
        --left_;
        return true;
    }

private:
    uint32_t left_ = 0;
    int32_t width_ = -1;
    int32_t height_ = -1;
};

// A message to a render thread through its handshake flag: take the flag
// (0 -> 1), post, and wait until the render thread has handled the message
// and released the flag. Only the render thread releases a flag that a
// message reached; a sender that saw its release never writes the flag
// again, since another sender may hold it by then. post() answers whether
// the message went out (a sender whose message did not releases the flag
// itself); idle() is called while waiting and answers false once the render
// thread is gone (the sender then lets go of a flag it still holds). True
// when the message was handled.
template <class Flag, class Post, class Idle>
bool sendThroughHandshake(Flag& flag, Post post, Idle idle) {
    int32_t expected = 0;
    while (!flag.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        expected = 0;
        if (!idle()) return false;
    }
    if (!post()) {
        flag.store(0, std::memory_order_release);
        return false;
    }
    while (flag.load(std::memory_order_acquire) != 0) {
        if (!idle()) {
            flag.store(0, std::memory_order_release);
            return false;
        }
    }
    return true;
}

// Lines of a display list are drawn in batches of at most this many points.
constexpr uint32_t kLineBatchPoints = 3276;

// Calls draw(first point, point count) for each batch of a line list
// (NKDRAW_LINELIST) or strip (NKDRAW_LINESTRIP) of count points. A strip's
// batch after the first starts again at the previous batch's last point, so
// the strip stays connected; lists and strips of fewer than two points draw
// nothing.
template <class Draw>
void forEachLineBatch(uint8_t type, uint32_t count, Draw draw) {
    if (count < 2) return;
    if (type == NKDRAW_LINELIST) {
        for (uint32_t first = 0; first + 1 < count; first += kLineBatchPoints) {
            const uint32_t n = count - first < kLineBatchPoints ? count - first : kLineBatchPoints;
            if (n >= 2) draw(first, n);
        }
    } else if (type == NKDRAW_LINESTRIP) {
        for (uint32_t first = 0; first + 1 < count; first += kLineBatchPoints - 1) {
            const uint32_t n = count - first < kLineBatchPoints ? count - first : kLineBatchPoints;
            draw(first, n);
        }
    }
}

}  // namespace nk

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <d3d9.h>

namespace nk {

// Lists the full-screen modes of adapter 0 into displayModes (creating the
// Direct3D object): 0, E_FAIL without Direct3D 9, E_OUTOFMEMORY.
HRESULT enumDisplayModes();
// Frees the mode list and releases the Direct3D object (shut-down).
void releaseDisplayModes();
// The Direct3D object, made on first use; null without Direct3D 9.
IDirect3D9* direct3DObject();

class CDirect3D {
public:
    CDirect3D();
    virtual ~CDirect3D();

    CDirect3D(const CDirect3D&) = delete;
    CDirect3D& operator=(const CDirect3D&) = delete;

    // Makes the device for a window (windowed, desktop-sized back buffer) and
    // starts the render thread.
    HRESULT createDevice(HWND window);
    // Shows a screen: 0; 1 when it has no frame (no texture then); E_FAIL
    // when no texture could be made. Links both ways.
    HRESULT attachWindow(CNkmodWindow* screen);
    // Forgets the screen and releases the textures (both links cleared).
    void detachWindow();
    // Switches between windowed (mode ignored) and the full-screen mode: 1
    // nothing to do, 0 done, else the error.
    HRESULT resetDevice(const DisplayMode* mode, bool windowed);
    // After a lost device: resets with the current parameters when the
    // device was lost; 0 recovered (or nothing was lost), D3DERR_DEVICELOST
    // still lost (try again later), another error.
    HRESULT recoverDevice();
    // Full screen: lets dialogs show over the picture. E_FAIL without a
    // render thread.
    HRESULT setDialogMode(int on);
    // Stops the render thread, releases the textures, detaches the screen,
    // closes the event and releases the device.
    void release();

    // Wakes the render thread to draw a frame.
    void signalFrame();
    // Pause and resume the render thread (they nest; no-ops without it or
    // when called on the render thread itself).
    void pauseRendering();
    void resumeRendering();
    bool hasRenderThread() const { return renderThread != nullptr; }

    // Drawing one frame now on the calling thread, for tests that read the
    // picture back; the render thread must be paused or absent.
    HRESULT renderFrame();

    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS presentParameters{};
    HWND screenWindow = nullptr;
    std::atomic<int32_t> handshake{0};
    HANDLE frameEvent = nullptr;
    HANDLE renderThread = nullptr;
    DWORD renderThreadId = 0;
    uint32_t lastPresent = 0;
    uint32_t frameTime = 0;
    std::atomic<int32_t> deviceLost{0};
    CNkmodWindow* window = nullptr;
    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    IDirect3DTexture9* texture16 = nullptr;
    IDirect3DTexture9* texture32 = nullptr;
    IDirect3DSurface9* surface16 = nullptr;
    IDirect3DSurface9* surface32 = nullptr;
    IDirect3DTexture9* shownTexture = nullptr;
    int32_t windowed = 1;
    std::atomic<uint32_t> drawMode{0};

    // For tests: frames drawn by the render thread, and the pauses other
    // threads hold on it.
    std::atomic<uint32_t> framesRendered{0};
    std::atomic<int32_t> pausesHeld{0};

private:
    static DWORD WINAPI threadEntry(void* self);
    void threadMain();
    bool postToThread(UINT message, LPARAM lParam);
    void setRenderStates();
    void releaseTextures();
    void upload();
    void drawQuad(const ScreenRect& client, float u0, float v0, float u1, float v1);
    void drawList(NKMOD_DRAWITEM* list);
    void reportLost();
    bool onRenderThread() const { return renderThreadId != 0 && GetCurrentThreadId() == renderThreadId; }

    uint32_t pauseDepth = 0;             // render thread only
    FrameRepeats repeats;                // render thread, or the UI thread while it is paused
    std::atomic<int32_t> lostReported{0}; // UM_DEVICELOST posted, not yet handled
};

}  // namespace nk

#else  // native builds

namespace nk {

// Native builds have no video output. The window kind's tests attach this
// stand-in, which counts what the kind asks of it.
class CDirect3D {
public:
    std::atomic<uint32_t> frameSignals{0};
    std::atomic<uint32_t> pauses{0};
    std::atomic<uint32_t> resumes{0};
    std::atomic<uint32_t> windowDrops{0};
    std::atomic<bool> paused{false};
    CNkmodWindow* window = nullptr;
};

}  // namespace nk

#endif  // _WIN32
