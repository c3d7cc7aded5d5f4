// The display side the two video display processors share.
#include "vdpscreen.h"

#include <stddef.h>

#include "picsrc.h"

namespace picsrc {

namespace {

constexpr uint16_t kBlankColour = 0x0014; // the blanking areas of the beam picture
constexpr uint16_t kMarkColour = 0x03E0;  // where the beam is

VdpScreen* screenOfEvents(NKMOD_WINDOWEVENTS* table) {
    return blockOf<VdpScreen>(table, offsetof(VdpScreen, viewEvents));
}

void drawPicture(VdpScreen* s) {
    const uint32_t x = s->mode == kModeBeam ? kBlankColumns : 0;
    const uint32_t y = s->mode == kModeBeam ? kBlankLines : 0;
    s->picture->draw(s->picture, x, y, kRowPixels, kPictureRows, kRowPixels * 2, s->picture284);
}

void drawBeam(VdpScreen* s, bool marks) {
    for (uint32_t y = 0; y < kFrameLines; ++y) {
        uint16_t* row = s->beam[y];
        if (y < kBlankLines) {
            for (uint32_t x = 0; x < kFrameColumns; ++x) row[x] = kBlankColour;
            continue;
        }
        for (uint32_t x = 0; x < kBlankColumns; ++x) row[x] = kBlankColour;
        const uint16_t* picture = s->picture284[y - kBlankLines];
        for (uint32_t x = 0; x < kRowPixels; ++x) row[kBlankColumns + x] = picture[x];
    }
    if (marks) {
        const uint32_t column = screenDot(s);
        for (uint32_t y = 0; y < kFrameLines; ++y) s->beam[y][column] = kMarkColour;
        if (s->line < kFrameLines) {
            for (uint32_t x = 0; x < kFrameColumns; ++x) s->beam[s->line][x] = kMarkColour;
        }
    }
    s->picture->draw(s->picture, 0, 0, kFrameColumns, kFrameLines, kFrameColumns * 2, s->beam);
}

// Requests from the user-interface thread (viewer events, menu commands)
// take effect on the machine thread, at once while the machine is idle. The
// viewer is redrawn at once only while the clock is not running; otherwise
// the next frame shows the change.
void onMachineThread(VdpScreen* s, NKMOD_DEFERREDFN change) {
    NKMOD_CLOCKGEN* clock = s->clock;
    if (clock) {
        clock->callInEmulationThread(clock, change, s);
    } else {
        NKMOD_DEFERREDCALL entry = {change, s};
        change(nullptr, s, &entry);
    }
}

void refreshWhenIdle(NKMOD_CLOCKGEN* clock, VdpScreen* s) {
    if (!clock || !clock->running) screenRefreshViewer(s);
}

void nextColour0(NKMOD_CLOCKGEN* clock, void* data, NKMOD_DEFERREDCALL*) {
    auto* s = static_cast<VdpScreen*>(data);
    TmsRenderer* r = s->renderer;
    r->dirty |= kDirtyPatterns | kDirtySprites | kDirtyColours;
    r->viewColour0 = static_cast<uint8_t>((r->viewColour0 + 1) & 15);
    refreshWhenIdle(clock, s);
}

void nextColour1(NKMOD_CLOCKGEN* clock, void* data, NKMOD_DEFERREDCALL*) {
    auto* s = static_cast<VdpScreen*>(data);
    TmsRenderer* r = s->renderer;
    r->dirty |= kDirtyPatterns | kDirtySprites | kDirtyColours;
    r->viewColour1 = static_cast<uint8_t>((r->viewColour1 + 1) & 15);
    refreshWhenIdle(clock, s);
}

void showAll(NKMOD_CLOCKGEN* clock, void* data, NKMOD_DEFERREDCALL*) {
    auto* s = static_cast<VdpScreen*>(data);
    s->renderer->dirty |= kDirtyScreen | kDirtyPatterns | kDirtySprites | kDirtyColours;
    refreshWhenIdle(clock, s);
}

// The menu's command comes from the user-interface thread; the mode changes
// on the machine thread, between two of its events.
void applyChosenMode(NKMOD_CLOCKGEN*, void* data, NKMOD_DEFERREDCALL*) {
    auto* s = static_cast<VdpScreen*>(data);
    screenSelectMode(s, s->chosenMode);
}

void onViewShown(NKMOD_WINDOWEVENTS* table, uint32_t shown) {
    if (shown) onMachineThread(screenOfEvents(table), showAll);
}

void onViewLeftDown(NKMOD_WINDOWEVENTS* table, uint16_t, uint16_t) {
    onMachineThread(screenOfEvents(table), nextColour0);
}

void onViewRightDown(NKMOD_WINDOWEVENTS* table, uint16_t, uint16_t) {
    onMachineThread(screenOfEvents(table), nextColour1);
}

}  // namespace

void screenInit(VdpScreen* s, TmsRenderer* renderer, VdpViewerFn drawViewer) {
    s->menu = host->nullMenu();
    s->window = host->nullWindow();
    s->viewWindow = host->nullWindow();
    s->picture = host->nullPicsrc();
    s->viewPicture = host->nullPicsrc();
    s->renderer = renderer;
    s->drawViewer = drawViewer;
    s->viewEvents = NKMOD_WINDOWEVENTS{};
    s->viewEvents.onShow = onViewShown;
    s->viewEvents.onLeftDown = onViewLeftDown;
    s->viewEvents.onRightDown = onViewRightDown;
    s->stopped = 1;
}

void screenSetClock(VdpScreen* s, NKMOD_CLOCKGEN* clock, NKMOD_EVENT* lineEvent) {
    cancelEvent(lineEvent);
    s->clock = clock;
    s->lineStart = clock->elapsed;
    clock->schedule(clock, lineEvent, kLineTicks);
}

uint32_t screenDot(const VdpScreen* s) {
    if (!s->clock || s->clock->elapsed < s->lineStart) return 0;
    const uint64_t dot = (s->clock->elapsed - s->lineStart) / kTicksPerDot;
    return dot < kFrameColumns ? static_cast<uint32_t>(dot) : kFrameColumns - 1;
}

void screenPresent(VdpScreen* s) {
    drawPicture(s);
    screenRefreshViewer(s);
}

void screenApplyMode(VdpScreen* s) {
    NKMOD_WINDOW* w = s->window;
    NKMOD_PICSRC* p = s->picture;
    switch (s->mode) {
    case kModeBorder:
    case kModeActive:
        if (s->gameGear) {
            // The Game Gear's screen shows the middle 160 x 144 of the active area.
            w->setSize(w, 160, 144);
            p->setView(p, kFrameColumns, kFrameLines, kLeftBorder + 48, kTopBorder + 24, 160, 144, 0);
        } else if (s->mode == kModeBorder) {
            w->setSize(w, 320, 240);
            p->setView(p, kFrameColumns, kFrameLines, kLeftBorder, 15, 256, 216, 0);
        } else {
            w->setSize(w, 256, 192);
            p->setView(p, kFrameColumns, kFrameLines, kLeftBorder, kTopBorder, 256, 192, 0);
        }
        if (s->stopped) drawPicture(s);
        break;
    case kModeBeam:
        w->setSize(w, kFrameColumns, kFrameLines);
        p->setView(p, kFrameColumns, kFrameLines, 0, 0, kFrameColumns, kFrameLines, 0);
        drawBeam(s, false);
        break;
    default:
        break;
    }
}

int32_t screenSelectMode(VdpScreen* s, uint32_t mode) {
    if (mode < kModeBorder || mode > kModeBeam) return NKRESULT_BADARG;
    if (mode == s->mode) return NKRESULT_OK;
    if (s->mode != kModeNone) s->menu->setChecked(s->menu, s->mode, 0);
    s->menu->setChecked(s->menu, mode, 1);
    s->mode = static_cast<uint8_t>(mode);
    screenApplyMode(s);
    return NKRESULT_OK;
}

void screenRefreshViewer(VdpScreen* s) {
    if (!s->viewWindow->shown || s->renderer->dirty == 0) return;
    s->drawViewer(s);
    s->renderer->dirty = 0;
    s->viewPicture->draw(s->viewPicture, 0, 0, kViewWidth, kViewHeight, kViewWidth * 2, s->view);
}

int32_t screenControl(VdpScreen* s, uint32_t code, uint64_t arg, void* inout) {
    switch (NKCTRL_CODE(code) << 16) {
    case NKCTRL_BUILDCOMPLETE:
        if (s->mode == kModeNone) screenSelectMode(s, kModeBorder);
        return NKRESULT_OK;
    case NKCTRL_START:
        if (s->mode == kModeBeam) drawBeam(s, false);
        s->stopped = 0;
        return NKRESULT_OK;
    case NKCTRL_STOP:
        s->stopped = 1;
        return NKRESULT_OK;
    case NKCTRL_UPDATE:
        if (s->mode == kModeBeam) drawBeam(s, true);
        screenRefreshViewer(s);
        return NKRESULT_OK;
    case NKCTRL_BACKUPSTATE:
        if (NKCTRL_SUB(code) != 0) break;
        if (inout) {
            auto* bytes = static_cast<uint8_t*>(inout);
            bytes[0] = 1;
            bytes[1] = s->mode;
            bytes[2] = 0;
            bytes[3] = 0;
        }
        return 4;
    case NKCTRL_RESTORESTATE: {
        const auto* bytes = static_cast<const uint8_t*>(inout);
        if (NKCTRL_SUB(code) != 0 || arg != 4 || !bytes || bytes[0] != 1 || bytes[1] < kModeBorder ||
            bytes[1] > kModeBeam) {
            return NKRESULT_BADARG;
        }
        return screenSelectMode(s, bytes[1]);
    }
    case NKCTRL_SETMENU:
        if (!inout) return NKRESULT_BADARG;
        s->menu = static_cast<NKMOD_MENU*>(inout);
        return NKRESULT_OK;
    case NKCTRL_SELECTMENU:
        if (arg < kModeBorder || arg > kModeBeam) return NKRESULT_BADARG;
        s->chosenMode = static_cast<uint8_t>(arg);
        onMachineThread(s, applyChosenMode);
        return NKRESULT_OK;
    case NKCTRL_SETWINDOW: {
        auto* window = static_cast<NKMOD_WINDOW*>(inout);
        if (!window) return NKRESULT_BADARG;
        if (NKCTRL_SUB(code) == 0) {
            s->window = window;
            window->setSize(window, kRowPixels, kPictureRows);
            if (s->mode != kModeNone) screenApplyMode(s);
        } else if (NKCTRL_SUB(code) == 1) {
            s->viewWindow = window;
            window->setSize(window, kViewWidth, kViewHeight);
            window->setEventTable(window, &s->viewEvents);
        } else {
            break;
        }
        return NKRESULT_OK;
    }
    case NKCTRL_SETPICSRC: {
        auto* picture = static_cast<NKMOD_PICSRC*>(inout);
        if (!picture) return NKRESULT_BADARG;
        if (NKCTRL_SUB(code) == 0) {
            const int32_t refused = picture->setSize(picture, kFrameColumns, kFrameLines, NKPIC_16BIT);
            if (refused) return refused;
            s->picture = picture;
            picture->setView(picture, kFrameColumns, kFrameLines, 0, 0, kRowPixels, kPictureRows, 0);
            if (s->mode != kModeNone) screenApplyMode(s);
        } else if (NKCTRL_SUB(code) == 1) {
            const int32_t refused = picture->setSize(picture, kViewWidth, kViewHeight, NKPIC_16BIT);
            if (refused) return refused;
            s->viewPicture = picture;
            picture->setView(picture, kViewWidth, kViewHeight, 0, 0, kViewWidth, kViewHeight, 0);
        } else {
            break;
        }
        return NKRESULT_OK;
    }
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

}  // namespace picsrc
