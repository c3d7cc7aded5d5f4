// nuvok.exe's serial line from outside: a program folder whose only system
// is the seven-segment counter with "uart0.TxD" wired back to "uart0.RxD",
// and this program as the pipe's client. What it writes into \\.\pipe\nuvok
// is shifted out bit by bit on the emulated line, sampled back in and must
// come back through the pipe unchanged and in order. Then the shipped 8051
// system, whose program answers on the line what it receives.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program_testing.h"

namespace {

namespace fs = std::filesystem;
using nk::test::layOutProgramFolder;
using nk::test::ProgramRun;
using nk::test::waitFor;

constexpr wchar_t kPipeName[] = L"\\\\.\\pipe\\nuvok";

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pipe's client end.
class Client {
public:
    ~Client() { disconnect(); }

    bool connect(int milliseconds) {
        return waitFor(
            [&] {
                pipe_ = CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
                if (pipe_ != INVALID_HANDLE_VALUE) return true;
                if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(kPipeName, 200);
                return false;
            },
            milliseconds);
    }

    void disconnect() {
        if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }

    bool write(const std::string& bytes) {
        DWORD written = 0;
        return WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
    }

    // What arrives within milliseconds, up to count bytes.
    std::string read(size_t count, int milliseconds) {
        std::string got;
        waitFor(
            [&] {
                DWORD available = 0;
                if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr)) return true;
                if (available != 0) {
                    char buffer[512];
                    const DWORD want = static_cast<DWORD>(std::min<size_t>({available, sizeof buffer, count - got.size()}));
                    DWORD n = 0;
                    if (!ReadFile(pipe_, buffer, want, &n, nullptr)) return true;
                    got.append(buffer, n);
                }
                return got.size() >= count;
            },
            milliseconds);
        return got;
    }

private:
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
};

class SerialPipe : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = layOutProgramFolder(fs::path(NUVOK_TEST_TMP) / L"serial");

        // The counter with its screen's serial output looped back to its
        // input, at a rate of its own.
        std::string system = readText(fs::path(NUVOK_PROGRAM_DIR_FOR_TEST) / L"config" / L"counter.ini");
        const size_t assign = system.find("[assign]");
        ASSERT_NE(std::string::npos, assign);
        system.insert(assign + 8, "\r\nscreen.uart0.RxD = screen.uart0.TxD");
        system.insert(assign, "[init]\r\nscreen.uart0.baudrate = 38400\r\n\r\n");
        std::ofstream(folder_ / L"config" / L"loopback.ini", std::ios::binary) << system;
        std::ofstream(folder_ / L"nuvok.ini", std::ios::binary) << "[config]\r\nresource = en-us\r\n";
    }

    fs::path folder_;
};

std::string pattern(size_t count, unsigned seed) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>((i * 97 + seed) & 0xFF));
    return bytes;
}

// Every wait below is for the event itself, with a bound that only a hung
// program reaches: a busy machine may take long to start the program and
// its emulated line.
constexpr int kGenerousMs = 60000;

TEST_F(SerialPipe, BytesComeBackThroughTheLoopedLineInOrder) {
    ProgramRun program;
    ASSERT_TRUE(program.start(folder_, folder_));
    Client client;
    ASSERT_TRUE(client.connect(kGenerousMs));

    // Until the machine runs with its clock, the line drops what it gets:
    // knock until the first byte comes back.
    bool echoed = false;
    const DWORD start = GetTickCount();
    while (!echoed && GetTickCount() - start < static_cast<DWORD>(kGenerousMs)) {
        ASSERT_TRUE(client.write("U"));
        echoed = client.read(1, 500) == "U";
    }
    ASSERT_TRUE(echoed) << "the looped line never answered";
    // Later knocks may still be on their way back: the line keeps the
    // order, so everything before a marker has come once the marker has.
    ASSERT_TRUE(client.write("#"));
    std::string late;
    while (late.empty() || late.back() != '#') {
        const std::string more = client.read(1, kGenerousMs);
        ASSERT_EQ(1u, more.size()) << "the marker never came back";
        late += more;
    }
    EXPECT_EQ(std::string::npos, late.find_first_not_of("U#")) << late;

    // Up to 255 bytes may wait for the line at once.
    for (const std::string& bytes : {std::string("A"), pattern(200, 3), pattern(255, 11), std::string(1, '\0')}) {
        ASSERT_TRUE(client.write(bytes));
        const std::string back = client.read(bytes.size(), kGenerousMs);
        EXPECT_EQ(bytes.size(), back.size());
        EXPECT_TRUE(back == bytes) << "the echo differs";
    }
    // And nothing else.
    EXPECT_EQ("", client.read(16, 300));

    // The line serves the next client after this one left.
    client.disconnect();
    ASSERT_TRUE(client.connect(kGenerousMs));
    const std::string again = pattern(100, 42);
    ASSERT_TRUE(client.write(again));
    EXPECT_TRUE(client.read(again.size(), kGenerousMs) == again);
    client.disconnect();

    EXPECT_EQ(0, program.close());
    // The pipe went with the program.
    HANDLE gone = CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, gone);
    if (gone != INVALID_HANDLE_VALUE) CloseHandle(gone);
}

// The shipped 8051 system: its program receives on P3.0 what the pipe sends
// and answers on P3.1, letters in upper case.
TEST(Mcs51SerialPipe, TheProgramAnswersThroughThePipe) {
    const fs::path folder = layOutProgramFolder(fs::path(NUVOK_TEST_TMP) / L"serial8051");
    fs::copy_file(fs::path(NUVOK_PROGRAM_DIR_FOR_TEST) / L"config" / L"8051.ini", folder / L"config" / L"8051.ini");
    std::ofstream(folder / L"nuvok.ini", std::ios::binary) << "[config]\r\nresource = en-us\r\n";
    ProgramRun program;
    ASSERT_TRUE(program.start(folder, folder));
    Client client;
    ASSERT_TRUE(client.connect(kGenerousMs));

    // The greeting may be gone before the client came: knock until the
    // program answers.
    bool answered = false;
    const DWORD start = GetTickCount();
    while (!answered && GetTickCount() - start < static_cast<DWORD>(kGenerousMs)) {
        ASSERT_TRUE(client.write("q"));
        const std::string got = client.read(64, 500);
        answered = got.find('Q') != std::string::npos;
    }
    ASSERT_TRUE(answered) << "the 8051 never answered";
    ASSERT_TRUE(client.write("#"));
    std::string late;
    while (late.empty() || late.back() != '#') {
        const std::string more = client.read(1, kGenerousMs);
        ASSERT_EQ(1u, more.size()) << "the marker never came back";
        late += more;
    }
    const std::string text = "nuvok 8051, serial line 9600 baud!";
    ASSERT_TRUE(client.write(text));
    EXPECT_EQ("NUVOK 8051, SERIAL LINE 9600 BAUD!", client.read(text.size(), kGenerousMs));
    client.disconnect();
    EXPECT_EQ(0, program.close());
}

}  // namespace
