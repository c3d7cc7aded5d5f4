// The player window.
#include "playerwnd.h"

#include <imm.h>
#include <shellapi.h>
#include <windowsx.h>

#include "app.h"
#include "builder.h"
#include "fileslots.h"
#include "log.h"
#include "machinethread.h"
#include "messages.h"
#include "resource_ids.h"
#include "screenwnd.h"

namespace nk {

namespace {

SetupDialogRunner setupRunner = nullptr;

CPlayerWnd* self(void* object) { return static_cast<CPlayerWnd*>(object); }

bool rightAltDown() { return (GetKeyState(VK_RMENU) & 0x8000) != 0; }
bool fromAccelerator(WPARAM wParam) { return HIWORD(wParam) == 1; }

HWND firstScreenHandle() {
    CNkmodWindow* first = firstScreenWindow();
    return first ? static_cast<HWND>(first->windowHandle) : nullptr;
}

// The machine takes the keyboard and its screen has the focus: keys that
// would otherwise reach the menu belong to the machine.
bool keysBelongToMachine() { return keyboardCaptured == 1 && GetFocus() != nullptr && GetFocus() == firstScreenHandle(); }

// A file is loaded, or the system runs without one.
bool machineMayRun() {
    NKMOD_MACHINE* machine = currentMachine();
    return machine && (openedFilePath() != nullptr || machine->autorun);
}

void setPauseCheck(CPlayerWnd* p) {
    HMENU menu = GetMenu(p->hwnd);
    if (!menu) menu = mainMenu;
    if (!menu) return;
    HMENU submenu = GetSubMenu(menu, 2);
    if (submenu) CheckMenuItem(submenu, IDM_PAUSE, MF_BYCOMMAND | (p->paused ? MF_CHECKED : MF_UNCHECKED));
}

void showCursor(CPlayerWnd* p) {
    if (p->cursorHidden) {
        ShowCursor(TRUE);
        p->cursorHidden = 0;
    }
}

void hideCursor(CPlayerWnd* p) {
    if (!p->cursorHidden) {
        ShowCursor(FALSE);
        p->cursorHidden = 1;
    }
}

void stopCursorTimer(CPlayerWnd* p) {
    if (p->cursorTimer) {
        KillTimer(p->hwnd, p->cursorTimer);
        p->cursorTimer = 0;
    }
}

void startCursorTimer(CPlayerWnd* p) {
    p->cursorTimer = SetTimer(p->hwnd, CPlayerWnd::kCursorTimerId, CPlayerWnd::kCursorHideMs, nullptr);
}

// A window grown by a larger scale or picture stays on its monitor.
void resizeToScreen(CPlayerWnd* p) {
    if (!p->screen) return;
    resizeToClientSize(p->hwnd, static_cast<int>(settings.scale * p->screen->screenWidth / 2),
                       static_cast<int>(settings.scale * p->screen->screenHeight / 2));
    keepOnWorkArea(p->hwnd);
}

void recomputeDestination(CPlayerWnd* p) {
    if (p->screen) p->screen->computeViewRect(p->clientWidth, p->clientHeight, settings.draw_mode);
}

const DisplayMode* fullScreenMode() {
    if (displayModeCount == 0) return nullptr;
    const int32_t index = settings.screenMode;
    return &displayModes[index >= 0 && static_cast<uint32_t>(index) < displayModeCount ? index : desktopModeIndex];
}

// The image windows follow the player out of and into full screen.
void showImageWindows(bool show) {
    for (CNkmodWindow* s = firstScreenWindow() ? firstScreenWindow()->next : nullptr; s; s = s->next) {
        if (s->windowHandle && s->shownAtStart) ShowWindow(static_cast<HWND>(s->windowHandle), show ? SW_SHOW : SW_HIDE);
    }
}

// Enables or grays the image-window submenu's entry in the main menu. The
// entry opens the submenu, so it is found by that handle among the items of
// the main menu's submenus.
void enableImageWindowMenu(bool enable) {
    HMENU windows = imageWindowSubmenu();
    if (!mainMenu || !windows) return;
    for (int s = 0, menus = GetMenuItemCount(mainMenu); s < menus; ++s) {
        HMENU holder = GetSubMenu(mainMenu, s);
        if (!holder) continue;
        for (int i = 0, n = GetMenuItemCount(holder); i < n; ++i) {
            if (GetSubMenu(holder, i) == windows) {
                EnableMenuItem(holder, static_cast<UINT>(i), MF_BYPOSITION | (enable ? MF_ENABLED : MF_GRAYED));
                return;
            }
        }
    }
}

void startModuleTimer(CPlayerWnd* p) {
    CNkmodWindow* s = p->screen;
    if (s && (s->handlerMask & kHandlesTimer) && s->timerPeriod) {
        SetTimer(p->hwnd, kModuleTimerId, s->timerPeriod, nullptr);
        s->timerId = kModuleTimerId;
    }
}

// Message handlers ------------------------------------------------------------

LRESULT onCreate(void* object, WPARAM, LPARAM) {
    CPlayerWnd* p = self(object);
    playerWindow = p;
    setNotifyWindow(p->hwnd);
    p->screen = currentMachine() ? firstScreenWindow() : nullptr;
    p->cursorTimer = 0;
    p->fullScreen = 0;
    p->paused = 0;
    if (windowIcon) SendMessageW(p->hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(windowIcon));
    const HRESULT hr = p->video.createDevice(p->hwnd);
    if (FAILED(hr)) {
        logMessage(systemStrings(), kStrNoVideoDevice, static_cast<int32_t>(hr));
        return -1;
    }
    p->video.drawMode = settings.draw_mode;
    p->video.signalFrame();
    attachMainWindow(p->hwnd);
    if (machineMayRun()) resumeMachine();
    ImmAssociateContextEx(p->hwnd, nullptr, IACE_CHILDREN);
    DragAcceptFiles(p->hwnd, TRUE);
    return 0;
}

LRESULT onPlayerDestroy(void* object, WPARAM, LPARAM) {
    CPlayerWnd* p = self(object);
    if (playerWindow == p) detachMainWindow();
    // The render thread stops before the textures and the device go.
    p->video.release();
    if (p->screen) {
        p->screen->windowHandle = nullptr;
        p->screen = nullptr;
    }
    showCursor(p);
    if (playerWindow == p) playerWindow = nullptr;
    if (notifyWindow() == p->hwnd) setNotifyWindow(nullptr);
    return 0;
}

LRESULT onSizeMessage(void* object, WPARAM wParam, LPARAM lParam) {
    CPlayerWnd* p = self(object);
    int width = LOWORD(lParam);
    int height = HIWORD(lParam);
    const bool valid = wParam != SIZE_MINIMIZED && width != 0 && height != 0;
    if (p->screen) {
        CNkmodWindow* s = p->screen;
        if (s->events && s->events->onSize) {
            s->events->onSize(s->events, static_cast<uint16_t>(valid ? width : 0), static_cast<uint16_t>(valid ? height : 0));
        }
        if (!valid) {
            p->clientWidth = p->clientHeight = 0;
            return 0;
        }
        if (p->fullScreen) {
            // The menu strip over a full-screen picture must not move it.
            if (const DisplayMode* mode = fullScreenMode()) height = mode->height;
        }
        p->clientWidth = width;
        p->clientHeight = height;
        recomputeDestination(p);
        p->video.signalFrame();
        return 0;
    }
    if (valid) {
        p->clientWidth = width;
        p->clientHeight = height;
        p->video.signalFrame();
    } else {
        p->clientWidth = p->clientHeight = 0;
    }
    return 0;
}

LRESULT onSysKeyDown(void* object, WPARAM wParam, LPARAM lParam) {
    if (keysBelongToMachine()) return 0;
    return DefWindowProcW(self(object)->hwnd, WM_SYSKEYDOWN, wParam, lParam);
}

LRESULT onKeyMenu(void* object, WPARAM wParam, LPARAM lParam) {
    if (keysBelongToMachine()) return 0;
    return DefWindowProcW(self(object)->hwnd, WM_SYSCOMMAND, wParam, lParam);
}

LRESULT onCommand(void* object, WPARAM wParam, LPARAM lParam) {
    dispatchCommand(self(object)->hwnd, wParam, lParam);
    return 0;
}

LRESULT onTimer(void* object, WPARAM wParam, LPARAM) {
    CPlayerWnd* p = self(object);
    switch (wParam) {
    case kModuleTimerId:
        timerToScreen(p->screen);
        break;
    case kPointerLeaveTimerId:
        checkPointerLeft(p->hwnd, p->screen);
        break;
    case kDeviceLostTimerId:
        KillTimer(p->hwnd, kDeviceLostTimerId);
        recoverLostDevice(p->hwnd, p->video);
        break;
    default:
        stopCursorTimer(p);
        if (p->fullScreen) hideCursor(p);
        break;
    }
    return 0;
}

LRESULT onMouseMove(void* object, WPARAM, LPARAM lParam) {
    CPlayerWnd* p = self(object);
    mouseMoveToScreen(p->screen, lParam);
    if (p->fullScreen) {
        showCursor(p);
        if (!p->screen || p->screen->captureMode != 2) {
            if (GET_Y_LPARAM(lParam) < GetSystemMetrics(SM_CYMENU)) {
                stopCursorTimer(p);
                if (!GetMenu(p->hwnd)) {
                    p->video.setDialogMode(1);
                    SetMenu(p->hwnd, mainMenu);
                    DrawMenuBar(p->hwnd);
                }
            } else {
                if (GetMenu(p->hwnd)) {
                    p->video.setDialogMode(0);
                    SetMenu(p->hwnd, nullptr);
                    DrawMenuBar(p->hwnd);
                }
                startCursorTimer(p);
            }
        }
    }
    return 0;
}

LRESULT onEnterMenuLoop(void* object, WPARAM, LPARAM) {
    self(object)->wasRunning = breakMachine() ? 1 : 0;
    return 0;
}

LRESULT onExitMenuLoop(void* object, WPARAM, LPARAM) {
    CPlayerWnd* p = self(object);
    if (!p->paused && p->wasRunning) resumeMachine();
    return 0;
}

LRESULT onDropFilesMessage(void* object, WPARAM wParam, LPARAM) {
    return onDropFiles(self(object)->hwnd, reinterpret_cast<HDROP>(wParam));
}

LRESULT onLanguageChanged(void* object, WPARAM, LPARAM) {
    CPlayerWnd* p = self(object);
    setPauseCheck(p);
    // The new menu may wrap onto more lines (or fewer): the window takes the
    // difference, the picture keeps its size.
    if (!p->fullScreen) {
        if (p->screen) {
            resizeToScreen(p);
        } else {
            resizeToClientSize(p->hwnd, CPlayerWnd::kEmptyWidth, CPlayerWnd::kEmptyHeight);
        }
    }
    return 0;
}

LRESULT onScreenResize(void* object, WPARAM, LPARAM) {
    CPlayerWnd* p = self(object);
    if (p->fullScreen) {
        p->resizePending = 1;
        p->video.signalFrame();
    } else {
        resizeToScreen(p);
    }
    return 0;
}

LRESULT onScaleChanged(void* object, WPARAM, LPARAM) {
    CPlayerWnd* p = self(object);
    p->setFullScreen(0);
    resizeToScreen(p);
    return 0;
}

LRESULT onDrawModeChanged(void* object, WPARAM, LPARAM) {
    CPlayerWnd* p = self(object);
    recomputeDestination(p);
    p->video.drawMode = settings.draw_mode;
    p->video.signalFrame();
    return 0;
}

LRESULT onMachineLoaded(void*, WPARAM, LPARAM) {
    if (machineMayRun()) resumeMachine();
    return 0;
}

LRESULT onMachineUnloaded(void* object, WPARAM, LPARAM) {
    CPlayerWnd* p = self(object);
    if (p->fullScreen) p->setFullScreen(0);
    return 0;
}

// Every load that succeeded runs the machine, whatever its slot's flags (a
// slot without "history" leaves no recent entry); a failed one leaves it
// stopped.
LRESULT onFileLoaded(void* object, WPARAM wParam, LPARAM) {
    CPlayerWnd* p = self(object);
    p->paused = 0;
    setPauseCheck(p);
    if (wParam && currentMachine()) resumeMachine();
    return 0;
}

LRESULT onFileClosed(void*, WPARAM, LPARAM) {
    breakMachine();
    return 0;
}

LRESULT onFullScreenMenu(void* object, WPARAM wParam, LPARAM) {
    CPlayerWnd* p = self(object);
    if (!p->fullScreen) return 0;
    if (wParam) {
        showCursor(p);
        if (p->video.hasRenderThread()) p->video.setDialogMode(1);
        SetMenu(p->hwnd, mainMenu);
        DrawMenuBar(p->hwnd);
        stopCursorTimer(p);
    } else {
        if (p->video.hasRenderThread() && !p->video.windowed) p->video.setDialogMode(0);
        SetMenu(p->hwnd, nullptr);
        DrawMenuBar(p->hwnd);
        if (!p->screen || p->screen->captureMode != 2) startCursorTimer(p);
    }
    return 0;
}

LRESULT onCaptureMode(void*, WPARAM, LPARAM) { return 0; }

LRESULT onReset(void* object, WPARAM wParam, LPARAM) {
    CPlayerWnd* p = self(object);
    if (fromAccelerator(wParam) && keysBelongToMachine()) return 0;
    p->paused = 0;
    setPauseCheck(p);
    pauseMachine();
    if (NKMOD_MACHINE* machine = currentMachine()) resetMachine(machine, LOWORD(wParam) == IDM_COLDRESET ? 1 : 0);
    resumeMachine();
    return 0;
}

LRESULT onFullScreenCommand(void* object, WPARAM wParam, LPARAM) {
    CPlayerWnd* p = self(object);
    if (fromAccelerator(wParam) && !rightAltDown()) return 0;
    p->setFullScreen(!p->fullScreen);
    return 0;
}

LRESULT onSetupCommand(void* object, WPARAM, LPARAM) {
    CPlayerWnd* p = self(object);
    if (!setupRunner) return 0;
    p->wasRunning = breakMachine() ? 1 : 0;
    SendMessageW(p->hwnd, UM_FULLSCREENMENU, 1, 0);
    const uint32_t flags = setupRunner(p->hwnd);
    // The window may be gone now (a switch between player and debugger).
    if (!(flags & 0x10)) SendMessageW(p->hwnd, UM_FULLSCREENMENU, 0, 0);
    if (p->wasRunning && !(flags & 0x01) && !(flags & 0x10)) resumeMachine();
    return 0;
}

LRESULT onPauseCommand(void* object, WPARAM wParam, LPARAM) {
    CPlayerWnd* p = self(object);
    if (fromAccelerator(wParam) && !rightAltDown()) return 0;
    p->paused = !p->paused;
    setPauseCheck(p);
    if (machineMayRun()) {
        if (p->paused) {
            breakMachine();
        } else {
            resumeMachine();
        }
    }
    return 0;
}

}  // namespace

const MESSAGEMAP CPlayerWnd::messageMap[] = {
    {MM_MESSAGE, WM_CREATE, &onCreate},
    {MM_MESSAGE, WM_DESTROY, &onPlayerDestroy},
    {MM_MESSAGE, WM_SIZE, &onSizeMessage},
    {MM_MESSAGE, WM_PAINT, &onScreenWindowPaint<CPlayerWnd>},
    {MM_MESSAGE, WM_ERASEBKGND, &onScreenWindowEraseBackground},
    {MM_MESSAGE, WM_SYSKEYDOWN, &onSysKeyDown},
    {MM_MESSAGE, WM_COMMAND, &onCommand},
    {MM_MESSAGE, WM_TIMER, &onTimer},
    {MM_MESSAGE, WM_MOUSEMOVE, &onMouseMove},
    {MM_MESSAGE, WM_LBUTTONDOWN, &onScreenWindowLeftDown<CPlayerWnd>},
    {MM_MESSAGE, WM_LBUTTONUP, &onScreenWindowLeftUp<CPlayerWnd>},
    {MM_MESSAGE, WM_LBUTTONDBLCLK, &onScreenWindowLeftDoubleClick<CPlayerWnd>},
    {MM_MESSAGE, WM_RBUTTONDOWN, &onScreenWindowRightDown<CPlayerWnd>},
    {MM_MESSAGE, WM_RBUTTONUP, &onScreenWindowRightUp<CPlayerWnd>},
    {MM_MESSAGE, WM_RBUTTONDBLCLK, &onScreenWindowRightDoubleClick<CPlayerWnd>},
    {MM_MESSAGE, WM_MOUSEWHEEL, &onScreenWindowWheel<CPlayerWnd>},
    {MM_MESSAGE, WM_ENTERMENULOOP, &onEnterMenuLoop},
    {MM_MESSAGE, WM_EXITMENULOOP, &onExitMenuLoop},
    {MM_MESSAGE, WM_DROPFILES, &onDropFilesMessage},
    {MM_MESSAGE, UM_LANGCHANGED, &onLanguageChanged},
    {MM_MESSAGE, UM_SCREENRESIZE, &onScreenResize},
    {MM_MESSAGE, UM_SCALECHANGED, &onScaleChanged},
    {MM_MESSAGE, UM_DRAWMODECHANGED, &onDrawModeChanged},
    {MM_MESSAGE, UM_MACHINELOADED, &onMachineLoaded},
    {MM_MESSAGE, UM_MACHINEUNLOADED, &onMachineUnloaded},
    {MM_MESSAGE, UM_FILELOADED, &onFileLoaded},
    {MM_MESSAGE, UM_FILECLOSED, &onFileClosed},
    {MM_MESSAGE, UM_FULLSCREENMENU, &onFullScreenMenu},
    {MM_MESSAGE, UM_CAPTUREMODE, &onCaptureMode},
    {MM_MESSAGE, UM_DEVICELOST, &onScreenWindowDeviceLost<CPlayerWnd>},
    {MM_COMMAND, IDM_RESET, &onReset},
    {MM_COMMAND, IDM_COLDRESET, &onReset},
    {MM_COMMAND, IDM_FULLSCREEN, &onFullScreenCommand},
    {MM_COMMAND, IDM_SETUP, &onSetupCommand},
    {MM_COMMAND, IDM_PAUSE, &onPauseCommand},
    {MM_SYSCOMMAND, SC_KEYMENU, &onKeyMenu},
};
const uint32_t CPlayerWnd::messageMapCount = sizeof(messageMap) / sizeof(messageMap[0]);

CPlayerWnd::CPlayerWnd() { registerMessageMap(this, messageMap, messageMapCount); }

CPlayerWnd::~CPlayerWnd() {
    // The video output goes before the window it draws into.
    video.release();
    if (playerWindow == this) playerWindow = nullptr;
}

void CPlayerWnd::setFullScreen(int on) {
    const bool wasRunningHere = pauseMachine();
    pauseRendering();
    const bool changed = (on != 0) != (fullScreen != 0);
    stopCursorTimer(this);
    showCursor(this);
    if (!on) {
        const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
        if (fullScreen) {
            fullScreen = 0;
            video.resetDevice(nullptr, true);
            SetMenu(hwnd, mainMenu);
            const LONG_PTR accept = GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES;
            SetWindowLongPtrW(hwnd, GWL_EXSTYLE, savedExStyle | accept);
            SetWindowLongPtrW(hwnd, GWL_STYLE, savedStyle);
            const UINT show = (style & WS_VISIBLE) ? SWP_SHOWWINDOW : 0;
            if (resizePending) {
                resizePending = 0;
                SetWindowPos(hwnd, HWND_NOTOPMOST, savedRect.left, savedRect.top, 0, 0,
                             SWP_NOSIZE | SWP_FRAMECHANGED | show);
                resizeToScreen(this);
            } else {
                SetWindowPos(hwnd, HWND_NOTOPMOST, savedRect.left, savedRect.top, savedRect.right - savedRect.left,
                             savedRect.bottom - savedRect.top, SWP_FRAMECHANGED | show);
            }
        }
        DrawMenuBar(hwnd);
        UpdateWindow(hwnd);
        if (changed) showImageWindows(true);
        enableImageWindowMenu(true);
    } else {
        enableImageWindowMenu(false);
        const DisplayMode* mode = fullScreenMode();
        if (changed) showImageWindows(false);
        if (!fullScreen && mode) {
            fullScreen = 1;
            resizePending = 0;
            GetWindowRect(hwnd, &savedRect);
            savedExStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
            savedStyle = GetWindowLongPtrW(hwnd, GWL_STYLE);
            SetMenu(hwnd, nullptr);
            DrawMenuBar(hwnd);
            SetWindowLongPtrW(hwnd, GWL_STYLE, WS_POPUP | WS_VISIBLE);
            SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, mode->width, mode->height, SWP_SHOWWINDOW | SWP_FRAMECHANGED);
            UpdateWindow(hwnd);
        }
        if (mode) video.resetDevice(mode, false);
        if (!screen || screen->captureMode != 2) startCursorTimer(this);
    }
    resumeRendering();
    if (wasRunningHere) resumeMachine();
    SetFocus(hwnd);
}

void CPlayerWnd::pauseRendering() { video.pauseRendering(); }
void CPlayerWnd::resumeRendering() { video.resumeRendering(); }

void setSetupDialogRunner(SetupDialogRunner runner) { setupRunner = runner; }

HRESULT attachScreenToPlayer(CNkmodWindow* s) {
    CPlayerWnd* p = playerWindow;
    if (!p || !p->hwnd) return E_FAIL;
    p->screen = s;
    HRESULT hr = S_OK;
    if (s) {
        // The screen is this window's whether or not its picture can be
        // shown: its module's events and timers, the keys and the sound go
        // through the window all the same.
        s->windowHandle = p->hwnd;
        screenWindowUpdateClassStyle(s);
        hr = p->video.attachWindow(s);
        if (FAILED(hr)) {
            logMessage(systemStrings(), kStrPictureNotShown, static_cast<int32_t>(hr));
        }
        resizeToScreen(p);
        RECT client{};
        GetClientRect(p->hwnd, &client);
        p->clientWidth = client.right;
        p->clientHeight = client.bottom;
        recomputeDestination(p);
        // A period the module set before its screen had a window.
        startModuleTimer(p);
        // The player shows its screen from now on; a module drawing into
        // it learns so, and its size, as an image window's would.
        s->window.shown = 1;
        if (s->events && s->events->onShow) s->events->onShow(s->events, 1);
        if (s->events && s->events->onSize && client.right > 0 && client.bottom > 0) {
            s->events->onSize(s->events, static_cast<uint16_t>(client.right), static_cast<uint16_t>(client.bottom));
        }
    } else {
        resizeToClientSize(p->hwnd, CPlayerWnd::kEmptyWidth, CPlayerWnd::kEmptyHeight);
        p->video.drawMode = settings.draw_mode;
        p->video.signalFrame();
    }
    p->video.signalFrame();
    centreInWorkArea(p->hwnd);
    return FAILED(hr) ? hr : S_OK;
}

void detachScreenFromPlayer() {
    CPlayerWnd* p = playerWindow;
    if (!p) return;
    if (CNkmodWindow* s = p->screen) {
        if (s->timerId && p->hwnd) KillTimer(p->hwnd, kModuleTimerId);
        s->timerId = 0;
        if (s->pointerLeaveTimerId && p->hwnd) KillTimer(p->hwnd, kPointerLeaveTimerId);
        s->pointerLeaveTimerId = 0;
        s->windowHandle = nullptr;
        if (s->renderer.load()) p->video.detachWindow();
        s->window.shown = 0;
        if (s->events && s->events->onShow) s->events->onShow(s->events, 0);
    }
    p->screen = nullptr;
}

LRESULT onDropFiles(HWND, HDROP drop) {
    if (currentMachine() && DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
        const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
        if (length >= NKMOD_PATH_UNITS) {
            // Cutting the path would open another file, or none.
            logMessage(systemStrings(), kStrDropTooLong, static_cast<int32_t>(length));
        } else {
            wchar_t path[NKMOD_PATH_UNITS] = {};
            DragQueryFileW(drop, 0, path, NKMOD_PATH_UNITS);
            backslashesToSlashes(utf16(path));
            const char16_t* file = reinterpret_cast<const char16_t*>(path);
            // A file no slot takes leaves the machine and its program as they
            // were, running or not.
            SlotMatch match;
            if (!findSlotByExtension(currentMachine(), file, &match)) {
                logMessage(systemStrings(), kStrDropNoSlot, file);
            } else {
                breakMachine();
                closeFile();
                openFileByExtension(file);
                if (HWND main = static_cast<HWND>(notifyWindow())) SetFocus(main);
            }
        }
    }
    DragFinish(drop);
    return 0;
}

}  // namespace nk
