// nuvok.exe in debugger mode, driven from outside as a person would drive
// it: the keys F9, F5, F10, F11 and Shift+F5 pressed in its windows, the
// menu read through a hook inside the program (GetMenuState), the toolbar
// asked with TB_ISBUTTONENABLED, the code views asked about their lines with
// their query message. The program counter is checked against the labels
// z80asm wrote for the counter demo, the source lines against its listing.
// Screenshots of the debugger go to build/logs/screenshots.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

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

// z80asm's label file: "name:\tequ $0009".
std::map<std::string, uint32_t> readLabels(const fs::path& path) {
    std::map<std::string, uint32_t> labels;
    std::istringstream in(readText(path));
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        const size_t dollar = line.find('$');
        if (colon == std::string::npos || dollar == std::string::npos) continue;
        labels[line.substr(0, colon)] = static_cast<uint32_t>(std::stoul(line.substr(dollar + 1), nullptr, 16));
    }
    return labels;
}

// The source line (1-based) of the first listing line that produced bytes
// at the address.
int sourceLineOf(const fs::path& listing, uint32_t address) {
    std::istringstream in(readText(listing));
    std::string line;
    int number = 0;
    bool inFile = false;
    while (std::getline(in, line)) {
        if (line.rfind("# File ", 0) == 0) {
            inFile = true;
            continue;
        }
        if (line.rfind("# End of file", 0) == 0) break;
        if (!inFile) continue;
        ++number;
        if (line.size() > 5 && line[4] == ' ' && std::stoul(line.substr(0, 4), nullptr, 16) == address) return number;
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
    ~Debugger() {
        if (hook_) UnhookWindowsHookEx(hook_);
        if (view_) UnmapViewOfFile(view_);
        if (mapping_) CloseHandle(mapping_);
        if (done_) CloseHandle(done_);
    }

    bool start() { return run_.start(folder_, folder_.parent_path()) && setUpProbe(); }
    HWND window() const { return run_.window(); }
    int close() { return run_.close(); }

    std::vector<MenuItem> menu() {
        std::vector<MenuItem> items;
        ResetEvent(done_);
        view_[0] = 0;
        PostMessageW(window(), RegisterWindowMessageW(kDebuggerProbeMessage), GetCurrentProcessId(), 0);
        if (WaitForSingleObject(done_, 10000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the probe inside the program did not answer";
            return items;
        }
        std::wistringstream in{std::wstring(view_)};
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
        ResetEvent(done_);
        wcsncpy(view_, command.c_str(), 255);
        view_[255] = 0;
        PostMessageW(window(), RegisterWindowMessageW(kDebuggerProbeMessage), GetCurrentProcessId(), 1);
        if (WaitForSingleObject(done_, 10000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the probe inside the program did not answer";
            return {};
        }
        return std::wstring(view_);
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

    // The main window as the screen shows it, saved as a bitmap.
    void screenshot(const std::string& name) const {
        RECT rect;
        GetWindowRect(window(), &rect);
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        if (width <= 0 || height <= 0) return;
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
        GdiFlush();
        const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
        const uint32_t imageBytes = stride * static_cast<uint32_t>(height);
        BITMAPFILEHEADER file{};
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
        file.bfSize = file.bfOffBits + imageBytes;
        std::error_code ignored;
        fs::create_directories(NUVOK_SCREENSHOT_DIR, ignored);
        const fs::path path = fs::path(NUVOK_SCREENSHOT_DIR) / (name + ".bmp");
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&file), sizeof(file));
        out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
        out.write(static_cast<const char*>(bits), imageBytes);
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        std::printf("screenshot: %ls\n", path.wstring().c_str());
    }

private:
    bool setUpProbe() {
        static HMODULE probe = LoadLibraryW(NUVOK_DEBUGGER_PROBE_DLL);
        auto* procedure =
            reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(probe, "nuvokDebuggerProbeHook")));
        if (!procedure) return false;
        const std::wstring id = std::to_wstring(GetCurrentProcessId());
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kDebuggerProbeBytes,
                                      (std::wstring(kDebuggerProbeMapping) + id).c_str());
        done_ = CreateEventW(nullptr, TRUE, FALSE, (std::wstring(kDebuggerProbeDone) + id).c_str());
        if (!mapping_ || !done_) return false;
        view_ = static_cast<wchar_t*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, kDebuggerProbeBytes));
        const DWORD thread = GetWindowThreadProcessId(window(), nullptr);
        hook_ = SetWindowsHookExW(WH_GETMESSAGE, procedure, probe, thread);
        return view_ && hook_;
    }

    fs::path folder_;
    nk::test::ProgramRun run_;
    HHOOK hook_ = nullptr;
    HANDLE mapping_ = nullptr;
    HANDLE done_ = nullptr;
    wchar_t* view_ = nullptr;
};

// Inserts lines before the first line that starts with header (the end of
// the section before it: a line may name only instances made above it).
std::string insertBefore(const std::string& text, const std::string& header, const std::string& lines) {
    const size_t at = text.find(header);
    return at == std::string::npos ? text : text.substr(0, at) + lines + "\n" + text.substr(at);
}

// Inserts lines after the first line that starts with header.
std::string insertAfter(const std::string& text, const std::string& header, const std::string& lines) {
    const size_t at = text.find(header);
    if (at == std::string::npos) return text;
    const size_t end = text.find('\n', at);
    return text.substr(0, end + 1) + lines + text.substr(end + 1);
}

class DebuggerApp : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder_ = nk::test::layOutProgramFolder(fs::path(NUVOK_TEST_TMP) / name);
        const fs::path demo(NUVOK_DEBUGGER_DEMO_DIR);
        // The counter as it ships, and a variant whose program comes through
        // a file slot with the listing's debug information.
        const std::string counter = readText(fs::path(NUVOK_PROGRAM_DIR_FOR_TEST) / L"config" / L"counter.ini");
        std::string variant = insertBefore(counter, "[assign]",
                                           "rdr = listingreader(0)\n"
                                          "files = menu(Program)\n"
                                          "load = filesel(open|history|reset, \"Program\", bin, rdr.parse, "
                                          "rom.download, 0, 0x1000)\n");
        variant = insertAfter(variant, "[assign]", "files(0) = load\n");
        variant = insertAfter(variant, "[setup]", "nuvok = menu(file, files)\n");
        writeText(folder_ / L"config" / L"counterdebug.ini", variant);
        fs::copy_file(NUVOK_LISTING_READER, folder_ / L"module" / L"x64" / L"listingreader.nkmod");
        const fs::path demoFolder = folder_ / L"resource" / L"demo";
        for (const wchar_t* file : {L"counter.bin", L"counter.lst"}) {
            fs::remove(demoFolder / file);
            fs::copy_file(demo / file, demoFolder / file);
        }
        fs::copy_file(NUVOK_COUNTER_SOURCE, demoFolder / L"counter.asm");
        // The program is the variant's most recent file.
        fs::create_directories(folder_ / L"setup");
        writeText(folder_ / L"setup" / L"counterdebug.setup",
                  "[assign]\r\n\r\n[recent]\r\npath0  = 0x00000000,\"resource/demo/counter.bin\"\r\n");
        writeText(folder_ / L"nuvok.ini", "[config]\r\nresource = en-us\r\ndebugger = 1\r\nsystem = counterdebug\r\n");
        labels_ = readLabels(demo / L"counter.lbl");
        listing_ = demo / L"counter.lst";
    }

    uint32_t label(const std::string& name) {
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

}  // namespace
