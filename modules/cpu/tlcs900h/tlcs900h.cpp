// The TLCS-900/H core: construction, reset, register banks, the step with
// its stop tests and timing, and the debugger's three interfaces.
#include "tlcs900h.h"

namespace cpu {

const uint8_t kTlcsByteOffset[8] = {1, 0, 5, 4, 9, 8, 13, 12};

namespace {

// Debugger register rows; debug information refers to them by number, so
// the order is fixed.
const NKMOD_REGINFO kRegisters[] = {
    {u"PC", -1, 0, 32},    {u"SR", -1, 0, 16},    {u"XWA", -1, 0, 32},   {u"XBC", -1, 0, 32},
    {u"XDE", -1, 0, 32},   {u"XHL", -1, 0, 32},   {u"XIX", -1, 0, 32},   {u"XIY", -1, 0, 32},
    {u"XIZ", -1, 0, 32},   {u"XSP", -1, 0, 32},   {u"BANK0", -1, 0, 0},  {u"XWA", 10, 0, 32},
    {u"XBC", 10, 0, 32},   {u"XDE", 10, 0, 32},   {u"XHL", 10, 0, 32},   {u"BANK1", -1, 0, 0},
    {u"XWA", 15, 0, 32},   {u"XBC", 15, 0, 32},   {u"XDE", 15, 0, 32},   {u"XHL", 15, 0, 32},
    {u"BANK2", -1, 0, 0},  {u"XWA", 20, 0, 32},   {u"XBC", 20, 0, 32},   {u"XDE", 20, 0, 32},
    {u"XHL", 20, 0, 32},   {u"BANK3", -1, 0, 0},  {u"XWA", 25, 0, 32},   {u"XBC", 25, 0, 32},
    {u"XDE", 25, 0, 32},   {u"XHL", 25, 0, 32},   {u"DMA0", -1, 0, 0},   {u"S", 30, 0, 32},
    {u"D", 30, 0, 32},     {u"C", 30, 0, 16},     {u"M", 30, 0, 8},      {u"DMA1", -1, 0, 0},
    {u"S", 35, 0, 32},     {u"D", 35, 0, 32},     {u"C", 35, 0, 16},     {u"M", 35, 0, 8},
    {u"DMA2", -1, 0, 0},   {u"S", 40, 0, 32},     {u"D", 40, 0, 32},     {u"C", 40, 0, 16},
    {u"M", 40, 0, 8},      {u"DMA3", -1, 0, 0},   {u"S", 45, 0, 32},     {u"D", 45, 0, 32},
    {u"C", 45, 0, 16},     {u"M", 45, 0, 8},
};
constexpr uint32_t kRegisterRows = sizeof kRegisters / sizeof kRegisters[0];
static_assert(kRegisterRows == 50, "the register list has 50 rows");

const NKMOD_MEMSPACE kSpaces[] = {{u"memory", 0, 0, 0xFFFFFF, 0}};

const CpuDebugBits kDebugBits = {TLCS_BREAKREQ, TLCS_STEPOVER, TLCS_BREAKPOINTS};

TLCS900H_CORE* fromCpuCtrl(NKMOD_CPUCTRL* p) { return blockOf<TLCS900H_CORE>(p, offsetof(TLCS900H_CORE, cpuCtrl)); }
TLCS900H_CORE* fromRegisterCtrl(NKMOD_REGISTERCTRL* p) {
    return blockOf<TLCS900H_CORE>(p, offsetof(TLCS900H_CORE, registerCtrl));
}
TLCS900H_CORE* fromMemoryCtrl(NKMOD_MEMORYCTRL* p) {
    return blockOf<TLCS900H_CORE>(p, offsetof(TLCS900H_CORE, memoryCtrl));
}

uint32_t parity(uint32_t v) {
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1;
}

// A step's delay in ticks: never 0 for an instruction (a zero would drop the
// event and silence the core for good), never past the clock's 32 bits.
uint32_t delayOf(const TLCS900H_CORE* c, uint32_t cycles) {
    if (cycles == 0) cycles = c->multiplier;
    const uint64_t ticks = static_cast<uint64_t>(cycles) << c->clockShift;
    return ticks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ticks);
}

// The debugger sets a new PC: a halted core leaves the halt for it, and a
// core that a source woke from a halt no longer returns past that HALT.
void setNewPc(TLCS900H_CORE* c, uint32_t pc) {
    c->pc = pc;
    const uint32_t flags = c->runFlags;
    c->runFlags = flags & ~(TLCS_HALTED | TLCS_WOKEN);
    if (flags & TLCS_HALTED) tlcs900hScheduleStep(c, c->multiplier);
}

// The tests after a step. A HALT that halts the core stays at its address:
// no breakpoint there stops the run that executes it.
void afterStep(TLCS900H_CORE* c) {
    const uint32_t key = (c->runFlags & TLCS_HALTED) ? kIdleBreakpointKey : c->pc & 0xFFFFFF;
    cpuAfterInstruction(c->clock, &c->runFlags, kDebugBits, c->pc, c->stepOverTarget, &c->breakpoints, key);
}

// NKMOD_CPUCTRL.

void getAddressRange(NKMOD_CPUCTRL*, NKMOD_ADDRRANGE* out) {
    out->bits = 32;
    out->first = 0;
    out->last = 0xFFFFFF;
}

uint32_t getPc(NKMOD_CPUCTRL* cpu) { return fromCpuCtrl(cpu)->pc; }

int32_t setPc(NKMOD_CPUCTRL* cpu, uint32_t address) {
    setNewPc(fromCpuCtrl(cpu), address);
    return NKRESULT_OK;
}

uint32_t maskAddress(NKMOD_CPUCTRL*, uint32_t address) { return address & 0xFFFFFF; }

int32_t setBreakpoint(NKMOD_CPUCTRL* cpu, uint32_t address) {
    TLCS900H_CORE* c = fromCpuCtrl(cpu);
    return cpuSetBreakpoint(&c->breakpoints, &c->runFlags, kDebugBits, address & 0xFFFFFF);
}

int32_t clearBreakpoint(NKMOD_CPUCTRL* cpu, uint32_t address) {
    TLCS900H_CORE* c = fromCpuCtrl(cpu);
    return cpuClearBreakpoint(&c->breakpoints, &c->runFlags, kDebugBits, address & 0xFFFFFF);
}

int32_t requestBreak(NKMOD_CPUCTRL* cpu) {
    fromCpuCtrl(cpu)->runFlags |= TLCS_BREAKREQ;
    return NKRESULT_OK;
}

// The bytes in front of the second opcode byte of a destination-memory
// prefix at pc, or 0 when the prefix's operand does not decode.
uint32_t destinationPrefixLength(TLCS900H_CORE* c, uint32_t pc) {
    auto peek = [c](uint32_t a) { return c->readByte(c, a) & 0xFF; };
    const uint32_t op = peek(pc);
    if (op >= 0xB0 && op <= 0xB7) return 1;
    if ((op >= 0xB8 && op <= 0xBF) || op == 0xF0 || op == 0xF4 || op == 0xF5) return 2;
    if (op == 0xF1) return 3;
    if (op == 0xF2) return 4;
    if (op != 0xF3) return 0;
    const uint32_t m = peek(pc + 1);
    if (m == 0x13) return 4;
    if (!(m & 2)) {
        if (!c->regGroups[m >> 4]) return 0;
        return (m & 1) ? 4 : 2;
    }
    if (m == 0x03 || m == 0x07) {
        const uint32_t b = peek(pc + 2);
        const uint32_t x = peek(pc + 3);
        if ((b & 3) || !c->regGroups[b >> 4] || !c->regGroups[x >> 4] || (m == 0x07 && (x & 1))) return 0;
        return 4;
    }
    return 0;
}

int32_t stepOver(NKMOD_CPUCTRL* cpu) {
    TLCS900H_CORE* c = fromCpuCtrl(cpu);
    const uint32_t op = c->readByte(c, c->pc) & 0xFF;
    uint32_t target = 0;
    bool call = false;
    if (op == 0x1C || op == 0x1E) {
        target = c->pc + 3;
        call = true;
    } else if (op == 0x1D) {
        target = c->pc + 4;
        call = true;
    } else if (const uint32_t n = destinationPrefixLength(c, c->pc)) {
        const uint32_t second = c->readByte(c, c->pc + n) & 0xFF;
        if (second >= 0xE0 && second <= 0xEF) {
            target = c->pc + n + 1;
            call = true;
        }
    }
    if (call) {
        c->stepOverTarget = target;
        c->runFlags |= TLCS_STEPOVER;
    } else {
        c->runFlags |= TLCS_BREAKREQ;
    }
    return NKRESULT_OK;
}

uint32_t disassemble(NKMOD_CPUCTRL* cpu, uint32_t address, char16_t* line, NKMOD_DEBUGINFO* debugInfo) {
    return tlcs900hDisasmLine(fromCpuCtrl(cpu), address, line, debugInfo);
}

// NKMOD_REGISTERCTRL.

uint32_t getRegisterList(NKMOD_REGISTERCTRL*, const NKMOD_REGINFO** out) {
    *out = kRegisters;
    return kRegisterRows;
}

// The storage of a 32-bit register row (2-9, the banks 11-29).
uint8_t* rowStorage(TLCS900H_CORE* c, uint32_t row) {
    if (row >= 2 && row <= 9) return c->regs + tlcsLongOffset(row - 2);
    if (row >= 11 && row <= 29) {
        const uint32_t bank = (row - 10) / 5;
        const uint32_t index = (row - 10) % 5;
        if (index == 0) return nullptr;
        return c->regGroups[bank] + 4 * (index - 1);
    }
    return nullptr;
}

int32_t getRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t* value) {
    TLCS900H_CORE* c = fromRegisterCtrl(regs);
    if (row >= kRegisterRows || kRegisters[row].width == 0) return NKRESULT_BADARG;
    if (row == 0) {
        *value = c->pc;
    } else if (row == 1) {
        *value = tlcsSr(c);
    } else if (row < 30) {
        *value = tlcsLoad32(rowStorage(c, row));
    } else {
        const TlcsDma& d = c->dma[(row - 30) / 5];
        switch ((row - 30) % 5) {
        case 1: *value = d.source; break;
        case 2: *value = d.destination; break;
        case 3: *value = d.count; break;
        default: *value = d.mode; break;
        }
    }
    return NKRESULT_OK;
}

int32_t setRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t value) {
    TLCS900H_CORE* c = fromRegisterCtrl(regs);
    if (row >= kRegisterRows || kRegisters[row].width == 0) return NKRESULT_BADARG;
    if (row == 0) {
        setNewPc(c, value);
    } else if (row == 1) {
        const uint32_t sr = tlcsSrValue(value);
        c->srHigh = static_cast<uint8_t>(sr >> 8);
        c->f = static_cast<uint8_t>(sr);
        tlcs900hUpdateBank(c);
    } else if (row < 30) {
        tlcsStore32(rowStorage(c, row), value);
    } else {
        TlcsDma& d = c->dma[(row - 30) / 5];
        switch ((row - 30) % 5) {
        case 1: d.source = value; break;
        case 2: d.destination = value; break;
        case 3: d.count = static_cast<uint16_t>(value); break;
        default: d.mode = static_cast<uint8_t>(value); break;
        }
    }
    return NKRESULT_OK;
}

// NKMOD_MEMORYCTRL.

uint32_t getMemorySpaces(NKMOD_MEMORYCTRL*, const NKMOD_MEMSPACE** out) {
    *out = kSpaces;
    return 1;
}

uint32_t readMemory(NKMOD_MEMORYCTRL* mem, uint32_t address) {
    TLCS900H_CORE* c = fromMemoryCtrl(mem);
    return c->readByte(c, address) & 0xFF;
}

int32_t writeMemory(NKMOD_MEMORYCTRL* mem, uint32_t address, uint32_t value) {
    TLCS900H_CORE* c = fromMemoryCtrl(mem);
    c->writeByte(c, address, value & 0xFF);
    return NKRESULT_OK;
}

// Hooks of a core that no kind has wired yet: memory reads 0.
uint32_t readNothing(TLCS900H_CORE*, uint32_t) { return 0; }
void writeNothing(TLCS900H_CORE*, uint32_t, uint32_t) {}
void acceptNothing(TLCS900H_CORE* c) { c->runFlags &= ~TLCS_NMIPENDING; }
uint32_t acceptNoInterrupt(TLCS900H_CORE* c) {
    c->runFlags &= ~TLCS_INTPENDING;
    return 0;
}
// A core that no kind has wired reaches every byte through its hooks.
void askNothing(TLCS900H_CORE*, uint32_t, TlcsPageInfo*) {}

// Where every block points while none of its pages was asked about: never
// written, every page unknown.
TlcsPageBlock gNoPages;
const uint32_t kNoChanges = 0;

// The block of the address with storage of its own, the page asked about.
TlcsPageBlock* askAbout(TLCS900H_CORE* c, uint32_t address) {
    TlcsPages& pages = c->pages;
    TlcsPageBlock*& block = pages.blocks[(address >> 16) & 0xFF];
    if (block == &gNoPages) {
        // At most one block of the pool per 64 KB between two forgets.
        block = &pages.pool[pages.used++];
        memset(block, 0, sizeof *block);
    }
    const uint32_t page = (address >> 8) & 0xFF;
    TlcsPageInfo info{nullptr, nullptr, 0};
    c->askPage(c, address & 0xFFFF00, &info);
    block->read[page] = info.read;
    block->write[page] = info.write;
    block->state[page] = static_cast<uint8_t>(TLCS_PAGE_ASKED | (info.byteWide ? TLCS_PAGE_BYTEWIDE : 0));
    return block;
}

// The step's slow paths: acceptance, the woken HALT, the debugger's tests.
[[gnu::noinline]] uint32_t acceptOrExecute(TLCS900H_CORE* c) {
    // An acceptance (and a micro-DMA transfer) goes through the hooks.
    if (c->runFlags & TLCS_NMIPENDING) {
        c->acceptNmi(c);
        tlcsPagesFollow(c);
        return c->cycles;
    }
    if (c->runFlags & TLCS_INTPENDING) {
        const uint32_t cycles = c->acceptInterrupt(c);
        tlcsPagesFollow(c);
        c->cycles = cycles;
        if (cycles != 0) return cycles;
    }
    c->runFlags &= ~TLCS_WOKEN;
    return tlcs900hExecute(c);
}

}  // namespace

void tlcs900hConstruct(TLCS900H_CORE* c, uint32_t multiplier) {
    host->smallTreeInit(&c->breakpoints);
    c->stepEvent.callback = tlcs900hStep;
    c->stepEvent.clock = nullptr;
    c->stepEvent.priority = 0;
    c->memoryCtrl = {getMemorySpaces, memoryCtrlReserved1, readMemory, writeMemory};
    c->cpuCtrl = {getAddressRange, getPc,      setPc,    maskAddress, setBreakpoint,
                  clearBreakpoint, requestBreak, stepOver, disassemble};
    c->registerCtrl = {getRegisterList, getRegister, setRegister};
    c->readByte = c->readWord = c->readLong = readNothing;
    c->writeByte = c->writeWord = c->writeLong = writeNothing;
    c->acceptNmi = acceptNothing;
    c->acceptInterrupt = acceptNoInterrupt;
    c->askPage = askNothing;
    tlcs900hPagesCounter(c, nullptr);

    for (int k = 0; k < 4; ++k) c->regGroups[k] = c->regs + 16 * k;
    c->regGroups[13] = c->regs + 48;
    c->regGroups[14] = c->regs;
    c->regGroups[15] = c->regs + TLCS_GROUP_INDEX;
    c->rfp = 0;
    c->multiplier = multiplier;

    for (uint32_t f = 0; f < 256; ++f) {
        const uint32_t s = (f >> 7) & 1, z = (f >> 6) & 1, v = (f >> 2) & 1, cy = f & 1;
        const uint32_t low = 0u | ((s ^ v) << 1) | (((s ^ v) | z) << 2) | ((cy | z) << 3) | (v << 4) | (s << 5) |
                             (z << 6) | (cy << 7);
        c->condTable[f] = static_cast<uint16_t>(low | ((~low & 0xFF) << 8));
    }
    for (uint32_t v = 0; v < 65536; ++v) {
        uint8_t flags = static_cast<uint8_t>(((v & 0x8000) ? TLCS_FS : 0) | (v == 0 ? TLCS_FZ : 0) |
                                             (parity(v) ? 0 : TLCS_FV));
        c->wordFlags[v] = flags;
        if (v < 256) {
            c->byteFlags[v] = static_cast<uint8_t>(((v & 0x80) ? TLCS_FS : 0) | (v == 0 ? TLCS_FZ : 0) |
                                                   (parity(v) ? 0 : TLCS_FV));
        }
    }
    for (uint32_t k = 0; k < TLCS_CYC_COUNT; ++k) c->cycleTable[k] = multiplier * tlcs900hBaseCycles[k];
}

void tlcs900hUpdateBank(TLCS900H_CORE* c) {
    c->iffLevel = (c->srHigh >> 4) & 7;
    const uint32_t next = c->srHigh & 3;
    const uint32_t delta = (next - c->rfp) & 3;
    if (delta == 0) return;
    // Slot k takes the bank that was in slot k + delta.
    uint8_t saved[64];
    memcpy(saved, c->regs, 64);
    for (uint32_t k = 0; k < 4; ++k) memcpy(c->regs + 16 * k, saved + 16 * ((k + delta) & 3), 16);
    for (uint32_t k = 0; k < 4; ++k) c->regGroups[(next + k) & 3] = c->regs + 16 * k;
    c->regGroups[13] = c->regs + 48;
    c->regGroups[14] = c->regs;
    c->rfp = static_cast<uint8_t>(next);
}

void tlcs900hReset(TLCS900H_CORE* c) {
    c->runFlags &= TLCS_BREAKPOINTS;
    memset(c->regs, 0, sizeof c->regs);
    c->fAlt = 0;
    c->pc = (c->readByte(c, 0xFFFF00) & 0xFF) | (c->readByte(c, 0xFFFF01) & 0xFF) << 8 |
            (c->readByte(c, 0xFFFF02) & 0xFF) << 16;
    tlcsSetXsp(c, 0x100);
    c->srHigh = 0xF8;
    c->f = 0;
    tlcs900hUpdateBank(c);
    memset(c->dma, 0, sizeof c->dma);
    cpuClearUndefinedLog(&c->undefinedLog);
    if (c->clock) {
        c->clock->cancel(c->clock, &c->stepEvent);
        c->clock->schedule(c->clock, &c->stepEvent, delayOf(c, 32));
    }
    // A breakpoint on the reset target holds as well; the flags were cut
    // down to TLCS_BREAKPOINTS above, so only a breakpoint can stop here.
    if (c->runFlags & TLCS_BREAKPOINTS) afterStep(c);
}

void tlcs900hScheduleStep(TLCS900H_CORE* c, uint32_t cycles) {
    if (!c->clock || c->stepEvent.clock) return;
    c->clock->schedule(c->clock, &c->stepEvent, delayOf(c, cycles));
}

void tlcs900hForgetPages(TLCS900H_CORE* c) {
    TlcsPages& pages = c->pages;
    for (TlcsPageBlock*& block : pages.blocks) block = &gNoPages;
    pages.used = 0;
    pages.seen = *pages.changes;
}

void tlcs900hPagesCounter(TLCS900H_CORE* c, const uint32_t* changes) {
    c->pages.changes = changes ? changes : &kNoChanges;
    tlcs900hForgetPages(c);
}

uint32_t tlcs900hReadSlow(TLCS900H_CORE* c, uint32_t address, uint32_t size) {
    const TlcsPageBlock* block = tlcsBlockOf(c, address);
    if (block->state[(address >> 8) & 0xFF] == 0) {
        block = askAbout(c, address);
        if (block->read[(address >> 8) & 0xFF] && (address & 0xFF) <= 256 - size) {
            return size == 1 ? tlcsRead<1>(c, address) : size == 2 ? tlcsRead<2>(c, address) : tlcsRead<4>(c, address);
        }
    }
    uint32_t value;
    if (size == 1) {
        value = c->readByte(c, address) & 0xFF;
    } else if (size == 2) {
        value = c->readWord(c, address) & 0xFFFF;
    } else {
        value = c->readLong(c, address);
    }
    tlcsPagesFollow(c);
    return value;
}

void tlcs900hWriteSlow(TLCS900H_CORE* c, uint32_t address, uint32_t value, uint32_t size) {
    const TlcsPageBlock* block = tlcsBlockOf(c, address);
    if (block->state[(address >> 8) & 0xFF] == 0) {
        block = askAbout(c, address);
        if (block->write[(address >> 8) & 0xFF] && (address & 0xFF) <= 256 - size) {
            if (size == 1) {
                tlcsWrite<1>(c, address, value);
            } else if (size == 2) {
                tlcsWrite<2>(c, address, value);
            } else {
                tlcsWrite<4>(c, address, value);
            }
            return;
        }
    }
    if (size == 1) {
        c->writeByte(c, address, value & 0xFF);
    } else if (size == 2) {
        c->writeWord(c, address, value & 0xFFFF);
    } else {
        c->writeLong(c, address, value);
    }
    tlcsPagesFollow(c);
}

// One event: an instruction or an acceptance per step, the debugger's tests
// after each, and the delay to the next step; as many steps as come before
// the clock's next event when the clock called it (a slice).
uint32_t tlcs900hStep(NKMOD_EVENT* event) {
    TLCS900H_CORE* c = tlcsFromStep(event);
    NKMOD_CLOCKGEN* clock = c->clock;
    const bool slice = cpuSliceAllowed(clock, event);
    tlcsPagesFollow(c); // another event may have switched a bank
    for (;;) {
        const uint32_t cycles =
            (c->runFlags & (TLCS_ACCEPT | TLCS_WOKEN)) ? acceptOrExecute(c) : tlcs900hExecute(c);
        // The tests after the step stop through the clock, which the slice
        // sees as pending.
        if (c->runFlags & TLCS_DEBUG) afterStep(c);
        if (c->runFlags & TLCS_HALTED) return 0;
        // A wake-up or a reset during the step has queued the event already.
        if (c->stepEvent.clock) return 0;
        const uint32_t ticks = delayOf(c, cycles);
        if (!slice || !cpuSliceGoesOn(clock, event, ticks)) return ticks;
    }
}

void tlcs900hLogUndefined(TLCS900H_CORE* c) {
    cpuLogUndefined(&c->undefinedLog, c->pc, u"\x03TLCS-900H : undefined instruction = 0x%08lx\n",
                    u"\x03TLCS-900H : further undefined instructions are not logged until the next reset\n");
}

void tlcs900hLogDummy(TLCS900H_CORE* c) {
    cpuLogUndefined(&c->undefinedLog, c->pc, u"\x03TLCS-900H : dummy instruction = 0x%08lx\n",
                    u"\x03TLCS-900H : further undefined instructions are not logged until the next reset\n");
}

}  // namespace cpu
