// The debugger's UI states and the view that shows a stop.
#include "debugstate.h"

#include <gtest/gtest.h>

#include "messages.h"

namespace nk {
namespace {

TEST(UiStates, RunningGraysWhatWouldTouchTheMachineAndKeepsBreakAndBreakpoints) {
    const UiStatePlan stopped = uiStatePlan(kUiStopped, true);
    const UiStatePlan running = uiStatePlan(kUiRunning, true);
    // Stopped: everything but break.
    EXPECT_EQ(Enable::enabled, stopped.runSteps);
    EXPECT_EQ(Enable::grayed, stopped.breakCommand);
    EXPECT_EQ(Enable::enabled, stopped.breakpoint);
    EXPECT_EQ(Enable::enabled, stopped.saveRefresh);
    EXPECT_EQ(Enable::enabled, stopped.recentMenu);
    EXPECT_EQ(Button::on, stopped.runButtons);
    EXPECT_EQ(Button::off, stopped.breakButton);
    EXPECT_EQ(Button::on, stopped.openButton);
    EXPECT_EQ(Part0::elapsed, stopped.status0);
    EXPECT_EQ(kStrStateStopped, stopped.status1);
    EXPECT_EQ(Flag::set, stopped.openAccelerator);
    EXPECT_EQ(Flag::set, stopped.dropFiles);
    EXPECT_TRUE(stopped.stopGrayTimer);
    EXPECT_TRUE(stopped.redrawMarks);
    // Running: break, breakpoints, reset and go-to stay.
    EXPECT_EQ(Enable::grayed, running.runSteps);
    EXPECT_EQ(Enable::enabled, running.breakCommand);
    EXPECT_EQ(Enable::enabled, running.breakpoint);
    EXPECT_EQ(Enable::enabled, running.resetGoto);
    EXPECT_EQ(Enable::grayed, running.saveRefresh);
    EXPECT_EQ(Enable::grayed, running.setup);
    EXPECT_EQ(Enable::grayed, running.languageMenu);
    EXPECT_EQ(Enable::grayed, running.moduleItems);
    EXPECT_EQ(Button::off, running.runButtons);
    EXPECT_EQ(Button::on, running.breakButton);
    EXPECT_EQ(Button::off, running.openButton);
    EXPECT_EQ(Button::on, running.resetButton);
    EXPECT_EQ(Part0::empty, running.status0);
    EXPECT_EQ(kStrStateRunning, running.status1);
    EXPECT_EQ(Flag::clear, running.openAccelerator);
    EXPECT_EQ(Flag::clear, running.dropFiles);
    EXPECT_TRUE(running.startGrayTimer);
    EXPECT_TRUE(running.redrawMarks);
}

TEST(UiStates, ABreakPendingChangesOnlyTheBreakCommands) {
    const UiStatePlan p = uiStatePlan(kUiBreakPending, true);
    EXPECT_EQ(Enable::grayed, p.breakCommand);
    EXPECT_EQ(Button::off, p.breakButton);
    EXPECT_EQ(Enable::grayed, p.breakpoint);
    EXPECT_EQ(Button::unchanged, p.breakpointButton);
    EXPECT_EQ(Enable::unchanged, p.runSteps);
    EXPECT_EQ(Enable::unchanged, p.moduleItems);
    EXPECT_EQ(Part0::unchanged, p.status0);
    EXPECT_EQ(0u, p.status1);
    EXPECT_EQ(Flag::unchanged, p.openAccelerator);
    EXPECT_FALSE(p.redrawMarks);
}

TEST(UiStates, WithoutAMachineOnlySetupAndLanguagesStay) {
    for (bool record : {false, true}) {
        const UiStatePlan p = uiStatePlan(kUiNoMachine, record);
        EXPECT_EQ(Enable::enabled, p.setup);
        EXPECT_EQ(Enable::enabled, p.languageMenu);
        EXPECT_EQ(Enable::grayed, p.saveRefresh);
        EXPECT_EQ(Enable::grayed, p.resetGoto);
        EXPECT_EQ(Enable::grayed, p.runSteps);
        EXPECT_EQ(Enable::grayed, p.breakpoint);
        EXPECT_EQ(Button::off, p.breakpointButton);
        EXPECT_EQ(Button::off, p.resetButton);
        EXPECT_EQ(kStrStateNoMachine, p.status1);
        EXPECT_EQ(Flag::unchanged, p.dropFiles);
        EXPECT_EQ(record ? Flag::clear : Flag::unchanged, p.openAccelerator);
    }
}

TEST(StopRouting, WhichViewShowsEachStop) {
    DebugBreakpoint address{};
    DebugBreakpoint source{};
    source.line = 12;
    struct Case {
        uint32_t command;
        int32_t stop;
        const DebugBreakpoint* atPc;
        StopView view;
    } cases[] = {
        {TM_STEPIN, NKSTOP_STEP, nullptr, StopView::disassembly},
        {TM_STEPOVER, NKSTOP_STEP, nullptr, StopView::disassembly},
        {TM_STEPINLINE, NKSTOP_STEP, nullptr, StopView::source},
        {TM_STEPOVERLINE, NKSTOP_STEP, nullptr, StopView::source},
        {TM_RUN, NKSTOP_BREAK, nullptr, StopView::source},
        {TM_RUN, NKSTOP_UNDEFINED, nullptr, StopView::source},
        {TM_RUN, NKSTOP_BREAKPOINT, &address, StopView::disassembly},
        {TM_RUN, NKSTOP_BREAKPOINT, &source, StopView::source},
        {TM_STEPOVER, NKSTOP_BREAKPOINT, &source, StopView::source},
        {TM_STEPOVERLINE, NKSTOP_BREAKPOINT, &address, StopView::disassembly},
        // A breakpoint the store does not know (set by another hand).
        {TM_RUN, NKSTOP_BREAKPOINT, nullptr, StopView::source},
        // The dispatcher's reset.
        {0, -1, nullptr, StopView::source},
        // Only a breakpoint stop looks at the record.
        {TM_STEPIN, NKSTOP_STEP, &source, StopView::disassembly},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.view, stopView(c.command, c.stop, c.atPc)) << c.command << " " << c.stop;
    }
}

TEST(DebuggerState, StartsWithNoMachineAndHighCounters) {
    uiState = kUiRunning;
    codeGeneration = 3;
    resetDebuggerState();
    EXPECT_EQ(kUiNoMachine, uiState);
    EXPECT_EQ(0x80000000u, codeGeneration);
    EXPECT_EQ(0x80000000u, registerGeneration);
    EXPECT_EQ(0x80000000u, memoryGeneration);
    EXPECT_EQ(0x80000000u, breakpointChangeCount);
}

}  // namespace
}  // namespace nk
