// The data side of the tree-list view: items with a text cell per column, the
// flat array of visible rows, the caret, column widths and the batched
// repaint flags. Nothing here talks to the window system; what the view needs
// of its window (scroll bars, client size, text widths, painting) it asks
// through the protected hooks, which the window class (treelistwnd.h) and the
// tests implement.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memalloc.h"
#include "scrollbar.h"

namespace nk {

// A text argument of the view: UTF-16 as char16_t, null, or (on Windows,
// where wchar_t is UTF-16 too) wchar_t.
struct TreeListText {
    const char16_t* units;
    TreeListText(const char16_t* text) : units(text) {}
    TreeListText(std::nullptr_t) : units(nullptr) {}
#ifdef _WIN32
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t must be UTF-16");
    TreeListText(const wchar_t* text) : units(reinterpret_cast<const char16_t*>(text)) {}
#endif
};

class TreeListModel {
public:
    struct ITEM;

    // The siblings of one parent (or the top level, or the free list).
    struct LIST {
        ITEM* last;   // null when empty
        ITEM* first;  // null when empty
        uint32_t count;
    };

    enum : uint32_t { kTextUnits = 128 };  // text buffers, terminator included

    struct CELL {
        char16_t text[kTextUnits];
        uint32_t textColor;  // COLORREF
        uint32_t readOnly;   // bit 0: the in-place editor refuses the cell
        void* data;          // belongs to the user of the view
        int32_t textWidth;   // pixels in the view's font
    };

    struct ITEM {
        LIST* list;  // the list that holds the item
        ITEM* prev;  // neighbours in that list, null at either end
        ITEM* next;
        ITEM* parent;  // null at the top level
        LIST children;
        uint32_t flags;          // kExpanded
        int32_t image;           // image-list indices, -1 = none
        int32_t expandedImage;   // drawn instead of image while expanded
        int32_t row;             // index into rows, -1 while not visible
        CELL* cells;             // columnCount cells, stored right behind the item
    };

    struct COLUMN {
        char16_t title[kTextUnits];
        uint32_t titleColor;
        int32_t titleWidth;
        uint32_t format;  // DrawTextW flags of the title
        int32_t x;        // left edge in content pixels
        int32_t width;    // at least kMinColumnWidth once set by the view
    };

    struct ROW {
        ITEM* item;
        int32_t depth;  // 0 for top-level items
    };

    // Item flags.
    enum : uint32_t { kExpanded = 0x20 };

    // Style bits of the view's window.
    enum : uint32_t {
        kHasButtons = 0x1,    // TVS_HASBUTTONS
        kHasLines = 0x2,      // TVS_HASLINES
        kLinesAtRoot = 0x4,   // TVS_LINESATROOT
        kEditLabels = 0x8,    // TVS_EDITLABELS
    };

    // Repaint flags in pending.
    enum : uint32_t {
        kPendHScroll = 0x1,   // the horizontal scroll state must be applied
        kPendVScroll = 0x2,   // the vertical scroll state must be applied
        kPendHeader = 0x4,
        kPendRows = 0x8,      // the rows listed in dirtyRows
        kPendAllRows = 0x10,
    };

    // displayStyle bits.
    enum : uint32_t { kGridLines = 0x1, kCellSelection = 0x20 };

    // Title format: DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS.
    static constexpr uint32_t kTitleFormat = 0x1 | 0x4 | 0x20 | 0x40000;

    // expandItem actions.
    enum : int32_t { kCollapse = 1, kExpand = 2, kToggle = 3 };

    // getNextItem relations.
    enum : int32_t {
        kFirstRoot = 0,
        kNextSibling = 1,
        kPreviousSibling = 2,
        kParent = 3,
        kFirstChild = 4,
        kFirstVisible = 5,
        kNextVisible = 6,
        kPreviousVisible = 7,
        kNone = 8,
        kCaret = 9,
        kLastVisible = 10,
    };

    // hoverZone values.
    enum : int32_t { kHoverNone = 0, kHoverHeader = 1, kHoverRow = 2 };

    // dragMode values.
    enum : int32_t { kDragNone = 0, kDragScrolling = 1, kDragFitted = 2 };

    static constexpr int32_t kMinColumnWidth = 8;
    static constexpr int32_t kMaxDirtyRows = 8;
    static constexpr int32_t kRowGrowth = 512;
    static constexpr uint32_t kItemsPerBlock = 32;

    // The parent value that inserts at the top level (TVI_ROOT), and the only
    // position there is (TVI_LAST).
    static const void* rootParent() { return reinterpret_cast<const void*>(intptr_t(-0x10000)); }
    static const void* lastPosition() { return reinterpret_cast<const void*>(intptr_t(-0xFFFE)); }

    TreeListModel();
    virtual ~TreeListModel();

    TreeListModel(const TreeListModel&) = delete;
    TreeListModel& operator=(const TreeListModel&) = delete;

    // Appearance.
    uint32_t setCellGridStyle(uint32_t unused1, uint32_t unused2);

    // Columns. Both return 1, or 0 for a column outside the view.
    int setColumn(int32_t column, TreeListText title, uint32_t unused1, uint32_t unused2,
                  int32_t width);
    int setColumnTitle(int32_t column, TreeListText text);

    // Items. parent is an item or rootParent(); the position is not used:
    // the item always becomes the last child. Null when memory runs out.
    ITEM* insertItem(const void* parent, const void* position, int32_t image,
                     int32_t expandedImage);
    int deleteItem(ITEM* item);
    void deleteAllItems();
    int expandItem(ITEM* item, int32_t action);
    ITEM* getNextItem(const ITEM* item, int32_t relation) const;

    // Cells. A null item means every item of the tree, depth first, where the
    // operation allows it.
    CELL* getCell(const ITEM* item, int32_t column) const;
    int setCell(ITEM* item, int32_t column, TreeListText text, uint32_t unused1,
                uint32_t unused2, void* data);
    // Column -1 sets every column of the item; null text is the empty string.
    int setCellText(ITEM* item, int32_t column, TreeListText text);
    int setCellTextColor(ITEM* item, uint32_t unused, uint32_t color);
    int setCellData(ITEM* item, uint32_t unused, void* data);
    int setCellReadOnly(ITEM* item, uint32_t unused);

    // Applies and paints what is pending; 0 when nothing was.
    int update();

    // Read access for the view's users and tests.
    int32_t getRowCount() const { return rowCount; }
    int32_t getColumnCount() const { return columnCount; }
    const ROW* getRows() const { return rows; }
    const COLUMN* getColumns() const { return columns; }
    int32_t getCaretRow() const { return caretRow; }
    int32_t getCaretColumn() const { return caretColumn; }
    uint32_t getPending() const { return pending; }
    const LIST& getRootList() const { return rootList; }
    int32_t getRowHeight() const { return rowHeight; }

    // The widest visible content of a column plus its margins.
    int32_t contentWidth(int32_t column) const;
    // Sets a column's width (scrolling or fitted rules); 1 when it changed
    // anything, 0 when not (or, in a fitted view, while the client is empty).
    int setColumnWidth(int32_t column, int32_t width);
    // Scrolls so that a cell is shown (-1: that direction is left alone); 1
    // when the vertical position changed.
    int ensureVisible(int32_t row, int32_t column);
    // Marks a row for repainting; more than kMaxDirtyRows marks every row.
    void markRow(int32_t row);
    // Moves the caret to a cell (clamped into the view), scrolling it into
    // view and marking the rows to repaint; 0 when it stayed.
    int moveCaret(int32_t row, int32_t column);

    // The hover state at a client point; a point outside the client area
    // leaves it as it was.
    void computeHover(int32_t x, int32_t y);
    // Column 0's expand button under content-relative point x of a row.
    bool hitsExpandButton(int32_t row, int32_t column, int32_t x);
    // Fitted views: moves the divider right of hoverColumn to pointer x,
    // never making a column narrower than kMinColumnWidth; 1 when any column
    // moved.
    int dragDivider(int32_t x);
    // Scrolling views: resizes hoverColumn for pointer x; 1 when it changed.
    int dragColumnWidth(int32_t x);
    // Items shown by a row, or null.
    ITEM* rowItem(int32_t row) const;
    // The image drawn for an item now, -1 for none.
    static int32_t currentImage(const ITEM* item);
    // Pixels that column 0 spends before the text of a row (tree, button,
    // icon), counted from the column's left edge.
    int32_t treeWidth(int32_t row) const;

protected:
    // What the view needs of its window.
    virtual ScrollBar& horzBar() = 0;
    virtual ScrollBar& vertBar() = 0;
    // The window's current style, and the style asked for at creation.
    virtual uint32_t viewStyle() const = 0;
    virtual uint32_t viewCreateStyle() const = 0;
    // Reads the client size into the window's client rectangle; false when
    // either extent is 0.
    virtual bool readClientRect(int32_t& width, int32_t& height) = 0;
    // The client size as last stored.
    virtual void storedClientSize(int32_t& width, int32_t& height) const = 0;
    // Fits the scroll bars to the stored client size; the WS_HSCROLL and
    // WS_VSCROLL bits whose visibility changes.
    virtual uint32_t fitBars(bool apply) = 0;
    // Sends the pending scroll states named by kPendHScroll / kPendVScroll.
    virtual void applyBars(uint32_t flags) = 0;
    // Paints header (kPendHeader), every row (kPendAllRows) or the rows in
    // dirtyRows (kPendRows) into the window.
    virtual void paintView(uint32_t flags) = 0;
    // Pixel width of a text in the view's font.
    virtual int32_t measureText(const char16_t* text) = 0;
    // Recomputes the hover state at the pointer's current position.
    virtual void refreshHover() = 0;
    // Lets go of the mouse capture and the click-to-edit timer.
    virtual void dropPointerState() = 0;
    // A removed item (its children were reported before it).
    virtual void itemRemoved(ITEM* item) = 0;

    // Allocates columnCount columns (x 8 * j, width 8); false when memory
    // runs out or the count is below 1.
    bool createColumns(int32_t count);
    void freeColumns();
    // The state of a newly created window (arena, lists, caret, hover).
    void resetForWindow();
    // Frees rows and every item block.
    void releaseStorage();
    // Row height from the font's height; applies unit and margin of the
    // vertical bar when it changes.
    void setRowMetrics(int32_t textHeight);
    // Measures every cell and title again (after a font change).
    void remeasureAll();
    // The image list's icon size, or none (9 x 9, indent 13).
    void setIconMetrics(void* list, int32_t width, int32_t height);
    // The horizontal range from the columns (set-up).
    void applyColumnRange();

    // Copies at most kTextUnits - 1 units of text (null: empty), never
    // splitting a surrogate pair.
    static void copyText(char16_t* out, const char16_t* text);
    bool isScrolling() const;
    bool hasTree() const;  // buttons or lines
    int32_t pageRows();

    void* imageList = nullptr;  // HIMAGELIST, opaque here
    int32_t iconWidth = 9;
    int32_t iconHeight = 9;
    int32_t indent = 13;
    CMemAlloc itemArena;
    LIST rootList{};
    LIST freeList{};
    uint32_t itemSize = 0;
    uint32_t pending = 0;
    uint32_t displayStyle = 0;
    int32_t rowCount = 0;
    int32_t columnCount = 0;
    COLUMN* columns = nullptr;
    ROW* rows = nullptr;
    int32_t itemCount = 0;
    int32_t rowCapacity = 0;
    int32_t rowHeight = 0;
    int32_t caretRow = -1;
    int32_t caretColumn = -1;
    int32_t hoverZone = kHoverNone;
    int32_t hoverRow = -1;
    int32_t hoverColumn = -1;
    int32_t dragMode = kDragNone;
    int32_t dragX = 0;
    int32_t dragWidth = 0;
    int32_t editArmed = 0;
    int32_t dirtyRows[kMaxDirtyRows] = {};
    int32_t dirtyCount = 0;

private:
    ITEM* makeItem();
    bool growRows();
    void insertRows(int32_t at, int32_t count);
    void removeRows(int32_t at, int32_t count, bool collapse);
    void renumber(int32_t from);
    void setRowCount(int32_t count);
    int32_t subtreeEnd(int32_t row) const;
    int32_t visibleBelow(const ITEM* item) const;
    int32_t flatten(const ITEM* item, int32_t at, int32_t depth);
    void releaseItem(ITEM* item);
    static void unlink(ITEM* item);
    static void append(LIST* list, ITEM* item);
    void setOneText(ITEM* item, int32_t column, const char16_t* text);
    void markIfOnPage(const ITEM* item);
    void clampCaret();
    void layoutColumns();
    template <typename Visit>
    void forEachItem(ITEM* item, Visit visit);
};

}  // namespace nk
