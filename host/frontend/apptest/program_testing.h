// What the test programs that drive nuvok.exe from outside share: a program
// folder of the test's own laid out from the build's (NUVOK_PROGRAM_DIR_FOR_TEST),
// one run of the program in it, waiting for what the program does, the link
// to a probe hook inside the program, and pictures of its windows.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace nk::test {

// Waits until condition() holds, checking every 20 ms and once more at the
// end; false when it never did within milliseconds.
template <typename Condition>
bool waitFor(Condition condition, int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        Sleep(20);
    }
    return condition();
}

// Makes testFolder anew with a program folder in it, "program": the program,
// its languages and resources and the cpu and assembler module files from the
// build. Its config/ is left empty for the systems of the test. Returns the
// program folder.
inline std::filesystem::path layOutProgramFolder(const std::filesystem::path& testFolder) {
    namespace fs = std::filesystem;
    const fs::path folder = testFolder / L"program";
    std::error_code error;
    fs::remove_all(testFolder, error);
    fs::create_directories(folder / L"config");
    fs::create_directories(folder / L"module" / L"x64");
    const fs::path built(NUVOK_PROGRAM_DIR_FOR_TEST);
    fs::copy_file(built / L"nuvok.exe", folder / L"nuvok.exe");
    fs::copy(built / L"lang", folder / L"lang", fs::copy_options::recursive);
    // The counter's modules: the processor, and the assembler of its program slot.
    for (const wchar_t* module : {L"cpu.nkmod", L"assembler.nkmod"}) {
        fs::copy_file(built / L"module" / L"x64" / module, folder / L"module" / L"x64" / module);
    }
    fs::copy(built / L"resource", folder / L"resource", fs::copy_options::recursive);
    return folder;
}

// One run of nuvok.exe; a program still running when the object goes is
// ended.
class ProgramRun {
public:
    ProgramRun() = default;
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    ~ProgramRun() {
        if (process_.hProcess) {
            if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
    }

    // Starts folder's nuvok.exe in currentDirectory, with arguments after the
    // program's path.
    bool launch(const std::filesystem::path& folder, const std::filesystem::path& currentDirectory,
                const std::wstring& arguments = std::wstring()) {
        std::wstring command = L"\"" + (folder / L"nuvok.exe").wstring() + L"\"";
        if (!arguments.empty()) command += L" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        return CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              currentDirectory.wstring().c_str(), &startup, &process_) != FALSE;
    }

    // Starts folder's nuvok.exe in currentDirectory and waits for its main
    // window with a loaded system.
    bool start(const std::filesystem::path& folder, const std::filesystem::path& currentDirectory,
               const std::wstring& arguments = std::wstring()) {
        if (!launch(folder, currentDirectory, arguments)) return false;
        // The title names the system once it is loaded and attached.
        return waitFor(
            [&] {
                window_ = findWindow([](HWND hwnd) {
                    wchar_t title[256] = {0};
                    GetWindowTextW(hwnd, title, 256);
                    return std::wstring(title).find(L" : ") != std::wstring::npos;
                });
                return window_ != nullptr;
            },
            30000);
    }

    // The main window.
    HWND window() const { return window_; }

    // The first visible top-level window of the program that accepted(hwnd)
    // holds for, or null.
    template <typename Accept>
    HWND findWindow(Accept accepted) const {
        struct Search {
            DWORD process;
            Accept* accepted;
            HWND found;
        } search{process_.dwProcessId, &accepted, nullptr};
        EnumWindows(
            [](HWND hwnd, LPARAM context) -> BOOL {
                auto* s = reinterpret_cast<Search*>(context);
                DWORD process = 0;
                GetWindowThreadProcessId(hwnd, &process);
                if (process == s->process && IsWindowVisible(hwnd) && (*s->accepted)(hwnd)) {
                    s->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // The first message box the program shows, or null.
    HWND messageBox() const {
        return findWindow([](HWND hwnd) {
            wchar_t className[64] = {0};
            GetClassNameW(hwnd, className, 64);
            return std::wstring(className) == L"#32770";
        });
    }

    // Asks the main window to close and waits for the program's end: its exit
    // code, or -1 when it did not end. A run started with launch finds its
    // main window by its title ("nuvok ..."): -2 when it has none.
    int close() {
        HWND main = window_ ? window_ : findWindow([](HWND hwnd) {
            wchar_t title[256] = {0};
            GetWindowTextW(hwnd, title, 256);
            return std::wstring(title).rfind(L"nuvok", 0) == 0;
        });
        if (!main) return -2;
        PostMessageW(main, WM_CLOSE, 0, 0);
        return waitForExit();
    }

    int waitForExit() {
        if (WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return static_cast<int>(code);
    }

private:
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

// The driver's end of a probe hook in the program's UI thread (menus and
// other windows' contents can only be read inside the process that owns
// them): the hook answers a registered message, posted with this process's
// id as wParam, in shared memory named mappingPrefix + that id and then
// signals the event donePrefix + that id.
class ProbeLink {
public:
    ProbeLink() = default;
    ProbeLink(const ProbeLink&) = delete;
    ProbeLink& operator=(const ProbeLink&) = delete;
    ~ProbeLink() {
        if (hook_) UnhookWindowsHookEx(hook_);
        if (view_) UnmapViewOfFile(view_);
        if (mapping_) CloseHandle(mapping_);
        if (done_) CloseHandle(done_);
    }

    // Makes the shared memory and the event, and hooks the library's hook
    // procedure into the thread of window.
    bool attach(HWND window, const wchar_t* library, const char* hookName, const wchar_t* mappingPrefix,
                const wchar_t* donePrefix, size_t bytes) {
        // The library stays loaded for the rest of the test program.
        HMODULE probe = LoadLibraryW(library);
        auto* procedure = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(probe, hookName)));
        if (!procedure) return false;
        const std::wstring id = std::to_wstring(GetCurrentProcessId());
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(bytes),
                                      (std::wstring(mappingPrefix) + id).c_str());
        done_ = CreateEventW(nullptr, TRUE, FALSE, (std::wstring(donePrefix) + id).c_str());
        if (!mapping_ || !done_) return false;
        view_ = static_cast<wchar_t*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, bytes));
        const DWORD thread = GetWindowThreadProcessId(window, nullptr);
        hook_ = SetWindowsHookExW(WH_GETMESSAGE, procedure, probe, thread);
        return view_ && hook_;
    }

    // The shared memory: a command for the probe before ask, its answer
    // after.
    wchar_t* view() const { return view_; }

    // Posts the probe's message (registered as messageName) to window with
    // lParam what and waits for the answer; false when none came.
    bool ask(HWND window, const wchar_t* messageName, LPARAM what) {
        ResetEvent(done_);
        PostMessageW(window, RegisterWindowMessageW(messageName), GetCurrentProcessId(), what);
        return WaitForSingleObject(done_, 10000) == WAIT_OBJECT_0;
    }

private:
    HHOOK hook_ = nullptr;
    HANDLE mapping_ = nullptr;
    HANDLE done_ = nullptr;
    wchar_t* view_ = nullptr;
};

// A picture of the screen.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, top row first

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A rectangle of the screen as it shows now.
inline Picture captureScreen(int left, int top, int width, int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    if (width <= 0 || height <= 0) return picture;
    picture.pixels.assign(static_cast<size_t>(width) * height, 0);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY);
        GdiFlush();
        std::memcpy(picture.pixels.data(), bits, picture.pixels.size() * 4);
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    for (uint32_t& p : picture.pixels) p &= 0xFFFFFF;
    return picture;
}

// The client area of a window as the screen shows it.
inline Picture captureClient(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    return captureScreen(origin.x, origin.y, client.right, client.bottom);
}

// A whole window, its frame too, as the screen shows it.
inline Picture captureWindow(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    return captureScreen(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// Writes a picture as a 32-bit bitmap file (top row first) and names it on
// the output.
inline void saveBitmap(const Picture& picture, const std::filesystem::path& path) {
    const uint32_t rowBytes = static_cast<uint32_t>(picture.width) * 4;
    std::vector<uint8_t> file(54, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(54 + rowBytes * picture.height));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(picture.width));
    put32(22, static_cast<uint32_t>(-picture.height)); // top row first
    file[26] = 1;
    file[28] = 32;
    for (uint32_t p : picture.pixels) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(p >> (8 * i)));
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    std::printf("screenshot: %s\n", path.string().c_str());
}


// A system's setup file as the setup dialog leaves it: UTF-16LE with its
// byte-order mark.
inline void writeSetup(const std::filesystem::path& path, const std::wstring& text) {
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(0xFF));
    out.put(static_cast<char>(0xFE));
    for (wchar_t c : text) {
        out.put(static_cast<char>(c & 0xFF));
        out.put(static_cast<char>(c >> 8));
    }
}

// A 1-5-5-5 colour as the screen shows it, within a step of 5 bits.
inline bool closeTo(uint32_t shown, uint16_t colour) {
    const int want[3] = {(colour >> 10) & 31, (colour >> 5) & 31, colour & 31};
    const int got[3] = {static_cast<int>((shown >> 16) & 0xFF), static_cast<int>((shown >> 8) & 0xFF),
                        static_cast<int>(shown & 0xFF)};
    for (int i = 0; i < 3; ++i) {
        const int expected = want[i] * 255 / 31;
        if (got[i] < expected - 12 || got[i] > expected + 12) return false;
    }
    return true;
}

// One key going down or up through SendInput, as a keyboard would send it.
inline void sendKey(WORD virtualKey, WORD scanCode, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = scanCode;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

}  // namespace nk::test
