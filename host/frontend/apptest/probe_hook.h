// The probe's end of the link between a test driver and the message hook it
// puts into nuvok.exe's UI thread (ProbeLink in program_testing.h is the
// driver's): the driver posts a registered message with its own process id
// as wParam; the hook answers into the shared memory named mapping prefix +
// that id and then signals the event done prefix + that id.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cwchar>

namespace nk::test {

// Text written into the shared memory, cut off where it is full.
struct ProbeWriter {
    wchar_t* out;
    size_t room;
    size_t used;

    void line(const wchar_t* format, ...) {
        if (used >= room) return;
        va_list args;
        va_start(args, format);
        const int n = std::vswprintf(out + used, room - used, format, args);
        va_end(args);
        if (n > 0) used += static_cast<size_t>(n);
    }
};

// Answers the driver of process driver: fill(writer) writes the answer over
// the shared memory of bytes bytes (whatever the driver left there is still
// in writer.out when fill starts); then the text is ended and the driver
// signalled.
template <typename Fill>
void answerProbe(const wchar_t* mappingPrefix, const wchar_t* donePrefix, size_t bytes, DWORD driver, Fill fill) {
    wchar_t name[80];
    std::swprintf(name, 80, L"%ls%lu", mappingPrefix, static_cast<unsigned long>(driver));
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, name);
    std::swprintf(name, 80, L"%ls%lu", donePrefix, static_cast<unsigned long>(driver));
    HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    if (mapping && done) {
        auto* out = static_cast<wchar_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, bytes));
        if (out) {
            ProbeWriter writer{out, bytes / sizeof(wchar_t) - 1, 0};
            fill(writer);
            out[writer.used] = 0;
            UnmapViewOfFile(out);
        }
        SetEvent(done);
    }
    if (mapping) CloseHandle(mapping);
    if (done) CloseHandle(done);
}

// The body of a probe's WH_GETMESSAGE hook: the driver's message (probe, as
// registered) taken off the queue goes to answer(window, driver, lParam)
// and reaches the window as WM_NULL.
template <typename Answer>
LRESULT probeHook(UINT probe, int code, WPARAM wParam, LPARAM lParam, Answer answer) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    if (code >= 0 && wParam == PM_REMOVE && msg && msg->message == probe) {
        answer(msg->hwnd, static_cast<DWORD>(msg->wParam), msg->lParam);
        msg->message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace nk::test
