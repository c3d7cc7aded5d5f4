// The "led" kind: module-info record, creation, control codes and drawing.
#include "led.h"

#include <cstddef>
#include <cstring>

#include "periphcommon.h"

namespace periph {

namespace {

constexpr uint32_t kRefreshRate = 60;
constexpr uint32_t kMaxPictureSide = 4096;

#define NK_LED_PINS(n) {u"pin" #n, NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, n, 0}
#define NK_LED_PATTERN(n) {u"pattern" #n, NKPORT_CONTROL, 0, NKCTRL_SETVALUE | n, 0}

const NKMOD_PORT kPorts[] = {
    NK_LED_PATTERN(0),  NK_LED_PATTERN(1),  NK_LED_PATTERN(2),  NK_LED_PATTERN(3),  NK_LED_PATTERN(4),
    NK_LED_PATTERN(5),  NK_LED_PATTERN(6),  NK_LED_PATTERN(7),  NK_LED_PATTERN(8),  NK_LED_PATTERN(9),
    NK_LED_PATTERN(10), NK_LED_PATTERN(11), NK_LED_PATTERN(12), NK_LED_PATTERN(13), NK_LED_PATTERN(14),
    NK_LED_PATTERN(15), NK_LED_PATTERN(16), NK_LED_PATTERN(17), NK_LED_PATTERN(18), NK_LED_PATTERN(19),
    NK_LED_PATTERN(20), NK_LED_PATTERN(21), NK_LED_PATTERN(22), NK_LED_PATTERN(23), NK_LED_PATTERN(24),
    NK_LED_PATTERN(25), NK_LED_PATTERN(26), NK_LED_PATTERN(27), NK_LED_PATTERN(28), NK_LED_PATTERN(29),
    NK_LED_PATTERN(30), NK_LED_PATTERN(31),
    {u"pattern_count", NKPORT_CONTROL, 0, NKCTRL_SETVALUE | 32, 0},
    {u"file", NKPORT_CONTROL, 0, NKCTRL_SETSTRING | 0, 0},
    NK_LED_PINS(0),  NK_LED_PINS(1),  NK_LED_PINS(2),  NK_LED_PINS(3),  NK_LED_PINS(4),  NK_LED_PINS(5),
    NK_LED_PINS(6),  NK_LED_PINS(7),  NK_LED_PINS(8),  NK_LED_PINS(9),  NK_LED_PINS(10), NK_LED_PINS(11),
    NK_LED_PINS(12), NK_LED_PINS(13), NK_LED_PINS(14), NK_LED_PINS(15), NK_LED_PINS(16), NK_LED_PINS(17),
    NK_LED_PINS(18), NK_LED_PINS(19), NK_LED_PINS(20), NK_LED_PINS(21), NK_LED_PINS(22), NK_LED_PINS(23),
    NK_LED_PINS(24), NK_LED_PINS(25), NK_LED_PINS(26), NK_LED_PINS(27), NK_LED_PINS(28), NK_LED_PINS(29),
    NK_LED_PINS(30), NK_LED_PINS(31),
    {u"picsrc", NKPORT_PICSRC, NKPORT_SET, 0, 0},
};
static_assert(sizeof kPorts / sizeof kPorts[0] == 67, "led has 67 ports");

#undef NK_LED_PINS
#undef NK_LED_PATTERN

uint32_t mask(const Led* l) { return l->lamps >= 32 ? 0xFFFFFFFFu : (1u << l->lamps) - 1; }

void drawLamp(Led* l, uint32_t lamp, bool lit) {
    if (!l->pixels) return;
    uint32_t* out = l->pixels + static_cast<size_t>(lamp) * l->cellWidth;
    if (!l->bitmap) {
        const uint32_t colour = lit ? kLedOn : kLedOff;
        for (uint32_t row = 0; row < l->cellHeight; ++row, out += l->width) {
            for (uint32_t col = 0; col < l->cellWidth; ++col) out[col] = colour;
        }
        return;
    }
    // A cell chosen before a smaller "pattern_count" shows the last cell.
    uint32_t cell = l->cell[lamp];
    if (cell >= l->cellCount) cell = l->cellCount - 1;
    const uint32_t* in = l->bitmap + static_cast<size_t>(lit ? l->cellHeight : 0) * l->bitmapWidth +
                         static_cast<size_t>(cell) * l->cellWidth;
    for (uint32_t row = 0; row < l->cellHeight; ++row, out += l->width, in += l->bitmapWidth) {
        std::memcpy(out, in, l->cellWidth * sizeof(uint32_t));
    }
}

void present(Led* l) {
    if (l->pixels && l->hasTarget) l->picture->draw(l->picture, 0, 0, l->width, l->height, 4 * l->width, l->pixels);
}

void drawAll(Led* l) {
    const uint32_t word = l->pins.inputWord & mask(l);
    for (uint32_t lamp = 0; lamp < l->lamps; ++lamp) drawLamp(l, lamp, (word >> lamp) & 1);
    l->lastDrawn = word;
}

uint32_t refresh(NKMOD_EVENT* event) {
    Led* l = blockOf<Led>(event, offsetof(Led, refresh));
    const uint32_t word = l->pins.inputWord & mask(l);
    if (word != l->lastDrawn) {
        uint32_t changed = word ^ l->lastDrawn;
        while (changed) {
            const uint32_t lamp = static_cast<uint32_t>(__builtin_ctz(changed));
            changed &= changed - 1;
            drawLamp(l, lamp, (word >> lamp) & 1);
        }
        l->lastDrawn = word;
        present(l);
    }
    return l->period;
}

// The picture's size from the cells; false when it would not fit a picture.
bool geometry(const Led* l, uint32_t cellWidth, uint32_t cellHeight, uint32_t* width, uint32_t* height) {
    const uint64_t w = uint64_t{cellWidth} * l->lamps;
    if (cellWidth == 0 || cellHeight == 0 || w > kMaxPictureSide || cellHeight > kMaxPictureSide) return false;
    *width = static_cast<uint32_t>(w);
    *height = cellHeight;
    return true;
}

// The picture block holds width x height pixels; -4 when memory runs out.
int32_t sizePicture(Led* l) {
    const uint32_t needed = l->width * l->height;
    if (needed > l->pixelsCapacity) {
        uint32_t* block = static_cast<uint32_t*>(host->memAllocZero(needed * 4));
        if (!block) return NKRESULT_NOMEMORY;
        if (l->pixels) host->memFree(l->pixels);
        l->pixels = block;
        l->pixelsCapacity = needed;
    }
    return NKRESULT_OK;
}

int32_t tellTarget(Led* l) {
    const int32_t rc = l->picture->setSize(l->picture, l->width, l->height, NKPIC_32BIT);
    if (rc != 0) {
        l->hasTarget = 0;
        return rc;
    }
    l->picture->setView(l->picture, l->width, l->height, 0, 0, l->width, l->height, 1);
    l->hasTarget = 1;
    return NKRESULT_OK;
}

// The cells take a new size: the picture follows (resized, the target told,
// every lamp drawn again) once it exists.
int32_t takeCells(Led* l, uint32_t cellWidth, uint32_t cellHeight, uint32_t width, uint32_t height) {
    const bool resized = width != l->width || height != l->height;
    l->cellWidth = cellWidth;
    l->cellHeight = cellHeight;
    l->width = width;
    l->height = height;
    if (!l->built) return NKRESULT_OK;
    const int32_t sized = sizePicture(l);
    if (sized != 0) return sized;
    if (resized && l->hasTarget) {
        const int32_t told = tellTarget(l);
        if (told != 0) return told;
    }
    drawAll(l);
    present(l);
    return NKRESULT_OK;
}

// A cell count given after the bitmap cuts its cells again.
int32_t setCellCount(Led* l, uint32_t count) {
    if (!l->bitmap) {
        l->cellCount = count;
        return NKRESULT_OK;
    }
    uint32_t width = 0, height = 0;
    const uint32_t cellWidth = l->bitmapWidth / count;
    if (!geometry(l, cellWidth, l->cellHeight, &width, &height)) {
        host->logPrintf(u"\002led : the bitmap is too small or too large for %u cells; it keeps %u", count, l->cellCount);
        return NKRESULT_BADARG;
    }
    l->cellCount = count;
    return takeCells(l, cellWidth, l->cellHeight, width, height);
}

int32_t loadBitmap(Led* l, const char16_t* path) {
    if (!path) return NKRESULT_UNSUPPORTED;
    if (l->cellCount == 0) {
        host->logPrintf(u"\002led : the bitmap %s needs pattern_count first", path);
        return NKRESULT_BADARG;
    }
    void* pixels = nullptr;
    int32_t w = 0, h = 0;
    const int32_t rc = host->loadBitmap(path, &pixels, &w, &h, 1);
    if (rc < 0) return rc;
    uint32_t width = 0, height = 0;
    const uint32_t cellWidth = static_cast<uint32_t>(w) / l->cellCount;
    const uint32_t cellHeight = static_cast<uint32_t>(h) / 2;
    if (!geometry(l, cellWidth, cellHeight, &width, &height)) {
        host->memFree(pixels);
        host->logPrintf(u"\002led : the bitmap %s is too small or too large for %u cells", path, l->cellCount);
        return NKRESULT_BADARG;
    }
    // A 32-bit file's fourth byte is no alpha the window would honour: the
    // lamps are opaque.
    uint32_t* argb = static_cast<uint32_t*>(pixels);
    for (size_t k = 0, n = static_cast<size_t>(w) * static_cast<uint32_t>(h); k < n; ++k) argb[k] |= 0xFF000000u;
    uint32_t* old = l->bitmap;
    l->bitmap = argb;
    l->bitmapWidth = static_cast<uint32_t>(w);
    if (old) host->memFree(old);
    return takeCells(l, cellWidth, cellHeight, width, height);
}

int32_t setValue(Led* l, uint32_t sub, uint64_t value) {
    if (value >= 256) return NKRESULT_BADARG;
    if (sub == 32) {
        if (value == 0) return NKRESULT_BADARG;
        return setCellCount(l, static_cast<uint32_t>(value));
    }
    if (sub >= 32) return NKRESULT_UNSUPPORTED;
    uint32_t cell = static_cast<uint32_t>(value);
    if (l->cellCount && cell >= l->cellCount) cell = l->cellCount - 1;
    l->cell[sub] = static_cast<uint8_t>(cell);
    return NKRESULT_OK;
}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    Led* l = ledOf(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (NKCTRL_CODE(code) << 16) {
    case NKCTRL_BUILDCOMPLETE: {
        const int32_t rc = sizePicture(l);
        if (rc != 0) return rc;
        l->built = 1;
        drawAll(l);
        if (l->clock) {
            const uint32_t period = l->clock->frequency / kRefreshRate;
            l->period = period ? period : 1;
            if (l->refresh.clock) l->refresh.clock->cancel(l->refresh.clock, &l->refresh);
            l->clock->schedule(l->clock, &l->refresh, l->period);
        }
        return NKRESULT_OK;
    }
    case NKCTRL_RESET:
    case NKCTRL_UPDATE:
        drawAll(l);
        present(l);
        return NKRESULT_OK;
    case NKCTRL_SETVALUE:
        return setValue(l, sub, arg);
    case NKCTRL_SETSTRING:
        if (sub != 0) break;
        return loadBitmap(l, static_cast<const char16_t*>(inout));
    case NKCTRL_SETCLOCKGEN:
        if (!inout) return NKRESULT_BADARG;
        if (l->refresh.clock && l->refresh.clock != inout) l->refresh.clock->cancel(l->refresh.clock, &l->refresh);
        l->clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        return NKRESULT_OK;
    case NKCTRL_GETPIN:
        if (sub >= l->lamps) break;
        return handOut(inout, &l->pins.inputs[sub]);
    case NKCTRL_SETPICSRC:
        if (!inout) return NKRESULT_BADARG;
        l->picture = static_cast<NKMOD_PICSRC*>(inout);
        return tellTarget(l);
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

void release(NKMOD_INSTANCE* instance) {
    if (!instance) return;
    Led* l = ledOf(instance);
    if (l->refresh.clock) l->refresh.clock->cancel(l->refresh.clock, &l->refresh);
    if (l->bitmap) host->memFree(l->bitmap);
    if (l->pixels) host->memFree(l->pixels);
    host->memFree(l);
}

}  // namespace

NKMOD_INSTANCE* ledCreate(NKMOD_MACHINE*, uint32_t count) {
    Led* l = allocateBlock<Led>();
    if (!l) return nullptr;
    l->instance.release = release;
    l->instance.control = control;
    l->refresh.priority = 0;
    l->refresh.callback = refresh;
    host->pinGroupInit(&l->pins, nullptr);
    l->picture = host->nullPicsrc();
    l->lamps = count == 0 ? 1 : count > kLedMaxLamps ? kLedMaxLamps : count;
    l->cellWidth = kLedDefaultCell;
    l->cellHeight = kLedDefaultCell;
    l->width = kLedDefaultCell * l->lamps;
    l->height = kLedDefaultCell;
    return &l->instance;
}

void ledInit(NKMOD_INFO* record) {
    initKindRecord(record, u"led", NKMOD_CATEGORY_PLAIN, kPorts, sizeof kPorts / sizeof kPorts[0]);
    record->create.plain = ledCreate;
}

}  // namespace periph
