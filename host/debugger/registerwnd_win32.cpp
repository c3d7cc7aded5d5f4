// The register view: a group per register interface, its rows as a tree,
// values read and written through the machine thread.
#include "dataviews_win32.h"

#include <new>

#include "app.h"
#include "debugreads.h"
#include "debugstate.h"
#include "machinecall.h"
#include "messages.h"
#include "platform.h"
#include "regvalue.h"
#include "resource_ids.h"

namespace nk {

struct RegisterRow {
    RegisterGroup* group;
    const NKMOD_REGINFO* info;
    uint32_t number;
    uint32_t value;   // as last shown
    uint32_t fresh;   // as just read
    TreeListModel::ITEM* item;
    RegisterRow* parent;
};

// Retired, not freed, while a walk of the view waits on the machine thread,
// which may be filling its rows.
struct RegisterGroup : ViewWalks::Retired {
    RegisterGroup* next;
    NKMOD_REGISTERCTRL* registers;
    NKMOD_MACHINE* machine;
    TreeListModel::ITEM* root;
    uint32_t count;
    RegisterRow rows[1]; // count rows
};

namespace {

constexpr int kImageFolder = 6, kImageRegister = 7;
constexpr uint32_t kChangedColour = 255; // red
// More rows than any CPU has: a module file that claims more is not believed.
constexpr uint32_t kMaxRegisterRows = 4096;

CRegisterWnd* self(void* object) { return static_cast<CRegisterWnd*>(object); }

bool isRegister(const RegisterRow& row) { return row.info && row.info->width != 0; }

int32_t readGroup(void* context) {
    auto* group = static_cast<RegisterGroup*>(context);
    NKMOD_REGISTERCTRL* registers = group->registers;
    DebugReads look; // registers kept in memory are read as the memory view reads
    for (uint32_t i = 0; i < group->count; ++i) {
        RegisterRow& row = group->rows[i];
        if (!isRegister(row)) continue;
        uint32_t value = row.value;
        if (registers->getRegister(registers, row.number, &value) == NKRESULT_OK) row.fresh = value;
    }
    return 0;
}

struct RegisterWrite {
    NKMOD_REGISTERCTRL* registers;
    uint32_t number;
    uint32_t value;
};

int32_t writeRegister(void* context) {
    auto* write = static_cast<RegisterWrite*>(context);
    return write->registers->setRegister(write->registers, write->number, write->value);
}

int32_t readPc(void* context) {
    auto* machine = static_cast<NKMOD_MACHINE*>(context);
    if (machine->cpuctrl) machine->pc = machine->cpuctrl->getPc(machine->cpuctrl);
    return 0;
}

void releaseGroup(ViewWalks::Retired* group) { memFree(group); }

}  // namespace

const MESSAGEMAP CRegisterWnd::messageMap[] = {
    {MM_MESSAGE, UM_REFRESH, &CRegisterWnd::onRefresh},
    {MM_MESSAGE, UM_FONTCHANGED, &CRegisterWnd::onFontChanged},
    {MM_MESSAGE, UM_LANGCHANGED, &CRegisterWnd::onLanguageChanged},
    {MM_MESSAGE, UM_REDRAWMARKS, &CRegisterWnd::onRedrawMarks},
    {MM_MESSAGE, kViewRowText, &CRegisterWnd::onRowText},
    {MM_MESSAGE, kViewRowHeight, &CRegisterWnd::onRowHeight},
};

CRegisterWnd::CRegisterWnd() { registerMessageMap(this, messageMap, sizeof(messageMap) / sizeof(messageMap[0])); }

CRegisterWnd::~CRegisterWnd() {
    // The window and its items go before the rows they point to.
    CWindow::destroy(0);
    deleteAllRows();
}

HRESULT CRegisterWnd::createView(HWND parent, UINT id) {
    const HRESULT hr = create(0, nullptr,
                              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER | WS_VSCROLL |
                                  kHasButtons | kHasLines | kLinesAtRoot | kEditLabels,
                              0, 0, 0, 0, parent, 0, 2);
    if (FAILED(hr)) return hr;
    SetWindowLongPtrW(hwnd, GWLP_ID, static_cast<LONG_PTR>(id));
    setCellGridStyle(0, 0);
    setFont(uiFonts[kFontReg]);
    attachImageList();
    setColumn(0, languageString(IDS_COLUMN_NAME), 0, 2, 128);
    setColumn(1, languageString(IDS_COLUMN_VALUE), 0, 2, 80);
    update();
    knownGeneration = registerGeneration;
    return S_OK;
}

HRESULT CRegisterWnd::addGroup(const char16_t* name, NKMOD_REGISTERCTRL* registers, NKMOD_MACHINE* machine) {
    if (!registers || !registers->getRegisterList) return E_INVALIDARG;
    const NKMOD_REGINFO* list = nullptr;
    uint32_t count = registers->getRegisterList(registers, &list);
    if (!list) count = 0;
    if (count > kMaxRegisterRows) count = kMaxRegisterRows;
    const uint32_t bytes = static_cast<uint32_t>(sizeof(RegisterGroup) + sizeof(RegisterRow) * count);
    auto* group = static_cast<RegisterGroup*>(memAllocZero(bytes));
    if (!group) return E_OUTOFMEMORY;
    group->release = releaseGroup;
    group->registers = registers;
    group->machine = machine;
    group->count = count;
    group->root = insertItem(rootParent(), lastPosition(), kImageFolder, kImageFolder);
    if (!group->root) {
        memFree(group);
        return E_OUTOFMEMORY;
    }
    setCellText(group->root, 0, name ? name : u"???");
    setCellReadOnly(group->root, 0);
    for (uint32_t i = 0; i < count; ++i) {
        RegisterRow& row = group->rows[i];
        row.group = group;
        row.info = &list[i];
        row.number = i;
        // A parent must be an earlier row; anything else hangs under the root.
        const int16_t parent = list[i].parent;
        row.parent = parent >= 0 && static_cast<uint32_t>(parent) < i ? &group->rows[parent] : &row;
        TreeListModel::ITEM* parentItem = row.parent != &row ? row.parent->item : group->root;
        const int image = list[i].width == 0 ? kImageFolder : kImageRegister;
        row.item = insertItem(parentItem, lastPosition(), image, image);
        if (!row.item) {
            deleteItem(group->root);
            memFree(group);
            return E_OUTOFMEMORY;
        }
        setCellText(row.item, 0, list[i].name ? list[i].name : u"");
        if (list[i].width == 0) setCellReadOnly(row.item, 0);
    }
    // The values as they are now, in black. Rows deleted meanwhile took
    // this group's items with them; it is no one else's yet.
    {
        ViewWalks::Walk walk(walks);
        runOnMachine(readGroup, group);
        if (walk.stale()) {
            memFree(group);
            return E_ABORT;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        RegisterRow& row = group->rows[i];
        if (!isRegister(row)) continue;
        row.value = row.fresh;
        char16_t text[32];
        formatRegisterValue(row.info->width, row.value, text, 32);
        setCellText(row.item, 1, text);
        setCellData(row.item, 0, &row);
    }
    group->next = nullptr;
    RegisterGroup** tail = &groups;
    while (*tail) tail = &(*tail)->next;
    *tail = group;
    expandItem(group->root, kExpand);
    update();
    return S_OK;
}

void CRegisterWnd::deleteAllRows() {
    deleteAllItems();
    while (groups) {
        RegisterGroup* next = groups->next;
        walks.retire(groups);
        groups = next;
    }
    if (hwnd) update();
}

void CRegisterWnd::refreshGroup(RegisterGroup* group, uint32_t colour) {
    ViewWalks::Walk walk(walks);
    runOnMachine(readGroup, group);
    if (walk.stale()) return; // the rows went meanwhile
    for (uint32_t i = 0; i < group->count; ++i) {
        RegisterRow& row = group->rows[i];
        if (!isRegister(row)) continue;
        if (row.fresh != row.value) {
            row.value = row.fresh;
            char16_t text[32];
            formatRegisterValue(row.info->width, row.value, text, 32);
            setCellText(row.item, 1, text);
            setCellTextColor(row.item, 0, colour);
        } else {
            setCellTextColor(row.item, 0, 0);
        }
    }
}

void CRegisterWnd::refreshGroups(uint32_t colour) {
    ViewWalks::Walk walk(walks);
    for (RegisterGroup* group = groups; group && !walk.stale(); group = group->next) refreshGroup(group, colour);
    if (hwnd) update();
}

int CRegisterWnd::onBeginEdit(ITEM* item, int32_t column, wchar_t*) {
    CELL* cell = getCell(item, column);
    if (column != 1 || !cell || !cell->data) return 1;
    return isRegister(*static_cast<RegisterRow*>(cell->data)) ? 0 : 1;
}

int CRegisterWnd::onEndEdit(ITEM* item, int32_t column, const wchar_t* text) {
    CELL* cell = getCell(item, column);
    if (column != 1 || !cell || !cell->data) return 1;
    RegisterRow* row = static_cast<RegisterRow*>(cell->data);
    uint32_t value = 0;
    if (parseRegisterInput(utf16(text), row->info->width, &value) != kHrOk) return 1;
    RegisterGroup* group = row->group;
    NKMOD_MACHINE* machine = group->machine;
    ViewWalks::Walk walk(walks);
    RegisterWrite write{group->registers, row->number, value};
    // The register may belong to a running machine: the write waits for a
    // moment between two of its events.
    const int32_t result = runOnMachine(writeRegister, &write);
    if (walk.stale()) return 1;
    if (result == 2) ++memoryGeneration; // memory changed with it
    refreshGroup(group, kChangedColour);
    if (walk.stale()) return 1;
    // The register written may have been the program counter.
    if (machine && machine == currentMachine()) runOnMachine(readPc, machine);
    ++registerGeneration;
    knownGeneration = registerGeneration;
    update();
    SendMessageW(notifyHwnd(), UM_REFRESH, 0, 0);
    return 1;
}

LRESULT CRegisterWnd::onRefresh(void* object, WPARAM wParam, LPARAM) {
    CRegisterWnd* v = self(object);
    if (wParam == 0 && v->knownGeneration == registerGeneration) return 0;
    v->knownGeneration = registerGeneration;
    v->refreshGroups(kChangedColour);
    return 0;
}

LRESULT CRegisterWnd::onFontChanged(void* object, WPARAM, LPARAM) {
    CRegisterWnd* v = self(object);
    v->setFont(uiFonts[kFontReg]);
    v->attachImageList();
    if (v->hwnd) InvalidateRect(v->hwnd, nullptr, TRUE);
    v->update();
    return 0;
}

LRESULT CRegisterWnd::onLanguageChanged(void* object, WPARAM, LPARAM) {
    CRegisterWnd* v = self(object);
    v->setColumnTitle(0, languageString(IDS_COLUMN_NAME));
    v->setColumnTitle(1, languageString(IDS_COLUMN_VALUE));
    v->update();
    if (v->hwnd) InvalidateRect(v->hwnd, nullptr, TRUE);
    return 0;
}

LRESULT CRegisterWnd::onRedrawMarks(void*, WPARAM, LPARAM) { return 0; }

LRESULT treeListRowText(const TreeListModel& view, WPARAM row, wchar_t* out) {
    const int32_t count = view.getRowCount();
    if (out && row < static_cast<WPARAM>(count)) {
        const TreeListModel::ROW& r = view.getRows()[row];
        size_t at = 0;
        for (int32_t d = 0; d < r.depth && at < 16; ++d) out[at++] = L'\t';
        for (int32_t c = 0; c < view.getColumnCount(); ++c) {
            if (c > 0 && at + 1 < kViewRowUnits) out[at++] = L'\t';
            const char16_t* text = r.item->cells[c].text;
            for (size_t i = 0; text[i] && at + 1 < kViewRowUnits; ++i) out[at++] = static_cast<wchar_t>(text[i]);
        }
        out[at] = 0;
    }
    return count;
}

LRESULT CRegisterWnd::onRowHeight(void* object, WPARAM, LPARAM) { return self(object)->getRowHeight(); }

LRESULT CRegisterWnd::onRowText(void* object, WPARAM wParam, LPARAM lParam) {
    return treeListRowText(*self(object), wParam, reinterpret_cast<wchar_t*>(lParam));
}

}  // namespace nk
