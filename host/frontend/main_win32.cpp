// The program's entry: the whole run is the application shell's.
#include <windows.h>

#include "app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return nk::runApplication(instance); }
