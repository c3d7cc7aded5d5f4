// The tree-list view's data side without a window: rows, caret, cells,
// column widths, repaint batching and hit tests, with a fixed-pitch text
// measurer and the portable scroll-bar arithmetic.
#include "treelist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace nk {
namespace {

using ITEM = TreeListModel::ITEM;

// Expected pixel widths in the tests are worked out from this pitch: "abc" measures 3 * 6 = 18.
constexpr int32_t kCharWidth = 6;
constexpr int32_t kFontHeight = 12;  // rows of 16 pixels

// A snapshot of one paintView call. The dirty rows are copied at call time, because the model has
// a single dirtyRows array that later batches write again.
struct Paint {
    uint32_t flags;
    std::vector<int32_t> rows;
};

// No window system: scroll bars take no room and show nothing, on every
// platform alike.
class NoWindowSeam : public ScrollSeam {
public:
    // Answers with the requested position and stores nothing, so a position the tests read back
    // comes from ScrollBar's own arithmetic and not from a simulated system bar.
    int setScrollInfo(WindowHandle, int, const ScrollInfo& info, bool) override { return info.nPos; }
    int32_t trackPos(WindowHandle, int) override { return 0; }
    int systemMetric(int) override { return 0; }
    uint32_t windowStyle(WindowHandle) override { return 0; }
};

class FakeTreeList : public TreeListModel {
public:
    // Builds a view ready for use without a window. The seam goes in first so that the scroll-bar
    // work below runs against it. The model's set-up methods can be called here, but not from the
    // base constructor, because they reach the bars through pure virtual hooks that resolve to
    // this class's overrides only once the base part is constructed.
    FakeTreeList(int32_t columnCount, uint32_t style, int32_t width = 300, int32_t height = 200)
        : style(style), clientWidth(width), clientHeight(height) {
        previousSeam = setScrollSeam(&seam);
        // EXPECT and not ASSERT: a fatal assertion expands to a return of a value expression,
        // which a constructor does not allow.
        EXPECT_TRUE(createColumns(columnCount));
        resetForWindow();
        setRowMetrics(kFontHeight);
        applyColumnRange();
        storedWidth = width;
        storedHeight = height;
        int32_t w = 0;
        int32_t h = 0;
        readClientRect(w, h);
        fitBars(true);
        // Gives the last column of a fitted view its share at once. With three columns and 300
        // pixels, the initial widths 8, 8, 8 become 8, 8, 284.
        resize(width, height);
        // Set-up itself marks things for repainting. Dropping those marks lets a test see only
        // what its own calls leave pending.
        pending = 0;
    }

    // This body runs before the members are destroyed, so the old seam is back in place before the
    // seam member it replaces goes away.
    ~FakeTreeList() override { setScrollSeam(previousSeam); }

    // Resizes the client like WM_SIZE: the last column of a fitted view
    // takes the new width.
    void resize(int32_t width, int32_t height) {
        clientWidth = width;
        clientHeight = height;
        int32_t w = 0;
        int32_t h = 0;
        // An empty client makes readClientRect return false, and the bars then keep their last
        // state instead of being fitted to a zero extent.
        if (readClientRect(w, h)) fitBars(true);
        // Asks for the whole client width on purpose: the fitted rules cut the request to what the
        // other columns leave. For widths 100, 150, 50 and a new width of 400, the last column
        // ends at 150. A scrolling view keeps its widths whatever the client size is.
        if (!isScrolling()) setColumnWidth(columnCount - 1, width);
    }

    // Switches the view to square icons of the given size. The static variable only lends a
    // non-null address as the opaque list handle; its content plays no part. The row metrics are
    // applied again after the icon size has changed.
    void attachImages(int32_t size) {
        static int dummyList;
        setIconMetrics(&dummyList, size, size);
        setRowMetrics(kFontHeight);
    }

    ScrollBar& horzBar() override { return hBar; }
    ScrollBar& vertBar() override { return vBar; }
    uint32_t viewStyle() const override { return style; }
    uint32_t viewCreateStyle() const override { return style; }
    bool readClientRect(int32_t& width, int32_t& height) override {
        // Both sizes are stored even when the result is false, so storedClientSize reports an
        // empty client too.
        storedWidth = width = clientWidth;
        storedHeight = height = clientHeight;
        return width != 0 && height != 0;
    }
    void storedClientSize(int32_t& width, int32_t& height) const override {
        width = storedWidth;
        height = storedHeight;
    }
    uint32_t fitBars(bool apply) override {
        // Works from the stored size, so a changed client size has no effect here until
        // readClientRect has run. The null window handle is harmless because NoWindowSeam ignores
        // its handles.
        return fitScrollBars(nullptr, style, storedWidth, storedHeight, hBar, vBar, apply);
    }
    // Bits accumulate over the life of the object and are not cleared between updates. A set bit
    // therefore means "sent at least once", not "sent by the last update".
    void applyBars(uint32_t flags) override { appliedBars |= flags; }
    void paintView(uint32_t flags) override {
        paints.push_back(Paint{flags, std::vector<int32_t>(dirtyRows, dirtyRows + dirtyCount)});
    }
    // Counts UTF-16 units up to the terminator, so a surrogate pair measures as two characters and
    // an empty text as 0. The text must not be null.
    int32_t measureText(const char16_t* text) override {
        int32_t units = 0;
        while (text[units] != 0) ++units;
        return units * kCharWidth;
    }
    void refreshHover() override { ++hoverRefreshes; }
    void dropPointerState() override { ++pointerDrops; }
    void itemRemoved(ITEM* item) override { removed.push_back(item); }

    using TreeListModel::caretColumn;
    using TreeListModel::caretRow;
    using TreeListModel::dirtyCount;
    using TreeListModel::dragMode;
    using TreeListModel::dragWidth;
    using TreeListModel::dragX;
    using TreeListModel::freeList;
    using TreeListModel::hoverColumn;
    using TreeListModel::hoverRow;
    using TreeListModel::hoverZone;
    using TreeListModel::itemArena;
    using TreeListModel::pending;
    using TreeListModel::rowCapacity;

    NoWindowSeam seam;
    ScrollSeam* previousSeam = nullptr;
    ScrollBar hBar;
    ScrollBar vBar;
    uint32_t style;
    // The size the pretend window has now, as opposed to storedWidth and storedHeight, which hold
    // what readClientRect last handed over.
    int32_t clientWidth;
    int32_t clientHeight;
    int32_t storedWidth = 0;
    int32_t storedHeight = 0;
    uint32_t appliedBars = 0;
    std::vector<Paint> paints;
    int hoverRefreshes = 0;
    int pointerDrops = 0;
    // Items in the order they were reported. The list grows until a test clears it, and the
    // pointers may later be handed out again for new items.
    std::vector<ITEM*> removed;
};

constexpr uint32_t kTreeStyle = TreeListModel::kHasButtons | TreeListModel::kHasLines |
                                TreeListModel::kLinesAtRoot | TreeListModel::kEditLabels;
// The two styles differ only in the horizontal scroll bar bit. Without it the columns share the
// client width; with it they keep their own widths and the view scrolls sideways.
constexpr uint32_t kFitted = kTreeStyle | kWsVScroll;
constexpr uint32_t kScrolling = kTreeStyle | kWsVScroll | kWsHScroll;

const void* root() { return TreeListModel::rootParent(); }
const void* last() { return TreeListModel::lastPosition(); }

// Copies the units into a string so that the assertions compare contents; two char16_t pointers
// would be compared by address.
std::u16string text(const char16_t* units) { return std::u16string(units); }

// Appends an item without images and names it in column 0. It returns a value, so the check has to
// be the non-fatal kind, and a failed insertion comes back as null.
ITEM* add(FakeTreeList& view, const void* parent, const char16_t* name = u"") {
    ITEM* item = view.insertItem(parent, last(), -1, -1);
    EXPECT_NE(item, nullptr);
    // Naming the item is a second change after the insertion, so a shown row can be marked by
    // both; tests that look at repaint flags call update() first.
    if (item != nullptr) view.setCellText(item, 0, name);
    return item;
}

std::vector<ITEM*> shownItems(const FakeTreeList& view) {
    std::vector<ITEM*> shown;
    for (int32_t r = 0; r < view.getRowCount(); ++r) shown.push_back(view.getRows()[r].item);
    return shown;
}

// ---------------------------------------------------------------------------
// Rows against a reference tree

struct RefNode {
    // The reference model names nodes by index and does not reuse indexes: a removed node stays in
    // the vector with alive cleared. Its item pointer may by then belong to a newer node, because
    // the view recycles items, so it must not be compared after removal.
    int parent = -1;  // index into nodes, -1 at the top level
    std::vector<int> children;
    bool expanded = false;
    bool alive = true;
    ITEM* item = nullptr;
};

// A deliberately plain model of the tree. It keeps no rows and derives the visible sequence from
// scratch on each check, whereas the view updates its row array step by step. Comparing the two
// exposes errors in those incremental updates.
struct RefTree {
    std::vector<RefNode> nodes;
    std::vector<int> top;

    // Appends (id, depth) pairs in the order the rows should have: a node, then its shown subtree,
    // then its next sibling. With a expanded, its child b collapsed and d behind a, the result is
    // (a, 0), (b, 1), (d, 0). Nodes below b are skipped even if they are marked expanded
    // themselves.
    void visible(std::vector<std::pair<int, int>>& out, const std::vector<int>& level,
                 int depth) const {
        for (int id : level) {
            out.emplace_back(id, depth);
            if (nodes[id].expanded) visible(out, nodes[id].children, depth + 1);
        }
    }
    // Marks the whole subtree dead but leaves the links as they are. The caller still has to take
    // id out of its parent's children or out of top, otherwise visible() would go on listing it.
    void kill(int id) {
        nodes[id].alive = false;
        for (int child : nodes[id].children) kill(child);
    }
    // Ids come back in ascending order, so a random index into the result picks the same node on
    // each run with the same seed.
    std::vector<int> alive() const {
        std::vector<int> ids;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].alive) ids.push_back(int(i));
        }
        return ids;
    }
};

// Compares the view with the reference in full: rows, links, flags, caret and capacity. A failing
// ASSERT leaves only this function, so the caller must test for a fatal failure itself.
void checkAgainst(const FakeTreeList& view, const RefTree& ref, const std::string& step) {
    SCOPED_TRACE(step);
    std::vector<std::pair<int, int>> expected;
    ref.visible(expected, ref.top, 0);
    // Must come first: the loops below index the view's row array by the expected size.
    ASSERT_EQ(view.getRowCount(), int32_t(expected.size()));
    for (size_t r = 0; r < expected.size(); ++r) {
        const RefNode& node = ref.nodes[expected[r].first];
        ASSERT_EQ(view.getRows()[r].item, node.item) << "row " << r;
        ASSERT_EQ(view.getRows()[r].depth, expected[r].second) << "row " << r;
    }
    std::vector<bool> isShown(ref.nodes.size(), false);
    for (size_t r = 0; r < expected.size(); ++r) {
        isShown[expected[r].first] = true;
        // The reverse direction of the row array: each shown item has to know its own index, which
        // goes stale if rows shift without being renumbered.
        ASSERT_EQ(ref.nodes[expected[r].first].item->row, int32_t(r));
    }
    for (size_t id = 0; id < ref.nodes.size(); ++id) {
        const RefNode& node = ref.nodes[id];
        // A dead node's item may already serve a newer node, so its fields say nothing about this
        // one.
        if (!node.alive) continue;
        if (!isShown[id]) {
            // Items under a collapsed ancestor must have lost their old index. A leftover value
            // would point at some other item's row.
            ASSERT_EQ(node.item->row, -1) << "hidden node " << id;
        }
        // Links agree with the reference.
        ASSERT_EQ(node.item->parent, node.parent == -1 ? nullptr : ref.nodes[node.parent].item);
        ASSERT_EQ(node.item->children.count, node.children.size());
        const ITEM* child = node.item->children.first;
        // Walks the view's sibling chain in step with the reference. If the chain is too short,
        // child is null and the comparison fails before it is dereferenced.
        for (int childId : node.children) {
            ASSERT_EQ(child, ref.nodes[childId].item);
            child = child->next;
        }
        // Catches surplus siblings behind the last expected one.
        ASSERT_EQ(child, nullptr);
        ASSERT_EQ((node.item->flags & TreeListModel::kExpanded) != 0, node.expanded);
    }
    ASSERT_EQ(view.getRootList().count, ref.top.size());
    // The caret is -1 in both directions exactly when there are no rows; otherwise both parts must
    // lie inside the view.
    if (view.getRowCount() == 0) {
        ASSERT_EQ(view.getCaretRow(), -1);
        ASSERT_EQ(view.getCaretColumn(), -1);
    } else {
        ASSERT_GE(view.getCaretRow(), 0);
        ASSERT_LT(view.getCaretRow(), view.getRowCount());
        ASSERT_GE(view.getCaretColumn(), 0);
        ASSERT_LT(view.getCaretColumn(), view.getColumnCount());
    }
    ASSERT_GE(view.rowCapacity, view.getRowCount());
}

TEST(TreeListRows, RandomOperationsKeepRowsDepthFirst) {
    // mt19937 yields the same sequence for a seed on every platform. The draws are reduced with %
    // instead of the standard distributions, whose results may differ between libraries, so a
    // failing step can be replayed anywhere.
    for (uint32_t seed : {1u, 7u, 42u, 1234u, 99991u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // 120 pixels hold the header and six whole rows of 16, so the tree soon outgrows the page
        // and scrolling takes part.
        FakeTreeList view(2, kFitted, 300, 120);
        RefTree ref;
        std::vector<ITEM*> reported;
        for (int step = 0; step < 1500; ++step) {
            const std::vector<int> alive = ref.alive();
            // Out of 100: 45 inserts, 15 deletions, 37 expand or collapse calls and 3 full clears.
            // An empty tree forces an insert, which keeps the modulo by alive.size() in the other
            // branches from dividing by zero.
            const int choice = int(random() % 100);
            std::string what;
            if (choice < 45 || alive.empty()) {
                // Insert at the top level or under any live item.
                int parent = -1;
                // Three times in four the new item goes under a random live item, which makes the
                // tree deep; otherwise it joins the top level.
                if (!alive.empty() && random() % 4 != 0) parent = alive[random() % alive.size()];
                ITEM* item = view.insertItem(parent == -1 ? root() : ref.nodes[parent].item,
                                             last(), -1, -1);
                ASSERT_NE(item, nullptr);
                RefNode node;
                node.parent = parent;
                node.item = item;
                ref.nodes.push_back(node);
                const int id = int(ref.nodes.size()) - 1;
                (parent == -1 ? ref.top : ref.nodes[parent].children).push_back(id);
                what = "insert under " + std::to_string(parent);
            } else if (choice < 60) {
                const int id = alive[random() % alive.size()];
                // Keeps reports of earlier deletions out of the count below.
                view.removed.clear();
                ASSERT_EQ(view.deleteItem(ref.nodes[id].item), 1);
                // Every removed item is reported once, children before parents.
                std::vector<ITEM*> subtree;
                // A stack for walking the deleted subtree in the reference, unrelated to the
                // view's pending flags. The walk has to happen before ref.kill and the erase,
                // while the reference still describes the tree as it was.
                std::vector<int> pending{id};
                size_t expectedCount = 0;
                while (!pending.empty()) {
                    const int at = pending.back();
                    pending.pop_back();
                    ++expectedCount;
                    for (int child : ref.nodes[at].children) pending.push_back(child);
                }
                ASSERT_EQ(view.removed.size(), expectedCount);
                // The item passed to deleteItem is reported last, after everything below it.
                ASSERT_EQ(view.removed.back(), ref.nodes[id].item);
                for (ITEM* gone : view.removed) {
                    // Reading a removed item still works here because its storage stays with the
                    // view and no insertion has reused it yet. The deleted item itself is left
                    // out: its parent survives and so is not in the list.
                    if (gone->parent != nullptr && gone != view.removed.back()) {
                        const auto self = std::find(view.removed.begin(), view.removed.end(), gone);
                        const auto parent =
                            std::find(view.removed.begin(), view.removed.end(), gone->parent);
                        ASSERT_LT(self, parent);
                    }
                }
                ref.kill(id);
                auto& siblings = ref.nodes[id].parent == -1 ? ref.top
                                                            : ref.nodes[ref.nodes[id].parent].children;
                // Completes ref.kill by detaching the node from its surviving parent or from the
                // top level.
                siblings.erase(std::find(siblings.begin(), siblings.end(), id));
                what = "delete " + std::to_string(id);
            } else if (choice < 97) {
                const int id = alive[random() % alive.size()];
                // Yields 1 to 3: collapse, expand or toggle.
                const int32_t action = int32_t(random() % 3) + 1;
                RefNode& node = ref.nodes[id];
                const int result = view.expandItem(node.item, action);
                // An item without children must refuse the call and keep its flag. For other items
                // the result is not compared, since it also depends on what is already pending:
                // expanding while a full repaint is outstanding returns 0 although the rows
                // change.
                if (node.children.empty()) {
                    ASSERT_EQ(result, 0);
                } else if (action == TreeListModel::kToggle) {
                    node.expanded = !node.expanded;
                } else {
                    node.expanded = action == TreeListModel::kExpand;
                }
                what = "expand " + std::to_string(id) + " action " + std::to_string(action);
            } else {
                view.deleteAllItems();
                // The dead nodes keep their child lists. That does no harm, as neither visible()
                // nor a later random pick can reach them.
                for (int id : alive) ref.nodes[id].alive = false;
                ref.top.clear();
                what = "delete all";
            }
            // The check runs before the optional update, so the rows must be right at once and not
            // only after a repaint.
            checkAgainst(view, ref, "step " + std::to_string(step) + ": " + what);
            // Once the two models disagree, further steps would only report consequences, so the
            // whole test ends here.
            if (::testing::Test::HasFatalFailure()) return;
            // Updating in about one step out of eight lets repaint marks of several operations
            // pile up in between.
            if (random() % 8 == 0) view.update();
        }
    }
}

// ---------------------------------------------------------------------------
// Caret rules

TEST(TreeListCaret, FirstItemPutsCaretOnRowZero) {
    FakeTreeList view(2, kFitted);
    EXPECT_EQ(view.getCaretRow(), -1);
    EXPECT_EQ(view.getCaretColumn(), -1);
    add(view, root(), u"a");
    EXPECT_EQ(view.getCaretRow(), 0);
    EXPECT_EQ(view.getCaretColumn(), 0);
}

TEST(TreeListCaret, FollowsRowsAndIsClamped) {
    struct Case {
        const char* name;
        int caretOn;   // index into the five top-level items a..e
        int deleted;   // index deleted
        int32_t caretAfter;
    };
    // The third case in numbers: the caret is on d in row 3, deleting b from row 1 leaves a, c, d,
    // e, and the caret follows d to row 2. In the second case row 4 no longer exists, so the caret
    // drops to row 3.
    const Case cases[] = {
        {"deleted under caret takes the next row", 2, 2, 2},
        {"deleted last row moves caret to the new last", 4, 4, 3},
        {"deleted above caret moves it up", 3, 1, 2},
        {"deleted below caret leaves it", 1, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTreeList view(2, kFitted, 300, 400);
        std::vector<ITEM*> items;
        for (const char16_t* name : {u"a", u"b", u"c", u"d", u"e"}) items.push_back(add(view, root(), name));
        ASSERT_EQ(view.moveCaret(c.caretOn, 1), c.caretOn == 0 ? 0 : 1);
        view.deleteItem(items[c.deleted]);
        EXPECT_EQ(view.getCaretRow(), c.caretAfter);
        // Deleting rows moves the caret only vertically; the column chosen above stays.
        EXPECT_EQ(view.getCaretColumn(), 1);
    }
}

TEST(TreeListCaret, CollapseMovesCaretToCollapsedItem) {
    FakeTreeList view(2, kFitted, 300, 400);
    ITEM* a = add(view, root(), u"a");
    ITEM* b = add(view, a, u"b");
    add(view, b, u"c");
    add(view, root(), u"d");
    view.expandItem(a, TreeListModel::kExpand);
    view.expandItem(b, TreeListModel::kExpand);
    ASSERT_EQ(shownItems(view).size(), 4u);
    view.moveCaret(2, 0);  // on c
    // Clears the full repaint left by the set-up. While one is outstanding, expandItem returns 0
    // even if it changes rows, and the next line expects 1.
    view.update();
    EXPECT_EQ(view.expandItem(a, TreeListModel::kToggle), 1);
    // The caret lands on a, the item that was collapsed, and not on b, which is the nearest parent
    // of c but is hidden as well.
    EXPECT_EQ(view.getCaretRow(), 0);
    // A caret below the collapsed rows moves up with its item.
    view.expandItem(a, TreeListModel::kExpand);
    // b kept its expanded flag while hidden, so expanding a again brings back all four rows and d
    // is in row 3. Collapsing b then removes one row above d.
    view.moveCaret(3, 0);  // on d
    view.expandItem(b, TreeListModel::kCollapse);
    EXPECT_EQ(view.getCaretRow(), 2);
    EXPECT_EQ(view.getRows()[2].item->cells[0].text, text(u"d"));
}

TEST(TreeListCaret, ExpandingAboveMovesCaretWithItsItem) {
    FakeTreeList view(2, kFitted, 300, 400);
    ITEM* a = add(view, root(), u"a");
    add(view, a, u"a1");
    add(view, a, u"a2");
    ITEM* b = add(view, root(), u"b");
    view.moveCaret(1, 0);
    view.expandItem(a, TreeListModel::kExpand);
    // Two children are inserted in front of b, so the caret goes from row 1 to 1 + 2 = 3 and still
    // names the same item.
    EXPECT_EQ(view.getCaretRow(), 3);
    EXPECT_EQ(view.getNextItem(nullptr, TreeListModel::kCaret), b);
}

TEST(TreeListCaret, DeleteAllClearsCaretAndNextInsertRestartsIt) {
    FakeTreeList view(3, kFitted);
    for (int i = 0; i < 5; ++i) add(view, root(), u"x");
    view.moveCaret(4, 2);
    view.deleteAllItems();
    EXPECT_EQ(view.getCaretRow(), -1);
    EXPECT_EQ(view.getCaretColumn(), -1);
    // 0x17 is both scroll states (0x1 and 0x2), the header (0x4) and all rows (0x10). The flag for
    // single rows, 0x8, is not part of it.
    EXPECT_EQ(view.getPending(), 0x17u);
    EXPECT_EQ(view.pointerDrops, 1);
    EXPECT_EQ(view.getNextItem(nullptr, TreeListModel::kCaret), nullptr);
    // Unlike deleteItem, a full clear does not report the items one by one, so whoever keeps
    // per-item state has to drop it on its own.
    EXPECT_TRUE(view.removed.empty());
    add(view, root(), u"y");
    EXPECT_EQ(view.getCaretRow(), 0);
    EXPECT_EQ(view.getCaretColumn(), 0);
}

TEST(TreeListCaret, MoveCaretClampsAndScrolls) {
    // 200 pixels: one header row and eleven whole rows of 16.
    FakeTreeList view(3, kFitted, 300, 200);
    for (int i = 0; i < 30; ++i) add(view, root(), u"row");
    view.update();
    ASSERT_EQ(view.vBar.page(), 11u);
    struct Step {
        int32_t row, column;
        int32_t caretRow, caretColumn, position;
    };
    const Step steps[] = {
        {5, -1, 5, 0, 0},      // column clamped to 0
        {29, 9, 29, 2, 19},    // last row shown at the bottom of the page
        {100, 2, 29, 2, 19},   // past the end: nothing moves
        {-4, 1, 0, 1, 0},      // negative rows clamp to the first
        {12, 1, 12, 1, 2},
    };
    // The steps build on each other. Scrolling is the least that shows the row: going down to row
    // 29 puts it last on the page, 29 - 11 + 1 = 19; after the jump back to 0, row 12 needs 12 -
    // 11 + 1 = 2.
    for (const Step& s : steps) {
        view.moveCaret(s.row, s.column);
        EXPECT_EQ(view.getCaretRow(), s.caretRow);
        EXPECT_EQ(view.getCaretColumn(), s.caretColumn);
        EXPECT_EQ(view.vBar.pos(), s.position);
    }
}

TEST(TreeListCaret, MoveWithoutScrollMarksOldAndNewRows) {
    FakeTreeList view(2, kFitted, 300, 200);
    for (int i = 0; i < 5; ++i) add(view, root(), u"row");
    // Applies the marks from the insertions, so that what is pending below comes from the caret
    // move alone.
    view.update();
    view.moveCaret(3, 1);
    EXPECT_EQ(view.getPending(), uint32_t(TreeListModel::kPendRows));
    ASSERT_EQ(view.dirtyCount, 2);
    view.update();
    // The caret sat on row 0 since the first insertion. That row is listed first, to lose its
    // caret, and row 3 second, to gain it.
    ASSERT_EQ(view.paints.back().rows, (std::vector<int32_t>{0, 3}));
}

// ---------------------------------------------------------------------------
// Items and relations

TEST(TreeListItems, HiddenChildAppearsWhenParentExpands) {
    FakeTreeList view(2, kFitted);
    ITEM* a = add(view, root(), u"a");
    ITEM* child = add(view, a, u"child");
    // Inserting under a collapsed item links the child but neither expands the parent nor creates
    // a row.
    EXPECT_EQ(child->row, -1);
    EXPECT_EQ(view.getRowCount(), 1);
    EXPECT_EQ(view.expandItem(a, TreeListModel::kExpand), 0);  // pending already names all rows
    EXPECT_EQ(child->row, 1);
    EXPECT_EQ(view.getRows()[1].depth, 1);
}

TEST(TreeListItems, NewChildGoesBehindShownGrandchildren) {
    FakeTreeList view(2, kFitted);
    ITEM* a = add(view, root(), u"a");
    ITEM* b = add(view, a, u"b");
    view.expandItem(a, TreeListModel::kExpand);
    add(view, b, u"b1");
    view.expandItem(b, TreeListModel::kExpand);
    ITEM* c = add(view, a, u"c");
    ASSERT_EQ(view.getRowCount(), 4);
    // The rows are a, b, b1, c. The new child has to go behind the whole shown subtree of its
    // previous sibling; placing it right after b, in row 2, would split b from b1.
    EXPECT_EQ(view.getRows()[3].item, c);
    EXPECT_EQ(view.getRows()[3].depth, 1);
}

TEST(TreeListItems, ExpandResults) {
    FakeTreeList view(2, kFitted);
    ITEM* a = add(view, root(), u"a");
    ITEM* leaf = add(view, root(), u"leaf");
    add(view, a, u"a1");
    view.update();
    EXPECT_EQ(view.expandItem(leaf, TreeListModel::kToggle), 0);
    EXPECT_EQ(view.getPending(), 0u);
    EXPECT_EQ(view.expandItem(a, TreeListModel::kCollapse), 0);  // already collapsed
    // An action outside the three known ones changes nothing and returns 0.
    EXPECT_EQ(view.expandItem(a, 7), 0);
    EXPECT_EQ(view.expandItem(a, TreeListModel::kToggle), 1);
    EXPECT_EQ(view.getRowCount(), 3);
    // Needed for the result of the next toggle: with the full repaint of the first one still
    // pending, it would return 0.
    view.update();
    EXPECT_EQ(view.expandItem(a, TreeListModel::kToggle), 1);
    EXPECT_EQ(view.getRowCount(), 2);
    EXPECT_EQ(view.expandItem(nullptr, TreeListModel::kExpand), 0);
}

TEST(TreeListItems, HiddenItemOnlyChangesItsFlag) {
    FakeTreeList view(2, kFitted);
    ITEM* a = add(view, root(), u"a");
    ITEM* b = add(view, a, u"b");
    add(view, b, u"b1");
    view.update();
    // b has a child but no row of its own, so only its flag changes: nothing is repainted, and the
    // result is 0.
    EXPECT_EQ(view.expandItem(b, TreeListModel::kExpand), 0);
    EXPECT_EQ(view.getRowCount(), 1);
    view.expandItem(a, TreeListModel::kExpand);
    EXPECT_EQ(view.getRowCount(), 3);  // b shows its expanded child at once
}

TEST(TreeListItems, NextItemRelations) {
    FakeTreeList view(2, kFitted);
    // First visible, caret, last visible and first root: the four relations that need no starting
    // item. On an empty tree they find nothing.
    for (int32_t relation : {5, 9, 10, 0}) {
        EXPECT_EQ(view.getNextItem(nullptr, relation), nullptr) << relation;
    }
    ITEM* a = add(view, root(), u"a");
    ITEM* a1 = add(view, a, u"a1");
    ITEM* a2 = add(view, a, u"a2");
    ITEM* b = add(view, root(), u"b");
    view.expandItem(a, TreeListModel::kExpand);
    // The rows are a, a1, a2, b, so the caret is on a2, as the caret case in the table expects.
    view.moveCaret(2, 0);
    struct Case {
        const ITEM* item;
        int32_t relation;
        const ITEM* expected;
    };
    // The relations are the numeric enum values. The cases at the end cover values outside the
    // enum (11 and -1) and a null item with a relation that needs one; all of these give null.
    const Case cases[] = {
        {nullptr, 0, a},   {a, 1, b},      {b, 1, nullptr}, {a2, 2, a1},     {a1, 2, nullptr},
        {a1, 3, a},        {a, 3, nullptr}, {a, 4, a1},     {b, 4, nullptr}, {nullptr, 5, a},
        {a1, 6, a2},       {b, 6, nullptr}, {a1, 7, a},     {a, 7, nullptr}, {a, 8, nullptr},
        {nullptr, 9, a2},  {nullptr, 10, b}, {a, 11, nullptr}, {a, -1, nullptr}, {nullptr, 1, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view.getNextItem(c.item, c.relation), c.expected) << "relation " << c.relation;
    }
    view.expandItem(a, TreeListModel::kCollapse);
    // a1 is still linked between its siblings, but without a row it has no visible neighbour.
    EXPECT_EQ(view.getNextItem(a1, TreeListModel::kNextVisible), nullptr);  // hidden
}

TEST(TreeListItems, RemovedItemsAreReusedWithClearedCells) {
    FakeTreeList view(2, kFitted);
    int payload = 0;
    ITEM* a = add(view, root(), u"a");
    view.setCell(a, 1, u"value", 0, 0, &payload);
    view.deleteItem(a);
    EXPECT_EQ(view.freeList.count, 1u);
    // Deleting moves the item to the free list and leaves its cells alone; clearing them is the
    // job of the insertion that takes it over.
    EXPECT_EQ(a->cells[1].data, &payload);  // kept until reused
    ITEM* again = view.insertItem(root(), last(), 3, 4);
    // The same address comes back for a new item. A pointer kept across deleteItem may therefore
    // silently refer to something else later.
    EXPECT_EQ(again, a);
    EXPECT_EQ(view.freeList.count, 0u);
    EXPECT_EQ(text(again->cells[1].text), u"");
    EXPECT_EQ(again->cells[1].data, nullptr);
    EXPECT_EQ(again->image, 3);
    EXPECT_EQ(again->expandedImage, 4);
    EXPECT_EQ(view.deleteItem(nullptr), 0);
}

TEST(TreeListItems, OutOfMemoryLeavesTreeAsItWas) {
    FakeTreeList view(2, kFitted);
    ITEM* a = add(view, root(), u"a");
    view.itemArena.setBlockAllocator([](size_t) -> void* { return nullptr; }, nullptr);
    // The arena dropped its blocks with the allocator change; start over.
    view.deleteAllItems();
    view.itemArena.setBlockAllocator([](size_t) -> void* { return nullptr; }, nullptr);
    (void)a;
    // A failed insertion must not leave a half-linked item behind, so the row count, the top-level
    // list and the caret are all checked for traces.
    EXPECT_EQ(view.insertItem(root(), last(), -1, -1), nullptr);
    EXPECT_EQ(view.getRowCount(), 0);
    EXPECT_EQ(view.getRootList().count, 0u);
    EXPECT_EQ(view.getCaretRow(), -1);
    // Passing null brings back an allocator that works, and the view accepts items again after the
    // earlier failure.
    view.itemArena.setBlockAllocator(nullptr, nullptr);
    EXPECT_NE(view.insertItem(root(), last(), -1, -1), nullptr);
}

// ---------------------------------------------------------------------------
// Cells and bounds

TEST(TreeListCells, ColumnBounds) {
    FakeTreeList view(2, kFitted);
    ITEM* a = add(view, root(), u"a");
    EXPECT_EQ(view.getCell(a, -1), nullptr);
    EXPECT_EQ(view.getCell(a, 2), nullptr);
    EXPECT_EQ(view.getCell(nullptr, 0), nullptr);
    EXPECT_EQ(view.getCell(a, 1), &a->cells[1]);
    // -1 is a valid column for setCellText and means all of them, so -2 is the first negative
    // value it refuses. setCell has no such meaning and already refuses -1.
    EXPECT_EQ(view.setCellText(a, -2, u"x"), 0);
    EXPECT_EQ(view.setCellText(a, 2, u"x"), 0);
    EXPECT_EQ(view.setCell(a, -1, u"x", 0, 0, nullptr), 0);
    EXPECT_EQ(view.setCell(a, 2, u"x", 0, 0, nullptr), 0);
    // setCell does not offer the null item that stands for the whole tree in the other cell
    // setters.
    EXPECT_EQ(view.setCell(nullptr, 0, u"x", 0, 0, nullptr), 0);
    EXPECT_EQ(view.setColumn(2, u"t", 0, 0, 50), 0);
    EXPECT_EQ(view.setColumn(-1, u"t", 0, 0, 50), 0);
    EXPECT_EQ(view.setColumnTitle(5, u"t"), 0);
    EXPECT_EQ(text(a->cells[0].text), u"a");
    EXPECT_EQ(text(a->cells[1].text), u"");

    // The colour, data and read-only setters take no column because they work on column 1. A view
    // with a single column has no such cell, so they return 0 and leave column 0 untouched.
    FakeTreeList single(1, kFitted);
    ITEM* s = add(single, root(), u"s");
    EXPECT_EQ(single.setCellTextColor(s, 0, 255), 0);
    EXPECT_EQ(single.setCellData(s, 0, nullptr), 0);
    EXPECT_EQ(single.setCellReadOnly(s, 0), 0);
    EXPECT_EQ(s->cells[0].textColor, 0u);
}

TEST(TreeListCells, TextsAreCopiedMeasuredAndCut) {
    FakeTreeList view(3, kFitted);
    ITEM* a = add(view, root());
    EXPECT_EQ(view.setCellText(a, -1, u"abc"), 1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(text(a->cells[c].text), u"abc");
        EXPECT_EQ(a->cells[c].textWidth, 3 * kCharWidth);
    }
    EXPECT_EQ(view.setCellText(a, 1, nullptr), 1);
    EXPECT_EQ(text(a->cells[1].text), u"");
    EXPECT_EQ(a->cells[1].textWidth, 0);

    const std::u16string longText(300, u'x');
    view.setCellText(a, 2, longText.c_str());
    // 127 units plus the terminator fill the buffer of 128.
    EXPECT_EQ(text(a->cells[2].text), longText.substr(0, 127));
    // The width belongs to the stored, shortened text and not to the 300 units passed in.
    EXPECT_EQ(a->cells[2].textWidth, 127 * kCharWidth);

    // A surrogate pair that would be split at the limit is left out whole.
    std::u16string pair(126, u'y');
    // The emoji takes two units, at indexes 126 and 127, but only index 126 is left for text.
    // Keeping its first half would store a lone surrogate, so the copy ends after the 126 letters.
    pair += u"\U0001F600tail";
    view.setCellText(a, 2, pair.c_str());
    EXPECT_EQ(text(a->cells[2].text), std::u16string(126, u'y'));

    view.setColumnTitle(0, longText.c_str());
    EXPECT_EQ(text(view.getColumns()[0].title).size(), 127u);
}

TEST(TreeListCells, NullItemReachesEveryItemShownOrNot) {
    FakeTreeList view(2, kFitted);
    // a stays collapsed, so two of the four items have no row. The setters must walk the tree
    // itself and not the row array to reach them.
    ITEM* a = add(view, root(), u"a");
    ITEM* hidden = add(view, a, u"hidden");
    ITEM* deeper = add(view, hidden, u"deeper");
    ITEM* b = add(view, root(), u"b");
    int data = 0;
    EXPECT_EQ(view.setCellTextColor(nullptr, 0, 255), 1);
    EXPECT_EQ(view.setCellData(nullptr, 0, &data), 1);
    EXPECT_EQ(view.setCellReadOnly(nullptr, 0), 1);
    EXPECT_EQ(view.setCellText(nullptr, 1, u"v"), 1);
    for (ITEM* item : {a, hidden, deeper, b}) {
        EXPECT_EQ(item->cells[1].textColor, 255u);
        EXPECT_EQ(item->cells[1].data, &data);
        EXPECT_EQ(item->cells[1].readOnly, 1u);
        EXPECT_EQ(text(item->cells[1].text), u"v");
        // Column 0 stays editable; the read-only mark went to column 1 alone.
        EXPECT_EQ(item->cells[0].readOnly, 0u);
    }
}

TEST(TreeListCells, SetCellMakesReadOnlyBlackCell) {
    FakeTreeList view(2, kFitted);
    ITEM* a = add(view, root());
    // A colour set beforehand shows that setCell resets it to 0 and does not merely leave a fresh
    // cell's default in place.
    view.setCellTextColor(a, 0, 255);
    int data = 0;
    EXPECT_EQ(view.setCell(a, 1, u"value", 0, 0, &data), 1);
    EXPECT_EQ(a->cells[1].textColor, 0u);
    EXPECT_EQ(a->cells[1].readOnly, 1u);
    EXPECT_EQ(a->cells[1].data, &data);
    EXPECT_EQ(text(a->cells[1].text), u"value");
    EXPECT_EQ(a->cells[1].textWidth, 5 * kCharWidth);
}

// ---------------------------------------------------------------------------
// Repaint batching

TEST(TreeListRepaint, EightRowsOneByOneThenAll) {
    FakeTreeList view(2, kFitted, 300, 400);
    std::vector<ITEM*> items;
    for (int i = 0; i < 12; ++i) items.push_back(add(view, root(), u"r"));
    view.update();
    // The first update has consumed everything, so a second one finds nothing to apply and paints
    // nothing.
    ASSERT_EQ(view.update(), 0);
    // The same row twice is listed once; unchanged texts mark nothing.
    view.setCellText(items[0], 1, u"changed");
    view.setCellText(items[0], 1, u"again");
    view.setCellText(items[1], 1, u"");
    EXPECT_EQ(view.dirtyCount, 1);
    // Rows 1 to 7 join row 0, which makes eight: exactly kMaxDirtyRows, so they are still listed
    // one by one.
    for (int i = 1; i < 8; ++i) view.setCellText(items[i], 1, u"changed");
    EXPECT_EQ(view.getPending(), uint32_t(TreeListModel::kPendRows));
    EXPECT_EQ(view.update(), 1);
    EXPECT_EQ(view.paints.back().flags, uint32_t(TreeListModel::kPendRows));
    // Rows are painted in the order in which they were marked.
    EXPECT_EQ(view.paints.back().rows, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(view.getPending(), 0u);

    // The ninth row no longer fits the list, and the view falls back to repainting all rows.
    for (int i = 0; i < 9; ++i) view.setCellTextColor(items[i], 0, 255);
    EXPECT_NE(view.getPending() & TreeListModel::kPendAllRows, 0u);
    view.update();
    EXPECT_NE(view.paints.back().flags & TreeListModel::kPendAllRows, 0u);
}

TEST(TreeListRepaint, RowsOffThePageAreNotMarked) {
    FakeTreeList view(2, kFitted, 300, 200);  // eleven rows a page
    std::vector<ITEM*> items;
    for (int i = 0; i < 30; ++i) items.push_back(add(view, root(), u"r"));
    ITEM* hidden = add(view, items[0], u"h");
    view.update();
    // At position 0 the page shows rows 0 to 10. Row 20 lies below it and the hidden item has no
    // row, so neither change needs painting.
    view.setCellText(items[20], 1, u"x");
    view.setCellText(hidden, 1, u"x");
    EXPECT_EQ(view.getPending(), 0u);
    // Showing row 25 at the bottom moves the position to 25 - 11 + 1 = 15. The page is now rows 15
    // to 25, and a change in row 20 does count.
    view.moveCaret(25, 0);  // scrolls
    view.update();
    view.setCellText(items[20], 1, u"y");
    EXPECT_EQ(view.getPending(), uint32_t(TreeListModel::kPendRows));
}

TEST(TreeListRepaint, UpdateAppliesScrollStatesOnce) {
    FakeTreeList view(2, kFitted);
    add(view, root(), u"a");
    // A new row changes the vertical range. The new state is only noted here and reaches the bar
    // with the next update.
    EXPECT_NE(view.getPending() & TreeListModel::kPendVScroll, 0u);
    EXPECT_EQ(view.update(), 1);
    EXPECT_EQ(view.appliedBars & TreeListModel::kPendVScroll, uint32_t(TreeListModel::kPendVScroll));
    EXPECT_EQ(view.update(), 0);
    // The call returns the style that was set before, here none. The second call returns 0x21,
    // which is kGridLines with kCellSelection, and marks nothing because the style is already in
    // place.
    EXPECT_EQ(view.setCellGridStyle(0, 0), 0u);
    EXPECT_EQ(view.getPending(), uint32_t(TreeListModel::kPendHeader | TreeListModel::kPendAllRows));
    view.update();
    EXPECT_EQ(view.setCellGridStyle(0, 0), 0x21u);
    EXPECT_EQ(view.getPending(), 0u);
}

// ---------------------------------------------------------------------------
// Column widths

std::vector<int32_t> widths(const FakeTreeList& view) {
    std::vector<int32_t> out;
    for (int32_t c = 0; c < view.getColumnCount(); ++c) out.push_back(view.getColumns()[c].width);
    return out;
}

// Checks that the columns adjoin without gaps or overlap, starting at 0. After any width change,
// the left edges of the columns further right have to move along.
void expectLaidOut(const FakeTreeList& view) {
    int32_t x = 0;
    for (int32_t c = 0; c < view.getColumnCount(); ++c) {
        EXPECT_EQ(view.getColumns()[c].x, x) << "column " << c;
        x += view.getColumns()[c].width;
    }
}

TEST(TreeListColumns, FittedViewFillsTheClient) {
    FakeTreeList view(3, kFitted, 300, 200);
    view.setColumn(0, u"Name", 2, 0, 100);
    view.setColumn(1, u"Value", 2, 0, 80);
    view.setColumn(2, u"Notes", 2, 0, 50);
    // The 50 asked for column 2 has no effect: the last column takes what remains, 300 - 100 - 80
    // = 120.
    EXPECT_EQ(widths(view), (std::vector<int32_t>{100, 80, 120}));
    expectLaidOut(view);
    // Widening column 0 past what the others can give leaves them at 8.
    EXPECT_EQ(view.setColumnWidth(0, 500), 1);
    // 500 is cut to 300 - 2 * 8 = 284, as the two other columns cannot go below 8.
    EXPECT_EQ(widths(view), (std::vector<int32_t>{284, 8, 8}));
    expectLaidOut(view);
    EXPECT_EQ(view.hBar.page(), 300u);
    // The range runs from 0 to width - 1, so a page of 300 covers it entirely and there is nothing
    // to scroll.
    EXPECT_EQ(view.hBar.max(), 299);
    // Taking width from the last columns first.
    view.setColumnWidth(0, 100);
    // The 184 pixels column 0 gives up go to the last column; column 1 does not grow back by
    // itself.
    EXPECT_EQ(widths(view), (std::vector<int32_t>{100, 8, 192}));
    view.setColumnWidth(1, 150);
    EXPECT_EQ(widths(view), (std::vector<int32_t>{100, 150, 50}));
    // A resize refits through the last column.
    view.resize(400, 200);
    EXPECT_EQ(widths(view), (std::vector<int32_t>{100, 150, 150}));
    view.resize(200, 200);
    // The last column is cut to its minimum first. Column 1 then shrinks to 200 - 100 - 8 = 92,
    // and column 0 is not touched.
    EXPECT_EQ(widths(view), (std::vector<int32_t>{100, 92, 8}));
    expectLaidOut(view);
}

TEST(TreeListColumns, NothingIsFittedIntoAnEmptyClient) {
    FakeTreeList view(2, kFitted, 0, 0);
    view.update();
    // A result of 0 does not mean the width was refused: column 0 does become 50 and column 1
    // moves to 50. Only the fitting and the repaint marks are left out.
    EXPECT_EQ(view.setColumnWidth(0, 50), 0);
    EXPECT_EQ(widths(view), (std::vector<int32_t>{50, 8}));
    EXPECT_EQ(view.getColumns()[1].x, 50);
    EXPECT_EQ(view.getPending(), 0u);
}

TEST(TreeListColumns, WidthsFromContentAndTitle) {
    FakeTreeList view(2, kScrolling, 300, 200);
    ITEM* a = add(view, root(), u"abc");              // 18 pixels
    ITEM* child = add(view, a, u"abcdefghij");        // 60 pixels at depth 1
    view.setCellText(a, 1, u"12");
    view.setCellText(child, 1, u"123456");
    // Hidden rows do not count.
    EXPECT_EQ(view.contentWidth(0), 18 + 9 + 16);
    EXPECT_EQ(view.contentWidth(1), 12 + 8);
    view.expandItem(a, TreeListModel::kExpand);
    // The child wins with one level of indent: 13 + 60 + 9 + 16 = 98 against 43 for a.
    EXPECT_EQ(view.contentWidth(0), 13 + 60 + 9 + 16);
    EXPECT_EQ(view.contentWidth(1), 36 + 8);

    // Width -2 sizes the column to its title, here 19 characters: 19 * 6 + 8 = 122. Width -1, used
    // next, sizes it to the visible cells.
    view.setColumn(1, u"A much longer title", 2, 0, -2);
    EXPECT_EQ(view.getColumns()[1].width, 19 * kCharWidth + 8);
    EXPECT_EQ(view.getColumns()[1].format, TreeListModel::kTitleFormat);
    view.setColumn(1, nullptr, 2, 0, -1);
    EXPECT_EQ(view.getColumns()[1].width, 36 + 8);
    // A null title given to setColumn keeps the old one, whereas null text given to setCellText
    // empties the cell.
    EXPECT_EQ(text(view.getColumns()[1].title), u"A much longer title");

    // Icons of items widen column 0 by the icon and its gap.
    view.attachImages(16);
    a->image = 5;
    // a is expanded at this point, so this is the image that currently counts for it.
    a->expandedImage = 6;
    // The indent grew from 13 to 20 with the icon size. The child needs 20 + 60 + 16 + 16 = 112,
    // still more than a with its icon: 18 + 16 + 8 + 16 + 16 = 74.
    EXPECT_EQ(view.contentWidth(0), 20 * 1 + 60 + 16 + 16);  // the child has no image
    view.setCellText(a, 0, u"a very long name");
    EXPECT_EQ(view.contentWidth(0), 16 * kCharWidth + 16 + 8 + 16 + 16);
}

TEST(TreeListColumns, ScrollingViewKeepsWidthsAndSetsRange) {
    FakeTreeList view(3, kScrolling, 300, 200);
    EXPECT_EQ(view.setColumn(0, u"a", 0, 0, 200), 1);
    view.setColumn(1, u"b", 0, 0, 150);
    view.setColumn(2, u"c", 0, 0, 4);  // below the minimum
    EXPECT_EQ(widths(view), (std::vector<int32_t>{200, 150, 8}));
    expectLaidOut(view);
    // The columns add up to 200 + 150 + 8 = 358 pixels, so the last scrollable pixel is 357.
    EXPECT_EQ(view.hBar.max(), 357);
    view.update();
    // Setting the width a column already has must not cause a repaint.
    EXPECT_EQ(view.setColumnWidth(1, 150), 0);
    EXPECT_EQ(view.getPending(), 0u);
}

TEST(TreeListColumns, DividerDragKeepsEightPixels) {
    FakeTreeList view(3, kFitted, 300, 200);
    view.setColumn(0, nullptr, 0, 0, 100);
    view.setColumn(1, nullptr, 0, 0, 100);
    view.setColumn(2, nullptr, 0, 0, 100);
    ASSERT_EQ(widths(view), (std::vector<int32_t>{100, 100, 100}));
    view.computeHover(200, 5);  // the divider between columns 1 and 2
    ASSERT_EQ(view.hoverZone, TreeListModel::kHoverHeader);
    ASSERT_EQ(view.hoverColumn, 1);
    view.dragMode = TreeListModel::kDragFitted;
    // The drag state is set by hand in place of a mouse press: the pointer starts on the divider
    // at 200.
    view.dragX = 200;
    struct Step {
        int32_t x;
        std::vector<int32_t> widths;
    };
    // Each step moves the divider by the distance from the previous pointer position. From 150 to
    // 50 that is 100 pixels: column 1 gives 42, column 0 gives 58. From -100 to 0 the divider goes
    // 100 to the right, although it then sits at 116 and not under the pointer.
    const std::vector<Step> steps = {
        {150, {100, 50, 150}},
        {50, {42, 8, 250}},   // column 1 stops at 8, column 0 gives the rest
        {-100, {8, 8, 284}},  // nothing left to give
        {0, {8, 108, 184}},   // moving right takes from column 2
        {400, {8, 284, 8}},
    };
    for (const Step& s : steps) {
        view.dragDivider(s.x);
        EXPECT_EQ(widths(view), s.widths) << "x " << s.x;
        expectLaidOut(view);
    }
    // The pointer has not moved since the last step, so no column changes.
    EXPECT_EQ(view.dragDivider(400), 0);
}

TEST(TreeListColumns, ScrollingColumnDrag) {
    FakeTreeList view(2, kScrolling, 300, 200);
    view.setColumn(0, nullptr, 0, 0, 100);
    view.setColumn(1, nullptr, 0, 0, 100);
    view.computeHover(100, 5);
    ASSERT_EQ(view.hoverColumn, 0);
    view.dragMode = TreeListModel::kDragScrolling;
    view.dragX = 100;
    view.dragWidth = 100;
    view.update();
    // The new width is the starting width plus the pointer's travel: 100 + (130 - 100) = 130. For
    // -50 the sum is negative and the minimum of 8 applies. Column 1 keeps its 100 both times, as
    // a scrolling view does not share out a fixed width.
    EXPECT_EQ(view.dragColumnWidth(130), 1);
    EXPECT_EQ(widths(view), (std::vector<int32_t>{130, 100}));
    EXPECT_EQ(view.dragColumnWidth(-50), 1);
    EXPECT_EQ(widths(view), (std::vector<int32_t>{8, 100}));
}

// ---------------------------------------------------------------------------
// Hover and hit tests

TEST(TreeListHover, ZonesDividersAndButtons) {
    FakeTreeList view(2, kFitted, 300, 200);
    view.setColumn(0, nullptr, 0, 0, 120);
    ITEM* a = add(view, root(), u"a");
    add(view, a, u"a1");
    add(view, root(), u"b");
    struct Case {
        int32_t x, y;
        int32_t zone, row, column;
    };
    // Column 0 ends at 120. The header covers y 0 to 15, so y 16 is the first pixel of row 0, and
    // y 33 gives (33 - 16) / 16 = 1. At y 60 the row would be 2, but with a collapsed there are
    // only two; the column is still reported.
    const Case cases[] = {
        {123, 3, TreeListModel::kHoverHeader, -1, 0},   // within 4 pixels of column 0's edge
        {125, 3, TreeListModel::kHoverHeader, -1, -1},
        {298, 3, TreeListModel::kHoverHeader, -1, -1},  // a fitted view's last edge offers nothing
        {10, 16, TreeListModel::kHoverRow, 0, 0},
        {130, 33, TreeListModel::kHoverRow, 1, 1},
        {130, 60, TreeListModel::kHoverNone, -1, 1},    // below the last row
    };
    for (const Case& c : cases) {
        view.computeHover(c.x, c.y);
        EXPECT_EQ(view.hoverZone, c.zone) << c.x << "," << c.y;
        EXPECT_EQ(view.hoverRow, c.row) << c.x << "," << c.y;
        EXPECT_EQ(view.hoverColumn, c.column) << c.x << "," << c.y;
    }
    view.computeHover(500, 500);  // outside: unchanged
    EXPECT_EQ(view.hoverRow, -1);
    EXPECT_EQ(view.hoverColumn, 1);

    // The button spans 4 .. 4 + iconWidth - 1 past the row's indentation.
    EXPECT_FALSE(view.hitsExpandButton(0, 0, 3));
    EXPECT_TRUE(view.hitsExpandButton(0, 0, 4));
    // The last pixel of the button: 4 + 9 - 1 = 12.
    EXPECT_TRUE(view.hitsExpandButton(0, 0, 12));
    EXPECT_FALSE(view.hitsExpandButton(0, 0, 13));
    EXPECT_FALSE(view.hitsExpandButton(0, 1, 5));
    EXPECT_FALSE(view.hitsExpandButton(1, 0, 5));  // b has no children
    // A row past the end is answered with false, without looking for an item there.
    EXPECT_FALSE(view.hitsExpandButton(7, 0, 5));
}

TEST(TreeListHover, ScrollingViewOffersLastDivider) {
    FakeTreeList view(2, kScrolling, 300, 200);
    view.setColumn(0, nullptr, 0, 0, 100);
    view.setColumn(1, nullptr, 0, 0, 100);
    view.computeHover(201, 2);
    // The last edge is at 200, and 201 is within reach of it. Here the last column can be dragged,
    // because its width does not follow from the others as in a fitted view.
    EXPECT_EQ(view.hoverColumn, 1);
}

TEST(TreeListVisibility, EnsureVisibleScrollsBothWays) {
    FakeTreeList view(4, kScrolling, 300, 200);
    for (int c = 0; c < 4; ++c) view.setColumn(c, nullptr, 0, 0, 150);
    for (int i = 0; i < 40; ++i) add(view, root(), u"r");
    view.update();
    EXPECT_EQ(view.ensureVisible(30, -1), 1);
    // Row 30 lies below the page, so it becomes the last row shown and not the first.
    EXPECT_EQ(view.vBar.pos() + int32_t(view.vBar.page()) - 1, 30);
    // 0x16 is the vertical scroll state, the header and all rows.
    EXPECT_EQ(view.getPending() & 0x16u, 0x16u);
    view.update();
    EXPECT_EQ(view.ensureVisible(30, -1), 0);
    // The horizontal position does change here, but the result speaks only of the vertical one.
    EXPECT_EQ(view.ensureVisible(-1, 3), 0);
    // Column 3 starts at 450, but 600 pixels of columns in a page of 300 allow a position of at
    // most 599 - 300 + 1 = 300.
    EXPECT_EQ(view.hBar.pos(), std::min<int32_t>(450, view.hBar.max() - int32_t(view.hBar.page()) + 1));
    // 0x15 is the horizontal scroll state, the header and all rows.
    EXPECT_EQ(view.getPending() & 0x15u, 0x15u);
    EXPECT_EQ(view.ensureVisible(2, 0), 1);
    // Row 2 lies above the page, so this time it becomes the first row shown.
    EXPECT_EQ(view.vBar.pos(), 2);
    EXPECT_EQ(view.hBar.pos(), 0);
}

}  // namespace
}  // namespace nk
