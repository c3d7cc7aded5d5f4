// The hook the debugger's test driver puts into nuvok.exe's UI thread: menus
// can only be read inside the process that owns them, so it answers the
// driver's probe message there with GetMenuState for every item of the main
// window's menu (see debugger_probe.h).
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "debugger_probe.h"

namespace {

struct Writer {
    wchar_t* out;
    size_t room;
    size_t used;
};

void dumpMenu(HMENU menu, int depth, Writer& writer) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        HMENU sub = GetSubMenu(menu, i);
        const UINT id = sub ? 0 : GetMenuItemID(menu, i);
        wchar_t text[300] = {0};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 299, MF_BYPOSITION);
        if (writer.used < writer.room) {
            const int n = std::swprintf(writer.out + writer.used, writer.room - writer.used, L"%d\t%u\t%u\t%ls\n", depth,
                                        id, state, text);
            if (n > 0) writer.used += static_cast<size_t>(n);
        }
        if (sub) dumpMenu(sub, depth + 1, writer);
    }
}

void answer(HWND window, DWORD driver) {
    wchar_t name[80];
    std::swprintf(name, 80, L"%ls%lu", kDebuggerProbeMapping, static_cast<unsigned long>(driver));
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, name);
    std::swprintf(name, 80, L"%ls%lu", kDebuggerProbeDone, static_cast<unsigned long>(driver));
    HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    if (mapping && done) {
        auto* out = static_cast<wchar_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kDebuggerProbeBytes));
        if (out) {
            Writer writer{out, kDebuggerProbeBytes / sizeof(wchar_t) - 1, 0};
            if (HMENU menu = GetMenu(window)) dumpMenu(menu, 0, writer);
            out[writer.used] = 0;
            UnmapViewOfFile(out);
        }
        SetEvent(done);
    }
    if (mapping) CloseHandle(mapping);
    if (done) CloseHandle(done);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK nuvokDebuggerProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT probe = RegisterWindowMessageW(kDebuggerProbeMessage);
    auto* msg = reinterpret_cast<MSG*>(lParam);
    if (code >= 0 && wParam == PM_REMOVE && msg && msg->message == probe) {
        answer(msg->hwnd, static_cast<DWORD>(msg->wParam));
        msg->message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
