// The variable view's window (see variablewnd_win32.h).
#include "variablewnd_win32.h"

#include <windowsx.h>

#include "app.h"
#include "debugreads.h"
#include "debugstate.h"
#include "machinecall.h"
#include "machinethread.h"
#include "messages.h"
#include "resource_ids.h"

namespace nk {

namespace {

constexpr uint32_t kChangedColour = 255; // red
// Posted after a click or a key, which the tree handles after this view's
// own handler: rows the user opened are filled then.
constexpr UINT kExpandOpened = WM_APP + 0x140;

CVariableWnd* self(void* object) { return static_cast<CVariableWnd*>(object); }

const void* variableMenuTemplate() {
    return languageStrings ? languageStrings->menus[IDR_MENU_VARIABLE - 100] : nullptr;
}

NKMOD_REGISTERCTRL* firstRegisters() {
    NKMOD_MACHINE* machine = currentMachine();
    return machine && machine->registerViewCount > 0 ? machine->registerViews[0] : nullptr;
}

NKMOD_MEMORYCTRL* firstMemory() {
    NKMOD_MACHINE* machine = currentMachine();
    return machine && machine->memoryViewCount > 0 ? machine->memoryViews[0] : nullptr;
}

// One access of the machine, run where the machine thread allows it.
struct Access {
    enum Kind { kReadRegister, kWriteRegister, kReadByte, kWriteByte } kind;
    uint32_t where;
    uint32_t value;
    int32_t result;
};

int32_t access(void* context) {
    auto* a = static_cast<Access*>(context);
    switch (a->kind) {
    case Access::kReadRegister: {
        DebugReads look;
        NKMOD_REGISTERCTRL* r = firstRegisters();
        return r ? r->getRegister(r, a->where, &a->value) : NKRESULT_UNSUPPORTED;
    }
    case Access::kWriteRegister: {
        NKMOD_REGISTERCTRL* r = firstRegisters();
        return r ? r->setRegister(r, a->where, a->value) : NKRESULT_UNSUPPORTED;
    }
    case Access::kReadByte: {
        NKMOD_MEMORYCTRL* m = firstMemory();
        if (!m) return NKRESULT_UNSUPPORTED;
        DebugReads look;
        a->value = m->readMemory(m, a->where);
        return 0;
    }
    case Access::kWriteByte: {
        NKMOD_MEMORYCTRL* m = firstMemory();
        return m ? m->writeMemory(m, a->where, a->value) : NKRESULT_UNSUPPORTED;
    }
    }
    return NKRESULT_UNSUPPORTED;
}

TreeListModel::ITEM* itemOf(const VarRow* row) { return static_cast<TreeListModel::ITEM*>(row->item); }

}  // namespace

const MESSAGEMAP CVariableWnd::messageMap[] = {
    {MM_MESSAGE, UM_REFRESH, &CVariableWnd::onRefresh},
    {MM_MESSAGE, UM_LANGCHANGED, &CVariableWnd::onLanguageChanged},
    {MM_MESSAGE, UM_FONTCHANGED, &CVariableWnd::onFontChanged},
    {MM_COMMAND, IDM_HEXDISPLAY, &CVariableWnd::onHexDisplay},
    {MM_MESSAGE, WM_LBUTTONDOWN, &CVariableWnd::onInput},
    {MM_MESSAGE, WM_LBUTTONDBLCLK, &CVariableWnd::onInput},
    {MM_MESSAGE, WM_KEYDOWN, &CVariableWnd::onInput},
    {MM_MESSAGE, kExpandOpened, &CVariableWnd::onExpandOpened},
    {MM_MESSAGE, kViewRowText, &CVariableWnd::onRowText},
};

CVariableWnd::CVariableWnd() : rows_(*this, this) {
    registerMessageMap(this, messageMap, sizeof(messageMap) / sizeof(messageMap[0]));
}

CVariableWnd::~CVariableWnd() {
    // The window and its items go before the rows they point to.
    CWindow::destroy(0);
}

HRESULT CVariableWnd::createView(HWND parent, UINT id, const wchar_t* title) {
    const HRESULT hr = create(0, title ? title : L"VariableWnd",
                              WS_CHILD | WS_CLIPCHILDREN | WS_BORDER | WS_VSCROLL | kHasButtons | kHasLines |
                                  kLinesAtRoot | kEditLabels,
                              0, 0, 0, 0, parent, 0, 2);
    if (FAILED(hr)) return hr;
    SetWindowLongPtrW(hwnd, GWLP_ID, static_cast<LONG_PTR>(id));
    setCellGridStyle(0, 0);
    setFont(uiFonts[kFontVariable]);
    attachImageList();
    setColumn(0, languageString(IDS_COLUMN_NAME), 0, 2, 128);
    setColumn(1, languageString(IDS_COLUMN_VALUE), 0, 2, 64);
    update();
    knownRegisters = registerGeneration;
    knownMemory = memoryGeneration;
    return S_OK;
}

void CVariableWnd::reload() {
    knownRegisters = registerGeneration;
    knownMemory = memoryGeneration;
    scopeKnown_ = false;
    rows_.clear();
    if (NKMOD_MEMORYCTRL* memory = firstMemory()) {
        const NKMOD_MEMSPACE* spaces = nullptr;
        if (memory->getMemorySpaces(memory, &spaces) > 0 && spaces) {
            uint32_t digits = 1;
            for (uint32_t last = spaces[0].last; last >= 16; last >>= 4) ++digits;
            rows_.setAddressBytes((digits + 1) / 2);
        }
    }
    if (hwnd) update();
}

void CVariableWnd::clear() {
    rows_.clear();
    deleteAllItems();
    scopeKnown_ = false;
    if (hwnd) update();
}

void CVariableWnd::rowAdded(VarRow* row) {
    const void* parent = row->parent ? row->parent->item : rootParent();
    if (!parent) return;
    // A row whose parent had only its placeholder loses it with its first child.
    if (row->parent && row->parent->childCount == 1) {
        ITEM* parentItem = itemOf(row->parent);
        if (ITEM* first = getNextItem(parentItem, kFirstChild)) {
            if (!getCell(first, 0)->data) deleteItem(first);
        }
    }
    ITEM* item = insertItem(parent, lastPosition(), -1, -1);
    row->item = item;
    if (!item) return;
    setCellText(item, 0, row->name);
    setCellData(item, 0, row);
    setCellReadOnly(item, 0);
    placeholder(row);
}

void CVariableWnd::rowRemoved(VarRow* row) {
    if (ITEM* item = itemOf(row)) {
        setCellData(item, 0, nullptr);
        deleteItem(item);
    }
    row->item = nullptr;
}

// An empty child that gives an unopened row its expand button.
void CVariableWnd::placeholder(VarRow* row) {
    if (!row->item || row->built || !VarRows::expandable(row)) return;
    ITEM* child = insertItem(row->item, lastPosition(), -1, -1);
    if (child) setCellReadOnly(child, 0);
}

bool CVariableWnd::readRegister(uint32_t row, uint32_t* value) {
    Access a{Access::kReadRegister, row, 0, 0};
    if (runOnMachine(access, &a) != 0) return false;
    *value = a.value;
    return true;
}

bool CVariableWnd::writeRegister(uint32_t row, uint32_t value) {
    Access a{Access::kWriteRegister, row, value, 0};
    return runOnMachine(access, &a) >= 0;
}

uint8_t CVariableWnd::readByte(uint32_t address) {
    Access a{Access::kReadByte, address, 0, 0};
    return runOnMachine(access, &a) == 0 ? static_cast<uint8_t>(a.value) : 0;
}

bool CVariableWnd::writeByte(uint32_t address, uint8_t value) {
    Access a{Access::kWriteByte, address, value, 0};
    return runOnMachine(access, &a) >= 0;
}

void CVariableWnd::showValues() {
    // Depth first through every row.
    VarRow* row = rows_.first();
    while (row) {
        if (ITEM* item = itemOf(row)) {
            char16_t text[48];
            rows_.valueText(row, hexDisplay, text, 48);
            setCellText(item, 1, text);
            setCellTextColor(item, 0, row->changed ? kChangedColour : 0);
            if (getCell(item, 1)) getCell(item, 1)->readOnly = VarRows::expandable(row) || !row->readable ? 1 : 0;
        }
        if (row->firstChild) {
            row = row->firstChild;
            continue;
        }
        while (row && !row->next) row = row->parent;
        if (row) row = row->next;
    }
    if (hwnd) update();
}

void CVariableWnd::refresh(bool always) {
    NKMOD_MACHINE* machine = currentMachine();
    if (!machine) return;
    if (!always && knownRegisters == registerGeneration && knownMemory == memoryGeneration) return;
    knownRegisters = registerGeneration;
    knownMemory = memoryGeneration;
    NKMOD_DEBUGINFO* info = debugInfoOps;
    const NKMOD_SCOPE* scope = info && info->findScope ? info->findScope(info, machine->pc) : nullptr;
    if (always || !scopeKnown_ || scope != rows_.scope()) {
        rows_.showScope(info, scope);
        scopeKnown_ = true;
    }
    rows_.readAll();
    showValues();
}

// Rows the user opened since: their rows are made now.
void CVariableWnd::expandOpened() {
    bool made = false;
    for (int32_t r = 0; r < getRowCount(); ++r) {
        ITEM* item = getRows()[r].item;
        if (!(item->flags & kExpanded)) continue;
        auto* row = static_cast<VarRow*>(getCell(item, 0)->data);
        if (!row || row->built) continue;
        rows_.expand(row);
        made = true;
    }
    if (made) showValues();
}

int CVariableWnd::onBeginEdit(ITEM* item, int32_t column, wchar_t*) {
    CELL* cell = getCell(item, 0);
    if (column != 1 || !cell || !cell->data) return 1;
    const auto* row = static_cast<const VarRow*>(cell->data);
    return row->readable && !VarRows::expandable(row) && row->type && row->type->code != NKTYPE_STRUCT &&
                   row->type->code != NKTYPE_ARRAY
               ? 0
               : 1;
}

int CVariableWnd::onEndEdit(ITEM* item, int32_t column, const wchar_t* text) {
    CELL* cell = getCell(item, 0);
    if (column != 1 || !cell || !cell->data) return 1;
    auto* row = static_cast<VarRow*>(cell->data);
    if (rows_.edit(row, utf16(text)) != VarRows::Edit::changed) return 1;
    rows_.readAll();
    showValues();
    ++registerGeneration;
    ++memoryGeneration;
    knownRegisters = registerGeneration;
    knownMemory = memoryGeneration;
    SendMessageW(notifyHwnd(), UM_REFRESH, 0, 0);
    return 1;
}

void CVariableWnd::onRightButtonDown(ITEM*, int32_t, LPARAM lParam) {
    const void* menuTemplate = variableMenuTemplate();
    if (!menuTemplate) return;
    HMENU menu = LoadMenuIndirectW(static_cast<const MENUTEMPLATEW*>(menuTemplate));
    if (!menu) return;
    if (HMENU popup = GetSubMenu(menu, 0)) {
        CheckMenuItem(popup, IDM_HEXDISPLAY, MF_BYCOMMAND | (hexDisplay ? MF_CHECKED : MF_UNCHECKED));
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &at);
        TrackPopupMenu(popup, TPM_LEFTBUTTON, at.x, at.y, 0, hwnd, nullptr);
    }
    DestroyMenu(menu);
}

LRESULT CVariableWnd::onRefresh(void* object, WPARAM wParam, LPARAM) {
    self(object)->refresh(wParam == 1);
    return 0;
}

LRESULT CVariableWnd::onLanguageChanged(void* object, WPARAM, LPARAM) {
    CVariableWnd* v = self(object);
    v->setColumnTitle(0, languageString(IDS_COLUMN_NAME));
    v->setColumnTitle(1, languageString(IDS_COLUMN_VALUE));
    v->update();
    if (v->hwnd) InvalidateRect(v->hwnd, nullptr, TRUE);
    return 0;
}

LRESULT CVariableWnd::onFontChanged(void* object, WPARAM, LPARAM) {
    CVariableWnd* v = self(object);
    v->setFont(uiFonts[kFontVariable]);
    if (v->hwnd) InvalidateRect(v->hwnd, nullptr, TRUE);
    v->update();
    return 0;
}

LRESULT CVariableWnd::onHexDisplay(void* object, WPARAM, LPARAM) {
    CVariableWnd* v = self(object);
    v->hexDisplay = !v->hexDisplay;
    v->rows_.readAll();
    v->showValues();
    return 0;
}

LRESULT CVariableWnd::onInput(void* object, WPARAM, LPARAM) {
    CVariableWnd* v = self(object);
    if (v->hwnd) PostMessageW(v->hwnd, kExpandOpened, 0, 0);
    return 0;
}

LRESULT CVariableWnd::onExpandOpened(void* object, WPARAM, LPARAM) {
    self(object)->expandOpened();
    return 0;
}

LRESULT CVariableWnd::onRowText(void* object, WPARAM wParam, LPARAM lParam) {
    const CVariableWnd* v = self(object);
    const int32_t count = v->getRowCount();
    auto* out = reinterpret_cast<wchar_t*>(lParam);
    if (out && wParam < static_cast<WPARAM>(count)) {
        const ROW& r = v->getRows()[wParam];
        size_t at = 0;
        for (int32_t d = 0; d < r.depth && at < 16; ++d) out[at++] = L'\t';
        for (int32_t c = 0; c < v->getColumnCount(); ++c) {
            if (c > 0 && at + 1 < kViewRowUnits) out[at++] = L'\t';
            const char16_t* text = r.item->cells[c].text;
            for (size_t i = 0; text[i] && at + 1 < kViewRowUnits; ++i) out[at++] = static_cast<wchar_t>(text[i]);
        }
        out[at] = 0;
    }
    return count;
}

}  // namespace nk
