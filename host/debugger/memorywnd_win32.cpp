// The memory view: a space list and an address field above a hand-painted
// hexadecimal dump of 16 bytes a row with an ASCII column, edited by typing
// hexadecimal digits. Every read and write of the machine's memory goes
// through the machine thread (runOnMachine); while such a call waits, the
// dump takes no input and paints nothing from its cache.
#include "dataviews_win32.h"

#include <windowsx.h>

#include <new>

#include "app.h"
#include "debugreads.h"
#include "debugstate.h"
#include "debugtext.h"
#include "format.h"
#include "machinecall.h"
#include "messages.h"
#include "numparse.h"
#include "platform.h"
#include "resource_ids.h"

namespace nk {

namespace {

constexpr UINT_PTR kBlinkTimerId = 1000;
constexpr int32_t kCellsPerRow = 68;   // what the horizontal bar scrolls
constexpr int32_t kMarginCells = 10;

void freeBlock(MemSpaceBlock* block) {
    delete[] block->spaces;
    memFree(block->names);
    delete block;
}

void releaseBlock(ViewWalks::Retired* block) { freeBlock(static_cast<MemSpaceBlock*>(block)); }

// Showing a byte never changes the machine, also the one read back after an
// edit; the edit's write is real.
uint32_t directRead(void* context, uint32_t address) {
    auto* memory = static_cast<NKMOD_MEMORYCTRL*>(context);
    DebugReads look;
    return memory->readMemory(memory, address);
}

int32_t directWrite(void* context, uint32_t address, uint32_t value) {
    auto* memory = static_cast<NKMOD_MEMORYCTRL*>(context);
    return memory->writeMemory(memory, address, value);
}

MemAccess accessOf(MemSpace* space) { return MemAccess{directRead, directWrite, space->memory}; }

struct FillCall {
    MemSpace* space;
    uint32_t first;
    uint32_t count;
};

int32_t fillRows(void* context) {
    auto* call = static_cast<FillCall*>(context);
    if (!call->space->memory || !call->space->memory->readMemory) return 0;
    return static_cast<int32_t>(memFillRows(call->space, call->first, call->count, accessOf(call->space)));
}

int32_t finishCall(void* context) {
    auto* space = static_cast<MemSpace*>(context);
    if (!space->memory || !space->memory->writeMemory || !space->memory->readMemory) {
        memCancelEdit(space);
        return 1;
    }
    return memFinishEdit(space, accessOf(space));
}

// Runs a call on the machine with the dump held still: while it waits the
// dump takes no input and paints nothing from the cache being filled.
int32_t onMachine(CMemoryEditWnd* dump, MachineCall call, void* context) {
    int32_t result;
    {
        ViewWalks::Walk walk(dump->walks);
        result = runOnMachine(call, context);
    }
    if (!dump->walks.walking() && dump->paintDeferred && dump->hwnd) {
        dump->paintDeferred = false;
        InvalidateRect(dump->hwnd, nullptr, FALSE);
    }
    return result;
}

HFONT memoryFont() { return uiFonts[kFontMemory] ? uiFonts[kFontMemory] : static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT)); }

}  // namespace

// CEditWnd ----------------------------------------------------------------------

const MESSAGEMAP CEditWnd::messageMap[] = {
    {MM_MESSAGE, WM_KEYDOWN, &CEditWnd::onKeyDown},
};

CEditWnd::CEditWnd() { registerMessageMap(this, messageMap, sizeof(messageMap) / sizeof(messageMap[0])); }

LRESULT CEditWnd::onKeyDown(void* object, WPARAM wParam, LPARAM lParam) {
    auto* e = static_cast<CEditWnd*>(object);
    if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
        PostMessageW(GetParent(e->hwnd), WM_COMMAND, wParam == VK_RETURN ? IDOK : IDCANCEL,
                     reinterpret_cast<LPARAM>(e->hwnd));
        return 0;
    }
    return e->defaultProc(WM_KEYDOWN, wParam, lParam);
}

// CMemoryEditWnd ----------------------------------------------------------------

const MESSAGEMAP CMemoryEditWnd::messageMap[] = {
    {MM_MESSAGE, WM_CREATE, &CMemoryEditWnd::onCreate},
    {MM_MESSAGE, WM_DESTROY, &CMemoryEditWnd::onDestroyView},
    {MM_MESSAGE, WM_SIZE, &CMemoryEditWnd::onSize},
    {MM_MESSAGE, WM_SETFOCUS, &CMemoryEditWnd::onSetFocus},
    {MM_MESSAGE, WM_KILLFOCUS, &CMemoryEditWnd::onKillFocus},
    {MM_MESSAGE, WM_ENABLE, &CMemoryEditWnd::onEnable},
    {MM_MESSAGE, WM_PAINT, &CMemoryEditWnd::onPaint},
    {MM_MESSAGE, WM_ERASEBKGND, &CMemoryEditWnd::onEraseBackground},
    {MM_MESSAGE, WM_KEYDOWN, &CMemoryEditWnd::onKeyDown},
    {MM_MESSAGE, WM_CHAR, &CMemoryEditWnd::onChar},
    {MM_MESSAGE, WM_TIMER, &CMemoryEditWnd::onTimer},
    {MM_MESSAGE, WM_HSCROLL, &CMemoryEditWnd::onHScroll},
    {MM_MESSAGE, WM_VSCROLL, &CMemoryEditWnd::onVScroll},
    {MM_MESSAGE, WM_LBUTTONDOWN, &CMemoryEditWnd::onLeftDown},
    {MM_MESSAGE, WM_RBUTTONDOWN, &CMemoryEditWnd::onRightDown},
    {MM_MESSAGE, WM_MOUSEWHEEL, &CMemoryEditWnd::onWheel},
    {MM_MESSAGE, WM_GETDLGCODE, &CMemoryEditWnd::onGetDlgCode},
};

CMemoryEditWnd::CMemoryEditWnd() {
    registerMessageMap(this, messageMap, sizeof(messageMap) / sizeof(messageMap[0]));
}

CMemoryEditWnd::~CMemoryEditWnd() { CWindow::destroy(0); }

HRESULT CMemoryEditWnd::createView(CMemoryWnd* memoryView, HWND parent) {
    owner = memoryView;
    wchar_t name[kClassNameUnits];
    const wchar_t* className = registerWindowClass(initialWindowProc, 0, nullptr, LoadCursorW(nullptr, IDC_IBEAM),
                                                   nullptr, nullptr, name);
    if (!className) return E_FAIL;
    const HRESULT hr = createFrameworkWindow(WS_EX_CLIENTEDGE, className, nullptr,
                                             WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_HSCROLL | WS_VSCROLL, 0, 0, 0, 0,
                                             parent, nullptr);
    return hr == 1 ? S_OK : hr;
}

void CMemoryEditWnd::measureFont() {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    lineHeight = metrics.tmHeight > 0 ? metrics.tmHeight : 16;
    cellWidth = 1;
    for (const wchar_t* digit = L"0123456789ABCDEF"; *digit; ++digit) {
        SIZE size{};
        GetTextExtentPoint32W(dc, digit, 1, &size);
        if (size.cx > cellWidth) cellWidth = size.cx;
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
}

void CMemoryEditWnd::applyRanges() {
    vScroll.unit = static_cast<uint32_t>(lineHeight);
    vScroll.margin = lineHeight; // the header row
    hScroll.unit = static_cast<uint32_t>(cellWidth);
    hScroll.margin = margin();
    const uint32_t rows = space ? memRowCount(space->size) : 0;
    vScroll.setRange(0, rows > 0 ? static_cast<int32_t>(rows - 1) : 0);
    hScroll.setRange(0, kCellsPerRow);
    if (hwnd) {
        updateScrollBars(1);
        vScroll.apply(hwnd, SB_VERT);
        hScroll.apply(hwnd, SB_HORZ);
    }
}

void CMemoryEditWnd::setViewFont(HFONT newFont) {
    font = newFont;
    if (!hwnd) return;
    measureFont();
    applyRanges();
    readVisibleRows();
    repaintRows();
}

uint32_t CMemoryEditWnd::pageRows() const { return vScroll.page() > 0 ? vScroll.page() : 1; }
uint32_t CMemoryEditWnd::pageCells() const { return hScroll.page() > 0 ? hScroll.page() : 1; }

void CMemoryEditWnd::readVisibleRows() {
    if (!space || walks.walking()) return;
    // One row more than fit: the last may show in part. The cache holds at
    // least that many, so no two rows on screen share a place in it.
    const uint32_t rows = pageRows() + 1;
    space->cache.reserve(rows);
    FillCall call{space, static_cast<uint32_t>(vScroll.pos()), rows};
    onMachine(this, fillRows, &call);
}

void CMemoryEditWnd::repaintRows() {
    if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
}

void CMemoryEditWnd::invertCaret() {
    if (!space || !hwnd || walks.walking()) return;
    const int32_t row = static_cast<int32_t>(space->caret / kMemRowBytes) - vScroll.pos();
    if (row < 0 || static_cast<uint32_t>(row) > pageRows()) return;
    const int32_t column = static_cast<int32_t>(space->caret % kMemRowBytes) * 3 + (space->editing ? 1 : 0);
    const int32_t x = margin() + (column - hScroll.pos()) * cellWidth;
    if (x < margin()) return;
    HDC dc = GetDC(hwnd);
    PatBlt(dc, x, (row + 1) * lineHeight, cellWidth, lineHeight, DSTINVERT);
    ReleaseDC(hwnd, dc);
}

void CMemoryEditWnd::selectSpace(MemSpace* next) {
    if (space) {
        finishEdit();
        space->savedFirstRow = static_cast<uint32_t>(vScroll.pos());
    }
    if (caretShown) invertCaret();
    caretShown = false;
    space = next;
    EnableWindow(hwnd, next ? TRUE : FALSE);
    applyRanges();
    if (next) {
        vScroll.setPos(static_cast<int32_t>(next->savedFirstRow));
        vScroll.apply(hwnd, SB_VERT);
        if (next->generation != memoryGeneration) {
            next->generation = memoryGeneration;
            next->cache.invalidate();
        }
        readVisibleRows();
    }
    repaintRows();
}

void CMemoryEditWnd::showCaret(bool centre) {
    if (!space) return;
    if (caretShown) invertCaret();
    caretShown = false;
    uint32_t first = static_cast<uint32_t>(vScroll.pos());
    int32_t h = hScroll.pos();
    const uint32_t changed = memScrollToCaret(space->caret, pageRows(), pageCells(), centre, &first, &h);
    if (changed & 1) {
        vScroll.setPos(static_cast<int32_t>(first));
        vScroll.apply(hwnd, SB_VERT);
    }
    if (changed & 2) {
        hScroll.setPos(h);
        hScroll.apply(hwnd, SB_HORZ);
    }
    readVisibleRows();
    if (changed) {
        // Painted whole: the caret goes on after the paint.
        repaintRows();
        UpdateWindow(hwnd);
    }
    if (focused) {
        caretShown = true;
        invertCaret();
        blinkTimer = SetTimer(hwnd, kBlinkTimerId, GetCaretBlinkTime(), nullptr);
    }
}

void CMemoryEditWnd::finishEdit() {
    if (!space || !space->editing || walks.walking()) return;
    if (caretShown) invertCaret();
    caretShown = false;
    CMemoryWnd* view = owner;
    MemSpace* edited = space;
    const int32_t result = onMachine(this, finishCall, edited);
    if (space != edited) return; // the view went elsewhere meanwhile
    ++memoryGeneration;
    if (result == 2) {
        // Registers changed with it.
        ++registerGeneration;
        ++memoryGeneration;
    }
    edited->generation = memoryGeneration;
    if (view) view->showCaretAddress();
    showCaret(false);
    repaintRows();
    SendMessageW(notifyHwnd(), UM_REFRESH, 0, 0);
}

void CMemoryEditWnd::cancelEdit() {
    if (!space || walks.walking()) return;
    if (caretShown) invertCaret();
    caretShown = false;
    if (memCancelEdit(space)) repaintRows();
    showCaret(false);
}

void CMemoryEditWnd::moveCaretTo(uint32_t offset) {
    if (!space || space->size == 0) return;
    finishEdit();
    if (!space) return;
    if (caretShown) invertCaret();
    caretShown = false;
    space->caret = uint64_t{offset} < space->size ? offset : static_cast<uint32_t>(space->size - 1);
    if (owner) owner->showCaretAddress();
    showCaret(false);
}

void CMemoryEditWnd::keyMove(MemKey key, bool ctrl) {
    if (!space || space->size == 0) return;
    moveCaretTo(memMoveCaret(space->caret, space->size, key, ctrl, pageRows()));
}

void CMemoryEditWnd::afterScroll(bool vertical) {
    finishEdit();
    if (caretShown) invertCaret();
    caretShown = false;
    if (vertical) readVisibleRows();
    repaintRows();
    UpdateWindow(hwnd);
    if (focused && space) {
        caretShown = true;
        invertCaret();
    }
}

LRESULT CMemoryEditWnd::onCreate(void* object, WPARAM, LPARAM) {
    auto* d = static_cast<CMemoryEditWnd*>(object);
    d->blinkTimer = 0;
    d->caretShown = false;
    d->space = nullptr;
    d->font = memoryFont();
    d->measureFont();
    d->applyRanges();
    return 0;
}

LRESULT CMemoryEditWnd::onDestroyView(void* object, WPARAM, LPARAM) {
    auto* d = static_cast<CMemoryEditWnd*>(object);
    if (d->blinkTimer) KillTimer(d->hwnd, kBlinkTimerId);
    d->blinkTimer = 0;
    return 0;
}

LRESULT CMemoryEditWnd::onSize(void* object, WPARAM wParam, LPARAM lParam) {
    auto* d = static_cast<CMemoryEditWnd*>(object);
    if (d->caretShown) d->invertCaret();
    d->caretShown = false;
    d->CBaseWnd::onSize(wParam, lParam);
    d->readVisibleRows();
    d->repaintRows();
    return 0;
}

LRESULT CMemoryEditWnd::onSetFocus(void* object, WPARAM, LPARAM) {
    auto* d = static_cast<CMemoryEditWnd*>(object);
    d->focused = true;
    d->repaintRows();
    UpdateWindow(d->hwnd);
    if (d->space) {
        d->caretShown = true;
        d->invertCaret();
    }
    d->blinkTimer = SetTimer(d->hwnd, kBlinkTimerId, GetCaretBlinkTime(), nullptr);
    return 0;
}

LRESULT CMemoryEditWnd::onKillFocus(void* object, WPARAM, LPARAM) {
    auto* d = static_cast<CMemoryEditWnd*>(object);
    if (d->blinkTimer) KillTimer(d->hwnd, kBlinkTimerId);
    d->blinkTimer = 0;
    d->focused = false;
    d->finishEdit();
    if (d->caretShown) d->invertCaret();
    d->caretShown = false;
    d->repaintRows();
    return 0;
}

LRESULT CMemoryEditWnd::onEnable(void* object, WPARAM, LPARAM) {
    static_cast<CMemoryEditWnd*>(object)->repaintRows();
    return 0;
}

LRESULT CMemoryEditWnd::onEraseBackground(void*, WPARAM, LPARAM) { return 1; }

void CMemoryEditWnd::drawHeader(HDC dc, int32_t width) {
    const int32_t w = cellWidth;
    const int32_t h = hScroll.pos();
    RECT line{0, 0, width, lineHeight};
    SetBkColor(dc, GetSysColor(focused ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &line, nullptr, 0, nullptr);
    SetTextColor(dc, GetSysColor(COLOR_WINDOW));
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < 16; ++i) {
        wchar_t title[4];
        formatString(title, 4, L"%02X", i);
        ExtTextOutW(dc, margin() + (3 * i + 1 - h) * w, 0, 0, nullptr, title, 2, nullptr);
    }
    ExtTextOutW(dc, (61 - h) * w, 0, 0, nullptr, L"0123456789ABCDEF", 16, nullptr);
    // The margin stays in place over what scrolled under it.
    RECT left{0, 0, margin(), lineHeight};
    SetBkMode(dc, OPAQUE);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &left, nullptr, 0, nullptr);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, L"ADDRESS", 7, &left, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void CMemoryEditWnd::drawRow(HDC dc, int32_t windowRow, int32_t width) {
    const int32_t w = cellWidth;
    const int32_t h = hScroll.pos();
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    RECT line{0, 0, width, lineHeight};
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &line, nullptr, 0, nullptr);
    RECT left{0, 0, margin(), lineHeight};
    SetBkColor(dc, GetSysColor(COLOR_BTNSHADOW));
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &left, nullptr, 0, nullptr);
    if (!space) return;
    const uint64_t row = uint64_t(vScroll.pos()) + static_cast<uint32_t>(windowRow - 1);
    if (row >= memRowCount(space->size)) return;
    const uint32_t r = static_cast<uint32_t>(row);
    const uint32_t bytes = memRowBytes(space->size, r);
    const uint8_t* data = space->cache.rowIfHeld(r);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    if (data) {
        wchar_t ascii[16];
        for (uint32_t i = 0; i < bytes; ++i) {
            wchar_t cell[4];
            formatString(cell, 4, L"%02X", data[i]);
            ExtTextOutW(dc, margin() + (3 * static_cast<int32_t>(i) + 1 - h) * w, 0, 0, nullptr, cell, 2, nullptr);
            ascii[i] = data[i] >= 0x20 && data[i] < 0x7F ? static_cast<wchar_t>(data[i]) : L'.';
        }
        ExtTextOutW(dc, margin() + (61 - kMarginCells - h) * w, 0, 0, nullptr, ascii, bytes, nullptr);
    }
    // The address over the margin, after what scrolled under it.
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, GetSysColor(COLOR_BTNSHADOW));
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &left, nullptr, 0, nullptr);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOW));
    wchar_t address[16];
    formatString(address, 16, L"%0*X", static_cast<int>(memAddressDigits(space->size)),
                 space->displayBase + r * kMemRowBytes);
    RECT box{w, 0, 9 * w, lineHeight};
    DrawTextW(dc, address, -1, &box, DT_RIGHT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void CMemoryEditWnd::paint(HDC target) {
    RECT client;
    GetClientRect(hwnd, &client);
    const int32_t width = client.right;
    if (width <= 0 || client.bottom <= 0) return;
    HDC dc = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, width, lineHeight);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    drawHeader(dc, width);
    BitBlt(target, 0, 0, width, lineHeight, dc, 0, 0, SRCCOPY);
    for (int32_t y = lineHeight, windowRow = 1; y < client.bottom; y += lineHeight, ++windowRow) {
        drawRow(dc, windowRow, width);
        BitBlt(target, 0, y, width, lineHeight, dc, 0, 0, SRCCOPY);
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

LRESULT CMemoryEditWnd::onPaint(void* object, WPARAM, LPARAM) {
    auto* d = static_cast<CMemoryEditWnd*>(object);
    PAINTSTRUCT ps;
    BeginPaint(d->hwnd, &ps);
    EndPaint(d->hwnd, &ps);
    if (d->walks.walking()) {
        // The cache is being filled: painted once the machine call is over.
        d->paintDeferred = true;
        return 0;
    }
    // Always the whole window, so the inverted caret cell is known to be
    // drawn over and can be inverted again.
    HDC dc = GetDC(d->hwnd);
    d->paint(dc);
    ReleaseDC(d->hwnd, dc);
    if (d->caretShown) d->invertCaret();
    return 0;
}

LRESULT CMemoryEditWnd::onKeyDown(void* object, WPARAM wParam, LPARAM lParam) {
    auto* d = static_cast<CMemoryEditWnd*>(object);
    if (d->walks.walking() || !d->space) return DefWindowProcW(d->hwnd, WM_KEYDOWN, wParam, lParam);
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    switch (wParam) {
        case VK_RETURN: d->finishEdit(); break;
        case VK_ESCAPE: d->cancelEdit(); break;
        case VK_PRIOR: d->keyMove(MemKey::pageUp, ctrl); break;
        case VK_NEXT: d->keyMove(MemKey::pageDown, ctrl); break;
        case VK_END: d->keyMove(MemKey::end, ctrl); break;
        case VK_HOME: d->keyMove(MemKey::home, ctrl); break;
        case VK_LEFT: d->keyMove(MemKey::left, ctrl); break;
        case VK_UP: d->keyMove(MemKey::up, ctrl); break;
        case VK_RIGHT: d->keyMove(MemKey::right, ctrl); break;
        case VK_DOWN: d->keyMove(MemKey::down, ctrl); break;
        default: return DefWindowProcW(d->hwnd, WM_KEYDOWN, wParam, lParam);
    }
    return 0;
}

LRESULT CMemoryEditWnd::onChar(void* object, WPARAM wParam, LPARAM) {
    auto* d = static_cast<CMemoryEditWnd*>(object);
    if (d->walks.walking() || !d->space || d->space->size == 0) return 0;
    uint32_t digit;
    if (wParam >= L'0' && wParam <= L'9') {
        digit = static_cast<uint32_t>(wParam - L'0');
    } else if (wParam >= L'a' && wParam <= L'f') {
        digit = static_cast<uint32_t>(wParam - L'a' + 10);
    } else if (wParam >= L'A' && wParam <= L'F') {
        digit = static_cast<uint32_t>(wParam - L'A' + 10);
    } else {
        return 0;
    }
    // The caret's row must be in the cache before its byte changes.
    if (!d->space->editing) d->showCaret(false);
    if (d->caretShown) d->invertCaret();
    d->caretShown = false;
    const int32_t step = memTypeDigit(d->space, digit);
    if (step == 2) {
        d->finishEdit();
    } else {
        d->repaintRows();
        UpdateWindow(d->hwnd);
        d->showCaret(false);
    }
    return 0;
}

LRESULT CMemoryEditWnd::onTimer(void* object, WPARAM wParam, LPARAM) {
    auto* d = static_cast<CMemoryEditWnd*>(object);
    if (wParam != kBlinkTimerId || !d->space || d->walks.walking()) return 0;
    d->caretShown = !d->caretShown;
    d->invertCaret();
    return 0;
}

LRESULT CMemoryEditWnd::onHScroll(void* object, WPARAM wParam, LPARAM lParam) {
    auto* d = static_cast<CMemoryEditWnd*>(object);
    if (d->walks.walking()) return 0;
    if (d->caretShown) d->invertCaret();
    d->caretShown = false;
    if (d->CBaseWnd::onHScroll(wParam, lParam)) {
        d->afterScroll(false);
    } else if (d->focused && d->space) {
        d->caretShown = true;
        d->invertCaret();
    }
    return 0;
}

LRESULT CMemoryEditWnd::onVScroll(void* object, WPARAM wParam, LPARAM lParam) {
    auto* d = static_cast<CMemoryEditWnd*>(object);
    if (d->walks.walking()) return 0;
    if (d->caretShown) d->invertCaret();
    d->caretShown = false;
    if (d->CBaseWnd::onVScroll(wParam, lParam)) {
        d->afterScroll(true);
    } else if (d->focused && d->space) {
        d->caretShown = true;
        d->invertCaret();
    }
    return 0;
}

LRESULT CMemoryEditWnd::onLeftDown(void* object, WPARAM, LPARAM lParam) {
    auto* d = static_cast<CMemoryEditWnd*>(object);
    if (d->walks.walking()) return 0;
    if (!d->focused) {
        SetFocus(d->hwnd);
        return 0;
    }
    if (!d->space) return 0;
    const int32_t x = GET_X_LPARAM(lParam);
    const int32_t y = GET_Y_LPARAM(lParam);
    const int32_t windowRow = y / d->lineHeight;
    const int32_t fromMargin = x - d->margin();
    const int32_t column = (fromMargin < 0 ? -1 : fromMargin / d->cellWidth) + (fromMargin < 0 ? 0 : d->hScroll.pos());
    uint32_t offset = 0;
    if (memClickOffset(windowRow, column, static_cast<uint32_t>(d->vScroll.pos()), d->space->size, &offset)) {
        d->moveCaretTo(offset);
    }
    return 0;
}

LRESULT CMemoryEditWnd::onRightDown(void* object, WPARAM, LPARAM) {
    SetFocus(static_cast<CMemoryEditWnd*>(object)->hwnd);
    return 0;
}

LRESULT CMemoryEditWnd::onWheel(void* object, WPARAM wParam, LPARAM) {
    auto* d = static_cast<CMemoryEditWnd*>(object);
    if (!d->focused || d->walks.walking()) return 0;
    const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
    if (notches == 0) return 0;
    if (d->caretShown) d->invertCaret();
    d->caretShown = false;
    const int64_t pos = int64_t(d->vScroll.pos()) - int64_t(notches) * 3;
    if (d->vScroll.setPos(static_cast<int32_t>(pos < 0 ? 0 : pos > INT32_MAX ? INT32_MAX : pos))) {
        d->vScroll.apply(d->hwnd, SB_VERT);
        d->afterScroll(true);
    } else if (d->space) {
        d->caretShown = true;
        d->invertCaret();
    }
    return 0;
}

LRESULT CMemoryEditWnd::onGetDlgCode(void*, WPARAM, LPARAM) { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

// CMemoryWnd --------------------------------------------------------------------

const MESSAGEMAP CMemoryWnd::messageMap[] = {
    {MM_MESSAGE, WM_CREATE, &CMemoryWnd::onCreate},
    {MM_MESSAGE, WM_SIZE, &CMemoryWnd::onSize},
    {MM_MESSAGE, WM_ENABLE, &CMemoryWnd::onEnable},
    {MM_MESSAGE, UM_REFRESH, &CMemoryWnd::onRefresh},
    {MM_MESSAGE, UM_FONTCHANGED, &CMemoryWnd::onFontChanged},
    {MM_MESSAGE, UM_LANGCHANGED, &CMemoryWnd::onLanguageChanged},
    {MM_COMMAND, IDOK, &CMemoryWnd::onOk},
    {MM_COMMAND, IDCANCEL, &CMemoryWnd::onCancel},
    {MM_COMMAND, IDC_DEBUG_MEMADDRESS, &CMemoryWnd::onAddressField},
    {MM_COMMAND, IDC_DEBUG_MEMSPACE, &CMemoryWnd::onSpaceList},
    {MM_COMMAND, IDM_GOTO, &CMemoryWnd::onGoto},
    {MM_MESSAGE, kMemoryViewQuery, &CMemoryWnd::onQuery},
};

CMemoryWnd::CMemoryWnd() { registerMessageMap(this, messageMap, sizeof(messageMap) / sizeof(messageMap[0])); }

CMemoryWnd::~CMemoryWnd() {
    // The windows go while the spaces they show are whole.
    CWindow::destroy(0);
    while (blocks) {
        MemSpaceBlock* next = blocks->next;
        freeBlock(blocks);
        blocks = next;
    }
}

void CMemoryWnd::layoutTopBar() {
    if (!label) return;
    HFONT uiFont = defaultFonts ? defaultFonts : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const wchar_t* text = languageString(IDS_MEMORY_ADDRESS);
    SetWindowTextW(label, text);
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, uiFont);
    SIZE size{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    const int32_t labelHeight = metrics.tmHeight;
    const int32_t fieldHeight = metrics.tmHeight + 8;
    topBarHeight = (fieldHeight > labelHeight ? fieldHeight : labelHeight) + 8;
    const int32_t fieldTop = (topBarHeight - fieldHeight) / 2;
    MoveWindow(label, 8, fieldTop + (fieldHeight - labelHeight) / 2, size.cx, labelHeight, TRUE);
    MoveWindow(addressField.hwnd, size.cx + 16, fieldTop, 128, fieldHeight, TRUE);
    MoveWindow(spaceList, size.cx + 152, fieldTop, 256, fieldHeight + 200, TRUE);
    RECT client;
    GetClientRect(hwnd, &client);
    if (dump.hwnd && client.bottom > topBarHeight) {
        MoveWindow(dump.hwnd, 0, topBarHeight, client.right, client.bottom - topBarHeight, TRUE);
    }
}

LRESULT CMemoryWnd::onCreate(void* object, WPARAM, LPARAM) {
    auto* w = static_cast<CMemoryWnd*>(object);
    HFONT uiFont = defaultFonts ? defaultFonts : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    w->label = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, w->hwnd,
                               nullptr, appInstance, nullptr);
    HWND field = CreateWindowExW(WS_EX_CLIENTEDGE, L"Edit", L"", WS_CHILD | WS_VISIBLE | WS_DISABLED | ES_AUTOHSCROLL,
                                 0, 0, 0, 0, w->hwnd,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_DEBUG_MEMADDRESS)), appInstance, nullptr);
    w->spaceList = CreateWindowExW(0, WC_COMBOBOXW, L"", WS_CHILD | WS_DISABLED | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 0,
                                   0, 0, w->hwnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_DEBUG_MEMSPACE)),
                                   appInstance, nullptr);
    if (!w->label || !field || !w->spaceList) return -1;
    for (HWND control : {w->label, field, w->spaceList}) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont), FALSE);
    }
    SendMessageW(field, EM_LIMITTEXT, 1023, 0);
    w->addressField.attach(field);
    if (FAILED(w->dump.createView(w, w->hwnd))) return -1;
    w->layoutTopBar();
    return 0;
}

LRESULT CMemoryWnd::onSize(void* object, WPARAM wParam, LPARAM lParam) {
    auto* w = static_cast<CMemoryWnd*>(object);
    const int width = LOWORD(lParam);
    const int height = HIWORD(lParam);
    if (wParam == SIZE_MINIMIZED || width == 0 || height == 0) return 0;
    if (w->dump.hwnd) {
        MoveWindow(w->dump.hwnd, 0, w->topBarHeight, width, height > w->topBarHeight ? height - w->topBarHeight : 0, TRUE);
    }
    return 0;
}

LRESULT CMemoryWnd::onEnable(void* object, WPARAM wParam, LPARAM) {
    auto* w = static_cast<CMemoryWnd*>(object);
    const BOOL on = wParam && w->interfaceCount > 0 ? TRUE : FALSE;
    EnableWindow(w->dump.hwnd, on && w->selected ? TRUE : FALSE);
    EnableWindow(w->addressField.hwnd, on);
    EnableWindow(w->spaceList, on);
    return 0;
}

LRESULT CMemoryWnd::onRefresh(void* object, WPARAM wParam, LPARAM) {
    auto* w = static_cast<CMemoryWnd*>(object);
    MemSpace* space = w->selected;
    if (!space) return 0;
    if (wParam == 0 && space->generation == memoryGeneration) return 0;
    space->generation = memoryGeneration;
    w->dump.finishEdit();
    if (w->selected != space) return 0;
    if (w->dump.caretShown) w->dump.invertCaret();
    w->dump.caretShown = false;
    space->cache.invalidate();
    w->dump.readVisibleRows();
    w->dump.repaintRows();
    return 0;
}

LRESULT CMemoryWnd::onFontChanged(void* object, WPARAM, LPARAM) {
    static_cast<CMemoryWnd*>(object)->dump.setViewFont(memoryFont());
    return 0;
}

LRESULT CMemoryWnd::onLanguageChanged(void* object, WPARAM, LPARAM) {
    static_cast<CMemoryWnd*>(object)->layoutTopBar();
    return 0;
}

void CMemoryWnd::showCaretAddress() {
    if (!selected) return;
    formatText(shownText, 1024, u"0x%0*x", static_cast<int32_t>(memAddressDigits(selected->size)),
               selected->displayBase + selected->caret);
    SetWindowTextW(addressField.hwnd, wide(shownText));
}

void CMemoryWnd::selectSpace(MemSpace* space) {
    selected = space;
    showCaretAddress();
    dump.selectSpace(space);
}

HRESULT CMemoryWnd::addSpaces(const char16_t* name, NKMOD_MEMORYCTRL* memory, NKMOD_MACHINE*) {
    if (!memory || !memory->getMemorySpaces) return E_INVALIDARG;
    const NKMOD_MEMSPACE* rows = nullptr;
    uint32_t count = memory->getMemorySpaces(memory, &rows);
    if (!rows) count = 0;
    if (count > 256) count = 256; // no interface has more; a module file that says so is not believed
    auto* block = new (std::nothrow) MemSpaceBlock{};
    if (!block) return E_OUTOFMEMORY;
    block->release = releaseBlock;
    block->count = count;
    block->spaces = count ? new (std::nothrow) MemSpace[count] : nullptr;
    block->names = count ? static_cast<char16_t*>(memAllocZero(count * 256 * sizeof(char16_t))) : nullptr;
    if (count && (!block->spaces || !block->names)) {
        freeBlock(block);
        return E_OUTOFMEMORY;
    }
    for (uint32_t i = 0; i < count; ++i) {
        MemSpace& space = block->spaces[i];
        memInitSpace(&space, memory, rows[i]);
        space.generation = memoryGeneration - 1;
        if (!space.cache.reserve(dump.pageRows() + 1)) {
            freeBlock(block);
            return E_OUTOFMEMORY;
        }
        char16_t* text = block->names + size_t{i} * 256;
        formatText(text, 256, u"%s : %s", name ? name : u"???", rows[i].name ? rows[i].name : u"");
    }
    block->next = nullptr;
    MemSpaceBlock** tail = &blocks;
    while (*tail) tail = &(*tail)->next;
    *tail = block;
    for (uint32_t i = 0; i < count; ++i) {
        const LRESULT at = SendMessageW(spaceList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(block->names + size_t{i} * 256));
        if (at >= 0) SendMessageW(spaceList, CB_SETITEMDATA, at, reinterpret_cast<LPARAM>(&block->spaces[i]));
    }
    ++interfaceCount;
    const LRESULT entries = SendMessageW(spaceList, CB_GETCOUNT, 0, 0);
    if (interfaceCount == 1 && entries > 0) {
        EnableWindow(addressField.hwnd, TRUE);
        EnableWindow(spaceList, TRUE);
        SendMessageW(spaceList, CB_SETCURSEL, 0, 0);
        selectSpace(reinterpret_cast<MemSpace*>(SendMessageW(spaceList, CB_GETITEMDATA, 0, 0)));
    }
    ShowWindow(spaceList, entries > 1 ? SW_SHOW : SW_HIDE);
    return S_OK;
}

void CMemoryWnd::clear() {
    SetWindowTextW(addressField.hwnd, L"");
    shownText[0] = 0;
    SendMessageW(spaceList, CB_RESETCONTENT, 0, 0);
    EnableWindow(addressField.hwnd, FALSE);
    EnableWindow(spaceList, FALSE);
    ShowWindow(spaceList, SW_HIDE);
    selected = nullptr;
    if (dump.hwnd) dump.selectSpace(nullptr);
    // A machine call may be filling one of them now.
    while (blocks) {
        MemSpaceBlock* next = blocks->next;
        dump.walks.retire(blocks);
        blocks = next;
    }
    interfaceCount = 0;
}

void CMemoryWnd::jump() {
    wchar_t text[1024] = {};
    GetWindowTextW(addressField.hwnd, text, 1024);
    // The address as the dump writes it: hexadecimal, bare or with "$",
    // "0x" or a trailing "h".
    uint32_t typed = 0;
    if (selected && acceptAddressText(utf16(text), 0, 0xFFFFFFFFu, &typed)) {
        dump.finishEdit();
        if (selected && selected->size > 0) {
            const uint32_t offset = memJumpOffset(typed, selected->displayBase, selected->size);
            if (dump.caretShown) dump.invertCaret();
            dump.caretShown = false;
            selected->caret = offset;
            SetFocus(dump.hwnd);
            dump.showCaret(true);
            showCaretAddress();
        }
    }
    // A text that is no number changes nothing: the last one comes back.
    SetWindowTextW(addressField.hwnd, wide(shownText));
    SendMessageW(addressField.hwnd, EM_SETSEL, 0, -1);
}

LRESULT CMemoryWnd::onOk(void* object, WPARAM, LPARAM lParam) {
    auto* w = static_cast<CMemoryWnd*>(object);
    if (reinterpret_cast<HWND>(lParam) == w->addressField.hwnd) w->jump();
    return 0;
}

LRESULT CMemoryWnd::onCancel(void* object, WPARAM, LPARAM lParam) {
    auto* w = static_cast<CMemoryWnd*>(object);
    if (reinterpret_cast<HWND>(lParam) != w->addressField.hwnd) return 0;
    SetWindowTextW(w->addressField.hwnd, wide(w->shownText));
    SendMessageW(w->addressField.hwnd, EM_SETSEL, 0, -1);
    return 0;
}

LRESULT CMemoryWnd::onAddressField(void* object, WPARAM wParam, LPARAM) {
    auto* w = static_cast<CMemoryWnd*>(object);
    if (HIWORD(wParam) == EN_SETFOCUS) PostMessageW(w->addressField.hwnd, EM_SETSEL, 0, -1);
    return 0;
}

LRESULT CMemoryWnd::onSpaceList(void* object, WPARAM wParam, LPARAM) {
    auto* w = static_cast<CMemoryWnd*>(object);
    if (HIWORD(wParam) != CBN_SELCHANGE) return 0;
    const LRESULT at = SendMessageW(w->spaceList, CB_GETCURSEL, 0, 0);
    if (at < 0) return 0;
    auto* space = reinterpret_cast<MemSpace*>(SendMessageW(w->spaceList, CB_GETITEMDATA, at, 0));
    if (space && space != w->selected) w->selectSpace(space);
    return 0;
}

LRESULT CMemoryWnd::onGoto(void* object, WPARAM, LPARAM) {
    auto* w = static_cast<CMemoryWnd*>(object);
    if (IsWindowEnabled(w->addressField.hwnd)) SetFocus(w->addressField.hwnd);
    return 0;
}

LRESULT CMemoryWnd::onQuery(void* object, WPARAM wParam, LPARAM lParam) {
    auto* w = static_cast<CMemoryWnd*>(object);
    const MemSpace* space = w->selected;
    switch (wParam) {
        case kMemQueryCaret: return space ? static_cast<LRESULT>(space->caret) : -1;
        case kMemQuerySpace: return space ? SendMessageW(w->spaceList, CB_GETCURSEL, 0, 0) : -1;
        case kMemQueryFirstRow: return w->dump.vScroll.pos();
        case kMemQueryByte: {
            uint8_t byte = 0;
            return space && space->cache.byteAt(static_cast<uint32_t>(lParam), &byte) ? byte : -1;
        }
        case kMemQueryEditing: return space && space->editing ? 1 : 0;
        case kMemQuerySizeRows: return space ? static_cast<LRESULT>(memRowCount(space->size)) : 0;
        default: return -1;
    }
}

}  // namespace nk
