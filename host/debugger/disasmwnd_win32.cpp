// The disassembly view and the tab panes.
#include <windowsx.h>

#include <memory>
#include <new>

#include "app.h"
#include "codeviews_win32.h"
#include "debugstate.h"
#include "debugtext.h"
#include "imagewnd.h"
#include "machinecall.h"
#include "messages.h"
#include "resource_ids.h"

namespace nk {

namespace {

CDisasmWnd* self(void* object) { return static_cast<CDisasmWnd*>(object); }

NKMOD_CPUCTRL* debugCpu() {
    NKMOD_MACHINE* machine = currentMachine();
    return machine ? machine->cpuctrl : nullptr;
}

struct ReadCall {
    DisasmReading* reading;
    uint32_t start;
    bool ran;
};

// The disassembler reads the machine's memory: on the machine thread, or
// here while it is idle. The machine and its program are taken as they are
// when the call runs.
int32_t readCall(void* context) {
    auto* call = static_cast<ReadCall*>(context);
    readInstructions(debugCpu(), debugInfoOps, call->start, call->reading);
    call->ran = true;
    return 0;
}

}  // namespace

const void* disasmMenuTemplate() { return languageStrings ? languageStrings->menus[IDR_MENU_DISASM - 100] : nullptr; }
const void* sourceMenuTemplate() { return languageStrings ? languageStrings->menus[IDR_MENU_SOURCE - 100] : nullptr; }
// The language record keeps dialogs 210, 212 and 211 in that order.
const void* addressJumpTemplate() { return languageStrings ? languageStrings->dialogs[2] : nullptr; }
const void* lineJumpTemplate() { return languageStrings ? languageStrings->dialogs[1] : nullptr; }

// CTabWnd ---------------------------------------------------------------------

int CTabWnd::selectedIndex() const {
    return tabControl ? static_cast<int>(SendMessageW(tabControl, TCM_GETCURSEL, 0, 0)) : -1;
}

HWND CTabWnd::selectedPage() const { return pageAt(selectedIndex()); }

void CTabWnd::updateCloseButton() {
    if (closeForLaterPages) showCloseButton(selectedIndex() > 0);
}

void CTabWnd::removePage(HWND page) {
    const HWND before = selectedPage();
    if (removeTab(page) == 0) return;
    const HWND after = selectedPage();
    if (after && after != before) SendMessageW(after, UM_REFRESH, 0, 0);
    updateCloseButton();
}

LRESULT CTabWnd::onTabChanged(HWND, HWND newPage) {
    if (closeForLaterPages) showCloseButton(findTab(newPage) > 0);
    if (newPage) SendMessageW(newPage, UM_REFRESH, 0, 0);
    return 1;
}

// CDisasmWnd ------------------------------------------------------------------

const MESSAGEMAP CDisasmWnd::messageMap[] = {
    {MM_MESSAGE, UM_REFRESH, &CDisasmWnd::onRefresh},
    {MM_MESSAGE, UM_BREAKPOINTADDED, &CDisasmWnd::onBreakpointAdded},
    {MM_MESSAGE, UM_BREAKPOINTREMOVED, &CDisasmWnd::onBreakpointRemoved},
    {MM_MESSAGE, UM_FONTCHANGED, &CDisasmWnd::onFontChanged},
    {MM_COMMAND, IDM_GOTO, &CDisasmWnd::onGoto},
    {MM_COMMAND, IDM_BREAKPOINT, &CDisasmWnd::onBreakpointCommand},
    {MM_COMMAND, IDM_GOTOSOURCE, &CDisasmWnd::onGotoSource},
};

CDisasmWnd::CDisasmWnd() : knownCode(codeGeneration), knownBreakpoints(breakpointChangeCount) {
    registerMessageMap(this, messageMap, sizeof(messageMap) / sizeof(messageMap[0]));
}

int64_t CDisasmWnd::lineAddress(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= count) return -1;
    return static_cast<int64_t>(lines[index].tag);
}

bool CDisasmWnd::buildDisassembly(uint32_t start) {
    if (!debugCpu()) {
        clearText();
        walks.markChanged();
        return true;
    }
    std::unique_ptr<DisasmReading> reading(new (std::nothrow) DisasmReading);
    if (!reading) return false;
    // Taken before the read: a stop that comes while it waits leaves the
    // rows stale.
    const uint32_t code = codeGeneration, memory = memoryGeneration;
    ReadCall call{reading.get(), start, false};
    ViewWalks::Walk walk(walks);
    runOnMachine(readCall, &call);
    // Another handler built or dropped the listing while this one waited:
    // its listing stays.
    if (walk.stale() || !call.ran) return false;
    NKMOD_MACHINE* machine = currentMachine();
    NKMOD_CPUCTRL* cpu = debugCpu();
    if (!cpu) return false;
    DisasmContext context{cpu, debugInfoOps, &breakpointStore(), sourceFiles, sourceFileCount,
                          cpu->maskAddress(cpu, machine->pc)};
    int32_t pcRow = -1;
    const uint32_t n = layOutDisassembly(*reading, context, rows, texts, &pcRow);
    setLines(rows, n, false);
    knownBreakpoints = breakpointChangeCount;
    readCode = code;
    readMemory = memory;
    walks.markChanged();
    return true;
}

bool CDisasmWnd::listingStale() const {
    return count > 0 && (readCode != codeGeneration || readMemory != memoryGeneration);
}

bool CDisasmWnd::rereadListing(uint32_t pc) {
    const int32_t top = topLine();
    const int32_t caretRow = caret;
    if (!buildDisassembly(static_cast<uint32_t>(lines[0].tag))) return false;
    if (vScroll.setPos(top)) pending |= kPendingVScroll | kPendingAll;
    setCaretLine(caretRow);
    setPcLine(findInstructionRow(lines, count, pc));
    return true;
}

void CDisasmWnd::forget() {
    shown = false;
    clearText();
    walks.markChanged();
}

void CDisasmWnd::placeCaret(int32_t row) {
    if (row < 0) {
        if (vScroll.setPos(0)) pending |= kPendingVScroll | kPendingAll;
        return;
    }
    scrollLineIntoView(rowToShow(lines, count, row, topLine()));
    setCaretLine(row);
}

void CDisasmWnd::refresh(int32_t kind) {
    NKMOD_MACHINE* machine = currentMachine();
    NKMOD_CPUCTRL* cpu = debugCpu();
    if (!cpu) return;
    const uint32_t pc = cpu->maskAddress(cpu, machine->pc);
    bool moved = false;
    if (kind == 1) {
        if (!buildDisassembly(pc)) return;
        moved = true;
    } else {
        // A machine that moved on is read again where the listing starts: a
        // bank switched, code copied or written since, show what is there
        // now. Only a program counter that is not listed then starts the
        // listing anew.
        if (!freshListing(pc)) return;
        if (codeGeneration != knownCode) {
            if (findInstructionRow(lines, count, pc) < 0 && !buildDisassembly(pc)) return;
            moved = true;
        }
    }
    if (moved) {
        const int32_t pcRow = findInstructionRow(lines, count, pc);
        placeCaret(pcRow);
        setPcLine(pcRow);
        knownCode = codeGeneration;
        knownPc = pc;
    }
    if (breakpointChangeCount != knownBreakpoints) refreshDisasmMarks();
    if (pc != knownPc) {
        // The line a step or a break stopped at is shown whole.
        const int32_t pcRow = findInstructionRow(lines, count, pc);
        if (pcRow >= 0) scrollLineIntoView(rowToShow(lines, count, pcRow, topLine()));
        setPcLine(pcRow);
        knownPc = pc;
    }
    flushRedraw();
}

void CDisasmWnd::showDisasmAddress(uint32_t address) {
    NKMOD_MACHINE* machine = currentMachine();
    NKMOD_CPUCTRL* cpu = debugCpu();
    if (!cpu) return;
    const uint32_t a = cpu->maskAddress(cpu, address);
    if (shown && !freshListing(cpu->maskAddress(cpu, machine->pc))) return;
    int32_t row = findInstructionRow(lines, count, a);
    if (!shown || row < 0) {
        if (!buildDisassembly(a)) return;
        row = findInstructionRow(lines, count, a);
    }
    placeCaret(row);
    const uint32_t pc = cpu->maskAddress(cpu, machine->pc);
    setPcLine(findInstructionRow(lines, count, pc));
    knownPc = pc;
    shown = true;
    flushRedraw();
}

void CDisasmWnd::refreshDisasmMarks() {
    const BreakpointStore& store = breakpointStore();
    for (uint32_t i = 0; i < count; ++i) {
        if (!(lines[i].flags & kLineCode)) continue;
        const uint32_t flags = disasmRowFlags(&store, static_cast<uint32_t>(lines[i].tag));
        if (flags != (lines[i].flags & 7)) {
            lines[i].flags = (lines[i].flags & ~7u) | flags;
            queueLine(static_cast<int32_t>(i));
        }
    }
    knownBreakpoints = breakpointChangeCount;
}

void CDisasmWnd::toggleBreakpointAtLine(int32_t row) {
    TextViewLine* line = lineAt(row);
    if (!line || !currentMachine()) return;
    const uint32_t address = static_cast<uint32_t>(line->tag);
    BreakpointStore& store = breakpointStore();
    switch (line->flags & 7) {
    case kLineCode:
    case kLineCode | kLineDisabledMark:
        if (DebugBreakpoint* record = store.findOrAdd(address, nullptr, nullptr, 0)) {
            SendMessageW(notifyHwnd(), UM_BREAKPOINTADDED, 1, reinterpret_cast<LPARAM>(record));
        }
        break;
    case kLineCode | kLineEnabledMark:
        if (DebugBreakpoint* record = store.find(address)) {
            SendMessageW(notifyHwnd(), UM_BREAKPOINTREMOVED, 1, reinterpret_cast<LPARAM>(record));
        }
        break;
    default:
        break;
    }
}

void CDisasmWnd::onLineClick(int32_t index, TextViewLine*, LPARAM, bool inGutter) {
    if (inGutter) toggleBreakpointAtLine(index);
}

void CDisasmWnd::onLineContextMenu(int32_t index, TextViewLine* line, LPARAM point, bool) {
    const void* menuTemplate = disasmMenuTemplate();
    if (!menuTemplate || !line) return;
    HMENU menu = LoadMenuIndirectW(static_cast<const MENUTEMPLATEW*>(menuTemplate));
    if (!menu) return;
    HMENU popup = GetSubMenu(menu, 0);
    const uint32_t address = static_cast<uint32_t>(line->tag);
    NKMOD_DEBUGINFO* info = debugInfoOps;
    if (popup && info && info->findScope && info->findScope(info, address)) {
        EnableMenuItem(popup, IDM_GOTOSOURCE, MF_BYCOMMAND | MF_ENABLED);
        menuAddress = address;
    }
    (void)index;
    POINT at{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    ClientToScreen(hwnd, &at);
    if (popup) TrackPopupMenu(popup, TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr);
    DestroyMenu(menu);
}

void CDisasmWnd::runJumpDialog() {
    NKMOD_MACHINE* machine = currentMachine();
    NKMOD_CPUCTRL* cpu = debugCpu();
    const void* dialogTemplate = addressJumpTemplate();
    if (!cpu || !dialogTemplate) return;
    NKMOD_ADDRRANGE range{32, 0, 0xFFFFFFFFu};
    if (cpu->getAddressRange) cpu->getAddressRange(cpu, &range);
    CJumpDlg dialog;
    formatAddressRange(range.first, range.last, dialog.rangeText, 64);
    dialog.minimum = range.first;
    dialog.maximum = range.last;
    dialog.address = true;
    enableImageWindows(false);
    const bool ok = dialog.run(GetAncestor(hwnd, GA_ROOT), dialogTemplate);
    enableImageWindows(true);
    SetFocus(hwnd);
    if (!ok) return;
    const uint32_t a = cpu->maskAddress(cpu, dialog.value);
    if (!freshListing(cpu->maskAddress(cpu, machine->pc))) return;
    int32_t row = findInstructionRow(lines, count, a);
    if (row < 0) {
        if (!buildDisassembly(a)) return;
        row = findInstructionRow(lines, count, a);
    }
    placeCaret(row);
    setPcLine(findInstructionRow(lines, count, cpu->maskAddress(cpu, machine->pc)));
    flushRedraw();
}

LRESULT CDisasmWnd::onRefresh(void* object, WPARAM wParam, LPARAM) {
    self(object)->refresh(static_cast<int32_t>(wParam));
    return 0;
}

// The row of a record's address (its source row stands for the instruction).
LRESULT CDisasmWnd::onBreakpointAdded(void* object, WPARAM, LPARAM lParam) {
    CDisasmWnd* v = self(object);
    const auto* record = reinterpret_cast<const DebugBreakpoint*>(lParam);
    if (!record) return 0;
    const int32_t row = findInstructionRow(v->lines, v->count, record->address);
    if (row >= 0) v->setLineMark(row, record->enabled ? 0 : 1);
    v->flushRedraw();
    return 0;
}

LRESULT CDisasmWnd::onBreakpointRemoved(void* object, WPARAM, LPARAM lParam) {
    CDisasmWnd* v = self(object);
    const auto* record = reinterpret_cast<const DebugBreakpoint*>(lParam);
    if (!record) return 0;
    const int32_t row = findInstructionRow(v->lines, v->count, record->address);
    if (row >= 0) v->setLineMark(row, 2);
    v->flushRedraw();
    return 0;
}

LRESULT CDisasmWnd::onFontChanged(void* object, WPARAM, LPARAM) {
    CDisasmWnd* v = self(object);
    v->setViewFont(uiFonts[kFontDisasm]);
    v->flushRedraw();
    return 0;
}

LRESULT CDisasmWnd::onGoto(void* object, WPARAM, LPARAM) {
    self(object)->runJumpDialog();
    return 0;
}

LRESULT CDisasmWnd::onBreakpointCommand(void* object, WPARAM, LPARAM) {
    CDisasmWnd* v = self(object);
    if (v->count > 0) v->toggleBreakpointAtLine(v->caret);
    return 0;
}

LRESULT CDisasmWnd::onGotoSource(void* object, WPARAM, LPARAM) {
    SendMessageW(notifyHwnd(), UM_SHOWADDRESS, 1, static_cast<LPARAM>(self(object)->menuAddress));
    return 0;
}

}  // namespace nk
