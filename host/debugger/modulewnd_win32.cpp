// The module browser: every kind the host registered (the built-in ones and
// those of every loaded module file), newest registration first, each with
// its ports and what their flags say.
#include "dataviews_win32.h"

#include "app.h"
#include "imagewnd.h"
#include "loader.h"
#include "machinethread.h"
#include "modinfo.h"
#include "resource_ids.h"

namespace nk {

namespace {

// More ports than a kind has: a module file that claims more is not believed.
constexpr uint32_t kMaxPorts = 4096;

CModuleWnd* self(void* object) { return static_cast<CModuleWnd*>(object); }

}  // namespace

const MESSAGEMAP CModuleWnd::messageMap[] = {
    {MM_MESSAGE, WM_CLOSE, &CModuleWnd::onClose},
    {MM_MESSAGE, kViewRowText, &CModuleWnd::onRowText},
};

CModuleWnd::CModuleWnd() { registerMessageMap(this, messageMap, sizeof(messageMap) / sizeof(messageMap[0])); }

void CModuleWnd::addKind(const NKMOD_INFO& kind) {
    ITEM* item = insertItem(rootParent(), lastPosition(), -1, -1);
    if (!item) return;
    char16_t text[64];
    setCellText(item, 0, kind.name ? kind.name : u"");
    setCellText(item, 1, languageString(categoryStringId(kind.category)));
    formatKindVersion(kind.version, text, 64);
    setCellText(item, 2, text);
    setCellReadOnly(item, 0);
    const uint32_t ports = kind.ports ? (kind.portCount < kMaxPorts ? kind.portCount : kMaxPorts) : 0;
    for (uint32_t i = 0; i < ports; ++i) {
        const NKMOD_PORT& port = kind.ports[i];
        ITEM* row = insertItem(item, lastPosition(), -1, -1);
        if (!row) return;
        char16_t description[128];
        describePort(port, description, 128);
        setCellText(row, 0, port.name ? port.name : u"");
        setCellText(row, 1, languageString(portKindStringId(port.kind)));
        setCellText(row, 2, description);
        setCellReadOnly(row, 0);
    }
}

void CModuleWnd::fillKinds() {
    for (RegistrationBlock* block = registrationChain(); block; block = block->next) {
        for (uint32_t i = 0; block->records && i < block->count; ++i) addKind(block->records[i]);
    }
}

HRESULT CModuleWnd::run(HWND mainWindow) {
    owner = mainWindow;
    const HRESULT hr = create(0, languageString(IDS_MODULES_TITLE),
                              WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL | kHasButtons | kHasLines | kLinesAtRoot,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, mainWindow, 0, 3);
    if (FAILED(hr)) return hr;
    if (windowIcon) SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(windowIcon));
    setCellGridStyle(0, 0);
    setFont(uiFonts[kFontOther]);
    RECT client{};
    GetClientRect(hwnd, &client);
    const int32_t width = client.right;
    setColumn(0, languageString(IDS_COLUMN_NAME), 0, 2, width / 4 - 2);
    setColumn(1, languageString(IDS_COLUMN_TYPE), 0, 2, width / 4 - 2);
    setColumn(2, languageString(IDS_COLUMN_DETAILS), 0, 2, width - 2 * (width / 4) - 14);
    fillKinds();
    update();
    const HWND window = hwnd;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    EnableWindow(mainWindow, FALSE);
    enableImageWindows(false);
    bool quit = false;
    int quitCode = 0;
    MSG msg;
    while (IsWindow(window)) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            quit = true;
            quitCode = static_cast<int>(msg.wParam);
            break;
        }
        if (got == -1) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    enableImageWindows(true);
    if (mainWindow) {
        EnableWindow(mainWindow, TRUE);
        SetFocus(mainWindow);
    }
    if (IsWindow(window)) DestroyWindow(window);
    // The program's own loop must see the quit this loop took.
    if (quit) PostQuitMessage(quitCode);
    return S_OK;
}

LRESULT CModuleWnd::onClose(void* object, WPARAM, LPARAM) {
    CModuleWnd* w = self(object);
    // The owner first, so that it and not another program becomes active.
    if (w->owner) EnableWindow(w->owner, TRUE);
    DestroyWindow(w->hwnd);
    return 0;
}

LRESULT CModuleWnd::onRowText(void* object, WPARAM wParam, LPARAM lParam) {
    return treeListRowText(*self(object), wParam, reinterpret_cast<wchar_t*>(lParam));
}

}  // namespace nk
