// A message hook that the test driver puts into nuvok.exe's UI thread. Menus
// can only be read inside the process that owns them, so the hook answers
// the driver's probe message there: it writes the main window's menu, one
// item a line, into the driver's shared memory and signals the driver.
//
// Line format: depth, command id, state bits (MF_CHECKED, MF_GRAYED, ...),
// "P" for a popup or "-" for an item, then the text; tab-separated, "\n"
// at the end of each line.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "app_probe.h"

namespace {

struct Writer {
    wchar_t* out;
    size_t room;
    size_t used;
    void line(int depth, UINT id, UINT state, bool popup, const wchar_t* text) {
        if (used >= room) return;
        const int n = std::swprintf(out + used, room - used, L"%d\t%u\t%u\t%ls\t%ls\n", depth, id, state,
                                    popup ? L"P" : L"-", text);
        if (n > 0) used += static_cast<size_t>(n);
    }
};

void dumpMenu(HMENU menu, int depth, Writer& writer) {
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
            writer.line(depth, 0, 0, false, L"---");
            continue;
        }
        writer.line(depth, info.wID, info.fState, info.hSubMenu != nullptr, text);
        if (info.hSubMenu) dumpMenu(info.hSubMenu, depth + 1, writer);
    }
}

void answer(HWND window, DWORD driver) {
    wchar_t name[64];
    std::swprintf(name, 64, L"%ls%lu", kProbeMapping, static_cast<unsigned long>(driver));
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, name);
    std::swprintf(name, 64, L"%ls%lu", kProbeDone, static_cast<unsigned long>(driver));
    HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    if (mapping && done) {
        auto* out = static_cast<wchar_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kProbeBytes));
        if (out) {
            Writer writer{out, kProbeBytes / sizeof(wchar_t) - 1, 0};
            HMENU menu = GetMenu(window);
            if (menu) dumpMenu(menu, 0, writer);
            out[writer.used] = 0;
            UnmapViewOfFile(out);
        }
        SetEvent(done);
    }
    if (mapping) CloseHandle(mapping);
    if (done) CloseHandle(done);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK nuvokProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT probe = RegisterWindowMessageW(kProbeMessage);
    auto* msg = reinterpret_cast<MSG*>(lParam);
    if (code >= 0 && wParam == PM_REMOVE && msg && msg->message == probe) {
        answer(msg->hwnd, static_cast<DWORD>(msg->wParam));
        msg->message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
