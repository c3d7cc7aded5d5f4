// The setup dialog's working copies and what it stores from them: the key
// assignments and file paths of every system (written back into the system
// tables, the loaded machine and the setup files) and the program settings
// (system, full-screen mode, sound, debugger mode, role fonts), with the
// result flags that tell the caller what to reload. Also the key capture:
// which code of the polled input devices becomes the selected key's
// assignment.
//
// Portable: the window side (setupdlg_win32.cpp) reads the pages' controls
// into SetupValues and key copies; everything decided from those values is
// here, so that it is tested without windows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inputmap.h"
#include "machine.h"
#include "nkmod.h"
#include "settings.h"

namespace nk {

// Result flags of the dialog (what EndDialog gets and runSetupDialog returns).
constexpr uint32_t kSetupSystemChanged = 0x01;      // settings.system: the system is reloaded
constexpr uint32_t kSetupScreenModeChanged = 0x02;  // settings.screenMode
constexpr uint32_t kSetupSoundChanged = 0x04;       // device, latency, volume or sample rate
constexpr uint32_t kSetupRateChanged = 0x08;        // the sample rate
constexpr uint32_t kSetupDebuggerChanged = 0x10;    // the main window is made again in the other mode
constexpr uint32_t kSetupFontsChanged = 0x20;       // a role font

constexpr uint16_t kKeyNotAssigned = 0xFFFF;
// DirectInput's code of the keyboard's Delete key: clears an assignment.
constexpr uint32_t kKeyCodeDelete = 211;
constexpr int32_t kLatencyMin = 10;
constexpr int32_t kLatencyMax = 200;
constexpr int32_t kVolumeMax = 100;
constexpr int32_t kFontSizeMin = 6;
constexpr int32_t kFontSizeMax = 24;
constexpr uint32_t kSampleRateCount = 3;
// The sample rates the dialog offers, in list order.
extern const int32_t kSampleRates[kSampleRateCount];
// A device GUID as text: 35 characters and the terminator.
constexpr uint32_t kDeviceTextUnits = 36;

// The working copy of one key's assignment.
struct KeyCopy {
    Guid device;    // all zero: not assigned
    uint16_t code;  // kKeyNotAssigned: none
};

// The working copies of one system: its keys and the texts of its path edits.
struct SystemCopy {
    KeyCopy* keys;
    uint32_t keyCount;
    char16_t paths[kMaxFileSlots][NKMOD_PATH_UNITS];
};

// All working copies, in one heap block: this header, one SystemCopy per
// system, then the keys of every system.
struct SetupCopies {
    uint32_t systemCount;
    SystemCopy* systems;
};

// A block for systemCount systems and keyCount keys in all, zero-filled, each
// system's keys still unassigned (null when out of memory). makeSetupCopies
// hands the keys out.
SetupCopies* allocSetupCopies(uint32_t systemCount, uint32_t keyCount);
void freeSetupCopies(SetupCopies* copies);
// The keys of the block after the last system's: where the next system's
// keys start while the copies are being made.
KeyCopy* setupCopyKeys(SetupCopies* copies);

// Fills copy's path buffers from the system's file slots (all empty without
// a system).
void copyPathsToSetup(const NkSystem* system, SystemCopy* copy);

// Copies of the systems' key assignments and file paths. Entry is the shell's
// system entry (or a test's): `system` (NkSystem*), `keyMap` (entries with
// `key` (SystemKey*), `device` (Guid) and `deviceText`), `keyCount`.
template <class Entry>
SetupCopies* makeSetupCopies(const Entry* systems, uint32_t count) {
    uint32_t keys = 0;
    for (uint32_t i = 0; i < count; ++i) keys += systems[i].keyCount;
    SetupCopies* copies = allocSetupCopies(count, keys);
    if (!copies) return nullptr;
    KeyCopy* next = setupCopyKeys(copies);
    for (uint32_t i = 0; i < count; ++i) {
        const Entry& entry = systems[i];
        SystemCopy& copy = copies->systems[i];
        copy.keys = next;
        copy.keyCount = entry.keyCount;
        for (uint32_t k = 0; k < entry.keyCount; ++k) {
            copy.keys[k].device = entry.keyMap[k].device;
            copy.keys[k].code = entry.keyMap[k].key ? entry.keyMap[k].key->assignedCode : kKeyNotAssigned;
        }
        next += entry.keyCount;
        copyPathsToSetup(entry.system, &copy);
    }
    return copies;
}

// Writes a key's working copy into its assignment: the code, the device and
// the device as text (deviceText, kDeviceTextUnits units, is the text the
// key's setup line points at). True when the code or the device differed.
bool applyKeyCopy(const KeyCopy& copy, SystemKey* key, Guid* device, char16_t* deviceText);

// The instances that got new file paths, each once, in the order they were
// first given one.
struct ChangedInstances {
    NKMOD_INSTANCE* list[NKMOD_FILESLOTS];
    uint32_t count = 0;
    void add(NKMOD_INSTANCE* instance);
};

// Copies a system's path buffers into its file slots (at most 259
// characters each). With machine, the machine built from this very system,
// each changed path also goes to its slot's instance with the slot's
// NKCTRL_SETSTRING word, and the instance is added to changed. True when a
// path differed.
bool applyPathCopies(NkSystem* system, const SystemCopy& copy, NKMOD_MACHINE* machine, ChangedInstances* changed);
// NKCTRL_FILESCHANGED once to each instance, in order.
void sendFilesChanged(const ChangedInstances& changed);

// Writes the working copies back into every system: key assignments and file
// paths; paths reach only the loaded system's machine (loaded: its entry, or
// null; machine: its machine, or null), never another system's. A system
// that changed has its setup file written at once with writeSetup; when that
// fails it stays marked, so that shut-down tries again.
template <class Entry>
void applySetupCopies(Entry* systems, uint32_t count, const SetupCopies& copies, const Entry* loaded,
                      NKMOD_MACHINE* machine, int32_t (*writeSetup)(const NkSystem* system)) {
    ChangedInstances changed;
    const uint32_t n = count < copies.systemCount ? count : copies.systemCount;
    for (uint32_t i = 0; i < n; ++i) {
        Entry& entry = systems[i];
        const SystemCopy& copy = copies.systems[i];
        bool dirty = false;
        const uint32_t keys = entry.keyCount < copy.keyCount ? entry.keyCount : copy.keyCount;
        for (uint32_t k = 0; k < keys; ++k) {
            auto& map = entry.keyMap[k];
            if (map.key && applyKeyCopy(copy.keys[k], map.key, &map.device, map.deviceText)) dirty = true;
        }
        if (applyPathCopies(entry.system, copy, &entry == loaded ? machine : nullptr, &changed)) dirty = true;
        if (dirty && writeSetup(entry.system) != 0) entry.setupChanged = 1;
    }
    sendFilesChanged(changed);
}

// What the pages show and the user chose: combo-box selections (-1 when a
// combo has none) and control values.
struct SetupValues {
    int32_t system;       // index into the system table
    int32_t screenMode;   // index into the display-mode list
    int32_t soundDevice;  // index into the sound-device list
    int32_t latency;      // milliseconds
    int32_t sampleRate;   // index into kSampleRates
    int32_t volume;       // 0-100
    uint32_t debugger;    // the check box
    FontSetting fonts[kFontRoleCount];
};

// The pages' starting values for the settings: the sound device whose GUID
// is settings.guid (-1 when none is), 48000 and 96000 by the frequency and
// 44100 for anything else.
SetupValues setupValuesFrom(const Settings& settings, const SettingsEnvironment& env);

// Stores what the user changed into settings and returns the result flags.
// A combo without a selection (or one beyond its list) leaves its setting as
// it was; latency, volume and font sizes are kept in their ranges; the chosen
// full-screen mode's width, height, refresh rate, depth and format are stored
// with its index. A change of the debugger setting sets *restartRequested.
uint32_t applySetupValues(const SetupValues& values, const SettingsEnvironment& env, Settings* settings,
                          int32_t* restartRequested);

// The sample-rate entry for a frequency: 1 for 48000, 2 for 96000, else 0.
int32_t sampleRateIndex(int32_t frequency);

// Key capture ------------------------------------------------------------------

// After devices.pollAll(): the first code whose state byte is not zero,
// devices in order and codes from 0 up, as (device's list index) << 16 |
// code; -1 when nothing is pressed.
int32_t firstPressedCode(InputDeviceSet& devices);

struct CaptureStep {
    bool taken;    // the code went to the selected key (the selection moves on)
    bool changed;  // the key's device or code differ from before
};

// One capture tick. captured is this tick's code (firstPressedCode);
// *lastCaptured the previous tick's, replaced by captured. A code is taken
// once while it is held: nothing happens when it is -1 or the same as last
// tick, or without a selected key. Delete on a keyboard clears an assigned
// key; any other code (and Delete on an unassigned key) is assigned with the
// device's GUID.
CaptureStep captureKey(int32_t captured, int32_t* lastCaptured, KeyCopy* selected, const InputDeviceEntry* list,
                       uint32_t count);

// The key code (keyName's form) that shows an assignment: (the device's
// list index, 0xFFFF when the list has no such device) << 16 | code. False
// when the copy has no device (shown as "not assigned").
bool assignedKeyCode(const KeyCopy& copy, const InputDeviceEntry* list, uint32_t count, uint32_t* keyCode);

// Texts ------------------------------------------------------------------------

// "%dx%d %dbit %dHz", with " *" after the desktop's mode.
void formatModeText(const SettingsMode& mode, bool desktop, char16_t* out, size_t capacity);
// The browse dialog's filter: title followed by "(*.*)", then "*.*", each
// ended by a terminator, and a final terminator. The title is cut when it
// does not fit. Returns the units used.
size_t browseFilter(const char16_t* title, char16_t* out, size_t capacity);

}  // namespace nk
