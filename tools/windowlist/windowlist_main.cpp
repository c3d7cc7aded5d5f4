// nkwindows.exe: what nuvok.exe shows on the screen, as a script outside the
// program (scripts/run.sh) needs to know it. A Windows program under the
// same Wine prefix as nuvok.exe lists the visible top-level windows of every
// running nuvok.exe, one a line, in UTF-8:
//
//   KIND<TAB>WxH+X+Y<TAB>TITLE<TAB>TEXT
//
// KIND is "main" for a window without owner (the player or the debugger),
// "message" for a dialog (a message box), "window" for any other owned
// window (a picture window of the machine). WxH+X+Y is the client area in
// screen coordinates, as X11 writes a geometry. TEXT is what a dialog says
// (the texts of its static controls, one after the other), empty for other
// windows. In TITLE and TEXT a backslash is written "\\", a line break "\n"
// and a tab "\t", so that a line holds one window.
//
// With the argument --run it first gives every main window the Run command
// (IDM_RUN, the debugger's F5: the debugger starts with the machine stopped).
//
// Exit code 0 when a nuvok.exe has top-level windows (shown or not yet), 1
// when none has; 2 for an argument it does not know.
#include <windows.h>

#include <string>
#include <vector>

#include "resource_ids.h"

namespace {

struct Found {
    std::vector<std::wstring> lines;
    bool program = false;
    bool run = false;
};

bool isProgram(DWORD process) {
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (!handle) return false;
    wchar_t path[MAX_PATH * 2] = {0};
    DWORD units = MAX_PATH * 2;
    const bool named = QueryFullProcessImageNameW(handle, 0, path, &units) != FALSE;
    CloseHandle(handle);
    if (!named) return false;
    std::wstring name(path, units);
    const size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name = name.substr(slash + 1);
    return CompareStringOrdinal(name.c_str(), -1, L"nuvok.exe", -1, TRUE) == CSTR_EQUAL;
}

std::wstring escaped(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\\') {
            out += L"\\\\";
        } else if (c == L'\n') {
            out += L"\\n";
        } else if (c == L'\t') {
            out += L"\\t";
        } else if (c != L'\r') {
            out += c;
        }
    }
    return out;
}

std::wstring textOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return std::wstring();
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

std::wstring classOf(HWND window) {
    wchar_t name[64] = {0};
    GetClassNameW(window, name, 64);
    return name;
}

// The dialog's static texts in their order (a message box has its icon and
// its message as statics; the icon has no text).
std::wstring dialogText(HWND dialog) {
    std::wstring text;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (CompareStringOrdinal(classOf(child).c_str(), -1, L"Static", -1, TRUE) != CSTR_EQUAL) continue;
        const std::wstring part = textOf(child);
        if (part.empty()) continue;
        if (!text.empty()) text += L'\n';
        text += part;
    }
    return text;
}

BOOL CALLBACK visit(HWND window, LPARAM context) {
    auto* found = reinterpret_cast<Found*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (!isProgram(process)) return TRUE;
    found->program = true;
    if (!IsWindowVisible(window)) return TRUE;
    const bool dialog = classOf(window) == L"#32770";
    const wchar_t* kind = dialog ? L"message" : GetWindow(window, GW_OWNER) ? L"window" : L"main";
    if (found->run && !dialog && !GetWindow(window, GW_OWNER)) PostMessageW(window, WM_COMMAND, IDM_RUN, 0);
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    wchar_t geometry[64];
    wsprintfW(geometry, L"%dx%d%c%d%c%d", static_cast<int>(client.right), static_cast<int>(client.bottom),
              origin.x < 0 ? L'-' : L'+', static_cast<int>(origin.x < 0 ? -origin.x : origin.x),
              origin.y < 0 ? L'-' : L'+', static_cast<int>(origin.y < 0 ? -origin.y : origin.y));
    found->lines.push_back(std::wstring(kind) + L'\t' + geometry + L'\t' + escaped(textOf(window)) + L'\t' +
                           escaped(dialog ? dialogText(window) : std::wstring()));
    return TRUE;
}

void writeUtf8(const std::wstring& line) {
    const std::wstring withEnd = line + L"\n";
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, withEnd.c_str(), static_cast<int>(withEnd.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, withEnd.c_str(), static_cast<int>(withEnd.size()), out.data(), bytes, nullptr,
                        nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    Found found;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) != "--run") return 2;
        found.run = true;
    }
    EnumWindows(visit, reinterpret_cast<LPARAM>(&found));
    for (const std::wstring& line : found.lines) writeUtf8(line);
    return found.program ? 0 : 1;
}
