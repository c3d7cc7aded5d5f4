// Helpers of the framework's window tests.
#pragma once

#include "framework.h"

#ifdef _WIN32

#include <cstring>
#include <cwchar>
#include <vector>

namespace nk::test {

// The framework runs once per test program (as in the program itself).
inline void startFramework() {
    if (appInstance == nullptr) initWindowFramework(nullptr);
}

// Dispatches this thread's messages until done() or the time is up.
template <class Done>
bool pumpUntil(Done done, DWORD milliseconds = 2000) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        if (GetTickCount() - start > milliseconds) return false;
        Sleep(1);
    }
}

inline void pumpPending() {
    pumpUntil([] { return true; }, 0);
}

// An in-memory dialog template (DLGTEMPLATE and its items), kept DWORD-aligned.
class DialogTemplate {
public:
    DialogTemplate(DWORD style, const wchar_t* title, short cx, short cy) {
        addDword(style);
        addDword(0);  // extended style
        countAt = words.size();
        words.push_back(0);  // item count
        words.push_back(10);
        words.push_back(10);
        words.push_back(static_cast<WORD>(cx));
        words.push_back(static_cast<WORD>(cy));
        words.push_back(0);  // no menu
        words.push_back(0);  // the dialog class
        addText(title);
    }

    // A control of a predefined class (0x80 button, 0x81 edit, 0x82 static).
    void addItem(WORD classAtom, DWORD style, WORD id, const wchar_t* text, short x, short y, short cx,
                 short cy) {
        if (words.size() % 2) words.push_back(0);
        addDword(style | WS_CHILD | WS_VISIBLE);
        addDword(0);
        words.push_back(static_cast<WORD>(x));
        words.push_back(static_cast<WORD>(y));
        words.push_back(static_cast<WORD>(cx));
        words.push_back(static_cast<WORD>(cy));
        words.push_back(id);
        words.push_back(0xFFFF);
        words.push_back(classAtom);
        addText(text);
        words.push_back(0);  // no creation data
        ++words[countAt];
    }

    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words.data()); }

private:
    void addDword(DWORD value) {
        words.push_back(LOWORD(value));
        words.push_back(HIWORD(value));
    }
    void addText(const wchar_t* text) {
        for (const wchar_t* p = text; *p; ++p) words.push_back(static_cast<WORD>(*p));
        words.push_back(0);
    }

    std::vector<WORD> words;
    size_t countAt = 0;
};

inline bool hasStyle(HWND hwnd, DWORD bits) {
    return (static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & bits) == bits;
}

// The window's rectangle in the client coordinates of another window.
inline RECT rectIn(HWND hwnd, HWND reference) {
    RECT rect;
    GetWindowRect(hwnd, &rect);
    MapWindowPoints(HWND_DESKTOP, reference, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

}  // namespace nk::test

#endif  // _WIN32
