// The "tms9918" kind: 16 KB of video RAM behind a data and a control port,
// eight write-only registers, the status register with the frame interrupt,
// drawn one picture row per scan line on its own clock event.
#include "tms9918.h"

#include <string.h>

#include "vdpviewer.h"

namespace picsrc {

namespace {

const NKMOD_PORT kPorts[] = {
    {u"state", NKPORT_CONTROL, 0, NKCTRL_STATESAVE, 0},
    {u"menu", NKPORT_MENU, NKPORT_PROPSET, 0, 0},
    {u"/INT", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, kTmsPinInt, 0},
    {u"addressbus", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A8 | NKPORT_W8 | NKPORT_W16 | NKPORT_W32, 0, 0},
    {u"registerctrl", NKPORT_REGISTERCTRL, 0, 0, 0},
    {u"memoryctrl", NKPORT_MEMORYCTRL, 0, 0, 0},
    {u"window", NKPORT_WINDOW, NKPORT_SET, 0, 0},
    {u"picsrc", NKPORT_PICSRC, NKPORT_SET, 0, 0},
    {u"view.window", NKPORT_WINDOW, NKPORT_SET, 1, 0},
    {u"view.picsrc", NKPORT_PICSRC, NKPORT_SET, 1, 0},
};

const NKMOD_REGINFO kRegisters[] = {
    {u"R0", -1, 0, 8}, {u"R1", -1, 0, 8}, {u"R2", -1, 0, 8},     {u"R3", -1, 0, 8},       {u"R4", -1, 0, 8},
    {u"R5", -1, 0, 8}, {u"R6", -1, 0, 8}, {u"R7", -1, 0, 8},     {u"Status", -1, 0, 8},   {u"Address", -1, 0, 16},
};
constexpr uint32_t kRowStatus = 8;
constexpr uint32_t kRowAddress = 9;

constexpr uint8_t kViewerAll = kViewerWrite | kDirtyColours;

static_assert(offsetof(Tms9918, instance) == sizeof(NKMOD_MACHINE*), "the owner word precedes the instance");

Tms9918* fromInstance(NKMOD_INSTANCE* p) { return blockOf<Tms9918>(p, offsetof(Tms9918, instance)); }
Tms9918* fromBus(NKMOD_ADDRESSBUS* p) { return blockOf<Tms9918>(p, offsetof(Tms9918, bus)); }
Tms9918* fromEvent(NKMOD_EVENT* p) { return blockOf<Tms9918>(p, offsetof(Tms9918, lineEvent)); }
Tms9918* fromRegisters(NKMOD_REGISTERCTRL* p) { return blockOf<Tms9918>(p, offsetof(Tms9918, registerView)); }

// "/INT" is low while the frame flag and the interrupt enable (R1 bit 5)
// are both set; it follows every change of either.
void updateInt(Tms9918* t) {
    const uint8_t level = ((t->renderer.status & kStatusFrame) && (t->renderer.regs[1] & 0x20)) ? 0 : 1;
    if (level == t->intLevel) return;
    t->intLevel = level;
    t->intPin->handler(t->intPin, level);
}

void writeRegister(Tms9918* t, uint32_t index, uint8_t value) {
    t->renderer.regs[index & 7] = value;
    t->renderer.dirty |= kViewerWrite;
    if ((index & 7) == 1) updateInt(t);
}

uint32_t busRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    Tms9918* t = fromBus(bus);
    // The debugger sees the status and the read-ahead byte as they stand.
    if (nkmod::debugReading(host)) return (address & 1) ? t->renderer.status : t->readAhead;
    t->toggle = 0;
    if (address & 1) {
        const uint8_t status = t->renderer.status;
        // Reading the status clears its three flags; the fifth sprite's
        // number stays.
        t->renderer.status &= kStatusSpriteNumber;
        updateInt(t);
        return status;
    }
    const uint8_t value = t->readAhead;
    t->readAhead = t->renderer.vram[t->address];
    t->address = (t->address + 1) & (kVramSize - 1);
    return value;
}

void busWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    Tms9918* t = fromBus(bus);
    const uint8_t byte = static_cast<uint8_t>(value);
    if (!(address & 1)) {
        t->toggle = 0;
        t->renderer.dirty |= kViewerWrite;
        t->readAhead = byte;
        t->renderer.vram[t->address] = byte;
        t->address = (t->address + 1) & (kVramSize - 1);
        return;
    }
    if (!t->toggle) {
        t->toggle = 1;
        t->latch = byte;
        return;
    }
    t->toggle = 0;
    t->code = byte >> 6;
    // Bit 7 of the second byte selects a register write.
    if (byte & 0x80) {
        writeRegister(t, byte & 7, t->latch);
        return;
    }
    t->address = ((static_cast<uint32_t>(byte) << 8) | t->latch) & (kVramSize - 1);
    if (t->code == 0) {
        t->readAhead = t->renderer.vram[t->address];
        t->address = (t->address + 1) & (kVramSize - 1);
    }
}

uint32_t lineStep(NKMOD_EVENT* event) {
    Tms9918* t = fromEvent(event);
    VdpScreen* s = &t->screen;
    if (t->step == 0) {
        s->line = s->line + 1 < kFrameLines ? s->line + 1 : 0;
        s->lineStart = s->clock->elapsed;
        if (s->line >= kBlankLines) renderRow(&t->renderer, s->line - kBlankLines, s->picture284[s->line - kBlankLines]);
        if (s->line == kFrameLines - 1) screenPresent(s);
        // Only the line of the frame flag has a second event: every other
        // one would end the CPU's slice for nothing.
        if (s->line != kTmsFrameFlagLine) return kLineTicks;
        t->step = 1;
        return kTmsFrameFlagDot * kTicksPerDot;
    }
    // A state saved while a line had its second event still ends that line.
    if (s->line == kTmsFrameFlagLine) {
        t->renderer.status |= kStatusFrame;
        updateInt(t);
    }
    t->step = 0;
    return kLineTicks - kTmsFrameFlagDot * kTicksPerDot;
}

uint32_t getRegisterList(NKMOD_REGISTERCTRL*, const NKMOD_REGINFO** out) {
    *out = kRegisters;
    return sizeof kRegisters / sizeof kRegisters[0];
}

int32_t getRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t* value) {
    const Tms9918* t = fromRegisters(regs);
    if (row < 8) {
        *value = t->renderer.regs[row];
    } else if (row == kRowStatus) {
        *value = t->renderer.status;
    } else if (row == kRowAddress) {
        *value = t->address;
    } else {
        return NKRESULT_BADARG;
    }
    return NKRESULT_OK;
}

int32_t setRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t value) {
    Tms9918* t = fromRegisters(regs);
    if (row < 8) {
        writeRegister(t, row, static_cast<uint8_t>(value));
    } else if (row == kRowAddress) {
        t->address = value & (kVramSize - 1);
        t->renderer.dirty |= kViewerWrite;
    } else {
        return NKRESULT_BADARG;
    }
    return NKRESULT_OK;
}

void drawViewer(VdpScreen* s) { drawTmsViewer(s); }

void reset(Tms9918* t, bool cold) {
    memset(t->renderer.regs, 0, sizeof t->renderer.regs);
    t->renderer.status = 0;
    t->renderer.dirty |= kViewerAll;
    t->screen.stopped = 1;
    t->toggle = t->code = t->latch = 0;
    t->address = 0;
    if (cold) memset(t->renderer.vram, 0, sizeof t->renderer.vram);
    updateInt(t);
}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    Tms9918* t = fromInstance(instance);
    switch (code) {
    case NKCTRL_RESETIO:
        t->intLevel = 1;
        t->intPin->handler(t->intPin, 1);
        return NKRESULT_OK;
    case NKCTRL_RESET:
        reset(t, arg != 0);
        return NKRESULT_OK;
    case NKCTRL_UPDATE:
        t->renderer.dirty |= kViewerAll;
        break;
    case NKCTRL_SETCLOCKGEN: {
        auto* clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        if (!clock) return NKRESULT_BADARG;
        t->step = 0;
        screenSetClock(&t->screen, clock, &t->lineEvent);
        return NKRESULT_OK;
    }
    case NKCTRL_SETPIN | kTmsPinInt:
        if (!inout) return NKRESULT_BADARG;
        t->intPin = static_cast<NKMOD_PININPUT*>(inout);
        return NKRESULT_OK;
    case NKCTRL_GETADDRESSBUS:
        return handOut(inout, &t->bus);
    case NKCTRL_GETREGISTERCTRL:
        return handOut(inout, &t->registerView);
    case NKCTRL_GETMEMORYCTRL:
        return handOut(inout, &t->memoryView);
    default:
        break;
    }
    return screenControl(&t->screen, code, arg, inout);
}

}  // namespace

NKMOD_INSTANCE* tms9918Create(NKMOD_MACHINE* owner, uint32_t) {
    auto* t = static_cast<Tms9918*>(host->memAllocZero(sizeof(Tms9918)));
    if (!t) return nullptr;
    t->owner = owner;
    t->instance.release = releaseInstanceBlock;
    t->instance.control = control;
    t->lineEvent.callback = lineStep;
    t->intPin = host->nullPin();
    t->intLevel = 1;
    t->bus = NKMOD_ADDRESSBUS{busRead, busWrite, busWrite, busWrite};
    t->registerView = NKMOD_REGISTERCTRL{getRegisterList, getRegister, setRegister};
    t->memoryView = VramMemoryView<Tms9918>::ctrl();
    initRenderer(&t->renderer);
    screenInit(&t->screen, &t->renderer, drawViewer);
    t->screen.line = kFrameLines - 1;
    return &t->instance;
}

void tms9918Init(NKMOD_INFO* record) {
    initKindRecord(record, u"tms9918", NKMOD_CATEGORY_PLAIN, kPorts, sizeof kPorts / sizeof kPorts[0]);
    record->create.plain = tms9918Create;
}

}  // namespace picsrc
