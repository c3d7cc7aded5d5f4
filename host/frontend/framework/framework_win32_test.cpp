// The window framework with real windows (under Wine in the test runs).
#include "framework.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport_win32.h"

namespace nk {
namespace {

using test::DialogTemplate;
using test::pumpUntil;

// SetUp runs before each TEST_F body, so each test begins with the framework started, even after
// StartAndShutDown has torn it down and built it up again.
class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override { test::startFramework(); }
};

// Dispatch ---------------------------------------------------------------------

constexpr UINT kProbe = WM_APP + 1;
constexpr UINT kCustomSysCommand = 0x0123;  // key 0x0120; unknown to the system

// The lower half of a two-level handler chain. Handlers append to the one log that DerivedWindow
// inherits, so the order of the entries is the order in which the handlers ran.
class BaseWindow : public CWindow {
public:
    // The count must match the length of baseMap. This constructor runs before the derived one, so
    // the base's map is registered first, yet the tests expect the derived handlers to run first.
    BaseWindow() { registerMessageMap(this, baseMap, 2); }

    // Handlers are static and get their object as a void pointer, so the cast is unchecked: a map
    // may only be registered for objects of the class its handlers cast to. The 11 here and the 22
    // in the derived class differ so that a test can tell whose result came back.
    static LRESULT onProbe(void* self, WPARAM wParam, LPARAM) {
        auto* w = static_cast<BaseWindow*>(self);
        w->log.push_back("base " + std::to_string(wParam));
        return 11;
    }
    static LRESULT onCommand(void* self, WPARAM, LPARAM) {
        static_cast<BaseWindow*>(self)->log.push_back("base command");
        return 0;
    }

    std::vector<std::string> log;

private:
    static const MESSAGEMAP baseMap[2];
};
const MESSAGEMAP BaseWindow::baseMap[2] = {
    {MM_MESSAGE, kProbe, &BaseWindow::onProbe},
    {MM_COMMAND, 100, &BaseWindow::onCommand},
};

// Adds a second map to the same object. It overlaps the base on kProbe and, through a plain
// WM_COMMAND entry, on command 100; the notify, syscommand and WM_USER entries have no counterpart
// in the base.
class DerivedWindow : public BaseWindow {
public:
    DerivedWindow() { registerMessageMap(this, derivedMap, 5); }

    static LRESULT onProbe(void* self, WPARAM wParam, LPARAM) {
        static_cast<DerivedWindow*>(self)->log.push_back("derived " + std::to_string(wParam));
        return 22;
    }
    // Mapped as a message and not as a command, so it sees WM_COMMAND for any id, 101 included.
    // The id is in the low word; the high word carries the notification code and is dropped from
    // the log.
    static LRESULT onCommandMessage(void* self, WPARAM wParam, LPARAM) {
        static_cast<DerivedWindow*>(self)->log.push_back("WM_COMMAND " + std::to_string(LOWORD(wParam)));
        return 33;
    }
    // Logs the id from the header at full width, which lets the test tell the value delivered from
    // the 16 bits used for matching.
    static LRESULT onNotify(void* self, WPARAM, LPARAM lParam) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        static_cast<DerivedWindow*>(self)->log.push_back("notify " + std::to_string(header->idFrom));
        return 44;
    }
    // Logs wParam as it arrives, so the test can see that the low four bits are ignored for
    // matching only and still reach the handler.
    static LRESULT onSysCommand(void* self, WPARAM wParam, LPARAM) {
        static_cast<DerivedWindow*>(self)->log.push_back("syscommand " + std::to_string(wParam));
        return 55;
    }

private:
    static const MESSAGEMAP derivedMap[5];
};
// The length has to stay equal to the 5 given in the constructor. The MM_SYSCOMMAND key is written
// with its low four bits clear, because the lookup drops them from the incoming value; a key with
// any of them set could not match.
const MESSAGEMAP DerivedWindow::derivedMap[5] = {
    {MM_MESSAGE, kProbe, &DerivedWindow::onProbe},
    {MM_MESSAGE, WM_COMMAND, &DerivedWindow::onCommandMessage},
    {MM_NOTIFY, notifyKey(0u - 551u, 0x1000), &DerivedWindow::onNotify},
    {MM_SYSCOMMAND, 0x0120, &DerivedWindow::onSysCommand},
    {MM_MESSAGE, WM_USER, &DerivedWindow::onProbe},
};

TEST_F(FrameworkTest, DerivedAndBaseHandlersBothRunAndTheBasesResultIsReturned) {
    DerivedWindow window;
    ASSERT_EQ(window.createFrameworkWindow(0, nullptr, L"dispatch", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                           nullptr, nullptr),
              0);
    ASSERT_NE(window.hwnd, nullptr);

    // Both handlers run, the derived one first, and the base's 11 replaces the derived 22 as the
    // result of SendMessageW.
    EXPECT_EQ(SendMessageW(window.hwnd, kProbe, 5, 0), 11);
    EXPECT_EQ(window.log, (std::vector<std::string>{"derived 5", "base 5"}));

    // A derived WM_COMMAND message handler runs before the base's router,
    // which then finds the command's own handler; the router's result wins.
    window.log.clear();
    EXPECT_EQ(SendMessageW(window.hwnd, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), 0), 0);
    EXPECT_EQ(window.log, (std::vector<std::string>{"WM_COMMAND 100", "base command"}));

    // A command nobody names goes to the default procedure, after the
    // derived message handler.
    window.log.clear();
    // The base's router knows 100 but not 101, so only the derived message handler leaves an
    // entry, and the 0 of the default procedure replaces its 33.
    EXPECT_EQ(SendMessageW(window.hwnd, WM_COMMAND, 101, 0), 0);
    EXPECT_EQ(window.log, std::vector<std::string>{"WM_COMMAND 101"});

    // WM_NOTIFY by code and control id, low 16 bits of each.
    window.log.clear();
    // The low word of 0x21000 is 0x1000, the id in the map, so the entry matches although the full
    // ids differ. The handler still logs 135168, the whole of 0x21000.
    NMHDR header{window.hwnd, 0x21000, 0u - 551u};
    EXPECT_EQ(SendMessageW(window.hwnd, WM_NOTIFY, 0x1000, reinterpret_cast<LPARAM>(&header)), 44);
    EXPECT_EQ(window.log, std::vector<std::string>{"notify " + std::to_string(0x21000)});
    // One code further and the same id: the key no longer matches, so nothing is logged and the
    // result is 0 and not 44.
    header.code = 0u - 552u;
    window.log.clear();
    EXPECT_EQ(SendMessageW(window.hwnd, WM_NOTIFY, 0x1000, reinterpret_cast<LPARAM>(&header)), 0);
    EXPECT_TRUE(window.log.empty());

    // WM_SYSCOMMAND without its low four bits.
    window.log.clear();
    // 0x0123 without its low four bits is 0x0120, which finds the map entry; the log shows 291,
    // the unmasked 0x0123.
    EXPECT_EQ(SendMessageW(window.hwnd, WM_SYSCOMMAND, kCustomSysCommand, 0), 55);
    EXPECT_EQ(window.log, std::vector<std::string>{"syscommand " + std::to_string(kCustomSysCommand)});

    // Only the derived class handles WM_USER: its own result.
    EXPECT_EQ(SendMessageW(window.hwnd, WM_USER, 1, 0), 22);
}

// Counts the two virtual callbacks of a window. onIdle still calls the base so that the
// framework's own idle work is done as well.
class CountingWindow : public CWindow {
public:
    void onIdle() override {
        ++idleCalls;
        CWindow::onIdle();
    }
    void onFinalMessage() override { ++finalMessages; }

    int idleCalls = 0;
    int finalMessages = 0;
};

TEST_F(FrameworkTest, CreatingTwiceKeepsTheFirstWindowAndRebindingResetsTheResult) {
    CountingWindow window;
    ASSERT_EQ(window.createFrameworkWindow(0, nullptr, L"once", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                           nullptr),
              0);
    HWND first = window.hwnd;
    // A second creation on a bound object answers 1 and makes no new window, while 0 means
    // created.
    EXPECT_EQ(window.createFrameworkWindow(0, nullptr, L"twice", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                           nullptr, nullptr),
              1);
    EXPECT_EQ(window.hwnd, first);
    // The window finds its object through the pointer stored at offset 0 of its extra bytes, so
    // that slot must still hold this object after the refused call.
    EXPECT_EQ(reinterpret_cast<CWindow*>(GetWindowLongPtrW(first, 0)), &window);

    EXPECT_TRUE(window.destroy(8));
    // destroy works synchronously: by the time it returns, the handle is cleared, the code is
    // stored in result and the final callback has run once. The handle was copied to first
    // beforehand because hwnd is null from here on.
    EXPECT_EQ(window.hwnd, nullptr);
    EXPECT_EQ(window.result, 8);
    EXPECT_EQ(window.finalMessages, 1);
    EXPECT_FALSE(IsWindow(first));
    // Without a window destroy changes nothing.
    EXPECT_EQ(window.destroy(9), 1);
    EXPECT_EQ(window.result, 8);

    ASSERT_EQ(window.createFrameworkWindow(0, nullptr, L"again", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                           nullptr, nullptr),
              0);
    // The 8 from the first window must not survive into the second, or a later loop could report
    // an exit code that nobody set.
    EXPECT_EQ(window.result, 0);
}

TEST_F(FrameworkTest, ChildWithoutParentBelongsToTheDesktop) {
    CWindow window;
    // Windows refuses to create a WS_CHILD window without a parent, so success here means that the
    // framework put the desktop in its place. For a child window the menu argument is read as its
    // control id, here 5.
    ASSERT_EQ(window.createFrameworkWindow(0, nullptr, nullptr, WS_CHILD, 0, 0, 10, 10, nullptr,
                                           reinterpret_cast<HMENU>(5)),
              0);
    EXPECT_EQ(GetAncestor(window.hwnd, GA_PARENT), GetDesktopWindow());
}

TEST_F(FrameworkTest, IncompleteMapsRefuseEveryKindOfCreation) {
    // As left behind by a registration that ran out of memory.
    CWindow window;
    // The flag is set by hand, so no allocation has to fail. In CMemAlloc it stays set until the
    // blocks are freed, which is why creation can still see a failure that happened back in the
    // constructor.
    window.nodeArena.outOfMemory = 1;
    EXPECT_EQ(window.createFrameworkWindow(0, nullptr, nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                           nullptr),
              E_OUTOFMEMORY);
    EXPECT_EQ(window.hwnd, nullptr);

    DialogTemplate dialogTemplate(WS_POPUP | WS_CAPTION, L"never", 100, 50);
    CDialog dialog;
    dialog.nodeArena.outOfMemory = 1;
    EXPECT_EQ(dialog.createModeless(nullptr, nullptr, dialogTemplate.get()), E_OUTOFMEMORY);
    // The two dialog calls report the same condition differently: createModeless returns an
    // HRESULT, whereas runModal returns the dialog's own result and keeps -1 for a dialog that
    // could not run.
    EXPECT_EQ(dialog.runModal(nullptr, nullptr, dialogTemplate.get()), -1);
    EXPECT_EQ(dialog.hwnd, nullptr);

    HWND edit = CreateWindowExW(0, L"Edit", L"", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    // Taken before the attempt, so the comparison below proves that a refused attach left the
    // control's window procedure alone.
    const LONG_PTR proc = GetWindowLongPtrW(edit, GWLP_WNDPROC);
    CSubclassWindow subclass;
    subclass.nodeArena.outOfMemory = 1;
    EXPECT_EQ(subclass.attach(edit), nullptr);
    EXPECT_EQ(GetWindowLongPtrW(edit, GWLP_WNDPROC), proc);
    // The refused attach never bound the control, so the subclass object will not destroy it and
    // the test has to.
    DestroyWindow(edit);
}

// Window classes -----------------------------------------------------------------

std::wstring classNameOf(HWND hwnd) {
    wchar_t name[64];
    GetClassNameW(hwnd, name, 64);
    return name;
}

TEST_F(FrameworkTest, EqualClassAttributesShareOneClass) {
    CWindow a;
    CWindow b;
    ASSERT_EQ(a.createFrameworkWindow(0, nullptr, nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr),
              0);
    // WS_POPUP against WS_OVERLAPPEDWINDOW: window styles belong to the window and not to its
    // class, so both objects still share one class.
    ASSERT_EQ(b.createFrameworkWindow(0, nullptr, nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr), 0);
    EXPECT_EQ(classNameOf(a.hwnd), classNameOf(b.hwnd));

    // The name is derived from the attributes of the default class.
    const auto low32 = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
    HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    // The order of the seven values is part of the result: instance, window procedure, class
    // style, icon, cursor, background brush, small icon. Swapping two different ones would
    // generally give another checksum and so another name than the framework's.
    const uint32_t attributes[7] = {low32(appInstance), low32(reinterpret_cast<const void*>(&initialWindowProc)),
                                    CS_DBLCLKS,         low32(icon),
                                    low32(arrow),       low32(face),
                                    low32(icon)};
    char16_t expected[kClassNameUnits];
    formatClassName(expected, 0, classAttributesCrc(attributes));
    // The cast from char16_t holds because wchar_t is also a 16-bit unit on Windows.
    EXPECT_EQ(classNameOf(a.hwnd), std::wstring(reinterpret_cast<const wchar_t*>(expected)));
    EXPECT_EQ(classNameOf(a.hwnd).rfind(L"WC0_", 0), 0u);

    // A different cursor or brush is another class; so is another window kind.
    wchar_t same[kClassNameUnits], cursor[kClassNameUnits], brush[kClassNameUnits], dialogKind[kClassNameUnits];
    // The class already exists from creating window a. Asking for it again with equal attributes
    // has to succeed and give back the same name, which is compared below.
    ASSERT_NE(a.registerWindowClass(nullptr, CS_DBLCLKS, icon, arrow, face, icon, same), nullptr);
    ASSERT_NE(a.registerWindowClass(nullptr, CS_DBLCLKS, icon, LoadCursorW(nullptr, IDC_IBEAM), face, icon,
                                    cursor),
              nullptr);
    ASSERT_NE(a.registerWindowClass(nullptr, CS_DBLCLKS, icon, arrow, GetSysColorBrush(COLOR_WINDOW), icon,
                                    brush),
              nullptr);
    CDialog dialog;
    // The attributes are those of the plain window, but the dialog's kind is part of the name, so
    // the prefix changes from WC0_ to WC1_.
    ASSERT_NE(dialog.registerWindowClass(nullptr, CS_DBLCLKS, icon, arrow, face, icon, dialogKind), nullptr);
    EXPECT_EQ(std::wstring(same), classNameOf(a.hwnd));
    EXPECT_NE(std::wstring(cursor), std::wstring(same));
    EXPECT_NE(std::wstring(brush), std::wstring(same));
    EXPECT_NE(std::wstring(brush), std::wstring(cursor));
    EXPECT_EQ(std::wstring(dialogKind).rfind(L"WC1_", 0), 0u);
    WNDCLASSEXW info{};
    // GetClassInfoExW checks the structure by its size field, so this has to be set before the
    // call.
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetClassInfoExW(appInstance, cursor, &info));
    EXPECT_EQ(info.hCursor, LoadCursorW(nullptr, IDC_IBEAM));
    // Room for exactly one pointer: the object pointer that is read back from offset 0 in the test
    // on creating twice.
    EXPECT_EQ(info.cbWndExtra, static_cast<int>(sizeof(void*)));
    EXPECT_EQ(info.lpfnWndProc, &initialWindowProc);
}

// Message loop and exit codes --------------------------------------------------

class QuittingWindow : public CountingWindow {
public:
    QuittingWindow() { registerMessageMap(this, quitMap, 2); }

    // Destroys the other window first (which must post no quit), then itself.
    static LRESULT onTimer(void* self, WPARAM, LPARAM) {
        // The timer is stopped while hwnd is still valid, since destroy clears it. The other
        // window goes first with code 9, so a quit wrongly posted for it would reach the loop
        // before this window's own code.
        auto* w = static_cast<QuittingWindow*>(self);
        KillTimer(w->hwnd, 1);
        if (w->other != nullptr) w->other->destroy(9);
        w->destroy(w->exitCode);
        return 0;
    }
    static LRESULT onProbe(void*, WPARAM, LPARAM) { return 0; }

    // Not owned; the test sets it to a window on its stack that has to outlive the loop.
    CWindow* other = nullptr;
    int32_t exitCode = 3;

private:
    static const MESSAGEMAP quitMap[2];
};
const MESSAGEMAP QuittingWindow::quitMap[2] = {
    {MM_MESSAGE, WM_TIMER, &QuittingWindow::onTimer},
    {MM_MESSAGE, kProbe, &QuittingWindow::onProbe},
};

TEST_F(FrameworkTest, DestroyingTheMainWindowEndsTheLoopWithItsResult) {
    QuittingWindow main;
    CWindow other;
    main.other = &other;
    ASSERT_EQ(main.createFrameworkWindow(0, nullptr, L"main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr),
              0);
    ASSERT_EQ(other.createFrameworkWindow(0, nullptr, L"other", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                          nullptr),
              0);
    // The queue stays empty until the timer: the loop idles first.
    SetTimer(main.hwnd, 1, 20, nullptr);
    // Blocks until the timer handler destroys this window, then returns the code given to that
    // destroy, the default exitCode of 3 and not the other window's 9.
    EXPECT_EQ(main.runMessageLoop(nullptr), 3);
    EXPECT_EQ(mainWindowHandle, nullptr);
    // A lower bound only: how often the loop finds its queue empty depends on timing and on what
    // else the system posts.
    EXPECT_GE(main.idleCalls, 1);
    EXPECT_EQ(main.hwnd, nullptr);
    EXPECT_EQ(other.hwnd, nullptr);
    EXPECT_EQ(other.result, 9);
    MSG msg;
    // The loop has already consumed its own WM_QUIT. One left in the queue would end the next loop
    // on this thread, in a later test, at once.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "a second WM_QUIT was posted";
}

TEST_F(FrameworkTest, ClosingTheMainWindowQuitsWithTheLastStoredCode) {
    CWindow main;
    ASSERT_EQ(main.createFrameworkWindow(0, nullptr, L"main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr),
              0);
    // Posted before the loop starts, so there is something to end it. No map handles WM_CLOSE here
    // and no code is stored, so the 0 set at binding is what the loop returns.
    PostMessageW(main.hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(main.runMessageLoop(nullptr), 0);
    EXPECT_EQ(main.hwnd, nullptr);
}

TEST_F(FrameworkTest, AcceleratorsGoToTheMainWindow) {
    DerivedWindow main;
    ASSERT_EQ(main.createFrameworkWindow(0, nullptr, L"main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr),
              0);
    ACCEL accel{FVIRTKEY, VK_F5, 100};
    HACCEL table = CreateAcceleratorTableW(&accel, 1);
    ASSERT_NE(table, nullptr);
    // A key for another window of the thread, then the end of the test.
    CWindow other;
    ASSERT_EQ(other.createFrameworkWindow(0, nullptr, L"other", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                          nullptr),
              0);
    // The key is addressed to the other window, yet its command has to arrive at the main one. The
    // order of the two posts matters: the key must be translated before WM_CLOSE ends the loop.
    PostMessageW(other.hwnd, WM_KEYDOWN, VK_F5, 0x003F0001);
    PostMessageW(main.hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(main.runMessageLoop(table), 0);
    DestroyAcceleratorTable(table);
    ASSERT_FALSE(main.log.empty());
    // Only the first entry is checked, because the base's handler for command 100 adds its own
    // entry after it.
    EXPECT_EQ(main.log.front(), "WM_COMMAND 100");
}

// Scroll bars -----------------------------------------------------------------

class ScrollingWindow : public CWindow {
public:
    // Routes WM_SIZE and WM_VSCROLL from the static handlers to the onSize and onVScroll that the
    // class inherits.
    ScrollingWindow() { registerMessageMap(this, scrollMap, 2); }
    static LRESULT onSizeMessage(void* self, WPARAM wParam, LPARAM lParam) {
        static_cast<ScrollingWindow*>(self)->onSize(wParam, lParam);
        return 0;
    }
    static LRESULT onVScrollMessage(void* self, WPARAM wParam, LPARAM lParam) {
        auto* w = static_cast<ScrollingWindow*>(self);
        // onVScroll returns 1 when the position changed and 0 when it did not, so moved counts
        // real movements and not messages.
        w->moved += w->onVScroll(wParam, lParam);
        return 0;
    }
    int moved = 0;

private:
    static const MESSAGEMAP scrollMap[2];
};
const MESSAGEMAP ScrollingWindow::scrollMap[2] = {
    {MM_MESSAGE, WM_SIZE, &ScrollingWindow::onSizeMessage},
    {MM_MESSAGE, WM_VSCROLL, &ScrollingWindow::onVScrollMessage},
};

TEST_F(FrameworkTest, ScrollBarsFollowTheClientSize) {
    ScrollingWindow window;
    // Set before the window exists, so the sizes that arrive during and after creation are already
    // measured against 100 rows of 10 pixels.
    window.vScroll.setRange(0, 99);
    window.vScroll.unit = 10;
    ASSERT_EQ(window.createFrameworkWindow(0, nullptr, L"scroll", WS_POPUP | WS_VSCROLL, 0, 0, 100, 100, nullptr,
                                           nullptr),
              0);
    ShowWindow(window.hwnd, SW_SHOWNA);
    // 300 pixels show 30 of 100 rows of 10 pixels: the bar appears.
    SetWindowPos(window.hwnd, nullptr, 0, 0, 200, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    test::pumpPending();
    // 300 pixels of client height divided by 10 pixels per row make a page of 30 rows.
    EXPECT_EQ(window.vScroll.page(), 30u);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(window.hwnd, SB_VERT, &si));
    EXPECT_EQ(si.nMax, 99);
    EXPECT_EQ(si.nPage, 30u);
    EXPECT_TRUE(test::hasStyle(window.hwnd, WS_VSCROLL));
    RECT client;
    GetClientRect(window.hwnd, &client);
    // The visible bar takes width from the client area, so the cached rectangle has to match the
    // live one and not the 200 pixels asked for.
    EXPECT_EQ(window.clientRect.right, client.right);

    SendMessageW(window.hwnd, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(window.moved, 1);
    // One page down from 0 is 30, the page size.
    EXPECT_EQ(window.vScroll.pos(), 30);
    EXPECT_EQ(GetScrollPos(window.hwnd, SB_VERT), 30);
    SendMessageW(window.hwnd, WM_VSCROLL, SB_BOTTOM, 0);
    // The last position still shows a full page: 99 - 30 + 1 = 70, and not 99.
    EXPECT_EQ(GetScrollPos(window.hwnd, SB_VERT), 70);
    SendMessageW(window.hwnd, WM_VSCROLL, SB_ENDSCROLL, 0);
    // SB_ENDSCROLL only reports that scrolling is over. The position stays, so the count remains
    // at one for the page and one for the bottom.
    EXPECT_EQ(window.moved, 2);

    // Fewer rows than the window shows: once applied, the bar goes, and the
    // client area grows into its room.
    EXPECT_EQ(window.vScroll.setRange(0, 9), 1);
    // The window has room for 30 rows, but the page is cut down to the 10 rows that exist.
    EXPECT_EQ(window.vScroll.page(), 10u);
    // setRange changes only the object; apply carries the new range to the window, which makes the
    // system hide the bar.
    EXPECT_EQ(window.vScroll.apply(window.hwnd, SB_VERT), 1);
    test::pumpPending();
    EXPECT_FALSE(test::hasStyle(window.hwnd, WS_VSCROLL));
    // With 10 rows and a page of 10 the highest position is 9 - 10 + 1 = 0, so the old 70 is
    // pulled back to 0.
    EXPECT_EQ(window.vScroll.pos(), 0);
    GetClientRect(window.hwnd, &client);
    // A WS_POPUP window without a border has no frame, so once the bar is gone the client is as
    // wide as the window.
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(window.clientRect.right, 200);
}

// Dialogs -------------------------------------------------------------------------

class TestDialog : public CDialog {
public:
    TestDialog() { registerMessageMap(this, dialogMap, 3); }

    // Serves both kinds of dialog: only a modal one tries the nested run and ends itself. The OK
    // command is posted and not sent, so the dialog is destroyed from its message loop and not in
    // the middle of its own initialization.
    static LRESULT onInitDialog(void* self, WPARAM, LPARAM lParam) {
        auto* d = static_cast<TestDialog*>(self);
        d->initParam = lParam;
        if (d->modal) {
            // Already open: a second run is refused at once.
            d->secondRun = d->runModal(nullptr, nullptr, d->dialogTemplate);
            PostMessageW(d->hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        return TRUE;
    }
    // destroy ends either kind of dialog and stores okResult, which runModal then returns. Cancel
    // uses 6 against the default 7 here, so a result shows which handler ran.
    static LRESULT onOk(void* self, WPARAM, LPARAM) {
        auto* d = static_cast<TestDialog*>(self);
        ++d->okCount;
        d->destroy(d->okResult);
        return TRUE;
    }
    static LRESULT onCancel(void* self, WPARAM, LPARAM) {
        auto* d = static_cast<TestDialog*>(self);
        d->destroy(6);
        return TRUE;
    }
    void onFinalMessage() override { ++finalMessages; }

    // Not owned: it is needed again for the nested run, so the template must live as long as the
    // dialog does.
    const DLGTEMPLATE* dialogTemplate = nullptr;
    LPARAM initParam = 0;
    INT_PTR secondRun = 0;
    int32_t okResult = 7;
    int okCount = 0;
    int finalMessages = 0;

private:
    static const MESSAGEMAP dialogMap[3];
};
const MESSAGEMAP TestDialog::dialogMap[3] = {
    {MM_MESSAGE, WM_INITDIALOG, &TestDialog::onInitDialog},
    {MM_COMMAND, IDOK, &TestDialog::onOk},
    {MM_COMMAND, IDCANCEL, &TestDialog::onCancel},
};

// The tests rely on both items: the OK button, whose handle goes with the simulated click, and the
// edit control 300, whose presence shows that the items were created.
DialogTemplate okDialog(DWORD style) {
    DialogTemplate t(style | WS_POPUP | WS_CAPTION | WS_SYSMENU, L"test dialog", 160, 80);
    t.addItem(0x80, BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, L"OK", 10, 50, 50, 14);
    t.addItem(0x81, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 300, L"", 10, 10, 100, 14);
    return t;
}

TEST_F(FrameworkTest, ModalDialogReturnsItsResult) {
    const DialogTemplate t = okDialog(0);
    TestDialog dialog;
    dialog.dialogTemplate = t.get();
    // The whole run happens inside this call: initialization is refused a second run and posts OK,
    // the OK handler destroys the dialog with 7, and that value comes back here.
    EXPECT_EQ(dialog.runModal(nullptr, nullptr, t.get()), 7);
    EXPECT_EQ(dialog.secondRun, -1);
    // The framework passes the object's own address as the creation parameter, and the handler
    // sees it in lParam.
    EXPECT_EQ(dialog.initParam, reinterpret_cast<LPARAM>(&dialog));
    EXPECT_EQ(dialog.okCount, 1);
    EXPECT_EQ(dialog.result, 7);
    EXPECT_EQ(dialog.hwnd, nullptr) << "unbound before runModal returns";
    EXPECT_EQ(dialog.finalMessages, 1);

    // The object can run again, with the result reset at binding.
    dialog.okResult = 12;
    // The instance is given here and left null above; both runs have to work. Each run adds one
    // final callback, hence 2 below.
    EXPECT_EQ(dialog.runModal(nullptr, appInstance, t.get()), 12);
    EXPECT_EQ(dialog.finalMessages, 2);
}

TEST_F(FrameworkTest, ModelessDialog) {
    const DialogTemplate t = okDialog(0);
    TestDialog dialog;
    ASSERT_EQ(dialog.createModeless(nullptr, nullptr, t.get()), 0);
    ASSERT_NE(dialog.hwnd, nullptr);
    EXPECT_EQ(dialog.modal, 0);
    // On a dialog that is already open, createModeless answers 1 as the second
    // createFrameworkWindow does, while runModal answers -1 because other values may be dialog
    // results.
    EXPECT_EQ(dialog.createModeless(nullptr, nullptr, t.get()), 1);
    EXPECT_EQ(dialog.runModal(nullptr, nullptr, t.get()), -1);
    EXPECT_EQ(dialog.createStyle, static_cast<uint32_t>(GetWindowLongW(dialog.hwnd, GWL_STYLE)));
    // A dialog keeps its object pointer in the DWLP_USER slot, unlike a plain framework window,
    // which uses offset 0.
    EXPECT_EQ(reinterpret_cast<TestDialog*>(GetWindowLongPtrW(dialog.hwnd, DWLP_USER)), &dialog);
    EXPECT_NE(GetDlgItem(dialog.hwnd, 300), nullptr);

    // The OK button's click reaches the command map; it destroys the dialog.
    HWND dialogWindow = dialog.hwnd;
    // Sent and not posted, so the handler has destroyed the dialog by the time this returns and
    // the checks need no message pump. The handle was copied first because dialog.hwnd is null
    // afterwards.
    SendMessageW(dialogWindow, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialogWindow, IDOK)));
    EXPECT_EQ(dialog.okCount, 1);
    EXPECT_EQ(dialog.hwnd, nullptr);
    EXPECT_FALSE(IsWindow(dialogWindow));
    EXPECT_EQ(dialog.result, 7);
    EXPECT_EQ(dialog.finalMessages, 1);
}

TEST_F(FrameworkTest, ModelessDialogAsMainWindow) {
    const DialogTemplate t = okDialog(0);
    TestDialog dialog;
    ASSERT_EQ(dialog.createModeless(nullptr, nullptr, t.get()), 0);
    PostMessageW(dialog.hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    // A modeless dialog can own the loop like any window: the posted Cancel destroys it with 6,
    // and the loop ends with that code.
    EXPECT_EQ(dialog.runMessageLoop(nullptr), 6);
    EXPECT_EQ(dialog.hwnd, nullptr);
}

// Subclassing --------------------------------------------------------------------

class EditHook : public CSubclassWindow {
public:
    EditHook() { registerMessageMap(this, hookMap, 2); }

    // Counted, then passed on to the control.
    static LRESULT onChar(void* self, WPARAM wParam, LPARAM lParam) {
        // The handler is not told which message it serves, so it names WM_CHAR itself when it
        // passes the character on to the control's own procedure.
        auto* h = static_cast<EditHook*>(self);
        ++h->chars;
        return h->defaultProc(WM_CHAR, wParam, lParam);
    }
    // Swallowed: the control never sees it.
    static LRESULT onSetText(void* self, WPARAM, LPARAM) {
        // TRUE tells the sender that the text was set, although the control keeps its old one.
        ++static_cast<EditHook*>(self)->setTexts;
        return TRUE;
    }
    void onFinalMessage() override { ++finalMessages; }

    int chars = 0;
    int setTexts = 0;
    int finalMessages = 0;

private:
    static const MESSAGEMAP hookMap[2];
};
const MESSAGEMAP EditHook::hookMap[2] = {
    {MM_MESSAGE, WM_CHAR, &EditHook::onChar},
    {MM_MESSAGE, WM_SETTEXT, &EditHook::onSetText},
};

std::wstring textOf(HWND hwnd) {
    wchar_t text[64];
    GetWindowTextW(hwnd, text, 64);
    return text;
}

TEST_F(FrameworkTest, SubclassingAnEditControl) {
    CWindow parent;
    ASSERT_EQ(parent.createFrameworkWindow(0, nullptr, L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                           nullptr),
              0);
    HWND edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 150, 20,
                                parent.hwnd, reinterpret_cast<HMENU>(1), nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    // Read before attaching, as the reference for what attach must save and detach must put back.
    const WNDPROC original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_WNDPROC));

    EditHook hook;
    // Detaching an object that was never attached is allowed and answers 0; a real detach answers
    // 1.
    EXPECT_EQ(hook.detach(), 0);
    ASSERT_EQ(hook.attach(edit), edit);
    EXPECT_EQ(hook.savedProc, original);
    EXPECT_NE(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_WNDPROC)), original);
    // The return value is the control already bound, not the one asked for.
    EXPECT_EQ(hook.attach(parent.hwnd), edit) << "a second attach changes nothing";
    EXPECT_EQ(hook.hwnd, edit);

    SendMessageW(edit, WM_CHAR, L'a', 1);
    SendMessageW(edit, WM_CHAR, L'b', 1);
    EXPECT_EQ(hook.chars, 2);
    EXPECT_EQ(textOf(edit), L"ab");
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"zzz"));
    EXPECT_EQ(hook.setTexts, 1);
    // The swallowed WM_SETTEXT left the typed text in place; after detach the same message does
    // change it.
    EXPECT_EQ(textOf(edit), L"ab");
    // Messages without a handler reach the control.
    EXPECT_EQ(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0), 2);

    EXPECT_EQ(hook.detach(), 1);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_WNDPROC)), original);
    EXPECT_EQ(hook.hwnd, nullptr);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"zzz"));
    EXPECT_EQ(textOf(edit), L"zzz");
    EXPECT_EQ(hook.setTexts, 1);

    // Attached when the control goes: unbound, and told so once.
    ASSERT_EQ(hook.attach(edit), edit);
    // Destroying the control from outside has to unbind the hook, or it would keep a dead handle.
    // The count of 1 below also shows that the earlier detach made no final callback.
    DestroyWindow(edit);
    EXPECT_EQ(hook.hwnd, nullptr);
    EXPECT_EQ(hook.savedProc, nullptr);
    EXPECT_EQ(hook.finalMessages, 1);
}

TEST_F(FrameworkTest, DestroyingASubclassObjectDestroysItsControl) {
    HWND edit = CreateWindowExW(0, L"Edit", L"", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    {
        EditHook hook;
        // Leaving the scope with the hook still attached makes its destructor destroy the control,
        // so attaching also hands over the control's lifetime.
        ASSERT_EQ(hook.attach(edit), edit);
    }
    EXPECT_FALSE(IsWindow(edit));
}

TEST_F(FrameworkTest, StartAndShutDown) {
    ASSERT_NE(appInstance, nullptr);
    EXPECT_EQ(appInstance, GetModuleHandleW(nullptr));
    ASSERT_NE(defaultFonts, nullptr);
    LOGFONTW font{};
    // GetObjectW returns 0 for an invalid handle, so this shows that the font is a live GDI object
    // and not just a non-null value.
    EXPECT_NE(GetObjectW(defaultFonts, sizeof font, &font), 0);
    shutdownWindowFramework();
    EXPECT_EQ(appInstance, nullptr);
    EXPECT_EQ(defaultFonts, nullptr);
    // Starting again after a shutdown must work and rebuild the fonts. Success is 1 here, whereas
    // the window creation calls return 0 for it.
    EXPECT_EQ(initWindowFramework(nullptr), 1);
    EXPECT_NE(defaultFonts, nullptr);
}

}  // namespace
}  // namespace nk
