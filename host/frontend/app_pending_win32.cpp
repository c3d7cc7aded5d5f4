// The places where sound, input, image windows, file slots and the serial
// pipe join the shell. Those services are not part of the program yet: each
// function here keeps its call site and answers what the shell does without
// the service (empty device lists, "not available", nothing opened), so the
// program runs as a player without sound, keys or files.
#include <windows.h>

#include "app.h"
#include "playerwnd.h"

namespace nk {

Guid* soundDevices = nullptr;
uint32_t soundDeviceCount = 0;
int32_t keyboardCaptured = 0;

HRESULT enumerateSoundDevices() {
    soundDevices = nullptr;
    soundDeviceCount = 0;
    return S_OK;
}

HRESULT createInputDeviceList() { return S_OK; }

HRESULT openSoundOutput() { return 1; }
void closeSoundOutput() {}

HRESULT openInputDevices() { return 1; }
void closeInputDevices() {}
void releaseInputDevices() {}

// Without image windows only the player shows a screen: the machine's first.
HRESULT createImageWindows(HWND) {
    if (!playerWindow) return 1;
    return attachScreenToPlayer(firstScreenWindow());
}

void destroyImageWindows() {
    if (playerWindow) detachScreenFromPlayer();
}

HRESULT fileDialog(HWND, const NKMOD_MENUITEM*, uint16_t*, char16_t*) { return 1; }
const SystemRecentFile* reopenEntry() { return nullptr; }
HRESULT closeFile() { return 1; }
HRESULT openFileInSlot(const char16_t*, uint32_t, uint32_t) { return E_NOTIMPL; }
HRESULT openFileByExtension(const char16_t*) { return E_NOTIMPL; }

HRESULT openSerialPipe() { return 1; }
void closeSerialPipe() {}

}  // namespace nk
