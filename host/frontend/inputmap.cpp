// Key codes, device states, key names, the opened device set and the input
// pins.
#include "inputmap.h"

#include <cstring>
#include <new>

#include "format.h"

namespace nk {

// The functions below take the list and its count as arguments instead of reading these two, so
// they also work on a list built elsewhere.
InputDeviceEntry* inputDevices = nullptr;
uint32_t inputDeviceCount = 0;

Guid xinputSlotGuid(uint32_t slot) {
    // Only the byte after the leading ones differs between slots. Those ones keep even slot 0 from
    // being the all-zero GUID, which InputDeviceSet::open skips as an unassigned slot.
    Guid guid{0xFFFFFFFFu, 0xFFFF, 0xFFFF, {static_cast<uint8_t>(slot), 0, 0, 0, 0, 0, 0, 0}};
    return guid;
}

int32_t findInputDevice(const InputDeviceEntry* list, uint32_t count, const Guid& guid) {
    // The first match wins if a GUID occurs twice, and a count of 0 returns -1 without touching
    // list.
    for (uint32_t i = 0; i < count; ++i) {
        if (guidEqual(list[i].guid, guid)) return static_cast<int32_t>(i);
    }
    return -1;
}

// Device states -------------------------------------------------------------------

namespace {

// The bit order matters: mapJoystickState adds the bit number to a hat's first code, so left,
// right, up, down must stay in the order X-, X+, Y-, Y+.
enum : uint32_t { kLeft = 1, kRight = 2, kUp = 4, kDown = 8 };

constexpr uint8_t kPressed = 0x80;

}  // namespace

uint32_t hatDirections(uint32_t pov) {
    // Only the low 16 bits decide that a hat is centred, so 0xFFFF and 0xFFFFFFFF both give no
    // direction.
    if ((pov & 0xFFFF) == 0xFFFF) return 0;
    static const uint32_t kByDirection[8] = {kUp,   kUp | kRight,   kRight, kDown | kRight,
                                             kDown, kDown | kLeft, kLeft,  kUp | kLeft};
    // The angle is in hundredths of a degree, clockwise from up. Adding half a sector (2250)
    // rounds to the nearest of eight directions, and the mask wraps the last half sector back to
    // up: 33750 gives 36000 / 4500 = 8, and 8 & 7 = 0.
    return kByDirection[((pov + 2250) / 4500) & 7];
}

void mapJoystickState(const JoystickState& joystick, uint8_t state[256]) {
    // Clearing first lets the code below only set bytes, and leaves codes 12-15 and everything
    // from 64 up at zero.
    std::memset(state, 0, 256);
    const int32_t axes[6] = {joystick.x, joystick.y, joystick.z, joystick.rx, joystick.ry, joystick.rz};
    for (int a = 0; a < 6; ++a) {
        // Axis a owns codes 2a and 2a + 1, so z (a = 2) sets 4 or 5. Both comparisons are strict:
        // exactly 500 or -500 counts as centred.
        if (axes[a] < -kAxisThreshold) state[a * 2] = kPressed;
        if (axes[a] > kAxisThreshold) state[a * 2 + 1] = kPressed;
    }
    for (int h = 0; h < 4; ++h) {
        const uint32_t directions = hatDirections(joystick.pov[h]);
        for (int bit = 0; bit < 4; ++bit) {
            // Hat 2 pointing up has bit 2 set and lands on 16 + 8 + 2 = 26.
            if (directions & (1u << bit)) state[16 + h * 4 + bit] = kPressed;
        }
    }
    // Button bytes are copied raw, not normalised to kPressed, so readers must test bit 7 rather
    // than compare with zero.
    std::memcpy(state + 32, joystick.buttons, 32);
}

void mapPadState(const PadState* pad, uint32_t* lastPacket, uint8_t state[256]) {
    if (!pad) {
        // Only the 16 codes of a pad are cleared; the rest of the 256 bytes is not touched here or
        // below.
        std::memset(state, 0, 16);
        return;
    }
    // An unchanged packet number means the pad reports nothing new, so the state mapped earlier
    // stays valid and must not be cleared by the caller between polls.
    if (pad->packet == *lastPacket) return;
    *lastPacket = pad->packet;
    // Indexed by key code. The two zeros at 6 and 7 are the triggers, which have no button bit and
    // are filled in after the loop.
    static const uint16_t kButtons[16] = {kPadA, kPadB, kPadX, kPadY, kPadLeftThumb, kPadRightThumb, 0, 0,
                                          kPadLeftShoulder, kPadRightShoulder, kPadBack, kPadStart,
                                          kPadLeft, kPadRight, kPadUp, kPadDown};
    for (int code = 0; code < 16; ++code) state[code] = (pad->buttons & kButtons[code]) ? kPressed : 0;
    state[6] = pad->leftTrigger >= kTriggerThreshold ? kPressed : 0;
    state[7] = pad->rightTrigger >= kTriggerThreshold ? kPressed : 0;
    // The left stick shares codes 12-15 with the d-pad. These lines only set, never clear, so they
    // must follow the loop that writes the d-pad's value; either source then holds the direction
    // down.
    if (pad->thumbLX < -kStickThreshold) state[12] = kPressed;
    if (pad->thumbLX > kStickThreshold) state[13] = kPressed;
    if (pad->thumbLY > kStickThreshold) state[14] = kPressed;
    if (pad->thumbLY < -kStickThreshold) state[15] = kPressed;
}

// Key names -----------------------------------------------------------------------

namespace {

struct PlainKeyName {
    uint8_t code;
    const char16_t* text;
};

const PlainKeyName kPlainKeyNames[] = {
    {0x02, u"1"},   {0x03, u"2"},   {0x04, u"3"},   {0x05, u"4"},   {0x06, u"5"},   {0x07, u"6"},
    {0x08, u"7"},   {0x09, u"8"},   {0x0A, u"9"},   {0x0B, u"0"},   {0x0C, u"-"},   {0x0D, u"="},
    {0x10, u"Q"},   {0x11, u"W"},   {0x12, u"E"},   {0x13, u"R"},   {0x14, u"T"},   {0x15, u"Y"},
    {0x16, u"U"},   {0x17, u"I"},   {0x18, u"O"},   {0x19, u"P"},   {0x1A, u"["},   {0x1B, u"]"},
    {0x1E, u"A"},   {0x1F, u"S"},   {0x20, u"D"},   {0x21, u"F"},   {0x22, u"G"},   {0x23, u"H"},
    {0x24, u"J"},   {0x25, u"K"},   {0x26, u"L"},   {0x27, u";"},   {0x28, u"`"},   {0x2B, u"\\"},
    {0x2C, u"Z"},   {0x2D, u"X"},   {0x2E, u"C"},   {0x2F, u"V"},   {0x30, u"B"},   {0x31, u"N"},
    {0x32, u"M"},   {0x33, u","},   {0x34, u"."},   {0x35, u"/"},   {0x3B, u"F1"},  {0x3C, u"F2"},
    {0x3D, u"F3"},  {0x3E, u"F4"},  {0x3F, u"F5"},  {0x40, u"F6"},  {0x41, u"F7"},  {0x42, u"F8"},
    {0x43, u"F9"},  {0x44, u"F10"}, {0x57, u"F11"}, {0x58, u"F12"}, {0x64, u"F13"}, {0x65, u"F14"},
    {0x66, u"F15"}, {0x7D, u"\\"},  {0x90, u"^"},   {0x91, u"@"},   {0x92, u":"},
};

// The string references 0x7F00 + code, one per keyboard code.
struct KeyNameReferences {
    // Each entry is a marker unit 0x0001, the id and a terminator, so code 0x39 yields 0x0001,
    // 0x7F39, 0. The marker is how keyName tells a reference from a plain text.
    char16_t text[256][3];
    constexpr KeyNameReferences() : text{} {
        for (uint32_t c = 0; c < 256; ++c) {
            text[c][0] = 0x0001;
            text[c][1] = static_cast<char16_t>(0x7F00 + c);
            text[c][2] = 0;
        }
    }
};
constexpr KeyNameReferences kKeyNameReferences;

const char16_t* const kJoystickNames[32] = {
    u"X-", u"X+", u"Y-", u"Y+", u"Z-", u"Z+", u"RX-", u"RX+", u"RY-", u"RY+", u"RZ-", u"RZ+",
    u"????", u"????", u"????", u"????",
    u"POV0 X-", u"POV0 X+", u"POV0 Y-", u"POV0 Y+", u"POV1 X-", u"POV1 X+", u"POV1 Y-", u"POV1 Y+",
    u"POV2 X-", u"POV2 X+", u"POV2 Y-", u"POV2 Y+", u"POV3 X-", u"POV3 X+", u"POV3 Y-", u"POV3 Y+",
};

const char16_t* const kPadNames[16] = {u"A",  u"B",  u"X",    u"Y",     u"LS",   u"RS",    u"LT", u"RT",
                                       u"LB", u"RB", u"BACK", u"START", u"LEFT", u"RIGHT", u"UP", u"DOWN"};

bool isMissing(const char16_t* text) {
    if (!text || !text[0]) return true;
    // The comparison stops at the first unit that differs, so a shorter text is never read past
    // its terminator.
    return text[0] == u'?' && text[1] == u'?' && text[2] == u'?' && text[3] == 0;
}

}  // namespace

const char16_t* keyNameText(uint32_t code) {
    if (code == 0 || code > 255) return nullptr;
    // Plain names take precedence; a code not found in the table falls through to its reference.
    // Both results point to static storage and need no release.
    for (const PlainKeyName& name : kPlainKeyNames) {
        if (name.code == code) return name.text;
    }
    return kKeyNameReferences.text[code];
}

int32_t keyName(uint32_t keyCode, char16_t* out, const InputDeviceEntry* list, uint32_t count,
                KeyTextResolver resolve, void* context) {
    // For example 0x00050022 is device 5, code 0x22 = 34, which on a joystick prints as Button2.
    const uint32_t deviceIndex = keyCode >> 16;
    const uint32_t code = keyCode & 0xFFFF;
    if (!list || deviceIndex >= count) {
        formatText(out, kKeyNameUnits, u"?:%02x", code);
        return 1;
    }
    const InputDeviceEntry& device = list[deviceIndex];
    const int32_t number = static_cast<int32_t>(device.index);
    switch (device.type) {
    case kInputKeyboard: {
        const char16_t* name = keyNameText(code);
        // A reference must be replaced before formatting, since its units are not printable text.
        // Without a resolver it counts as missing and the hexadecimal form is used.
        if (name && name[0] == 0x0001) name = resolve ? resolve(name, context) : nullptr;
        if (isMissing(name)) {
            // The first keyboard, number 0, gets no "K:" prefix, while joysticks and pads show
            // their number even when it is 0.
            if (number != 0) {
                formatText(out, kKeyNameUnits, u"K:%d - 0x%02x", number, code);
            } else {
                formatText(out, kKeyNameUnits, u"0x%02x", code);
            }
        } else if (number != 0) {
            formatText(out, kKeyNameUnits, u"K:%d - %s", number, name);
        } else {
            formatText(out, kKeyNameUnits, u"%s", name);
        }
        return 0;
    }
    case kInputJoystick:
        if (code < 32) {
            formatText(out, kKeyNameUnits, u"J:%d - %s", number, kJoystickNames[code]);
        } else if (code < 64) {
            formatText(out, kKeyNameUnits, u"J:%d - Button%d", number, static_cast<int32_t>(code - 32));
        } else {
            formatText(out, kKeyNameUnits, u"J:%d - ????", number);
        }
        return 0;
    // Every type other than keyboard and joystick is named as an XInput pad. An unknown code here
    // still returns 0, because 1 is kept for a device that is not in the list.
    default:
        if (code < 16) {
            formatText(out, kKeyNameUnits, u"X:%d - %s", number, kPadNames[code]);
        } else {
            formatText(out, kKeyNameUnits, u"?:%02x", code);
        }
        return 0;
    }
}

// The opened devices -------------------------------------------------------------

int32_t InputDeviceSet::open(void* window, InputDeviceEntry* list, uint32_t count, const KeySlot* slots,
                             uint32_t slotCount) {
    // A non-null open_ is what marks the set as open, so every path that ends without devices has
    // to reset it to null.
    if (!list || count == 0 || open_ || (slots && slotCount == 0)) return kHrInvalidArg;
    // Sized for the whole list up front and never reallocated, because mapping_ keeps pointers
    // into this array until close.
    open_ = new (std::nothrow) OpenInputDevice[count];
    if (!open_) return kHrOutOfMemory;
    openCount_ = 0;
    mappingCount_ = 0;

    auto tryOpen = [&](uint32_t listIndex) {
        OpenInputDevice& d = open_[openCount_];
        std::memset(&d, 0, sizeof d);
        d.entry = &list[listIndex];
        d.listIndex = listIndex;
        // The entry counts only once the backend accepts it. After a failure openCount_ stands
        // still, so the next attempt clears and reuses the same element.
        if (backend_->openDevice(&d, window) >= 0) ++openCount_;
    };
    auto findOpen = [&](const Guid& guid) -> OpenInputDevice* {
        for (uint32_t i = 0; i < openCount_; ++i) {
            if (guidEqual(open_[i].entry->guid, guid)) return &open_[i];
        }
        return nullptr;
    };

    if (slots) {
        // Each device once, in the order the slots first use it; a device
        // that failed to open is not tried again.
        bool tried[kInputMappings] = {};
        // Bounds both tried and mapping_, which hold kInputMappings elements; slots beyond that
        // are ignored.
        if (slotCount > kInputMappings) slotCount = kInputMappings;
        for (uint32_t s = 0; s < slotCount; ++s) {
            if (guidIsZero(slots[s].device)) continue;
            const int32_t index = findInputDevice(list, count, slots[s].device);
            if (index < 0) continue;
            bool seen = false;
            for (uint32_t earlier = 0; earlier < s; ++earlier) {
                // tried marks only the slot that made the attempt, whether it succeeded or not, so
                // a later slot with the same GUID finds it here.
                if (tried[earlier] && guidEqual(slots[earlier].device, slots[s].device)) seen = true;
            }
            if (seen) continue;
            tried[s] = true;
            tryOpen(static_cast<uint32_t>(index));
        }
        // The mapping is built in a second pass over the slots. A slot whose GUID is zero,
        // unlisted or failed to open gets no mapping, yet the others keep their original slot
        // number s.
        for (uint32_t s = 0; s < slotCount; ++s) {
            if (guidIsZero(slots[s].device)) continue;
            OpenInputDevice* d = findOpen(slots[s].device);
            if (!d) continue;
            mapping_[mappingCount_++] = {d, s, slots[s].code};
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) tryOpen(i);
    }

    // Nothing was opened, so there is nothing to release; dropping the array lets a later open be
    // accepted.
    if (openCount_ == 0) {
        delete[] open_;
        open_ = nullptr;
        mappingCount_ = 0;
        return kHrFail;
    }
    return kHrOk;
}

void InputDeviceSet::close() {
    for (uint32_t i = 0; i < openCount_; ++i) {
        // The state is zeroed before the backend sees the device for the last time. On a set that
        // is not open the loop does not run and the deletion of null does nothing, so close may be
        // called repeatedly, as the destructor does.
        std::memset(open_[i].state, 0, sizeof open_[i].state);
        backend_->releaseDevice(&open_[i]);
    }
    delete[] open_;
    open_ = nullptr;
    openCount_ = 0;
    mappingCount_ = 0;
}

void InputDeviceSet::pollAll() {
    for (uint32_t i = 0; i < openCount_; ++i) {
        // Whatever a failing backend left in the state is overwritten, so no key stays held on a
        // lost device.
        if (!backend_->pollDevice(&open_[i])) std::memset(open_[i].state, 0, sizeof open_[i].state);
    }
}

void InputDeviceSet::buildBitmap(uint32_t bits[8]) const {
    for (int w = 0; w < 8; ++w) bits[w] = 0;
    for (uint32_t i = 0; i < mappingCount_; ++i) {
        const InputMapping& m = mapping_[i];
        // Codes come unchecked from the key slots, so one outside 0-255 is skipped here before it
        // can index the state.
        if (m.code < 0 || m.code > 255 || m.slot >= kInputMappings) continue;
        // Slot 33 sets bit 1 of word 1. Several slots may read the same key, and each sets its own
        // bit.
        if (m.device->state[m.code] & kPressed) bits[m.slot / 32] |= 1u << (m.slot % 32);
    }
}

void driveInputPins(NKMOD_PINGROUP* pins, uint32_t word) {
    // Bits of unconnected pins are masked out and call nothing, but the stored word below still
    // includes them.
    uint32_t changed = (word ^ pins->inputWord) & pins->connected;
    // Stored before the handlers run, so a handler that looks at the pin group finds the new word.
    pins->inputWord = word;
    // The loop ends once no changed bit is left, so n never passes 31.
    for (uint32_t n = 0; changed; ++n, changed >>= 1) {
        if (!(changed & 1)) continue;
        NKMOD_PININPUT* peer = pins->outputs[n];
        if (peer) peer->handler(peer, static_cast<int32_t>((word >> n) & 1));
    }
}

}  // namespace nk
