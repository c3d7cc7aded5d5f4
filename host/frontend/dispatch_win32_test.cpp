// The command dispatcher's paths through the player under Wine: the open
// command with its file dialog and the filter it remembers, the reopen
// command and the recent files (also with codes that name no slot any
// more), and the guard that keeps accelerators from a machine that took the
// keyboard.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fileslots_testing.h"
#include "messages.h"

namespace nk {
namespace {

using test::u16;

// One program item with two selections: programs (bin) into mem, images
// (rom) into mem2.
const char kDescription[] =
    "[module]\n"
    "clk = clockgen(1000)\n"
    "w = window(\"Screen\", 0, 0, 64, 48, 1)\n"
    "rdr = testreader(1)\n"
    "mem = memory(0, 0, 16, 8, rw)\n"
    "mem2 = memory(0, 0, 16, 8, rw)\n"
    "seg = 7seg(2)\n"
    "files = menu(Load)\n"
    "load = filesel(open|history, \"Program\", bin, rdr.parse, mem.download, 0, 16)\n"
    "image = filesel(open|history, \"Image\", rom, rdr.parse, mem2.download, 0, 16)\n"
    "[assign]\n"
    "w.image = seg.picsrc\n"
    "files(0) = load\n"
    "files(0) = image\n"
    "[setup]\n"
    "nuvok = clockgen(clk.clk)\n"
    "nuvok = menu(file, files)\n";

// Controls of the system's open and save dialogs.
constexpr int kFilterCombo = test::kFileDialogFilterCombo;
constexpr int kFileNameControls[] = {0x47C, 0x480}; // cmb13, edt1

// Works the first open or save dialog that this process shows while the
// driver lives: act(dialog) runs once on the driver's thread.
class FileDialogDriver {
public:
    explicit FileDialogDriver(std::function<void(HWND)> act)
        : thread_([this, act] {
              const DWORD start = GetTickCount();
              HWND dialog = nullptr;
              while (!stop_.load() && !(dialog = find())) {
                  if (GetTickCount() - start > 60000) return;
                  Sleep(20);
              }
              if (dialog) act(dialog);
          }) {}
    ~FileDialogDriver() {
        stop_.store(true);
        thread_.join();
    }

    static std::wstring title(HWND dialog) {
        wchar_t text[64] = {};
        GetWindowTextW(dialog, text, 64);
        return text;
    }

    static int filter(HWND dialog) {
        return static_cast<int>(SendDlgItemMessageW(dialog, kFilterCombo, CB_GETCURSEL, 0, 0));
    }
    // The user picks a filter, types a path and presses the dialog's button.
    static void chooseFilter(HWND dialog, int index) {
        HWND combo = GetDlgItem(dialog, kFilterCombo);
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        // What a combo box tells its dialog when the user picks an entry.
        for (WORD note : {WORD{CBN_SELENDOK}, WORD{CBN_SELCHANGE}}) {
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kFilterCombo, note), reinterpret_cast<LPARAM>(combo));
        }
    }
    static void open(HWND dialog, const std::string& path) {
        std::wstring text(path.begin(), path.end());
        for (wchar_t& c : text) {
            if (c == L'/') c = L'\\';
        }
        // The name field is an edit, or holds one (a combo box, inside a
        // combo box extension in the explorer-style dialog).
        for (int id : kFileNameControls) {
            HWND field = GetDlgItem(dialog, id);
            if (!field) continue;
            HWND edit = field;
            wchar_t cls[16] = {};
            GetClassNameW(field, cls, 16);
            if (lstrcmpiW(cls, L"Edit") != 0) {
                EnumChildWindows(
                    field,
                    [](HWND child, LPARAM found) -> BOOL {
                        wchar_t name[16] = {};
                        GetClassNameW(child, name, 16);
                        if (lstrcmpiW(name, L"Edit") != 0) return TRUE;
                        *reinterpret_cast<HWND*>(found) = child;
                        return FALSE;
                    },
                    reinterpret_cast<LPARAM>(&edit));
            }
            SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    }
    static void cancel(HWND dialog) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    }

private:
    static HWND find() {
        HWND box = nullptr;
        while ((box = FindWindowExW(nullptr, box, L"#32770", nullptr)) != nullptr) {
            DWORD process = 0;
            GetWindowThreadProcessId(box, &process);
            if (process == GetCurrentProcessId() && IsWindowVisible(box) && GetDlgItem(box, kFilterCombo)) return box;
        }
        return nullptr;
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Commands : public test::PlayerWithReader {
protected:
    void SetUp() override {
        PlayerWithReader::SetUp();
        loadDescription(kDescription);
        createPlayer();
        test::readerLog() = test::ReaderLog{};
    }

    void TearDown() override {
        keyboardCaptured = 0;
        openEnabled = 1;
        PlayerWithReader::TearDown();
    }

    void command(UINT id, bool accelerator) {
        SendMessageW(player_->hwnd, WM_COMMAND, MAKEWPARAM(id, accelerator ? 1 : 0), 0);
    }

    void setRightAlt(bool down) {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_RMENU] = keys[VK_MENU] = down ? 0x80 : 0;
        SetKeyboardState(keys);
    }

    std::string memoryText(const char16_t* point, size_t n) {
        const std::vector<uint8_t> m = memoryOf(point);
        return std::string(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(n));
    }
};

TEST_F(Commands, OpenShowsTheDialogAndRemembersTheChosenFilter) {
    ASSERT_NE(nullptr, mainMenu);
    const uint32_t openId = machineOpenCommand();
    ASSERT_EQ(0xDFFEu, openId);
    ModuleMenuNode* node = findModuleMenuNode(openId);
    ASSERT_NE(nullptr, node);
    writeText("pic.rom", "ROM!");
    int firstFilter = -1;
    std::wstring title;
    {
        FileDialogDriver driver([&](HWND dialog) {
            title = FileDialogDriver::title(dialog);
            firstFilter = FileDialogDriver::filter(dialog);
            FileDialogDriver::chooseFilter(dialog, 1);
            FileDialogDriver::open(dialog, path("pic.rom"));
        });
        command(IDM_OPEN, false);
    }
    EXPECT_EQ(L"Open", title);
    EXPECT_EQ(0, firstFilter);
    // The second selection, the image slot, took the file.
    EXPECT_EQ("ROM!", memoryText(u"mem2.download", 4));
    EXPECT_EQ(1, node->lastFilter);
    ASSERT_EQ(1, system_->get()->recentCount);
    EXPECT_EQ(node->slotCode | 1, system_->get()->recent[0].slotCode);
    EXPECT_EQ(u16(path("pic.rom")), std::u16string(system_->get()->recent[0].path));

    // Ctrl+O opens the dialog on the filter chosen last; cancelled, nothing
    // is read.
    int secondFilter = -1;
    {
        FileDialogDriver driver([&](HWND dialog) {
            secondFilter = FileDialogDriver::filter(dialog);
            FileDialogDriver::cancel(dialog);
        });
        command(IDM_OPEN, true);
    }
    EXPECT_EQ(1, secondFilter);
    EXPECT_EQ(1u, test::readerLog().parses);

    // While opening is not allowed the accelerator does nothing; no dialog
    // shows (one would keep the command from returning).
    openEnabled = 0;
    command(IDM_OPEN, true);
    EXPECT_EQ(1u, test::readerLog().parses);
}

TEST_F(Commands, ReopenAndRecentFilesOpenTheirSlotAndStaleCodesDoNothing) {
    writeText("GAME.BIN", "GAME");
    ASSERT_EQ(S_OK, openFileByExtension(u16(path("GAME.BIN")).c_str()));
    ASSERT_NE(nullptr, reopenEntry());
    NkSystem* system = system_->get();
    ASSERT_EQ(1, system->recentCount);
    const uint32_t code = system->recent[0].slotCode;

    writeText("GAME.BIN", "NEW!");
    command(IDM_REOPEN, false);
    EXPECT_EQ(2u, test::readerLog().parses);
    EXPECT_EQ("NEW!", memoryText(u"mem.download", 4));
    writeText("GAME.BIN", "AGN!");
    command(IDM_RECENT0, false);
    EXPECT_EQ(3u, test::readerLog().parses);
    EXPECT_EQ("AGN!", memoryText(u"mem.download", 4));
    EXPECT_EQ(1, system->recentCount);

    // Codes that name an item, a selection, a block or a menu the machine
    // does not have (left by another version of the system) are ignored:
    // nothing is read and nothing is said.
    const uint32_t stale[] = {code | 3u << 8, code | 5u, code | 7u << 16, code | 9u << 24};
    for (uint32_t bad : stale) {
        SCOPED_TRACE(bad);
        system->recent[0].slotCode = bad;
        command(IDM_RECENT0, false);
        EXPECT_EQ(3u, test::readerLog().parses);
    }
    // An entry the list does not hold.
    command(IDM_RECENT0 + 4, false);
    EXPECT_EQ(3u, test::readerLog().parses);
    system->recent[0].slotCode = code;
}

TEST_F(Commands, AcceleratorsStopAtAMachineThatTookTheKeyboard) {
    ASSERT_EQ(player_->hwnd, firstScreenWindow()->windowHandle);
    SetFocus(player_->hwnd);
    ASSERT_EQ(player_->hwnd, GetFocus());
    keyboardCaptured = 1;
    const uint32_t mag = settings.mag;
    command(IDM_SCALE300, true);
    EXPECT_EQ(mag, settings.mag);
    command(IDM_RESET, true);
    EXPECT_EQ(0u, test::readerLog().resets);
    // Alt+F12 passes with the right Alt key only.
    const uint32_t sync = settings.sync;
    command(IDM_SYNC, true);
    EXPECT_EQ(sync, settings.sync);
    setRightAlt(true);
    command(IDM_SYNC, true);
    setRightAlt(false);
    EXPECT_NE(sync, settings.sync);
    // The menu is not the keyboard.
    command(IDM_SCALE300, false);
    EXPECT_EQ(3u, settings.mag);

    // Without the focus on the machine's screen, or without the capture,
    // the accelerators work.
    SetFocus(nullptr);
    command(IDM_SCALE100, true);
    EXPECT_EQ(1u, settings.mag);
    SetFocus(player_->hwnd);
    keyboardCaptured = 0;
    command(IDM_RESET, true);
    EXPECT_GT(test::readerLog().resets, 0u);
}

}  // namespace
}  // namespace nk
