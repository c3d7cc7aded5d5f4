// The debugger's state without the window system: the UI state and its
// effect on menus, toolbar and status bar, the counters by which views see
// that they must read the machine again, and which view shows the program
// counter after a stop.
#pragma once

#include <cstdint>

#include "bpstore.h"

namespace nk {

// The UI state. The text views draw the program-counter arrow only while it
// is odd.
enum : int32_t { kUiStopped = 1, kUiRunning = 2, kUiBreakPending = 3, kUiNoMachine = 5 };
extern int32_t uiState;

// Counters the views compare with the values they remember: a moved counter
// means read again. Incremented together on file loaded, file closed and
// machine stopped (the three generations), and after every breakpoint change
// (breakpointChangeCount).
extern uint32_t breakpointChangeCount;
extern uint32_t codeGeneration;
extern uint32_t registerGeneration;
extern uint32_t memoryGeneration;
// UI state 5 and all counters at 0x80000000, as at program start.
void resetDebuggerState();

// What a UI state does to one element.
enum class Enable : uint8_t { unchanged, enabled, grayed };
enum class Button : uint8_t { unchanged, on, off };
enum class Part0 : uint8_t { unchanged, empty, elapsed };
enum class Flag : uint8_t { unchanged, set, clear };

struct UiStatePlan {
    Enable moduleItems;  // enabled: as each module marks its item
    Enable recentMenu;
    Enable languageMenu;
    Enable saveRefresh;  // IDM_SAVE and IDM_REFRESH
    Enable setup;
    Enable reopen;       // enabled: only when there is a file to reopen
    Enable resetGoto;    // IDM_RESET, IDM_COLDRESET, IDM_GOTO
    Enable runSteps;     // IDM_RUN, IDM_STEPIN, IDM_STEPOVER
    Enable breakCommand;
    Enable breakpoint;
    Button openButton;
    Button reopenButton; // on: only when there is a file to reopen
    Button resetButton;
    Button runButtons;
    Button breakButton;
    Button breakpointButton;
    Part0 status0;
    uint32_t status1;    // the language string of status part 1; 0 unchanged
    Flag dropFiles;
    Flag openAccelerator;
    bool startGrayTimer; // the data views go gray half a second into a run
    bool stopGrayTimer;  // and come back at the stop
    bool redrawMarks;    // the program-counter arrow follows
};

// The plan of a state; machineRecord tells whether a machine exists (state 5
// clears the open accelerator only then).
UiStatePlan uiStatePlan(int32_t state, bool machineRecord);

// After a stop: which view shows where the program counter is. The command
// is the finished machine-thread command (TM_*, or 0 after a reset), the
// stop code NKSTOP_*, atPc the store's record at the program counter. A stop
// on a breakpoint counts as a step by source line when the breakpoint was
// set on a source line, as a step by instruction otherwise.
enum class StopView { disassembly, source };
StopView stopView(uint32_t command, int32_t stopCode, const DebugBreakpoint* atPc);

// The string ids of the status bar's state texts.
constexpr uint32_t kStrStateNoMachine = 16415;
constexpr uint32_t kStrStateRunning = 16416;
constexpr uint32_t kStrStateStopped = 16417;

}  // namespace nk
