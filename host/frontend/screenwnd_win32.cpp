// What the player and the image windows do alike for the screen they show.
#include "screenwnd.h"

#include <windowsx.h>

// A client point as the module's event handlers take it.
#define POINT_ARGS(lParam) static_cast<uint16_t>(GET_X_LPARAM(lParam)), static_cast<uint16_t>(GET_Y_LPARAM(lParam))

namespace nk {

namespace {

void startPointerLeaveTimer(CNkmodWindow* s) {
    if (s->pointerLeaveTimerId || !s->windowHandle) return;
    s->pointerLeaveTimerId = static_cast<uint32_t>(
        SetTimer(static_cast<HWND>(s->windowHandle), kPointerLeaveTimerId, kPointerLeavePeriodMs, nullptr));
}

}  // namespace

void paintScreenWindow(HWND window, CDirect3D& video) {
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
    video.signalFrame();
}

LRESULT onScreenWindowEraseBackground(void*, WPARAM, LPARAM) { return 0; }

void recoverLostDevice(HWND window, CDirect3D& video) {
    if (!video.deviceLost.load()) return;
    HRESULT hr = D3DERR_DEVICELOST;
    if (IsWindowVisible(window) && !IsIconic(window)) hr = video.recoverDevice();
    // Still lost (or not to be reset now): try again a little later rather
    // than at once, which would keep the UI thread busy for as long as the
    // device stays lost.
    if (hr == D3DERR_DEVICELOST) SetTimer(window, kDeviceLostTimerId, kDeviceLostRetryMs, nullptr);
}

void stopPointerLeaveTimer(CNkmodWindow* s) {
    if (s->pointerLeaveTimerId && s->windowHandle) KillTimer(static_cast<HWND>(s->windowHandle), kPointerLeaveTimerId);
    s->pointerLeaveTimerId = 0;
}

void checkPointerLeft(HWND window, CNkmodWindow* s) {
    POINT cursor;
    RECT client;
    GetCursorPos(&cursor);
    ScreenToClient(window, &cursor);
    GetClientRect(window, &client);
    if (PtInRect(&client, cursor)) return;
    if (s && s->events && s->events->onMouseMove) {
        s->events->onMouseMove(s->events, static_cast<uint16_t>(cursor.x), static_cast<uint16_t>(cursor.y));
    }
    KillTimer(window, kPointerLeaveTimerId);
    if (s) s->pointerLeaveTimerId = 0;
}

void pressScreenButton(CNkmodWindow* s, uint8_t bit) {
    if (s->window.mouseButtons == 0 && s->windowHandle) SetCapture(static_cast<HWND>(s->windowHandle));
    s->window.mouseButtons |= bit;
}

void releaseScreenButton(CNkmodWindow* s, uint8_t bit) {
    s->window.mouseButtons &= static_cast<uint8_t>(~bit);
    if (s->window.mouseButtons == 0) ReleaseCapture();
}

void timerToScreen(CNkmodWindow* s) {
    if (s && s->events && s->events->onTimer) s->events->onTimer(s->events, kModuleTimerId);
}

void mouseMoveToScreen(CNkmodWindow* s, LPARAM lParam) {
    if (!s) return;
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    s->window.mouseX = static_cast<uint16_t>(x);
    s->window.mouseY = static_cast<uint16_t>(y);
    if (s->events && s->events->onMouseMove) {
        if (!GetCapture()) startPointerLeaveTimer(s);
        s->events->onMouseMove(s->events, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
    }
}

void leftDownToScreen(CNkmodWindow* s, LPARAM lParam) {
    if (!s) return;
    pressScreenButton(s, NKMOUSE_LEFT);
    NKMOD_WINDOWEVENTS* e = s->events;
    if (e && e->onLeftDown) e->onLeftDown(e, POINT_ARGS(lParam));
    if (e && e->onLeftUp) stopPointerLeaveTimer(s);
}

void leftUpToScreen(CNkmodWindow* s, LPARAM lParam) {
    if (!s) return;
    releaseScreenButton(s, NKMOUSE_LEFT);
    NKMOD_WINDOWEVENTS* e = s->events;
    if (e && e->onLeftUp) {
        e->onLeftUp(e, POINT_ARGS(lParam));
        if (GetCapture() == s->windowHandle) startPointerLeaveTimer(s);
    }
}

void leftDoubleClickToScreen(CNkmodWindow* s, LPARAM lParam) {
    NKMOD_WINDOWEVENTS* e = s ? s->events : nullptr;
    if (e && e->onLeftDoubleClick) e->onLeftDoubleClick(e, POINT_ARGS(lParam));
}

void rightDownToScreen(CNkmodWindow* s, LPARAM lParam) {
    if (!s) return;
    pressScreenButton(s, NKMOUSE_RIGHT);
    NKMOD_WINDOWEVENTS* e = s->events;
    if (e && e->onRightDown) e->onRightDown(e, POINT_ARGS(lParam));
}

void rightUpToScreen(CNkmodWindow* s, LPARAM lParam) {
    if (!s) return;
    releaseScreenButton(s, NKMOUSE_RIGHT);
    NKMOD_WINDOWEVENTS* e = s->events;
    if (e && e->onRightUp) e->onRightUp(e, POINT_ARGS(lParam));
}

void rightDoubleClickToScreen(CNkmodWindow* s, LPARAM lParam) {
    NKMOD_WINDOWEVENTS* e = s ? s->events : nullptr;
    if (e && e->onRightDoubleClick) e->onRightDoubleClick(e, POINT_ARGS(lParam));
}

void wheelToScreen(CNkmodWindow* s, WPARAM wParam, LPARAM lParam) {
    NKMOD_WINDOWEVENTS* e = s ? s->events : nullptr;
    if (e && e->onWheel) {
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        e->onWheel(e, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), notches);
    }
}

}  // namespace nk
