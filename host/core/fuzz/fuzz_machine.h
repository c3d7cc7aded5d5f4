// A machine for the harnesses that read into one: two real-time clocks (the
// built-in kind with a state record) whose records a save section names, so
// state files have entries to fill and argument lists have points to name.
#pragma once

#include <cstring>
#include <string>

#include "builder.h"
#include "fuzz_support.h"
#include "sysdesc.h"

namespace nk::fuzz {

inline NKMOD_MACHINE* fuzzMachine() {
    static NKMOD_MACHINE* machine = [] {
        const std::string description =
            "[nuvokfileinfo]\nname = fuzz\nversion = 1\n[keyconfig]\n"
            "[module]\nclk = clockgen(1000)\nr1 = rtc(2000)\nr2 = rtc(1990)\n"
            "[setup]\nnuvok = clockgen(clk.clk)\n"
            "[save]\nstate = r1.state\nstate = r2.state\nimage = r2.state\n";
        const std::u16string path = writeInput("config/machine.ini", reinterpret_cast<const uint8_t*>(description.data()),
                                               description.size());
        NkSystem* system = readConfigInfo(path.c_str());
        static NKMOD_LANGTABLE strings{};
        NKMOD_MACHINE* built = system ? buildMachine(&strings, system) : nullptr;
        if (!built) {
            std::fprintf(stderr, "nuvok fuzz: the machine was not built\n");
            printLog();
            std::abort();
        }
        return built;
    }();
    return machine;
}

}  // namespace nk::fuzz
