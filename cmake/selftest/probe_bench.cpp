#include "probe_loader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

// The cost of a call into a module file that starts a thread and throws.
static void BM_ProbeCall(benchmark::State& state)
{
    void* module = probeOpen(NUVOK_PROBE_MODULE);
    auto probe = module ? reinterpret_cast<ProbeFn>(probeSymbol(module, "nuvok_probe")) : nullptr;
    if (!probe) {
        // A skipped benchmark still exits 0; the smoke run must fail instead.
        std::fprintf(stderr, "cannot load %s\n", NUVOK_PROBE_MODULE);
        std::exit(1);
    }
    int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(value = probe(value & 0xFF));
    probeClose(module);
}
BENCHMARK(BM_ProbeCall);
