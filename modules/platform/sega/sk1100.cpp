// The "sk-1100" kind: the key matrix, the cassette bits and /JOYSEL.
#include "sk1100.h"

#include "nkmodutil.h"
#include "platformcommon.h"

namespace platform {

// Rows 0-6: 1-7 Q-U A-J Z-M, ENG DIER'S, SPACE, HOME CLR, INS DEL, then
// , . / PI DOWN LEFT RIGHT, K L ; : ] CR UP, I O P @ [; row 7: the pads.
const uint8_t kSkPortA[8][8] = {
    {28, 41, 53, 65, 20, 72, 60, 48},
    {29, 42, 54, 66, 21, 73, 61, 49},
    {30, 43, 55, 67, 22, 74, 62, 50},
    {31, 44, 56, 68, 23, 75, 63, 51},
    {32, 45, 57, 69, kSkNoKey, 27, 64, 52},
    {33, 46, 58, 70, kSkNoKey, 24, 16, kSkNoKey},
    {34, 47, 59, 71, kSkNoKey, 25, 26, kSkNoKey},
    {0, 1, 2, 3, 4, 5, 6, 7},
};

// 8 9 0 - ^ YEN FUNC, and BREAK GRAPH CTRL SHIFT in row 6.
const uint8_t kSkPortB[8][4] = {
    {35, kSkNoKey, kSkNoKey, kSkNoKey},
    {36, kSkNoKey, kSkNoKey, kSkNoKey},
    {37, kSkNoKey, kSkNoKey, kSkNoKey},
    {38, kSkNoKey, kSkNoKey, kSkNoKey},
    {39, kSkNoKey, kSkNoKey, kSkNoKey},
    {40, kSkNoKey, kSkNoKey, 13},
    {13, 14, 15, 17},
    {8, 9, 10, 11},
};

namespace {

const NKMOD_PORT kPorts[] = {
    {u"datarecorder", NKPORT_CONTROL, 0, NKCTRL_SETMODULE | 0, 0},
    {u"load", NKPORT_PIN, NKPORT_GET | NKPORT_ANALOG, SK_PIN_LOAD, 0},
    {u"save", NKPORT_PIN, NKPORT_SET | NKPORT_ANALOG, SK_PIN_SAVE, 0},
    {u"/JOYSEL", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, SK_PIN_JOYSEL, 0},
    {u"PA", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A8 | NKPORT_W8, SK_BUS_PA, 0},
    {u"PB", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A8 | NKPORT_W8, SK_BUS_PB, 0},
    {u"PC", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A8 | NKPORT_W8, SK_BUS_PC, 0},
    {u"input", NKPORT_INPUT, NKPORT_SET, 0, 0},
};

KeyboardUnit* fromInstance(NKMOD_INSTANCE* p) { return nkmod::blockOf<KeyboardUnit>(p, offsetof(KeyboardUnit, instance)); }
KeyboardUnit* fromBus(NKMOD_ADDRESSBUS* p, uint32_t index) {
    return reinterpret_cast<KeyboardUnit*>(reinterpret_cast<char*>(p) - offsetof(KeyboardUnit, buses) -
                                           index * sizeof(NKMOD_ADDRESSBUS));
}

bool keyDown(const KeyboardUnit* k, uint8_t bit) {
    return bit != kSkNoKey && ((k->input->bits[bit >> 5] >> (bit & 31)) & 1);
}

uint32_t readPa(NKMOD_ADDRESSBUS* bus, uint32_t) {
    const KeyboardUnit* k = fromBus(bus, SK_BUS_PA);
    const uint8_t* row = kSkPortA[k->pc & 7];
    uint32_t value = 0xFF;
    for (uint32_t i = 0; i < 8; ++i) {
        if (keyDown(k, row[i])) value &= ~(1u << i);
    }
    return value;
}

uint32_t readPb(NKMOD_ADDRESSBUS* bus, uint32_t) {
    const KeyboardUnit* k = fromBus(bus, SK_BUS_PB);
    const uint8_t* row = kSkPortB[k->pc & 7];
    uint32_t value = 0x0F;
    for (uint32_t i = 0; i < 4; ++i) {
        if (keyDown(k, row[i])) value &= ~(1u << i);
    }
    return value | (k->load.level > 0 ? 0x80u : 0u);
}

void driveJoysel(KeyboardUnit* k) { k->joyselLink->handler(k->joyselLink, (k->pc & 7) != 7 ? 1 : 0); }

uint32_t readPc(NKMOD_ADDRESSBUS* bus, uint32_t) {
    KeyboardUnit* k = fromBus(bus, SK_BUS_PC);
    if (nkmod::debugReading(host)) return 7;
    k->pc = 7;
    driveJoysel(k);
    return 7;
}

void writePc(NKMOD_ADDRESSBUS* bus, uint32_t, uint32_t value) {
    KeyboardUnit* k = fromBus(bus, SK_BUS_PC);
    NKMOD_DRIVE(&k->save, (value >> 4) & 1);
    k->pc = static_cast<uint8_t>(value);
    driveJoysel(k);
}

void ignoreWrite(NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    KeyboardUnit* k = fromInstance(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (NKCTRL_CODE(code) << 16) {
    case NKCTRL_BUILDCOMPLETE:
        return NKRESULT_OK;
    case NKCTRL_RESET:
        k->pc = 7;
        driveJoysel(k);
        return NKRESULT_OK;
    case NKCTRL_ENABLE:
        k->recorder->control(k->recorder, code, arg, inout);
        return NKRESULT_OK;
    case NKCTRL_SETMODULE:
        if (sub != 0 || !inout) break;
        k->recorder = static_cast<NKMOD_INSTANCE*>(inout);
        return NKRESULT_OK;
    case NKCTRL_SETMENU:
        if (!inout) return NKRESULT_BADARG;
        k->menu = static_cast<NKMOD_MENU*>(inout);
        return NKRESULT_OK;
    case NKCTRL_SELECTMENU:
        return NKRESULT_OK;
    case NKCTRL_GETPIN:
        if (sub != SK_PIN_LOAD) break;
        return nkmod::handOut(inout, &k->load.input);
    case NKCTRL_SETPIN:
        if (!inout) return NKRESULT_BADARG;
        if (sub == SK_PIN_JOYSEL) {
            k->joyselLink = static_cast<NKMOD_PININPUT*>(inout);
            return NKRESULT_OK;
        }
        if (sub == SK_PIN_SAVE) {
            k->save.output = static_cast<NKMOD_PININPUT*>(inout);
            return NKRESULT_OK;
        }
        break;
    case NKCTRL_GETADDRESSBUS:
        if (sub >= SK_BUSES) break;
        return nkmod::handOut(inout, &k->buses[sub]);
    case NKCTRL_SETINPUT:
        if (!inout) return NKRESULT_BADARG;
        k->input = static_cast<NKMOD_INPUT*>(inout);
        return NKRESULT_OK;
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

}  // namespace

KeyboardUnit* sk1100Of(NKMOD_INSTANCE* instance) { return fromInstance(instance); }

void sk1100Init(NKMOD_INFO* record) {
    nkmod::initKindRecord(record, u"sk-1100", NKMOD_CATEGORY_PLAIN, kPorts, sizeof kPorts / sizeof kPorts[0]);
    record->create.plain = sk1100Create;
}

NKMOD_INSTANCE* sk1100Create(NKMOD_MACHINE* owner, uint32_t) {
    auto* k = static_cast<KeyboardUnit*>(host->memAllocZero(sizeof(KeyboardUnit)));
    if (!k) return nullptr;
    k->owner = owner;
    k->instance.release = releaseInstanceBlock;
    k->instance.control = control;
    k->recorder = host->nullModule();
    k->menu = host->nullMenu();
    k->joyselLink = host->nullPin();
    host->pinInit(&k->load, NKPIN_RAW, nullptr, 0);
    host->pinInit(&k->save, NKPIN_CHANGE, nullptr, 0);
    k->buses[SK_BUS_PA] = NKMOD_ADDRESSBUS{readPa, ignoreWrite, ignoreWrite, ignoreWrite};
    k->buses[SK_BUS_PB] = NKMOD_ADDRESSBUS{readPb, ignoreWrite, ignoreWrite, ignoreWrite};
    k->buses[SK_BUS_PC] = NKMOD_ADDRESSBUS{readPc, writePc, ignoreWrite, ignoreWrite};
    k->input = host->nullInput();
    k->pc = 7;
    return &k->instance;
}

}  // namespace platform
