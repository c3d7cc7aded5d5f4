// What the debugger's test driver and its probe hook inside nuvok.exe agree
// on. The driver posts kProbeMessage to the main window with its own process
// id as wParam; the hook writes the main menu into the shared memory named
// kProbeMapping + that id, one item a line ("depth\tid\tstate\ttext\n",
// state as GetMenuState gives it, id 0 for popups and separators), and then
// signals the event kProbeDone + that id.
#pragma once

#include <cstddef>

constexpr wchar_t kDebuggerProbeMessage[] = L"nuvok-debugger-test-probe";
constexpr wchar_t kDebuggerProbeMapping[] = L"nuvok-debugger-test-menu-";
constexpr wchar_t kDebuggerProbeDone[] = L"nuvok-debugger-test-done-";
constexpr size_t kDebuggerProbeBytes = 64 * 1024;
