// The "fftwave" kind.
#include "fftwave.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "wavecommon.h"

namespace wave {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kLog2Points = 11;
constexpr int32_t kMaxLevelPercent = 500;
constexpr uint32_t kFramesPerWaveMax = kFftPoints / 2;

constexpr uint32_t kFrameColour = 0xFFE00000u;
constexpr uint32_t kGridColour = 0xFF500000u;
constexpr uint32_t kLeftColour = 0xFF00F000u;
constexpr uint32_t kRightColour = 0xFF4080FFu;
constexpr uint32_t kRightWaveColour = 0xFF00A0F0u;

// Toolbar hot spots along the top (x ranges, inclusive) and the rows that count.
constexpr int kToolbarBottom = 16;
constexpr int kViewModeX = 48, kViewModeEnd = 148;
constexpr int kWindowX = 149, kWindowEnd = 248;
constexpr int kChannelX = 249, kChannelEnd = 280;
constexpr int kButtonsX = 296, kButtonsEnd = 423;

FftWave* fromWave(NKMOD_WAVESRC* w) { return blockOf<FftWave>(w, offsetof(FftWave, wave)); }
FftWave* fromEvents(NKMOD_WINDOWEVENTS* e) { return blockOf<FftWave>(e, offsetof(FftWave, events)); }
FftWave* fromEvent(NKMOD_EVENT* e) { return blockOf<FftWave>(e, offsetof(FftWave, viewEvent)); }

uint32_t viewPeriod(const FftWave* m) {
    const uint32_t ticks = m->clock ? m->clock->frequency / 20 : 0;
    return ticks ? ticks : 1;
}

// --- The mix ---------------------------------------------------------------------

// The ring takes the mix as it is; the output routes it by the channel view
// (0: left, right; 1: right, left; 2: left twice; 3: right twice).
[[gnu::always_inline]] inline void ringAndRoute(FftWave* m, int16_t l, int16_t r, uint8_t view, int16_t* leftRight) {
    int16_t* slot = m->ring + (m->writeCount & (kRingFrames - 1)) * 2;
    slot[0] = l;
    slot[1] = r;
    ++m->writeCount;
    leftRight[0] = (view == 1 || view == 3) ? r : l;
    leftRight[1] = (view == 1 || view == 2) ? l : r;
}

void getSample(NKMOD_WAVESRC* source, int16_t* leftRight) {
    FftWave* m = fromWave(source);
    if (m->ahead.count != 0) {
        m->ahead.getBlock(leftRight, 1, [](int16_t*, uint32_t) {});
        return;
    }
    const uint8_t mask = m->mask.load(std::memory_order_relaxed);
    int64_t left = 0;
    int64_t right = 0;
    for (uint32_t k = 0; k < kFftInputs; ++k) {
        FftInput& in = m->inputs[k];
        if (!in.wired) continue;
        // A muted input is still pulled, and its sample dropped: its chip
        // keeps time with the machine whatever the view does.
        int16_t pair[2] = {0, 0};
        in.source->getSample(in.source, pair);
        if (!(mask & (1u << k))) continue;
        left += int64_t{in.level} * pair[0];
        right += int64_t{in.level} * pair[1];
    }
    // Division truncates towards zero.
    ringAndRoute(m, saturate16(left / 256), saturate16(right / 256), m->channelView.load(std::memory_order_relaxed),
                 leftRight);
}

// The next count pairs of the mix, each input pulled a piece at a time (the
// same pairs as count calls of getSample).
void renderMix(FftWave* m, int16_t* out, uint32_t count) {
    // Pieces of whole vectors: the loops run to a multiple of 8 values, past
    // the piece's end into values nobody reads.
    constexpr uint32_t kPiece = 256;
    int16_t pairs[kPiece * 2] = {};
    int32_t sums[kPiece * 2];
    int16_t mixed[kPiece * 2];
    while (count > 0) {
        const uint32_t n = count < kPiece ? count : kPiece;
        const uint32_t values = (n * 2 + 7) & ~7u;
        const uint8_t mask = m->mask.load(std::memory_order_relaxed);
        bool summed = false; // sums hold an input's products
        for (uint32_t k = 0; k < kFftInputs; ++k) {
            FftInput& in = m->inputs[k];
            if (!in.wired) continue;
            if (in.block) {
                in.block->getBlock(in.block, pairs, n);
            } else {
                for (uint32_t i = 0; i < n; ++i) in.source->getSample(in.source, pairs + i * 2);
            }
            if (!(mask & (1u << k))) continue;
            // At most 500 % (1280) of full scale from each of eight inputs:
            // 16-bit factors, and the sums stay far inside 32 bits.
            const int16_t level = static_cast<int16_t>(in.level);
            if (summed) {
                for (uint32_t i = 0; i < values; ++i) sums[i] += int32_t{level} * pairs[i];
            } else {
                for (uint32_t i = 0; i < values; ++i) sums[i] = int32_t{level} * pairs[i];
                summed = true;
            }
        }
        if (!summed) std::memset(sums, 0, values * sizeof sums[0]);
        // Division truncates towards zero.
        for (uint32_t i = 0; i < values; ++i) {
            const int32_t v = sums[i] / 256;
            mixed[i] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
        }
        // The ring takes the mix as it is (wrapping at its end).
        const uint32_t at = m->writeCount & (kRingFrames - 1);
        const uint32_t first = n < kRingFrames - at ? n : kRingFrames - at;
        std::memcpy(m->ring + at * 2, mixed, first * 2 * sizeof(int16_t));
        std::memcpy(m->ring, mixed + first * 2, (n - first) * 2 * sizeof(int16_t));
        m->writeCount += n;
        const uint8_t view = m->channelView.load(std::memory_order_relaxed);
        if (view == 0) {
            std::memcpy(out, mixed, n * 2 * sizeof(int16_t));
        } else {
            const bool leftIsRight = view == 1 || view == 3;
            const bool rightIsLeft = view == 1 || view == 2;
            for (uint32_t i = 0; i < n; ++i) {
                out[i * 2] = mixed[i * 2 + (leftIsRight ? 1 : 0)];
                out[i * 2 + 1] = mixed[i * 2 + (rightIsLeft ? 0 : 1)];
            }
        }
        out += n * 2;
        count -= n;
    }
}

FftWave* fromBlock(NKMOD_WAVEBLOCK* b) { return blockOf<FftWave>(b, offsetof(FftWave, blockSide)); }
FftWave* fromLine(NKMOD_WAVELINE* l) { return blockOf<FftWave>(l, offsetof(FftWave, line)); }

void getBlock(NKMOD_WAVEBLOCK* block, int16_t* leftRight, uint32_t count) {
    FftWave* m = fromBlock(block);
    m->ahead.getBlock(leftRight, count, [m](int16_t* out, uint32_t n) { renderMix(m, out, n); });
}

// What the inputs find due: what the consumer finds due, less the pairs the
// mix keeps itself (their inputs' pairs are in it already).
uint32_t inputsDue(NKMOD_WAVELINE* line) {
    FftWave* m = fromLine(line);
    const uint32_t due = m->upstream->due(m->upstream);
    return due > m->ahead.count ? due - m->ahead.count : 0;
}

int32_t follow(NKMOD_WAVEBLOCK* block, NKMOD_WAVELINE* consumer) {
    FftWave* m = fromBlock(block);
    uint32_t following = 0; // inputs that follow, by bit
    bool refused = false;
    if (consumer) {
        for (uint32_t k = 0; k < kFftInputs && !refused; ++k) {
            FftInput& in = m->inputs[k];
            if (!in.wired) continue;
            if (!in.block || in.block->follow(in.block, &m->line) != 0) {
                refused = true;
            } else {
                following |= 1u << k;
            }
        }
    }
    if (!consumer || refused) {
        for (uint32_t k = 0; k < kFftInputs; ++k) {
            FftInput& in = m->inputs[k];
            if (in.block && (!consumer || (following & (1u << k)))) in.block->follow(in.block, nullptr);
        }
        m->upstream = nullptr;
        m->ahead.follow(nullptr);
        return refused ? NKRESULT_UNSUPPORTED : NKRESULT_OK;
    }
    m->upstream = consumer;
    m->ahead.follow(consumer);
    return NKRESULT_OK;
}

// Before a level changes, the pairs the consumer finds due are mixed as
// they were.
void catchUp(FftWave* m) {
    m->ahead.catchUp([m](int16_t* out, uint32_t n) { renderMix(m, out, n); });
}

// --- Analysis state ------------------------------------------------------------------

void clearBars(FftWave* m) { std::memset(m->bars, 0, sizeof m->bars); }

void computeLayout(FftWave* m, uint32_t size) {
    FftLayout& l = m->layout;
    l.width = static_cast<int32_t>(size & 0xFFFF);
    l.height = static_cast<int32_t>(size >> 16);
    l.left = 40;
    l.top = 16;
    l.right = l.width - 8;
    l.bottom = l.height - 16;
    l.plotWidth = l.width > 47 ? l.width - 47 : 0;
    l.plotHeight = l.height > 31 ? l.height - 31 : 0;
    for (int k = 0; k < 4; ++k) l.grid[k] = l.top + l.plotHeight * (k + 1) / 5;
    m->layoutSize = size;
}

double logPosition(double frequency, double rate) {
    return (std::log10(frequency) - std::log10(20.0)) / (std::log10(rate / 2.0) - std::log10(20.0));
}

void computeAxis(FftWave* m, uint8_t viewMode) {
    const FftLayout& l = m->layout;
    const double rate = m->rate;
    m->markCount = 0;
    auto mark = [m, &l](double x) {
        if (m->markCount < kMaxAxisMarks && x >= l.left && x <= l.left + l.plotWidth) {
            m->marks[m->markCount++] = static_cast<int16_t>(x);
        }
    };
    if (viewMode == 0) {
        m->binX[0] = static_cast<int16_t>(l.left);
        for (uint32_t i = 1; i < kFftBins; ++i) {
            double offset = logPosition(i * rate / kFftPoints, rate) * l.plotWidth;
            if (offset < 0) offset = 0;
            m->binX[i] = static_cast<int16_t>(l.left + offset);
        }
        mark(l.left);
        for (int f = 30; f <= 100; f += 10) mark(l.left + logPosition(f, rate) * l.plotWidth);
        for (int f = 100; f <= 1000; f += 100) mark(l.left + logPosition(f, rate) * l.plotWidth);
        for (int f = 1000; f <= 10000; f += 1000) mark(l.left + logPosition(f, rate) * l.plotWidth);
    } else {
        for (uint32_t i = 0; i < kFftBins; ++i) {
            m->binX[i] = static_cast<int16_t>(l.left + static_cast<int64_t>(i) * l.plotWidth / kFftBins);
        }
        const uint32_t count = m->rate == 44100 ? 11 : 12;
        for (uint32_t k = 0; k < count; ++k) mark(l.left + static_cast<double>(k) * l.plotWidth / count);
    }
    m->axisDirty = 0;
}

void analysisReset(FftWave* m, uint32_t rate) {
    std::memset(m->ring, 0, sizeof m->ring);
    m->rate = rate;
    m->writeCount = 0;
    m->axisDirty = 1;
    const uint32_t frames = rate / 100;
    m->framesPerWave = static_cast<uint16_t>(frames > kFramesPerWaveMax ? kFramesPerWaveMax : frames);
}

// --- The display list ------------------------------------------------------------------

class ListBuilder {
public:
    explicit ListBuilder(uint8_t* base) : base_(base) {}

    // A line list or strip of n points; null when the list is full.
    NKMOD_POINT16* shape(uint8_t type, uint32_t colour, uint32_t n) {
        const size_t bytes = offsetof(NKMOD_DRAWITEM, u) + 4 + size_t{n} * 4;
        NKMOD_DRAWITEM* item = add(type, bytes < sizeof(NKMOD_DRAWITEM) ? sizeof(NKMOD_DRAWITEM) : bytes);
        if (!item) return nullptr;
        item->pointCount = static_cast<uint16_t>(n);
        item->u.shape.colour = colour;
        return reinterpret_cast<NKMOD_POINT16*>(reinterpret_cast<uint8_t*>(item) + offsetof(NKMOD_DRAWITEM, u) + 4);
    }

    void quad(const TextureRect& picture, int16_t dx, int16_t dy, int32_t x, int32_t y) {
        NKMOD_DRAWITEM* item = add(NKDRAW_QUAD, sizeof(NKMOD_DRAWITEM));
        if (!item) return;
        const int16_t px = static_cast<int16_t>(picture.x + dx);
        const int16_t py = static_cast<int16_t>(picture.y + dy);
        item->pointCount = 0;
        item->u.quad.picture = {px, py, static_cast<int16_t>(px + picture.width),
                                static_cast<int16_t>(py + picture.height)};
        item->u.quad.client = {static_cast<int16_t>(x), static_cast<int16_t>(y),
                               static_cast<int16_t>(x + picture.width), static_cast<int16_t>(y + picture.height)};
    }

    NKMOD_DRAWITEM* first() const { return first_; }

private:
    NKMOD_DRAWITEM* add(uint8_t type, size_t bytes) {
        bytes = (bytes + 7) & ~size_t{7};
        if (used_ + bytes > kDisplayListBytes) return nullptr;
        auto* item = reinterpret_cast<NKMOD_DRAWITEM*>(base_ + used_);
        std::memset(item, 0, bytes);
        used_ += bytes;
        item->type = type;
        if (last_) {
            last_->next = item;
        } else {
            first_ = item;
        }
        last_ = item;
        return item;
    }

    uint8_t* base_;
    size_t used_ = 0;
    NKMOD_DRAWITEM* first_ = nullptr;
    NKMOD_DRAWITEM* last_ = nullptr;
};

int16_t p16(int32_t v) { return static_cast<int16_t>(v); }

void drawFrameAndGrid(ListBuilder& list, const FftWave* m, bool spectrum) {
    const FftLayout& l = m->layout;
    if (NKMOD_POINT16* p = list.shape(NKDRAW_LINESTRIP, kFrameColour, 5)) {
        p[0] = {p16(l.left), p16(l.top)};
        p[1] = {p16(l.right), p16(l.top)};
        p[2] = {p16(l.right), p16(l.bottom)};
        p[3] = {p16(l.left), p16(l.bottom)};
        p[4] = p[0];
    }
    if (NKMOD_POINT16* p = list.shape(NKDRAW_LINELIST, kGridColour, 8)) {
        for (int k = 0; k < 4; ++k) {
            p[k * 2] = {p16(l.left), p16(l.grid[k])};
            p[k * 2 + 1] = {p16(l.right), p16(l.grid[k])};
        }
    }
    if (!spectrum) return;
    if (m->markCount) {
        if (NKMOD_POINT16* p = list.shape(NKDRAW_LINELIST, kGridColour, m->markCount * 2)) {
            for (uint32_t k = 0; k < m->markCount; ++k) {
                p[k * 2] = {m->marks[k], p16(l.top)};
                p[k * 2 + 1] = {m->marks[k], p16(l.bottom)};
            }
        }
    }
    // The levels of the grid lines: the top is full scale, each fifth of the
    // plot 20 dB below the one above.
    for (int k = 0; k < 5; ++k) {
        const int32_t y = l.top + l.plotHeight * k / 5 - kLevelLabel.height / 2;
        list.quad(kLevelLabel, static_cast<int16_t>(k * kLevelLabel.width), 0, 4, y < 0 ? 0 : y);
    }
}

void drawToolbar(ListBuilder& list, const FftWave* m, uint8_t viewMode) {
    list.quad(kViewModeLabel, 0, static_cast<int16_t>(viewMode * kViewModeLabel.height), kViewModeX, 2);
    if (viewMode != 2) list.quad(kWindowLabels[m->windowFunction.load(std::memory_order_relaxed) & 3], 0, 0, kWindowX, 2);
    list.quad(kChannelViewLabel, static_cast<int16_t>(m->channelView.load(std::memory_order_relaxed) * kChannelViewLabel.width), 0,
              kChannelX, 2);
    const uint8_t mask = m->mask.load(std::memory_order_relaxed);
    for (uint32_t k = 0; k < kFftInputs; ++k) {
        const int state = !m->inputs[k].wired ? 2 : ((mask >> k) & 1);
        list.quad(kButtonCell, static_cast<int16_t>(state * 16), 0, kButtonsX + 16 * static_cast<int32_t>(k), 4);
    }
}

void analyse(FftWave* m, int channel, uint32_t half, uint32_t function) {
    NKMOD_COMPLEX* work = m->work[channel];
    const float* window = m->windows[function & 3];
    for (uint32_t i = 0; i < kFftPoints; ++i) {
        work[i].re = m->ring[(half + i) * 2 + channel] * window[i];
        work[i].im = 0.0f;
    }
    host->fftRun(kFftPoints, work, m->twiddles, m->swapPairs);
    const int32_t height = m->layout.plotHeight;
    int16_t* bars = m->bars[channel];
    for (uint32_t i = 0; i < kFftBins; ++i) {
        int32_t h = host->fftBar(&work[i], kFftPoints, height);
        if (h == 0) {
            h = bars[i] - height / 4;
            if (h < 0) h = 0;
        }
        bars[i] = static_cast<int16_t>(h);
    }
}

void drawSpectrum(ListBuilder& list, const FftWave* m, int channel) {
    const FftLayout& l = m->layout;
    NKMOD_POINT16* p = list.shape(NKDRAW_LINESTRIP, channel ? kRightColour : kLeftColour, kFftBins);
    if (!p) return;
    for (uint32_t i = 0; i < kFftBins; ++i) p[i] = {m->binX[i], p16(l.bottom - m->bars[channel][i] + 1)};
}

void drawWave(ListBuilder& list, const FftWave* m, int channel, uint32_t half) {
    const FftLayout& l = m->layout;
    const uint32_t n = 2u * m->framesPerWave;
    NKMOD_POINT16* p = list.shape(NKDRAW_LINESTRIP, channel ? kRightWaveColour : kLeftColour, n);
    if (!p) return;
    for (uint32_t j = 0; j < n; ++j) {
        const int32_t sample = m->ring[((half + j) & (kRingFrames - 1)) * 2 + channel];
        const int32_t y = static_cast<int32_t>((static_cast<int64_t>(32768 - sample) * (l.plotHeight - 1)) >> 16) + l.top;
        p[j] = {p16(l.left + static_cast<int64_t>(j) * l.plotWidth / n), p16(y)};
    }
}

// The channels a channel view shows, in drawing order (-1 for none).
void viewChannels(uint8_t channelView, int out[2]) {
    static const int kOrder[4][2] = {{0, 1}, {1, 0}, {0, -1}, {1, -1}};
    out[0] = kOrder[channelView & 3][0];
    out[1] = kOrder[channelView & 3][1];
}

bool listTaken(const FftWave* m) {
    if (m->attached > 1) return true;
    const auto* item = reinterpret_cast<const NKMOD_DRAWITEM*>(m->lists[m->attached]);
    return __atomic_load_n(&item->changed, __ATOMIC_ACQUIRE) == 0;
}

// --- Machine-thread requests ----------------------------------------------------------

uint32_t viewTick(NKMOD_EVENT* event) {
    FftWave* m = fromEvent(event);
    fftwaveRedraw(m);
    return viewPeriod(m);
}

void scheduleView(FftWave* m) {
    if (!m->clock) return;
    m->clock->cancel(m->clock, &m->viewEvent);
    m->scheduled = 0;
    if (m->shown.load(std::memory_order_acquire)) {
        m->clock->schedule(m->clock, &m->viewEvent, viewPeriod(m));
        m->scheduled = 1;
    }
}

// Runs on the machine thread (or at once while no machine runs).
void applyRequest(NKMOD_CLOCKGEN*, void* data, NKMOD_DEFERREDCALL*) {
    FftWave* m = static_cast<FftWave*>(data);
    m->redrawAsked.store(0, std::memory_order_release);
    const bool shown = m->shown.load(std::memory_order_acquire) != 0;
    if (shown != (m->scheduled != 0)) scheduleView(m);
    fftwaveRedraw(m);
}

// Asks the machine thread to take up changed settings and redraw; one
// request at a time waits in the clock's queue.
void request(FftWave* m) {
    if (m->redrawAsked.exchange(1, std::memory_order_acq_rel) != 0) return;
    if (m->clock) {
        m->clock->callInEmulationThread(m->clock, applyRequest, m);
    } else {
        applyRequest(nullptr, m, nullptr);
    }
}

// --- The window's handlers (user-interface thread) -----------------------------------

void onShow(NKMOD_WINDOWEVENTS* table, uint32_t shown) {
    FftWave* m = fromEvents(table);
    m->shown.store(shown ? 1 : 0, std::memory_order_release);
    request(m);
}

void onSize(NKMOD_WINDOWEVENTS* table, uint16_t width, uint16_t height) {
    FftWave* m = fromEvents(table);
    m->size.store(width | (uint32_t{height} << 16), std::memory_order_release);
    request(m);
}

void onLeftDown(NKMOD_WINDOWEVENTS* table, uint16_t x, uint16_t y) {
    FftWave* m = fromEvents(table);
    if (y > kToolbarBottom) return;
    if (x >= kViewModeX && x <= kViewModeEnd) {
        const uint8_t mode = m->viewMode.load(std::memory_order_relaxed);
        m->viewMode.store(mode >= 2 ? 0 : mode + 1, std::memory_order_release);
    } else if (x >= kWindowX && x <= kWindowEnd) {
        if (m->viewMode.load(std::memory_order_relaxed) == 2) return;
        m->windowFunction.store((m->windowFunction.load(std::memory_order_relaxed) + 1) & 3, std::memory_order_release);
    } else if (x >= kChannelX && x <= kChannelEnd) {
        m->channelView.store((m->channelView.load(std::memory_order_relaxed) + 1) & 3, std::memory_order_release);
    } else if (x >= kButtonsX && x <= kButtonsEnd) {
        const uint32_t k = (x - kButtonsX) / 16u;
        if (!m->inputs[k].wired) return;
        m->mask.fetch_xor(static_cast<uint8_t>(1u << k), std::memory_order_acq_rel);
    } else {
        return;
    }
    request(m);
}

// --- Control --------------------------------------------------------------------------

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    FftWave* m = fftwaveOf(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (code & 0xFFFF0000u) {
    case NKCTRL_BUILDCOMPLETE:
        if (m->window->shown) m->shown.store(1, std::memory_order_release);
        if (m->shown.load(std::memory_order_acquire)) scheduleView(m);
        return NKRESULT_OK;
    case NKCTRL_DESTROY:
        // Every instance still lives now; at release the clock and the
        // window may be gone already.
        if (m->clock) m->clock->cancel(m->clock, &m->viewEvent);
        m->scheduled = 0;
        if (m->attached <= 1) m->window->attachDrawList(m->window, nullptr);
        m->attached = 2;
        m->clock = nullptr;
        return NKRESULT_OK;
    case NKCTRL_RESET:
        analysisReset(m, m->rate);
        clearBars(m);
        request(m);
        return NKRESULT_OK;
    case NKCTRL_UPDATE:
        request(m);
        return NKRESULT_OK;
    case NKCTRL_SETVALUE: {
        if (sub >= kFftInputs) break;
        const int64_t percent = static_cast<int64_t>(arg);
        const int64_t bounded = percent < 0 ? 0 : (percent > kMaxLevelPercent ? kMaxLevelPercent : percent);
        catchUp(m);
        m->inputs[sub].level = static_cast<int32_t>(bounded * 256 / 100);
        return NKRESULT_OK;
    }
    case NKCTRL_SETSOUNDFORMAT:
        if (!acceptRate(arg, u"fftwave")) return NKRESULT_BADARG;
        analysisReset(m, static_cast<uint32_t>(arg));
        request(m);
        return NKRESULT_OK;
    case NKCTRL_SETCLOCKGEN:
        if (m->clock) m->clock->cancel(m->clock, &m->viewEvent);
        m->clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        m->scheduled = 0;
        return NKRESULT_OK;
    case NKCTRL_SETWINDOW:
        m->window = inout ? static_cast<NKMOD_WINDOW*>(inout) : host->nullWindow();
        m->window->setEventTable(m->window, &m->events);
        return NKRESULT_OK;
    case NKCTRL_GETWAVESRC:
        return handOut(inout, &m->wave);
    case NKCTRL_GETWAVEBLOCK:
        if (sub != 0) break;
        return handOut(inout, &m->blockSide);
    case NKCTRL_SETWAVESRC: {
        if (sub >= kFftInputs) break;
        FftInput& in = m->inputs[sub];
        // Inputs are wired before the sound starts; one wired while the mix
        // follows would not follow.
        in.source = inout ? static_cast<NKMOD_WAVESRC*>(inout) : host->nullWavesrc();
        in.block = inout ? reinterpret_cast<NKMOD_WAVEBLOCK*>(static_cast<uintptr_t>(arg)) : nullptr;
        in.wired = inout != nullptr;
        if (in.wired) {
            m->mask.fetch_or(static_cast<uint8_t>(1u << sub), std::memory_order_acq_rel);
        } else {
            m->mask.fetch_and(static_cast<uint8_t>(~(1u << sub)), std::memory_order_acq_rel);
        }
        return NKRESULT_OK;
    }
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

struct Ports {
    NKMOD_PORT ports[19];
};

Ports makePorts() {
    static const char16_t* const kSources[8] = {u"ch1.wavesrc", u"ch2.wavesrc", u"ch3.wavesrc", u"ch4.wavesrc",
                                                u"ch5.wavesrc", u"ch6.wavesrc", u"ch7.wavesrc", u"ch8.wavesrc"};
    static const char16_t* const kLevels[8] = {u"ch1.level", u"ch2.level", u"ch3.level", u"ch4.level",
                                               u"ch5.level", u"ch6.level", u"ch7.level", u"ch8.level"};
    Ports table{};
    NKMOD_PORT* p = table.ports;
    *p++ = {u"window", NKPORT_WINDOW, 0x200, 0, 0};
    *p++ = {u"wavesrc", NKPORT_WAVESRC, 0x100, 0, 0};
    *p++ = {u"sound", NKPORT_WAVESRC, 0x200, 0, 0};
    for (uint32_t k = 0; k < 8; ++k) *p++ = {kSources[k], NKPORT_WAVESRC, 0x200, k, 0};
    for (uint32_t k = 0; k < 8; ++k) *p++ = {kLevels[k], NKPORT_CONTROL, 0, NKCTRL_SETVALUE | k, 0};
    return table;
}

const Ports kPorts = makePorts();

}  // namespace

FftWave* fftwaveOf(NKMOD_INSTANCE* instance) { return blockOf<FftWave>(instance, offsetof(FftWave, instance)); }

void fftwaveRedraw(FftWave* m) {
    if (!m->shown.load(std::memory_order_acquire)) return;
    const uint32_t size = m->size.load(std::memory_order_acquire);
    if ((size & 0xFFFF) == 0 || (size >> 16) == 0) return;
    if (!listTaken(m)) return;
    if (size != m->layoutSize) {
        computeLayout(m, size);
        m->axisDirty = 1;
    }
    const uint8_t viewMode = m->viewMode.load(std::memory_order_acquire) % 3;
    if (viewMode != m->lastViewMode) {
        if (m->lastViewMode == 2) clearBars(m);
        m->lastViewMode = viewMode;
        m->axisDirty = 1;
    }
    const uint8_t target = m->attached == 0 ? 1 : 0;
    ListBuilder list(m->lists[target]);
    const bool spectrum = viewMode != 2;
    if (spectrum && m->axisDirty) computeAxis(m, viewMode);
    drawFrameAndGrid(list, m, spectrum);
    if (spectrum && viewMode == 0) {
        static const int kLabelled[3] = {100, 1000, 10000};
        for (int k = 0; k < 3; ++k) {
            if (kLabelled[k] * 2 >= static_cast<int>(m->rate)) break;
            const double x = m->layout.left + logPosition(kLabelled[k], m->rate) * m->layout.plotWidth;
            list.quad(kFrequencyLabel, static_cast<int16_t>(k * kFrequencyLabel.width), 0,
                      static_cast<int32_t>(x) - kFrequencyLabel.width / 2, m->layout.bottom + 2);
        }
    }
    drawToolbar(list, m, viewMode);

    // The half of the ring that is not being written.
    const uint32_t half = (m->writeCount & (kRingFrames - 1)) >= kFftPoints ? 0 : kFftPoints;
    int channels[2];
    viewChannels(m->channelView.load(std::memory_order_acquire), channels);
    if (m->layout.plotWidth > 0 && m->layout.plotHeight > 0) {
        const uint32_t function = m->windowFunction.load(std::memory_order_acquire);
        for (int c : channels) {
            if (c < 0) continue;
            if (spectrum) {
                analyse(m, c, half, function);
                drawSpectrum(list, m, c);
            } else {
                drawWave(list, m, c, half);
            }
        }
    }
    NKMOD_DRAWITEM* first = list.first();
    if (!first) return;
    __atomic_store_n(&first->changed, 1, __ATOMIC_RELEASE);
    m->attached = target;
    m->window->attachDrawList(m->window, first);
}

NKMOD_INSTANCE* fftwaveCreate(NKMOD_MACHINE*, uint32_t) {
    FftWave* m = static_cast<FftWave*>(host->memAllocZero(static_cast<uint32_t>(sizeof(FftWave))));
    if (!m) return nullptr;
    m->instance.release = releaseDirect;
    m->instance.control = control;
    m->viewEvent.priority = 0;
    m->viewEvent.callback = viewTick;
    m->events.onShow = onShow;
    m->events.onSize = onSize;
    m->events.onLeftDown = onLeftDown;
    m->window = host->nullWindow();
    m->wave.getSample = getSample;
    m->blockSide.getBlock = getBlock;
    m->blockSide.follow = follow;
    m->line.due = inputsDue;
    for (FftInput& in : m->inputs) {
        in.source = host->nullWavesrc();
        in.level = 256;
    }
    m->attached = 2;
    m->lastViewMode = 0;
    host->fftSetup(kLog2Points, m->twiddles, m->inverseTwiddles, m->swapPairs);
    for (uint32_t i = 0; i < kFftPoints; ++i) {
        const double a = 2.0 * kPi * i / kFftPoints;
        m->windows[0][i] = static_cast<float>(0.5 - 0.5 * std::cos(a));
        m->windows[1][i] = static_cast<float>(0.54 - 0.46 * std::cos(a));
        m->windows[2][i] = static_cast<float>(0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2.0 * a));
        m->windows[3][i] = 1.0f;
    }
    analysisReset(m, kDefaultRate);
    return &m->instance;
}

void fftwaveInit(NKMOD_INFO* record) {
    initKindRecord(record, u"fftwave", NKMOD_CATEGORY_PLAIN, kPorts.ports, 19);
    record->create.plain = fftwaveCreate;
}

}  // namespace wave
