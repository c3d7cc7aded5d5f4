// nuvok.exe driven from outside, as a person would: each test lays out a
// program folder of its own (the program, the language files, the counter
// system with its module file and program), starts the program there, and
// works it through its window, the keyboard and the settings file. The menus
// are read by a hook inside the program (app_probe_win32.cpp).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_probe.h"
#include "program_testing.h"
#include "resource_ids.h"

namespace {

namespace fs = std::filesystem;
using nk::test::waitFor;

constexpr UINT kLanguageFirst = 0x9000;

struct MenuItem {
    int depth;
    UINT id;
    UINT state;
    bool popup;
    std::wstring text;
};

struct Menu {
    std::vector<MenuItem> items;

    const MenuItem* byId(UINT id) const {
        for (const MenuItem& item : items) {
            if (item.id == id && !item.popup) return &item;
        }
        return nullptr;
    }
    const MenuItem* byText(const std::wstring& text) const {
        for (const MenuItem& item : items) {
            if (item.text == text) return &item;
        }
        return nullptr;
    }
    std::vector<std::wstring> topLevel() const {
        std::vector<std::wstring> texts;
        for (const MenuItem& item : items) {
            if (item.depth == 0) texts.push_back(item.text);
        }
        return texts;
    }
    // The items of the top-level popup at index, at depth 1.
    std::vector<std::wstring> submenu(size_t index) const {
        std::vector<std::wstring> texts;
        size_t top = 0;
        bool inside = false;
        for (const MenuItem& item : items) {
            if (item.depth == 0) {
                inside = top++ == index;
                continue;
            }
            if (inside && item.depth == 1) texts.push_back(item.text);
        }
        return texts;
    }
    bool checked(UINT id) const {
        const MenuItem* item = byId(id);
        return item && (item->state & MFS_CHECKED);
    }
};

std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The settings file as text: without its byte-order mark, UTF-16LE.
std::wstring readSettingsText(const fs::path& path, bool* hasBom) {
    const std::vector<uint8_t> bytes = readBytes(path);
    *hasBom = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    std::wstring text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += static_cast<wchar_t>(bytes[i] | bytes[i + 1] << 8);
    return text;
}

// One run of nuvok.exe with the probe hooked into its UI thread.
class Program {
public:
    explicit Program(const fs::path& folder) : folder_(folder) {}

    // Starts the program from another current directory (the program makes
    // its own folder the current one) and waits for its main window with a
    // loaded system.
    bool start() {
        return run_.start(folder_, folder_.parent_path()) &&
               probe_.attach(window(), NUVOK_APP_PROBE_DLL, "nuvokProbeHook", kProbeMapping, kProbeDone, kProbeBytes);
    }

    HWND window() const { return run_.window(); }

    std::wstring title() const {
        wchar_t text[512] = {0};
        GetWindowTextW(window(), text, 512);
        return text;
    }

    Menu menu() {
        Menu menu;
        probe_.view()[0] = 0;
        if (!probe_.ask(window(), kProbeMessage, 0)) {
            ADD_FAILURE() << "the probe inside the program did not answer";
            return menu;
        }
        std::wstring all(probe_.view());
        size_t start = 0;
        while (start < all.size()) {
            const size_t end = all.find(L'\n', start);
            const std::wstring line = all.substr(start, end - start);
            start = end == std::wstring::npos ? all.size() : end + 1;
            MenuItem item{};
            size_t fields[4];
            size_t at = 0;
            for (size_t& f : fields) {
                f = line.find(L'\t', at);
                at = f + 1;
            }
            if (fields[3] == std::wstring::npos) continue;
            item.depth = std::stoi(line.substr(0, fields[0]));
            item.id = static_cast<UINT>(std::stoul(line.substr(fields[0] + 1, fields[1] - fields[0] - 1)));
            item.state = static_cast<UINT>(std::stoul(line.substr(fields[1] + 1, fields[2] - fields[1] - 1)));
            item.popup = line[fields[2] + 1] == L'P';
            item.text = line.substr(fields[3] + 1);
            menu.items.push_back(item);
        }
        return menu;
    }

    void command(UINT id) { PostMessageW(window(), WM_COMMAND, id, 0); }

    // Presses key with the right or the left Alt key held, in the program's
    // window.
    void altKey(WORD key, bool right) {
        SetForegroundWindow(window());
        sleepMs(100);
        INPUT input[4]{};
        for (INPUT& i : input) i.type = INPUT_KEYBOARD;
        const WORD alt = right ? VK_RMENU : VK_LMENU;
        const DWORD extended = right ? KEYEVENTF_EXTENDEDKEY : 0;
        input[0].ki.wVk = alt;
        input[0].ki.dwFlags = extended;
        input[1].ki.wVk = key;
        input[2].ki.wVk = key;
        input[2].ki.dwFlags = KEYEVENTF_KEYUP;
        input[3].ki.wVk = alt;
        input[3].ki.dwFlags = extended | KEYEVENTF_KEYUP;
        SendInput(4, input, sizeof(INPUT));
        sleepMs(200);
    }

    // The pixels of the window's client area as the screen shows them.
    std::vector<uint32_t> picture() const { return nk::test::captureClient(window()).pixels; }

    // How often the picture changed between samples taken 150 ms apart (the
    // counter steps ten times a second), stopping once it changed `enough`
    // times.
    int pictureChanges(int samples, int enough) const {
        int changes = 0;
        std::vector<uint32_t> last = picture();
        for (int i = 0; i < samples && changes < enough; ++i) {
            sleepMs(150);
            std::vector<uint32_t> next = picture();
            if (next != last) ++changes;
            last = std::move(next);
        }
        return changes;
    }
    // Three changes, however long a busy machine takes to show them: only a
    // stopped picture runs into the bound (30 s).
    bool pictureMoves() const { return pictureChanges(200, 3) >= 3; }
    bool pictureStands() const { return pictureChanges(6, 1) == 0; }

    // The first message box the program shows, or null.
    HWND messageBox() const { return run_.messageBox(); }

    // Asks the window to close and waits for the program's end: its exit
    // code, or -1 when it did not end.
    int close() { return run_.close(); }

    int waitForExit() { return run_.waitForExit(); }

private:
    fs::path folder_;
    nk::test::ProgramRun run_;
    nk::test::ProbeLink probe_;
};

class App : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder_ = nk::test::layOutProgramFolder(fs::path(NUVOK_TEST_TMP) / name);
        fs::copy_file(fs::path(NUVOK_PROGRAM_DIR_FOR_TEST) / L"config" / L"counter.ini",
                      folder_ / L"config" / L"counter.ini");
    }

    void writeSettings(const std::string& text) {
        std::ofstream out(settingsPath(), std::ios::binary);
        out << text;
    }

    // Another shipped system in the program folder, with every module file
    // (those of the build; the folder's own are the same).
    void addSystem(const std::wstring& name) {
        const fs::path built(NUVOK_PROGRAM_DIR_FOR_TEST);
        const auto copyOnce = [](const fs::path& from, const fs::path& to) {
            if (!fs::exists(to)) fs::copy_file(from, to);
        };
        copyOnce(built / L"config" / (name + L".ini"), folder_ / L"config" / (name + L".ini"));
        for (const fs::directory_entry& module : fs::directory_iterator(built / L"module" / L"x64")) {
            if (module.path().extension() != L".nkmod") continue;
            copyOnce(module.path(), folder_ / L"module" / L"x64" / module.path().filename());
        }
    }

    fs::path settingsPath() const { return folder_ / L"nuvok.ini"; }

    fs::path folder_;
};

TEST_F(App, StartsAsAPlayerWithTheSystemAndItsMenu) {
    writeSettings("[config]\r\nresource = en-us\r\n");
    Program program(folder_);
    ASSERT_TRUE(program.start());
    EXPECT_EQ(program.title(), L"nuvok v0.10.0 : Seven-segment counter");

    const Menu menu = program.menu();
    const std::vector<std::wstring> top = {L"&File", L"&View", L"&Emulation", L"&Window", L"&Options"};
    EXPECT_EQ(menu.topLevel(), top);
    // The counter's one module menu: its program slot, which opens assembler
    // sources, with the reopen item and the recent files.
    const std::vector<std::wstring> file = {L"Program", L"---", L"&Reopen\tCtrl+R", L"Recent &files", L"---", L"E&xit"};
    EXPECT_EQ(menu.submenu(0), file);
    const std::vector<std::wstring> emulation = {L"&Pause\tAlt+P", L"---", L"&Reset\tF3", L"&Cold reset\tShift+F3"};
    EXPECT_EQ(menu.submenu(2), emulation);
    const std::vector<std::wstring> options = {L"&Setup...", L"---", L"&Language"};
    EXPECT_EQ(menu.submenu(4), options);
    ASSERT_NE(menu.byId(IDM_RESET), nullptr);
    EXPECT_EQ(menu.byId(IDM_RESET)->state & MFS_GRAYED, 0u);
    ASSERT_NE(menu.byId(IDM_FULLSCREEN), nullptr);
    EXPECT_EQ(menu.byId(IDM_FULLSCREEN)->state & MFS_GRAYED, 0u);
    EXPECT_TRUE(menu.checked(IDM_SCALE100));
    EXPECT_TRUE(menu.checked(IDM_SYNC));
    EXPECT_FALSE(menu.checked(IDM_PAUSE));
    // Both languages, the current one checked.
    const MenuItem* english = menu.byText(L"English");
    const MenuItem* japanese = menu.byText(L"\u65E5\u672C\u8A9E");
    ASSERT_NE(english, nullptr);
    ASSERT_NE(japanese, nullptr);
    EXPECT_TRUE(english->state & MFS_CHECKED);
    EXPECT_FALSE(japanese->state & MFS_CHECKED);
    EXPECT_GE(english->id, kLanguageFirst);

    // The system runs by itself (autorun).
    EXPECT_TRUE(program.pictureMoves());
    EXPECT_EQ(program.close(), 0);
}

TEST_F(App, RightAltPPausesAndResumes) {
    writeSettings("[config]\r\nresource = en-us\r\n");
    Program program(folder_);
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.pictureMoves());

    // The left Alt key is not the pause key.
    program.altKey('P', false);
    EXPECT_FALSE(program.menu().checked(IDM_PAUSE));
    EXPECT_TRUE(program.pictureMoves());

    program.altKey('P', true);
    EXPECT_TRUE(waitFor([&] { return program.menu().checked(IDM_PAUSE); }, 20000));
    EXPECT_TRUE(program.pictureStands());

    program.altKey('P', true);
    EXPECT_TRUE(waitFor([&] { return !program.menu().checked(IDM_PAUSE); }, 20000));
    EXPECT_TRUE(program.pictureMoves());
    EXPECT_EQ(program.close(), 0);
}

TEST_F(App, ALanguageSwitchChangesTheMenuAndIsKept) {
    writeSettings("[config]\r\nresource = en-us\r\n");
    {
        Program program(folder_);
        ASSERT_TRUE(program.start());
        const MenuItem* japanese = program.menu().byText(L"\u65E5\u672C\u8A9E");
        ASSERT_NE(japanese, nullptr);
        const std::wstring title = program.title();
        program.command(japanese->id);
        ASSERT_TRUE(waitFor([&] { return program.menu().topLevel().at(0) != L"&File"; }, 20000));
        const Menu menu = program.menu();
        EXPECT_EQ(menu.topLevel().at(0), L"\u30D5\u30A1\u30A4\u30EB(&F)");
        EXPECT_TRUE(menu.byText(L"\u65E5\u672C\u8A9E")->state & MFS_CHECKED);
        EXPECT_FALSE(menu.byText(L"English")->state & MFS_CHECKED);
        EXPECT_EQ(program.title(), title);
        // The machine kept running through the switch.
        EXPECT_TRUE(program.pictureMoves());
        EXPECT_EQ(program.close(), 0);
    }
    bool bom = false;
    EXPECT_NE(readSettingsText(settingsPath(), &bom).find(L"resource      = ja\r\n"), std::wstring::npos);

    Program again(folder_);
    ASSERT_TRUE(again.start());
    EXPECT_EQ(again.menu().topLevel().at(0), L"\u30D5\u30A1\u30A4\u30EB(&F)");
    EXPECT_EQ(again.close(), 0);
}

// The Japanese menu bar takes another number of lines than the English one
// over a narrow picture (the counter at 50 %): the window grows or shrinks
// by the difference, the picture keeps its size, both ways.
TEST_F(App, ALanguageSwitchKeepsThePictureSizeWhenTheMenuWraps) {
    writeSettings("[config]\r\nresource = en-us\r\n\r\n[screen]\r\nmag = 0\r\n");
    Program program(folder_);
    ASSERT_TRUE(program.start());
    const auto clientSize = [&] {
        RECT r{};
        GetClientRect(program.window(), &r);
        return std::make_pair(r.right, r.bottom);
    };
    const auto windowHeight = [&] {
        RECT r{};
        GetWindowRect(program.window(), &r);
        return r.bottom - r.top;
    };
    const std::pair<LONG, LONG> picture{256, 80};
    ASSERT_EQ(clientSize(), picture);
    const LONG englishHeight = windowHeight();
    const MenuItem* japanese = program.menu().byText(L"\u65E5\u672C\u8A9E");
    ASSERT_NE(japanese, nullptr);
    program.command(japanese->id);
    ASSERT_TRUE(waitFor([&] { return program.menu().topLevel().at(0) != L"&File"; }, 20000));
    EXPECT_TRUE(waitFor([&] { return clientSize() == picture; }, 5000))
        << clientSize().first << " x " << clientSize().second;
    // The menu bars differ here, or the test would tell nothing.
    EXPECT_NE(windowHeight(), englishHeight);

    const MenuItem* english = program.menu().byText(L"English");
    ASSERT_NE(english, nullptr);
    program.command(english->id);
    ASSERT_TRUE(waitFor([&] { return program.menu().topLevel().at(0) == L"&File"; }, 20000));
    EXPECT_TRUE(waitFor([&] { return clientSize() == picture; }, 5000))
        << clientSize().first << " x " << clientSize().second;
    EXPECT_EQ(windowHeight(), englishHeight);
    EXPECT_EQ(program.close(), 0);
}

TEST_F(App, ClosingWritesTheSettingsOnlyWhenTheyChanged) {
    ASSERT_FALSE(fs::exists(settingsPath()));
    {
        // Without a settings file language and system are found anew, so
        // the file is written at the end.
        Program program(folder_);
        ASSERT_TRUE(program.start());
        EXPECT_EQ(program.close(), 0);
    }
    ASSERT_TRUE(fs::exists(settingsPath()));
    bool bom = false;
    const std::wstring text = readSettingsText(settingsPath(), &bom);
    EXPECT_TRUE(bom);
    EXPECT_EQ(text.rfind(L"[config]\r\nresource      = ", 0), 0u) << narrow(text);
    EXPECT_NE(text.find(L"\r\nsystem        = counter\r\n"), std::wstring::npos) << narrow(text);
    EXPECT_NE(text.find(L"\r\nmag           = 1\r\n"), std::wstring::npos) << narrow(text);
    const std::vector<uint8_t> written = readBytes(settingsPath());
    const fs::file_time_type writtenTime = fs::last_write_time(settingsPath());

    {
        // The file reads back to the same settings: nothing to write.
        Program program(folder_);
        ASSERT_TRUE(program.start());
        EXPECT_EQ(program.close(), 0);
    }
    EXPECT_EQ(readBytes(settingsPath()), written);
    EXPECT_EQ(fs::last_write_time(settingsPath()), writtenTime);

    {
        Program program(folder_);
        ASSERT_TRUE(program.start());
        program.command(IDM_SCALE200);
        EXPECT_TRUE(waitFor([&] { return program.menu().checked(IDM_SCALE200); }, 20000));
        EXPECT_EQ(program.close(), 0);
    }
    const std::wstring changed = readSettingsText(settingsPath(), &bom);
    EXPECT_TRUE(bom);
    EXPECT_NE(changed.find(L"\r\nmag           = 2\r\n"), std::wstring::npos) << narrow(changed);
    EXPECT_EQ(changed.substr(0, changed.find(L"[screen]")), text.substr(0, text.find(L"[screen]")));
}

TEST_F(App, ExitAsksWhileTheMachineRuns) {
    writeSettings("[config]\r\nresource = en-us\r\n");
    Program program(folder_);
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.pictureMoves());

    program.command(IDM_EXIT);
    HWND box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = program.messageBox()) != nullptr; }, 20000));
    SendMessageW(box, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(waitFor([&] { return program.messageBox() == nullptr; }, 20000));
    // Cancel leaves the machine running.
    EXPECT_TRUE(program.pictureMoves());

    program.command(IDM_EXIT);
    ASSERT_TRUE(waitFor([&] { return (box = program.messageBox()) != nullptr; }, 20000));
    SendMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(program.waitForExit(), 0);
}

// The text of a message box: its static of id 0xFFFF.
// The lines nkwindows.exe writes (its output read through a pipe).
std::vector<std::string> windowList() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    std::vector<std::string> lines;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return lines;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" NUVOK_WINDOWLIST_EXE L"\"";
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process) != FALSE;
    CloseHandle(writeEnd);
    std::string all;
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) all.append(buffer, got);
        WaitForSingleObject(process.hProcess, 10000);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(readEnd);
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find('\n', start);
        lines.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    return lines;
}

std::wstring messageText(HWND box) {
    wchar_t text[1024] = {0};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    return text;
}

// A program folder whose only system description cannot be used: the start
// ends with a message that names the file, the line and what is wrong.
TEST_F(App, AnUnusableOnlyDescriptionIsNamedWithItsLine) {
    struct Case {
        const char* from;
        const char* to;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {"name = \"Seven-segment counter\"", "name = \"Seven-segment counter", L"config/counter.ini, line 12: "},
        {"version = \"1.0\"\n", "", L"config/counter.ini, line 11: [nuvokfileinfo] has no version line"},
    };
    const fs::path description = folder_ / L"config" / L"counter.ini";
    std::string text;
    {
        std::ifstream in(description, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        std::string broken = text;
        const size_t at = broken.find(c.from);
        ASSERT_NE(at, std::string::npos);
        broken.replace(at, std::strlen(c.from), c.to);
        {
            std::ofstream out(description, std::ios::binary);
            out << broken;
        }
        nk::test::ProgramRun run;
        ASSERT_TRUE(run.launch(folder_, folder_.parent_path()));
        HWND box = nullptr;
        ASSERT_TRUE(waitFor([&] { return (box = run.messageBox()) != nullptr; }, 30000));
        const std::wstring shown = messageText(box);
        EXPECT_NE(shown.find(L"No usable system description"), std::wstring::npos) << narrow(shown);
        EXPECT_NE(shown.find(c.expected), std::wstring::npos) << narrow(shown);
        EXPECT_EQ(shown.find(L"Config file is missing"), std::wstring::npos);
        SendMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(run.waitForExit(), 1);
    }
}

// A system the command line names that config/ does not hold: the program
// says so, lists the systems there are, and ends instead of starting another.
TEST_F(App, AnUnknownSystemOnTheCommandLineIsSaidWithTheSystems) {
    writeSettings("[config]\r\nresource = en-us\r\n");
    nk::test::ProgramRun run;
    ASSERT_TRUE(run.launch(folder_, folder_.parent_path(), L"-system nosuch"));
    HWND box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = run.messageBox()) != nullptr; }, 30000));
    const std::wstring shown = messageText(box);
    EXPECT_EQ(shown, L"There is no system nosuch in config/. The systems are: counter.") << narrow(shown);
    // No main window came up behind it.
    EXPECT_EQ(run.findWindow([](HWND hwnd) {
        wchar_t title[256] = {0};
        GetWindowTextW(hwnd, title, 256);
        return std::wstring(title).rfind(L"nuvok", 0) == 0;
    }),
              nullptr);
    SendMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.waitForExit(), 1);
}

// A file on the command line that does not exist: one message says that it
// cannot be loaded and why, and the machine keeps running without it.
TEST_F(App, AMissingFileOnTheCommandLineIsSaidOnceWithItsReason) {
    writeSettings("[config]\r\nresource = en-us\r\n");
    const fs::path missing = folder_.parent_path() / L"gone.asm";
    nk::test::ProgramRun run;
    ASSERT_TRUE(run.launch(folder_, folder_.parent_path(), L"-system counter gone.asm"));
    HWND box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = run.messageBox()) != nullptr; }, 30000));
    const std::wstring shown = messageText(box);
    const std::wstring expected =
        L"Cannot load " + missing.generic_wstring() + L".\n\nThe file does not exist.";
    EXPECT_EQ(shown, expected) << narrow(shown);
    // What scripts learn of it from outside (nkwindows.exe): the message box
    // with its text, beside the main window.
    const std::vector<std::string> listed = windowList();
    std::string text;
    for (wchar_t c : expected) {
        if (c == L'\n') {
            text += "\\n";
        } else {
            text += static_cast<char>(c);
        }
    }
    bool message = false;
    bool mainListed = false;
    for (const std::string& line : listed) {
        if (line.rfind("message\t", 0) == 0 && line.find("\tError\t" + text) != std::string::npos) message = true;
        if (line.rfind("main\t", 0) == 0 && line.find("\tnuvok v0.10.0 : Seven-segment counter\t") != std::string::npos) {
            mainListed = true;
        }
    }
    EXPECT_TRUE(message) << listed.size() << " windows listed";
    EXPECT_TRUE(mainListed);
    SendMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitFor([&] { return run.messageBox() == nullptr; }, 5000));
    EXPECT_EQ(run.messageBox(), nullptr);
    EXPECT_EQ(run.close(), 0);
}

// A cartridge file a system cannot take is said with the reason, whatever
// the system: a text file given the extension .nes is neither a Famicom
// cartridge nor a disk image (no disk BIOS is asked for), and an empty file
// is empty, also where the reader says no more than "Cannot load X.".
TEST_F(App, ACartridgeThatCannotBeLoadedIsSaidWithItsReason) {
    writeSettings("[config]\r\nresource = en-us\r\n");
    const fs::path text = folder_.parent_path() / L"notes.nes";
    {
        std::ofstream out(text, std::ios::binary);
        out << "These are notes, not a cartridge.\r\n";
    }
    const fs::path empty = folder_.parent_path() / L"empty.ngc";
    std::ofstream(empty, std::ios::binary).close();
    // The Neo Geo Pocket Color starts on the project's boot program.
    fs::create_directories(folder_ / L"setup");
    nk::test::writeSetup(folder_ / L"setup" / L"ngpc.setup",
                         L"[selectfile]\r\npath0 = \"resource/demo/ngpboot.rom\"\r\n");
    const struct {
        const wchar_t* system;
        fs::path file;
        std::wstring reason;
    } cases[] = {
        {L"famicom", text, text.generic_wstring() + L" is not a Famicom cartridge or disk image."},
        {L"ngpc", empty, L"The file is empty."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.system));
        addSystem(c.system);
        nk::test::ProgramRun run;
        ASSERT_TRUE(run.launch(folder_, folder_.parent_path(),
                               std::wstring(L"-system ") + c.system + L" \"" + c.file.wstring() + L"\""));
        HWND box = nullptr;
        ASSERT_TRUE(waitFor([&] { return (box = run.messageBox()) != nullptr; }, 30000));
        const std::wstring shown = messageText(box);
        EXPECT_EQ(shown, L"Cannot load " + c.file.generic_wstring() + L".\n\n" + c.reason) << narrow(shown);
        SendMessageW(box, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(waitFor([&] { return run.messageBox() == nullptr; }, 5000));
        EXPECT_EQ(run.close(), 0);
    }
}

}  // namespace
