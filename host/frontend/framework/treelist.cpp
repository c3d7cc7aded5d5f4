/*
 * Keeps a tree of items, each with one cell per column, and beside it a flat array of the rows now
 * shown. Inserting, deleting, expanding and collapsing edit the linked lists and then open or
 * close a gap in that array. Between operations rows[r].item->row equals r, and an item that is
 * not shown has row -1. Most changes do not paint: they set bits in pending and note dirty rows,
 * and update() later applies the scroll bars and paints. Columns have to be created before items,
 * because the memory for an item is sized by the column count.
 */
#include "treelist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace nk {

namespace {

// Items come in two blocks sizes: a provisional one until the window exists
// (the item size is not known before the columns are), then 32 items a block.
constexpr uint32_t kInitialBlockSize = 4000;
// An item's memory starts with the ITEM and goes on with its CELL array, so it is aligned for the
// stricter of the two.
constexpr uint32_t kItemAlignment = alignof(TreeListModel::ITEM) > alignof(TreeListModel::CELL)
                                        ? alignof(TreeListModel::ITEM)
                                        : alignof(TreeListModel::CELL);

// Distance from an ITEM to its first CELL: the size of ITEM rounded up to a multiple of CELL's
// alignment. A 52-byte ITEM with 8-byte cell alignment would give (52 + 7) & ~7 = 56.
constexpr size_t cellOffset() {
    return (sizeof(TreeListModel::ITEM) + alignof(TreeListModel::CELL) - 1) &
           ~(alignof(TreeListModel::CELL) - 1);
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

bool sameText(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return false;
        if (*a == 0) return true;
    }
}

}  // namespace

TreeListModel::TreeListModel() : itemArena(kInitialBlockSize, kItemAlignment) {}

TreeListModel::~TreeListModel() {
    releaseStorage();
    freeColumns();
}

// ---------------------------------------------------------------------------
// Set-up and storage

bool TreeListModel::createColumns(int32_t count) {
    // The old columns go before the count is checked, so a failed call leaves the model with no
    // columns at all, and makeItem then refuses to create items.
    freeColumns();
    if (count < 1) return false;
    columns = static_cast<COLUMN*>(std::calloc(size_t(count), sizeof(COLUMN)));
    if (columns == nullptr) return false;
    columnCount = count;
    for (int32_t j = 0; j < count; ++j) {
        columns[j].x = kMinColumnWidth * j;
        columns[j].width = kMinColumnWidth;
    }
    // One allocation holds the ITEM, its padding and a CELL for each column, so this size must
    // match columnCount whenever an item is created.
    itemSize = uint32_t(cellOffset() + size_t(count) * sizeof(CELL));
    rowCount = 0;
    return true;
}

void TreeListModel::freeColumns() {
    std::free(columns);
    columns = nullptr;
    columnCount = 0;
}

// Items are not freed one by one: the arena drops them together. Both lists must be emptied with
// it, or they would still point into the freed blocks. The columns stay.
void TreeListModel::releaseStorage() {
    std::free(rows);
    rows = nullptr;
    rowCapacity = 0;
    rowCount = 0;
    itemCount = 0;
    dirtyCount = 0;
    itemArena.freeAll();
    rootList = LIST{};
    freeList = LIST{};
}

void TreeListModel::resetForWindow() {
    releaseStorage();
    imageList = nullptr;
    iconWidth = 9;
    iconHeight = 9;
    indent = 13;
    rowHeight = 0;
    pending = 0;
    // Has to be worked out before the arena reset below, which takes its block size from it.
    itemSize = uint32_t(cellOffset() + size_t(columnCount) * sizeof(CELL));
    caretRow = -1;
    caretColumn = -1;
    hoverZone = kHoverNone;
    hoverRow = -1;
    hoverColumn = -1;
    dragMode = kDragNone;
    editArmed = 0;
    itemArena.reset(kItemsPerBlock * itemSize, kItemAlignment);
}

// Ranges include their last position, hence the - 1: two columns of 100 pixels give 0 to 199.
void TreeListModel::applyColumnRange() {
    if (columnCount > 0) {
        const COLUMN& last = columns[columnCount - 1];
        horzBar().setRange(0, last.x + last.width - 1);
    }
    vertBar().setRange(0, 0);
    vertBar().setPage(1);
}

// A row is as high as the taller of text and icon plus 4 pixels, so text of 13 with an icon of 9
// gives 17. The vertical bar scrolls by that unit, and its margin of one row matches the header
// strip that computeHover expects at the top.
void TreeListModel::setRowMetrics(int32_t textHeight) {
    const int32_t height = std::max(textHeight, iconHeight) + 4;
    if (height == rowHeight) return;
    rowHeight = height;
    vertBar().unit = uint32_t(height);
    vertBar().margin = height;
}

// Without an image list the 9 by 9 size still counts, since the expand buttons and the indent use
// it. The row height is not touched here; setRowMetrics picks up iconHeight when it is next
// called.
void TreeListModel::setIconMetrics(void* list, int32_t width, int32_t height) {
    imageList = list;
    if (list != nullptr) {
        iconWidth = width;
        iconHeight = height;
    } else {
        iconWidth = 9;
        iconHeight = 9;
    }
    indent = iconWidth + 4;
    pending |= kPendHeader | kPendAllRows;
}

// Text widths are cached in cells and columns, so they must be measured again once measureText
// would give other results. The null item makes the walk cover hidden items too.
void TreeListModel::remeasureAll() {
    forEachItem(nullptr, [this](ITEM* item) {
        for (int32_t c = 0; c < columnCount; ++c) {
            item->cells[c].textWidth = measureText(item->cells[c].text);
        }
    });
    for (int32_t c = 0; c < columnCount; ++c) {
        columns[c].titleWidth = measureText(columns[c].title);
    }
}

// Both arguments are ignored: grid lines and cell selection are switched on whatever the caller
// passes. A repaint is requested only if that changes the style.
uint32_t TreeListModel::setCellGridStyle(uint32_t, uint32_t) {
    const uint32_t previous = displayStyle;
    displayStyle = kGridLines | kCellSelection;
    if (previous != displayStyle) pending |= kPendHeader | kPendAllRows;
    return previous;
}

bool TreeListModel::isScrolling() const { return (viewCreateStyle() & kWsHScroll) != 0; }

bool TreeListModel::hasTree() const { return (viewStyle() & (kHasButtons | kHasLines)) != 0; }

int32_t TreeListModel::pageRows() { return int32_t(vertBar().page()); }

// Writes at most kTextUnits units including the terminator, so out must have room for that many.
// Null text gives an empty string. If the cut falls right behind a high surrogate, that unit is
// dropped too and the copy is one unit shorter.
void TreeListModel::copyText(char16_t* out, const char16_t* text) {
    size_t length = 0;
    if (text != nullptr) {
        while (length < kTextUnits - 1 && text[length] != 0) ++length;
        // A pair cut in half would leave a lone surrogate behind.
        if (length == kTextUnits - 1 && text[length] != 0 && isHighSurrogate(text[length - 1])) {
            --length;
        }
        std::memcpy(out, text, length * sizeof(char16_t));
    }
    out[length] = 0;
}

// ---------------------------------------------------------------------------
// Columns

int TreeListModel::setColumnTitle(int32_t column, TreeListText text) {
    if (column < 0 || column >= columnCount) return 0;
    copyText(columns[column].title, text.units);
    columns[column].titleWidth = measureText(columns[column].title);
    pending |= kPendHeader;
    return 1;
}

int TreeListModel::setColumn(int32_t column, TreeListText title, uint32_t, uint32_t,
                             int32_t width) {
    if (column < 0 || column >= columnCount) return 0;
    if (title.units != nullptr) setColumnTitle(column, title);
    columns[column].titleColor = 0;
    columns[column].format = kTitleFormat;
    // Width -1 fits the column to its cells, -2 to the wider of cells and title. The title is set
    // above first, so titleWidth is already that of the new text.
    if (width == -1) {
        width = contentWidth(column);
    } else if (width == -2) {
        width = std::max(contentWidth(column), columns[column].titleWidth + 8);
    }
    setColumnWidth(column, width);
    return 1;
}

// Looks only at shown rows, so text under a collapsed item does not widen the column. In column 0,
// a text of 50 at depth 2 with indent 13 and no image needs 76; with a tree and 9-pixel icons 25
// is added, giving 101.
int32_t TreeListModel::contentWidth(int32_t column) const {
    if (column < 0 || column >= columnCount) return 0;
    int32_t widest = 0;
    for (int32_t r = 0; r < rowCount; ++r) {
        const ITEM* item = rows[r].item;
        int32_t width = item->cells[column].textWidth;
        if (column == 0) {
            width += indent * rows[r].depth;
            if (imageList != nullptr && currentImage(item) != -1) width += iconWidth + 8;
        }
        widest = std::max(widest, width);
    }
    if (column > 0) return widest + 8;
    return widest + (hasTree() ? iconWidth + 16 : 8);
}

void TreeListModel::layoutColumns() {
    int32_t x = 0;
    for (int32_t c = 0; c < columnCount; ++c) {
        columns[c].x = x;
        x += columns[c].width;
    }
}

int TreeListModel::setColumnWidth(int32_t column, int32_t width) {
    if (column < 0 || column >= columnCount) return 0;
    // Narrower columns could not be grabbed again, and negative ones would
    // fold the layout over itself.
    width = std::max(width, kMinColumnWidth);
    COLUMN& changed = columns[column];
    COLUMN& last = columns[columnCount - 1];
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    // A scrolling view lets the total width change and adapts the bar's range. A fitted view
    // instead spreads the change over the columns so that they fill the client width.
    if (isScrolling()) {
        if (changed.width == width) return 0;
        const int32_t difference = width - changed.width;
        changed.width = width;
        for (int32_t c = column + 1; c < columnCount; ++c) columns[c].x += difference;
        horzBar().setRange(0, last.x + last.width - 1);
        if (readClientRect(clientWidth, clientHeight)) fitBars(true);
    } else {
        const int32_t difference = width - changed.width;
        changed.width = width;
        for (int32_t c = column + 1; c < columnCount; ++c) columns[c].x += difference;
        if (!readClientRect(clientWidth, clientHeight)) return 0;
        // Too wide: columns give up width from the last one backwards, each down to the minimum,
        // and the changed column may have to give as well. Too narrow: the last column takes the
        // rest, so a total of 270 in a client width of 300 gives -30 and widens it by 30.
        int32_t over = last.x + last.width - clientWidth;
        if (over > 0) {
            for (int32_t c = columnCount - 1; c >= 0 && over > 0; --c) {
                const int32_t give = std::min(over, columns[c].width - kMinColumnWidth);
                if (give > 0) {
                    columns[c].width -= give;
                    over -= give;
                }
            }
            layoutColumns();
        } else if (over < 0) {
            last.width -= over;
        }
        const int32_t total = last.x + last.width;
        horzBar().setRange(0, total - 1);
        // The page covers the whole range, which leaves nothing to scroll.
        horzBar().setPage(uint32_t(std::max(total, 0)));
    }
    pending |= kPendHeader | kPendAllRows;
    return 1;
}

// ---------------------------------------------------------------------------
// Rows

void TreeListModel::setRowCount(int32_t count) {
    // Changes only the count and what depends on it. The callers shift the rows array before this
    // call, because the shift needs the old count.
    if (count == rowCount) return;
    pending |= kPendVScroll;
    rowCount = count;
    vertBar().setRange(0, count - 1);
    int32_t width = 0;
    int32_t height = 0;
    if (readClientRect(width, height) && fitBars(false) != 0) {
        pending |= kPendHeader | kPendAllRows;
    }
}

void TreeListModel::clampCaret() {
    if (rowCount == 0) {
        caretRow = -1;
        caretColumn = -1;
    } else if (caretRow > rowCount - 1) {
        caretRow = rowCount - 1;
    }
}

void TreeListModel::renumber(int32_t from) {
    for (int32_t r = from; r < rowCount; ++r) rows[r].item->row = r;
}

// Opens a gap without filling it: the caller must write the new rows and then call renumber. There
// is no capacity check, because makeItem has already made room in rows for every item it hands
// out, shown or not.
void TreeListModel::insertRows(int32_t at, int32_t count) {
    std::memmove(rows + at + count, rows + at, size_t(rowCount - at) * sizeof(ROW));
    setRowCount(rowCount + count);
    pending |= kPendAllRows;
    // The caret stays on its item: caret 5 becomes 8 when three rows go in at 2. The limit matters
    // for the very first item, where insertItem has just set the caret to 0 and it must not move
    // on to row 1.
    if (caretRow != -1 && caretRow >= at) caretRow = std::min(caretRow + count, rowCount - 1);
}

// The removed items are marked hidden first, since the move overwrites their entries. A caret
// below the gap moves up with its item: caret 6 becomes 4 when two rows go at 3. A caret inside
// the gap goes to the row above when collapsing, which is the parent; otherwise it keeps its index
// and lands on the row that moved up.
void TreeListModel::removeRows(int32_t at, int32_t count, bool collapse) {
    for (int32_t r = at; r < at + count; ++r) rows[r].item->row = -1;
    std::memmove(rows + at, rows + at + count, size_t(rowCount - at - count) * sizeof(ROW));
    setRowCount(rowCount - count);
    pending |= kPendAllRows;
    if (caretRow >= at + count) {
        caretRow -= count;
    } else if (caretRow >= at && collapse) {
        caretRow = at - 1;
    }
    clampCaret();
    renumber(at);
}

// Rows are in depth-first order, so a subtree ends at the first later row that is not deeper. With
// depths 0, 1, 2, 1, 0 the subtree of row 1 ends at 3 and that of row 0 at 4.
int32_t TreeListModel::subtreeEnd(int32_t row) const {
    const int32_t depth = rows[row].depth;
    int32_t end = row + 1;
    while (end < rowCount && rows[end].depth > depth) ++end;
    return end;
}

// Counts the children even if the item itself is collapsed, as expandItem needs. The result must
// equal the number of rows flatten writes, because it sets the size of the gap.
int32_t TreeListModel::visibleBelow(const ITEM* item) const {
    int32_t count = 0;
    for (const ITEM* child = item->children.first; child != nullptr; child = child->next) {
        ++count;
        if ((child->flags & kExpanded) != 0) count += visibleBelow(child);
    }
    return count;
}

// Writes the descendants into a gap that insertRows has opened and returns the index behind the
// last one, where the recursion goes on. The row numbers in the items are left to renumber.
int32_t TreeListModel::flatten(const ITEM* item, int32_t at, int32_t depth) {
    for (ITEM* child = item->children.first; child != nullptr; child = child->next) {
        rows[at++] = ROW{child, depth};
        if ((child->flags & kExpanded) != 0 && child->children.count != 0) {
            at = flatten(child, at, depth + 1);
        }
    }
    return at;
}

TreeListModel::ITEM* TreeListModel::rowItem(int32_t row) const {
    if (row < 0 || row >= rowCount) return nullptr;
    return rows[row].item;
}

int32_t TreeListModel::currentImage(const ITEM* item) {
    return (item->flags & kExpanded) != 0 ? item->expandedImage : item->image;
}

// Width in front of the text in column 0. At depth 1 with indent 13, 9-pixel icons, buttons and an
// image it is 13 + 17 + 17 = 47.
int32_t TreeListModel::treeWidth(int32_t row) const {
    const ROW& shown = rows[row];
    int32_t width = indent * shown.depth;
    if (hasTree()) width += iconWidth + 8;
    if (imageList != nullptr && currentImage(shown.item) != -1) width += iconWidth + 8;
    return width;
}

// ---------------------------------------------------------------------------
// Items

void TreeListModel::unlink(ITEM* item) {
    // The item knows its list, so this works alike for children, roots and free items. It must be
    // in a list, as the pointer is used unchecked.
    LIST* list = item->list;
    if (item->prev != nullptr) {
        item->prev->next = item->next;
    } else {
        list->first = item->next;
    }
    if (item->next != nullptr) {
        item->next->prev = item->prev;
    } else {
        list->last = item->prev;
    }
    --list->count;
    item->list = nullptr;
    item->prev = nullptr;
    item->next = nullptr;
}

// Overwrites the item's links, so it must have been unlinked from any former list.
void TreeListModel::append(LIST* list, ITEM* item) {
    item->list = list;
    item->prev = list->last;
    item->next = nullptr;
    if (list->last != nullptr) {
        list->last->next = item;
    } else {
        list->first = item;
    }
    list->last = item;
    ++list->count;
}

bool TreeListModel::growRows() {
    // Keeps the sum below from overflowing. The old array is freed only after the new one is
    // filled, so a failure leaves the rows usable.
    if (rowCapacity > std::numeric_limits<int32_t>::max() - kRowGrowth) return false;
    const int32_t capacity = rowCapacity + kRowGrowth;
    auto* grown = static_cast<ROW*>(std::malloc(size_t(capacity) * sizeof(ROW)));
    if (grown == nullptr) return false;
    if (rowCount != 0) std::memcpy(grown, rows, size_t(rowCount) * sizeof(ROW));
    std::free(rows);
    rows = grown;
    rowCapacity = capacity;
    return true;
}

TreeListModel::ITEM* TreeListModel::makeItem() {
    if (columnCount < 1) return nullptr;
    // Room for the row first: a failure then leaves the tree as it was.
    if (itemCount >= rowCapacity && !growRows()) return nullptr;
    // Deleted items are used again before the arena is asked for more. They must leave the free
    // list before the memset, which wipes their links.
    ITEM* item = freeList.first;
    if (item != nullptr) {
        unlink(item);
    } else {
        item = static_cast<ITEM*>(itemArena.alloc(itemSize));
        if (item == nullptr) return nullptr;
    }
    std::memset(static_cast<void*>(item), 0, itemSize);
    item->image = -1;
    item->expandedImage = -1;
    item->row = -1;
    // Points into the item's own memory. The memset has cleared it, so it is set for reused items
    // as well.
    item->cells = reinterpret_cast<CELL*>(reinterpret_cast<unsigned char*>(item) + cellOffset());
    ++itemCount;
    return item;
}

// The second argument is ignored: a new item always becomes the last child of its parent. A null
// parent means the root, just like rootParent().
TreeListModel::ITEM* TreeListModel::insertItem(const void* parent, const void*, int32_t image,
                                               int32_t expandedImage) {
    ITEM* owner = parent == rootParent() || parent == nullptr
                      ? nullptr
                      : static_cast<ITEM*>(const_cast<void*>(parent));
    ITEM* item = makeItem();
    if (item == nullptr) return nullptr;
    if (caretRow == -1) {
        caretRow = 0;
        caretColumn = 0;
    }
    // Stays -1 if the new item is not to be shown, and then only the lists change. Siblings are
    // shown or hidden together, so the last child's row decides; a first child shows only under a
    // parent that is shown and already flagged as expanded.
    int32_t at = -1;
    int32_t depth = 0;
    if (owner == nullptr) {
        at = rowCount;
    } else if (owner->children.count != 0) {
        const ITEM* lastChild = owner->children.last;
        if (lastChild->row != -1) {
            // Behind the last child's shown descendants, so the rows stay in
            // depth-first order.
            at = subtreeEnd(lastChild->row);
            depth = rows[lastChild->row].depth;
        }
    } else if (owner->row != -1 && (owner->flags & kExpanded) != 0) {
        at = owner->row + 1;
        depth = rows[owner->row].depth + 1;
    }
    if (at != -1) {
        insertRows(at, 1);
        rows[at] = ROW{item, depth};
        renumber(at);
    }
    item->parent = owner;
    append(owner != nullptr ? &owner->children : &rootList, item);
    item->image = image;
    item->expandedImage = expandedImage;
    return item;
}

void TreeListModel::releaseItem(ITEM* item) {
    while (item->children.first != nullptr) releaseItem(item->children.first);
    // Called while the item is still linked to its parent, but after its children have been
    // released.
    itemRemoved(item);
    unlink(item);
    item->row = -1;
    append(&freeList, item);
}

int TreeListModel::deleteItem(ITEM* item) {
    if (item == nullptr) return 0;
    if (item->row != -1) {
        // The rows of the whole subtree go first, while the depths in rows still tell where it
        // ends; releaseItem does not touch rows.
        const int32_t at = item->row;
        removeRows(at, subtreeEnd(at) - at, false);
    }
    releaseItem(item);
    return 1;
}

// Drops the whole tree at once, so itemRemoved is not called for the items as it is in deleteItem.
// The row count must be 0 before clampCaret, which then clears the caret.
void TreeListModel::deleteAllItems() {
    dropPointerState();
    std::free(rows);
    rows = nullptr;
    rowCapacity = 0;
    itemCount = 0;
    pending = 0;
    rowCount = 0;
    dragMode = kDragNone;
    editArmed = 0;
    dirtyCount = 0;
    itemArena.reset(kItemsPerBlock * itemSize, kItemAlignment);
    rootList = LIST{};
    freeList = LIST{};
    // A caret kept from the old rows would name rows that do not exist.
    clampCaret();
    refreshHover();
    vertBar().setRange(0, 1);
    vertBar().setPos(0);
    int32_t width = 0;
    int32_t height = 0;
    readClientRect(width, height);
    fitBars(false);
    pending = kPendHScroll | kPendVScroll | kPendHeader | kPendAllRows;
}

// Returns 1 only if new bits were added to pending, so a change made while the same repaint was
// already due returns 0. For a hidden item only the flag changes, which takes effect when its
// parents are expanded.
int TreeListModel::expandItem(ITEM* item, int32_t action) {
    if (item == nullptr || item->children.count == 0) return 0;
    const bool expanded = (item->flags & kExpanded) != 0;
    if (action == kToggle) action = expanded ? kCollapse : kExpand;
    if (action != kCollapse && action != kExpand) return 0;
    const uint32_t before = pending;
    if (item->row == -1) {
        if (action == kExpand) {
            item->flags |= kExpanded;
        } else {
            item->flags &= ~kExpanded;
        }
        return 0;
    }
    const int32_t row = item->row;
    if (action == kCollapse) {
        if (expanded) {
            item->flags &= ~kExpanded;
            const int32_t end = subtreeEnd(row);
            if (end > row + 1) removeRows(row + 1, end - row - 1, true);
        }
    } else if (!expanded) {
        item->flags |= kExpanded;
        // Counted before the gap is opened. An item at row 2 with two children, the first expanded
        // with three of its own, gives 5, and flatten fills rows 3 to 7.
        const int32_t count = visibleBelow(item);
        insertRows(row + 1, count);
        flatten(item, row + 1, rows[row].depth + 1);
        renumber(row + 1);
    }
    refreshHover();
    return pending != before ? 1 : 0;
}

TreeListModel::ITEM* TreeListModel::getNextItem(const ITEM* item, int32_t relation) const {
    switch (relation) {
    case kFirstRoot:
        return rootList.first;
    case kNextSibling:
        return item != nullptr ? item->next : nullptr;
    case kPreviousSibling:
        return item != nullptr ? item->prev : nullptr;
    case kParent:
        return item != nullptr ? item->parent : nullptr;
    case kFirstChild:
        return item != nullptr ? item->children.first : nullptr;
    case kFirstVisible:
        return rowItem(0);
    case kNextVisible:
        if (item == nullptr || item->row == -1) return nullptr;
        return rowItem(item->row + 1);
    case kPreviousVisible:
        // Covers both a hidden item, with row -1, and the first row.
        if (item == nullptr || item->row <= 0) return nullptr;
        return rowItem(item->row - 1);
    case kCaret:
        return rowItem(caretRow);
    case kLastVisible:
        return rowItem(rowCount - 1);
    default:
        return nullptr;
    }
}

// With an item, visits that item alone and not its children; with null, visits the whole tree,
// parents before children. The walk uses no stack but climbs by the parent links, so visit must
// not unlink or delete the item it is given.
template <typename Visit>
void TreeListModel::forEachItem(ITEM* item, Visit visit) {
    if (item != nullptr) {
        visit(item);
        return;
    }
    ITEM* at = rootList.first;
    while (at != nullptr) {
        visit(at);
        if (at->children.first != nullptr) {
            at = at->children.first;
            continue;
        }
        while (at != nullptr && at->next == nullptr) at = at->parent;
        if (at != nullptr) at = at->next;
    }
}

// ---------------------------------------------------------------------------
// Cells

TreeListModel::CELL* TreeListModel::getCell(const ITEM* item, int32_t column) const {
    // The unsigned comparison rejects negative columns too, since -1 turns into the largest value.
    if (item == nullptr || uint32_t(column) >= uint32_t(columnCount)) return nullptr;
    return &item->cells[column];
}

void TreeListModel::markIfOnPage(const ITEM* item) {
    // One unsigned comparison tests both ends of the page. With position 10 and page 5, row 12
    // gives 2 and is marked, while row 8 wraps to a huge number and is skipped, as is the -1 of a
    // hidden item.
    if (uint32_t(item->row) - uint32_t(vertBar().pos()) < vertBar().page()) markRow(item->row);
}

void TreeListModel::setOneText(ITEM* item, int32_t column, const char16_t* text) {
    CELL& cell = item->cells[column];
    char16_t copy[kTextUnits];
    copyText(copy, text);
    // Compares the shortened copy, so a long text that is cut to what the cell already holds
    // causes no measuring and no repaint.
    if (sameText(copy, cell.text)) return;
    std::memcpy(cell.text, copy, sizeof copy);
    cell.textWidth = measureText(cell.text);
    markIfOnPage(item);
}

int TreeListModel::setCell(ITEM* item, int32_t column, TreeListText text, uint32_t, uint32_t,
                           void* data) {
    if (item == nullptr || column < 0 || column >= columnCount) return 0;
    CELL& cell = item->cells[column];
    if (cell.textColor != 0) {
        cell.textColor = 0;
        markIfOnPage(item);
    }
    cell.readOnly = 1;
    cell.data = data;
    setOneText(item, column, text.units);
    return 1;
}

int TreeListModel::setCellText(ITEM* item, int32_t column, TreeListText text) {
    // Column -1 stands for every column, and a null item for every item.
    if (column < -1 || column >= columnCount) return 0;
    forEachItem(item, [&](ITEM* at) {
        if (column == -1) {
            for (int32_t c = 0; c < columnCount; ++c) setOneText(at, c, text.units);
        } else {
            setOneText(at, column, text.units);
        }
    });
    return 1;
}

int TreeListModel::setCellTextColor(ITEM* item, uint32_t, uint32_t color) {
    // This setter and the two below ignore the column they are given and work on column 1, so they
    // need at least two columns.
    if (columnCount < 2) return 0;
    forEachItem(item, [&](ITEM* at) {
        if (at->cells[1].textColor != color) {
            at->cells[1].textColor = color;
            markIfOnPage(at);
        }
    });
    return 1;
}

int TreeListModel::setCellData(ITEM* item, uint32_t, void* data) {
    if (columnCount < 2) return 0;
    forEachItem(item, [&](ITEM* at) { at->cells[1].data = data; });
    return 1;
}

int TreeListModel::setCellReadOnly(ITEM* item, uint32_t) {
    if (columnCount < 2) return 0;
    forEachItem(item, [&](ITEM* at) { at->cells[1].readOnly = 1; });
    return 1;
}

// ---------------------------------------------------------------------------
// Repainting, scrolling, caret

void TreeListModel::markRow(int32_t row) {
    if (row == -1 || (pending & kPendAllRows) != 0) return;
    for (int32_t i = 0; i < dirtyCount; ++i) {
        if (dirtyRows[i] == row) return;
    }
    // When the list is full, a repaint of all rows takes its place, and later calls return at the
    // top.
    if (dirtyCount == kMaxDirtyRows) {
        pending |= kPendAllRows;
        return;
    }
    dirtyRows[dirtyCount++] = row;
    pending |= kPendRows;
}

int TreeListModel::update() {
    if (pending == 0) return 0;
    // The bars come first, and the paint mask is read afterwards, so repaint bits added by
    // applyBars are still painted in this pass. Whatever is set by the end is then cleared.
    applyBars(pending & (kPendHScroll | kPendVScroll));
    paintView(pending & (kPendHeader | kPendRows | kPendAllRows));
    pending = 0;
    dirtyCount = 0;
    return 1;
}

int TreeListModel::ensureVisible(int32_t row, int32_t column) {
    int32_t width = 0;
    int32_t height = 0;
    int moved = 0;
    if (row != -1) {
        ScrollBar& bar = vertBar();
        const int64_t position = bar.pos();
        const int64_t page = bar.page();
        int64_t target = position;
        if (row < position) {
            target = row;
        } else if (row > position + page - 1) {
            // Scrolls just far enough to make the row the last on the page: with position 10 and
            // page 5, row 17 gives 13.
            target = row - page + 1;
        }
        if (target != position && bar.setPos(int32_t(target)) != 0) {
            moved = 1;
            if (readClientRect(width, height)) fitBars(false);
            pending |= kPendVScroll | kPendHeader | kPendAllRows;
        }
    }
    if (column >= 0 && column < columnCount) {
        ScrollBar& bar = horzBar();
        const int64_t position = bar.pos();
        const int64_t page = bar.page();
        const COLUMN& shown = columns[column];
        // A column that is not wholly in view is scrolled to its left edge. This does not count in
        // the result, which reports vertical movement only.
        const bool inside =
            shown.x >= position && int64_t(shown.x) + shown.width <= position + page - 1;
        if (!inside && bar.setPos(shown.x) != 0) {
            if (readClientRect(width, height)) fitBars(false);
            pending |= kPendHScroll | kPendHeader | kPendAllRows;
        }
    }
    return moved;
}

int TreeListModel::moveCaret(int32_t row, int32_t column) {
    if (rowCount == 0 || columnCount == 0) return 0;
    row = std::clamp(row, 0, rowCount - 1);
    column = std::clamp(column, 0, columnCount - 1);
    if (row == caretRow && column == caretColumn) return 0;
    // If the page moved, all rows are repainted anyway; otherwise the old and the new caret row
    // are enough.
    if (ensureVisible(row, column) == 0) {
        markRow(caretRow);
        markRow(row);
    }
    caretRow = row;
    caretColumn = column;
    return 1;
}

// ---------------------------------------------------------------------------
// Pointer

void TreeListModel::computeHover(int32_t x, int32_t y) {
    int32_t width = 0;
    int32_t height = 0;
    storedClientSize(width, height);
    // Outside the client area, or before the row height is known, the hover fields keep their
    // former values.
    if (x < 0 || y < 0 || x >= width || y >= height || rowHeight <= 0) return;
    const int32_t contentX = x + horzBar().pos();
    if (y < rowHeight) {
        hoverZone = kHoverHeader;
        hoverRow = -1;
        hoverColumn = -1;
        // The right edge of a fitted view's last column is the window's edge.
        const int32_t dividers = isScrolling() ? columnCount : columnCount - 1;
        int32_t edge = 0;
        for (int32_t c = 0; c < dividers; ++c) {
            edge += columns[c].width;
            // A divider can be grabbed within 4 pixels on either side, and the leftmost match
            // wins. With columns of 100 pixels, position 97 hits the divider of column 0.
            if (std::abs(contentX - edge) <= 4) {
                hoverColumn = c;
                break;
            }
        }
        return;
    }
    hoverZone = kHoverNone;
    // The header takes the first rowHeight pixels. With a height of 17 and scroll position 3, y =
    // 40 gives 23 / 17 = 1, plus 3, so row 4.
    const int64_t row = int64_t(y - rowHeight) / rowHeight + vertBar().pos();
    hoverRow = row < rowCount ? int32_t(row) : -1;
    hoverColumn = -1;
    for (int32_t c = 0; c < columnCount; ++c) {
        if (contentX >= columns[c].x && contentX < columns[c].x + columns[c].width) {
            hoverColumn = c;
            break;
        }
    }
    if (hoverRow != -1) hoverZone = kHoverRow;
}

bool TreeListModel::hitsExpandButton(int32_t row, int32_t column, int32_t x) {
    if (column != 0 || row < 0 || row >= rowCount) return false;
    const ROW& shown = rows[row];
    if (shown.item->children.count == 0 || (viewStyle() & kHasButtons) == 0) return false;
    // The button begins 4 pixels behind the row's indent. At depth 1 with indent 13, a 9-pixel
    // icon and no scrolling, x from 17 to 25 hits it.
    const int64_t offset = int64_t(x) + horzBar().pos() -
                           int64_t(indent) * shown.depth - 4;
    return offset >= 0 && offset < iconWidth;
}

int TreeListModel::dragDivider(int32_t x) {
    if (x == dragX) return 0;
    const int32_t divider = hoverColumn;
    const int32_t delta = x - dragX;
    dragX = x;
    // The last column has no right neighbour to trade width with. dragX has already moved on, so
    // the next call measures from the new position.
    if (divider < 0 || divider + 1 >= columnCount) return 0;
    // Width only passes between columns, so the total stays the same. Moving 30 to the left when
    // the nearest column can spare 20 takes the other 10 from the next one on its left, and the
    // column right of the divider gains all 30.
    int32_t need = delta < 0 ? -delta : delta;
    if (delta < 0) {
        // Columns left of the divider give way to the one right of it.
        for (int32_t c = divider; c >= 0 && need > 0; --c) {
            const int32_t give = std::min(need, columns[c].width - kMinColumnWidth);
            if (give <= 0) continue;
            columns[c].width -= give;
            columns[divider + 1].width += give;
            need -= give;
        }
    } else {
        for (int32_t c = divider + 1; c < columnCount && need > 0; ++c) {
            const int32_t give = std::min(need, columns[c].width - kMinColumnWidth);
            if (give <= 0) continue;
            columns[c].width -= give;
            columns[divider].width += give;
            need -= give;
        }
    }
    int moved = 0;
    int32_t left = 0;
    for (int32_t c = 0; c < columnCount; ++c) {
        if (columns[c].x != left) moved = 1;
        columns[c].x = left;
        left += columns[c].width;
    }
    return moved;
}

int TreeListModel::dragColumnWidth(int32_t x) {
    // Unlike in dragDivider, dragX is not advanced, so every call starts from the same base. With
    // dragX 200, dragWidth 80 and scroll position 50, x = 180 gives 30 and a width of 110, if the
    // minimum allows it.
    const int16_t moved = int16_t(horzBar().pos() + x - dragX);
    return setColumnWidth(hoverColumn, std::max(moved + dragWidth, kMinColumnWidth));
}

}  // namespace nk
