// The debugger's data views in this process under Wine, with real windows
// and fake machine interfaces: the log view fed from other threads (also
// while the UI thread waits for them), the memory view's editing, partial
// last rows, tall windows and the whole 32-bit space, the register view's
// edits and change colours, and the module browser's modal loop.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "dataviews_win32.h"
#include "debugstate.h"
#include "hostservices.h"
#include "language_testing.h"
#include "log.h"
#include "machinethread.h"
#include "savefiles.h"
#include "messages.h"
#include "resource_ids.h"
#include "resources.h"
#include "testsupport/testing.h"
#include "testsupport_win32.h"
#include "wholefile.h"

namespace nk {
namespace {

class DataViews : public ::testing::Test {
protected:
    void SetUp() override {
        test::startFramework();
        ASSERT_EQ(0, buildHostServices());
        const std::u16string language =
            test::u16(std::string(NUVOK_PROGRAM_DIR_FOR_TEST) + "/lang/en-us/resource.dll");
        ASSERT_EQ(0, english_.load(language.c_str()));
        english_.record.menus[IDR_MENU_LOG - IDR_MENU_PLAYER] = resourceData(english_.resources(), 4, IDR_MENU_LOG, nullptr);
        resetDebuggerState();
        ASSERT_EQ(S_OK, frame_.createFrameworkWindow(0, nullptr, L"data views", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                                     0, 0, 700, 500, nullptr, nullptr));
        ShowWindow(frame_.hwnd, SW_SHOW);
        test::pumpPending();
    }

    void TearDown() override {
        frame_.destroy(0);
        test::pumpPending();
        english_.unload();
        hostResetForTests();
    }

    static std::vector<std::wstring> rows(HWND view) {
        std::vector<std::wstring> out;
        const LRESULT count = SendMessageW(view, kViewRowText, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t text[kViewRowUnits] = {};
            SendMessageW(view, kViewRowText, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            out.push_back(text);
        }
        return out;
    }

    test::EnglishLanguage english_;
    CWindow frame_;
};

// A log line's text without its time stamp.
std::wstring message(const std::wstring& row) {
    const size_t at = row.find(L"  ");
    return at == std::wstring::npos ? row : row.substr(at + 2);
}

TEST_F(DataViews, LogLinesOfOtherThreadsReachTheListThroughTheUiThread) {
    logPrintf(nullptr);
    for (int i = 0; i < 40; ++i) logPrintf(u"before %d", i);
    CLogWnd view;
    ASSERT_EQ(S_OK, view.createView(frame_.hwnd, IDC_DEBUG_LOGVIEW));
    MoveWindow(view.hwnd, 0, 0, 600, 300, TRUE);
    ShowWindow(view.hwnd, SW_SHOW);
    // The 40 lines logged before the view existed, in order.
    std::vector<std::wstring> shown = rows(view.hwnd);
    ASSERT_EQ(40u, shown.size());
    EXPECT_EQ(L"before 0", message(shown.front()));
    EXPECT_EQ(L"before 39", message(shown.back()));

    // 300 lines of another thread while this one waits for it without
    // taking a message: the writer never waits for the UI thread, and the
    // list is not touched until the UI thread takes the lines.
    std::thread writer([] {
        for (int i = 0; i < 300; ++i) logPrintf(u"\x0002thread %d", i);
    });
    writer.join();
    EXPECT_EQ(40u, rows(view.hwnd).size());
    ASSERT_TRUE(test::pumpUntil([&] { return !rows(view.hwnd).empty() && message(rows(view.hwnd).back()) == L"thread 299"; }));
    shown = rows(view.hwnd);
    ASSERT_EQ(256u, shown.size());
    EXPECT_EQ(L"thread 44", message(shown.front()));
    // The level's icon.
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = 255;
    SendMessageW(view.list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(2, item.iImage);

    // The clear of the context menu empties the list.
    SendMessageW(view.hwnd, WM_COMMAND, IDM_CLEARLOG, 0);
    ASSERT_TRUE(test::pumpUntil([&] { return rows(view.hwnd).empty(); }));
    EXPECT_EQ(0, logLineCount());

    // Gone with its window: no sink is left behind.
    view.destroy(0);
    logPrintf(u"after the view");
    test::pumpPending();
    EXPECT_EQ(0u, logViewQueue().waiting());
}

// A memory interface of three spaces: 0-0x1004 (a partial last row), a page
// of I/O, and the whole 32-bit range.
struct FakeMemory {
    NKMOD_MEMORYCTRL ctrl{};
    std::map<uint32_t, uint8_t> written;
    std::vector<uint32_t> writes;
    NKMOD_MEMSPACE spaces[3] = {
        {u"memory", 0, 0, 0x1004, 0},
        {u"I/O", 0, 0x10000, 0x100FF, 0},
        {u"all", 0, 0, 0xFFFFFFFFu, 0},
    };
    uint32_t spaceCount = 2;
    static FakeMemory* active;

    FakeMemory() {
        active = this;
        ctrl.getMemorySpaces = [](NKMOD_MEMORYCTRL* m, const NKMOD_MEMSPACE** out) {
            *out = self(m)->spaces;
            return self(m)->spaceCount;
        };
        ctrl.readMemory = [](NKMOD_MEMORYCTRL* m, uint32_t address) -> uint32_t {
            const auto found = self(m)->written.find(address);
            return found != self(m)->written.end() ? found->second : pattern(address);
        };
        ctrl.writeMemory = [](NKMOD_MEMORYCTRL* m, uint32_t address, uint32_t value) -> int32_t {
            self(m)->writes.push_back(address);
            self(m)->written[address] = static_cast<uint8_t>(value);
            return 0;
        };
    }
    static FakeMemory* self(NKMOD_MEMORYCTRL*) { return active; }
    static uint8_t pattern(uint32_t address) { return static_cast<uint8_t>((address * 13 + (address >> 12)) & 0xFF); }
};
FakeMemory* FakeMemory::active = nullptr;

class MemoryView : public DataViews {
protected:
    void SetUp() override {
        DataViews::SetUp();
        ASSERT_EQ(S_OK, view_.createView(frame_.hwnd, IDC_DEBUG_MEMVIEW));
        MoveWindow(view_.hwnd, 0, 0, 660, 300, TRUE);
        ShowWindow(view_.hwnd, SW_SHOW);
        ASSERT_EQ(S_OK, view_.addSpaces(u"Fake", &memory_.ctrl, nullptr));
        test::pumpPending();
    }
    LRESULT query(WPARAM what, LPARAM offset = 0) { return SendMessageW(view_.hwnd, kMemoryViewQuery, what, offset); }
    void jump(const wchar_t* text) {
        SetWindowTextW(view_.addressField.hwnd, text);
        SendMessageW(view_.hwnd, WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(view_.addressField.hwnd));
    }
    void type(const wchar_t* text) {
        for (; *text; ++text) SendMessageW(view_.dump.hwnd, WM_CHAR, *text, 1);
    }
    std::wstring field() {
        wchar_t text[64] = {};
        GetWindowTextW(view_.addressField.hwnd, text, 64);
        return text;
    }

    FakeMemory memory_;
    CMemoryWnd view_;
};

TEST_F(MemoryView, TwoDigitsWriteAByteAndMoveOn) {
    EXPECT_EQ(0, query(kMemQuerySpace));
    EXPECT_EQ(L"0x0000", field());
    EXPECT_TRUE(IsWindowVisible(view_.spaceList)) << "two spaces: the list shows";
    jump(L"0x20");
    EXPECT_EQ(0x20, query(kMemQueryCaret));
    EXPECT_EQ(L"0x0020", field());
    EXPECT_EQ(GetFocus(), view_.dump.hwnd);
    type(L"4");
    EXPECT_EQ(1, query(kMemQueryEditing));
    EXPECT_TRUE(memory_.writes.empty());
    type(L"1");
    ASSERT_EQ(1u, memory_.writes.size());
    EXPECT_EQ(0x20u, memory_.writes[0]);
    EXPECT_EQ(0x41, memory_.written[0x20]);
    EXPECT_EQ(0x41, query(kMemQueryByte, 0x20));
    EXPECT_EQ(0x21, query(kMemQueryCaret));
    // Escape after one digit: nothing written, the old byte shown.
    type(L"7");
    SendMessageW(view_.dump.hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(0, query(kMemQueryEditing));
    EXPECT_EQ(FakeMemory::pattern(0x21), query(kMemQueryByte, 0x21));
    EXPECT_EQ(1u, memory_.writes.size());
    // A text that is no number changes nothing.
    jump(L"zz");
    EXPECT_EQ(0x21, query(kMemQueryCaret));
    EXPECT_EQ(L"0x0021", field()) << "the field shows the caret's address as it was";
}

// The address field reads an address as the dump and the disassembly write
// it: hexadecimal, bare or with "$", "0x" or a trailing "h", blanks around;
// anything else leaves the caret where it was.
TEST_F(MemoryView, TheAddressFieldReadsAddressesAsTheDumpWritesThem) {
    const struct {
        const wchar_t* text;
        LRESULT caret; // -1: refused
    } cases[] = {
        {L"1000", 0x1000}, {L"E00", 0xE00},  {L"$FF0", 0xFF0}, {L"0x10", 0x10}, {L"20h", 0x20},
        {L"2AH", 0x2A},    {L" e0 ", 0xE0},  {L"0X1f", 0x1F},  {L"12 34", -1},  {L"-1", -1},
        {L"$", -1},        {L"0x", -1},      {L"", -1},        {L"$20h", -1},   {L"1g", -1},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        jump(L"3");
        ASSERT_EQ(3, query(kMemQueryCaret));
        jump(cases[k].text);
        EXPECT_EQ(cases[k].caret < 0 ? 3 : cases[k].caret, query(kMemQueryCaret)) << "case " << k;
    }
}

TEST_F(MemoryView, TheCaretNeverLeavesAPartialLastRow) {
    jump(L"0x1001");
    ASSERT_EQ(0x1001, query(kMemQueryCaret));
    SendMessageW(view_.dump.hwnd, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(0x1004, query(kMemQueryCaret)) << "End stops at the last byte";
    SendMessageW(view_.dump.hwnd, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(0x1004, query(kMemQueryCaret));
    type(L"77");
    ASSERT_EQ(1u, memory_.writes.size());
    EXPECT_EQ(0x1004u, memory_.writes[0]);
    jump(L"0x9999");
    EXPECT_EQ(0x1004, query(kMemQueryCaret)) << "a jump past the end goes to the last byte";
    jump(L"0xFF9");
    SendMessageW(view_.dump.hwnd, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(0x1004, query(kMemQueryCaret));
}

TEST_F(MemoryView, TallWindowsShowEveryRowRight) {
    // More rows on screen than 4 KB of cache holds.
    MoveWindow(view_.hwnd, 0, 0, 660, 9000, TRUE);
    test::pumpPending();
    const uint32_t first = static_cast<uint32_t>(query(kMemQueryFirstRow));
    const uint32_t page = view_.dump.pageRows();
    ASSERT_GT(page, 256u);
    for (uint32_t row = first; row < first + page && row < 0x101; ++row) {
        for (uint32_t i = 0; i < 16 && row * 16 + i <= 0x1004; ++i) {
            ASSERT_EQ(FakeMemory::pattern(row * 16 + i), query(kMemQueryByte, row * 16 + i)) << row;
        }
    }
}

TEST_F(MemoryView, SpacesKeepTheirCaretsAndTheWholeRangeWorks) {
    view_.clear();
    memory_.spaceCount = 3;
    ASSERT_EQ(S_OK, view_.addSpaces(u"Fake", &memory_.ctrl, nullptr));
    jump(L"0x30");
    SendMessageW(view_.spaceList, CB_SETCURSEL, 2, 0);
    SendMessageW(view_.hwnd, WM_COMMAND, MAKEWPARAM(IDC_DEBUG_MEMSPACE, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(view_.spaceList));
    EXPECT_EQ(2, query(kMemQuerySpace));
    EXPECT_EQ(0x10000000, query(kMemQuerySizeRows));
    EXPECT_EQ(L"0x00000000", field());
    jump(L"0xFFFFFFFF");
    EXPECT_EQ(static_cast<LRESULT>(0xFFFFFFFFu), query(kMemQueryCaret));
    EXPECT_EQ(FakeMemory::pattern(0xFFFFFFFFu), query(kMemQueryByte, static_cast<LPARAM>(0xFFFFFFFFu)));
    type(L"12");
    EXPECT_EQ(0x12, memory_.written[0xFFFFFFFFu]);
    EXPECT_EQ(static_cast<LRESULT>(0xFFFFFFFFu), query(kMemQueryCaret)) << "the caret stays on the last byte";
    // Back to the first space: its caret as it was.
    SendMessageW(view_.spaceList, CB_SETCURSEL, 0, 0);
    SendMessageW(view_.hwnd, WM_COMMAND, MAKEWPARAM(IDC_DEBUG_MEMSPACE, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(view_.spaceList));
    EXPECT_EQ(0x30, query(kMemQueryCaret));
    EXPECT_EQ(L"0x0030", field());
}

// Registers: PC (16 bits), a flag (1 bit), a heading with A (8 bits) under
// it, and a 20-bit one whose writes change memory too.
struct FakeRegisters {
    NKMOD_REGISTERCTRL ctrl{};
    NKMOD_REGINFO rows[5] = {
        {u"PC", -1, 0, 16}, {u"Z", -1, 0, 1}, {u"main", -1, 0, 0}, {u"A", 2, 0, 8}, {u"XA", -1, 0, 20},
    };
    uint32_t values[5] = {0x1234, 1, 0, 0x0A, 0x12345};
    std::vector<std::pair<uint32_t, uint32_t>> sets;
    static FakeRegisters* active;

    FakeRegisters() {
        active = this;
        ctrl.getRegisterList = [](NKMOD_REGISTERCTRL* r, const NKMOD_REGINFO** out) -> uint32_t {
            *out = self(r)->rows;
            return 5;
        };
        ctrl.getRegister = [](NKMOD_REGISTERCTRL* r, uint32_t row, uint32_t* value) -> int32_t {
            *value = self(r)->values[row];
            return 0;
        };
        ctrl.setRegister = [](NKMOD_REGISTERCTRL* r, uint32_t row, uint32_t value) -> int32_t {
            self(r)->sets.emplace_back(row, value);
            self(r)->values[row] = value;
            return row == 4 ? 2 : 0;
        };
    }
    static FakeRegisters* self(NKMOD_REGISTERCTRL*) { return active; }
};
FakeRegisters* FakeRegisters::active = nullptr;

TEST_F(DataViews, RegistersShowEditAndColourTheirChanges) {
    FakeRegisters registers;
    CRegisterWnd view;
    ASSERT_EQ(S_OK, view.createView(frame_.hwnd, kRegisterViewId));
    MoveWindow(view.hwnd, 0, 0, 300, 300, TRUE);
    ASSERT_EQ(S_OK, view.addGroup(u"CPU", &registers.ctrl, nullptr));
    // The group is open, the heading not yet.
    EXPECT_EQ((std::vector<std::wstring>{L"CPU\t", L"\tPC\t0x1234", L"\tZ\t1", L"\tmain\t", L"\tXA\t0x12345"}),
              rows(view.hwnd));
    auto item = [&](int row) { return view.getRows()[row].item; };
    view.expandItem(item(3), TreeListModel::kExpand);
    view.update();
    EXPECT_EQ((std::vector<std::wstring>{L"CPU\t", L"\tPC\t0x1234", L"\tZ\t1", L"\tmain\t", L"\t\tA\t0x0a",
                                         L"\tXA\t0x12345"}),
              rows(view.hwnd));
    auto colour = [&](int row) { return view.getCell(item(row), 1)->textColor; };

    // 0x1FFFF into a 16-bit register writes 0xFFFF; the other views are told.
    const uint32_t registersBefore = registerGeneration;
    EXPECT_EQ(1, view.onEndEdit(item(1), 1, L"0x1FFFF"));
    ASSERT_EQ(1u, registers.sets.size());
    EXPECT_EQ(std::make_pair(0u, 0xFFFFu), registers.sets[0]);
    EXPECT_EQ(L"\tPC\t0xffff", rows(view.hwnd)[1]);
    EXPECT_EQ(255u, colour(1));
    EXPECT_EQ(registersBefore + 1, registerGeneration);
    // Not a number: nothing written. A heading's cell is no register.
    EXPECT_EQ(1, view.onEndEdit(item(1), 1, L"12x"));
    EXPECT_NE(0, view.onBeginEdit(item(3), 1, nullptr));
    EXPECT_NE(0, view.onBeginEdit(item(1), 0, nullptr));
    EXPECT_EQ(0, view.onBeginEdit(item(1), 1, nullptr));
    EXPECT_EQ(1u, registers.sets.size());
    // A write that changes memory as well makes the memory views read again.
    const uint32_t memoryBefore = memoryGeneration;
    view.onEndEdit(item(5), 1, L"5");
    EXPECT_EQ(memoryBefore + 1, memoryGeneration);

    // After a run that changed only A, only A is red; then black again.
    registers.values[3] = 0x0B;
    SendMessageW(view.hwnd, UM_REFRESH, 2, 0);
    EXPECT_EQ(255u, colour(4));
    EXPECT_EQ(0u, colour(1));
    EXPECT_EQ(0u, colour(2));
    SendMessageW(view.hwnd, UM_REFRESH, 2, 0);
    EXPECT_EQ(0u, colour(4));
    // Refresh 0 reads only when the registers may have changed.
    registers.values[0] = 0x4321;
    SendMessageW(view.hwnd, UM_REFRESH, 0, 0);
    EXPECT_EQ(L"\tPC\t0xffff", rows(view.hwnd)[1]);
    ++registerGeneration;
    SendMessageW(view.hwnd, UM_REFRESH, 0, 0);
    EXPECT_EQ(L"\tPC\t0x4321", rows(view.hwnd)[1]);

    view.deleteAllRows();
    EXPECT_TRUE(rows(view.hwnd).empty());
}

// The browser's modal loop ends with its window; a quit that comes while it
// runs ends it too and is handed on to the program's own loop.
struct BrowserVisit {
    std::vector<std::wstring> rows;
    bool quit = false;
};
BrowserVisit* visit = nullptr;

void CALLBACK lookAtBrowser(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND browser = FindWindowW(nullptr, L"Modules");
    if (!browser || !visit) return;
    KillTimer(nullptr, timer);
    const LRESULT count = SendMessageW(browser, kViewRowText, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[kViewRowUnits] = {};
        SendMessageW(browser, kViewRowText, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        visit->rows.push_back(text);
    }
    if (visit->quit) {
        PostQuitMessage(7);
    } else {
        PostMessageW(browser, WM_CLOSE, 0, 0);
    }
}

TEST_F(DataViews, ModuleBrowserListsTheKindsModally) {
    BrowserVisit seen;
    visit = &seen;
    SetTimer(nullptr, 0, 50, lookAtBrowser);
    CModuleWnd browser;
    EXPECT_EQ(S_OK, browser.run(frame_.hwnd));
    EXPECT_TRUE(IsWindowEnabled(frame_.hwnd));
    // The built-in kinds, with their ports below them (collapsed).
    bool memory = false;
    for (const std::wstring& row : seen.rows) {
        if (row.rfind(L"memory\tMemory\tversion ", 0) == 0) memory = true;
        EXPECT_NE(L'\t', row[0]) << "ports show only when their kind is opened";
    }
    EXPECT_TRUE(memory) << seen.rows.size() << " rows";

    seen = BrowserVisit{};
    seen.quit = true;
    SetTimer(nullptr, 0, 50, lookAtBrowser);
    CModuleWnd again;
    EXPECT_EQ(S_OK, again.run(frame_.hwnd));
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit was swallowed";
    EXPECT_EQ(7u, msg.wParam);
    EXPECT_TRUE(IsWindowEnabled(frame_.hwnd));
    visit = nullptr;
}

// The save dialog over a machine whose memory space lies above 0x7FFFFFFF,
// driven by timer callbacks while it runs modally; the file dialog's
// answer comes from the test.
struct SaveVisit {
    std::u16string path;
    int asked = 0;
    bool memoryControlsEnabled = false;
    std::wstring startText, endText, afterStep;
    bool saveEnabledAfterBadEnd = true;
    bool saveEnabledAgain = false;
    std::vector<std::wstring> spaces;
};
SaveVisit* saveVisit = nullptr;

bool answerPath(HWND, bool listing, wchar_t* path, void*) {
    ++saveVisit->asked;
    EXPECT_FALSE(listing);
    for (size_t i = 0; i <= saveVisit->path.size(); ++i) path[i] = static_cast<wchar_t>(saveVisit->path[i]);
    return true;
}

std::wstring itemText(HWND dialog, int id) {
    wchar_t text[64] = {};
    GetDlgItemTextW(dialog, id, text, 64);
    return text;
}

void CALLBACK driveSaveDialog(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = FindWindowW(nullptr, L"Save");
    // The modal loop shows the dialog once its queue is first idle; a tick
    // before that (a busy machine) would find every control hidden.
    if (!dialog || !saveVisit || !IsWindowVisible(dialog)) return;
    KillTimer(nullptr, timer);
    SaveVisit& v = *saveVisit;
    v.memoryControlsEnabled = true;
    for (int id : {IDC_SAVE_MEMSTART, IDC_SAVE_MEMSTARTSPIN, IDC_SAVE_MEMEND, IDC_SAVE_MEMENDSPIN, IDC_SAVE_MEMORY}) {
        HWND control = GetDlgItem(dialog, id);
        if (!control || !IsWindowEnabled(control) || !IsWindowVisible(control)) v.memoryControlsEnabled = false;
    }
    v.startText = itemText(dialog, IDC_SAVE_MEMSTART);
    v.endText = itemText(dialog, IDC_SAVE_MEMEND);
    HWND list = GetDlgItem(dialog, IDC_SAVE_SPACE);
    for (LRESULT i = 0, n = SendMessageW(list, CB_GETCOUNT, 0, 0); i < n; ++i) {
        wchar_t text[128] = {};
        SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        v.spaces.push_back(text);
    }
    // One step down from the top of the space with the end's up-down, as
    // its arrow would: the dialog's own unsigned value follows.
    NMUPDOWN step{};
    step.hdr.hwndFrom = GetDlgItem(dialog, IDC_SAVE_MEMENDSPIN);
    step.hdr.idFrom = IDC_SAVE_MEMENDSPIN;
    step.hdr.code = UDN_DELTAPOS;
    step.iDelta = -1;
    SendMessageW(dialog, WM_NOTIFY, IDC_SAVE_MEMENDSPIN, reinterpret_cast<LPARAM>(&step));
    v.afterStep = itemText(dialog, IDC_SAVE_MEMEND);
    // The start below the end, then the end below the start: the button follows.
    SetDlgItemTextW(dialog, IDC_SAVE_MEMSTART, L"FFFFFF00");
    SetDlgItemTextW(dialog, IDC_SAVE_MEMEND, L"7FFFFFFF");
    v.saveEnabledAfterBadEnd = IsWindowEnabled(GetDlgItem(dialog, IDC_SAVE_MEMORY)) != FALSE;
    SetDlgItemTextW(dialog, IDC_SAVE_MEMEND, L"FFFFFFFE");
    v.saveEnabledAgain = IsWindowEnabled(GetDlgItem(dialog, IDC_SAVE_MEMORY)) != FALSE;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_SAVE_MEMORY, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_SAVE_MEMORY)));
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

TEST_F(DataViews, SaveDialogRangesAboveTwoToTheThirtyOne) {
    english_.record.dialogs[0] = resourceData(english_.resources(), 5, IDD_SAVE, nullptr);
    FakeMemory memory;
    memory.spaces[0] = NKMOD_MEMSPACE{u"high", 0x80000000u, 0x80000000u, 0xFFFFFFFFu, 0};
    memory.spaceCount = 1;
    NKMOD_MEMORYCTRL* views[1] = {&memory.ctrl};
    const char16_t* names[1] = {u"Fake"};
    auto machine = std::make_unique<NKMOD_MACHINE>();
    *machine = NKMOD_MACHINE{};
    machine->memoryViews = views;
    machine->memoryViewNames = names;
    machine->memoryViewCount = 1;
    setCurrentMachine(machine.get());

    SaveVisit visit;
    visit.path = test::scratchPath("high.bin");
    saveVisit = &visit;
    CSaveDlg::setPathQuestion(answerPath, nullptr);
    SetTimer(nullptr, 0, 50, driveSaveDialog);
    CSaveDlg dialog;
    EXPECT_EQ(0, dialog.run(frame_.hwnd));
    CSaveDlg::setPathQuestion(nullptr, nullptr);
    setCurrentMachine(nullptr);
    saveVisit = nullptr;

    EXPECT_TRUE(visit.memoryControlsEnabled);
    EXPECT_EQ(L"80000000", visit.startText);
    EXPECT_EQ(L"FFFFFFFF", visit.endText);
    EXPECT_EQ(L"FFFFFFFE", visit.afterStep);
    EXPECT_EQ((std::vector<std::wstring>{L"high"}), visit.spaces) << "one space: its name alone";
    EXPECT_FALSE(visit.saveEnabledAfterBadEnd);
    EXPECT_TRUE(visit.saveEnabledAgain);
    EXPECT_EQ(1, visit.asked);
    // 0xFFFFFF00-0xFFFFFFFE: 255 bytes read at their addresses.
    void* bytes = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(0, readFile(visit.path.c_str(), &bytes, &size));
    ASSERT_EQ(255u, size);
    for (uint32_t i = 0; i < size; ++i) {
        ASSERT_EQ(FakeMemory::pattern(0xFFFFFF00u + i), static_cast<uint8_t*>(bytes)[i]) << i;
    }
    memFree(bytes);
    removeFile(visit.path.c_str());
}

}  // namespace
}  // namespace nk
