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
#include "screenwnd.h"

namespace nk {

ImageWindowList imageWindows{nullptr, nullptr, 0};

namespace {

CImageWnd* self(void* object) { return static_cast<CImageWnd*>(object); }

bool isFirstScreen(const CNkmodWindow* screen) { return screen == firstScreenWindow(); }

bool hasPlacement(const CNkmodWindow* screen) {
    if (screen->placement[2] == 0) return false;
    const WorkArea saved{screen->placement[0], screen->placement[1], screen->placement[2], screen->placement[3]};
    const int32_t left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int32_t top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const WorkArea desktop{left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                           top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    return savedPlacementUsable(saved, desktop);
}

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

// The debugger's window with its caption, menu and toolbar (a toolbar child
// of its, if any): its picture windows go beside it.
WindowOrigin besideDebugger(HWND owner, int32_t width, int32_t height) {
    RECT o{};
    GetWindowRect(owner, &o);
    POINT clientTop{0, 0};
    ClientToScreen(owner, &clientTop);
    int32_t keepClear = clientTop.y;
    if (HWND toolbar = FindWindowExW(owner, nullptr, TOOLBARCLASSNAMEW, nullptr)) {
        RECT t{};
        // Its owner may not be shown yet: the toolbar's own style tells.
        const bool shown = (GetWindowLongW(toolbar, GWL_STYLE) & WS_VISIBLE) != 0;
        if (shown && GetWindowRect(toolbar, &t) && t.bottom > keepClear) keepClear = t.bottom;
    }
    return imageWindowBeside({o.left, o.top, o.right, o.bottom}, keepClear, width, height, imageWindows.count,
                             workArea());
}

void resizeToScreen(CImageWnd* w, bool scaled) {
    const CNkmodWindow* s = w->screen;
    const uint32_t scale = scaled ? settings.scale : 2;
    resizeToClientSize(w->hwnd, static_cast<int>(imageClientExtent(true, scale, s->screenWidth)),
                       static_cast<int>(imageClientExtent(true, scale, s->screenHeight)));
}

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
        HWND owner = GetWindow(w->hwnd, GW_OWNER);
        const WindowOrigin origin = debuggerMode() && owner
                                        ? besideDebugger(owner, r.right - r.left, r.bottom - r.top)
                                        : imageWindowOrigin(s->x, s->y, r.right - r.left, workArea());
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

LRESULT onTimer(void* object, WPARAM wParam, LPARAM) {
    CImageWnd* w = self(object);
    switch (wParam) {
    case kModuleTimerId:
        timerToScreen(w->screen);
        break;
    case kDeviceLostTimerId:
        KillTimer(w->hwnd, kDeviceLostTimerId);
        recoverLostDevice(w->hwnd, w->video);
        break;
    default:
        checkPointerLeft(w->hwnd, w->screen);
        break;
    }
    return 0;
}

LRESULT onMouseMove(void* object, WPARAM, LPARAM lParam) {
    mouseMoveToScreen(self(object)->screen, lParam);
    return 0;
}

// The middle button holds the mouse like the others and reaches the module
// as its right-button press; its release is not reported.
LRESULT onMiddleDown(void* object, WPARAM, LPARAM lParam) {
    CNkmodWindow* s = self(object)->screen;
    pressScreenButton(s, NKMOUSE_MIDDLE);
    if (s->events && s->events->onRightDown) {
        s->events->onRightDown(s->events, static_cast<uint16_t>(GET_X_LPARAM(lParam)),
                               static_cast<uint16_t>(GET_Y_LPARAM(lParam)));
    }
    return 0;
}

LRESULT onMiddleUp(void* object, WPARAM, LPARAM) {
    releaseScreenButton(self(object)->screen, NKMOUSE_MIDDLE);
    return 0;
}

LRESULT onScreenResize(void* object, WPARAM, LPARAM) {
    CImageWnd* w = self(object);
    resizeToScreen(w, true);
    keepOnWorkArea(w->hwnd);
    return 0;
}

}  // namespace

const MESSAGEMAP CImageWnd::messageMap[] = {
    {MM_MESSAGE, WM_CREATE, &onCreate},
    {MM_MESSAGE, WM_DESTROY, &onWindowDestroy},
    {MM_MESSAGE, WM_SIZE, &onSizeMessage},
    {MM_MESSAGE, WM_PAINT, &onScreenWindowPaint<CImageWnd>},
    {MM_MESSAGE, WM_ERASEBKGND, &onScreenWindowEraseBackground},
    {MM_MESSAGE, WM_CLOSE, &onClose},
    {MM_MESSAGE, WM_SHOWWINDOW, &onShowWindow},
    {MM_MESSAGE, WM_TIMER, &onTimer},
    {MM_MESSAGE, WM_MOUSEMOVE, &onMouseMove},
    {MM_MESSAGE, WM_LBUTTONDOWN, &onScreenWindowLeftDown<CImageWnd>},
    {MM_MESSAGE, WM_LBUTTONUP, &onScreenWindowLeftUp<CImageWnd>},
    {MM_MESSAGE, WM_LBUTTONDBLCLK, &onScreenWindowLeftDoubleClick<CImageWnd>},
    {MM_MESSAGE, WM_RBUTTONDOWN, &onScreenWindowRightDown<CImageWnd>},
    {MM_MESSAGE, WM_RBUTTONUP, &onScreenWindowRightUp<CImageWnd>},
    {MM_MESSAGE, WM_RBUTTONDBLCLK, &onScreenWindowRightDoubleClick<CImageWnd>},
    {MM_MESSAGE, WM_MBUTTONDOWN, &onMiddleDown},
    {MM_MESSAGE, WM_MBUTTONUP, &onMiddleUp},
    {MM_MESSAGE, WM_MOUSEWHEEL, &onScreenWindowWheel<CImageWnd>},
    {MM_MESSAGE, UM_SCREENRESIZE, &onScreenResize},
    {MM_MESSAGE, UM_DEVICELOST, &onScreenWindowDeviceLost<CImageWnd>},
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

namespace {

// Every screen's video output: the player's, then the image windows'.
template <typename Visit>
void forEachScreenVideo(Visit visit) {
    if (playerWindow) visit(playerWindow->video);
    for (CImageWnd* w = imageWindows.first; w; w = w->next) visit(w->video);
}

}  // namespace

void enableImageWindows(bool enable) {
    // No render thread presents while the window thread shows and runs a
    // modal dialog: a present racing the dialog's own window changes can
    // leave both threads waiting for each other inside the window system's
    // connection (seen under Wine: the dialog never showed and its loop
    // never woke). The machine is stopped meanwhile; the pictures are drawn
    // again when the dialog is gone.
    if (!enable) forEachScreenVideo([](CDirect3D& video) { video.pauseRendering(); });
    for (CImageWnd* w = imageWindows.first; w; w = w->next) {
        if (w->hwnd) EnableWindow(w->hwnd, enable ? TRUE : FALSE);
    }
    if (enable) {
        forEachScreenVideo([](CDirect3D& video) {
            video.resumeRendering();
            video.signalFrame();
        });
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
