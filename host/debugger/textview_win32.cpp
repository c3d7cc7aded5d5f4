#include "textview_win32.h"

#include <windowsx.h>

#include "app.h"
#include "debugstate.h"
#include "messages.h"
#include "dataviewquery.h"
#include "platform.h"

namespace nk {

namespace {

CTextViewWnd* self(void* object) { return static_cast<CTextViewWnd*>(object); }

const COLORREF kNumberColour = RGB(0x2B, 0x90, 0xAF);

}  // namespace

const MESSAGEMAP CTextViewWnd::messageMap[] = {
    {MM_MESSAGE, WM_CREATE, &CTextViewWnd::onCreate},
    {MM_MESSAGE, WM_DESTROY, &CTextViewWnd::onDestroy},
    {MM_MESSAGE, WM_SIZE, &CTextViewWnd::onSize},
    {MM_MESSAGE, WM_SETFOCUS, &CTextViewWnd::onSetFocus},
    {MM_MESSAGE, WM_KILLFOCUS, &CTextViewWnd::onKillFocus},
    {MM_MESSAGE, WM_PAINT, &CTextViewWnd::onPaint},
    {MM_MESSAGE, WM_ERASEBKGND, &CTextViewWnd::onEraseBackground},
    {MM_MESSAGE, WM_KEYDOWN, &CTextViewWnd::onKeyDown},
    {MM_MESSAGE, WM_HSCROLL, &CTextViewWnd::onHScroll},
    {MM_MESSAGE, WM_VSCROLL, &CTextViewWnd::onVScroll},
    {MM_MESSAGE, WM_LBUTTONDOWN, &CTextViewWnd::onLeftDown},
    {MM_MESSAGE, WM_RBUTTONDOWN, &CTextViewWnd::onRightDown},
    {MM_MESSAGE, WM_MOUSEWHEEL, &CTextViewWnd::onWheel},
    {MM_MESSAGE, UM_REDRAWMARKS, &CTextViewWnd::onRedrawMarks},
    {MM_MESSAGE, kTextViewQuery, &CTextViewWnd::onQuery},
    {MM_MESSAGE, WM_GETDLGCODE, &CTextViewWnd::onGetDlgCode},
    {MM_MESSAGE, kViewRowText, &CTextViewWnd::onRowText},
};

CTextViewWnd::CTextViewWnd() {
    registerMessageMap(this, messageMap, sizeof(messageMap) / sizeof(messageMap[0]));
    vScroll.unit = 16;
}

CTextViewWnd::~CTextViewWnd() {
    // The window goes while the object is whole.
    CWindow::destroy(0);
    releaseLines();
}

void CTextViewWnd::onLineClick(int32_t, TextViewLine*, LPARAM, bool) {}
void CTextViewWnd::onLineContextMenu(int32_t, TextViewLine*, LPARAM, bool) {}
int64_t CTextViewWnd::lineAddress(int32_t) const { return -1; }

HRESULT CTextViewWnd::createView(HWND parent, UINT id, DWORD extraStyle) {
    wchar_t name[kClassNameUnits];
    const wchar_t* className = registerWindowClass(initialWindowProc, CS_DBLCLKS, nullptr, LoadCursorW(nullptr, IDC_ARROW),
                                                   nullptr, nullptr, name);
    if (!className) return E_FAIL;
    const HRESULT hr = createFrameworkWindow(WS_EX_CLIENTEDGE, className, nullptr,
                                             WS_CHILD | WS_HSCROLL | WS_VSCROLL | extraStyle, 0, 0, 0, 0, parent,
                                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
    return hr == 1 ? S_OK : hr;
}

int32_t CTextViewWnd::margin() const {
    return lineNumbers ? gutterWidth + numberWidth + 10 : gutterWidth + 4;
}

int32_t CTextViewWnd::pageLines() const {
    const int32_t page = lineHeight > 0 ? (clientRect.bottom - clientRect.top) / lineHeight : 1;
    return page < 1 ? 1 : page;
}

void CTextViewWnd::releaseLines() {
    if (owned) {
        // A block from the loader holds its text; a separate one is freed too.
        if (textBlock && textBlock != lines) memFree(textBlock);
        memFree(lines);
    }
    lines = nullptr;
    textBlock = nullptr;
    count = 0;
    owned = false;
}

void CTextViewWnd::measureFont() {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    lineHeight = metrics.tmHeight > 0 ? metrics.tmHeight : 16;
    digitWidth = 1;
    for (wchar_t digit = L'0'; digit <= L'9'; ++digit) {
        SIZE size{};
        GetTextExtentPoint32W(dc, &digit, 1, &size);
        if (size.cx > digitWidth) digitWidth = size.cx;
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    gutterWidth = lineHeight + 4;
    numberWidth = static_cast<int32_t>(lineNumberDigits(count)) * digitWidth;
}

int32_t CTextViewWnd::measureTextWidth() {
    if (!hwnd) return 0;
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // Tab stops every tabLength average characters, as the drawing puts them.
    const int tabPixels = static_cast<int>(tabLength) * (metrics.tmAveCharWidth > 0 ? metrics.tmAveCharWidth : 8);
    int32_t widest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const wchar_t* text = wide(lines[i].text);
        const int length = static_cast<int>(wcslen(text));
        if (length == 0) continue;
        const int32_t width = LOWORD(GetTabbedTextExtentW(dc, text, length, 1, &tabPixels));
        if (width > widest) widest = width;
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return widest;
}

void CTextViewWnd::updateRanges() {
    vScroll.unit = static_cast<uint32_t>(lineHeight > 0 ? lineHeight : 1);
    vScroll.setRange(0, count > 0 ? static_cast<int32_t>(count - 1) : 0);
    hScroll.unit = 1;
    hScroll.margin = margin();
    hScroll.setRange(0, textWidth + 16);
    if (hwnd) updateScrollBars(0);
    pending |= kPendingHScroll | kPendingVScroll | kPendingAll;
}

void CTextViewWnd::setLines(TextViewLine* newLines, uint32_t newCount, bool ownedLines, void* text) {
    if (newLines != lines) releaseLines();
    lines = newLines;
    count = newLines ? newCount : 0;
    owned = ownedLines;
    textBlock = text;
    caret = 0;
    pcLine = -1;
    queue.clear();
    numberWidth = static_cast<int32_t>(lineNumberDigits(count)) * digitWidth;
    textWidth = measureTextWidth();
    vScroll.setPos(0);
    hScroll.setPos(0);
    updateRanges();
}

int32_t CTextViewWnd::loadTextFile(const char16_t* path) {
    TextViewLine* loaded = nullptr;
    uint32_t loadedCount = 0;
    const int32_t result = loadTextLines(path, &loaded, &loadedCount);
    if (result != kHrOk) return result;
    setLines(loaded, loadedCount, true);
    return kHrOk;
}

HFONT CTextViewWnd::setViewFont(HFONT newFont) {
    HFONT old = font;
    font = newFont;
    if (hwnd) {
        measureFont();
        textWidth = measureTextWidth();
        updateRanges();
    }
    return old;
}

void CTextViewWnd::showLineNumbers(bool on) {
    lineNumbers = on;
    updateRanges();
}

void CTextViewWnd::queueLine(int32_t index) {
    if (pending & kPendingAll) return;
    queue.queue(index, vScroll.pos(), pageLines());
    if (queue.full()) {
        pending |= kPendingAll;
    } else if (queue.count() > 0) {
        pending |= kPendingQueued;
    }
}

void CTextViewWnd::setCaretLine(int32_t index) {
    const int32_t next = clampCaret(index, count);
    queueLine(caret);
    caret = next;
    queueLine(caret);
}

void CTextViewWnd::setPcLine(int32_t index) {
    const int32_t next = clampPcLine(index, count);
    queueLine(pcLine);
    pcLine = next;
    queueLine(pcLine);
}

int32_t CTextViewWnd::setLineMark(int32_t index, int32_t kind) {
    if (count == 0 || kind < 0 || kind > 3 || index < -1 || (index >= 0 && static_cast<uint32_t>(index) >= count)) {
        return kHrInvalidArg;
    }
    const uint32_t first = index < 0 ? 0 : static_cast<uint32_t>(index);
    const uint32_t end = index < 0 ? count : first + 1;
    for (uint32_t i = first; i < end; ++i) {
        const uint32_t flags = applyLineMark(lines[i].flags, kind);
        if (flags != lines[i].flags) {
            lines[i].flags = flags;
            queueLine(static_cast<int32_t>(i));
        }
    }
    return kHrOk;
}

void CTextViewWnd::clearText() {
    releaseLines();
    caret = 0;
    pcLine = -1;
    queue.clear();
    textWidth = 0;
    vScroll.setPos(0);
    hScroll.setPos(0);
    updateRanges();
}

void CTextViewWnd::scrollLineIntoView(int32_t index) {
    const int32_t top = scrollToShow(index, vScroll.pos(), pageLines());
    if (vScroll.setPos(top)) pending |= kPendingVScroll | kPendingAll;
}

int CTextViewWnd::flushRedraw() {
    if (pending == 0) return 1;
    if (hwnd) {
        if (pending & kPendingHScroll) hScroll.apply(hwnd, SB_HORZ);
        if (pending & kPendingVScroll) vScroll.apply(hwnd, SB_VERT);
        if (pending & (kPendingAll | kPendingQueued)) {
            HDC dc = GetDC(hwnd);
            paintLines(dc, (pending & kPendingAll) != 0);
            ReleaseDC(hwnd, dc);
        }
    }
    pending = 0;
    queue.clear();
    return 0;
}

void CTextViewWnd::drawLine(HDC dc, int32_t index, int32_t width) {
    const TextViewLine& line = lines[index];
    const int32_t x0 = margin();
    RECT full{0, 0, width, lineHeight};
    const bool isCaret = index == caret;
    const COLORREF back = isCaret ? GetSysColor(focused ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION)
                                  : GetSysColor(COLOR_WINDOW);
    const COLORREF fore = isCaret                            ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                          : (line.flags & kLineSecondary)    ? GetSysColor(COLOR_BTNSHADOW)
                                                             : GetSysColor(COLOR_WINDOWTEXT);
    SetBkColor(dc, back);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &full, nullptr, 0, nullptr);
    SetTextColor(dc, fore);
    RECT text{x0 - hScroll.pos(), 0, width, lineHeight};
    const UINT format = DT_EXPANDTABS | DT_TABSTOP | (tabLength << 8) | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    DrawTextW(dc, wide(line.text), -1, &text, format);

    // The band between gutter and text does not scroll.
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    RECT band{gutterWidth, 0, x0, lineHeight};
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &band, nullptr, 0, nullptr);
    if (lineNumbers) {
        MoveToEx(dc, x0 - 3, 0, nullptr);
        LineTo(dc, x0 - 3, lineHeight);
        wchar_t number[16];
        formatString(number, 16, L"%d", index + 1);
        RECT numberRect{gutterWidth, 0, x0 - 6, lineHeight};
        SetTextColor(dc, kNumberColour);
        DrawTextW(dc, number, -1, &numberRect, DT_RIGHT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }

    RECT gutter{0, 0, gutterWidth, lineHeight};
    SetBkColor(dc, GetSysColor((line.flags & kLineCode) ? COLOR_BTNFACE : COLOR_BTNSHADOW));
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &gutter, nullptr, 0, nullptr);
    const int32_t side = gutterWidth < lineHeight ? gutterWidth : lineHeight;
    const int32_t ix = (gutterWidth - side) / 2;
    const int32_t iy = (lineHeight - side) / 2;
    const uint32_t marks = line.flags & 7;
    if (marks == (kLineCode | kLineEnabledMark) && largeIcons[0]) {
        DrawIconEx(dc, ix, iy, largeIcons[0], side, side, 0, nullptr, DI_NORMAL);
    } else if (marks == (kLineCode | kLineDisabledMark) && largeIcons[1]) {
        DrawIconEx(dc, ix, iy, largeIcons[1], side, side, 0, nullptr, DI_NORMAL);
    }
    // The arrow only while the machine is not running.
    if (index == pcLine && (uiState & 1) && largeIcons[2]) {
        DrawIconEx(dc, ix, iy, largeIcons[2], side, side, 0, nullptr, DI_NORMAL);
    }
}

void CTextViewWnd::paintLines(HDC target, bool everything) {
    const int32_t width = clientRect.right;
    const int32_t height = clientRect.bottom;
    if (width <= 0 || height <= 0 || lineHeight <= 0) return;
    HDC dc = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, width, lineHeight);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    SetBkMode(dc, TRANSPARENT);
    const int32_t top = vScroll.pos();
    if (everything) {
        int32_t y = 0;
        for (int32_t i = top; y < height && static_cast<uint32_t>(i) < count; ++i, y += lineHeight) {
            drawLine(dc, i, width);
            BitBlt(target, 0, y, width, lineHeight, dc, 0, 0, SRCCOPY);
        }
        if (y < height) {
            RECT gutter{0, y, gutterWidth, height};
            RECT rest{gutterWidth, y, width, height};
            FillRect(target, &gutter, GetSysColorBrush(COLOR_BTNSHADOW));
            FillRect(target, &rest, GetSysColorBrush(COLOR_WINDOW));
        }
    } else {
        for (uint32_t q = 0; q < queue.count(); ++q) {
            const int32_t i = queue.at(q);
            const int32_t y = (i - top) * lineHeight;
            if (i < 0 || static_cast<uint32_t>(i) >= count || y < 0 || y >= height) continue;
            drawLine(dc, i, width);
            BitBlt(target, 0, y, width, lineHeight, dc, 0, 0, SRCCOPY);
        }
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    pending &= ~(kPendingQueued | kPendingAll);
    queue.clear();
}

void CTextViewWnd::hitLine(LPARAM lParam, bool right) {
    if (GetFocus() != hwnd) SetFocus(hwnd);
    const int32_t y = GET_Y_LPARAM(lParam);
    const int32_t x = GET_X_LPARAM(lParam);
    if (lineHeight <= 0 || y < 0) return;
    const int32_t top = vScroll.pos();
    const int32_t page = pageLines();
    const int32_t index = top + y / lineHeight;
    if (index < 0 || static_cast<uint32_t>(index) >= count) return;
    if (index < top + page) {
        setCaretLine(index);
    } else if (static_cast<uint32_t>(index) + 1 < count) {
        // The partly shown line below the page: scroll it in.
        setCaretLine(index);
        vScroll.setPos(top + 1);
        pending |= kPendingVScroll | kPendingAll;
    } else {
        setCaretLine(index);
    }
    flushRedraw();
    TextViewLine* line = &lines[index];
    const bool inGutter = x < gutterWidth;
    if (right) {
        onLineContextMenu(index, line, lParam, inGutter);
    } else {
        onLineClick(index, line, lParam, inGutter);
    }
}

// Message handlers ------------------------------------------------------------

LRESULT CTextViewWnd::onCreate(void* object, WPARAM, LPARAM) {
    CTextViewWnd* v = self(object);
    v->tabLength = 4;
    v->focused = false;
    v->lineNumbers = false;
    v->caret = 0;
    v->pcLine = -1;
    v->font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    v->measureFont();
    v->updateRanges();
    return 0;
}

LRESULT CTextViewWnd::onDestroy(void* object, WPARAM, LPARAM) {
    self(object)->releaseLines();
    return 0;
}

LRESULT CTextViewWnd::onSize(void* object, WPARAM wParam, LPARAM lParam) {
    CTextViewWnd* v = self(object);
    v->CBaseWnd::onSize(wParam, lParam);
    v->pending |= kPendingAll;
    v->flushRedraw();
    InvalidateRect(v->hwnd, nullptr, FALSE);
    return 0;
}

LRESULT CTextViewWnd::onSetFocus(void* object, WPARAM, LPARAM) {
    CTextViewWnd* v = self(object);
    v->focused = true;
    v->queueLine(v->caret);
    v->flushRedraw();
    return 0;
}

LRESULT CTextViewWnd::onKillFocus(void* object, WPARAM, LPARAM) {
    CTextViewWnd* v = self(object);
    v->focused = false;
    v->queueLine(v->caret);
    v->flushRedraw();
    return 0;
}

LRESULT CTextViewWnd::onPaint(void* object, WPARAM, LPARAM) {
    CTextViewWnd* v = self(object);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(v->hwnd, &paint);
    v->paintLines(dc, true);
    EndPaint(v->hwnd, &paint);
    return 0;
}

LRESULT CTextViewWnd::onEraseBackground(void*, WPARAM, LPARAM) { return 1; }

LRESULT CTextViewWnd::onKeyDown(void* object, WPARAM wParam, LPARAM lParam) {
    CTextViewWnd* v = self(object);
    ViewKey key;
    switch (wParam) {
    case VK_UP: key = ViewKey::up; break;
    case VK_DOWN: key = ViewKey::down; break;
    case VK_PRIOR: key = ViewKey::pageUp; break;
    case VK_NEXT: key = ViewKey::pageDown; break;
    case VK_HOME: key = ViewKey::home; break;
    case VK_END: key = ViewKey::end; break;
    case VK_LEFT:
    case VK_RIGHT: {
        const int32_t step = wParam == VK_LEFT ? -v->lineHeight : v->lineHeight;
        if (v->hScroll.setPos(v->hScroll.pos() + step)) {
            v->pending |= kPendingHScroll | kPendingAll;
            v->flushRedraw();
        }
        return 0;
    }
    default:
        return v->defaultProc(WM_KEYDOWN, wParam, lParam);
    }
    if (v->count == 0) return 0;
    const int32_t top = v->vScroll.pos();
    const CaretScroll next = navigateKey(key, v->caret, top, v->pageLines(), v->count);
    if (next.top != top && v->vScroll.setPos(next.top)) v->pending |= kPendingVScroll | kPendingAll;
    if (next.caret != v->caret) v->setCaretLine(next.caret);
    v->flushRedraw();
    return 0;
}

LRESULT CTextViewWnd::onHScroll(void* object, WPARAM wParam, LPARAM lParam) {
    CTextViewWnd* v = self(object);
    if (v->CBaseWnd::onHScroll(wParam, lParam)) {
        v->pending |= kPendingAll;
        v->flushRedraw();
    }
    return 0;
}

LRESULT CTextViewWnd::onVScroll(void* object, WPARAM wParam, LPARAM lParam) {
    CTextViewWnd* v = self(object);
    if (v->CBaseWnd::onVScroll(wParam, lParam)) {
        v->pending |= kPendingAll;
        v->flushRedraw();
    }
    return 0;
}

LRESULT CTextViewWnd::onLeftDown(void* object, WPARAM, LPARAM lParam) {
    self(object)->hitLine(lParam, false);
    return 0;
}

LRESULT CTextViewWnd::onRightDown(void* object, WPARAM, LPARAM lParam) {
    self(object)->hitLine(lParam, true);
    return 0;
}

LRESULT CTextViewWnd::onWheel(void* object, WPARAM wParam, LPARAM) {
    CTextViewWnd* v = self(object);
    const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
    if (notches != 0 && v->vScroll.setPos(v->vScroll.pos() - 3 * notches)) {
        v->pending |= kPendingVScroll | kPendingAll;
        v->flushRedraw();
    }
    return 0;
}

LRESULT CTextViewWnd::onRedrawMarks(void* object, WPARAM, LPARAM) {
    CTextViewWnd* v = self(object);
    v->queueLine(v->pcLine);
    v->flushRedraw();
    return 0;
}

LRESULT CTextViewWnd::onQuery(void* object, WPARAM wParam, LPARAM lParam) {
    CTextViewWnd* v = self(object);
    const int32_t index = static_cast<int32_t>(lParam);
    switch (wParam) {
    case kQueryKind: return v->viewKind();
    case kQueryLineCount: return static_cast<LRESULT>(v->count);
    case kQueryCaret: return v->caret;
    case kQueryPcLine: return v->pcLine;
    case kQueryTopLine: return v->vScroll.pos();
    case kQueryLineFlags: return v->lineAt(index) ? static_cast<LRESULT>(v->lineAt(index)->flags) : -1;
    case kQueryLineAddress: return static_cast<LRESULT>(v->lineAddress(index));
    case kQueryLineHeight: return v->lineHeight;
    default: return -1;
    }
}

// The arrow keys belong to the view, also inside a dialog.
LRESULT CTextViewWnd::onGetDlgCode(void*, WPARAM, LPARAM) { return DLGC_WANTARROWS; }

LRESULT CTextViewWnd::onRowText(void* object, WPARAM wParam, LPARAM lParam) {
    CTextViewWnd* v = self(object);
    if (wParam < v->count && lParam) {
        auto* out = reinterpret_cast<wchar_t*>(lParam);
        const char16_t* text = v->lines[wParam].text;
        size_t at = 0;
        for (; text && text[at] && at + 1 < kViewRowUnits; ++at) out[at] = static_cast<wchar_t>(text[at]);
        out[at] = 0;
    }
    return static_cast<LRESULT>(v->count);
}

}  // namespace nk
