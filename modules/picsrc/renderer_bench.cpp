// Frames a second of the renderers: every picture row of a frame (243 rows
// of 284 pixels), as the chips draw them 60 times per emulated second, for a
// busy screen of each kind with sprites on every line.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "mode4.h"
#include "tmsrenderer.h"

namespace {

using picsrc::TmsRenderer;

std::unique_ptr<TmsRenderer> busyRenderer(std::initializer_list<uint8_t> regs) {
    auto r = std::make_unique<TmsRenderer>();
    std::memset(r.get(), 0, sizeof(TmsRenderer));
    picsrc::initRenderer(r.get());
    uint32_t seed = 12345;
    for (uint8_t& b : r->vram) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    int i = 0;
    for (uint8_t v : regs) r->regs[i++] = v;
    return r;
}

void BM_TmsGraphics2Frame(benchmark::State& state) {
    auto r = busyRenderer({0x02, 0x42, 0x0E, 0xFF, 0x03, 0x36, 0x07, 0xF4});
    for (int s = 0; s < 32; ++s) r->vram[0x1B00 + 4 * s] = static_cast<uint8_t>(s * 6); // no terminator
    uint16_t row[picsrc::kRowPixels];
    for (auto _ : state) {
        for (uint32_t y = 0; y < picsrc::kPictureRows; ++y) picsrc::renderRow(r.get(), y, row);
        benchmark::DoNotOptimize(row);
    }
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TmsGraphics2Frame);

void BM_Mode4Frame(benchmark::State& state) {
    auto r = busyRenderer({0x06, 0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0x03});
    for (int s = 0; s < 64; ++s) r->vram[0x3F00 + s] = static_cast<uint8_t>(s * 3);
    picsrc::Mode4State m{};
    for (uint32_t c = 0; c < 32; ++c) picsrc::mode4SetColour(&m, c, picsrc::smsColour(c * 2));
    m.displayLatch = 0x40;
    m.nameLatch = 0xFF;
    m.hscrollLatch = 0x13;
    m.vscrollLatch = 0x21;
    uint16_t row[picsrc::kRowPixels];
    for (auto _ : state) {
        for (uint32_t y = 0; y < picsrc::kPictureRows; ++y) {
            picsrc::mode4EvaluateSprites(r.get(), &m, y - picsrc::kTopBorder);
            picsrc::mode4RenderRow(r.get(), &m, y, row);
        }
        benchmark::DoNotOptimize(row);
    }
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mode4Frame);

}  // namespace
