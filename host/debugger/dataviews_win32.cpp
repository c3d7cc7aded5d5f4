// The data views built on the system's list and tree controls: the file
// list, the log and the breakpoint list; and the place of the variable view.
#include "dataviews_win32.h"

#include <windowsx.h>

#include <atomic>
#include <memory>
#include <new>

#include "app.h"
#include "debugtext.h"
#include "log.h"
#include "machinethread.h"
#include "messages.h"
#include "resource_ids.h"
#include "text.h"

namespace nk {

namespace {

// Indexes of the shared small image list.
constexpr int kImageLevel2 = 2, kImageLevel3 = 3, kImageLevel0 = 4, kImageLevel1 = 5;
constexpr int kImageFolder = 6, kImageSourceFile = 8;
constexpr int kImageEnabled = 9, kImageDisabled = 10;

int levelImage(uint8_t level) {
    switch (level & 3) {
        case 0: return kImageLevel0;
        case 1: return kImageLevel1;
        case 2: return kImageLevel2;
        default: return kImageLevel3;
    }
}

// The window fills its parent's client size (not when minimised or empty).
bool fillClient(HWND child, WPARAM wParam, LPARAM lParam) {
    const int width = LOWORD(lParam);
    const int height = HIWORD(lParam);
    if (!child || wParam == SIZE_MINIMIZED || width == 0 || height == 0) return false;
    MoveWindow(child, 0, 0, width, height, TRUE);
    return true;
}

void setListFonts(HWND list, HFONT font) {
    if (!list) return;
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (HWND header = ListView_GetHeader(list)) {
        SendMessageW(header, WM_SETFONT, reinterpret_cast<WPARAM>(uiFonts[kFontOther]), TRUE);
    }
}

void setColumnTitle(HWND list, uint32_t stringId) {
    if (!list) return;
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = const_cast<wchar_t*>(languageString(stringId));
    SendMessageW(list, LVM_SETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
}

HWND createList(HWND parent, DWORD style, int width) {
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, nullptr,
                                WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHAREIMAGELISTS | LVS_NOSORTHEADER | style, 0,
                                0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_DEBUG_LISTVIEW)),
                                appInstance, nullptr);
    if (!list) return nullptr;
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
                 LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(smallIconList));
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = const_cast<wchar_t*>(languageString(IDS_COLUMN_DETAILS));
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    return list;
}

LRESULT listRowText(HWND list, WPARAM row, LPARAM lParam) {
    const auto count = static_cast<WPARAM>(list ? SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) : 0);
    if (row < count && lParam) {
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = reinterpret_cast<wchar_t*>(lParam);
        item.cchTextMax = static_cast<int>(kViewRowUnits);
        reinterpret_cast<wchar_t*>(lParam)[0] = 0;
        SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    }
    return static_cast<LRESULT>(count);
}

}  // namespace

// CDataViewWnd --------------------------------------------------------------------

HRESULT CDataViewWnd::createView(HWND parent, UINT id, const wchar_t* title, DWORD extraStyle) {
    const HRESULT hr = createFrameworkWindow(WS_EX_CLIENTEDGE, nullptr, title, WS_CHILD | WS_CLIPCHILDREN | extraStyle,
                                             0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
    return hr == 1 ? S_OK : hr;
}


// CFileListWnd ------------------------------------------------------------------------

const MESSAGEMAP CFileListWnd::messageMap[] = {
    {MM_MESSAGE, WM_CREATE, &CFileListWnd::onCreate},
    {MM_MESSAGE, WM_DESTROY, &CFileListWnd::onDestroyView},
    {MM_MESSAGE, WM_SIZE, &CFileListWnd::onSize},
    {MM_MESSAGE, WM_ERASEBKGND, &CFileListWnd::onEraseBackground},
    {MM_MESSAGE, UM_FONTCHANGED, &CFileListWnd::onFontChanged},
    {MM_MESSAGE, UM_LANGCHANGED, &CFileListWnd::onLanguageChanged},
    {MM_NOTIFY, notifyKey(static_cast<uint32_t>(NM_DBLCLK), IDC_DEBUG_FILETREE), &CFileListWnd::onDoubleClick},
    {MM_MESSAGE, kViewRowText, &CFileListWnd::onRowText},
};

CFileListWnd::CFileListWnd() { registerMessageMap(this, messageMap, sizeof(messageMap) / sizeof(messageMap[0])); }

namespace {

HTREEITEM insertTreeItem(HWND tree, HTREEITEM parent, const wchar_t* text, int image, LPARAM data) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    insert.item.pszText = const_cast<wchar_t*>(text);
    insert.item.iImage = image;
    insert.item.iSelectedImage = image;
    insert.item.lParam = data;
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

}  // namespace

LRESULT CFileListWnd::onCreate(void* object, WPARAM, LPARAM) {
    auto* w = static_cast<CFileListWnd*>(object);
    w->tree = CreateWindowExW(0, WC_TREEVIEWW, nullptr,
                              WS_CHILD | WS_VISIBLE | TVS_FULLROWSELECT | TVS_LINESATROOT | TVS_HASLINES |
                                  TVS_HASBUTTONS | TVS_SHOWSELALWAYS,
                              0, 0, 0, 0, w->hwnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_DEBUG_FILETREE)),
                              appInstance, nullptr);
    if (!w->tree) return -1;
    SendMessageW(w->tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(smallIconList));
    SendMessageW(w->tree, WM_SETFONT, reinterpret_cast<WPARAM>(uiFonts[kFontFileList]), FALSE);
    w->refill(nullptr, 0);
    return 0;
}

LRESULT CFileListWnd::onDestroyView(void* object, WPARAM, LPARAM) {
    auto* w = static_cast<CFileListWnd*>(object);
    if (w->tree) SendMessageW(w->tree, TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
    w->tree = nullptr;
    w->root = nullptr;
    return 0;
}

LRESULT CFileListWnd::onSize(void* object, WPARAM wParam, LPARAM lParam) {
    fillClient(static_cast<CFileListWnd*>(object)->tree, wParam, lParam);
    return 0;
}

LRESULT CFileListWnd::onEraseBackground(void*, WPARAM, LPARAM) { return 1; }

LRESULT CFileListWnd::onFontChanged(void* object, WPARAM, LPARAM) {
    auto* w = static_cast<CFileListWnd*>(object);
    if (w->tree) SendMessageW(w->tree, WM_SETFONT, reinterpret_cast<WPARAM>(uiFonts[kFontFileList]), TRUE);
    return 0;
}

LRESULT CFileListWnd::onLanguageChanged(void* object, WPARAM, LPARAM) {
    auto* w = static_cast<CFileListWnd*>(object);
    if (!w->tree || !w->root) return 0;
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = w->root;
    item.pszText = const_cast<wchar_t*>(languageString(IDS_FILELIST_ROOT));
    SendMessageW(w->tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return 0;
}

void CFileListWnd::refill(SourceFileItem* files, uint32_t count) {
    if (!tree) return;
    SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    root = insertTreeItem(tree, TVI_ROOT, languageString(IDS_FILELIST_ROOT), kImageFolder, 0);
    for (uint32_t i = 0; files && i < count; ++i) {
        SourceFileItem& entry = files[i];
        const char16_t* name = entry.name ? entry.name : entry.path;
        entry.treeItem = insertTreeItem(tree, root, wide(name), kImageSourceFile, reinterpret_cast<LPARAM>(&entry));
    }
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
}

LRESULT CFileListWnd::onDoubleClick(void* object, WPARAM, LPARAM) {
    auto* w = static_cast<CFileListWnd*>(object);
    TVITEMW item{};
    item.mask = TVIF_PARAM;
    item.hItem = reinterpret_cast<HTREEITEM>(SendMessageW(w->tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (item.hItem && SendMessageW(w->tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) && item.lParam) {
        // Asking for a missing file is right here: the user asked for it.
        PostMessageW(notifyHwnd(), UM_OPENSOURCE, 1, item.lParam);
    }
    return 1;
}

LRESULT CFileListWnd::onRowText(void* object, WPARAM wParam, LPARAM lParam) {
    auto* w = static_cast<CFileListWnd*>(object);
    if (!w->tree) return 0;
    // Depth first, in the order the tree shows its items.
    WPARAM row = 0;
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageW(w->tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    int depth = 0;
    while (item) {
        if (row == wParam && lParam) {
            auto* out = reinterpret_cast<wchar_t*>(lParam);
            int at = 0;
            for (int d = 0; d < depth && at < 8; ++d) out[at++] = L'\t';
            TVITEMW data{};
            data.mask = TVIF_TEXT;
            data.hItem = item;
            data.pszText = out + at;
            data.cchTextMax = static_cast<int>(kViewRowUnits) - at;
            out[at] = 0;
            SendMessageW(w->tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data));
        }
        ++row;
        HTREEITEM child = reinterpret_cast<HTREEITEM>(SendMessageW(w->tree, TVM_GETNEXTITEM, TVGN_CHILD,
                                                                   reinterpret_cast<LPARAM>(item)));
        if (child) {
            item = child;
            ++depth;
            continue;
        }
        while (item) {
            HTREEITEM next = reinterpret_cast<HTREEITEM>(SendMessageW(w->tree, TVM_GETNEXTITEM, TVGN_NEXT,
                                                                      reinterpret_cast<LPARAM>(item)));
            if (next) {
                item = next;
                break;
            }
            item = reinterpret_cast<HTREEITEM>(SendMessageW(w->tree, TVM_GETNEXTITEM, TVGN_PARENT,
                                                            reinterpret_cast<LPARAM>(item)));
            --depth;
        }
    }
    return static_cast<LRESULT>(row);
}

// CLogWnd ---------------------------------------------------------------------------------

namespace {

// The queue and the window it announces lines to live as long as the
// program: a writer that took the sink just before the view went still
// finds both, and its line goes nowhere.
LogQueue* sharedLogQueue() {
    static LogQueue* queue = new LogQueue;
    return queue;
}
std::atomic<HWND> logTarget{nullptr};

int64_t logSink(const NKMOD_LOGENTRY* entry, void* context) {
    auto* queue = static_cast<LogQueue*>(context);
    if (queue->push(entry)) {
        // Never sent: the writer may be the machine thread while the UI
        // thread waits for it.
        if (HWND target = logTarget.load(std::memory_order_acquire)) {
            PostMessageW(target, CLogWnd::kLinesArrived, 0, 0);
        }
    }
    return 0;
}

struct Snapshot {
    uint32_t count = 0;
    NKMOD_LOGENTRY entries[NKMOD_LOG_ENTRIES];
};

void collect(const NKMOD_LOGENTRY* entry, void* context) {
    auto* snapshot = static_cast<Snapshot*>(context);
    if (snapshot->count < NKMOD_LOG_ENTRIES) snapshot->entries[snapshot->count++] = *entry;
}

}  // namespace

LogQueue& logViewQueue() { return *sharedLogQueue(); }

const MESSAGEMAP CLogWnd::messageMap[] = {
    {MM_MESSAGE, WM_CREATE, &CLogWnd::onCreate},
    {MM_MESSAGE, WM_DESTROY, &CLogWnd::onDestroyView},
    {MM_MESSAGE, WM_SIZE, &CLogWnd::onSize},
    {MM_MESSAGE, WM_ERASEBKGND, &CLogWnd::onEraseBackground},
    {MM_MESSAGE, UM_FONTCHANGED, &CLogWnd::onFontChanged},
    {MM_MESSAGE, UM_LANGCHANGED, &CLogWnd::onLanguageChanged},
    {MM_COMMAND, IDM_CLEARLOG, &CLogWnd::onClearLog},
    {MM_NOTIFY, notifyKey(static_cast<uint32_t>(NM_RCLICK), IDC_DEBUG_LISTVIEW), &CLogWnd::onRightClick},
    {MM_MESSAGE, kLinesArrived, &CLogWnd::onLinesArrived},
    {MM_MESSAGE, kViewRowText, &CLogWnd::onRowText},
};

CLogWnd::CLogWnd() { registerMessageMap(this, messageMap, sizeof(messageMap) / sizeof(messageMap[0])); }

LRESULT CLogWnd::onCreate(void* object, WPARAM, LPARAM) {
    auto* w = static_cast<CLogWnd*>(object);
    w->list = createList(w->hwnd, WS_BORDER | LVS_SHOWSELALWAYS, 500);
    if (!w->list) return -1;
    setListFonts(w->list, uiFonts[kFontLog]);
    w->rowCount = 0;
    w->installSink();
    return 0;
}

// The sink first, then the ring's lines: a line written in between is in
// both, and is shown once. The ring's write index, read around each step,
// tells how many there are; a writer between the reads makes the count
// unsure, and the steps are taken again.
void CLogWnd::installSink() {
    LogQueue& queue = *sharedLogQueue();
    std::unique_ptr<Snapshot> snapshot(new (std::nothrow) Snapshot);
    queue.reset();
    logTarget.store(hwnd, std::memory_order_release);
    uint32_t overlap = 0;
    for (int attempt = 0;; ++attempt) {
        const uint32_t i0 = logWriteIndex();
        logSetSink(&logSink, &queue);
        const uint32_t i1 = logWriteIndex();
        const uint32_t j0 = logWriteIndex();
        if (snapshot) {
            snapshot->count = 0;
            logReplay(&collect, snapshot.get());
        }
        const uint32_t j1 = logWriteIndex();
        overlap = j0 >= i1 ? j0 - i1 : 0;
        if ((i0 == i1 && j0 == j1 && j0 >= i1) || attempt == 3) break;
        logSetSink(nullptr, nullptr);
        queue.reset();
    }
    queue.drop(overlap);
    if (snapshot) appendRows(snapshot->entries, snapshot->count);
    showQueuedLines();
}

LRESULT CLogWnd::onDestroyView(void* object, WPARAM, LPARAM) {
    auto* w = static_cast<CLogWnd*>(object);
    HWND expected = w->hwnd;
    if (logTarget.compare_exchange_strong(expected, nullptr)) {
        logSetSink(nullptr, nullptr);
        sharedLogQueue()->reset();
    }
    if (w->list) SendMessageW(w->list, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
    w->list = nullptr;
    return 0;
}

LRESULT CLogWnd::onSize(void* object, WPARAM wParam, LPARAM lParam) {
    auto* w = static_cast<CLogWnd*>(object);
    if (fillClient(w->list, wParam, lParam)) SendMessageW(w->list, LVM_SETCOLUMNWIDTH, 0, LOWORD(lParam));
    return 0;
}

LRESULT CLogWnd::onEraseBackground(void*, WPARAM, LPARAM) { return 1; }

LRESULT CLogWnd::onFontChanged(void* object, WPARAM, LPARAM) {
    setListFonts(static_cast<CLogWnd*>(object)->list, uiFonts[kFontLog]);
    return 0;
}

LRESULT CLogWnd::onLanguageChanged(void* object, WPARAM, LPARAM) {
    setColumnTitle(static_cast<CLogWnd*>(object)->list, IDS_COLUMN_DETAILS);
    return 0;
}

LRESULT CLogWnd::onClearLog(void*, WPARAM, LPARAM) {
    // The host empties its ring and tells the sink, which empties the list.
    logPrintf(nullptr);
    return 0;
}

LRESULT CLogWnd::onRightClick(void* object, WPARAM, LPARAM) {
    auto* w = static_cast<CLogWnd*>(object);
    const void* menuTemplate = languageStrings ? languageStrings->menus[IDR_MENU_LOG - IDR_MENU_PLAYER] : nullptr;
    if (!menuTemplate) return 0;
    HMENU menu = LoadMenuIndirectW(static_cast<const MENUTEMPLATEW*>(menuTemplate));
    if (!menu) return 0;
    POINT at;
    GetCursorPos(&at);
    if (HMENU popup = GetSubMenu(menu, 0)) TrackPopupMenu(popup, TPM_LEFTBUTTON, at.x, at.y, 0, w->hwnd, nullptr);
    DestroyMenu(menu);
    return 0;
}

LRESULT CLogWnd::onLinesArrived(void* object, WPARAM, LPARAM) {
    static_cast<CLogWnd*>(object)->showQueuedLines();
    return 0;
}

LRESULT CLogWnd::onRowText(void* object, WPARAM wParam, LPARAM lParam) {
    return listRowText(static_cast<CLogWnd*>(object)->list, wParam, lParam);
}

void CLogWnd::clearRows() {
    rowCount = 0;
    if (list) SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
}

void CLogWnd::showQueuedLines() {
    LogQueue& queue = *sharedLogQueue();
    std::unique_ptr<NKMOD_LOGENTRY[]> batch(new (std::nothrow) NKMOD_LOGENTRY[64]);
    if (!batch) return;
    for (;;) {
        bool cleared = false;
        const uint32_t n = queue.take(batch.get(), 64, &cleared);
        if (cleared) clearRows();
        if (n == 0) break;
        appendRows(batch.get(), n);
    }
}

void CLogWnd::appendRows(const NKMOD_LOGENTRY* entries, uint32_t count) {
    if (!list || count == 0) return;
    // A user who scrolled up keeps the place; at the bottom the list follows.
    SCROLLINFO scroll{};
    scroll.cbSize = sizeof(scroll);
    scroll.fMask = SIF_ALL;
    const bool atBottom = !GetScrollInfo(list, SB_VERT, &scroll) || scroll.nMax <= 0 ||
                          scroll.nPos + static_cast<int>(scroll.nPage) > scroll.nMax;
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    for (uint32_t i = 0; i < count; ++i) {
        if (rowCount == kMaxRows) {
            SendMessageW(list, LVM_DELETEITEM, 0, 0);
            --rowCount;
        }
        NKMOD_LOGENTRY line = entries[i];
        line.text[NKMOD_LOG_UNITS - 1] = 0;
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = static_cast<int>(rowCount);
        item.pszText = wide(line.text);
        item.iImage = levelImage(line.level);
        if (SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)) >= 0) ++rowCount;
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    if (atBottom && rowCount > 0) SendMessageW(list, LVM_ENSUREVISIBLE, rowCount - 1, FALSE);
    InvalidateRect(list, nullptr, FALSE);
}

// CBreakPointWnd ---------------------------------------------------------------------------

const MESSAGEMAP CBreakPointWnd::messageMap[] = {
    {MM_MESSAGE, WM_CREATE, &CBreakPointWnd::onCreate},
    {MM_MESSAGE, WM_DESTROY, &CBreakPointWnd::onDestroyView},
    {MM_MESSAGE, WM_SIZE, &CBreakPointWnd::onSize},
    {MM_MESSAGE, WM_ERASEBKGND, &CBreakPointWnd::onEraseBackground},
    {MM_MESSAGE, UM_FONTCHANGED, &CBreakPointWnd::onFontChanged},
    {MM_MESSAGE, UM_LANGCHANGED, &CBreakPointWnd::onLanguageChanged},
    {MM_MESSAGE, UM_BREAKPOINTADDED, &CBreakPointWnd::onBreakpointAdded},
    {MM_MESSAGE, UM_BREAKPOINTREMOVED, &CBreakPointWnd::onBreakpointRemoved},
    {MM_NOTIFY, notifyKey(static_cast<uint32_t>(LVN_KEYDOWN), IDC_DEBUG_LISTVIEW), &CBreakPointWnd::onKeyDown},
    {MM_NOTIFY, notifyKey(static_cast<uint32_t>(NM_CLICK), IDC_DEBUG_LISTVIEW), &CBreakPointWnd::onClick},
    {MM_NOTIFY, notifyKey(static_cast<uint32_t>(NM_DBLCLK), IDC_DEBUG_LISTVIEW), &CBreakPointWnd::onDoubleClick},
    {MM_MESSAGE, kViewRowText, &CBreakPointWnd::onRowText},
};

CBreakPointWnd::CBreakPointWnd() {
    registerMessageMap(this, messageMap, sizeof(messageMap) / sizeof(messageMap[0]));
}

LRESULT CBreakPointWnd::onCreate(void* object, WPARAM, LPARAM) {
    auto* w = static_cast<CBreakPointWnd*>(object);
    w->list = createList(w->hwnd, LVS_SINGLESEL | LVS_SHOWSELALWAYS, 400);
    if (!w->list) return -1;
    setListFonts(w->list, uiFonts[kFontBreakpt]);
    const BreakpointStore& store = breakpointStore();
    for (DebugBreakpoint* r = store.first(); r; r = store.next(r)) {
        w->appendRow(r, r->enabled ? kImageEnabled : kImageDisabled);
    }
    return 0;
}

LRESULT CBreakPointWnd::onDestroyView(void* object, WPARAM, LPARAM) {
    auto* w = static_cast<CBreakPointWnd*>(object);
    if (w->list) SendMessageW(w->list, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
    w->list = nullptr;
    return 0;
}

LRESULT CBreakPointWnd::onSize(void* object, WPARAM wParam, LPARAM lParam) {
    fillClient(static_cast<CBreakPointWnd*>(object)->list, wParam, lParam);
    return 0;
}

LRESULT CBreakPointWnd::onEraseBackground(void*, WPARAM, LPARAM) { return 1; }

LRESULT CBreakPointWnd::onFontChanged(void* object, WPARAM, LPARAM) {
    setListFonts(static_cast<CBreakPointWnd*>(object)->list, uiFonts[kFontBreakpt]);
    return 0;
}

LRESULT CBreakPointWnd::onLanguageChanged(void* object, WPARAM, LPARAM) {
    setColumnTitle(static_cast<CBreakPointWnd*>(object)->list, IDS_COLUMN_DETAILS);
    return 0;
}

void CBreakPointWnd::clear() {
    if (list) SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
}

int CBreakPointWnd::findRow(const DebugBreakpoint* record) const {
    if (!list || !record) return -1;
    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = reinterpret_cast<LPARAM>(record);
    return static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

void CBreakPointWnd::appendRow(DebugBreakpoint* record, int image) {
    if (!list) return;
    NKMOD_MACHINE* machine = currentMachine();
    const uint32_t last = machine && machine->cpuctrl ? machine->addressRange.last : 0xFFFF;
    char16_t text[1024];
    formatBreakpointRow(record->name, record->line, record->address, last, text, 1024);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = wide(text);
    item.iImage = image;
    item.lParam = reinterpret_cast<LPARAM>(record);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

LRESULT CBreakPointWnd::onBreakpointAdded(void* object, WPARAM, LPARAM lParam) {
    auto* w = static_cast<CBreakPointWnd*>(object);
    auto* record = reinterpret_cast<DebugBreakpoint*>(lParam);
    if (!w->list || !record) return 0;
    const int image = record->enabled ? kImageEnabled : kImageDisabled;
    const int row = w->findRow(record);
    if (row < 0) {
        w->appendRow(record, image);
        return 0;
    }
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = image;
    SendMessageW(w->list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return 0;
}

LRESULT CBreakPointWnd::onBreakpointRemoved(void* object, WPARAM, LPARAM lParam) {
    auto* w = static_cast<CBreakPointWnd*>(object);
    const int row = w->findRow(reinterpret_cast<DebugBreakpoint*>(lParam));
    if (row >= 0) SendMessageW(w->list, LVM_DELETEITEM, row, 0);
    return 0;
}

namespace {

int selectedRow(HWND list) {
    return list ? static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)) : -1;
}

DebugBreakpoint* rowRecord(HWND list, int row) {
    if (row < 0) return nullptr;
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    return reinterpret_cast<DebugBreakpoint*>(item.lParam);
}

void selectRow(HWND list, int row) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    SendMessageW(list, LVM_ENSUREVISIBLE, row, FALSE);
}

}  // namespace

void CBreakPointWnd::toggleSelected() {
    DebugBreakpoint* record = rowRecord(list, selectedRow(list));
    if (!record) return;
    // The main window sets or clears it in the CPU and sends the change
    // back; the icon follows then.
    if (record->enabled) {
        record->enabled = 0;
        SendMessageW(notifyHwnd(), UM_BREAKPOINTADDED, 0, reinterpret_cast<LPARAM>(record));
    } else {
        record->enabled = 1;
        if (SendMessageW(notifyHwnd(), UM_BREAKPOINTADDED, 0, reinterpret_cast<LPARAM>(record)) != 0) {
            record->enabled = 0;
        }
    }
}

void CBreakPointWnd::removeSelected() {
    const int row = selectedRow(list);
    DebugBreakpoint* record = rowRecord(list, row);
    if (!record) return;
    SendMessageW(notifyHwnd(), UM_BREAKPOINTREMOVED, 1, reinterpret_cast<LPARAM>(record));
    const int count = list ? static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
    if (count > 0) selectRow(list, row < count ? row : count - 1);
}

LRESULT CBreakPointWnd::onKeyDown(void* object, WPARAM, LPARAM lParam) {
    auto* w = static_cast<CBreakPointWnd*>(object);
    const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(lParam);
    if (key->wVKey == VK_SPACE) {
        w->toggleSelected();
    } else if (key->wVKey == VK_DELETE) {
        w->removeSelected();
    }
    return 0;
}

LRESULT CBreakPointWnd::onClick(void* object, WPARAM, LPARAM lParam) {
    auto* w = static_cast<CBreakPointWnd*>(object);
    const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
    LVHITTESTINFO hit{};
    hit.pt = click->ptAction;
    const int row = static_cast<int>(SendMessageW(w->list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    if (row >= 0 && (hit.flags & LVHT_ONITEMICON)) {
        selectRow(w->list, row);
        w->toggleSelected();
    }
    return 0;
}

LRESULT CBreakPointWnd::onDoubleClick(void* object, WPARAM, LPARAM) {
    auto* w = static_cast<CBreakPointWnd*>(object);
    const DebugBreakpoint* record = rowRecord(w->list, selectedRow(w->list));
    if (record) SendMessageW(notifyHwnd(), UM_SHOWADDRESS, record->line != 0 ? 1 : 0, static_cast<LPARAM>(record->address));
    return 0;
}

LRESULT CBreakPointWnd::onRowText(void* object, WPARAM wParam, LPARAM lParam) {
    auto* w = static_cast<CBreakPointWnd*>(object);
    const LRESULT count = listRowText(w->list, wParam, lParam);
    // The row's state follows its text: " on" or " off".
    if (static_cast<LRESULT>(wParam) < count && lParam) {
        const DebugBreakpoint* record = rowRecord(w->list, static_cast<int>(wParam));
        auto* out = reinterpret_cast<wchar_t*>(lParam);
        const size_t length = wcslen(out);
        if (record && length + 5 < kViewRowUnits) wcscpy(out + length, record->enabled ? L"\ton" : L"\toff");
    }
    return count;
}

}  // namespace nk
