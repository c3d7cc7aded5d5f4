// The program's own resources, linked into this test program as they are
// into nuvok.exe, read back through the system's own resource functions.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "resource_ids.h"

namespace {

// Checks the accelerators, icons, toolbar bitmap and version data that are linked into the running
// test executable. The handle of that executable serves as the resource module for the first
// three; the version test goes through the executable's file path instead. The tests share no
// state, and each asserts that a resource was found before looking into it.
HINSTANCE self() { return GetModuleHandleW(nullptr); }

TEST(ProgramResources, AcceleratorTableHoldsExactlyTheFourteenBindings) {
    struct Binding {
        BYTE modifiers;
        WORD key;
        WORD command;
    };
    // Compared by index, so the order must match the table in the resource script as well as the
    // contents. Letters can stand as virtual keys because those codes equal the upper-case ASCII
    // letters.
    const Binding expected[] = {
        {FCONTROL, 'O', IDM_OPEN},      {FCONTROL, 'R', IDM_REOPEN},       {FCONTROL, 'S', IDM_SAVE},
        {0, VK_F3, IDM_RESET},          {FSHIFT, VK_F3, IDM_COLDRESET},    {FCONTROL, 'G', IDM_GOTO},
        {FALT, VK_RETURN, IDM_FULLSCREEN}, {0, VK_F5, IDM_RUN},            {FSHIFT, VK_F5, IDM_BREAK},
        {0, VK_F11, IDM_STEPIN},        {0, VK_F10, IDM_STEPOVER},         {0, VK_F9, IDM_BREAKPOINT},
        {FALT, VK_F12, IDM_SYNC},       {FALT, 'P', IDM_PAUSE},
    };
    HACCEL table = LoadAcceleratorsW(self(), MAKEINTRESOURCEW(IDR_ACCELERATORS));
    ASSERT_NE(table, nullptr);
    // With a null buffer the call only returns the number of entries. Asserting it first keeps the
    // loop below within expected.
    const int count = CopyAcceleratorTableW(table, nullptr, 0);
    ASSERT_EQ(count, static_cast<int>(sizeof expected / sizeof expected[0]));
    std::vector<ACCEL> entries(count);
    ASSERT_EQ(CopyAcceleratorTableW(table, entries.data(), count), count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        // Bit 0x80 only marks the last entry of the table.
        EXPECT_EQ(entries[i].fVirt & 0x7F, FVIRTKEY | FNOINVERT | expected[i].modifiers);
        EXPECT_EQ(entries[i].key, expected[i].key);
        EXPECT_EQ(entries[i].cmd, expected[i].command);
    }
    DestroyAcceleratorTable(table);
}

TEST(ProgramResources, EveryIconLoadsInBothSizes) {
    const WORD icons[] = {IDI_NUVOK,          IDI_TREE_EXPANDED,  IDI_TREE_COLLAPSED, IDI_FOLDER,
                          IDI_REGISTER,       IDI_SOURCEFILE,     IDI_BREAKPOINT_ON,  IDI_BREAKPOINT_OFF,
                          IDI_PC_ARROW,       IDI_LEVEL3_ERROR,   IDI_LEVEL1_QUESTION, IDI_LEVEL2_WARNING,
                          IDI_LEVEL0_INFO};
    for (WORD id : icons) {
        for (int size : {16, 32}) {
            SCOPED_TRACE(testing::Message() << "icon " << id << " at " << size);
            HICON icon = static_cast<HICON>(LoadImageW(self(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
            ASSERT_NE(icon, nullptr);
            // GetIconInfo creates copies of both bitmaps that the caller must delete, separately
            // from the icon itself.
            ICONINFO info{};
            ASSERT_TRUE(GetIconInfo(icon, &info));
            BITMAP colour{};
            // The colour bitmap is null for a black and white icon, which keeps its picture in the
            // mask.
            ASSERT_NE(info.hbmColor, nullptr);
            ASSERT_NE(GetObjectW(info.hbmColor, sizeof colour, &colour), 0);
            EXPECT_EQ(colour.bmWidth, size);
            EXPECT_EQ(colour.bmHeight, size);
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
            DestroyIcon(icon);
        }
    }
}

TEST(ProgramResources, ToolbarStripHoldsSixteenImages) {
    // Zero sizes without LR_DEFAULTSIZE load the bitmap at its own size, so the checks below see
    // the stored dimensions.
    HBITMAP strip = static_cast<HBITMAP>(LoadImageW(self(), MAKEINTRESOURCEW(IDB_TOOLBAR), IMAGE_BITMAP, 0, 0, 0));
    ASSERT_NE(strip, nullptr);
    BITMAP info{};
    ASSERT_NE(GetObjectW(strip, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 16 * 16);
    EXPECT_EQ(info.bmHeight, 16);
    DeleteObject(strip);
}

// The window titles read the version from the Japanese Unicode string table.
TEST(ProgramResources, VersionReadsFromTheJapaneseStringTable) {
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));

    // VerQueryValueW points this into block, so it needs no freeing but is valid only while block
    // lives.
    void* value = nullptr;
    UINT length = 0;
    // The table name is the language and the code page in hexadecimal: 0411 is Japanese and 04b0
    // is 1200, Unicode. The translation entry below must name the same pair.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\041104b0\\FileVersion", &value, &length));
    EXPECT_STREQ(static_cast<const wchar_t*>(value), L"0, 10, 0, 0");

    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
    // Four bytes are exactly one pair of WORDs, so the two reads below stay in bounds and no
    // second translation is listed.
    ASSERT_EQ(length, 4u);
    const WORD* translation = static_cast<const WORD*>(value);
    EXPECT_EQ(translation[0], 0x0411);
    EXPECT_EQ(translation[1], 1200);

    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
    const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    // Each half packs two numbers, the higher in the upper 16 bits: 0x0000000A is 0 and 10, which
    // agrees with the string above.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x0000000Au);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
}

}  // namespace
