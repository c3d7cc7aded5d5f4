// nuvok.exe in debugger mode, driven from outside as a person would drive
// it: the keys F9, F5, F10, F11 and Shift+F5 pressed in its windows, clicks
// and typed text in its views and dialogs, the menu and the rows of its
// views read through a hook inside the program (GetMenuState,
// kViewRowText), the toolbar asked with TB_ISBUTTONENABLED, the code and
// memory views asked about their state with their query messages. The
// program counter is checked against the symbols the project's assembler
// wrote for the counter demo, the source lines against its line table, saved
// files against what the views read from the machine. Screenshots of the
// debugger go to build/logs/screenshots.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dataviewquery.h"
#include "debugger_probe.h"
#include "messages.h"
#include "program_testing.h"
#include "resource_ids.h"
#include "textviewquery.h"

namespace {

namespace fs = std::filesystem;
using nk::test::waitFor;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The assembler's symbol file: "0000000A NAME", one a line.
std::map<std::string, uint32_t> readLabels(const fs::path& path) {
    std::map<std::string, uint32_t> labels;
    std::istringstream in(readText(path));
    std::string value;
    std::string name;
    while (in >> value >> name) labels[name] = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    return labels;
}

// The source line of the statement at the address, from the assembler's
// line table ("00000000 path line", one a line); -1 when none starts there.
int sourceLineOf(const fs::path& lines, uint32_t address) {
    std::istringstream in(readText(lines));
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find(' ');
        const size_t last = line.rfind(' ');
        if (first == std::string::npos || last == first) continue;
        if (std::stoul(line.substr(0, first), nullptr, 16) == address) return std::stoi(line.substr(last + 1));
    }
    return -1;
}

struct MenuItem {
    int depth;
    UINT id;
    UINT state;
    std::wstring text;
};

// One run of nuvok.exe with the probe hooked into its UI thread.
class Debugger {
public:
    explicit Debugger(const fs::path& folder) : folder_(folder) {}

    bool start() {
        return run_.start(folder_, folder_.parent_path()) &&
               probe_.attach(window(), NUVOK_DEBUGGER_PROBE_DLL, "nuvokDebuggerProbeHook", kDebuggerProbeMapping,
                             kDebuggerProbeDone, kDebuggerProbeBytes);
    }
    HWND window() const { return run_.window(); }
    template <typename Accept>
    HWND findWindow(Accept accepted) const {
        return run_.findWindow(accepted);
    }
    // A visible top-level window of the program with this title.
    HWND windowTitled(const std::wstring& title) const {
        return run_.findWindow([&](HWND hwnd) {
            wchar_t text[256] = {0};
            GetWindowTextW(hwnd, text, 256);
            return title == text;
        });
    }
    int close() { return run_.close(); }

    std::vector<MenuItem> menu() {
        std::vector<MenuItem> items;
        probe_.view()[0] = 0;
        if (!probe_.ask(window(), kDebuggerProbeMessage, 0)) {
            ADD_FAILURE() << "the probe inside the program did not answer";
            return items;
        }
        std::wistringstream in{std::wstring(probe_.view())};
        std::wstring line;
        while (std::getline(in, line)) {
            MenuItem item{};
            std::wistringstream fields(line);
            std::wstring depth, id, state;
            std::getline(fields, depth, L'\t');
            std::getline(fields, id, L'\t');
            std::getline(fields, state, L'\t');
            std::getline(fields, item.text);
            item.depth = std::stoi(depth);
            item.id = static_cast<UINT>(std::stoul(id));
            item.state = static_cast<UINT>(std::stoul(state));
            items.push_back(item);
        }
        return items;
    }

    // The probe's answer to a command (debugger_probe.h).
    std::wstring probe(const std::wstring& command) {
        wcsncpy(probe_.view(), command.c_str(), 255);
        probe_.view()[255] = 0;
        if (!probe_.ask(window(), kDebuggerProbeMessage, 1)) {
            ADD_FAILURE() << "the probe inside the program did not answer";
            return {};
        }
        return std::wstring(probe_.view());
    }
    // The rows a debugger view shows, as text.
    std::vector<std::wstring> rows(HWND view) {
        std::vector<std::wstring> lines;
        std::wistringstream in(probe(L"rows " + std::to_wstring(reinterpret_cast<UINT_PTR>(view))));
        std::wstring line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }
    RECT rectOf(const std::wstring& command) {
        RECT rect{};
        std::wistringstream in(probe(command));
        in >> rect.left >> rect.top >> rect.right >> rect.bottom;
        return rect;
    }
    // A left click at a point of a window's client area, the pointer moved
    // there first as a real one would be.
    static void click(HWND window, int x, int y) {
        PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
    // A tab of one of the main window's panes chosen with the mouse.
    void chooseTab(int pane, int index) {
        HWND tabs = GetDlgItem(GetDlgItem(window(), pane), 0x1000);
        const RECT r = rectOf(L"tabrect " + std::to_wstring(reinterpret_cast<UINT_PTR>(tabs)) + L" " +
                              std::to_wstring(index));
        click(tabs, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Text typed on the keyboard into the window with the focus.
    void type(const std::wstring& text) {
        SetForegroundWindow(window());
        sleepMs(50);
        std::vector<INPUT> input;
        for (wchar_t c : text) {
            for (DWORD up : {DWORD(0), DWORD(KEYEVENTF_KEYUP)}) {
                INPUT i{};
                i.type = INPUT_KEYBOARD;
                i.ki.wScan = c;
                i.ki.dwFlags = KEYEVENTF_UNICODE | up;
                input.push_back(i);
            }
        }
        SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
        sleepMs(60);
    }
    // Waits until the program has handled what was posted before (the
    // probe's message comes after it).
    void sync() { menu(); }

    // GetMenuState's answer for a command, or -1 when the menu lacks it.
    int64_t menuState(UINT id) {
        for (const MenuItem& item : menu()) {
            if (item.id == id) return item.state;
        }
        return -1;
    }
    bool menuEnabled(UINT id) {
        const int64_t state = menuState(id);
        EXPECT_GE(state, 0) << "no menu item " << id;
        return state >= 0 && (state & (MF_GRAYED | MF_DISABLED)) == 0;
    }

    HWND toolbar() const { return GetDlgItem(window(), IDC_DEBUG_TOOLBAR); }
    bool buttonEnabled(UINT id) const { return SendMessageW(toolbar(), TB_ISBUTTONENABLED, id, 0) != 0; }
    HWND upperPane() const { return GetDlgItem(window(), IDC_DEBUG_UPPERPANE); }

    // The code view of kind (1 disassembly, 2 source) among the upper pane's
    // pages, visible or not.
    HWND codeView(int kind, bool visibleOnly = false) const {
        for (HWND child = GetWindow(upperPane(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (SendMessageW(child, nk::kTextViewQuery, nk::kQueryKind, 0) != kind) continue;
            if (!visibleOnly || IsWindowVisible(child)) return child;
        }
        return nullptr;
    }
    static LRESULT query(HWND view, WPARAM what, LPARAM line = 0) {
        return SendMessageW(view, nk::kTextViewQuery, what, line);
    }
    // The address of the program counter's line of a view, or -1.
    static int64_t pcAddress(HWND view) {
        const LRESULT line = query(view, nk::kQueryPcLine);
        return line < 0 ? -1 : static_cast<int64_t>(query(view, nk::kQueryLineAddress, line));
    }
    static int rowOf(HWND view, uint32_t address) {
        const LRESULT count = query(view, nk::kQueryLineCount);
        for (LRESULT i = 0; i < count; ++i) {
            if ((query(view, nk::kQueryLineFlags, i) & 1) && query(view, nk::kQueryLineAddress, i) == address) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // A press of the left button on a row's text (the caret goes there).
    void clickRow(HWND view, int row) {
        const LRESULT height = query(view, nk::kQueryLineHeight);
        const LRESULT top = query(view, nk::kQueryTopLine);
        const int y = static_cast<int>((row - top) * height + height / 2);
        PostMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(120, y));
        PostMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(120, y));
    }
    bool rowShown(HWND view, int row) {
        RECT client;
        GetClientRect(view, &client);
        const LRESULT height = query(view, nk::kQueryLineHeight);
        const LRESULT top = query(view, nk::kQueryTopLine);
        return row >= top && (row - top + 1) * height <= client.bottom;
    }
    // The caret onto a row as a user gets it there: Home, Page Down until the
    // row shows, then a click on it.
    bool moveCaret(HWND view, int row) {
        if (!rowShown(view, row)) {
            clickRow(view, static_cast<int>(query(view, nk::kQueryTopLine)));
            key(VK_HOME);
            for (int i = 0; i < 50 && !rowShown(view, row); ++i) key(VK_NEXT);
        }
        clickRow(view, row);
        return waitFor([&] { return query(view, nk::kQueryCaret) == row; }, 5000);
    }

    // A key pressed in the program, with Shift held when asked.
    void key(WORD vk, bool shift = false) {
        SetForegroundWindow(window());
        sleepMs(50);
        std::vector<INPUT> input;
        auto add = [&](WORD k, bool up) {
            INPUT i{};
            i.type = INPUT_KEYBOARD;
            i.ki.wVk = k;
            i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            input.push_back(i);
        };
        if (shift) add(VK_SHIFT, false);
        add(vk, false);
        add(vk, true);
        if (shift) add(VK_SHIFT, true);
        SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
        sleepMs(60);
    }

    // The main window (or another) as the screen shows it, saved as a bitmap.
    void screenshot(const std::string& name, HWND shown = nullptr) const {
        const nk::test::Picture picture = nk::test::captureWindow(shown ? shown : window());
        if (picture.width <= 0 || picture.height <= 0) return;
        std::error_code ignored;
        fs::create_directories(NUVOK_SCREENSHOT_DIR, ignored);
        nk::test::saveBitmap(picture, fs::path(NUVOK_SCREENSHOT_DIR) / (name + ".bmp"));
    }

private:
    fs::path folder_;
    nk::test::ProgramRun run_;
    nk::test::ProbeLink probe_;
};

class DebuggerApp : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder_ = nk::test::layOutProgramFolder(fs::path(NUVOK_TEST_TMP) / name);
        const fs::path demo(NUVOK_DEBUGGER_DEMO_DIR);
        // The counter as it ships (its ROM from the build, and the demo's
        // source, the system's most recent file, through its assembler slot)
        // with a "ticklog" that writes log lines from the machine thread.
        std::string counter = readText(fs::path(NUVOK_PROGRAM_DIR_FOR_TEST) / L"config" / L"counter.ini");
        const size_t assign = counter.find("[assign]");
        ASSERT_NE(std::string::npos, assign);
        counter.insert(assign, "tick = ticklog(0)\n\n");
        writeText(folder_ / L"config" / L"counter.ini", counter);
        fs::copy_file(NUVOK_TICKLOG_MODULE, folder_ / L"module" / L"x64" / L"ticklog.nkmod");
        fs::create_directories(folder_ / L"setup");
        writeText(folder_ / L"setup" / L"counter.setup",
                  "[assign]\r\n\r\n[recent]\r\npath0  = 0x00000000,\"resource/demo/counter.asm\"\r\n");
        writeText(folder_ / L"nuvok.ini", "[config]\r\nresource = en-us\r\ndebugger = 1\r\nsystem = counter\r\n");
        labels_ = readLabels(demo / L"counter.symbols");
        listing_ = demo / L"counter.lines";
    }

    // Names are upper case in the assembler's tables.
    uint32_t label(std::string name) {
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(1u, labels_.count(name)) << name;
        return labels_[name];
    }

    fs::path folder_;
    std::map<std::string, uint32_t> labels_;
    fs::path listing_;
};

TEST_F(DebuggerApp, BreakpointRunStepsAndTheSourceLine) {
    Debugger debugger(folder_);
    ASSERT_TRUE(debugger.start());
    // Stopped at the reset address, in the disassembly.
    HWND disasm = nullptr;
    ASSERT_TRUE(waitFor([&] { return (disasm = debugger.codeView(1, true)) != nullptr; }, 10000));
    ASSERT_TRUE(waitFor([&] { return Debugger::pcAddress(disasm) == 0; }, 10000));
    EXPECT_TRUE(debugger.menuEnabled(IDM_RUN));
    EXPECT_TRUE(debugger.menuEnabled(IDM_STEPIN));
    EXPECT_TRUE(debugger.menuEnabled(IDM_STEPOVER));
    EXPECT_TRUE(debugger.menuEnabled(IDM_BREAKPOINT));
    EXPECT_FALSE(debugger.menuEnabled(IDM_BREAK));
    EXPECT_TRUE(debugger.buttonEnabled(IDM_RUN));
    EXPECT_TRUE(debugger.buttonEnabled(IDM_STEPOVER));
    EXPECT_FALSE(debugger.buttonEnabled(IDM_BREAK));

    // F9 on the first call of the loop.
    const uint32_t step = label("step");
    const int row = Debugger::rowOf(disasm, step);
    ASSERT_GE(row, 0);
    ASSERT_TRUE(debugger.moveCaret(disasm, row));
    debugger.key(VK_F9);
    ASSERT_TRUE(waitFor([&] { return (Debugger::query(disasm, nk::kQueryLineFlags, row) & 7) == 3; }, 5000))
        << "no breakpoint mark on the row of " << step;

    // F5 runs into it: stopped there, the program counter marked.
    debugger.key(VK_F5);
    ASSERT_TRUE(waitFor([&] { return Debugger::pcAddress(disasm) == step && debugger.buttonEnabled(IDM_RUN); }, 10000));
    EXPECT_TRUE(IsWindowVisible(disasm));
    EXPECT_EQ(Debugger::query(disasm, nk::kQueryPcLine), Debugger::query(disasm, nk::kQueryCaret));
    EXPECT_FALSE(debugger.menuEnabled(IDM_BREAK));
    debugger.screenshot("debugger-stopped-at-breakpoint");

    // F10 steps over the call to the next instruction; F11 steps into the
    // next call.
    debugger.key(VK_F10);
    ASSERT_TRUE(waitFor([&] { return Debugger::pcAddress(disasm) == step + 3; }, 10000))
        << "after F10 the program counter is at " << Debugger::pcAddress(disasm);
    debugger.key(VK_F11);
    const uint32_t wait = label("wait");
    ASSERT_TRUE(waitFor([&] { return Debugger::pcAddress(disasm) == wait; }, 10000))
        << "after F11 the program counter is at " << Debugger::pcAddress(disasm);
    debugger.screenshot("debugger-stepped-into-wait");

    // Running: break, breakpoints and reset stay; run and the steps gray.
    ASSERT_TRUE(debugger.moveCaret(disasm, Debugger::rowOf(disasm, step)));
    debugger.key(VK_F9); // the breakpoint goes: the program runs freely
    ASSERT_TRUE(waitFor([&] { return (Debugger::query(disasm, nk::kQueryLineFlags, row) & 7) == 1; }, 5000));
    debugger.key(VK_F5);
    ASSERT_TRUE(waitFor([&] { return debugger.buttonEnabled(IDM_BREAK); }, 5000));
    EXPECT_FALSE(debugger.buttonEnabled(IDM_RUN));
    EXPECT_FALSE(debugger.buttonEnabled(IDM_STEPIN));
    EXPECT_TRUE(debugger.buttonEnabled(IDM_BREAKPOINT));
    EXPECT_TRUE(debugger.menuEnabled(IDM_BREAK));
    EXPECT_FALSE(debugger.menuEnabled(IDM_RUN));
    EXPECT_FALSE(debugger.menuEnabled(IDM_STEPOVER));
    EXPECT_TRUE(debugger.menuEnabled(IDM_BREAKPOINT));
    EXPECT_TRUE(debugger.menuEnabled(IDM_RESET));
    debugger.screenshot("debugger-running");
    // Shift+F5 breaks.
    debugger.key(VK_F5, true);
    ASSERT_TRUE(waitFor([&] { return debugger.buttonEnabled(IDM_RUN); }, 10000));
    EXPECT_FALSE(debugger.buttonEnabled(IDM_BREAK));
    EXPECT_TRUE(debugger.menuEnabled(IDM_RUN));

    // The program with its source: loaded from the recent list, reset to 0,
    // its source shown with the current line marked.
    PostMessageW(debugger.window(), WM_COMMAND, IDM_RECENT0, 0);
    HWND source = nullptr;
    ASSERT_TRUE(waitFor([&] { return (source = debugger.codeView(2, true)) != nullptr; }, 10000));
    const int startLine = sourceLineOf(listing_, label("start"));
    ASSERT_GT(startLine, 0);
    ASSERT_TRUE(waitFor([&] { return Debugger::query(source, nk::kQueryPcLine) == startLine - 1; }, 10000))
        << "the marked line is " << Debugger::query(source, nk::kQueryPcLine) + 1;
    EXPECT_EQ(startLine - 1, Debugger::query(source, nk::kQueryCaret));
    EXPECT_EQ(0, Debugger::pcAddress(source));
    debugger.screenshot("debugger-source");

    // With the source page shown F10 steps a source line: the next line
    // that produced code.
    debugger.key(VK_F10);
    const int nextLine = sourceLineOf(listing_, 1); // "ld sp, STACK" at 0x0001
    ASSERT_TRUE(waitFor([&] { return Debugger::query(source, nk::kQueryPcLine) == nextLine - 1; }, 10000))
        << "the marked line is " << Debugger::query(source, nk::kQueryPcLine) + 1;
    EXPECT_EQ(1, Debugger::pcAddress(source));

    // F9 on a source line, F5: the stop shows that line in the source.
    const int showLine = sourceLineOf(listing_, label("show"));
    ASSERT_GT(showLine, 0);
    ASSERT_TRUE(debugger.moveCaret(source, showLine - 1));
    debugger.key(VK_F9);
    ASSERT_TRUE(waitFor([&] { return (Debugger::query(source, nk::kQueryLineFlags, showLine - 1) & 7) == 3; }, 5000));
    debugger.key(VK_F5);
    ASSERT_TRUE(waitFor([&] { return Debugger::pcAddress(source) == label("show"); }, 10000));
    EXPECT_TRUE(IsWindowVisible(source));
    EXPECT_EQ(showLine - 1, Debugger::query(source, nk::kQueryPcLine));
    debugger.screenshot("debugger-source-breakpoint");

    EXPECT_EQ(0, debugger.close());
}

// Steps in a code view of a few lines: the line the machine stopped at is
// scrolled whole into view each time, also when it moves past the bottom.
TEST_F(DebuggerApp, TheStoppedLineIsScrolledWholeIntoView) {
    Debugger debugger(folder_);
    ASSERT_TRUE(debugger.start());
    HWND disasm = nullptr;
    ASSERT_TRUE(waitFor([&] { return (disasm = debugger.codeView(1, true)) != nullptr; }, 10000));
    ASSERT_TRUE(waitFor([&] { return Debugger::pcAddress(disasm) == 0; }, 10000));
    // A lower window, until the disassembly shows a few whole lines only.
    const LRESULT height = Debugger::query(disasm, nk::kQueryLineHeight);
    ASSERT_GT(height, 0);
    RECT frame{};
    GetWindowRect(debugger.window(), &frame);
    int lines = 0;
    for (int tall = frame.bottom - frame.top; tall > 100; tall -= 20) {
        SetWindowPos(debugger.window(), nullptr, 0, 0, frame.right - frame.left, tall, SWP_NOMOVE | SWP_NOZORDER);
        debugger.sync();
        RECT client{};
        GetClientRect(disasm, &client);
        lines = static_cast<int>(client.bottom / height);
        if (lines <= 6) break;
    }
    ASSERT_GE(lines, 2);
    ASSERT_LE(lines, 6) << "the view is too tall for the steps to leave it";

    int moved = 0;
    for (int i = 0; i < 16; ++i) {
        const int64_t before = Debugger::pcAddress(disasm);
        debugger.key(VK_F11);
        ASSERT_TRUE(waitFor([&] { return Debugger::pcAddress(disasm) != before && debugger.buttonEnabled(IDM_RUN); },
                            10000))
            << "step " << i;
        const LRESULT pcLine = Debugger::query(disasm, nk::kQueryPcLine);
        EXPECT_TRUE(debugger.rowShown(disasm, static_cast<int>(pcLine)))
            << "step " << i << ": line " << pcLine << " with the view from "
            << Debugger::query(disasm, nk::kQueryTopLine) << ", " << lines << " whole lines";
        if (Debugger::query(disasm, nk::kQueryTopLine) > 0) ++moved;
    }
    debugger.screenshot("debugger-stepped-in-a-low-view");
    EXPECT_GT(moved, 0) << "the steps never left the first lines";
    EXPECT_EQ(0, debugger.close());
}

// Source breakpoints through a reload of the program after its source
// changed (Ctrl+R): the line whose code moved keeps its breakpoint at the
// code's new address, the line that lost its code loses its breakpoint.
TEST_F(DebuggerApp, SourceBreakpointsFollowTheirLinesWhenTheProgramIsLoadedAgain) {
    Debugger debugger(folder_);
    ASSERT_TRUE(debugger.start());
    HWND main = debugger.window();
    HWND disasm = nullptr;
    ASSERT_TRUE(waitFor([&] { return (disasm = debugger.codeView(1, true)) != nullptr; }, 10000));
    HWND breakpoints = GetDlgItem(GetDlgItem(main, IDC_DEBUG_LOWERRIGHTPANE), IDC_DEBUG_BREAKPOINTVIEW);
    ASSERT_NE(nullptr, breakpoints);
    PostMessageW(main, WM_COMMAND, IDM_RECENT0, 0);
    HWND source = nullptr;
    ASSERT_TRUE(waitFor([&] { return (source = debugger.codeView(2, true)) != nullptr; }, 10000));

    // "show: ld a, d" and, after the call, "out (DIGIT0), a".
    const uint32_t show = label("show");
    const int showLine = sourceLineOf(listing_, show);
    const int outLine = sourceLineOf(listing_, show + 4);
    ASSERT_GT(showLine, 1);
    ASSERT_EQ(showLine + 2, outLine);
    for (int line : {showLine, outLine}) {
        ASSERT_TRUE(debugger.moveCaret(source, line - 1));
        debugger.key(VK_F9);
        ASSERT_TRUE(waitFor([&] { return (Debugger::query(source, nk::kQueryLineFlags, line - 1) & 7) == 3; }, 5000))
            << "no breakpoint mark on line " << line;
    }
    const std::wstring showRow = L"counter.asm(" + std::to_wstring(showLine) + L")\ton";
    const std::wstring outRow = L"counter.asm(" + std::to_wstring(outLine) + L")\ton";
    ASSERT_TRUE(waitFor([&] { return debugger.rows(breakpoints) == std::vector<std::wstring>{showRow, outRow}; }, 5000));

    // The comment above "show" becomes an instruction (the lines keep their
    // numbers, the code after it moves up a byte), the "out" a comment.
    const fs::path file = folder_ / L"resource" / L"demo" / L"counter.asm";
    const std::string text = readText(file);
    std::vector<std::string> lines;
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_GT(lines.size(), static_cast<size_t>(outLine));
    ASSERT_EQ(';', lines[showLine - 2].front()) << lines[showLine - 2];
    lines[showLine - 2] = "                nop";
    lines[outLine - 1] = ";" + lines[outLine - 1];
    std::string changed;
    for (size_t i = 0; i < lines.size(); ++i) changed += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    writeText(file, changed);

    PostMessageW(main, WM_COMMAND, IDM_REOPEN, 0);
    ASSERT_TRUE(waitFor([&] { return debugger.rows(breakpoints) == std::vector<std::wstring>{showRow}; }, 10000))
        << "the breakpoint view lists " << debugger.rows(breakpoints).size() << " rows";
    HWND reloaded = nullptr;
    ASSERT_TRUE(waitFor([&] { return (reloaded = debugger.codeView(2, true)) != nullptr && reloaded != source; }, 10000));
    ASSERT_TRUE(waitFor([&] { return (Debugger::query(reloaded, nk::kQueryLineFlags, showLine - 1) & 7) == 3; }, 5000))
        << "line " << showLine << " lost its mark";
    EXPECT_EQ(show + 1, static_cast<uint32_t>(Debugger::query(reloaded, nk::kQueryLineAddress, showLine - 1)));
    EXPECT_EQ(0, Debugger::query(reloaded, nk::kQueryLineFlags, outLine - 1) & 7) << "line " << outLine;
    // The disassembly marks the code's new address, not the old one.
    EXPECT_EQ(3, Debugger::query(disasm, nk::kQueryLineFlags, Debugger::rowOf(disasm, show + 1)) & 7);
    EXPECT_EQ(1, Debugger::query(disasm, nk::kQueryLineFlags, Debugger::rowOf(disasm, show)) & 7);
    debugger.screenshot("debugger-source-breakpoint-reloaded");

    // F5 stops there, on that line.
    debugger.key(VK_F5);
    ASSERT_TRUE(waitFor([&] { return Debugger::pcAddress(reloaded) == show + 1; }, 10000))
        << "the program counter is at " << Debugger::pcAddress(reloaded);
    EXPECT_EQ(showLine - 1, Debugger::query(reloaded, nk::kQueryPcLine));

    EXPECT_EQ(0, debugger.close());
}

// The file name typed into the system's save dialog, then OK.
bool answerSaveDialog(HWND dialog, const fs::path& file) {
    HWND name = nullptr;
    HWND combo = GetDlgItem(dialog, 0x47C); // cmb13: the file name as a combo box
    if (combo) name = FindWindowExW(combo, nullptr, L"Edit", nullptr);
    if (!name) name = combo;
    if (!name) name = GetDlgItem(dialog, 0x480); // edt1: the file name as an edit field
    if (!name) return false;
    std::wstring path = file.wstring();
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    return true;
}

std::vector<std::string> textLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring hex(uint32_t value, int digits) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%0*X", digits, value);
    return text;
}

TEST_F(DebuggerApp, DataViewsOfTheStoppedMachine) {
    Debugger debugger(folder_);
    ASSERT_TRUE(debugger.start());
    HWND main = debugger.window();
    HWND disasm = nullptr;
    ASSERT_TRUE(waitFor([&] { return (disasm = debugger.codeView(1, true)) != nullptr; }, 10000));
    ASSERT_TRUE(waitFor([&] { return Debugger::pcAddress(disasm) == 0; }, 10000));
    HWND lowerLeft = GetDlgItem(main, IDC_DEBUG_LOWERLEFTPANE);
    HWND lowerRight = GetDlgItem(main, IDC_DEBUG_LOWERRIGHTPANE);
    HWND logView = GetDlgItem(lowerLeft, IDC_DEBUG_LOGVIEW);
    HWND memoryView = GetDlgItem(lowerLeft, IDC_DEBUG_MEMVIEW);
    HWND breakpointView = GetDlgItem(lowerRight, IDC_DEBUG_BREAKPOINTVIEW);
    HWND registerView = GetDlgItem(main, nk::kRegisterViewId);
    HWND fileList = GetDlgItem(main, nk::kFileListViewId);
    ASSERT_TRUE(logView && memoryView && breakpointView && registerView && fileList);

    // The log shows what the host logged before the window existed.
    const std::vector<std::wstring> log = debugger.rows(logView);
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::wstring& line) {
        return line.find(L"Building") != std::wstring::npos;
    })) << utf8(log.front());

    // The program with its source: the file list names its file.
    PostMessageW(main, WM_COMMAND, IDM_RECENT0, 0);
    ASSERT_TRUE(waitFor([&] { return debugger.rows(fileList).size() == 2; }, 10000));
    EXPECT_EQ((std::vector<std::wstring>{L"Source files", L"\tcounter.asm"}), debugger.rows(fileList));

    // Registers: the PC typed into its cell, then a step from there.
    std::vector<std::wstring> registers = debugger.rows(registerView);
    ASSERT_GE(registers.size(), 3u);
    EXPECT_EQ(L"Z80\t", registers[0]);
    EXPECT_EQ(L"\tPC\t0x0000", registers[1]);
    const uint32_t step = label("step");
    const LRESULT rowHeight = SendMessageW(registerView, nk::kViewRowHeight, 0, 0);
    ASSERT_GT(rowHeight, 0);
    Debugger::click(registerView, 128 + 20, static_cast<int>(rowHeight * 2 + rowHeight / 2));
    debugger.sync();
    debugger.type(L"0x" + hex(step, 4));
    debugger.key(VK_RETURN);
    wchar_t expectedPc[32];
    std::swprintf(expectedPc, 32, L"\tPC\t0x%04x", step);
    auto rowOf = [&](HWND view, size_t index) {
        const std::vector<std::wstring> all = debugger.rows(view);
        return index < all.size() ? all[index] : std::wstring(L"(no row)");
    };
    if (!waitFor([&] { return rowOf(registerView, 1) == expectedPc; }, 10000)) {
        debugger.screenshot("dataviews-register-edit-failed");
        for (const std::wstring& r : debugger.rows(registerView)) std::printf("row: %s\n", utf8(r).c_str());
        FAIL() << utf8(rowOf(registerView, 1));
    }
    // The code view on top (the program's source now) marks the new PC.
    auto pcShown = [&] {
        for (int kind : {2, 1}) {
            if (HWND view = debugger.codeView(kind, true)) return Debugger::pcAddress(view);
        }
        return int64_t(-1);
    };
    ASSERT_TRUE(waitFor([&] { return pcShown() == step; }, 10000)) << "the code view marks " << pcShown();
    debugger.screenshot("dataviews-register-edited");
    // "step" calls "show": F11 goes into it.
    debugger.key(VK_F11);
    const uint32_t shown = label("show");
    ASSERT_TRUE(waitFor([&] { return pcShown() == shown; }, 10000))
        << "after F11 from the edited PC the program counter is at " << pcShown();
    std::swprintf(expectedPc, 32, L"\tPC\t0x%04x", shown);
    EXPECT_TRUE(waitFor([&] { return rowOf(registerView, 1) == expectedPc; }, 5000));

    // Memory: the page chosen by its tab, an address typed, a byte typed
    // into the RAM and one into the ROM, then read again from the machine.
    debugger.chooseTab(IDC_DEBUG_LOWERLEFTPANE, 1);
    ASSERT_TRUE(waitFor([&] { return IsWindowVisible(memoryView) != FALSE; }, 5000));
    auto memQuery = [&](WPARAM what, LPARAM offset = 0) { return SendMessageW(memoryView, nk::kMemoryViewQuery, what, offset); };
    EXPECT_EQ(0, memQuery(nk::kMemQuerySpace));
    HWND addressField = GetDlgItem(memoryView, IDC_DEBUG_MEMADDRESS);
    auto jumpTo = [&](const std::wstring& address) {
        Debugger::click(addressField, 10, 5);
        debugger.sync();
        debugger.type(address);
        debugger.key(VK_RETURN);
    };
    jumpTo(L"0x8010");
    ASSERT_TRUE(waitFor([&] { return memQuery(nk::kMemQueryCaret) == 0x8010; }, 5000));
    debugger.type(L"5a");
    ASSERT_TRUE(waitFor([&] { return memQuery(nk::kMemQueryCaret) == 0x8011; }, 5000));
    EXPECT_EQ(0x5A, memQuery(nk::kMemQueryByte, 0x8010));
    jumpTo(L"0x10");
    ASSERT_TRUE(waitFor([&] { return memQuery(nk::kMemQueryCaret) == 0x10; }, 5000));
    const LRESULT romByte = memQuery(nk::kMemQueryByte, 0x10);
    ASSERT_GE(romByte, 0);
    debugger.type(romByte == 0xA5 ? L"5a" : L"a5");
    ASSERT_TRUE(waitFor([&] { return memQuery(nk::kMemQueryCaret) == 0x11; }, 5000));
    EXPECT_EQ(romByte, memQuery(nk::kMemQueryByte, 0x10)) << "the ROM took a byte";
    jumpTo(L"8000"); // as the dump writes it
    ASSERT_TRUE(waitFor([&] { return memQuery(nk::kMemQueryCaret) == 0x8000; }, 5000));
    // Refresh reads every row again from the machine.
    PostMessageW(main, WM_COMMAND, IDM_REFRESH, 0);
    debugger.sync();
    EXPECT_EQ(0x5A, memQuery(nk::kMemQueryByte, 0x8010));
    debugger.screenshot("dataviews-memory");

    // Breakpoints: F9 in the disassembly lists one; Space in the list turns
    // it off, Delete removes it, and the disassembly's mark follows.
    PostMessageW(main, nk::UM_SHOWADDRESS, 0, 0);
    const uint32_t show = label("show");
    int row = -1;
    ASSERT_TRUE(waitFor([&] { return (row = Debugger::rowOf(disasm, show)) >= 0; }, 5000));
    ASSERT_TRUE(debugger.moveCaret(disasm, row));
    debugger.key(VK_F9);
    ASSERT_TRUE(waitFor([&] { return (Debugger::query(disasm, nk::kQueryLineFlags, row) & 7) == 3; }, 5000));
    const std::wstring listed = L"0x" + hex(show, 4);
    std::wstring lower = listed;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
    ASSERT_TRUE(waitFor([&] { return debugger.rows(breakpointView) == std::vector<std::wstring>{lower + L"\ton"}; }, 5000));
    HWND list = GetDlgItem(breakpointView, IDC_DEBUG_LISTVIEW);
    const RECT item = debugger.rectOf(L"itemrect " + std::to_wstring(reinterpret_cast<UINT_PTR>(list)) + L" 0");
    Debugger::click(list, (item.left + item.right) / 2, (item.top + item.bottom) / 2);
    debugger.sync();
    debugger.key(VK_SPACE);
    ASSERT_TRUE(waitFor([&] { return debugger.rows(breakpointView) == std::vector<std::wstring>{lower + L"\toff"}; }, 5000));
    EXPECT_TRUE(waitFor([&] { return (Debugger::query(disasm, nk::kQueryLineFlags, row) & 7) == 5; }, 5000))
        << "the disassembly still marks the breakpoint as on";
    debugger.screenshot("dataviews-breakpoints");
    debugger.key(VK_DELETE);
    ASSERT_TRUE(waitFor([&] { return debugger.rows(breakpointView).empty(); }, 5000));
    EXPECT_TRUE(waitFor([&] { return (Debugger::query(disasm, nk::kQueryLineFlags, row) & 7) == 1; }, 5000));

    // The log: lines written by the machine thread while the program runs.
    debugger.chooseTab(IDC_DEBUG_LOWERLEFTPANE, 0);
    ASSERT_TRUE(waitFor([&] { return IsWindowVisible(logView) != FALSE; }, 5000));
    debugger.key(VK_F5);
    std::wstring tickLine;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const std::wstring& line : debugger.rows(logView)) {
                if (line.find(L"ticklog") != std::wstring::npos) tickLine = line;
            }
            return !tickLine.empty();
        },
        20000));
    debugger.key(VK_F5, true);
    ASSERT_TRUE(waitFor([&] { return debugger.buttonEnabled(IDM_RUN); }, 10000));
    const DWORD uiThread = GetWindowThreadProcessId(main, nullptr);
    const size_t from = tickLine.find(L"from thread ");
    ASSERT_NE(std::wstring::npos, from);
    EXPECT_NE(uiThread, static_cast<DWORD>(std::stoul(tickLine.substr(from + 12)))) << utf8(tickLine);
    debugger.screenshot("dataviews-log");

    // The module browser lists the kinds of every source, the CPU cores too.
    PostMessageW(main, WM_COMMAND, IDM_MODULES, 0);
    HWND browser = nullptr;
    ASSERT_TRUE(waitFor([&] { return (browser = debugger.windowTitled(L"Modules")) != nullptr; }, 10000));
    const std::vector<std::wstring> kinds = debugger.rows(browser);
    auto listedKind = [&](const std::wstring& start) {
        for (const std::wstring& line : kinds) {
            if (line.rfind(start, 0) == 0) return true;
        }
        return false;
    };
    EXPECT_TRUE(listedKind(L"z80\tCPU\tversion ")) << kinds.size() << " rows";
    EXPECT_TRUE(listedKind(L"6502\tCPU\tversion "));
    EXPECT_TRUE(listedKind(L"ticklog\tPlain\tversion 1.0"));
    EXPECT_TRUE(listedKind(L"memory\tMemory\tversion "));
    EXPECT_FALSE(IsWindowEnabled(main)) << "the main window takes input beside the browser";
    sleepMs(300); // painted (the picture only)
    debugger.screenshot("dataviews-modules", browser);
    PostMessageW(browser, WM_CLOSE, 0, 0);
    ASSERT_TRUE(waitFor([&] { return !IsWindow(browser) && IsWindowEnabled(main); }, 10000));

    // The save dialog: a listing of 0x0000-0x001F and the RAM, compared with
    // the disassembly and the memory view, both read again after the run.
    PostMessageW(main, WM_COMMAND, IDM_REFRESH, 0);
    PostMessageW(main, nk::UM_SHOWADDRESS, 0, 0);
    ASSERT_TRUE(waitFor([&] { return Debugger::rowOf(disasm, 0) >= 0; }, 5000));
    PostMessageW(main, WM_COMMAND, IDM_SAVE, 0);
    HWND save = nullptr;
    ASSERT_TRUE(waitFor([&] { return (save = debugger.windowTitled(L"Save")) != nullptr; }, 10000));
    sleepMs(300); // painted (the picture only)
    debugger.screenshot("dataviews-save-dialog", save);
    SendMessageW(GetDlgItem(save, IDC_SAVE_LISTSTART), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"0000"));
    SendMessageW(GetDlgItem(save, IDC_SAVE_LISTEND), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"001F"));
    ASSERT_TRUE(waitFor([&] { return IsWindowEnabled(GetDlgItem(save, IDC_SAVE_LISTING)) != FALSE; }, 5000));
    const fs::path listingFile = folder_.parent_path() / L"listing.txt";
    PostMessageW(GetDlgItem(save, IDC_SAVE_LISTING), BM_CLICK, 0, 0);
    HWND ask = nullptr;
    ASSERT_TRUE(waitFor([&] { return (ask = debugger.windowTitled(L"Save (Disassembly)")) != nullptr; }, 10000));
    ASSERT_TRUE(answerSaveDialog(ask, listingFile));
    ASSERT_TRUE(waitFor([&] { return fs::exists(listingFile) && !IsWindow(ask); }, 10000));
    // Every row of the disassembly from 0 up to 0x1F, source rows included.
    std::vector<std::string> expected;
    const std::vector<std::wstring> listedRows = debugger.rows(disasm);
    for (size_t i = 0; i < listedRows.size(); ++i) {
        const int64_t address = Debugger::query(disasm, nk::kQueryLineAddress, static_cast<LPARAM>(i));
        const LRESULT flags = Debugger::query(disasm, nk::kQueryLineFlags, static_cast<LPARAM>(i));
        const int64_t tag = (flags & 1) ? address : Debugger::query(disasm, nk::kQueryLineAddress, static_cast<LPARAM>(i + 1));
        if (tag >= 0 && tag <= 0x1F) expected.push_back(utf8(listedRows[i]));
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected, textLines(readText(listingFile)));

    SendMessageW(GetDlgItem(save, IDC_SAVE_MEMSTART), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"8000"));
    SendMessageW(GetDlgItem(save, IDC_SAVE_MEMEND), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"80FF"));
    ASSERT_TRUE(waitFor([&] { return IsWindowEnabled(GetDlgItem(save, IDC_SAVE_MEMORY)) != FALSE; }, 5000));
    const fs::path memoryFile = folder_.parent_path() / L"memory.bin";
    PostMessageW(GetDlgItem(save, IDC_SAVE_MEMORY), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitFor([&] { return (ask = debugger.windowTitled(L"Save (Memory)")) != nullptr; }, 10000));
    ASSERT_TRUE(answerSaveDialog(ask, memoryFile));
    ASSERT_TRUE(waitFor([&] { return fs::exists(memoryFile) && !IsWindow(ask); }, 10000));
    const std::string bytes = readText(memoryFile);
    ASSERT_EQ(256u, bytes.size());
    EXPECT_EQ(0x5A, static_cast<uint8_t>(bytes[0x10]));
    int compared = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        const LRESULT held = memQuery(nk::kMemQueryByte, 0x8000 + i);
        if (held < 0) continue;
        EXPECT_EQ(held, static_cast<uint8_t>(bytes[i])) << "at " << i;
        ++compared;
    }
    EXPECT_GE(compared, 32);
    PostMessageW(save, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(waitFor([&] { return !IsWindow(save); }, 5000));

    EXPECT_EQ(0, debugger.close());
}

// A C program compiled by sdcc for the Z80 (the debug-information tests'
// z80walk.c), loaded with its CDB file by the "mediaload" kind into a Z80
// machine of the test's own: 32 KB of ROM that the program's file slot
// fills, 32 KB of RAM for its data and stack.
class DebuggerCProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder_ = nk::test::layOutProgramFolder(fs::path(NUVOK_TEST_TMP) / name);
        fs::copy_file(fs::path(NUVOK_PROGRAM_DIR_FOR_TEST) / L"module" / L"x64" / L"mediaload.nkmod",
                      folder_ / L"module" / L"x64" / L"mediaload.nkmod");
        writeText(folder_ / L"config" / L"cprogram.ini",
                  "[nuvokfileinfo]\n"
                  "name = \"C program\"\n"
                  "version = \"1.0\"\n"
                  "\n[keyconfig]\n"
                  "\n[module]\n"
                  "clk = clockgen(1000000)\n"
                  "cpu = z80(1)\n"
                  "rom = memory(0, 0, 0x8000, 8, ro)\n"
                  "ram = memory(0, 0, 0x8000, 8, rw)\n"
                  "mem = addressdec(16, 0)\n"
                  "ldr = mediaload(1)\n"
                  "files = menu(Program)\n"
                  "load = filesel(open|history|reset, \"Program\", \"ihx;hex\", ldr.hex+cdb, rom.download, 0, 0x8000)\n"
                  "\n[assign]\n"
                  "files(0) = load\n"
                  "mem.addressbus(0x0000, 0x8000, 0x7FFF) = rom.addressbus\n"
                  "mem.addressbus(0x8000, 0x8000, 0x7FFF) = ram.addressbus\n"
                  "cpu.memory = mem.addressbus\n"
                  "\n[setup]\n"
                  "nuvok = clockgen(clk.clk)\n"
                  "nuvok = cpuctrl(\"Z80\", cpu.cpuctrl)\n"
                  "nuvok = registerctrl(\"Z80\", cpu.registerctrl)\n"
                  "nuvok = memoryctrl(\"Memory\", cpu.memoryctrl)\n"
                  "nuvok = menu(file, files)\n");
        const fs::path programs(NUVOK_CPROGS_DIR);
        const fs::path demo = folder_ / L"resource" / L"cdemo";
        fs::create_directories(demo);
        for (const wchar_t* file : {L"z80walk.ihx", L"z80walk.cdb"}) fs::copy_file(programs / file, demo / file);
        fs::copy_file(NUVOK_CPROG_SOURCE, demo / L"z80walk.c");
        fs::create_directories(folder_ / L"setup");
        writeText(folder_ / L"setup" / L"cprogram.setup",
                  "[assign]\r\n\r\n[recent]\r\npath0  = 0x00000000,\"resource/cdemo/z80walk.ihx\"\r\n");
        writeText(folder_ / L"nuvok.ini", "[config]\r\nresource = en-us\r\ndebugger = 1\r\nsystem = cprogram\r\n");
        source_ = readText(NUVOK_CPROG_SOURCE);
    }

    // The 1-based number of the source line that holds text.
    int lineOf(const std::string& text) const {
        std::istringstream in(source_);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            if (line.find(text) != std::string::npos) return number;
        }
        ADD_FAILURE() << "no line with " << text;
        return -1;
    }

    // main's address as the compiler's map gives it ("     00000236  _main  z80walk").
    uint32_t mainAddress() const {
        std::istringstream in(readText(fs::path(NUVOK_CPROGS_DIR) / L"z80walk.map"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string address, name;
            if (fields >> address >> name && name == "_main") return static_cast<uint32_t>(std::stoul(address, nullptr, 16));
        }
        ADD_FAILURE() << "no _main in the map";
        return 0;
    }

    fs::path folder_;
    std::string source_;
};

// The value a variable row shows ("name\tvalue"), or "" when none shows it.
std::wstring valueOf(const std::vector<std::wstring>& rows, const std::wstring& name) {
    for (const std::wstring& row : rows) {
        if (row.rfind(name + L"\t", 0) == 0) return row.substr(name.size() + 1);
    }
    return L"";
}

TEST_F(DebuggerCProgram, BreakpointOnACLineVariablesAndAStep) {
    Debugger debugger(folder_);
    ASSERT_TRUE(debugger.start());
    HWND disasm = nullptr;
    ASSERT_TRUE(waitFor([&] { return (disasm = debugger.codeView(1, true)) != nullptr; }, 10000));

    // The program from the recent list; the program counter is in the C
    // library's start-up, so its C source is opened at main as the
    // disassembly's "go to source" does.
    PostMessageW(debugger.window(), WM_COMMAND, IDM_RECENT0, 0);
    debugger.sync();
    PostMessageW(debugger.window(), nk::UM_SHOWADDRESS, 1, static_cast<LPARAM>(mainAddress()));
    HWND source = nullptr;
    if (!waitFor([&] { return (source = debugger.codeView(2, true)) != nullptr; }, 10000)) {
        debugger.screenshot("debugger-c-not-loaded");
        FAIL() << "no source view: the program or its debug file did not load";
    }

    // F9 on the loop's first line, F5: stopped there.
    const int loopLine = lineOf("step = step + 1;");
    ASSERT_GT(loopLine, 0);
    ASSERT_TRUE(debugger.moveCaret(source, loopLine - 1));
    debugger.key(VK_F9);
    ASSERT_TRUE(waitFor([&] { return (Debugger::query(source, nk::kQueryLineFlags, loopLine - 1) & 7) == 3; }, 5000))
        << "no breakpoint mark on line " << loopLine;
    debugger.key(VK_F5);
    ASSERT_TRUE(waitFor([&] { return Debugger::query(source, nk::kQueryPcLine) == loopLine - 1; }, 10000))
        << "stopped on line " << Debugger::query(source, nk::kQueryPcLine) + 1;

    // The variables page: main's locals with the values the loop left.
    debugger.chooseTab(IDC_DEBUG_LOWERRIGHTPANE, 1);
    HWND variables = FindWindowExW(GetDlgItem(debugger.window(), IDC_DEBUG_LOWERRIGHTPANE), nullptr, nullptr,
                                   L"VariableWnd");
    ASSERT_NE(variables, nullptr);
    ASSERT_TRUE(waitFor([&] { return IsWindowVisible(variables) != FALSE; }, 5000));
    std::vector<std::wstring> rows;
    ASSERT_TRUE(waitFor([&] { return valueOf(rows = debugger.rows(variables), L"i") == L"0x03"; }, 5000))
        << "variables: " << rows.size();
    EXPECT_EQ(valueOf(rows, L"step"), L"0x0000");
    debugger.screenshot("debugger-c-variables");

    // F10 with the source page shown: the next C line; step went up by one.
    debugger.key(VK_F10);
    ASSERT_TRUE(waitFor([&] { return Debugger::query(source, nk::kQueryPcLine) == loopLine; }, 10000))
        << "after F10 on line " << Debugger::query(source, nk::kQueryPcLine) + 1;
    ASSERT_TRUE(waitFor([&] { return valueOf(rows = debugger.rows(variables), L"step") == L"0x0001"; }, 5000))
        << "step shows " << std::string(valueOf(rows, L"step").begin(), valueOf(rows, L"step").end());
    EXPECT_EQ(valueOf(rows, L"i"), L"0x03");
    debugger.screenshot("debugger-c-stepped");

    EXPECT_EQ(0, debugger.close());
}

// The video demo: two register views and three memory spaces, one of them
// the video chip's RAM, edited at its last byte.
TEST(DebuggerVdpDemo, RegistersAndMemoryOfTwoChips) {
    const fs::path folder = nk::test::layOutProgramFolder(fs::path(NUVOK_TEST_TMP) / L"vdpdemo");
    const fs::path built(NUVOK_PROGRAM_DIR_FOR_TEST);
    fs::copy_file(built / L"config" / L"vdpdemo.ini", folder / L"config" / L"vdpdemo.ini");
    fs::copy_file(built / L"module" / L"x64" / L"picsrc.nkmod", folder / L"module" / L"x64" / L"picsrc.nkmod");
    writeText(folder / L"nuvok.ini", "[config]\r\nresource = en-us\r\ndebugger = 1\r\nsystem = vdpdemo\r\n");
    Debugger debugger(folder);
    ASSERT_TRUE(debugger.start());
    HWND main = debugger.window();
    HWND disasm = nullptr;
    ASSERT_TRUE(waitFor([&] { return (disasm = debugger.codeView(1, true)) != nullptr; }, 10000));
    ASSERT_TRUE(waitFor([&] { return Debugger::pcAddress(disasm) == 0; }, 10000));

    // Both chips' registers, each in a group of its own.
    const std::vector<std::wstring> registers = debugger.rows(GetDlgItem(main, nk::kRegisterViewId));
    EXPECT_EQ(1, std::count(registers.begin(), registers.end(), L"Z80\t"));
    EXPECT_EQ(1, std::count(registers.begin(), registers.end(), L"VDP\t"));

    // The video RAM picked in the space list; its last byte written.
    HWND lowerLeft = GetDlgItem(main, IDC_DEBUG_LOWERLEFTPANE);
    HWND memoryView = GetDlgItem(lowerLeft, IDC_DEBUG_MEMVIEW);
    debugger.chooseTab(IDC_DEBUG_LOWERLEFTPANE, 1);
    ASSERT_TRUE(waitFor([&] { return IsWindowVisible(memoryView) != FALSE; }, 5000));
    HWND spaces = GetDlgItem(memoryView, IDC_DEBUG_MEMSPACE);
    ASSERT_EQ(3, SendMessageW(spaces, CB_GETCOUNT, 0, 0));
    EXPECT_TRUE(IsWindowVisible(spaces));
    SendMessageW(spaces, CB_SETCURSEL, 2, 0);
    SendMessageW(memoryView, WM_COMMAND, MAKEWPARAM(IDC_DEBUG_MEMSPACE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(spaces));
    auto memQuery = [&](WPARAM what, LPARAM offset = 0) { return SendMessageW(memoryView, nk::kMemoryViewQuery, what, offset); };
    ASSERT_EQ(2, memQuery(nk::kMemQuerySpace));
    EXPECT_EQ(0x400, memQuery(nk::kMemQuerySizeRows));
    Debugger::click(GetDlgItem(memoryView, IDC_DEBUG_MEMADDRESS), 10, 5);
    debugger.sync();
    debugger.type(L"0x3FFF");
    debugger.key(VK_RETURN);
    ASSERT_TRUE(waitFor([&] { return memQuery(nk::kMemQueryCaret) == 0x3FFF; }, 5000));
    debugger.type(L"c3");
    ASSERT_TRUE(waitFor([&] { return memQuery(nk::kMemQueryByte, 0x3FFF) == 0xC3 && memQuery(nk::kMemQueryEditing) == 0; }, 5000));
    EXPECT_EQ(0x3FFF, memQuery(nk::kMemQueryCaret)) << "the caret stays on the last byte";
    PostMessageW(main, WM_COMMAND, IDM_REFRESH, 0);
    debugger.sync();
    EXPECT_EQ(0xC3, memQuery(nk::kMemQueryByte, 0x3FFF));
    debugger.screenshot("dataviews-vdpdemo-vram");
    // The first space again, with its own caret.
    SendMessageW(spaces, CB_SETCURSEL, 0, 0);
    SendMessageW(memoryView, WM_COMMAND, MAKEWPARAM(IDC_DEBUG_MEMSPACE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(spaces));
    EXPECT_EQ(0, memQuery(nk::kMemQuerySpace));
    EXPECT_EQ(0, memQuery(nk::kMemQueryCaret));
    EXPECT_EQ(0, debugger.close());
}

// The address of the first statement of a source line, from the
// assembler's line table; -1 when the line made no code.
int64_t addressOfLine(const fs::path& lines, int number) {
    std::istringstream in(readText(lines));
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find(' ');
        const size_t last = line.rfind(' ');
        if (first == std::string::npos || last == first) continue;
        if (std::stoi(line.substr(last + 1)) == number) return std::stoul(line.substr(0, first), nullptr, 16);
    }
    return -1;
}

// The 1-based number of the first line of text that holds what.
int lineHolding(const std::string& text, const std::string& what) {
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.find(what) != std::string::npos) return number;
    }
    return -1;
}

// The Famicom with the demo cartridge from its recent list: a breakpoint in
// the 6502 disassembly, run to it, a step over and a step into a JSR, the
// program counter in the register view.
TEST(DebuggerFamicom, BreakpointAndStepsOverAndIntoAJsr) {
    const fs::path folder = nk::test::layOutProgramFolder(fs::path(NUVOK_TEST_TMP) / L"famicom");
    const fs::path built(NUVOK_PROGRAM_DIR_FOR_TEST);
    fs::copy_file(built / L"config" / L"famicom.ini", folder / L"config" / L"famicom.ini");
    fs::copy_file(built / L"module" / L"x64" / L"platform.nkmod", folder / L"module" / L"x64" / L"platform.nkmod");
    fs::create_directories(folder / L"setup");
    writeText(folder / L"setup" / L"famicom.setup",
              "[assign]\r\n\r\n[recent]\r\npath0  = 0x00000000,\"resource/demo/famicom.nes\"\r\n");
    writeText(folder / L"nuvok.ini", "[config]\r\nresource = en-us\r\ndebugger = 1\r\nsystem = famicom\r\n");
    // The start-up's two calls one after the other: the breakpoint on the
    // first, its routine's address from the symbols.
    const fs::path demo(NUVOK_DEBUGGER_DEMO_DIR);
    const std::string source = readText(folder / L"resource" / L"demo" / L"famicom.asm");
    const int callLine = lineHolding(source, "jsr initBalls");
    ASSERT_GT(callLine, 0);
    const int64_t call = addressOfLine(demo / L"famicom.lines", callLine);
    const int64_t nextCall = addressOfLine(demo / L"famicom.lines", lineHolding(source, "jsr initSound"));
    ASSERT_GE(call, 0x8000);
    ASSERT_EQ(call + 3, nextCall) << "the two calls are not next to each other";
    const std::map<std::string, uint32_t> labels = readLabels(demo / L"famicom.symbols");
    ASSERT_EQ(1u, labels.count("RESET"));
    ASSERT_EQ(1u, labels.count("INITSOUND"));

    Debugger debugger(folder);
    ASSERT_TRUE(debugger.start());
    HWND main = debugger.window();
    HWND disasm = nullptr;
    ASSERT_TRUE(waitFor([&] { return (disasm = debugger.codeView(1, true)) != nullptr; }, 10000));
    PostMessageW(main, WM_COMMAND, IDM_RECENT0, 0);
    if (!waitFor([&] { return Debugger::pcAddress(disasm) == labels.at("RESET") && debugger.buttonEnabled(IDM_RUN); },
                 20000)) {
        debugger.screenshot("debugger-famicom-not-loaded");
        FAIL() << "not stopped at the reset address; the program counter is at " << Debugger::pcAddress(disasm);
    }

    // F9 on the call, F5: stopped there, the program counter marked.
    int row = -1;
    ASSERT_TRUE(waitFor([&] { return (row = Debugger::rowOf(disasm, static_cast<uint32_t>(call))) >= 0; }, 5000))
        << "no disassembly row at " << call;
    ASSERT_TRUE(debugger.moveCaret(disasm, row));
    debugger.key(VK_F9);
    ASSERT_TRUE(waitFor([&] { return (Debugger::query(disasm, nk::kQueryLineFlags, row) & 7) == 3; }, 5000))
        << "no breakpoint mark on the row of " << call;
    debugger.key(VK_F5);
    ASSERT_TRUE(waitFor([&] { return Debugger::pcAddress(disasm) == call && debugger.buttonEnabled(IDM_RUN); }, 30000))
        << "the program counter is at " << Debugger::pcAddress(disasm);
    row = Debugger::rowOf(disasm, static_cast<uint32_t>(call));
    EXPECT_EQ(row, Debugger::query(disasm, nk::kQueryPcLine));

    // The register view's PC row shows the same address.
    HWND registerView = GetDlgItem(main, nk::kRegisterViewId);
    ASSERT_NE(registerView, nullptr);
    auto pcRow = [&]() -> int64_t {
        for (const std::wstring& line : debugger.rows(registerView)) {
            if (line.rfind(L"\tPC\t", 0) == 0) return std::stoll(line.substr(4), nullptr, 16);
        }
        return -1;
    };
    int64_t shown = -1;
    ASSERT_TRUE(waitFor([&] { return (shown = pcRow()) == call; }, 5000)) << "the PC row shows " << shown;
    debugger.screenshot("debugger-famicom-breakpoint");

    // F10 over the call: the next call; F11 into it: its routine.
    debugger.key(VK_F10);
    ASSERT_TRUE(waitFor([&] { return Debugger::pcAddress(disasm) == nextCall && debugger.buttonEnabled(IDM_RUN); }, 10000))
        << "after F10 the program counter is at " << Debugger::pcAddress(disasm);
    debugger.key(VK_F11);
    ASSERT_TRUE(waitFor([&] { return Debugger::pcAddress(disasm) == labels.at("INITSOUND"); }, 10000))
        << "after F11 the program counter is at " << Debugger::pcAddress(disasm);
    ASSERT_TRUE(waitFor([&] { return (shown = pcRow()) == labels.at("INITSOUND"); }, 5000))
        << "the PC row shows " << shown;
    debugger.screenshot("debugger-famicom-stepped-into");

    EXPECT_EQ(0, debugger.close());
}

}  // namespace
