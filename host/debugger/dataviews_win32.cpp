// The data views' places in the main window (see dataviews_win32.h).
#include "dataviews_win32.h"

namespace nk {

HRESULT CDataViewWnd::createView(HWND parent, UINT id, const wchar_t* title) {
    const HRESULT hr = createFrameworkWindow(WS_EX_CLIENTEDGE, nullptr, title, WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0,
                                             parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
    return hr == 1 ? S_OK : hr;
}

void CFileListWnd::refill(SourceFileItem*, uint32_t) {}
void CRegisterWnd::addGroup(const char16_t*, NKMOD_REGISTERCTRL*, NKMOD_MACHINE*) {}
void CRegisterWnd::deleteAllRows() {}
void CMemoryWnd::addSpaces(const char16_t*, NKMOD_MEMORYCTRL*, NKMOD_MACHINE*) {}
void CMemoryWnd::clear() {}
void CBreakPointWnd::clear() {}

}  // namespace nk
