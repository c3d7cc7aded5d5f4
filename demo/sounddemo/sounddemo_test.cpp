// The sound demo as the program builds it from its program folder
// (config/sounddemo.ini, its Z80 program, cpu.nkmod and wavesrc.nkmod),
// shown by the headless stand-in of the window kind and run for a while on
// this thread. The mixer's buttons leave one chip at a time in the mix, so
// the pitch of each is measured on its own; the view draws both tones'
// peaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "builder.h"
#include "hostservices.h"
#include "loader.h"
#include "log.h"
#include "testsupport/headless_window.h"
#include "testsupport/machine_fixture.h"
#include "testsupport/testing.h"

namespace {

using nk::test::HeadlessWindow;

constexpr uint32_t kRate = 44100;
// What the program plays first: A4 on the SN76489 (period 254) and C#5 on
// the AY-3-8910 (period 202).
constexpr double kPsgHz = 3579545.0 / (32 * 254);
constexpr double kAyHz = 1789773.0 / (16 * 202);

// Pulls one stereo pair from the window's sound source every output sample
// period of the machine's clock, the fraction of a tick carried over, as
// the front end's sound output does.
struct SampleClock {
    NKMOD_EVENT event; // first: the callback gets the event
    NKMOD_CLOCKGEN* clock = nullptr;
    uint32_t ticks = 0;
    uint32_t remainder = 0;
    uint32_t accumulator = 0;
    std::vector<int16_t> left;

    void start(NKMOD_CLOCKGEN* c) {
        clock = c;
        ticks = c->frequency / kRate;
        remainder = c->frequency % kRate;
        event = NKMOD_EVENT{};
        event.callback = [](NKMOD_EVENT* e) -> uint32_t {
            auto* s = reinterpret_cast<SampleClock*>(e);
            int16_t pair[2] = {0, 0};
            if (NKMOD_WAVESRC* source = nk::test::headlessWaveSource()) source->getSample(source, pair);
            s->left.push_back(pair[0]);
            s->accumulator += s->remainder;
            if (s->accumulator >= kRate) {
                s->accumulator -= kRate;
                return s->ticks + 1;
            }
            return s->ticks;
        };
        c->schedule(c, &event, ticks);
    }
    void stop() { clock->cancel(clock, &event); }
};

// Runs the clock on this thread for a number of seconds of machine time.
void runFor(NKMOD_CLOCKGEN* clock, double seconds) {
    struct Stopper {
        NKMOD_EVENT event{};
        NKMOD_CLOCKGEN* clock = nullptr;
    } stopper;
    stopper.clock = clock;
    stopper.event.priority = 100;
    stopper.event.callback = [](NKMOD_EVENT* e) -> uint32_t {
        NKMOD_CLOCKGEN* c = reinterpret_cast<Stopper*>(e)->clock;
        c->stop(c, NKSTOP_PAUSE);
        return 0;
    };
    clock->schedule(clock, &stopper.event, static_cast<uint32_t>(clock->frequency * seconds));
    clock->run(clock);
    clock->cancel(clock, &stopper.event);
}

double frequencyOf(const std::vector<int16_t>& samples) {
    int lo = 32767;
    int hi = -32768;
    for (int16_t s : samples) {
        lo = std::min(lo, int{s});
        hi = std::max(hi, int{s});
    }
    const double middle = (lo + hi) / 2.0;
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        const double a = samples[i - 1];
        const double b = samples[i];
        if (a < middle && b >= middle) {
            last = (i - 1) + (middle - a) / (b - a);
            if (first < 0) first = last;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0.0;
}

double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

class SoundDemo : public ::testing::Test {
protected:
    void SetUp() override {
        nk::hostResetForTests();
        nk::setProgramFolderForTests(nk::test::u16(NUVOK_PROGRAM_DIR_FOR_TEST "/").c_str());
        ASSERT_EQ(0, nk::buildHostServices());
        ASSERT_EQ(0, nk::registerModuleFile(nk::hostServices(), nk::kindRegistry(), nullptr,
                                            nk::test::headlessWindowModuleInfo));
        nk::logPrintf(nullptr);
        std::ifstream file(NUVOK_PROGRAM_DIR_FOR_TEST "/config/sounddemo.ini", std::ios::binary);
        ASSERT_TRUE(file) << "config/sounddemo.ini is not in the program folder";
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        system_ = std::make_unique<nk::test::TestSystem>(text, u"sounddemo");
        ASSERT_TRUE(system_->valid());
        machine_ = nk::buildMachine(strings_.get(), system_->get());
        ASSERT_NE(machine_, nullptr) << "the sound demo does not build: " << ::testing::PrintToString(nk::test::logTexts());
        machine_->statePath[0] = 0;
        machine_->sync = 0;
        ASSERT_EQ(nk::test::headlessWindows().size(), 1u);
        screen_ = nk::test::headlessWindows()[0];
        ASSERT_NE(screen_->events, nullptr);
        ASSERT_NE(nk::test::headlessWaveSource(), nullptr);
    }

    void TearDown() override {
        if (machine_) nk::destroyMachine(machine_);
        system_.reset();
        nk::hostResetForTests();
        nk::setProgramFolderForTests(nullptr);
    }

    // A click on the mixer's toolbar, as the window hands it over.
    void click(uint16_t x) { screen_->events->onLeftDown(screen_->events, x, 4); }

    std::vector<int16_t> play(double seconds) {
        SampleClock samples;
        samples.start(machine_->clock);
        runFor(machine_->clock, seconds);
        samples.stop();
        return samples.left;
    }

    nk::test::TestStrings strings_;
    std::unique_ptr<nk::test::TestSystem> system_;
    NKMOD_MACHINE* machine_ = nullptr;
    HeadlessWindow* screen_ = nullptr;
};

TEST_F(SoundDemo, EachChipPlaysItsToneInTune) {
    // The program sets both chips up within its first milliseconds.
    play(0.05);
    click(312); // mute input 2, the AY-3-8910
    std::vector<int16_t> psg = play(0.5);
    EXPECT_LT(std::fabs(cents(frequencyOf(psg), kPsgHz)), 1.0) << frequencyOf(psg);
    click(312);
    click(300); // now the SN76489 is muted
    std::vector<int16_t> ay = play(0.5);
    EXPECT_LT(std::fabs(cents(frequencyOf(ay), kAyHz)), 1.0) << frequencyOf(ay);
    // Both play together, at full scale neither clips.
    click(300);
    std::vector<int16_t> both = play(0.2);
    const auto range = std::minmax_element(both.begin(), both.end());
    EXPECT_GT(*range.second, 4000);
    EXPECT_LT(*range.second, 32767);
}

TEST_F(SoundDemo, TheViewShowsBothPeaks) {
    screen_->events->onSize(screen_->events, 640, 320);
    screen_->events->onShow(screen_->events, 1);
    play(0.3);
    // The headless window never takes a list as a screen does: take the
    // one there is, and let the view draw the next from fresh sound.
    ASSERT_NE(screen_->drawList, nullptr);
    screen_->drawList->changed = 0;
    play(0.1);
    ASSERT_NE(screen_->drawList, nullptr);
    // The left spectrum: the first strip after the frame, green.
    std::vector<const NKMOD_DRAWITEM*> strips;
    for (const NKMOD_DRAWITEM* item = screen_->drawList; item; item = item->next) {
        if (item->type == NKDRAW_LINESTRIP) strips.push_back(item);
    }
    ASSERT_EQ(strips.size(), 3u);
    const NKMOD_DRAWITEM* spectrum = strips[1];
    EXPECT_EQ(spectrum->u.shape.colour, 0xFF00F000u);
    ASSERT_EQ(spectrum->pointCount, 1024);
    const auto* points = reinterpret_cast<const NKMOD_POINT16*>(reinterpret_cast<const uint8_t*>(spectrum) +
                                                               offsetof(NKMOD_DRAWITEM, u) + 4);
    // The highest point near each tone's bin (2048 points at 44.1 kHz).
    auto peakNear = [&](double hz) {
        const int bin = static_cast<int>(std::lround(hz * 2048 / kRate));
        int best = bin - 3;
        for (int i = bin - 3; i <= bin + 3; ++i) {
            if (points[i].y < points[best].y) best = i;
        }
        return best;
    };
    const int psgBin = peakNear(kPsgHz);
    const int ayBin = peakNear(kAyHz);
    EXPECT_NEAR(psgBin, kPsgHz * 2048 / kRate, 1.0);
    EXPECT_NEAR(ayBin, kAyHz * 2048 / kRate, 1.0);
    // Both stand high above the spectrum's middle level.
    std::vector<int16_t> ys;
    for (int i = 1; i < 1024; ++i) ys.push_back(points[i].y);
    std::nth_element(ys.begin(), ys.begin() + ys.size() / 2, ys.end());
    const int middleY = ys[ys.size() / 2];
    EXPECT_LT(points[psgBin].y + 60, middleY);
    EXPECT_LT(points[ayBin].y + 60, middleY);
}

}  // namespace
