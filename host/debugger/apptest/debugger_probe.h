// What the debugger's test driver and its probe hook inside nuvok.exe agree
// on. The driver posts kProbeMessage to the main window with its own process
// id as wParam; the hook answers into the shared memory named kProbeMapping
// + that id and then signals the event kProbeDone + that id.
//
// lParam 0: the main menu, one item a line ("depth\tid\tstate\ttext\n",
// state as GetMenuState gives it, id 0 for popups and separators).
// lParam 1: the command the driver wrote into the shared memory first:
//   "rows <window>"          the rows of a debugger view (kViewRowText), one a line
//   "tabrect <tabs> <index>" the rectangle of a tab of a tab control: "left top right bottom"
//   "itemrect <list> <index>" the label rectangle of a list view's row, the same way
// Windows are given as decimal handle values.
#pragma once

#include <cstddef>

constexpr wchar_t kDebuggerProbeMessage[] = L"nuvok-debugger-test-probe";
constexpr wchar_t kDebuggerProbeMapping[] = L"nuvok-debugger-test-menu-";
constexpr wchar_t kDebuggerProbeDone[] = L"nuvok-debugger-test-done-";
constexpr size_t kDebuggerProbeBytes = 64 * 1024;
