// Questions the debugger's data views answer about what they show, for the
// tests that drive the program: the rows of a list as text (in the
// program's own process only, since a text buffer travels) and the memory
// view's state as numbers (also from another process).
#pragma once

#ifdef _WIN32

#include <windows.h>

namespace nk {

// wParam a row, lParam a buffer of kViewRowUnits wchar_t: the row's cells
// joined by tabs (children of a tree indented by a tab per level). Returns
// the number of rows; the buffer is filled only for a row below it.
constexpr UINT kViewRowText = WM_APP + 0x101;
constexpr size_t kViewRowUnits = 512;

// A tree-list view's row height in pixels (the register view, the module
// browser).
constexpr UINT kViewRowHeight = WM_APP + 0x103;

// Control ids of the main window's two views of the left column.
constexpr int kRegisterViewId = 1013;
constexpr int kFileListViewId = 1014;

// wParam the question, lParam an offset where one is needed.
constexpr UINT kMemoryViewQuery = WM_APP + 0x102;
enum : WPARAM {
    kMemQueryCaret = 0,      // offset of the caret byte, -1 without a space
    kMemQuerySpace = 1,      // index of the selected space in the list, -1 none
    kMemQueryFirstRow = 2,   // the first visible row
    kMemQueryByte = 3,       // the byte shown at offset lParam, -1 when not read
    kMemQueryEditing = 4,    // 1 while the first of two digits is typed
    kMemQuerySizeRows = 5,   // rows of the selected space
};

}  // namespace nk

#endif  // _WIN32
