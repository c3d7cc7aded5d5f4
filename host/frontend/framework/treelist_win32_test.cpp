// The tree-list view as a real window: what it paints (read back from the
// screen), keys, clicks, divider drags and the in-place editor.
#include "treelistwnd.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testsupport_win32.h"

namespace nk {
namespace {

using ITEM = TreeListModel::ITEM;

constexpr DWORD kTreeStyle = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS;
constexpr UINT kScript = WM_APP + 1;
constexpr UINT kLater = WM_APP + 2;

// A window that runs test steps when its messages arrive, also from inside
// the view's modal edit loop.
struct Helper {
    HWND hwnd = nullptr;
    std::function<void()> script;
    int clicks = 0;
    int laterSeen = 0;

    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<Helper*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self != nullptr) {
            switch (message) {
                case kScript:
                case WM_TIMER:
                    if (message == WM_TIMER) KillTimer(hwnd, wParam);
                    if (self->script) {
                        auto run = std::move(self->script);
                        self->script = nullptr;
                        run();
                    }
                    return 0;
                case kLater:
                    ++self->laterSeen;
                    return 0;
                case WM_LBUTTONDOWN:
                    ++self->clicks;
                    return 0;
            }
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    void create(HWND parent) {
        static ATOM atom = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &Helper::proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"TreeListTestHelper";
            return RegisterClassExW(&wc);
        }();
        ASSERT_NE(atom, 0);
        hwnd = CreateWindowExW(0, L"TreeListTestHelper", L"", WS_CHILD | WS_VISIBLE, 320, 10, 60, 60,
                               parent, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(hwnd, nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
};

class TestView : public CTreeListViewWnd {
public:
    int onBeginEdit(ITEM*, int32_t, wchar_t*) override {
        ++beginEdits;
        return vetoEdits;
    }
    int onEndEdit(ITEM* item, int32_t column, const wchar_t* text) override {
        endEdits.push_back(text);
        endItem = item;
        endColumn = column;
        return keepCells;
    }
    int onKeyDown(ITEM*, int32_t, LPARAM, UINT key) override { return key == swallowedKey ? 1 : 0; }
    void onRightButtonDown(ITEM* item, int32_t column, LPARAM) override {
        rightItem = item;
        rightColumn = column;
    }

    using TreeListModel::caretColumn;
    using TreeListModel::caretRow;
    using TreeListModel::hoverColumn;
    using TreeListModel::hoverZone;
    using TreeListModel::indent;
    using CTreeListViewWnd::editTimer;
    using CTreeListViewWnd::theme;

    int beginEdits = 0;
    int vetoEdits = 0;
    int keepCells = 0;
    std::vector<std::wstring> endEdits;
    ITEM* endItem = nullptr;
    int32_t endColumn = -1;
    UINT swallowedKey = 0;
    ITEM* rightItem = nullptr;
    int32_t rightColumn = -1;
};

class ParentWindow : public CWindow {};

class TreeListWindow : public ::testing::Test {
protected:
    // One top-level window for all tests: destroying a foreground window
    // costs Wine seconds.
    static void SetUpTestSuite() {
        test::startFramework();
        parent = new ParentWindow;
        ASSERT_EQ(parent->createFrameworkWindow(0, nullptr, L"tree-list test", WS_POPUP | WS_VISIBLE,
                                                0, 0, 400, 300, nullptr, nullptr),
                  S_OK);
    }
    static void TearDownTestSuite() {
        delete parent;
        parent = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(parent, nullptr);
        ASSERT_EQ(view.create(0, L"view", WS_CHILD | WS_VISIBLE | WS_VSCROLL | kTreeStyle, 0, 0, 300,
                              200, parent->hwnd, 0, 2),
                  S_OK);
        helper.create(parent->hwnd);
        view.setCellGridStyle(0, 0);
        view.setColumn(0, L"Name", 2, 0, 120);
        view.setColumn(1, L"Value", 2, 0, 80);
        a = view.insertItem(TVI_ROOT, TVI_LAST, -1, -1);
        a1 = view.insertItem(a, TVI_LAST, -1, -1);
        a2 = view.insertItem(a, TVI_LAST, -1, -1);
        b = view.insertItem(TVI_ROOT, TVI_LAST, -1, -1);
        view.setCellText(a, 0, L"a");
        view.setCellText(a1, 0, L"a1");
        view.setCellText(a2, 0, L"a2");
        view.setCellText(b, 0, L"b");
        view.setCellText(a, 1, L"1");
        view.update();
        SetForegroundWindow(parent->hwnd);
        SetFocus(view.hwnd);
        test::pumpPending();
        rh = view.getRowHeight();
        ASSERT_GT(rh, 9);
    }

    void TearDown() override {
        view.destroy(0);
        DestroyWindow(helper.hwnd);
        test::pumpPending();
    }

    // The pointer goes there for real too: expansions look at it again.
    void moveTo(int x, int y) {
        POINT point{x, y};
        ClientToScreen(view.hwnd, &point);
        SetCursorPos(point.x, point.y);
        SendMessageW(view.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    }
    void press(UINT message, int x, int y) {
        moveTo(x, y);
        SendMessageW(view.hwnd, message, MK_LBUTTON, MAKELPARAM(x, y));
    }
    void click(int x, int y) {
        press(WM_LBUTTONDOWN, x, y);
        SendMessageW(view.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
    void key(UINT vk) { SendMessageW(view.hwnd, WM_KEYDOWN, vk, 0); }
    int rowY(int row) const { return rh * (row + 1); }

    // Runs script once the view's edit loop takes messages, then sends the
    // message that starts the edit (it returns when the edit is over).
    void edit(UINT message, WPARAM wParam, std::function<void()> script) {
        helper.script = std::move(script);
        PostMessageW(helper.hwnd, kScript, 0, 0);
        SendMessageW(view.hwnd, message, wParam, 0);
    }

    // What the open editor shows, and its selection.
    static std::wstring editorText(HWND editor) {
        wchar_t text[128];
        GetWindowTextW(editor, text, 128);
        return text;
    }
    static void editorSelection(HWND editor, DWORD* start, DWORD* end) {
        SendMessageW(editor, EM_GETSEL, reinterpret_cast<WPARAM>(start), reinterpret_cast<LPARAM>(end));
    }

    std::wstring cellText(ITEM* item, int column) {
        return reinterpret_cast<const wchar_t*>(view.getCell(item, column)->text);
    }

    static ParentWindow* parent;
    TestView view;
    Helper helper;
    ITEM* a = nullptr;
    ITEM* a1 = nullptr;
    ITEM* a2 = nullptr;
    ITEM* b = nullptr;
    int rh = 0;
};

ParentWindow* TreeListWindow::parent = nullptr;

// Pixels of the view's client area as the screen shows them.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    explicit Capture(HWND hwnd) {
        UpdateWindow(hwnd);
        GdiFlush();
        RECT client;
        GetClientRect(hwnd, &client);
        width = client.right;
        height = client.bottom;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HDC screen = GetDC(hwnd);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
        GdiFlush();
        const auto* source = static_cast<const uint32_t*>(bits);
        pixels.assign(source, source + size_t(width) * height);
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(hwnd, screen);
    }

    // As a COLORREF (0x00BBGGRR).
    COLORREF at(int x, int y) const {
        const uint32_t p = pixels[size_t(y) * width + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
};

std::string hex(COLORREF c) {
    char text[16];
    snprintf(text, sizeof text, "%06lX", static_cast<unsigned long>(c));
    return text;
}

#define EXPECT_COLOR(actual, expected) EXPECT_EQ(hex(actual), hex(expected))

// Painting -------------------------------------------------------------------

TEST_F(TreeListWindow, PaintsHeaderRowsCaretAndGrid) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF normal = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF caretRow = GetSysColor(COLOR_ACTIVECAPTION);
    const COLORREF caretCell = GetSysColor(COLOR_GRADIENTACTIVECAPTION);
    const COLORREF highlightText = GetSysColor(COLOR_INFOBK);
    ASSERT_NE(face, normal);
    ASSERT_NE(caretRow, normal);
    ASSERT_NE(highlightText, caretRow);
    ASSERT_EQ(GetFocus(), view.hwnd);
    view.setCellText(a, 0, L"MMMM");
    view.setCellText(a, 1, L"MMMM");
    view.update();

    Capture shot(view.hwnd);
    ASSERT_EQ(shot.width, 300);
    // The fitted columns fill the window.
    EXPECT_EQ(view.getColumns()[1].width, 180);
    // Header items: themed, or push buttons in the face colour; either way
    // each ends in an edge of its own.
    if (view.theme == nullptr) {
        EXPECT_COLOR(shot.at(10, rh / 2), face);
    }
    EXPECT_NE(shot.at(119, rh / 2), shot.at(10, rh / 2));
    EXPECT_COLOR(shot.at(110, rowY(0) + rh / 2), caretCell);  // the caret cell (0, 0)
    EXPECT_COLOR(shot.at(250, rowY(0) + rh / 2), caretRow);   // the caret row's other cell
    EXPECT_COLOR(shot.at(250, rowY(1) + rh / 2), normal);     // another row
    EXPECT_COLOR(shot.at(250, rowY(1) + rh - 1), face);       // grid line under the cell
    EXPECT_COLOR(shot.at(119, rowY(1) + rh / 2), face);       // grid line right of column 0
    EXPECT_COLOR(shot.at(250, rowY(2) + 4), normal);          // below the last row
    // The caret row's other cells write in the highlight colour, the caret
    // cell in its own text colour (black).
    auto count = [&](const Capture& from, int left, int right, int row, COLORREF color) {
        int found = 0;
        for (int y = rowY(row) + 2; y < rowY(row) + rh - 2; ++y) {
            for (int x = left; x < right; ++x) found += from.at(x, y) == color;
        }
        return found;
    };
    EXPECT_GT(count(shot, 124, 200, 0, highlightText), 0);
    EXPECT_EQ(count(shot, 124, 200, 0, RGB(0, 0, 0)), 0);
    EXPECT_GT(count(shot, 20, 100, 0, RGB(0, 0, 0)), 0);
    EXPECT_EQ(count(shot, 20, 100, 0, highlightText), 0);

    // Without the focus the caret takes the inactive colours.
    SetFocus(helper.hwnd);
    Capture unfocused(view.hwnd);
    EXPECT_COLOR(unfocused.at(250, rowY(0) + rh / 2), GetSysColor(COLOR_INACTIVECAPTION));
    EXPECT_COLOR(unfocused.at(110, rowY(0) + rh / 2), GetSysColor(COLOR_GRADIENTINACTIVECAPTION));

    EnableWindow(view.hwnd, FALSE);
    Capture disabled(view.hwnd);
    EXPECT_COLOR(disabled.at(250, rowY(1) + rh / 2), face);
    EXPECT_COLOR(disabled.at(110, rowY(0) + rh / 2), face);
    EnableWindow(view.hwnd, TRUE);
}

TEST_F(TreeListWindow, PaintsExpandButtonsAndTreeLines) {
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const int glyphTop = rowY(0) + (rh - 9) / 2;
    Capture collapsed(view.hwnd);
    EXPECT_COLOR(collapsed.at(4, glyphTop), RGB(0x91, 0x91, 0x91));      // the box's corner
    EXPECT_COLOR(collapsed.at(8, glyphTop + 4), RGB(0x20, 0x20, 0x20));  // the sign's middle
    EXPECT_COLOR(collapsed.at(8, glyphTop + 2), RGB(0x20, 0x20, 0x20));  // plus: the stem
    EXPECT_COLOR(collapsed.at(5, glyphTop + 1), RGB(0xF7, 0xF7, 0xF7));  // the face

    view.expandItem(a, TreeListModel::kExpand);
    view.update();
    Capture expanded(view.hwnd);
    EXPECT_COLOR(expanded.at(8, glyphTop + 2), RGB(0xF7, 0xF7, 0xF7));  // minus: no stem
    EXPECT_COLOR(expanded.at(8, glyphTop + 4), RGB(0x20, 0x20, 0x20));

    // Dotted lines: every other pixel in the shadow colour.
    auto dotted = [&](int x, int y0, int y1) {
        int on = 0;
        int runs = 0;
        for (int y = y0; y < y1; ++y) {
            const bool lit = expanded.at(x, y) == shadow;
            on += lit;
            if (lit && y > y0 && expanded.at(x, y - 1) == shadow) ++runs;
        }
        EXPECT_GE(on, (y1 - y0) / 2 - 1) << "x " << x;
        EXPECT_EQ(runs, 0) << "x " << x << ": the line is not dotted";
    };
    const int x0 = 9 / 2 + 4;       // top-level items
    const int x1 = view.indent + x0;  // their children
    dotted(x1, rowY(1), rowY(2));     // a1: a sibling follows, the full row
    dotted(x1, rowY(2), rowY(2) + rh / 2 - 1);  // a2: the last child, down to the middle
    dotted(x0, rowY(1), rowY(3));     // a's line passes its children on the way to b
    const int middle = (rh / 2) & ~1;
    int across = 0;
    for (int x = x1; x < x1 + view.indent / 2 + 4; ++x) across += expanded.at(x, rowY(1) + middle) == shadow;
    EXPECT_GE(across, 4);
    // Below the last child nothing continues at its level.
    EXPECT_NE(expanded.at(x1, rowY(2) + rh - 2), shadow);
}

// Keys ---------------------------------------------------------------------

TEST_F(TreeListWindow, KeysMoveTheCaretAndToggle) {
    struct Step {
        UINT key;
        int32_t row, column, rows;
    };
    const Step steps[] = {
        {VK_DOWN, 1, 0, 2},   {VK_DOWN, 1, 0, 2},  // clamped at the last row
        {VK_UP, 0, 0, 2},     {VK_LEFT, 0, 0, 2},  // column 0 stays
        {VK_RIGHT, 0, 1, 2},  {VK_RIGHT, 0, 1, 2},
        {VK_RETURN, 0, 1, 4}, {VK_END, 3, 1, 4},
        {VK_HOME, 0, 1, 4},   {VK_NEXT, 3, 1, 4},
        {VK_PRIOR, 0, 1, 4},  {VK_RETURN, 0, 1, 2},
        {'Z', 0, 1, 2},
    };
    for (const Step& s : steps) {
        key(s.key);
        EXPECT_EQ(view.caretRow, s.row) << "key " << s.key;
        EXPECT_EQ(view.caretColumn, s.column) << "key " << s.key;
        EXPECT_EQ(view.getRowCount(), s.rows) << "key " << s.key;
    }
    // A key the view's owner handles is left alone.
    view.swallowedKey = VK_DOWN;
    key(VK_DOWN);
    EXPECT_EQ(view.caretRow, 0);
}

// Mouse --------------------------------------------------------------------

TEST_F(TreeListWindow, ClicksMoveCaretAndExpandButtonsToggle) {
    click(8, rowY(0) + rh / 2);  // a's button
    EXPECT_EQ(view.getRowCount(), 4);
    EXPECT_EQ(view.caretRow, 0);
    click(200, rowY(2) + 3);     // a2, column 1
    EXPECT_EQ(view.caretRow, 2);
    EXPECT_EQ(view.caretColumn, 1);
    click(8, rowY(0) + rh / 2);  // collapse again: the caret goes to a
    EXPECT_EQ(view.getRowCount(), 2);
    EXPECT_EQ(view.caretRow, 0);

    // A double click on a row moves the caret there and toggles the item.
    press(WM_LBUTTONDBLCLK, 60, rowY(0) + 3);
    EXPECT_EQ(view.getRowCount(), 4);
    EXPECT_EQ(view.caretColumn, 0);

    // The right button reports the row's item, the first row's too.
    press(WM_RBUTTONDOWN, 200, rowY(0) + 3);
    EXPECT_EQ(view.rightItem, a);
    EXPECT_EQ(view.rightColumn, 1);
    view.rightItem = nullptr;
    press(WM_RBUTTONDOWN, 200, 3);  // the header
    EXPECT_EQ(view.rightItem, nullptr);
}

TEST_F(TreeListWindow, WheelScrollsOnlyWithFocus) {
    for (int i = 0; i < 40; ++i) view.insertItem(TVI_ROOT, TVI_LAST, -1, -1);
    view.update();
    SendMessageW(view.hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_EQ(view.vScroll.pos(), 3);
    SendMessageW(view.hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA / 2), 0);
    EXPECT_EQ(view.vScroll.pos(), 3);
    SetFocus(helper.hwnd);
    SendMessageW(view.hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-2 * WHEEL_DELTA)), 0);
    EXPECT_EQ(view.vScroll.pos(), 3);
}

TEST_F(TreeListWindow, DividerDragKeepsEightPixels) {
    moveTo(120, rh / 2);
    EXPECT_EQ(view.hoverZone, TreeListModel::kHoverHeader);
    EXPECT_EQ(view.hoverColumn, 0);
    SendMessageW(view.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(view.hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZEWE));
    SendMessageW(view.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(120, rh / 2));
    EXPECT_EQ(GetCapture(), view.hwnd);
    SendMessageW(view.hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(60, rh / 2));
    EXPECT_EQ(view.getColumns()[0].width, 60);
    EXPECT_EQ(view.getColumns()[1].width, 240);
    SendMessageW(view.hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-200 & 0xFFFF, rh / 2));
    EXPECT_EQ(view.getColumns()[0].width, 8);
    EXPECT_EQ(view.getColumns()[1].width, 292);
    SendMessageW(view.hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(900, rh / 2));
    EXPECT_EQ(view.getColumns()[0].width, 292);
    EXPECT_EQ(view.getColumns()[1].width, 8);
    EXPECT_EQ(view.getColumns()[1].x, 292);
    SendMessageW(view.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(900, rh / 2));
    EXPECT_NE(GetCapture(), view.hwnd);
    // The fitted view's right edge is no divider.
    moveTo(298, rh / 2);
    EXPECT_EQ(view.hoverColumn, -1);

    // A double click on a divider fits the column to its content.
    moveTo(292, rh / 2);
    ASSERT_EQ(view.hoverColumn, 0);
    SendMessageW(view.hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(292, rh / 2));
    EXPECT_EQ(view.getColumns()[0].width, view.contentWidth(0));
    EXPECT_LT(view.getColumns()[0].width, 100);
}

TEST_F(TreeListWindow, LostCaptureEndsTheDrag) {
    moveTo(120, rh / 2);
    SendMessageW(view.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(120, rh / 2));
    ASSERT_EQ(GetCapture(), view.hwnd);
    ReleaseCapture();
    SendMessageW(view.hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(50, rh / 2));
    EXPECT_EQ(view.getColumns()[0].width, 120);
    SendMessageW(view.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(50, rh / 2));
    EXPECT_EQ(view.getColumns()[0].width, 120);
}

// In-place editing ---------------------------------------------------------

TEST_F(TreeListWindow, EnterStoresEscapeCancels) {
    key(VK_RIGHT);  // caret on (a, 1), text "1"
    struct Case {
        UINT finish;
        int keep;
        const wchar_t* cell;
        size_t endEdits;
    };
    const Case cases[] = {
        {VK_ESCAPE, 0, L"1", 0},
        {VK_RETURN, 1, L"1", 1},  // the owner keeps the cell
        {VK_RETURN, 0, L"new", 1},
    };
    for (const Case& c : cases) {
        view.endEdits.clear();
        view.keepCells = c.keep;
        std::wstring shown;
        DWORD start = 9, end = 9;
        edit(WM_KEYDOWN, VK_F2, [&] {
            HWND editor = view.getEditor();
            ASSERT_NE(editor, nullptr);
            shown = editorText(editor);
            editorSelection(editor, &start, &end);
            SetWindowTextW(editor, L"new");
            PostMessageW(editor, WM_KEYDOWN, c.finish, 0);
        });
        EXPECT_EQ(shown, L"1");
        EXPECT_EQ(start, 0u);  // all of it selected
        EXPECT_EQ(end, 1u);
        EXPECT_EQ(cellText(a, 1), c.cell);
        ASSERT_EQ(view.endEdits.size(), c.endEdits);
        if (c.endEdits != 0) {
            EXPECT_EQ(view.endEdits[0], L"new");
            EXPECT_EQ(view.endItem, a);
            EXPECT_EQ(view.endColumn, 1);
        }
        EXPECT_EQ(view.getEditor(), nullptr);
        EXPECT_EQ(FindWindowExW(view.hwnd, nullptr, L"Edit", nullptr), nullptr);
        EXPECT_EQ(GetFocus(), view.hwnd);
    }
}

TEST_F(TreeListWindow, TypingStartsWithTheCharacter) {
    std::wstring shown;
    DWORD start = 9, end = 9;
    edit(WM_CHAR, L'q', [&] {
        HWND editor = view.getEditor();
        ASSERT_NE(editor, nullptr);
        shown = editorText(editor);
        editorSelection(editor, &start, &end);
        PostMessageW(editor, WM_KEYDOWN, VK_RETURN, 0);
    });
    EXPECT_EQ(shown, L"q");
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 1u);
    EXPECT_EQ(cellText(a, 0), L"q");
}

TEST_F(TreeListWindow, FocusLossAcceptsAndKeepsTheNextMessage) {
    edit(WM_KEYDOWN, VK_F2, [&] {
        SetWindowTextW(view.getEditor(), L"moved");
        SetFocus(helper.hwnd);
        PostMessageW(helper.hwnd, kLater, 0, 0);
    });
    EXPECT_EQ(cellText(a, 0), L"moved");
    EXPECT_EQ(helper.laterSeen, 1);
    EXPECT_EQ(GetFocus(), helper.hwnd);
}

TEST_F(TreeListWindow, ClickElsewhereAcceptsAndReachesItsWindow) {
    edit(WM_KEYDOWN, VK_F2, [&] {
        SetWindowTextW(view.getEditor(), L"clicked");
        PostMessageW(helper.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    });
    EXPECT_EQ(cellText(a, 0), L"clicked");
    test::pumpPending();
    EXPECT_EQ(helper.clicks, 1);
}

TEST_F(TreeListWindow, QuitDuringEditCancelsAndStillQuits) {
    edit(WM_KEYDOWN, VK_F2, [&] {
        SetWindowTextW(view.getEditor(), L"lost");
        PostQuitMessage(7);
    });
    EXPECT_EQ(cellText(a, 0), L"a");
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(TreeListWindow, RefusedEdits) {
    // Read-only cells, a veto from the owner and a view without the style.
    view.setCell(b, 1, L"fixed", 0, 0, nullptr);
    key(VK_DOWN);
    key(VK_RIGHT);
    edit(WM_KEYDOWN, VK_F2, [] {});
    EXPECT_EQ(view.beginEdits, 0);
    key(VK_LEFT);
    view.vetoEdits = 1;
    edit(WM_KEYDOWN, VK_F2, [] {});
    EXPECT_EQ(view.beginEdits, 1);
    view.vetoEdits = 0;
    SetWindowLongW(view.hwnd, GWL_STYLE, GetWindowLongW(view.hwnd, GWL_STYLE) & ~TVS_EDITLABELS);
    edit(WM_CHAR, L'x', [] {});
    EXPECT_EQ(view.beginEdits, 1);
    EXPECT_EQ(cellText(b, 0), L"b");
    test::pumpPending();
}

// A click on the caret cell arms the edit and starts the half-second timer
// at the release; the timer's message starts the edit. The test delivers
// that message itself: a busy machine delivers timers late, and two that are
// due together in any order.
TEST_F(TreeListWindow, ClickOnCaretCellEditsAfterHalfASecond) {
    const int x = 60;
    const int y = rowY(0) + 3;
    click(x, y);
    EXPECT_NE(view.editTimer, 0u);
    EXPECT_EQ(view.beginEdits, 0);
    std::wstring shown = L"none";
    edit(WM_TIMER, CTreeListViewWnd::kEditTimerId, [&] {
        HWND editor = view.getEditor();
        shown = editor != nullptr ? editorText(editor) : L"no editor";
        if (editor != nullptr) PostMessageW(editor, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_EQ(shown, L"a");
    EXPECT_EQ(view.beginEdits, 1);
    EXPECT_EQ(view.editTimer, 0u);  // the timer ends with its message

    // Moving to another cell before the time is up cancels it: the timer
    // goes, and a message of it that was already on its way edits nothing.
    click(x, y);
    EXPECT_NE(view.editTimer, 0u);
    moveTo(200, y);
    EXPECT_EQ(view.editTimer, 0u);
    SendMessageW(view.hwnd, WM_TIMER, CTreeListViewWnd::kEditTimerId, 0);
    EXPECT_EQ(view.getEditor(), nullptr);
    EXPECT_EQ(view.beginEdits, 1);
}

TEST_F(TreeListWindow, ItemRemovedDuringEditIsNotWritten) {
    edit(WM_KEYDOWN, VK_F2, [&] {
        SetWindowTextW(view.getEditor(), L"gone");
        view.deleteAllItems();
        PostMessageW(view.getEditor(), WM_KEYDOWN, VK_RETURN, 0);
    });
    EXPECT_TRUE(view.endEdits.empty());
    EXPECT_EQ(view.getRowCount(), 0);
    EXPECT_EQ(view.caretRow, -1);
    // Keys and characters on the empty view do nothing.
    key(VK_DOWN);
    SendMessageW(view.hwnd, WM_CHAR, L'x', 0);
    EXPECT_EQ(view.beginEdits, 1);
}

}  // namespace
}  // namespace nk
