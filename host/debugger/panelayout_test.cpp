// The main window's panes and splitters: clamps for small windows, drags
// that stop short of the edges, and no division by a zero or negative span.
#include "panelayout.h"

#include <gtest/gtest.h>

namespace nk {
namespace {

void expectRect(const PaneRect& r, int32_t x, int32_t y, int32_t w, int32_t h) {
    EXPECT_EQ(x, r.x);
    EXPECT_EQ(y, r.y);
    EXPECT_EQ(w, r.width);
    EXPECT_EQ(h, r.height);
}

TEST(PaneLayout, FivePanesAroundFourSplitters) {
    PaneLayout l;
    l.setClient(30, 1000, 730); // toolbar 30 high, status bar at 730
    EXPECT_EQ(240, l.x());
    EXPECT_EQ(30 + ((637 * 0x5555) >> 16) + 32, l.y1());
    EXPECT_EQ(530, l.y2());
    EXPECT_EQ(240 + ((697 * 0x8000) >> 16) + 32, l.x2());
    expectRect(l.pane(kPaneFileList), 0, 30, 238, l.y1() - 32);
    expectRect(l.pane(kPaneRegister), 0, l.y1() + 2, 238, 730 - l.y1() - 2);
    expectRect(l.pane(kPaneUpper), 242, 30, 758, 498);
    expectRect(l.pane(kPaneLowerLeft), 242, 532, l.x2() - 244, 198);
    expectRect(l.pane(kPaneLowerRight), l.x2() + 2, 532, 1000 - l.x2() - 2, 198);
}

TEST(PaneLayout, SmallWindowsKeepTheirMinimums) {
    PaneLayout l;
    l.setClient(30, 200, 730);
    // 64 pixels stay right of the main splitter.
    EXPECT_EQ(136, l.x());
    l.lowerHeight = 5000;
    l.setClient(30, 1000, 400);
    // The upper pane keeps 32 pixels.
    EXPECT_EQ(62, l.y2());
    // A client shorter than the splitters need gives empty, never negative,
    // panes.
    l.setClient(30, 20, 40);
    EXPECT_EQ(0, l.x());
    for (uint32_t p = 0; p < kPaneCount; ++p) {
        EXPECT_GE(l.pane(p).width, 0);
        EXPECT_GE(l.pane(p).height, 0);
    }
}

TEST(PaneLayout, TheHitTestFindsEachSplitter) {
    PaneLayout l;
    l.setClient(30, 1000, 730);
    EXPECT_EQ(kSplitMain, l.hitTest(l.x() - 2, 300));
    EXPECT_EQ(kSplitMain, l.hitTest(l.x() + 1, 300));
    EXPECT_EQ(kSplitNone, l.hitTest(l.x() - 3, 300));
    EXPECT_EQ(kSplitLeft, l.hitTest(100, l.y1() - 2));
    EXPECT_EQ(kSplitNone, l.hitTest(100, l.y1() + 2));
    EXPECT_EQ(kSplitLower, l.hitTest(600, l.y2()));
    EXPECT_EQ(kSplitLowerMiddle, l.hitTest(l.x2(), 600));
    EXPECT_EQ(kSplitNone, l.hitTest(600, 100));
    EXPECT_EQ(2, splitterCursor(kSplitMain));
    EXPECT_EQ(1, splitterCursor(kSplitLower));
    EXPECT_EQ(1, splitterCursor(kSplitLeft));
    EXPECT_EQ(2, splitterCursor(kSplitLowerMiddle));
    EXPECT_EQ(0, splitterCursor(kSplitNone));
}

TEST(PaneLayout, DragsFollowThePointerAndStopThirtyTwoPixelsFromTheEdges) {
    PaneLayout l;
    l.setClient(30, 1000, 730);
    ASSERT_TRUE(l.beginDrag(kSplitMain, 241, 300));
    EXPECT_EQ(31u, l.drag(301, 310));
    EXPECT_EQ(300, l.x());
    EXPECT_EQ(0u, l.drag(301, 400)); // the same place: nothing moves
    l.drag(-500, 0);
    EXPECT_EQ(32, l.x());
    l.drag(5000, 0);
    EXPECT_EQ(936, l.x()); // the window keeps 64 pixels right of it
    l.endDrag();
}

TEST(PaneLayout, TheLowerSplittersFollowAndStop) {
    PaneLayout l;
    l.setClient(30, 1000, 730);
    ASSERT_TRUE(l.beginDrag(kSplitLower, 600, l.y2()));
    EXPECT_EQ(11u, l.drag(600, 400));
    EXPECT_EQ(400, l.y2());
    l.drag(600, 0);
    EXPECT_EQ(62, l.y2());
    l.drag(600, 9000);
    EXPECT_EQ(698, l.y2());
    l.endDrag();

    ASSERT_TRUE(l.beginDrag(kSplitLeft, 100, l.y1()));
    EXPECT_EQ(20u, l.drag(100, 300));
    EXPECT_NEAR(300, l.y1(), 1);
    l.drag(100, 0);
    EXPECT_EQ(0u, l.leftRatio);
    EXPECT_EQ(62, l.y1());
    l.endDrag();

    PaneLayout m;
    m.setClient(30, 1000, 730);
    ASSERT_TRUE(m.beginDrag(kSplitLowerMiddle, m.x2(), 600));
    EXPECT_EQ(10u, m.drag(800, 600));
    EXPECT_NEAR(800, m.x2(), 1);
    m.drag(0, 600);
    EXPECT_EQ(m.x() + 32, m.x2());
    EXPECT_FALSE(m.beginDrag(kSplitNone, 0, 0));
    EXPECT_EQ(0u, m.drag(10, 10));
}

TEST(PaneLayout, AWindowMadeTooShortDuringADragKeepsItsRatio) {
    PaneLayout l;
    l.setClient(30, 1000, 730);
    const uint32_t ratio = l.leftRatio;
    ASSERT_TRUE(l.beginDrag(kSplitLeft, 100, l.y1()));
    // 50 pixels between toolbar and status bar: less than the 63 the ratio
    // is divided by.
    l.setClient(30, 1000, 80);
    EXPECT_EQ(0u, l.drag(100, 500));
    EXPECT_EQ(ratio, l.leftRatio);
    EXPECT_GE(l.pane(kPaneRegister).height, 0);
}

}  // namespace
}  // namespace nk
