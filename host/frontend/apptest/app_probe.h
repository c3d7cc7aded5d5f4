// What the test driver and the probe hook inside nuvok.exe agree on.
#pragma once

#include <cstddef>

// The driver posts this registered message to the main window with its own
// process id as wParam; the hook answers in the shared memory named
// kProbeMapping + that id and then signals the event kProbeDone + that id.
constexpr wchar_t kProbeMessage[] = L"nuvok-app-test-probe";
constexpr wchar_t kProbeMapping[] = L"nuvok-app-test-menu-";
constexpr wchar_t kProbeDone[] = L"nuvok-app-test-done-";
constexpr size_t kProbeBytes = 64 * 1024;
