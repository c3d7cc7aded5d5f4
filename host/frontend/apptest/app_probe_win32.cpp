// A message hook that the test driver puts into nuvok.exe's UI thread. Menus
// can only be read inside the process that owns them, so the hook answers
// the driver's probe message there: it writes the main window's menu, one
// item a line, into the driver's shared memory and signals the driver.
//
// Line format: depth, command id, state bits (MF_CHECKED, MF_GRAYED, ...),
// "P" for a popup or "-" for an item, then the text; tab-separated, "\n"
// at the end of each line.
#include <windows.h>

#include "app_probe.h"
#include "probe_hook.h"

namespace {

using nk::test::ProbeWriter;

void line(ProbeWriter& writer, int depth, UINT id, UINT state, bool popup, const wchar_t* text) {
    writer.line(L"%d\t%u\t%u\t%ls\t%ls\n", depth, id, state, popup ? L"P" : L"-", text);
}

void dumpMenu(HMENU menu, int depth, ProbeWriter& writer) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[300] = {0};
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 299;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
        if (info.fType & MFT_SEPARATOR) {
            line(writer, depth, 0, 0, false, L"---");
            continue;
        }
        line(writer, depth, info.wID, info.fState, info.hSubMenu != nullptr, text);
        if (info.hSubMenu) dumpMenu(info.hSubMenu, depth + 1, writer);
    }
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK nuvokProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT probe = RegisterWindowMessageW(kProbeMessage);
    return nk::test::probeHook(probe, code, wParam, lParam, [](HWND window, DWORD driver, LPARAM) {
        nk::test::answerProbe(kProbeMapping, kProbeDone, kProbeBytes, driver, [&](ProbeWriter& writer) {
            if (HMENU menu = GetMenu(window)) dumpMenu(menu, 0, writer);
        });
    });
}
