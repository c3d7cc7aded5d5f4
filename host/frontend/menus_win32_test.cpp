// The main menu built for machines with module menus and without a machine,
// and module items that change their state while the menu shows them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app.h"
#include "builder.h"
#include "decode.h"
#include "hostservices.h"
#include "ini.h"
#include "language_testing.h"
#include "loader.h"
#include "platform.h"
#include "resource_ids.h"
#include "resources.h"
#include "sysdesc.h"

namespace nk {
namespace {

const char kDescription[] =
    "[nuvokfileinfo]\n"
    "name = \"Menu machine\"\n"
    "version = \"1\"\n"
    "[keyconfig]\n"
    "[module]\n"
    "clk = clockgen(1000)\n"
    "files = menu(Load, Reload, ?, -, Eject)\n"
    "extra = menu(Single)\n"
    "options = menu(Turbo)\n"
    "[setup]\n"
    "nuvok = clockgen(clk.clk)\n"
    "nuvok = menu(file, files)\n"
    "nuvok = menu(file, extra)\n"
    "nuvok = menu(setup, options)\n";

std::wstring itemText(HMENU menu, UINT item, UINT flags) {
    wchar_t text[300] = {0};
    GetMenuStringW(menu, item, text, 300, flags);
    return text;
}

UINT itemState(HMENU menu, UINT item, UINT flags) { return GetMenuState(menu, item, flags); }

class MainMenu : public ::testing::Test {
protected:
    void SetUp() override {
        // A program folder of the test's own: destroying a machine writes its
        // state there.
        folder_ = test::programFolderWithEnglish("menus-program");
        setProgramFolderForTests(folder_.c_str());
        ASSERT_EQ(buildHostServices(), 0);
        ASSERT_EQ(english_.load(u"lang/en-us/resource.dll"), 0);
        english_.record.menus[0] = resourceData(english_.resources(), 4, IDR_MENU_PLAYER, nullptr);
        ASSERT_NE(english_.record.menus[0], nullptr);
        defaultSettings(SettingsEnvironment{}, &settings);
        settings.language = 0;

        char16_t* text = nullptr;
        ASSERT_EQ(decodeText(kDescription, sizeof(kDescription) - 1, NKENC_UTF8, &text, nullptr, nullptr), 0);
        system_.description = parseIniText(text);
        memFree(text);
        system_.name = u"Menu machine";
        system_.version = u"1";
        std::memcpy(system_.shortName, u"menus", 12);
        system_.translationName = system_.shortName;
        entry_.system = &system_;
        loadMachineStrings(&entry_.strings, english_.resources(), &system_);
    }

    void TearDown() override {
        if (mainMenu) DestroyMenu(mainMenu);
        mainMenu = nullptr;
        freeModuleMenuItems();
        setCurrentMachine(nullptr);
        currentSystem = nullptr;
        if (machine_) destroyMachine(machine_);
        freeMachineStrings(&entry_.strings);
        if (system_.description) freeIniFile(system_.description);
        english_.unload();
        hostResetForTests();
        loaderResetForTests();
        setProgramFolderForTests(nullptr);
    }

    void load() {
        machine_ = buildMachine(&entry_.strings, &system_);
        ASSERT_NE(machine_, nullptr);
        setCurrentMachine(machine_);
        currentSystem = &entry_;
    }

    HMENU fileMenu() const { return GetSubMenu(mainMenu, 0); }

    std::u16string folder_;
    test::EnglishLanguage english_;
    NkSystem system_{};
    SystemEntry entry_{};
    NKMOD_MACHINE* machine_ = nullptr;
};

TEST_F(MainMenu, ModuleMenusTakeTheAnchorsPlaceWithIdsCountingDown) {
    load();
    mainMenu = buildMainMenu();
    ASSERT_NE(mainMenu, nullptr);
    HMENU file = fileMenu();
    // A popup headed by "Load", then the single item, then the template's rest.
    EXPECT_EQ(itemText(file, 0, MF_BYPOSITION), L"Load");
    HMENU popup = GetSubMenu(file, 0);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(itemText(file, 1, MF_BYPOSITION), L"Single");
    EXPECT_EQ(GetMenuItemID(file, 1), 0xDFF9u);
    EXPECT_EQ(itemText(file, 3, MF_BYPOSITION), L"&Reopen\tCtrl+R");

    // The placeholder took 0xDFFC without a place; the separator 0xDFFB.
    ASSERT_EQ(GetMenuItemCount(popup), 3);
    EXPECT_EQ(GetMenuItemID(popup, 0), 0xDFFDu);
    EXPECT_EQ(itemText(popup, 0, MF_BYPOSITION), L"Reload");
    EXPECT_TRUE(itemState(popup, 1, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(GetMenuItemID(popup, 2), 0xDFFAu);
    EXPECT_EQ(itemText(popup, 2, MF_BYPOSITION), L"Eject");
    EXPECT_EQ(machineOpenCommand(), 0xDFFDu);

    // The setup menu's record continues the count.
    HMENU submenu = nullptr;
    EXPECT_GE(findMenuItem(mainMenu, 0xDFF8, &submenu), 0);
    EXPECT_EQ(itemText(mainMenu, 0xDFF8, MF_BYCOMMAND), L"Turbo");
    EXPECT_EQ(itemState(mainMenu, IDM_RESET, MF_BYCOMMAND) & MF_GRAYED, 0u);

    ASSERT_NE(findModuleMenuNode(0xDFFA), nullptr);
    EXPECT_EQ(findModuleMenuNode(0xDFFA)->slotCode, 0x00000400u); // file menu, block 0, item 4
    EXPECT_EQ(findModuleMenuNode(0xDFF9)->slotCode, 0x00010000u); // block 1, item 0
}

TEST_F(MainMenu, ModuleStateChangesReachTheShownItems) {
    load();
    mainMenu = buildMainMenu();
    NKMOD_MENUINFO* files = machine_->menus[NKMENU_HOST_FILE];
    NKMOD_MENUINFO* extra = files->next;
    ASSERT_NE(extra, nullptr);

    extra->menu.setEnabled(&extra->menu, 0, 0);
    EXPECT_TRUE(itemState(mainMenu, 0xDFF9, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(itemState(mainMenu, 0xDFFD, MF_BYCOMMAND) & MF_GRAYED);

    // Visible index 3 of the popup record is "Eject" (the placeholder counts,
    // the separator does not).
    files->menu.setChecked(&files->menu, 3, 1);
    EXPECT_TRUE(itemState(mainMenu, 0xDFFA, MF_BYCOMMAND) & MF_CHECKED);

    // The heading has no command of its own: it is found by its popup.
    files->menu.setEnabled(&files->menu, 0, 0);
    EXPECT_TRUE(itemState(fileMenu(), 0, MF_BYPOSITION) & MF_GRAYED);

    // Without a main menu a module's change is only kept by the module.
    DestroyMenu(mainMenu);
    mainMenu = nullptr;
    extra->menu.setEnabled(&extra->menu, 0, 1);
    EXPECT_TRUE(extra->items[0].flags & NKMENU_ENABLED);
}

TEST_F(MainMenu, WithoutASystemOnlyTheTemplateRemains) {
    mainMenu = buildMainMenu();
    ASSERT_NE(mainMenu, nullptr);
    HMENU file = fileMenu();
    ASSERT_EQ(GetMenuItemCount(file), 3);
    EXPECT_EQ(itemText(file, 0, MF_BYPOSITION), L"Recent &files");
    EXPECT_TRUE(itemState(file, 1, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(itemText(file, 2, MF_BYPOSITION), L"E&xit");
    EXPECT_TRUE(itemState(mainMenu, IDM_RESET, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(itemState(mainMenu, IDM_COLDRESET, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(itemState(mainMenu, IDM_FULLSCREEN, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_EQ(machineOpenCommand(), 0u);
    // The language list is there in any case.
    EXPECT_EQ(itemText(mainMenu, kIdmLanguageFirst, MF_BYCOMMAND), L"English");
    EXPECT_TRUE(itemState(mainMenu, kIdmLanguageFirst, MF_BYCOMMAND) & MF_CHECKED);
}

TEST_F(MainMenu, RecentFilesNumberOneToNineThenZero) {
    load();
    mainMenu = buildMainMenu();
    for (int i = 0; i < 11; ++i) {
        const std::u16string path = u"games/file" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".bin";
        EXPECT_EQ(addRecentFile(0x00000000, path.c_str()), 1);
    }
    EXPECT_EQ(addRecentFile(0, u"GAMES/FILEK.BIN"), 0);
    EXPECT_EQ(entry_.setupChanged, 1u);
    ASSERT_NE(loadedFile, nullptr);
    EXPECT_EQ(std::u16string(loadedFile->path), u"games/filek.bin");
    EXPECT_EQ(itemText(mainMenu, IDM_RECENT0, MF_BYCOMMAND), L"&1 games/filek.bin");
    EXPECT_EQ(itemText(mainMenu, IDM_RECENT8, MF_BYCOMMAND), L"&9 games/filec.bin");
    EXPECT_EQ(itemText(mainMenu, IDM_RECENT9, MF_BYCOMMAND), L"&0 games/fileb.bin");
    loadedFile = nullptr;
}

TEST_F(MainMenu, DrawModeScaleAndSyncCommandsKeepMenuAndSettingsInStep) {
    load();
    mainMenu = buildMainMenu();
    settings.draw_mode = 0;
    dispatchCommand(nullptr, IDM_INTEGERSCALE, 0);
    EXPECT_EQ(settings.draw_mode, kDrawInteger);
    // Stretching and integer multiples exclude each other.
    dispatchCommand(nullptr, IDM_STRETCH, 0);
    EXPECT_EQ(settings.draw_mode, kDrawStretch);
    EXPECT_TRUE(itemState(mainMenu, IDM_STRETCH, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(itemState(mainMenu, IDM_INTEGERSCALE, MF_BYCOMMAND) & MF_CHECKED);
    dispatchCommand(nullptr, IDM_SMOOTH, 0);
    EXPECT_EQ(settings.draw_mode, kDrawStretch | kDrawSmooth);
    dispatchCommand(nullptr, IDM_INTEGERSCALE, 0);
    EXPECT_EQ(settings.draw_mode, kDrawSmooth | kDrawInteger);
    EXPECT_FALSE(itemState(mainMenu, IDM_STRETCH, MF_BYCOMMAND) & MF_CHECKED);

    dispatchCommand(nullptr, IDM_SCALE300, 0);
    EXPECT_EQ(settings.mag, 3u);
    EXPECT_EQ(settings.scale, 6u);
    EXPECT_TRUE(itemState(mainMenu, IDM_SCALE300, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(itemState(mainMenu, IDM_SCALE100, MF_BYCOMMAND) & MF_CHECKED);
    dispatchCommand(nullptr, IDM_SCALE50, 0);
    EXPECT_EQ(settings.scale, 1u);

    const uint32_t sync = settings.sync;
    dispatchCommand(nullptr, IDM_SYNC, 0);
    EXPECT_EQ(settings.sync, sync ? 0u : 1u);
    EXPECT_EQ(machine_->sync, settings.sync);
    EXPECT_EQ((itemState(mainMenu, IDM_SYNC, MF_BYCOMMAND) & MF_CHECKED) != 0, settings.sync != 0);
}

}  // namespace
}  // namespace nk
