// The tab window with real windows (under Wine in the test runs).
#include "tabctrlwnd.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "testsupport_win32.h"

namespace nk {
namespace {

using test::hasStyle;

// A page that counts the close requests it gets.
class Page : public CWindow {
public:
    Page() { registerMessageMap(this, pageMap, 1); }

    static LRESULT onCancel(void* self, WPARAM wParam, LPARAM lParam) {
        auto* page = static_cast<Page*>(self);
        ++page->cancels;
        page->lastWParam = wParam;
        page->lastLParam = lParam;
        return 0;
    }

    int cancels = 0;
    WPARAM lastWParam = 0;
    LPARAM lastLParam = 0;

private:
    static const MESSAGEMAP pageMap[1];
};
const MESSAGEMAP Page::pageMap[1] = {{MM_COMMAND, IDCANCEL, &Page::onCancel}};

class Tabs : public CTabCtrlWnd {
public:
    LRESULT onTabChanged(HWND oldPage, HWND newPage) override {
        changes.emplace_back(oldPage, newPage);
        return CTabCtrlWnd::onTabChanged(oldPage, newPage);
    }
    void onTabContextMenu(int index, LPARAM lParam) override {
        menus.push_back(index);
        menuPoint = lParam;
    }

    std::vector<std::pair<HWND, HWND>> changes;
    std::vector<int> menus;
    LPARAM menuPoint = 0;
};

constexpr int kWidth = 400;
constexpr int kHeight = 300;

class TabCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::startFramework();
        ASSERT_EQ(frame.createFrameworkWindow(0, nullptr, L"tabs", WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                                              kWidth + 40, kHeight + 40, nullptr, nullptr),
                  0);
    }

    void makeTabs(DWORD tabControlStyles) {
        ASSERT_EQ(tabs.create(WS_EX_CLIENTEDGE, L"ignored", L"ignored",
                              WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | tabControlStyles, 5, 5, 5, 5, frame.hwnd, 7),
                  0);
        ASSERT_NE(tabs.tabControl, nullptr);
        ASSERT_NE(tabs.closeButton, nullptr);
        EXPECT_EQ(GetDlgCtrlID(tabs.hwnd), 7);
        MoveWindow(tabs.hwnd, 10, 10, kWidth, kHeight, TRUE);
        for (int i = 0; i < 3; ++i) {
            pages.push_back(std::make_unique<Page>());
            ASSERT_EQ(pages.back()->createFrameworkWindow(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 50, 50,
                                                          tabs.hwnd, nullptr),
                      0);
        }
    }

    HWND page(int i) const { return pages[i]->hwnd; }
    bool shown(int i) const { return hasStyle(page(i), WS_VISIBLE); }
    int selected() const { return static_cast<int>(SendMessageW(tabs.tabControl, TCM_GETCURSEL, 0, 0)); }

    // The only page shown, or -1.
    int shownPage() const {
        int found = -1;
        for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
            if (shown(i)) {
                if (found != -1) return -2;
                found = i;
            }
        }
        return found;
    }

    void insertAll() {
        for (int i = 0; i < 3; ++i) ASSERT_EQ(tabs.insertTab(-1, L"page", page(i)), i);
    }

    void clickClose() {
        SendMessageW(tabs.hwnd, WM_COMMAND, MAKEWPARAM(CTabCtrlWnd::kChildId, BN_CLICKED),
                     reinterpret_cast<LPARAM>(tabs.closeButton));
    }

    int cancelsTotal() const {
        int n = 0;
        for (const auto& p : pages) n += p->cancels;
        return n;
    }

    CWindow frame;
    Tabs tabs;
    std::vector<std::unique_ptr<Page>> pages;
};

TEST_F(TabCtrlTest, FirstTabShowsItsPageAndLaterOnesStayHidden) {
    makeTabs(0);
    EXPECT_FALSE(hasStyle(tabs.tabControl, WS_VISIBLE));
    EXPECT_EQ(tabs.currentPage, nullptr);

    ASSERT_EQ(tabs.insertTab(-1, L"first", page(0)), 0);
    EXPECT_EQ(tabs.currentPage, page(0));
    EXPECT_TRUE(hasStyle(tabs.tabControl, WS_VISIBLE));
    EXPECT_TRUE(shown(0));
    EXPECT_TRUE(tabs.changes.empty()) << "the first page becomes current without a change call";

    ASSERT_EQ(tabs.insertTab(-1, L"second", page(1)), 1);
    ASSERT_EQ(tabs.insertTab(0, L"third", page(2)), 0);  // in front
    EXPECT_EQ(shownPage(), 0);
    EXPECT_EQ(tabs.currentPage, page(0));
    EXPECT_EQ(tabs.findTab(page(2)), 0);
    EXPECT_EQ(tabs.findTab(page(0)), 1);
    EXPECT_EQ(tabs.findTab(page(1)), 2);
    EXPECT_EQ(tabs.findTab(frame.hwnd), -1);

    // Pages fill the width below the strip.
    const RECT placed = test::rectIn(page(0), tabs.hwnd);
    EXPECT_EQ(placed.left, 0);
    EXPECT_EQ(placed.right, kWidth);
    EXPECT_EQ(placed.bottom, kHeight);
    EXPECT_GT(placed.top, 10);
    EXPECT_EQ(placed.top, tabs.pageRect.y);
    const RECT strip = test::rectIn(tabs.tabControl, tabs.hwnd);
    EXPECT_EQ(strip.top, 2);
    EXPECT_EQ(strip.right, kWidth - 24);
    EXPECT_EQ(strip.bottom, placed.top + 4);
    const RECT button = test::rectIn(tabs.closeButton, tabs.hwnd);
    EXPECT_EQ(button.left, kWidth - 20);
    EXPECT_EQ(button.right - button.left, 16);
    EXPECT_EQ(button.bottom - button.top, 14);
}

TEST_F(TabCtrlTest, SelectingShowsThePageAndReportsTheChange) {
    makeTabs(0);
    insertAll();
    EXPECT_EQ(tabs.selectTab(page(2)), 2);
    EXPECT_EQ(shownPage(), 2);
    EXPECT_EQ(tabs.currentPage, page(2));
    EXPECT_EQ(selected(), 2);
    ASSERT_EQ(tabs.changes.size(), 1u);
    EXPECT_EQ(tabs.changes[0], std::make_pair(page(0), page(2)));
    EXPECT_EQ(test::rectIn(page(2), tabs.hwnd).top, tabs.pageRect.y);

    EXPECT_EQ(tabs.selectTab(page(2)), 2);
    EXPECT_EQ(tabs.changes.size(), 1u) << "the current page again is no change";
    EXPECT_EQ(tabs.selectTab(frame.hwnd), -1);
    EXPECT_EQ(shownPage(), 2);

    // The user picks a tab: the strip changes its selection and notifies.
    SendMessageW(tabs.tabControl, TCM_SETCURSEL, 1, 0);
    NMHDR header{tabs.tabControl, CTabCtrlWnd::kChildId, static_cast<UINT>(TCN_SELCHANGE)};
    SendMessageW(tabs.hwnd, WM_NOTIFY, CTabCtrlWnd::kChildId, reinterpret_cast<LPARAM>(&header));
    EXPECT_EQ(shownPage(), 1);
    EXPECT_EQ(tabs.currentPage, page(1));
    ASSERT_EQ(tabs.changes.size(), 2u);
    EXPECT_EQ(tabs.changes[1], std::make_pair(page(2), page(1)));
}

TEST_F(TabCtrlTest, RemovingTabs) {
    struct Case {
        const char* what;
        int select;    // selected before
        int remove;    // tab index removed
        int current;   // page current afterwards
    };
    const Case cases[] = {
        {"selected middle", 1, 1, 2},  // the next page moves into the index
        {"selected last", 2, 2, 1},    // the new last tab
        {"selected first", 0, 0, 1},
        {"not selected", 0, 2, 0},
        {"not selected, before", 2, 0, 2},
    };
    makeTabs(0);
    for (const Case& c : cases) {
        while (tabs.tabCount() > 0) tabs.removeTabAt(0);
        insertAll();
        tabs.selectTab(page(c.select));
        tabs.changes.clear();
        EXPECT_EQ(tabs.removeTabAt(c.remove), 1) << c.what;
        EXPECT_EQ(tabs.tabCount(), 2) << c.what;
        EXPECT_EQ(tabs.currentPage, page(c.current)) << c.what;
        EXPECT_EQ(shownPage(), c.current) << c.what;
        EXPECT_EQ(tabs.pageAt(selected()), page(c.current)) << c.what;
        EXPECT_TRUE(tabs.changes.empty()) << c.what;
        EXPECT_EQ(tabs.findTab(page(c.remove)), -1) << c.what;
    }

    EXPECT_EQ(tabs.removeTab(frame.hwnd), 0);
    EXPECT_EQ(tabs.removeTabAt(5), 0);
    EXPECT_EQ(tabs.tabCount(), 2);
    while (tabs.tabCount() > 0) EXPECT_EQ(tabs.removeTabAt(0), 1);
    EXPECT_EQ(tabs.currentPage, nullptr);
    EXPECT_EQ(shownPage(), -1);
    EXPECT_FALSE(hasStyle(tabs.tabControl, WS_VISIBLE));
    EXPECT_FALSE(hasStyle(tabs.closeButton, WS_VISIBLE));
    // Pages belong to their creator: removing a tab only hides them.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(IsWindow(page(i)));
}

TEST_F(TabCtrlTest, CloseButtonAsksTheCurrentPageOnce) {
    makeTabs(0);
    EXPECT_EQ(tabs.showCloseButton(TRUE), 1);
    EXPECT_FALSE(hasStyle(tabs.closeButton, WS_VISIBLE)) << "no tab yet";

    // No page at all: nothing happens.
    clickClose();
    EXPECT_EQ(cancelsTotal(), 0);

    insertAll();
    EXPECT_TRUE(hasStyle(tabs.closeButton, WS_VISIBLE));
    tabs.selectTab(page(1));
    // A real click on the button.
    SendMessageW(tabs.closeButton, BM_CLICK, 0, 0);
    test::pumpPending();
    EXPECT_EQ(pages[1]->cancels, 1);
    EXPECT_EQ(cancelsTotal(), 1);
    EXPECT_EQ(pages[1]->lastWParam, static_cast<WPARAM>(IDCANCEL));
    EXPECT_EQ(pages[1]->lastLParam, reinterpret_cast<LPARAM>(tabs.closeButton));

    // Tabs but no selection: nobody is asked.
    SendMessageW(tabs.tabControl, TCM_SETCURSEL, static_cast<WPARAM>(-1), 0);
    if (selected() == -1) {
        clickClose();
        EXPECT_EQ(cancelsTotal(), 1);
    }

    EXPECT_EQ(tabs.showCloseButton(FALSE), 1);
    EXPECT_FALSE(hasStyle(tabs.closeButton, WS_VISIBLE));
    EXPECT_EQ(tabs.showCloseButton(TRUE), 1);
    EXPECT_TRUE(hasStyle(tabs.closeButton, WS_VISIBLE));
    // Drawing the button goes through the tab window.
    RedrawWindow(tabs.closeButton, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// The close button's cross is a glyph of the system's Marlett face: where it
// is missing the button shows the letter "r" instead. The cross is as wide
// as it is tall and the same mirrored left to right; an "r" is neither.
TEST_F(TabCtrlTest, CloseButtonDrawsACross) {
    makeTabs(0);
    constexpr int kW = 16;
    constexpr int kH = 14;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kW;
    info.bmiHeader.biHeight = -kH;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = CTabCtrlWnd::kChildId;
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = tabs.closeButton;
    item.hDC = dc;
    item.rcItem = {0, 0, kW, kH};
    SendMessageW(tabs.hwnd, WM_DRAWITEM, CTabCtrlWnd::kChildId, reinterpret_cast<LPARAM>(&item));
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    auto dark = [&](int x, int y) {
        const uint32_t p = pixels[y * kW + x];
        return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 96;
    };
    int count = 0;
    int mirrored = 0;
    int left = kW, right = -1, top = kH, bottom = -1;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (!dark(x, y)) continue;
            ++count;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (!dark(x, y)) continue;
            // The cross's mirror image about its own middle, a pixel either way.
            const int m = left + right - x;
            if ((m >= 0 && m < kW && dark(m, y)) || (m > 0 && dark(m - 1, y)) || (m + 1 < kW && dark(m + 1, y))) {
                ++mirrored;
            }
        }
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    ASSERT_GE(count, 8) << "no glyph drawn";
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    EXPECT_LE(std::abs(width - height), 1) << width << " x " << height;
    EXPECT_GE(mirrored * 10, count * 9) << mirrored << " of " << count << " dark pixels mirrored";
}

TEST_F(TabCtrlTest, StripAtTheBottom) {
    makeTabs(TCS_BOTTOM);
    insertAll();
    EXPECT_EQ(tabs.pageRect.y, 0);
    const RECT placed = test::rectIn(page(0), tabs.hwnd);
    EXPECT_EQ(placed.top, 0);
    const RECT strip = test::rectIn(tabs.tabControl, tabs.hwnd);
    EXPECT_EQ(strip.bottom, kHeight);
    EXPECT_GT(strip.top, kHeight / 2);
    EXPECT_LE(placed.bottom, strip.top + 8);
    const RECT button = test::rectIn(tabs.closeButton, tabs.hwnd);
    EXPECT_EQ(button.top, kHeight - 16);
}

TEST_F(TabCtrlTest, ContextMenus) {
    for (DWORD style : {DWORD(0), DWORD(TCS_BOTTOM)}) {
        SCOPED_TRACE(style);
        Tabs local;
        ASSERT_EQ(local.create(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, frame.hwnd, 8), 0);
        MoveWindow(local.hwnd, 0, 0, kWidth, kHeight, TRUE);
        Page a, b;
        ASSERT_EQ(a.createFrameworkWindow(0, nullptr, nullptr, WS_CHILD, 0, 0, 1, 1, local.hwnd, nullptr), 0);
        ASSERT_EQ(b.createFrameworkWindow(0, nullptr, nullptr, WS_CHILD, 0, 0, 1, 1, local.hwnd, nullptr), 0);
        local.insertTab(-1, L"alpha", a.hwnd);
        local.insertTab(-1, L"beta", b.hwnd);

        // A right press on the second tab, as the strip reports it to its
        // parent: the point in the tab window's coordinates.
        RECT item;
        ASSERT_TRUE(SendMessageW(local.tabControl, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item)));
        POINT centre{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        MapWindowPoints(local.tabControl, local.hwnd, &centre, 1);
        const LPARAM point = MAKELPARAM(centre.x, centre.y);
        SendMessageW(local.hwnd, WM_PARENTNOTIFY, MAKEWPARAM(WM_RBUTTONDOWN, 0x1000), point);
        // Outside the strip, and on the window itself.
        SendMessageW(local.hwnd, WM_PARENTNOTIFY, MAKEWPARAM(WM_RBUTTONDOWN, 0), MAKELPARAM(kWidth / 2, kHeight / 2));
        SendMessageW(local.hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 4));
        // Other child notifications are not menus.
        SendMessageW(local.hwnd, WM_PARENTNOTIFY, MAKEWPARAM(WM_LBUTTONDOWN, 0), point);
        EXPECT_EQ(local.menus, (std::vector<int>{1, -1, -1}));
        EXPECT_EQ(local.menuPoint, MAKELPARAM(3, 4));
    }
}

TEST_F(TabCtrlTest, TabText) {
    makeTabs(0);
    insertAll();
    EXPECT_EQ(tabs.setTabText(1, L"renamed"), 1);
    wchar_t text[32] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 32;
    ASSERT_TRUE(SendMessageW(tabs.tabControl, TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item)));
    EXPECT_STREQ(text, L"renamed");
    EXPECT_EQ(tabs.setTabText(9, L"nothing"), 0);
}

// A text that makes the strip narrower (a language switched back): what the
// longer tabs covered is drawn again, so no frame of them stays behind.
TEST_F(TabCtrlTest, AShorterTextRedrawsWhereTheLongerTabsWere) {
    makeTabs(0);
    insertAll();
    ShowWindow(frame.hwnd, SW_SHOWNA);
    ASSERT_EQ(tabs.setTabText(2, L"a rather long title for the last tab"), 1);
    UpdateWindow(frame.hwnd);
    RECT before{};
    ASSERT_TRUE(SendMessageW(tabs.tabControl, TCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&before)));
    ValidateRect(tabs.tabControl, nullptr);
    ASSERT_EQ(tabs.setTabText(2, L"c"), 1);
    RECT after{};
    ASSERT_TRUE(SendMessageW(tabs.tabControl, TCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&after)));
    ASSERT_LT(after.right, before.right);
    // The middle of what only the longer tab covered is to be drawn again.
    const POINT stale{(after.right + before.right) / 2, (before.top + before.bottom) / 2};
    HRGN update = CreateRectRgn(0, 0, 0, 0);
    GetUpdateRgn(tabs.tabControl, update, FALSE);
    EXPECT_TRUE(PtInRegion(update, stale.x, stale.y));
    DeleteObject(update);
}

}  // namespace
}  // namespace nk
