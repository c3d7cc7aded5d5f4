// Native builds: the screen-window side of the window kind records what it
// is asked to do.
#include "nkmodwindow_posix.h"


namespace nk {

namespace test {

namespace {
std::vector<ScreenWindowCall> calls;
void* mainWindow = nullptr;
}  // namespace

std::vector<ScreenWindowCall>& screenWindowCalls() { return calls; }
void setMainScreenWindowForTests(void* handle) { mainWindow = handle; }

}  // namespace test

void screenWindowResize(CNkmodWindow* screen) {
    test::calls.push_back({"resize", screen, screen->screenWidth << 16 | screen->screenHeight, {}});
}

void screenWindowUpdateClassStyle(CNkmodWindow* screen) {
    test::calls.push_back({"classStyle", screen, screen->handlerMask, {}});
}

void screenWindowStartTimer(CNkmodWindow* screen) {
    test::calls.push_back({"startTimer", screen, screen->timerPeriod, {}});
}

void screenWindowStopTimer(CNkmodWindow* screen) { test::calls.push_back({"stopTimer", screen, 0, {}}); }

void screenWindowSetCaption(CNkmodWindow* screen, const char16_t* text) {
    test::calls.push_back({"caption", screen, 0, text ? std::u16string(text) : std::u16string()});
}

bool screenWindowIsMainWindow(CNkmodWindow* screen) {
    return screen->windowHandle != nullptr && screen->windowHandle == test::mainWindow;
}

int32_t screenSelectFile(CNkmodWindow* screen, const NKMOD_FILESELINFO* slots, uint16_t* filterIndex,
                         char16_t* path) {
    test::calls.push_back({"selectFile", screen, 0, {}});
    ScreenFileDialog dialog = screenFileDialog();
    if (!dialog || !slots || !filterIndex || !path) return 1;
    return dialog(screen->windowHandle, slots, filterIndex, path) ? 0 : 1;
}

}  // namespace nk
