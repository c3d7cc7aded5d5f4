// The fftwave mixer: input levels and clipping, the channel views, muting,
// the spectrum of a pure tone, the axes, the display list handed to the
// window, and its toolbar; the mix in blocks against the mix pair by pair.
#include "fftwave.h"

#include "ay38910.h"
#include "waveblock_testing.h"
#include "wavesrc_testbed.h"

namespace wave {
namespace {

using test::Instance;

// A source of one constant pair, or of a sine on the left and silence on
// the right; counts its pulls.
struct Source {
    NKMOD_WAVESRC wave; // first: the source pointer is the record
    int16_t left = 0;
    int16_t right = 0;
    double sineHz = 0.0;
    double rate = 44100.0;
    int16_t amplitude = 0;
    uint64_t pulls = 0;

    Source() { wave.getSample = sample; }
    static void sample(NKMOD_WAVESRC* w, int16_t* pair) {
        auto* s = reinterpret_cast<Source*>(w);
        if (s->sineHz > 0) {
            constexpr double kTwoPi = 6.283185307179586;
            pair[0] = static_cast<int16_t>(s->amplitude * std::sin(kTwoPi * s->sineHz * s->pulls / s->rate));
            pair[1] = 0;
        } else {
            pair[0] = s->left;
            pair[1] = s->right;
        }
        ++s->pulls;
    }
};

// A window that keeps the event table and the display lists it is given;
// "taking" a list clears its busy mark as the screen's renderer does.
struct FakeWindow {
    NKMOD_WINDOW window; // first: the window pointer is the record
    NKMOD_WINDOWEVENTS* events = nullptr;
    NKMOD_DRAWITEM* list = nullptr;
    int attached = 0;

    FakeWindow() {
        std::memset(&window, 0, sizeof window);
        window.setEventTable = [](NKMOD_WINDOW* w, NKMOD_WINDOWEVENTS* table) {
            reinterpret_cast<FakeWindow*>(w)->events = table;
        };
        window.attachDrawList = [](NKMOD_WINDOW* w, NKMOD_DRAWITEM* list) {
            auto* f = reinterpret_cast<FakeWindow*>(w);
            f->list = list;
            ++f->attached;
        };
    }
    void take() {
        if (list) list->changed = 0;
    }
    std::vector<const NKMOD_DRAWITEM*> items(uint8_t type) const {
        std::vector<const NKMOD_DRAWITEM*> out;
        for (const NKMOD_DRAWITEM* item = list; item; item = item->next) {
            if (item->type == type) out.push_back(item);
        }
        return out;
    }
    static const NKMOD_POINT16* points(const NKMOD_DRAWITEM* item) {
        return reinterpret_cast<const NKMOD_POINT16*>(reinterpret_cast<const uint8_t*>(item) +
                                                      offsetof(NKMOD_DRAWITEM, u) + 4);
    }
};

class FftwaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureHost();
        nk::test::logClear();
    }
    static FftWave* mixer(const Instance& i) { return fftwaveOf(i.get()); }
    static void wire(const Instance& mix, uint32_t input, Source& source) {
        ASSERT_EQ(0, mix.control(NKCTRL_SETWAVESRC | input, 0, &source.wave));
    }
    static std::pair<int, int> one(const Instance& mix) {
        int16_t pair[2];
        NKMOD_WAVESRC* w = mix.wave();
        w->getSample(w, pair);
        return {pair[0], pair[1]};
    }
    static NKMOD_WAVEBLOCK* blockSide(const Instance& i) {
        NKMOD_WAVEBLOCK* block = nullptr;
        EXPECT_EQ(0, i.control(NKCTRL_GETWAVEBLOCK, 0, &block));
        return block;
    }
    // The last of three pairs taken as a block.
    static std::pair<int, int> oneOfBlock(const Instance& mix) {
        int16_t pairs[6];
        NKMOD_WAVEBLOCK* b = blockSide(mix);
        b->getBlock(b, pairs, 3);
        return {pairs[4], pairs[5]};
    }
};

TEST_F(FftwaveTest, LevelsScaleAndSumsClip) {
    struct Case {
        std::vector<int> percents;  // one per input
        std::vector<int> samples;   // each input's left sample
        int expected;
    };
    const Case cases[] = {
        {{100}, {12345}, 12345},
        {{100}, {-32768}, -32768},
        {{500}, {1000}, 5000},
        {{500}, {10000}, 32767},      // clips
        {{500}, {-10000}, -32768},
        {{100, 100}, {32767, 32767}, 32767},
        {{100, 100}, {-32768, -32768}, -32768},
        {{0}, {20000}, 0},
        {{33}, {-1}, 0},              // -84 / 256 truncates towards zero
        {{33}, {-100}, -32},          // -8400 / 256
        {{50, 50}, {1001, 1001}, 1001},
        {{900}, {1000}, 5000},        // above 500 % counts as 500 %
        {{-20}, {1000}, 0},           // below 0 counts as 0
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.expected);
        Instance mix(u"fftwave", 0);
        std::vector<Source> sources(t.samples.size());
        for (size_t k = 0; k < sources.size(); ++k) {
            sources[k].left = static_cast<int16_t>(t.samples[k]);
            sources[k].right = static_cast<int16_t>(-t.samples[k] / 2);
            wire(mix, static_cast<uint32_t>(k), sources[k]);
            ASSERT_EQ(0, mix.control(NKCTRL_SETVALUE | static_cast<uint32_t>(k), static_cast<uint64_t>(int64_t{t.percents[k]})));
        }
        EXPECT_EQ(one(mix).first, t.expected);
        EXPECT_EQ(oneOfBlock(mix).first, t.expected);
    }
}

TEST_F(FftwaveTest, ChannelViewsRouteTheMix) {
    Instance mix(u"fftwave", 0);
    Source source;
    source.left = 100;
    source.right = -200;
    wire(mix, 0, source);
    const std::pair<int, int> expected[4] = {{100, -200}, {-200, 100}, {100, 100}, {-200, -200}};
    for (int view = 0; view < 4; ++view) {
        mixer(mix)->channelView.store(static_cast<uint8_t>(view));
        EXPECT_EQ(one(mix), expected[view]) << view;
        EXPECT_EQ(oneOfBlock(mix), expected[view]) << view;
    }
}

TEST_F(FftwaveTest, ClicksMuteWiredInputsWithoutStoppingThem) {
    Instance mix(u"fftwave", 0);
    FakeWindow window;
    ASSERT_EQ(0, mix.control(NKCTRL_SETWINDOW, 0, &window.window));
    ASSERT_NE(window.events, nullptr);
    Source first;
    first.left = 1000;
    Source third;
    third.left = 10;
    wire(mix, 0, first);
    wire(mix, 2, third);
    EXPECT_EQ(one(mix).first, 1010);
    // Input 1's button at x 296-307; the click counts up to y 16 only.
    window.events->onLeftDown(window.events, 300, 17);
    EXPECT_EQ(one(mix).first, 1010);
    window.events->onLeftDown(window.events, 300, 4);
    const uint64_t before = first.pulls;
    EXPECT_EQ(one(mix).first, 10);
    EXPECT_EQ(first.pulls, before + 1); // still pulled, so its chip keeps time
    window.events->onLeftDown(window.events, 300, 4);
    EXPECT_EQ(one(mix).first, 1010);
    // Input 2 is not wired: its button does nothing.
    window.events->onLeftDown(window.events, 315, 4);
    EXPECT_EQ(mixer(mix)->mask.load(), 0x05);
    // The other hot spots cycle their settings.
    window.events->onLeftDown(window.events, 60, 4);
    EXPECT_EQ(mixer(mix)->viewMode.load(), 1);
    window.events->onLeftDown(window.events, 200, 4);
    EXPECT_EQ(mixer(mix)->windowFunction.load(), 1);
    window.events->onLeftDown(window.events, 260, 4);
    EXPECT_EQ(mixer(mix)->channelView.load(), 1);
    window.events->onLeftDown(window.events, 60, 4);
    window.events->onLeftDown(window.events, 200, 4); // no window function in the waveform view
    window.events->onLeftDown(window.events, 60, 4);
    EXPECT_EQ(mixer(mix)->viewMode.load(), 0);
    EXPECT_EQ(mixer(mix)->windowFunction.load(), 1);
}

// A mixer with a sine source on input 1 and a shown window of a size.
struct ToneView {
    Instance mix{u"fftwave", 0};
    FakeWindow window;
    Source tone;

    ToneView(double hz, uint32_t rate, uint16_t width, uint16_t height) {
        EXPECT_EQ(0, mix.control(NKCTRL_SETSOUNDFORMAT, rate));
        EXPECT_EQ(0, mix.control(NKCTRL_SETWINDOW, 0, &window.window));
        tone.sineHz = hz;
        tone.rate = rate;
        tone.amplitude = 16000;
        EXPECT_EQ(0, mix.control(NKCTRL_SETWAVESRC | 0, 0, &tone.wave));
        window.events->onSize(window.events, width, height);
        window.events->onShow(window.events, 1);
    }
    void run(size_t frames) { test::pull(mix.wave(), frames); }
    FftWave* get() const { return fftwaveOf(mix.get()); }
};

TEST_F(FftwaveTest, APureTonePeaksInItsBin) {
    for (double hz : {440.0, 1000.0, 5512.5}) {
        for (uint8_t function = 0; function < 4; ++function) {
            SCOPED_TRACE(testing::Message() << hz << " Hz, window " << int(function));
            ToneView view(hz, 44100, 600, 300);
            view.get()->windowFunction.store(function);
            view.run(5000);
            view.window.take();
            fftwaveRedraw(view.get());
            const int16_t* bars = view.get()->bars[0];
            const int peak = static_cast<int>(std::max_element(bars, bars + kFftBins) - bars);
            EXPECT_EQ(peak, static_cast<int>(std::lround(hz * kFftPoints / 44100)));
            // The right channel is silent.
            EXPECT_EQ(*std::max_element(view.get()->bars[1], view.get()->bars[1] + kFftBins), 0);
            // The left spectrum is drawn first, in its colour, its highest
            // point over the peak's bin.
            const std::vector<const NKMOD_DRAWITEM*> strips = view.window.items(NKDRAW_LINESTRIP);
            ASSERT_EQ(strips.size(), 3u); // the frame and the two spectra
            EXPECT_EQ(strips[1]->u.shape.colour, 0xFF00F000u);
            EXPECT_EQ(strips[2]->u.shape.colour, 0xFF4080FFu);
            ASSERT_EQ(strips[1]->pointCount, kFftBins);
            const NKMOD_POINT16* p = FakeWindow::points(strips[1]);
            const NKMOD_POINT16* top = std::min_element(p, p + kFftBins, [](const NKMOD_POINT16& a, const NKMOD_POINT16& b) { return a.y < b.y; });
            EXPECT_EQ(top->x, view.get()->binX[peak]);
            EXPECT_EQ(top->y, view.get()->layout.bottom - bars[peak] + 1);
        }
    }
}

TEST_F(FftwaveTest, ListsAreRebuiltOnlyAfterTheWindowTookTheLastOne) {
    ToneView view(1000.0, 44100, 500, 200);
    ASSERT_EQ(view.window.attached, 1); // shown and sized: drawn at once
    const NKMOD_DRAWITEM* first = view.window.list;
    EXPECT_EQ(first->changed, 1);
    fftwaveRedraw(view.get());
    EXPECT_EQ(view.window.attached, 1); // not taken yet: nothing rebuilt
    view.window.take();
    fftwaveRedraw(view.get());
    EXPECT_EQ(view.window.attached, 2);
    EXPECT_NE(view.window.list, first); // the other list
    view.window.take();
    fftwaveRedraw(view.get());
    EXPECT_EQ(view.window.list, first);
    // Hidden: nothing more.
    view.window.events->onShow(view.window.events, 0);
    view.window.take();
    fftwaveRedraw(view.get());
    EXPECT_EQ(view.window.attached, 3);
    // Destroying hands no list over any more.
    view.mix.control(NKCTRL_DESTROY);
    EXPECT_EQ(view.window.list, nullptr);
}

TEST_F(FftwaveTest, FrameGridAndToolbar) {
    ToneView view(1000.0, 44100, 500, 231);
    const FftLayout& l = view.get()->layout;
    EXPECT_EQ(l.plotWidth, 453);
    EXPECT_EQ(l.plotHeight, 200);
    EXPECT_EQ(l.grid[0], 56);
    EXPECT_EQ(l.grid[3], 176);
    const std::vector<const NKMOD_DRAWITEM*> strips = view.window.items(NKDRAW_LINESTRIP);
    ASSERT_FALSE(strips.empty());
    EXPECT_EQ(strips[0]->u.shape.colour, 0xFFE00000u);
    ASSERT_EQ(strips[0]->pointCount, 5);
    const NKMOD_POINT16* frame = FakeWindow::points(strips[0]);
    EXPECT_EQ(frame[0].x, 40);
    EXPECT_EQ(frame[0].y, 16);
    EXPECT_EQ(frame[2].x, 492);
    EXPECT_EQ(frame[2].y, 215);
    // Buttons: input 1 on, the others not wired.
    int buttons = 0;
    for (const NKMOD_DRAWITEM* quad : view.window.items(NKDRAW_QUAD)) {
        const NKMOD_RECT16& c = quad->u.quad.client;
        if (c.top != 4) continue;
        const int k = (c.left - 296) / 16;
        EXPECT_EQ(quad->u.quad.picture.left, k == 0 ? 16 : 32) << k;
        EXPECT_EQ(c.right - c.left, 12);
        ++buttons;
    }
    EXPECT_EQ(buttons, 8);
}

TEST_F(FftwaveTest, AxisMarks) {
    struct Case {
        uint32_t rate;
        uint8_t mode;
        uint32_t marks;
    };
    // Linear: 11 marks at 44100, 12 otherwise. Logarithmic: the left edge,
    // 30-100 by 10, 100-1000 by 100, 1000-10000 by 1000, below half the rate.
    for (const Case& t : {Case{44100, 1, 11}, Case{22050, 1, 12}, Case{48000, 1, 12}, Case{44100, 0, 29},
                          Case{8000, 0, 23}}) {
        SCOPED_TRACE(testing::Message() << t.rate << " mode " << int(t.mode));
        ToneView view(440.0, t.rate, 600, 300);
        view.get()->viewMode.store(t.mode);
        view.window.take();
        fftwaveRedraw(view.get());
        EXPECT_EQ(view.get()->markCount, t.marks);
        const int16_t* x = view.get()->binX;
        EXPECT_EQ(x[0], 40);
        for (uint32_t i = 2; i < kFftBins; ++i) ASSERT_GE(x[i], x[i - 1]);
        EXPECT_LE(x[kFftBins - 1], 40 + 553);
    }
}

TEST_F(FftwaveTest, WaveformViewDrawsTheLastFrames) {
    ToneView view(441.0, 44100, 500, 231);
    view.get()->viewMode.store(2);
    view.run(4096);
    view.window.take();
    fftwaveRedraw(view.get());
    const std::vector<const NKMOD_DRAWITEM*> strips = view.window.items(NKDRAW_LINESTRIP);
    ASSERT_EQ(strips.size(), 3u);
    ASSERT_EQ(strips[1]->pointCount, 882); // two hundredths of a second
    EXPECT_EQ(strips[2]->u.shape.colour, 0xFF00A0F0u);
    // Full scale spans the plot; the silent right channel is its middle.
    const NKMOD_POINT16* right = FakeWindow::points(strips[2]);
    EXPECT_EQ(right[0].y, 16 + ((32768 * 199) >> 16));
    // Leaving the waveform view starts the bars afresh.
    view.get()->bars[0][3] = 50;
    view.get()->viewMode.store(0);
    view.window.take();
    fftwaveRedraw(view.get());
    EXPECT_LT(view.get()->bars[0][3], 50);
}

TEST_F(FftwaveTest, AbsurdRatesAndIndexesAreRefused) {
    Instance mix(u"fftwave", 0);
    for (uint64_t rate : {0ull, 40ull, 1ull << 35}) EXPECT_EQ(NKRESULT_BADARG, mix.control(NKCTRL_SETSOUNDFORMAT, rate));
    EXPECT_EQ(mixer(mix)->rate, 44100u);
    EXPECT_EQ(0, mix.control(NKCTRL_SETSOUNDFORMAT, 192000));
    EXPECT_EQ(mixer(mix)->framesPerWave, 1024); // two of them fill the analysis half
    Source s;
    EXPECT_EQ(NKRESULT_UNSUPPORTED, mix.control(NKCTRL_SETWAVESRC | 8, 0, &s.wave));
    EXPECT_EQ(NKRESULT_UNSUPPORTED, mix.control(NKCTRL_SETVALUE | 8, 100));
}

// Two mixers of two sound chips each, with the same register writes and
// level changes before the same pairs: one mix pulled pair by pair (its
// inputs wired without their block sides), the other taken a block at a
// time, its inputs following through the mix's own line.
TEST_F(FftwaveTest, BlocksGiveThePairsOfTheSamplesThroughChanges) {
    Instance bySample(u"fftwave", 0);
    Instance byBlock(u"fftwave", 0);
    Instance chips[2][2] = {{{u"ay-3-8910", 1789773}, {u"ay-3-8910", 2000000}},
                            {{u"ay-3-8910", 1789773}, {u"ay-3-8910", 2000000}}};
    for (uint32_t k = 0; k < 2; ++k) {
        chips[0][k].control(NKCTRL_RESET);
        chips[1][k].control(NKCTRL_RESET);
        ASSERT_EQ(0, bySample.control(NKCTRL_SETWAVESRC | k, 0, chips[0][k].wave()));
        ASSERT_EQ(0, byBlock.control(NKCTRL_SETWAVESRC | k, reinterpret_cast<uintptr_t>(blockSide(chips[1][k])),
                                     chips[1][k].wave()));
    }
    // Register writes of chip 0 and 1 (its index in `chip`), or a level of
    // input `chip` in percent (index 16).
    struct Change {
        uint32_t at;
        uint32_t chip;
        uint8_t index;
        uint32_t value;
    };
    const std::vector<Change> changes = {
        {0, 0, 7, 0x3E},   {0, 0, 8, 15},     {0, 0, 0, 200},    {0, 1, 7, 0x3C},   {0, 1, 8, 12},
        {0, 1, 9, 0x10},   {0, 1, 2, 90},     {0, 1, 11, 9},     {0, 1, 13, 14},    {100, 0, 16, 250},
        {1000, 1, 16, 40}, {1234, 0, 0, 55},  {2000, 0, 16, 100}, {2500, 1, 7, 0x34}, {3000, 1, 16, 500},
        {3001, 0, 16, 0},  {4410, 0, 16, 77}, {6000, 1, 13, 8},  {7777, 0, 8, 0x10}, {7777, 0, 13, 12},
    };
    std::vector<uint32_t> at;
    for (const Change& c : changes) at.push_back(c.at);
    const Instance* mixes[2] = {&bySample, &byBlock};
    const test::BothWays both =
        test::runBothWays(bySample.wave(), blockSide(byBlock), 10000, 441, at, [&](size_t i, int side) {
            const Change& c = changes[i];
            if (c.index == 16) {
                ASSERT_EQ(0, mixes[side]->control(NKCTRL_SETVALUE | c.chip, c.value));
                return;
            }
            NKMOD_ADDRESSBUS* bus = chips[side][c.chip].bus();
            bus->write8(bus, 0, c.index);
            bus->write8(bus, 1, c.value);
        });
    test::expectSamePairs(both, 100);
}

// A mix follows only when every input it pulls can: one without a block
// side makes it refuse, and the inputs that followed already stop.
TEST_F(FftwaveTest, AMixFollowsOnlyWithEveryInput) {
    Instance mix(u"fftwave", 0);
    Instance psg(u"ay-3-8910", 1789773);
    ASSERT_EQ(0, mix.control(NKCTRL_SETWAVESRC | 0, reinterpret_cast<uintptr_t>(blockSide(psg)), psg.wave()));
    test::TestLine line;
    NKMOD_WAVEBLOCK* block = blockSide(mix);
    ASSERT_EQ(0, block->follow(block, &line.line));
    EXPECT_NE(nullptr, ay38910Of(psg.get())->ahead.line);
    ASSERT_EQ(0, block->follow(block, nullptr));
    EXPECT_EQ(nullptr, ay38910Of(psg.get())->ahead.line);

    Source plain;
    wire(mix, 1, plain);
    EXPECT_NE(0, block->follow(block, &line.line));
    EXPECT_EQ(nullptr, ay38910Of(psg.get())->ahead.line);
}

}  // namespace
}  // namespace wave
