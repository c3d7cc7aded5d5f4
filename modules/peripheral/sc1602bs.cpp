// The "sc1602bs" kind: module-info record, the bus cycle at the pins, the
// controller's instructions and the picture.
#include "sc1602bs.h"

#include <cstddef>

#include "hd44780font.h"
#include "periphcommon.h"

namespace periph {

namespace {

constexpr uint8_t kNoCell = 255;
constexpr uint32_t kColumns = 16;

const NKMOD_PORT kPorts[] = {
    {u"DB0", NKPORT_PIN, NKPORT_GET | NKPORT_SET | NKPORT_DIGITAL, 0, 0},
    {u"DB1", NKPORT_PIN, NKPORT_GET | NKPORT_SET | NKPORT_DIGITAL, 1, 0},
    {u"DB2", NKPORT_PIN, NKPORT_GET | NKPORT_SET | NKPORT_DIGITAL, 2, 0},
    {u"DB3", NKPORT_PIN, NKPORT_GET | NKPORT_SET | NKPORT_DIGITAL, 3, 0},
    {u"DB4", NKPORT_PIN, NKPORT_GET | NKPORT_SET | NKPORT_DIGITAL, 4, 0},
    {u"DB5", NKPORT_PIN, NKPORT_GET | NKPORT_SET | NKPORT_DIGITAL, 5, 0},
    {u"DB6", NKPORT_PIN, NKPORT_GET | NKPORT_SET | NKPORT_DIGITAL, 6, 0},
    {u"DB7", NKPORT_PIN, NKPORT_GET | NKPORT_SET | NKPORT_DIGITAL, 7, 0},
    {u"R/W", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, LCD_PIN_RW, 0},
    {u"RS", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, LCD_PIN_RS, 0},
    {u"VO", NKPORT_PIN, NKPORT_GET | NKPORT_ANALOG, LCD_PIN_VO, 0},
    {u"E", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, LCD_PIN_E, 0},
    {u"Vdd", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, LCD_PIN_VDD, 0},
    {u"picsrc", NKPORT_PICSRC, NKPORT_SET, 0, 0},
};
static_assert(sizeof kPorts / sizeof kPorts[0] == 14, "sc1602bs has 14 ports");

bool has(const Lcd* l, uint32_t flag) { return (l->flags & flag) != 0; }
void set(Lcd* l, uint32_t flag, bool on) { l->flags = on ? (l->flags | flag) : (l->flags & ~flag); }

// ---------------------------------------------------------------------------
// Addresses
// ---------------------------------------------------------------------------

// The display RAM cell of a DDRAM address, or kNoCell.
uint8_t cellOf(const Lcd* l, uint8_t a) {
    if (has(l, LCD_N)) {
        if (a <= 0x27) return a;
        if (a >= 0x40 && a <= 0x67) return static_cast<uint8_t>(a - 0x40 + 40);
        return kNoCell;
    }
    return a < 80 ? a : kNoCell;
}

uint8_t stepUp(const Lcd* l, uint8_t a) {
    if (has(l, LCD_N)) {
        if (a == 0x27) return 0x40;
        if (a == 0x67) return 0x00;
    } else if (a == 0x4F) {
        return 0x00;
    }
    return static_cast<uint8_t>((a + 1) & 0x7F);
}

uint8_t stepDown(const Lcd* l, uint8_t a) {
    if (has(l, LCD_N)) {
        if (a == 0x00) return 0x67;
        if (a == 0x40) return 0x27;
    } else if (a == 0x00) {
        return 0x4F;
    }
    return static_cast<uint8_t>((a - 1) & 0x7F);
}

// The address counter after a data transfer, in the RAM it addresses.
void stepCounter(Lcd* l) {
    if (has(l, LCD_CGRAM)) {
        l->ac = static_cast<uint8_t>((l->ac + (has(l, LCD_ID) ? 1 : -1)) & 0x3F);
    } else {
        l->ac = has(l, LCD_ID) ? stepUp(l, l->ac) : stepDown(l, l->ac);
    }
}

uint8_t shiftRange(const Lcd* l) { return has(l, LCD_N) ? 40 : 80; }

void shiftDisplay(Lcd* l, bool left) {
    const uint8_t range = shiftRange(l);
    l->shift = left ? static_cast<uint8_t>((l->shift + 1) % range)
                    : static_cast<uint8_t>((l->shift + range - 1) % range);
}

// ---------------------------------------------------------------------------
// The picture
// ---------------------------------------------------------------------------

void fill(Lcd* l, uint16_t colour) {
    for (uint16_t& p : l->pixels) p = colour;
}

void dot(Lcd* l, uint32_t x, uint32_t y, bool lit) {
    uint16_t* p = l->pixels + static_cast<size_t>(y) * kLcdWidth + x;
    const uint16_t c = lit ? l->dotColour : l->backColour;
    p[0] = c;
    p[1] = c;
    p[2] = l->backColour;
    p[kLcdWidth] = c;
    p[kLcdWidth + 1] = c;
    p[kLcdWidth + 2] = l->backColour;
    p[2 * kLcdWidth] = l->backColour;
    p[2 * kLcdWidth + 1] = l->backColour;
    p[2 * kLcdWidth + 2] = l->backColour;
}

void drawRows(Lcd* l, uint32_t x, uint32_t y, const uint8_t* rows, uint32_t count) {
    for (uint32_t r = 0; r < count; ++r) {
        for (uint32_t c = 0; c < 5; ++c) dot(l, x + 3 * c, y + 3 * r, (rows[r] >> (4 - c)) & 1);
    }
}

// The character at DDRAM address a, drawn at (x, y).
void drawCell(Lcd* l, uint8_t a, uint32_t x, uint32_t y) {
    const bool tallFont = has(l, LCD_F) && !has(l, LCD_N);
    const uint32_t glyphRows = tallFont ? 10 : 7;
    uint8_t rows[11] = {};
    const bool atCursor = a == l->ac && !has(l, LCD_CGRAM);
    const uint8_t cell = cellOf(l, a);
    const uint8_t code = cell == kNoCell ? 0x20 : l->ddram[cell];
    const CharacterRom& rom = hd44780Rom();
    if (atCursor && has(l, LCD_B) && has(l, LCD_BLINK)) {
        for (uint32_t r = 0; r < glyphRows; ++r) rows[r] = rom.rows[0xFF][r];
        rows[glyphRows] = 0x1F;
    } else if (code < 16) {
        // Character-generator RAM: eight characters of eight rows, or four
        // of sixteen with the 5 x 10 font; the row under the glyph is the
        // cursor's, which its dots light too.
        const uint8_t* cg = tallFont ? l->cgram + (code & 6) * 8 : l->cgram + (code & 7) * 8;
        for (uint32_t r = 0; r <= glyphRows; ++r) rows[r] = cg[r] & 0x1F;
    } else {
        for (uint32_t r = 0; r < glyphRows; ++r) rows[r] = rom.rows[code][r];
    }
    if (atCursor && has(l, LCD_C)) rows[glyphRows] = 0x1F;
    drawRows(l, x, y, rows, glyphRows + 1);
}

void render(Lcd* l) {
    fill(l, kLcdGlass);
    if (has(l, LCD_POWERED)) {
        if (!has(l, LCD_READY)) {
            // Not yet initialised: the first line's dots are all dark.
            const uint8_t block[8] = {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
            for (uint32_t k = 0; k < kColumns; ++k) drawRows(l, 16 + 18 * k, 12, block, 8);
        } else if (has(l, LCD_D)) {
            for (uint32_t k = 0; k < kColumns; ++k) {
                if (has(l, LCD_N)) {
                    const uint8_t a = static_cast<uint8_t>((l->shift + k) % 40);
                    drawCell(l, a, 16 + 18 * k, 12);
                    drawCell(l, static_cast<uint8_t>(a + 0x40), 16 + 18 * k, 39);
                } else {
                    drawCell(l, static_cast<uint8_t>((l->shift + k) % 80), 16 + 18 * k, 12);
                }
            }
        }
    }
    l->picture->draw(l->picture, 0, 0, kLcdWidth, kLcdHeight, 2 * kLcdWidth, l->pixels);
    l->dirty = 0;
}

// ---------------------------------------------------------------------------
// The controller
// ---------------------------------------------------------------------------

void release(Lcd* l) {
    l->driving = 0;
    host->pinGroupWrite(&l->data, 0xFF);
}

void cancel(NKMOD_EVENT* event) {
    if (event->clock) event->clock->cancel(event->clock, event);
}

void later(Lcd* l, NKMOD_EVENT* event, uint32_t ticks) {
    cancel(event);
    l->clock->schedule(l->clock, event, ticks);
}

void busyFor(Lcd* l, uint32_t ticks) {
    set(l, LCD_BUSY, true);
    later(l, &l->busyEvent, ticks);
}

// The busy time ends; during the initialisation, a wait ends and the next
// function set is awaited, or the controller is ready.
uint32_t busyEnds(NKMOD_EVENT* event) {
    Lcd* l = blockOf<Lcd>(event, offsetof(Lcd, busyEvent));
    set(l, LCD_BUSY, false);
    switch (l->init) {
    case INIT_POWER_ON:
        l->init = INIT_FIRST;
        break;
    case INIT_WAIT_FIRST:
        l->init = INIT_SECOND;
        break;
    case INIT_WAIT_SECOND:
        l->init = INIT_THIRD;
        break;
    case INIT_WAIT_THIRD:
        l->init = INIT_DONE;
        set(l, LCD_READY, true);
        l->dirty = 1;
        break;
    default:
        break;
    }
    return 0;
}

// A write before the controller is ready: only an instruction of 0x3_
// (function set, 8 bits) counts, and only when one is awaited.
void initialisationWrite(Lcd* l, uint8_t b) {
    if (l->latchedRs || (b & 0xF0) != 0x30) return;
    switch (l->init) {
    case INIT_FIRST:
        l->init = INIT_WAIT_FIRST;
        busyFor(l, l->firstWaitTicks);
        break;
    case INIT_SECOND:
        l->init = INIT_WAIT_SECOND;
        busyFor(l, l->secondWaitTicks);
        break;
    case INIT_THIRD:
        l->init = INIT_WAIT_THIRD;
        busyFor(l, l->instructionTicks);
        break;
    default:
        break;
    }
}

void powerOn(Lcd* l) {
    l->flags = (l->flags & (LCD_ZERO_LOGGED)) | LCD_POWERED | LCD_DL | LCD_ID;
    for (uint8_t& c : l->ddram) c = 0x20;
    l->ac = 0;
    l->shift = 0;
    l->nibble = NIBBLE_NONE;
    l->cycle = CYCLE_IDLE;
    l->init = INIT_POWER_ON;
    l->blinkCount = 0;
    cancel(&l->strobeEvent);
    release(l);
    busyFor(l, l->powerOnTicks);
    l->dirty = 1;
}

void powerOff(Lcd* l) {
    cancel(&l->busyEvent);
    cancel(&l->strobeEvent);
    l->flags &= LCD_ZERO_LOGGED;
    l->nibble = NIBBLE_NONE;
    l->cycle = CYCLE_IDLE;
    l->init = INIT_POWER_ON;
    release(l);
    l->dirty = 1;
}

void writeData(Lcd* l, uint8_t b) {
    if (has(l, LCD_CGRAM)) {
        l->cgram[l->ac & 0x3F] = b;
    } else {
        const uint8_t cell = cellOf(l, l->ac);
        if (cell != kNoCell) l->ddram[cell] = b;
        if (has(l, LCD_S)) shiftDisplay(l, has(l, LCD_ID));
    }
    stepCounter(l);
    l->dirty = 1;
}

void instruction(Lcd* l, uint8_t b) {
    uint32_t busy = l->instructionTicks;
    if (b & 0x80) {
        set(l, LCD_CGRAM, false);
        l->ac = b & 0x7F;
    } else if (b & 0x40) {
        set(l, LCD_CGRAM, true);
        l->ac = b & 0x3F;
    } else if (b & 0x20) {
        const bool n = (b & 0x08) != 0;
        if (n != has(l, LCD_N)) l->shift = 0;
        set(l, LCD_DL, (b & 0x10) != 0);
        set(l, LCD_N, n);
        // Two lines have no room for the 5 x 10 font.
        set(l, LCD_F, !n && (b & 0x04));
    } else if (b & 0x10) {
        if (b & 0x08) {
            shiftDisplay(l, !(b & 0x04));
        } else if (has(l, LCD_CGRAM)) {
            l->ac = static_cast<uint8_t>((l->ac + ((b & 0x04) ? 1 : -1)) & 0x3F);
        } else {
            l->ac = (b & 0x04) ? stepUp(l, l->ac) : stepDown(l, l->ac);
        }
    } else if (b & 0x08) {
        set(l, LCD_D, (b & 0x04) != 0);
        set(l, LCD_C, (b & 0x02) != 0);
        set(l, LCD_B, (b & 0x01) != 0);
    } else if (b & 0x04) {
        set(l, LCD_ID, (b & 0x02) != 0);
        set(l, LCD_S, (b & 0x01) != 0);
    } else if (b & 0x02) {
        set(l, LCD_CGRAM, false);
        l->ac = 0;
        l->shift = 0;
        busy = l->longTicks;
    } else if (b & 0x01) {
        for (uint8_t& c : l->ddram) c = 0x20;
        set(l, LCD_CGRAM, false);
        set(l, LCD_ID, true);
        l->ac = 0;
        l->shift = 0;
        busy = l->longTicks;
    } else if (!has(l, LCD_ZERO_LOGGED)) {
        // 0x00 is no instruction; a program that writes it has lost its
        // nibble order, so it is said once.
        host->logPrintf(u"\002sc1602bs : instruction 0x00 ignored");
        set(l, LCD_ZERO_LOGGED, true);
    }
    l->dirty = 1;
    busyFor(l, busy);
}

void execute(Lcd* l, uint8_t b) {
    if (!has(l, LCD_READY)) {
        initialisationWrite(l, b);
        return;
    }
    if (has(l, LCD_BUSY)) return; // lost, as on the chip
    if (l->latchedRs) {
        writeData(l, b);
        busyFor(l, l->instructionTicks);
    } else {
        instruction(l, b);
    }
}

// The byte a read cycle answers; a data read moves the address counter.
uint8_t readByte(Lcd* l) {
    if (!l->latchedRs) return static_cast<uint8_t>((has(l, LCD_BUSY) ? 0x80 : 0) | (l->ac & 0x7F));
    uint8_t value;
    if (has(l, LCD_CGRAM)) {
        value = l->cgram[l->ac & 0x3F];
    } else {
        const uint8_t cell = cellOf(l, l->ac);
        value = cell == kNoCell ? 0xFF : l->ddram[cell];
    }
    if (!has(l, LCD_BUSY)) {
        stepCounter(l);
        busyFor(l, l->instructionTicks);
    }
    return value;
}

// ---------------------------------------------------------------------------
// The bus cycle
// ---------------------------------------------------------------------------

void drive(Lcd* l, uint8_t value) {
    l->driving = 1;
    host->pinGroupWrite(&l->data, value);
}

// The data delay has passed: the read's byte goes onto DB. Before the
// initialisation is done the controller drives nothing.
void readCycle(Lcd* l) {
    if (!has(l, LCD_READY)) return;
    if (has(l, LCD_DL)) {
        drive(l, readByte(l));
        return;
    }
    if (l->nibble == NIBBLE_READ) {
        l->nibble = NIBBLE_NONE;
        drive(l, static_cast<uint8_t>(l->nibbleByte << 4 | 0x0F));
    } else {
        l->nibbleByte = readByte(l);
        l->nibble = NIBBLE_READ;
        drive(l, static_cast<uint8_t>(l->nibbleByte | 0x0F));
    }
}

// E rises: R/W and RS are latched, and the cycle's time begins.
void eRises(Lcd* l) {
    l->latchedRs = static_cast<uint8_t>(l->rs.level != 0);
    l->latchedRw = static_cast<uint8_t>(l->rw.level != 0);
    l->cycle = l->latchedRw ? CYCLE_READ_DELAY : CYCLE_WRITE_SHORT;
    later(l, &l->strobeEvent, l->latchedRw ? l->dataDelayTicks : l->pulseTicks);
}

uint32_t strobeEnds(NKMOD_EVENT* event) {
    Lcd* l = blockOf<Lcd>(event, offsetof(Lcd, strobeEvent));
    if (l->cycle == CYCLE_WRITE_SHORT) {
        l->cycle = CYCLE_WRITE;
    } else if (l->cycle == CYCLE_READ_DELAY) {
        l->cycle = CYCLE_READ;
        readCycle(l);
    }
    return 0;
}

// A write taken as E falls.
void writeCycle(Lcd* l) {
    const uint8_t db = static_cast<uint8_t>(l->data.inputWord);
    if (has(l, LCD_DL)) {
        execute(l, db);
    } else if (l->nibble == NIBBLE_WRITE) {
        l->nibble = NIBBLE_NONE;
        execute(l, static_cast<uint8_t>(l->nibbleByte | db >> 4));
    } else {
        l->nibbleByte = db & 0xF0;
        l->nibble = NIBBLE_WRITE;
    }
}

// E falls: a write long enough is taken, a read lets DB go; a cycle cut
// short does nothing.
void eFalls(Lcd* l) {
    cancel(&l->strobeEvent);
    const uint8_t cycle = l->cycle;
    l->cycle = CYCLE_IDLE;
    if (cycle == CYCLE_WRITE) {
        writeCycle(l);
    } else if (cycle == CYCLE_READ && l->driving) {
        release(l);
    }
}

void onE(NKMOD_PIN* pin, int32_t level) {
    Lcd* l = blockOf<Lcd>(pin, offsetof(Lcd, e));
    if (!l->clock || !has(l, LCD_POWERED)) return;
    if (level) {
        eRises(l);
    } else {
        eFalls(l);
    }
}

// The data outputs follow R/W while E is high.
void onRw(NKMOD_PIN* pin, int32_t level) {
    Lcd* l = blockOf<Lcd>(pin, offsetof(Lcd, rw));
    if (!l->clock || !level) {
        if (l->driving) release(l);
        // A read whose data delay still runs drives nothing now.
        if (l->cycle == CYCLE_READ_DELAY) l->cycle = CYCLE_IDLE;
    }
}

void onVdd(NKMOD_PIN* pin, int32_t level) {
    Lcd* l = blockOf<Lcd>(pin, offsetof(Lcd, vdd));
    if (!l->clock) return;
    if (level) {
        powerOn(l);
    } else {
        powerOff(l);
    }
}

void onVo(NKMOD_PIN* pin, int32_t level) {
    Lcd* l = blockOf<Lcd>(pin, offsetof(Lcd, vo));
    lcdContrast(level, &l->backColour, &l->dotColour);
    l->dirty = 1;
}

uint32_t refresh(NKMOD_EVENT* event) {
    Lcd* l = blockOf<Lcd>(event, offsetof(Lcd, refreshEvent));
    l->blinkCount += uint64_t{l->refreshTicks} * 10;
    if (l->blinkCount >= l->blinkHalf) {
        l->blinkCount -= l->blinkHalf;
        l->flags ^= LCD_BLINK;
        if (has(l, LCD_B)) l->dirty = 1;
    }
    if (l->dirty) render(l);
    return l->refreshTicks;
}

uint32_t atLeastOne(uint64_t ticks) { return ticks == 0 ? 1 : ticks > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ticks); }

// The ticks of ns nanoseconds, rounded up: a strobe that reaches the tick
// has lasted its time.
uint32_t nanoseconds(uint64_t f, uint64_t ns) { return atLeastOne((f * ns + 999999999) / 1000000000); }

void setClock(Lcd* l, NKMOD_CLOCKGEN* clock) {
    cancel(&l->busyEvent);
    cancel(&l->refreshEvent);
    cancel(&l->strobeEvent);
    set(l, LCD_BUSY, false);
    l->cycle = CYCLE_IDLE;
    l->clock = clock;
    const uint64_t f = clock->frequency;
    l->instructionTicks = atLeastOne(f * 40 / 1000000);
    l->longTicks = atLeastOne(f * 1640 / 1000000);
    l->powerOnTicks = atLeastOne(f * 15 / 1000);
    l->firstWaitTicks = atLeastOne(f * 41 / 10000);
    l->secondWaitTicks = atLeastOne(f / 10000);
    l->pulseTicks = nanoseconds(f, 230);
    l->dataDelayTicks = nanoseconds(f, 160);
    l->refreshTicks = atLeastOne(f / 16);
    l->blinkHalf = f * 4096 / 1000; // 409.6 ms, ten times over
    if (l->blinkHalf == 0) l->blinkHalf = 1;
    clock->schedule(clock, &l->refreshEvent, l->refreshTicks);
}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    Lcd* l = lcdOf(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (NKCTRL_CODE(code) << 16) {
    case NKCTRL_RESET:
        // The module has no reset line: only a cold start is its power-up.
        if (arg && l->clock) {
            if (l->vdd.level) {
                powerOn(l);
            } else {
                powerOff(l);
            }
        }
        render(l);
        return NKRESULT_OK;
    case NKCTRL_UPDATE:
        render(l);
        return NKRESULT_OK;
    case NKCTRL_SETCLOCKGEN:
        if (!inout) return NKRESULT_BADARG;
        setClock(l, static_cast<NKMOD_CLOCKGEN*>(inout));
        return NKRESULT_OK;
    case NKCTRL_GETPIN:
        if (sub < 8) return handOut(inout, &l->data.inputs[sub]);
        switch (sub) {
        case LCD_PIN_RW: return handOut(inout, &l->rw.input);
        case LCD_PIN_RS: return handOut(inout, &l->rs.input);
        case LCD_PIN_VO: return handOut(inout, &l->vo.input);
        case LCD_PIN_E: return handOut(inout, &l->e.input);
        case LCD_PIN_VDD: return handOut(inout, &l->vdd.input);
        default: break;
        }
        break;
    case NKCTRL_SETPIN:
        if (sub >= 8 || !inout) break;
        host->pinGroupConnect(&l->data, sub, static_cast<NKMOD_PININPUT*>(inout));
        // The peer learns at once that the line floats high.
        static_cast<NKMOD_PININPUT*>(inout)->handler(static_cast<NKMOD_PININPUT*>(inout),
                                                     static_cast<int32_t>((l->data.outputWord >> sub) & 1));
        return NKRESULT_OK;
    case NKCTRL_SETPICSRC: {
        if (!inout) return NKRESULT_BADARG;
        NKMOD_PICSRC* picture = static_cast<NKMOD_PICSRC*>(inout);
        const int32_t rc = picture->setSize(picture, kLcdWidth, kLcdHeight, NKPIC_16BIT);
        if (rc != 0) return rc;
        picture->setView(picture, kLcdWidth, kLcdHeight, 0, 0, kLcdWidth, kLcdHeight, 0);
        l->picture = picture;
        render(l);
        return NKRESULT_OK;
    }
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

void releaseInstance(NKMOD_INSTANCE* instance) {
    if (!instance) return;
    Lcd* l = lcdOf(instance);
    cancel(&l->busyEvent);
    cancel(&l->refreshEvent);
    cancel(&l->strobeEvent);
    host->memFree(l);
}

}  // namespace

void lcdContrast(int32_t level, uint16_t* back, uint16_t* dot) {
    const uint64_t v = level < 0 ? 0 : level > 0xFFFFFF ? 0xFFFFFF : static_cast<uint64_t>(level);
    const uint64_t c = v * 4 > 0xFFFFFF ? 0xFFFFFF : v * 4;
    const uint64_t b1 = c + 1;
    *back = static_cast<uint16_t>((128 + 52 * b1 / (1u << 24)) / 8 * 1024 + (152 + 48 * b1 / (1u << 24)) / 8 * 32 +
                                  (56 + 48 * b1 / (1u << 24)) / 8);
    const uint64_t e = v + 1;
    *dot = static_cast<uint16_t>((16 + 156 * e / (1u << 24)) / 8 * 1024 + (16 + 176 * e / (1u << 24)) / 8 * 32 +
                                 (32 + 64 * e / (1u << 24)) / 8);
}

NKMOD_INSTANCE* lcdCreate(NKMOD_MACHINE*, uint32_t) {
    Lcd* l = allocateBlock<Lcd>();
    if (!l) return nullptr;
    l->instance.release = releaseInstance;
    l->instance.control = control;
    l->busyEvent.priority = 0;
    l->busyEvent.callback = busyEnds;
    l->refreshEvent.priority = 0;
    l->refreshEvent.callback = refresh;
    // Before the pins' owners at the same tick: a strobe that lasts its time
    // to the tick counts.
    l->strobeEvent.priority = -1;
    l->strobeEvent.callback = strobeEnds;
    host->pinGroupInit(&l->data, nullptr);
    l->data.outputWord = 0xFF;
    host->pinInit(&l->rw, NKPIN_CHANGE, onRw, 0);
    host->pinInit(&l->rs, NKPIN_CHANGE, nullptr, 0);
    host->pinInit(&l->vo, NKPIN_RAW, onVo, 0);
    host->pinInit(&l->e, NKPIN_CHANGE, onE, 0);
    host->pinInit(&l->vdd, NKPIN_CHANGE, onVdd, 1);
    l->picture = host->nullPicsrc();
    lcdContrast(0, &l->backColour, &l->dotColour);
    for (uint8_t& c : l->ddram) c = 0x20;
    fill(l, kLcdGlass);
    return &l->instance;
}

void lcdInit(NKMOD_INFO* record) {
    initKindRecord(record, u"sc1602bs", NKMOD_CATEGORY_PLAIN, kPorts, sizeof kPorts / sizeof kPorts[0]);
    record->create.plain = lcdCreate;
}

}  // namespace periph
