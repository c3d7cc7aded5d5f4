// A 6502 or rp2a03 machine built by the host from a system description,
// with cpu.nkmod loaded from a program folder: what the program harness, the
// nestest check and the benchmark run programs on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nkmod.h"

namespace m6502run {

// The clock counts half periods: ticks per cycle of a core with divider 1.
constexpr uint64_t kTicksPerCycle = 2;

// clockgen, 64 KB of RAM and a "6502" (decimal mode as asked).
std::string plainDescription(bool decimal);
// clockgen, 2 KB of RAM mirrored up to $1FFF, the rp2a03's registers at
// $4000, and the 16 KB program of an iNES image at $8000 and $C000.
std::string famicomDescription(const std::string& imagePath);

class Machine {
public:
    // Builds the host (module files from programFolder's module/x64) and the
    // machine; error() tells what failed.
    Machine(const std::u16string& programFolder, const std::string& description);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    bool ok() const { return machine_ != nullptr; }
    const std::string& error() const { return error_; }

    NKMOD_CPUCTRL* cpu() const { return machine_->cpuctrl; }
    NKMOD_REGISTERCTRL* registers() const { return machine_->registerViews[0]; }
    NKMOD_MEMORYCTRL* memory() const { return machine_->memoryViews[0]; }

    // Writes bytes through the processor's memory view.
    void load(uint32_t address, const std::vector<uint8_t>& bytes);
    uint32_t reg(uint32_t row) const;

    // Runs until a stop, or until the budget of cycles is spent (then
    // NKSTOP_PAUSE); the stop code.
    int32_t run(uint64_t cycleBudget);
    // One instruction (or interrupt entry): NKSTOP_STEP, or another stop.
    int32_t step();
    // Cycles of machine time so far.
    uint64_t cycles() const;

private:
    std::string error_;
    NKMOD_MACHINE* machine_ = nullptr;
    NKMOD_LANGTABLE strings_{};
    void* system_ = nullptr;
};

// The program folder of this build, where cpu.nkmod lies below module/x64.
std::u16string defaultProgramFolder();
std::u16string widen(const std::string& text);
// A whole file, or nothing when it cannot be read.
std::vector<uint8_t> readFile(const std::string& path);

}  // namespace m6502run
