// The player: the main window in player mode. Its client area shows the
// machine's first screen through its own video output; it carries the main
// menu, takes dropped files, switches to full screen (right Alt+Enter or the
// menu), pauses (right Alt+P or the menu), resets and runs the setup dialog,
// and forwards the mouse to the screen's event table.
//
// WinMain creates it with createFrameworkWindow (title "nuvok", overlapped
// window, 32 x 240: the creation handler sizes it to the picture at once).
#pragma once

#ifdef _WIN32

#include "direct3d.h"
#include "framework.h"
#include "nkmodwindow.h"

namespace nk {

class CPlayerWnd : public CWindow {
public:
    CPlayerWnd();
    ~CPlayerWnd() override;

    // Full screen on the settings' screen mode, or back to the window.
    void setFullScreen(int on);
    // Around changes of the presentation.
    void pauseRendering();
    void resumeRendering();

    CDirect3D video;
    CNkmodWindow* screen = nullptr;
    UINT_PTR cursorTimer = 0;
    int32_t fullScreen = 0;
    int32_t resizePending = 0;
    RECT savedRect{};
    LONG_PTR savedExStyle = 0;
    LONG_PTR savedStyle = 0;
    int32_t wasRunning = 0;
    int32_t paused = 0;

    // Hides the pointer over a full-screen picture (besides the screen
    // window's timers of screenwnd.h).
    static constexpr UINT_PTR kCursorTimerId = 4096;
    // The client area without a machine's screen.
    static constexpr int kEmptyWidth = 320;
    static constexpr int kEmptyHeight = 240;
    static constexpr UINT kCursorHideMs = 1000;

    // The client size last stored by the size handler.
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    int32_t cursorHidden = 0;

    static const MESSAGEMAP messageMap[];
    static const uint32_t messageMapCount;
};

// Hands a screen (or none) to the player window: attaches it to the video
// output, sizes the window to it and centres the window in the work area. A
// negative result is the video output's failure (the window then shows no
// picture). E_FAIL without a player window.
HRESULT attachScreenToPlayer(CNkmodWindow* screen);
// Takes the screen away from the player window.
void detachScreenFromPlayer();

// The setup dialog, once the front end has one: runs it over the window and
// answers its result flags (0x01 the system was reloaded, 0x10 the main window
// is being made again). Without it the setup command does nothing.
using SetupDialogRunner = uint32_t (*)(HWND owner);
void setSetupDialogRunner(SetupDialogRunner runner);

// The drop handler of both main windows.
LRESULT onDropFiles(HWND window, HDROP drop);

}  // namespace nk

#endif  // _WIN32
