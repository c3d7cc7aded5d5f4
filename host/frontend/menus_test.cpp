#include "menus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "testsupport/testing.h"
#include "text.h"

namespace nk {
namespace {

using test::narrow;
using test::u16;

// A module menu record of the given item flags.
struct Record {
    explicit Record(std::initializer_list<uint8_t> flags) {
        const size_t bytes = sizeof(NKMOD_MENUINFO) + flags.size() * sizeof(NKMOD_MENUITEM);
        block.reset(static_cast<NKMOD_MENUINFO*>(std::calloc(1, bytes)));
        block->itemCount = static_cast<uint32_t>(flags.size());
        uint32_t i = 0;
        for (uint8_t f : flags) block->items[i++].flags = f;
    }
    struct Free {
        void operator()(NKMOD_MENUINFO* p) const { std::free(p); }
    };
    std::unique_ptr<NKMOD_MENUINFO, Free> block;
};

TEST(ModuleMenuIds, CountDownAcrossRecordsAndPlaceholders) {
    const uint8_t on = NKMENU_ENABLED;
    Record single({on | NKMENU_CHECKED});
    Record popup({on, on, NKMENU_PLACEHOLDER, NKMENU_SEPARATOR, 0});
    uint32_t next = kModuleIdStart;
    ModuleMenuPlanItem plan[8];

    ASSERT_EQ(planModuleRecord(single.block.get(), &next, plan, 8), 1u);
    EXPECT_EQ(plan[0].commandId, 0xDFFE);
    EXPECT_TRUE(plan[0].shown);
    EXPECT_FALSE(plan[0].popupHeading);
    EXPECT_TRUE(plan[0].enabled);
    EXPECT_TRUE(plan[0].checked);

    ASSERT_EQ(planModuleRecord(popup.block.get(), &next, plan, 8), 5u);
    const uint16_t ids[] = {0xDFFD, 0xDFFC, 0xDFFB, 0xDFFA, 0xDFF9};
    const bool shown[] = {true, true, false, true, true};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(plan[i].commandId, ids[i]) << i;
        EXPECT_EQ(plan[i].shown, shown[i]) << i;
    }
    EXPECT_TRUE(plan[0].popupHeading);
    EXPECT_TRUE(plan[3].separator);
    EXPECT_FALSE(plan[4].enabled);
    EXPECT_FALSE(plan[4].checked);
    EXPECT_EQ(next, 0xDFF9u);
}

TEST(ModuleMenuIds, OpenCommandIsTheFirstItemOrItsFirstSubItem) {
    Record single({NKMENU_ENABLED});
    Record popup({NKMENU_ENABLED, NKMENU_ENABLED, NKMENU_ENABLED});
    EXPECT_EQ(openCommandId(single.block.get()), 0xDFFEu);
    EXPECT_EQ(openCommandId(popup.block.get()), 0xDFFDu);
    EXPECT_EQ(openCommandId(nullptr), 0u);
}

TEST(NumberedItems, NumberOneToNineThenZero) {
    char16_t out[276];
    formatNumberedItem(0, u"first.bin", out, 276);
    EXPECT_EQ(narrow(out), "&1 first.bin");
    formatNumberedItem(8, u"x", out, 276);
    EXPECT_EQ(narrow(out), "&9 x");
    formatNumberedItem(9, u"x", out, 276);
    EXPECT_EQ(narrow(out), "&0 x");
}

TEST(NumberedItems, OnlyTenImageWindowsGetCommands) {
    EXPECT_EQ(imageWindowItemId(0), 32800u);
    EXPECT_EQ(imageWindowItemId(9), 32809u);
    // 32810 onward belong to other commands.
    EXPECT_EQ(imageWindowItemId(10), 0u);
    EXPECT_EQ(imageWindowItemId(31), 0u);
}

class RecentList : public ::testing::Test {
protected:
    NkSystem system_{};
    std::string path(int i) { return "dir/file" + std::to_string(i) + ".bin"; }
    int32_t add(const std::string& p, uint32_t code = 0x01000000) {
        const std::u16string text = u16(p);
        return addRecentEntry(&system_, code, text.c_str());
    }
    std::string entry(int i) { return narrow(system_.recent[i].path); }
};

TEST_F(RecentList, NewestFirstAndTheEleventhDropsTheOldest) {
    for (int i = 0; i < 10; ++i) ASSERT_EQ(add(path(i), static_cast<uint32_t>(i)), 1);
    EXPECT_EQ(system_.recentCount, 10);
    EXPECT_EQ(entry(0), path(9));
    EXPECT_EQ(entry(9), path(0));
    ASSERT_EQ(add(path(10), 10), 1);
    EXPECT_EQ(system_.recentCount, 10);
    EXPECT_EQ(entry(0), path(10));
    EXPECT_EQ(entry(9), path(1));
    EXPECT_EQ(system_.recent[0].slotCode, 10u);
}

TEST_F(RecentList, AKnownPathMovesToTheHead) {
    for (int i = 0; i < 4; ++i) add(path(i), static_cast<uint32_t>(i));
    // dir/file1.bin is entry 2; letter case does not matter.
    ASSERT_EQ(add("DIR/File1.BIN", 0x77), 1);
    EXPECT_EQ(system_.recentCount, 4);
    EXPECT_EQ(entry(0), "DIR/File1.BIN");
    EXPECT_EQ(system_.recent[0].slotCode, 0x77u);
    EXPECT_EQ(entry(1), path(3));
    EXPECT_EQ(entry(2), path(2));
    EXPECT_EQ(entry(3), path(0));
}

TEST_F(RecentList, TheHeadAgainChangesNothing) {
    add(path(1), 5);
    add(path(2), 6);
    EXPECT_EQ(add(path(2), 9), 0);
    EXPECT_EQ(system_.recentCount, 2);
    EXPECT_EQ(system_.recent[0].slotCode, 6u);
}

TEST_F(RecentList, APathTooLongIsRefused) {
    add(path(1));
    EXPECT_EQ(add(std::string(NKMOD_PATH_UNITS, 'a')), NKRESULT_BADARG);
    EXPECT_EQ(add(std::string(NKMOD_PATH_UNITS - 1, 'a')), 1);
    EXPECT_EQ(system_.recentCount, 2);
    EXPECT_EQ(entry(1), path(1));
}

TEST(SlotCodes, DecodeFourBytes) {
    const SlotCode code = decodeSlotCode(0x01020304);
    EXPECT_EQ(code.menu, 1u);
    EXPECT_EQ(code.block, 2u);
    EXPECT_EQ(code.item, 3u);
    EXPECT_EQ(code.selection, 4u);
}

}  // namespace
}  // namespace nk
