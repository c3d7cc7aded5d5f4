// The headless "window" kind: a stand-in of the front end's kind for machine
// tests and the machine runner (see headless_window.h).
#include <cstddef>
#include <cstring>
#include <string>

#include "pingroup.h"
#include "pins.h"
#include "testsupport/headless_window.h"

namespace nk::test {

namespace {

std::vector<HeadlessWindow*> windows;
NKMOD_WAVESRC* waveSource;
NKMOD_WAVEBLOCK* waveBlock;
NKMOD_PINGROUP inputPins;
NKMOD_INPUT inputObject;

constexpr uint32_t kTitleUnits = 127;
constexpr uint32_t kStateBytes = 64;

template <typename Member>
HeadlessWindow* windowOf(Member* member, size_t offset) {
    return reinterpret_cast<HeadlessWindow*>(reinterpret_cast<char*>(member) - offset);
}

bool isFirst(const HeadlessWindow* w) { return !windows.empty() && windows.front() == w; }

// The window interface: sizes, events and timers are only kept.
void setScreenSize(NKMOD_WINDOW* window, uint32_t width, uint32_t height) {
    HeadlessWindow* w = windowOf(window, offsetof(HeadlessWindow, window));
    w->screenWidth = width & 0xFFFF;
    w->screenHeight = height & 0xFFFF;
}

uint32_t mapPoint(NKMOD_WINDOW*, int32_t x, int32_t y) {
    return (static_cast<uint32_t>(y) & 0xFFFF) << 16 | (static_cast<uint32_t>(x) & 0xFFFF);
}

void setEventTable(NKMOD_WINDOW* window, NKMOD_WINDOWEVENTS* table) {
    windowOf(window, offsetof(HeadlessWindow, window))->events = table;
}

void attachDrawList(NKMOD_WINDOW* window, NKMOD_DRAWITEM* list) {
    windowOf(window, offsetof(HeadlessWindow, window))->drawList = list;
}

void startTimer(NKMOD_WINDOW* window, uint32_t milliseconds) {
    windowOf(window, offsetof(HeadlessWindow, window))->timerMs = milliseconds;
}

void stopTimer(NKMOD_WINDOW* window) { windowOf(window, offsetof(HeadlessWindow, window))->timerMs = 0; }

// Without a screen there is nobody to choose a file.
int32_t selectFile(NKMOD_WINDOW*, const NKMOD_FILESELINFO*, uint16_t*, char16_t*) { return 1; }

int32_t pictureSetSize(NKMOD_PICSRC* picture, uint32_t width, uint32_t height, uint32_t flags) {
    HeadlessWindow* w = windowOf(picture, offsetof(HeadlessWindow, picture));
    const uint64_t bytes = static_cast<uint64_t>(width) * height * ((flags & NKPIC_32BIT) ? 4 : 2);
    if (bytes > (64u << 20)) return NKRESULT_NOMEMORY;
    w->frame.assign(static_cast<size_t>(bytes), 0);
    w->frameFlags = flags;
    w->pixels32 = 0;
    w->frameWidth = w->rowPitch = width;
    w->frameHeight = w->rows = height;
    w->view[0] = w->view[1] = 0;
    w->view[2] = width;
    w->view[3] = height;
    w->dirty = 1;
    w->drawList = nullptr;
    ++w->sizeCount;
    return NKRESULT_OK;
}

void pictureSetView(NKMOD_PICSRC* picture, uint32_t rowPitch, uint32_t rows, uint32_t x, uint32_t y, uint32_t width,
                    uint32_t height, uint32_t pixels32) {
    HeadlessWindow* w = windowOf(picture, offsetof(HeadlessWindow, picture));
    w->rowPitch = rowPitch;
    w->rows = rows;
    w->view[0] = x;
    w->view[1] = y;
    w->view[2] = width;
    w->view[3] = height;
    w->pixels32 = pixels32;
}

// Rows that would leave the frame are cut, so a faulty chip shows up as a
// wrong picture in a test and not as a broken heap.
void pictureDraw(NKMOD_PICSRC* picture, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                 uint32_t strideBytes, const void* pixels) {
    HeadlessWindow* w = windowOf(picture, offsetof(HeadlessWindow, picture));
    if (width == 0 || height == 0) return;
    if (!w->keepsPicture) {
        w->dirty = 1;
        ++w->drawCount;
        return;
    }
    const size_t pixelBytes = w->pixels32 || (w->frameFlags & NKPIC_32BIT) ? 4 : 2;
    const auto* source = static_cast<const uint8_t*>(pixels);
    for (uint32_t row = 0; row < height; ++row) {
        const size_t start = (static_cast<size_t>(y) + row) * w->rowPitch + x;
        const size_t begin = start * pixelBytes;
        const size_t count = static_cast<size_t>(width) * pixelBytes;
        if (begin + count > w->frame.size()) break;
        std::memcpy(&w->frame[begin], source + static_cast<size_t>(row) * strideBytes, count);
    }
    w->dirty = 1;
    ++w->drawCount;
}

void inputPoll(NKMOD_INPUT*) {}
void inputSetCapture(NKMOD_INPUT*, uint32_t) {}

int32_t windowControl(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    auto* w = reinterpret_cast<HeadlessWindow*>(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (code & 0xFFFF0000u) {
    case NKCTRL_BUILDCOMPLETE:
        if (code != NKCTRL_BUILDCOMPLETE) break;
        ++w->builtCount;
        if (isFirst(w)) {
            inputPins.inputWord = 0;
            pinGroupWriteAll(&inputPins, 0);
        }
        return NKRESULT_OK;
    case NKCTRL_DESTROY:
        w->destroyed = true;
        return NKRESULT_OK;
    case NKCTRL_CHANGELANG:
    case NKCTRL_START:
    case NKCTRL_STOP:
        return NKRESULT_OK;
    case NKCTRL_SETVALUE:
        if (sub == 0) {
            w->background = static_cast<uint32_t>(arg) & 0xFFFFFF;
        } else if (sub == 1) {
            w->globalSound = arg != 0;
        } else if (sub == 2) {
            w->baudRate = static_cast<uint32_t>(arg);
        } else {
            break;
        }
        return NKRESULT_OK;
    case NKCTRL_BACKUPSTATE:
        if (inout) {
            std::memset(inout, 0, kStateBytes);
            static_cast<uint8_t*>(inout)[0] = 1;
            static_cast<uint8_t*>(inout)[1] = static_cast<uint8_t>(w->flags & 1);
        }
        return kStateBytes;
    case NKCTRL_RESTORESTATE: {
        const auto* bytes = static_cast<const uint8_t*>(inout);
        if (arg != kStateBytes || !bytes || bytes[0] != 1 || bytes[1] > 1) return NKRESULT_BADARG;
        w->flags = (w->flags & ~1u) | bytes[1];
        return NKRESULT_OK;
    }
    case NKCTRL_SETCLOCKGEN:
        w->clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        if (isFirst(w)) pinGroupSetClock(&inputPins, w->clock);
        return NKRESULT_OK;
    case NKCTRL_GETPIN:
        if (sub != 32) break;
        *static_cast<NKMOD_PININPUT**>(inout) = &w->receive;
        return NKRESULT_OK;
    case NKCTRL_SETPIN:
        if (sub < 32) {
            pinGroupConnect(&inputPins, sub, static_cast<NKMOD_PININPUT*>(inout));
            return NKRESULT_OK;
        }
        if (sub != 33) break;
        w->transmit = inout ? static_cast<NKMOD_PININPUT*>(inout) : nk::nullPin();
        return NKRESULT_OK;
    case NKCTRL_GETWINDOW:
        *static_cast<NKMOD_WINDOW**>(inout) = &w->window;
        return NKRESULT_OK;
    case NKCTRL_GETPICSRC:
        *static_cast<NKMOD_PICSRC**>(inout) = &w->picture;
        return NKRESULT_OK;
    case NKCTRL_SETWAVESRC:
        waveSource = static_cast<NKMOD_WAVESRC*>(inout);
        waveBlock = reinterpret_cast<NKMOD_WAVEBLOCK*>(static_cast<uintptr_t>(arg));
        return NKRESULT_OK;
    case NKCTRL_GETINPUT:
        *static_cast<NKMOD_INPUT**>(inout) = &inputObject;
        return NKRESULT_OK;
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

void receiveHandler(NKMOD_PININPUT* cell, int32_t value) {
    windowOf(cell, offsetof(HeadlessWindow, receive))->receiveLevel = value;
}

void windowRelease(NKMOD_INSTANCE* instance) {
    auto* w = reinterpret_cast<HeadlessWindow*>(instance);
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (*it == w) {
            windows.erase(it);
            break;
        }
    }
    if (windows.empty()) {
        waveSource = nullptr;
        waveBlock = nullptr;
    }
    delete w;
}

NKMOD_INSTANCE* windowCreate(NKMOD_MACHINE*, const char16_t* title, int32_t x, int32_t y, uint32_t width,
                             uint32_t height, uint32_t flags) {
    auto* w = new HeadlessWindow{};
    w->instance.release = windowRelease;
    w->instance.control = windowControl;
    w->window.setSize = setScreenSize;
    w->window.mapPoint = mapPoint;
    w->window.setEventTable = setEventTable;
    w->window.attachDrawList = attachDrawList;
    w->window.startTimer = startTimer;
    w->window.stopTimer = stopTimer;
    w->window.selectFile = selectFile;
    w->picture.setSize = pictureSetSize;
    w->picture.setView = pictureSetView;
    w->picture.draw = pictureDraw;
    if (title) {
        // A string reference keeps its two units.
        const size_t units = title[0] == NKMOD_STRINGREF ? 2 : std::char_traits<char16_t>::length(title);
        w->title.assign(title, units < kTitleUnits ? units : kTitleUnits);
    }
    w->x = x;
    w->y = y;
    w->screenWidth = width;
    w->screenHeight = height;
    w->flags = flags;
    w->background = 0xFF000000;
    w->dirty = 1;
    w->receive.handler = receiveHandler;
    w->transmit = nk::nullPin();
    if (windows.empty()) {
        // The machine-wide state belongs to the machine being built.
        pinGroupInit(&inputPins, nullptr);
        waveSource = nullptr;
        waveBlock = nullptr;
        inputObject = NKMOD_INPUT{inputPoll, inputSetCapture, {}};
    }
    windows.push_back(w);
    return &w->instance;
}

// The ports are the front end's, in its order.
struct WindowPorts {
    NKMOD_PORT ports[42];
};

WindowPorts makePorts() {
    WindowPorts table{};
    NKMOD_PORT* p = table.ports;
    *p++ = {u"bgcolor", NKPORT_CONTROL, 0, NKCTRL_SETVALUE, 0};
    *p++ = {u"state", NKPORT_CONTROL, 0, NKCTRL_STATESAVE, 0};
    static const char16_t* const inputNames[32] = {
        u"input.b0",  u"input.b1",  u"input.b2",  u"input.b3",  u"input.b4",  u"input.b5",  u"input.b6",
        u"input.b7",  u"input.b8",  u"input.b9",  u"input.b10", u"input.b11", u"input.b12", u"input.b13",
        u"input.b14", u"input.b15", u"input.b16", u"input.b17", u"input.b18", u"input.b19", u"input.b20",
        u"input.b21", u"input.b22", u"input.b23", u"input.b24", u"input.b25", u"input.b26", u"input.b27",
        u"input.b28", u"input.b29", u"input.b30", u"input.b31",
    };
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

uint32_t HeadlessWindow::pixel(uint32_t px, uint32_t py) const {
    const size_t bytes = (frameFlags & NKPIC_32BIT) ? 4 : 2;
    const size_t at = (static_cast<size_t>(py) * rowPitch + px) * bytes;
    if (px >= frameWidth || py >= frameHeight || at + bytes > frame.size()) return 0;
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(frame[at + i]) << (8 * i);
    return value;
}

uint32_t headlessWindowModuleInfo(const NKMOD_HOST*, NKMOD_INFO* records) {
    if (records) {
        records[0] = NKMOD_INFO{u"window", 10, NKMOD_CATEGORY_WINDOW, 42, kPorts.ports, {}};
        records[0].create.window = windowCreate;
    }
    return 1;
}

const std::vector<HeadlessWindow*>& headlessWindows() { return windows; }

NKMOD_WAVESRC* headlessWaveSource() { return waveSource; }

NKMOD_WAVEBLOCK* headlessWaveBlock() { return waveBlock; }

std::vector<int16_t> headlessPullSamples(size_t frames) {
    std::vector<int16_t> samples(frames * 2, 0);
    if (!waveSource) return samples;
    for (size_t i = 0; i < frames; ++i) waveSource->getSample(waveSource, &samples[i * 2]);
    return samples;
}

void headlessSetInputs(uint32_t word) { pinGroupWrite(&inputPins, word); }

NKMOD_INPUT* headlessInput() { return &inputObject; }

}  // namespace nk::test
