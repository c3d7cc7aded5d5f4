// What the program harnesses share (the CP/M machine, the 6502 machines): a
// machine that the host builds from a system description, with cpu.nkmod
// loaded from a program folder, run against a budget of cycles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nkmod.h"

namespace cpurun {

// The clock counts half periods: ticks per cycle of a core with divider 1.
constexpr uint64_t kTicksPerCycle = 2;

std::u16string widen(const std::string& text);
// The program folder of this build, where cpu.nkmod lies below module/x64.
std::u16string defaultProgramFolder();
// A whole file, or nothing when it cannot be read.
std::vector<uint8_t> readFile(const std::string& path);

// Stops the clock with NKSTOP_PAUSE once a budget of cycles is spent: an
// event of its own between instructions, scheduled while the object lives.
class CycleBudget {
public:
    CycleBudget(NKMOD_CLOCKGEN* clock, uint64_t cycles);
    ~CycleBudget();
    CycleBudget(const CycleBudget&) = delete;
    CycleBudget& operator=(const CycleBudget&) = delete;

    bool spent() const { return watch_.spent; }

private:
    struct Watch {
        NKMOD_EVENT event; // first: the callback gets the event
        NKMOD_CLOCKGEN* clock;
        uint64_t end;
        bool spent;
    } watch_{};
};

class HostMachine {
public:
    HostMachine(const HostMachine&) = delete;
    HostMachine& operator=(const HostMachine&) = delete;

    bool ok() const { return machine_ != nullptr; }
    const std::string& error() const { return error_; }

    NKMOD_CPUCTRL* cpu() const { return machine_->cpuctrl; }
    NKMOD_REGISTERCTRL* registers() const { return machine_->registerViews[0]; }
    NKMOD_MEMORYCTRL* memory() const { return machine_->memoryViews[0]; }
    NKMOD_CLOCKGEN* clock() const { return machine_->clock; }

    // Cycles of machine time so far.
    uint64_t cycles() const { return machine_->clock->elapsed / kTicksPerCycle; }

protected:
    HostMachine() = default;
    // Takes the machine down and resets the host.
    ~HostMachine();

    // Builds the host services with the module files of programFolder's
    // module/x64; false, with error() telling why, when they cannot be built.
    bool startHost(const std::u16string& programFolder);
    // Builds the machine of a description (UTF-8), read as the host reads a
    // file. It needs a processor control and one register and one memory
    // view; without them it is taken down again and error() tells why.
    bool build(const std::string& description, const char16_t* name, const char16_t* shortName);
    // Takes down a machine that lacks what the harness needs: error() is
    // what, then the log, which says why.
    void reject(const std::string& what);

    std::string error_;
    NKMOD_MACHINE* machine_ = nullptr;

private:
    NKMOD_LANGTABLE strings_{};
    void* system_ = nullptr;
};

}  // namespace cpurun
