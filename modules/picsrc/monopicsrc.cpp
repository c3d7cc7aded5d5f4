// The "monopicsrc" kind: a CPU writes a bitmap into its memory, and sixty
// times a second a window of that memory becomes the picture of a window
// kind's picture target, with a 2 ms low pulse on "/VSYNC".
#include "monopicsrc.h"

#include <string.h>

namespace picsrc {

namespace {

const NKMOD_PORT kPorts[] = {
    {u"line", NKPORT_CONTROL, 0, NKCTRL_SETVALUE | 0, 0},
    {u"x", NKPORT_CONTROL, 0, NKCTRL_SETVALUE | 1, 0},
    {u"y", NKPORT_CONTROL, 0, NKCTRL_SETVALUE | 2, 0},
    {u"w", NKPORT_CONTROL, 0, NKCTRL_SETVALUE | 3, 0},
    {u"h", NKPORT_CONTROL, 0, NKCTRL_SETVALUE | 4, 0},
    {u"/VSYNC", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, kMonoPinVsync, 0},
    {u"addressbus", NKPORT_ADDRESSBUS,
     NKPORT_GET | NKPORT_A8 | NKPORT_A16 | NKPORT_A32 | NKPORT_W8 | NKPORT_W16 | NKPORT_W32, 0, 0},
    {u"picsrc", NKPORT_PICSRC, NKPORT_SET, 0, 0},
};

constexpr uint16_t kLit = 0xFFFF;
constexpr uint16_t kDark = 0x0000;

MonoPicsrc* fromBus(NKMOD_ADDRESSBUS* bus) { return blockOf<MonoPicsrc>(bus, offsetof(MonoPicsrc, bus)); }
MonoPicsrc* fromEvent(NKMOD_EVENT* event) { return blockOf<MonoPicsrc>(event, offsetof(MonoPicsrc, frameEvent)); }

// Every access is masked into the memory; a wide one that starts in its last
// bytes wraps byte by byte like the mirror it sits in.
uint32_t readBytes(const MonoPicsrc* m, uint32_t address, uint32_t count) {
    const uint32_t a = address & m->mask;
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) value |= static_cast<uint32_t>(m->data[(a + i) & m->mask]) << (8 * i);
    return value;
}

void writeBytes(MonoPicsrc* m, uint32_t address, uint32_t value, uint32_t count) {
    const uint32_t a = address & m->mask;
    for (uint32_t i = 0; i < count; ++i) m->data[(a + i) & m->mask] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t read8(NKMOD_ADDRESSBUS* bus, uint32_t address) { return readBytes(fromBus(bus), address, 1); }
uint32_t read16(NKMOD_ADDRESSBUS* bus, uint32_t address) { return readBytes(fromBus(bus), address, 2); }
uint32_t read32(NKMOD_ADDRESSBUS* bus, uint32_t address) { return readBytes(fromBus(bus), address, 4); }
void write8(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) { writeBytes(fromBus(bus), address, value, 1); }
void write16(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) { writeBytes(fromBus(bus), address, value, 2); }
void write32(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) { writeBytes(fromBus(bus), address, value, 4); }

// The picture is w x h pixels and must fit the buffer of 8 x size pixels.
bool windowFits(const MonoPicsrc* m) {
    return m->w != 0 && m->h != 0 && static_cast<uint64_t>(m->w) * m->h <= static_cast<uint64_t>(m->size) * 8;
}

void drawFrame(MonoPicsrc* m) {
    // A picture target still sized for an earlier window gets nothing: a
    // draw beyond its frame would be cut or refused anyway.
    if (!monoRender(m) || m->w != m->pictureW || m->h != m->pictureH) return;
    m->picture->draw(m->picture, 0, 0, m->w, m->h, m->w * 2, m->pixels);
}

uint32_t frameStep(NKMOD_EVENT* event) {
    MonoPicsrc* m = fromEvent(event);
    if (!m->inPulse) {
        drawFrame(m);
        m->vsyncPin->handler(m->vsyncPin, 0);
        m->inPulse = 1;
        return m->pulseTicks;
    }
    m->vsyncPin->handler(m->vsyncPin, 1);
    m->inPulse = 0;
    return m->frameTicks;
}

// Sizes the picture target for the window; a window larger than the buffer
// is refused.
int32_t sizePicture(MonoPicsrc* m) {
    if (!windowFits(m)) {
        host->logPrintf(u"\003monopicsrc : a window of %u x %u pixels does not fit %u bytes", m->w, m->h, m->size);
        return NKRESULT_BADARG;
    }
    const int32_t refused = m->picture->setSize(m->picture, m->w, m->h, NKPIC_16BIT);
    if (refused) return refused;
    m->pictureW = m->w;
    m->pictureH = m->h;
    return NKRESULT_OK;
}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    auto* m = reinterpret_cast<MonoPicsrc*>(instance);
    switch (code) {
    case NKCTRL_BUILDCOMPLETE:
        return NKRESULT_OK;
    case NKCTRL_RESET:
        m->vsyncPin->handler(m->vsyncPin, 1);
        if (m->clock) {
            m->inPulse = 0;
            reschedule(m->clock, &m->frameEvent, m->frameTicks);
        }
        return NKRESULT_OK;
    case NKCTRL_UPDATE:
        drawFrame(m);
        return NKRESULT_OK;
    case NKCTRL_SETVALUE | 0:
    case NKCTRL_SETVALUE | 1:
    case NKCTRL_SETVALUE | 2:
    case NKCTRL_SETVALUE | 3:
    case NKCTRL_SETVALUE | 4: {
        if (arg > 0xFFFFFFFFu) return NKRESULT_BADARG;
        const uint32_t value = static_cast<uint32_t>(arg);
        uint32_t* fields[5] = {&m->line, &m->x, &m->y, &m->w, &m->h};
        *fields[NKCTRL_SUB(code)] = value;
        // A window changed after the picture target was sized sizes it again.
        if (NKCTRL_SUB(code) >= 3 && m->pictureW != 0 && windowFits(m)) sizePicture(m);
        return NKRESULT_OK;
    }
    case NKCTRL_GETDATA: {
        auto* program = static_cast<NKMOD_PROGRAM*>(inout);
        if (!program) return NKRESULT_BADARG;
        program->flags = 0;
        program->version = 1;
        program->path = nullptr;
        program->name = nullptr;
        program->extension = nullptr;
        program->data = m->data;
        program->size = m->size;
        program->debugInfo = nullptr;
        return NKRESULT_OK;
    }
    case NKCTRL_SETCLOCKGEN: {
        auto* clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        if (!clock) return NKRESULT_BADARG;
        cancelEvent(&m->frameEvent);
        m->clock = clock;
        m->clockHz = clock->frequency;
        // Times from the clock's frequency, never 0: an answer of 0 would
        // end the event for good.
        m->pulseTicks = m->clockHz / 500 != 0 ? m->clockHz / 500 : 1;
        const uint32_t rest = m->clockHz / 60 - m->clockHz / 500;
        m->frameTicks = rest != 0 ? rest : 1;
        m->inPulse = 0;
        clock->schedule(clock, &m->frameEvent, 1);
        return NKRESULT_OK;
    }
    case NKCTRL_SETPIN | kMonoPinVsync:
        if (!inout) return NKRESULT_BADARG;
        m->vsyncPin = static_cast<NKMOD_PININPUT*>(inout);
        return NKRESULT_OK;
    case NKCTRL_GETADDRESSBUS:
        if (!inout) return NKRESULT_BADARG;
        *static_cast<NKMOD_ADDRESSBUS**>(inout) = &m->bus;
        return NKRESULT_OK;
    case NKCTRL_SETPICSRC: {
        auto* picture = static_cast<NKMOD_PICSRC*>(inout);
        if (!picture) return NKRESULT_BADARG;
        m->picture = picture;
        m->pictureW = m->pictureH = 0;
        return sizePicture(m);
    }
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

void release(NKMOD_INSTANCE* instance) { host->memFree(instance); }

}  // namespace

bool monoRender(MonoPicsrc* m) {
    if (!windowFits(m)) return false;
    // The window may reach past the memory (a row length or offset from a
    // description): bytes beyond it show as dark pixels.
    const uint64_t start = static_cast<uint64_t>(m->y) * m->line + m->x / 8;
    const uint32_t bytesPerRow = (m->w + 7) / 8;
    uint16_t* out = m->pixels;
    for (uint32_t row = 0; row < m->h; ++row) {
        const uint64_t rowStart = start + static_cast<uint64_t>(row) * m->line;
        for (uint32_t column = 0; column < bytesPerRow; ++column) {
            const uint64_t at = rowStart + column;
            const uint32_t bits = at < m->size ? m->data[at] : 0;
            const uint32_t count = column + 1 < bytesPerRow ? 8 : m->w - column * 8;
            for (uint32_t bit = 0; bit < count; ++bit) *out++ = (bits & (1u << bit)) ? kLit : kDark;
        }
    }
    return true;
}

NKMOD_INSTANCE* monopicsrcCreate(NKMOD_MACHINE*, const void* data, uint32_t size, uint32_t config, uint32_t) {
    // A size of 0 would leave a mask of all ones over no memory at all.
    if (size == 0) {
        host->logPrintf(u"\003monopicsrc : a memory of size 0 is refused");
        return nullptr;
    }
    const uint64_t pixelBytes = static_cast<uint64_t>(size) * 8 * sizeof(uint16_t);
    const uint64_t total = sizeof(MonoPicsrc) + pixelBytes + (data ? 0 : size);
    if (total > 0x7FFFFFFFu) {
        host->logPrintf(u"\003monopicsrc : size %u is too large", size);
        return nullptr;
    }
    auto* m = static_cast<MonoPicsrc*>(host->memAllocZero(static_cast<uint32_t>(total)));
    if (!m) return nullptr;
    m->instance.release = release;
    m->instance.control = control;
    m->vsyncPin = host->nullPin();
    m->picture = host->nullPicsrc();
    m->frameEvent.callback = frameStep;
    m->size = size;
    m->mask = size - 1;
    m->pixels = reinterpret_cast<uint16_t*>(m + 1);
    // External memory belongs to the instance that handed it out, which must
    // outlive this one; the kind only works on it in place.
    m->data = data ? static_cast<uint8_t*>(const_cast<void*>(data))
                   : reinterpret_cast<uint8_t*>(m + 1) + pixelBytes;
    const uint32_t width = config & (NKMEM_READ8 | NKMEM_READ16 | NKMEM_READ32);
    m->bus.read = width == NKMEM_READ16 ? read16 : (width == NKMEM_READ32 ? read32 : read8);
    m->bus.write8 = (config & NKMEM_WRITE8) ? write8 : host->busWrite8Default;
    m->bus.write16 = (config & NKMEM_WRITE16) ? write16 : host->busWrite16Default;
    m->bus.write32 = (config & NKMEM_WRITE32) ? write32 : host->busWrite32Default;
    return &m->instance;
}

void monopicsrcInit(NKMOD_INFO* record) {
    initKindRecord(record, u"monopicsrc", NKMOD_CATEGORY_MEMORY, kPorts, sizeof kPorts / sizeof kPorts[0]);
    record->create.memory = monopicsrcCreate;
}

}  // namespace picsrc
