// The built-in "window" kind: one instance per emulated screen. A video chip
// draws into its picture target (NKMOD_PICSRC), a module sizes the screen and
// receives mouse and timer events through its window interface
// (NKMOD_WINDOW), and the instance carries the ports of the machine-wide
// front-end services: the sound source, the input object with the 32 input
// pins, and the serial line.
//
// The screen windows (the player window, image windows) attach an instance:
// they set its window handle and its renderer, the CDirect3D whose render
// thread copies the picture into a texture whenever the frame event fires.
//
// Threads: the picture operations run during wiring on the UI thread and
// afterwards on the machine thread, while the screen's render thread reads
// the frame; the atomic dirty flag and the renderer's frame event couple
// them. Event handlers run on the UI thread.
//
// Split by platform:
// - nkmodwindow.cpp: the kind (ports, create, control, picture target,
//   window interface) and the geometry, portable;
// - nkmodwindow_win32.cpp: what the kind does to its screen window (resize
//   message, class style, timers, caption, file selection);
// - nkmodwindow_posix.cpp: a recording stand-in of the same for native tests.
#pragma once

#include <atomic>
#include <cstdint>

#include "nkmod.h"

namespace nk {

class CDirect3D;

// draw_mode bits of the settings.
constexpr uint32_t kDrawModeStretch = 1;
constexpr uint32_t kDrawModeLinear = 2;
constexpr uint32_t kDrawModeInteger = 4;

// Screen-window timers.
constexpr uint32_t kModuleTimerId = 1000;
constexpr uint32_t kPointerLeaveTimerId = 1001;
constexpr uint32_t kPointerLeavePeriodMs = 50;

// Handler-mask bits, one per slot of NKMOD_WINDOWEVENTS.
enum : uint32_t {
    kHandlesShow = 0x1,
    kHandlesSize = 0x2,
    kHandlesMouseMove = 0x4,
    kHandlesLeftDown = 0x8,
    kHandlesLeftUp = 0x10,
    kHandlesLeftDoubleClick = 0x20,
    kHandlesRightDown = 0x40,
    kHandlesRightUp = 0x80,
    kHandlesRightDoubleClick = 0x100,
    kHandlesWheel = 0x200,
    kHandlesTimer = 0x400,
};

struct ScreenRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The part of a client area of cw x ch that shows a screen of sw x sh under
// drawMode: the whole client area when stretching; else the screen's aspect
// box, reduced to whole multiples with kDrawModeInteger, centred. A screen
// without a size fills the client area.
ScreenRect computeViewRect(uint32_t clientWidth, uint32_t clientHeight, uint32_t screenWidth,
                           uint32_t screenHeight, uint32_t drawMode);

// Client point (x, y; signed 16-bit) to picture coordinates, packed as
// (py << 16) | px: the view shown over the destination, scaled in 16.16
// fixed point with the factors truncated first. An axis whose destination
// has no extent maps to the view's origin on that axis.
uint32_t mapPointToView(int32_t x, int32_t y, uint32_t viewX, uint32_t viewY, uint32_t viewWidth,
                        uint32_t viewHeight, const ScreenRect& destination);

// A rectangle to copy, cut to an area of areaWidth x areaHeight; false when
// nothing of it is inside.
struct CopyRect {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};
bool clipToArea(CopyRect* rect, uint32_t areaWidth, uint32_t areaHeight);

// The 64-byte "state" record.
constexpr uint32_t kWindowStateBytes = 64;

// The interfaces handed to modules, in one standard-layout block so that an
// interface pointer leads back to its instance.
struct ScreenInterfaces {
    NKMOD_INSTANCE instance{};
    NKMOD_WINDOW window{}; // ends with mouse buttons, shown, mouse x and y
    NKMOD_PICSRC picture{};
};

class CNkmodWindow : public ScreenInterfaces {
public:
    CNkmodWindow(const char16_t* titleText, int32_t x, int32_t y, uint32_t width, uint32_t height,
                 uint32_t flags);
    virtual ~CNkmodWindow();

    CNkmodWindow(const CNkmodWindow&) = delete;
    CNkmodWindow& operator=(const CNkmodWindow&) = delete;

    // The instance behind each of the interfaces handed to modules.
    static CNkmodWindow* fromInstance(NKMOD_INSTANCE* instance);
    static CNkmodWindow* fromWindow(NKMOD_WINDOW* window);
    static CNkmodWindow* fromPicture(NKMOD_PICSRC* picture);

    // Sets the destination rectangle for a client area (see computeViewRect).
    void computeViewRect(int32_t clientWidth, int32_t clientHeight, uint32_t drawMode);
    ScreenRect destination() const { return {destLeft, destTop, destRight, destBottom}; }

    // Bytes per pixel of the frame as allocated, and as drawn (the view's
    // pixel format).
    uint32_t frameBytesPerPixel() const { return (frameFlags & 0x800) ? 4 : 2; }
    uint32_t drawBytesPerPixel() const { return pixels32 ? 4 : 2; }
    size_t frameBytes() const { return frameSize; }

    // The view the renderer copies, read as one piece: setView may change it
    // on the machine thread while the render thread uploads.
    struct ViewSnapshot {
        uint32_t rowPitch;
        uint32_t rows;
        uint32_t x;
        uint32_t y;
        uint32_t width;
        uint32_t height;
        uint32_t pixels32;
    };
    ViewSnapshot readView() const;

    // The picture target's operations, also for the host's own callers.
    int32_t setPictureSize(uint32_t width, uint32_t height, uint32_t flags);
    void setPictureView(uint32_t rowPitch, uint32_t rows, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                        uint32_t pixels32Flag);
    void drawPicture(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t strideBytes,
                     const void* pixels);

    int32_t control(uint32_t code, uint64_t arg, void* inout);

    // Links of the list screenWindows, in creation order.
    CNkmodWindow* previous = nullptr;
    CNkmodWindow* next = nullptr;

    char16_t title[128]{};
    const char16_t* titleText = title;
    int32_t x = 0;
    int32_t y = 0;
    int32_t placement[4]{}; // left, top, right, bottom; all 0 when none
    uint32_t shownAtStart = 0;
    std::atomic<uint32_t> dirty{1};
    // The machine thread changed the view since the last draw that reached
    // the renderer: the next draw counts as a change even with the same pixels.
    uint32_t viewMoved = 0;
    uint32_t frameFlags = 0;
    uint32_t pixels32 = 0;
    uint32_t screenWidth = 0;
    uint32_t screenHeight = 0;
    uint32_t frameWidth = 0;
    uint32_t frameHeight = 0;
    uint32_t rowPitch = 0;
    uint32_t rows = 0;
    uint32_t viewX = 0;
    uint32_t viewY = 0;
    uint32_t viewWidth = 0;
    uint32_t viewHeight = 0;
    int32_t destLeft = 0;
    int32_t destTop = 0;
    int32_t destRight = 0;
    int32_t destBottom = 0;
    uint8_t* frame = nullptr;
    uint32_t handlerMask = 0;
    NKMOD_WINDOWEVENTS* events = nullptr;
    NKMOD_DRAWITEM* drawList = nullptr;
    void* windowHandle = nullptr; // the screen window (HWND)
    std::atomic<CDirect3D*> renderer{nullptr};
    uint32_t background = 0xFF000000u;
    uint32_t globalSound = 0;
    uint32_t menuItem = 0;
    uint32_t captureMode = 0;
    uint32_t timerId = 0;
    uint32_t timerPeriod = 0;
    uint32_t pointerLeaveTimerId = 0;

private:
    size_t frameSize = 0;                          // bytes allocated for the frame
    mutable std::atomic<uint32_t> viewLock{0};     // guards the view fields against readView
    void lockView() const;
    void unlockView() const { viewLock.store(0, std::memory_order_release); }
};

// The list of all instances in creation order; the first is the first window.
struct ScreenWindowList {
    CNkmodWindow* first;
    CNkmodWindow* last;
    uint32_t count;
};
extern ScreenWindowList screenWindows;
inline CNkmodWindow* firstScreenWindow() { return screenWindows.first; }

// Machine-wide state of the kind.
extern NKMOD_PINGROUP inputPins;   // outputs "input.b0" .. "input.b31"
extern NKMOD_INPUT inputObject;    // handed out by "input"
extern NKMOD_WAVESRC* waveSource;  // the last source given to "sound", or null
extern NKMOD_WAVEBLOCK* waveBlock; // its block side, or null

// The module-info function of the kind (one record, "window").
uint32_t windowModuleInfo(const NKMOD_HOST* host, NKMOD_INFO* records);
// Enters the kind into the host's registry with a registration block of its
// own, after the built-in kinds and the module files, so that a kind of that
// name from a module file keeps its place. Nothing happens while the host is
// not ready. 0, or the loader's negative result.
int32_t registerWindowKind();

// The file selection that NKMOD_WINDOW selectFile shows, once the front end
// has one: (owner window, first slot, filter index in/out, path of 260 units)
// -> non-zero when a file was chosen. Without it a selection answers
// "cancelled".
using ScreenFileDialog = int32_t (*)(void* owner, const NKMOD_FILESELINFO* first, uint16_t* filterIndex,
                                     char16_t* path);
void setScreenFileDialog(ScreenFileDialog dialog);
ScreenFileDialog screenFileDialog();

// ---------------------------------------------------------------------------
// The seams (one implementation per platform)
// ---------------------------------------------------------------------------

// What the kind asks of the video output presenting a screen (direct3d*).
void rendererSignalFrame(CDirect3D* renderer);
// Pause and resume the renderer's thread around a change of what it reads.
void rendererPause(CDirect3D* renderer);
void rendererResume(CDirect3D* renderer);
// With the renderer paused: it forgets the screen and its textures.
void rendererDropWindow(CDirect3D* renderer);

// What the kind does to its screen window (only called with a window).
void screenWindowResize(CNkmodWindow* screen);           // UM_SCREENRESIZE, sent
void screenWindowUpdateClassStyle(CNkmodWindow* screen); // double clicks by the handler mask
void screenWindowStartTimer(CNkmodWindow* screen);       // id kModuleTimerId, screen->timerPeriod
void screenWindowStopTimer(CNkmodWindow* screen);
void screenWindowSetCaption(CNkmodWindow* screen, const char16_t* text);
bool screenWindowIsMainWindow(CNkmodWindow* screen);     // the window is notifyWindow
// The module's file selection: pauses the machine around the dialog.
int32_t screenSelectFile(CNkmodWindow* screen, const NKMOD_FILESELINFO* slots, uint16_t* filterIndex,
                         char16_t* path);

}  // namespace nk
