// The "i8255" kind.
#include "i8255.h"

#include <cstddef>

#include "periphcommon.h"

namespace periph {

namespace {

// The pins of a port that reads them: the chip keeps what it last read (the
// half of port C that is an input is written back with it), unless the
// debugger was the one looking.
uint8_t readPins(I8255Port* p) {
    const uint8_t pins = static_cast<uint8_t>(p->bus->read(p->bus, p->number));
    if (!nkmod::debugReading(host)) p->lastInput = pins;
    return pins;
}

uint32_t inputRead(I8255Port* p) { return readPins(p); }
void inputWrite(I8255Port*) {}

uint32_t outputRead(I8255Port* p) { return p->latch; }
void outputWrite(I8255Port* p) { p->bus->write8(p->bus, p->number, p->latch); }

// Port C, upper half input, lower half output.
uint32_t upperInRead(I8255Port* p) { return (readPins(p) & 0xF0) | (p->latch & 0x0F); }
void upperInWrite(I8255Port* p) { p->bus->write8(p->bus, p->number, (p->lastInput & 0xF0) | (p->latch & 0x0F)); }

// Port C, upper half output, lower half input.
uint32_t lowerInRead(I8255Port* p) { return (p->latch & 0xF0) | (readPins(p) & 0x0F); }
void lowerInWrite(I8255Port* p) { p->bus->write8(p->bus, p->number, (p->latch & 0xF0) | (p->lastInput & 0x0F)); }

void makeInput(I8255Port* p) {
    p->read = inputRead;
    p->write = inputWrite;
    p->bus->write8(p->bus, p->number, p->lastInput);
}

void makeOutput(I8255Port* p) {
    p->read = outputRead;
    p->write = outputWrite;
    p->write(p);
}

void setPortC(I8255Port* p, bool upperIn, bool lowerIn) {
    if (upperIn && lowerIn) {
        makeInput(p);
    } else if (!upperIn && !lowerIn) {
        makeOutput(p);
    } else {
        p->read = upperIn ? upperInRead : lowerInRead;
        p->write = upperIn ? upperInWrite : lowerInWrite;
        p->write(p);
    }
}

// A mode set. The first one gives every port the direction it names: the
// ports start as inputs whatever the control word says, so a first word
// that only differs from it in other bits must still turn them round.
void modeSet(I8255* c, uint8_t value) {
    const uint8_t changed = c->configured ? static_cast<uint8_t>(c->control ^ value) : 0xFF;
    c->control = value;
    c->configured = 1;
    if (changed & 0x10) {
        if (value & 0x10) {
            makeInput(&c->port[0]);
        } else {
            makeOutput(&c->port[0]);
        }
    }
    if (changed & 0x02) {
        if (value & 0x02) {
            makeInput(&c->port[1]);
        } else {
            makeOutput(&c->port[1]);
        }
    }
    if (changed & 0x09) setPortC(&c->port[2], (value & 0x08) != 0, (value & 0x01) != 0);
}

void controlWrite(I8255* c, uint8_t value) {
    if (value & 0x80) {
        modeSet(c, value);
        return;
    }
    // Bit set/reset of port C.
    I8255Port* p = &c->port[2];
    const uint8_t bit = static_cast<uint8_t>(1u << ((value >> 1) & 7));
    const uint8_t latch = (value & 1) ? (p->latch | bit) : (p->latch & ~bit);
    if (latch == p->latch) return;
    p->latch = latch;
    p->write(p);
}

I8255* fromRegisters(NKMOD_ADDRESSBUS* bus) {
    return blockOf<I8255>(bus, offsetof(I8255, registers) + offsetof(NKMOD_BUSSLOT, defaults));
}

uint32_t registerRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    I8255* c = fromRegisters(bus);
    const uint32_t r = address & 3;
    if (r == 3) return c->control;
    I8255Port* p = &c->port[r];
    return p->read(p);
}

void registerWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    I8255* c = fromRegisters(bus);
    const uint32_t r = address & 3;
    if (r == 3) {
        controlWrite(c, static_cast<uint8_t>(value));
        return;
    }
    I8255Port* p = &c->port[r];
    p->latch = static_cast<uint8_t>(value);
    p->write(p);
}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t, void* inout) {
    I8255* c = i8255Of(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (code & 0xFFFF0000u) {
    case NKCTRL_RESETIO:
        // Every port an input in mode 0; the latches are kept.
        modeSet(c, 0x9B);
        return NKRESULT_OK;
    case NKCTRL_GETADDRESSBUS:
        if (sub != 0) break;
        return handOut(inout, c->registers.bus);
    case NKCTRL_SETADDRESSBUS:
        if (sub < 1 || sub > 3) break;
        if (!inout) return NKRESULT_BADARG;
        c->port[sub - 1].bus = static_cast<NKMOD_ADDRESSBUS*>(inout);
        return NKRESULT_OK;
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

const NKMOD_PORT kPorts[] = {
    {u"addressbus", NKPORT_ADDRESSBUS, 0x2500, 0, 0},
    {u"PA", NKPORT_ADDRESSBUS, 0x2600, 1, 0},
    {u"PB", NKPORT_ADDRESSBUS, 0x2600, 2, 0},
    {u"PC", NKPORT_ADDRESSBUS, 0x2600, 3, 0},
};

}  // namespace

I8255* i8255Of(NKMOD_INSTANCE* instance) { return blockOf<I8255>(instance, offsetof(I8255, instance)); }

NKMOD_INSTANCE* i8255Create(NKMOD_MACHINE* owner, uint32_t) {
    I8255* c = allocateBlock<I8255>();
    if (!c) return nullptr;
    c->owner = owner;
    c->instance.release = releaseAfterOwner;
    c->instance.control = control;
    host->busSlotInit(&c->registers);
    c->registers.defaults.read = registerRead;
    c->registers.defaults.write8 = registerWrite;
    c->registers.defaults.write16 = host->busWrite16Default;
    c->registers.defaults.write32 = host->busWrite32Default;
    for (uint8_t k = 0; k < 3; ++k) {
        I8255Port& p = c->port[k];
        p.bus = host->nullAddressBus();
        p.number = k;
        p.read = inputRead;
        p.write = inputWrite;
    }
    return &c->instance;
}

void i8255Init(NKMOD_INFO* record) {
    initKindRecord(record, u"i8255", NKMOD_CATEGORY_PLAIN, kPorts, sizeof kPorts / sizeof kPorts[0]);
    record->create.plain = i8255Create;
}

}  // namespace periph
