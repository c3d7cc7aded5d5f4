// The "window" kind: ports, instances, control, the picture target and the
// window interface, and the geometry the screen windows use.
#include "nkmodwindow.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "hostservices.h"
#include "loader.h"
#include "log.h"
#include "nullif.h"
#include "pingroup.h"
#include "pins.h"
#include "sysdesc.h"
#include "uart.h"

namespace nk {

ScreenWindowList screenWindows{nullptr, nullptr, 0};
NKMOD_PINGROUP inputPins;
NKMOD_INPUT inputObject{inputPollDefault, inputSetCaptureDefault, {}};
NKMOD_WAVESRC* waveSource = nullptr;
NKMOD_WAVEBLOCK* waveBlock = nullptr;

namespace {

constexpr uint32_t kTitleUnits = 127;
// Frames larger than this are refused as if memory had run out: no screen
// is that large, and the size must not overflow on the way to the texture.
constexpr uint64_t kMaxFrameBytes = 64ull << 20;

ScreenFileDialog fileDialogHook = nullptr;

bool isFirst(const CNkmodWindow* w) { return screenWindows.first == w; }

void listAppend(CNkmodWindow* w) {
    w->previous = screenWindows.last;
    w->next = nullptr;
    if (screenWindows.last) {
        screenWindows.last->next = w;
    } else {
        screenWindows.first = w;
    }
    screenWindows.last = w;
    ++screenWindows.count;
}

void listRemove(CNkmodWindow* w) {
    if (w->previous) {
        w->previous->next = w->next;
    } else if (screenWindows.first == w) {
        screenWindows.first = w->next;
    } else {
        return; // not in the list
    }
    if (w->next) {
        w->next->previous = w->previous;
    } else {
        screenWindows.last = w->previous;
    }
    w->previous = w->next = nullptr;
    --screenWindows.count;
}

// Interface trampolines -------------------------------------------------------

void windowSetSize(NKMOD_WINDOW* window, uint32_t width, uint32_t height) {
    CNkmodWindow* w = CNkmodWindow::fromWindow(window);
    w->screenWidth = width & 0xFFFF;
    w->screenHeight = height & 0xFFFF;
    if (w->windowHandle) screenWindowResize(w);
}

uint32_t windowMapPoint(NKMOD_WINDOW* window, int32_t x, int32_t y) {
    CNkmodWindow* w = CNkmodWindow::fromWindow(window);
    return mapPointToView(x, y, w->viewX, w->viewY, w->viewWidth, w->viewHeight, w->destination());
}

void windowSetEventTable(NKMOD_WINDOW* window, NKMOD_WINDOWEVENTS* table) {
    CNkmodWindow* w = CNkmodWindow::fromWindow(window);
    w->events = table;
    uint32_t mask = 0;
    if (table) {
        const void* slots[] = {
            reinterpret_cast<const void*>(table->onShow),
            reinterpret_cast<const void*>(table->onSize),
            reinterpret_cast<const void*>(table->onMouseMove),
            reinterpret_cast<const void*>(table->onLeftDown),
            reinterpret_cast<const void*>(table->onLeftUp),
            reinterpret_cast<const void*>(table->onLeftDoubleClick),
            reinterpret_cast<const void*>(table->onRightDown),
            reinterpret_cast<const void*>(table->onRightUp),
            reinterpret_cast<const void*>(table->onRightDoubleClick),
            reinterpret_cast<const void*>(table->onWheel),
            reinterpret_cast<const void*>(table->onTimer),
        };
        for (uint32_t i = 0; i < 11; ++i) {
            if (slots[i]) mask |= 1u << i;
        }
    }
    w->handlerMask = mask;
    if (w->windowHandle) screenWindowUpdateClassStyle(w);
}

void windowAttachDrawList(NKMOD_WINDOW* window, NKMOD_DRAWITEM* list) {
    CNkmodWindow* w = CNkmodWindow::fromWindow(window);
    // A null list takes the display list away: the picture is shown again.
    w->drawList = list;
    if (list) list->changed = 1;
    if (CDirect3D* r = w->renderer.load(std::memory_order_acquire)) rendererSignalFrame(r);
}

void windowStartTimer(NKMOD_WINDOW* window, uint32_t milliseconds) {
    CNkmodWindow* w = CNkmodWindow::fromWindow(window);
    if (!(w->handlerMask & kHandlesTimer)) return;
    w->timerPeriod = milliseconds;
    if (w->windowHandle) {
        screenWindowStartTimer(w);
        w->timerId = kModuleTimerId;
    }
}

void windowStopTimer(NKMOD_WINDOW* window) {
    CNkmodWindow* w = CNkmodWindow::fromWindow(window);
    if (!(w->handlerMask & kHandlesTimer)) return;
    if (w->timerId && w->windowHandle) screenWindowStopTimer(w);
    w->timerId = 0;
    w->timerPeriod = 0;
}

int32_t windowSelectFile(NKMOD_WINDOW* window, const NKMOD_FILESELINFO* slots, uint16_t* filterIndex,
                         char16_t* path) {
    return screenSelectFile(CNkmodWindow::fromWindow(window), slots, filterIndex, path);
}

int32_t pictureSetSize(NKMOD_PICSRC* picture, uint32_t width, uint32_t height, uint32_t flags) {
    return CNkmodWindow::fromPicture(picture)->setPictureSize(width, height, flags);
}

void pictureSetView(NKMOD_PICSRC* picture, uint32_t rowPitch, uint32_t rows, uint32_t x, uint32_t y, uint32_t width,
                    uint32_t height, uint32_t pixels32) {
    CNkmodWindow::fromPicture(picture)->setPictureView(rowPitch, rows, x, y, width, height, pixels32);
}

void pictureDraw(NKMOD_PICSRC* picture, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                 uint32_t strideBytes, const void* pixels) {
    CNkmodWindow::fromPicture(picture)->drawPicture(x, y, width, height, strideBytes, pixels);
}

int32_t instanceControl(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    return CNkmodWindow::fromInstance(instance)->control(code, arg, inout);
}

void instanceRelease(NKMOD_INSTANCE* instance) {
    CNkmodWindow* w = CNkmodWindow::fromInstance(instance);
    listRemove(w);
    if (!screenWindows.first) {
        waveSource = nullptr;
        waveBlock = nullptr;
    }
    delete w;
}

NKMOD_INSTANCE* windowCreate(NKMOD_MACHINE*, const char16_t* title, int32_t x, int32_t y, uint32_t width,
                             uint32_t height, uint32_t flags) {
    auto* w = new (std::nothrow) CNkmodWindow(title, x, y, width, height, flags);
    if (!w) return nullptr;
    if (!screenWindows.first) {
        // The first screen of a machine: the machine-wide parts start empty.
        pinGroupInit(&inputPins, nullptr);
        waveSource = nullptr;
        waveBlock = nullptr;
        uart.newMachine();
    }
    listAppend(w);
    return &w->instance;
}

// The ports, in their fixed order.
struct WindowPorts {
    NKMOD_PORT ports[42];
};

WindowPorts makePorts() {
    static const char16_t* const inputNames[32] = {
        u"input.b0",  u"input.b1",  u"input.b2",  u"input.b3",  u"input.b4",  u"input.b5",  u"input.b6",
        u"input.b7",  u"input.b8",  u"input.b9",  u"input.b10", u"input.b11", u"input.b12", u"input.b13",
        u"input.b14", u"input.b15", u"input.b16", u"input.b17", u"input.b18", u"input.b19", u"input.b20",
        u"input.b21", u"input.b22", u"input.b23", u"input.b24", u"input.b25", u"input.b26", u"input.b27",
        u"input.b28", u"input.b29", u"input.b30", u"input.b31",
    };
    WindowPorts table{};
    NKMOD_PORT* p = table.ports;
    *p++ = {u"bgcolor", NKPORT_CONTROL, 0, NKCTRL_SETVALUE | 0, 0};
    *p++ = {u"state", NKPORT_CONTROL, 0, NKCTRL_STATESAVE | 0, 0};
    for (uint32_t k = 0; k < 32; ++k) *p++ = {inputNames[k], NKPORT_PIN, 0x600, k, 0};
    *p++ = {u"window", NKPORT_WINDOW, 0x100, 0, 0};
    *p++ = {u"image", NKPORT_PICSRC, 0x100, 0, 0};
    *p++ = {u"sound", NKPORT_WAVESRC, 0x200, 0, 0};
    *p++ = {u"sound.global", NKPORT_CONTROL, 0, NKCTRL_SETVALUE | 1, 0};
    *p++ = {u"input", NKPORT_INPUT, 0x100, 0, 0};
    *p++ = {u"uart0.baudrate", NKPORT_CONTROL, 0, NKCTRL_SETVALUE | 2, 0};
    *p++ = {u"uart0.RxD", NKPORT_PIN, 0x500, 32, 0};
    *p++ = {u"uart0.TxD", NKPORT_PIN, 0x600, 33, 0};
    return table;
}

const WindowPorts kPorts = makePorts();

}  // namespace

// Geometry ---------------------------------------------------------------------

ScreenRect computeViewRect(uint32_t cw, uint32_t ch, uint32_t sw, uint32_t sh, uint32_t drawMode) {
    if ((drawMode & kDrawModeStretch) || sw == 0 || sh == 0) {
        return {0, 0, static_cast<int32_t>(cw), static_cast<int32_t>(ch)};
    }
    uint64_t w = uint64_t{ch} * sw / sh;
    uint64_t h = ch;
    if (w > cw) {
        w = cw;
        h = uint64_t{cw} * sh / sw;
    }
    if (drawMode & kDrawModeInteger) {
        const uint64_t k = std::min(w / sw, h / sh);
        if (k >= 1) {
            w = uint64_t{sw} * k;
            h = uint64_t{sh} * k;
        } else {
            w = std::min<uint64_t>(sw, cw);
            h = std::min<uint64_t>(sh, ch);
        }
    }
    const int32_t left = static_cast<int32_t>((static_cast<int64_t>(cw) - static_cast<int64_t>(w)) / 2);
    const int32_t top = static_cast<int32_t>((static_cast<int64_t>(ch) - static_cast<int64_t>(h)) / 2);
    return {left, top, left + static_cast<int32_t>(w), top + static_cast<int32_t>(h)};
}

uint32_t mapPointToView(int32_t x, int32_t y, uint32_t viewX, uint32_t viewY, uint32_t viewWidth,
                        uint32_t viewHeight, const ScreenRect& d) {
    auto axis = [](int32_t client, int32_t low, int32_t high, uint32_t origin, uint32_t extent) -> uint32_t {
        const int64_t span = int64_t{high} - low;
        if (span == 0) return origin & 0xFFFF;
        const int64_t factor = (static_cast<int64_t>(extent) << 16) / span;
        const int64_t offset = (int64_t{client} - low) * factor / 65536;
        return static_cast<uint32_t>(int64_t{origin} + offset) & 0xFFFF;
    };
    const uint32_t px = axis(static_cast<int16_t>(x), d.left, d.right, viewX, viewWidth);
    const uint32_t py = axis(static_cast<int16_t>(y), d.top, d.bottom, viewY, viewHeight);
    return (py << 16) | px;
}

bool clipToArea(CopyRect* r, uint32_t areaWidth, uint32_t areaHeight) {
    if (r->width == 0 || r->height == 0 || r->x >= areaWidth || r->y >= areaHeight) return false;
    r->width = std::min(r->width, areaWidth - r->x);
    r->height = std::min(r->height, areaHeight - r->y);
    return true;
}

// The instance ------------------------------------------------------------------

CNkmodWindow::CNkmodWindow(const char16_t* text, int32_t xPos, int32_t yPos, uint32_t width, uint32_t height,
                           uint32_t flags)
    : x(xPos), y(yPos), shownAtStart(flags & 1), screenWidth(width), screenHeight(height) {
    instance.release = instanceRelease;
    instance.control = instanceControl;
    window.setSize = windowSetSize;
    window.mapPoint = windowMapPoint;
    window.setEventTable = windowSetEventTable;
    window.attachDrawList = windowAttachDrawList;
    window.startTimer = windowStartTimer;
    window.stopTimer = windowStopTimer;
    window.selectFile = windowSelectFile;
    picture.setSize = pictureSetSize;
    picture.setView = pictureSetView;
    picture.draw = pictureDraw;
    if (text) {
        // A string reference is the mark and its id, whatever the id's value.
        const uint32_t units = text[0] == NKMOD_STRINGREF ? 2 : kTitleUnits;
        for (uint32_t i = 0; i < units && (text[i] || (i == 1 && units == 2)); ++i) title[i] = text[i];
    }
}

CNkmodWindow::~CNkmodWindow() { std::free(frame); }

CNkmodWindow* CNkmodWindow::fromInstance(NKMOD_INSTANCE* p) {
    return static_cast<CNkmodWindow*>(
        reinterpret_cast<ScreenInterfaces*>(reinterpret_cast<char*>(p) - offsetof(ScreenInterfaces, instance)));
}
CNkmodWindow* CNkmodWindow::fromWindow(NKMOD_WINDOW* p) {
    return static_cast<CNkmodWindow*>(
        reinterpret_cast<ScreenInterfaces*>(reinterpret_cast<char*>(p) - offsetof(ScreenInterfaces, window)));
}
CNkmodWindow* CNkmodWindow::fromPicture(NKMOD_PICSRC* p) {
    return static_cast<CNkmodWindow*>(
        reinterpret_cast<ScreenInterfaces*>(reinterpret_cast<char*>(p) - offsetof(ScreenInterfaces, picture)));
}

void CNkmodWindow::computeViewRect(int32_t clientWidth, int32_t clientHeight, uint32_t drawMode) {
    const ScreenRect r = nk::computeViewRect(static_cast<uint32_t>(std::max(clientWidth, 0)),
                                             static_cast<uint32_t>(std::max(clientHeight, 0)), screenWidth,
                                             screenHeight, drawMode);
    destLeft = r.left;
    destTop = r.top;
    destRight = r.right;
    destBottom = r.bottom;
}

void CNkmodWindow::lockView() const {
    while (viewLock.exchange(1, std::memory_order_acquire) != 0) {
    }
}

CNkmodWindow::ViewSnapshot CNkmodWindow::readView() const {
    lockView();
    const ViewSnapshot v{rowPitch, rows, viewX, viewY, viewWidth, viewHeight, pixels32};
    unlockView();
    return v;
}

int32_t CNkmodWindow::setPictureSize(uint32_t width, uint32_t height, uint32_t flags) {
    const uint64_t bytes = uint64_t{width} * height * ((flags & 0x800) ? 4 : 2);
    // The renderer reads the frame: it stops before the frame goes away and
    // lets go of this screen, as the screen lets go of it below.
    CDirect3D* r = renderer.load(std::memory_order_acquire);
    if (r) {
        rendererPause(r);
        rendererDropWindow(r);
    }
    uint8_t* fresh = nullptr;
    int32_t result = NKRESULT_OK;
    if (bytes > kMaxFrameBytes) {
        logPrintf(u"\003window : a picture of %u x %u is too large", width, height);
        result = NKRESULT_NOMEMORY;
    } else if (bytes > 0) {
        fresh = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
        if (!fresh) result = NKRESULT_NOMEMORY;
    }
    std::free(frame);
    frame = fresh;
    frameSize = fresh ? static_cast<size_t>(bytes) : 0;
    lockView();
    if (result == NKRESULT_OK) {
        frameFlags = flags;
        frameWidth = rowPitch = width;
        frameHeight = rows = height;
        viewWidth = width;
        viewHeight = height;
    } else {
        frameFlags = 0;
        frameWidth = rowPitch = frameHeight = rows = viewWidth = viewHeight = 0;
    }
    pixels32 = 0;
    viewX = viewY = 0;
    unlockView();
    destLeft = destTop = 0;
    destRight = static_cast<int32_t>(frameWidth);
    destBottom = static_cast<int32_t>(frameHeight);
    dirty.store(1, std::memory_order_release);
    drawList = nullptr;
    windowHandle = nullptr;
    renderer.store(nullptr, std::memory_order_release);
    if (r) rendererResume(r);
    return result;
}

void CNkmodWindow::setPictureView(uint32_t pitch, uint32_t rowCount, uint32_t vx, uint32_t vy, uint32_t width,
                                  uint32_t height, uint32_t pixels32Flag) {
    // A view the frame cannot hold would make draw and the renderer reach
    // past the frame: it is refused and the old view stays.
    const uint64_t need = uint64_t{pitch} * rowCount * (pixels32Flag ? 4 : 2);
    if (need > frameSize || uint64_t{vx} + width > pitch || uint64_t{vy} + height > rowCount) {
        logPrintf(u"\003window : view %u,%u %u x %u (pitch %u, %u rows) does not fit the picture of %u x %u", vx, vy,
                  width, height, pitch, rowCount, frameWidth, frameHeight);
        return;
    }
    if (pitch != rowPitch || rowCount != rows || vx != viewX || vy != viewY || width != viewWidth ||
        height != viewHeight || pixels32Flag != pixels32) {
        viewMoved = 1;
    }
    lockView();
    rowPitch = pitch;
    rows = rowCount;
    viewX = vx;
    viewY = vy;
    viewWidth = width;
    viewHeight = height;
    pixels32 = pixels32Flag;
    unlockView();
}

void CNkmodWindow::drawPicture(uint32_t px, uint32_t py, uint32_t width, uint32_t height, uint32_t strideBytes,
                               const void* pixels) {
    if (width == 0 || height == 0 || !frame || !pixels) return;
    // Only the machine thread changes the view, so it is read here unlocked.
    CopyRect r{px, py, width, height};
    if (!clipToArea(&r, rowPitch, rows)) return;
    const size_t bpp = drawBytesPerPixel();
    const size_t count = size_t{r.width} * bpp;
    const auto* source = static_cast<const uint8_t*>(pixels);
    // A picture that did not change is not presented again: most machines
    // draw every frame whole, and a still picture would otherwise cost the
    // render thread a present each frame.
    bool changed = viewMoved != 0;
    for (uint32_t row = 0; row < r.height; ++row) {
        const size_t at = ((size_t{r.y} + row) * rowPitch + r.x) * bpp;
        const uint8_t* from = source + size_t{row} * strideBytes;
        if (std::memcmp(frame + at, from, count) == 0) continue;
        std::memcpy(frame + at, from, count);
        changed = true;
    }
    if (!changed) return;
    viewMoved = 0;
    dirty.store(1, std::memory_order_release);
    if (CDirect3D* d = renderer.load(std::memory_order_acquire)) rendererSignalFrame(d);
}

int32_t CNkmodWindow::control(uint32_t code, uint64_t arg, void* inout) {
    const uint32_t sub = NKCTRL_SUB(code);
    switch (code) {
    case NKCTRL_BUILDCOMPLETE:
        if (isFirst(this)) {
            inputPins.inputWord = 0;
            pinGroupWriteAll(&inputPins, 0);
        }
        return NKRESULT_OK;
    case NKCTRL_DESTROY:
        if (isFirst(this)) uart.destroy();
        return NKRESULT_OK;
    case NKCTRL_CHANGELANG:
        if (windowHandle && !screenWindowIsMainWindow(this)) {
            screenWindowSetCaption(this, resolveStringRef(static_cast<const NKMOD_LANGTABLE*>(inout), titleText));
        }
        return NKRESULT_OK;
    case NKCTRL_START:
        if (isFirst(this)) uart.start();
        return NKRESULT_OK;
    case NKCTRL_STOP:
        if (isFirst(this)) uart.stop();
        return NKRESULT_OK;
    case NKCTRL_SETVALUE | 0:
        background = static_cast<uint32_t>(arg) & 0xFFFFFFu;
        return NKRESULT_OK;
    case NKCTRL_SETVALUE | 1:
        globalSound = arg != 0;
        return NKRESULT_OK;
    case NKCTRL_SETVALUE | 2:
        uart.setBitRate(static_cast<uint32_t>(arg));
        return NKRESULT_OK;
    case NKCTRL_BACKUPSTATE:
        if (inout && arg >= kWindowStateBytes) {
            auto* b = static_cast<uint8_t*>(inout);
            std::memset(b, 0, kWindowStateBytes);
            b[0] = 1;
            b[1] = static_cast<uint8_t>(shownAtStart & 1);
            for (int i = 0; i < 4; ++i) {
                const uint32_t v = static_cast<uint32_t>(placement[i]);
                for (int k = 0; k < 4; ++k) b[4 + i * 4 + k] = static_cast<uint8_t>(v >> (8 * k));
            }
        }
        return kWindowStateBytes;
    case NKCTRL_RESTORESTATE: {
        const auto* b = static_cast<const uint8_t*>(inout);
        if (arg != kWindowStateBytes || !b || b[0] != 1 || b[1] > 1) return NKRESULT_BADARG;
        shownAtStart = b[1];
        for (int i = 0; i < 4; ++i) {
            uint32_t v = 0;
            for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(b[4 + i * 4 + k]) << (8 * k);
            placement[i] = static_cast<int32_t>(v);
        }
        return NKRESULT_OK;
    }
    case NKCTRL_SETCLOCKGEN:
        if (isFirst(this)) {
            pinGroupSetClock(&inputPins, static_cast<NKMOD_CLOCKGEN*>(inout));
            uart.setClock(static_cast<NKMOD_CLOCKGEN*>(inout));
        }
        return NKRESULT_OK;
    case NKCTRL_GETPIN | 32:
        if (!inout) return NKRESULT_BADARG;
        *static_cast<NKMOD_PININPUT**>(inout) = uart.receiveInput();
        return NKRESULT_OK;
    case NKCTRL_SETPIN | 33:
        uart.setTransmitLink(static_cast<NKMOD_PININPUT*>(inout));
        return NKRESULT_OK;
    case NKCTRL_GETWINDOW:
        if (!inout) return NKRESULT_BADARG;
        *static_cast<NKMOD_WINDOW**>(inout) = &window;
        return NKRESULT_OK;
    case NKCTRL_GETPICSRC:
        if (!inout) return NKRESULT_BADARG;
        *static_cast<NKMOD_PICSRC**>(inout) = &picture;
        return NKRESULT_OK;
    case NKCTRL_SETWAVESRC:
        waveSource = static_cast<NKMOD_WAVESRC*>(inout);
        waveBlock = reinterpret_cast<NKMOD_WAVEBLOCK*>(static_cast<uintptr_t>(arg));
        return NKRESULT_OK;
    case NKCTRL_GETINPUT:
        if (!inout) return NKRESULT_BADARG;
        *static_cast<NKMOD_INPUT**>(inout) = &inputObject;
        return NKRESULT_OK;
    default:
        break;
    }
    if ((code & 0xFFFF0000u) == NKCTRL_SETPIN && sub < 32) {
        pinGroupConnect(&inputPins, sub, static_cast<NKMOD_PININPUT*>(inout));
        return NKRESULT_OK;
    }
    return NKRESULT_UNSUPPORTED;
}

// Registration --------------------------------------------------------------------

uint32_t windowModuleInfo(const NKMOD_HOST*, NKMOD_INFO* records) {
    if (records) {
        records[0] = NKMOD_INFO{u"window", 10, NKMOD_CATEGORY_WINDOW, 42, kPorts.ports, {}};
        records[0].create.window = windowCreate;
    }
    return 1;
}

int32_t registerWindowKind() {
    if (!hostReady()) return NKRESULT_OK;
    return registerModuleFile(hostServices(), kindRegistry(), nullptr, windowModuleInfo);
}

void setScreenFileDialog(ScreenFileDialog dialog) { fileDialogHook = dialog; }
ScreenFileDialog screenFileDialog() { return fileDialogHook; }

}  // namespace nk
