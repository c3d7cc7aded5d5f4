// The 6502 and rp2a03 machines of the program harness, the nestest check and
// the benchmark.
#include "m6502_machine.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "builder.h"
#include "decode.h"
#include "hostservices.h"
#include "ini.h"
#include "loader.h"
#include "log.h"
#include "machine.h"
#include "platform.h"

namespace m6502run {

namespace {

const char kSetup[] =
    "[setup]\n"
    "nuvok = clockgen(clk.clk)\n"
    "nuvok = cpuctrl(\"CPU\", cpu.cpuctrl)\n"
    "nuvok = registerctrl(\"CPU\", cpu.registerctrl)\n"
    "nuvok = memoryctrl(\"CPU\", cpu.memoryctrl)\n";

// Stops the run once the clock has reached the end of a budget; the clock
// clears an event's own clock pointer while its callback runs.
struct Budget {
    NKMOD_EVENT event;
    NKMOD_CLOCKGEN* clock;
    uint64_t end;
    bool spent;

    static uint32_t check(NKMOD_EVENT* event) {
        Budget* b = reinterpret_cast<Budget*>(event);
        if (b->clock->elapsed >= b->end) {
            b->spent = true;
            b->clock->stop(b->clock, NKSTOP_PAUSE);
            return 0;
        }
        const uint64_t left = b->end - b->clock->elapsed;
        return left < (1u << 24) ? static_cast<uint32_t>(left) : (1u << 24);
    }
};

void appendLog(std::string* text) {
    nk::logReplay(
        [](const NKMOD_LOGENTRY* entry, void* context) {
            std::string& out = *static_cast<std::string*>(context);
            out += "\n  ";
            for (const char16_t* c = entry->text; *c; ++c) out += *c < 0x80 ? static_cast<char>(*c) : '?';
        },
        text);
}

}  // namespace

std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string defaultProgramFolder() { return widen(M6502_PROGRAM_FOLDER); }

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string plainDescription(bool decimal) {
    return std::string("[module]\n"
                       "clk = clockgen(1000000)\n"
                       "ram = memory(0, 0, 65536, 8, rw)\n"
                       "cpu = 6502(1, ") +
           (decimal ? "1" : "0") +
           ")\n"
           "[assign]\n"
           "cpu.addressbus = ram.addressbus\n" +
           kSetup;
}

std::string famicomDescription(const std::string& imagePath) {
    return "[module]\n"
           "clk = clockgen(1789772)\n"
           "cpu = rp2a03(1)\n"
           "ram = memory(0, 0, 2048, 8, rw)\n"
           "image = memory(0, 0, 32768, 8, ro, 0, \"" +
           imagePath +
           "\")\n"
           "prg = memory(image, 16, 16384, 8, ro)\n"
           "map = addressdec(16, 0)\n"
           "[assign]\n"
           "map.addressbus(0x0000, 0x2000, 0x07FF) = ram.addressbus\n"
           "map.addressbus(0x4000, 0x18, 0x1F) = cpu.regs\n"
           "map.addressbus(0x8000, 0x8000, 0x3FFF) = prg.addressbus\n"
           "cpu.addressbus = map.addressbus\n" +
           std::string(kSetup);
}

Machine::Machine(const std::u16string& programFolder, const std::string& description) {
    nk::setProgramFolderForTests(programFolder.c_str());
    if (nk::buildHostServices() != 0) {
        error_ = "the host services cannot be built";
        return;
    }
    if (!nk::findModuleKind(u"6502", NKMOD_CATEGORY_CPU) || !nk::findModuleKind(u"rp2a03", NKMOD_CATEGORY_CPU)) {
        error_ = "no 6502 kinds: cpu.nkmod is not in the program folder's module/x64";
        return;
    }
    auto* system = new NkSystem{};
    system_ = system;
    // The description as the host reads a file: decoded, then parsed.
    char16_t* text = nullptr;
    int32_t units = 0;
    int32_t lines = 0;
    if (nk::decodeText(description.data(), static_cast<uint32_t>(description.size()), NKENC_UTF8, &text, &units,
                       &lines) >= 0 &&
        text) {
        system->description = nk::parseIniText(text);
        nk::memFree(text);
    }
    system->name = u"6502";
    system->version = u"1";
    std::memcpy(system->shortName, u"m6502run", sizeof u"m6502run");
    system->translationName = system->shortName;
    if (!system->description) {
        error_ = "the system description cannot be read";
        return;
    }
    NKMOD_MACHINE* machine = nk::buildMachine(&strings_, system);
    if (!machine || !machine->cpuctrl || machine->registerViewCount != 1 || machine->memoryViewCount != 1) {
        error_ = "the machine cannot be built; the log says:";
        appendLog(&error_);
        if (machine) nk::destroyMachine(machine);
        return;
    }
    machine_ = machine;
    // Nothing of this machine is kept between runs, and it runs unthrottled.
    machine_->statePath[0] = 0;
    machine_->sync = 0;
}

Machine::~Machine() {
    if (machine_) nk::destroyMachine(machine_);
    if (system_) {
        auto* system = static_cast<NkSystem*>(system_);
        if (system->description) nk::freeIniFile(system->description);
        delete system;
    }
    nk::hostResetForTests();
    nk::setProgramFolderForTests(nullptr);
}

void Machine::load(uint32_t address, const std::vector<uint8_t>& bytes) {
    NKMOD_MEMORYCTRL* mem = memory();
    for (size_t k = 0; k < bytes.size() && address + k <= 0xFFFF; ++k) {
        mem->writeMemory(mem, static_cast<uint32_t>(address + k), bytes[k]);
    }
}

uint32_t Machine::reg(uint32_t row) const {
    uint32_t value = 0;
    registers()->getRegister(registers(), row, &value);
    return value;
}

int32_t Machine::run(uint64_t cycleBudget) {
    NKMOD_CLOCKGEN* clock = machine_->clock;
    Budget budget{};
    budget.clock = clock;
    budget.end = clock->elapsed + cycleBudget * kTicksPerCycle;
    budget.event.priority = 1000;
    budget.event.callback = Budget::check;
    clock->schedule(clock, &budget.event, 1);
    const int32_t code = clock->run(clock);
    clock->cancel(clock, &budget.event);
    return code;
}

int32_t Machine::step() {
    cpu()->requestBreak(cpu());
    return run(1000000);
}

uint64_t Machine::cycles() const { return machine_->clock->elapsed / kTicksPerCycle; }

}  // namespace m6502run
