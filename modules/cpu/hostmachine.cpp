// The machine of the program harnesses, built by the host.
#include "hostmachine.h"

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

namespace cpurun {

std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string defaultProgramFolder() { return widen(CPU_PROGRAM_FOLDER); }

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

CycleBudget::CycleBudget(NKMOD_CLOCKGEN* clock, uint64_t cycles) {
    watch_.clock = clock;
    watch_.end = clock->elapsed + cycles * kTicksPerCycle;
    watch_.event.priority = 1000;
    // The clock clears an event's own clock pointer while its callback runs.
    watch_.event.callback = [](NKMOD_EVENT* event) -> uint32_t {
        Watch* w = reinterpret_cast<Watch*>(event);
        if (w->clock->elapsed >= w->end) {
            w->spent = true;
            w->clock->stop(w->clock, NKSTOP_PAUSE);
            return 0;
        }
        const uint64_t left = w->end - w->clock->elapsed;
        return left < (1u << 24) ? static_cast<uint32_t>(left) : (1u << 24);
    };
    clock->schedule(clock, &watch_.event, 1);
}

CycleBudget::~CycleBudget() { watch_.clock->cancel(watch_.clock, &watch_.event); }

HostMachine::~HostMachine() {
    if (machine_) nk::destroyMachine(machine_);
    if (system_) {
        auto* system = static_cast<NkSystem*>(system_);
        if (system->description) nk::freeIniFile(system->description);
        delete system;
    }
    nk::hostResetForTests();
    nk::setProgramFolderForTests(nullptr);
}

bool HostMachine::startHost(const std::u16string& programFolder) {
    nk::setProgramFolderForTests(programFolder.c_str());
    if (nk::buildHostServices() != 0) {
        error_ = "the host services cannot be built";
        return false;
    }
    return true;
}

bool HostMachine::build(const std::string& description, const char16_t* name, const char16_t* shortName) {
    auto* system = new NkSystem{};
    system_ = system;
    char16_t* text = nullptr;
    int32_t units = 0;
    int32_t lines = 0;
    if (nk::decodeText(description.data(), static_cast<uint32_t>(description.size()), NKENC_UTF8, &text, &units,
                       &lines) >= 0 &&
        text) {
        system->description = nk::parseIniText(text);
        nk::memFree(text);
    }
    system->name = name;
    system->version = u"1";
    std::memcpy(system->shortName, shortName, (std::char_traits<char16_t>::length(shortName) + 1) * 2);
    system->translationName = system->shortName;
    if (!system->description) {
        error_ = "the system description cannot be read";
        return false;
    }
    machine_ = nk::buildMachine(&strings_, system);
    if (!machine_ || !machine_->cpuctrl || machine_->registerViewCount != 1 || machine_->memoryViewCount != 1) {
        reject(!machine_ ? "the machine cannot be built"
                         : "the machine lacks a processor control or its one register and memory view");
        return false;
    }
    // Nothing of this machine is kept between runs, and it runs unthrottled.
    machine_->statePath[0] = 0;
    machine_->sync = 0;
    return true;
}

void HostMachine::reject(const std::string& what) {
    error_ = what + "; the log says:";
    nk::logReplay(
        [](const NKMOD_LOGENTRY* entry, void* context) {
            std::string& out = *static_cast<std::string*>(context);
            out += "\n  ";
            for (const char16_t* c = entry->text; *c; ++c) out += *c < 0x80 ? static_cast<char>(*c) : '?';
        },
        &error_);
    if (machine_) nk::destroyMachine(machine_);
    machine_ = nullptr;
}

}  // namespace cpurun
