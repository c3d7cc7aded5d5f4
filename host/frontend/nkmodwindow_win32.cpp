// What the window kind does to its screen window on Windows.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "machinethread.h"
#include "messages.h"
#include "nkmodwindow.h"

namespace nk {

namespace {
// Carries out a screen's window requests through Win32, using the handle stored in the screen.
// Resizing goes out by SendMessageW, so it returns only once the window procedure has handled it.
// The file dialog also pauses the machine while it is open.
HWND handleOf(CNkmodWindow* screen) { return static_cast<HWND>(screen->windowHandle); }
}  // namespace

void screenWindowResize(CNkmodWindow* screen) { SendMessageW(handleOf(screen), UM_SCREENRESIZE, 0, 0); }

// Windows sends double-click messages only to classes with CS_DBLCLKS; as a class style, the bit
// affects every window of the class.
void screenWindowUpdateClassStyle(CNkmodWindow* screen) {
    HWND hwnd = handleOf(screen);
    const ULONG_PTR style = GetClassLongPtrW(hwnd, GCL_STYLE);
    const bool doubleClicks = (screen->handlerMask & (kHandlesLeftDoubleClick | kHandlesRightDoubleClick)) != 0;
    const ULONG_PTR wanted = doubleClicks ? (style | CS_DBLCLKS) : (style & ~ULONG_PTR{CS_DBLCLKS});
    if (wanted != style) SetClassLongPtrW(hwnd, GCL_STYLE, static_cast<LONG_PTR>(wanted));
}

// Calling again with the same id replaces the running timer, which applies a changed timerPeriod.
void screenWindowStartTimer(CNkmodWindow* screen) {
    SetTimer(handleOf(screen), kModuleTimerId, screen->timerPeriod, nullptr);
}

void screenWindowStopTimer(CNkmodWindow* screen) { KillTimer(handleOf(screen), kModuleTimerId); }

void screenWindowSetCaption(CNkmodWindow* screen, const char16_t* text) {
    SetWindowTextW(handleOf(screen), reinterpret_cast<const wchar_t*>(text ? text : u""));
}

// Without the null check, a screen lacking a window would match a null notifyWindow().
bool screenWindowIsMainWindow(CNkmodWindow* screen) {
    return screen->windowHandle != nullptr && screen->windowHandle == notifyWindow();
}

// Returns 0 if the dialog reports a choice, otherwise 1; a machine that was not running stays
// paused.
int32_t screenSelectFile(CNkmodWindow* screen, const NKMOD_FILESELINFO* slots, uint16_t* filterIndex,
                         char16_t* path) {
    ScreenFileDialog dialog = screenFileDialog();
    if (!dialog || !slots || !filterIndex || !path) return 1;
    const bool wasRunning = pauseMachine();
    // Over a full-screen picture the dialog needs the menu strip's dialog mode.
    HWND main = static_cast<HWND>(notifyWindow());
    if (main) SendMessageW(main, UM_FULLSCREENMENU, 1, 0);
    const int32_t chosen = dialog(screen->windowHandle, slots, filterIndex, path);
    if (main) SendMessageW(main, UM_FULLSCREENMENU, 0, 0);
    if (wasRunning && readMachineBusy() == 0) resumeMachine();
    return chosen ? 0 : 1;
}

}  // namespace nk
