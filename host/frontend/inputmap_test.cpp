/*
 * Checks the input mapping from raw device values to driven pins, without real devices.
 * Table-driven tests cover the pure conversions: hats, joystick and pad states, slot GUIDs and key
 * names. The device set is then opened on a fake backend that records opens and releases and
 * serves states the tests write. The last test joins the whole path, polling the set, building the
 * bitmap and driving pins whose handlers log each call. The naming and device set tests share one
 * example list, so its order fixes the indexes they expect.
 */
#include "inputmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pingroup.h"
#include "shellutil.h"

namespace {

using nk::InputDeviceEntry;
using nk::JoystickState;
using nk::PadState;
using nk::Guid;

// Turns a null pointer into visible text, so a failed comparison prints a value instead of
// dereferencing null.
std::u16string text(const char16_t* s) { return s ? std::u16string(s) : std::u16string(u"(null)"); }

// Zeroed hats would not be neutral: an angle of 0 means up and would set a code for each of the
// four hats, so they are set to all ones.
JoystickState centred() {
    JoystickState j{};
    for (uint32_t& pov : j.pov) pov = 0xFFFFFFFFu;
    return j;
}

// Codes set in a 256-byte state.
std::vector<int> pressed(const uint8_t state[256]) {
    std::vector<int> codes;
    for (int c = 0; c < 256; ++c) {
        // Tests bit 7 alone, like buildBitmap, so a byte such as 0x7F counts as released.
        if (state[c] & 0x80) codes.push_back(c);
    }
    return codes;
}

// The rows probe both edges of a sector: 2249 still rounds to up while 2250 is already up and
// right. 33750 and 35999 check the wrap back to up at the end of the circle.
TEST(InputHat, DirectionsByAngle) {
    enum { L = 1, R = 2, U = 4, D = 8 };
    const struct {
        uint32_t pov;
        uint32_t expected;
    } rows[] = {
        {0xFFFFFFFFu, 0}, {0x0000FFFFu, 0}, {0, U},       {4500, U | R},  {9000, R},   {13500, D | R},
        {18000, D},       {22500, D | L},   {27000, L},   {31500, U | L}, {33750, U},  {2249, U},
        {2250, U | R},    {35999, U},
    };
    for (const auto& row : rows) EXPECT_EQ(nk::hatDirections(row.pov), row.expected) << row.pov;
}

TEST(InputJoystick, AxesHatsAndButtons) {
    const struct {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so each row changes
        // only the fields it is about, starting from a centred stick.
        void (*set)(JoystickState&);
        std::vector<int> codes;
    } rows[] = {
        {"centred", [](JoystickState&) {}, {}},
        {"X at -501 and Y at 501", [](JoystickState& j) { j.x = -501; j.y = 501; }, {0, 3}},
        {"thresholds are exclusive", [](JoystickState& j) { j.x = -500; j.rz = 500; }, {}},
        {"Z, RX, RY, RZ", [](JoystickState& j) { j.z = 1000; j.rx = -1000; j.ry = 900; j.rz = -900; }, {5, 6, 9, 10}},
        {"sliders are ignored", [](JoystickState& j) { j.sliders[0] = -1000; j.sliders[1] = 1000; }, {}},
        {"hat 0 north-east", [](JoystickState& j) { j.pov[0] = 4500; }, {16 + 1, 16 + 2}},
        {"hat 2 north-west", [](JoystickState& j) { j.pov[2] = 31500; }, {16 + 8 + 0, 16 + 8 + 2}},
        {"hat 3 near north", [](JoystickState& j) { j.pov[3] = 33750; }, {16 + 12 + 2}},
        {"hat 1 south", [](JoystickState& j) { j.pov[1] = 18000; }, {16 + 4 + 3}},
        {"buttons 0 and 31", [](JoystickState& j) { j.buttons[0] = 0x80; j.buttons[31] = 0x80; j.buttons[5] = 0x7F; },
         {32, 63}},
    };
    for (const auto& row : rows) {
        JoystickState j = centred();
        row.set(j);
        uint8_t state[256];
        // Starting with every byte set proves that the mapping clears what it does not press; a
        // stale byte would show up as an extra code.
        std::memset(state, 0xFF, sizeof state);
        nk::mapJoystickState(j, state);
        EXPECT_EQ(pressed(state), row.codes) << row.what;
        // Code 200 lies beyond the 64 joystick codes and must be exactly zero, not merely have bit
        // 7 clear.
        EXPECT_EQ(state[200], 0) << row.what;
    }
}

TEST(InputPad, ButtonsTriggersAndStick) {
    const struct {
        const char* what;
        // The initialisers follow the field order: packet, buttons, left and right trigger, then
        // left stick X and Y and right stick X and Y. The edges differ in kind: a stick at exactly
        // 7848 is still at rest, but a trigger at exactly 128 is pressed.
        PadState pad;
        std::vector<int> codes;
    } rows[] = {
        {"nothing", {1, 0, 0, 0, 0, 0, 0, 0}, {}},
        {"stick left beyond the dead zone", {1, 0, 0, 0, -8000, 0, 0, 0}, {12}},
        {"stick at the dead zone exactly", {1, 0, 0, 0, -7848, 7848, 0, 0}, {}},
        {"stick right and up", {1, 0, 0, 0, 7849, 7849, 0, 0}, {13, 14}},
        {"stick down", {1, 0, 0, 0, 0, -7849, 0, 0}, {15}},
        {"right stick is not mapped", {1, 0, 0, 0, 0, 0, -32768, 32767}, {}},
        {"triggers at 127 and 128", {1, 0, 127, 128, 0, 0, 0, 0}, {7}},
        {"face buttons", {1, nk::kPadA | nk::kPadB | nk::kPadX | nk::kPadY, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3}},
        {"thumbs, shoulders, back, start",
         {1,
          nk::kPadLeftThumb | nk::kPadRightThumb | nk::kPadLeftShoulder | nk::kPadRightShoulder | nk::kPadBack |
              nk::kPadStart,
          0, 0, 0, 0, 0, 0},
         {4, 5, 8, 9, 10, 11}},
        {"d-pad", {1, nk::kPadLeft | nk::kPadRight | nk::kPadUp | nk::kPadDown, 0, 0, 0, 0, 0, 0}, {12, 13, 14, 15}},
        {"d-pad and stick together", {1, nk::kPadLeft, 0, 0, -9000, 0, 0, 0}, {12}},
    };
    for (const auto& row : rows) {
        uint8_t state[256] = {};
        // Must differ from the packet number 1 used in the rows, or mapPadState would return
        // before mapping anything.
        uint32_t last = 0;
        nk::mapPadState(&row.pad, &last, state);
        EXPECT_EQ(pressed(state), row.codes) << row.what;
        EXPECT_EQ(last, 1u) << row.what;
    }
}

TEST(InputPad, PacketNumberAndDisconnection) {
    uint8_t state[256] = {};
    uint32_t last = 0;
    PadState pad{7, nk::kPadA, 0, 0, 0, 0, 0, 0};
    nk::mapPadState(&pad, &last, state);
    // Packet 7 differs from the initial 0, so A is mapped to code 0 and last becomes 7.
    EXPECT_EQ(pressed(state), std::vector<int>{0});
    // The same packet again: whatever the pad reports, the state is kept.
    pad.buttons = nk::kPadB;
    nk::mapPadState(&pad, &last, state);
    EXPECT_EQ(pressed(state), std::vector<int>{0});
    // A new number makes the B set above count: code 1 appears and code 0 is released, since every
    // button code is rewritten.
    pad.packet = 8;
    nk::mapPadState(&pad, &last, state);
    EXPECT_EQ(pressed(state), std::vector<int>{1});
    // Gone: codes 0-15 read as released.
    state[20] = 0x80;
    // The byte at 20 is outside a pad's 16 codes, so it has to survive the clearing.
    nk::mapPadState(nullptr, &last, state);
    EXPECT_EQ(pressed(state), std::vector<int>{20});
}

TEST(InputDeviceGuid, XInputSlotsAndTheirStoredText) {
    // A setup file names the device of a key by its GUID as text.
    const char16_t* expected[4] = {u"ffffffff-ffff-ffff-0000000000000000", u"ffffffff-ffff-ffff-0100000000000000",
                                   u"ffffffff-ffff-ffff-0200000000000000", u"ffffffff-ffff-ffff-0300000000000000"};
    for (uint32_t slot = 0; slot < nk::kXInputSlots; ++slot) {
        const Guid guid = nk::xinputSlotGuid(slot);
        // The text is 8 + 4 + 4 + 16 digits with three dashes, 35 units, and the terminator makes
        // 36.
        char16_t out[36];
        EXPECT_EQ(text(nk::guidToText(guid, out)), text(expected[slot]));
        Guid back{};
        // Reading the text back must give the same GUID, or a stored key would no longer find its
        // device in the list.
        ASSERT_EQ(nk::textToGuid(out, &back), nk::kHrOk);
        EXPECT_TRUE(nk::guidEqual(back, guid));
        // Matters most for slot 0, whose slot byte is zero: a zero GUID would make the set treat
        // its keys as unassigned.
        EXPECT_FALSE(nk::guidIsZero(guid));
        // On the last round this compares with slot 4, which is no real slot but still yields a
        // GUID of its own.
        EXPECT_FALSE(nk::guidEqual(guid, nk::xinputSlotGuid(slot + 1)));
    }
    EXPECT_TRUE(nk::guidIsZero(Guid{}));
}

// The device list of the naming examples: two keyboards, four XInput slots,
// then three joysticks.
std::vector<InputDeviceEntry> exampleDevices() {
    std::vector<InputDeviceEntry> list(9);
    for (uint32_t i = 0; i < 9; ++i) {
        InputDeviceEntry& e = list[i];
        std::memset(&e, 0, sizeof e);
        // The index goes into both the first field and the last byte, so no two entries share a
        // GUID. XInput entries replace it below with their slot GUID.
        e.guid = {i + 1, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, static_cast<uint8_t>(i)}};
        if (i < 2) {
            e.type = nk::kInputKeyboard;
            e.index = i;
            e.codeCount = 256;
        } else if (i < 6) {
            e.type = nk::kInputXInput;
            e.index = i - 2;
            e.guid = nk::xinputSlotGuid(i - 2);
            e.codeCount = 16;
        } else {
            e.type = nk::kInputJoystick;
            e.index = i - 6;
            e.codeCount = 32 + 12;
        }
    }
    // The examples put the third joystick at index 5.
    std::swap(list[5], list[8]);
    // The swap moves whole entries: index 5 is now joystick 2 and index 8 is XInput slot 3, while
    // 6 and 7 remain joysticks 0 and 1. Tests must use these positions, not the order of the loop
    // above.
    return list;
}

// Language strings of the test: a few key names, one that reads "???".
const char16_t* testResolve(const char16_t* ref, void*) {
    // Text without the 0x0001 marker is returned unchanged; only references are looked up.
    if (!ref || ref[0] != 0x0001) return ref;
    switch (ref[1]) {
    case 0x7F01: return u"Esc";
    case 0x7F39: return u"Space";
    case 0x7FC8: return u"???";
    default: return nullptr;
    }
}

TEST(InputKeyName, NamesOfEveryDeviceKind) {
    const std::vector<InputDeviceEntry> list = exampleDevices();
    // The upper half of each code is an index into the example list, not the number printed:
    // 0x00080004 is entry 8, which is XInput slot 3, hence "X:3 - LS". Index 9 equals the size of
    // the list and is the first to return 1, whereas an unknown code on a listed device still
    // returns 0.
    const struct {
        uint32_t code;
        const char16_t* expected;
        int32_t result;
    } rows[] = {
        {0x0000001E, u"A", 0},
        {0x0001001E, u"K:1 - A", 0},
        {0x00000001, u"Esc", 0},
        {0x00010039, u"K:1 - Space", 0},
        {0x00000028, u"`", 0},
        {0x0000007D, u"\\", 0},
        {0x00000092, u":", 0},
        {0x00000044, u"F10", 0},
        {0x00000066, u"F15", 0},
        {0x000000C8, u"0xc8", 0},    // resolves to "???"
        {0x000000D3, u"0xd3", 0},    // no string at all
        {0x00000000, u"0x00", 0},    // code 0 has no name
        {0x00010000, u"K:1 - 0x00", 0},
        {0x00050022, u"J:2 - Button2", 0},
        {0x00050000, u"J:2 - X-", 0},
        {0x0005000B, u"J:2 - RZ+", 0},
        {0x0005000C, u"J:2 - ????", 0},
        {0x00050011, u"J:2 - POV0 X+", 0},
        {0x0005001F, u"J:2 - POV3 Y+", 0},
        {0x0005003F, u"J:2 - Button31", 0},
        {0x00050040, u"J:2 - ????", 0},
        {0x00060001, u"J:0 - X+", 0},
        {0x00020000, u"X:0 - A", 0},
        {0x00030006, u"X:1 - LT", 0},
        {0x0004000F, u"X:2 - DOWN", 0},
        {0x00080004, u"X:3 - LS", 0},
        {0x00080010, u"?:10", 0},
        {0x00090005, u"?:05", 1},
        {0xFFFF1234, u"?:1234", 1},
    };
    for (const auto& row : rows) {
        // Sized as keyName expects, since it formats with that limit and is not told the real size
        // of the buffer.
        char16_t out[nk::kKeyNameUnits];
        EXPECT_EQ(nk::keyName(row.code, out, list.data(), static_cast<uint32_t>(list.size()), testResolve, nullptr),
                  row.result)
            << std::hex << row.code;
        EXPECT_EQ(text(out), text(row.expected)) << std::hex << row.code;
    }
}

TEST(InputKeyName, TableOfPlainNamesAndReferences) {
    EXPECT_EQ(nk::keyNameText(0), nullptr);
    EXPECT_EQ(nk::keyNameText(256), nullptr);
    EXPECT_EQ(text(nk::keyNameText(0x0B)), u"0");
    EXPECT_EQ(text(nk::keyNameText(0x2B)), u"\\");
    EXPECT_EQ(text(nk::keyNameText(0x58)), u"F12");
    // Every code without a plain text refers to language string 0x7F00 + code.
    int references = 0;
    // Starts at 1 because code 0 has no name, which leaves 255 codes to classify.
    for (uint32_t c = 1; c < 256; ++c) {
        const char16_t* t = nk::keyNameText(c);
        ASSERT_NE(t, nullptr) << c;
        if (t[0] == 0x0001) {
            EXPECT_EQ(t[1], 0x7F00 + c) << c;
            EXPECT_EQ(t[2], 0) << c;
            ++references;
        }
    }
    // 65 is the number of plain names in the table, so adding or removing one there means changing
    // it here.
    EXPECT_EQ(references, 255 - 65);
}

// Devices that open or fail by name and report states the test sets.
struct FakeBackend : nk::InputBackend {
    std::vector<uint32_t> failing; // list indexes that do not open
    std::vector<uint32_t> opened;  // list indexes in the order opened
    std::vector<uint32_t> released;
    std::vector<uint32_t> failPoll;
    // Indexed by position in the device list, so a list used with this backend may have at most 16
    // entries. Tests write here to press keys for the next poll.
    uint8_t states[16][256] = {};
    void* lastWindow = nullptr;

    int32_t openDevice(nk::OpenInputDevice* device, void* window) override {
        lastWindow = window;
        for (uint32_t f : failing) {
            // Returns before recording, so opened lists successes only.
            if (f == device->listIndex) return nk::kHrFail;
        }
        opened.push_back(device->listIndex);
        device->device = &states[device->listIndex];
        return 0;
    }
    void releaseDevice(nk::OpenInputDevice* device) override {
        // Checks the order inside InputDeviceSet::close: the state is zeroed before the release
        // call. It also runs when the set's destructor closes it.
        for (int c = 0; c < 256; ++c) EXPECT_EQ(device->state[c], 0) << "state cleared before release";
        released.push_back(device->listIndex);
    }
    bool pollDevice(nk::OpenInputDevice* device) override {
        for (uint32_t f : failPoll) {
            if (f == device->listIndex) {
                // Every key looks pressed, so a set that kept the state of a failed poll would be
                // noticed.
                std::memset(device->state, 0x80, 256); // junk that must not count
                return false;
            }
        }
        std::memcpy(device->state, states[device->listIndex], 256);
        return true;
    }
};

nk::KeySlot slotOf(const std::vector<InputDeviceEntry>& list, uint32_t device, int32_t code) {
    // Takes the GUID from the list, so a slot follows its device even though the swap moved some
    // entries.
    return {list[device].guid, code};
}

TEST(InputDeviceSet, OpensEachAssignedDeviceOnceInOrderOfFirstUse) {
    std::vector<InputDeviceEntry> list = exampleDevices();
    FakeBackend backend;
    // Entry 6 is joystick 0, used by slot 5 below.
    backend.failing = {6};
    nk::InputDeviceSet set(&backend);
    // Non-zero but not in the list, so the set must skip it after the lookup rather than as an
    // unassigned slot.
    const Guid unknown{0xDEAD, 1, 2, {3}};
    const nk::KeySlot slots[] = {
        slotOf(list, 7, 32), // joystick 1
        slotOf(list, 0, 0x1E),
        {Guid{}, 5},          // not assigned
        slotOf(list, 7, 33),
        {unknown, 0x1E},      // a device that is not attached
        slotOf(list, 6, 32),  // fails to open
        slotOf(list, 2, 0),   // XInput 0
        slotOf(list, 0, 0x1F),
    };
    int window = 0;
    ASSERT_EQ(set.open(&window, list.data(), 9, slots, 8), nk::kHrOk);
    // Entries 7 and 0 are each named by two slots yet opened once, at their first use; entry 6
    // failed and is missing.
    EXPECT_EQ(backend.opened, (std::vector<uint32_t>{7, 0, 2}));
    EXPECT_EQ(backend.lastWindow, &window);
    ASSERT_EQ(set.openCount(), 3u);
    ASSERT_EQ(set.mappingCount(), 5u);
    // Eight slots less three: slot 2 is unassigned, 4 names an unknown device and 5 one that
    // failed. The remaining ones keep their original numbers instead of being renumbered.
    const uint32_t expectedSlots[] = {0, 1, 3, 6, 7};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(set.mapping(i).slot, expectedSlots[i]);
    // Mapping 2 belongs to slot 3, the second use of joystick 1, and must point to the device
    // opened for slot 0.
    EXPECT_EQ(set.mapping(2).device->listIndex, 7u);
    EXPECT_EQ(set.mapping(2).code, 33);
    // A second open while open is refused and changes nothing.
    EXPECT_EQ(set.open(&window, list.data(), 9, slots, 8), nk::kHrInvalidArg);
    EXPECT_EQ(set.openCount(), 3u);
    set.close();
    EXPECT_EQ(backend.released, (std::vector<uint32_t>{7, 0, 2}));
    EXPECT_EQ(set.openCount(), 0u);
    EXPECT_EQ(set.mappingCount(), 0u);
}

TEST(InputDeviceSet, FailuresAndOpeningEverything) {
    std::vector<InputDeviceEntry> list = exampleDevices();
    FakeBackend backend;
    // Declared after the backend and so destroyed first; its destructor releases the devices still
    // open at the end of the test through that backend.
    nk::InputDeviceSet set(&backend);
    const nk::KeySlot slot = slotOf(list, 1, 2);
    EXPECT_EQ(set.open(nullptr, list.data(), 0, &slot, 1), nk::kHrInvalidArg);
    // A non-null slot array with a count of 0 is refused, unlike a null array, which means every
    // device.
    EXPECT_EQ(set.open(nullptr, list.data(), 9, &slot, 0), nk::kHrInvalidArg);
    backend.failing = {1};
    // The only device asked for fails, so the whole open fails. It must also leave the set closed,
    // or the later calls here would be refused as already open.
    EXPECT_EQ(set.open(nullptr, list.data(), 9, &slot, 1), nk::kHrFail);
    EXPECT_EQ(set.openCount(), 0u);
    EXPECT_EQ(set.mappingCount(), 0u);
    const nk::KeySlot none{Guid{}, 0};
    // With no slot assigned nothing is even tried, and the result is the same as when every device
    // fails.
    EXPECT_EQ(set.open(nullptr, list.data(), 9, &none, 1), nk::kHrFail);
    // Without slots every listed device is tried; no mapping.
    backend.failing = {3, 4};
    ASSERT_EQ(set.open(nullptr, list.data(), 9, nullptr, 0), nk::kHrOk);
    // Exact equality works because the earlier attempts opened nothing, so this list was still
    // empty.
    EXPECT_EQ(backend.opened, (std::vector<uint32_t>{0, 1, 2, 5, 6, 7, 8}));
    EXPECT_EQ(set.openCount(), 7u);
    EXPECT_EQ(set.mappingCount(), 0u);
}

// Records what each input pin was driven with.
struct PinProbe {
    // Has to stay the first member: probeHandler gets a pointer to the cell and casts it back to
    // the whole probe.
    NKMOD_PININPUT cell{};
    std::vector<int32_t>* trace = nullptr;
    int32_t number = 0;
};
void probeHandler(NKMOD_PININPUT* cell, int32_t value) {
    auto* probe = reinterpret_cast<PinProbe*>(cell);
    // Packs pin and level into one number, so 31 is pin 3 going high and 30 is pin 3 going low.
    probe->trace->push_back(probe->number * 10 + value);
}

TEST(InputBitmap, MapsSlotsAndDrivesOnlyChangedConnectedPins) {
    std::vector<InputDeviceEntry> list = exampleDevices();
    FakeBackend backend;
    nk::InputDeviceSet set(&backend);
    // Slots left unassigned are skipped by the set, which allows just a few to be filled in, up to
    // slot 40 in the second word.
    std::vector<nk::KeySlot> slots(41, nk::KeySlot{Guid{}, 0});
    slots[0] = slotOf(list, 0, 0x1E);   // keyboard A
    slots[1] = slotOf(list, 0, 0x1F);   // keyboard S
    slots[2] = slotOf(list, 7, 32);     // joystick button 0
    slots[3] = slotOf(list, 0, 0x1E);   // A again, on another slot
    // The slot does get a mapping, because open does not check codes; buildBitmap is what ignores
    // 300, and the -1 of the next slot.
    slots[4] = slotOf(list, 0, 300);    // beyond the state: never pressed
    slots[5] = slotOf(list, 0, -1);
    slots[33] = slotOf(list, 2, 12);    // XInput left, in word 1
    slots[40] = slotOf(list, 0, 0x20);  // keyboard D, in word 1
    ASSERT_EQ(set.open(nullptr, list.data(), 9, slots.data(), 41), nk::kHrOk);

    NKMOD_PINGROUP pins;
    nk::pinGroupInit(&pins, nullptr);
    std::vector<int32_t> trace;
    PinProbe probes[4];
    for (int32_t n : {0, 1, 2, 3}) {
        probes[n].cell.handler = probeHandler;
        probes[n].trace = &trace;
        probes[n].number = n;
    }
    // Pins 0, 2 and 3 are wired; pin 1 is not.
    nk::pinGroupConnect(&pins, 0, &probes[0].cell);
    nk::pinGroupConnect(&pins, 2, &probes[2].cell);
    nk::pinGroupConnect(&pins, 3, &probes[3].cell);

    // Not initialised, since buildBitmap zeroes all eight words before setting any bit.
    uint32_t bits[8];
    // One round in the required order: states are polled first, the bitmap is built from them, and
    // the pins are driven from word 0 alone, which covers slots 0-31.
    auto frame = [&] {
        set.pollAll();
        set.buildBitmap(bits);
        nk::driveInputPins(&pins, bits[0]);
    };

    backend.states[0][0x1E] = 0x80;
    backend.states[0][0x1F] = 0x80;
    frame();
    // A is on slots 0 and 3 and S on slot 1, giving 1 + 2 + 8 = 0x0B.
    EXPECT_EQ(bits[0], 0x0Bu);
    EXPECT_EQ(trace, (std::vector<int32_t>{1, 31})); // pin 0 then pin 3 high; pin 1 is not connected
    trace.clear();

    // Unchanged: nothing driven.
    frame();
    EXPECT_TRUE(trace.empty());

    // Slot 40 and slot 33 change only the bitmap.
    backend.states[0][0x20] = 0x80;
    backend.states[2][12] = 0x80;
    frame();
    // Slot 40 is bit 8 of word 1 (40 - 32) and slot 33 is bit 1. Word 0 is unchanged, so no
    // handler runs.
    EXPECT_EQ(bits[1], (1u << 8) | (1u << 1));
    EXPECT_TRUE(trace.empty());

    // The joystick's button and the release of A: lowest pin first.
    backend.states[7][32] = 0x80;
    backend.states[0][0x1E] = 0;
    frame();
    // S keeps bit 1 and the joystick's button adds bit 2, while releasing A clears bits 0 and 3
    // together: 0x0B becomes 0x06.
    EXPECT_EQ(bits[0], 0x06u);
    // The words differ in 0x0D, so pin 0 goes low (0), pin 2 high (21) and pin 3 low (30).
    EXPECT_EQ(trace, (std::vector<int32_t>{0, 21, 30}));
    trace.clear();

    // A device that fails to poll reads as released.
    backend.failPoll = {0};
    frame();
    // S is still held in the backend's data, but the keyboard's failed poll clears it, leaving
    // only the joystick's bit 2.
    EXPECT_EQ(bits[0], 0x04u);
    // The keyboard's D on slot 40 is gone as well; XInput left on slot 33 comes from another
    // device and stays.
    EXPECT_EQ(bits[1], 1u << 1);
    EXPECT_TRUE(trace.empty()); // pin 1 (S) is not wired; pins 0 and 3 were low already
    // Bit 1 is cleared in the stored word too, although its pin is not connected and no handler
    // was called for it.
    EXPECT_EQ(pins.inputWord, 0x04u);
}

}  // namespace
