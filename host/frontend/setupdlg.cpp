// What the setup dialog stores, and the key capture.
#include "setupdlg.h"

#include <cstring>

#include "format.h"
#include "platform.h"
#include "shellutil.h"
#include "text.h"

namespace nk {

const int32_t kSampleRates[kSampleRateCount] = {44100, 48000, 96000};

// Working copies --------------------------------------------------------------------

SetupCopies* allocSetupCopies(uint32_t systemCount, uint32_t keyCount) {
    const uint64_t bytes =
        sizeof(SetupCopies) + uint64_t{systemCount} * sizeof(SystemCopy) + uint64_t{keyCount} * sizeof(KeyCopy);
    if (bytes > 0x7FFFFFFFu) return nullptr;
    auto* copies = static_cast<SetupCopies*>(memAllocZero(static_cast<uint32_t>(bytes)));
    if (!copies) return nullptr;
    copies->systemCount = systemCount;
    copies->systems = reinterpret_cast<SystemCopy*>(copies + 1);
    return copies;
}

void freeSetupCopies(SetupCopies* copies) { memFree(copies); }

KeyCopy* setupCopyKeys(SetupCopies* copies) {
    return reinterpret_cast<KeyCopy*>(copies->systems + copies->systemCount);
}

void copyPathsToSetup(const NkSystem* system, SystemCopy* copy) {
    for (int slot = 0; slot < kMaxFileSlots; ++slot) {
        copy->paths[slot][0] = 0;
        if (system) textCopy(copy->paths[slot], NKMOD_PATH_UNITS, system->fileSlots[slot].path);
    }
}

bool applyKeyCopy(const KeyCopy& copy, SystemKey* key, Guid* device, char16_t* deviceText) {
    if (guidEqual(copy.device, *device) && copy.code == key->assignedCode) return false;
    *device = copy.device;
    key->assignedCode = copy.code;
    guidToText(copy.device, deviceText);
    key->device = deviceText;
    return true;
}

void ChangedInstances::add(NKMOD_INSTANCE* instance) {
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i] == instance) return;
    }
    if (count < NKMOD_FILESLOTS) list[count++] = instance;
}

bool applyPathCopies(NkSystem* system, const SystemCopy& copy, NKMOD_MACHINE* machine, ChangedInstances* changed) {
    if (!system) return false;
    bool any = false;
    const uint32_t slots = system->fileSlotCount < kMaxFileSlots ? system->fileSlotCount : kMaxFileSlots;
    for (uint32_t i = 0; i < slots; ++i) {
        SystemFileSlot& slot = system->fileSlots[i];
        if (textCompare(copy.paths[i], slot.path) == 0) continue;
        // The buffers have the slots' size: nothing is cut here.
        textCopy(slot.path, NKMOD_PATH_UNITS, copy.paths[i]);
        any = true;
        if (!machine || i >= NKMOD_FILESLOTS) continue;
        NKMOD_INSTANCE* instance = machine->fileSlots[i].instance;
        if (!instance) continue;
        instance->control(instance, machine->fileSlots[i].code, 0, slot.path);
        changed->add(instance);
    }
    return any;
}

void sendFilesChanged(const ChangedInstances& changed) {
    for (uint32_t i = 0; i < changed.count; ++i) {
        changed.list[i]->control(changed.list[i], NKCTRL_FILESCHANGED, 0, nullptr);
    }
}

// Settings ----------------------------------------------------------------------------

int32_t sampleRateIndex(int32_t frequency) {
    if (frequency == kSampleRates[1]) return 1;
    if (frequency == kSampleRates[2]) return 2;
    return 0;
}

SetupValues setupValuesFrom(const Settings& settings, const SettingsEnvironment& env) {
    SetupValues values{};
    values.system = settings.system;
    values.screenMode = settings.screenMode;
    values.soundDevice = -1;
    for (uint32_t i = 0; i < env.soundDeviceCount; ++i) {
        if (guidEqual(env.soundDevices[i], settings.guid)) {
            values.soundDevice = static_cast<int32_t>(i);
            break;
        }
    }
    values.latency = settings.latency;
    values.sampleRate = sampleRateIndex(settings.frequency);
    values.volume = settings.volume;
    values.debugger = settings.debugger;
    std::memcpy(values.fonts, settings.fonts, sizeof(values.fonts));
    return values;
}

namespace {

int32_t clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

bool validIndex(int32_t index, uint32_t count) { return index >= 0 && static_cast<uint32_t>(index) < count; }

}  // namespace

uint32_t applySetupValues(const SetupValues& values, const SettingsEnvironment& env, Settings* settings,
                          int32_t* restartRequested) {
    uint32_t flags = 0;
    if (validIndex(values.system, env.systemCount) && values.system != settings->system) {
        settings->system = values.system;
        flags |= kSetupSystemChanged;
    }

    if (validIndex(values.screenMode, env.modeCount)) {
        if (values.screenMode != settings->screenMode) {
            settings->screenMode = values.screenMode;
            flags |= kSetupScreenModeChanged;
        }
        // The mode is found again by these values at the next start.
        copyModeToSettings(env.modes[values.screenMode], settings);
    }

    if (validIndex(values.soundDevice, env.soundDeviceCount) &&
        !guidEqual(env.soundDevices[values.soundDevice], settings->guid)) {
        settings->guid = env.soundDevices[values.soundDevice];
        flags |= kSetupSoundChanged;
    }
    const int32_t latency = clamp(values.latency, kLatencyMin, kLatencyMax);
    if (latency != settings->latency) {
        settings->latency = latency;
        flags |= kSetupSoundChanged;
    }
    if (validIndex(values.sampleRate, kSampleRateCount) && kSampleRates[values.sampleRate] != settings->frequency) {
        settings->frequency = kSampleRates[values.sampleRate];
        flags |= kSetupSoundChanged | kSetupRateChanged;
    }
    const int32_t volume = clamp(values.volume, 0, kVolumeMax);
    if (volume != settings->volume) {
        settings->volume = volume;
        flags |= kSetupSoundChanged;
    }

    const uint32_t debugger = values.debugger ? 1 : 0;
    if (debugger != settings->debugger) {
        settings->debugger = debugger;
        if (restartRequested) *restartRequested = 1;
        flags |= kSetupDebuggerChanged;
    }

    for (int role = 0; role < kFontRoleCount; ++role) {
        FontSetting& font = settings->fonts[role];
        const FontSetting& chosen = values.fonts[role];
        const uint16_t face = chosen.face < env.fontCount ? chosen.face : font.face;
        const auto size = static_cast<uint16_t>(clamp(chosen.size, kFontSizeMin, kFontSizeMax));
        if (face != font.face || size != font.size) {
            font.face = face;
            font.size = size;
            flags |= kSetupFontsChanged;
        }
    }
    return flags;
}

// Key capture ---------------------------------------------------------------------

int32_t firstPressedCode(InputDeviceSet& devices) {
    for (uint32_t d = 0; d < devices.openCount(); ++d) {
        const OpenInputDevice* device = devices.device(d);
        for (uint32_t code = 0; code < 256; ++code) {
            if (device->state[code] != 0) return static_cast<int32_t>(device->listIndex << 16 | code);
        }
    }
    return -1;
}

CaptureStep captureKey(int32_t captured, int32_t* lastCaptured, KeyCopy* selected, const InputDeviceEntry* list,
                       uint32_t count) {
    const int32_t previous = *lastCaptured;
    *lastCaptured = captured;
    if (captured == -1 || captured == previous || !selected || !list) return {false, false};
    const uint32_t deviceIndex = static_cast<uint32_t>(captured) >> 16;
    const auto code = static_cast<uint16_t>(captured & 0xFFFF);
    if (deviceIndex >= count) return {false, false};
    const InputDeviceEntry& device = list[deviceIndex];

    KeyCopy next{};
    if (device.type == kInputKeyboard && code == kKeyCodeDelete && selected->code != kKeyNotAssigned) {
        next.code = kKeyNotAssigned;
    } else {
        next.device = device.guid;
        next.code = code;
    }
    const bool changed = !guidEqual(next.device, selected->device) || next.code != selected->code;
    *selected = next;
    return {true, changed};
}

bool assignedKeyCode(const KeyCopy& copy, const InputDeviceEntry* list, uint32_t count, uint32_t* keyCode) {
    if (guidIsZero(copy.device)) return false;
    const int32_t index = list ? findInputDevice(list, count, copy.device) : -1;
    const uint32_t device = index < 0 ? 0xFFFFu : static_cast<uint32_t>(index);
    *keyCode = device << 16 | copy.code;
    return true;
}

// Texts ---------------------------------------------------------------------------

void formatModeText(const SettingsMode& mode, bool desktop, char16_t* out, size_t capacity) {
    formatText(out, capacity, desktop ? u"%dx%d %dbit %dHz *" : u"%dx%d %dbit %dHz", static_cast<int32_t>(mode.width),
               static_cast<int32_t>(mode.height), static_cast<int32_t>(mode.color),
               static_cast<int32_t>(mode.refreshrate));
}

size_t browseFilter(const char16_t* title, char16_t* out, size_t capacity) {
    static const char16_t kSuffix[] = u"(*.*)";
    static const char16_t kPattern[] = u"*.*";
    const size_t suffix = sizeof(kSuffix) / sizeof(char16_t);    // with its terminator
    const size_t pattern = sizeof(kPattern) / sizeof(char16_t);  // with its terminator
    if (capacity < suffix + pattern + 1) {
        if (capacity > 0) out[0] = 0;
        if (capacity > 1) out[1] = 0;
        return capacity < 2 ? capacity : 2;
    }
    size_t n = 0;
    const size_t room = capacity - suffix - pattern - 1;
    for (; title && title[n] && n < room; ++n) out[n] = title[n];
    for (size_t i = 0; i < suffix; ++i) out[n++] = kSuffix[i];
    for (size_t i = 0; i < pattern; ++i) out[n++] = kPattern[i];
    out[n++] = 0;
    return n;
}

}  // namespace nk
