// The debugger's windows in this process under Wine: the main window with
// the English menus and no machine, a source view that goes with its file
// before the file's data is freed, and the jump dialog from the language
// file's template.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app.h"
#include "builder.h"
#include "dataviewquery.h"
#include "debugstate.h"
#include "debugwnd_win32.h"
#include "fileslots.h"
#include "hostservices.h"
#include "language_testing.h"
#include "loader.h"
#include "machinethread.h"
#include "messages.h"
#include "nkmodwindow.h"
#include "platform.h"
#include "resource_ids.h"
#include "resources.h"
#include "sysdesc.h"
#include "testsupport/testing.h"
#include "testsupport_win32.h"
#include "text.h"

namespace nk {
namespace {

class DebugWindow : public ::testing::Test {
protected:
    void SetUp() override {
        test::startFramework();
        ASSERT_EQ(0, buildHostServices());
        const std::u16string language =
            test::u16(std::string(NUVOK_PROGRAM_DIR_FOR_TEST) + "/lang/en-us/resource.dll");
        ASSERT_EQ(0, english_.load(language.c_str()));
        english_.record.menus[1] = resourceData(english_.resources(), 4, IDR_MENU_DEBUGGER, nullptr);
        english_.record.menus[2] = resourceData(english_.resources(), 4, IDR_MENU_DISASM, nullptr);
        english_.record.menus[3] = resourceData(english_.resources(), 4, IDR_MENU_SOURCE, nullptr);
        english_.record.dialogs[1] = resourceData(english_.resources(), 5, IDD_GOTO_LINE, nullptr);
        english_.record.dialogs[2] = resourceData(english_.resources(), 5, IDD_GOTO_ADDRESS, nullptr);
        debuggerWindowShown = 1;
        resetDebuggerState();
        resetBreakpointStore();
        window_ = new CDebugWnd();
        ASSERT_EQ(S_OK, window_->createFrameworkWindow(0, nullptr, L"nuvok", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                                       0, 0, 800, 600, nullptr, nullptr));
        ShowWindow(window_->hwnd, SW_SHOW);
        test::pumpPending();
    }

    void TearDown() override {
        delete window_;
        test::pumpPending();
        debuggerWindowShown = 0;
        english_.unload();
        hostResetForTests();
    }

    UINT menuState(UINT id) { return GetMenuState(mainMenu, id, MF_BYCOMMAND); }
    bool buttonEnabled(UINT id) {
        return SendMessageW(window_->toolbar, TB_ISBUTTONENABLED, id, 0) != 0;
    }
    std::wstring statusText(int part) {
        wchar_t text[256] = {};
        SendMessageW(window_->statusBar, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(text));
        return text;
    }

    test::EnglishLanguage english_;
    CDebugWnd* window_ = nullptr;
};

TEST_F(DebugWindow, WithoutAMachineOnlySetupAndLanguagesAreOffered) {
    ASSERT_NE(nullptr, mainMenu);
    EXPECT_EQ(kUiNoMachine, uiState);
    EXPECT_EQ(window_->hwnd, static_cast<HWND>(notifyWindow()));
    for (UINT id : {IDM_RUN, IDM_STEPIN, IDM_STEPOVER, IDM_BREAK, IDM_BREAKPOINT, IDM_RESET, IDM_GOTO, IDM_SAVE,
                    IDM_REFRESH}) {
        EXPECT_TRUE(menuState(id) & MF_GRAYED) << id;
    }
    EXPECT_FALSE(menuState(IDM_SETUP) & MF_GRAYED);
    for (UINT id : {IDM_OPEN, IDM_REOPEN, IDM_RESET, IDM_RUN, IDM_BREAK, IDM_STEPIN, IDM_STEPOVER, IDM_BREAKPOINT}) {
        EXPECT_FALSE(buttonEnabled(id)) << id;
    }
    EXPECT_EQ(L"No machine", statusText(1));
    EXPECT_EQ(L"", statusText(0));
    // Commands for a machine do nothing without one.
    SendMessageW(window_->hwnd, WM_COMMAND, IDM_RUN, 0);
    SendMessageW(window_->hwnd, WM_COMMAND, IDM_STEPIN, 0);
    EXPECT_EQ(kUiNoMachine, uiState);
    // Five panes with their pages: the disassembly on top.
    EXPECT_EQ(1, window_->upperPane.tabCount());
    EXPECT_EQ(window_->disasm.hwnd, window_->upperPane.selectedPage());
    EXPECT_EQ(2, window_->lowerLeftPane.tabCount());
    EXPECT_EQ(2, window_->lowerRightPane.tabCount());
    RECT upper;
    GetWindowRect(window_->upperPane.hwnd, &upper);
    EXPECT_GT(upper.right - upper.left, 64);
}

// The source list as the front end keeps it, with one file of three lines,
// two of them with code.
struct OneSourceFile {
    test::ScratchFile text{"debugwnd.asm", std::string("start:\tnop\n\n\tjp start\n")};
    NKMOD_SRCFILE file{};
    NKMOD_SRCLINE lines[2];
    std::u16string path;

    OneSourceFile() : path(text.path()) {
        file.path = path.c_str();
        lines[0] = {&file, nullptr, 1, 0x10};
        lines[1] = {&file, nullptr, 3, 0x11};
        file.lines = lines;
        file.lineCount = 2;
        sourceFiles = static_cast<SourceFileItem*>(memAllocZero(sizeof(SourceFileItem)));
        sourceFileCount = 1;
        textCopy(sourceFiles[0].path, NKMOD_PATH_UNITS, path.c_str());
        sourceFiles[0].name = fileNamePart(sourceFiles[0].path);
        sourceFiles[0].file = &file;
    }
    ~OneSourceFile() {
        freeSourceFiles(sourceFiles, sourceFileCount, nullptr);
        sourceFiles = nullptr;
        sourceFileCount = 0;
    }
};

// What the view left when its window went, seen before the entry is freed.
struct AtDestroy {
    bool called = false;
    bool viewDropped = false;
    bool tabFlagCleared = false;
    int tabs = -1;
    HWND selected = nullptr;
};
AtDestroy atDestroy;
CDebugWnd* destroyingWindow = nullptr;

void destroyViewAndLook(SourceFileItem* item) {
    DestroyWindow(item->sourceView->hwnd);
    atDestroy.called = true;
    atDestroy.viewDropped = item->sourceView == nullptr;
    atDestroy.tabFlagCleared = (item->flags & kSourceViewShown) == 0;
    atDestroy.tabs = destroyingWindow->upperPane.tabCount();
    atDestroy.selected = destroyingWindow->upperPane.selectedPage();
}

TEST_F(DebugWindow, ASourceViewLeavesItsTabAndItsFileBeforeTheFileIsFreed) {
    OneSourceFile source;
    SourceFileItem* entry = &sourceFiles[0];
    SendMessageW(window_->hwnd, UM_OPENSOURCE, 0, reinterpret_cast<LPARAM>(entry));
    ASSERT_NE(nullptr, entry->sourceView);
    EXPECT_TRUE(entry->flags & kSourceViewShown);
    ASSERT_EQ(2, window_->upperPane.tabCount());
    HWND view = entry->sourceView->hwnd;
    EXPECT_EQ(view, window_->upperPane.selectedPage());
    EXPECT_EQ(2, SendMessageW(view, kTextViewQuery, kQueryKind, 0));
    EXPECT_EQ(3, SendMessageW(view, kTextViewQuery, kQueryLineCount, 0));
    EXPECT_EQ(1, SendMessageW(view, kTextViewQuery, kQueryLineFlags, 0));
    EXPECT_EQ(0, SendMessageW(view, kTextViewQuery, kQueryLineFlags, 1));
    EXPECT_EQ(0x11, SendMessageW(view, kTextViewQuery, kQueryLineAddress, 2));

    // The close button only hides the tab: the view stays for the next open.
    SendMessageW(view, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(1, window_->upperPane.tabCount());
    EXPECT_FALSE(entry->flags & kSourceViewShown);
    EXPECT_TRUE(IsWindow(view));
    SendMessageW(window_->hwnd, UM_OPENSOURCE, 0, reinterpret_cast<LPARAM>(entry));
    EXPECT_EQ(view, entry->sourceView->hwnd);
    EXPECT_EQ(2, window_->upperPane.tabCount());

    // Closing the file: the front end destroys each view, then frees the
    // list (freeSourceFiles, as closeFile does it).
    destroyingWindow = window_;
    atDestroy = AtDestroy{};
    freeSourceFiles(sourceFiles, sourceFileCount, destroyViewAndLook);
    sourceFiles = nullptr;
    sourceFileCount = 0;
    ASSERT_TRUE(atDestroy.called);
    EXPECT_TRUE(atDestroy.viewDropped);
    EXPECT_TRUE(atDestroy.tabFlagCleared);
    EXPECT_EQ(1, atDestroy.tabs);
    EXPECT_EQ(window_->disasm.hwnd, atDestroy.selected);
    EXPECT_FALSE(IsWindow(view));
    SendMessageW(window_->hwnd, UM_FILECLOSED, 0, 0);
    EXPECT_EQ(1, window_->upperPane.tabCount());
    EXPECT_EQ(window_->disasm.hwnd, window_->upperPane.selectedPage());
}

// A stopped machine of the test's own: its CPU keeps its breakpoint list as
// a core does (a few places, an address at most once) and lists one
// instruction a byte, "nop" until the test maps in other code.
struct FakeMachine {
    NKMOD_CPUCTRL cpu{};
    NKMOD_MACHINE machine{};
    std::u16string code = u"nop";
    std::set<uint32_t> held;
    size_t places = 32;
    bool clearsRefused = false;

    static FakeMachine* of(NKMOD_CPUCTRL* cpu) { return reinterpret_cast<FakeMachine*>(cpu); }
    FakeMachine() {
        cpu.getAddressRange = [](NKMOD_CPUCTRL*, NKMOD_ADDRRANGE* out) { *out = NKMOD_ADDRRANGE{32, 0, 0xFFFF}; };
        cpu.getPc = [](NKMOD_CPUCTRL*) -> uint32_t { return 0; };
        cpu.setPc = [](NKMOD_CPUCTRL*, uint32_t) -> int32_t { return 0; };
        cpu.maskAddress = [](NKMOD_CPUCTRL*, uint32_t a) -> uint32_t { return a & 0xFFFF; };
        cpu.setBreakpoint = [](NKMOD_CPUCTRL* c, uint32_t a) -> int32_t {
            FakeMachine* self = of(c);
            if (self->held.count(a)) return NKRESULT_BADARG;
            if (self->held.size() >= self->places) return NKRESULT_UNSUPPORTED;
            self->held.insert(a);
            return NKRESULT_OK;
        };
        cpu.clearBreakpoint = [](NKMOD_CPUCTRL* c, uint32_t a) -> int32_t {
            FakeMachine* self = of(c);
            if (self->clearsRefused) return NKRESULT_UNSUPPORTED;
            return self->held.erase(a) ? NKRESULT_OK : NKRESULT_BADARG;
        };
        cpu.requestBreak = [](NKMOD_CPUCTRL*) -> int32_t { return 0; };
        cpu.stepOver = [](NKMOD_CPUCTRL*) -> int32_t { return 0; };
        cpu.disassemble = [](NKMOD_CPUCTRL* c, uint32_t a, char16_t* line, NKMOD_DEBUGINFO*) -> uint32_t {
            if (a >= 0x40) return 0;
            textCopy(line, NKMOD_DISASM_UNITS, of(c)->code.c_str());
            return 1;
        };
        machine.cpuctrl = &cpu;
        machine.addressRange = NKMOD_ADDRRANGE{32, 0, 0xFFFF};
    }
};

// The program's source list as collectSourceFiles makes it: one file
// (path as the debug information names it) with its line records.
struct ProgramFiles {
    NKMOD_SRCFILE file{};
    std::vector<NKMOD_SRCLINE> lines;
    std::u16string path;

    ProgramFiles(std::u16string debugPath, std::vector<std::pair<int32_t, uint32_t>> records)
        : path(std::move(debugPath)) {
        file.path = path.c_str();
        for (auto [number, address] : records) lines.push_back({&file, nullptr, number, address});
        file.lines = lines.data();
        file.lineCount = static_cast<uint32_t>(lines.size());
    }
    void install() {
        sourceFiles = static_cast<SourceFileItem*>(memAllocZero(sizeof(SourceFileItem)));
        sourceFileCount = 1;
        textCopy(sourceFiles[0].path, NKMOD_PATH_UNITS, path.c_str());
        sourceFiles[0].name = fileNamePart(sourceFiles[0].path);
        sourceFiles[0].file = &file;
    }
};

void destroySourceView(SourceFileItem* item) {
    if (item->sourceView && item->sourceView->hwnd) DestroyWindow(item->sourceView->hwnd);
}

class DebugWindowWithMachine : public DebugWindow {
protected:
    void SetUp() override {
        DebugWindow::SetUp();
        setCurrentMachine(&fake_.machine);
        SendMessageW(window_->hwnd, UM_MACHINELOADED, 0, 0);
    }
    void TearDown() override {
        delete window_;
        window_ = nullptr;
        if (sourceFiles) freeSourceFiles(sourceFiles, sourceFileCount, nullptr);
        sourceFiles = nullptr;
        sourceFileCount = 0;
        setCurrentMachine(nullptr);
        DebugWindow::TearDown();
    }
    // The front end's closeFile, then a load of the next program.
    void reload(ProgramFiles& next) {
        freeSourceFiles(sourceFiles, sourceFileCount, destroySourceView);
        sourceFiles = nullptr;
        sourceFileCount = 0;
        SendMessageW(window_->hwnd, UM_FILECLOSED, 0, 0);
        next.install();
        SendMessageW(window_->hwnd, UM_FILELOADED, 1, 0);
    }
    DebugBreakpoint* add(uint32_t address, const NKMOD_SRCLINE* line) {
        DebugBreakpoint* r = breakpointStore().findOrAdd(address, line, sourceFiles, sourceFileCount);
        if (r && SendMessageW(window_->hwnd, UM_BREAKPOINTADDED, 1, reinterpret_cast<LPARAM>(r)) != 0) return nullptr;
        return r;
    }
    // The breakpoint view's rows ("0x0020\ton").
    std::vector<std::wstring> listed() {
        std::vector<std::wstring> rows;
        wchar_t text[kViewRowUnits];
        const LRESULT count = SendMessageW(window_->breakpointView.hwnd, kViewRowText, 0, reinterpret_cast<LPARAM>(text));
        for (LRESULT i = 0; i < count; ++i) {
            text[0] = 0;
            SendMessageW(window_->breakpointView.hwnd, kViewRowText, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            rows.push_back(text);
        }
        return rows;
    }

    // The mark of the disassembly's row of address: 1 none, 3 enabled, 5
    // disabled; -1 when the address is not listed.
    LRESULT disasmMark(uint32_t address) {
        HWND view = window_->disasm.hwnd;
        const LRESULT count = SendMessageW(view, kTextViewQuery, kQueryLineCount, 0);
        for (LRESULT i = 0; i < count; ++i) {
            const LRESULT flags = SendMessageW(view, kTextViewQuery, kQueryLineFlags, i);
            if ((flags & 1) && SendMessageW(view, kTextViewQuery, kQueryLineAddress, i) == address) return flags & 7;
        }
        return -1;
    }

    FakeMachine fake_;
};

// A listing read before a bank switch shows what was there then; a run that
// stops inside it has it read again from the same start, and a view whose
// machine was written to reads it again as well.
TEST_F(DebugWindowWithMachine, AListingIsReadAgainOnceTheMachineMovedOn) {
    CDisasmWnd& view = window_->disasm;
    ASSERT_GT(view.count, 0x20u);
    ASSERT_EQ(0u, view.lines[0].tag);
    EXPECT_EQ(u"nop", std::u16string(view.lines[0x10].text));
    fake_.code = u"djnz"; // the run switched a bank
    fake_.machine.pc = 0x10;
    SendMessageW(window_->hwnd, UM_MACHINESTOPPED, TM_RUN, static_cast<LPARAM>(NKSTOP_BREAK));
    ASSERT_GT(view.count, 0x20u);
    EXPECT_EQ(0u, view.lines[0].tag) << "the listing keeps its start";
    EXPECT_EQ(u"djnz", std::u16string(view.lines[0x10].text));
    EXPECT_EQ(u"djnz", std::u16string(view.lines[0].text));
    EXPECT_EQ(0x10, view.pcLine);
    // A write through a view (the memory view's, a register's) moves the
    // memory generation alone; the listing follows it, where it stands.
    fake_.code = u"ld";
    ++memoryGeneration;
    SendMessageW(window_->hwnd, UM_REFRESH, 0, 0);
    EXPECT_EQ(u"ld", std::u16string(view.lines[0x10].text));
    EXPECT_EQ(0x10, view.pcLine);
}

TEST_F(DebugWindowWithMachine, AReloadThatDropsASourceBreakpointOnAnAddressBreakpointLeavesItSet) {
    ProgramFiles first(u"src/a.asm", {{1, 0x10}, {3, 0x14}});
    first.install();
    DebugBreakpoint* address = add(0x20, nullptr);
    ASSERT_NE(nullptr, address);
    ASSERT_NE(nullptr, add(0x14, &first.lines[1]));
    EXPECT_EQ((std::set<uint32_t>{0x14, 0x20}), fake_.held);

    // Line 3 now assembles to the address breakpoint's address.
    ProgramFiles second(u"src/a.asm", {{1, 0x10}, {3, 0x20}});
    reload(second);
    EXPECT_EQ(address, breakpointStore().find(0x20));
    EXPECT_EQ(1u, breakpointStore().count());
    EXPECT_EQ(1, address->enabled);
    EXPECT_EQ((std::set<uint32_t>{0x20}), fake_.held) << "the address breakpoint was cleared in the CPU";
    EXPECT_EQ((std::vector<std::wstring>{L"0x0020\ton"}), listed());
    EXPECT_EQ(3, disasmMark(0x20));
}

TEST_F(DebugWindowWithMachine, WhatTheCpuRefusesShowsInTheBreakpointsState) {
    ProgramFiles first(u"src/a.asm", {{1, 0x10}, {3, 0x14}});
    first.install();
    DebugBreakpoint* source = add(0x14, &first.lines[1]);
    ASSERT_NE(nullptr, source);
    DebugBreakpoint* address = add(0x30, nullptr);
    ASSERT_NE(nullptr, address);

    // While the file is closed the CPU's list fills up: the source
    // breakpoint comes back disabled, and its line shows it so.
    ProgramFiles second(u"src/a.asm", {{1, 0x10}, {3, 0x18}});
    freeSourceFiles(sourceFiles, sourceFileCount, destroySourceView);
    sourceFiles = nullptr;
    sourceFileCount = 0;
    SendMessageW(window_->hwnd, UM_FILECLOSED, 0, 0);
    fake_.places = 1;
    second.install();
    SendMessageW(window_->hwnd, UM_FILELOADED, 1, 0);
    ASSERT_EQ(source, breakpointStore().find(0x18));
    EXPECT_EQ(0, source->enabled);
    EXPECT_EQ((std::set<uint32_t>{0x30}), fake_.held);
    EXPECT_EQ((std::vector<std::wstring>{L"a.asm(3)\toff", L"0x0030\ton"}), listed());
    EXPECT_EQ(5, disasmMark(0x18));

    // A clear the CPU refuses: turning the address breakpoint off, or
    // deleting it, leaves it on and listed.
    fake_.clearsRefused = true;
    address->enabled = 0;
    EXPECT_NE(0, SendMessageW(window_->hwnd, UM_BREAKPOINTADDED, 0, reinterpret_cast<LPARAM>(address)));
    EXPECT_EQ(1, address->enabled);
    EXPECT_NE(0, SendMessageW(window_->hwnd, UM_BREAKPOINTREMOVED, 1, reinterpret_cast<LPARAM>(address)));
    EXPECT_EQ(address, breakpointStore().find(0x30));
    EXPECT_EQ((std::vector<std::wstring>{L"a.asm(3)\toff", L"0x0030\ton"}), listed());
    EXPECT_EQ(3, disasmMark(0x30));
    fake_.clearsRefused = false;
    EXPECT_EQ(0, SendMessageW(window_->hwnd, UM_BREAKPOINTREMOVED, 1, reinterpret_cast<LPARAM>(address)));
    EXPECT_TRUE(fake_.held.empty());
    EXPECT_EQ((std::vector<std::wstring>{L"a.asm(3)\toff"}), listed());
}

// Whether the clock is in a run: the machine thread executes the program.
bool clockRuns(const NKMOD_CLOCKGEN* clock) { return clock && __atomic_load_n(&clock->running, __ATOMIC_ACQUIRE) != 0; }

// The shipped counter system running on the machine thread under the main
// window, its CPU's debug interface watched: which thread disassembles, and
// whether the machine runs then. A call the clock lets run at once on this
// thread finds no run in progress (none starts meanwhile), so a disassembly
// here during a run read the machine beside the machine thread.
struct WatchedCpu {
    NKMOD_CPUCTRL ops{}; // first: the debugger's pointer is this record's
    NKMOD_CPUCTRL* real = nullptr;
    const NKMOD_CLOCKGEN* clock = nullptr;
    DWORD uiThread = 0;
    std::atomic<int> onMachineThread{0};
    std::atomic<int> hereWhileRunning{0};

    static WatchedCpu* of(NKMOD_CPUCTRL* cpu) { return reinterpret_cast<WatchedCpu*>(cpu); }
    WatchedCpu(NKMOD_CPUCTRL* cpu, const NKMOD_CLOCKGEN* machineClock)
        : ops(*cpu), real(cpu), clock(machineClock), uiThread(GetCurrentThreadId()) {
        ops.disassemble = [](NKMOD_CPUCTRL* c, uint32_t a, char16_t* line, NKMOD_DEBUGINFO* info) -> uint32_t {
            WatchedCpu* self = of(c);
            if (GetCurrentThreadId() != self->uiThread) {
                ++self->onMachineThread;
            } else if (clockRuns(self->clock)) {
                ++self->hereWhileRunning;
            }
            return self->real->disassemble(self->real, a, line, info);
        };
        ops.maskAddress = [](NKMOD_CPUCTRL* c, uint32_t a) { return of(c)->real->maskAddress(of(c)->real, a); };
        ops.getPc = [](NKMOD_CPUCTRL* c) { return of(c)->real->getPc(of(c)->real); };
        ops.setPc = [](NKMOD_CPUCTRL* c, uint32_t a) { return of(c)->real->setPc(of(c)->real, a); };
        ops.setBreakpoint = [](NKMOD_CPUCTRL* c, uint32_t a) { return of(c)->real->setBreakpoint(of(c)->real, a); };
        ops.clearBreakpoint = [](NKMOD_CPUCTRL* c, uint32_t a) {
            return of(c)->real->clearBreakpoint(of(c)->real, a);
        };
        ops.requestBreak = [](NKMOD_CPUCTRL* c) { return of(c)->real->requestBreak(of(c)->real); };
        ops.stepOver = [](NKMOD_CPUCTRL* c) { return of(c)->real->stepOver(of(c)->real); };
        ops.getAddressRange = [](NKMOD_CPUCTRL* c, NKMOD_ADDRRANGE* out) {
            of(c)->real->getAddressRange(of(c)->real, out);
        };
    }
};

class DebugWindowOverARunningCounter : public DebugWindow {
protected:
    void SetUp() override {
        setProgramFolderForTests(test::u16(std::string(NUVOK_PROGRAM_DIR_FOR_TEST) + "/").c_str());
        DebugWindow::SetUp();
        ASSERT_EQ(0, registerWindowKind());
        ASSERT_EQ(0, listConfigurations(&systems_));
        NkSystem* counter = nullptr;
        for (ConfigEntry* entry = systems_.first; entry; entry = entry->next) {
            if (textCompare(entry->system->shortName, u"counter") == 0) counter = entry->system;
        }
        ASSERT_NE(nullptr, counter);
        loadMachineStrings(&strings_, nullptr, counter);
        machine_ = buildMachine(&strings_, counter);
        ASSERT_NE(nullptr, machine_);
        ASSERT_NE(nullptr, machine_->cpuctrl);
        machine_->sync = 0; // as fast as it goes
        machine_->statePath[0] = 0;
        ASSERT_NE(nullptr, machine_->clock);
        cpu_ = std::make_unique<WatchedCpu>(machine_->cpuctrl, machine_->clock);
        machine_->cpuctrl = &cpu_->ops;
        setCurrentMachine(machine_);
        SendMessageW(window_->hwnd, UM_MACHINELOADED, 0, 0);
        ASSERT_EQ(0, startMachineThread());
        threadStarted_ = true;
    }
    void TearDown() override {
        if (threadStarted_) stopMachineThread();
        delete window_;
        window_ = nullptr;
        setCurrentMachine(nullptr);
        if (machine_) {
            machine_->cpuctrl = cpu_ ? cpu_->real : machine_->cpuctrl;
            destroyMachine(machine_);
        }
        freeMachineStrings(&strings_);
        freeConfigurations(&systems_);
        DebugWindow::TearDown();
        loaderResetForTests();
        setProgramFolderForTests(nullptr);
    }

    EntryList<ConfigEntry> systems_;
    NKMOD_LANGTABLE strings_{};
    NKMOD_MACHINE* machine_ = nullptr;
    std::unique_ptr<WatchedCpu> cpu_;
    bool threadStarted_ = false;
};

TEST_F(DebugWindowOverARunningCounter, TheDisassemblyIsReadOnTheMachineThreadWhileItRuns) {
    ASSERT_EQ(kUiStopped, uiState);
    SendMessageW(window_->hwnd, WM_COMMAND, IDM_RUN, 0);
    // From the run's start to the stop the machine thread holds the clock:
    // every call from here waits for it.
    ASSERT_TRUE(test::pumpUntil([this] { return clockRuns(machine_->clock); }, 30000));
    cpu_->onMachineThread = 0;
    // Going to an address (a breakpoint's, a jump's) far from the listing,
    // then the listing from the program counter as a page shown again after
    // a stop rebuilds it.
    SendMessageW(window_->hwnd, UM_SHOWADDRESS, 0, 0x0800);
    EXPECT_EQ(0x0800, SendMessageW(window_->disasm.hwnd, kTextViewQuery, kQueryLineAddress,
                                   SendMessageW(window_->disasm.hwnd, kTextViewQuery, kQueryCaret, 0)));
    ++codeGeneration;
    SendMessageW(window_->disasm.hwnd, UM_REFRESH, 0, 0);
    SendMessageW(window_->disasm.hwnd, UM_REFRESH, 1, 0);
    EXPECT_EQ(1, readMachineBusy()) << "the machine stopped meanwhile";
    EXPECT_EQ(0, cpu_->hereWhileRunning.load()) << "the running machine was read on the UI thread";
    EXPECT_GE(cpu_->onMachineThread.load(), 256);

    SendMessageW(window_->hwnd, WM_COMMAND, IDM_BREAK, 0);
    ASSERT_TRUE(test::pumpUntil([] { return uiState == kUiStopped; }, 30000));
    // Stopped, the listing is read here.
    const int before = cpu_->onMachineThread.load();
    SendMessageW(window_->disasm.hwnd, UM_REFRESH, 1, 0);
    EXPECT_EQ(before, cpu_->onMachineThread.load());
    EXPECT_GT(SendMessageW(window_->disasm.hwnd, kTextViewQuery, kQueryLineCount, 0), 0);
}

TEST_F(DebugWindow, TheJumpDialogFillsItsPromptAndAcceptsOnlyTheRange) {
    CJumpDlg dialog;
    textCopy(dialog.rangeText, 64, u"0x0000 - 0xffff");
    dialog.minimum = 0;
    dialog.maximum = 0xFFFF;
    ASSERT_EQ(S_OK, dialog.createModeless(window_->hwnd, nullptr,
                                          static_cast<const DLGTEMPLATE*>(english_.record.dialogs[2])));
    wchar_t prompt[256] = {};
    GetDlgItemTextW(dialog.hwnd, IDC_JUMP_PROMPT, prompt, 256);
    EXPECT_EQ(std::wstring(L"&Address (0x0000 - 0xffff), hexadecimal as 810A, $810A, 0x810A or 810Ah:"), prompt);
    HWND ok = GetDlgItem(dialog.hwnd, IDOK);
    // Empty reads as 0, which is in the range.
    EXPECT_TRUE(IsWindowEnabled(ok));
    struct Case {
        const wchar_t* text;
        bool enabled;
    } cases[] = {{L"0x1234", true}, {L"4660", true}, {L"0x10000", false}, {L"12ab", false}, {L"12  ", true},
                 {L"1 2", false}};
    for (const Case& c : cases) {
        SetDlgItemTextW(dialog.hwnd, IDC_JUMP_VALUE, c.text);
        EXPECT_EQ(c.enabled, IsWindowEnabled(ok) != FALSE) << static_cast<int>(c.enabled);
    }
    SetDlgItemTextW(dialog.hwnd, IDC_JUMP_VALUE, L"0x1234");
    EXPECT_EQ(0x1234u, dialog.value);
    dialog.destroy(IDCANCEL);
}

// The address dialog of the disassembly reads what the disassembly shows.
TEST_F(DebugWindow, TheAddressDialogTakesAddressesAsTheDisassemblyWritesThem) {
    CJumpDlg dialog;
    textCopy(dialog.rangeText, 64, u"0x0000 - 0xffff");
    dialog.minimum = 0;
    dialog.maximum = 0xFFFF;
    dialog.address = true;
    ASSERT_EQ(S_OK, dialog.createModeless(window_->hwnd, nullptr,
                                          static_cast<const DLGTEMPLATE*>(english_.record.dialogs[2])));
    HWND ok = GetDlgItem(dialog.hwnd, IDOK);
    struct Case {
        const wchar_t* text;
        bool enabled;
        uint32_t value;
    } cases[] = {{L"$810A", true, 0x810A}, {L"810A", true, 0x810A}, {L"0x810a", true, 0x810A},
                 {L"810Ah", true, 0x810A}, {L"", false, 0},          {L"10000", false, 0}};
    for (const Case& c : cases) {
        SetDlgItemTextW(dialog.hwnd, IDC_JUMP_VALUE, c.text);
        EXPECT_EQ(c.enabled, IsWindowEnabled(ok) != FALSE) << static_cast<int>(c.enabled);
        if (c.enabled) EXPECT_EQ(c.value, dialog.value);
    }
    dialog.destroy(IDCANCEL);
}

}  // namespace
}  // namespace nk
