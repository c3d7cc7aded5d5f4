// Frames a second of the whole Famicom, unthrottled on one core: the shipped
// config/famicom.ini built by the host with this build's module files and
// the headless window, running the demo cartridge (CPU, picture unit with
// rendering on, sound unit, mapper 0), the same on the VRC6 board with its
// sound chip and the sound taken, and the raster test program on the MMC3
// and the MMC5, whose line interrupts cut every frame into bands. Beside
// them, the picture unit alone on a clock of its own, rendering a busy
// frame, to tell the parts apart.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "builder.h"
#include "clock.h"
#include "hostservices.h"
#include "loader.h"
#include "log.h"
#include "machine.h"
#include "platform.h"
#include "platformcommon.h"
#include "platformfile.h"
#include "program.h"
#include "resources.h"
#include "rp2c02.h"
#include "sysdesc.h"
#include "testsupport/headless_window.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFrameTicks = 714733; // 89,341.5 dots: even and odd frames alike

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Stops the clock after a number of ticks.
struct Budget {
    NKMOD_EVENT event; // first
    NKMOD_CLOCKGEN* clock;
};

uint32_t stopClock(NKMOD_EVENT* e) {
    Budget* b = reinterpret_cast<Budget*>(e);
    b->clock->stop(b->clock, NKSTOP_PAUSE);
    return 0;
}

void runTicks(NKMOD_CLOCKGEN* clock, uint32_t ticks) {
    Budget b{};
    b.clock = clock;
    b.event.priority = 1000;
    b.event.callback = stopClock;
    clock->schedule(clock, &b.event, ticks);
    clock->run(clock);
    clock->cancel(clock, &b.event);
}

// The whole machine running a demo cartridge; with sound, the machine's
// sound taken a frame's worth of samples (735) each frame, as the sound
// output takes it.
void cartridgeFrames(benchmark::State& state, const fs::path& cartridge, bool sound) {
    const fs::path scratch = fs::temp_directory_path() / "nuvok-famicom-bench";
    fs::remove_all(scratch);
    fs::create_directories(scratch / "config");
    fs::create_directories(scratch / "resource" / "db");
    const fs::path program(NUVOK_PROGRAM_FOLDER);
    fs::copy_file(program / "config" / "famicom.ini", scratch / "config" / "famicom.ini");
    fs::copy_file(program / "resource" / "db" / "famicom.csv", scratch / "resource" / "db" / "famicom.csv");
    fs::copy_file(cartridge, scratch / "cartridge.nes");

    nk::setProgramFolderForTests(u16(NUVOK_PROGRAM_FOLDER).c_str());
    if (nk::buildHostServices() != 0 ||
        nk::registerModuleFile(nk::hostServices(), nk::kindRegistry(), nullptr, nk::test::headlessWindowModuleInfo) !=
            0 ||
        nk::setCurrentDirectory(u16(scratch.generic_string()).c_str()) != 0) {
        state.SkipWithError("the host cannot be started");
        return;
    }
    NKMOD_RESTABLE* resources = nullptr;
    nk::readResources((u16(NUVOK_PROGRAM_FOLDER) + u"/lang/en-us/resource.dll").c_str(), &resources);
    NkSystem* system = nk::readConfigInfo(u"config/famicom.ini");
    NKMOD_LANGTABLE strings{};
    NKMOD_MACHINE* machine = nullptr;
    if (system) {
        nk::loadMachineStrings(&strings, resources, system);
        machine = nk::buildMachine(&strings, system);
    }
    const NKMOD_FILESELINFO* slot = nullptr;
    if (machine && machine->menus[NKMENU_HOST_FILE] && machine->menus[NKMENU_HOST_FILE]->items[0].fileSelCount) {
        slot = machine->menus[NKMENU_HOST_FILE]->items[0].fileSels;
    }
    if (!machine || !slot || nk::loadIntoMachine(machine, u"cartridge.nes", slot) != 0 ||
        nk::resetMachine(machine, 1) != 0) {
        state.SkipWithError("the Famicom system or the cartridge cannot be loaded");
    } else {
        machine->sync = 0;
        // Past the start-up, into the scrolling picture.
        runTicks(machine->clock, 10 * kFrameTicks);
        for (auto _ : state) {
            runTicks(machine->clock, kFrameTicks);
            if (sound) benchmark::DoNotOptimize(nk::test::headlessPullSamples(735));
        }
        state.counters["frames_per_second"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
    if (machine) nk::destroyMachine(machine);
    if (system) {
        nk::freeSystem(system);
        nk::freeMachineStrings(&strings);
    }
    if (resources) nk::freeResources(resources);
    nk::hostResetForTests();
    nk::setProgramFolderForTests(nullptr);
    fs::remove_all(scratch);
}
void demoFrames(benchmark::State& state, const char* cartridge, bool sound) {
    cartridgeFrames(state, fs::path(NUVOK_PROGRAM_FOLDER) / "resource" / "demo" / cartridge, sound);
}
void BM_FamicomDemoFrames(benchmark::State& state) { demoFrames(state, "famicom.nes", false); }
BENCHMARK(BM_FamicomDemoFrames)->Unit(benchmark::kMicrosecond);

// The same cartridge on the VRC6 board, its tune on the chip, with sound.
void BM_FamicomVrc6DemoFramesWithSound(benchmark::State& state) { demoFrames(state, "famicomvrc6.nes", true); }
BENCHMARK(BM_FamicomVrc6DemoFramesWithSound)->Unit(benchmark::kMicrosecond);

// The boards that follow the picture unit's fetches to interrupt at a line.
void BM_FamicomMmc3RasterFrames(benchmark::State& state) {
    cartridgeFrames(state, fs::path(FAMICOM_TEST_PROGRAMS) / "raster.nes", false);
}
BENCHMARK(BM_FamicomMmc3RasterFrames)->Unit(benchmark::kMicrosecond);
void BM_FamicomMmc5RasterFrames(benchmark::State& state) {
    cartridgeFrames(state, fs::path(FAMICOM_TEST_PROGRAMS) / "rastermmc5.nes", false);
}
BENCHMARK(BM_FamicomMmc5RasterFrames)->Unit(benchmark::kMicrosecond);

// The picture unit alone: random pattern tables and nametables, 64 sprites,
// rendering on, a memory bus of plain reads.
struct FlatMemory {
    NKMOD_ADDRESSBUS bus; // first
    uint8_t bytes[0x4000];
};

uint32_t flatRead(NKMOD_ADDRESSBUS* b, uint32_t a) { return reinterpret_cast<FlatMemory*>(b)->bytes[a & 0x3FFF]; }
void flatWrite(NKMOD_ADDRESSBUS* b, uint32_t a, uint32_t v) {
    reinterpret_cast<FlatMemory*>(b)->bytes[a & 0x3FFF] = static_cast<uint8_t>(v);
}

void BM_PictureUnitFrames(benchmark::State& state) {
    nk::setProgramFolderForTests(u16(NUVOK_PROGRAM_FOLDER).c_str());
    if (nk::buildHostServices() != 0) {
        state.SkipWithError("the host cannot be started");
        return;
    }
    std::vector<NKMOD_INFO> records(platform::kPlatformKindSlots);
    nkmod_getModuleInfo(nk::hostServices(), records.data());
    NKMOD_INSTANCE* clockInstance = nk::clockgenCreate(nullptr, 42954544, 0, 0);
    NKMOD_CLOCKGEN* clock = nullptr;
    clockInstance->control(clockInstance, NKCTRL_GETCLOCKGEN, 0, &clock);
    auto memory = std::make_unique<FlatMemory>();
    memory->bus = NKMOD_ADDRESSBUS{flatRead, flatWrite, flatWrite, flatWrite};
    uint32_t seed = 99;
    for (uint8_t& b : memory->bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    NKMOD_INSTANCE* ppu = platform::rp2c02Create(nullptr, 0);
    ppu->control(ppu, NKCTRL_SETCLOCKGEN, 0, clock);
    ppu->control(ppu, NKCTRL_SETADDRESSBUS | 0, 0, &memory->bus);
    ppu->control(ppu, NKCTRL_RESET, 1, nullptr);
    NKMOD_ADDRESSBUS* regs = nullptr;
    ppu->control(ppu, NKCTRL_GETADDRESSBUS | 2, 0, &regs);
    regs->write8(regs, 0x2003, 0);
    for (uint32_t k = 0; k < 256; ++k) regs->write8(regs, 0x2004, (k & 3) == 0 ? (k * 3) % 230 : k * 7);
    regs->write8(regs, 0x2000, 0x08);
    regs->write8(regs, 0x2001, 0x1E);
    runTicks(clock, 2 * kFrameTicks);
    for (auto _ : state) runTicks(clock, kFrameTicks);
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    ppu->release(ppu);
    clockInstance->release(clockInstance);
    nk::hostResetForTests();
    nk::setProgramFolderForTests(nullptr);
}
BENCHMARK(BM_PictureUnitFrames)->Unit(benchmark::kMicrosecond);

}  // namespace
