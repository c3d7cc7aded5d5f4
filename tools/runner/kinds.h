// The runner's own module kinds, registered after the module files:
//
// "testimage" (plain, no create number): a reader for file slots that takes
// a whole file as the program image, for machines whose programs are raw
// images. Port "parse" (NKCTRL_PARSEFILE). A file larger than the slot's
// maximum size is refused.
//
// "testconsole" (plain, no create number): how the project's own test
// programs report. Port "io", an 8-bit address-bus slave: a write to
// address 0 (of the bus's low two bits) prints the byte as a character, a
// write to address 1 ends the program with the byte as its exit code (0 for
// a pass) and pauses the machine. Reads give 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "nkmod.h"

namespace nk::runner {

uint32_t runnerModuleInfo(const NKMOD_HOST* host, NKMOD_INFO* records);

// What the consoles of the machine being run have printed. There is one
// machine at a time, so one record serves all of its consoles.
struct ConsoleRecord {
    std::string text;
    std::function<bool(char)> output; // false pauses the machine
    bool ended = false;    // the program ended, or the output stopped it
    uint32_t exitCode = 0; // what the program wrote to the exit address
};

ConsoleRecord& consoleRecord();

}  // namespace nk::runner
