// Keyboards and joysticks through DirectInput 8, game pads through XInput
// 1.3, and the input object and listener of the loaded machine.
#include "input.h"

#include <cstring>
#include <new>
#include <vector>

#include "app.h"
#include "log.h"
#include "messages.h"
#include "nkmodwindow.h"

namespace nk {

static_assert(sizeof(JoystickState) == sizeof(DIJOYSTATE), "a JoystickState is laid out as a DIJOYSTATE");
static_assert(sizeof(Guid) == sizeof(GUID), "a Guid is laid out as a GUID");

std::atomic<int32_t> keyboardCaptured{0};

namespace {

CDirectInput machineInput;

NKMOD_LISTENER inputListener{nullptr, 0, inputFrameListener};
// The clock the listener was added to, while it is.
NKMOD_CLOCKGEN* listenerClock = nullptr;

constexpr DWORD kDeviceTypeKeyboard = DI8DEVTYPE_KEYBOARD;
constexpr DWORD kDeviceTypeJoystick = DI8DEVTYPE_JOYSTICK;
constexpr DWORD kDeviceTypeGamepad = DI8DEVTYPE_GAMEPAD;
constexpr int32_t kAxisRange = 1000;

// XInput 1.3, loaded when first needed: a system without it has four slots
// that are never connected.
struct XInputPad {
    DWORD packet;
    WORD buttons;
    BYTE leftTrigger;
    BYTE rightTrigger;
    SHORT thumbLX, thumbLY, thumbRX, thumbRY;
};
static_assert(sizeof(XInputPad) == sizeof(PadState), "the pad state is XINPUT_STATE");
using XInputGetStateFn = DWORD(WINAPI*)(DWORD slot, XInputPad* state);
XInputGetStateFn xinputGetState = nullptr;
bool xinputLoaded = false;

XInputGetStateFn loadXInput() {
    if (!xinputLoaded) {
        xinputLoaded = true;
        if (HMODULE library = LoadLibraryW(L"xinput1_3.dll")) {
            xinputGetState = reinterpret_cast<XInputGetStateFn>(
                reinterpret_cast<void*>(GetProcAddress(library, "XInputGetState")));
        }
        if (!xinputGetState) logPrintf(u"\002input : XInput 1.3 is not available; no game pads");
    }
    return xinputGetState;
}

struct FoundDevice {
    GUID guid;
    DWORD type;
    wchar_t name[kInputNameUnits];
};

BOOL CALLBACK collectDevice(LPCDIDEVICEINSTANCEW instance, LPVOID context) {
    const DWORD type = GET_DIDEVICE_TYPE(instance->dwDevType);
    if (type != kDeviceTypeKeyboard && type != kDeviceTypeJoystick && type != kDeviceTypeGamepad) {
        return DIENUM_CONTINUE;
    }
    auto* found = static_cast<std::vector<FoundDevice>*>(context);
    FoundDevice d{};
    d.guid = instance->guidInstance;
    d.type = type;
    for (uint32_t i = 0; i + 1 < kInputNameUnits && instance->tszInstanceName[i]; ++i) {
        d.name[i] = instance->tszInstanceName[i];
    }
    found->push_back(d);
    return DIENUM_CONTINUE;
}

void copyName(char16_t* out, const wchar_t* name) {
    uint32_t i = 0;
    for (; i + 1 < kInputNameUnits && name[i]; ++i) out[i] = static_cast<char16_t>(name[i]);
    out[i] = 0;
}

const char16_t* resolveKeyText(const char16_t* text, void*) { return utf16(resolveUiString(text)); }

// Polls, reacquiring a device that lost its acquisition.
bool acquired(IDirectInputDevice8W* device) {
    return SUCCEEDED(device->Poll()) || SUCCEEDED(device->Acquire());
}

uint8_t toggledSinceLastQuery(int key) { return (GetAsyncKeyState(key) & 1) ? 0x80 : 0; }

}  // namespace

InputBackend* inputBackend() { return &machineInput; }

// CDirectInput --------------------------------------------------------------------

CDirectInput::~CDirectInput() { devices.close(); }

HRESULT CDirectInput::createDeviceList(HINSTANCE instance) {
    release();
    HRESULT hr = DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                    reinterpret_cast<void**>(&directInput), nullptr);
    if (FAILED(hr)) {
        directInput = nullptr;
        return hr;
    }
    std::vector<FoundDevice> found;
    hr = directInput->EnumDevices(DI8DEVCLASS_ALL, collectDevice, &found, DIEDFL_ATTACHEDONLY);
    if (FAILED(hr)) found.clear();

    const uint32_t total = static_cast<uint32_t>(found.size()) + kXInputSlots;
    auto* list = new (std::nothrow) InputDeviceEntry[total];
    if (!list) {
        directInput->Release();
        directInput = nullptr;
        return E_OUTOFMEMORY;
    }
    std::memset(list, 0, sizeof(InputDeviceEntry) * total);
    uint32_t n = 0;
    for (const FoundDevice& d : found) {
        if (d.type != kDeviceTypeKeyboard) continue;
        InputDeviceEntry& e = list[n];
        std::memcpy(&e.guid, &d.guid, sizeof(Guid));
        copyName(e.name, d.name);
        e.type = kInputKeyboard;
        e.index = n;
        e.codeCount = 256;
        ++n;
    }
    for (uint32_t slot = 0; slot < kXInputSlots; ++slot) {
        InputDeviceEntry& e = list[n++];
        e.guid = xinputSlotGuid(slot);
        wchar_t name[16];
        formatString(name, 16, L"XInput:%d", static_cast<int>(slot));
        copyName(e.name, name);
        e.type = kInputXInput;
        e.index = slot;
        e.codeCount = 16;
    }
    uint32_t joysticks = 0;
    for (const FoundDevice& d : found) {
        if (d.type == kDeviceTypeKeyboard) continue;
        InputDeviceEntry& e = list[n++];
        std::memcpy(&e.guid, &d.guid, sizeof(Guid));
        copyName(e.name, d.name);
        e.type = kInputJoystick;
        e.index = joysticks++;
        uint32_t buttons = 0;
        IDirectInputDevice8W* device = nullptr;
        if (SUCCEEDED(directInput->CreateDevice(d.guid, &device, nullptr))) {
            DIDEVCAPS caps{};
            caps.dwSize = sizeof caps;
            if (SUCCEEDED(device->GetCapabilities(&caps))) buttons = caps.dwButtons;
            device->Release();
        }
        e.codeCount = buttons + 32;
    }
    delete[] inputDevices;
    inputDevices = list;
    inputDeviceCount = n;
    return S_OK;
}

HRESULT CDirectInput::openDevices(HWND window, const KeySlot* entries, uint32_t count) {
    const HRESULT hr = devices.open(window, inputDevices, inputDeviceCount, entries, count);
    if (devices.openCount() > 0) openWindow = window;
    return hr;
}

void CDirectInput::closeDevices() {
    devices.close();
    openWindow = nullptr;
}

void CDirectInput::release() {
    devices.close();
    delete[] inputDevices;
    inputDevices = nullptr;
    inputDeviceCount = 0;
    if (directInput) {
        directInput->Release();
        directInput = nullptr;
    }
}

int32_t CDirectInput::openDevice(OpenInputDevice* device, void* window) {
    device->device = nullptr;
    if (device->entry->type == kInputXInput) return S_OK;
    if (!directInput) return E_FAIL;
    IDirectInputDevice8W* d = nullptr;
    GUID guid;
    std::memcpy(&guid, &device->entry->guid, sizeof guid);
    HRESULT hr = directInput->CreateDevice(guid, &d, nullptr);
    if (FAILED(hr)) return hr;
    const bool keyboard = device->entry->type == kInputKeyboard;
    hr = d->SetDataFormat(keyboard ? &c_dfDIKeyboard : &c_dfDIJoystick);
    if (SUCCEEDED(hr)) hr = d->SetCooperativeLevel(static_cast<HWND>(window), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    if (FAILED(hr)) {
        d->Release();
        return hr;
    }
    if (!keyboard) {
        static const DWORD kAxes[6] = {DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RX, DIJOFS_RY, DIJOFS_RZ};
        for (DWORD axis : kAxes) {
            DIPROPRANGE range{};
            range.diph.dwSize = sizeof range;
            range.diph.dwHeaderSize = sizeof range.diph;
            range.diph.dwObj = axis;
            range.diph.dwHow = DIPH_BYOFFSET;
            range.lMin = -kAxisRange;
            range.lMax = kAxisRange;
            // A joystick without this axis refuses it; the axis then stays 0.
            d->SetProperty(DIPROP_RANGE, &range.diph);
        }
    }
    device->device = d;
    return S_OK;
}

void CDirectInput::releaseDevice(OpenInputDevice* device) {
    if (auto* d = static_cast<IDirectInputDevice8W*>(device->device)) {
        d->Unacquire();
        d->Release();
    }
    device->device = nullptr;
}

bool CDirectInput::pollDevice(OpenInputDevice* device) {
    InputDeviceEntry* entry = device->entry;
    if (entry->type == kInputXInput) {
        XInputGetStateFn getState = loadXInput();
        XInputPad pad{};
        if (getState && getState(entry->index, &pad) == ERROR_SUCCESS) {
            PadState state;
            std::memcpy(&state, &pad, sizeof state);
            mapPadState(&state, &entry->lastPacket, device->state);
        } else {
            mapPadState(nullptr, &entry->lastPacket, device->state);
        }
        return true;
    }
    auto* d = static_cast<IDirectInputDevice8W*>(device->device);
    if (!d || !acquired(d)) return false;
    if (entry->type == kInputKeyboard) {
        if (FAILED(d->GetDeviceState(256, device->state))) return false;
        // Keys that Windows reports as toggles, not as held keys.
        device->state[0x3A] = toggledSinceLastQuery(VK_OEM_ATTN);
        device->state[0x70] = toggledSinceLastQuery(VK_OEM_COPY);
        device->state[0x94] = static_cast<uint8_t>(toggledSinceLastQuery(VK_OEM_ENLW) | toggledSinceLastQuery(VK_OEM_AUTO));
        return true;
    }
    DIJOYSTATE raw;
    if (FAILED(d->GetDeviceState(sizeof raw, &raw))) return false;
    JoystickState joystick;
    std::memcpy(&joystick, &raw, sizeof joystick);
    mapJoystickState(joystick, device->state);
    return true;
}

// The shell's entry points ------------------------------------------------------------

HRESULT createInputDeviceList() {
    inputObject.poll = inputPoll;
    inputObject.setCapture = inputSetCapture;
    const HRESULT hr = machineInput.createDeviceList(GetModuleHandleW(nullptr));
    if (FAILED(hr)) logPrintf(u"\003input : DirectInput is not available (0x%08x); no keys", static_cast<uint32_t>(hr));
    return hr;
}

HRESULT openInputDevices() {
    CNkmodWindow* first = firstScreenWindow();
    NKMOD_MACHINE* machine = currentMachine();
    if (!currentSystem || currentSystem->keyCount == 0 || !first || !machine) return 1;
    inputObject.poll = inputPoll;
    inputObject.setCapture = inputSetCapture;

    KeySlot slots[kInputMappings];
    const uint32_t count = currentSystem->keyCount < kInputMappings ? currentSystem->keyCount : kInputMappings;
    for (uint32_t k = 0; k < count; ++k) {
        const KeyMapEntry& entry = currentSystem->keyMap[k];
        slots[k].device = entry.device;
        slots[k].code = entry.key ? entry.key->assignedCode : 0;
    }
    if (machine->clock && !listenerClock) {
        listenerClock = machine->clock;
        listenerClock->addListener(listenerClock, &inputListener);
    }
    return machineInput.openDevices(machineWindow(), slots, count);
}

HWND inputDevicesWindow() { return machineInput.openWindow; }

void closeInputDevices() {
    if (listenerClock) {
        listenerClock->removeListener(listenerClock, &inputListener);
        listenerClock = nullptr;
    }
    machineInput.closeDevices();
}

void releaseInputDevices() {
    closeInputDevices();
    machineInput.release();
}

// The input object and the listener ------------------------------------------------------

void inputPoll(NKMOD_INPUT* input) {
    machineInput.devices.pollAll();
    uint32_t bits[8];
    machineInput.devices.buildBitmap(bits);
    std::memcpy(input->bits, bits, sizeof bits);
}

void inputFrameListener(NKMOD_LISTENER*) {
    inputPoll(&inputObject);
    driveInputPins(&inputPins, inputObject.bits[0]);
}

void inputSetCapture(NKMOD_INPUT*, uint32_t mode) {
    keyboardCaptured = static_cast<int32_t>(mode);
    CNkmodWindow* first = firstScreenWindow();
    if (!currentMachine() || !first) return;
    first->captureMode = mode;
    // Modules may call this on the machine thread: the window hears of it
    // when the UI thread gets round to it.
    if (first->windowHandle) PostMessageW(static_cast<HWND>(first->windowHandle), UM_CAPTUREMODE, mode, 0);
}

int32_t keyName(uint32_t keyCode, char16_t* out) {
    return keyName(keyCode, out, inputDevices, inputDeviceCount, resolveKeyText, nullptr);
}

}  // namespace nk
