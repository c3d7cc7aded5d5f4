// The "z80" kind: record and ports, control codes, waits, reset, pins,
// interrupts, HALT, the debugger interfaces and undefined instructions.
#include "z80_testbed.h"

namespace cpu::test {
namespace {

using Z80KindTest = Z80Bed;

TEST_F(Z80KindTest, RecordAndPorts) {
    NKMOD_INFO record{};
    z80Init(&record);
    EXPECT_EQ(std::u16string(u"z80"), record.name);
    EXPECT_EQ(10u, record.version);
    EXPECT_EQ(uint32_t{NKMOD_CATEGORY_CPU}, record.category);
    ASSERT_EQ(14u, record.portCount);
    const struct {
        const char16_t* name;
        uint32_t kind, flags, value;
    } expected[] = {
        {u"SP", NKPORT_CONTROL, 0, 0xB0000},
        {u"WAIT.M1", NKPORT_CONTROL, 0, 0xB0001},
        {u"WAIT.IO", NKPORT_CONTROL, 0, 0xB0002},
        {u"symbolinfo", NKPORT_CONTROL, 0, 0x120000},
        {u"/RESET", NKPORT_PIN, 0x500, 0},
        {u"/WAIT", NKPORT_PIN, 0x500, 1},
        {u"/NMI", NKPORT_PIN, 0x500, 2},
        {u"/INT", NKPORT_PIN, 0x500, 3},
        {u"/HALT", NKPORT_PIN, 0x600, 4},
        {u"memory", NKPORT_ADDRESSBUS, 0x2A00, 0},
        {u"io", NKPORT_ADDRESSBUS, 0x2A00, 1},
        {u"cpuctrl", NKPORT_CPUCTRL, 0, 0},
        {u"registerctrl", NKPORT_REGISTERCTRL, 0, 0},
        {u"memoryctrl", NKPORT_MEMORYCTRL, 0, 0},
    };
    for (uint32_t k = 0; k < 14; ++k) {
        EXPECT_EQ(std::u16string(expected[k].name), record.ports[k].name) << k;
        EXPECT_EQ(expected[k].kind, record.ports[k].kind) << k;
        EXPECT_EQ(expected[k].flags, record.ports[k].flags) << k;
        EXPECT_EQ(expected[k].value, record.ports[k].value) << k;
    }
}

TEST_F(Z80KindTest, UnhandledCodesAnswerMinus3) {
    ASSERT_NE(nullptr, make(2));
    for (uint32_t code : {uint32_t{NKCTRL_BACKUPSTATE}, uint32_t{NKCTRL_RESTORESTATE}, uint32_t{NKCTRL_START},
                          uint32_t{NKCTRL_STOP}, uint32_t{NKCTRL_GETPIN | 4}, uint32_t{NKCTRL_SETPIN | 0},
                          uint32_t{NKCTRL_SETADDRESSBUS | 2}, uint32_t{NKCTRL_SETVALUE | 3}, uint32_t{NKCTRL_DESTROY}}) {
        EXPECT_EQ(-3, control(code, 0, nullptr)) << std::hex << code;
    }
}

TEST_F(Z80KindTest, MultiplierAndWaits) {
    // Multiplier 0 counts as 2.
    ASSERT_NE(nullptr, make(0));
    ram_.load(0, {0x00, 0x00, 0xCB, 0x00, 0xCB, 0x00, 0x00, 0xCB, 0x00}); // NOP and RLC B
    EXPECT_EQ(8u, step());
    // WAIT.M1 1: unprefixed +2, prefixed +4 once the build is complete.
    control(NKCTRL_SETVALUE | 1, 1);
    EXPECT_EQ(10u, step());
    EXPECT_EQ(16u, step()); // the double wait is still 0
    control(NKCTRL_BUILDCOMPLETE);
    EXPECT_EQ(20u, step());
    // A later WAIT.M1 changes unprefixed instructions only.
    control(NKCTRL_SETVALUE | 1, 3);
    EXPECT_EQ(14u, step());
    EXPECT_EQ(20u, step());

    // WAIT.IO 2: OUT (C),r, OUT (n),A and the block I/O get 4 ticks more; IN A,(n) does not.
    control(NKCTRL_SETVALUE | 2, 2);
    control(NKCTRL_SETVALUE | 1, 0);
    control(NKCTRL_BUILDCOMPLETE);
    ram_.load(8, {0xED, 0x79, 0xD3, 0x10, 0xDB, 0x10, 0xED, 0xA3});
    z_->pc = 8;
    EXPECT_EQ(2 * 12u + 4, step());
    EXPECT_EQ(2 * 11u + 4, step());
    EXPECT_EQ(2 * 11u, step());
    EXPECT_EQ(2 * 16u + 4, step());
}

// Every cost of a step, waits included, fits the clock's 32-bit delays: a
// multiplier or a wait that would not is refused and logged.
TEST_F(Z80KindTest, CostsThatDoNotFitThirtyTwoBitsAreRefused) {
    const uint32_t largest = static_cast<uint32_t>(UINT32_MAX / 23);
    EXPECT_EQ(nullptr, make(largest + 1));
    ASSERT_EQ(1u, logTexts().size());
    EXPECT_EQ("Z80 : 186737709 ticks per cycle do not fit the clock's delays", logTexts()[0]);
    nk::test::logClear();

    ASSERT_NE(nullptr, make(1 << 20));
    ram_.load(0, {0xDD, 0xCB, 0x00, 0x06}); // RLC (IX+0): 23 cycles
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_SETVALUE | 1, 3000));
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_SETVALUE | 2, uint64_t{1} << 40));
    EXPECT_EQ(2u, logTexts().size());
    EXPECT_EQ(NKRESULT_OK, control(NKCTRL_SETVALUE | 1, 1000));
    control(NKCTRL_BUILDCOMPLETE);
    EXPECT_EQ(uint32_t{23 + 2000} << 20, step());
    discard();
    ASSERT_NE(nullptr, make(largest));
    ram_.load(0, {0xDD, 0xCB, 0x00, 0x06});
    EXPECT_EQ(largest * 23, step()); // the longest instruction at the largest multiplier
}

TEST_F(Z80KindTest, DividerThreeGivesSixTicksPerCycle) {
    ASSERT_NE(nullptr, make(6));
    EXPECT_EQ(24u, step());
    ram_.load(1, {0x01, 0, 0}); // LD BC,nn: 10 cycles
    EXPECT_EQ(60u, step());
}

TEST_F(Z80KindTest, ResetStateAndTheFirstStep) {
    ASSERT_NE(nullptr, make(2, true));
    control(NKCTRL_SETVALUE | 0, 0x12345); // SP at power-up: the low 16 bits
    z_->pc = 0x1234;
    z_->im = 2;
    z_->iff = 12;
    z_->r = 0x55;
    z_->i = 0x66;
    z80SetPair(z_, Z80_B, 0xBCBC);
    EXPECT_EQ(0, control(NKCTRL_RESET, 1));
    EXPECT_EQ(0, z_->pc);
    EXPECT_EQ(1, z_->im);
    EXPECT_EQ(0, z_->iff);
    EXPECT_EQ(0, z_->r);
    EXPECT_EQ(0, z_->i);
    EXPECT_EQ(0x2345, z_->sp);
    EXPECT_EQ(0xBCBC, bc()); // other registers keep their values
    EXPECT_EQ(-2, run(100));
    EXPECT_TRUE(ram_.readSeen);
    EXPECT_EQ(16u * 2, ram_.firstReadAt);
}

TEST_F(Z80KindTest, ResetHeldLowStopsTheCoreAndReleaseRestartsIt) {
    ASSERT_NE(nullptr, make(1, true));
    control(NKCTRL_RESET, 1);
    drive(Z80_PIN_RESET, 0);
    EXPECT_EQ(-2, run(1000)); // only the stopper was left to run
    EXPECT_FALSE(ram_.readSeen);
    z_->pc = 0x4444;
    const uint64_t released = clock_->elapsed;
    drive(Z80_PIN_RESET, 1);
    EXPECT_EQ(0, z_->pc);
    run(100);
    EXPECT_TRUE(ram_.readSeen);
    EXPECT_EQ(released + 16, ram_.firstReadAt);
}

TEST_F(Z80KindTest, WaitHoldsTheCoreAndReleaseResumesAfterEightTicks) {
    ASSERT_NE(nullptr, make(1, true));
    control(NKCTRL_RESET, 1);
    run(100);
    drive(Z80_PIN_WAIT, 0);
    const uint16_t pc = z_->pc;
    run(1000);
    EXPECT_EQ(pc, z_->pc);
    ram_.readSeen = false;
    const uint64_t released = clock_->elapsed;
    drive(Z80_PIN_WAIT, 1);
    run(100);
    EXPECT_EQ(released + 8, ram_.firstReadAt);
    // A reset while /WAIT is low leaves the core idle.
    drive(Z80_PIN_WAIT, 0);
    control(NKCTRL_RESET, 0);
    ram_.readSeen = false;
    run(1000);
    EXPECT_FALSE(ram_.readSeen);
}

TEST_F(Z80KindTest, WaitDrivenLowByTheCoresOwnBusCycleHoldsIt) {
    ASSERT_NE(nullptr, make(1, true));
    NKMOD_PININPUT* wait = pin(Z80_PIN_WAIT);
    io_.onWrite = [wait](uint32_t, uint32_t) { wait->handler(wait, 0); };
    ram_.load(0, {0xD3, 0x00, 0x00}); // OUT (0),A
    control(NKCTRL_RESET, 1);
    run(1000);
    EXPECT_EQ(1u, io_.accesses.size());
    EXPECT_EQ(2, z_->pc);
    io_.onWrite = nullptr;
    const uint64_t released = clock_->elapsed;
    ram_.readSeen = false;
    wait->handler(wait, 1);
    run(100);
    EXPECT_EQ(released + 8, ram_.firstReadAt);
}

TEST_F(Z80KindTest, AResetFromInsideTheStepRestartsCleanly) {
    ASSERT_NE(nullptr, make(1, true));
    io_.onWrite = [this](uint32_t, uint32_t) { control(NKCTRL_RESET, 0); };
    ram_.load(0, {0xD3, 0x00}); // OUT (0),A at 0: every 16 ticks, the reset's first step
    control(NKCTRL_RESET, 1);
    EXPECT_EQ(-2, run(16 * 40));
    EXPECT_EQ(40u, io_.accesses.size());
}

TEST_F(Z80KindTest, NmiIsTakenAfterOneMoreInstruction) {
    ASSERT_NE(nullptr, make(1));
    z_->pc = 0x100;
    z_->sp = 0x8000;
    z_->iff = 4; // IFF1 off, IFF2 on
    drive(Z80_PIN_NMI, 1);
    drive(Z80_PIN_NMI, 0);
    EXPECT_EQ(4u, step()); // the NOP at 100H
    EXPECT_EQ(0x101, z_->pc);
    EXPECT_EQ(11u, step());
    EXPECT_EQ(0x66, z_->pc);
    EXPECT_EQ(0x7FFE, z_->sp);
    EXPECT_EQ(0x01, ram_.bytes[0x7FFE]);
    EXPECT_EQ(0x01, ram_.bytes[0x7FFF]);
    EXPECT_EQ(4, z_->iff);
    // RETN brings IFF1 back from IFF2.
    ram_.load(0x66, {0xED, 0x45});
    step();
    EXPECT_EQ(0x101, z_->pc);
    EXPECT_EQ(12, z_->iff);
}

TEST_F(Z80KindTest, InterruptModeOne) {
    ASSERT_NE(nullptr, make(1));
    z_->pc = 0x100;
    z_->sp = 0x8000;
    z_->iff = 12;
    z_->im = 1;
    drive(Z80_PIN_INT, 0);
    EXPECT_EQ(4u, step());
    EXPECT_EQ(13u, step());
    EXPECT_EQ(0x38, z_->pc);
    EXPECT_EQ(0, z_->iff);
    EXPECT_EQ(0x01, ram_.bytes[0x7FFE]);
    EXPECT_EQ(0x01, ram_.bytes[0x7FFF]);
    // /INT still low but interrupts are off: nothing more.
    EXPECT_EQ(4u, step());
    EXPECT_EQ(0x39, z_->pc);
}

TEST_F(Z80KindTest, DiDropsARequestNotYetAccepted) {
    ASSERT_NE(nullptr, make(1));
    ram_.load(0x100, {0xF3, 0x00, 0x00}); // DI; NOP; NOP
    z_->pc = 0x100;
    z_->sp = 0x8000;
    z_->iff = 12;
    z_->im = 1;
    drive(Z80_PIN_INT, 0);
    step(); // DI: the request was pending for this step and is dropped
    step();
    step();
    EXPECT_EQ(0x103, z_->pc);
    EXPECT_EQ(0x8000, z_->sp);
}

TEST_F(Z80KindTest, TheInstructionAfterEiRunsBeforeTheInterrupt) {
    ASSERT_NE(nullptr, make(1));
    ram_.load(0x100, {0xFB, 0x00, 0x00}); // EI; NOP; NOP
    z_->pc = 0x100;
    z_->sp = 0x8000;
    z_->im = 1;
    drive(Z80_PIN_INT, 0); // seen while interrupts are disabled
    step();                // EI
    step();                // the NOP after it
    EXPECT_EQ(0x102, z_->pc);
    EXPECT_EQ(13u, step());
    EXPECT_EQ(0x38, z_->pc);
    EXPECT_EQ(0x02, ram_.bytes[0x7FFE]);
}

TEST_F(Z80KindTest, ModesZeroAndTwoReadAnIdleBusAsFF) {
    ASSERT_NE(nullptr, make(1));
    // Mode 0: the data bus holds FFH, RST 38H.
    z_->pc = 0x100;
    z_->sp = 0x8000;
    z_->iff = 12;
    z_->im = 0;
    drive(Z80_PIN_INT, 0);
    step();
    EXPECT_EQ(13u, step());
    EXPECT_EQ(0x38, z_->pc);
    EXPECT_EQ(0x7FFE, z_->sp);
    EXPECT_EQ(0x01, ram_.bytes[0x7FFE]);
    drive(Z80_PIN_INT, 1);

    // Mode 2: the vector at I:FFH.
    ram_.load(0x12FF, {0x34, 0x56});
    z_->pc = 0x200;
    z_->iff = 12;
    z_->im = 2;
    z_->i = 0x12;
    drive(Z80_PIN_INT, 0);
    step();
    EXPECT_EQ(19u, step());
    EXPECT_EQ(0x5634, z_->pc);
    EXPECT_EQ(0x7FFC, z_->sp);
    EXPECT_EQ(0x01, ram_.bytes[0x7FFC]);
    EXPECT_EQ(0x02, ram_.bytes[0x7FFD]);
    EXPECT_EQ(0, z_->iff);
}

TEST_F(Z80KindTest, HaltIdlesUntilAnInterruptAndDrivesTheHaltPin) {
    ASSERT_NE(nullptr, make(1));
    ram_.load(0x100, {0x76});
    z_->pc = 0x100;
    z_->sp = 0x8000;
    z_->im = 1;
    EXPECT_EQ(4u, step());
    EXPECT_EQ(0x100, z_->pc);
    EXPECT_EQ(std::vector<int32_t>{0}, halt_.levels);
    ram_.reads.clear();
    ram_.recording = true;
    EXPECT_EQ(4u, step());
    EXPECT_EQ(4u, step());
    ram_.recording = false;
    EXPECT_TRUE(ram_.reads.empty()); // idling fetches nothing
    EXPECT_EQ(0x100, z_->pc);

    z_->iff = 12;
    drive(Z80_PIN_INT, 0);
    EXPECT_EQ(4u, step()); // still idle while the request becomes pending
    EXPECT_EQ(13u, step());
    EXPECT_EQ(0x38, z_->pc);
    EXPECT_EQ(0x01, ram_.bytes[0x7FFE]); // returns after the HALT
    EXPECT_EQ((std::vector<int32_t>{0, 1}), halt_.levels);

    // With /INT low HALT does nothing.
    z_->pc = 0x100;
    step();
    EXPECT_EQ(0x101, z_->pc);
    EXPECT_EQ(2u, halt_.levels.size());
}

TEST_F(Z80KindTest, AnNmiEndsHaltAndAPcWriteLeavesIt) {
    ASSERT_NE(nullptr, make(1));
    ram_.load(0x100, {0x76});
    z_->pc = 0x100;
    z_->sp = 0x8000;
    step();
    drive(Z80_PIN_NMI, 0);
    step();
    EXPECT_EQ(11u, step());
    EXPECT_EQ(0x66, z_->pc);
    EXPECT_EQ(0x01, ram_.bytes[0x7FFE]);
    EXPECT_EQ((std::vector<int32_t>{0, 1}), halt_.levels);

    z_->pc = 0x100;
    step();
    EXPECT_EQ(0x100, z_->pc);
    EXPECT_EQ(0, registerctrl()->setRegister(registerctrl(), 0, 0x200));
    EXPECT_EQ((std::vector<int32_t>{0, 1, 0, 1}), halt_.levels);
    step();
    EXPECT_EQ(0x201, z_->pc);

    // The debugger's setPc leaves the halt as the register write does.
    z_->pc = 0x100;
    step();
    EXPECT_EQ(0x100, z_->pc);
    EXPECT_EQ(0, cpuctrl()->setPc(cpuctrl(), 0x300));
    EXPECT_EQ((std::vector<int32_t>{0, 1, 0, 1, 0, 1}), halt_.levels);
    step();
    EXPECT_EQ(0x301, z_->pc);
}

TEST_F(Z80KindTest, BreakpointList) {
    ASSERT_NE(nullptr, make(1, true));
    NKMOD_CPUCTRL* cpu = cpuctrl();
    EXPECT_EQ(0, cpu->setBreakpoint(cpu, 0x10));
    EXPECT_EQ(-2, cpu->setBreakpoint(cpu, 0x10));
    EXPECT_EQ(-2, cpu->setBreakpoint(cpu, 0x30010)); // the key is the low 16 bits
    for (uint32_t k = 1; k < 32; ++k) EXPECT_EQ(0, cpu->setBreakpoint(cpu, 0x1000 + k));
    EXPECT_EQ(-3, cpu->setBreakpoint(cpu, 0x2000));
    EXPECT_EQ(-2, cpu->clearBreakpoint(cpu, 0x2000));
    for (uint32_t k = 1; k < 32; ++k) EXPECT_EQ(0, cpu->clearBreakpoint(cpu, 0x1000 + k));
    EXPECT_NE(0u, z_->runFlags & Z80_BREAKPOINTS);

    // Memory is all NOPs: the run stops with PC on the breakpoint.
    control(NKCTRL_RESET, 1);
    EXPECT_EQ(-5, run());
    EXPECT_EQ(0x10, z_->pc);
    // Starting on it runs that instruction first and stops only when the
    // program comes back: 65536 NOPs later.
    const uint64_t start = clock_->elapsed;
    EXPECT_EQ(-5, run(1000000));
    EXPECT_EQ(0x10, z_->pc);
    EXPECT_EQ(start + 65536 * 4, clock_->elapsed);

    EXPECT_EQ(0, cpu->clearBreakpoint(cpu, 0x10));
    EXPECT_EQ(0u, z_->runFlags & Z80_BREAKPOINTS);
    EXPECT_EQ(-2, cpu->clearBreakpoint(cpu, 0x10));
    EXPECT_EQ(-2, run(1000));
}

// A breakpoint on a HALT stops the run that reaches it; the next run
// executes the HALT and idles there without stopping again, until the NMI
// takes the core to its handler. A step still stops after one idle cycle.
TEST_F(Z80KindTest, ABreakpointOnAHaltStopsOnceUntilTheCoreLeavesIt) {
    ASSERT_NE(nullptr, make(1, true));
    ram_.load(0x10, {0x76});
    NKMOD_CPUCTRL* cpu = cpuctrl();
    ASSERT_EQ(0, cpu->setBreakpoint(cpu, 0x10));
    ASSERT_EQ(0, cpu->setBreakpoint(cpu, 0x66));
    control(NKCTRL_RESET, 1);
    z_->sp = 0x8000;
    EXPECT_EQ(-5, run());
    EXPECT_EQ(0x10u, cpu->getPc(cpu));
    EXPECT_EQ(-2, run(1000)) << "the HALT it stopped on stops it no more";
    EXPECT_EQ(0x10u, cpu->getPc(cpu));
    EXPECT_NE(0u, z_->runFlags & Z80_HALTED);
    EXPECT_EQ(-4, (cpu->requestBreak(cpu), run(1000)));
    EXPECT_EQ(0x10u, cpu->getPc(cpu));
    drive(Z80_PIN_NMI, 0);
    EXPECT_EQ(-5, run(1000));
    EXPECT_EQ(0x66u, cpu->getPc(cpu));
}

TEST_F(Z80KindTest, ABreakpointAtZeroStopsAtTheReset) {
    ASSERT_NE(nullptr, make(1, true));
    NKMOD_CPUCTRL* cpu = cpuctrl();
    cpu->setBreakpoint(cpu, 0);
    cpu->requestBreak(cpu);
    control(NKCTRL_RESET, 1);
    EXPECT_EQ(0u, z_->runFlags & Z80_BREAK_REQUEST); // cleared by the reset
    EXPECT_EQ(-5, run());
    EXPECT_FALSE(ram_.readSeen);
    EXPECT_EQ(0, z_->pc);
}

TEST_F(Z80KindTest, RequestBreakStopsAfterExactlyOneInstruction) {
    ASSERT_NE(nullptr, make(1, true));
    control(NKCTRL_RESET, 1);
    NKMOD_CPUCTRL* cpu = cpuctrl();
    EXPECT_EQ(0, cpu->requestBreak(cpu));
    EXPECT_EQ(-4, run());
    EXPECT_EQ(1u, cpu->getPc(cpu));
    EXPECT_EQ(-4, (cpu->requestBreak(cpu), run()));
    EXPECT_EQ(2u, cpu->getPc(cpu));
    EXPECT_EQ(-2, run(100)); // one-shot
}

TEST_F(Z80KindTest, StepOver) {
    ASSERT_NE(nullptr, make(1, true));
    ram_.load(0x100, {0xCD, 0x34, 0x12});
    ram_.load(0x1234, {0x00, 0x00, 0xC9});
    ram_.load(0x200, {0xED, 0xB0});
    ram_.load(0x300, {0x78});
    ram_.load(0x400, {0xFF});
    ram_.load(0x38, {0xC9});
    control(NKCTRL_RESET, 1);
    run(20); // the first step is due 16 ticks after the reset
    NKMOD_CPUCTRL* cpu = cpuctrl();
    z_->sp = 0x8000;

    const struct {
        uint16_t pc;
        uint16_t stop;
        uint64_t cycles; // of the instructions until the stop
    } cases[] = {
        {0x100, 0x103, 17 + 4 + 4 + 10}, // CALL 1234H: the routine runs
        {0x200, 0x202, 21 + 21 + 16},    // LDIR with BC 3
        {0x300, 0x301, 4},               // LD A,B: a single step
        {0x400, 0x401, 11 + 10},         // RST 38H
    };
    for (const auto& c : cases) {
        z80SetPair(z_, Z80_B, 3);
        EXPECT_EQ(0, cpu->setPc(cpu, c.pc));
        EXPECT_EQ(0, cpu->stepOver(cpu));
        const uint64_t before = dueAt(&z_->step);
        EXPECT_EQ(-4, run());
        EXPECT_EQ(c.stop, z_->pc) << std::hex << c.pc;
        EXPECT_EQ(c.cycles, dueAt(&z_->step) - before) << std::hex << c.pc;
    }
    EXPECT_EQ(-2, cpu->setPc(cpu, 0x10000));
}

TEST_F(Z80KindTest, RegisterRows) {
    ASSERT_NE(nullptr, make(1));
    NKMOD_REGISTERCTRL* regs = registerctrl();
    const NKMOD_REGINFO* rows = nullptr;
    ASSERT_EQ(30u, regs->getRegisterList(regs, &rows));
    const char16_t* names[] = {u"PC", u"SP",  u"IX", u"IY",  u"AF", u"A",  u"F",   u"BC", u"B",  u"C",
                               u"DE", u"D",   u"E",  u"HL",  u"H",  u"L",  u"AF'", u"A'", u"F'", u"BC'",
                               u"B'", u"C'",  u"DE'", u"D'", u"E'", u"HL'", u"H'", u"L'", u"I",  u"R"};
    for (uint32_t k = 0; k < 30; ++k) {
        EXPECT_EQ(std::u16string(names[k]), rows[k].name) << k;
        if (rows[k].parent >= 0) {
            EXPECT_EQ(8, rows[k].width);
            EXPECT_EQ(rows[k].parent == static_cast<int16_t>(k - 1) ? 8 : 0, rows[k].bitOffset) << k;
        } else {
            EXPECT_EQ(k >= 28 ? 8 : 16, rows[k].width) << k;
        }
    }

    // Every word row, then its halves through the byte rows.
    for (uint32_t k = 0; k < 30; ++k) {
        if (rows[k].parent >= 0) continue;
        const uint32_t value = 0xA500 + k * 0x111;
        EXPECT_EQ(0, regs->setRegister(regs, k, value | 0xFF0000));
        uint32_t read = 0;
        EXPECT_EQ(0, regs->getRegister(regs, k, &read));
        EXPECT_EQ(rows[k].width == 16 ? (value & 0xFFFF) : (value & 0xFF), read) << k;
        if (k + 2 < 30 && rows[k + 1].parent == static_cast<int16_t>(k)) {
            uint32_t high = 0;
            uint32_t low = 0;
            regs->getRegister(regs, k + 1, &high);
            regs->getRegister(regs, k + 2, &low);
            EXPECT_EQ((value >> 8) & 0xFF, high) << k;
            EXPECT_EQ(value & 0xFF, low) << k;
            EXPECT_EQ(0, regs->setRegister(regs, k + 2, 0x5A));
            regs->getRegister(regs, k, &read);
            EXPECT_EQ((value & 0xFF00) | 0x5A, read) << k;
        }
    }
    EXPECT_EQ(((0xA500 + 13 * 0x111) & 0xFF00) | 0x5A, hl()); // rows 13 and 15 reach the real HL
    uint32_t ignored = 0;
    EXPECT_EQ(-2, regs->getRegister(regs, 30, &ignored));
    EXPECT_EQ(-2, regs->setRegister(regs, 30, 0));
}

TEST_F(Z80KindTest, MemorySpacesReachMemoryAndIo) {
    ASSERT_NE(nullptr, make(1));
    NKMOD_MEMORYCTRL* mem = memoryctrl();
    const NKMOD_MEMSPACE* spaces = nullptr;
    ASSERT_EQ(2u, mem->getMemorySpaces(mem, &spaces));
    EXPECT_EQ(std::u16string(u"memory"), spaces[0].name);
    EXPECT_EQ(0u, spaces[0].first);
    EXPECT_EQ(0xFFFFu, spaces[0].last);
    EXPECT_EQ(std::u16string(u"I/O"), spaces[1].name);
    EXPECT_EQ(0x10000u, spaces[1].first);
    EXPECT_EQ(0x1FFFFu, spaces[1].last);
    EXPECT_EQ(-2, mem->reserved1(mem));

    EXPECT_EQ(0, mem->writeMemory(mem, 0x1234, 0x5A));
    EXPECT_EQ(0x5A, ram_.bytes[0x1234]);
    EXPECT_EQ(0x5Au, mem->readMemory(mem, 0x1234));
    io_.answers[0x34] = 0x77;
    EXPECT_EQ(0x77u, mem->readMemory(mem, 0x10034));
    EXPECT_EQ(0, mem->writeMemory(mem, 0x1FF12, 0x99));
    ASSERT_EQ(2u, io_.accesses.size());
    EXPECT_FALSE(io_.accesses[0].write);
    EXPECT_EQ(0x10034u, io_.accesses[0].address);
    EXPECT_TRUE(io_.accesses[1].write);
    EXPECT_EQ(0x1FF12u, io_.accesses[1].address);
    EXPECT_EQ(0x99u, io_.accesses[1].value);
}

TEST_F(Z80KindTest, AnUndefinedIndexPrefixIsLoggedAndOnlyThePrefixIsConsumed) {
    ASSERT_NE(nullptr, make(2));
    control(NKCTRL_SETVALUE | 1, 1);
    control(NKCTRL_BUILDCOMPLETE);
    ram_.load(0x100, {0xDD, 0x00});
    z_->pc = 0x100;
    EXPECT_EQ(2 * 4u + 4, step());
    EXPECT_EQ(0x101, z_->pc);
    EXPECT_EQ(2 * 4u + 2, step()); // the NOP
    z_->pc = 0x100;
    step();
    EXPECT_EQ(std::vector<std::string>{"Z80 : undefined instruction = 0x0100"}, logTexts());
}

TEST_F(Z80KindTest, AnUndefinedEdOpcodeIsATwoByteNoOp) {
    ASSERT_NE(nullptr, make(1));
    uint16_t at = 0x200;
    for (uint8_t op : {uint8_t{0x77}, uint8_t{0x7F}, uint8_t{0x00},
                       uint8_t{0xC3}, uint8_t{0xCD}, uint8_t{0xFF}}) {
        nk::test::logClear();
        at = static_cast<uint16_t>(at + 0x10);
        ram_.load(at, {0xED, op, 0xC3, 0x00});
        z_->pc = at;
        z_->sp = 0x8000;
        z80SetPair(z_, Z80_H, 0x300);
        z80SetPair(z_, Z80_B, 0x1234);
        a() = 0x55;
        f() = 0xA5;
        ram_.bytes[0x300] = 0;
        io_.accesses.clear();
        ram_.reads.clear();
        ram_.recording = true;
        EXPECT_EQ(8u, step()) << int{op};
        ram_.recording = false;
        EXPECT_EQ(at + 2, z_->pc) << int{op};
        EXPECT_EQ((std::vector<uint32_t>{at, at + 1u}), ram_.reads) << int{op};
        EXPECT_EQ(0, ram_.bytes[0x300]);
        EXPECT_TRUE(io_.accesses.empty());
        EXPECT_EQ(0x8000, z_->sp);
        EXPECT_EQ(0x55, a());
        EXPECT_EQ(0xA5, f());
        char expected[64];
        std::snprintf(expected, sizeof expected, "Z80 : undefined instruction = 0x%04x", at);
        EXPECT_EQ(std::vector<std::string>{expected}, logTexts()) << int{op};
    }
}

TEST_F(Z80KindTest, UndefinedInstructionsAreLoggedOncePerAddressAndBounded) {
    ASSERT_NE(nullptr, make(1));
    // 40 prefixes in a row, run through twice.
    for (uint16_t k = 0; k < 40; ++k) ram_.bytes[0x100 + k] = 0xFD;
    ram_.bytes[0x100 + 40] = 0x76;
    for (int pass = 0; pass < 2; ++pass) {
        z_->pc = 0x100;
        for (int k = 0; k < 41; ++k) step();
    }
    std::vector<std::string> lines = logTexts();
    ASSERT_EQ(kZ80UndefinedReported + 1, lines.size());
    EXPECT_EQ("Z80 : undefined instruction = 0x0100", lines.front());
    EXPECT_EQ("Z80 : undefined instruction = 0x011f", lines[31]);
    EXPECT_EQ("Z80 : further undefined instructions are not logged until the next reset", lines.back());

    // A reset starts afresh.
    control(NKCTRL_RESET, 0);
    z_->pc = 0x100;
    step();
    EXPECT_EQ(kZ80UndefinedReported + 2, logTexts().size());
}

TEST_F(Z80KindTest, ReleaseFreesTheBlock) {
    // Under AddressSanitizer a wrong distance from the instance to its block
    // fails here.
    for (uint32_t multiplier : {0u, 1u, 2u, 200u}) {
        NKMOD_INSTANCE* instance = z80Create(nullptr, multiplier, 0);
        ASSERT_NE(nullptr, instance);
        instance->release(instance);
    }
}

}  // namespace
}  // namespace cpu::test
