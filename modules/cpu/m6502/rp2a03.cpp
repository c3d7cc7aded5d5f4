// The "rp2a03" kind: module-info record, control codes, the register and
// bank buses, the shared /IRQ line and the cold-start memory pattern.
#include "rp2a03.h"

namespace cpu {

namespace {

// Pin indexes: "HVC-007.read" shares index 0 with "/RESET", and a GETPIN 0
// hands out the data-recorder input; the core's reset is reached through
// NKCTRL_RESET.
const NKMOD_PORT kPorts[] = {
    {u"menu", NKPORT_MENU, NKPORT_PROPSET, 0, 0},
    {u"/RESET", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, M6502_PIN_RESET, 0},
    {u"/NMI", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, M6502_PIN_NMI, 0},
    {u"/IRQ", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, M6502_PIN_IRQ, 0},
    {u"addressbus", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A16 | NKPORT_W8, 0, 0},
    {u"regs", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, 0, 0},
    {u"bank", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A8 | NKPORT_W8, 1, 0},
    {u"sound", NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A8 | NKPORT_W8, 1, 0},
    {u"wavesrc", NKPORT_WAVESRC, NKPORT_GET, 0, 0},
    {u"input", NKPORT_INPUT, NKPORT_SET, 0, 0},
    {u"registerctrl", NKPORT_REGISTERCTRL, 0, 0, 0},
    {u"memoryctrl", NKPORT_MEMORYCTRL, 0, 0, 0},
    {u"cpuctrl", NKPORT_CPUCTRL, 0, 0, 0},
    {u"HVC-005", NKPORT_PROPERTY, NKPORT_PROPSET | NKPROP_UNSIGNED, 0, 0},
    {u"HVC-007.read", NKPORT_PIN, NKPORT_GET | NKPORT_ANALOG, 0, 0},
    {u"HVC-007.write", NKPORT_PIN, NKPORT_SET | NKPORT_ANALOG, 1, 0},
    {u"HVC-008", NKPORT_MODULE, 0, 0, 0},
};

const NKMOD_REGINFO kRegisters[] = {
    {u"PC", -1, 0, 16}, {u"A", -1, 0, 8},     {u"X", -1, 0, 8},     {u"Y", -1, 0, 8},     {u"S", -1, 0, 8},
    {u"P", -1, 0, 8},   {u"$8000", -1, 0, 8}, {u"$A000", -1, 0, 8}, {u"$C000", -1, 0, 8}, {u"$E000", -1, 0, 8},
};
constexpr uint32_t kRegisterRows = sizeof kRegisters / sizeof kRegisters[0];
constexpr uint32_t kCoreRows = 6;

Rp2a03* fromRegs(NKMOD_ADDRESSBUS* bus) { return blockOf<Rp2a03>(bus, offsetof(Rp2a03, regs)); }
Rp2a03* fromBankBus(NKMOD_ADDRESSBUS* bus) { return blockOf<Rp2a03>(bus, offsetof(Rp2a03, bankBus)); }
Rp2a03* fromRegisterCtrl(NKMOD_REGISTERCTRL* regs) {
    return rp2a03Of(blockOf<M6502>(regs, offsetof(M6502, registerctrl)));
}

// The "regs" bus: the address is the register number ($4000 + n).
uint32_t regsRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    Rp2a03* r = fromRegs(bus);
    // The debugger's read answers the same and moves nothing.
    const bool look = nkmod::debugReading(host);
    switch (address) {
    case 0x15: return look ? apuPeekStatus(r) : apuReadStatus(r);
    case 0x16: return look ? padPeek4016(r) : padRead4016(r);
    case 0x17: return look ? padPeek4017(r) : padRead4017(r);
    default: return 0x40;
    }
}

void regsWrite8(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    Rp2a03* r = fromRegs(bus);
    if (address == 0x16) {
        padWrite4016(r, value & 0xFF);
    } else if (address <= 0x17) {
        apuWrite(r, address, value & 0xFF);
    }
}

void regsWriteWide(NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {}

// The "bank" bus: each byte is the bank of two 4 KB pages from the address
// on. Pages past the table are ignored: the address comes from another
// module and may be anything.
void setBanks(Rp2a03* r, uint32_t page, uint32_t value, uint32_t bytes) {
    for (uint32_t k = 0; k < bytes; ++k, page += 2) {
        const uint16_t bank = static_cast<uint16_t>((value >> (8 * k)) & 0xFF);
        if (page < 16) r->core.bank[page] = bank;
        if (page + 1 < 16) r->core.bank[page + 1] = bank;
    }
}

uint32_t bankRead(NKMOD_ADDRESSBUS*, uint32_t) { return 0; }
void bankWrite8(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) { setBanks(fromBankBus(bus), address, value, 1); }
void bankWrite16(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) { setBanks(fromBankBus(bus), address, value, 2); }
void bankWrite32(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) { setBanks(fromBankBus(bus), address, value, 4); }

// Register rows: the core's, then the banks of the four 8 KB windows.
uint32_t getRegisterList(NKMOD_REGISTERCTRL*, const NKMOD_REGINFO** out) {
    *out = kRegisters;
    return kRegisterRows;
}

int32_t getRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t* value) {
    if (row < kCoreRows) return m6502GetRegister(regs, row, value);
    if (row >= kRegisterRows) return NKRESULT_BADARG;
    *value = fromRegisterCtrl(regs)->core.bank[8 + 2 * (row - kCoreRows)];
    return NKRESULT_OK;
}

int32_t setRegister(NKMOD_REGISTERCTRL* regs, uint32_t row, uint32_t value) {
    if (row < kCoreRows) return m6502SetRegister(regs, row, value);
    return NKRESULT_BADARG;
}

void onIrqIn(NKMOD_PIN* pin, int32_t) { rp2a03UpdateIrq(reinterpret_cast<Rp2a03*>(pin->user)); }

// The power-on pattern of the work RAM.
void coldFill(Rp2a03* r) {
    NKMOD_ADDRESSBUS* bus = r->core.bus;
    for (uint32_t line = 0; line < 0x0800; line += 16) {
        const uint32_t outer = line < 0x0400 ? 0x00 : 0xFF;
        for (uint32_t k = 0; k < 16; ++k) {
            bus->write8(bus, line + k, (k >= 4 && k < 12) ? (outer ^ 0xFF) : outer);
        }
    }
    bus->write8(bus, 0x0000, 0x09);
    bus->write8(bus, 0x0002, 0xD0);
    bus->write8(bus, 0x0004, 0x48);
    bus->write8(bus, 0x0006, 0x07);
    bus->write8(bus, 0x0100, 0xFF);
}

int32_t rp2a03Control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    Rp2a03* r = rp2a03FromInstance(instance);
    const int32_t pads = padControl(r, code, arg, inout);
    if (pads != NKRESULT_UNSUPPORTED) return pads;
    switch (code) {
    case NKCTRL_DESTROY:
        return NKRESULT_OK;
    case NKCTRL_RESETIO:
        r->irqIn.input.handler(&r->irqIn.input, 1);
        rp2a03UpdateIrq(r);
        return NKRESULT_OK;
    case NKCTRL_RESET:
        // A cold reset is the power-on: the chip comes up and runs its reset
        // sequence; a warm one keeps what a reset leaves.
        if (arg == 1) {
            coldFill(r);
            m6502PowerOn(&r->core);
        }
        padReset(r);
        apuReset(r, arg == 1);
        m6502Reset(&r->core);
        return NKRESULT_OK;
    case NKCTRL_SETCLOCKGEN:
        apuSetClock(r, inout ? static_cast<NKMOD_CLOCKGEN*>(inout)->frequency : 0);
        return m6502Control(&r->core, code, arg, inout);
    case NKCTRL_GETPIN | M6502_PIN_IRQ:
        if (!inout) return NKRESULT_BADARG;
        *static_cast<NKMOD_PININPUT**>(inout) = &r->irqIn.input;
        return NKRESULT_OK;
    case NKCTRL_GETADDRESSBUS | 0:
    case NKCTRL_GETADDRESSBUS | 1:
        if (!inout) return NKRESULT_BADARG;
        *static_cast<NKMOD_ADDRESSBUS**>(inout) = NKCTRL_SUB(code) == 0 ? &r->regs : &r->bankBus;
        return NKRESULT_OK;
    case NKCTRL_SETADDRESSBUS | 1:
        if (!inout) return NKRESULT_BADARG;
        r->sound = static_cast<NKMOD_ADDRESSBUS*>(inout);
        return NKRESULT_OK;
    case NKCTRL_GETWAVESRC:
        if (!inout) return NKRESULT_BADARG;
        *static_cast<NKMOD_WAVESRC**>(inout) = &r->wavesrc;
        return NKRESULT_OK;
    default:
        return m6502Control(&r->core, code, arg, inout);
    }
}

}  // namespace

void rp2a03UpdateIrq(Rp2a03* r) {
    const int32_t apuLevel = (r->status & (APU_STATUS_FRAME_IRQ | APU_STATUS_DMC_IRQ)) ? 0 : 1;
    const int32_t level = (apuLevel != 0 && r->irqIn.level != 0) ? 1 : 0;
    NKMOD_PININPUT* cell = &r->core.pins[M6502_PIN_IRQ].input;
    cell->handler(cell, level);
}

void rp2a03Init(NKMOD_INFO* record) {
    cpuInitRecord(record, u"rp2a03", kPorts, sizeof kPorts / sizeof kPorts[0], rp2a03Create);
}

NKMOD_INSTANCE* rp2a03Create(NKMOD_MACHINE* owner, uint32_t multiplier, uint32_t options) {
    if (!m6502MultiplierFits(u"rp2a03", multiplier)) return nullptr;
    auto* r = static_cast<Rp2a03*>(host->memAllocZero(sizeof(Rp2a03)));
    if (!r) return nullptr;
    m6502Construct(&r->core, owner, multiplier, options);
    // The console's programs use the undocumented opcodes: the chip runs them.
    m6502RunAllOpcodes(&r->core);
    r->core.chipReset = 1;
    m6502PowerOn(&r->core);
    r->core.registerctrl.getRegisterList = getRegisterList;
    r->core.registerctrl.getRegister = getRegister;
    r->core.registerctrl.setRegister = setRegister;

    r->regs = {regsRead, regsWrite8, regsWriteWide, regsWriteWide};
    r->bankBus = {bankRead, bankWrite8, bankWrite16, bankWrite32};
    r->sound = host->nullAddressBus();
    host->pinInit(&r->irqIn, NKPIN_CHANGE, onIrqIn, 1);
    r->irqIn.user = reinterpret_cast<uintptr_t>(r);

    apuConstruct(r);
    padConstruct(r);

    r->core.instance.release = m6502Release;
    r->core.instance.control = rp2a03Control;
    return &r->core.instance;
}

}  // namespace cpu
