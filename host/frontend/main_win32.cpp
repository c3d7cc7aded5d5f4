// The program's entry: the whole run is the application shell's, with the
// debugger installed into it.
#include <windows.h>

#include "app.h"
#include "debugwnd_win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    nk::installDebugger();
    return nk::runApplication(instance);
}
