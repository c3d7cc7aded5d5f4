// The debugger's code views and their tab panes: the disassembly of the
// stopped machine (page 0 of the upper pane), one source view per opened
// source file (the upper pane's later pages), the tab pane class of all
// three panes, and the jump dialog both code views use.
//
// The views change breakpoints only through the store and messages to the
// main window (notifyWindow), which keeps the CPU in step and sends the
// change back to them (UM_BREAKPOINTADDED, UM_BREAKPOINTREMOVED).
#pragma once

#ifdef _WIN32

#include "bpstore.h"
#include "disasmlist.h"
#include "fileslots.h"
#include "framework.h"
#include "machinecall.h"
#include "tabctrlwnd.h"
#include "textview_win32.h"

namespace nk {

// One of the main window's three tab panes.
class CTabWnd : public CTabCtrlWnd {
public:
    // The upper pane shows its close button for every page but the first.
    bool closeForLaterPages = false;

    LRESULT onTabChanged(HWND oldPage, HWND newPage) override;
    // Shows or hides the close button for the selected page.
    void updateCloseButton();
    // Removes a page's tab at the user's request: the page that takes its
    // place is refreshed as a chosen one.
    void removePage(HWND page);
    int selectedIndex() const;
    HWND selectedPage() const;
};

class CDisasmWnd : public CTextViewWnd {
public:
    CDisasmWnd();

    // The listing from start, its instructions read on the machine thread
    // (a running machine is never read from here). False when it was not
    // built: another handler of the view built or dropped the listing while
    // this one waited (the caller then leaves the view as that one did), or
    // there was no memory for it.
    bool buildDisassembly(uint32_t start);
    // Puts the caret on address, listing from there when it is not listed.
    void showDisasmAddress(uint32_t address);
    void refreshDisasmMarks();
    void toggleBreakpointAtLine(int32_t row);
    // Forgets the listing (machine unloaded).
    void forget();

    void onLineClick(int32_t index, TextViewLine* line, LPARAM point, bool inGutter) override;
    void onLineContextMenu(int32_t index, TextViewLine* line, LPARAM point, bool inGutter) override;
    int32_t viewKind() const override { return 1; }
    int64_t lineAddress(int32_t index) const override;

    TextViewLine rows[kDisasmRows];
    char16_t texts[kDisasmRows][kDisasmTextUnits];
    bool shown = false;
    uint32_t knownCode;
    uint32_t knownBreakpoints;
    uint32_t knownPc = 0;
    // The code and memory generations the rows were read at: once either
    // moved (the machine ran, a view wrote to it) the rows may show bytes
    // that are no longer there.
    uint32_t readCode = 0;
    uint32_t readMemory = 0;
    uint32_t menuAddress = 0;
    ViewWalks walks;

private:
    void refresh(int32_t kind);
    bool listingStale() const;
    // The rows read again from the same first address, the view kept where
    // it was (its top row, caret and program-counter marker); false as for
    // buildDisassembly.
    bool rereadListing(uint32_t pc);
    // Before the rows are searched: a stale listing read again.
    bool freshListing(uint32_t pc) { return !listingStale() || rereadListing(pc); }
    void placeCaret(int32_t row);
    void runJumpDialog();
    static const MESSAGEMAP messageMap[];
    static LRESULT onRefresh(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onBreakpointAdded(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onBreakpointRemoved(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onFontChanged(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onGoto(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onBreakpointCommand(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onGotoSource(void* self, WPARAM wParam, LPARAM lParam);
};

class CSourceWnd : public CTextViewWnd {
public:
    CSourceWnd(SourceFileItem* entry, CTabWnd* pane);

    void refreshSourceMarks();
    // Caret (and view) on line index, clamped.
    void showLine(int32_t index);
    void toggleBreakpoint(int32_t index);
    // Lets go of the entry and everything of its debug information (before
    // they are freed).
    void dropEntry();

    void onLineClick(int32_t index, TextViewLine* line, LPARAM point, bool inGutter) override;
    void onLineContextMenu(int32_t index, TextViewLine* line, LPARAM point, bool inGutter) override;
    void onFinalMessage() override;
    int32_t viewKind() const override { return 2; }
    int64_t lineAddress(int32_t index) const override;

    SourceFileItem* entry;
    CTabWnd* pane;
    uint32_t knownBreakpoints = 0;
    uint32_t knownPc = 0;
    bool pcKnown = false;
    uint32_t menuAddress = 0;

private:
    void refresh(int32_t kind);
    static const MESSAGEMAP messageMap[];
    static LRESULT onDestroyView(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onRefresh(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onBreakpointAdded(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onBreakpointRemoved(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onFontChanged(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onClose(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onGoto(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onBreakpointCommand(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onGotoDisasm(void* self, WPARAM wParam, LPARAM lParam);
};

// A source view of entry as a page window of pane (not yet in a tab); the
// view deletes itself when its window goes. Null when it cannot be made.
CSourceWnd* createSourceView(CTabWnd* pane, SourceFileItem* entry);

// The modal dialog in which the user types an address or a line to go to:
// OK is enabled only while the text is a number inside [minimum, maximum].
class CJumpDlg : public CDialog {
public:
    CJumpDlg();

    // Runs the dialog from a template of the language file over parent:
    // true when OK ended it (value then holds the number).
    bool run(HWND parent, const void* dialogTemplate);

    char16_t rangeText[64] = {};
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    uint32_t value = 0;
    // An address, read hexadecimal as the disassembly writes it; else a
    // number of any base (a line).
    bool address = false;

private:
    void validate();
    static const MESSAGEMAP messageMap[];
    static LRESULT onInitDialog(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onDestroyDialog(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onOk(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onCancel(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onEdit(void* self, WPARAM wParam, LPARAM lParam);
};

// Language templates the code views use (null when the language lacks them).
const void* disasmMenuTemplate();
const void* sourceMenuTemplate();
const void* addressJumpTemplate();
const void* lineJumpTemplate();

}  // namespace nk

#endif  // _WIN32
