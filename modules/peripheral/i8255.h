// The "i8255" kind: Intel's 8255 programmable peripheral interface in its
// basic input/output mode. A CPU reaches its four registers (ports A, B, C
// and the control word) through the "addressbus" it provides; each port
// reaches the device behind it through a bus the system description wires
// ("PA", "PB", "PC"), read and written at the port's number 0, 1 or 2.
//
// Each port holds the operations of its current direction, so an access
// is one indirect call. Port C's halves take their directions apart.
#pragma once

#include <cstdint>

#include "nkmod.h"

namespace periph {

struct I8255;

struct I8255Port {
    NKMOD_ADDRESSBUS* bus; // the device's, the host's null bus until wired
    uint8_t number;        // 0, 1, 2
    uint8_t latch;         // what the CPU wrote
    uint8_t lastInput;     // what the device answered last
    uint32_t (*read)(I8255Port* port);
    void (*write)(I8255Port* port);
};

struct I8255 {
    NKMOD_MACHINE* owner;
    NKMOD_INSTANCE instance;
    NKMOD_BUSSLOT registers;
    I8255Port port[3];
    uint8_t control;
    uint8_t configured; // 0 until the first mode set
};

void i8255Init(NKMOD_INFO* record);
NKMOD_INSTANCE* i8255Create(NKMOD_MACHINE* owner, uint32_t number);
I8255* i8255Of(NKMOD_INSTANCE* instance);

}  // namespace periph
