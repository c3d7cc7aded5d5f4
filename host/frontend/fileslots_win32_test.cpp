// Files reaching a machine under Wine: dropped on the player and opened
// through the slots, as the shell opens them, with the reset and the recent
// list the slot asks for, the previous program closed first, and refusals
// that leave the machine as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileslots_testing.h"
#include "messages.h"

namespace nk {
namespace {

using test::u16;

// A program slot that enters files in the recent list and resets, and one
// that does neither; seven-segment digits give a running machine something
// to do.
const char kDescription[] =
    "[module]\n"
    "clk = clockgen(1000)\n"
    "w = window(\"Screen\", 0, 0, 64, 48, 1)\n"
    "rdr = testreader(1)\n"
    "mem = memory(0, 0, 16, 8, rw)\n"
    "seg = 7seg(2)\n"
    "files = menu(Load, Image)\n"
    "load = filesel(open|history|reset, \"Program\", bin, rdr.parse, mem.download, 0, 16)\n"
    "image = filesel(open, \"Image\", rom, rdr.parse, mem.download, 0, 16)\n"
    "[assign]\n"
    "w.image = seg.picsrc\n"
    "files(0) = load\n"
    "files(1) = image\n"
    "[setup]\n"
    "nuvok = clockgen(clk.clk)\n"
    "nuvok = menu(file, files)\n"
    "[save]\n"
    "image = rdr.state\n"
    "state = rdr.run\n";

class DroppedFiles : public test::PlayerWithReader {
protected:
    void SetUp() override {
        PlayerWithReader::SetUp();
        loadDescription(kDescription);
        createPlayer();
        test::readerLog() = test::ReaderLog{};
        logPrintf(nullptr);
    }

    std::string memoryText(size_t n) {
        const std::vector<uint8_t> m = memoryOf(u"mem.download");
        return std::string(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(n));
    }

    std::wstring title() {
        wchar_t text[600] = {};
        GetWindowTextW(player_->hwnd, text, 600);
        return text;
    }
};

TEST_F(DroppedFiles, ADroppedProgramIsLoadedResetAndRemembered) {
    writeText("GAME.BIN", "GAME");
    drop({path("GAME.BIN")});
    EXPECT_EQ("GAME", memoryText(4));
    // The slot asks for a cold reset after the load.
    EXPECT_EQ(1u, test::readerLog().resets);
    EXPECT_EQ(1u, test::readerLog().lastResetArg);
    // "/" separators from here on, in the machine and in the recent list.
    const std::u16string loaded = u16(path("GAME.BIN"));
    EXPECT_EQ(loaded, std::u16string(machine_->programPath));
    ASSERT_EQ(1, system_->get()->recentCount);
    EXPECT_EQ(loaded, std::u16string(system_->get()->recent[0].path));
    EXPECT_EQ(machine_->menus[NKMENU_HOST_FILE]->items[0].slotCode, system_->get()->recent[0].slotCode);
    EXPECT_EQ(&system_->get()->recent[0], loadedFile);
    ASSERT_NE(nullptr, reopenEntry());
    EXPECT_EQ(loaded, std::u16string(reopenEntry()->path));
    EXPECT_NE(std::wstring::npos, title().find(L"GAME.BIN"));
    EXPECT_TRUE(programOpen);
    EXPECT_EQ(2u, sourceFileCount);
    EXPECT_EQ(machine_->debugInfo, debugInfoOps);

    // Dropping two files at once does nothing.
    writeText("other.bin", "OTHR");
    drop({path("other.bin"), path("GAME.BIN")});
    EXPECT_EQ("GAME", memoryText(4));
    EXPECT_EQ(1u, test::readerLog().resets);
}

TEST_F(DroppedFiles, AProgramWithoutHistoryIsClosedBeforeTheNextOne) {
    writeText("first.rom", "ONE!");
    writeText("second.rom", "TWO!");
    drop({path("first.rom")});
    EXPECT_EQ("ONE!", memoryText(4));
    // Neither in the recent list nor reset, but open all the same.
    EXPECT_EQ(nullptr, loadedFile);
    EXPECT_EQ(0, system_->get()->recentCount);
    EXPECT_EQ(0u, test::readerLog().resets);
    EXPECT_TRUE(programOpen);

    test::findReader(machine_, u"rdr")->battery = 0x55;
    drop({path("second.rom")});
    EXPECT_EQ("TWO!", memoryText(4));
    // The first program's save file was written and the machine reset cold
    // between the two loads.
    EXPECT_EQ(1u, test::readerLog().backups);
    EXPECT_TRUE(std::filesystem::exists(path("state/test/first.save")));
    EXPECT_EQ(1u, test::readerLog().resets);
    EXPECT_EQ(1u, test::readerLog().lastResetArg);
    EXPECT_EQ(1u, test::readerLog().updates);
    EXPECT_EQ(u16(path("second.rom")), std::u16string(machine_->programPath));
}

TEST_F(DroppedFiles, TheStateSavedAtExitIsTheMachineAsItRan) {
    writeText("GAME.BIN", "GAME");
    drop({path("GAME.BIN")});
    ASSERT_TRUE(programOpen);
    test::findReader(machine_, u"rdr")->running = 0x1234;
    const uint32_t resets = test::readerLog().resets;
    // At exit the host unloads the system with the program still open: the
    // program is closed without the reset that opening the next one needs.
    EXPECT_EQ(0, unloadSystem());
    EXPECT_FALSE(programOpen);
    EXPECT_EQ(resets, test::readerLog().resets);
    // The next start restores what the machine held when it went.
    NKMOD_MACHINE* again = build(*system_);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(0x1234u, test::findReader(again, u"rdr")->running);
}

TEST_F(DroppedFiles, AFileNoSlotTakesLeavesTheMachineRunning) {
    ASSERT_EQ(0, startMachineThread());
    threadStarted_ = true;
    writeText("GAME.BIN", "GAME");
    drop({path("GAME.BIN")}); // the player runs a machine with a file
    ASSERT_TRUE(test::pumpUntil([] { return readMachineBusy() == 1; }));
    const uint32_t resets = test::readerLog().resets;

    writeText("notes.txt", "text");
    drop({path("notes.txt")});
    EXPECT_EQ(1, readMachineBusy());
    EXPECT_TRUE(programOpen);
    EXPECT_EQ(&system_->get()->recent[0], loadedFile);
    EXPECT_EQ("GAME", memoryText(4));
    EXPECT_EQ(resets, test::readerLog().resets);
    bool said = false;
    for (const test::LogLine& line : test::logLines()) {
        if (line.text.find("notes.txt was not opened") != std::string::npos) said = line.level == 2;
    }
    EXPECT_TRUE(said);
    breakMachine();
}

// A file the slot refuses: the failure is reported, and the program the
// machine runs stays its program (its path, save path, recent entry and
// title); its save file was written when it was closed for the attempt.
TEST_F(DroppedFiles, AFailedLoadIsReportedAndKeepsTheRunningProgram) {
    writeText("GAME.BIN", "GAME");
    ASSERT_EQ(S_OK, openFileByExtension(u16(path("GAME.BIN")).c_str()));
    const SystemRecentFile* entry = loadedFile;
    ASSERT_NE(nullptr, entry);
    writeText("broken.bin", "BAD!");
    HRESULT result = S_OK;
    std::vector<std::wstring> shown;
    {
        test::MessageBoxAnswerer answerer;
        result = openFileByExtension(u16(path("broken.bin")).c_str());
        shown = answerer.texts();
    }
    EXPECT_EQ(E_FAIL, result);
    ASSERT_EQ(1u, shown.size());
    EXPECT_NE(std::wstring::npos, shown[0].find(L"Cannot load ")) << test::narrow(utf16(shown[0].c_str()));
    EXPECT_NE(std::wstring::npos, shown[0].find(L"broken.bin"));
    EXPECT_EQ("GAME", memoryText(4));
    EXPECT_TRUE(programOpen);
    EXPECT_EQ(entry, loadedFile);
    EXPECT_EQ(u16(path("GAME.BIN")), std::u16string(machine_->programPath));
    EXPECT_EQ(u"state/test/GAME.save", std::u16string(machine_->programSavePath));
    EXPECT_NE(std::wstring::npos, title().find(L"GAME.BIN")) << test::narrow(utf16(title().c_str()));
    EXPECT_EQ(std::wstring::npos, title().find(L"broken.bin"));
    EXPECT_EQ(1u, test::readerLog().backups);
    // The reopen entry names the file that failed, for another attempt.
    ASSERT_NE(nullptr, reopenEntry());
    EXPECT_EQ(u16(path("broken.bin")), std::u16string(reopenEntry()->path));
    bool logged = false;
    for (const test::LogLine& line : test::logLines()) {
        if (line.level == 3 && line.text.find("Cannot open") != std::string::npos) logged = true;
    }
    EXPECT_TRUE(logged);

    // Closed now, it writes its own save file, and none for the refused one.
    std::filesystem::remove(path("state/test/GAME.save"));
    EXPECT_EQ(0, closeFile());
    EXPECT_EQ(2u, test::readerLog().backups);
    EXPECT_TRUE(std::filesystem::exists(path("state/test/GAME.save")));
    EXPECT_FALSE(std::filesystem::exists(path("state/test/broken.save")));
}

// A file that is not there: the one message says so, once.
TEST_F(DroppedFiles, AMissingFileIsSaidOnceWithItsReason) {
    HRESULT result = S_OK;
    std::vector<std::wstring> shown;
    const std::u16string missing = u16(path("gone.bin"));
    {
        test::MessageBoxAnswerer answerer;
        result = openFileByExtension(missing.c_str());
        shown = answerer.texts();
    }
    EXPECT_EQ(E_FAIL, result);
    ASSERT_EQ(1u, shown.size());
    const std::wstring expected =
        L"Cannot load " + std::wstring(missing.begin(), missing.end()) + L".\n\nThe file does not exist.";
    // The box's texts: its button's, then the message, said once.
    EXPECT_NE(std::wstring::npos, shown[0].find(L"|" + expected + L"|")) << test::narrow(utf16(shown[0].c_str()));
    EXPECT_EQ(shown[0].find(L"Cannot load"), shown[0].rfind(L"Cannot load"));
}

// A module that says "Cannot load X." itself and why after it: the message
// gives the reason, not the sentence twice.
TEST_F(DroppedFiles, AReasonAfterTheModulesOwnCannotLoadIsTheOneShown) {
    writeText("broken.bin", "BAD!");
    const std::u16string broken = u16(path("broken.bin"));
    std::vector<std::wstring> shown;
    {
        test::MessageBoxAnswerer answerer;
        logPrintf(u"\003Cannot load %s.", broken.c_str());
        logPrintf(u"\003broken.bin, line 1: not a valid record.");
        // The failure the log already holds lines of: the box takes the
        // first that is not its own sentence.
        const uint32_t mark = logWriteIndex() - 2;
        loadFailureBox(nullptr, broken.c_str(), mark, true);
        shown = answerer.texts();
    }
    ASSERT_EQ(1u, shown.size());
    const std::wstring expected =
        L"Cannot load " + std::wstring(broken.begin(), broken.end()) + L".\n\nbroken.bin, line 1: not a valid record.";
    EXPECT_NE(std::wstring::npos, shown[0].find(L"|" + expected + L"|")) << test::narrow(utf16(shown[0].c_str()));
    EXPECT_EQ(shown[0].find(L"Cannot load"), shown[0].rfind(L"Cannot load"));
}

// A reader that could not read its file says no more than "Cannot load X."
// (an empty cartridge, one another program holds): the message says what is
// wrong with the file, whatever the system.
TEST_F(DroppedFiles, AnEmptyOrHeldFileIsSaidWithItsReason) {
    writeText("empty.ngc", "");
    writeText("held.nes", "NES");
    const HANDLE held = CreateFileW(wide(u16(path("held.nes")).c_str()), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    const struct {
        const char* file;
        const wchar_t* reason;
    } cases[] = {
        {"empty.ngc", L"The file is empty."},
        {"held.nes", L"The file cannot be read: it is a folder, another program holds it, or you may not read it."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        const std::u16string file = u16(path(k.file));
        std::vector<std::wstring> shown;
        {
            test::MessageBoxAnswerer answerer;
            const uint32_t mark = logWriteIndex();
            logPrintf(u"\003Cannot load %s.", file.c_str());
            loadFailureBox(nullptr, file.c_str(), mark, true);
            shown = answerer.texts();
        }
        ASSERT_EQ(1u, shown.size());
        const std::wstring expected = L"Cannot load " + std::wstring(file.begin(), file.end()) + L".\n\n" + k.reason;
        EXPECT_NE(std::wstring::npos, shown[0].find(L"|" + expected + L"|")) << test::narrow(utf16(shown[0].c_str()));
    }
    CloseHandle(held);
}

// A program of a slot without "history" (as the kits' sources are) runs as
// soon as it is loaded, and the title names it, as it does a recent file.
TEST_F(DroppedFiles, AProgramWithoutHistoryRunsAndIsNamedInTheTitle) {
    ASSERT_EQ(0, startMachineThread());
    threadStarted_ = true;
    writeText("first.rom", "ONE!");
    drop({path("first.rom")});
    EXPECT_EQ("ONE!", memoryText(4));
    EXPECT_EQ(nullptr, loadedFile);
    EXPECT_TRUE(test::pumpUntil([] { return readMachineBusy() == 1; }));
    EXPECT_NE(std::wstring::npos, title().find(L"first.rom")) << test::narrow(utf16(title().c_str()));
    breakMachine();
}

// A load that works but logs a warning (a cartridge whose board is not
// emulated) tells the user once, in a box; a load without one shows none.
TEST_F(DroppedFiles, AWarningOfASuccessfulLoadIsShownOnce) {
    writeText("GAME.BIN", "GAME");
    writeText("odd.bin", "WARN");
    std::vector<std::wstring> plain, warned;
    HRESULT first = E_FAIL, second = E_FAIL;
    {
        test::MessageBoxAnswerer answerer;
        first = openFileByExtension(u16(path("GAME.BIN")).c_str());
        plain = answerer.texts();
    }
    {
        test::MessageBoxAnswerer answerer;
        second = openFileByExtension(u16(path("odd.bin")).c_str());
        warned = answerer.texts();
    }
    EXPECT_EQ(S_OK, first);
    EXPECT_TRUE(plain.empty());
    EXPECT_EQ(S_OK, second);
    EXPECT_EQ("WARN", memoryText(4));
    EXPECT_TRUE(programOpen);
    ASSERT_EQ(1u, warned.size());
    EXPECT_NE(std::wstring::npos, warned[0].find(L"odd.bin is loaded, with a warning:"))
        << test::narrow(utf16(warned[0].c_str()));
    EXPECT_NE(std::wstring::npos, warned[0].find(L"needs hardware the machine does not have"));
}

TEST_F(DroppedFiles, TheShellsOpenPathTakesTheChosenSlotOnly) {
    NKMOD_MENUINFO* files = machine_->menus[NKMENU_HOST_FILE];
    writeText("pic.rom", "ROM!");
    // The file dialog's filter index lands in the code's low byte: one past
    // the item's selections names no slot.
    EXPECT_EQ(E_INVALIDARG, openFileInSlot(u16(path("pic.rom")).c_str(), 1, files->items[1].slotCode | 1));
    EXPECT_EQ(0u, test::readerLog().parses);
    // A disabled item refuses.
    files->items[1].flags &= static_cast<uint8_t>(~NKMENU_ENABLED);
    EXPECT_EQ(E_ABORT, openFileInSlot(u16(path("pic.rom")).c_str(), 1, files->items[1].slotCode));
    files->items[1].flags |= NKMENU_ENABLED;
    EXPECT_EQ(S_OK, openFileInSlot(u16(path("pic.rom")).c_str(), 1, files->items[1].slotCode));
    EXPECT_EQ("ROM!", memoryText(4));

    // The window kind's file selection goes to the same dialog.
    EXPECT_NE(nullptr, screenFileDialog());
}

}  // namespace
}  // namespace nk
