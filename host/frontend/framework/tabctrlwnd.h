// A framework window that hosts page windows behind a tab strip, with a small
// close button at the strip's right end that asks the current page to close.
#pragma once

#include "framework.h"

#ifdef _WIN32

namespace nk {

class CTabCtrlWnd : public CWindow {
public:
    static constexpr UINT kChildId = 0x1000;  // the strip and the close button

    CTabCtrlWnd();
    ~CTabCtrlWnd() override;

    // Called before a chosen page is shown; the result is not used.
    virtual LRESULT onTabChanged(HWND oldPage, HWND newPage);
    // A right press on a tab (its index) or on the window outside the strip
    // (-1); lParam holds the point.
    virtual void onTabContextMenu(int index, LPARAM lParam);

    // Only style, parent and id are used: the low 16 bits of style are the tab
    // control's styles (TCS_BOTTOM puts the strip at the bottom), the high 16
    // bits the window's; the parent places the window later. 0, or the
    // negative error of createFrameworkWindow.
    HRESULT create(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style,
                   int x, int y, int width, int height, HWND parent, UINT_PTR id);

    // -1 appends. The new tab's index, or -1 when the tab control refused it.
    // The first tab's page is shown at once; later pages stay hidden.
    int insertTab(int index, const wchar_t* text, HWND page);
    // 1, or 0 when the tab control refused. Removing the selected tab shows
    // the page that moves into its index (or the new last one).
    int removeTabAt(int index);
    // 0 when no tab holds the page.
    int removeTab(HWND page);
    // The first tab that holds the page, or -1.
    int findTab(HWND page) const;
    // The page's tab index after selecting it and showing the page, or -1.
    int selectTab(HWND page);
    void activatePage(HWND page);
    // 1 when the tab control took the text.
    int setTabText(int index, const wchar_t* text);
    int showCloseButton(BOOL show);

    int tabCount() const;
    // The page of a tab, or null.
    HWND pageAt(int index) const;

    HWND tabControl = nullptr;
    HWND closeButton = nullptr;
    int32_t closeButtonShown = 0;
    uint32_t tabStyle = 0;
    HWND currentPage = nullptr;
    struct {
        int32_t x, y, width, height;
    } pageRect{};

private:
    void layout();
    void placePage(HWND page);
    HWND selectedPage() const;

    static const MESSAGEMAP tabMessageMap[8];

    static LRESULT onCreate(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onDestroyTabs(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onSizeTabs(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onDrawItem(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onRButtonDown(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onParentNotify(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onCloseClicked(void* self, WPARAM wParam, LPARAM lParam);
    static LRESULT onSelChange(void* self, WPARAM wParam, LPARAM lParam);
};

}  // namespace nk

#endif  // _WIN32
