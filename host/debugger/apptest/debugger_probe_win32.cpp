// The hook the debugger's test driver puts into nuvok.exe's UI thread: menus,
// the rows of the debugger's views and the places of tabs can only be read
// inside the process that owns them, so it answers the driver's probe
// message there (see debugger_probe.h).
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>

#include "dataviewquery.h"
#include "debugger_probe.h"
#include "probe_hook.h"

namespace {

using Writer = nk::test::ProbeWriter;

void dumpMenu(HMENU menu, int depth, Writer& writer) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        HMENU sub = GetSubMenu(menu, i);
        const UINT id = sub ? 0 : GetMenuItemID(menu, i);
        wchar_t text[300] = {0};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 299, MF_BYPOSITION);
        writer.line(L"%d\t%u\t%u\t%ls\n", depth, id, state, text);
        if (sub) dumpMenu(sub, depth + 1, writer);
    }
}

void dumpRows(HWND view, Writer& writer) {
    wchar_t text[nk::kViewRowUnits];
    const LRESULT count = SendMessageW(view, nk::kViewRowText, 0, 0);
    for (LRESULT row = 0; row < count; ++row) {
        text[0] = 0;
        SendMessageW(view, nk::kViewRowText, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
        writer.line(L"%ls\n", text);
    }
}

void runCommand(const wchar_t* command, Writer& writer) {
    unsigned long long window = 0;
    int index = 0;
    if (std::swscanf(command, L"rows %llu", &window) == 1) {
        dumpRows(reinterpret_cast<HWND>(static_cast<UINT_PTR>(window)), writer);
    } else if (std::swscanf(command, L"tabrect %llu %d", &window, &index) == 2) {
        RECT rect{};
        SendMessageW(reinterpret_cast<HWND>(static_cast<UINT_PTR>(window)), TCM_GETITEMRECT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&rect));
        writer.line(L"%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    } else if (std::swscanf(command, L"itemrect %llu %d", &window, &index) == 2) {
        RECT rect{};
        rect.left = LVIR_LABEL;
        SendMessageW(reinterpret_cast<HWND>(static_cast<UINT_PTR>(window)), LVM_GETITEMRECT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&rect));
        writer.line(L"%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    }
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK nuvokDebuggerProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT probe = RegisterWindowMessageW(kDebuggerProbeMessage);
    return nk::test::probeHook(probe, code, wParam, lParam, [](HWND window, DWORD driver, LPARAM what) {
        auto fill = [&](Writer& writer) {
            if (what == 1) {
                // The command is read before the answer overwrites it.
                wchar_t command[256] = {0};
                wcsncpy(command, writer.out, 255);
                runCommand(command, writer);
            } else if (HMENU menu = GetMenu(window)) {
                dumpMenu(menu, 0, writer);
            }
        };
        nk::test::answerProbe(kDebuggerProbeMapping, kDebuggerProbeDone, kDebuggerProbeBytes, driver, fill);
    });
}
