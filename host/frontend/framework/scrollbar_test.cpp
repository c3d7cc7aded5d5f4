#include "scrollbar.h"

#include <gtest/gtest.h>

#include <vector>

namespace nk {
namespace {

struct SentInfo {
    WindowHandle window;
    int bar;
    ScrollInfo info;
    bool redraw;
};

class FakeSeam : public ScrollSeam {
public:
    int setScrollInfo(WindowHandle window, int bar, const ScrollInfo& info, bool redraw) override {
        sent.push_back({window, bar, info, redraw});
        return info.nPos;
    }
    int32_t trackPos(WindowHandle, int) override { return track; }
    int systemMetric(int index) override {
        if (index == kSmCxVScroll) return cxVScroll;
        if (index == kSmCyHScroll) return cyHScroll;
        return 0;
    }
    uint32_t windowStyle(WindowHandle) override { return style; }

    std::vector<SentInfo> sent;
    int32_t track = 0;
    int cxVScroll = 17;
    int cyHScroll = 15;
    uint32_t style = 0;
};

class ScrollBarTest : public ::testing::Test {
protected:
    void SetUp() override { previous = setScrollSeam(&seam); }
    void TearDown() override { setScrollSeam(previous); }

    // A bar with range min..max, page and pos, nothing pending.
    static ScrollBar bar(int32_t min, int32_t max, uint32_t page, int32_t pos) {
        ScrollBar b;
        b.info.nMin = min;
        b.info.nMax = max;
        b.info.nPage = page;
        b.info.nPos = pos;
        b.info.fMask = 0;
        return b;
    }

    FakeSeam seam;
    ScrollSeam* previous = nullptr;
    WindowHandle window = reinterpret_cast<WindowHandle>(0x1234);
};

TEST_F(ScrollBarTest, StartsWithEverythingPending) {
    ScrollBar b;
    EXPECT_EQ(b.info.cbSize, 28u);
    EXPECT_EQ(b.info.fMask, kSifRange | kSifPage | kSifPos);
    EXPECT_EQ(b.info.nMin, 0);
    EXPECT_EQ(b.info.nMax, 0);
    EXPECT_EQ(b.info.nPage, 1u);
    EXPECT_EQ(b.info.nPos, 0);
    EXPECT_EQ(b.info.nTrackPos, 0);
    EXPECT_EQ(b.unit, 1u);
    EXPECT_EQ(b.margin, 0);
}

TEST_F(ScrollBarTest, ScrollCodes) {
    struct Case {
        uint32_t code;
        int32_t pos;
        int32_t track;
        int32_t expectedPos;
    };
    // Range 0..99 with a page of 10: the last position is 90.
    const Case cases[] = {
        {kSbLineUp, 5, 0, 4},          {kSbLineUp, 0, 0, 0},
        {kSbLineDown, 5, 0, 6},        {kSbLineDown, 90, 0, 90},
        {kSbPageUp, 25, 0, 15},        {kSbPageUp, 5, 0, 0},
        {kSbPageDown, 25, 0, 35},      {kSbPageDown, 85, 0, 90},
        {kSbThumbPosition, 5, 42, 42}, {kSbThumbTrack, 5, 200, 90},
        {kSbThumbTrack, 5, -3, 0},     {kSbTop, 50, 0, 0},
        {kSbBottom, 50, 0, 90},        {kSbEndScroll, 50, 0, 50},
        {9, 50, 0, 50},                {0xFFFF, 50, 0, 50},
    };
    for (const Case& c : cases) {
        seam.sent.clear();
        seam.track = c.track;
        ScrollBar b = bar(0, 99, 10, c.pos);
        b.info.fMask = kSifPage;  // an earlier change not yet sent
        const int moved = b.scroll(window, kSbVert, c.code);
        EXPECT_EQ(b.pos(), c.expectedPos) << "code " << c.code << " from " << c.pos;
        if (c.expectedPos == c.pos) {
            EXPECT_EQ(moved, 0);
            EXPECT_TRUE(seam.sent.empty());
            EXPECT_EQ(b.info.fMask, kSifPage);
        } else {
            EXPECT_EQ(moved, 1);
            ASSERT_EQ(seam.sent.size(), 1u);
            EXPECT_EQ(seam.sent[0].window, window);
            EXPECT_EQ(seam.sent[0].bar, kSbVert);
            EXPECT_TRUE(seam.sent[0].redraw);
            EXPECT_EQ(seam.sent[0].info.fMask, kSifPage | kSifPos);
            EXPECT_EQ(seam.sent[0].info.nPos, c.expectedPos);
            EXPECT_EQ(b.info.fMask, 0u);
        }
    }
}

TEST_F(ScrollBarTest, ApplySendsPendingChangesThenRepaints) {
    ScrollBar b = bar(0, 50, 5, 3);
    EXPECT_EQ(b.apply(window, kSbHorz), 0);
    EXPECT_TRUE(seam.sent.empty());
    b.info.fMask = kSifRange | kSifPos;
    EXPECT_EQ(b.apply(window, kSbHorz), 1);
    ASSERT_EQ(seam.sent.size(), 2u);
    EXPECT_EQ(seam.sent[0].info.fMask, kSifRange | kSifPos);
    EXPECT_FALSE(seam.sent[0].redraw);
    EXPECT_EQ(seam.sent[1].info.fMask, 0u);
    EXPECT_TRUE(seam.sent[1].redraw);
    EXPECT_EQ(seam.sent[1].bar, kSbHorz);
    EXPECT_EQ(b.info.fMask, 0u);
}

TEST_F(ScrollBarTest, SetPosClampsAndSendsNothing) {
    struct Case {
        int32_t wanted;
        int32_t expected;
    };
    const Case cases[] = {{-5, 0}, {0, 0}, {40, 40}, {91, 91}, {92, 91}, {1000, 91}};
    for (const Case& c : cases) {
        ScrollBar b = bar(0, 99, 9, 0);
        EXPECT_EQ(b.setPos(c.wanted), c.expected != 0 ? 1 : 0) << c.wanted;
        EXPECT_EQ(b.pos(), c.expected);
        EXPECT_EQ(b.info.fMask, c.expected != 0 ? kSifPos : 0u);
    }
    EXPECT_TRUE(seam.sent.empty());
}

TEST_F(ScrollBarTest, SetPageNeverExceedsTheRangeAndReclampsThePosition) {
    ScrollBar b = bar(0, 99, 10, 90);
    b.setPage(20);
    EXPECT_EQ(b.page(), 20u);
    EXPECT_EQ(b.pos(), 80);
    EXPECT_EQ(b.info.fMask, kSifPage | kSifPos);

    b.info.fMask = 0;
    b.setPage(20);  // unchanged
    EXPECT_EQ(b.info.fMask, 0u);

    b.setPage(500);
    EXPECT_EQ(b.page(), 100u);
    EXPECT_EQ(b.pos(), 0);
}

TEST_F(ScrollBarTest, SetRange) {
    // A negative maximum makes the range 0..0 and cuts a larger page to 1.
    ScrollBar b = bar(0, 20, 8, 4);
    EXPECT_EQ(b.setRange(0, -5), 1);
    EXPECT_EQ(b.max(), 0);
    EXPECT_EQ(b.page(), 1u);
    EXPECT_EQ(b.pos(), 0);
    EXPECT_EQ(b.info.fMask, kSifRange | kSifPage | kSifPos);

    // The range always starts at 0; the minimum argument is not used.
    ScrollBar c = bar(3, 20, 4, 5);
    EXPECT_EQ(c.setRange(7, 30), 0);
    EXPECT_EQ(c.min(), 0);
    EXPECT_EQ(c.max(), 30);
    EXPECT_EQ(c.page(), 4u);
    EXPECT_EQ(c.info.fMask, kSifRange);

    // Unchanged: nothing pending.
    ScrollBar d = bar(0, 30, 4, 5);
    EXPECT_EQ(d.setRange(0, 30), 0);
    EXPECT_EQ(d.info.fMask, 0u);

    // A shorter range pulls the position back.
    ScrollBar e = bar(0, 99, 10, 90);
    EXPECT_EQ(e.setRange(0, 49), 1);
    EXPECT_EQ(e.pos(), 40);
    EXPECT_TRUE(seam.sent.empty());
}

TEST_F(ScrollBarTest, PageForAnExtent) {
    ScrollBar b;
    b.unit = 16;
    b.margin = 16;
    EXPECT_EQ(b.pageFor(16 + 16 * 5 + 15), 5);
    EXPECT_EQ(b.pageFor(10), 0);  // never below 0
    b.unit = 0;                   // an unset unit counts as one pixel
    EXPECT_EQ(b.pageFor(20), 4);
}

// Fitting the bars --------------------------------------------------------

struct FitCase {
    const char* what;
    uint32_t createStyle;
    uint32_t shownStyle;  // the window's current style
    int32_t right, bottom;
    int32_t maxH, maxV;   // ranges 0..max
    uint32_t unitV;
    int32_t marginV;
    // Expected:
    uint32_t changed;
    int32_t newRight, newBottom;
    uint32_t pageH, pageV;
};

TEST_F(ScrollBarTest, FitScrollBars) {
    constexpr uint32_t H = kWsHScroll, V = kWsVScroll, HV = H | V;
    const FitCase cases[] = {
        {"no bars asked", 0, HV, 300, 200, 999, 999, 1, 0, 0, 300, 200, 1, 1},
        {"vertical needed", V, 0, 300, 200, 0, 99, 10, 0, V, 283, 200, 1, 20},
        {"vertical needed and shown", V, V, 283, 200, 0, 99, 10, 0, 0, 283, 200, 1, 20},
        {"vertical no longer needed", V, V, 283, 200, 0, 9, 10, 0, V, 300, 200, 1, 10},
        {"horizontal needed", H, 0, 300, 200, 499, 0, 1, 0, H, 300, 185, 300, 1},
        {"horizontal not needed", H, 0, 300, 200, 99, 0, 1, 0, 0, 300, 200, 100, 1},
        {"both fit", HV, 0, 300, 200, 299, 199, 1, 0, 0, 300, 200, 300, 200},
        {"horizontal only", HV, 0, 300, 200, 399, 150, 1, 0, H, 300, 185, 300, 151},
        // The vertical bar takes 17 pixels, so the horizontal one is needed too.
        {"vertical makes horizontal", HV, 0, 300, 200, 299, 249, 1, 0, HV, 283, 185, 283, 185},
        {"both shown, both go", HV, HV, 283, 185, 299, 199, 1, 0, HV, 300, 200, 300, 200},
        {"both shown, both stay", HV, HV, 283, 185, 999, 999, 1, 0, 0, 283, 185, 283, 185},
        // Rows of 20 pixels under a header row of 20.
        {"rows", HV, 0, 300, 200, 199, 99, 20, 20, V, 283, 200, 200, 9},
        {"rows with horizontal", HV, 0, 300, 200, 499, 99, 20, 20, HV, 283, 185, 283, 8},
        // Too small for a page: pages stay at least 1.
        {"tiny", HV, 0, 10, 8, 299, 99, 20, 20, HV, -7, -7, 1, 1},
    };
    for (const FitCase& c : cases) {
        ScrollBar h = bar(0, c.maxH, 1, 0);
        ScrollBar v = bar(0, c.maxV, 1, 0);
        v.unit = c.unitV;
        v.margin = c.marginV;
        if (c.shownStyle & H) h.info.nPage = c.pageH;  // as fitted before
        if (c.shownStyle & V) v.info.nPage = c.pageV;
        seam.style = c.shownStyle;
        int32_t right = c.right, bottom = c.bottom;
        EXPECT_EQ(fitScrollBars(window, c.createStyle, right, bottom, h, v, false), c.changed) << c.what;
        EXPECT_EQ(right, c.newRight) << c.what;
        EXPECT_EQ(bottom, c.newBottom) << c.what;
        EXPECT_EQ(h.page(), c.pageH) << c.what;
        EXPECT_EQ(v.page(), c.pageV) << c.what;
    }
    EXPECT_TRUE(seam.sent.empty()) << "nothing is sent without apply";
}

TEST_F(ScrollBarTest, FitAppliesChangedBarsWhenAsked) {
    ScrollBar h = bar(0, 299, 1, 0);
    ScrollBar v = bar(0, 249, 1, 0);
    int32_t right = 300, bottom = 200;
    fitScrollBars(window, kWsHScroll | kWsVScroll, right, bottom, h, v, true);
    // Each bar: its pending page, then a repaint.
    ASSERT_EQ(seam.sent.size(), 4u);
    EXPECT_EQ(seam.sent[0].bar, kSbHorz);
    EXPECT_EQ(seam.sent[0].info.nPage, 283u);
    EXPECT_EQ(seam.sent[2].bar, kSbVert);
    EXPECT_EQ(seam.sent[2].info.nPage, 185u);
    EXPECT_EQ(h.info.fMask, 0u);
    EXPECT_EQ(v.info.fMask, 0u);

    // Nothing changed: nothing sent.
    seam.sent.clear();
    seam.style = kWsHScroll | kWsVScroll;
    fitScrollBars(window, kWsHScroll | kWsVScroll, right, bottom, h, v, true);
    EXPECT_TRUE(seam.sent.empty());
}

TEST_F(ScrollBarTest, SingleBarAppliesOnlyWhenItsPageChanges) {
    ScrollBar h = bar(0, 0, 1, 0);
    ScrollBar v = bar(0, 99, 1, 0);
    int32_t right = 300, bottom = 50;
    fitScrollBars(window, kWsVScroll, right, bottom, h, v, true);
    ASSERT_EQ(seam.sent.size(), 2u);
    EXPECT_EQ(seam.sent[0].bar, kSbVert);
    EXPECT_EQ(seam.sent[0].info.nPage, 50u);
    seam.sent.clear();
    seam.style = kWsVScroll;
    fitScrollBars(window, kWsVScroll, right, bottom, h, v, true);
    EXPECT_TRUE(seam.sent.empty());
}

}  // namespace
}  // namespace nk
