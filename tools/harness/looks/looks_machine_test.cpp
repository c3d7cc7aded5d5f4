// The debugger never changes the machine it shows. Every shipped system is
// built as it ships (with the project's boot programs and demos), run for a
// while, brought up to date as the debugger does before it looks (every
// instance gets NKCTRL_UPDATE), and then every byte of every space of every
// memory view is read as the debugger reads it, twice. The machine's state
// is every block its module files hold (their instance records with the
// registers, latches, flags and counters of every chip and board): it must
// be the same before and after, and the second reading the same as the
// first. The host's own kinds (memory, address decoders, pin decoders, the
// clock, the real-time clock) keep their blocks apart; their reads have no
// side effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "builder.h"
#include "builtin.h"
#include "debugreads.h"
#include "machine.h"
#include "runner.h"

namespace {

namespace fs = std::filesystem;
using nk::runner::Description;
using nk::runner::Machine;
using nk::runner::MemoryRef;

const std::string kProgram = LOOKS_PROGRAM_DIR;
const std::string kDemo = kProgram + "/resource/demo/";

// The blocks the module files take from the host's table while a machine is
// built, and their sizes: the table's three memory slots are wrapped by a
// provider of no kinds, which the runner registers after the module files
// and before it builds the machine. Freed blocks leave the list.
struct Blocks {
    std::map<void*, uint32_t> live;
    void* (*alloc)(uint32_t) = nullptr;
    void* (*allocZero)(uint32_t) = nullptr;
    void (*release)(void*) = nullptr;
};

Blocks& blocks() {
    static Blocks b;
    return b;
}

void* trackedAlloc(uint32_t size) {
    void* p = blocks().alloc(size);
    if (p) blocks().live[p] = size;
    return p;
}

void* trackedAllocZero(uint32_t size) {
    void* p = blocks().allocZero(size);
    if (p) blocks().live[p] = size;
    return p;
}

void trackedFree(void* p) {
    blocks().live.erase(p);
    blocks().release(p);
}

uint32_t trackingProvider(const NKMOD_HOST* host, NKMOD_INFO* records) {
    auto* table = const_cast<NKMOD_HOST*>(host);
    if (!records && table->memAlloc != trackedAlloc) {
        Blocks& b = blocks();
        b.live.clear();
        b.alloc = table->memAlloc;
        b.allocZero = table->memAllocZero;
        b.release = table->memFree;
        table->memAlloc = trackedAlloc;
        table->memAllocZero = trackedAllocZero;
        table->memFree = trackedFree;
    }
    return 0;
}

struct Snapshot {
    std::map<void*, std::vector<uint8_t>> bytes;
    std::vector<std::string> registers; // "view/row=value"
};

// The instance whose record holds an address, for the report.
std::string ownerOf(NKMOD_MACHINE* machine, const void* block, uint32_t size) {
    const auto* first = static_cast<const uint8_t*>(block);
    for (const NkInstanceRecord* r = machine->instances; r; r = r->next) {
        const auto* at = reinterpret_cast<const uint8_t*>(r->instance);
        if (at >= first && at < first + size) return nk::runner::narrow(r->name);
    }
    return "a block of no instance";
}

Snapshot snapshot(NKMOD_MACHINE* machine) {
    Snapshot s;
    for (const auto& [block, size] : blocks().live) {
        const auto* p = static_cast<const uint8_t*>(block);
        s.bytes[block] = std::vector<uint8_t>(p, p + size);
    }
    nk::DebugReads look;
    for (uint32_t v = 0; v < machine->registerViewCount; ++v) {
        NKMOD_REGISTERCTRL* regs = machine->registerViews[v];
        const NKMOD_REGINFO* rows = nullptr;
        const uint32_t count = regs->getRegisterList(regs, &rows);
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t value = 0;
            if (rows[k].width == 0 || regs->getRegister(regs, k, &value) != NKRESULT_OK) continue;
            char text[64];
            std::snprintf(text, sizeof text, "=0x%X", value);
            s.registers.push_back(std::to_string(v) + "/" + nk::runner::narrow(rows[k].name) + text);
        }
    }
    return s;
}

// Where two snapshots differ, named by instance and offset.
std::string differences(NKMOD_MACHINE* machine, const Snapshot& before, const Snapshot& after) {
    std::string out;
    for (const auto& [block, bytes] : before.bytes) {
        const auto found = after.bytes.find(block);
        if (found == after.bytes.end()) {
            out += "\n  a block was freed";
            continue;
        }
        for (size_t k = 0; k < bytes.size(); ++k) {
            if (bytes[k] == found->second[k]) continue;
            char text[128];
            std::snprintf(text, sizeof text, " +0x%zX: 0x%02X became 0x%02X", k, bytes[k], found->second[k]);
            out += "\n  " + ownerOf(machine, block, static_cast<uint32_t>(bytes.size())) + text;
            break;
        }
    }
    if (after.bytes.size() != before.bytes.size()) out += "\n  blocks were taken";
    if (before.registers != after.registers) {
        for (size_t k = 0; k < before.registers.size() && k < after.registers.size(); ++k) {
            if (before.registers[k] != after.registers[k]) {
                out += "\n  register " + before.registers[k] + " became " + after.registers[k];
            }
        }
    }
    return out;
}

// Every byte of every space of every memory view, as the debugger reads it.
std::vector<uint8_t> readEverything(Machine& m) {
    std::vector<uint8_t> all;
    NKMOD_MACHINE* machine = m.record();
    for (uint32_t v = 0; v < machine->memoryViewCount; ++v) {
        NKMOD_MEMORYCTRL* memory = machine->memoryViews[v];
        const NKMOD_MEMSPACE* spaces = nullptr;
        const uint32_t count = memory->getMemorySpaces(memory, &spaces);
        for (uint32_t s = 0; s < count; ++s) {
            MemoryRef ref;
            ref.memory = memory;
            for (uint64_t a = spaces[s].first; a <= spaces[s].last; ++a) {
                ref.address = static_cast<uint32_t>(a);
                all.push_back(static_cast<uint8_t>(m.peek(ref)));
            }
        }
    }
    return all;
}

struct System {
    const char* name;
    std::vector<std::pair<std::string, std::string>> slots; // point, file
    std::string program;                                    // opened in its slot, or none
};

// Every description config/ ships, with what makes it run something.
std::vector<System> shippedSystems() {
    const std::string cbios = std::string(LOOKS_CBIOS_DIR) + "/cbios_main_msx1.rom";
    const bool haveCbios = fs::exists(fs::u8path(cbios));
    return {
        {"8051", {}, ""},
        {"colecovision", {{"cv.bios", kDemo + "colecoboot.bin"}}, kDemo + "colecodemo.col"},
        {"counter", {}, ""},
        {"famicom", {}, kDemo + "famicomvrc6.nes"},
        {"gamegear", {}, kDemo + "ggdemo.gg"},
        {"gmc-4", {}, ""},
        {"lcddemo", {}, ""},
        {"mastersystem", {}, kDemo + "smsdemo.sms"},
        {"msx", haveCbios ? std::vector<std::pair<std::string, std::string>>{{"msx.bios", cbios}}
                          : std::vector<std::pair<std::string, std::string>>{},
         kDemo + "msxdemo.rom"},
        {"ngp", {{"ngp.ngpbios", kDemo + "ngpboot.rom"}}, kDemo + "ngpdemo.ngc"},
        {"ngpc", {{"ngp.ngcbios", kDemo + "ngpboot.rom"}}, kDemo + "ngpdemo.ngc"},
        {"pyuta", {{"py.bios.tp1000", kDemo + "pyutaboot.bin"}}, kDemo + "pyutademo.bin"},
        {"sc-3000", {}, kDemo + "segademo.sg"},
        {"sf-7000", {}, ""},
        {"sg-1000", {}, kDemo + "segademo.sg"},
        {"sounddemo", {}, ""},
        {"td4", {}, ""},
        {"vdpdemo", {}, ""},
    };
}

std::unique_ptr<Machine> build(const System& system) {
    Description d = Description::file(system.name);
    d.slotPaths = system.slots;
    auto m = std::make_unique<Machine>(nk::runner::widen(kProgram + "/"), d,
                                       std::vector<NKMOD_GETMODULEINFO>{trackingProvider});
    return m;
}

// Runs a fifth of a second of machine time, then updates every instance as
// the debugger's refresh does.
void runAndUpdate(Machine& m) {
    m.runTicks(uint64_t{m.clock()->frequency} / 5);
    nk::broadcastControl(m.record(), NKCTRL_UPDATE, 0, nullptr);
}

TEST(DebuggerLooks, EveryShippedSystemIsListed) {
    std::vector<std::string> listed;
    for (const System& s : shippedSystems()) listed.push_back(s.name);
    for (const auto& entry : fs::directory_iterator(fs::u8path(LOOKS_CONFIG_DIR))) {
        if (entry.path().extension() != ".ini") continue;
        const std::string name = entry.path().stem().u8string();
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name << " is not looked at";
    }
}

// A time that stands still for the real-time clock, whose registers then
// read the same however long the readings take.
struct StillTime {
    static int64_t now() { return 1700000000; }
    StillTime() { nk::rtcSetTimeSource(now); }
    ~StillTime() { nk::rtcSetTimeSource(nullptr); }
};

TEST(DebuggerLooks, ReadingEveryMemoryViewLeavesEveryShippedSystemAsItStands) {
    const StillTime still;
    for (const System& system : shippedSystems()) {
        SCOPED_TRACE(system.name);
        std::unique_ptr<Machine> m = build(system);
        ASSERT_TRUE(m->ok()) << m->error();
        if (!system.program.empty()) {
            ASSERT_EQ(0, m->openFile(system.program)) << m->error();
        }
        runAndUpdate(*m);
        ASSERT_FALSE(blocks().live.empty());
        const Snapshot before = snapshot(m->record());
        const std::vector<uint8_t> first = readEverything(*m);
        const Snapshot after = snapshot(m->record());
        EXPECT_TRUE(before.bytes == after.bytes && before.registers == after.registers)
            << "the debugger's reads changed the machine:" << differences(m->record(), before, after);
        EXPECT_TRUE(first == readEverything(*m)) << "a second reading saw other bytes";
        m.reset();
    }
}

// The snapshot sees what a program's read changes: the data port's read of
// the demo's video chip (I/O 0xBE) steps its address.
TEST(DebuggerLooks, AProgramsReadOfTheVideoChipShowsInTheState) {
    std::unique_ptr<Machine> m = build({"vdpdemo", {}, ""});
    ASSERT_TRUE(m->ok()) << m->error();
    runAndUpdate(*m);
    MemoryRef io;
    io.memory = m->record()->memoryViews[0];
    io.address = 0x100BE;
    const Snapshot before = snapshot(m->record());
    m->peek(io);
    EXPECT_TRUE(before.bytes == snapshot(m->record()).bytes);
    m->read(io);
    EXPECT_FALSE(before.bytes == snapshot(m->record()).bytes);
}

}  // namespace
