// What the windows that show a machine's screen (the player, the image
// windows) do alike: their picture comes from a video output of their own,
// which also paints and recovers a lost device, and they hand the mouse and
// the module's timer to the screen's module. The pointer-leave timer runs
// while the module follows the mouse without a capture, so that it hears
// where the pointer left the client area.
//
// checkPointerLeft and the *ToScreen functions take the screen the window
// shows or null (the player without a machine); with null the module hears
// nothing.
#pragma once

#ifdef _WIN32

#include "direct3d.h"
#include "nkmodwindow.h"

namespace nk {

// Retries the recovery of a lost Direct3D device (besides the screen's own
// timers, kModuleTimerId and kPointerLeaveTimerId).
constexpr UINT_PTR kDeviceLostTimerId = 4097;
constexpr UINT kDeviceLostRetryMs = 200;

// WM_PAINT: validates the window; the render thread draws the next frame.
void paintScreenWindow(HWND window, CDirect3D& video);
// WM_ERASEBKGND: the picture covers the client area.
LRESULT onScreenWindowEraseBackground(void* object, WPARAM wParam, LPARAM lParam);
// UM_DEVICELOST, and kDeviceLostTimerId once killed: recovers a lost device
// while the window shows, else tries again after kDeviceLostRetryMs.
void recoverLostDevice(HWND window, CDirect3D& video);

// Stops the pointer-leave timer if it runs.
void stopPointerLeaveTimer(CNkmodWindow* screen);
// kPointerLeaveTimerId: once the pointer is outside window's client area the
// module hears its position there and the timer stops.
void checkPointerLeft(HWND window, CNkmodWindow* screen);

// The first held button captures the mouse for the screen's window, the last
// released one lets it go.
void pressScreenButton(CNkmodWindow* screen, uint8_t bit);
void releaseScreenButton(CNkmodWindow* screen, uint8_t bit);

// kModuleTimerId: the module's timer.
void timerToScreen(CNkmodWindow* screen);

// The mouse messages for the module, with their wParam and lParam.
void mouseMoveToScreen(CNkmodWindow* screen, LPARAM lParam);
void leftDownToScreen(CNkmodWindow* screen, LPARAM lParam);
void leftUpToScreen(CNkmodWindow* screen, LPARAM lParam);
void leftDoubleClickToScreen(CNkmodWindow* screen, LPARAM lParam);
void rightDownToScreen(CNkmodWindow* screen, LPARAM lParam);
void rightUpToScreen(CNkmodWindow* screen, LPARAM lParam);
void rightDoubleClickToScreen(CNkmodWindow* screen, LPARAM lParam);
void wheelToScreen(CNkmodWindow* screen, WPARAM wParam, LPARAM lParam);

// Message-map handlers of both windows. Window is the window's class, whose
// members hwnd, video and screen they use.
template <class Window>
LRESULT onScreenWindowPaint(void* object, WPARAM, LPARAM) {
    Window* w = static_cast<Window*>(object);
    paintScreenWindow(w->hwnd, w->video);
    return 0;
}

template <class Window>
LRESULT onScreenWindowDeviceLost(void* object, WPARAM, LPARAM) {
    Window* w = static_cast<Window*>(object);
    recoverLostDevice(w->hwnd, w->video);
    return 0;
}

template <class Window>
LRESULT onScreenWindowLeftDown(void* object, WPARAM, LPARAM lParam) {
    leftDownToScreen(static_cast<Window*>(object)->screen, lParam);
    return 0;
}

template <class Window>
LRESULT onScreenWindowLeftUp(void* object, WPARAM, LPARAM lParam) {
    leftUpToScreen(static_cast<Window*>(object)->screen, lParam);
    return 0;
}

template <class Window>
LRESULT onScreenWindowLeftDoubleClick(void* object, WPARAM, LPARAM lParam) {
    leftDoubleClickToScreen(static_cast<Window*>(object)->screen, lParam);
    return 0;
}

template <class Window>
LRESULT onScreenWindowRightDown(void* object, WPARAM, LPARAM lParam) {
    rightDownToScreen(static_cast<Window*>(object)->screen, lParam);
    return 0;
}

template <class Window>
LRESULT onScreenWindowRightUp(void* object, WPARAM, LPARAM lParam) {
    rightUpToScreen(static_cast<Window*>(object)->screen, lParam);
    return 0;
}

template <class Window>
LRESULT onScreenWindowRightDoubleClick(void* object, WPARAM, LPARAM lParam) {
    rightDoubleClickToScreen(static_cast<Window*>(object)->screen, lParam);
    return 0;
}

template <class Window>
LRESULT onScreenWindowWheel(void* object, WPARAM wParam, LPARAM lParam) {
    wheelToScreen(static_cast<Window*>(object)->screen, wParam, lParam);
    return 0;
}

}  // namespace nk

#endif  // _WIN32
