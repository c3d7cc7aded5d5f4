// The question a text view of the debugger answers about itself, also to
// another process (only numbers travel): the tests that drive the program
// from outside read its code views with it.
#pragma once

#ifdef _WIN32

#include <windows.h>

namespace nk {

// Asks a text view about itself (also from another process: only numbers
// travel). wParam the question, lParam a line index where one is needed.
constexpr UINT kTextViewQuery = WM_APP + 0x100;
enum : WPARAM {
    kQueryKind = 0,      // 1 disassembly, 2 source view, 0 other
    kQueryLineCount = 1,
    kQueryCaret = 2,
    kQueryPcLine = 3,    // -1 for none
    kQueryTopLine = 4,
    kQueryLineFlags = 5, // of line lParam
    kQueryLineAddress = 6, // of line lParam: the address of its code, -1 for none
    kQueryLineHeight = 7,  // pixels
};

}  // namespace nk

#endif  // _WIN32
