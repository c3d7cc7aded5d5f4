// The serial line's pipe: \\.\pipe\nuvok, one local client at a time, and the
// reader thread that moves bytes between the pipe and the line.
//
// The reader thread is the pipe's only user. It keeps one overlapped read
// and at most one overlapped write in flight, each with its own OVERLAPPED,
// buffer and event, so a write never reuses what a pending one still owns.
// The machine thread only sets the outgoing event; bytes wait in the line's
// outgoing ring until the thread writes them.
#include <windows.h>

#include <new>

#include "app.h"
#include "log.h"
#include "uart.h"

namespace nk {

namespace {

constexpr wchar_t kPipeName[] = L"\\\\.\\pipe\\nuvok";
constexpr DWORD kPipeBufferBytes = 256;
// How long the thread waits before it asks again for a transmitter start
// that the machine thread could not take yet.
constexpr DWORD kRetryMs = 20;

}  // namespace

struct CUart::PipeLine final : UartPort {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE connectEvent = nullptr;
    HANDLE readEvent = nullptr;
    HANDLE writeEvent = nullptr;
    HANDLE outgoingEvent = nullptr; // set by the machine thread
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    volatile LONG quit = 0;
    CUart* line = nullptr;

    OVERLAPPED connectIo{};
    OVERLAPPED readIo{};
    OVERLAPPED writeIo{};
    uint8_t readBuffer[kPipeBufferBytes];
    uint8_t writeBuffer[kPipeBufferBytes];

    void outgoingReady() override { SetEvent(outgoingEvent); }

    bool quitting() const { return InterlockedCompareExchange(const_cast<volatile LONG*>(&quit), 0, 0) != 0; }
    static DWORD WINAPI threadMain(void* self);
    void run();
    bool waitForClient();
    void serveClient();
    void finish(OVERLAPPED* io, bool pending);
};

namespace {

bool clientGone(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA ||
           error == ERROR_OPERATION_ABORTED;
}

}  // namespace

DWORD WINAPI CUart::PipeLine::threadMain(void* self) {
    auto* p = static_cast<PipeLine*>(self);
    p->run();
    p->line->readerEnded_.store(true);
    return 0;
}

void CUart::PipeLine::run() {
    while (!quitting()) {
        if (!waitForClient()) continue;
        line->clientConnected();
        serveClient();
        DisconnectNamedPipe(pipe);
    }
}

// True once a client is attached; false when quitting or on a failed attempt.
bool CUart::PipeLine::waitForClient() {
    connectIo = OVERLAPPED{};
    connectIo.hEvent = connectEvent;
    if (ConnectNamedPipe(pipe, &connectIo)) return !quitting();
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED) return !quitting();
    if (error != ERROR_IO_PENDING) {
        // A client that left before it was seen, or a passing failure.
        DisconnectNamedPipe(pipe);
        Sleep(kRetryMs);
        return false;
    }
    WaitForSingleObject(connectEvent, INFINITE);
    DWORD ignored = 0;
    if (quitting()) {
        finish(&connectIo, true);
        return false;
    }
    if (!GetOverlappedResult(pipe, &connectIo, &ignored, FALSE)) {
        DisconnectNamedPipe(pipe);
        return false;
    }
    return true;
}

// Ends an operation that may still be in flight before its OVERLAPPED and
// buffer are used again.
void CUart::PipeLine::finish(OVERLAPPED* io, bool pending) {
    if (!pending) return;
    CancelIoEx(pipe, io);
    DWORD ignored = 0;
    GetOverlappedResult(pipe, io, &ignored, TRUE);
}

void CUart::PipeLine::serveClient() {
    bool reading = false;
    bool writing = false;
    bool connected = true;
    DWORD lastRetry = GetTickCount();
    while (connected && !quitting()) {
        // Also while bytes keep coming, so a busy client cannot starve it.
        if (line->startPending() && GetTickCount() - lastRetry >= kRetryMs) {
            lastRetry = GetTickCount();
            line->retryStart();
        }
        if (!reading) {
            readIo = OVERLAPPED{};
            readIo.hEvent = readEvent;
            // Completed at once or not, the result is looked at below.
            if (ReadFile(pipe, readBuffer, sizeof readBuffer, nullptr, &readIo) ||
                GetLastError() == ERROR_IO_PENDING) {
                reading = true;
            } else if (clientGone(GetLastError())) {
                break;
            } else {
                Sleep(kRetryMs);
            }
        }
        if (!writing) {
            const uint32_t count = line->takeOutgoing(writeBuffer, sizeof writeBuffer);
            if (count != 0) {
                writeIo = OVERLAPPED{};
                writeIo.hEvent = writeEvent;
                if (WriteFile(pipe, writeBuffer, count, nullptr, &writeIo) || GetLastError() == ERROR_IO_PENDING) {
                    writing = true;
                } else if (clientGone(GetLastError())) {
                    break;
                }
            }
        }

        // An operation that ended at once need not have set its event, so
        // both are looked at whatever woke the thread.
        if (!(reading && HasOverlappedIoCompleted(&readIo)) && !(writing && HasOverlappedIoCompleted(&writeIo))) {
            HANDLE waits[3] = {readEvent, outgoingEvent, writeEvent};
            WaitForMultipleObjects(writing ? 3 : 2, waits, FALSE, kRetryMs);
        }
        DWORD bytes = 0;
        if (reading && HasOverlappedIoCompleted(&readIo)) {
            reading = false;
            if (GetOverlappedResult(pipe, &readIo, &bytes, FALSE)) {
                line->receiveFromPipe(readBuffer, bytes);
            } else if (clientGone(GetLastError())) {
                connected = false;
            }
        }
        if (writing && HasOverlappedIoCompleted(&writeIo)) {
            writing = false;
            // A client that stops reading keeps the write pending; one that
            // left ends the connection.
            if (!GetOverlappedResult(pipe, &writeIo, &bytes, FALSE) && clientGone(GetLastError())) {
                connected = false;
            }
        }
    }
    finish(&readIo, reading);
    finish(&writeIo, writing);
}

long CUart::open() {
    if (pipe_ != nullptr) return S_OK;
    auto* p = new (std::nothrow) PipeLine;
    if (p == nullptr) return E_FAIL;
    p->line = this;
    // Named pipes are reachable over the network unless told otherwise; the
    // line serves programs on this computer only.
    p->pipe = CreateNamedPipeW(kPipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                               kPipeBufferBytes, kPipeBufferBytes, 0, nullptr);
    const DWORD pipeError = p->pipe == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    p->connectEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    p->readEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    p->writeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    p->outgoingEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    pipe_ = p;
    readerEnded_.store(false);
    if (p->pipe != INVALID_HANDLE_VALUE && p->connectEvent && p->readEvent && p->writeEvent && p->outgoingEvent) {
        pipeOpened(p);
        p->thread = CreateThread(nullptr, 0, PipeLine::threadMain, p, 0, &p->threadId);
        if (p->thread != nullptr) return S_OK;
    }
    if (pipeError != 0) {
        logPrintf(u"\002uart : the pipe \\\\.\\pipe\\nuvok cannot be created (error %u); no serial line",
                  static_cast<unsigned>(pipeError));
    } else {
        logPrintf(u"\002uart : the serial line cannot be started; no serial line");
    }
    close();
    return E_FAIL;
}

// Ends a reader thread that did not quit in time, but never while it is in
// a call of the line: it would leave the line's lock held, and the machine
// thread would wait for it for ever. Such a call is short; the thread is let
// go on, for up to five seconds more, until it has left it. False when it
// never did: it then still uses its record, which must not be freed.
bool CUart::endReader(PipeLine* p) {
    constexpr DWORD kSliceMs = 20;
    for (int round = 0; round < 250; ++round) {
        if (SuspendThread(p->thread) == static_cast<DWORD>(-1)) {
            return WaitForSingleObject(p->thread, 0) == WAIT_OBJECT_0;
        }
        // The suspension takes effect once the thread's context is read.
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(p->thread, &context);
        if (readerCalls_.load() == 0) {
            TerminateThread(p->thread, 0);
            WaitForSingleObject(p->thread, INFINITE);
            return true;
        }
        ResumeThread(p->thread);
        if (WaitForSingleObject(p->thread, kSliceMs) == WAIT_OBJECT_0) return true;
    }
    return false;
}

void CUart::close() {
    PipeLine* p = pipe_;
    if (p == nullptr) return;
    // The reader goes first: it may be inside a call of the line, whose lock
    // the pipe's close takes below.
    bool ended = true;
    if (p->thread != nullptr) {
        InterlockedExchange(&p->quit, 1);
        SetEvent(p->connectEvent);
        SetEvent(p->outgoingEvent);
        if (WaitForSingleObject(p->thread, quitWaitMs_) != WAIT_OBJECT_0) ended = endReader(p);
    }
    pipeClosed();
    if (!ended) {
        // Its pipe, events and record stay for the thread that still runs.
        logPrintf(u"\002uart : the pipe's reader thread did not end");
        pipe_ = nullptr;
        return;
    }
    if (p->thread != nullptr) CloseHandle(p->thread);
    for (HANDLE event : {p->connectEvent, p->readEvent, p->writeEvent, p->outgoingEvent}) {
        if (event != nullptr) CloseHandle(event);
    }
    if (p->pipe != INVALID_HANDLE_VALUE) {
        DisconnectNamedPipe(p->pipe);
        CloseHandle(p->pipe);
    }
    pipe_ = nullptr;
    delete p;
}

HRESULT openSerialPipe() { return uart.open(); }

void closeSerialPipe() { uart.close(); }

}  // namespace nk
