// The serial line's pipe under Wine, in one process: a line looped back on a
// clock that a machine thread of the test runs, and a pipe client on the
// test's thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "clock.h"
#include "uart.h"

namespace nk {
namespace {

constexpr wchar_t kPipeName[] = L"\\\\.\\pipe\\nuvok";

// Waits below are for the event itself, bounded only against a hang.
constexpr DWORD kGenerousMs = 60000;

HANDLE connectClient() {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kGenerousMs) {
        HANDLE pipe = CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) return pipe;
        if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(kPipeName, 100);
        else Sleep(20);
    }
    return INVALID_HANDLE_VALUE;
}

// Up to count bytes that arrive within milliseconds.
std::string readClient(HANDLE pipe, size_t count, DWORD milliseconds) {
    std::string got;
    const DWORD start = GetTickCount();
    while (got.size() < count && GetTickCount() - start < milliseconds) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) break;
        if (available == 0) {
            Sleep(5);
            continue;
        }
        char buffer[256];
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>({available, sizeof buffer, count - got.size()}));
        if (!ReadFile(pipe, buffer, want, &n, nullptr)) break;
        got.append(buffer, n);
    }
    return got;
}

bool writeClient(HANDLE pipe, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// A looped-back line on a clock of 2 MHz that a machine thread runs as fast
// as it can until the test ends.
class UartPipe : public ::testing::Test {
protected:
    void SetUp() override {
        instance_ = clockgenCreate(nullptr, 2000000, 0, 0);
        ASSERT_NE(nullptr, instance_);
        ASSERT_EQ(0, instance_->control(instance_, NKCTRL_GETCLOCKGEN, 0, &clock_));
        ticker_.callback = [](NKMOD_EVENT*) -> uint32_t { return 200; };
        clock_->schedule(clock_, &ticker_, 200);
        line_.newMachine();
        line_.setBitRate(115200);
        line_.setTransmitLink(line_.receiveInput());
        line_.setClock(clock_);
    }

    void TearDown() override {
        stopMachine();
        line_.close();
        line_.destroy();
        if (instance_) instance_->release(instance_);
    }

    // Returns once the line works: what comes before is dropped.
    void startMachine() {
        machine_ = std::thread([this] {
            while (!quit_.load()) {
                line_.start();
                clock_->run(clock_);
                line_.stop();
            }
        });
        const DWORD start = GetTickCount();
        while (line_.state() != CUart::kLineWorks && GetTickCount() - start < kGenerousMs) Sleep(2);
        ASSERT_EQ(uint32_t{CUart::kLineWorks}, line_.state());
    }

    void stopMachine() {
        if (!machine_.joinable()) return;
        quit_.store(true);
        clock_->stop(clock_, NKSTOP_BREAK);
        machine_.join();
    }

    NKMOD_INSTANCE* instance_ = nullptr;
    NKMOD_CLOCKGEN* clock_ = nullptr;
    NKMOD_EVENT ticker_{};
    CUart line_;
    std::thread machine_;
    std::atomic<bool> quit_{false};
};

TEST_F(UartPipe, AClientGetsItsBytesBackInOrderAndAgainAfterReconnecting) {
    ASSERT_EQ(S_OK, line_.open());
    EXPECT_EQ(uint32_t{CUart::kPipeOpen | CUart::kClockGiven}, line_.state());
    ASSERT_NO_FATAL_FAILURE(startMachine());

    HANDLE client = connectClient();
    ASSERT_NE(INVALID_HANDLE_VALUE, client);
    std::string bytes;
    for (int i = 0; i < 255; ++i) bytes.push_back(static_cast<char>(255 - i));
    for (const std::string& round : {bytes, std::string("second"), bytes.substr(0, 7)}) {
        ASSERT_TRUE(writeClient(client, round));
        EXPECT_TRUE(readClient(client, round.size(), kGenerousMs) == round) << round.size();
    }
    CloseHandle(client);

    // The next client is served from a clean line.
    client = connectClient();
    ASSERT_NE(INVALID_HANDLE_VALUE, client);
    ASSERT_TRUE(writeClient(client, "x"));
    EXPECT_EQ("x", readClient(client, 1, kGenerousMs));
    CloseHandle(client);
}

TEST_F(UartPipe, OneLineHoldsTheNameAndClosingEndsItsThreadWithAClientAttached) {
    ASSERT_EQ(S_OK, line_.open());
    // Another program's line cannot have the pipe meanwhile.
    CUart other;
    EXPECT_EQ(E_FAIL, other.open());
    EXPECT_EQ(0u, other.state());
    ASSERT_NO_FATAL_FAILURE(startMachine());

    HANDLE client = connectClient();
    ASSERT_NE(INVALID_HANDLE_VALUE, client);
    ASSERT_TRUE(writeClient(client, "abc"));
    EXPECT_EQ("abc", readClient(client, 3, kGenerousMs));
    line_.setQuitWaitForTests(kGenerousMs);
    line_.close();
    // The reader ended by itself: close did not have to end it.
    EXPECT_TRUE(line_.readerEndedForTests());
    EXPECT_EQ(0u, line_.state() & CUart::kPipeOpen);
    // The client sees the line gone.
    char byte = 0;
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(client, &byte, 1, &n, nullptr));
    CloseHandle(client);
    // And the name is free again.
    EXPECT_EQ(S_OK, other.open());
    other.close();
}

// A reader thread that does not quit in time is ended, but never inside a
// call of the line: there it holds the line's lock (or waits for it), and
// ending it would leave the lock held for ever. Here the reader waits inside
// such a call, behind the lock that another thread keeps while the line
// takes its old clock's events off (that clock's cancel waits for the
// test), long past the time close waits for it.
std::atomic<bool> cancelEntered{false};
std::atomic<bool> cancelReleased{false};

uint32_t blockingCancel(NKMOD_CLOCKGEN*, NKMOD_EVENT*) {
    cancelEntered.store(true);
    while (!cancelReleased.load()) Sleep(1);
    return 0;
}

TEST_F(UartPipe, ClosingNeverEndsTheReaderInsideTheLine) {
    NKMOD_CLOCKGEN blocking = *clock_;
    blocking.cancel = blockingCancel;
    line_.setClock(&blocking);
    line_.setQuitWaitForTests(50);
    ASSERT_EQ(S_OK, line_.open());
    HANDLE client = connectClient();
    ASSERT_NE(INVALID_HANDLE_VALUE, client);
    // Another thread takes the line's lock and keeps it.
    std::thread holder([this] { line_.setClock(clock_); });
    for (DWORD start = GetTickCount(); !cancelEntered.load() && GetTickCount() - start < kGenerousMs;) Sleep(1);
    ASSERT_TRUE(cancelEntered.load());
    // A byte from the client sends the reader into the line.
    ASSERT_TRUE(writeClient(client, "x"));
    for (DWORD start = GetTickCount(); !line_.readerInLineForTests() && GetTickCount() - start < kGenerousMs;) Sleep(1);
    ASSERT_TRUE(line_.readerInLineForTests());

    std::thread closer([this] { line_.close(); });
    // Long past close's wait of 50 ms: a close that ends the thread anyway
    // has done so by now.
    Sleep(500);
    cancelReleased.store(true);
    holder.join();
    closer.join();
    CloseHandle(client);
    // Once out of the line the reader either ended by itself or was ended
    // there (on a busy machine it may not have run again in time); ended
    // inside the line, it would have kept the line's lock.
    EXPECT_TRUE(line_.lineLockFreeForTests());
    EXPECT_EQ(0u, line_.state() & CUart::kPipeOpen);
}

}  // namespace
}  // namespace nk
