// MSX frames a second, unthrottled on one core: the shipped config/msx.ini
// with this build's module files, the headless window, C-BIOS and the demo
// cartridge (its picture, its SCC scale and the PSG's bass running), the
// sound pulled by the player's sample clock on the machine's clock: a block
// period at a time as the player does (MsxFrames), and one pair each sample
// period (MsxFramesPairByPair). Counter "frames_per_s" (real time is 59.92).
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "builder.h"
#include "hostservices.h"
#include "loader.h"
#include "log.h"
#include "machine.h"
#include "platform.h"
#include "soundstream.h"
#include "sysdesc.h"
#include "testsupport/headless_window.h"

namespace {

constexpr uint32_t kFrameTicks = 262 * 1368;

// ASCII paths as the host takes them.
std::u16string u16(const char* text) {
    std::u16string out;
    while (*text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text++)));
    return out;
}
constexpr uint32_t kSoundRate = 44100;

struct Stopper {
    NKMOD_EVENT event;
    NKMOD_CLOCKGEN* clock;
};

uint32_t stopClock(NKMOD_EVENT* e) {
    Stopper* s = reinterpret_cast<Stopper*>(e);
    s->clock->stop(s->clock, NKSTOP_PAUSE);
    return 0;
}

void runFrames(NKMOD_CLOCKGEN* clock, uint32_t frames) {
    Stopper stopper{{}, clock};
    stopper.event.priority = 1000;
    stopper.event.callback = stopClock;
    clock->schedule(clock, &stopper.event, frames * kFrameTicks);
    clock->run(clock);
    clock->cancel(clock, &stopper.event);
}

// The player's sound output without a device: blocks go nowhere.
int32_t dropBlock(const int16_t*, uint32_t, void*) { return 0; }

void runMsx(benchmark::State& state, bool blocks) {
    nk::hostResetForTests();
    nk::setProgramFolderForTests(u16(MSX_BENCH_PROGRAM_FOLDER "/").c_str());
    if (nk::buildHostServices() != 0 ||
        nk::registerModuleFile(nk::hostServices(), nk::kindRegistry(), nullptr, nk::test::headlessWindowModuleInfo) !=
            0) {
        return state.SkipWithError("no host");
    }
    nk::setCurrentDirectory(u16(MSX_BENCH_PROGRAM_FOLDER).c_str());
    NkSystem* system = nk::readConfigInfo(u"config/msx.ini");
    if (!system) return state.SkipWithError("config/msx.ini does not read");
    const std::u16string bios = u16(MSX_BENCH_CBIOS "/cbios_main_msx1.rom");
    std::memcpy(system->fileSlots[0].path, bios.c_str(), (bios.size() + 1) * sizeof(char16_t));
    NKMOD_LANGTABLE strings{};
    nk::loadMachineStrings(&strings, nullptr, system);
    NKMOD_MACHINE* machine = nk::buildMachine(&strings, system);
    if (!machine) return state.SkipWithError("the MSX does not build");
    machine->sync = 0;
    machine->statePath[0] = 0;

    std::ifstream file(MSX_BENCH_PROGRAM_FOLDER "/resource/demo/msxdemo.rom", std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    NkConnectionPoint* msx = nk::findPoint(machine, u"msx");
    NKMOD_PROGRAM program{};
    program.path = u"msxdemo.rom";
    program.data = image.data();
    program.size = static_cast<uint32_t>(image.size());
    if (!msx || image.empty() || msx->instance->control(msx->instance, NKCTRL_DOWNLOAD, 0, &program) != 0) {
        return state.SkipWithError("the demo cartridge does not load");
    }
    nk::resetMachine(machine, 1);
    NKMOD_WAVESRC* source = nk::test::headlessWaveSource();
    NKMOD_WAVEBLOCK* block = nk::test::headlessWaveBlock();
    auto sound = std::make_unique<nk::SampleClock>();
    nk::initSampleClock(sound.get(), &source, dropBlock, nullptr, &block);
    if (!nk::setSampleRate(sound.get(), machine->clock->frequency, kSoundRate)) {
        return state.SkipWithError("no sound at 44,100 Hz");
    }
    nk::startSampleClock(sound.get(), machine->clock, blocks);
    if (blocks && !sound->following) return state.SkipWithError("the MSX's sound does not come in blocks");
    // Past C-BIOS's start: the demo runs.
    runFrames(machine->clock, 180);

    for (auto _ : state) runFrames(machine->clock, 1);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    nk::stopSampleClock(sound.get());
    nk::destroyMachine(machine);
    nk::freeMachineStrings(&strings);
    nk::freeSystem(system);
    nk::hostResetForTests();
}
void MsxFrames(benchmark::State& state) { runMsx(state, true); }
void MsxFramesPairByPair(benchmark::State& state) { runMsx(state, false); }
BENCHMARK(MsxFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(MsxFramesPairByPair)->Unit(benchmark::kMillisecond);

}  // namespace
