// The "rp2c02" kind: ports, the step program and its clock event, the CPU's
// registers, vertical blank and its NMI, the display modes and the light
// sense of the light gun.
#include "rp2c02.h"

#include <string.h>

#include "mappers/mapper.h"
#include "platformcommon.h"

namespace platform {

namespace {

constexpr uint32_t kVersion = 0x0000000A; // 0.10
constexpr uint64_t kNoEvent = UINT64_MAX;
constexpr uint16_t kBeamBorder = 0x0014;
constexpr uint16_t kBeamMark = 0x03E0;
constexpr uint16_t kViewFill = 0x0010;

const NKMOD_PORT kPorts[] = {
    {u"state", NKPORT_CONTROL, 0, NKCTRL_STATESAVE | 0, 0},
    {u"HVC-005", NKPORT_PROPERTY, NKPORT_PROPGET | NKPROP_UNSIGNED, 0, 0},
    {u"menu", NKPORT_MENU, NKPORT_PROPSET | 0, 0, 0},
    {u"/VSYNC", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, 0, 0},
    {u"addressbus", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A16 | NKPORT_W8, 0, 0},
    {u"dppu", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A16, 1, 0},
    {u"regs", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, 2, 0},
    {u"window", NKPORT_WINDOW, NKPORT_SET, 0, 0},
    {u"picsrc", NKPORT_PICSRC, NKPORT_SET, 0, 0},
    {u"view.window", NKPORT_WINDOW, NKPORT_SET, 1, 0},
    {u"view.picsrc", NKPORT_PICSRC, NKPORT_SET, 1, 0},
    {u"sync", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A8 | NKPORT_W8, 3, 0},
};
static_assert(sizeof kPorts / sizeof kPorts[0] == 12, "rp2c02 has 12 ports");
static_assert(offsetof(Rp2c02, instance) == sizeof(NKMOD_MACHINE*), "the owner word precedes the instance");

// ---------------------------------------------------------------------------
// The step program
// ---------------------------------------------------------------------------

enum : uint8_t {
    STEP_LINE_START,   // a visible line begins: nothing drawn yet
    STEP_FETCH,        // a background tile; the next tile column follows at dot 8
    STEP_DOT256,       // the line's render completes; the next row
    STEP_DOT257,       // horizontal scroll from t, sprite evaluation for the next line
    STEP_SPRITE_FETCH, // one slot's pattern planes
    STEP_SPRITE_LIST,  // the next line's sprites from the slots
    STEP_DUMMY_NT,     // two nametable reads that end the line's fetches
    STEP_VCOPY,        // vertical scroll from t (pre-render line)
    STEP_ODD,          // an odd frame with rendering on at dot 340 skips that dot, the line's last
    STEP_VBL_CLEAR,    // vertical blank and the sprite flags end
    STEP_PRESENT,      // the finished picture goes to the window
    STEP_VBL_SET,      // vertical blank begins
    STEP_NMI,          // its interrupt
    STEP_LINE_END,
};

constexpr uint32_t kMaxSteps = 64;
// From a tile fetch (dot 5 of its column) to the step to the next column.
constexpr uint64_t kCoarseXDelay = 3 * kPpuTicksPerDot;

struct ProgramTable {
    PpuStep steps[kMaxSteps];
    uint32_t count;
    uint8_t nextEvent[2][kMaxSteps + 1];
    uint8_t nextTileFetch[kMaxSteps + 1];
    uint8_t nextSpriteFetch[kMaxSteps + 1];
    uint8_t nextRead[kMaxSteps + 1];
    uint8_t nextRepeat[kMaxSteps + 1];
    uint32_t evaluation;

    // next[k]: the first step from k on for which wanted holds, else count.
    template <typename Wanted>
    void indexSteps(uint8_t* next, Wanted wanted) const {
        uint8_t first = static_cast<uint8_t>(count);
        next[count] = first;
        for (uint32_t k = count; k-- > 0;) {
            if (wanted(steps[k])) first = static_cast<uint8_t>(k);
            next[k] = first;
        }
    }

    void index() {
        for (uint32_t on = 0; on < 2; ++on) {
            const uint8_t wanted = on ? (PPU_EVENT_ALWAYS | PPU_EVENT_RENDERING) : PPU_EVENT_ALWAYS;
            indexSteps(nextEvent[on], [wanted](const PpuStep& s) { return (s.event & wanted) != 0; });
        }
        indexSteps(nextTileFetch, [](const PpuStep& s) { return s.kind == STEP_FETCH; });
        indexSteps(nextSpriteFetch, [](const PpuStep& s) { return s.kind == STEP_SPRITE_FETCH; });
        indexSteps(nextRead, [](const PpuStep& s) {
            return s.kind == STEP_FETCH || s.kind == STEP_SPRITE_FETCH || s.kind == STEP_DUMMY_NT;
        });
        indexSteps(nextRepeat, [](const PpuStep& s) { return s.kind == STEP_DUMMY_NT; });
        evaluation = count;
        for (uint32_t k = 0; k < count; ++k) {
            if (steps[k].kind == STEP_DOT257) evaluation = k;
        }
    }

    void add(uint32_t dot, uint8_t kind, uint8_t arg = 0, uint8_t event = 0) {
        steps[count++] = PpuStep{static_cast<uint16_t>(dot), kind, arg, event};
    }
};

// The fetches and scroll steps of a rendered line, shared by the visible
// lines and the pre-render line.
void addRenderingSteps(ProgramTable& t, bool preRender) {
    // Each tile fetch at dot 5 of its column moves the address to the next
    // column at dot 8 (kCoarseXDelay later: see ppuAdvance).
    for (uint32_t k = 0; k < 32; ++k) t.add(5 + 8 * k, STEP_FETCH, 0, PPU_EVENT_RENDERING);
    t.add(256, STEP_DOT256);
    t.add(257, STEP_DOT257);
    for (uint32_t i = 0; i < 8; ++i) {
        t.add(261 + 8 * i, STEP_SPRITE_FETCH, static_cast<uint8_t>(i), PPU_EVENT_RENDERING);
        if (preRender && i == 5) t.add(304, STEP_VCOPY);
    }
    t.add(320, STEP_SPRITE_LIST);
    t.add(325, STEP_FETCH, 0, PPU_EVENT_RENDERING);
    t.add(333, STEP_FETCH, 0, PPU_EVENT_RENDERING);
    t.add(337, STEP_DUMMY_NT, 0, PPU_EVENT_RENDERING);
    // The rendering bits as they are when dot 340 would begin: a write
    // that lands by dot 338 still shortens the line.
    if (preRender) t.add(340, STEP_ODD);
}

struct Programs {
    ProgramTable visible, preRender, postRender, vblank, blank;
    PpuProgram list[5];

    Programs() : visible{}, preRender{}, postRender{}, vblank{}, blank{}, list{} {
        visible.add(0, STEP_LINE_START);
        addRenderingSteps(visible, false);
        visible.add(kPpuLineDots, STEP_LINE_END);

        // The interrupt line rises at its dot.
        preRender.add(1, STEP_VBL_CLEAR, 0, PPU_EVENT_ALWAYS);
        addRenderingSteps(preRender, true);
        preRender.add(kPpuLineDots, STEP_LINE_END);

        postRender.add(0, STEP_PRESENT);
        postRender.add(kPpuLineDots, STEP_LINE_END);

        // The interrupt follows the flag by two dots: a status read in
        // between takes the flag and the interrupt never comes.
        vblank.add(1, STEP_VBL_SET);
        vblank.add(3, STEP_NMI, 0, PPU_EVENT_ALWAYS);
        vblank.add(kPpuLineDots, STEP_LINE_END);

        blank.add(kPpuLineDots, STEP_LINE_END);

        ProgramTable* tables[] = {&visible, &preRender, &postRender, &vblank, &blank};
        for (uint32_t k = 0; k < 5; ++k) {
            ProgramTable& t = *tables[k];
            t.index();
            list[k] = PpuProgram{t.steps,         t.count,      {t.nextEvent[0], t.nextEvent[1]},
                                 t.nextTileFetch, t.nextSpriteFetch, t.nextRead,
                                 t.nextRepeat,    t.evaluation};
        }
    }
};

const Programs& programs() {
    static const Programs p;
    return p;
}

const PpuProgram* programFor(uint32_t line) {
    const Programs& p = programs();
    if (line < kPpuVisibleLines) return &p.list[0];
    if (line == kPpuPreRenderLine) return &p.list[1];
    if (line == kPpuPostRenderLine) return &p.list[2];
    if (line == kPpuVblankLine) return &p.list[3];
    return &p.list[4];
}

Rp2c02* fromInstance(NKMOD_INSTANCE* i) { return blockOf<Rp2c02>(i, offsetof(Rp2c02, instance)); }
Rp2c02* fromRegs(NKMOD_ADDRESSBUS* b) { return blockOf<Rp2c02>(b, offsetof(Rp2c02, regsBus)); }
Rp2c02* fromSync(NKMOD_ADDRESSBUS* b) { return blockOf<Rp2c02>(b, offsetof(Rp2c02, syncBus)); }
Rp2c02* fromEvent(NKMOD_EVENT* e) { return blockOf<Rp2c02>(e, offsetof(Rp2c02, lineEvent)); }
Rp2c02* fromProperty(NKMOD_PROPERTY* q) { return blockOf<Rp2c02>(q, offsetof(Rp2c02, lightSense)); }

bool rendering(const Rp2c02* p) { return (p->mask & PPU_MASK_RENDERING) != 0; }

// The lines on which rendering moves the address and fetches.
bool renderingActive(const Rp2c02* p) {
    return rendering(p) && (p->line < kPpuVisibleLines || p->line == kPpuPreRenderLine);
}

uint64_t dueOf(const Rp2c02* p, const PpuStep& s) {
    const uint32_t dot = s.kind == STEP_LINE_END ? p->lineDots : s.dot;
    return p->lineStart + uint64_t{dot} * kPpuTicksPerDot;
}

void setDue(Rp2c02* p) { p->dueTick = dueOf(p, p->program->steps[p->stepIndex]); }

void drivePin(Rp2c02* p, bool low) {
    if (p->nmiLow == (low ? 1 : 0)) return;
    p->nmiLow = low ? 1 : 0;
    p->vsyncPin->handler(p->vsyncPin, low ? 0 : 1);
}

// The CPU takes the time of a change of the interrupt line from the clock.
// A change that a catch-up or a delayed write makes ahead of the clock waits
// for the unit's event at its own tick: the CPU must not see the line move
// before it did.
void driveVsync(Rp2c02* p, bool low, uint64_t tick) {
    if (tick <= ppuNow(p) || !p->clock) {
        p->nmiTick = kNoEvent;
        drivePin(p, low);
        return;
    }
    p->nmiNext = low ? 1 : 0;
    p->nmiTick = tick;
}

void driveVsync(Rp2c02* p, bool low) { driveVsync(p, low, 0); }

// The line's waiting change, once the clock reached it.
void settleVsync(Rp2c02* p) {
    if (p->nmiTick == kNoEvent || p->nmiTick > ppuNow(p)) return;
    p->nmiTick = kNoEvent;
    drivePin(p, p->nmiNext != 0);
}

// The level the line has or will have once its waiting change is made.
bool vsyncLow(const Rp2c02* p) { return p->nmiTick != kNoEvent ? p->nmiNext != 0 : p->nmiLow != 0; }

void coarseX(Rp2c02* p) {
    if ((p->v & 0x1F) == 31) {
        p->v = static_cast<uint16_t>((p->v & ~0x1Fu) ^ 0x400u);
    } else {
        ++p->v;
    }
}

void nextRow(Rp2c02* p) {
    uint32_t v = p->v;
    if ((v & 0x7000) != 0x7000) {
        v += 0x1000;
    } else {
        v &= ~0x7000u;
        uint32_t y = (v >> 5) & 31;
        if (y == 29) {
            y = 0;
            v ^= 0x800;
        } else if (y == 31) {
            y = 0;
        } else {
            ++y;
        }
        v = (v & ~0x3E0u) | y << 5;
    }
    p->v = static_cast<uint16_t>(v);
}

// The picture of display mode 4: every dot of the frame, the border colour
// outside the picture, and where the beam is while the machine is stopped.
void composeBeam(Rp2c02* p, bool marks) {
    for (uint32_t y = 0; y < kPpuBeamHeight; ++y) {
        uint16_t* row = p->beam[y];
        for (uint32_t x = 0; x < kPpuBeamWidth; ++x) row[x] = kBeamBorder;
        if (y < kPpuHeight) memcpy(&row[1], p->frame[y], sizeof p->frame[y]);
    }
    if (!marks) return;
    const uint64_t now = ppuNow(p);
    const uint64_t d = now > p->frameStart ? now - p->frameStart : 0;
    uint64_t row = d / kPpuLineTicks;
    if (row >= kPpuBeamHeight) row = kPpuBeamHeight - 1;
    const uint32_t column = static_cast<uint32_t>((d / kPpuTicksPerDot) % kPpuBeamWidth);
    for (uint32_t y = 0; y < kPpuBeamHeight; ++y) p->beam[y][column] = kBeamMark;
    for (uint32_t x = 0; x < kPpuBeamWidth; ++x) p->beam[row][x] = kBeamMark;
}

void drawPicture(Rp2c02* p, bool marks) {
    if (p->mode == PPU_MODE_BEAM) {
        composeBeam(p, marks);
        p->picture->draw(p->picture, 0, 0, kPpuBeamWidth, kPpuBeamHeight, kPpuBeamWidth * 2, p->beam);
    } else {
        p->picture->draw(p->picture, 0, 0, kPpuWidth, kPpuHeight, kPpuWidth * 2, p->frame);
    }
}

void runStep(Rp2c02* p, const PpuStep& s) {
    switch (s.kind) {
    case STEP_LINE_START:
        p->midLine = 1;
        p->renderedTo = 0;
        memset(p->taken, 0, sizeof p->taken);
        break;
    case STEP_DOT256:
        ppuFinishLine(p);
        if (rendering(p)) nextRow(p);
        break;
    case STEP_DOT257:
        p->bgWrite = 0;
        if (rendering(p)) {
            p->v = static_cast<uint16_t>((p->v & ~0x041Fu) | (p->t & 0x041Fu));
            p->oamAddr = 0;
        }
        // No sprites are looked for on the pre-render line: the first line
        // never shows any.
        if (p->line < kPpuVisibleLines) {
            ppuEvaluateSprites(p);
        } else {
            ppuClearSlots(p);
        }
        break;
    case STEP_SPRITE_FETCH:
        ppuFetchSprite(p, s.arg);
        break;
    case STEP_SPRITE_LIST:
        ppuBuildLineSprites(p);
        break;
    case STEP_DUMMY_NT:
        if (rendering(p)) {
            ppuCheckPages(p);
            const uint32_t address = p->ntTable[p->v & 0xFFF].nametable;
            ppuFetchRead(p, address);
            ppuFetchRead(p, address);
            p->afterRepeat = 1;
        }
        break;
    case STEP_VCOPY:
        if (rendering(p)) p->v = static_cast<uint16_t>((p->v & ~0x7BE0u) | (p->t & 0x7BE0u));
        break;
    case STEP_ODD:
        if (p->oddFrame && rendering(p)) p->lineDots = kPpuLineDots - 1;
        break;
    case STEP_VBL_CLEAR:
        p->status &= static_cast<uint8_t>(~(PPU_STATUS_VBLANK | PPU_STATUS_SPRITE0 | PPU_STATUS_OVERFLOW));
        p->vblSuppress = 0;
        driveVsync(p, false, p->dueTick);
        break;
    case STEP_PRESENT:
        drawPicture(p, false);
        ppuViewerRefresh(p);
        break;
    case STEP_VBL_SET:
        if (p->vblSuppress) {
            p->vblSuppress = 0;
        } else {
            p->status |= PPU_STATUS_VBLANK;
        }
        break;
    case STEP_NMI:
        if ((p->status & PPU_STATUS_VBLANK) && (p->ctrl & PPU_CTRL_NMI)) driveVsync(p, true, p->dueTick);
        break;
    case STEP_LINE_END:
        p->lineStart += uint64_t{p->lineDots} * kPpuTicksPerDot;
        p->lineDots = kPpuLineDots;
        if (p->line == kPpuPreRenderLine) {
            p->line = 0;
            p->frameStart = p->lineStart;
            p->oddFrame ^= 1;
        } else {
            ++p->line;
        }
        p->program = programFor(p->line);
        p->stepIndex = 0;
        return;
    default:
        break;
    }
    ++p->stepIndex;
}

// The first step of a program from index from on whose pattern fetch
// changes A12 from a12, or whose A12 is not known yet (8 x 16 sprites of a
// line whose sprites are not found yet); count if none. The slots hold the
// line's sprites once its evaluation ran (evaluated).
uint32_t a12ChangeStep(const Rp2c02* p, const PpuProgram* program, uint32_t from, uint8_t a12, bool evaluated,
                       bool preRender) {
    const uint8_t* nextSprite = program->nextSpriteFetch;
    const uint32_t tile = (p->bgPatternBase >> 12) != a12 ? program->nextTileFetch[from] : program->count;
    if (!(p->ctrl & PPU_CTRL_SPRITE16)) {
        const uint32_t sprite = (p->spritePatternBase >> 12) != a12 ? nextSprite[from] : program->count;
        return sprite < tile ? sprite : tile;
    }
    for (uint32_t k = nextSprite[from]; k < tile; k = nextSprite[k + 1]) {
        // An empty slot fetches tile 0xFF of the table at 0x1000; the
        // pre-render line's slots are all empty.
        uint32_t slotA12 = 1;
        if (!preRender) {
            if (!evaluated) return k;
            const PpuSlot& s = p->slots[program->steps[k].arg & 7];
            if (s.index < 64) slotA12 = s.tile & 1u;
        }
        if (slotA12 != a12) return k;
    }
    return tile;
}

// When the next step that needs its own event is due. Lines ahead take the
// registers as they are: a change reschedules. Fetches that nobody watches
// need none; while the board acts on A12, those that change it do.
uint64_t nextStepEventTick(const Rp2c02* p) {
    const bool on = rendering(p);
    const uint32_t fetchEvents = on && !p->lazy ? 1 : 0;
    const bool a12Events = on && p->lazy && p->timedA12;
    const bool lineEvents = on && p->lazy && p->timedLineStarts;
    const uint8_t a12 = p->busA12;
    // The read after the line's two of one nametable address is due.
    bool lineStart = p->afterRepeat != 0;
    const PpuProgram* program = p->program;
    uint32_t k = program->nextEvent[fetchEvents][p->stepIndex];
    if (a12Events) {
        const uint32_t change = a12ChangeStep(p, program, p->stepIndex, a12, p->stepIndex > program->evaluation,
                                              p->line == kPpuPreRenderLine);
        if (change < k) k = change;
    }
    if (lineEvents) {
        if (lineStart && program->nextRead[p->stepIndex] < k) k = program->nextRead[p->stepIndex];
        // The two reads come later on this line.
        if (program->nextRepeat[p->stepIndex] < program->count) lineStart = true;
    }
    if (k < program->count) return dueOf(p, program->steps[k]);
    // The pre-render line's length is decided at its dot 340, by rendering
    // as it is then.
    uint32_t dots = p->lineDots;
    if (p->line == kPpuPreRenderLine && program->steps[p->stepIndex].kind != STEP_LINE_END) {
        dots = p->oddFrame && on ? kPpuLineDots - 1 : kPpuLineDots;
    }
    // No step of a line ahead changes A12 while none before it did.
    uint64_t start = p->lineStart + uint64_t{dots} * kPpuTicksPerDot;
    uint32_t line = p->line;
    for (uint32_t n = 0; n <= kPpuFrameLines; ++n) {
        line = line == kPpuPreRenderLine ? 0 : line + 1;
        program = programFor(line);
        k = program->nextEvent[fetchEvents][0];
        if (a12Events) {
            const uint32_t change = a12ChangeStep(p, program, 0, a12, false, line == kPpuPreRenderLine);
            if (change < k) k = change;
        }
        if (lineEvents) {
            if (lineStart && program->nextRead[0] < k) k = program->nextRead[0];
            if (program->nextRepeat[0] < program->count) lineStart = true;
        }
        if (k < program->count) return start + uint64_t{program->steps[k].dot} * kPpuTicksPerDot;
        const bool shortLine = line == kPpuPreRenderLine && p->oddFrame && on;
        start += uint64_t{shortLine ? kPpuLineDots - 1 : kPpuLineDots} * kPpuTicksPerDot;
    }
    return start;
}

uint64_t nextEventTick(const Rp2c02* p) {
    uint64_t next = nextStepEventTick(p);
    if (p->nmiTick < next) next = p->nmiTick;
    // The rendering bits on their way change which steps need events.
    if (p->maskTick < next) next = p->maskTick;
    return next;
}

// The picture and the registers take a new mask at a dot: the pixels before
// it keep the old one.
void applyMask(Rp2c02* p, uint8_t mask, uint32_t dot) {
    if (mask == p->mask) return;
    ppuRenderTo(p, dot);
    const bool wasRendering = rendering(p);
    const uint8_t old = p->mask;
    p->mask = mask;
    if ((old ^ mask) & (PPU_MASK_GREY | 0xE0)) {
        ppuSelectPalette(p);
        ppuRebuildColours(p);
    }
    if (wasRendering != rendering(p)) p->wantSchedule = 1;
}

// Runs every step due at or before the tick (ppuAdvance).
[[gnu::always_inline]] inline void advance(Rp2c02* p, uint64_t tick) {
    const uint8_t outer = p->advancing;
    p->advancing = 1;
    for (;;) {
        const uint64_t due = p->dueTick;
        // The rendering bits of a mask write arrive at the start of their
        // dot, before anything else the dot does.
        if (p->maskTick <= tick && p->maskTick <= due && p->maskTick <= p->coarseTick) {
            const uint64_t at = p->maskTick;
            p->maskTick = kNoEvent;
            applyMask(p, p->maskNext, ppuDotAt(p, at));
            continue;
        }
        // The step to the next tile column three dots after each fetch is no
        // step of its own: it comes before a step due at its tick or later.
        if (p->coarseTick <= tick && p->coarseTick <= due) {
            p->coarseTick = kNoEvent;
            if (rendering(p)) coarseX(p);
            continue;
        }
        if (due > tick) break;
        const PpuStep& s = p->program->steps[p->stepIndex];
        // Tile fetches, most of every rendered line's steps, take a direct
        // branch.
        if (s.kind == STEP_FETCH) {
            ppuFetchTile(p);
            p->coarseTick = due + kCoarseXDelay;
            ++p->stepIndex;
        } else {
            runStep(p, s);
        }
        setDue(p);
    }
    p->advancing = outer;
}

// The unit's event runs the steps due, then goes on from step to step in
// place for as long as the next one would still come before every other
// queued event (a slice: the clock's time moves on to each step, and every
// other event sees the same ticks and order as with one event per step).
uint32_t onLineEvent(NKMOD_EVENT* event) {
    Rp2c02* p = fromEvent(event);
    NKMOD_CLOCKGEN* clock = p->clock;
    advance(p, clock->elapsed);
    settleVsync(p);
    if (clock->running) {
        // A device that a step reached may have put the event back on the
        // clock; then it says when the event runs.
        while (!event->clock) {
            const uint32_t ticks = static_cast<uint32_t>(p->dueTick - clock->elapsed);
            if (p->nmiTick < p->dueTick || p->maskTick < p->dueTick ||
                !nkmodClockSliceGoesOn(clock, event->priority, ticks)) {
                break;
            }
            // Held-back fetches stay held: an event that came for the mask
            // or the frame goes on only to steps that need one.
            if (p->lazy && p->dueTick < nextStepEventTick(p)) break;
            nkmodClockAdvance(clock, ticks);
            advance(p, p->dueTick);
        }
    }
    p->wantSchedule = 0;
    if (event->clock) return 0;
    const uint64_t next = nextEventTick(p);
    p->eventTick = next;
    return static_cast<uint32_t>(next - clock->elapsed);
}

// Puts the event where the next step that needs one is due.
void reschedule(Rp2c02* p) {
    NKMOD_CLOCKGEN* clock = p->clock;
    if (!clock) return;
    const uint64_t next = nextEventTick(p);
    if (next == p->eventTick && p->lineEvent.clock) return;
    clock->cancel(clock, &p->lineEvent);
    const uint64_t now = ppuNow(p);
    clock->schedule(clock, &p->lineEvent, next > now ? static_cast<uint32_t>(next - now) : 1);
    p->eventTick = next;
}

// ---------------------------------------------------------------------------
// The cartridge's catch-up
// ---------------------------------------------------------------------------

// Before the board moves a page of the picture memory or changes what a
// fetch would find, every fetch due so far must have read it as it was. A
// board that switches from inside a fetch (a latch that follows the tiles
// fetched) is already in step.
uint32_t syncRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    Rp2c02* p = fromSync(bus);
    if (address == 1) {
        // While the steps run, the one in progress is due at dueTick; one
        // made early (a CPU access's catch-up) counts as made now.
        const uint64_t now = ppuNow(p);
        return p->advancing && p->dueTick < now ? static_cast<uint32_t>(now - p->dueTick) : 0;
    }
    if (!p->advancing && p->clock) ppuAdvance(p, ppuNow(p));
    return 0;
}

// What the board watches, told at every load: fetches that nobody but the
// picture sees, or that a board sees only in their order, need no clock
// events of their own; while the board acts on A12, those that change it
// do, and the first pattern fetch after the load may be one.
void syncWrite8(NKMOD_ADDRESSBUS* bus, uint32_t, uint32_t value) {
    Rp2c02* p = fromSync(bus);
    const uint8_t lazy = (value & HVC_WATCH_FETCHES) ? 0 : 1;
    const uint8_t timedA12 = (value & HVC_WATCH_A12) ? 1 : 0;
    const uint8_t timedLineStarts = (value & HVC_WATCH_LINES) ? 1 : 0;
    if ((lazy != p->lazy || timedA12 != p->timedA12 || timedLineStarts != p->timedLineStarts) && !p->advancing &&
        p->clock) {
        advance(p, ppuNow(p));
    }
    p->lazy = lazy;
    p->timedA12 = timedA12;
    p->timedLineStarts = timedLineStarts;
    p->busA12 = kPpuA12Unknown;
    // Before the first reset nothing is scheduled, nor due.
    if (p->lineEvent.clock) reschedule(p);
}

void syncWriteWide(NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {}

// ---------------------------------------------------------------------------
// Registers
// ---------------------------------------------------------------------------

// The CPU's accesses put their addresses on the memory bus too: a change of
// A12 among them moves the event of a board that acts on A12.
void busAddress(Rp2c02* p, uint32_t address) {
    if (address & 0x2000) return;
    const uint8_t a12 = static_cast<uint8_t>((address >> 12) & 1);
    if (a12 == p->busA12) return;
    p->busA12 = a12;
    if (p->timedA12) p->wantSchedule = 1;
}

void settleSchedule(Rp2c02* p) {
    if (!p->wantSchedule) return;
    p->wantSchedule = 0;
    reschedule(p);
}

// The address moves on after a data access at a dot: by the increment, or
// while the chip renders by its own two scroll steps at once. Outside
// rendering the memory bus then carries the new address, as after a write
// of register 6.
void stepAddress(Rp2c02* p, uint32_t dot) {
    if (renderingActive(p)) {
        coarseX(p);
        nextRow(p);
        return;
    }
    // With rendering off the picture shows the palette entry the address
    // points at: the pixels up to the access keep the old one.
    if (!rendering(p)) ppuRenderTo(p, dot);
    p->v = static_cast<uint16_t>((p->v + p->increment) & 0x7FFF);
    busAddress(p, p->v & 0x3FFF);
    p->memBus->write16(p->memBus, p->v & 0x3FFF, 0);
}

uint32_t paletteIndex(uint32_t address) {
    uint32_t entry = address & 0x1F;
    if ((entry & 0x13) == 0x10) entry &= 0x0F;
    return entry;
}

uint8_t dataRead(Rp2c02* p, uint32_t dot) {
    NKMOD_ADDRESSBUS* bus = p->memBus;
    const uint32_t a = p->v & 0x3FFF;
    uint8_t value;
    if (a >= 0x3F00) {
        // The palette answers at once; the buffer takes the nametable byte
        // underneath. Bits 6-7 are not driven.
        const uint8_t entry = p->paletteRam[paletteIndex(a)] & ((p->mask & PPU_MASK_GREY) ? 0x30 : 0x3F);
        value = static_cast<uint8_t>((p->ioLatch & 0xC0) | entry);
        bus->write32(bus, PPU_REPORT_DATA_ACCESS, a & 0x2FFF);
        p->readBuffer = static_cast<uint8_t>(bus->read(bus, a & 0x2FFF));
    } else {
        value = p->readBuffer;
        const uint32_t address = a >= 0x3000 ? a - 0x1000 : a;
        busAddress(p, address);
        bus->write32(bus, PPU_REPORT_DATA_ACCESS, address);
        p->readBuffer = static_cast<uint8_t>(bus->read(bus, address));
    }
    stepAddress(p, dot);
    return value;
}

void dataWrite(Rp2c02* p, uint8_t value, uint32_t dot) {
    const uint32_t a = p->v & 0x3FFF;
    if (a >= 0x3F00) {
        const uint32_t entry = paletteIndex(a);
        const uint8_t colour = value & 0x3F;
        if (p->paletteRam[entry] != colour) {
            ppuRenderTo(p, dot);
            p->paletteRam[entry] = colour;
            if (entry == 0) {
                ppuRebuildColours(p);
            } else if (entry & 3) {
                p->colours[entry] = p->palette[colour];
            }
        }
    } else {
        const uint32_t address = a >= 0x3000 ? a - 0x1000 : a;
        busAddress(p, address);
        p->memBus->write32(p->memBus, PPU_REPORT_DATA_ACCESS, address);
        p->memBus->write8(p->memBus, address, value);
    }
    stepAddress(p, dot);
}

uint8_t oamRead(const Rp2c02* p, uint32_t dot) {
    // While the chip clears its list of the next line's sprites, the data
    // port reads that list's fill value.
    if (p->line < kPpuVisibleLines && rendering(p) && dot >= 1 && dot <= 64) return 0xFF;
    return p->oam[p->oamAddr];
}

void oamWrite(Rp2c02* p, uint8_t value) {
    if (renderingActive(p)) {
        // Writes during rendering store nothing and move the address to the
        // next entry.
        p->oamAddr = static_cast<uint8_t>(p->oamAddr + 4);
        return;
    }
    // Bits 2-4 of the attribute byte do not exist.
    if ((p->oamAddr & 3) == 2) value &= 0xE3;
    p->oam[p->oamAddr++] = value;
}

// What a read of a register would answer, from the unit as it was last
// brought up to date, with nothing moved: no flag cleared, no buffer
// filled, no address stepped, the register bus's latch kept.
uint8_t peekRegister(const Rp2c02* p, uint32_t address) {
    switch (address & 7) {
    case 2: return static_cast<uint8_t>((p->status & 0xE0) | (p->ioLatch & 0x1F));
    case 4: return oamRead(p, ppuDotAt(p, ppuNow(p)));
    case 7: {
        const uint32_t a = p->v & 0x3FFF;
        if (a < 0x3F00) return p->readBuffer;
        const uint8_t entry = p->paletteRam[paletteIndex(a)] & ((p->mask & PPU_MASK_GREY) ? 0x30 : 0x3F);
        return static_cast<uint8_t>((p->ioLatch & 0xC0) | entry);
    }
    default: return p->ioLatch;
    }
}

uint32_t regsRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    Rp2c02* p = fromRegs(bus);
    if (nkmod::debugReading(host)) return peekRegister(p, address);
    const uint64_t now = ppuNow(p);
    ppuAdvance(p, now);
    settleVsync(p);
    const uint32_t dot = ppuDotAt(p, now);
    switch (address & 7) {
    case 2: {
        if (p->line == kPpuVblankLine && dot == 0) p->vblSuppress = 1;
        if (p->sprite0Pending) ppuRenderTo(p, dot);
        const uint8_t value = static_cast<uint8_t>((p->status & 0xE0) | (p->ioLatch & 0x1F));
        p->status &= static_cast<uint8_t>(~PPU_STATUS_VBLANK);
        p->writeToggle = 0;
        p->ioLatch = value;
        return value;
    }
    case 4:
        p->ioLatch = oamRead(p, dot);
        return p->ioLatch;
    case 7:
        p->ioLatch = dataRead(p, dot);
        settleSchedule(p);
        return p->ioLatch;
    default:
        // Write-only registers answer what the register bus last held.
        return p->ioLatch;
    }
}

void regsWrite8(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    Rp2c02* p = fromRegs(bus);
    // The CPU drives the data of a write in the second half of its cycle: a
    // write reaches the registers one dot after the cycle began (a read sees
    // them as they are when it begins).
    settleVsync(p);
    const uint64_t now = ppuNow(p) + kPpuWriteDelay;
    ppuAdvance(p, now);
    const uint32_t dot = ppuDotAt(p, now);
    const uint8_t byte = static_cast<uint8_t>(value);
    p->ioLatch = byte;
    switch (address & 7) {
    case 0: {
        const uint8_t old = p->ctrl;
        p->ctrl = byte;
        p->increment = (byte & PPU_CTRL_INCREMENT32) ? 32 : 1;
        p->bgPatternBase = (byte & PPU_CTRL_BG_TABLE) ? 0x1000 : 0;
        p->spritePatternBase = (byte & PPU_CTRL_SPRITE_TABLE) ? 0x1000 : 0;
        p->t = static_cast<uint16_t>((p->t & ~0x0C00u) | (byte & 3u) << 10);
        // The interrupt line follows the flag and the enable bit: enabling
        // during vertical blank interrupts at once, disabling releases it.
        // The CPU looks at the line once in the write's cycle, while the
        // write's data is on the bus: a line low before or after the write
        // is seen there. So enabling counts from the cycle's start, and
        // disabling from the write's own tick, after that look.
        if ((byte & PPU_CTRL_NMI) && !(old & PPU_CTRL_NMI) && (p->status & PPU_STATUS_VBLANK)) {
            driveVsync(p, true, ppuNow(p));
        }
        if (!(byte & PPU_CTRL_NMI) && vsyncLow(p)) driveVsync(p, false, now);
        if (p->nmiTick != kNoEvent) p->wantSchedule = 1;
        // The pattern tables and the sprite size decide where A12 changes.
        if (p->timedA12 && ((old ^ byte) & (PPU_CTRL_SPRITE_TABLE | PPU_CTRL_BG_TABLE | PPU_CTRL_SPRITE16))) {
            p->wantSchedule = 1;
        }
        // Boards that watch the control writes (the sprite size) see them
        // on the memory bus.
        p->memBus->write32(p->memBus, PPU_REPORT_CTRL, byte);
        break;
    }
    case 1: {
        const uint8_t heading = p->maskTick != kNoEvent ? p->maskNext : p->mask;
        if (byte == heading) break;
        // A later write overtakes rendering bits still on their way.
        p->maskTick = kNoEvent;
        applyMask(p, static_cast<uint8_t>((p->mask & PPU_MASK_RENDERING) | (byte & ~PPU_MASK_RENDERING)), dot);
        if ((byte ^ p->mask) & PPU_MASK_RENDERING) {
            p->maskNext = byte;
            p->maskTick = now + kPpuRenderingDelay;
            p->wantSchedule = 1;
        }
        p->memBus->write32(p->memBus, PPU_REPORT_MASK, byte);
        break;
    }
    case 3:
        p->oamAddr = byte;
        break;
    case 4:
        oamWrite(p, byte);
        break;
    case 5:
        if (!p->writeToggle) {
            p->t = static_cast<uint16_t>((p->t & ~0x1Fu) | byte >> 3);
            if ((byte & 7) != p->fineX) {
                ppuRenderTo(p, dot);
                p->fineX = byte & 7;
            }
        } else {
            p->t = static_cast<uint16_t>((p->t & ~0x73E0u) | (byte & 7u) << 12 | (byte >> 3) << 5);
        }
        p->writeToggle ^= 1;
        break;
    case 6:
        if (!p->writeToggle) {
            p->t = static_cast<uint16_t>((p->t & 0x00FF) | (byte & 0x3Fu) << 8);
        } else {
            // With rendering off the picture may show the palette entry the
            // address points at: the pixels so far keep the old one.
            if (!rendering(p)) ppuRenderTo(p, dot);
            p->t = static_cast<uint16_t>((p->t & 0xFF00) | byte);
            p->v = p->t;
            busAddress(p, p->v & 0x3FFF);
            p->memBus->write16(p->memBus, p->v & 0x3FFF, 0);
        }
        p->writeToggle ^= 1;
        break;
    case 7:
        dataWrite(p, byte, dot);
        break;
    default:
        break;
    }
    settleSchedule(p);
}

void regsWriteWide(NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {}

// ---------------------------------------------------------------------------
// The light gun's sense and the display modes
// ---------------------------------------------------------------------------

int32_t lightSenseGet(NKMOD_PROPERTY* property, NKMOD_PROPVALUE* out) {
    Rp2c02* p = fromProperty(property);
    NKMOD_WINDOW* w = p->window;
    uint32_t value = (w->mouseButtons & NKMOUSE_LEFT) << 4 | 8;
    // The debugger's read of the gun's port senses the picture drawn so far.
    if (!nkmod::debugReading(host)) ppuCatchUp(p);
    if (p->line < kPpuVisibleLines) {
        const uint32_t mapped = w->mapPoint(w, static_cast<int16_t>(w->mouseX), static_cast<int16_t>(w->mouseY));
        const int32_t x = static_cast<int16_t>(mapped & 0xFFFF);
        const int32_t y = static_cast<int16_t>(mapped >> 16);
        // Only a point inside the picture, on a row the beam has passed.
        if (x >= 0 && x < static_cast<int32_t>(kPpuWidth) && y >= 0 && y < static_cast<int32_t>(kPpuHeight) &&
            static_cast<uint32_t>(y) + 1 <= p->line) {
            const uint32_t pixel = p->frame[y][x];
            const uint64_t weight = 298912ull * ((pixel >> 10) & 31) + 586611ull * ((pixel >> 5) & 31) +
                                    114478ull * (pixel & 31);
            if (weight >= 15000000) value &= ~8u;
        }
    }
    if (out) out->u32 = value;
    return NKRESULT_OK;
}

void applyMode(Rp2c02* p) {
    NKMOD_WINDOW* w = p->window;
    NKMOD_PICSRC* pic = p->picture;
    switch (p->mode) {
    case PPU_MODE_CROPPED:
        w->setSize(w, 320, 240);
        pic->setView(pic, kPpuWidth, kPpuHeight, 8, 8, 240, 224, 0);
        break;
    case PPU_MODE_SQUARE:
        w->setSize(w, kPpuWidth, kPpuHeight);
        pic->setView(pic, kPpuWidth, kPpuHeight, 0, 0, kPpuWidth, kPpuHeight, 0);
        break;
    case PPU_MODE_WIDE:
        w->setSize(w, 320, 240);
        pic->setView(pic, kPpuWidth, kPpuHeight, 0, 0, kPpuWidth, kPpuHeight, 0);
        break;
    case PPU_MODE_BEAM:
        w->setSize(w, kPpuBeamWidth, kPpuBeamHeight);
        pic->setView(pic, kPpuBeamWidth, kPpuBeamHeight, 0, 0, kPpuBeamWidth, kPpuBeamHeight, 0);
        drawPicture(p, p->stopped != 0);
        return;
    default:
        return;
    }
    if (p->stopped) drawPicture(p, false);
}

int32_t selectMode(Rp2c02* p, uint32_t mode) {
    if (mode < PPU_MODE_CROPPED || mode > PPU_MODE_BEAM) return NKRESULT_BADARG;
    if (mode == p->mode) return NKRESULT_OK;
    if (p->mode != PPU_MODE_NONE) p->menu->setChecked(p->menu, p->mode, 0);
    p->menu->setChecked(p->menu, mode, 1);
    p->mode = static_cast<uint8_t>(mode);
    applyMode(p);
    return NKRESULT_OK;
}

void applyChosenMode(NKMOD_CLOCKGEN*, void* data, NKMOD_DEFERREDCALL*) {
    auto* p = static_cast<Rp2c02*>(data);
    selectMode(p, p->chosenMode);
}

// ---------------------------------------------------------------------------
// Control
// ---------------------------------------------------------------------------

void reset(Rp2c02* p) {
    p->ctrl = p->mask = p->status = p->oamAddr = 0;
    p->v = p->t = 0;
    p->fineX = 0;
    p->increment = 1;
    p->readBuffer = 0xFF;
    p->ioLatch = 0;
    p->writeToggle = 0;
    p->bgPatternBase = p->spritePatternBase = 0;
    memset(p->oam, 0, sizeof p->oam);
    memset(p->paletteRam, 0, sizeof p->paletteRam);
    memset(p->frame, 0, sizeof p->frame);
    p->viewDirty = PPU_VIEW_ALL;
    ppuSelectPalette(p);
    ppuRebuildColours(p);
    driveVsync(p, false);
    p->vblSuppress = 0;
    p->maskTick = kNoEvent;
    p->wantSchedule = 0;
    p->stopped = 1;
    p->midLine = 0;
    p->renderedTo = 0;
    p->bgWrite = 0;
    ppuClearSlots(p);
    p->lineSpriteCount = 0;
    p->sprite0Pending = 0;
    p->oddFrame = 0;
    p->line = 0;
    p->lineDots = kPpuLineDots;
    p->program = programFor(0);
    p->stepIndex = 0;
    p->coarseTick = kNoEvent;
    p->lineStart = ppuNow(p) + kPpuResetDelay;
    p->frameStart = p->lineStart;
    setDue(p);
    if (p->clock) {
        p->clock->cancel(p->clock, &p->lineEvent);
        p->eventTick = kNoEvent;
        reschedule(p);
    }
}

template <typename T>
int32_t keep(T** field, void* inout) {
    if (!inout) return NKRESULT_BADARG;
    *field = static_cast<T*>(inout);
    return NKRESULT_OK;
}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    Rp2c02* p = fromInstance(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (NKCTRL_CODE(code) << 16) {
    case NKCTRL_BUILDCOMPLETE:
        if (p->mode == PPU_MODE_NONE) selectMode(p, PPU_MODE_CROPPED);
        return NKRESULT_OK;
    case NKCTRL_RESETIO:
        driveVsync(p, false);
        return NKRESULT_OK;
    case NKCTRL_RESET:
        reset(p);
        return NKRESULT_OK;
    case NKCTRL_START:
        if (p->mode == PPU_MODE_BEAM) drawPicture(p, false);
        p->stopped = 0;
        return NKRESULT_OK;
    case NKCTRL_STOP:
        p->stopped = 1;
        return NKRESULT_OK;
    case NKCTRL_UPDATE:
        if (p->clock) ppuCatchUp(p);
        drawPicture(p, true);
        p->viewDirty |= PPU_VIEW_PATTERNS | PPU_VIEW_NAMETABLES | PPU_VIEW_PALETTE | PPU_VIEW_SPRITES;
        ppuViewerRefresh(p);
        return NKRESULT_OK;
    case NKCTRL_BACKUPSTATE:
        if (sub != 0) break;
        if (inout) {
            auto* bytes = static_cast<uint8_t*>(inout);
            bytes[0] = 1;
            bytes[1] = p->mode;
            bytes[2] = 0;
            bytes[3] = 0;
        }
        return 4;
    case NKCTRL_RESTORESTATE: {
        const auto* bytes = static_cast<const uint8_t*>(inout);
        if (sub != 0 || arg != 4 || !bytes || bytes[0] != 1 || bytes[1] < PPU_MODE_CROPPED ||
            bytes[1] > PPU_MODE_BEAM) {
            return NKRESULT_BADARG;
        }
        return selectMode(p, bytes[1]);
    }
    case NKCTRL_GETPROPERTY:
        if (sub != 0 || !inout) break;
        *static_cast<NKMOD_PROPERTY**>(inout) = &p->lightSense;
        return NKRESULT_OK;
    case NKCTRL_SETMENU:
        if (sub != 0) break;
        return keep(&p->menu, inout);
    case NKCTRL_SELECTMENU:
        // Commands come from the menu's items 1-4; the change happens on the
        // machine thread, between two of its events.
        if (arg < PPU_MODE_CROPPED || arg > PPU_MODE_BEAM) return NKRESULT_BADARG;
        p->chosenMode = static_cast<uint8_t>(arg);
        if (p->clock) {
            p->clock->callInEmulationThread(p->clock, applyChosenMode, p);
        } else {
            selectMode(p, p->chosenMode);
        }
        return NKRESULT_OK;
    case NKCTRL_SETCLOCKGEN:
        p->clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        return NKRESULT_OK;
    case NKCTRL_SETPIN:
        if (sub != 0) break;
        return keep(&p->vsyncPin, inout);
    case NKCTRL_GETADDRESSBUS:
        if ((sub != 2 && sub != 3) || !inout) break;
        *static_cast<NKMOD_ADDRESSBUS**>(inout) = sub == 2 ? &p->regsBus : &p->syncBus;
        return NKRESULT_OK;
    case NKCTRL_SETADDRESSBUS:
        if (sub == 0) {
            const int32_t kept = keep(&p->memBus, inout);
            if (kept != NKRESULT_OK) return kept;
            p->memDirect = reinterpret_cast<NKMOD_BUSDIRECT*>(static_cast<uintptr_t>(arg));
            p->memMapped = 0;
            memset(p->memPages, 0, sizeof p->memPages);
            return NKRESULT_OK;
        }
        if (sub == 1) return keep(&p->viewBus, inout);
        break;
    case NKCTRL_SETWINDOW:
        if (!inout) return NKRESULT_BADARG;
        if (sub == 0) {
            p->window = static_cast<NKMOD_WINDOW*>(inout);
            p->window->setSize(p->window, kPpuWidth, kPpuHeight);
            if (p->mode != PPU_MODE_NONE) applyMode(p);
            return NKRESULT_OK;
        }
        if (sub == 1) {
            p->viewWindow = static_cast<NKMOD_WINDOW*>(inout);
            p->viewWindow->setSize(p->viewWindow, kPpuViewWidth, kPpuViewHeight);
            p->viewWindow->setEventTable(p->viewWindow, &p->viewEvents);
            return NKRESULT_OK;
        }
        break;
    case NKCTRL_SETPICSRC: {
        auto* picture = static_cast<NKMOD_PICSRC*>(inout);
        if (!picture) return NKRESULT_BADARG;
        if (sub == 0) {
            const int32_t refused = picture->setSize(picture, kPpuBeamWidth, kPpuBeamHeight, NKPIC_16BIT);
            if (refused) return refused;
            p->picture = picture;
            picture->setView(picture, kPpuWidth, kPpuHeight, 0, 0, kPpuWidth, kPpuHeight, 0);
            picture->draw(picture, 0, 0, kPpuWidth, kPpuHeight, kPpuWidth * 2, p->frame);
            if (p->mode != PPU_MODE_NONE) applyMode(p);
            return NKRESULT_OK;
        }
        if (sub == 1) {
            const int32_t refused = picture->setSize(picture, kPpuViewWidth, kPpuViewHeight, NKPIC_16BIT);
            if (refused) return refused;
            p->viewPicture = picture;
            picture->setView(picture, kPpuViewWidth, kPpuViewHeight, 0, 0, kPpuViewWidth, kPpuViewHeight, 0);
            picture->draw(picture, 0, 0, kPpuViewWidth, kPpuViewHeight, kPpuViewWidth * 2, p->view);
            return NKRESULT_OK;
        }
        break;
    }
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

}  // namespace

void ppuAdvance(Rp2c02* p, uint64_t tick) {
    advance(p, tick);
    // Rendering bits that arrived during a CPU access's catch-up move the
    // unit's event (its own event reschedules when it returns).
    if (p->wantSchedule) {
        p->wantSchedule = 0;
        reschedule(p);
    }
}

void ppuMapPages(Rp2c02* p) {
    NKMOD_BUSDIRECT* direct = p->memDirect;
    p->memSeen = *direct->changes;
    p->memMapped = 1;
    for (uint32_t k = 0; k < 16; ++k) {
        NKMOD_BUSPAGE page{};
        direct->map(direct, k << 10, &page);
        p->memPages[k] = page.read && page.length >= 0x400 ? page.read : nullptr;
    }
}

void ppuCatchUp(Rp2c02* p) {
    const uint64_t now = ppuNow(p);
    ppuAdvance(p, now);
    ppuRenderTo(p, ppuDotAt(p, now));
}

void rp2c02Init(NKMOD_INFO* record) {
    record->name = u"rp2c02";
    record->version = kVersion;
    record->category = NKMOD_CATEGORY_PLAIN;
    record->portCount = sizeof kPorts / sizeof kPorts[0];
    record->ports = kPorts;
    record->create.plain = rp2c02Create;
}

NKMOD_INSTANCE* rp2c02Create(NKMOD_MACHINE* owner, uint32_t) {
    auto* p = static_cast<Rp2c02*>(host->memAllocZero(sizeof(Rp2c02)));
    if (!p) return nullptr;
    p->owner = owner;
    p->instance.release = releaseInstanceBlock;
    p->instance.control = control;
    p->lightSense.get = lightSenseGet;
    p->lightSense.set = host->propertySetDefault;
    p->menu = host->nullMenu();
    p->regsBus = NKMOD_ADDRESSBUS{regsRead, regsWrite8, regsWriteWide, regsWriteWide};
    p->syncBus = NKMOD_ADDRESSBUS{syncRead, syncWrite8, syncWriteWide, syncWriteWide};
    p->lineEvent.callback = onLineEvent;
    p->lineEvent.priority = static_cast<int16_t>(-16384);
    p->vsyncPin = host->nullPin();
    p->memBus = host->nullAddressBus();
    p->viewBus = host->nullAddressBus();
    p->window = host->nullWindow();
    p->viewWindow = host->nullWindow();
    p->picture = host->nullPicsrc();
    p->viewPicture = host->nullPicsrc();
    p->eventTick = kNoEvent;
    p->nmiTick = kNoEvent;
    p->maskTick = kNoEvent;
    p->coarseTick = kNoEvent;
    ppuBuildTables(p);
    for (uint32_t y = 0; y < kPpuViewHeight; ++y) {
        for (uint32_t x = 0; x < kPpuViewWidth; ++x) p->view[y][x] = kViewFill;
    }
    ppuViewerInit(p);
    // Idle until the first reset: nothing is due before it.
    p->increment = 1;
    p->readBuffer = 0xFF;
    p->lineDots = kPpuLineDots;
    p->program = programFor(0);
    p->dueTick = kNoEvent;
    ppuSelectPalette(p);
    ppuRebuildColours(p);
    ppuClearSlots(p);
    return &p->instance;
}

}  // namespace platform
