// The ay-3-8910: register writes and read-back, pitch measured from its
// samples, the amplitude table, the noise generator's rate and feedback,
// all sixteen envelope shapes, the mixer, the I/O ports, the pin clock and
// the fractional ticks per sample; its sound in blocks against its sound
// pair by pair.
#include "ay38910.h"

#include "waveblock_testing.h"
#include "wavesrc_testbed.h"

namespace wave {
namespace {

using test::Instance;

constexpr uint32_t kMsxClock = 1789773;

class Ay38910Test : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureHost();
        nk::test::logClear();
    }
    static Ay38910* chip(const Instance& i) { return ay38910Of(i.get()); }
    static void set(const Instance& i, uint8_t index, uint8_t value) {
        NKMOD_ADDRESSBUS* bus = i.bus();
        bus->write8(bus, 0, index);
        bus->write8(bus, 1, value);
    }
    static uint32_t get(const Instance& i, uint8_t index) {
        NKMOD_ADDRESSBUS* bus = i.bus();
        bus->write8(bus, 0, index);
        return bus->read(bus, 2);
    }
};

// A device bus on an I/O port: remembers writes, answers reads.
struct PortBus {
    NKMOD_ADDRESSBUS bus; // first: the bus pointer is the record
    uint32_t answer = 0;
    std::vector<uint32_t> written;

    PortBus() {
        bus.read = [](NKMOD_ADDRESSBUS* b, uint32_t) { return reinterpret_cast<PortBus*>(b)->answer; };
        bus.write8 = [](NKMOD_ADDRESSBUS* b, uint32_t, uint32_t v) { reinterpret_cast<PortBus*>(b)->written.push_back(v); };
        bus.write16 = bus.write8;
        bus.write32 = bus.write8;
    }
};

TEST_F(Ay38910Test, RegisterWritesReachTheGeneratorsAndReadBackMasked) {
    Instance psg(u"ay-3-8910", kMsxClock);
    ASSERT_NE(psg.get(), nullptr);
    psg.control(NKCTRL_RESET);
    Ay38910* c = chip(psg);
    struct Case {
        uint8_t index;
        uint8_t value;
        uint32_t readBack;
    };
    const Case cases[] = {
        {0, 0xAB, 0xAB}, {1, 0xFC, 0x0C}, {2, 0x12, 0x12}, {3, 0x34, 0x04}, {4, 0xFF, 0xFF}, {5, 0x0F, 0x0F},
        {6, 0xFF, 0x1F}, {7, 0x38, 0x38}, {8, 0xFF, 0x1F}, {9, 0x0A, 0x0A}, {10, 0x10, 0x10}, {11, 0x34, 0x34},
        {12, 0x12, 0x12}, {13, 0xFE, 0x0E},
    };
    for (const Case& t : cases) {
        set(psg, t.index, t.value);
        EXPECT_EQ(get(psg, t.index), t.readBack) << int(t.index);
    }
    EXPECT_EQ(c->tone[0].period, 0xCABu);
    EXPECT_EQ(c->tone[1].period, 0x412u);
    EXPECT_EQ(c->tone[2].period, 0xFFFu);
    EXPECT_EQ(c->noisePeriod, 0x1Fu);
    EXPECT_EQ(c->mixer, 0x38);
    EXPECT_EQ(c->tone[0].amplitude, 0x1F);
    EXPECT_EQ(c->tone[1].amplitude, 0x0A);
    EXPECT_EQ(c->tone[2].amplitude, 0x10);
    EXPECT_EQ(c->envelopePeriod, 0x1234u);
    EXPECT_EQ(c->shape, 0x0E);
    // The register number is taken modulo 16; other bus addresses read 0xFF.
    NKMOD_ADDRESSBUS* bus = psg.bus();
    bus->write8(bus, 0, 0x19);
    EXPECT_EQ(bus->read(bus, 2), 0x0Au);
    EXPECT_EQ(bus->read(bus, 0), 0xFFu);
    bus->write8(bus, 3, 0x55); // ignored
    EXPECT_EQ(bus->read(bus, 2), 0x0Au);
}

TEST_F(Ay38910Test, IoPortsFollowTheMixerDirections) {
    Instance psg(u"ay-3-8910", kMsxClock);
    psg.control(NKCTRL_RESET);
    PortBus a;
    PortBus b;
    ASSERT_EQ(0, psg.control(NKCTRL_SETADDRESSBUS | 1, 0, &a.bus));
    ASSERT_EQ(0, psg.control(NKCTRL_SETADDRESSBUS | 2, 0, &b.bus));
    a.answer = 0x3F;
    b.answer = 0x5A;
    // Inputs: reads come from the ports, writes stay in the latches.
    set(psg, 14, 0x11);
    set(psg, 15, 0x22);
    EXPECT_EQ(get(psg, 14), 0x3Fu);
    EXPECT_EQ(get(psg, 15), 0x5Au);
    EXPECT_TRUE(a.written.empty());
    EXPECT_TRUE(b.written.empty());
    // Turning B to output drives its latch at once; reads give the latch
    // back, as a program changing single bits of it expects.
    set(psg, 7, 0x80);
    ASSERT_EQ(b.written, std::vector<uint32_t>{0x22});
    EXPECT_EQ(get(psg, 15), 0x22u);
    set(psg, 15, 0x44);
    EXPECT_EQ(b.written.back(), 0x44u);
    EXPECT_EQ(get(psg, 15), 0x44u);
    set(psg, 7, 0xC0);
    EXPECT_EQ(a.written, std::vector<uint32_t>{0x11});
    EXPECT_EQ(get(psg, 14), 0x11u);
}

TEST_F(Ay38910Test, TonesSoundAtClockOver16TimesThePeriod) {
    for (uint32_t clock : {kMsxClock, 2000000u}) {
        for (uint32_t period : {4095u, 2000u, 254u, 100u, 30u}) {
            SCOPED_TRACE(testing::Message() << "period " << period << " at " << clock);
            Instance psg(u"ay-3-8910", clock);
            psg.control(NKCTRL_RESET);
            set(psg, 0, period & 0xFF);
            set(psg, 1, period >> 8);
            set(psg, 7, 0x3E); // tone A only
            set(psg, 8, 15);
            const std::vector<int16_t> left = test::channel(test::pull(psg.wave(), 44100 * 4), 0);
            const double expected = clock / (16.0 * period);
            EXPECT_LT(std::fabs(test::cents(test::measureFrequency(left, 44100), expected)), 1.0);
        }
    }
}

TEST_F(Ay38910Test, TicksPerSampleCarryTheirFraction) {
    Instance psg(u"ay-3-8910", kMsxClock);
    Ay38910* c = chip(psg);
    // 1,789,773 / 8 / 44,100 = 5.07 ticks: 5, and 6 on about 7 in 100.
    EXPECT_EQ(c->ticks.whole, 5u);
    uint64_t total = 0;
    for (int i = 0; i < 44100; ++i) total += c->ticks.next();
    EXPECT_EQ(total, kMsxClock / 8);
    // The clock is limited to the chip's range.
    Instance slow(u"ay-3-8910", 500000);
    EXPECT_EQ(chip(slow)->clock, 1000000u);
    Instance fast(u"ay-3-8910", 4000000);
    EXPECT_EQ(chip(fast)->clock, 2000000u);
}

TEST_F(Ay38910Test, AmplitudeTableAndMixer) {
    for (int level = 0; level < 16; ++level) {
        SCOPED_TRACE(level);
        Instance psg(u"ay-3-8910", kMsxClock);
        psg.control(NKCTRL_RESET);
        set(psg, 0, 0);
        set(psg, 1, 1); // period 256
        set(psg, 7, 0x3E);
        set(psg, 8, static_cast<uint8_t>(level));
        const std::vector<int16_t> left = test::channel(test::pull(psg.wave(), 4000), 0);
        const int hi = *std::max_element(left.begin(), left.end());
        const int lo = *std::min_element(left.begin(), left.end());
        EXPECT_EQ(hi, kAyAmplitude[level]);
        EXPECT_EQ(lo, level ? -(kAyAmplitude[level] + 2) : 0);
        // Each step is 3 dB.
        if (level > 1) {
            EXPECT_NEAR(double(kAyAmplitude[level]) / kAyAmplitude[level - 1], std::sqrt(2.0), 0.03);
        }
    }
    // Mixer: everything off leaves each channel standing at its level (how
    // samples are played through the amplitude registers), no tone at all.
    struct Case {
        uint8_t mixer;
        bool sounds;
    };
    for (const Case& t : {Case{0x3F, false}, Case{0x38, true}, Case{0x37, true}, Case{0x3E, true}}) {
        SCOPED_TRACE(int(t.mixer));
        Instance psg(u"ay-3-8910", kMsxClock);
        psg.control(NKCTRL_RESET);
        set(psg, 0, 100);
        set(psg, 6, 4);
        set(psg, 7, t.mixer);
        set(psg, 8, 15);
        const std::vector<int16_t> left = test::channel(test::pull(psg.wave(), 4000), 0);
        const bool changes = *std::max_element(left.begin() + 2, left.end()) != *std::min_element(left.begin() + 2, left.end());
        EXPECT_EQ(changes, t.sounds);
        if (!t.sounds) {
            EXPECT_EQ(left.back(), kAyAmplitude[15]);
        }
    }
}

TEST_F(Ay38910Test, NoiseShiftsEveryTwoPeriodsWithItsFeedback) {
    for (uint32_t period : {0u, 1u, 5u, 31u}) {
        SCOPED_TRACE(period);
        Instance psg(u"ay-3-8910", 0); // clocked by hand
        psg.control(NKCTRL_RESET);
        Ay38910* c = chip(psg);
        EXPECT_EQ(c->noiseShift, 0x10000u);
        set(psg, 6, static_cast<uint8_t>(period));
        // Bits entering the register, from its seed: f[n] = NOT(f[n-14] XOR
        // f[n-17]) with the seed's bit 16 as f[-17].
        std::vector<int> f(17, 0);
        f[0] = 1; // f[-17]
        std::vector<int> entered;
        std::vector<uint32_t> when;
        for (uint32_t tick = 1; entered.size() < 64; ++tick) {
            const uint32_t before = c->noiseShift;
            ay38910Tick(c);
            if (c->noiseShift != before) {
                when.push_back(tick);
                entered.push_back(c->noiseShift & 1);
            }
            ASSERT_LT(tick, 10000u);
        }
        std::vector<int> expected;
        for (int n = 0; n < 64; ++n) {
            const int bit = !(f[f.size() - 14] ^ f[f.size() - 17]);
            f.push_back(bit);
            expected.push_back(bit);
        }
        EXPECT_EQ(entered, expected);
        const uint32_t interval = 2 * (period ? period : 1);
        for (size_t k = 1; k < when.size(); ++k) ASSERT_EQ(when[k] - when[k - 1], interval) << k;
    }
}

// The datasheet's sixteen shapes: the first ramp rises with attack (bit 2)
// or falls; without continue (bit 3) the level then stays 0; with hold
// (bit 1 of the pair hold/alternate) it stays at the ramp's end, inverted by
// alternate; with alternate alone every ramp turns; else every ramp repeats
// the first.
int expectedLevel(int shape, int step) {
    const bool attack = shape & 4;
    const int ramp = step / 16;
    const int pos = step % 16;
    if (ramp == 0) return attack ? pos : 15 - pos;
    if (!(shape & 8)) return 0;
    if (shape & 1) return (attack != ((shape & 2) != 0)) ? 15 : 0;
    const bool up = (shape & 2) ? (attack != (ramp % 2 == 1)) : attack;
    return up ? pos : 15 - pos;
}

TEST_F(Ay38910Test, AllSixteenEnvelopeShapesOverTwoPeriods) {
    for (int shape = 0; shape < 16; ++shape) {
        SCOPED_TRACE(shape);
        Instance psg(u"ay-3-8910", 0);
        psg.control(NKCTRL_RESET);
        Ay38910* c = chip(psg);
        set(psg, 11, 3);
        set(psg, 12, 0); // a step every 6 ticks
        set(psg, 13, static_cast<uint8_t>(shape));
        std::vector<int> levels;
        std::vector<int> expected;
        for (int step = 0; step < 64; ++step) {
            levels.push_back(c->envelopeLevel);
            expected.push_back(expectedLevel(shape, step));
            for (int t = 0; t < 6; ++t) ay38910Tick(c);
        }
        EXPECT_EQ(levels, expected);
    }
}

TEST_F(Ay38910Test, EnvelopeDrivesTheChannelsAndSetsTheirPitch) {
    // A sawtooth of period 8 ramps at clock / (256 x 8): the bass that
    // programs make of the envelope.
    Instance psg(u"ay-3-8910", kMsxClock);
    psg.control(NKCTRL_RESET);
    set(psg, 7, 0x3F);
    set(psg, 8, 0x10);
    set(psg, 11, 8);
    set(psg, 13, 0x08);
    const std::vector<int16_t> left = test::channel(test::pull(psg.wave(), 44100 * 2), 0);
    EXPECT_LT(std::fabs(test::cents(test::measureFrequency(left, 44100), kMsxClock / (256.0 * 8))), 1.0);
}

TEST_F(Ay38910Test, ThePinClockTicksOnceInEightDrives) {
    Instance psg(u"ay-3-8910", 0);
    psg.control(NKCTRL_RESET);
    Ay38910* c = chip(psg);
    set(psg, 0, 3);
    set(psg, 7, 0x3E);
    NKMOD_PININPUT* clock = psg.pin(0);
    for (int drive = 1; drive <= 8 * 3 * 4; ++drive) {
        clock->handler(clock, drive & 1);
        // The output flips every third tick: every 24 drives.
        EXPECT_EQ(c->tone[0].output, (drive / 24) & 1) << drive;
    }
    // A rise of /RESET resets the chip.
    NKMOD_PININPUT* reset = psg.pin(1);
    reset->handler(reset, 0);
    EXPECT_EQ(c->tone[0].period, 3u);
    reset->handler(reset, 1);
    EXPECT_EQ(c->tone[0].period, 0u);
    EXPECT_EQ(get(psg, 7), 0u);
}

TEST_F(Ay38910Test, PeriodsAboveTheOutputStandAtTheHighLevel) {
    // Periods 0 and 1 stand, and so does every tone that flips at least once
    // a sample (5.07 ticks a sample at 1.79 MHz, 5.67 at 2 MHz): period 3
    // would otherwise fold down to 6.8 kHz. Period 6 (18.6 kHz, 20.8 kHz)
    // still sounds.
    for (uint32_t clock : {kMsxClock, 2000000u}) {
        for (uint8_t period : {0, 1, 3, 5, 6, 16}) {
            SCOPED_TRACE(testing::Message() << "period " << int{period} << " at " << clock);
            Instance psg(u"ay-3-8910", clock);
            psg.control(NKCTRL_RESET);
            set(psg, 0, period);
            set(psg, 7, 0x3E);
            set(psg, 8, 15);
            const std::vector<int16_t> left = test::channel(test::pull(psg.wave(), 1000), 0);
            int changes = 0;
            for (size_t i = 2; i < left.size(); ++i) changes += left[i] != left[i - 1];
            if (period >= 6) {
                EXPECT_GT(changes, 100);
            } else {
                EXPECT_EQ(changes, 0);
                EXPECT_EQ(left.back(), kAyAmplitude[15]);
            }
        }
    }
}

TEST_F(Ay38910Test, AbsurdSampleRatesAreRefused) {
    Instance psg(u"ay-3-8910", kMsxClock);
    for (uint64_t rate : {0ull, 500ull, 1ull << 40}) {
        EXPECT_EQ(NKRESULT_BADARG, psg.control(NKCTRL_SETSOUNDFORMAT, rate)) << rate;
        EXPECT_EQ(chip(psg)->rate, 44100u);
    }
    EXPECT_EQ(0, psg.control(NKCTRL_SETSOUNDFORMAT, 48000));
    EXPECT_EQ(chip(psg)->divider, 1);
    Instance pinClocked(u"ay-3-8910", 0);
    EXPECT_EQ(0, pinClocked.control(NKCTRL_SETSOUNDFORMAT, 48000));
    EXPECT_EQ(chip(pinClocked)->divider, 8);
}

NKMOD_WAVEBLOCK* blockSide(const Instance& i) {
    NKMOD_WAVEBLOCK* block = nullptr;
    EXPECT_EQ(0, i.control(NKCTRL_GETWAVEBLOCK, 0, &block));
    return block;
}

// A register write before a pair; register 16 stands for a reset.
struct Write {
    uint32_t at;
    uint8_t index;
    uint8_t value;
};

// Two chips with the same writes: one pulled pair by pair, the other a
// block at a time; the pairs must be the same.
void expectBlocksLikeSamples(const std::vector<Write>& writes, uint32_t total, uint32_t block) {
    Instance bySample(u"ay-3-8910", kMsxClock);
    Instance byBlock(u"ay-3-8910", kMsxClock);
    const Instance* chips[2] = {&bySample, &byBlock};
    for (const Instance* c : chips) c->control(NKCTRL_RESET);
    std::vector<uint32_t> at;
    for (const Write& w : writes) at.push_back(w.at);
    const test::BothWays both =
        test::runBothWays(bySample.wave(), blockSide(byBlock), total, block, at, [&](size_t i, int side) {
            const Write& w = writes[i];
            if (w.index == 16) {
                chips[side]->control(NKCTRL_RESET);
                return;
            }
            NKMOD_ADDRESSBUS* bus = chips[side]->bus();
            bus->write8(bus, 0, w.index);
            bus->write8(bus, 1, w.value);
        });
    test::expectSamePairs(both, 10);
}

// Between changes anyone hears the block side moves the chip on by
// arithmetic: tones, noise and envelope must come out of it where the
// chip's own ticks leave them.
TEST_F(Ay38910Test, BlocksGiveThePairsOfTheSamplesThroughChanges) {
    struct Case {
        const char* name;
        std::vector<Write> writes;
    };
    const Case cases[] = {
        {"a tone changes pitch and volume inside blocks",
         {{0, 7, 0x3E}, {0, 8, 15}, {0, 0, 0xF9}, {0, 1, 3}, {1234, 0, 0x10}, {5000, 1, 0}, {5001, 8, 7},
          {7000, 7, 0x3F}, {7441, 7, 0x3E}, {9999, 0, 200}}},
        {"the noise runs unheard, then is heard",
         {{0, 7, 0x3F}, {0, 8, 15}, {0, 6, 0}, {30000, 7, 0x37}, {40000, 6, 31}, {50001, 7, 0x3F},
          {60000, 6, 5}, {90000, 7, 0x36}, {90000, 0, 77}}},
        {"envelopes: heard, unheard while they repeat, heard again",
         {{0, 7, 0x3E}, {0, 0, 40}, {0, 8, 0x10}, {0, 11, 3}, {0, 13, 8}, {5000, 8, 0}, {45000, 8, 0x10},
          {50000, 13, 14}, {60000, 8, 0}, {99000, 8, 0x10}, {100000, 12, 1}, {100000, 13, 10}, {101000, 8, 12},
          {110000, 8, 0x10}}},
        {"an alternating envelope unheard for stretches of many lengths",
         {{0, 7, 0x3E}, {0, 0, 40}, {0, 11, 1}, {0, 13, 10}, {0, 8, 0x10}, {1000, 8, 0}, {1093, 8, 0x10},
          {2000, 8, 0}, {2517, 8, 0x10}, {3000, 8, 0}, {5011, 8, 0x10}, {6000, 8, 0}, {6005, 8, 0x10},
          {7000, 13, 14}, {8000, 8, 0}, {8771, 8, 0x10}, {9000, 8, 0}, {13333, 8, 0x10}, {14000, 8, 0},
          {14031, 8, 0x10}}},
        {"every shape once, the counter mid-period",
         {{0, 7, 0x3F}, {0, 8, 0x10}, {0, 9, 0x10}, {0, 11, 20}, {100, 13, 0}, {1100, 13, 1}, {2100, 13, 2},
          {3100, 13, 3}, {4100, 13, 4}, {5100, 13, 5}, {6100, 13, 6}, {7100, 13, 7}, {8100, 13, 9},
          {9100, 13, 11}, {10100, 13, 12}, {11100, 13, 13}, {12100, 13, 15}, {13100, 11, 0}, {14100, 13, 10}}},
        {"tones above the output, and periods lowered under their counters",
         {{0, 7, 0x38}, {0, 8, 15}, {0, 9, 14}, {0, 10, 13}, {0, 0, 3}, {0, 2, 6}, {0, 4, 0}, {0, 5, 0x0F},
          {3000, 5, 0}, {3000, 4, 9}, {3100, 0, 1}, {4000, 2, 5}, {6000, 2, 200}}},
        {"a reset inside a block",
         {{0, 7, 0x3E}, {0, 8, 15}, {0, 0, 0xF9}, {0, 1, 3}, {2222, 16, 0}, {3000, 7, 0x3E}, {3000, 8, 9},
          {3000, 0, 50}}},
    };
    for (const Case& c : cases) {
        for (uint32_t block : {441u, 97u, NKMOD_WAVEBLOCK_MAX}) {
            SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << block);
            expectBlocksLikeSamples(c.writes, 120000, block);
        }
    }
}

TEST_F(Ay38910Test, BlocksGiveThePairsOfTheSamplesThroughRandomWrites) {
    test::TestRandom random(0xA38910);
    for (int round = 0; round < 4; ++round) {
        std::vector<Write> writes;
        uint32_t at = 0;
        while (at < 60000) {
            at += random.below(600);
            const uint8_t index = static_cast<uint8_t>(random.below(14));
            // Periods short and long; mixer and amplitudes of every kind.
            uint8_t value = static_cast<uint8_t>(random.next());
            if (index == 1 || index == 3 || index == 5 || index == 12) value &= random.below(2) ? 0x0F : 0x00;
            writes.push_back({at, index, value});
        }
        const uint32_t block = 50 + random.below(900);
        SCOPED_TRACE(testing::Message() << "round " << round << ", blocks of " << block);
        expectBlocksLikeSamples(writes, 60000, block);
    }
}

// Driven by its pin, the chip's ticks come with the machine's events: it
// cannot make pairs afterwards, and says so.
TEST_F(Ay38910Test, APinClockedChipDoesNotFollow) {
    Instance psg(u"ay-3-8910", 0);
    test::TestLine line;
    NKMOD_WAVEBLOCK* block = blockSide(psg);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(0, block->follow(block, &line.line));
    EXPECT_EQ(0, block->follow(block, nullptr));
}

}  // namespace
}  // namespace wave
