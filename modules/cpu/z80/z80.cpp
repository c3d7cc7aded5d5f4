// The "z80" kind: module-info record, instance, control codes, pins, the step
// with interrupt acceptance and HALT, reset, and the debugger interfaces.
#include "z80.h"
#include "z80_bus.h"

namespace cpu {

namespace {

const NKMOD_PORT kPorts[] = {
    {u"SP", NKPORT_CONTROL, 0, NKCTRL_SETVALUE | 0, 0},
    {u"WAIT.M1", NKPORT_CONTROL, 0, NKCTRL_SETVALUE | 1, 0},
    {u"WAIT.IO", NKPORT_CONTROL, 0, NKCTRL_SETVALUE | 2, 0},
    {u"symbolinfo", NKPORT_CONTROL, 0, NKCTRL_SETDEBUGINFO | 0, 0},
    {u"/RESET", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, Z80_PIN_RESET, 0},
    {u"/WAIT", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, Z80_PIN_WAIT, 0},
    {u"/NMI", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, Z80_PIN_NMI, 0},
    {u"/INT", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, Z80_PIN_INT, 0},
    {u"/HALT", NKPORT_PIN, NKPORT_SET | NKPORT_DIGITAL, Z80_PIN_HALT, 0},
    {u"memory", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A16 | NKPORT_W8, 0, 0},
    {u"io", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A16 | NKPORT_W8, 1, 0},
    {u"cpuctrl", NKPORT_CPUCTRL, 0, 0, 0},
    {u"registerctrl", NKPORT_REGISTERCTRL, 0, 0, 0},
    {u"memoryctrl", NKPORT_MEMORYCTRL, 0, 0, 0},
};

// Debugger register rows; other modules (debug information) refer to them by
// number, so the order is fixed.
const NKMOD_REGINFO kRegisters[] = {
    {u"PC", -1, 0, 16},  {u"SP", -1, 0, 16},  {u"IX", -1, 0, 16},  {u"IY", -1, 0, 16},  {u"AF", -1, 0, 16},
    {u"A", 4, 8, 8},     {u"F", 4, 0, 8},     {u"BC", -1, 0, 16},  {u"B", 7, 8, 8},     {u"C", 7, 0, 8},
    {u"DE", -1, 0, 16},  {u"D", 10, 8, 8},    {u"E", 10, 0, 8},    {u"HL", -1, 0, 16},  {u"H", 13, 8, 8},
    {u"L", 13, 0, 8},    {u"AF'", -1, 0, 16}, {u"A'", 16, 8, 8},   {u"F'", 16, 0, 8},   {u"BC'", -1, 0, 16},
    {u"B'", 19, 8, 8},   {u"C'", 19, 0, 8},   {u"DE'", -1, 0, 16}, {u"D'", 22, 8, 8},   {u"E'", 22, 0, 8},
    {u"HL'", -1, 0, 16}, {u"H'", 25, 8, 8},   {u"L'", 25, 0, 8},   {u"I", -1, 0, 8},    {u"R", -1, 0, 8},
};
constexpr uint32_t kRegisterRows = sizeof kRegisters / sizeof kRegisters[0];

const NKMOD_MEMSPACE kSpaces[] = {
    {u"memory", 0, 0x0000, 0xFFFF, 0},
    {u"I/O", 0, 0x10000, 0x1FFFF, 0},
};

const CpuDebugBits kDebugBits = {Z80_BREAK_REQUEST, Z80_STEP_OVER, Z80_BREAKPOINTS};

Z80* fromCpuCtrl(NKMOD_CPUCTRL* p) { return blockOf<Z80>(p, offsetof(Z80, cpuctrl)); }
Z80* fromRegisterCtrl(NKMOD_REGISTERCTRL* p) { return blockOf<Z80>(p, offsetof(Z80, registerctrl)); }
Z80* fromMemoryCtrl(NKMOD_MEMORYCTRL* p) { return blockOf<Z80>(p, offsetof(Z80, memoryctrl)); }
Z80* fromPin(NKMOD_PIN* pin) { return reinterpret_cast<Z80*>(pin->user); }

bool inputsActive(const Z80* z) { return (z->pins[Z80_PIN_RESET].level & z->pins[Z80_PIN_WAIT].level) != 0; }

// Cancelling and scheduling from outside the step's own return.
void cancelStep(Z80* z) {
    z->runFlags |= Z80_RESCHEDULED;
    if (z->clock) z->clock->cancel(z->clock, &z->step);
}

void scheduleStep(Z80* z, uint32_t delay) {
    cancelStep(z); // scheduling a queued event would corrupt the clock's list
    if (z->clock) z->clock->schedule(z->clock, &z->step, delay);
}

// Leaving the halted state other than by an interrupt: the output follows.
void leaveHalt(Z80* z) {
    if (!(z->runFlags & Z80_HALTED)) return;
    z->runFlags &= ~Z80_HALTED;
    NKMOD_DRIVE(&z->pins[Z80_PIN_HALT], 1);
}

void z80Reset(Z80* z) {
    leaveHalt(z);
    z->runFlags &= Z80_BREAKPOINTS;
    z->pc = 0;
    z->r = 0;
    z->i = 0;
    z->im = 1;
    z->iff = 0;
    z->wz = 0;
    cpuClearUndefinedLog(&z->undefinedLog);
    cancelStep(z);
    if (inputsActive(z)) scheduleStep(z, z->cost[Z80_CYCLES_RESET]);
    // A breakpoint on the reset target holds as well; the flags were cut
    // down to Z80_BREAKPOINTS above, so only a breakpoint can stop here.
    if (z->runFlags & Z80_BREAKPOINTS) {
        cpuAfterInstruction(z->clock, &z->runFlags, kDebugBits, z->pc, z->stepOverTarget, &z->breakpoints, z->pc);
    }
}

// Pins.

void onReset(NKMOD_PIN* pin, int32_t level) {
    Z80* z = fromPin(pin);
    if (level == 0) {
        cancelStep(z);
    } else {
        z80Reset(z);
    }
}

void onWait(NKMOD_PIN* pin, int32_t level) {
    Z80* z = fromPin(pin);
    if (level == 0) {
        cancelStep(z);
    } else if (z->pins[Z80_PIN_RESET].level != 0) {
        scheduleStep(z, 8);
    }
}

void onNmi(NKMOD_PIN* pin, int32_t) { fromPin(pin)->runFlags |= Z80_NMI_LATCH; }

void onInt(NKMOD_PIN* pin, int32_t level) {
    Z80* z = fromPin(pin);
    z->runFlags &= ~Z80_INT_LATCH;
    if (level == 0 && z->iff == Z80_IFF_ENABLED) z->runFlags |= Z80_INT_LATCH;
}

// The step.

// An interrupt taken while halted returns past the HALT.
void resumeFromHalt(Z80* z) {
    if (!(z->runFlags & Z80_HALTED)) return;
    z->pc = static_cast<uint16_t>(z->pc + 1);
    leaveHalt(z);
}

// Interrupt acceptance is rare; kept out of line, it leaves the step's
// plain path small (inlined, it costs the step a few per cent).
[[gnu::noinline]] uint32_t acceptNmi(Z80* z) {
    resumeFromHalt(z);
    z->runFlags &= ~Z80_NMI_PENDING;
    push(z, z->pc);
    z->iff &= ~8;
    z->pc = 0x0066;
    return z->cost[Z80_CYCLES_NMI];
}

// No device supplies a vector, so the data bus reads 0xFF during the
// acknowledge: mode 0 executes RST 38h and mode 2 takes the vector at I:FF.
[[gnu::noinline]] uint32_t acceptInt(Z80* z) {
    resumeFromHalt(z);
    z->runFlags &= ~Z80_INT_PENDING;
    z->iff = 0;
    push(z, z->pc);
    if (z->im == 2) {
        z->pc = read16(z, static_cast<uint16_t>(z->i << 8 | 0xFF));
    } else {
        z->pc = 0x0038;
    }
    return z->cost[Z80_CYCLES_INT_MODE0 + (z->im <= 2 ? z->im : 1)];
}

}  // namespace

uint32_t z80SlowEntry(Z80* z, uint32_t f) {
    z->runFlags = (f & ~(Z80_NMI_LATCH | Z80_INT_LATCH)) | (f >> 16);
    if (f & Z80_NMI_PENDING) return acceptNmi(z);
    if ((f & Z80_INT_PENDING) && z->iff == Z80_IFF_ENABLED) return acceptInt(z);
    if (f & Z80_HALTED) return z->cost[0] + z->m1Wait;
    return z80Execute(z);
}

uint32_t z80SlowExit(Z80* z, uint32_t cost) {
    if (z->runFlags & (Z80_BREAK_REQUEST | Z80_STEP_OVER | Z80_BREAKPOINTS)) {
        const uint32_t key = (z->runFlags & Z80_HALTED) ? kIdleBreakpointKey : z->pc;
        cpuAfterInstruction(z->clock, &z->runFlags, kDebugBits, z->pc, z->stepOverTarget, &z->breakpoints, key);
    }
    if (z->runFlags & Z80_RESCHEDULED) {
        z->runFlags &= ~Z80_RESCHEDULED;
        // A pin or a reset during this step has already decided: the event
        // is queued again, or the core is held.
        if (z->step.clock != nullptr || !inputsActive(z)) return 0;
    }
    return cost;
}

namespace {

// The longest step's cycles without waits: an indexed bit instruction.
constexpr uint64_t kLongestCycles = 23;

// A step's cost, waits included, must stay within the clock's 32-bit delays.
bool costsFit(uint64_t multiplier, uint64_t m1Wait, uint64_t ioWait) {
    return multiplier * kLongestCycles + 2 * m1Wait + ioWait <= UINT32_MAX;
}

// A wait written through "WAIT.M1" or "WAIT.IO", in ticks; false (logged)
// when it would not fit.
bool waitTicks(const Z80* z, uint64_t cycles, bool m1, uint32_t* ticks) {
    const uint64_t value = cycles <= UINT32_MAX ? cycles * z->multiplier : UINT64_MAX;
    if (value == UINT64_MAX || !costsFit(z->multiplier, m1 ? value : z->m1Wait, m1 ? z->ioWait : value)) {
        host->logPrintf(u"\x03Z80 : a wait of %llu cycles is too long", static_cast<unsigned long long>(cycles));
        return false;
    }
    *ticks = static_cast<uint32_t>(value);
    return true;
}

// Control.

int32_t z80Control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    Z80* z = z80FromInstance(instance);
    switch (code) {
    case NKCTRL_BUILDCOMPLETE:
        z->m1Wait2 = 2 * z->m1Wait;
        return NKRESULT_OK;
    case NKCTRL_RESET:
        z80Reset(z);
        return NKRESULT_OK;
    case NKCTRL_SETVALUE | 0:
        z->sp = static_cast<uint16_t>(arg);
        return NKRESULT_OK;
    case NKCTRL_SETVALUE | 1:
        return waitTicks(z, arg, true, &z->m1Wait) ? NKRESULT_OK : NKRESULT_BADARG;
    case NKCTRL_SETVALUE | 2:
        return waitTicks(z, arg, false, &z->ioWait) ? NKRESULT_OK : NKRESULT_BADARG;
    case NKCTRL_SETDEBUGINFO | 0:
        z->symbols = inout ? static_cast<NKMOD_DEBUGINFO*>(inout) : host->nullDebugInfo();
        return NKRESULT_OK;
    case NKCTRL_SETCLOCKGEN:
        z->clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        return NKRESULT_OK;
    case NKCTRL_GETPIN | Z80_PIN_RESET:
    case NKCTRL_GETPIN | Z80_PIN_WAIT:
    case NKCTRL_GETPIN | Z80_PIN_NMI:
    case NKCTRL_GETPIN | Z80_PIN_INT:
        if (!inout) return NKRESULT_BADARG;
        *static_cast<NKMOD_PININPUT**>(inout) = &z->pins[NKCTRL_SUB(code)].input;
        return NKRESULT_OK;
    case NKCTRL_SETPIN | Z80_PIN_HALT:
        if (!inout) return NKRESULT_BADARG;
        z->pins[Z80_PIN_HALT].output = static_cast<NKMOD_PININPUT*>(inout);
        return NKRESULT_OK;
    case NKCTRL_SETADDRESSBUS | 0:
        if (!inout) return NKRESULT_BADARG;
        z->memory = static_cast<NKMOD_ADDRESSBUS*>(inout);
        cpuPagesAttach(&z->pages, arg);
        return NKRESULT_OK;
    case NKCTRL_SETADDRESSBUS | 1:
        if (!inout) return NKRESULT_BADARG;
        z->io = static_cast<NKMOD_ADDRESSBUS*>(inout);
        return NKRESULT_OK;
    default:
        return cpuDebugInterfaceControl(code, inout, &z->cpuctrl, &z->registerctrl, &z->memoryctrl);
    }
}

void z80Release(NKMOD_INSTANCE* instance) { host->memFree(z80FromInstance(instance)); }

// NKMOD_CPUCTRL.

uint32_t z80GetPc(NKMOD_CPUCTRL* cpu) { return fromCpuCtrl(cpu)->pc; }

// As the register write: a halted core leaves the halt for the new address.
int32_t z80SetPc(NKMOD_CPUCTRL* cpu, uint32_t address) {
    if (address > 0xFFFF) return NKRESULT_BADARG;
    Z80* z = fromCpuCtrl(cpu);
    z->pc = static_cast<uint16_t>(address);
    leaveHalt(z);
    return NKRESULT_OK;
}

int32_t z80SetBreakpoint(NKMOD_CPUCTRL* cpu, uint32_t address) {
    Z80* z = fromCpuCtrl(cpu);
    return cpuSetBreakpoint(&z->breakpoints, &z->runFlags, kDebugBits, address & 0xFFFF);
}

int32_t z80ClearBreakpoint(NKMOD_CPUCTRL* cpu, uint32_t address) {
    Z80* z = fromCpuCtrl(cpu);
    return cpuClearBreakpoint(&z->breakpoints, &z->runFlags, kDebugBits, address & 0xFFFF);
}

int32_t z80RequestBreak(NKMOD_CPUCTRL* cpu) {
    fromCpuCtrl(cpu)->runFlags |= Z80_BREAK_REQUEST;
    return NKRESULT_OK;
}

int32_t z80StepOver(NKMOD_CPUCTRL* cpu) {
    Z80* z = fromCpuCtrl(cpu);
    const uint32_t op = z->memory->read(z->memory, z->pc) & 0xFF;
    uint32_t length = 0;
    if (op == 0x10) {
        length = 2; // DJNZ
    } else if (op == 0x76 || (op & 0xC7) == 0xC7) {
        length = 1; // HALT, RST
    } else if (op == 0xCD || (op & 0xC7) == 0xC4) {
        length = 3; // CALL, CALL cc
    } else if (op == 0xED) {
        const uint32_t next = z->memory->read(z->memory, static_cast<uint16_t>(z->pc + 1)) & 0xFF;
        if ((next & 0xF4) == 0xB0) length = 2; // LDIR CPIR INIR OTIR LDDR CPDR INDR OTDR
    }
    if (length == 0) {
        z->runFlags |= Z80_BREAK_REQUEST;
    } else {
        z->stepOverTarget = static_cast<uint16_t>(z->pc + length);
        z->runFlags |= Z80_STEP_OVER;
    }
    return NKRESULT_OK;
}

uint32_t z80Disassemble(NKMOD_CPUCTRL* cpu, uint32_t address, char16_t* line, NKMOD_DEBUGINFO* debugInfo) {
    return z80DisassembleLine(fromCpuCtrl(cpu), address, line, debugInfo);
}

// NKMOD_REGISTERCTRL.

uint32_t z80GetRegisterList(NKMOD_REGISTERCTRL*, const NKMOD_REGINFO** out) {
    *out = kRegisters;
    return kRegisterRows;
}

// The 16-bit register of a row, or of the parent of an 8-bit row.
uint16_t* shadowOf(Z80* z, uint32_t row) {
    switch (row) {
    case 16: return &z->af2;
    case 19: return &z->bc2;
    case 22: return &z->de2;
    case 25: return &z->hl2;
    default: return nullptr;
    }
}

int32_t z80GetRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t* value) {
    Z80* z = fromRegisterCtrl(regs);
    if (row >= kRegisterRows) return NKRESULT_BADARG;
    switch (row) {
    case 0: *value = z->pc; break;
    case 1: *value = z->sp; break;
    case 2: *value = z->ix; break;
    case 3: *value = z->iy; break;
    case 4: *value = z80AF(z); break;
    case 5: *value = z->r8[Z80_A]; break;
    case 6: *value = z->r8[Z80_F]; break;
    case 7: *value = z80Pair(z, Z80_B); break;
    case 8: *value = z->r8[Z80_B]; break;
    case 9: *value = z->r8[Z80_C]; break;
    case 10: *value = z80Pair(z, Z80_D); break;
    case 11: *value = z->r8[Z80_D]; break;
    case 12: *value = z->r8[Z80_E]; break;
    case 13: *value = z80Pair(z, Z80_H); break;
    case 14: *value = z->r8[Z80_H]; break;
    case 15: *value = z->r8[Z80_L]; break;
    case 28: *value = z->i; break;
    case 29: *value = z->r; break;
    default: {
        // AF' BC' DE' HL' and their halves.
        const uint32_t parent = kRegisters[row].parent < 0 ? row : static_cast<uint32_t>(kRegisters[row].parent);
        const uint16_t word = *shadowOf(z, parent);
        *value = parent == row ? word : (word >> kRegisters[row].bitOffset) & 0xFF;
        break;
    }
    }
    return NKRESULT_OK;
}

int32_t z80SetRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t value) {
    Z80* z = fromRegisterCtrl(regs);
    if (row >= kRegisterRows) return NKRESULT_BADARG;
    const uint16_t word = static_cast<uint16_t>(value);
    const uint8_t byte = static_cast<uint8_t>(value);
    switch (row) {
    case 0:
        z->pc = word;
        leaveHalt(z);
        break;
    case 1: z->sp = word; break;
    case 2: z->ix = word; break;
    case 3: z->iy = word; break;
    case 4: z80SetAF(z, word); break;
    case 5: z->r8[Z80_A] = byte; break;
    case 6: z->r8[Z80_F] = byte; break;
    case 7: z80SetPair(z, Z80_B, word); break;
    case 8: z->r8[Z80_B] = byte; break;
    case 9: z->r8[Z80_C] = byte; break;
    case 10: z80SetPair(z, Z80_D, word); break;
    case 11: z->r8[Z80_D] = byte; break;
    case 12: z->r8[Z80_E] = byte; break;
    case 13: z80SetPair(z, Z80_H, word); break;
    case 14: z->r8[Z80_H] = byte; break;
    case 15: z->r8[Z80_L] = byte; break;
    case 28: z->i = byte; break;
    case 29: z->r = byte; break;
    default: {
        const uint32_t parent = kRegisters[row].parent < 0 ? row : static_cast<uint32_t>(kRegisters[row].parent);
        uint16_t* shadow = shadowOf(z, parent);
        if (parent == row) {
            *shadow = word;
        } else {
            const uint32_t shift = kRegisters[row].bitOffset;
            *shadow = static_cast<uint16_t>((*shadow & ~(0xFFu << shift)) | (uint32_t{byte} << shift));
        }
        break;
    }
    }
    return NKRESULT_OK;
}

// NKMOD_MEMORYCTRL.

uint32_t z80GetMemorySpaces(NKMOD_MEMORYCTRL*, const NKMOD_MEMSPACE** out) {
    *out = kSpaces;
    return sizeof kSpaces / sizeof kSpaces[0];
}

uint32_t z80ReadMemory(NKMOD_MEMORYCTRL* mem, uint32_t address) {
    Z80* z = fromMemoryCtrl(mem);
    NKMOD_ADDRESSBUS* bus = address < 0x10000 ? z->memory : z->io;
    return bus->read(bus, address);
}

int32_t z80WriteMemory(NKMOD_MEMORYCTRL* mem, uint32_t address, uint32_t value) {
    Z80* z = fromMemoryCtrl(mem);
    NKMOD_ADDRESSBUS* bus = address < 0x10000 ? z->memory : z->io;
    bus->write8(bus, address, value);
    cpuPagesFollow(&z->pages);
    return NKRESULT_OK;
}

void z80Construct(NKMOD_MACHINE* owner, Z80* z, uint32_t multiplier) {
    static const NKMOD_PINCALLBACK callbacks[Z80_PIN_COUNT] = {onReset, onWait, onNmi, onInt, nullptr};
    static const int32_t modes[Z80_PIN_COUNT] = {NKPIN_CHANGE, NKPIN_CHANGE, NKPIN_FALL, NKPIN_CHANGE,
                                                 NKPIN_ALWAYS};
    static const int32_t levels[Z80_PIN_COUNT] = {1, 1, 1, 1, 0};
    cpuInitPins(z->pins, Z80_PIN_COUNT, modes, callbacks, levels, z);
    host->smallTreeInit(&z->breakpoints);

    z->owner = owner;
    z->step.callback = z80Step;
    z->memory = host->nullAddressBus();
    z->io = host->nullAddressBus();
    cpuPagesAttach(&z->pages, 0);
    z->symbols = host->nullDebugInfo();

    z->cpuctrl = {cpuAddressRange16, z80GetPc,          z80SetPc,       cpuMaskAddress16, z80SetBreakpoint,
                  z80ClearBreakpoint, z80RequestBreak, z80StepOver, z80Disassemble};
    z->registerctrl = {z80GetRegisterList, z80GetRegister, z80SetRegister};
    z->memoryctrl = {z80GetMemorySpaces, memoryCtrlReserved1, z80ReadMemory, z80WriteMemory};
    z->multiplier = multiplier != 0 ? multiplier : 2;
    z->undefinedHook = z80UndefinedInstruction;

    z80BuildFlagTable(z->flagTable);
    for (uint32_t k = 0; k < Z80_CYCLES_COUNT; ++k) z->cost[k] = z->multiplier * z80CycleTable[k];
}

}  // namespace

void z80Init(NKMOD_INFO* record) {
    cpuInitRecord(record, u"z80", kPorts, sizeof kPorts / sizeof kPorts[0], z80Create);
}

NKMOD_INSTANCE* z80Create(NKMOD_MACHINE* owner, uint32_t multiplier, uint32_t) {
    if (!costsFit(multiplier, 0, 0)) {
        host->logPrintf(u"\x03Z80 : %u ticks per cycle do not fit the clock's delays", multiplier);
        return nullptr;
    }
    auto* z = static_cast<Z80*>(host->memAllocZero(sizeof(Z80)));
    if (!z) return nullptr;
    z80Construct(owner, z, multiplier);
    z->instance.release = z80Release;
    z->instance.control = z80Control;
    return &z->instance;
}

void z80UndefinedInstruction(Z80* z) {
    cpuLogUndefined(&z->undefinedLog, static_cast<uint16_t>(z->pc - 2), u"Z80 : undefined instruction = 0x%04x",
                    u"Z80 : further undefined instructions are not logged until the next reset");
    z->pc = static_cast<uint16_t>(z->pc - 1);
}

}  // namespace cpu
