// The window side of the tree-list view: painting through a one-row strip,
// the mouse and keyboard, divider drags and the in-place editor.
#include "treelistwnd.h"

#include <algorithm>
#include <cwctype>

#include <vssym32.h>

namespace nk {

// attachImageList() without an argument attaches this list. While it is null, views fall back to
// the built-in glyphs and a 9 by 9 icon size.
HIMAGELIST smallIconList = nullptr;

namespace {

// DT_VCENTER takes effect only together with DT_SINGLELINE, so the two have to stay paired. Header
// titles do not use this; they take the format stored in their column.
constexpr uint32_t kTextFormat = DT_WORD_ELLIPSIS | DT_SINGLELINE | DT_VCENTER;
// An odd size gives the sign a true middle pixel, index 4, on which the bar and stem below are
// centred.
constexpr int32_t kGlyphSize = 9;

// The built-in expand buttons, for views without an image list: a grey box
// with a near-white face and a dark plus (collapsed) or minus (expanded).
struct Glyphs {
    BITMAPINFO info{};
    uint32_t plus[kGlyphSize * kGlyphSize];
    uint32_t minus[kGlyphSize * kGlyphSize];

    Glyphs() {
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kGlyphSize;
        info.bmiHeader.biHeight = kGlyphSize;  // bottom-up
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        info.bmiHeader.biSizeImage = kGlyphSize * kGlyphSize * 4;
        // The pixels are greys with equal red, green and blue bytes, so channel order does not
        // matter.
        constexpr uint32_t kBorder = 0x919191;
        constexpr uint32_t kFace = 0xF7F7F7;
        constexpr uint32_t kSign = 0x202020;
        for (int y = 0; y < kGlyphSize; ++y) {
            for (int x = 0; x < kGlyphSize; ++x) {
                const bool edge = x == 0 || y == 0 || x == kGlyphSize - 1 || y == kGlyphSize - 1;
                // The bar is row 4, columns 2 to 6, and the stem is its transpose. Pixel x=4, y=2
                // (index 2 * 9 + 4 = 22) lies on the stem alone, so it is dark in plus and
                // face-coloured in minus. Both signs are symmetric top to bottom, so the bottom-up
                // row order does not show.
                const bool bar = y == 4 && x >= 2 && x <= 6;
                const bool stem = x == 4 && y >= 2 && y <= 6;
                const uint32_t face = edge ? kBorder : kFace;
                minus[y * kGlyphSize + x] = bar ? kSign : face;
                plus[y * kGlyphSize + x] = bar || stem ? kSign : face;
            }
        }
    }
};

// Built on the first call and then shared by all views that draw without an image list.
const Glyphs& glyphs() {
    static const Glyphs shared;
    return shared;
}

// Covers button presses, releases and double clicks in client and non-client areas, and the wheel.
// Plain mouse moves fall just below both ranges, so moving the pointer does not end an edit in
// beginEdit.
bool isMouseButtonMessage(UINT message) {
    return (message >= WM_NCLBUTTONDOWN && message <= WM_NCMBUTTONDBLCLK) ||
           (message >= WM_LBUTTONDOWN && message <= WM_MOUSEWHEEL);
}

// The handlers are static and get the object as an untyped pointer. It has to be the one the
// constructor registered, since the cast checks nothing.
CTreeListViewWnd* view(void* self) { return static_cast<CTreeListViewWnd*>(self); }

// The cast to 16 signed bits matters while the mouse is captured: left of the window, a low word
// of 0xFFF6 must read as -10, not 65526.
int32_t pointX(LPARAM lParam) { return static_cast<int16_t>(LOWORD(lParam)); }
int32_t pointY(LPARAM lParam) { return static_cast<int16_t>(HIWORD(lParam)); }

// Both character types are 16 bits wide on Windows, so the text is reinterpreted and not
// converted.
const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

}  // namespace

// The constructor passes the entry count separately, so adding a handler means changing the 20 in
// both places.
const MESSAGEMAP CTreeListViewWnd::treeListMessageMap[20] = {
    {MM_MESSAGE, WM_CREATE, &CTreeListViewWnd::onCreate},
    {MM_MESSAGE, WM_DESTROY, &CTreeListViewWnd::onDestroyView},
    {MM_MESSAGE, WM_SIZE, &CTreeListViewWnd::onSizeView},
    {MM_MESSAGE, WM_SETFOCUS, &CTreeListViewWnd::onFocusChange},
    {MM_MESSAGE, WM_KILLFOCUS, &CTreeListViewWnd::onFocusChange},
    {MM_MESSAGE, WM_ENABLE, &CTreeListViewWnd::onEnable},
    {MM_MESSAGE, WM_PAINT, &CTreeListViewWnd::onPaint},
    {MM_MESSAGE, WM_SETCURSOR, &CTreeListViewWnd::onSetCursor},
    {MM_MESSAGE, WM_KEYDOWN, &CTreeListViewWnd::onKey},
    {MM_MESSAGE, WM_CHAR, &CTreeListViewWnd::onChar},
    {MM_MESSAGE, WM_TIMER, &CTreeListViewWnd::onTimer},
    {MM_MESSAGE, WM_HSCROLL, &CTreeListViewWnd::onHScrollView},
    {MM_MESSAGE, WM_VSCROLL, &CTreeListViewWnd::onVScrollView},
    {MM_MESSAGE, WM_MOUSEMOVE, &CTreeListViewWnd::onMouseMove},
    {MM_MESSAGE, WM_LBUTTONDOWN, &CTreeListViewWnd::onLButtonDown},
    {MM_MESSAGE, WM_LBUTTONUP, &CTreeListViewWnd::onLButtonUp},
    {MM_MESSAGE, WM_LBUTTONDBLCLK, &CTreeListViewWnd::onLButtonDblClk},
    {MM_MESSAGE, WM_RBUTTONDOWN, &CTreeListViewWnd::onRButtonDown},
    {MM_MESSAGE, WM_RBUTTONUP, &CTreeListViewWnd::onRButtonUp},
    {MM_MESSAGE, WM_MOUSEWHEEL, &CTreeListViewWnd::onMouseWheel},
};

CTreeListViewWnd::CTreeListViewWnd() { registerMessageMap(this, treeListMessageMap, 20); }

CTreeListViewWnd::~CTreeListViewWnd() {
    // The window goes first, while every part of the object still exists for
    // the handlers that its destruction runs.
    destroy(0);
    // onDestroyView makes the same two calls, so after a window has existed they run a second time
    // and must cope with storage that is already empty.
    releaseStorage();
    freeColumns();
    if (measureDc != nullptr) {
        // The DC's original font goes back in first, so that no font of ours is still selected
        // when the DC is deleted.
        if (measureDcFont != nullptr) SelectObject(measureDc, measureDcFont);
        DeleteDC(measureDc);
    }
}

// Runs from itemRemoved, after a running edit of that item has been marked as void.
void CTreeListViewWnd::onItemRemoved(ITEM*) {}
// Zero lets the edit start and any other value cancels it. An override may rewrite the buffer,
// which holds kTextUnits characters, to change the text the editor opens with.
int CTreeListViewWnd::onBeginEdit(ITEM*, int32_t, wchar_t*) { return 0; }
// Zero lets beginEdit store the text in the cell; any other value leaves the cell as it was.
int CTreeListViewWnd::onEndEdit(ITEM*, int32_t, const wchar_t*) { return 0; }
// Runs before the view acts on a key; a non-zero result swallows the key.
int CTreeListViewWnd::onKeyDown(ITEM*, int32_t, LPARAM, UINT) { return 0; }
void CTreeListViewWnd::onRightButtonDown(ITEM*, int32_t, LPARAM) {}
void CTreeListViewWnd::onRightButtonUp(ITEM*, int32_t, LPARAM) {}

// Returns 1 if a window already exists, which SUCCEEDED counts as success, so callers that care
// must compare with S_OK. The columns are made before the window because WM_CREATE, handled by
// onCreate while the window is being created, already applies the column range.
HRESULT CTreeListViewWnd::create(DWORD, const wchar_t* title, DWORD style, int x, int y, int width,
                                 int height, HWND parent, UINT_PTR, int32_t count) {
    if (hwnd != nullptr) return 1;
    if (count < 1) return E_INVALIDARG;
    if (!createColumns(count)) return E_OUTOFMEMORY;
    wchar_t name[kClassNameUnits];
    // Without CS_DBLCLKS Windows would not send WM_LBUTTONDBLCLK, and onLButtonDblClk would not
    // run.
    if (registerWindowClass(nullptr, CS_DBLCLKS, nullptr, LoadCursorW(nullptr, IDC_ARROW), nullptr,
                            nullptr, name) == nullptr) {
        freeColumns();
        return E_FAIL;
    }
    const HRESULT result =
        createFrameworkWindow(0, name, title, style, x, y, width, height, parent, nullptr);
    if (result != S_OK) freeColumns();
    return result;
}

// ---------------------------------------------------------------------------
// What the data side asks of the window

uint32_t CTreeListViewWnd::viewStyle() const {
    // The live window style wins, so a style changed after creation takes effect at the next
    // paint.
    return hwnd != nullptr ? static_cast<uint32_t>(GetWindowLongW(hwnd, GWL_STYLE)) : createStyle;
}

// Refreshes the stored client rectangle and returns false when there is no area to lay out.
// Without a window it reports zero but leaves the stored rectangle alone.
bool CTreeListViewWnd::readClientRect(int32_t& width, int32_t& height) {
    if (hwnd == nullptr) {
        width = height = 0;
        return false;
    }
    GetClientRect(hwnd, &clientRect);
    width = clientRect.right;
    height = clientRect.bottom;
    return width != 0 && height != 0;
}

// Gives the size from the stored rectangle without asking Windows, so it can lag behind the real
// size until readClientRect runs.
void CTreeListViewWnd::storedClientSize(int32_t& width, int32_t& height) const {
    width = clientRect.right;
    height = clientRect.bottom;
}

uint32_t CTreeListViewWnd::fitBars(bool apply) {
    return hwnd != nullptr ? updateScrollBars(apply ? 1 : 0) : 0;
}

void CTreeListViewWnd::applyBars(uint32_t flags) {
    if (hwnd == nullptr) return;
    if ((flags & kPendHScroll) != 0) hScroll.apply(hwnd, SB_HORZ);
    if ((flags & kPendVScroll) != 0) vScroll.apply(hwnd, SB_VERT);
}

void CTreeListViewWnd::paintView(uint32_t flags) {
    if (hwnd != nullptr && flags != 0) paintNow(flags);
}

// A memory DC made on first use and kept until the destructor, so text can be measured before any
// window exists. Callers must not delete it and must expect null if creation failed.
HDC CTreeListViewWnd::measuringDc() {
    if (measureDc == nullptr) measureDc = CreateCompatibleDC(nullptr);
    return measureDc;
}

// Measures with whatever font setFont last selected into the measuring DC. DT_CALCRECT makes
// DrawTextW compute the rectangle without drawing.
int32_t CTreeListViewWnd::measureText(const char16_t* text) {
    HDC dc = measuringDc();
    if (dc == nullptr || text[0] == 0) return 0;
    RECT rect{0, 0, 0, 0};
    DrawTextW(dc, wide(text), -1, &rect, DT_CALCRECT | DT_SINGLELINE | DT_VCENTER);
    return rect.right - rect.left;
}

// Takes the pointer's real position, for cases where the rows or columns change under a mouse that
// sends no move message.
void CTreeListViewWnd::refreshHover() {
    if (hwnd == nullptr) return;
    POINT point;
    if (!GetCursorPos(&point)) return;
    ScreenToClient(hwnd, &point);
    computeHover(point.x, point.y);
}

void CTreeListViewWnd::dropPointerState() {
    // The capture is released only if this window holds it. A drag in progress is not reset here;
    // onMouseMove finds the capture gone and ends it.
    if (hwnd != nullptr && GetCapture() == hwnd) ReleaseCapture();
    killEditTimer();
    // Every item goes, the one under a running editor too.
    if (editor != nullptr) editItemGone = true;
}

void CTreeListViewWnd::itemRemoved(ITEM* item) {
    // beginEdit keeps a raw item pointer while its loop dispatches messages, and any of those may
    // remove the item. This flag is what stops it from using the pointer afterwards.
    if (item == editItem) editItemGone = true;
    onItemRemoved(item);
}

// ---------------------------------------------------------------------------
// Appearance

HFONT CTreeListViewWnd::setFont(HFONT newFont) {
    const HFONT previous = font;
    if (newFont == nullptr) {
        newFont = defaultFonts != nullptr ? defaultFonts
                                          : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    HDC dc = measuringDc();
    if (dc != nullptr) {
        HGDIOBJ old = SelectObject(dc, newFont);
        // Saves just the first font that comes out, the DC's own; later calls would get back one
        // of our fonts here.
        if (measureDcFont == nullptr) measureDcFont = old;
        GetTextMetricsW(dc, &textMetrics);
    }
    // measureText depends on the font selected into the DC, so the selection above has to come
    // before the remeasuring. The font member is not needed for that and can follow.
    remeasureAll();
    font = newFont;
    setRowMetrics(textMetrics.tmHeight);
    // This only marks the work; nothing is drawn until an update or paint. The previous font is
    // returned and not deleted, so it stays with the caller.
    pending |= kPendHeader | kPendAllRows;
    return previous;
}

HIMAGELIST CTreeListViewWnd::attachImageList() { return attachImageList(smallIconList); }

HIMAGELIST CTreeListViewWnd::attachImageList(HIMAGELIST list) {
    const HIMAGELIST previous = static_cast<HIMAGELIST>(imageList);
    // Matches kGlyphSize, the size of the built-in buttons that drawCell uses when there is no
    // list.
    int width = 9;
    int height = 9;
    if (list != nullptr) ImageList_GetIconSize(list, &width, &height);
    setIconMetrics(list, width, height);
    setRowMetrics(textMetrics.tmHeight);
    return previous;
}

// ---------------------------------------------------------------------------
// Painting

struct CTreeListViewWnd::PaintContext {
    // The window's DC, which receives finished strips. Drawing itself goes to dc, a memory DC
    // holding a bitmap one row high.
    HDC target = nullptr;
    HDC dc = nullptr;
    uint32_t style = 0;
    // The two pens, the strip and dc are created for one paint and deleted at its end. The brushes
    // come from GetSysColorBrush, belong to the system and must not be deleted.
    HPEN gridPen = nullptr;
    HPEN linePen = nullptr;
    HBRUSH normalBrush = nullptr;
    // With kCellSelection this fills the caret's row apart from the caret cell; without it, the
    // caret cell alone.
    HBRUSH caretRowBrush = nullptr;
    HBRUSH caretCellBrush = nullptr;
    HBITMAP strip = nullptr;
    // The objects the memory DC started with, to be selected back before ours are deleted.
    HGDIOBJ oldBitmap = nullptr;
    HGDIOBJ oldFont = nullptr;
    HGDIOBJ oldPen = nullptr;
    HGDIOBJ oldBrush = nullptr;
    COLORREF highlightText = 0;
    int32_t width = 0;
    int32_t height = 0;
    // The horizontal position counts pixels, the vertical one below counts rows.
    int32_t hpos = 0;
    int32_t vpos = 0;
};

// Draws at once instead of invalidating and waiting for WM_PAINT. The window must exist; paintView
// checks that, and the message handlers run with one.
void CTreeListViewWnd::paintNow(uint32_t flags) {
    // Never over the in-place editor, whatever the window's own style says.
    DWORD clip = DCX_CACHE | DCX_CLIPCHILDREN;
    // A DC asked for with DCX_CACHE does not take over the window's clipping style, so sibling
    // clipping has to be requested by hand.
    if ((GetWindowLongW(hwnd, GWL_STYLE) & WS_CLIPSIBLINGS) != 0) clip |= DCX_CLIPSIBLINGS;
    HDC dc = GetDCEx(hwnd, nullptr, clip);
    if (dc == nullptr) return;
    paint(dc, flags);
    ReleaseDC(hwnd, dc);
}

// Draws the header or one row at a time into the strip and copies it to its place, which avoids
// flicker without a bitmap the size of the window. Slot 0 on screen is the header, so row r lands
// at rowHeight * (r - vpos + 1).
void CTreeListViewWnd::paint(HDC target, uint32_t flags) {
    RECT client;
    GetClientRect(hwnd, &client);
    PaintContext context;
    context.target = target;
    context.width = client.right;
    context.height = client.bottom;
    context.hpos = hScroll.pos();
    context.vpos = vScroll.pos();
    if (context.width > 0 && context.height > 0 && rowHeight > 0 && columnCount > 0) {
        context.dc = CreateCompatibleDC(target);
        // The bitmap is made from the target: a new memory DC holds a monochrome bitmap, and one
        // made to match it would be monochrome too.
        context.strip = CreateCompatibleBitmap(target, context.width, rowHeight);
    }
    if (context.dc != nullptr && context.strip != nullptr) {
        context.oldBitmap = SelectObject(context.dc, context.strip);
        context.style = viewStyle();
        context.gridPen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
        // CreatePen knows no dotted one-pixel style; only a cosmetic pen does.
        LOGBRUSH line{BS_SOLID, GetSysColor(COLOR_BTNSHADOW), 0};
        context.linePen = ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &line, 0, nullptr);
        // Disabled outranks focus. While the in-place editor is open the focus is on the edit
        // control, so the view paints in the unfocused colours.
        if ((context.style & WS_DISABLED) != 0) {
            context.normalBrush = GetSysColorBrush(COLOR_BTNFACE);
            context.caretRowBrush = GetSysColorBrush(COLOR_INACTIVECAPTION);
            context.caretCellBrush = GetSysColorBrush(COLOR_BTNFACE);
            context.highlightText = GetSysColor(COLOR_GRAYTEXT);
        } else if (GetFocus() == hwnd) {
            context.normalBrush = GetSysColorBrush(COLOR_BTNHIGHLIGHT);
            context.caretRowBrush = GetSysColorBrush(COLOR_ACTIVECAPTION);
            context.caretCellBrush = GetSysColorBrush(COLOR_GRADIENTACTIVECAPTION);
            context.highlightText = GetSysColor(COLOR_INFOBK);
        } else {
            context.normalBrush = GetSysColorBrush(COLOR_BTNHIGHLIGHT);
            context.caretRowBrush = GetSysColorBrush(COLOR_INACTIVECAPTION);
            context.caretCellBrush = GetSysColorBrush(COLOR_GRADIENTINACTIVECAPTION);
            context.highlightText = GetSysColor(COLOR_INFOTEXT);
        }
        context.oldFont = SelectObject(context.dc, font);
        context.oldPen = SelectObject(context.dc, context.gridPen);
        context.oldBrush = SelectObject(context.dc, context.normalBrush);
        // Keeps text from painting its own background box over the fill beneath it.
        SetBkMode(context.dc, TRANSPARENT);

        if ((flags & kPendHeader) != 0) drawHeader(context);
        if ((flags & kPendAllRows) != 0) {
            // With a client height of 100, rows of 20, vpos 3 and 5 rows in total, rows 3 and 4 go
            // to y = 20 and 40, and the rest from 60 to 100 is filled straight on the target. A
            // last row cut off by the bottom edge is still drawn.
            int32_t y = rowHeight;
            for (int32_t row = context.vpos; row < rowCount && y < context.height;
                 ++row, y += rowHeight) {
                drawRow(context, row);
            }
            if (y < context.height) {
                RECT rest{0, y, context.width, context.height};
                FillRect(target, &rest, context.normalBrush);
            }
        } else if ((flags & kPendRows) != 0) {
            for (int32_t i = 0; i < dirtyCount; ++i) {
                const int32_t row = dirtyRows[i];
                if (row < context.vpos || row >= rowCount) continue;
                // A dirty row may lie far below the view, where the product could overflow 32
                // bits, hence the cast. With height 100, rows of 20 and vpos 3, row 6 starts at 80
                // and is drawn, while row 7 would start at 100 and is skipped.
                if (int64_t(rowHeight) * (row - context.vpos + 1) >= context.height) continue;
                drawRow(context, row);
            }
        }

        // GDI does not delete a bitmap, pen or brush that is still selected into a DC, so the
        // originals go back before the clean-up below.
        SelectObject(context.dc, context.oldFont);
        SelectObject(context.dc, context.oldPen);
        SelectObject(context.dc, context.oldBrush);
        SelectObject(context.dc, context.oldBitmap);
    }
    if (context.gridPen != nullptr) DeleteObject(context.gridPen);
    if (context.linePen != nullptr) DeleteObject(context.linePen);
    if (context.strip != nullptr) DeleteObject(context.strip);
    if (context.dc != nullptr) DeleteDC(context.dc);
    // Painting does not apply the scroll bars, so their two bits stay pending for applyBars. This
    // runs even when the view was too small to draw anything.
    pending &= kPendHScroll | kPendVScroll;
    dirtyCount = 0;
}

void CTreeListViewWnd::drawHeader(PaintContext& context) {
    auto headerItem = [&](const RECT& rect) {
        // Copied because DrawFrameControl wants a rectangle it may write to.
        RECT item = rect;
        if (theme != nullptr) {
            DrawThemeBackground(theme, context.dc, HP_HEADERITEM, HIS_NORMAL, &item, nullptr);
        } else {
            DrawFrameControl(context.dc, &item, DFC_BUTTON, DFCS_BUTTONPUSH);
        }
    };
    // Positions are summed from the widths. With hpos 50 and widths 40 and 100, the first column
    // ends at -10 and is skipped, and the second spans -10 to 90.
    int32_t x = -context.hpos;
    for (int32_t c = 0; c < columnCount && x < context.width; ++c) {
        const COLUMN& column = columns[c];
        const int32_t right = x + column.width;
        if (right > 0) {
            headerItem(RECT{x, 0, right, rowHeight});
            SetTextColor(context.dc, column.titleColor);
            RECT text{x + 4, 0, right - 4, rowHeight};
            DrawTextW(context.dc, wide(column.title), -1, &text, column.format);
        }
        x = right;
    }
    // An empty header item covers what lies right of the last column, so no old strip content is
    // copied to the window.
    if (x < context.width) headerItem(RECT{std::max(x, 0), 0, context.width, rowHeight});
    BitBlt(context.target, 0, 0, context.width, rowHeight, context.dc, 0, 0, SRCCOPY);
}

void CTreeListViewWnd::drawRow(PaintContext& context, int32_t row) {
    int32_t edge = 0;
    for (int32_t c = 0; c < columnCount && edge < context.width; ++c) {
        drawCell(context, row, c);
        // The right end of the columns covered so far. The loop stops once it passes the client
        // width, and drawCell itself skips columns scrolled out on the left.
        edge = columns[c].x - context.hpos + columns[c].width;
    }
    if (edge < context.width) {
        // The strip still holds the row drawn before this one, so the part beyond the last column
        // must be filled too.
        RECT rest{std::max(edge, 0), 0, context.width, rowHeight};
        FillRect(context.dc, &rest, context.normalBrush);
    }
    BitBlt(context.target, 0, rowHeight * (row - context.vpos + 1), context.width, rowHeight,
           context.dc, 0, 0, SRCCOPY);
}

void CTreeListViewWnd::drawCell(PaintContext& context, int32_t row, int32_t column) {
    const COLUMN& shown = columns[column];
    RECT rect{shown.x - context.hpos, 0, shown.x - context.hpos + shown.width, rowHeight};
    if (rect.right <= 0 || rect.left >= context.width) return;
    const ROW& line = rows[row];
    const ITEM* item = line.item;
    // The item must have a cell for each column; there is no check here.
    const CELL& cell = item->cells[column];

    HBRUSH brush = context.normalBrush;
    COLORREF textColor = cell.textColor;
    const bool caretCell = row == caretRow && column == caretColumn;
    // With kCellSelection the caret cell has its own brush and keeps its own text colour, while
    // the other cells of that row take the row brush and highlight text. Without it only the caret
    // cell is highlighted.
    if ((displayStyle & kCellSelection) != 0) {
        if (caretCell) {
            brush = context.caretCellBrush;
        } else if (row == caretRow) {
            brush = context.caretRowBrush;
            textColor = context.highlightText;
        }
    } else if (caretCell) {
        brush = context.caretRowBrush;
        textColor = context.highlightText;
    }
    FillRect(context.dc, &rect, brush);
    SetTextColor(context.dc, textColor);

    int32_t left = rect.left;
    if (column == 0) {
        left += indent * line.depth;
        const bool expanded = (item->flags & kExpanded) != 0;
        if ((context.style & (kHasButtons | kHasLines)) != 0) {
            // The line runs through the middle of the button, which starts at left + 4: with a
            // 9-pixel glyph that is pixel 8. Lines are drawn first so that the button covers them.
            if ((context.style & kHasLines) != 0) drawTreeLines(context, item, left + iconWidth / 2 + 4);
            if ((context.style & kHasButtons) != 0 && item->children.count != 0) {
                if (imageList != nullptr) {
                    // Images 0 and 1 of the list serve as the expanded and collapsed buttons; item
                    // images come from the same list.
                    ImageList_Draw(static_cast<HIMAGELIST>(imageList), expanded ? 0 : 1, context.dc,
                                   left + 4, (rowHeight - iconHeight) / 2, ILD_TRANSPARENT);
                } else {
                    const Glyphs& glyph = glyphs();
                    StretchDIBits(context.dc, left + 4, (rowHeight - kGlyphSize) / 2, kGlyphSize,
                                  kGlyphSize, 0, 0, kGlyphSize, kGlyphSize,
                                  expanded ? glyph.minus : glyph.plus, &glyph.info, DIB_RGB_COLORS,
                                  SRCCOPY);
                }
            }
            // Reserved for items without children too, so that siblings line up. beginEdit places
            // the editor by treeWidth and clicks are tested by hitsExpandButton, so a change to
            // these offsets has to be made there as well.
            left += iconWidth + 8;
        }
        const int32_t image = currentImage(item);
        if (imageList != nullptr && image != -1) {
            ImageList_Draw(static_cast<HIMAGELIST>(imageList), image, context.dc, left + 8,
                           (rowHeight - iconHeight) / 2, ILD_TRANSPARENT);
            left += iconWidth + 8;
        }
    }
    RECT text{left + 4, 2, rect.right - 4, rowHeight - 2};
    // A narrow column or a deep indent can leave no room for text.
    if (text.right > text.left) DrawTextW(context.dc, wide(cell.text), -1, &text, kTextFormat);

    if ((displayStyle & kGridLines) != 0) {
        SelectObject(context.dc, context.gridPen);
        MoveToEx(context.dc, rect.left, rowHeight - 1, nullptr);
        LineTo(context.dc, rect.right - 1, rowHeight - 1);
        // LineTo leaves out its end point, so going to -1 includes pixel 0. The corner pixel the
        // first line left out is where this one starts.
        LineTo(context.dc, rect.right - 1, -1);
    }
}

// x0 is the middle of the item's own button column; each level up lies one indent further left.
// The row's share of the tree is drawn from the item's links alone, so rows can be painted one by
// one.
void CTreeListViewWnd::drawTreeLines(PaintContext& context, const ITEM* item, int32_t x0) {
    if (context.linePen == nullptr) return;
    HDC dc = context.dc;
    SelectObject(dc, context.linePen);
    const bool atRoot = (context.style & kLinesAtRoot) != 0;
    if (item->parent != nullptr || atRoot) {
        if (item->parent != nullptr || item->prev != nullptr) {
            MoveToEx(dc, x0, 0, nullptr);
            // The last sibling's line stops halfway, at its branch: with a row height of 20 it
            // ends at 10, while one with a successor runs on to 20.
            LineTo(dc, x0, item->next != nullptr ? rowHeight : rowHeight / 2);
        }
        // The pen sets every other pixel, so an even offset keeps the branch in step with the
        // vertical line that starts at 0. A row height of 22 gives 10, not 11.
        const int32_t middle = (rowHeight / 2) & ~1;
        MoveToEx(dc, x0, middle, nullptr);
        LineTo(dc, x0 + indent / 2 + 4, middle);
    }
    int32_t x = x0;
    for (const ITEM* ancestor = item->parent; ancestor != nullptr; ancestor = ancestor->parent) {
        x -= indent;
        const ITEM* sibling = ancestor->next;
        // An ancestor with a following sibling has a line passing through this row to reach it.
        // Between top-level items that line appears only with kLinesAtRoot.
        if ((ancestor->flags & kExpanded) != 0 && sibling != nullptr &&
            (sibling->parent != nullptr || atRoot)) {
            MoveToEx(dc, x, 0, nullptr);
            LineTo(dc, x, rowHeight);
        }
    }
    // The rest of the paint expects the grid pen to be the selected one.
    SelectObject(dc, context.gridPen);
}

// ---------------------------------------------------------------------------
// Messages

void CTreeListViewWnd::killEditTimer() {
    // A non-zero id means the timer is running, so calling this without one does no harm.
    if (editTimer != 0) {
        if (hwnd != nullptr) KillTimer(hwnd, editTimer);
        editTimer = 0;
    }
}

bool CTreeListViewWnd::overCaretCell() const {
    return hoverZone == kHoverRow && hoverRow == caretRow && hoverColumn == caretColumn;
}

void CTreeListViewWnd::endDrag(int32_t x, int32_t y) {
    // Cleared before the capture goes, because ReleaseCapture can send messages at once and they
    // must not find a drag still active.
    dragMode = kDragNone;
    if (GetCapture() == hwnd) ReleaseCapture();
    // onMouseMove does not track the hover during a drag, so it is out of date by now.
    computeHover(x, y);
}

LRESULT CTreeListViewWnd::onCreate(void* self, WPARAM, LPARAM) {
    CTreeListViewWnd* v = view(self);
    // Null when visual styles are off; drawHeader then draws classic buttons.
    v->theme = OpenThemeData(v->hwnd, L"HEADER");
    v->sizeCursor = LoadCursorW(nullptr, IDC_SIZEWE);
    v->font = nullptr;
    v->editTimer = 0;
    v->resetForWindow();
    // Selects the default font and derives the row height from it. A font set before the window
    // was created is replaced here, so callers have to set theirs after create.
    v->setFont(nullptr);
    v->applyColumnRange();
    v->vScroll.apply(v->hwnd, SB_VERT);
    return 0;
}

LRESULT CTreeListViewWnd::onDestroyView(void* self, WPARAM, LPARAM) {
    CTreeListViewWnd* v = view(self);
    v->killEditTimer();
    if (v->theme != nullptr) {
        CloseThemeData(v->theme);
        v->theme = nullptr;
    }
    // beginEdit may still be on the call stack, waiting in its message loop, when the window is
    // destroyed. The items are freed next, so it must not touch its own any more.
    if (v->editor != nullptr) v->editItemGone = true;
    v->releaseStorage();
    v->freeColumns();
    return 0;
}

LRESULT CTreeListViewWnd::onSizeView(void* self, WPARAM wParam, LPARAM lParam) {
    CTreeListViewWnd* v = view(self);
    if (v->onSize(wParam, lParam) == 0) return 0;
    if (!v->isScrolling() && v->columnCount > 0) {
        v->setColumnWidth(v->columnCount - 1, v->clientRect.right);
    }
    v->paintNow(kPendHeader | kPendAllRows);
    // Also drops the scroll bar bits, which paint leaves set.
    v->pending = 0;
    return 0;
}

LRESULT CTreeListViewWnd::onFocusChange(void* self, WPARAM, LPARAM) {
    CTreeListViewWnd* v = view(self);
    // The background of ordinary cells is the same with and without focus, so repainting the caret
    // row is enough.
    if (v->caretRow != -1) {
        v->markRow(v->caretRow);
        v->update();
    }
    return 0;
}

LRESULT CTreeListViewWnd::onEnable(void* self, WPARAM, LPARAM) {
    // The disabled palette changes the normal background too, so here all rows need repainting.
    view(self)->paintNow(kPendHeader | kPendAllRows);
    return 0;
}

LRESULT CTreeListViewWnd::onPaint(void* self, WPARAM, LPARAM) {
    CTreeListViewWnd* v = view(self);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(v->hwnd, &ps);
    // Draws everything whatever the update rectangle is; the DC from BeginPaint clips the output
    // to it.
    if (dc != nullptr) v->paint(dc, kPendHeader | kPendAllRows);
    EndPaint(v->hwnd, &ps);
    return 0;
}

LRESULT CTreeListViewWnd::onSetCursor(void* self, WPARAM wParam, LPARAM lParam) {
    CTreeListViewWnd* v = view(self);
    // In the header zone, a column other than -1 means that the pointer is on a divider that can
    // be dragged.
    if (LOWORD(lParam) == HTCLIENT && v->hoverZone == kHoverHeader && v->hoverColumn != -1) {
        SetCursor(v->sizeCursor);
        return 0;
    }
    return DefWindowProcW(v->hwnd, WM_SETCURSOR, wParam, lParam);
}

LRESULT CTreeListViewWnd::onKey(void* self, WPARAM wParam, LPARAM lParam) {
    CTreeListViewWnd* v = view(self);
    // No keys during a divider drag, which holds the capture.
    if (GetCapture() == v->hwnd) return 0;
    v->killEditTimer();
    if (v->rowCount == 0) return 0;
    const UINT key = static_cast<UINT>(wParam);
    if (v->onKeyDown(v->rowItem(v->caretRow), v->caretRow, lParam, key) != 0) return 0;
    int32_t row = v->caretRow;
    int32_t column = v->caretColumn;
    const int32_t page = int32_t(v->vScroll.page());
    switch (key) {
        case VK_RETURN:
            v->expandItem(v->rowItem(v->caretRow), kToggle);
            v->update();
            return 0;
        case VK_F2:
            v->beginEdit(v->caretRow, v->caretColumn, nullptr);
            return 0;
        // The targets are not limited here: VK_UP on row 0 asks for row -1, and a page down may go
        // past the last row, so moveCaret has to handle positions outside the table.
        case VK_PRIOR: row -= page; break;
        case VK_NEXT: row += page; break;
        case VK_END: row = v->rowCount - 1; break;
        case VK_HOME: row = 0; break;
        case VK_UP: row -= 1; break;
        case VK_DOWN: row += 1; break;
        case VK_LEFT: column -= 1; break;
        case VK_RIGHT: column += 1; break;
        default: return 0;
    }
    if (v->moveCaret(row, column) != 0) v->update();
    return 0;
}

LRESULT CTreeListViewWnd::onChar(void* self, WPARAM wParam, LPARAM) {
    CTreeListViewWnd* v = view(self);
    if (GetCapture() == v->hwnd) return 0;
    v->killEditTimer();
    const wchar_t typed = static_cast<wchar_t>(wParam);
    // Enter, Escape and Backspace arrive as characters as well; the print test keeps them from
    // opening an editor.
    if (v->rowCount != 0 && std::iswprint(static_cast<wint_t>(typed))) {
        // The typed character replaces the cell's text as the editor's initial content.
        const wchar_t start[2] = {typed, 0};
        v->beginEdit(v->caretRow, v->caretColumn, start);
    }
    return 0;
}

LRESULT CTreeListViewWnd::onTimer(void* self, WPARAM wParam, LPARAM) {
    CTreeListViewWnd* v = view(self);
    if (wParam != kEditTimerId) return 0;
    // SetTimer repeats, and beginEdit runs its own message loop, so the timer must be stopped
    // before the edit starts.
    v->killEditTimer();
    // The pointer may have left the caret cell since the click, so it is tested again.
    if (v->editArmed != 0 && v->overCaretCell()) v->beginEdit(v->caretRow, v->caretColumn, nullptr);
    return 0;
}

LRESULT CTreeListViewWnd::onHScrollView(void* self, WPARAM wParam, LPARAM lParam) {
    CTreeListViewWnd* v = view(self);
    // The header moves sideways with the columns, so it is repainted here but not in
    // onVScrollView.
    if (v->onHScroll(wParam, lParam) != 0) v->paintNow(kPendHeader | kPendAllRows);
    return 0;
}

LRESULT CTreeListViewWnd::onVScrollView(void* self, WPARAM wParam, LPARAM lParam) {
    CTreeListViewWnd* v = view(self);
    if (v->onVScroll(wParam, lParam) != 0) v->paintNow(kPendAllRows);
    return 0;
}

LRESULT CTreeListViewWnd::onMouseMove(void* self, WPARAM, LPARAM lParam) {
    CTreeListViewWnd* v = view(self);
    const int32_t x = pointX(lParam);
    const int32_t y = pointY(lParam);
    // Something else took the capture during the drag, so the button release may not arrive here.
    if (v->dragMode != kDragNone && GetCapture() != v->hwnd) {
        v->endDrag(x, y);
        return 0;
    }
    if (v->dragMode == kDragScrolling) {
        if (v->dragColumnWidth(x) != 0) v->update();
        return 0;
    }
    if (v->dragMode == kDragFitted) {
        if (v->dragDivider(x) != 0) v->paintNow(kPendHeader | kPendAllRows);
        return 0;
    }
    v->computeHover(x, y);
    // Leaving the caret cell cancels an edit that is waiting for its delay.
    if (v->editTimer != 0 &&
        ((v->editArmed != 0 && v->hoverRow != v->caretRow) || v->hoverColumn != v->caretColumn)) {
        v->killEditTimer();
    }
    return 0;
}

LRESULT CTreeListViewWnd::onLButtonDown(void* self, WPARAM, LPARAM lParam) {
    CTreeListViewWnd* v = view(self);
    // Taking the focus also makes a running in-place edit finish, since its loop ends once the
    // focus leaves the edit control.
    SetFocus(v->hwnd);
    v->editArmed = 0;
    v->killEditTimer();
    const int32_t x = pointX(lParam);
    // What was hit comes from the hover state that mouse moves keep up to date, not from the
    // position in this message.
    if (v->hoverZone == kHoverHeader && v->hoverColumn != -1) {
        if (v->isScrolling()) {
            v->dragMode = kDragScrolling;
            // Stored in content coordinates, so scrolling during the drag does not shift the
            // reference: x 40 at scroll position 300 gives 340. The fitted mode does not scroll
            // and keeps the client x.
            v->dragX = x + v->hScroll.pos();
            v->dragWidth = v->columns[v->hoverColumn].width;
        } else {
            v->dragMode = kDragFitted;
            v->dragX = x;
        }
        SetCapture(v->hwnd);
        return 0;
    }
    if (v->hoverZone == kHoverRow && v->hoverColumn != -1) {
        if (v->hitsExpandButton(v->hoverRow, v->hoverColumn, x)) {
            v->expandItem(v->rowItem(v->hoverRow), kToggle);
        } else if (v->hoverRow == v->caretRow && v->hoverColumn == v->caretColumn) {
            // A click on the cell that already has the caret only arms the edit. The release
            // starts the delay timer and onTimer opens the editor.
            v->editArmed = 1;
            return 0;
        } else {
            v->moveCaret(v->hoverRow, v->hoverColumn);
        }
        v->update();
    }
    return 0;
}

LRESULT CTreeListViewWnd::onLButtonUp(void* self, WPARAM, LPARAM lParam) {
    CTreeListViewWnd* v = view(self);
    if (v->dragMode != kDragNone) {
        v->endDrag(pointX(lParam), pointY(lParam));
    } else if (v->editArmed != 0 && v->overCaretCell()) {
        v->killEditTimer();
        // The delay leaves time for a second click, which stops the timer and is treated as a
        // double click.
        v->editTimer = SetTimer(v->hwnd, kEditTimerId, kEditDelay, nullptr);
    }
    return 0;
}

LRESULT CTreeListViewWnd::onLButtonDblClk(void* self, WPARAM, LPARAM lParam) {
    CTreeListViewWnd* v = view(self);
    SetFocus(v->hwnd);
    // Disarmed so that the button release that follows a double click does not start an edit.
    v->editArmed = 0;
    v->killEditTimer();
    const int32_t x = pointX(lParam);
    if (v->hoverZone == kHoverHeader && v->hoverColumn != -1 && v->rowCount > 0) {
        // Double-clicking a divider fits the column to its content. The divider then moves away
        // from the pointer, so the hover is computed again.
        if (v->setColumnWidth(v->hoverColumn, v->contentWidth(v->hoverColumn)) != 0) {
            v->computeHover(x, pointY(lParam));
        }
    } else if (v->hoverZone == kHoverRow) {
        // On the expand button the caret stays put. The first click has already toggled the item,
        // so the toggle below undoes it, just as two slow clicks would.
        if (v->hoverColumn != -1 && !v->hitsExpandButton(v->hoverRow, v->hoverColumn, x)) {
            v->moveCaret(v->hoverRow, v->hoverColumn);
        }
        v->expandItem(v->rowItem(v->hoverRow), kToggle);
    }
    v->update();
    return 0;
}

LRESULT CTreeListViewWnd::onRButtonDown(void* self, WPARAM, LPARAM lParam) {
    CTreeListViewWnd* v = view(self);
    if (v->hoverRow != -1) {
        SetFocus(v->hwnd);
        v->onRightButtonDown(v->rowItem(v->hoverRow), v->hoverColumn, lParam);
    }
    return 0;
}

LRESULT CTreeListViewWnd::onRButtonUp(void* self, WPARAM, LPARAM lParam) {
    CTreeListViewWnd* v = view(self);
    if (v->hoverRow != -1) v->onRightButtonUp(v->rowItem(v->hoverRow), v->hoverColumn, lParam);
    return 0;
}

LRESULT CTreeListViewWnd::onMouseWheel(void* self, WPARAM wParam, LPARAM) {
    CTreeListViewWnd* v = view(self);
    if (GetFocus() != v->hwnd) return 0;
    // The distance is signed and a notch is 120. A turn of 240 gives 2 steps and moves 6 rows up;
    // less than a full notch gives 0 and is ignored.
    const int32_t steps = static_cast<int16_t>(HIWORD(wParam)) / WHEEL_DELTA;
    if (steps == 0) return 0;
    v->vScroll.setPos(v->vScroll.pos() - 3 * steps);
    if (v->vScroll.apply(v->hwnd, SB_VERT) != 0) v->paintNow(kPendHeader | kPendAllRows);
    return 0;
}

// ---------------------------------------------------------------------------
// In-place editing

void CTreeListViewWnd::beginEdit(int32_t row, int32_t column, const wchar_t* start) {
    // One editor at a time: the loop below dispatches messages, so a key or timer could lead here
    // again.
    if (editor != nullptr || hwnd == nullptr) return;
    if ((static_cast<uint32_t>(GetWindowLongW(hwnd, GWL_STYLE)) & kEditLabels) == 0) return;
    ITEM* item = rowItem(row);
    CELL* cell = getCell(item, column);
    if (cell == nullptr || (cell->readOnly & 1) != 0) return;

    wchar_t buffer[kTextUnits];
    copyText(reinterpret_cast<char16_t*>(buffer),
             start != nullptr ? reinterpret_cast<const char16_t*>(start) : cell->text);
    if (onBeginEdit(item, column, buffer) != 0) return;
    // The hook may have filled the buffer without a terminator.
    buffer[kTextUnits - 1] = 0;

    // Scrolling the cell into view changes both scroll positions, so the coordinates below must be
    // computed after it.
    ensureVisible(row, column);
    update();

    // In column 0 the editor covers just the text. With the column at 0, width 200 and a tree part
    // of 50, it starts at 50 and is 150 wide.
    int32_t left = columns[column].x - hScroll.pos();
    int32_t width = columns[column].width;
    if (column == 0) {
        const int32_t tree = treeWidth(row);
        left += tree;
        width -= tree;
    }
    width = std::max(width, kMinColumnWidth);
    // The first rowHeight skips the header: row 5 with the view at row 3 and a height of 20 gives
    // 20 + 40 = 60.
    const int32_t top = rowHeight + (row - vScroll.pos()) * rowHeight;
    HWND edit = CreateWindowExW(0, L"Edit", buffer, WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, left, top,
                                width, rowHeight, hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (edit == nullptr) return;
    editor = edit;
    editItem = item;
    editItemGone = false;
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    // Leaves room for the terminator in the kTextUnits buffer that reads the text back.
    SendMessageW(edit, EM_LIMITTEXT, kTextUnits - 1, 0);
    SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(2, 2));
    // After a typed character the caret goes behind it so that typing carries on. Otherwise all
    // text is selected and the next key replaces it.
    if (start != nullptr) {
        const int length = GetWindowTextLengthW(edit);
        SendMessageW(edit, EM_SETSEL, length, length);
    } else {
        SendMessageW(edit, EM_SETSEL, 0, -1);
    }
    UpdateWindow(edit);
    ShowWindow(edit, SW_SHOW);
    SetFocus(edit);

    // The editor runs modally here; other windows keep working.
    bool accept = false;
    bool quit = false;
    WPARAM quitCode = 0;
    bool deferred = false;
    MSG waiting{};
    MSG msg;
    for (;;) {
        // Takes messages for all windows of this thread, which is why the rest of the program
        // stays alive during the edit.
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            quit = true;
            quitCode = msg.wParam;
            break;
        }
        // A failed GetMessageW ends the edit without accepting the text.
        if (got == -1) break;
        if (GetFocus() != edit) {
            // Handled once the edit is over, so the message is not lost.
            waiting = msg;
            deferred = true;
            accept = true;
            break;
        }
        if (msg.hwnd != edit && msg.hwnd != nullptr && isMouseButtonMessage(msg.message)) {
            // Posted back to the queue, so the click takes effect only after the edit has been
            // stored and closed.
            PostMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam);
            accept = true;
            break;
        }
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
            accept = true;
            break;
        }
        // accept stays false, so the typed text is dropped.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) break;
        // Windows uses the low four bits of the command internally, so they are masked off before
        // the comparison.
        if (msg.message == WM_SYSCOMMAND && (msg.wParam & 0xFFF0) == SC_CLOSE) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    // Destroying the view also destroys the editor, its child, so both the item and the edit
    // window may be gone by now.
    if (accept && !editItemGone && IsWindow(edit)) {
        wchar_t text[kTextUnits];
        text[0] = 0;
        GetWindowTextW(edit, text, kTextUnits);
        // onEndEdit may remove the item itself, hence the second look at the flag before writing
        // to the cell.
        if (onEndEdit(item, column, text) == 0 && !editItemGone) setCellText(item, column, text);
    }
    // Cleared before the window is destroyed, so code that runs during the focus change and
    // destruction no longer sees an edit in progress.
    editor = nullptr;
    editItem = nullptr;
    if (IsWindow(edit)) {
        // Keys go back to the view unless the user went elsewhere.
        if (GetFocus() == edit && hwnd != nullptr) SetFocus(hwnd);
        DestroyWindow(edit);
    }
    if (hwnd != nullptr) update();
    // Dispatched last, when the editor is gone and the cell holds its new text.
    if (deferred) {
        TranslateMessage(&waiting);
        DispatchMessageW(&waiting);
    }
    // The program's own loop still has to see the quit this loop took.
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

}  // namespace nk
