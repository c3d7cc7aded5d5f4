// File slots without the window system: extension matching, the filter text
// of the dialogs, the slot of a code or an extension, and a program opened
// into a machine and closed again.
#include "fileslots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileslots_testing.h"
#include "text.h"

namespace nk {
namespace {

using test::u16;

// ---------------------------------------------------------------------------
// Extensions and filters
// ---------------------------------------------------------------------------

TEST(FileSlotExtensions, FilterEntriesMatchByLengthAndAsciiCase) {
    const struct {
        const char16_t* filter;
        const char16_t* extension;
        bool match;
    } cases[] = {
        {u"bin", u"BIN", true},      {u"bin;rom", u"Rom", true},  {u"bin;", u"", true},
        {u"bin", u"", false},        {u"bin", u"bi", false},      {u"bin", u"binx", false},
        {u";bin", u"", true},        {u"", u"", true},            {u"rom;bin;hex", u"HEX", true},
        {u"\u00e4bc", u"\u00c4BC", false}, // only ASCII letters fold
        {u"b1n", u"B1N", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.match, filterHasExtension(c.filter, c.extension))
            << test::narrow(c.filter) << " / " << test::narrow(c.extension);
    }
}

// A chain of selections built from (title, filter, flags).
struct Selections {
    explicit Selections(std::vector<NKMOD_FILESELINFO> list) : items(std::move(list)) {
        for (size_t i = 0; i + 1 < items.size(); ++i) items[i].next = &items[i + 1];
    }
    const NKMOD_FILESELINFO* first() const { return items.empty() ? nullptr : &items[0]; }
    std::vector<NKMOD_FILESELINFO> items;
};

NKMOD_FILESELINFO selection(const char16_t* title, const char16_t* filter, uint32_t flags = NKFILESEL_OPEN) {
    NKMOD_FILESELINFO s{};
    s.title = title;
    s.filter = filter;
    s.flags = flags;
    return s;
}

// String references read "ref<id>"; other titles are shown as they are.
const char16_t* testResolver(const char16_t* title, void* context) {
    if (!title) return u"???";
    if (title[0] != NKMOD_STRINGREF) return title;
    auto* text = static_cast<std::u16string*>(context);
    *text = u"ref" + u16(std::to_string(static_cast<uint32_t>(title[1])));
    return text->c_str();
}

TEST(FileSlotFilters, EachSelectionGetsItsTitleAndPatterns) {
    const char16_t reference[] = {NKMOD_STRINGREF, 7};
    Selections list({selection(u"Cartridge", u"bin;rom"), selection(reference, u"hex")});
    std::u16string scratch;
    char16_t out[kFilterTextUnits];
    const int32_t units = buildFilterText(list.first(), 2, testResolver, &scratch, out, kFilterTextUnits);
    const std::u16string expected(u"Cartridge(*.bin;*.rom)\0*.bin;*.rom\0ref7(*.hex)\0*.hex\0\0", 54);
    ASSERT_EQ(static_cast<int32_t>(expected.size()), units);
    EXPECT_EQ(expected, std::u16string(out, static_cast<size_t>(units)));

    char16_t extension[16];
    ASSERT_TRUE(defaultExtension(list.first(), 2, extension, 16));
    EXPECT_EQ(u"hex", std::u16string(extension));
    // The count stops at the chain's end, and one selection gives its own.
    EXPECT_EQ(units, buildFilterText(list.first(), 9, testResolver, &scratch, out, kFilterTextUnits));
    ASSERT_TRUE(defaultExtension(list.first(), 1, extension, 16));
    EXPECT_EQ(u"bin", std::u16string(extension));
}

TEST(FileSlotFilters, AMissingTitleReadsQuestionMarksAndAnEmptyEntryStaysAPattern) {
    Selections list({selection(nullptr, u"bin;")});
    std::u16string scratch;
    char16_t out[64];
    const int32_t units = buildFilterText(list.first(), 1, testResolver, &scratch, out, 64);
    const std::u16string expected(u"??" u"?(*.bin;*.)\0*.bin;*.\0\0", 24);
    ASSERT_EQ(static_cast<int32_t>(expected.size()), units);
    EXPECT_EQ(expected, std::u16string(out, static_cast<size_t>(units)));
}

TEST(FileSlotFilters, TextsThatDoNotFitGiveNoFilterAtAll) {
    // 300 entries of four letters: the patterns alone pass 1024 units.
    std::u16string many;
    for (int i = 0; i < 300; ++i) many += (i ? u";" : u"") + std::u16string(u"abcd");
    Selections longList({selection(u"T", many.c_str())});
    char16_t out[kFilterTextUnits];
    EXPECT_EQ(-1, buildFilterText(longList.first(), 1, nullptr, nullptr, out, kFilterTextUnits));
    EXPECT_EQ(0, out[0]);

    // A pair that does not fit in what is left.
    Selections two({selection(u"First", u"bin"), selection(u"Second", u"hex")});
    char16_t small[30];
    EXPECT_EQ(-1, buildFilterText(two.first(), 2, nullptr, nullptr, small, 30));
    EXPECT_EQ(0, small[0]);
    // Exactly enough room: "First(*.bin)" "*.bin" and the final 0.
    EXPECT_EQ(20, buildFilterText(two.first(), 1, nullptr, nullptr, small, 20));
    EXPECT_EQ(-1, buildFilterText(two.first(), 1, nullptr, nullptr, small, 19));

    EXPECT_EQ(-1, buildFilterText(nullptr, 3, nullptr, nullptr, out, kFilterTextUnits));
    char16_t extension[4];
    Selections longExtension({selection(u"T", u"abcdef")});
    EXPECT_FALSE(defaultExtension(longExtension.first(), 1, extension, 4));
    EXPECT_EQ(0, extension[0]);
}

// ---------------------------------------------------------------------------
// Finding slots
// ---------------------------------------------------------------------------

// A machine record with hand-made menus: only what the slot lookups read.
class SlotMenus : public ::testing::Test {
protected:
    void TearDown() override {
        for (void* block : blocks_) memFree(block);
    }

    // Appends a block of count items to host menu menu; items numbered as the
    // builder numbers them.
    NKMOD_MENUINFO* addBlock(uint32_t menu, uint32_t count) {
        const uint32_t bytes = sizeof(NKMOD_MENUINFO) + (count - 1) * sizeof(NKMOD_MENUITEM);
        auto* record = static_cast<NKMOD_MENUINFO*>(memAllocZero(bytes));
        blocks_.push_back(record);
        record->itemCount = count;
        uint32_t block = 0;
        NKMOD_MENUINFO** link = &machine_.menus[menu];
        while (*link) {
            link = &(*link)->next;
            ++block;
        }
        *link = record;
        for (uint32_t j = 0; j < count; ++j) {
            NKMOD_MENUITEM& item = record->items[j];
            item.slotCode = menu << 24 | block << 16 | j << 8;
            item.flags = NKMENU_ENABLED;
            item.heading = j > 0 ? &record->items[0] : nullptr;
        }
        return record;
    }

    void give(NKMOD_MENUITEM& item, Selections& list, uint8_t count) {
        item.fileSels = list.items.data();
        item.fileSelCount = count;
    }

    NKMOD_MACHINE machine_{};
    NkConnectionPoint reader_{};
    std::vector<void*> blocks_;
};

TEST_F(SlotMenus, TheSelectionIndexNeverPassesTheItemsSelections) {
    NKMOD_MENUITEM item{};
    Selections list({selection(u"A", u"a"), selection(u"B", u"b")});
    give(item, list, 2);
    EXPECT_EQ(&list.items[0], fileSelectionAt(&item, 0));
    EXPECT_EQ(&list.items[1], fileSelectionAt(&item, 1));
    EXPECT_EQ(nullptr, fileSelectionAt(&item, 2));
    EXPECT_EQ(nullptr, fileSelectionAt(&item, 255));
    // A count larger than the chain ends with the chain.
    item.fileSelCount = 3;
    EXPECT_EQ(nullptr, fileSelectionAt(&item, 2));
    EXPECT_EQ(nullptr, fileSelectionAt(nullptr, 0));
}

TEST_F(SlotMenus, PlansFollowTheCodeTheFlagsAndTheSlotKind) {
    NKMOD_MENUINFO* program = addBlock(NKMENU_HOST_FILE, 2);
    NKMOD_MENUINFO* extra = addBlock(NKMENU_HOST_FILE, 1);
    NKMOD_MENUINFO* setup = addBlock(NKMENU_HOST_SETUP, 1);
    NKMOD_FILESELINFO loader = selection(u"P", u"bin", NKFILESEL_OPEN | NKFILESEL_LOADER);
    loader.reader = &reader_;
    NKMOD_FILESELINFO noReader = selection(u"Q", u"rom", NKFILESEL_OPEN | NKFILESEL_LOADER);
    Selections first({loader, noReader});
    Selections second({selection(u"M", u"txt")});
    Selections third({loader});
    give(program->items[1], first, 2);
    give(extra->items[0], second, 1);
    give(setup->items[0], third, 1);

    const uint32_t p1 = program->items[1].slotCode;
    const struct {
        const char* what;
        uint32_t item;
        uint32_t code;
        int32_t result;
        bool loader;
        bool programBlock;
    } cases[] = {
        {"loader in the program block", 1, p1 | 0, kHrOk, true, true},
        {"loader without reader", 1, p1 | 1, kHrInvalidArg, true, true},
        {"past the selections", 1, p1 | 2, kHrInvalidArg, false, false},
        {"past the selections, high", 1, p1 | 0xFF, kHrInvalidArg, false, false},
        {"item without selections", 0, program->items[0].slotCode, kHrInvalidArg, false, false},
        {"past the items", 2, p1, kHrInvalidArg, false, false},
        {"module slot of block 1", 0, extra->items[0].slotCode, kHrOk, false, false},
        {"no such block", 0, 0x00050000, kHrInvalidArg, false, false},
        {"no such menu", 0, 0x07000000, kHrInvalidArg, false, false},
        {"another menu's program block", 0, setup->items[0].slotCode, kHrOk, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SlotPlan plan;
        EXPECT_EQ(c.result, planSlotOpen(&machine_, c.item, c.code, &plan));
        if (c.result == kHrOk) {
            EXPECT_EQ(c.loader, plan.loader);
            EXPECT_EQ(c.programBlock, plan.programBlock);
            EXPECT_EQ(c.code & 0xFF, plan.selection);
            EXPECT_NE(nullptr, plan.slot);
        }
    }

    // A disabled item, or the heading it belongs to, refuses files.
    SlotPlan plan;
    program->items[1].flags = 0;
    EXPECT_EQ(kHrAbort, planSlotOpen(&machine_, 1, p1, &plan));
    program->items[1].flags = NKMENU_ENABLED;
    program->items[0].flags = 0;
    EXPECT_EQ(kHrAbort, planSlotOpen(&machine_, 1, p1, &plan));
    program->items[0].flags = NKMENU_ENABLED;
    EXPECT_EQ(kHrOk, planSlotOpen(&machine_, 1, p1, &plan));
}

TEST_F(SlotMenus, AnExtensionFindsTheFirstLoaderSlotOfTheFileMenu) {
    NKMOD_MENUINFO* program = addBlock(NKMENU_HOST_FILE, 1);
    NKMOD_MENUINFO* tapes = addBlock(NKMENU_HOST_FILE, 2);
    NKMOD_MENUINFO* edit = addBlock(NKMENU_HOST_EDIT, 1);
    const uint32_t load = NKFILESEL_OPEN | NKFILESEL_LOADER;
    Selections cartridge({selection(u"Module", u"bin"), selection(u"Cartridge", u"rom;bin", load),
                          selection(u"Hidden", u"cas", load)});
    Selections tape({selection(u"Tape", u"BIN;wav", load)});
    Selections other({selection(u"Edit", u"txt", load)});
    give(program->items[0], cartridge, 2); // the third selection is past the count
    give(tapes->items[1], tape, 1);
    give(edit->items[0], other, 1);

    const struct {
        const char16_t* path;
        bool found;
        NKMOD_MENUINFO* record;
        uint32_t item;
        uint32_t selection;
    } cases[] = {
        {u"games/GAME.BIN", true, program, 0, 1}, // the module slot is passed over
        {u"x.Rom", true, program, 0, 1},
        {u"music.wav", true, tapes, 1, 0},
        {u"a.cas", false, nullptr, 0, 0},
        {u"notes.txt", false, nullptr, 0, 0},     // only the file menu is searched
        {u"README", false, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(test::narrow(c.path));
        SlotMatch match{};
        ASSERT_EQ(c.found, findSlotByExtension(&machine_, c.path, &match));
        if (!c.found) continue;
        EXPECT_EQ(c.record, match.record);
        EXPECT_EQ(c.item, match.itemIndex);
        EXPECT_EQ(c.selection, match.selection);
        EXPECT_EQ(c.record->items[c.item].slotCode | c.selection, match.code);
    }
}

// A file no loader slot takes can go to a module's own open item (a disk
// drive's insert), never to one that only saves.
TEST_F(SlotMenus, AnExtensionFindsTheFirstModuleOpenSlotOfTheFileMenu) {
    NKMOD_MENUINFO* cartridges = addBlock(NKMENU_HOST_FILE, 1);
    NKMOD_MENUINFO* disks = addBlock(NKMENU_HOST_FILE, 2);
    NKMOD_MENUINFO* edit = addBlock(NKMENU_HOST_EDIT, 1);
    const uint32_t load = NKFILESEL_OPEN | NKFILESEL_LOADER;
    Selections cartridge({selection(u"Cartridge", u"sg;zip", load)});
    Selections insert({selection(u"Disk", u"sf7;d88;zip", NKFILESEL_OPEN)});
    Selections create({selection(u"New disk", u"sf7;dsk", NKFILESEL_SAVE)});
    Selections other({selection(u"Edit", u"txt", NKFILESEL_OPEN)});
    give(cartridges->items[0], cartridge, 1);
    give(disks->items[0], create, 1);
    give(disks->items[1], insert, 1);
    give(edit->items[0], other, 1);

    const struct {
        const char16_t* path;
        bool found;
        uint32_t item;
    } cases[] = {
        {u"boot.SF7", true, 1},   // the insert item, after the one that only saves
        {u"work.d88", true, 1},
        {u"games.zip", true, 1},  // a loader slot that takes it comes first (findSlotByExtension)
        {u"blank.dsk", false, 0}, // save only
        {u"game.sg", false, 0},   // loader slots are not module slots
        {u"notes.txt", false, 0}, // only the file menu is searched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(test::narrow(c.path));
        SlotMatch match{};
        ASSERT_EQ(c.found, findModuleSlotByExtension(&machine_, c.path, &match));
        if (!c.found) continue;
        EXPECT_EQ(disks, match.record);
        EXPECT_EQ(c.item, match.itemIndex);
        EXPECT_EQ(0u, match.selection);
        EXPECT_EQ(disks->items[c.item].slotCode, match.code);
    }
}

// ---------------------------------------------------------------------------
// Source files
// ---------------------------------------------------------------------------

// Debug information that counts one number of files and lists another.
struct FakeDebugInfo {
    NKMOD_DEBUGINFO ops;
    std::vector<NKMOD_SRCFILE> files;
    int32_t counted;
};

int32_t fakeEnum(NKMOD_DEBUGINFO* info, NKMOD_SRCFILEFN callback, void* user) {
    auto* fake = reinterpret_cast<FakeDebugInfo*>(info);
    if (!callback) return fake->counted;
    for (const NKMOD_SRCFILE& file : fake->files) {
        if (callback(&file, user) < 0) break;
    }
    return static_cast<int32_t>(fake->files.size());
}

TEST(FileSlotSources, TheListHoldsEachFileWithItsName) {
    const std::u16string longPath = u"deep/" + std::u16string(300, u'x') + u"/tail.c";
    FakeDebugInfo fake{*nullDebugInfo(), {}, 0};
    fake.ops.enumSourceFiles = fakeEnum;
    fake.files.resize(3);
    fake.files[0].path = u"src/main.c";
    fake.files[1].path = u"plain.c";
    fake.files[2].path = longPath.c_str();
    fake.counted = 3;

    SourceFileItem* items = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(kHrOk, collectSourceFiles(&fake.ops, &items, &count));
    ASSERT_EQ(3u, count);
    EXPECT_EQ(u"src/main.c", std::u16string(items[0].path));
    EXPECT_EQ(u"main.c", std::u16string(items[0].name));
    EXPECT_EQ(&fake.files[0], items[0].file);
    EXPECT_EQ(u"plain.c", std::u16string(items[1].name));
    EXPECT_EQ(items[1].path, items[1].name);
    EXPECT_EQ(size_t{NKMOD_PATH_UNITS - 1}, textLength(items[2].path));
    EXPECT_EQ(0u, items[0].flags);
    EXPECT_EQ(nullptr, items[0].sourceView);

    // Texts the debugger loaded are freed with the list; views are closed first.
    items[1].lines = static_cast<const char16_t**>(memAllocZero(64));
    items[1].sourceView = reinterpret_cast<CBaseWnd*>(&fake);
    static int closed;
    closed = 0;
    freeSourceFiles(items, count, [](SourceFileItem* item) {
        ++closed;
        EXPECT_NE(nullptr, item->lines);
    });
    EXPECT_EQ(1, closed);
}

TEST(FileSlotSources, TheSecondWalkCannotOverrunTheCount) {
    FakeDebugInfo fake{*nullDebugInfo(), {}, 1};
    fake.ops.enumSourceFiles = fakeEnum;
    fake.files.resize(4);
    for (NKMOD_SRCFILE& f : fake.files) f.path = u"f.c";
    SourceFileItem* items = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(kHrOk, collectSourceFiles(&fake.ops, &items, &count));
    EXPECT_EQ(1u, count);
    freeSourceFiles(items, count, nullptr);

    // None at all, or no debug information: no list.
    fake.counted = 0;
    ASSERT_EQ(kHrOk, collectSourceFiles(&fake.ops, &items, &count));
    EXPECT_EQ(nullptr, items);
    EXPECT_EQ(0u, count);
    ASSERT_EQ(kHrOk, collectSourceFiles(nullDebugInfo(), &items, &count));
    EXPECT_EQ(nullptr, items);
}

// ---------------------------------------------------------------------------
// A program opened into a machine and closed again
// ---------------------------------------------------------------------------

class OpenedProgram : public test::ReaderHost {
protected:
    void SetUp() override {
        ReaderHost::SetUp();
        system_ = std::make_unique<test::TestSystem>(
            "[module]\n"
            "clk = clockgen(1000)\n"
            "rdr = testreader(1)\n"
            "mem = memory(0, 0, 16, 8, rw)\n"
            "files = menu(Load)\n"
            "load = filesel(open|history|reset, \"Program\", bin, rdr.parse, mem.download, 0, 16)\n"
            "[assign]\n"
            "files(0) = load\n"
            "[setup]\n"
            "nuvok = clockgen(clk.clk)\n"
            "nuvok = menu(file, files)\n"
            "[save]\n"
            "image = rdr.state\n");
        machine_ = build(*system_);
        ASSERT_NE(nullptr, machine_);
        reader_ = test::findReader(machine_, u"rdr");
        ASSERT_NE(nullptr, reader_);
        NKMOD_MENUINFO* files = machine_->menus[NKMENU_HOST_FILE];
        ASSERT_NE(nullptr, files);
        ASSERT_EQ(1, files->items[0].fileSelCount);
        slot_ = files->items[0].fileSels;
        test::readerLog() = test::ReaderLog{};
    }

    void TearDown() override {
        releaseProgram(machine_, nullptr);
        system_.reset();
        ReaderHost::TearDown();
    }

    std::vector<uint8_t> memory() {
        NkConnectionPoint* point = findPoint(machine_, u"mem.download");
        NKMOD_PROGRAM contents{};
        EXPECT_EQ(0, point->instance->control(point->instance, NKCTRL_GETDATA, 0, &contents));
        return std::vector<uint8_t>(contents.data, contents.data + contents.size);
    }

    std::unique_ptr<test::TestSystem> system_;
    NKMOD_MACHINE* machine_ = nullptr;
    test::TestReader* reader_ = nullptr;
    const NKMOD_FILESELINFO* slot_ = nullptr;
};

TEST_F(OpenedProgram, OpeningLoadsTheImageAndListsItsSources) {
    writeText("game.bin", "GAME");
    ASSERT_EQ(kHrOk, openProgram(machine_, u16(path("game.bin")).c_str(), slot_));
    EXPECT_TRUE(programOpen);
    const std::vector<uint8_t> m = memory();
    EXPECT_EQ((std::vector<uint8_t>{'G', 'A', 'M', 'E'}), std::vector<uint8_t>(m.begin(), m.begin() + 4));
    EXPECT_EQ(u16(path("game.bin")), std::u16string(machine_->programPath));
    EXPECT_EQ(u"state/test/game.save", std::u16string(machine_->programSavePath));
    EXPECT_EQ(&reader_->debug, machine_->debugInfo);
    ASSERT_EQ(2u, sourceFileCount);
    EXPECT_EQ(u"main.c", std::u16string(sourceFiles[0].name));
    EXPECT_EQ(u"util.c", std::u16string(sourceFiles[1].name));
}

TEST_F(OpenedProgram, ClosingWritesTheSaveFileAndTheNextOpenReadsIt) {
    writeText("game.bin", "GAME");
    ASSERT_EQ(kHrOk, openProgram(machine_, u16(path("game.bin")).c_str(), slot_));
    reader_->battery = 0x1234;
    EXPECT_TRUE(releaseProgram(machine_, nullptr));
    EXPECT_FALSE(programOpen);
    EXPECT_EQ(1u, test::readerLog().backups);
    EXPECT_TRUE(std::filesystem::exists(path("state/test/game.save")));
    EXPECT_EQ(0, machine_->programPath[0]);
    EXPECT_EQ(0, machine_->programSavePath[0]);
    EXPECT_EQ(nullDebugInfo(), machine_->debugInfo);
    EXPECT_EQ(nullptr, sourceFiles);
    EXPECT_EQ(0u, sourceFileCount);
    // Nothing is held any more: a second release writes nothing.
    EXPECT_FALSE(releaseProgram(machine_, nullptr));
    EXPECT_EQ(1u, test::readerLog().backups);

    reader_->battery = 0;
    ASSERT_EQ(kHrOk, openProgram(machine_, u16(path("game.bin")).c_str(), slot_));
    EXPECT_EQ(1u, test::readerLog().restores);
    EXPECT_EQ(0x1234u, reader_->battery);
}

TEST_F(OpenedProgram, TheResetAfterAClosingIsColdAndUpdatesEveryInstance) {
    resetAfterClose(machine_);
    EXPECT_EQ(1u, test::readerLog().resets);
    EXPECT_EQ(1u, test::readerLog().lastResetArg);
    EXPECT_EQ(1u, test::readerLog().updates);
    resetAfterClose(nullptr); // no machine: nothing happens
    EXPECT_EQ(1u, test::readerLog().resets);
}

TEST_F(OpenedProgram, AFailedLoadLeavesNoProgramOpen) {
    writeText("bad.bin", "BAD!");
    EXPECT_EQ(NKRESULT_BADARG, openProgram(machine_, u16(path("bad.bin")).c_str(), slot_));
    EXPECT_FALSE(programOpen);
    EXPECT_EQ(0, machine_->programPath[0]);
    EXPECT_EQ(nullptr, sourceFiles);
    EXPECT_EQ(-1, openProgram(machine_, u16(path("missing.bin")).c_str(), slot_));
    EXPECT_FALSE(programOpen);

    // An image larger than the slot's memory is refused by the target.
    writeText("big.bin", std::string(17, 'x'));
    EXPECT_EQ(NKRESULT_BADARG, openProgram(machine_, u16(path("big.bin")).c_str(), slot_));
    EXPECT_FALSE(programOpen);
    EXPECT_FALSE(releaseProgram(machine_, nullptr));
    EXPECT_EQ(0u, test::readerLog().backups);
}

// A file the machine refuses after its program was closed for it: the held
// program comes back with its path and save path, and its save goes to its
// own file, never to the refused file's.
TEST_F(OpenedProgram, AHeldProgramComesBackAfterARefusedFile) {
    writeText("game.bin", "GAME");
    ASSERT_EQ(kHrOk, openProgram(machine_, u16(path("game.bin")).c_str(), slot_));
    const HeldProgram held = holdProgram(machine_);
    EXPECT_TRUE(held.open);
    EXPECT_TRUE(releaseProgram(machine_, nullptr));
    EXPECT_EQ(1u, test::readerLog().backups);
    std::filesystem::remove(path("state/test/game.save"));

    writeText("big.bin", std::string(17, 'x')); // larger than the slot's memory
    EXPECT_EQ(NKRESULT_BADARG, openProgram(machine_, u16(path("big.bin")).c_str(), slot_));
    restoreProgram(machine_, held);
    EXPECT_TRUE(programOpen);
    EXPECT_EQ(u16(path("game.bin")), std::u16string(machine_->programPath));
    EXPECT_EQ(u"state/test/game.save", std::u16string(machine_->programSavePath));
    const std::vector<uint8_t> m = memory();
    EXPECT_EQ((std::vector<uint8_t>{'G', 'A', 'M', 'E'}), std::vector<uint8_t>(m.begin(), m.begin() + 4));

    reader_->battery = 0x4321;
    EXPECT_TRUE(releaseProgram(machine_, nullptr));
    EXPECT_TRUE(std::filesystem::exists(path("state/test/game.save")));
    EXPECT_FALSE(std::filesystem::exists(path("state/test/big.save")));

    // Nothing held: nothing comes back.
    restoreProgram(machine_, holdProgram(machine_));
    EXPECT_FALSE(programOpen);
    EXPECT_EQ(0, machine_->programPath[0]);
}

}  // namespace
}  // namespace nk
