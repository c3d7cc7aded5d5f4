// The program's small icons as start-up builds them, taken by a tree-list
// view of the window framework: the front end and the framework share the
// one list (the framework defines it).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "app.h"
#include "testsupport_win32.h"
#include "treelistwnd.h"

namespace nk {
namespace {

TEST(SmallIcons, TheTwelveIconsReachTheTreeListViews) {
    test::startFramework();
    // This test program links the program's resources as nuvok.exe does.
    HIMAGELIST list = buildSmallIconList(GetModuleHandleW(nullptr));
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(kSmallIconCount, ImageList_GetImageCount(list));
    int width = 0;
    int height = 0;
    ASSERT_TRUE(ImageList_GetIconSize(list, &width, &height));
    EXPECT_EQ(16, width);
    EXPECT_EQ(16, height);

    smallIconList = list;
    CTreeListViewWnd view;
    ASSERT_EQ(S_OK, view.create(0, L"files", WS_POPUP, 0, 0, 200, 100, nullptr, 0, 1));
    EXPECT_EQ(nullptr, view.attachImageList());
    // The view held the program's list.
    EXPECT_EQ(list, view.attachImageList(nullptr));
    view.destroy(0);
    test::pumpPending();
    smallIconList = nullptr;
    ImageList_Destroy(list);
}

}  // namespace
}  // namespace nk
