// Native builds: what the window kind asked of its screen window, recorded
// for tests (there are no windows natively).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nkmodwindow.h"

namespace nk::test {

struct ScreenWindowCall {
    std::string what; // "resize", "classStyle", "startTimer", "stopTimer", "caption", "selectFile"
    CNkmodWindow* screen;
    uint32_t value;      // timer period, handler mask
    std::u16string text; // caption
};

std::vector<ScreenWindowCall>& screenWindowCalls();
// The window handle that counts as the main window (notifyWindow) natively.
void setMainScreenWindowForTests(void* handle);

}  // namespace nk::test
