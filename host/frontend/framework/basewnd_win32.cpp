#include "framework.h"

#include <commctrl.h>

#include <cstddef>

namespace nk {

HINSTANCE appInstance = nullptr;
HWND mainWindowHandle = nullptr;
HFONT defaultFonts = nullptr;

namespace {

// GDI+ is started through its flat entry points; the C++ wrapper headers are
// not needed for that.
struct GdiplusStartupInputRecord {
    UINT32 GdiplusVersion;
    void* DebugEventCallback;
    BOOL SuppressBackgroundThread;
    BOOL SuppressExternalCodecs;
};

}  // namespace

extern "C" {
int WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInputRecord* input, void* output);
void WINAPI GdiplusShutdown(ULONG_PTR token);
}

namespace {

ULONG_PTR gdiplusToken = 0;

class Win32ScrollSeam : public ScrollSeam {
public:
    int setScrollInfo(WindowHandle window, int bar, const ScrollInfo& info, bool redraw) override {
        SCROLLINFO si;
        si.cbSize = sizeof si;
        si.fMask = info.fMask;
        si.nMin = info.nMin;
        si.nMax = info.nMax;
        si.nPage = info.nPage;
        si.nPos = info.nPos;
        si.nTrackPos = info.nTrackPos;
        return SetScrollInfo(static_cast<HWND>(window), bar, &si, redraw ? TRUE : FALSE);
    }
    int32_t trackPos(WindowHandle window, int bar) override {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_TRACKPOS;
        GetScrollInfo(static_cast<HWND>(window), bar, &si);
        return si.nTrackPos;
    }
    int systemMetric(int index) override { return GetSystemMetrics(index); }
    uint32_t windowStyle(WindowHandle window) override {
        return static_cast<uint32_t>(GetWindowLongW(static_cast<HWND>(window), GWL_STYLE));
    }
};

static_assert(sizeof(SCROLLINFO) == sizeof(ScrollInfo), "ScrollInfo must match SCROLLINFO");
static_assert(SIF_RANGE == kSifRange && SIF_PAGE == kSifPage && SIF_POS == kSifPos &&
                  SIF_TRACKPOS == kSifTrackPos,
              "scroll masks");
static_assert(SB_HORZ == kSbHorz && SB_VERT == kSbVert && SB_ENDSCROLL == kSbEndScroll &&
                  SB_THUMBTRACK == kSbThumbTrack && SB_BOTTOM == kSbBottom,
              "scroll codes");
static_assert(WS_HSCROLL == kWsHScroll && WS_VSCROLL == kWsVScroll, "scroll styles");
static_assert(SM_CXVSCROLL == kSmCxVScroll && SM_CYHSCROLL == kSmCyHScroll, "metrics");
static_assert(SIZE_MINIMIZED == kSizeMinimized, "size codes");

}  // namespace

ScrollSeam& platformScrollSeam() {
    static Win32ScrollSeam seam;
    return seam;
}

// Start-up and shut-down ------------------------------------------------------

int initWindowFramework(HINSTANCE instance) {
    appInstance = instance != nullptr ? instance : GetModuleHandleW(nullptr);
    InitCommonControls();
    // The record without its last field, which every version of the system
    // accepts.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0);
    defaultFonts = CreateFontIndirectW(&metrics.lfMenuFont);
    GdiplusStartupInputRecord input{1, nullptr, FALSE, FALSE};
    if (GdiplusStartup(&gdiplusToken, &input, nullptr) != 0) gdiplusToken = 0;
    return 1;
}

void shutdownWindowFramework() {
    if (gdiplusToken != 0) GdiplusShutdown(gdiplusToken);
    gdiplusToken = 0;
    if (defaultFonts != nullptr) DeleteObject(defaultFonts);
    defaultFonts = nullptr;
    appInstance = nullptr;
}

// CBaseWnd --------------------------------------------------------------------

CBaseWnd::CBaseWnd(int32_t kind_) : kind(kind_), nodeArena(4096, 1) {}

CBaseWnd::~CBaseWnd() = default;

void CBaseWnd::onIdle() { WaitMessage(); }

void CBaseWnd::onFinalMessage() {}

BOOL CBaseWnd::destroy(int32_t) { return 0; }

int CBaseWnd::registerMessageMap(void* object, const MESSAGEMAP* table, uint32_t count) {
    return registerMessageEntries(messageTrees, nodeArena, object, table, count);
}

bool CBaseWnd::dispatch(uint32_t treeKind, uint32_t key, WPARAM wParam, LPARAM lParam,
                        LRESULT* result) {
    if (treeKind >= MM_KINDS) return false;
    LResult value = 0;
    if (!dispatchMessageTree(messageTrees[treeKind], key, wParam, lParam, &value)) return false;
    *result = value;
    return true;
}

const wchar_t* CBaseWnd::registerWindowClass(WNDPROC, UINT classStyle, HICON icon, HCURSOR cursor,
                                             HBRUSH background, HICON smallIcon,
                                             wchar_t name[kClassNameUnits]) {
    const auto low32 = [](const void* p) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    };
    const uint32_t attributes[7] = {
        low32(appInstance),
        low32(reinterpret_cast<const void*>(&initialWindowProc)),
        static_cast<uint32_t>(classStyle),
        low32(icon),
        low32(cursor),
        low32(background),
        low32(smallIcon),
    };
    char16_t text[kClassNameUnits];
    formatClassName(text, kind, classAttributesCrc(attributes));
    for (size_t i = 0; i < kClassNameUnits; ++i) name[i] = static_cast<wchar_t>(text[i]);

    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(appInstance, name, &existing)) return name;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = classStyle;
    wc.lpfnWndProc = initialWindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = sizeof(void*);  // the object
    wc.hInstance = appInstance;
    wc.hIcon = icon;
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = name;
    wc.hIconSm = smallIcon;
    if (RegisterClassExW(&wc) == 0) {
        name[0] = L'\0';
        return nullptr;
    }
    return name;
}

int32_t CBaseWnd::runMessageLoop(HACCEL accelerators) {
    constexpr ATOM kDialogClassAtom = 32770;
    mainWindowHandle = hwnd;
    MSG msg;
    for (;;) {
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            onIdle();
            continue;
        }
        if (msg.message == WM_QUIT) break;
        if (accelerators != nullptr && TranslateAcceleratorW(mainWindowHandle, accelerators, &msg)) {
            continue;
        }
        if (msg.message >= WM_KEYFIRST && msg.message <= WM_UNICHAR) {
            HWND parent = GetParent(msg.hwnd);
            if (parent != nullptr && GetClassLongW(parent, GCW_ATOM) == kDialogClassAtom &&
                IsDialogMessageW(parent, &msg)) {
                continue;
            }
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    mainWindowHandle = nullptr;
    return static_cast<int32_t>(static_cast<uint32_t>(msg.wParam));
}

int CBaseWnd::onSize(WPARAM wParam, LPARAM lParam) {
    const int32_t width = static_cast<int16_t>(LOWORD(lParam));
    const int32_t height = static_cast<int16_t>(HIWORD(lParam));
    clientRect = RECT{0, 0, width, height};
    if (wParam == SIZE_MINIMIZED || width == 0 || height == 0) return 0;
    updateScrollBars(1);
    return 1;
}

uint32_t CBaseWnd::updateScrollBars(int apply) {
    int32_t right = clientRect.right;
    int32_t bottom = clientRect.bottom;
    const uint32_t changed = fitScrollBars(hwnd, createStyle, right, bottom, hScroll, vScroll, apply != 0);
    clientRect.right = right;
    clientRect.bottom = bottom;
    return changed;
}

int CBaseWnd::onVScroll(WPARAM wParam, LPARAM lParam) {
    if (lParam != 0 || !(createStyle & WS_VSCROLL)) return 0;
    return vScroll.scroll(hwnd, SB_VERT, LOWORD(wParam));
}

int CBaseWnd::onHScroll(WPARAM wParam, LPARAM lParam) {
    if (lParam != 0 || !(createStyle & WS_HSCROLL)) return 0;
    return hScroll.scroll(hwnd, SB_HORZ, LOWORD(wParam));
}

}  // namespace nk
