#include "tabctrlwnd.h"

#include <commctrl.h>

namespace nk {

const MESSAGEMAP CTabCtrlWnd::tabMessageMap[8] = {
    {MM_MESSAGE, WM_CREATE, &CTabCtrlWnd::onCreate},
    {MM_MESSAGE, WM_DESTROY, &CTabCtrlWnd::onDestroyTabs},
    {MM_MESSAGE, WM_SIZE, &CTabCtrlWnd::onSizeTabs},
    {MM_MESSAGE, WM_DRAWITEM, &CTabCtrlWnd::onDrawItem},
    {MM_MESSAGE, WM_RBUTTONDOWN, &CTabCtrlWnd::onRButtonDown},
    {MM_MESSAGE, WM_PARENTNOTIFY, &CTabCtrlWnd::onParentNotify},
    {MM_COMMAND, CTabCtrlWnd::kChildId, &CTabCtrlWnd::onCloseClicked},
    {MM_NOTIFY, notifyKey(TCN_SELCHANGE, CTabCtrlWnd::kChildId), &CTabCtrlWnd::onSelChange},
};

CTabCtrlWnd::CTabCtrlWnd() { registerMessageMap(this, tabMessageMap, 8); }

// The window goes while this object is still whole, so its handlers never run
// on a half-destroyed object.
CTabCtrlWnd::~CTabCtrlWnd() { CWindow::destroy(0); }

LRESULT CTabCtrlWnd::onTabChanged(HWND, HWND) { return 1; }

void CTabCtrlWnd::onTabContextMenu(int, LPARAM) {}

HRESULT CTabCtrlWnd::create(DWORD, const wchar_t*, const wchar_t*, DWORD style, int, int, int, int,
                            HWND parent, UINT_PTR id) {
    tabStyle = style;
    const HRESULT hr = createFrameworkWindow(0, nullptr, nullptr, style & 0xFFFF0000u, 0, 0, 0, 0, parent,
                                             reinterpret_cast<HMENU>(id));
    return hr == 1 ? 0 : hr;
}

int CTabCtrlWnd::tabCount() const {
    if (tabControl == nullptr) return 0;
    return static_cast<int>(SendMessageW(tabControl, TCM_GETITEMCOUNT, 0, 0));
}

HWND CTabCtrlWnd::pageAt(int index) const {
    if (tabControl == nullptr || index < 0) return nullptr;
    TCITEMW item{};
    item.mask = TCIF_PARAM;
    if (!SendMessageW(tabControl, TCM_GETITEMW, index, reinterpret_cast<LPARAM>(&item))) return nullptr;
    return reinterpret_cast<HWND>(item.lParam);
}

HWND CTabCtrlWnd::selectedPage() const {
    if (tabControl == nullptr) return nullptr;
    return pageAt(static_cast<int>(SendMessageW(tabControl, TCM_GETCURSEL, 0, 0)));
}

void CTabCtrlWnd::placePage(HWND page) {
    SetWindowPos(page, nullptr, pageRect.x, pageRect.y, pageRect.width, pageRect.height, 0);
}

int CTabCtrlWnd::insertTab(int index, const wchar_t* text, HWND page) {
    if (tabControl == nullptr) return -1;
    if (index == -1) index = tabCount();
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = const_cast<wchar_t*>(text != nullptr ? text : L"");
    item.lParam = reinterpret_cast<LPARAM>(page);
    const int inserted =
        static_cast<int>(SendMessageW(tabControl, TCM_INSERTITEMW, index, reinterpret_cast<LPARAM>(&item)));
    if (inserted < 0) return -1;
    if (tabCount() == 1) {
        currentPage = page;
        layout();
        ShowWindow(tabControl, SW_SHOW);
        if (closeButtonShown) ShowWindow(closeButton, SW_SHOW);
        ShowWindow(page, SW_SHOW);
    } else {
        ShowWindow(page, SW_HIDE);
    }
    return inserted;
}

int CTabCtrlWnd::removeTabAt(int index) {
    if (tabControl == nullptr) return 0;
    const int selected = static_cast<int>(SendMessageW(tabControl, TCM_GETCURSEL, 0, 0));
    if (!SendMessageW(tabControl, TCM_DELETEITEM, index, 0)) return 0;
    const int left = tabCount();
    if (left == 0) {
        ShowWindow(tabControl, SW_HIDE);
        ShowWindow(closeButton, SW_HIDE);
    }
    if (index != selected) return 1;
    if (currentPage != nullptr) ShowWindow(currentPage, SW_HIDE);
    currentPage = nullptr;
    if (left == 0) return 1;
    const int next = index < left ? index : left - 1;
    SendMessageW(tabControl, TCM_SETCURSEL, next, 0);
    currentPage = pageAt(next);
    if (currentPage != nullptr) {
        placePage(currentPage);
        ShowWindow(currentPage, SW_SHOW);
    }
    return 1;
}

int CTabCtrlWnd::removeTab(HWND page) {
    const int index = findTab(page);
    if (index < 0) return 0;
    return removeTabAt(index);
}

int CTabCtrlWnd::findTab(HWND page) const {
    const int count = tabCount();
    for (int i = 0; i < count; ++i) {
        if (pageAt(i) == page) return i;
    }
    return -1;
}

int CTabCtrlWnd::selectTab(HWND page) {
    const int index = findTab(page);
    if (index < 0) return -1;
    SendMessageW(tabControl, TCM_SETCURSEL, index, 0);
    HWND selected = selectedPage();
    if (selected != nullptr) activatePage(selected);
    return index;
}

void CTabCtrlWnd::activatePage(HWND page) {
    if (page == currentPage) return;
    HWND old = currentPage;
    onTabChanged(old, page);
    placePage(page);
    ShowWindow(page, SW_SHOW);
    SetFocus(page);
    if (old != nullptr) ShowWindow(old, SW_HIDE);
    currentPage = page;
}

int CTabCtrlWnd::setTabText(int index, const wchar_t* text) {
    if (tabControl == nullptr) return 0;
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(text != nullptr ? text : L"");
    if (!SendMessageW(tabControl, TCM_SETITEMW, index, reinterpret_cast<LPARAM>(&item))) return 0;
    // A shorter text leaves the strip narrower than it was drawn: the whole
    // control is drawn again, or the old tabs' frames stay beside the new
    // ones (seen after switching the language back).
    InvalidateRect(tabControl, nullptr, TRUE);
    return 1;
}

int CTabCtrlWnd::showCloseButton(BOOL show) {
    const int32_t wanted = show ? 1 : 0;
    if (wanted == closeButtonShown) return 1;
    closeButtonShown = wanted;
    if (closeButton != nullptr) {
        if (!wanted) {
            ShowWindow(closeButton, SW_HIDE);
        } else if (tabCount() > 0) {
            ShowWindow(closeButton, SW_SHOW);
        }
    }
    return 1;
}

void CTabCtrlWnd::layout() {
    if (tabCount() == 0) return;
    const int width = clientRect.right;
    const int height = clientRect.bottom;
    RECT display = clientRect;
    SendMessageW(tabControl, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    pageRect.x = 0;
    pageRect.width = width;
    int buttonY;
    if (tabStyle & TCS_BOTTOM) {
        pageRect.y = 0;
        pageRect.height = display.bottom + 2;
        MoveWindow(tabControl, 0, display.bottom - 4, width - 24, height - display.bottom + 4, TRUE);
        buttonY = height - 16;
    } else {
        pageRect.y = display.top;
        pageRect.height = height - display.top;
        MoveWindow(tabControl, 0, 2, width - 24, display.top + 2, TRUE);
        buttonY = (display.top - 12) / 2;
    }
    MoveWindow(closeButton, width - 20, buttonY, 16, 14, TRUE);
    if (currentPage != nullptr) placePage(currentPage);
    UpdateWindow(hwnd);
}

// Message handlers ------------------------------------------------------------

LRESULT CTabCtrlWnd::onCreate(void* self, WPARAM, LPARAM) {
    auto* tabs = static_cast<CTabCtrlWnd*>(self);
    const HMENU id = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kChildId));
    tabs->tabControl = CreateWindowExW(0, WC_TABCONTROLW, nullptr,
                                       (tabs->tabStyle & 0xFFFF) | WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                                       tabs->hwnd, id, appInstance, nullptr);
    if (tabs->tabControl != nullptr) {
        SendMessageW(tabs->tabControl, WM_SETFONT, reinterpret_cast<WPARAM>(defaultFonts), TRUE);
    }
    tabs->closeButton = CreateWindowExW(0, L"Button", nullptr, WS_CHILD | WS_CLIPSIBLINGS | BS_OWNERDRAW, 0,
                                        0, 16, 14, tabs->hwnd, id, appInstance, nullptr);
    tabs->currentPage = nullptr;
    tabs->closeButtonShown = 0;
    return 0;
}

LRESULT CTabCtrlWnd::onDestroyTabs(void*, WPARAM, LPARAM) { return 0; }

LRESULT CTabCtrlWnd::onSizeTabs(void* self, WPARAM wParam, LPARAM lParam) {
    auto* tabs = static_cast<CTabCtrlWnd*>(self);
    if (tabs->onSize(wParam, lParam)) tabs->layout();
    return 0;
}

LRESULT CTabCtrlWnd::onDrawItem(void* self, WPARAM wParam, LPARAM lParam) {
    auto* tabs = static_cast<CTabCtrlWnd*>(self);
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (item == nullptr || item->hwndItem != tabs->closeButton) {
        return tabs->defaultProc(WM_DRAWITEM, wParam, lParam);
    }
    RECT rect = item->rcItem;
    const bool pressed = (item->itemState & ODS_SELECTED) != 0;
    UINT state = DFCS_CAPTIONCLOSE;
    if (pressed) {
        state |= DFCS_PUSHED;
    } else if (item->itemState & ODS_DISABLED) {
        state |= DFCS_INACTIVE;
    }
    DrawFrameControl(item->hDC, &rect, DFC_CAPTION, state);
    if (!pressed) {
        // Covers the frame's edge so that the resting button looks flat.
        HPEN pen = CreatePen(PS_SOLID, 2, GetSysColor(COLOR_BTNFACE));
        HGDIOBJ oldPen = SelectObject(item->hDC, pen);
        HGDIOBJ oldBrush = SelectObject(item->hDC, GetStockObject(NULL_BRUSH));
        Rectangle(item->hDC, 1, 1, item->rcItem.right, item->rcItem.bottom);
        SelectObject(item->hDC, oldBrush);
        SelectObject(item->hDC, oldPen);
        DeleteObject(pen);
    }
    return 1;
}

LRESULT CTabCtrlWnd::onRButtonDown(void* self, WPARAM, LPARAM lParam) {
    static_cast<CTabCtrlWnd*>(self)->onTabContextMenu(-1, lParam);
    return 0;
}

LRESULT CTabCtrlWnd::onParentNotify(void* self, WPARAM wParam, LPARAM lParam) {
    auto* tabs = static_cast<CTabCtrlWnd*>(self);
    if (LOWORD(wParam) != WM_RBUTTONDOWN) return tabs->defaultProc(WM_PARENTNOTIFY, wParam, lParam);
    // The point is in this window's client coordinates; the strip hit-tests
    // in its own.
    TCHITTESTINFO hit{};
    hit.pt.x = static_cast<int16_t>(LOWORD(lParam));
    hit.pt.y = static_cast<int16_t>(HIWORD(lParam));
    MapWindowPoints(tabs->hwnd, tabs->tabControl, &hit.pt, 1);
    const int index = static_cast<int>(SendMessageW(tabs->tabControl, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    tabs->onTabContextMenu(index, lParam);
    return 0;
}

LRESULT CTabCtrlWnd::onCloseClicked(void* self, WPARAM, LPARAM) {
    auto* tabs = static_cast<CTabCtrlWnd*>(self);
    // With no tab selected there is nobody to ask.
    HWND page = tabs->selectedPage();
    if (page != nullptr) SendMessageW(page, WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(tabs->closeButton));
    return 0;
}

LRESULT CTabCtrlWnd::onSelChange(void* self, WPARAM, LPARAM) {
    auto* tabs = static_cast<CTabCtrlWnd*>(self);
    HWND page = tabs->selectedPage();
    if (page != nullptr) tabs->activatePage(page);
    return 0;
}

}  // namespace nk
