// The "neogeopocket" kind: module-info record, creation, the BIOS slots and
// the mode they choose, the I/O block, the sound CPU's link, the setup kept
// across runs and the records.
//
// Menu commands and file loads reach the machine on the UI thread while the
// front end holds the machine paused; nothing here assumes the machine
// thread for them.
#include "neogeopocket.h"

#include <string.h>

#include "messages.h"
#include "nkmodutil.h"
#include "platformcommon.h"

namespace platform {
namespace {

constexpr uint32_t kVersion = 10; // 0.10

// Menu items: 1 the colour BIOS, 2 the monochrome BIOS, 3 the border.
constexpr uint32_t kItemColor = 1;
constexpr uint32_t kItemMono = 2;
constexpr uint32_t kItemBorder = 3;

// The BIOS keeps its setup (language, colours, alarm) in RAM from 0x2F80;
// 0x2F83 clear means the setup screen has been through.
constexpr uint32_t kSetupFlag = 0x2F83;
constexpr uint32_t kSetupBytes[] = {0x2F87, 0x2F94};
constexpr uint32_t kPowerSteps = 6000000;
constexpr uint32_t kWatchSteps = 2000000;

const NKMOD_PORT kPorts[] = {
    {u"ngcbios", NKPORT_CONTROL, 0, NKCTRL_SETSTRING | 0, 0},
    {u"ngpbios", NKPORT_CONTROL, 0, NKCTRL_SETSTRING | 1, 0},
    {u"state", NKPORT_CONTROL, 0, NKCTRL_STATESAVE | 0, 0},
    {u"image", NKPORT_CONTROL, 0, NKCTRL_STATESAVE | 1, 0},
    {u"menu", NKPORT_MENU, NKPORT_PROPSET | 0, 0, 0},
    {u"rtc.regs", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A32 | NKPORT_W16, 0, 0},
    {u"tlcs-900h.fc", NKPORT_PROPERTY, NKPORT_PROPSET | NKPROP_UNSIGNED, 0, 0},
    {u"tlcs-900h.prescaler", NKPORT_PROPERTY, NKPORT_PROPSET | NKPROP_UNSIGNED, 1, 0},
    {u"tlcs-900h./NMI", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, NGP_PIN_NMI, 0},
    {u"tlcs-900h./INT5", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, NGP_PIN_INT5, 0},
    {u"tlcs-900h.TO3", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, NGP_PIN_TO3, 0},
    {u"tlcs-900h.rom", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A32, NGP_BUS_ROM, 0},
    {u"tlcs-900h.ram", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A32 | NKPORT_W16, 1, 0},
    {u"tlcs-900h.io", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A32 | NKPORT_W16, NGP_BUS_IO, 0},
    {u"z80./RESET", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, NGP_PIN_Z80RESET, 0},
    {u"z80./NMI", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, NGP_PIN_Z80NMI, 0},
    {u"z80./INT", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, NGP_PIN_Z80INT, 0},
    {u"z80.memory", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, NGP_BUS_Z80MEM, 0},
    {u"z80.io", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, NGP_BUS_Z80IO, 0},
    {u"image./HSYNC", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, NGP_PIN_HSYNC, 0},
    {u"image./VSYNC", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, NGP_PIN_VSYNC, 0},
    {u"image.addressbus", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A32 | NKPORT_W8 | NKPORT_W16 | NKPORT_W32,
     NGP_BUS_IMAGE, 0},
    {u"picsrc", NKPORT_PICSRC, NKPORT_SET, 0, 0},
    {u"window", NKPORT_WINDOW, NKPORT_SET, 0, 0},
    {u"view.window", NKPORT_WINDOW, NKPORT_SET, 1, 0},
    {u"view.picsrc", NKPORT_PICSRC, NKPORT_SET, 1, 0},
    // The machine's own registers: nothing outside has to provide them.
    {u"sound.regs", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A32 | NKPORT_W8, NGP_BUS_SOUND, 0},
    {u"wavesrc", NKPORT_WAVESRC, NKPORT_GET, 0, 0},
    {u"flashrom.download", NKPORT_CONTROL, 0, NKCTRL_DOWNLOAD | 0, 0},
    {u"flashrom.CS0", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, NGP_BUS_FLASH0, 0},
    {u"flashrom.CS1", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, NGP_BUS_FLASH1, 0},
    {u"input", NKPORT_INPUT, NKPORT_SET, 0, 0},
};

const NKMOD_LANGTABLE* strings(const NgpMachine* m) { return m->owner ? m->owner->langTable : nullptr; }

template <typename Member>
NgpMachine* machineOf(Member* member, size_t offset) {
    return blockOf<NgpMachine>(member, offset);
}

#define NGP_OF(pointer, field) machineOf(pointer, offsetof(NgpMachine, field))

void drive(NKMOD_PIN* pin, int32_t level) {
    pin->level = level;
    NKMOD_DRIVE(pin, level);
}

void setProperty(NKMOD_PROPERTY* property, uint32_t value) {
    NKMOD_PROPVALUE v{};
    v.type = NKPROP_UNSIGNED;
    v.u32 = value;
    property->set(property, &v);
}

uint32_t rtcRead(NgpMachine* m, uint32_t reg) { return m->rtc.bus->read(m->rtc.bus, reg) & 0xFF; }
void rtcWrite(NgpMachine* m, uint32_t reg, uint32_t value) { m->rtc.bus->write8(m->rtc.bus, reg, value & 0xFF); }
void soundWrite(NgpMachine* m, uint32_t reg, uint32_t value) {
    neogeoPocketSoundWrite(&m->sound, reg, static_cast<uint8_t>(value));
}

uint8_t toBcd(const NgpMachine* m, uint32_t number) { return number < 100 ? m->numberToBcd[number] : 0; }

// ---------------------------------------------------------------------------
// The BIOS
// ---------------------------------------------------------------------------

uint32_t romRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    const NgpMachine* m = NGP_OF(bus, romBus);
    const uint32_t a = address & 0xFFFF;
    return m->rom[a] | uint32_t{m->rom[(a + 1) & 0xFFFF]} << 8;
}

void ignoreWrite(NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {}

void romMap(NKMOD_BUSDIRECT* direct, uint32_t address, NKMOD_BUSPAGE* out) {
    const NgpMachine* m = NGP_OF(direct, romDirect);
    const uint32_t a = address & 0xFFFF;
    *out = NKMOD_BUSPAGE{m->rom + a, nullptr, kNgpBiosBytes - a};
}

// DI, HALT, a jump back: every vector of the stub leads there.
void buildStub(uint8_t* stub) {
    static const uint8_t kHalt[] = {0x06, 0x07, 0x05, 0x68, 0xFB};
    memcpy(stub, kHalt, sizeof kHalt);
    for (uint32_t v = 0xFF00; v < 0x10000; v += 4) {
        stub[v] = 0x00;
        stub[v + 1] = 0x00;
        stub[v + 2] = 0xFF;
        stub[v + 3] = 0x00;
    }
}

void loadBios(NgpMachine* m, uint32_t slot, const char16_t* path) {
    const uint8_t bit = static_cast<uint8_t>(1u << slot);
    m->biosChanged |= bit;
    if (path && path[0] &&
        host->readFileInto(path, m->bios[slot], static_cast<int32_t>(kNgpBiosBytes)) == 0) {
        m->biosLoaded |= bit;
        return;
    }
    m->biosLoaded &= static_cast<uint8_t>(~bit);
    memset(m->bios[slot], 0, kNgpBiosBytes);
    if (path && path[0]) host->logMessage(strings(m), kMsgNotRead, path);
}

void checkModes(NgpMachine* m) {
    m->menu->setChecked(m->menu, kItemColor, m->systemMode == NGP_MODE_COLOR);
    m->menu->setChecked(m->menu, kItemMono, m->systemMode == NGP_MODE_MONO);
}

// The hand-held the mode names: its BIOS in the ROM area and, for the
// monochrome BIOS, the monochrome hand-held's video chip.
void mapMode(NgpMachine* m) {
    switch (m->systemMode) {
    case NGP_MODE_COLOR: m->rom = m->bios[0]; break;
    case NGP_MODE_MONO: m->rom = m->bios[1]; break;
    default: m->rom = m->noBios; break;
    }
    ++*m->changes;
    neogeoPocketVideoSetHandheld(&m->video, m->systemMode == NGP_MODE_MONO);
}

// A build or a file change: the menu follows the slots, the mode follows
// the slots that changed. True when the machine must start again.
bool chooseMode(NgpMachine* m) {
    m->menu->setEnabled(m->menu, kItemColor, (m->biosLoaded & 1) != 0);
    m->menu->setEnabled(m->menu, kItemMono, (m->biosLoaded & 2) != 0);
    bool reset = false;
    m->systemMode = ngpChooseMode(m->systemMode, m->biosLoaded, m->biosChanged, &reset);
    m->biosChanged = 0;
    checkModes(m);
    if (m->systemMode == NGP_MODE_NONE) host->logMessage(strings(m), kMsgNgpNoBios);
    return reset;
}

// ---------------------------------------------------------------------------
// The I/O block
// ---------------------------------------------------------------------------

uint8_t ioByte(NgpMachine* m, uint32_t offset) {
    switch (offset) {
    case 0x00: case 0x01: case 0x10:
    case 0x20: case 0x21: case 0x22: case 0x23:
    case 0x34: case 0x35: case 0x36: case 0x37: case 0x38: case 0x39: case 0x3A: case 0x3B:
    case 0x3E: case 0x3F: case 0x40: case 0x41:
        return 0;
    case 0x11: {
        // Two digits show 1991-2090.
        uint32_t year = rtcRead(m, 1) + 1970;
        if (year <= 1990) year += 100;
        if (year > 2090) year -= 100;
        return m->numberToBcd[year % 100];
    }
    case 0x12: case 0x13: case 0x14: case 0x15: case 0x16:
        return toBcd(m, rtcRead(m, offset - 0x10));
    case 0x17:
        return static_cast<uint8_t>(rtcRead(m, 7));
    case 0x30:
        return static_cast<uint8_t>(m->input->bits[0] & 0x7F);
    case 0x31:
        return 0x06;
    default:
        return offset < kNgpIoBytes ? m->ioRegs[offset] : 0;
    }
}

uint32_t ioRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    NgpMachine* m = NGP_OF(bus, ioBus);
    return ioByte(m, address) | uint32_t{ioByte(m, address + 1)} << 8;
}

void ioWrite8(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    NgpMachine* m = NGP_OF(bus, ioBus);
    const uint8_t v = static_cast<uint8_t>(value);
    switch (address) {
    case 0x00:
        if (v <= 4) {
            setProperty(m->fcProperty, v);
            setProperty(m->prescalerProperty, 4);
        }
        return;
    case 0x10: case 0x30: case 0x31: case 0x3D: case 0x3E: case 0x40:
        return;
    case 0x11: {
        uint32_t year = m->bcdToNumber[v] + 1900u;
        if (year < 1991) year += 100;
        rtcWrite(m, 1, (year - 1970) & 0xFF);
        return;
    }
    case 0x12: case 0x13: case 0x14: case 0x15: case 0x16:
        rtcWrite(m, address - 0x10, m->bcdToNumber[v]);
        return;
    case 0x20: soundWrite(m, kNgpSoundRight, v); return;
    case 0x21: soundWrite(m, kNgpSoundLeft, v); return;
    case 0x22: soundWrite(m, kNgpSoundRightDac, v); return;
    case 0x23: soundWrite(m, kNgpSoundLeftDac, v); return;
    case 0x38:
        if (v == 0x55) soundWrite(m, kNgpSoundEnable, 1);
        if (v == 0xAA) soundWrite(m, kNgpSoundEnable, 0);
        return;
    case 0x39:
        if (v == 0x55) drive(&m->z80Reset, 1);
        if (v == 0xAA) drive(&m->z80Reset, 0);
        return;
    case 0x3A:
        drive(&m->z80Nmi, 0);
        drive(&m->z80Nmi, 1);
        return;
    default:
        if (address < kNgpIoBytes) m->ioRegs[address] = v;
        return;
    }
}

void ioWrite16(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    ioWrite8(bus, address, value & 0xFF);
    ioWrite8(bus, address + 1, (value >> 8) & 0xFF);
}

// ---------------------------------------------------------------------------
// The sound CPU's side
// ---------------------------------------------------------------------------

constexpr uint32_t kMailbox = 0x3C;

uint32_t z80MemRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    NgpMachine* m = NGP_OF(bus, z80MemBus);
    return address == 0x4000 ? m->ioRegs[kMailbox] : 0;
}

void z80MemWrite8(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    NgpMachine* m = NGP_OF(bus, z80MemBus);
    switch (address) {
    case 0x0000: soundWrite(m, kNgpSoundRight, value); break;
    case 0x0001: soundWrite(m, kNgpSoundLeft, value); break;
    case 0x4000: m->ioRegs[kMailbox] = static_cast<uint8_t>(value); break;
    case 0x8000: drive(&m->tlcsInt5, 0); break;
    default: break;
    }
}

uint32_t z80IoRead(NKMOD_ADDRESSBUS*, uint32_t) { return 0; }

// Any output acknowledges the interrupt.
void z80IoWrite8(NKMOD_ADDRESSBUS* bus, uint32_t, uint32_t) { drive(&NGP_OF(bus, z80IoBus)->z80Int, 1); }

void to3Rise(NKMOD_PIN* pin, int32_t) { drive(&NGP_OF(pin, to3)->z80Int, 0); }

// ---------------------------------------------------------------------------
// The setup kept across runs
// ---------------------------------------------------------------------------

uint32_t ramWord(NgpMachine* m, uint32_t offset) { return m->ram.bus->read(m->ram.bus, offset) & 0xFFFF; }

void captureSetup(NgpMachine* m, uint8_t* out) {
    for (uint32_t a = 0; a < kNgpSetupRamBytes; a += 2) {
        const uint32_t w = ramWord(m, a);
        out[a] = static_cast<uint8_t>(w);
        out[a + 1] = static_cast<uint8_t>(w >> 8);
    }
}

void replaySetup(NgpMachine* m) {
    m->ram.bus->write8(m->ram.bus, kSetupFlag, 0);
    for (uint32_t a : kSetupBytes) m->ram.bus->write8(m->ram.bus, a, m->setupImage[a]);
    for (uint32_t k = 0; k < 8; ++k) rtcWrite(m, 8 + k, m->setupImage[kNgpSetupRamBytes + k]);
}

uint32_t watchStep(NKMOD_EVENT* event) {
    NgpMachine* m = NGP_OF(event, powerEvent);
    if ((ramWord(m, kSetupFlag - 1) >> 8) == 0) {
        m->setupDone = 1;
        return 0;
    }
    return kWatchSteps;
}

uint32_t replayStep(NKMOD_EVENT* event) {
    replaySetup(NGP_OF(event, powerEvent));
    return 0;
}

// 10 ms after power-on the power button's NMI reaches the BIOS.
uint32_t powerStep(NKMOD_EVENT* event) {
    NgpMachine* m = NGP_OF(event, powerEvent);
    drive(&m->tlcsNmi, 0);
    event->callback = m->setupDone ? replayStep : watchStep;
    return kPowerSteps;
}

void schedulePower(NgpMachine* m) {
    if (!m->clock) return;
    m->clock->cancel(m->clock, &m->powerEvent);
    if (m->systemMode == NGP_MODE_NONE) return;
    m->powerEvent.callback = powerStep;
    const uint32_t delay = m->clock->frequency / 100;
    m->clock->schedule(m->clock, &m->powerEvent, delay ? delay : 1);
}

// The screen shows the frame alone, or with the border when it is on.
void sizeScreenWindow(NgpVideo* v) {
    v->window->setSize(v->window, v->border ? kNgpBorderedWidth : kNgpWidth,
                       v->border ? kNgpBorderedHeight : kNgpHeight);
}

void viewScreen(NgpVideo* v) {
    const uint32_t w = v->border ? kNgpBorderedWidth : kNgpWidth;
    const uint32_t h = v->border ? kNgpBorderedHeight : kNgpHeight;
    v->picsrc->setView(v->picsrc, w, h, 0, 0, w, h, 0);
}

void applyBorder(NgpMachine* m) {
    if (m->video.clock) {
        neogeoPocketSetBorder(&m->video, m->border);
    } else {
        m->video.border = m->border;
        sizeScreenWindow(&m->video);
        viewScreen(&m->video);
    }
}

void resetVideo(NgpMachine* m) {
    if (m->video.clock) neogeoPocketVideoReset(&m->video);
}

void reset(NgpMachine* m) {
    resetVideo(m);
    neogeoPocketSoundReset(&m->sound);
    ngpFlashReset(m->flash);
    schedulePower(m);
    captureSetup(m, m->setupImage);
    mapMode(m);
}

int32_t backupSetup(NgpMachine* m, uint64_t capacity, void* buffer) {
    if (buffer) {
        if (capacity < kNgpStateBytes) return NKRESULT_BADARG;
        auto* out = static_cast<uint8_t*>(buffer);
        captureSetup(m, out);
        for (uint32_t k = 0; k < 8; ++k) out[kNgpSetupRamBytes + k] = static_cast<uint8_t>(rtcRead(m, 8 + k));
        out[0x3008] = m->setupDone;
        out[0x3009] = m->systemMode;
        out[0x300A] = m->border;
    }
    return static_cast<int32_t>(kNgpStateBytes);
}

int32_t restoreSetup(NgpMachine* m, uint64_t length, const void* data) {
    const auto* in = static_cast<const uint8_t*>(data);
    if (!in || length != kNgpStateBytes) return NKRESULT_BADARG;
    memcpy(m->setupImage, in, kNgpSetupImageBytes);
    replaySetup(m);
    m->setupDone = in[0x3008];
    const bool color = m->biosLoaded & 1, mono = m->biosLoaded & 2;
    uint8_t mode = in[0x3009];
    if (mode != NGP_MODE_COLOR && mode != NGP_MODE_MONO) mode = NGP_MODE_COLOR;
    if (mode == NGP_MODE_COLOR && !color) mode = NGP_MODE_MONO;
    if (mode == NGP_MODE_MONO && !mono) mode = color ? NGP_MODE_COLOR : NGP_MODE_NONE;
    m->systemMode = mode;
    checkModes(m);
    const uint8_t* mapped = m->rom;
    mapMode(m);
    m->border = in[0x300A] != 0;
    m->menu->setChecked(m->menu, kItemBorder, m->border);
    applyBorder(m);
    resetVideo(m);
    // The CPU took its reset vector from the BIOS mapped before: the
    // hand-held starts again with the one restored.
    if (m->rom != mapped && m->owner) host->resetMachine(m->owner, 1);
    return NKRESULT_OK;
}

int32_t selectMenu(NgpMachine* m, uint64_t item) {
    if (item == kItemColor || item == kItemMono) {
        m->systemMode = static_cast<uint8_t>(item);
        checkModes(m);
        if (m->owner) host->resetMachine(m->owner, 1);
    } else if (item == kItemBorder) {
        m->border = !m->border;
        m->menu->setChecked(m->menu, kItemBorder, m->border);
        applyBorder(m);
    }
    return NKRESULT_OK;
}

int32_t download(NgpMachine* m, const NKMOD_PROGRAM* program) {
    if (!program || (program->size != 0 && !program->data)) return NKRESULT_BADARG;
    ngpFlashLoad(m->flash, program->data, program->size);
    return NKRESULT_OK;
}

template <typename T>
int32_t keep(T** field, void* inout) {
    if (!inout) return NKRESULT_BADARG;
    *field = static_cast<T*>(inout);
    return NKRESULT_OK;
}

int32_t linkPin(NKMOD_PIN* pin, void* inout) {
    if (!inout) return NKRESULT_BADARG;
    pin->output = static_cast<NKMOD_PININPUT*>(inout);
    NKMOD_DRIVE(pin, pin->level);
    return NKRESULT_OK;
}

NKMOD_PIN* outputPin(NgpMachine* m, uint32_t sub) {
    switch (sub) {
    case NGP_PIN_NMI: return &m->tlcsNmi;
    case NGP_PIN_INT5: return &m->tlcsInt5;
    case NGP_PIN_Z80RESET: return &m->z80Reset;
    case NGP_PIN_Z80NMI: return &m->z80Nmi;
    case NGP_PIN_Z80INT: return &m->z80Int;
    default: return nullptr;
    }
}

NKMOD_ADDRESSBUS* ownBus(NgpMachine* m, uint32_t sub) {
    switch (sub) {
    case NGP_BUS_ROM: return &m->romBus;
    case NGP_BUS_IO: return &m->ioBus;
    case NGP_BUS_Z80MEM: return &m->z80MemBus;
    case NGP_BUS_Z80IO: return &m->z80IoBus;
    case NGP_BUS_IMAGE: return &m->video.bus;
    case NGP_BUS_SOUND: return &m->sound.regs;
    case NGP_BUS_FLASH0: return &m->flash[0].bus;
    case NGP_BUS_FLASH1: return &m->flash[1].bus;
    default: return nullptr;
    }
}

int32_t setWindow(NgpMachine* m, uint32_t sub, NKMOD_WINDOW* window) {
    if (sub > 1) return NKRESULT_UNSUPPORTED;
    if (!window) return NKRESULT_BADARG;
    NgpVideo* v = &m->video;
    if (sub == 0) {
        v->window = window;
        sizeScreenWindow(v);
    } else {
        v->viewWindow = window;
        window->setSize(window, kNgpViewerWidth, kNgpViewerHeight);
        window->setEventTable(window, &v->viewerEvents);
    }
    return NKRESULT_OK;
}

int32_t setPicture(NgpMachine* m, uint32_t sub, NKMOD_PICSRC* picture) {
    if (sub > 1) return NKRESULT_UNSUPPORTED;
    if (!picture) return NKRESULT_BADARG;
    NgpVideo* v = &m->video;
    if (sub == 0) {
        // Sized for the bordered picture once, so the border can come and
        // go by changing the view only.
        const int32_t refused = picture->setSize(picture, kNgpBorderedWidth, kNgpBorderedHeight, NKPIC_16BIT);
        if (refused) return refused;
        v->picsrc = picture;
        viewScreen(v);
    } else {
        const int32_t refused = picture->setSize(picture, kNgpViewerWidth, kNgpViewerHeight, NKPIC_16BIT);
        if (refused) return refused;
        v->viewPicsrc = picture;
        picture->setView(picture, kNgpViewerWidth, kNgpViewerHeight, 0, 0, kNgpViewerWidth, kNgpViewerHeight, 0);
    }
    return NKRESULT_OK;
}

// A stopped machine's pictures drawn again: the beam's cross on the
// bordered frame, and the viewer while its window is open.
void update(NgpMachine* m) {
    NgpVideo* v = &m->video;
    if (v->border && v->clock) {
        neogeoPocketComposeBorder(v, true);
        v->picsrc->draw(v->picsrc, 0, 0, kNgpBorderedWidth, kNgpBorderedHeight, kNgpBorderedWidth * 2, v->bordered);
    }
    if (v->viewWindow->shown) neogeoPocketRenderViewer(v);
}

int32_t ngpControl(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    NgpMachine* m = ngpFromInstance(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (NKCTRL_CODE(code) << 16) {
    case NKCTRL_BUILDCOMPLETE:
        chooseMode(m);
        mapMode(m);
        return NKRESULT_OK;
    case NKCTRL_FILESCHANGED:
        if (chooseMode(m) && m->owner) host->resetMachine(m->owner, 1);
        return NKRESULT_OK;
    case NKCTRL_RESETIO:
        setProperty(m->fcProperty, 0);
        setProperty(m->prescalerProperty, 4);
        drive(&m->tlcsNmi, 1);
        drive(&m->tlcsInt5, 1);
        drive(&m->z80Reset, 0);
        drive(&m->z80Nmi, 1);
        drive(&m->z80Int, 1);
        return NKRESULT_OK;
    case NKCTRL_RESET:
        reset(m);
        return NKRESULT_OK;
    case NKCTRL_SETSTRING:
        if (sub > 1) break;
        loadBios(m, sub, static_cast<const char16_t*>(inout));
        return NKRESULT_OK;
    case NKCTRL_DOWNLOAD:
        if (sub != 0) break;
        return download(m, static_cast<const NKMOD_PROGRAM*>(inout));
    case NKCTRL_BACKUPSTATE:
        if (sub == 0) return backupSetup(m, arg, inout);
        if (sub == 1) return ngpFlashSave(m->flash, arg, inout);
        break;
    case NKCTRL_RESTORESTATE:
        if (sub == 0) return restoreSetup(m, arg, inout);
        if (sub == 1) return ngpFlashRestore(m->flash, arg, inout);
        break;
    case NKCTRL_SETPROPERTY:
        if (sub == 0) return keep(&m->fcProperty, inout);
        if (sub == 1) return keep(&m->prescalerProperty, inout);
        break;
    case NKCTRL_SETMENU:
        if (sub != 0) break;
        return keep(&m->menu, inout);
    case NKCTRL_SELECTMENU:
        return selectMenu(m, arg);
    case NKCTRL_SETCLOCKGEN:
        if (!inout) return NKRESULT_BADARG;
        if (m->clock) {
            m->clock->cancel(m->clock, &m->powerEvent);
            m->clock->cancel(m->clock, &m->video.lineEvent);
        }
        m->clock = m->video.clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        return NKRESULT_OK;
    case NKCTRL_GETPIN:
        if (sub != NGP_PIN_TO3) break;
        return nkmod::handOut(inout, &m->to3.input);
    case NKCTRL_SETPIN:
        if (NKMOD_PIN* pin = outputPin(m, sub)) return linkPin(pin, inout);
        if (sub == NGP_PIN_HSYNC) return keep(&m->video.hsync, inout);
        if (sub == NGP_PIN_VSYNC) return keep(&m->video.vsync, inout);
        break;
    case NKCTRL_GETADDRESSBUS:
        if (NKMOD_ADDRESSBUS* bus = ownBus(m, sub)) return nkmod::handOut(inout, bus);
        break;
    case NKCTRL_GETBUSDIRECT:
        if (sub == NGP_BUS_ROM) return nkmod::handOut(inout, &m->romDirect);
        if (sub == NGP_BUS_FLASH0 || sub == NGP_BUS_FLASH1) {
            return nkmod::handOut(inout, &m->flash[sub - NGP_BUS_FLASH0].direct);
        }
        break;
    case NKCTRL_SETADDRESSBUS:
        if (!inout && sub <= 1) return NKRESULT_BADARG;
        if (sub == 0) m->rtc.bus = static_cast<NKMOD_ADDRESSBUS*>(inout);
        if (sub == 1) m->ram.bus = static_cast<NKMOD_ADDRESSBUS*>(inout);
        if (sub <= 1) return NKRESULT_OK;
        break;
    case NKCTRL_SETWINDOW:
        return setWindow(m, sub, static_cast<NKMOD_WINDOW*>(inout));
    case NKCTRL_SETPICSRC:
        return setPicture(m, sub, static_cast<NKMOD_PICSRC*>(inout));
    case NKCTRL_UPDATE:
        update(m);
        return NKRESULT_OK;
    case NKCTRL_SETSOUNDFORMAT:
        neogeoPocketSoundSetRate(&m->sound, arg > UINT32_MAX ? 0 : static_cast<uint32_t>(arg));
        return NKRESULT_OK;
    case NKCTRL_GETWAVESRC:
        if (sub != 0) break;
        return nkmod::handOut(inout, &m->sound.wave);
    case NKCTRL_SETINPUT:
        return keep(&m->input, inout);
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

void ngpRelease(NKMOD_INSTANCE* instance) {
    if (!instance) return;
    NgpMachine* m = ngpFromInstance(instance);
    if (m->clock) {
        m->clock->cancel(m->clock, &m->powerEvent);
        m->clock->cancel(m->clock, &m->video.lineEvent);
    }
    releaseInstanceBlock(instance);
}

void installBus(NKMOD_ADDRESSBUS* bus, NKMOD_BUSREADFN read, NKMOD_BUSWRITEFN write8, NKMOD_BUSWRITEFN write16) {
    bus->read = read;
    bus->write8 = write8;
    bus->write16 = write16;
    bus->write32 = ignoreWrite;
}

}  // namespace

uint8_t ngpChooseMode(uint8_t current, uint8_t loaded, uint8_t changed, bool* reset) {
    const uint8_t first = current == NGP_MODE_MONO ? 1 : 0; // the slot the current mode prefers
    const uint8_t other = 1 - first;
    if (loaded & (1u << first)) {
        *reset = (changed & (1u << first)) != 0;
        return static_cast<uint8_t>(first + 1);
    }
    *reset = true;
    if (loaded & (1u << other)) return static_cast<uint8_t>(other + 1);
    return NGP_MODE_NONE;
}

void neogeoPocketInit(NKMOD_INFO* record) {
    record->name = u"neogeopocket";
    record->version = kVersion;
    record->category = NKMOD_CATEGORY_PLAIN;
    record->portCount = sizeof kPorts / sizeof kPorts[0];
    record->ports = kPorts;
    record->create.plain = neogeoPocketCreate;
}

NKMOD_INSTANCE* neogeoPocketCreate(NKMOD_MACHINE* owner, uint32_t) {
    auto* m = static_cast<NgpMachine*>(host->memAllocZero(sizeof(NgpMachine)));
    if (!m) return nullptr;
    m->owner = owner;
    m->instance.release = ngpRelease;
    m->instance.control = ngpControl;
    m->fcProperty = m->prescalerProperty = host->nullProperty();
    m->menu = host->nullMenu();
    m->powerEvent.priority = 0;
    m->powerEvent.callback = powerStep;
    host->pinInit(&m->tlcsNmi, NKPIN_ALWAYS, nullptr, 1);
    host->pinInit(&m->tlcsInt5, NKPIN_ALWAYS, nullptr, 0);
    host->pinInit(&m->to3, NKPIN_RISE, to3Rise, 0);
    host->pinInit(&m->z80Reset, NKPIN_ALWAYS, nullptr, 0);
    // Released from the start: the sound CPU takes its NMI on a falling
    // edge, so a line held low would swallow the first pulse of 0x3A.
    host->pinInit(&m->z80Nmi, NKPIN_ALWAYS, nullptr, 1);
    host->pinInit(&m->z80Int, NKPIN_ALWAYS, nullptr, 0);
    host->busSlotInit(&m->rtc);
    host->busSlotInit(&m->ram);
    neogeoPocketVideoInit(&m->video);
    neogeoPocketSoundInit(&m->sound);
    installBus(&m->romBus, romRead, ignoreWrite, ignoreWrite);
    installBus(&m->ioBus, ioRead, ioWrite8, ioWrite16);
    installBus(&m->z80MemBus, z80MemRead, z80MemWrite8, ignoreWrite);
    installBus(&m->z80IoBus, z80IoRead, z80IoWrite8, ignoreWrite);
    m->input = host->nullInput();
    m->changes = host->busDirectChanges ? host->busDirectChanges() : nullptr;
    if (!m->changes) m->changes = &m->ownChanges;
    m->romDirect = NKMOD_BUSDIRECT{romMap, m->changes};
    ngpFlashInit(&m->flash[0], m->changes);
    ngpFlashInit(&m->flash[1], m->changes);
    buildStub(m->noBios);
    m->rom = m->noBios;
    for (uint32_t n = 0; n < 100; ++n) {
        m->numberToBcd[n] = static_cast<uint8_t>((n / 10) << 4 | (n % 10));
        m->bcdToNumber[m->numberToBcd[n]] = static_cast<uint8_t>(n);
    }
    return &m->instance;
}

}  // namespace platform
