// The rp2a03's controller ports $4016 and $4017: the two built-in pads and
// the microphone, and the expansion port with its menu of devices (a third
// pad, the light sensor property, the keyboard with its data-recorder lines,
// two other devices). All key states come from the machine's input bitmap.
#include "rp2a03.h"

namespace cpu {

namespace {

// The input-bitmap bit of each keyboard-matrix bit.
const uint8_t kKeyboardMap[72] = {
    30, 31, 71, 83, 42, 33, 59, 41, 29, 70, 82, 81, 94, 93, 57, 58, 28, 68, 80, 79, 92, 91, 69, 56,
    27, 67, 66, 78, 90, 89, 55, 54, 26, 65, 76, 77, 88, 87, 53, 52, 25, 64, 63, 74, 75, 86, 51, 50,
    24, 61, 73, 72, 85, 84, 62, 49, 23, 39, 60, 40, 32, 43, 47, 48, 44, 37, 36, 35, 38, 34, 46, 45,
};

// What each expansion choice asks of the machine's input (1: the machine
// takes the keyboard, 2: the pointer stays shown); index 0 is unused.
const uint32_t kCaptureModes[PAD_CHOICE_LAST + 1] = {0, 0, 0, 2, 1, 0, 0};

inline uint32_t inputBit(const NKMOD_INPUT* input, uint32_t bit) { return (input->bits[bit >> 5] >> (bit & 31)) & 1; }

// Up and down (bits 4, 5) or left and right (bits 6, 7) together cancel out.
uint32_t withoutOpposites(uint32_t pad) {
    if ((pad & 0x30) == 0x30) pad &= ~0x30u;
    if ((pad & 0xC0) == 0xC0) pad &= ~0xC0u;
    return pad;
}

void latch(Rp2a03* r) {
    r->input->poll(r->input);
    const uint32_t k = r->input->bits[0];
    r->pad1 = withoutOpposites(((k >> 4) & 0xF) | (k & 0xF) << 4 | 0xFFFFFF00u);
    r->pad2 = withoutOpposites(((k >> 12) & 0x3) | ((k >> 8) & 0xF) << 4 | 0xFFFFFF00u);
    r->microphone = (k & (1u << 14)) ? 4 : 0;
    r->pad3 = withoutOpposites(((k >> 19) & 0xF) | ((k >> 15) & 0xF) << 4);
    r->expansion5 = ((k >> 4) & 0x3) << 1 | ((k >> 12) & 0x3) << 3;
}

void enableKeyboardModule(Rp2a03* r, uint64_t on) {
    if (r->hvc008) r->hvc008->control(r->hvc008, NKCTRL_ENABLE, on, nullptr);
}

void keyboardWrite(Rp2a03* r, uint32_t v) {
    if (!(v & 4)) v &= ~2u;
    NKMOD_DRIVE(&r->tape, static_cast<int32_t>(~v & 1));
    const uint32_t previous = r->keyboardLast;
    r->keyboardLast = static_cast<uint8_t>(v);
    if (v & 1) {
        r->keyboardRow = 0;
        for (uint32_t i = 0; i < 72; ++i) {
            const uint8_t mask = static_cast<uint8_t>(1u << (i & 7));
            if (inputBit(r->input, kKeyboardMap[i])) {
                r->keyboard[i >> 3] &= static_cast<uint8_t>(~mask);
            } else {
                r->keyboard[i >> 3] |= mask;
            }
        }
    } else if ((previous & 2) && r->keyboardRow < 16) {
        r->keyboardRow += 2;
    }
    r->keyboardRow = (r->keyboardRow & ~1u) | ((v >> 1) & 1);
}

void expansion6Write(Rp2a03* r, uint32_t v) {
    const NKMOD_INPUT* input = r->expansion6Input;
    const uint32_t w = input->bits[3]; // bitmap bits 96-127
    uint32_t shift = 0;
    switch ((v >> 1) & 3) {
    case 1:
        for (uint32_t j = 0; j < 6; ++j) shift |= ((w >> (7 + j)) & 1) << (7 - j);
        break;
    case 2:
        shift = inputBit(input, 95) << 7;
        for (uint32_t j = 0; j < 7; ++j) shift |= ((w >> j) & 1) << (6 - j);
        break;
    case 3:
        for (uint32_t j = 0; j < 7; ++j) shift |= ((w >> (13 + j)) & 1) << (7 - j);
        break;
    default:
        return;
    }
    r->expansion6Shift = static_cast<uint8_t>(shift);
}

int32_t selectChoice(Rp2a03* r, uint64_t command) {
    // The command comes from the system description's menu, which may hold
    // more items than there are devices.
    if (command < PAD_CHOICE_FIRST || command > PAD_CHOICE_LAST) return NKRESULT_BADARG;
    const uint8_t choice = static_cast<uint8_t>(command);
    if (choice == r->choice) return NKRESULT_OK;
    r->menu->setChecked(r->menu, r->choice, 0);
    if (r->choice == PAD_CHOICE_KEYBOARD) enableKeyboardModule(r, 0);
    if (choice == PAD_CHOICE_KEYBOARD) enableKeyboardModule(r, 1);
    r->choice = choice;
    r->menu->setChecked(r->menu, choice, 1);
    r->pad1 = r->pad2 = r->pad3 = 0;
    r->microphone = 0;
    r->expansion5 = 0;
    r->expansion6Input = r->input;
    r->expansion6Shift = 0;
    r->input->setCapture(r->input, kCaptureModes[choice]);
    return NKRESULT_OK;
}

}  // namespace

void padConstruct(Rp2a03* r) {
    r->hvc005 = host->nullProperty();
    r->menu = host->nullMenu();
    r->input = host->nullInput();
    r->expansion6Input = host->nullInput();
    r->choice = PAD_CHOICE_FIRST;
    host->pinInit(&r->tape, NKPIN_ALWAYS, nullptr, 0);
    r->pad1 = r->pad2 = 0xFFFFFFFFu;
}

void padReset(Rp2a03* r) {
    r->pad1 = r->pad2 = 0xFFFFFFFFu;
    r->pad3 = 0;
    r->microphone = 0;
    r->expansion5 = 0;
    r->last4016 = 0;
    for (uint8_t& row : r->keyboard) row = 0;
    r->keyboardRow = 0;
    r->keyboardLast = 0;
    r->expansion6Shift = 0;
}

int32_t padControl(Rp2a03* r, uint32_t code, uint64_t arg, void* inout) {
    switch (code) {
    case NKCTRL_BUILDCOMPLETE:
        r->input->setCapture(r->input, kCaptureModes[r->choice]);
        enableKeyboardModule(r, 0);
        return NKRESULT_OK;
    case NKCTRL_SETMODULE:
        r->hvc008 = static_cast<NKMOD_INSTANCE*>(inout);
        return NKRESULT_OK;
    case NKCTRL_SETPROPERTY:
        r->hvc005 = inout ? static_cast<NKMOD_PROPERTY*>(inout) : host->nullProperty();
        return NKRESULT_OK;
    case NKCTRL_SETINPUT:
        r->input = inout ? static_cast<NKMOD_INPUT*>(inout) : host->nullInput();
        return NKRESULT_OK;
    case NKCTRL_SETMENU:
        r->menu = inout ? static_cast<NKMOD_MENU*>(inout) : host->nullMenu();
        r->menu->setChecked(r->menu, r->choice, 1);
        return NKRESULT_OK;
    case NKCTRL_SELECTMENU:
        return selectChoice(r, arg);
    case NKCTRL_GETPIN | 0:
        if (!inout) return NKRESULT_BADARG;
        *static_cast<NKMOD_PININPUT**>(inout) = &r->tape.input;
        return NKRESULT_OK;
    case NKCTRL_SETPIN | 1:
        if (!inout) return NKRESULT_BADARG;
        r->tape.output = static_cast<NKMOD_PININPUT*>(inout);
        return NKRESULT_OK;
    default:
        return NKRESULT_UNSUPPORTED;
    }
}

void padWrite4016(Rp2a03* r, uint32_t value) {
    if ((value & 1) && !(r->last4016 & 1)) latch(r);
    if (r->choice == PAD_CHOICE_KEYBOARD) keyboardWrite(r, value);
    if (r->choice == 6) expansion6Write(r, value);
    r->last4016 = static_cast<uint8_t>(value);
}

uint32_t padPeek4016(const Rp2a03* r) {
    uint32_t value = (r->pad1 & 1) | r->microphone | 0x40;
    switch (r->choice) {
    case 2:
    case 3:
        value |= (r->pad3 & 1) << 1;
        break;
    case PAD_CHOICE_KEYBOARD:
        if (r->keyboardLast & 4) value |= static_cast<uint32_t>(r->tape.level * 2) & 0xFF;
        break;
    default:
        break;
    }
    return value;
}

uint32_t padRead4016(Rp2a03* r) {
    const uint32_t value = padPeek4016(r);
    if (!(r->last4016 & 1)) r->pad1 = (r->pad1 >> 1) | 0x80000000u;
    if (r->choice == 2 || r->choice == 3) r->pad3 >>= 1;
    return value;
}

uint32_t padPeek4017(const Rp2a03* r) {
    uint32_t value = (r->pad2 & 1) | 0x40;
    switch (r->choice) {
    case 3: {
        NKMOD_PROPVALUE light{};
        light.type = NKPROP_UNSIGNED;
        r->hvc005->get(r->hvc005, &light);
        value |= light.u32 & 0xFF;
        break;
    }
    case PAD_CHOICE_KEYBOARD:
        if (r->keyboardLast & 4) {
            const uint8_t row = r->keyboard[r->keyboardRow >> 1];
            value |= static_cast<uint32_t>((r->keyboardRow & 1) ? row >> 4 : row & 0xF) << 1;
        }
        break;
    case 5:
        value |= r->expansion5;
        break;
    case 6:
        value |= (r->expansion6Shift & 1u) << 1;
        break;
    default:
        break;
    }
    return value;
}

uint32_t padRead4017(Rp2a03* r) {
    const uint32_t value = padPeek4017(r);
    if (!(r->last4016 & 1)) r->pad2 = (r->pad2 >> 1) | 0x80000000u;
    if (r->choice == 6) r->expansion6Shift = static_cast<uint8_t>(r->expansion6Shift >> 1);
    return value;
}

}  // namespace cpu
