// The input devices on DirectInput 8 and XInput 1.3: the device list built at
// start-up, the devices of the loaded system's key assignment, and the input
// listener that polls them once per frame tick of the machine, rebuilds the
// input bitmap of inputObject and drives the window kind's pins "input.b0" ..
// "input.b31" (inputmap.h holds the codes and the mapping).
//
// Threads: the listener and the input object's operations run on the machine
// thread; opening and closing on the UI thread while the machine stands. The
// setup dialog opens a set of its own (InputDeviceSet on inputBackend())
// while the machine's devices are closed.
#pragma once

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <windows.h>
#include <dinput.h>

#include <cstdint>

#include "inputmap.h"

namespace nk {

class CDirectInput : public InputBackend {
public:
    CDirectInput() = default;
    virtual ~CDirectInput();
    CDirectInput(const CDirectInput&) = delete;
    CDirectInput& operator=(const CDirectInput&) = delete;

    // Creates DirectInput and lists keyboards, the four XInput slots, then
    // joysticks and game pads into inputDevices. The HRESULT of DirectInput
    // (the list then stays empty), or E_OUTOFMEMORY.
    HRESULT createDeviceList(HINSTANCE instance);
    // Opens the devices of a key assignment (or every listed device without
    // one) for window; see InputDeviceSet::open.
    HRESULT openDevices(HWND window, const KeySlot* entries, uint32_t count);
    void closeDevices();
    // Closes the devices, frees the list and releases DirectInput.
    void release();

    int32_t openDevice(OpenInputDevice* device, void* window) override;
    void releaseDevice(OpenInputDevice* device) override;
    bool pollDevice(OpenInputDevice* device) override;

    IDirectInput8W* directInput = nullptr;
    InputDeviceSet devices{this};
    // The window the open devices were opened for, null while none is open.
    HWND openWindow = nullptr;
};

// The program's one CDirectInput, as the backend of other device sets.
InputBackend* inputBackend();
// The window the machine's input devices are open for, null while closed.
HWND inputDevicesWindow();

// The operations of inputObject: poll rebuilds the bitmap (without driving
// the pins); setCapture sets the keyboard capture mode (1: the machine takes
// the keyboard) and tells the first screen's window by a posted message.
void inputPoll(NKMOD_INPUT* input);
void inputSetCapture(NKMOD_INPUT* input, uint32_t mode);
// Once per frame tick while the devices are open.
void inputFrameListener(NKMOD_LISTENER* listener);

// The name of a key code (kKeyNameUnits units) with the key names of the
// current language: 0, or 1 for a device beyond the list.
int32_t keyName(uint32_t keyCode, char16_t* out);

}  // namespace nk

#endif  // _WIN32
