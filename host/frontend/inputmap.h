// The machine-independent half of the input devices: the list of devices and
// their key codes, what a joystick's or an XInput pad's state means in key
// codes, the key names, the set of opened devices with the key assignment of
// a system, and the 256-bit input bitmap with the 32 input pins it drives.
//
// Devices are opened, released and polled through an InputBackend: DirectInput
// and XInput in the program (input_win32.cpp), fake devices in tests.
//
// A key code is (device index in the list) << 16 | code within the device:
// - keyboard: 0-255, the DirectInput key codes;
// - joystick or game pad: 0-11 the axes X-, X+, Y-, Y+, Z-, Z+, RX-, RX+,
//   RY-, RY+, RZ-, RZ+; 12-15 never set; 16-31 four hats of X-, X+, Y-, Y+;
//   32-63 buttons 0-31;
// - XInput slot: 0-15 A, B, X, Y, LS, RS, LT, RT, LB, RB, BACK, START, left,
//   right, up, down.
// Every device keeps a 256-byte state, one byte per code, pressed while bit 7
// is set.
#pragma once

#include <cstdint>

#include "nkmod.h"
#include "settings.h"

namespace nk {

enum : uint32_t { kInputKeyboard = 0, kInputJoystick = 1, kInputXInput = 2 };
constexpr uint32_t kXInputSlots = 4;
constexpr uint32_t kInputNameUnits = 260;
constexpr uint32_t kKeyNameUnits = 128;
constexpr uint32_t kInputMappings = 256;

// An entry of the device list.
struct InputDeviceEntry {
    Guid guid;                     // XInput slot n: FF x 8, n, then zeros
    char16_t name[kInputNameUnits]; // at most 259 characters
    uint32_t lastPacket;           // XInput: the packet number last mapped
    uint32_t type;                 // kInputKeyboard, kInputJoystick, kInputXInput
    uint32_t index;                // number within its type (the slot for XInput)
    uint32_t codeCount;            // 256; buttons + 32; 16
};

// The device list of the program, built at start-up: keyboards, the four
// XInput slots, then joysticks and game pads.
extern InputDeviceEntry* inputDevices;
extern uint32_t inputDeviceCount;

// The GUID that stands for XInput slot (0-3).
Guid xinputSlotGuid(uint32_t slot);
// Index of the entry with guid, or -1.
int32_t findInputDevice(const InputDeviceEntry* list, uint32_t count, const Guid& guid);

// A joystick's state in the layout of DirectInput's DIJOYSTATE.
struct JoystickState {
    int32_t x, y, z;
    int32_t rx, ry, rz;
    int32_t sliders[2];
    uint32_t pov[4];
    uint8_t buttons[32];
};

// An XInput pad in the layout of XINPUT_STATE.
struct PadState {
    uint32_t packet;
    uint16_t buttons;
    uint8_t leftTrigger;
    uint8_t rightTrigger;
    int16_t thumbLX, thumbLY, thumbRX, thumbRY;
};

// XInput button masks.
enum : uint16_t {
    kPadUp = 0x0001, kPadDown = 0x0002, kPadLeft = 0x0004, kPadRight = 0x0008,
    kPadStart = 0x0010, kPadBack = 0x0020, kPadLeftThumb = 0x0040, kPadRightThumb = 0x0080,
    kPadLeftShoulder = 0x0100, kPadRightShoulder = 0x0200,
    kPadA = 0x1000, kPadB = 0x2000, kPadX = 0x4000, kPadY = 0x8000,
};

// The axis thresholds on the range -1000..1000, the stick's dead zone and the
// trigger threshold of a pad.
constexpr int32_t kAxisThreshold = 500;
constexpr int32_t kStickThreshold = 7848;
constexpr uint8_t kTriggerThreshold = 128;

// The directions of a hat as bits 0 left, 1 right, 2 up, 3 down.
uint32_t hatDirections(uint32_t pov);
// Codes 0-63 of a joystick from its state (the rest of state is cleared).
void mapJoystickState(const JoystickState& joystick, uint8_t state[256]);
// Codes 0-15 of an XInput slot: a null pad (not connected) clears them; a
// packet number equal to *lastPacket keeps them; else they are mapped anew
// and *lastPacket updated.
void mapPadState(const PadState* pad, uint32_t* lastPacket, uint8_t state[256]);

// Resolves a string reference of the key-name table (0x0001, id) to a text;
// null or "???" when there is none.
using KeyTextResolver = const char16_t* (*)(const char16_t* text, void* context);
// The key-name table's text for keyboard code 1-255: a plain text or a string
// reference to 0x7F00 + code; null for 0 and above 255.
const char16_t* keyNameText(uint32_t code);
// The name of a key code into out (kKeyNameUnits units): 0, or 1 when the
// device index is beyond the list ("?:%02x").
int32_t keyName(uint32_t keyCode, char16_t* out, const InputDeviceEntry* list, uint32_t count,
                KeyTextResolver resolve, void* context);

// An opened device and its state.
struct OpenInputDevice {
    InputDeviceEntry* entry;
    void* device;       // the backend's handle (none for XInput)
    uint32_t listIndex; // position in the device list
    uint8_t state[256];
};

// What opens, releases and polls a device.
class InputBackend {
public:
    virtual ~InputBackend() = default;
    // Opens device->entry for window: 0, or a negative error.
    virtual int32_t openDevice(OpenInputDevice* device, void* window) = 0;
    virtual void releaseDevice(OpenInputDevice* device) = 0;
    // Reads device->state: false when the device fails (its state is cleared).
    virtual bool pollDevice(OpenInputDevice* device) = 0;
};

// A key-map slot as the input devices need it.
struct KeySlot {
    Guid device;
    int32_t code;
};

struct InputMapping {
    OpenInputDevice* device;
    uint32_t slot;
    int32_t code;
};

// A set of opened devices with the mapping of a key assignment.
class InputDeviceSet {
public:
    explicit InputDeviceSet(InputBackend* backend) : backend_(backend) {}
    ~InputDeviceSet() { close(); }
    InputDeviceSet(const InputDeviceSet&) = delete;
    InputDeviceSet& operator=(const InputDeviceSet&) = delete;

    // Opens the devices of slots (every distinct non-zero GUID that is in the
    // list, once, in order of first use; a device that fails is left out) and
    // maps each slot whose device opened; without slots every listed device
    // is opened. 0; kHrInvalidArg when the list is empty, no slots are given
    // with a non-null array, or devices are open; kHrFail when none opened;
    // kHrOutOfMemory.
    int32_t open(void* window, InputDeviceEntry* list, uint32_t count, const KeySlot* slots, uint32_t slotCount);
    // Clears and releases every device.
    void close();

    // Polls every open device; one that fails reads as released.
    void pollAll();
    // Rebuilds bits (eight words) from the mapping after pollAll.
    void buildBitmap(uint32_t bits[8]) const;

    uint32_t openCount() const { return openCount_; }
    OpenInputDevice* device(uint32_t i) { return &open_[i]; }
    uint32_t mappingCount() const { return mappingCount_; }
    const InputMapping& mapping(uint32_t i) const { return mapping_[i]; }

private:
    InputBackend* backend_;
    OpenInputDevice* open_ = nullptr;
    uint32_t openCount_ = 0;
    InputMapping mapping_[kInputMappings]{};
    uint32_t mappingCount_ = 0;
};

// Drives the outputs of pins whose bit of word 0 changed since the last
// drive and that are connected, lowest first; the pin group's input word
// keeps the bits last driven.
void driveInputPins(NKMOD_PINGROUP* pins, uint32_t word);

}  // namespace nk
