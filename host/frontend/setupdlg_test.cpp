// What the setup dialog stores: settings and result flags from the pages'
// values, key assignments and file paths written back into the systems (and
// only the loaded one's machine), and the key capture over polled devices.
#include "setupdlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shellutil.h"

namespace nk {
namespace {

// Settings -------------------------------------------------------------------------

class SetupSettings : public ::testing::Test {
protected:
    void SetUp() override {
        env_.fontFaces = faces_;
        env_.fontCount = 3;
        env_.modes = modes_;
        env_.modeCount = 3;
        env_.desktopModeIndex = 1;
        env_.soundDevices = devices_;
        env_.soundDeviceCount = 2;
        env_.systemCount = 2;
        defaultSettings(env_, &settings_);
        settings_.system = 0;
        settings_.screenMode = 1;
        const SettingsMode& m = modes_[1];
        settings_.width = m.width;
        settings_.height = m.height;
        settings_.refreshrate = m.refreshrate;
        settings_.color = m.color;
        settings_.format = m.format;
        settings_.guid = devices_[0];
        settings_.latency = 100;
        settings_.frequency = 44100;
        settings_.volume = 80;
        for (FontSetting& font : settings_.fonts) font = {0, 12};
    }

    const char16_t* faces_[3] = {u"Tahoma", u"Courier New", u"MS UI Gothic"};
    SettingsMode modes_[3] = {{640, 480, 60, 32, 22}, {1024, 768, 60, 32, 22}, {800, 600, 75, 16, 23}};
    Guid devices_[2] = {{}, {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}}};
    SettingsEnvironment env_;
    Settings settings_{};
};

TEST_F(SetupSettings, UnchangedPagesStoreNothing) {
    const Settings before = settings_;
    int32_t restart = 0;
    EXPECT_EQ(0u, applySetupValues(setupValuesFrom(settings_, env_), env_, &settings_, &restart));
    EXPECT_EQ(0, std::memcmp(&before, &settings_, sizeof(Settings)));
    EXPECT_EQ(0, restart);
}

TEST_F(SetupSettings, EachChangeHasItsFlags) {
    struct Case {
        const char* what;
        void (*change)(SetupValues& v);
        uint32_t flags;
        void (*check)(const Settings& s);
    };
    const Case cases[] = {
        {"volume", [](SetupValues& v) { v.volume = 50; }, 0x04, [](const Settings& s) { EXPECT_EQ(50, s.volume); }},
        {"latency", [](SetupValues& v) { v.latency = 40; }, 0x04, [](const Settings& s) { EXPECT_EQ(40, s.latency); }},
        {"sample rate", [](SetupValues& v) { v.sampleRate = 2; }, 0x0C,
         [](const Settings& s) { EXPECT_EQ(96000, s.frequency); }},
        {"sound device", [](SetupValues& v) { v.soundDevice = 1; }, 0x04,
         [](const Settings& s) { EXPECT_EQ(0x12345678u, s.guid.data1); }},
        {"display mode", [](SetupValues& v) { v.screenMode = 2; }, 0x02,
         [](const Settings& s) {
             EXPECT_EQ(2, s.screenMode);
             // The mode's values go with its index, so the next start finds it again.
             EXPECT_EQ(800u, s.width);
             EXPECT_EQ(600u, s.height);
             EXPECT_EQ(75u, s.refreshrate);
             EXPECT_EQ(16u, s.color);
             EXPECT_EQ(23u, s.format);
         }},
        {"font size", [](SetupValues& v) { v.fonts[kFontLog].size = 16; }, 0x20,
         [](const Settings& s) { EXPECT_EQ(16, s.fonts[kFontLog].size); }},
        {"font face", [](SetupValues& v) { v.fonts[kFontDisasm].face = 1; }, 0x20,
         [](const Settings& s) { EXPECT_EQ(1, s.fonts[kFontDisasm].face); }},
        {"system", [](SetupValues& v) { v.system = 1; }, 0x01, [](const Settings& s) { EXPECT_EQ(1, s.system); }},
        {"debugger", [](SetupValues& v) { v.debugger = 1; }, 0x10,
         [](const Settings& s) { EXPECT_EQ(1u, s.debugger); }},
        {"volume and rate",
         [](SetupValues& v) {
             v.volume = 0;
             v.sampleRate = 1;
         },
         0x0C,
         [](const Settings& s) {
             EXPECT_EQ(48000, s.frequency);
             EXPECT_EQ(0, s.volume);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings s = settings_;
        SetupValues values = setupValuesFrom(s, env_);
        c.change(values);
        int32_t restart = 0;
        EXPECT_EQ(c.flags, applySetupValues(values, env_, &s, &restart));
        EXPECT_EQ((c.flags & 0x10) ? 1 : 0, restart);
        c.check(s);
    }
}

TEST_F(SetupSettings, CombosWithoutASelectionKeepTheirSetting) {
    for (int32_t none : {-1, 3, 1000}) {
        SCOPED_TRACE(none);
        Settings s = settings_;
        SetupValues values = setupValuesFrom(s, env_);
        values.system = none;
        values.screenMode = none;
        values.soundDevice = none;
        values.sampleRate = none;
        for (FontSetting& font : values.fonts) font.face = static_cast<uint16_t>(none < 0 ? 0xFFFF : none);
        int32_t restart = 0;
        EXPECT_EQ(0u, applySetupValues(values, env_, &s, &restart));
        EXPECT_EQ(0, std::memcmp(&settings_, &s, sizeof(Settings)));
    }
}

TEST_F(SetupSettings, ValuesAreKeptInTheirRanges) {
    struct Case {
        int32_t latency, volume, size;
        int32_t wantLatency, wantVolume, wantSize;
    };
    const Case cases[] = {
        {5, -3, 2, 10, 0, 6}, {500, 150, 40, 200, 100, 24}, {10, 0, 6, 10, 0, 6}, {200, 100, 24, 200, 100, 24}};
    for (const Case& c : cases) {
        Settings s = settings_;
        SetupValues values = setupValuesFrom(s, env_);
        values.latency = c.latency;
        values.volume = c.volume;
        for (FontSetting& font : values.fonts) font.size = static_cast<uint16_t>(c.size);
        applySetupValues(values, env_, &s, nullptr);
        EXPECT_EQ(c.wantLatency, s.latency);
        EXPECT_EQ(c.wantVolume, s.volume);
        for (const FontSetting& font : s.fonts) EXPECT_EQ(c.wantSize, font.size);
    }
}

TEST_F(SetupSettings, PagesStartFromTheSettings) {
    struct Case {
        int32_t frequency;
        int32_t index;
    };
    for (const Case& c : {Case{44100, 0}, Case{48000, 1}, Case{96000, 2}, Case{50000, 0}, Case{0, 0}}) {
        settings_.frequency = c.frequency;
        EXPECT_EQ(c.index, setupValuesFrom(settings_, env_).sampleRate) << c.frequency;
    }
    settings_.guid = devices_[1];
    EXPECT_EQ(1, setupValuesFrom(settings_, env_).soundDevice);
    settings_.guid.data1 = 99;  // a device no longer listed
    EXPECT_EQ(-1, setupValuesFrom(settings_, env_).soundDevice);
}

// Key assignments and file paths ---------------------------------------------------

struct TestKeyMapEntry {
    SystemKey* key;
    Guid device;
    char16_t deviceText[kDeviceTextUnits];
};

struct TestSystemEntry {
    uint32_t setupChanged;
    NkSystem* system;
    TestKeyMapEntry* keyMap;
    uint32_t keyCount;
};

struct ControlCall {
    int instance;
    uint32_t code;
    std::u16string text;
};

std::vector<ControlCall>* controlLog = nullptr;

struct FakeInstance {
    NKMOD_INSTANCE base;
    int id;
};

int32_t fakeControl(NKMOD_INSTANCE* instance, uint32_t code, uint64_t, void* inout) {
    const auto* fake = reinterpret_cast<FakeInstance*>(instance);
    controlLog->push_back({fake->id, code, inout ? std::u16string(static_cast<const char16_t*>(inout)) : u""});
    return 0;
}

std::vector<const NkSystem*>* writtenSetups = nullptr;
int32_t writeResult = 0;

int32_t recordSetupWrite(const NkSystem* system) {
    writtenSetups->push_back(system);
    return writeResult;
}

const Guid kKeyboard = {0xAAAA0001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
const Guid kPad = {0xBBBB0002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

class SetupSystems : public ::testing::Test {
protected:
    void SetUp() override {
        controlLog = &calls_;
        writtenSetups = &written_;
        writeResult = 0;
        for (int s = 0; s < 2; ++s) {
            NkSystem& system = records_[s];
            system.keyCount = 3;
            system.keys = keys_[s];
            system.fileSlotCount = 3;
            for (int slot = 0; slot < 3; ++slot) {
                const std::u16string path = u"old/" + std::u16string(1, u'a' + s) + std::u16string(1, u'0' + slot);
                std::memcpy(system.fileSlots[slot].path, path.c_str(), (path.size() + 1) * 2);
            }
            for (int k = 0; k < 3; ++k) {
                keys_[s][k].defaultCode = static_cast<uint16_t>(k + 1);
                keys_[s][k].assignedCode = static_cast<uint16_t>(0x10 + k);
                maps_[s][k].key = &keys_[s][k];
                maps_[s][k].device = kKeyboard;
                guidToText(kKeyboard, maps_[s][k].deviceText);
                keys_[s][k].device = maps_[s][k].deviceText;
            }
            entries_[s] = {0, &system, maps_[s], 3};
        }
        // The loaded machine: slots 0 and 1 on instance 1, slot 2 on instance 2.
        for (int i = 0; i < 2; ++i) instances_[i] = {{nullptr, fakeControl}, i + 1};
        machine_.fileSlots[0] = {&instances_[0].base, NKCTRL_SETSTRING | 0};
        machine_.fileSlots[1] = {&instances_[0].base, NKCTRL_SETSTRING | 1};
        machine_.fileSlots[2] = {&instances_[1].base, NKCTRL_SETSTRING | 0};
        copies_ = makeSetupCopies(entries_, 2);
        ASSERT_NE(nullptr, copies_);
    }

    void TearDown() override {
        freeSetupCopies(copies_);
        controlLog = nullptr;
        writtenSetups = nullptr;
    }

    void apply() { applySetupCopies(entries_, 2, *copies_, &entries_[0], &machine_, recordSetupWrite); }

    void setPath(int system, int slot, const char16_t* text) {
        std::memcpy(copies_->systems[system].paths[slot], text, (std::char_traits<char16_t>::length(text) + 1) * 2);
    }

    NkSystem records_[2]{};
    SystemKey keys_[2][3]{};
    TestKeyMapEntry maps_[2][3]{};
    TestSystemEntry entries_[2]{};
    FakeInstance instances_[2]{};
    NKMOD_MACHINE machine_{};
    SetupCopies* copies_ = nullptr;
    std::vector<ControlCall> calls_;
    std::vector<const NkSystem*> written_;
};

TEST_F(SetupSystems, CopiesHoldEverySystemsKeysAndPaths) {
    ASSERT_EQ(2u, copies_->systemCount);
    for (int s = 0; s < 2; ++s) {
        const SystemCopy& copy = copies_->systems[s];
        ASSERT_EQ(3u, copy.keyCount);
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(guidEqual(kKeyboard, copy.keys[k].device));
            EXPECT_EQ(0x10 + k, copy.keys[k].code);
        }
        EXPECT_EQ(std::u16string(records_[s].fileSlots[2].path), std::u16string(copy.paths[2]));
        EXPECT_EQ(0, copy.paths[3][0]);
    }
    // The two systems' keys do not overlap.
    EXPECT_EQ(copies_->systems[0].keys + 3, copies_->systems[1].keys);
}

TEST_F(SetupSystems, NothingChangedWritesNothing) {
    apply();
    EXPECT_TRUE(written_.empty());
    EXPECT_TRUE(calls_.empty());
}

TEST_F(SetupSystems, AChangedKeyIsWrittenWithItsDeviceText) {
    copies_->systems[1].keys[2] = {kPad, 35};
    copies_->systems[1].keys[0] = {Guid{}, kKeyNotAssigned};
    apply();
    EXPECT_EQ(35, keys_[1][2].assignedCode);
    EXPECT_TRUE(guidEqual(kPad, maps_[1][2].device));
    EXPECT_EQ(std::u16string(u"bbbb0002-0001-0002-030405060708090a"), std::u16string(keys_[1][2].device));
    EXPECT_EQ(kKeyNotAssigned, keys_[1][0].assignedCode);
    EXPECT_EQ(std::u16string(u"00000000-0000-0000-0000000000000000"), std::u16string(keys_[1][0].device));
    EXPECT_EQ(0x11, keys_[1][1].assignedCode);
    // Only the changed system's setup file, once; keys reach no instance.
    ASSERT_EQ(1u, written_.size());
    EXPECT_EQ(&records_[1], written_[0]);
    EXPECT_TRUE(calls_.empty());
}

TEST_F(SetupSystems, TheLoadedSystemsPathsReachItsInstancesOnceEach) {
    setPath(0, 2, u"new/c");
    setPath(0, 0, u"new/a");
    setPath(0, 1, u"new/b");
    apply();
    // Each changed slot gets its path, then each instance one notice, in the
    // order the instances were first given a path.
    ASSERT_EQ(5u, calls_.size());
    EXPECT_EQ(1, calls_[0].instance);
    EXPECT_EQ(NKCTRL_SETSTRING | 0u, calls_[0].code);
    EXPECT_EQ(u"new/a", calls_[0].text);
    EXPECT_EQ(1, calls_[1].instance);
    EXPECT_EQ(NKCTRL_SETSTRING | 1u, calls_[1].code);
    EXPECT_EQ(u"new/b", calls_[1].text);
    EXPECT_EQ(2, calls_[2].instance);
    EXPECT_EQ(u"new/c", calls_[2].text);
    EXPECT_EQ(1, calls_[3].instance);
    EXPECT_EQ(static_cast<uint32_t>(NKCTRL_FILESCHANGED), calls_[3].code);
    EXPECT_EQ(2, calls_[4].instance);
    EXPECT_EQ(static_cast<uint32_t>(NKCTRL_FILESCHANGED), calls_[4].code);
    EXPECT_EQ(u"new/b", std::u16string(records_[0].fileSlots[1].path));
    ASSERT_EQ(1u, written_.size());
    EXPECT_EQ(&records_[0], written_[0]);
}

TEST_F(SetupSystems, AnotherSystemsPathsNeverReachTheLoadedMachine) {
    setPath(1, 0, u"other/a");
    apply();
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(u"other/a", std::u16string(records_[1].fileSlots[0].path));
    EXPECT_EQ(u"old/a0", std::u16string(records_[0].fileSlots[0].path));
    ASSERT_EQ(1u, written_.size());
    EXPECT_EQ(&records_[1], written_[0]);

    // Without a loaded machine nothing is sent either.
    calls_.clear();
    setPath(0, 0, u"loaded/a");
    applySetupCopies(entries_, 2, *copies_, static_cast<const TestSystemEntry*>(nullptr), nullptr, recordSetupWrite);
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(u"loaded/a", std::u16string(records_[0].fileSlots[0].path));
}

TEST_F(SetupSystems, AFailedSetupWriteIsTriedAgainAtShutDown) {
    writeResult = -1;
    copies_->systems[0].keys[0].code = 0x40;
    apply();
    EXPECT_EQ(1u, entries_[0].setupChanged);
    EXPECT_EQ(0u, entries_[1].setupChanged);
}

TEST_F(SetupSystems, PathBuffersHoldOnlyTheSlotsOfTheSystem) {
    // Slots beyond the system's count are not written, whatever the buffers hold.
    setPath(0, 5, u"beyond");
    apply();
    EXPECT_EQ(0, records_[0].fileSlots[5].path[0]);
    EXPECT_TRUE(written_.empty());
}

// Key capture -----------------------------------------------------------------------

// Devices whose states the test sets; one can be made to fail opening.
class FakeDevices : public InputBackend {
public:
    int32_t openDevice(OpenInputDevice* device, void*) override {
        return guidEqual(device->entry->guid, refused) ? -1 : 0;
    }
    void releaseDevice(OpenInputDevice*) override {}
    bool pollDevice(OpenInputDevice* device) override {
        std::memcpy(device->state, states[device->listIndex], 256);
        return true;
    }
    Guid refused{};
    uint8_t states[3][256]{};
};

class SetupCapture : public ::testing::Test {
protected:
    void SetUp() override {
        list_[0] = {};
        list_[0].guid = kKeyboard;
        list_[0].type = kInputKeyboard;
        list_[0].codeCount = 256;
        list_[1] = {};
        list_[1].guid = Guid{0xCCCC, 0, 0, {}};
        list_[1].type = kInputJoystick;
        list_[1].codeCount = 40;
        list_[2] = {};
        list_[2].guid = kPad;
        list_[2].type = kInputJoystick;
        list_[2].index = 1;
        list_[2].codeCount = 44;
    }

    int32_t poll() {
        set_.pollAll();
        return firstPressedCode(set_);
    }

    InputDeviceEntry list_[3];
    FakeDevices devices_;
    InputDeviceSet set_{&devices_};
};

TEST_F(SetupCapture, TheFirstPressedCodeNamesItsDevicesListIndex) {
    devices_.refused = list_[1].guid;
    ASSERT_EQ(0, set_.open(nullptr, list_, 3, nullptr, 0));
    ASSERT_EQ(2u, set_.openCount());
    EXPECT_EQ(-1, poll());
    devices_.states[2][33] = 0x80;
    EXPECT_EQ(static_cast<int32_t>(2u << 16 | 33), poll());
    // Lower devices and codes come first.
    devices_.states[0][0x1E] = 0x80;
    devices_.states[0][0x2C] = 0x80;
    EXPECT_EQ(0x1E, poll());
    set_.close();
}

TEST_F(SetupCapture, AHeldKeyIsTakenOnceAndDeleteClearsAnAssignedKey) {
    KeyCopy rows[2] = {{kPad, 40}, {Guid{}, kKeyNotAssigned}};
    int32_t last = 0;
    struct Step {
        int32_t captured;
        int row;
        bool taken;
        bool changed;
        Guid device;
        uint16_t code;
    };
    const Step steps[] = {
        {0x1E, 0, true, true, kKeyboard, 0x1E},            // A pressed: assigned
        {0x1E, 1, false, false, Guid{}, kKeyNotAssigned},  // still held: nothing
        {-1, 1, false, false, Guid{}, kKeyNotAssigned},    // released
        {0x1E, 1, true, true, kKeyboard, 0x1E},            // pressed again: the next row
        {-1, 0, false, false, kKeyboard, 0x1E},
        {0x1E, 0, true, false, kKeyboard, 0x1E},  // the same assignment: taken, nothing changed
        {-1, 0, false, false, kKeyboard, 0x1E},
        {211, 0, true, true, Guid{}, kKeyNotAssigned},  // Delete clears
        {-1, 0, false, false, Guid{}, kKeyNotAssigned},
        {211, 0, true, true, kKeyboard, 211},                              // over an unassigned key Delete is assigned
        {static_cast<int32_t>(2u << 16 | 211), 1, true, true, kPad, 211},  // a pad's code 211 is no Delete
        {static_cast<int32_t>(7u << 16 | 3), 1, false, false, kPad, 211},  // a device beyond the list
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        const CaptureStep step = captureKey(s.captured, &last, &rows[s.row], list_, 3);
        EXPECT_EQ(s.captured, last);
        EXPECT_EQ(s.taken, step.taken);
        EXPECT_EQ(s.changed, step.changed);
        EXPECT_TRUE(guidEqual(s.device, rows[s.row].device));
        EXPECT_EQ(s.code, rows[s.row].code);
    }
    // No selected row: nothing is taken.
    last = -1;
    EXPECT_FALSE(captureKey(0x10, &last, nullptr, list_, 3).taken);
}

TEST_F(SetupCapture, AnAssignmentShowsItsDevicesListIndex) {
    uint32_t code = 0;
    EXPECT_FALSE(assignedKeyCode({Guid{}, 5}, list_, 3, &code));
    ASSERT_TRUE(assignedKeyCode({kPad, 35}, list_, 3, &code));
    EXPECT_EQ(2u << 16 | 35, code);
    ASSERT_TRUE(assignedKeyCode({Guid{0xDEAD, 0, 0, {}}, 7}, list_, 3, &code));
    EXPECT_EQ(0xFFFFu << 16 | 7, code);
}

// Texts -------------------------------------------------------------------------------

TEST(SetupTexts, ModesAndFilter) {
    char16_t text[64];
    formatModeText({1024, 768, 60, 32, 22}, false, text, 64);
    EXPECT_EQ(u"1024x768 32bit 60Hz", std::u16string(text));
    formatModeText({640, 480, 75, 16, 23}, true, text, 64);
    EXPECT_EQ(u"640x480 16bit 75Hz *", std::u16string(text));

    char16_t filter[32];
    size_t n = browseFilter(u"Cartridge", filter, 32);
    EXPECT_EQ(std::u16string(u"Cartridge(*.*)\0*.*\0", 19), std::u16string(filter, n - 1));
    EXPECT_EQ(0, filter[n - 1]);
    // A long title is cut so the pattern still fits.
    n = browseFilter(u"A very long title of a file slot", filter, 16);
    EXPECT_EQ(16u, n);
    EXPECT_EQ(std::u16string(u"A ver(*.*)\0*.*\0\0", 16), std::u16string(filter, n));
}

}  // namespace
}  // namespace nk
