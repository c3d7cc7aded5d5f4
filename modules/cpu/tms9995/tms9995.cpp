// The "tms9995" kind: module-info record, instance, control codes, the step
// with interrupt acceptance and IDLE, the decrementer, reset, and the
// debugger interfaces.
#include "tms9995.h"

namespace cpu {

namespace {

const NKMOD_PORT kPorts[] = {
    {u"/INT1", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, 0, 0},
    {u"/INT4/EC", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, 1, 0},
    {u"addressbus", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A16 | NKPORT_W8, 0, 0},
    {u"cru", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A16 | NKPORT_W8, 1, 0},
    {u"cpuctrl", NKPORT_CPUCTRL, 0, 0, 0},
    {u"registerctrl", NKPORT_REGISTERCTRL, 0, 0, 0},
    {u"memoryctrl", NKPORT_MEMORYCTRL, 0, 0, 0},
};

const NKMOD_REGINFO kRegisters[] = {
    {u"PC", -1, 0, 16},  {u"ST", -1, 0, 16},  {u"L>", 1, 15, 1},   {u"A>", 1, 14, 1},   {u"EQ", 1, 13, 1},
    {u"C", 1, 12, 1},    {u"OV", 1, 11, 1},   {u"OP", 1, 10, 1},   {u"X", 1, 9, 1},     {u"ST7", 1, 8, 1},
    {u"ST8", 1, 7, 1},   {u"ST9", 1, 6, 1},   {u"OVEN", 1, 5, 1},  {u"ST11", 1, 4, 1},  {u"IM", 1, 0, 4},
    {u"WP", -1, 0, 16},  {u"R0", -1, 0, 16},  {u"R1", -1, 0, 16},  {u"R2", -1, 0, 16},  {u"R3", -1, 0, 16},
    {u"R4", -1, 0, 16},  {u"R5", -1, 0, 16},  {u"R6", -1, 0, 16},  {u"R7", -1, 0, 16},  {u"R8", -1, 0, 16},
    {u"R9", -1, 0, 16},  {u"R10", -1, 0, 16}, {u"R11", -1, 0, 16}, {u"R12", -1, 0, 16}, {u"R13", -1, 0, 16},
    {u"R14", -1, 0, 16}, {u"R15", -1, 0, 16},
};
constexpr uint32_t kRegisterRows = sizeof kRegisters / sizeof kRegisters[0];

const NKMOD_MEMSPACE kSpaces[] = {{u"memory", 0, 0x0000, 0xFFFF, 0}};

const CpuDebugBits kDebugBits = {TMS_BREAK_REQUEST, TMS_STEP_OVER, TMS_BREAKPOINTS};

// The longest decrementer period, 65535 x 4 cycles, must fit the clock's delays.
constexpr uint64_t kLongestPeriodCycles = 0xFFFFull * 4;

Tms9995* fromInstance(NKMOD_INSTANCE* p) { return blockOf<Tms9995>(p, offsetof(Tms9995, instance)); }
Tms9995* fromStep(NKMOD_EVENT* p) { return blockOf<Tms9995>(p, offsetof(Tms9995, step)); }
Tms9995* fromDecrementer(NKMOD_EVENT* p) { return blockOf<Tms9995>(p, offsetof(Tms9995, decrementer)); }
Tms9995* fromInt4(NKMOD_PININPUT* p) { return blockOf<Tms9995>(p, offsetof(Tms9995, int4)); }
Tms9995* fromCpuCtrl(NKMOD_CPUCTRL* p) { return blockOf<Tms9995>(p, offsetof(Tms9995, cpuctrl)); }
Tms9995* fromRegisterCtrl(NKMOD_REGISTERCTRL* p) { return blockOf<Tms9995>(p, offsetof(Tms9995, registerctrl)); }
Tms9995* fromMemoryCtrl(NKMOD_MEMORYCTRL* p) { return blockOf<Tms9995>(p, offsetof(Tms9995, memoryctrl)); }

Tms9995* fromInternal(NKMOD_ADDRESSBUS* p) { return blockOf<Tms9995>(p, offsetof(Tms9995, internal)); }
uint32_t internalRead(NKMOD_ADDRESSBUS* bus, uint32_t address) { return tms9995PeekByte(fromInternal(bus), address); }
void internalWrite(NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {}

// Interrupts.

// The request of a level is taken when the mask allows it; the mask then
// drops to one below that level, so that only a more urgent level can
// interrupt its handler.
uint32_t accept(Tms9995* t, uint32_t level) {
    t->runFlags &= ~TMS_IDLE;
    if (level == 2) {
        t->level2 = 0;
    } else {
        t->flags &= static_cast<uint16_t>(~(level == 3 ? TMS_FLAG_LEVEL3 : TMS_FLAG_LEVEL4));
    }
    tms9995ContextSwitch(t, 4 * level);
    t->st = static_cast<uint16_t>((t->st & ~ST_IM) | (level - 1));
    t->cycles += 9;
    return t->cycles;
}

// "/INT4/EC": a low level is a request, kept until it is taken even while
// the mask holds it off; a line held low asks again after its handler.
void int4Handler(NKMOD_PININPUT* cell, int32_t level) {
    Tms9995* t = fromInt4(cell);
    t->int4Level = level;
    if (level == 0) t->flags |= TMS_FLAG_LEVEL4;
}

uint32_t decrementerPeriod(const Tms9995* t) { return t->decrementerValue * t->multiplier * 4; }

uint32_t decrementerEvent(NKMOD_EVENT* event) {
    Tms9995* t = fromDecrementer(event);
    t->flags |= TMS_FLAG_LEVEL3;
    return decrementerPeriod(t);
}

// One step: an interrupt, an idle cycle pair or an instruction; its cycles.
// The MID trap follows its opcode whatever the mask; an overflow's request
// waits for a mask of 2 or more.
[[gnu::always_inline]] inline uint32_t stepCycles(Tms9995* t) {
    t->cycles = 0;
    const uint32_t mask = t->st & ST_IM;
    if (t->level2 && ((t->level2 & TMS_LEVEL2_MID) || mask >= 2)) return accept(t, 2);
    if ((t->flags & TMS_FLAG_LEVEL3) && mask >= 3) return accept(t, 3);
    if (mask >= 4 && ((t->flags & TMS_FLAG_LEVEL4) || t->int4Level == 0)) return accept(t, 4);
    if (t->runFlags & TMS_IDLE) return 2;
    tms9995Execute(t);
    return t->cycles;
}

uint32_t tms9995Step(NKMOD_EVENT* event) {
    Tms9995* t = fromStep(event);
    const bool slice = cpuSliceAllowed(t->clock, &t->step);
    cpuPagesFollow(&t->pages);
    for (;;) {
        const uint32_t ticks = t->multiplier * stepCycles(t);
        // An idle step stays on its address: a breakpoint there stopped the
        // core once already, and must not stop every run again at once.
        if ((t->runFlags & (TMS_BREAK_REQUEST | TMS_STEP_OVER | TMS_BREAKPOINTS)) &&
            cpuAfterInstruction(t->clock, &t->runFlags, kDebugBits, t->pc, t->stepOverTarget, &t->breakpoints,
                                (t->runFlags & TMS_IDLE) ? kIdleBreakpointKey : t->pc) != NKSTOP_NONE) {
            return ticks;
        }
        if (!slice || !cpuSliceGoesOn(t->clock, &t->step, ticks)) return ticks;
    }
}

void reset(Tms9995* t) {
    t->cycles = 0;
    t->st = 0;
    t->flags = 0;
    t->decrementerValue = 0;
    t->mid = 0;
    t->level2 = 0;
    t->runFlags &= ~TMS_IDLE;
    cpuPagesFollow(&t->pages); // the vectors' pages may have moved since the last step
    t->wp = tms9995ReadWord(t, 0x0000) & 0xFFFE;
    t->pc = tms9995ReadWord(t, 0x0002) & 0xFFFE;
    cpuClearUndefinedLog(&t->undefinedLog);
    if (t->clock) {
        t->clock->cancel(t->clock, &t->step);
        t->clock->schedule(t->clock, &t->step, 4);
        t->clock->cancel(t->clock, &t->decrementer);
    }
}

int32_t tmsControl(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    Tms9995* t = fromInstance(instance);
    switch (code) {
    case NKCTRL_BUILDCOMPLETE:
        return NKRESULT_OK;
    case NKCTRL_RESET:
        reset(t);
        return NKRESULT_OK;
    case NKCTRL_SETCLOCKGEN:
        t->clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        return NKRESULT_OK;
    case NKCTRL_GETPIN | 1:
        if (!inout) return NKRESULT_BADARG;
        *static_cast<NKMOD_PININPUT**>(inout) = &t->int4;
        return NKRESULT_OK;
    case NKCTRL_SETADDRESSBUS | 0:
        if (!inout) return NKRESULT_BADARG;
        t->memory = static_cast<NKMOD_ADDRESSBUS*>(inout);
        cpuPagesAttach(&t->pages, arg);
        return NKRESULT_OK;
    case NKCTRL_SETADDRESSBUS | 1:
        if (!inout) return NKRESULT_BADARG;
        t->cru = static_cast<NKMOD_ADDRESSBUS*>(inout);
        return NKRESULT_OK;
    default:
        return cpuDebugInterfaceControl(code, inout, &t->cpuctrl, &t->registerctrl, &t->memoryctrl);
    }
}

// The machine releases its instances together, the clock among them: the
// events are not taken off a clock that may be gone.
void tmsRelease(NKMOD_INSTANCE* instance) { releaseInstanceBlock(instance); }

// NKMOD_CPUCTRL.

uint32_t getPc(NKMOD_CPUCTRL* cpu) { return fromCpuCtrl(cpu)->pc; }

int32_t setPc(NKMOD_CPUCTRL* cpu, uint32_t address) {
    if (address > 0xFFFF) return NKRESULT_BADARG;
    fromCpuCtrl(cpu)->pc = static_cast<uint16_t>(address);
    return NKRESULT_OK;
}

int32_t setBreakpoint(NKMOD_CPUCTRL* cpu, uint32_t address) {
    Tms9995* t = fromCpuCtrl(cpu);
    return cpuSetBreakpoint(&t->breakpoints, &t->runFlags, kDebugBits, address & 0xFFFF);
}

int32_t clearBreakpoint(NKMOD_CPUCTRL* cpu, uint32_t address) {
    Tms9995* t = fromCpuCtrl(cpu);
    return cpuClearBreakpoint(&t->breakpoints, &t->runFlags, kDebugBits, address & 0xFFFF);
}

int32_t requestBreak(NKMOD_CPUCTRL* cpu) {
    fromCpuCtrl(cpu)->runFlags |= TMS_BREAK_REQUEST;
    return NKRESULT_OK;
}

uint16_t peekWord(Tms9995* t, uint32_t address) {
    const uint32_t a = address & 0xFFFE;
    return static_cast<uint16_t>(tms9995PeekByte(t, a) << 8 | tms9995PeekByte(t, a + 1));
}

int32_t stepOver(NKMOD_CPUCTRL* cpu) {
    Tms9995* t = fromCpuCtrl(cpu);
    const uint16_t op = peekWord(t, t->pc);
    const uint32_t group = op >> 6;
    if (group == 0x010 || group == 0x01A) { // BLWP, BL
        t->stepOverTarget = static_cast<uint16_t>(t->pc + (((op >> 4) & 3) == 2 ? 4 : 2));
        t->runFlags |= TMS_STEP_OVER;
    } else {
        t->runFlags |= TMS_BREAK_REQUEST;
    }
    return NKRESULT_OK;
}

uint32_t disassemble(NKMOD_CPUCTRL* cpu, uint32_t address, char16_t* line, NKMOD_DEBUGINFO*) {
    if (address > 0xFFFF) return 0;
    return tms9995DisassembleLine(fromCpuCtrl(cpu), address, line);
}

// NKMOD_REGISTERCTRL.

uint32_t getRegisterList(NKMOD_REGISTERCTRL*, const NKMOD_REGINFO** out) {
    *out = kRegisters;
    return kRegisterRows;
}

int32_t getRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t* value) {
    Tms9995* t = fromRegisterCtrl(regs);
    if (row >= kRegisterRows) return NKRESULT_BADARG;
    if (row == 0) {
        *value = t->pc;
    } else if (row == 1) {
        *value = t->st;
    } else if (row <= 13) {
        *value = (t->st >> kRegisters[row].bitOffset) & 1;
    } else if (row == 14) {
        *value = t->st & ST_IM;
    } else if (row == 15) {
        *value = t->wp;
    } else {
        *value = peekWord(t, t->wp + 2 * (row - 16));
    }
    return NKRESULT_OK;
}

int32_t setRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t value) {
    Tms9995* t = fromRegisterCtrl(regs);
    if (row >= kRegisterRows) return NKRESULT_BADARG;
    if (row == 0) {
        t->pc = static_cast<uint16_t>(value);
    } else if (row == 1) {
        t->st = static_cast<uint16_t>(value);
    } else if (row <= 13) {
        const uint16_t bit = static_cast<uint16_t>(1u << kRegisters[row].bitOffset);
        t->st = static_cast<uint16_t>(value ? t->st | bit : t->st & ~bit);
    } else if (row == 14) {
        t->st = static_cast<uint16_t>((t->st & ~ST_IM) | (value & ST_IM));
    } else if (row == 15) {
        t->wp = static_cast<uint16_t>(value);
    } else {
        const uint32_t a = (t->wp + 2 * (row - 16)) & 0xFFFE;
        tms9995PokeByte(t, a, (value >> 8) & 0xFF);
        tms9995PokeByte(t, a + 1, value & 0xFF);
        return 2;
    }
    return NKRESULT_OK;
}

// NKMOD_MEMORYCTRL.

uint32_t getMemorySpaces(NKMOD_MEMORYCTRL*, const NKMOD_MEMSPACE** out) {
    *out = kSpaces;
    return 1;
}

uint32_t readMemory(NKMOD_MEMORYCTRL* mem, uint32_t address) { return tms9995PeekByte(fromMemoryCtrl(mem), address); }

// Workspace registers live in memory, so a write may change them too.
int32_t writeMemory(NKMOD_MEMORYCTRL* mem, uint32_t address, uint32_t value) {
    tms9995PokeByte(fromMemoryCtrl(mem), address, value);
    return 2;
}

}  // namespace

namespace {

// The count runs from the register's value while the decrementer is enabled
// as a timer (a value of 0 counts nothing).
void restartDecrementer(Tms9995* t) {
    if (!t->clock) return;
    t->clock->cancel(t->clock, &t->decrementer);
    if ((t->flags & (TMS_FLAG_DECREMENTER | TMS_FLAG_COUNTER)) == TMS_FLAG_DECREMENTER && t->decrementerValue != 0) {
        t->clock->schedule(t->clock, &t->decrementer, decrementerPeriod(t));
    }
}

}  // namespace

void tms9995DecrementerChanged(Tms9995* t) {
    t->flags &= static_cast<uint16_t>(~TMS_FLAG_LEVEL3);
    restartDecrementer(t);
}

void tms9995DecrementerLoaded(Tms9995* t) { restartDecrementer(t); }

void tms9995Init(NKMOD_INFO* record) {
    cpuInitRecord(record, u"tms9995", kPorts, sizeof kPorts / sizeof kPorts[0], tms9995Create);
}

NKMOD_INSTANCE* tms9995Create(NKMOD_MACHINE* owner, uint32_t multiplier, uint32_t) {
    if (multiplier == 0) return nullptr;
    if (multiplier * kLongestPeriodCycles > UINT32_MAX) {
        host->logPrintf(u"\x03TMS9995 : %u ticks per cycle do not fit the clock's delays", multiplier);
        return nullptr;
    }
    auto* t = static_cast<Tms9995*>(host->memAllocZero(sizeof(Tms9995)));
    if (!t) return nullptr;
    t->owner = owner;
    t->instance = {tmsRelease, tmsControl};
    t->step.callback = tms9995Step;
    t->decrementer.callback = decrementerEvent;
    t->int4 = {int4Handler, 0};
    t->int4Level = 1;
    host->pinInit(&t->int1, NKPIN_CHANGE, nullptr, 1);
    t->internal = {internalRead, internalWrite, internalWrite, internalWrite};
    t->memory = host->nullAddressBus();
    t->cru = host->nullAddressBus();
    cpuPagesAttach(&t->pages, 0);
    host->smallTreeInit(&t->breakpoints);
    t->multiplier = multiplier;
    t->cpuctrl = {cpuAddressRange16, getPc,        setPc,    cpuMaskAddress16, setBreakpoint,
                  clearBreakpoint,   requestBreak, stepOver, disassemble};
    t->registerctrl = {getRegisterList, getRegister, setRegister};
    t->memoryctrl = {getMemorySpaces, memoryCtrlReserved1, readMemory, writeMemory};
    return &t->instance;
}

}  // namespace cpu
