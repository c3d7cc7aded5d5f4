// The debugger's data views as the main window sees them: the file list, the
// register view, the log, the memory view, the breakpoint list and the
// variable view, with the operations the main window calls on them.
//
// Not built yet: each is an empty bordered window that answers the main
// window's messages (UM_REFRESH, UM_FONTCHANGED, UM_LANGCHANGED,
// UM_REDRAWMARKS, UM_BREAKPOINTADDED, UM_BREAKPOINTREMOVED) by doing nothing.
// The views themselves replace these classes and keep these operations.
#pragma once

#ifdef _WIN32

#include "fileslots.h"
#include "framework.h"
#include "nkmod.h"

namespace nk {

// The common part: a bordered child of the main window or of a tab pane.
class CDataViewWnd : public CWindow {
public:
    HRESULT createView(HWND parent, UINT id, const wchar_t* title = nullptr);
};

class CFileListWnd : public CDataViewWnd {
public:
    // The tree anew from the source-file list.
    void refill(SourceFileItem* files, uint32_t count);
};

class CRegisterWnd : public CDataViewWnd {
public:
    // A row group named name with the registers of one register view.
    void addGroup(const char16_t* name, NKMOD_REGISTERCTRL* registers, NKMOD_MACHINE* machine);
    void deleteAllRows();
};

class CLogWnd : public CDataViewWnd {};

class CMemoryWnd : public CDataViewWnd {
public:
    void addSpaces(const char16_t* name, NKMOD_MEMORYCTRL* memory, NKMOD_MACHINE* machine);
    void clear();
};

class CBreakPointWnd : public CDataViewWnd {
public:
    void clear();
};

}  // namespace nk

// The variable view has a file of its own.
#include "variablewnd_win32.h"

namespace nk {

}  // namespace nk

#endif  // _WIN32
