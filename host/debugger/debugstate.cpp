#include "debugstate.h"

#include "messages.h"

namespace nk {

int32_t uiState = kUiNoMachine;
uint32_t breakpointChangeCount = 0x80000000u;
uint32_t codeGeneration = 0x80000000u;
uint32_t registerGeneration = 0x80000000u;
uint32_t memoryGeneration = 0x80000000u;

void resetDebuggerState() {
    uiState = kUiNoMachine;
    breakpointChangeCount = codeGeneration = registerGeneration = memoryGeneration = 0x80000000u;
}

UiStatePlan uiStatePlan(int32_t state, bool machineRecord) {
    UiStatePlan p{};
    switch (state) {
    case kUiStopped:
        p = UiStatePlan{Enable::enabled, Enable::enabled,  Enable::enabled, Enable::enabled, Enable::enabled,
                        Enable::enabled, Enable::enabled,  Enable::enabled, Enable::grayed,  Enable::enabled,
                        Button::on,      Button::on,       Button::on,      Button::on,      Button::off,
                        Button::on,      Part0::elapsed,   kStrStateStopped, Flag::set,      Flag::set,
                        false,           true,             true};
        break;
    case kUiRunning:
        p = UiStatePlan{Enable::grayed,  Enable::grayed,   Enable::grayed,  Enable::grayed,  Enable::grayed,
                        Enable::grayed,  Enable::enabled,  Enable::grayed,  Enable::enabled, Enable::enabled,
                        Button::off,     Button::off,      Button::on,      Button::off,     Button::on,
                        Button::on,      Part0::empty,     kStrStateRunning, Flag::clear,    Flag::clear,
                        true,            false,            true};
        break;
    case kUiBreakPending:
        // Only the break command changes: the rest waits for the stop.
        p = UiStatePlan{Enable::unchanged, Enable::unchanged, Enable::unchanged, Enable::unchanged,
                        Enable::unchanged, Enable::unchanged, Enable::unchanged, Enable::unchanged,
                        Enable::grayed,    Enable::grayed,    Button::unchanged, Button::unchanged,
                        Button::unchanged, Button::unchanged, Button::off,       Button::unchanged,
                        Part0::unchanged,  0,                 Flag::unchanged,   Flag::unchanged,
                        false,             false,             false};
        break;
    default:
        p = UiStatePlan{Enable::grayed, Enable::grayed,  Enable::enabled, Enable::grayed,   Enable::enabled,
                        Enable::grayed, Enable::grayed,  Enable::grayed,  Enable::grayed,   Enable::grayed,
                        Button::off,    Button::off,     Button::off,     Button::off,      Button::off,
                        Button::off,    Part0::empty,    kStrStateNoMachine, Flag::unchanged,
                        machineRecord ? Flag::clear : Flag::unchanged, false, false, false};
        break;
    }
    return p;
}

StopView stopView(uint32_t command, int32_t stopCode, const DebugBreakpoint* atPc) {
    if (stopCode == NKSTOP_BREAKPOINT && atPc) command = atPc->line != 0 ? TM_STEPINLINE : TM_STEPIN;
    return command == TM_STEPIN || command == TM_STEPOVER ? StopView::disassembly : StopView::source;
}

}  // namespace nk
