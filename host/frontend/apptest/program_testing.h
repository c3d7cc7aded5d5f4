// What the test programs that drive nuvok.exe from outside share: a program
// folder of the test's own laid out from the build's (NUVOK_PROGRAM_DIR_FOR_TEST),
// one run of the program in it, and waiting for what the program does.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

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

    // Asks the main window to close and waits for the program's end: its exit
    // code, or -1 when it did not end.
    int close() {
        PostMessageW(window_, WM_CLOSE, 0, 0);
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

}  // namespace nk::test
