// The "8051" and "8052" kinds: module-info records, instance, control codes,
// the RST and /EA pins, reset, the step with interrupt acceptance, and the
// debugger interfaces.
#include "mcs51.h"

#include <string.h>

namespace cpu {

namespace {

#define MCS51_PORT_PINS                                                                                         \
    {u"RST", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, MCS51_PIN_RST, 0},                                         \
        {u"/EA", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, MCS51_PIN_EA, 0},                                      \
        {u"P0.0", NKPORT_PIN, 0x700, 0, 0}, {u"P0.1", NKPORT_PIN, 0x700, 1, 0},                                  \
        {u"P0.2", NKPORT_PIN, 0x700, 2, 0}, {u"P0.3", NKPORT_PIN, 0x700, 3, 0},                                  \
        {u"P0.4", NKPORT_PIN, 0x700, 4, 0}, {u"P0.5", NKPORT_PIN, 0x700, 5, 0},                                  \
        {u"P0.6", NKPORT_PIN, 0x700, 6, 0}, {u"P0.7", NKPORT_PIN, 0x700, 7, 0},                                  \
        {u"P1.0", NKPORT_PIN, 0x700, 8, 0}, {u"P1.1", NKPORT_PIN, 0x700, 9, 0},                                  \
        {u"P1.2", NKPORT_PIN, 0x700, 10, 0}, {u"P1.3", NKPORT_PIN, 0x700, 11, 0},                                \
        {u"P1.4", NKPORT_PIN, 0x700, 12, 0}, {u"P1.5", NKPORT_PIN, 0x700, 13, 0},                                \
        {u"P1.6", NKPORT_PIN, 0x700, 14, 0}, {u"P1.7", NKPORT_PIN, 0x700, 15, 0},                                \
        {u"P2.0", NKPORT_PIN, 0x700, 16, 0}, {u"P2.1", NKPORT_PIN, 0x700, 17, 0},                                \
        {u"P2.2", NKPORT_PIN, 0x700, 18, 0}, {u"P2.3", NKPORT_PIN, 0x700, 19, 0},                                \
        {u"P2.4", NKPORT_PIN, 0x700, 20, 0}, {u"P2.5", NKPORT_PIN, 0x700, 21, 0},                                \
        {u"P2.6", NKPORT_PIN, 0x700, 22, 0}, {u"P2.7", NKPORT_PIN, 0x700, 23, 0},                                \
        {u"P3.0", NKPORT_PIN, 0x700, 24, 0}, {u"P3.1", NKPORT_PIN, 0x700, 25, 0},                                \
        {u"P3.2", NKPORT_PIN, 0x700, 26, 0}, {u"P3.3", NKPORT_PIN, 0x700, 27, 0},                                \
        {u"P3.4", NKPORT_PIN, 0x700, 28, 0}, {u"P3.5", NKPORT_PIN, 0x700, 29, 0},                                \
        {u"P3.6", NKPORT_PIN, 0x700, 30, 0}, {u"P3.7", NKPORT_PIN, 0x700, 31, 0},                                \
        {u"code", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A16 | NKPORT_W8, 0, 0},                                 \
        {u"data", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A16 | NKPORT_W8, 1, 0},                                 \
        {u"cpuctrl", NKPORT_CPUCTRL, 0, 0, 0}, {u"registerctrl", NKPORT_REGISTERCTRL, 0, 0, 0},                  \
        {u"memoryctrl", NKPORT_MEMORYCTRL, 0, 0, 0}

const NKMOD_PORT kPorts8051[] = {
    {u"download", NKPORT_CONTROL, 0, NKCTRL_DOWNLOAD | 0, 0},
    {u"P2", NKPORT_CONTROL, 0, NKCTRL_SETVALUE | 0, 0},
    {u"symbolinfo", NKPORT_CONTROL, 0, NKCTRL_SETDEBUGINFO | 0, 0},
    MCS51_PORT_PINS,
};

const NKMOD_PORT kPorts8052[] = {
    {u"download", NKPORT_CONTROL, 0, NKCTRL_DOWNLOAD | 0, 0},
    {u"symbolinfo", NKPORT_CONTROL, 0, NKCTRL_SETDEBUGINFO | 0, 0},
    {u"P2", NKPORT_CONTROL, 0, NKCTRL_SETVALUE | 0, 0},
    MCS51_PORT_PINS,
};

static_assert(sizeof kPorts8051 / sizeof kPorts8051[0] == 42, "42 ports");

// Debugger register rows; debug information refers to them by number.
const NKMOD_REGINFO kRegisters[] = {
    {u"PC", -1, 0, 16},   {u"A", -1, 0, 8},     {u"B", -1, 0, 8},     {u"SP", -1, 0, 8},    {u"DPTR", -1, 0, 16},
    {u"DPH", 4, 8, 8},    {u"DPL", 4, 0, 8},    {u"PSW", -1, 0, 8},   {u"R0", -1, 0, 8},    {u"R1", -1, 0, 8},
    {u"R2", -1, 0, 8},    {u"R3", -1, 0, 8},    {u"R4", -1, 0, 8},    {u"R5", -1, 0, 8},    {u"R6", -1, 0, 8},
    {u"R7", -1, 0, 8},    {u"BANK0", -1, 0, 0}, {u"R0", 16, 0, 8},    {u"R1", 16, 0, 8},    {u"R2", 16, 0, 8},
    {u"R3", 16, 0, 8},    {u"R4", 16, 0, 8},    {u"R5", 16, 0, 8},    {u"R6", 16, 0, 8},    {u"R7", 16, 0, 8},
    {u"BANK1", -1, 0, 0}, {u"R0", 25, 0, 8},    {u"R1", 25, 0, 8},    {u"R2", 25, 0, 8},    {u"R3", 25, 0, 8},
    {u"R4", 25, 0, 8},    {u"R5", 25, 0, 8},    {u"R6", 25, 0, 8},    {u"R7", 25, 0, 8},    {u"BANK2", -1, 0, 0},
    {u"R0", 34, 0, 8},    {u"R1", 34, 0, 8},    {u"R2", 34, 0, 8},    {u"R3", 34, 0, 8},    {u"R4", 34, 0, 8},
    {u"R5", 34, 0, 8},    {u"R6", 34, 0, 8},    {u"R7", 34, 0, 8},    {u"BANK3", -1, 0, 0}, {u"R0", 43, 0, 8},
    {u"R1", 43, 0, 8},    {u"R2", 43, 0, 8},    {u"R3", 43, 0, 8},    {u"R4", 43, 0, 8},    {u"R5", 43, 0, 8},
    {u"R6", 43, 0, 8},    {u"R7", 43, 0, 8},
};
constexpr uint32_t kRegisterRows = sizeof kRegisters / sizeof kRegisters[0];
static_assert(kRegisterRows == 52, "52 register rows");

const NKMOD_MEMSPACE kSpaces[] = {
    {u"code", 0, 0x800000, 0x80FFFF, 0},
    {u"data", 0, 0x000000, 0x00FFFF, 0},
    {u"direct", 0, 0x200000, 0x2000FF, 0},
    {u"indirect", 0, 0x400000, 0x4000FF, 0},
};

const CpuDebugBits kDebugBits = {MCS51_BREAK_REQUEST, MCS51_STEP_OVER, MCS51_BREAKPOINTS};

Mcs51* fromCpuCtrl(NKMOD_CPUCTRL* p) { return blockOf<Mcs51>(p, offsetof(Mcs51, cpuctrl)); }
Mcs51* fromRegisterCtrl(NKMOD_REGISTERCTRL* p) { return blockOf<Mcs51>(p, offsetof(Mcs51, registerctrl)); }
Mcs51* fromMemoryCtrl(NKMOD_MEMORYCTRL* p) { return blockOf<Mcs51>(p, offsetof(Mcs51, memoryctrl)); }

void scheduleStep(Mcs51* m, uint32_t delay) {
    m->runFlags |= MCS51_RESCHEDULED;
    if (!m->clock) return;
    m->clock->cancel(m->clock, &m->step);
    m->clock->schedule(m->clock, &m->step, delay);
}

void reset(Mcs51* m) {
    m->runFlags &= MCS51_BREAKPOINTS;
    m->pc = 0;
    m->inService = 0;
    scheduleStep(m, m->cost[MCS51_COST_RESET]);
    // A breakpoint on the reset target holds as well: the run that follows
    // stops before the first instruction.
    if (m->runFlags & MCS51_BREAKPOINTS) {
        cpuAfterInstruction(m->clock, &m->runFlags, kDebugBits, m->pc, m->stepOverTarget, &m->breakpoints, m->pc);
    }
}

void onPin(NKMOD_PIN* pin, int32_t level) {
    Mcs51* m = reinterpret_cast<Mcs51*>(pin->user);
    const uint32_t index = static_cast<uint32_t>(pin - m->pins);
    if (index < 32) {
        mcs51PinInput(m, index, level > 0);
    } else if (level > 0) {
        m->runFlags |= MCS51_RESET_HELD;
    } else if (m->runFlags & MCS51_RESET_HELD) {
        m->runFlags &= ~MCS51_RESET_HELD;
        mcs51ResetIo(m);
        reset(m);
    }
}

// Buses (and the P2 bits of the MOVX page) take pins away from the ports:
// they read 0 and drive 0.
void takePins(Mcs51* m, uint32_t pins) {
    m->busTaken |= pins;
    m->busFree = ~(m->busTaken | uint32_t{m->p2Mask} << 16);
    mcs51PinInput(m, 0, (m->input & 1) != 0); // recomputes the pins
}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    Mcs51* m = mcs51FromInstance(instance);
    switch (code) {
    case NKCTRL_RESETIO:
        mcs51ResetIo(m);
        return NKRESULT_OK;
    case NKCTRL_RESET:
        reset(m);
        return NKRESULT_OK;
    case NKCTRL_SETVALUE | 0: {
        const uint8_t mask = static_cast<uint8_t>(arg);
        m->p2Mask = mask;
        takePins(m, 0);
        return NKRESULT_OK;
    }
    case NKCTRL_DOWNLOAD | 0: {
        const auto* program = static_cast<const NKMOD_PROGRAM*>(inout);
        if (!program || program->size > m->romSize || (!program->data && program->size)) return NKRESULT_BADARG;
        if (program->size) memcpy(m->rom, program->data, program->size);
        return NKRESULT_OK;
    }
    case NKCTRL_SETDEBUGINFO | 0:
        m->symbols = inout ? static_cast<NKMOD_DEBUGINFO*>(inout) : host->nullDebugInfo();
        return NKRESULT_OK;
    case NKCTRL_SETCLOCKGEN:
        m->clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        return NKRESULT_OK;
    case NKCTRL_SETADDRESSBUS | 0:
        if (!inout) return NKRESULT_BADARG;
        m->codeBus = static_cast<NKMOD_ADDRESSBUS*>(inout);
        cpuPagesAttach(&m->codePages, arg);
        takePins(m, 0xC0FF00FFu); // P0, P2, P3.6, P3.7
        return NKRESULT_OK;
    case NKCTRL_SETADDRESSBUS | 1:
        if (!inout) return NKRESULT_BADARG;
        m->dataBus = static_cast<NKMOD_ADDRESSBUS*>(inout);
        cpuPagesAttach(&m->dataPages, arg);
        takePins(m, 0xC00000FFu); // P0, P3.6, P3.7
        return NKRESULT_OK;
    default:
        break;
    }
    const uint32_t sub = NKCTRL_SUB(code);
    if ((code & 0xFFFF0000u) == NKCTRL_GETPIN && sub < MCS51_PIN_COUNT) {
        if (!inout) return NKRESULT_BADARG;
        *static_cast<NKMOD_PININPUT**>(inout) = &m->pins[sub].input;
        return NKRESULT_OK;
    }
    if ((code & 0xFFFF0000u) == NKCTRL_SETPIN && sub < 32) {
        if (!inout) return NKRESULT_BADARG;
        if (m->wired & (1u << sub)) return NKRESULT_UNSUPPORTED;
        m->pins[sub].output = static_cast<NKMOD_PININPUT*>(inout);
        m->wired |= 1u << sub;
        // The peer learns the pin's level at once (a pin a bus took drives 0).
        const uint32_t level = (m->latch & m->busFree & (~m->altEnable | m->altValue)) >> sub & 1;
        m->outWord = (m->outWord & ~(1u << sub)) | level << sub;
        NKMOD_DRIVE(&m->pins[sub], static_cast<int32_t>(level));
        return NKRESULT_OK;
    }
    return cpuDebugInterfaceControl(code, inout, &m->cpuctrl, &m->registerctrl, &m->memoryctrl);
}

// NKMOD_CPUCTRL.

uint32_t getPc(NKMOD_CPUCTRL* cpu) { return fromCpuCtrl(cpu)->pc; }

int32_t setPc(NKMOD_CPUCTRL* cpu, uint32_t address) {
    if (address > 0xFFFF) return NKRESULT_BADARG;
    fromCpuCtrl(cpu)->pc = static_cast<uint16_t>(address);
    return NKRESULT_OK;
}

int32_t setBreakpoint(NKMOD_CPUCTRL* cpu, uint32_t address) {
    Mcs51* m = fromCpuCtrl(cpu);
    return cpuSetBreakpoint(&m->breakpoints, &m->runFlags, kDebugBits, address & 0xFFFF);
}

int32_t clearBreakpoint(NKMOD_CPUCTRL* cpu, uint32_t address) {
    Mcs51* m = fromCpuCtrl(cpu);
    return cpuClearBreakpoint(&m->breakpoints, &m->runFlags, kDebugBits, address & 0xFFFF);
}

int32_t requestBreak(NKMOD_CPUCTRL* cpu) {
    fromCpuCtrl(cpu)->runFlags |= MCS51_BREAK_REQUEST;
    return NKRESULT_OK;
}

int32_t stepOver(NKMOD_CPUCTRL* cpu) {
    Mcs51* m = fromCpuCtrl(cpu);
    const uint8_t op = mcs51CodeByte(m, m->pc);
    uint32_t length = 0;
    if ((op & 0x1F) == 0x11) length = 2; // ACALL
    if (op == 0x12) length = 3;          // LCALL
    if (length == 0) {
        m->runFlags |= MCS51_BREAK_REQUEST;
    } else {
        m->stepOverTarget = static_cast<uint16_t>(m->pc + length);
        m->runFlags |= MCS51_STEP_OVER;
    }
    return NKRESULT_OK;
}

// NKMOD_REGISTERCTRL.

uint32_t getRegisterList(NKMOD_REGISTERCTRL*, const NKMOD_REGINFO** out) {
    *out = kRegisters;
    return kRegisterRows;
}

// The RAM address of a register row R0-R7 (current bank or a bank's), or -1.
int32_t registerRam(const Mcs51* m, uint32_t row) {
    if (row >= 8 && row <= 15) return m->bank + static_cast<int32_t>(row - 8);
    if (row >= 17 && row < kRegisterRows) {
        const uint32_t bank = (row - 16) / 9;
        const uint32_t index = (row - 16) % 9;
        if (index == 0) return -1; // a heading
        return static_cast<int32_t>(bank * 8 + index - 1);
    }
    return -1;
}

int32_t getRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t* value) {
    Mcs51* m = fromRegisterCtrl(regs);
    switch (row) {
    case 0: *value = m->pc; return NKRESULT_OK;
    case 1: *value = m->sfr[SFR_ACC - 0x80]; return NKRESULT_OK;
    case 2: *value = m->sfr[SFR_B - 0x80]; return NKRESULT_OK;
    case 3: *value = m->sfr[SFR_SP - 0x80]; return NKRESULT_OK;
    case 4: *value = mcs51Dptr(m); return NKRESULT_OK;
    case 5: *value = m->sfr[SFR_DPH - 0x80]; return NKRESULT_OK;
    case 6: *value = m->sfr[SFR_DPL - 0x80]; return NKRESULT_OK;
    case 7: *value = m->sfr[SFR_PSW - 0x80]; return NKRESULT_OK;
    default: break;
    }
    const int32_t at = registerRam(m, row);
    if (at < 0) return NKRESULT_BADARG;
    *value = m->ram[at];
    return NKRESULT_OK;
}

// Every row but PC answers 2: the other views (memory, disassembly) may
// show what the write changed.
int32_t setRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t value) {
    Mcs51* m = fromRegisterCtrl(regs);
    const uint8_t byte = static_cast<uint8_t>(value);
    switch (row) {
    case 0: m->pc = static_cast<uint16_t>(value); return NKRESULT_OK;
    case 1: mcs51WriteDirect(m, SFR_ACC, byte); return 2;
    case 2: mcs51WriteDirect(m, SFR_B, byte); return 2;
    case 3: mcs51WriteDirect(m, SFR_SP, byte); return 2;
    case 4: mcs51SetDptr(m, value); return 2;
    case 5: m->sfr[SFR_DPH - 0x80] = byte; return 2;
    case 6: m->sfr[SFR_DPL - 0x80] = byte; return 2;
    case 7: mcs51WriteDirect(m, SFR_PSW, byte); return 2;
    default: break;
    }
    const int32_t at = registerRam(m, row);
    if (at < 0) return NKRESULT_BADARG;
    m->ram[at] = byte;
    return 2;
}

// NKMOD_MEMORYCTRL: the space is the address >> 21.

uint32_t getMemorySpaces(NKMOD_MEMORYCTRL*, const NKMOD_MEMSPACE** out) {
    *out = kSpaces;
    return sizeof kSpaces / sizeof kSpaces[0];
}

uint32_t readMemory(NKMOD_MEMORYCTRL* mem, uint32_t address) {
    Mcs51* m = fromMemoryCtrl(mem);
    switch (address >> 21) {
    case 0: return m->dataBus->read(m->dataBus, address & 0xFFFF) & 0xFF;
    case 1: return mcs51ReadDirect(m, address & 0xFF);
    case 2: return (address & 0xFF) < m->ramSize ? m->ram[address & 0xFF] : 0;
    case 4: {
        // Through the bus, as the data space is: the debugger's look leaves
        // the pages the core keeps for its fetches as they are.
        const uint32_t a = address & 0xFFFF;
        if (a < m->romSize && m->pins[MCS51_PIN_EA].level > 0) return m->rom[a];
        return m->codeBus->read(m->codeBus, a) & 0xFF;
    }
    default: return 0;
    }
}

int32_t writeMemory(NKMOD_MEMORYCTRL* mem, uint32_t address, uint32_t value) {
    Mcs51* m = fromMemoryCtrl(mem);
    const uint8_t byte = static_cast<uint8_t>(value);
    switch (address >> 21) {
    case 0:
        m->dataBus->write8(m->dataBus, address & 0xFFFF, byte);
        cpuPagesFollow(&m->dataPages);
        return NKRESULT_OK;
    case 1: {
        const uint32_t d = address & 0xFF;
        mcs51WriteDirect(m, d, byte);
        // Registers the register view shows.
        const bool shown = d < 0x20 || d == SFR_SP || d == SFR_DPL || d == SFR_DPH || d == SFR_PSW ||
                           d == SFR_ACC || d == SFR_B;
        return shown ? 2 : NKRESULT_OK;
    }
    case 2: {
        const uint32_t a = address & 0xFF;
        if (a >= m->ramSize) return NKRESULT_OK;
        m->ram[a] = byte;
        return a < 0x20 ? 2 : NKRESULT_OK;
    }
    case 4: {
        const uint32_t a = address & 0xFFFF;
        if (a < m->romSize) return NKRESULT_OK;
        m->codeBus->write8(m->codeBus, a, byte);
        cpuPagesFollow(&m->codePages);
        return NKRESULT_OK;
    }
    default:
        return NKRESULT_UNSUPPORTED;
    }
}

void construct(Mcs51* m, uint32_t multiplier, uint32_t variant) {
    // A port pin that nobody drives reads 1, as the pull-ups make it (P0's
    // open drains float; a board pulls them up as well); RST idles low.
    for (uint32_t k = 0; k < MCS51_PIN_COUNT; ++k) {
        host->pinInit(&m->pins[k], NKPIN_CHANGE, k == MCS51_PIN_EA ? nullptr : onPin, k == MCS51_PIN_RST ? 0 : 1);
        m->pins[k].user = reinterpret_cast<uintptr_t>(m);
    }
    m->input = 0xFFFFFFFFu;
    host->smallTreeInit(&m->breakpoints);
    m->cpuctrl = {cpuAddressRange16, getPc,    setPc,    cpuMaskAddress16, setBreakpoint,
                  clearBreakpoint,   requestBreak, stepOver, mcs51Disassemble};
    m->registerctrl = {getRegisterList, getRegister, setRegister};
    m->memoryctrl = {getMemorySpaces, memoryCtrlReserved1, readMemory, writeMemory};
    m->codeBus = host->nullAddressBus();
    m->dataBus = host->nullAddressBus();
    cpuPagesAttach(&m->codePages, 0);
    cpuPagesAttach(&m->dataPages, 0);
    m->symbols = host->nullDebugInfo();
    m->multiplier = multiplier != 0 ? multiplier : 2;
    m->busFree = 0xFFFFFFFFu;
    for (uint32_t k = 0; k < 256; ++k) m->cost[k] = m->multiplier * mcs51Cycles[k];
    m->cost[MCS51_COST_RESET] = m->multiplier * 4;
    m->cost[MCS51_COST_IRQ] = m->multiplier * 2;
    for (uint32_t k = 0; k < 256; ++k) m->parity[k] = static_cast<uint8_t>(__builtin_popcount(k) & 1);
    m->variant = variant;
    mcs51InstallSfrs(m);
    m->romSize = variant == MCS51_VARIANT_8052 ? 8192 : 4096;
    m->ramSize = variant == MCS51_VARIANT_8052 ? 256 : 128;
    m->step.callback = mcs51Step;
    m->stateTick.callback = mcs51StateTick;
    m->stateTick.priority = -1; // a machine cycle's counts come before the next instruction
    m->cycleTick.callback = mcs51CycleTick;
    m->cycleTick.priority = -1;
}

NKMOD_INSTANCE* create(uint32_t multiplier, uint32_t variant) {
    // The longest step (MUL, DIV: 4 cycles) must fit the clock's delays.
    if (uint64_t{multiplier} * 4 > UINT32_MAX) {
        host->logPrintf(u"\x03" u"8051 : %u ticks per cycle do not fit the clock's delays", multiplier);
        return nullptr;
    }
    const uint32_t romSize = variant == MCS51_VARIANT_8052 ? 8192 : 4096;
    auto* m = static_cast<Mcs51*>(host->memAllocZero(static_cast<uint32_t>(sizeof(Mcs51) + romSize)));
    if (!m) return nullptr;
    m->instance.release = releaseInstanceDirect;
    m->instance.control = control;
    m->rom = reinterpret_cast<uint8_t*>(m + 1);
    construct(m, multiplier, variant);
    return &m->instance;
}

}  // namespace

void mcs51Init8051(NKMOD_INFO* record) {
    cpuInitRecord(record, u"8051", kPorts8051, sizeof kPorts8051 / sizeof kPorts8051[0], mcs51Create8051);
}

void mcs51Init8052(NKMOD_INFO* record) {
    cpuInitRecord(record, u"8052", kPorts8052, sizeof kPorts8052 / sizeof kPorts8052[0], mcs51Create8052);
}

NKMOD_INSTANCE* mcs51Create8051(NKMOD_MACHINE*, uint32_t multiplier, uint32_t) {
    return create(multiplier, MCS51_VARIANT_8051);
}

NKMOD_INSTANCE* mcs51Create8052(NKMOD_MACHINE*, uint32_t multiplier, uint32_t) {
    return create(multiplier, MCS51_VARIANT_8052);
}

namespace {

[[gnu::noinline]] uint32_t slowEntry(Mcs51* m) {
    const uint32_t f = m->runFlags;
    if (f & MCS51_RESET_HELD) return m->cost[MCS51_COST_IRQ];
    if (f & MCS51_ONE_MORE) {
        m->runFlags &= ~MCS51_ONE_MORE;
        return mcs51Execute(m);
    }
    const uint32_t taken = mcs51TakeInterrupt(m);
    return taken ? taken : mcs51Execute(m);
}

// After the step: the debugger's tests; 0 when the step event was placed
// from outside (a reset during the step).
[[gnu::noinline]] uint32_t slowExit(Mcs51* m, uint32_t cost) {
    if (m->runFlags & (MCS51_BREAK_REQUEST | MCS51_STEP_OVER | MCS51_BREAKPOINTS)) {
        cpuAfterInstruction(m->clock, &m->runFlags, kDebugBits, m->pc, m->stepOverTarget, &m->breakpoints, m->pc);
    }
    if (m->runFlags & MCS51_RESCHEDULED) {
        m->runFlags &= ~MCS51_RESCHEDULED;
        if (m->step.clock != nullptr) return 0;
    }
    return cost;
}

}  // namespace

uint32_t mcs51Step(NKMOD_EVENT* event) {
    Mcs51* m = blockOf<Mcs51>(event, offsetof(Mcs51, step));
    NKMOD_CLOCKGEN* clock = m->clock;
    const bool slice = cpuSliceAllowed(clock, event);
    m->runFlags &= ~MCS51_RESCHEDULED;
    cpuPagesFollow(&m->codePages);
    cpuPagesFollow(&m->dataPages);
    for (;;) {
        uint32_t cost = (m->runFlags & MCS51_SLOW_ENTRY) ? slowEntry(m) : mcs51Execute(m);
        if (m->runFlags & MCS51_SLOW_EXIT) {
            cost = slowExit(m, cost);
            if (cost == 0) return 0;
        }
        if (!slice || !cpuSliceGoesOn(clock, event, cost)) return cost;
    }
}

}  // namespace cpu
