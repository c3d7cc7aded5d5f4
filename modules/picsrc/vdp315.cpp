// The "315-5124" kind: the TMS9918 modes plus the tile mode, colour RAM, a
// line interrupt counter and counters of the beam, on a table of timed steps
// per line so that latches and interrupts happen at fixed dots.
#include "vdp315.h"

#include <string.h>

#include "vdpviewer.h"

namespace picsrc {

namespace {

const NKMOD_PORT kPorts[] = {
    {u"state", NKPORT_CONTROL, 0, NKCTRL_STATESAVE, 0},
    {u"menu", NKPORT_MENU, NKPORT_PROPSET, 0, 0},
    {u"/INT", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, kVdpPinInt, 0},
    {u"/GG", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, kVdpPinGameGear, 0},
    {u"addressbus", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A8 | NKPORT_W8 | NKPORT_W16 | NKPORT_W32, 0, 0},
    {u"registerctrl", NKPORT_REGISTERCTRL, 0, 0, 0},
    {u"memoryctrl", NKPORT_MEMORYCTRL, 0, 0, 0},
    {u"window", NKPORT_WINDOW, NKPORT_SET, 0, 0},
    {u"picsrc", NKPORT_PICSRC, NKPORT_SET, 0, 0},
    {u"view.window", NKPORT_WINDOW, NKPORT_SET, 1, 0},
    {u"view.picsrc", NKPORT_PICSRC, NKPORT_SET, 1, 0},
};

const NKMOD_REGINFO kRegisters[] = {
    {u"R0", -1, 0, 8},      {u"R1", -1, 0, 8},      {u"R2", -1, 0, 8},      {u"R3", -1, 0, 8},
    {u"R4", -1, 0, 8},      {u"R5", -1, 0, 8},      {u"R6", -1, 0, 8},      {u"R7", -1, 0, 8},
    {u"R8", -1, 0, 8},      {u"R9", -1, 0, 8},      {u"R10", -1, 0, 8},     {u"Status", -1, 0, 8},
    {u"Address", -1, 0, 16}, {u"VCount", -1, 0, 8}, {u"HCount", -1, 0, 8},
};
constexpr uint32_t kRowStatus = 11;
constexpr uint32_t kRowAddress = 12;
constexpr uint32_t kRowVCount = 13;
constexpr uint32_t kRowHCount = 14;

// The colours of the TMS modes on this chip.
const uint16_t kTmsModePalette[16] = {
    0x0000, 0x0000, 0x02A0, 0x03E0, 0x000A, 0x001F, 0x2800, 0x03FF,
    0x5400, 0x7C00, 0x2940, 0x7FE0, 0x0140, 0x7C1F, 0x294A, 0x7FFF,
};

const uint8_t kResetRegisters[8] = {0x36, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0x00};

constexpr uint8_t kViewerAll = kViewerWrite | kDirtyColours | kDirtyMode4;

static_assert(offsetof(Vdp315, instance) == sizeof(NKMOD_MACHINE*), "the owner word precedes the instance");

Vdp315* fromInstance(NKMOD_INSTANCE* p) { return blockOf<Vdp315>(p, offsetof(Vdp315, instance)); }
Vdp315* fromBus(NKMOD_ADDRESSBUS* p) { return blockOf<Vdp315>(p, offsetof(Vdp315, bus)); }
Vdp315* fromLineEvent(NKMOD_EVENT* p) { return blockOf<Vdp315>(p, offsetof(Vdp315, lineEvent)); }
Vdp315* fromCollisionEvent(NKMOD_EVENT* p) { return blockOf<Vdp315>(p, offsetof(Vdp315, collisionEvent)); }
Vdp315* fromRegisters(NKMOD_REGISTERCTRL* p) { return blockOf<Vdp315>(p, offsetof(Vdp315, registerView)); }
Vdp315* fromScreen(VdpScreen* p) { return blockOf<Vdp315>(p, offsetof(Vdp315, screen)); }

inline bool tileMode(const Vdp315* v) { return (v->renderer.regs[0] & 0x04) != 0; }

// The interrupt line is low while the frame flag is set with its enable (R1
// bit 5) or a line interrupt waits with its enable (R0 bit 4).
void updateInt(Vdp315* v) {
    const uint8_t* regs = v->renderer.regs;
    const bool frame = (v->renderer.status & kStatusFrame) && (regs[1] & 0x20);
    const bool line = v->linePending && (regs[0] & 0x10);
    const uint8_t level = (frame || line) ? 0 : 1;
    if (level == v->intLevel) return;
    v->intLevel = level;
    v->intPin->handler(v->intPin, level);
}

void writeRegister(Vdp315* v, uint32_t index, uint8_t value) {
    uint8_t* regs = v->renderer.regs;
    switch (index) {
    case 0:
        if ((regs[0] ^ value) & 0x04) v->renderer.dirty |= kViewerAll;
        regs[0] = value;
        updateInt(v);
        break;
    case 1:
        regs[1] = value;
        v->renderer.dirty |= kViewerWrite;
        updateInt(v);
        break;
    case 2: case 3: case 4: case 5: case 6: case 7:
        regs[index] = value;
        v->renderer.dirty |= kViewerWrite;
        break;
    case 8:
        v->mode4.r8 = value;
        break;
    case 9:
        v->mode4.r9 = value;
        break;
    case 10:
        v->mode4.r10 = value;
        break;
    default:
        break; // R11-R15 do not exist
    }
}

void writeColour(Vdp315* v, uint8_t value) {
    if (v->ggPin.level != 0) {
        mode4SetColour(&v->mode4, v->address, smsColour(value & 0x3Fu));
    } else if (!(v->address & 1)) {
        // The Game Gear's entries take two bytes; the first waits for the second.
        v->ggLatch = value;
        return;
    } else {
        mode4SetColour(&v->mode4, v->address >> 1, gameGearColour(v->ggLatch, value));
    }
    v->renderer.dirty |= kDirtyColours;
}

uint32_t busRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    Vdp315* v = fromBus(bus);
    // The debugger sees the read-ahead byte and the status as they stand.
    if (nkmod::debugReading(host) && (address & 3) < 2) return (address & 1) ? v->renderer.status : v->readAhead;
    switch (address & 3) {
    case 0: {
        v->toggle = 0;
        const uint8_t value = v->readAhead;
        v->readAhead = v->renderer.vram[v->address];
        v->address = (v->address + 1) & (kVramSize - 1);
        return value;
    }
    case 1: {
        v->toggle = 0;
        const uint8_t status = v->renderer.status;
        v->renderer.status &= kStatusSpriteNumber;
        v->linePending = 0;
        updateInt(v);
        return status;
    }
    case 2:
        return v->vcount;
    default:
        return vdpHCounter(screenDot(&v->screen));
    }
}

void busWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    Vdp315* v = fromBus(bus);
    const uint8_t byte = static_cast<uint8_t>(value);
    switch (address & 3) {
    case 0:
        v->toggle = 0;
        v->renderer.dirty |= kViewerWrite;
        v->readAhead = byte;
        if (v->code == 3) {
            writeColour(v, byte);
        } else {
            v->renderer.vram[v->address] = byte;
        }
        v->address = (v->address + 1) & (kVramSize - 1);
        return;
    case 1:
        if (!v->toggle) {
            v->toggle = 1;
            v->latch = byte;
            v->address = (v->address & 0x3F00u) | byte;
            return;
        }
        v->toggle = 0;
        v->code = byte >> 6;
        v->address = ((static_cast<uint32_t>(byte) << 8) | v->latch) & (kVramSize - 1);
        if (v->code == 2) {
            writeRegister(v, byte & 15u, v->latch);
        } else if (v->code == 0) {
            v->readAhead = v->renderer.vram[v->address];
            v->address = (v->address + 1) & (kVramSize - 1);
        }
        return;
    default:
        return; // the counters are read-only
    }
}

void renderLine(Vdp315* v) {
    VdpScreen* s = &v->screen;
    if (s->line < kBlankLines) return;
    const uint32_t row = s->line - kBlankLines;
    if (tileMode(v)) {
        mode4RenderRow(&v->renderer, &v->mode4, row, s->picture284[row]);
    } else {
        renderRow(&v->renderer, row, s->picture284[row]);
    }
}

// The events of a line at their ticks: the line's start with its row, then
// the line's own event (top of the display, the line counter or the frame
// interrupt), the V counter, and the sprites of the next line.
uint32_t lineStep(NKMOD_EVENT* event) {
    Vdp315* v = fromLineEvent(event);
    VdpScreen* s = &v->screen;
    const uint32_t line = s->line;
    switch (v->step) {
    case 0: {
        s->line = line + 1 < kFrameLines ? line + 1 : 0;
        s->lineStart = s->clock->elapsed;
        renderLine(v);
        if (s->line == kFrameLines - 1) screenPresent(s);
        const uint32_t next = s->line;
        if (next == kVdpFrameInterrupt) {
            v->step = 1;
            return kVdpFrameTick;
        }
        if (next >= kVdpFirstActive && next <= kVdpLastCounted) {
            v->step = 1;
            return kVdpLineTick;
        }
        v->step = next == kVdpTopOfDisplay ? 1 : 2;
        return kVdpCounterTick;
    }
    case 1: {
        Mode4State* m = &v->mode4;
        const uint8_t* regs = v->renderer.regs;
        if (line == kVdpTopOfDisplay) {
            m->vscrollLatch = m->r9;
            v->lineCounter = m->r10;
            m->displayLatch = regs[1] & 0x40;
            m->nameLatch = regs[2];
            m->hscrollLatch = m->r8;
            v->step = 2;
            return lineStep(event); // the V counter changes at the same tick
        }
        m->displayLatch = regs[1] & 0x40;
        v->step = 2;
        if (line == kVdpFrameInterrupt) {
            v->renderer.status |= kStatusFrame;
            m->spriteCount = 0;
            updateInt(v);
            return kVdpCounterTick - kVdpFrameTick;
        }
        if (v->lineCounter == 0) {
            v->lineCounter = m->r10;
            v->linePending = 1;
            updateInt(v);
        } else {
            --v->lineCounter;
        }
        m->nameLatch = regs[2];
        m->hscrollLatch = m->r8;
        return kVdpCounterTick - kVdpLineTick;
    }
    case 2:
        v->vcount = vdpVCounter(line);
        if (line >= kBlankLines && line < kVdpFrameInterrupt) {
            v->step = 3;
            return kVdpSpriteTick - kVdpCounterTick;
        }
        v->step = 0;
        return kLineTicks - kVdpCounterTick;
    default: {
        v->step = 0;
        if (tileMode(v)) {
            const int32_t x = mode4EvaluateSprites(&v->renderer, &v->mode4, line + 1 - kVdpFirstActive);
            if (x >= 0) reschedule(s->clock, &v->collisionEvent, 136 + 4 * static_cast<uint32_t>(x));
        } else {
            v->mode4.spriteCount = 0;
        }
        return kLineTicks - kVdpSpriteTick;
    }
    }
}

uint32_t collisionStep(NKMOD_EVENT* event) {
    fromCollisionEvent(event)->renderer.status |= kStatusCoincidence;
    return 0;
}

void gameGearChanged(NKMOD_PIN* pin, int32_t level) {
    Vdp315* v = blockOf<Vdp315>(pin, offsetof(Vdp315, ggPin));
    v->screen.gameGear = level == 0;
    screenApplyMode(&v->screen);
}

uint32_t getRegisterList(NKMOD_REGISTERCTRL*, const NKMOD_REGINFO** out) {
    *out = kRegisters;
    return sizeof kRegisters / sizeof kRegisters[0];
}

int32_t getRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t* value) {
    const Vdp315* v = fromRegisters(regs);
    switch (row) {
    case 8: *value = v->mode4.r8; break;
    case 9: *value = v->mode4.r9; break;
    case 10: *value = v->mode4.r10; break;
    case kRowStatus: *value = v->renderer.status; break;
    case kRowAddress: *value = v->address; break;
    case kRowVCount: *value = v->vcount; break;
    case kRowHCount: *value = vdpHCounter(screenDot(&v->screen)); break;
    default:
        if (row >= 8) return NKRESULT_BADARG;
        *value = v->renderer.regs[row];
        break;
    }
    return NKRESULT_OK;
}

int32_t setRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t value) {
    Vdp315* v = fromRegisters(regs);
    if (row <= 10) {
        writeRegister(v, row, static_cast<uint8_t>(value));
    } else if (row == kRowAddress) {
        v->address = value & (kVramSize - 1);
    } else {
        return NKRESULT_BADARG;
    }
    v->renderer.dirty |= kViewerWrite;
    return NKRESULT_OK;
}

void drawViewer(VdpScreen* s) {
    Vdp315* v = fromScreen(s);
    if (tileMode(v)) {
        drawMode4Viewer(s, &v->mode4);
    } else {
        drawTmsViewer(s);
    }
}

void reset(Vdp315* v, bool cold) {
    memcpy(v->renderer.regs, kResetRegisters, sizeof kResetRegisters);
    v->renderer.status = 0;
    v->renderer.dirty |= kViewerAll;
    v->screen.stopped = 1;
    v->toggle = v->code = v->latch = v->ggLatch = 0;
    v->address = 0;
    v->linePending = 0;
    Mode4State* m = &v->mode4;
    m->r8 = 0;
    m->r9 = 0;
    m->r10 = 0xFF;
    v->lineCounter = 0xFF;
    memset(m->cram, 0, sizeof m->cram);
    memset(m->cramPriority, 0, sizeof m->cramPriority);
    if (cold) {
        memset(v->renderer.vram, 0, sizeof v->renderer.vram);
        memcpy(v->renderer.palette, kTmsModePalette, sizeof kTmsModePalette);
        memcpy(v->renderer.colours, kTmsModePalette, sizeof kTmsModePalette);
    }
    updateInt(v);
}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    Vdp315* v = fromInstance(instance);
    switch (code) {
    case NKCTRL_RESETIO:
        v->intLevel = 1;
        v->intPin->handler(v->intPin, 1);
        cancelEvent(&v->collisionEvent);
        return NKRESULT_OK;
    case NKCTRL_RESET:
        reset(v, arg != 0);
        return NKRESULT_OK;
    case NKCTRL_UPDATE:
        v->renderer.dirty |= kViewerAll;
        break;
    case NKCTRL_SETCLOCKGEN: {
        auto* clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        if (!clock) return NKRESULT_BADARG;
        cancelEvent(&v->collisionEvent);
        v->step = 0;
        screenSetClock(&v->screen, clock, &v->lineEvent);
        return NKRESULT_OK;
    }
    case NKCTRL_GETPIN | kVdpPinGameGear:
        return handOut(inout, &v->ggPin.input);
    case NKCTRL_SETPIN | kVdpPinInt:
        if (!inout) return NKRESULT_BADARG;
        v->intPin = static_cast<NKMOD_PININPUT*>(inout);
        return NKRESULT_OK;
    case NKCTRL_GETADDRESSBUS:
        return handOut(inout, &v->bus);
    case NKCTRL_GETREGISTERCTRL:
        return handOut(inout, &v->registerView);
    case NKCTRL_GETMEMORYCTRL:
        return handOut(inout, &v->memoryView);
    default:
        break;
    }
    return screenControl(&v->screen, code, arg, inout);
}

}  // namespace

uint8_t vdpVCounter(uint32_t line) {
    if (line < 3) return static_cast<uint8_t>(0xD8 + line);
    return static_cast<uint8_t>(0xD5 + (line - 3));
}

uint8_t vdpHCounter(uint32_t dot) {
    if (dot == 0 || dot >= kFrameColumns - 1) return 0x87;
    if (dot <= 24) return static_cast<uint8_t>(0x88 + (dot - 1) / 2);
    if (dot <= 70) return static_cast<uint8_t>(0xE9 + (dot - 25) / 2);
    return static_cast<uint8_t>((dot - 71) / 2);
}

NKMOD_INSTANCE* vdp315Create(NKMOD_MACHINE* owner, uint32_t) {
    auto* v = static_cast<Vdp315*>(host->memAllocZero(sizeof(Vdp315)));
    if (!v) return nullptr;
    v->owner = owner;
    v->instance.release = releaseInstanceBlock;
    v->instance.control = control;
    v->lineEvent.callback = lineStep;
    v->collisionEvent.callback = collisionStep;
    v->collisionEvent.priority = -16384;
    host->pinInit(&v->ggPin, NKPIN_CHANGE, gameGearChanged, 1);
    v->intPin = host->nullPin();
    v->intLevel = 1;
    v->bus = NKMOD_ADDRESSBUS{busRead, busWrite, busWrite, busWrite};
    v->registerView = NKMOD_REGISTERCTRL{getRegisterList, getRegister, setRegister};
    v->memoryView = VramMemoryView<Vdp315>::ctrl();
    initRenderer(&v->renderer);
    memcpy(v->renderer.palette, kTmsModePalette, sizeof kTmsModePalette);
    memcpy(v->renderer.colours, kTmsModePalette, sizeof kTmsModePalette);
    screenInit(&v->screen, &v->renderer, drawViewer);
    v->screen.line = kFrameLines - 1;
    return &v->instance;
}

void vdp315Init(NKMOD_INFO* record) {
    initKindRecord(record, u"315-5124", NKMOD_CATEGORY_PLAIN, kPorts, sizeof kPorts / sizeof kPorts[0]);
    record->create.plain = vdp315Create;
}

}  // namespace picsrc
