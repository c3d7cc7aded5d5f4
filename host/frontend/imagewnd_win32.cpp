// Image windows: the screens of a machine beyond the one the main window
// shows.
#include "imagewnd.h"

#include <imm.h>
#include <windowsx.h>

#include <new>

#include "app.h"
#include "log.h"
#include "messages.h"
#include "playerwnd.h"

namespace nk {

ImageWindowList imageWindows{nullptr, nullptr, 0};

namespace {

CImageWnd* self(void* object) { return static_cast<CImageWnd*>(object); }

bool isFirstScreen(const CNkmodWindow* screen) { return screen == firstScreenWindow(); }

bool hasPlacement(const CNkmodWindow* screen) { return screen->placement[2] != 0; }

WorkArea workArea() {
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return {r.left, r.top, r.right, r.bottom};
}

void listAppend(CImageWnd* w) {
    w->previous = imageWindows.last;
    w->next = nullptr;
    if (imageWindows.last) {
        imageWindows.last->next = w;
    } else {
        imageWindows.first = w;
    }
    imageWindows.last = w;
    ++imageWindows.count;
}

void listRemove(CImageWnd* w) {
    if (w->previous) {
        w->previous->next = w->next;
    } else if (imageWindows.first == w) {
        imageWindows.first = w->next;
    } else {
        return; // not in the list
    }
    if (w->next) {
        w->next->previous = w->previous;
    } else {
        imageWindows.last = w->previous;
    }
    w->previous = w->next = nullptr;
    --imageWindows.count;
}

void resizeToScreen(CImageWnd* w, bool scaled) {
    const CNkmodWindow* s = w->screen;
    const uint32_t scale = scaled ? settings.scale : 2;
    resizeToClientSize(w->hwnd, static_cast<int>(imageClientExtent(true, scale, s->screenWidth)),
                       static_cast<int>(imageClientExtent(true, scale, s->screenHeight)));
}

void startPointerLeaveTimer(CNkmodWindow* s) {
    if (s->pointerLeaveTimerId || !s->windowHandle) return;
    s->pointerLeaveTimerId = static_cast<uint32_t>(
        SetTimer(static_cast<HWND>(s->windowHandle), kPointerLeaveTimerId, kPointerLeavePeriodMs, nullptr));
}

void stopPointerLeaveTimer(CNkmodWindow* s) {
    if (s->pointerLeaveTimerId && s->windowHandle) KillTimer(static_cast<HWND>(s->windowHandle), kPointerLeaveTimerId);
    s->pointerLeaveTimerId = 0;
}

// Mouse buttons: the first held button captures the mouse, the last
// released one lets it go.
void pressButton(CImageWnd* w, uint8_t bit) {
    CNkmodWindow* s = w->screen;
    if (s->window.mouseButtons == 0) SetCapture(w->hwnd);
    s->window.mouseButtons |= bit;
}

void releaseButton(CImageWnd* w, uint8_t bit) {
    CNkmodWindow* s = w->screen;
    s->window.mouseButtons &= static_cast<uint8_t>(~bit);
    if (s->window.mouseButtons == 0) ReleaseCapture();
}

NKMOD_WINDOWEVENTS* eventsOf(CImageWnd* w) { return w->screen ? w->screen->events : nullptr; }

#define POINT_ARGS(lParam) static_cast<uint16_t>(GET_X_LPARAM(lParam)), static_cast<uint16_t>(GET_Y_LPARAM(lParam))

// Message handlers ------------------------------------------------------------

LRESULT onCreate(void* object, WPARAM, LPARAM) {
    CImageWnd* w = self(object);
    CNkmodWindow* s = w->screen;
    s->windowHandle = w->hwnd;
    if ((s->handlerMask & kHandlesTimer) && s->timerPeriod) {
        SetTimer(w->hwnd, kModuleTimerId, s->timerPeriod, nullptr);
        s->timerId = kModuleTimerId;
    }
    if (windowIcon) SendMessageW(w->hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(windowIcon));
    const bool first = isFirstScreen(s);
    if (!hasPlacement(s)) {
        resizeToScreen(w, first);
        RECT r{};
        GetWindowRect(w->hwnd, &r);
        const WindowOrigin origin = imageWindowOrigin(s->x, s->y, r.right - r.left, workArea());
        SetWindowPos(w->hwnd, nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (first) {
        resizeToScreen(w, true);
    }
    HRESULT hr = w->video.createDevice(w->hwnd);
    if (SUCCEEDED(hr)) hr = w->video.attachWindow(s);
    if (FAILED(hr)) {
        logPrintf(u"\003image window : no picture for the screen (0x%08x)", static_cast<uint32_t>(hr));
        return -1;
    }
    if (first) {
        w->video.drawMode = settings.draw_mode;
        w->video.signalFrame();
    }
    w->created = true;
    listAppend(w);
    ImmAssociateContextEx(w->hwnd, nullptr, IACE_CHILDREN);
    return 0;
}

LRESULT onWindowDestroy(void* object, WPARAM, LPARAM) {
    CImageWnd* w = self(object);
    CNkmodWindow* s = w->screen;
    if (w->created) {
        // A minimised window's rectangle is the icon's: its normal place is
        // what comes back next time.
        RECT r{};
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        if (IsIconic(w->hwnd) && GetWindowPlacement(w->hwnd, &placement)) {
            const WorkArea work = workArea();
            r = placement.rcNormalPosition;
            OffsetRect(&r, work.left, work.top);
        } else {
            GetWindowRect(w->hwnd, &r);
        }
        s->placement[0] = r.left;
        s->placement[1] = r.top;
        s->placement[2] = r.right;
        s->placement[3] = r.bottom;
    }
    // The render thread stops before the textures, the device and the
    // screen's link go.
    w->video.release();
    if (s->timerId) KillTimer(w->hwnd, kModuleTimerId);
    s->timerId = 0;
    s->timerPeriod = 0;
    stopPointerLeaveTimer(s);
    if (s->windowHandle == w->hwnd) s->windowHandle = nullptr;
    // The object stays listed: destroyImageWindows deletes it (an owner
    // destroys its owned windows before it hears WM_DESTROY itself).
    w->created = false;
    return 0;
}

LRESULT onSizeMessage(void* object, WPARAM wParam, LPARAM lParam) {
    CImageWnd* w = self(object);
    CNkmodWindow* s = w->screen;
    const int width = LOWORD(lParam);
    const int height = HIWORD(lParam);
    const bool valid = wParam != SIZE_MINIMIZED && width != 0 && height != 0;
    if (s->events && s->events->onSize) {
        s->events->onSize(s->events, static_cast<uint16_t>(valid ? width : 0),
                          static_cast<uint16_t>(valid ? height : 0));
    }
    if (!valid) {
        w->clientWidth = w->clientHeight = 0;
        return 0;
    }
    w->clientWidth = width;
    w->clientHeight = height;
    s->computeViewRect(width, height, isFirstScreen(s) ? settings.draw_mode : 0);
    w->video.signalFrame();
    return 0;
}

LRESULT onPaint(void* object, WPARAM, LPARAM) {
    CImageWnd* w = self(object);
    PAINTSTRUCT ps;
    BeginPaint(w->hwnd, &ps);
    EndPaint(w->hwnd, &ps);
    w->video.signalFrame();
    return 0;
}

LRESULT onEraseBackground(void*, WPARAM, LPARAM) { return 0; }

// Closing only hides the window; the image-window submenu shows it again.
LRESULT onClose(void* object, WPARAM, LPARAM) {
    CImageWnd* w = self(object);
    CNkmodWindow* s = w->screen;
    if (mainMenu && s->menuItem) CheckMenuItem(mainMenu, s->menuItem, MF_BYCOMMAND | MF_UNCHECKED);
    ShowWindow(w->hwnd, SW_HIDE);
    s->shownAtStart = 0;
    return 0;
}

LRESULT onShowWindow(void* object, WPARAM wParam, LPARAM) {
    CNkmodWindow* s = self(object)->screen;
    const uint8_t shown = wParam ? 1 : 0;
    s->window.shown = shown;
    if (s->events && s->events->onShow) s->events->onShow(s->events, shown);
    return 0;
}

LRESULT onDeviceLost(void* object, WPARAM, LPARAM) {
    CImageWnd* w = self(object);
    if (!w->video.deviceLost.load()) return 0;
    HRESULT hr = D3DERR_DEVICELOST;
    if (IsWindowVisible(w->hwnd) && !IsIconic(w->hwnd)) hr = w->video.recoverDevice();
    // Still lost: try again a little later instead of keeping the UI busy.
    if (hr == D3DERR_DEVICELOST) {
        SetTimer(w->hwnd, CImageWnd::kDeviceLostTimerId, CImageWnd::kDeviceLostRetryMs, nullptr);
    }
    return 0;
}

void checkPointerLeft(CImageWnd* w) {
    CNkmodWindow* s = w->screen;
    POINT cursor;
    RECT client;
    GetCursorPos(&cursor);
    ScreenToClient(w->hwnd, &cursor);
    GetClientRect(w->hwnd, &client);
    if (PtInRect(&client, cursor)) return;
    if (s->events && s->events->onMouseMove) {
        s->events->onMouseMove(s->events, static_cast<uint16_t>(cursor.x), static_cast<uint16_t>(cursor.y));
    }
    stopPointerLeaveTimer(s);
}

LRESULT onTimer(void* object, WPARAM wParam, LPARAM) {
    CImageWnd* w = self(object);
    CNkmodWindow* s = w->screen;
    switch (wParam) {
    case kModuleTimerId:
        if (s->events && s->events->onTimer) s->events->onTimer(s->events, kModuleTimerId);
        break;
    case CImageWnd::kDeviceLostTimerId:
        KillTimer(w->hwnd, CImageWnd::kDeviceLostTimerId);
        onDeviceLost(w, 0, 0);
        break;
    default:
        checkPointerLeft(w);
        break;
    }
    return 0;
}

LRESULT onMouseMove(void* object, WPARAM, LPARAM lParam) {
    CImageWnd* w = self(object);
    CNkmodWindow* s = w->screen;
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    s->window.mouseX = static_cast<uint16_t>(x);
    s->window.mouseY = static_cast<uint16_t>(y);
    if (s->events && s->events->onMouseMove) {
        if (!GetCapture()) startPointerLeaveTimer(s);
        s->events->onMouseMove(s->events, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
    }
    return 0;
}

LRESULT onLeftDown(void* object, WPARAM, LPARAM lParam) {
    CImageWnd* w = self(object);
    CNkmodWindow* s = w->screen;
    pressButton(w, NKMOUSE_LEFT);
    NKMOD_WINDOWEVENTS* e = eventsOf(w);
    if (e && e->onLeftDown) e->onLeftDown(e, POINT_ARGS(lParam));
    if (e && e->onLeftUp) stopPointerLeaveTimer(s);
    return 0;
}

LRESULT onLeftUp(void* object, WPARAM, LPARAM lParam) {
    CImageWnd* w = self(object);
    releaseButton(w, NKMOUSE_LEFT);
    NKMOD_WINDOWEVENTS* e = eventsOf(w);
    if (e && e->onLeftUp) {
        e->onLeftUp(e, POINT_ARGS(lParam));
        if (GetCapture() == w->hwnd) startPointerLeaveTimer(w->screen);
    }
    return 0;
}

LRESULT onLeftDoubleClick(void* object, WPARAM, LPARAM lParam) {
    NKMOD_WINDOWEVENTS* e = eventsOf(self(object));
    if (e && e->onLeftDoubleClick) e->onLeftDoubleClick(e, POINT_ARGS(lParam));
    return 0;
}

LRESULT onRightDown(void* object, WPARAM, LPARAM lParam) {
    CImageWnd* w = self(object);
    pressButton(w, NKMOUSE_RIGHT);
    NKMOD_WINDOWEVENTS* e = eventsOf(w);
    if (e && e->onRightDown) e->onRightDown(e, POINT_ARGS(lParam));
    return 0;
}

LRESULT onRightUp(void* object, WPARAM, LPARAM lParam) {
    CImageWnd* w = self(object);
    releaseButton(w, NKMOUSE_RIGHT);
    NKMOD_WINDOWEVENTS* e = eventsOf(w);
    if (e && e->onRightUp) e->onRightUp(e, POINT_ARGS(lParam));
    return 0;
}

LRESULT onRightDoubleClick(void* object, WPARAM, LPARAM lParam) {
    NKMOD_WINDOWEVENTS* e = eventsOf(self(object));
    if (e && e->onRightDoubleClick) e->onRightDoubleClick(e, POINT_ARGS(lParam));
    return 0;
}

// The middle button holds the mouse like the others and reaches the module
// as its right-button press; its release is not reported.
LRESULT onMiddleDown(void* object, WPARAM, LPARAM lParam) {
    CImageWnd* w = self(object);
    pressButton(w, NKMOUSE_MIDDLE);
    NKMOD_WINDOWEVENTS* e = eventsOf(w);
    if (e && e->onRightDown) e->onRightDown(e, POINT_ARGS(lParam));
    return 0;
}

LRESULT onMiddleUp(void* object, WPARAM, LPARAM) {
    releaseButton(self(object), NKMOUSE_MIDDLE);
    return 0;
}

LRESULT onWheel(void* object, WPARAM wParam, LPARAM lParam) {
    NKMOD_WINDOWEVENTS* e = eventsOf(self(object));
    if (e && e->onWheel) {
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        e->onWheel(e, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), notches);
    }
    return 0;
}

LRESULT onScreenResize(void* object, WPARAM, LPARAM) {
    CImageWnd* w = self(object);
    resizeToScreen(w, true);
    return 0;
}

}  // namespace

const MESSAGEMAP CImageWnd::messageMap[] = {
    {MM_MESSAGE, WM_CREATE, &onCreate},
    {MM_MESSAGE, WM_DESTROY, &onWindowDestroy},
    {MM_MESSAGE, WM_SIZE, &onSizeMessage},
    {MM_MESSAGE, WM_PAINT, &onPaint},
    {MM_MESSAGE, WM_ERASEBKGND, &onEraseBackground},
    {MM_MESSAGE, WM_CLOSE, &onClose},
    {MM_MESSAGE, WM_SHOWWINDOW, &onShowWindow},
    {MM_MESSAGE, WM_TIMER, &onTimer},
    {MM_MESSAGE, WM_MOUSEMOVE, &onMouseMove},
    {MM_MESSAGE, WM_LBUTTONDOWN, &onLeftDown},
    {MM_MESSAGE, WM_LBUTTONUP, &onLeftUp},
    {MM_MESSAGE, WM_LBUTTONDBLCLK, &onLeftDoubleClick},
    {MM_MESSAGE, WM_RBUTTONDOWN, &onRightDown},
    {MM_MESSAGE, WM_RBUTTONUP, &onRightUp},
    {MM_MESSAGE, WM_RBUTTONDBLCLK, &onRightDoubleClick},
    {MM_MESSAGE, WM_MBUTTONDOWN, &onMiddleDown},
    {MM_MESSAGE, WM_MBUTTONUP, &onMiddleUp},
    {MM_MESSAGE, WM_MOUSEWHEEL, &onWheel},
    {MM_MESSAGE, UM_SCREENRESIZE, &onScreenResize},
    {MM_MESSAGE, UM_DEVICELOST, &onDeviceLost},
};
const uint32_t CImageWnd::messageMapCount = sizeof(messageMap) / sizeof(messageMap[0]);

CImageWnd::CImageWnd(CNkmodWindow* shown) : screen(shown) { registerMessageMap(this, messageMap, messageMapCount); }

CImageWnd::~CImageWnd() {
    // The window (if it still exists) goes first, then the video output it
    // draws with.
    if (hwnd) DestroyWindow(hwnd);
    video.release();
    listRemove(this);
}

void enableImageWindows(bool enable) {
    for (CImageWnd* w = imageWindows.first; w; w = w->next) {
        if (w->hwnd) EnableWindow(w->hwnd, enable ? TRUE : FALSE);
    }
}

HRESULT createImageWindows(HWND parent) {
    CNkmodWindow* screen = firstScreenWindow();
    if (!screen) return 1;
    if (!debuggerMode()) {
        // The player shows the first screen itself.
        if (playerWindow) attachScreenToPlayer(screen);
        screen = screen->next;
    }
    const NKMOD_MACHINE* machine = currentMachine();
    const NKMOD_RESTABLE* language = languageStrings ? languageStrings->resources : nullptr;
    for (; screen; screen = screen->next) {
        auto* w = new (std::nothrow) CImageWnd(screen);
        if (!w) break;
        const bool resizable = (screen->handlerMask & kHandlesSize) != 0;
        const DWORD style = resizable ? WS_OVERLAPPEDWINDOW
                                      : WS_POPUP | WS_BORDER | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        const bool doubleClicks = (screen->handlerMask & (kHandlesLeftDoubleClick | kHandlesRightDoubleClick)) != 0;
        wchar_t className[kClassNameUnits];
        if (!w->registerWindowClass(initialWindowProc, doubleClicks ? CS_DBLCLKS : 0, nullptr,
                                    LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr, className)) {
            delete w;
            continue;
        }
        RECT r{};
        if (hasPlacement(screen)) {
            r = {screen->placement[0], screen->placement[1], screen->placement[2], screen->placement[3]};
        } else {
            const WorkArea work = workArea();
            r = {work.left, work.top, work.right, work.bottom};
        }
        const wchar_t* title =
            wide(resolveUiStringIn(machine ? machine->langTable : nullptr, language, screen->titleText));
        if (w->createFrameworkWindow(0, className, title, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                     parent, nullptr) != S_OK) {
            // Its screen stays without a window; the others still get theirs.
            delete w;
            continue;
        }
        if (screen->shownAtStart) {
            ShowWindow(w->hwnd, SW_SHOWNOACTIVATE);
            UpdateWindow(w->hwnd);
        }
        // The submenu was built before the window existed: its mark follows
        // what is shown now.
        if (mainMenu && screen->menuItem) {
            const UINT mark = screen->window.shown ? MF_CHECKED : MF_UNCHECKED;
            CheckMenuItem(mainMenu, screen->menuItem, MF_BYCOMMAND | mark);
        }
    }
    return S_OK;
}

void destroyImageWindows() {
    if (!debuggerMode() && playerWindow) detachScreenFromPlayer();
    while (CImageWnd* w = firstImageWindow()) {
        listRemove(w);
        delete w;
    }
}

}  // namespace nk
