// The picture-unit stand-in of the Famicom machine tests
// (famicom_standins_test.cpp).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "nkmod.h"

namespace famicomtest {

// What the stand-in's registers read.
constexpr uint32_t kStandInRegisterValue = 0x2C;

struct StandInPpu {
    NKMOD_INSTANCE instance;
    NKMOD_ADDRESSBUS regs;
    NKMOD_PININPUT* vsync;    // the "/VSYNC" peer
    NKMOD_ADDRESSBUS* memBus; // "addressbus": picture memory
    NKMOD_ADDRESSBUS* viewBus; // "dppu"
    std::vector<uint32_t> regsRead;
    std::vector<std::pair<uint32_t, uint32_t>> regsWritten;
};

// Register it as the front end registers its kinds, after the module files:
// nk::registerModuleFile(host, registry, nullptr, standInModuleInfoFunction()).
NKMOD_GETMODULEINFO standInModuleInfoFunction();
// True when the registry's "rp2c02" is the stand-in.
bool standInPpuRegistered(const NKMOD_INFO* kind);
// The stand-in created last, while it lives.
StandInPpu* standInPpu();

}  // namespace famicomtest
