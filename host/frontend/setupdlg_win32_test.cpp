// The setup dialog under Wine: the modal dialog is driven from a thread timer
// that sets its controls the way a user would (messages to the controls, the
// key list's focus, a pressed key on a fake keyboard) and then presses OK or
// Cancel; the test checks what was stored, what reached the loaded machine
// and the result flags.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app.h"
#include "direct3d.h"
#include "fileslots_testing.h"
#include "hostservices.h"
#include "input.h"
#include "language_testing.h"
#include "loader.h"
#include "machinethread.h"
#include "playerwnd.h"
#include "resource_ids.h"
#include "resources.h"
#include "setupdlg_win32.h"
#include "shellutil.h"
#include "sysdesc.h"
#include "testsupport_win32.h"

namespace nk {
namespace {

namespace fs = std::filesystem;

const Guid kKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr uint8_t kKeyZ = 0x2C;

// A keyboard whose keys the test presses.
class FakeKeyboard : public InputBackend {
public:
    int32_t openDevice(OpenInputDevice*, void*) override {
        ++opened;
        return 0;
    }
    void releaseDevice(OpenInputDevice*) override { ++released; }
    bool pollDevice(OpenInputDevice* device) override {
        std::memcpy(device->state, state, 256);
        return true;
    }
    uint8_t state[256]{};
    int opened = 0;
    int released = 0;
};

struct ControlCall {
    uint32_t code;
    std::u16string text;
};
std::vector<ControlCall>* instanceCalls = nullptr;

int32_t recordControl(NKMOD_INSTANCE*, uint32_t code, uint64_t, void* inout) {
    instanceCalls->push_back({code, inout ? std::u16string(static_cast<const char16_t*>(inout)) : u""});
    return 0;
}

// The script that plays the user: called from a thread timer while the modal
// dialog runs, until it returns true.
std::function<bool()>* script = nullptr;
bool scriptDone = false;

// The timer runs on until the dialog has ended: its ticks also wake the
// dialog's message loop, which then sees that the dialog is over.
// A step that lets messages through must not start the next step inside it.
void CALLBACK runScript(HWND, UINT, UINT_PTR, DWORD) {
    static bool running = false;
    if (scriptDone || !script || running) return;
    running = true;
    if ((*script)()) scriptDone = true;
    running = false;
}

std::wstring windowText(HWND hwnd) {
    wchar_t text[300] = {};
    GetWindowTextW(hwnd, text, 300);
    return text;
}

std::wstring listText(HWND list, int row, int column) {
    wchar_t text[300] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 300;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

int selectedRow(HWND list) {
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void selectRow(HWND list, int row) {
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

// A combo's new selection, told to its dialog as the user's choice.
void choose(HWND combo, int index) {
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
}

void choosePage(CSetupDlg& d, int page) {
    SendMessageW(d.pageList, LB_SETCURSEL, static_cast<WPARAM>(page), 0);
    SendMessageW(d.hwnd, WM_COMMAND, MAKEWPARAM(IDC_SETUP_PAGELIST, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(d.pageList));
}

// What a button tells its dialog when clicked. (BM_CLICK would do the same
// but takes two seconds under Wine.)
void press(CSetupDlg& d, int button) {
    SendMessageW(d.hwnd, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(d.hwnd, button)));
}

// Runs the dialog over parent with the script; the script must end it
// within 10 s. The result flags.
uint32_t runScripted(CSetupDlg& dialog, std::function<bool(CSetupDlg&)> steps, HWND parent) {
    const DWORD start = GetTickCount();
    std::function<bool()> driver = [&]() -> bool {
        if (!dialog.hwnd) return false;
        // Also a dialog left hidden: its loop would otherwise never end.
        if (GetTickCount() - start > 10000) {
            ADD_FAILURE() << "the script did not end the dialog";
            EndDialog(dialog.hwnd, 0);
            return true;
        }
        if (!IsWindowVisible(dialog.hwnd)) return false;
        return steps(dialog);
    };
    script = &driver;
    scriptDone = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, runScript);
    const uint32_t flags = runSetupDialog(&dialog, parent);
    KillTimer(nullptr, timer);
    script = nullptr;
    return flags;
}

bool shownStyle(HWND control) { return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0; }

class SetupDialog : public ::testing::Test {
protected:
    void SetUp() override {
        test::startFramework();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = test::programFolderWithEnglish(std::string("setup-") + info->name());
        fs::create_directories(fs::path(folder_) / "setup");
        hostResetForTests();
        setProgramFolderForTests(folder_.c_str());
        ASSERT_EQ(0, buildHostServices());
        ASSERT_EQ(0, english_.load(u"lang/en-us/resource.dll"));
        for (int i = 0; i < 6; ++i) {
            english_.record.dialogs[3 + i] = resourceData(english_.resources(), 5, IDD_SETUP + i, nullptr);
        }

        if (displayModeCount == 0) {
            ASSERT_EQ(S_OK, enumDisplayModes());
        }
        savedDevices_ = inputDevices;
        savedDeviceCount_ = inputDeviceCount;
        keyboardEntry_.guid = kKeyboard;
        keyboardEntry_.type = kInputKeyboard;
        keyboardEntry_.codeCount = 256;
        inputDevices = &keyboardEntry_;
        inputDeviceCount = 1;

        // Two faces, so that a role can change its face.
        LOGFONTW base{};
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(base), &base);
        faces_[0].logFont = base;
        faces_[1].logFont = base;
        wcscpy(faces_[1].logFont.lfFaceName, L"Courier New");
        savedFontList_ = fontList;
        savedFontCount_ = fontCount;
        fontList = faces_;
        fontCount = 2;

        makeSystems();
        instanceCalls = &calls_;
        instance_.control = recordControl;
        machine_.fileSlots[0] = {&instance_, NKCTRL_SETSTRING | 3};
        machine_.fileSlots[1] = {&instance_, NKCTRL_SETSTRING | 4};
        systemRecords = entries_;
        systemCount = 2;
        currentSystem = &entries_[0];
        setCurrentMachine(&machine_);

        savedSettings_ = settings;
        defaultSettings(SettingsEnvironment{}, &settings);
        settings.language = 0;
        settings.system = 0;
        settings.screenMode = static_cast<int32_t>(desktopModeIndex);
        settings.latency = 100;
        settings.frequency = 44100;
        settings.volume = 80;
        for (FontSetting& font : settings.fonts) font = {0, 12};
        restartRequested = 0;
        lastSetupPage = 0;
        scriptDone = false;
    }

    void TearDown() override {
        script = nullptr;
        instanceCalls = nullptr;
        setCurrentMachine(nullptr);
        currentSystem = nullptr;
        systemRecords = nullptr;
        systemCount = 0;
        inputDevices = savedDevices_;
        inputDeviceCount = savedDeviceCount_;
        fontList = savedFontList_;
        fontCount = savedFontCount_;
        settings = savedSettings_;
        restartRequested = 0;
        english_.unload();
        hostResetForTests();
        loaderResetForTests();
        setProgramFolderForTests(nullptr);
    }

    // "First machine" (loaded) and "Second machine", three keys and two file
    // slots each; every key on the keyboard.
    void makeSystems() {
        static const char16_t* const kLabels[3] = {u"Up", u"Down", u"Fire"};
        static const char16_t* const kNames[2] = {u"First machine", u"Second machine"};
        static const char16_t* const kShort[2] = {u"first", u"second"};
        static const char16_t* const kTitles[2] = {u"Cartridge", u"Tape"};
        for (int s = 0; s < 2; ++s) {
            NkSystem& system = records_[s];
            system.name = kNames[s];
            std::memcpy(system.shortName, kShort[s], (std::char_traits<char16_t>::length(kShort[s]) + 1) * 2);
            system.keyCount = 3;
            system.keys = keys_[s];
            system.fileSlotCount = 2;
            for (int slot = 0; slot < 2; ++slot) {
                system.fileSlots[slot].title = kTitles[slot];
                const std::u16string path = u"old/" + std::u16string(kShort[s]) + std::u16string(1, u'0' + slot);
                std::memcpy(system.fileSlots[slot].path, path.c_str(), (path.size() + 1) * 2);
            }
            for (int k = 0; k < 3; ++k) {
                keys_[s][k].label = kLabels[k];
                keys_[s][k].defaultCode = static_cast<uint16_t>(0x10 + k);
                keys_[s][k].assignedCode = static_cast<uint16_t>(0x10 + k);
                maps_[s][k].key = &keys_[s][k];
                maps_[s][k].device = kKeyboard;
                guidToText(kKeyboard, maps_[s][k].deviceText);
                keys_[s][k].device = maps_[s][k].deviceText;
            }
            entries_[s].system = &system;
            entries_[s].keyMap = maps_[s];
            entries_[s].keyCount = 3;
        }
    }

    // Runs the dialog with the script; the script must end it within 10 s.
    uint32_t run(std::function<bool(CSetupDlg&)> steps, HWND parent = nullptr) {
        CSetupDlg dialog(&keyboard_);
        dialog.registerMaps();
        const uint32_t flags = runScripted(dialog, steps, parent);
        shownPage_ = dialog.shownPage;
        return flags;
    }

    bool setupFileWritten(const char* shortName) const {
        return fs::exists(fs::path(folder_) / "setup" / (std::string(shortName) + ".setup"));
    }

    std::u16string folder_;
    test::EnglishLanguage english_;
    NkSystem records_[2]{};
    SystemKey keys_[2][3]{};
    KeyMapEntry maps_[2][3]{};
    SystemEntry entries_[2]{};
    NKMOD_INSTANCE instance_{};
    NKMOD_MACHINE machine_{};
    std::vector<ControlCall> calls_;
    FakeKeyboard keyboard_;
    InputDeviceEntry keyboardEntry_{};
    InputDeviceEntry* savedDevices_ = nullptr;
    uint32_t savedDeviceCount_ = 0;
    FontListEntry faces_[2]{};
    FontListEntry* savedFontList_ = nullptr;
    uint32_t savedFontCount_ = 0;
    Settings savedSettings_{};
    int32_t shownPage_ = -1;
};

TEST_F(SetupDialog, OkAppliesAVolumeAKeyAndAPath) {
    int step = 0;
    std::wstring assignedText;
    int rowAfterCapture = -1;
    bool timerRan = false;
    const uint32_t flags = run([&](CSetupDlg& d) {
        switch (step) {
            case 0:
                // The rows show the loaded system: its keys and its two slots.
                EXPECT_EQ(3, SendMessageW(d.keyList, LVM_GETITEMCOUNT, 0, 0));
                EXPECT_EQ(L"Down", listText(d.keyList, 1, 0));
                EXPECT_EQ(L"Cartridge", windowText(d.slotTitles[0]));
                EXPECT_EQ(L"old/first0", windowText(d.pathEdits[0]));
                // Rows beyond the system's two slots are hidden.
                EXPECT_TRUE(GetWindowLongW(d.pathEdits[1], GWL_STYLE) & WS_VISIBLE);
                EXPECT_FALSE(GetWindowLongW(d.pathEdits[2], GWL_STYLE) & WS_VISIBLE);
                EXPECT_FALSE(GetWindowLongW(d.browseButtons[2], GWL_STYLE) & WS_VISIBLE);

                SendMessageW(d.volumeBar, TBM_SETPOS, TRUE, 55);
                SetWindowTextW(d.pathEdits[0], L"roms/new.bin");
                choosePage(d, 0);
                selectRow(d.keyList, 1);
                SetFocus(d.keyList);
                timerRan = d.captureTimer != 0;
                keyboard_.state[kKeyZ] = 0x80;
                ++step;
                return false;
            case 1:
                if (selectedRow(d.keyList) == 1) return false;  // not captured yet
                assignedText = listText(d.keyList, 1, 1);
                rowAfterCapture = selectedRow(d.keyList);
                keyboard_.state[kKeyZ] = 0;
                ++step;
                return false;
            default:
                press(d, IDOK);
                return true;
        }
    });
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(0x04u, flags);
    EXPECT_EQ(55, settings.volume);
    EXPECT_EQ(L"Z", assignedText);
    EXPECT_EQ(2, rowAfterCapture);

    // The key: its code, its device and the device's text for the setup file.
    EXPECT_EQ(kKeyZ, keys_[0][1].assignedCode);
    EXPECT_TRUE(guidEqual(kKeyboard, maps_[0][1].device));
    EXPECT_EQ(std::u16string(u"6f1d2b61-d5a0-11cf-bfc7444553540000"), std::u16string(keys_[0][1].device));
    EXPECT_EQ(0x10, keys_[0][0].assignedCode);
    EXPECT_EQ(0x12, keys_[0][2].assignedCode);

    // The path: in the slot, to the loaded machine's instance, then one notice.
    EXPECT_EQ(u"roms/new.bin", std::u16string(records_[0].fileSlots[0].path));
    ASSERT_EQ(2u, calls_.size());
    EXPECT_EQ(NKCTRL_SETSTRING | 3u, calls_[0].code);
    EXPECT_EQ(u"roms/new.bin", calls_[0].text);
    EXPECT_EQ(static_cast<uint32_t>(NKCTRL_FILESCHANGED), calls_[1].code);
    EXPECT_TRUE(setupFileWritten("first"));
    EXPECT_FALSE(setupFileWritten("second"));
    EXPECT_EQ(0, restartRequested);
    // The dialog's devices were opened and released again.
    EXPECT_EQ(1, keyboard_.opened);
    EXPECT_EQ(1, keyboard_.released);
}

TEST_F(SetupDialog, CancelStoresNothing) {
    const Settings before = settings;
    const uint32_t flags = run([&](CSetupDlg& d) {
        SendMessageW(d.volumeBar, TBM_SETPOS, TRUE, 10);
        choose(d.rateCombo, 2);
        SendMessageW(d.debuggerCheck, BM_SETCHECK, BST_CHECKED, 0);
        SetWindowTextW(d.pathEdits[1], L"lost.bin");
        press(d, IDCANCEL);
        return true;
    });
    EXPECT_EQ(0u, flags);
    EXPECT_EQ(0, std::memcmp(&before, &settings, sizeof(Settings)));
    EXPECT_EQ(u"old/first1", std::u16string(records_[0].fileSlots[1].path));
    EXPECT_TRUE(calls_.empty());
    EXPECT_FALSE(setupFileWritten("first"));
    EXPECT_EQ(0, restartRequested);
}

TEST_F(SetupDialog, SampleRateFontsModesAndTheLastPage) {
    std::wstring desktopText;
    const uint32_t flags = run([&](CSetupDlg& d) {
        wchar_t text[64] = {};
        SendMessageW(d.modeCombo, CB_GETLBTEXT, desktopModeIndex, reinterpret_cast<LPARAM>(text));
        desktopText = text;
        // A combo without a selection stores nothing.
        SendMessageW(d.modeCombo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        SendMessageW(d.soundCombo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        choose(d.rateCombo, 1);
        choose(d.roleCombo, kFontMemory);
        choose(d.faceCombo, 1);
        choose(d.sizeCombo, 18 - 6);
        EXPECT_NE(nullptr, d.previewFont);
        EXPECT_EQ(18, d.previewSize);
        choosePage(d, 2);
        press(d, IDOK);
        return true;
    });
    EXPECT_EQ(0x0Cu | 0x20u, flags);
    EXPECT_EQ(48000, settings.frequency);
    EXPECT_EQ(static_cast<int32_t>(desktopModeIndex), settings.screenMode);
    EXPECT_EQ(1, settings.fonts[kFontMemory].face);
    EXPECT_EQ(18, settings.fonts[kFontMemory].size);
    EXPECT_EQ(12, settings.fonts[kFontLog].size);
    ASSERT_GE(desktopText.size(), 2u);
    EXPECT_EQ(L" *", desktopText.substr(desktopText.size() - 2));

    // The next dialog opens on the page shown last.
    EXPECT_EQ(2, lastSetupPage);
    int32_t openedOn = -1;
    run([&](CSetupDlg& d) {
        openedOn = d.shownPage;
        EXPECT_TRUE(IsWindowVisible(d.pageWindows[2]));
        EXPECT_FALSE(IsWindowVisible(d.pageWindows[0]));
        press(d, IDCANCEL);
        return true;
    });
    EXPECT_EQ(2, openedOn);
}

TEST_F(SetupDialog, PathsOfAnotherSystemAreKeptAndNeverSentToTheLoadedMachine) {
    int step = 0;
    const uint32_t flags = run([&](CSetupDlg& d) {
        switch (step++) {
            case 0:
                SetWindowTextW(d.pathEdits[0], L"mine.bin");
                choose(d.systemCombo, 1);
                EXPECT_EQ(L"old/second0", windowText(d.pathEdits[0]));
                EXPECT_EQ(L"Down", listText(d.keyList, 1, 0));
                SetWindowTextW(d.pathEdits[0], L"theirs.bin");
                return false;
            case 1:
                choose(d.systemCombo, 0);
                // The first system's edit came back with the text typed before.
                EXPECT_EQ(L"mine.bin", windowText(d.pathEdits[0]));
                choose(d.systemCombo, 1);
                EXPECT_EQ(L"theirs.bin", windowText(d.pathEdits[0]));
                return false;
            default:
                // The pages still show the second system while the loaded one
                // stays chosen: OK then stores both systems' paths.
                SendMessageW(d.systemCombo, CB_SETCURSEL, 0, 0);
                press(d, IDOK);
                return true;
        }
    });
    EXPECT_EQ(0u, flags);
    EXPECT_EQ(u"mine.bin", std::u16string(records_[0].fileSlots[0].path));
    EXPECT_EQ(u"theirs.bin", std::u16string(records_[1].fileSlots[0].path));
    // Only the loaded system's path reaches its machine.
    ASSERT_EQ(2u, calls_.size());
    EXPECT_EQ(NKCTRL_SETSTRING | 3u, calls_[0].code);
    EXPECT_EQ(u"mine.bin", calls_[0].text);
    EXPECT_EQ(static_cast<uint32_t>(NKCTRL_FILESCHANGED), calls_[1].code);
    EXPECT_TRUE(setupFileWritten("first"));
    EXPECT_TRUE(setupFileWritten("second"));
}

TEST_F(SetupDialog, TheDebuggerSettingRestartsTheMainWindow) {
    HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                                 nullptr);
    ASSERT_NE(nullptr, owner);
    const uint32_t flags = run(
        [&](CSetupDlg& d) {
            SendMessageW(d.debuggerCheck, BM_SETCHECK, BST_CHECKED, 0);
            press(d, IDOK);
            return true;
        },
        owner);
    EXPECT_EQ(0x10u, flags);
    EXPECT_EQ(1u, settings.debugger);
    EXPECT_EQ(1, restartRequested);
    EXPECT_FALSE(IsWindow(owner));
}

TEST_F(SetupDialog, TheAboutPageNamesTheVersionAndAPageWithoutSlotsSaysSo) {
    records_[1].fileSlotCount = 0;
    std::wstring version, emptyPage, firstTitle;
    bool emptyShown = false, pathShown = true, firstShown = false;
    const uint32_t flags = run([&](CSetupDlg& d) {
        version = windowText(GetDlgItem(d.pageWindows[4], IDC_SETUP_VERSION));
        choose(d.systemCombo, 1);
        emptyPage = windowText(d.slotTitles[0]);
        emptyShown = shownStyle(d.slotTitles[0]);
        pathShown = shownStyle(d.pathEdits[0]);
        choose(d.systemCombo, 0);
        firstTitle = windowText(d.slotTitles[0]);
        firstShown = shownStyle(d.pathEdits[0]);
        press(d, IDCANCEL);
        return true;
    });
    EXPECT_EQ(0u, flags);
    uint32_t number = 0;
    ASSERT_EQ(S_OK, readOwnVersion(&number));
    char16_t expected[64];
    formatTitlePrefix(number, expected, 64);
    EXPECT_EQ(std::wstring(wide(expected)), version);
    EXPECT_NE(std::wstring::npos, version.find(L"nuvok v0."));
    EXPECT_EQ(L"This system has no files to choose.", emptyPage);
    EXPECT_TRUE(emptyShown);
    EXPECT_FALSE(pathShown);
    EXPECT_EQ(L"Cartridge", firstTitle);
    EXPECT_TRUE(firstShown);
}

TEST_F(SetupDialog, ADialogThatCannotBeShownIsCancelled) {
    english_.record.dialogs[3 + 2] = nullptr;  // the files page is missing
    const Settings before = settings;
    EXPECT_EQ(0u, run([](CSetupDlg&) { return false; }));
    EXPECT_EQ(0, std::memcmp(&before, &settings, sizeof(Settings)));
    languageStrings = nullptr;
    EXPECT_EQ(0u, run([](CSetupDlg&) { return false; }));
}

// Systems listed from description files in a program folder of the test's
// own, with real machines built from them, the English language and the
// player as the main window.
class SetupSwitchesSystems : public ::testing::Test {
protected:
    void SetUp() override {
        test::startFramework();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = test::programFolderWithEnglish(std::string("switch-") + info->name());
        for (const char* sub : {"config", "setup", "state"}) fs::create_directories(fs::path(folder_) / sub);
        writeDescription("first", "First machine", "w = window(\"First\", 0, 0, 64, 48, 1)\n");
        writeDescription("second", "Second machine", "w = window(\"Second\", 0, 0, 80, 60, 1)\n");
        writeDescription("broken", "Broken machine", "w = window(\"Broken\", 0, 0, 80, 60, 1)\nx = nosuchkind\n");
        hostResetForTests();
        setProgramFolderForTests(folder_.c_str());
        ASSERT_EQ(0, buildHostServices());
        ASSERT_EQ(0, registerWindowKind());
        ASSERT_EQ(0, english_.load(u"lang/en-us/resource.dll"));
        english_.record.menus[0] = resourceData(english_.resources(), 4, IDR_MENU_PLAYER, nullptr);
        for (int i = 0; i < 6; ++i) {
            english_.record.dialogs[3 + i] = resourceData(english_.resources(), 5, IDD_SETUP + i, nullptr);
        }
        if (displayModeCount == 0) {
            ASSERT_EQ(S_OK, enumDisplayModes());
        }
        ASSERT_EQ(0, listConfigurations(&configs_));
        ASSERT_EQ(3u, configs_.count);
        uint32_t i = 0;
        for (ConfigEntry* entry = configs_.first; entry; entry = entry->next, ++i) {
            entries_[i].system = entry->system;
            loadMachineStrings(&entries_[i].strings, english_.resources(), entry->system);
        }
        systemRecords = entries_;
        systemCount = 3;

        savedDevices_ = inputDevices;
        savedDeviceCount_ = inputDeviceCount;
        inputDevices = nullptr;
        inputDeviceCount = 0;
        savedSettings_ = settings;
        defaultSettings(SettingsEnvironment{}, &settings);
        settings.language = 0;
        settings.screenMode = static_cast<int32_t>(desktopModeIndex);
        settings.mag = 2;
        settings.scale = 4;
        settings.frequency = 44100;
        settings.latency = 100;
        settings.volume = 80;
        restartRequested = 0;
        lastSetupPage = 0;
    }

    void TearDown() override {
        if (player_) {
            if (player_->hwnd) DestroyWindow(player_->hwnd);
            delete player_;
        }
        unloadSystem();
        for (SystemEntry& entry : entries_) freeMachineStrings(&entry.strings);
        systemRecords = nullptr;
        systemCount = 0;
        freeConfigurations(&configs_);
        inputDevices = savedDevices_;
        inputDeviceCount = savedDeviceCount_;
        settings = savedSettings_;
        restartRequested = 0;
        english_.unload();
        hostResetForTests();
        loaderResetForTests();
        setProgramFolderForTests(nullptr);
    }

    void writeDescription(const std::string& shortName, const std::string& name, const std::string& modules) {
        std::ofstream out(fs::path(folder_) / "config" / (shortName + ".ini"), std::ios::binary);
        out << "[nuvokfileinfo]\nname = \"" << name << "\"\nversion = 1\n[keyconfig]\n[module]\n"
            << "clk = clockgen(1000)\n" << modules << "[setup]\nnuvok = clockgen(clk.clk)\n";
    }

    int32_t indexOf(const char16_t* shortName) const {
        for (int32_t i = 0; i < 3; ++i) {
            if (std::u16string(entries_[i].system->shortName) == shortName) return i;
        }
        ADD_FAILURE() << "no such system";
        return 0;
    }

    // The player, made as the program makes it, over the loaded system.
    void createPlayer() {
        player_ = new CPlayerWnd();
        ASSERT_EQ(S_OK, player_->createFrameworkWindow(0, nullptr, L"nuvok", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                                       CW_USEDEFAULT, 32, 240, nullptr, nullptr));
        ShowWindow(player_->hwnd, SW_SHOW);
    }

    uint32_t runDialog(std::function<bool(CSetupDlg&)> steps) {
        CSetupDlg dialog(&keyboard_);
        dialog.registerMaps();
        return runScripted(dialog, steps, player_->hwnd);
    }

    RECT client() const {
        RECT r{};
        GetClientRect(player_->hwnd, &r);
        return r;
    }

    std::u16string folder_;
    test::EnglishLanguage english_;
    EntryList<ConfigEntry> configs_{};
    SystemEntry entries_[3]{};
    FakeKeyboard keyboard_;
    InputDeviceEntry* savedDevices_ = nullptr;
    uint32_t savedDeviceCount_ = 0;
    Settings savedSettings_{};
    CPlayerWnd* player_ = nullptr;
};

TEST_F(SetupSwitchesSystems, AnotherSystemReplacesTheLoadedOne) {
    const int32_t first = indexOf(u"first");
    const int32_t second = indexOf(u"second");
    ASSERT_EQ(S_OK, loadSystem(first));
    createPlayer();
    EXPECT_NE(std::wstring::npos, windowText(player_->hwnd).find(L" : First machine"));
    ASSERT_TRUE(player_->video.hasRenderThread());
    int32_t heldWhileShown = -1;
    const uint32_t flags = runDialog([&](CSetupDlg& d) {
        // The player draws nothing while the dialog is up: a present racing
        // the dialog's own window changes could hang both threads.
        heldWhileShown = player_->video.pausesHeld.load();
        choose(d.systemCombo, second);
        press(d, IDOK);
        return true;
    });
    EXPECT_EQ(1, heldWhileShown);
    EXPECT_EQ(0, player_->video.pausesHeld.load());
    const uint32_t frames = player_->video.framesRendered.load();
    player_->video.signalFrame();
    EXPECT_TRUE(test::pumpUntil([&] { return player_->video.framesRendered.load() > frames; }, 20000))
        << "the player draws again once the dialog is gone";
    EXPECT_EQ(kSetupSystemChanged, flags & kSetupSystemChanged);
    EXPECT_EQ(&entries_[second], currentSystem);
    ASSERT_NE(nullptr, currentMachine());
    EXPECT_EQ(entries_[second].system, currentMachine()->system);
    EXPECT_EQ(second, settings.system);
    EXPECT_NE(std::wstring::npos, windowText(player_->hwnd).find(L" : Second machine"));
    // The new machine's screen is in the player, at 200 %.
    ASSERT_NE(nullptr, player_->screen);
    EXPECT_EQ(160, client().right);
    EXPECT_EQ(120, client().bottom);
    EXPECT_EQ(mainMenu, GetMenu(player_->hwnd));
}

TEST_F(SetupSwitchesSystems, ASystemThatCannotBeBuiltSaysWhyAndLeavesTheEmptyPlayer) {
    // The message and its reason are also checked by
    // ASystemThatCannotBeBuiltIsSaidInTheDebuggerToo.
    ASSERT_EQ(S_OK, loadSystem(indexOf(u"first")));
    createPlayer();
    std::vector<std::wstring> shown;
    {
        test::MessageBoxAnswerer answerer;
        runDialog([&](CSetupDlg& d) {
            choose(d.systemCombo, indexOf(u"broken"));
            press(d, IDOK);
            return true;
        });
        shown = answerer.texts();
    }
    EXPECT_EQ(nullptr, currentMachine());
    EXPECT_EQ(nullptr, currentSystem);
    ASSERT_EQ(1u, shown.size());
    EXPECT_NE(std::wstring::npos, shown[0].find(L"Cannot load Broken machine."))
        << test::narrow(utf16(shown[0].c_str()));
    // The reason, with its line, from what the build logged.
    EXPECT_NE(std::wstring::npos, shown[0].find(L"Line 8: there is no module kind nosuchkind."))
        << test::narrow(utf16(shown[0].c_str()));
    // The player shows no picture and the menu of no system.
    EXPECT_EQ(nullptr, player_->screen);
    EXPECT_EQ(320, client().right);
    EXPECT_EQ(240, client().bottom);
    ASSERT_NE(nullptr, mainMenu);
    EXPECT_TRUE(GetMenuState(mainMenu, IDM_RESET, MF_BYCOMMAND) & MF_GRAYED);
}

// The debugger says it as well: its log is not where a user looks to learn
// why no machine came up.
TEST_F(SetupSwitchesSystems, ASystemThatCannotBeBuiltIsSaidInTheDebuggerToo) {
    debuggerWindowShown = 1;
    HRESULT result = S_OK;
    std::vector<std::wstring> shown;
    {
        test::MessageBoxAnswerer answerer;
        result = loadSystem(indexOf(u"broken"));
        shown = answerer.texts();
    }
    debuggerWindowShown = 0;
    EXPECT_EQ(E_FAIL, result);
    EXPECT_EQ(nullptr, currentMachine());
    ASSERT_EQ(1u, shown.size());
    EXPECT_NE(std::wstring::npos, shown[0].find(L"Cannot load Broken machine."))
        << test::narrow(utf16(shown[0].c_str()));
    EXPECT_NE(std::wstring::npos, shown[0].find(L"Line 8: there is no module kind nosuchkind."))
        << test::narrow(utf16(shown[0].c_str()));
}

TEST_F(SetupSwitchesSystems, UnloadingLeavesTheWindowWithoutAMachine) {
    EXPECT_EQ(1, unloadSystem());
    ASSERT_EQ(S_OK, loadSystem(indexOf(u"first")));
    createPlayer();
    ASSERT_NE(nullptr, player_->screen);
    EXPECT_EQ(0, unloadSystem());
    EXPECT_EQ(nullptr, currentMachine());
    EXPECT_EQ(nullptr, currentSystem);
    EXPECT_EQ(nullptr, player_->screen);
    EXPECT_EQ(std::wstring(wide(titlePrefix)), windowText(player_->hwnd));
    EXPECT_EQ(nullptr, GetMenu(player_->hwnd));
    EXPECT_EQ(1, unloadSystem());
}

}  // namespace
}  // namespace nk
