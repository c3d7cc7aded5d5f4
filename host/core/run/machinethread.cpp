// The machine thread's command loop and the UI side of run control; the
// operating system's threads and messages sit behind the os* seam.
#include "machinethread.h"

#include "builder.h"
#include "clock.h"
#include "debugreads.h"
#include "hostservices.h"
#include "platform.h"

namespace nk {

SpinFlag machineBusyLock;
SpinFlag machineHandshake;
int32_t machineBusy = 0;
int32_t lastStopCode = 0;

namespace {

std::atomic<uint32_t> gThreadId{0};
// Set before the thread starts and cleared when its loop ends (or when it was
// terminated), so that no UI wait outlives the thread.
std::atomic<bool> gThreadAlive{false};
std::atomic<NKMOD_MACHINE*> gMachine{nullptr};
std::atomic<NotifyWindow> gNotify{nullptr};
// The stop the UI gave the running command, 0 for none. The clock keeps only
// the first code given during a run, so a break that meets the stop of a
// single step is lost there; a by-line step looks here between its runs.
std::atomic<int32_t> gStopRequest{0};
// Commands the thread has taken. A poster waits for this to move: the flag's
// release alone could also be the end of the command before, when that
// command was still finishing as the new one was posted.
std::atomic<uint32_t> gCommandsTaken{0};

constexpr uint32_t kStopWaitMs = 5000;

bool threadAlive()
{
    return gThreadAlive.load(std::memory_order_acquire);
}

void setBusy(int32_t busy)
{
    machineBusyLock.take();
    machineBusy = busy;
    machineBusyLock.release();
}

// A UI wait: pumps the thread's messages between tests of its condition.
// After a WM_QUIT only sent messages are served, and the quit is posted again
// when the wait is over.
class UiWait {
public:
    UiWait() = default;
    UiWait(const UiWait&) = delete;
    UiWait& operator=(const UiWait&) = delete;
    ~UiWait()
    {
        if (quit_) {
            postQuit(quitCode_);
        }
    }

    void step()
    {
        if (!quit_) {
            const int32_t result = pumpUiMessage(&quitCode_);
            if (result < 0) {
                quit_ = true;
            } else if (result > 0) {
                return;
            }
        } else {
            osServeSentMessages();
        }
        yieldThread();
    }

private:
    bool quit_ = false;
    int32_t quitCode_ = 0;
};

void waitStep(UiWait* wait)
{
    if (wait != nullptr) {
        wait->step();
    } else {
        yieldThread();
    }
}

// Takes the handshake: false when the machine thread is gone before it
// could be taken.
bool takeHandshake(UiWait* wait)
{
    while (!machineHandshake.tryTake()) {
        if (!threadAlive()) {
            return false;
        }
        waitStep(wait);
    }
    return true;
}

// With the handshake held: waits until the machine thread releases it (on
// taking a command, or on finishing one) or is gone, and leaves it free.
void waitForRelease(UiWait* wait)
{
    while (!machineHandshake.tryTake()) {
        if (!threadAlive()) {
            break;
        }
        waitStep(wait);
    }
    machineHandshake.release();
}

// With the handshake held: posts a command and returns once the thread has
// taken it (or is gone), leaving the flag free.
void postCommand(uint32_t command, UiWait* wait)
{
    const uint32_t taken = gCommandsTaken.load(std::memory_order_acquire);
    if (!osPostThreadMessage(gThreadId.load(std::memory_order_acquire), command, 0, 0)) {
        machineHandshake.release();
        return;
    }
    while (gCommandsTaken.load(std::memory_order_acquire) == taken && threadAlive()) {
        waitStep(wait);
    }
    waitForRelease(wait);
}

// A stop the UI gives a command can reach the clock after the command's last
// run has ended (the command is still finishing); stored there, it would end
// the next run before its first event. The machine thread forgets it as the
// command ends, under machineBusyLock, under which the UI gives its stops
// only while the machine is busy: no stop of the UI outlives its command.
// A stop raised while the machine was idle, by its own modules (a reset onto
// a breakpoint), is kept for the next run. Calls that wait in the deferred
// stack keep the pending flag so that they still run first.
void forgetStaleStopLocked()
{
    NKMOD_MACHINE* machine = gMachine.load(std::memory_order_acquire);
    if (!hostReady() || machine == nullptr || machine->clock == nullptr) {
        return;
    }
    NKMOD_CLOCKGEN* clock = machine->clock;
    if (clock->run != clockRun) {
        return; // not the host's clock: its state is not ours to touch
    }
    clockForgetStop(clock);
}

bool startsLine(NKMOD_MACHINE* machine, uint32_t pc)
{
    NKMOD_DEBUGINFO* info = machine->debugInfo;
    if (info == nullptr || info->findLine == nullptr) {
        return false;
    }
    const NKMOD_SRCLINE* line = info->findLine(info, pc);
    return line != nullptr && line->address == pc;
}

void armStep(NKMOD_CPUCTRL* cpu, bool over)
{
    if (over) {
        // The CPU reads the instruction at the program counter to find its
        // length; looking at it must not touch a device mapped there.
        DebugReads look;
        cpu->stepOver(cpu);
    } else {
        cpu->requestBreak(cpu);
    }
}

int32_t executeCommand(uint32_t command)
{
    bool step = true;
    bool over = false;
    bool byLine = false;
    switch (command) {
    case TM_RUN:
        step = false;
        break;
    case TM_STEPIN:
        break;
    case TM_STEPINLINE:
        byLine = true;
        break;
    case TM_STEPOVER:
        over = true;
        break;
    case TM_STEPOVERLINE:
        over = true;
        byLine = true;
        break;
    default:
        return kNothingRunStopCode;
    }
    NKMOD_MACHINE* machine = gMachine.load(std::memory_order_acquire);
    if (!hostReady() || machine == nullptr || machine->clock == nullptr) {
        return kNothingRunStopCode;
    }
    NKMOD_CPUCTRL* cpu = machine->cpuctrl;
    if (step && cpu == nullptr) {
        return kNothingRunStopCode;
    }
    NKMOD_CLOCKGEN* clock = machine->clock;
    // Between the runs of a command the clock stands still, yet this thread
    // is still busy with the modules: calls from other threads wait for it
    // until the command is over.
    const bool hostClock = clock->run == clockRun;
    if (hostClock) clockBeginCommand(clock);
    broadcastControl(machine, NKCTRL_START, 0, nullptr);
    int32_t code;
    if (!step) {
        code = clock->run(clock);
    } else {
        armStep(cpu, over);
        code = clock->run(clock);
        while (byLine && code == NKSTOP_STEP && !startsLine(machine, cpu->getPc(cpu))) {
            const int32_t requested = gStopRequest.load(std::memory_order_acquire);
            if (requested != 0) {
                code = requested;
                break;
            }
            armStep(cpu, over);
            code = clock->run(clock);
        }
    }
    broadcastControl(machine, NKCTRL_STOP, 0, nullptr);
    if (cpu != nullptr) {
        machine->pc = cpu->getPc(cpu);
    }
    // Before machineBusy clears: the calls still waiting run here, so none
    // meets a caller that goes by machineBusy alone.
    if (hostClock) clockEndCommand(clock);
    return code;
}

// Ends a running command with the code and waits for its end.
bool stopRunningCommand(int32_t code)
{
    if (readMachineBusy() == 0) {
        return false;
    }
    UiWait wait;
    if (!takeHandshake(&wait)) {
        return readLastStopCode() == code;
    }
    // The command may have finished while the flag was being taken; then its
    // last release has already happened and the clock must not get a stop
    // that nothing would collect.
    if (readMachineBusy() == 0) {
        machineHandshake.release();
        return readLastStopCode() == code;
    }
    NKMOD_MACHINE* machine = gMachine.load(std::memory_order_acquire);
    machineBusyLock.take();
    if (machineBusy != 0 && hostReady() && machine != nullptr && machine->clock != nullptr) {
        int32_t none = 0;
        gStopRequest.compare_exchange_strong(none, code, std::memory_order_acq_rel);
        machine->clock->stop(machine->clock, code);
    }
    machineBusyLock.release();
    waitForRelease(&wait);
    return readLastStopCode() == code;
}

void postStep(uint32_t command)
{
    UiWait wait;
    if (takeHandshake(&wait)) {
        postCommand(command, &wait);
    }
}

}  // namespace

void SpinFlag::take()
{
    while (!tryTake()) {
        yieldThread();
    }
}

int32_t readMachineBusy()
{
    machineBusyLock.take();
    const int32_t busy = machineBusy;
    machineBusyLock.release();
    return busy;
}

int32_t readLastStopCode()
{
    machineBusyLock.take();
    const int32_t code = lastStopCode;
    machineBusyLock.release();
    return code;
}

uint32_t machineThreadId()
{
    return gThreadId.load(std::memory_order_acquire);
}

void setCurrentMachine(NKMOD_MACHINE* machine)
{
    gMachine.store(machine, std::memory_order_release);
}

NKMOD_MACHINE* currentMachine()
{
    return gMachine.load(std::memory_order_acquire);
}

void setNotifyWindow(NotifyWindow window)
{
    gNotify.store(window, std::memory_order_release);
}

NotifyWindow notifyWindow()
{
    return gNotify.load(std::memory_order_acquire);
}

int32_t machineThreadMain()
{
    osPrepareMachineThread();
    machineHandshake.release();
    ThreadMessage message;
    while (osGetThreadMessage(&message) > 0) {
        gStopRequest.store(0, std::memory_order_release);
        machineBusyLock.take();
        machineBusy = 1;
        gCommandsTaken.fetch_add(1, std::memory_order_acq_rel);
        machineBusyLock.release();
        machineHandshake.release();
        osBeginCommandTiming();
        const int32_t code = executeCommand(message.message);
        osEndCommandTiming();
        machineBusyLock.take();
        forgetStaleStopLocked();
        machineBusy = 0;
        lastStopCode = code;
        machineBusyLock.release();
        machineHandshake.release();
        // A null window would make the post land in this thread's own queue,
        // where it would be taken for a command.
        if (code != NKSTOP_PAUSE) {
            if (NotifyWindow window = notifyWindow()) {
                osPostWindowMessage(window, UM_MACHINESTOPPED, message.message,
                                    static_cast<intptr_t>(code));
            }
        }
    }
    gThreadAlive.store(false, std::memory_order_release);
    return 0;
}

int32_t startMachineThread()
{
    if (gThreadId.load(std::memory_order_acquire) != 0) {
        return NKRESULT_UNSUPPORTED;
    }
    machineBusyLock.take();
    machineBusy = 0;
    lastStopCode = 0;
    machineBusyLock.release();
    machineHandshake.take();
    gThreadAlive.store(true, std::memory_order_release);
    uint32_t id = 0;
    if (!osStartThread(&id)) {
        gThreadAlive.store(false, std::memory_order_release);
        machineHandshake.release();
        return NKRESULT_FAILED;
    }
    gThreadId.store(id, std::memory_order_release);
    // The thread releases the flag once its queue exists; nothing may be
    // posted before.
    waitForRelease(nullptr);
    return NKRESULT_OK;
}

int32_t stopMachineThread()
{
    const uint32_t id = gThreadId.load(std::memory_order_acquire);
    if (id == 0) {
        return NKRESULT_OK;
    }
    breakMachine();
    osPostQuitToThread(id);
    int32_t result = NKRESULT_OK;
    if (!osWaitThread(kStopWaitMs)) {
        osTerminateThread();
        result = NKRESULT_FAILED;
        // Only the terminated thread can have held the busy lock, and what
        // it was doing will never finish.
        machineBusyLock.release();
        setBusy(0);
    }
    osCloseThread();
    gThreadAlive.store(false, std::memory_order_release);
    gThreadId.store(0, std::memory_order_release);
    return result;
}

void resumeMachine()
{
    if (readMachineBusy() == 1) {
        return;
    }
    if (takeHandshake(nullptr)) {
        postCommand(TM_RUN, nullptr);
    }
}

bool breakMachine()
{
    machineBusyLock.take();
    const bool busy = machineBusy != 0;
    const bool paused = !busy && lastStopCode == NKSTOP_PAUSE;
    if (paused) {
        lastStopCode = NKSTOP_BREAK;
    }
    machineBusyLock.release();
    if (!busy) {
        if (paused) {
            if (NotifyWindow window = notifyWindow()) {
                osSendWindowMessage(window, UM_MACHINESTOPPED, TM_RUN, static_cast<intptr_t>(NKSTOP_BREAK));
            }
        }
        return false;
    }
    return stopRunningCommand(NKSTOP_BREAK);
}

bool pauseMachine()
{
    return stopRunningCommand(NKSTOP_PAUSE);
}

void stepInMachine(bool byLine)
{
    postStep(byLine ? TM_STEPINLINE : TM_STEPIN);
}

void stepOverMachine(bool byLine)
{
    postStep(byLine ? TM_STEPOVERLINE : TM_STEPOVER);
}

int32_t callInEmulationThread(NKMOD_DEFERREDFN function, void* data)
{
    NKMOD_MACHINE* machine = gMachine.load(std::memory_order_acquire);
    if (function == nullptr || !hostReady() || machine == nullptr || machine->clock == nullptr) {
        return NKRESULT_UNSUPPORTED;
    }
    NKMOD_CLOCKGEN* clock = machine->clock;
    if (clock->run != clockRun) {
        clock->callInEmulationThread(clock, function, data);
        return NKRESULT_OK;
    }
    return clockCallInEmulationThread(clock, function, data);
}

}  // namespace nk
