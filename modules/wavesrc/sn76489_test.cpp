// The sn76489: register writes, pitch measured from its samples, the
// attenuation table, the noise generator's rates and feedback, stereo, and
// the sample rates it refuses; its sound in blocks against its sound pair by
// pair.
#include "sn76489.h"

#include "waveblock_testing.h"
#include "wavesrc_testbed.h"

namespace wave {
namespace {

using test::Instance;

constexpr uint32_t kNtscClock = 3579545;

class Sn76489Test : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureHost();
        nk::test::logClear();
    }
    static Sn76489* chip(const Instance& i) { return sn76489Of(i.get()); }
    static void write(const Instance& i, std::initializer_list<uint8_t> bytes) {
        NKMOD_ADDRESSBUS* bus = i.bus();
        for (uint8_t b : bytes) bus->write8(bus, 0, b);
    }
};

TEST_F(Sn76489Test, RegisterWritesReachTheChannels) {
    Instance psg(u"sn76489", kNtscClock);
    ASSERT_NE(psg.get(), nullptr);
    psg.control(NKCTRL_RESET);
    Sn76489* c = chip(psg);
    struct Case {
        std::vector<uint8_t> bytes;
        int channel;  // 0-2 tone, 3 noise
        int period;   // -1: not checked
        int attenuation;
    };
    const Case cases[] = {
        {{0x8E, 0x0F}, 0, 0x0FE, 15},       // latch tone 0 low 4 bits, then the high 6 bits
        {{0xA5, 0x3F}, 1, 0x3F5, 15},
        {{0xCF, 0x00}, 2, 0x00F, 15},
        {{0x9F}, 0, 0x0FE, 15},             // silent
        {{0x9F, 0x0A}, 0, 0x0FE, 10},       // then 10 without a second latch byte
        {{0xB3}, 1, 0x3F5, 3},
        {{0xD0}, 2, 0x00F, 0},
        {{0xF7}, 3, -1, 7},
        {{0xF7, 0x02}, 3, -1, 2},
        {{0xC4, 0x12}, 2, 0x124, 0},        // a data byte after a period latch
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.channel);
        for (uint8_t b : t.bytes) sn76489Write(c, b);
        if (t.channel < 3) {
            EXPECT_EQ(c->tone[t.channel].period, t.period);
            EXPECT_EQ(c->tone[t.channel].attenuation, t.attenuation);
        } else {
            EXPECT_EQ(c->noise.attenuation, t.attenuation);
        }
    }
    // The data pins give the same writes, once per tick in which they changed.
    test::Clock clock(1000000);
    ASSERT_EQ(0, psg.control(NKCTRL_SETCLOCKGEN, 0, clock.get()));
    const uint8_t latch = 0x9C;
    for (uint32_t k = 0; k < 8; ++k) {
        NKMOD_PININPUT* pin = psg.pin(k);
        pin->handler(pin, (latch >> k) & 1);
    }
    EXPECT_EQ(c->tone[0].attenuation, 10); // not before the clock's next tick
    clock.runPending();
    EXPECT_EQ(c->tone[0].attenuation, 12);
    psg.control(NKCTRL_SETCLOCKGEN, 0, nullptr);
    // The noise control resets the shift register.
    c->noise.shift = 0x1234;
    sn76489Write(c, 0xE5);
    EXPECT_EQ(c->noise.control, 0xE5);
    EXPECT_EQ(c->noise.shift, 0x8000);
    EXPECT_EQ(c->noise.period, 32);
}

TEST_F(Sn76489Test, TicksPerSampleCarryTheirFraction) {
    Instance psg(u"sn76489", kNtscClock);
    psg.control(NKCTRL_RESET);
    Sn76489* c = chip(psg);
    // 3,579,545 / 16 / 44,100 = 5.07 ticks: 5, and 6 on about 7 in 100.
    EXPECT_EQ(c->ticks.whole, 5u);
    uint64_t total = 0;
    uint32_t sixes = 0;
    for (int i = 0; i < 44100; ++i) {
        const uint64_t n = c->ticks.next();
        total += n;
        sixes += n == 6;
    }
    EXPECT_EQ(total, kNtscClock / 16);
    EXPECT_NEAR(sixes, 3222, 1);
}

TEST_F(Sn76489Test, TonesSoundAtClockOver32TimesThePeriod) {
    for (uint32_t rate : {44100u, 48000u}) {
        for (int period : {1023, 500, 254, 100, 40, 20}) {
            SCOPED_TRACE(testing::Message() << "period " << period << " at " << rate);
            Instance psg(u"sn76489", kNtscClock);
            psg.control(NKCTRL_RESET);
            ASSERT_EQ(0, psg.control(NKCTRL_SETSOUNDFORMAT, rate));
            write(psg, {static_cast<uint8_t>(0x80 | (period & 15)), static_cast<uint8_t>(period >> 4), 0x90});
            const std::vector<int16_t> left = test::channel(test::pull(psg.wave(), rate * 4), 0);
            const double expected = kNtscClock / (32.0 * period);
            EXPECT_LT(std::fabs(test::cents(test::measureFrequency(left, rate), expected)), 1.0);
        }
    }
}

TEST_F(Sn76489Test, AttenuationFollowsTheTableInTwoDecibelSteps) {
    for (int attenuation = 0; attenuation < 16; ++attenuation) {
        SCOPED_TRACE(attenuation);
        Instance psg(u"sn76489", kNtscClock);
        psg.control(NKCTRL_RESET);
        write(psg, {0x80, 0x10, static_cast<uint8_t>(0x90 | attenuation)}); // period 256
        const std::vector<int16_t> left = test::channel(test::pull(psg.wave(), 4000), 0);
        int lo = 0;
        int hi = 0;
        for (int16_t s : left) {
            lo = s < lo ? s : lo;
            hi = s > hi ? s : hi;
        }
        if (attenuation == 15) {
            EXPECT_EQ(hi, 0);
            EXPECT_EQ(lo, 0);
            continue;
        }
        const double expected = 4095.0 * std::pow(10.0, -2.0 * attenuation / 20.0);
        EXPECT_EQ(hi, kSnAmplitude[attenuation]);
        EXPECT_NEAR(hi, expected, 1.5); // the table's values are cut, not rounded
        EXPECT_EQ(lo, -(kSnAmplitude[attenuation] + 2));
    }
}

TEST_F(Sn76489Test, PeriodsAboveTheOutputStandStill) {
    // Periods 0 and 1 stand at the high level, which programs use to play
    // samples through the attenuation; so do tones faster than the output
    // can carry. A period of 16 (7 kHz) still sounds.
    for (int period : {0, 1, 3, 5, 16}) {
        SCOPED_TRACE(period);
        Instance psg(u"sn76489", kNtscClock);
        psg.control(NKCTRL_RESET);
        write(psg, {static_cast<uint8_t>(0x80 | (period & 15)), static_cast<uint8_t>(period >> 4), 0x90});
        const std::vector<int16_t> left = test::channel(test::pull(psg.wave(), 1000), 0);
        int changes = 0;
        for (size_t i = 2; i < left.size(); ++i) changes += left[i] != left[i - 1];
        if (period == 16) {
            EXPECT_GT(changes, 100);
        } else {
            EXPECT_EQ(changes, 0);
            EXPECT_EQ(left.back(), 4095);
        }
    }
    // Texas Instruments' chip counts a period of 0 as 1024.
    Instance ti(u"sn76489", kNtscClock);
    ASSERT_EQ(0, ti.control(NKCTRL_SETVALUE | 0, 1));
    ti.control(NKCTRL_RESET);
    write(ti, {0x80, 0x00, 0x90});
    const std::vector<int16_t> left = test::channel(test::pull(ti.wave(), 44100 * 2), 0);
    EXPECT_LT(std::fabs(test::cents(test::measureFrequency(left, 44100), kNtscClock / (32.0 * 1024))), 1.0);
}

// The output bits of a shift register from its seed: o[n + width] =
// o[n] XOR o[n + tap] for white noise.
std::vector<int> expectedNoise(uint32_t seed, int width, int tap, size_t count) {
    std::vector<int> o;
    for (int k = 0; k < width; ++k) o.push_back((seed >> k) & 1);
    while (o.size() < count) o.push_back(o[o.size() - width] ^ o[o.size() - width + tap]);
    o.resize(count);
    return o;
}

TEST_F(Sn76489Test, NoiseRatesAndFeedbackFollowTheChip) {
    // One tick per sample: clock = 16 x rate.
    const uint32_t clock = 16 * 44100;
    struct Case {
        uint8_t control;
        uint32_t variant;
        uint32_t interval; // samples between shifts
        int width;         // of the shift register
        int tap;           // 0: periodic
    };
    const Case cases[] = {
        {0xE4, 0, 32, 16, 3}, {0xE5, 0, 64, 16, 3}, {0xE6, 0, 128, 16, 3}, {0xE0, 0, 32, 16, 0},
        {0xE4, 1, 32, 15, 1}, {0xE2, 1, 128, 15, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(t.control) << " variant " << t.variant);
        Instance psg(u"sn76489", clock);
        ASSERT_EQ(0, psg.control(NKCTRL_SETVALUE | 0, t.variant));
        psg.control(NKCTRL_RESET);
        Sn76489* c = chip(psg);
        sn76489Write(c, t.control);
        const uint32_t seed = c->noise.shift;
        EXPECT_EQ(seed, t.variant ? 0x4000u : 0x8000u);
        std::vector<int> bits{static_cast<int>(seed & 1)};
        std::vector<uint32_t> when;
        NKMOD_WAVESRC* wave = psg.wave();
        int16_t pair[2];
        for (uint32_t i = 1; bits.size() < 64u + t.width; ++i) {
            const uint16_t before = c->noise.shift;
            wave->getSample(wave, pair);
            if (c->noise.shift != before) {
                when.push_back(i);
                bits.push_back(c->noise.shift & 1);
            }
            ASSERT_LT(i, 100000u);
        }
        for (size_t k = 1; k < when.size(); ++k) ASSERT_EQ(when[k] - when[k - 1], t.interval) << k;
        if (t.tap) {
            // The first 64 bits after the seed's own.
            const std::vector<int> expected = expectedNoise(seed, t.width, t.tap, 64 + t.width);
            EXPECT_EQ(bits, expected);
        } else {
            // Periodic noise: one high bit every width shifts.
            int ones = 0;
            for (size_t k = 0; k < static_cast<size_t>(t.width) * 4; ++k) ones += bits[k];
            EXPECT_EQ(ones, 4);
        }
    }
}

TEST_F(Sn76489Test, NoiseFromToneChannel2) {
    const uint32_t clock = 16 * 44100;
    Instance psg(u"sn76489", clock);
    psg.control(NKCTRL_RESET);
    Sn76489* c = chip(psg);
    sn76489Write(c, 0xC5);
    sn76489Write(c, 0x00); // tone 2 period 5: its output rises every 10 ticks
    sn76489Write(c, 0xE7);
    NKMOD_WAVESRC* wave = psg.wave();
    int16_t pair[2];
    std::vector<uint32_t> when;
    for (uint32_t i = 1; i <= 100; ++i) {
        const uint16_t before = c->noise.shift;
        wave->getSample(wave, pair);
        if (c->noise.shift != before) when.push_back(i);
    }
    ASSERT_GE(when.size(), 5u);
    for (size_t k = 1; k < when.size(); ++k) EXPECT_EQ(when[k] - when[k - 1], 10u);
}

TEST_F(Sn76489Test, StereoRegisterRoutesChannels) {
    Instance psg(u"sn76489", kNtscClock);
    psg.control(NKCTRL_RESET);
    NKMOD_ADDRESSBUS* bus = psg.bus();
    write(psg, {0x80, 0x10, 0x90}); // tone 0 loud
    struct Case {
        uint32_t stereo;
        bool left;
        bool right;
    };
    for (const Case& t : {Case{0xFF, true, true}, Case{0xF0, true, false}, Case{0x0F, false, true},
                          Case{0x10, true, false}, Case{0x01, false, true}, Case{0xEE, false, false}}) {
        SCOPED_TRACE(t.stereo);
        bus->write8(bus, 0xFFFFFFFFu, t.stereo);
        const std::vector<int16_t> pairs = test::pull(psg.wave(), 2000);
        int leftPeak = 0;
        int rightPeak = 0;
        // The first pair still halves in the sound from before the change.
        for (size_t i = 4; i < pairs.size(); i += 2) {
            leftPeak = std::max(leftPeak, std::abs(int{pairs[i]}));
            rightPeak = std::max(rightPeak, std::abs(int{pairs[i + 1]}));
        }
        EXPECT_EQ(leftPeak > 1000, t.left);
        EXPECT_EQ(rightPeak > 1000, t.right);
    }
    // Wider writes take their low byte as a data write.
    bus->write16(bus, 0, 0x129F);
    EXPECT_EQ(chip(psg)->tone[0].attenuation, 15);
}

TEST_F(Sn76489Test, AbsurdSampleRatesAreRefused) {
    Instance psg(u"sn76489", 0);
    EXPECT_EQ(chip(psg)->clock2, 2ull * kSnDefaultClock);
    for (uint64_t rate : {0ull, 999ull, 192001ull, 1ull << 33}) {
        EXPECT_EQ(NKRESULT_BADARG, psg.control(NKCTRL_SETSOUNDFORMAT, rate)) << rate;
        EXPECT_EQ(chip(psg)->rate, 44100u);
    }
    EXPECT_EQ(0, psg.control(NKCTRL_SETSOUNDFORMAT, 22050));
    EXPECT_EQ(chip(psg)->rate, 22050u);
    EXPECT_EQ(NKRESULT_BADARG, psg.control(NKCTRL_SETVALUE | 0, 2));
    EXPECT_EQ(NKRESULT_UNSUPPORTED, psg.control(NKCTRL_GETPIN | 8, 0, nullptr));
}

// Two chips (Sega's and Texas Instruments') with the same writes before the
// same pairs: one pulled pair by pair, the other a block at a time. Data
// bytes, the stereo register, a change of variant and resets land inside
// blocks.
TEST_F(Sn76489Test, BlocksGiveThePairsOfTheSamplesThroughWrites) {
    test::TestRandom random(0x76489);
    for (uint32_t variant : {0u, 1u}) {
        for (int round = 0; round < 3; ++round) {
            // kind 0 a data byte, 1 the stereo register, 2 the variant, 3 a reset.
            struct Write {
                uint32_t at;
                uint8_t kind;
                uint8_t value;
            };
            std::vector<Write> writes = {{0, 0, 0x90}, {0, 0, 0x8F}, {0, 0, 0x01}, {0, 0, 0xB2}, {0, 0, 0xAA},
                                         {0, 0, 0x03}, {0, 0, 0xD4}, {0, 0, 0xE4}, {0, 0, 0xF3}};
            uint32_t at = 0;
            while (at < 40000) {
                at += random.below(400);
                const uint32_t pick = random.below(40);
                const uint8_t kind = pick < 34 ? 0 : (pick < 38 ? 1 : (pick < 39 ? 2 : 3));
                writes.push_back({at, kind, static_cast<uint8_t>(kind == 2 ? random.below(2) : random.next())});
            }
            Instance bySample(u"sn76489", kNtscClock);
            Instance byBlock(u"sn76489", kNtscClock);
            const Instance* chips[2] = {&bySample, &byBlock};
            for (const Instance* c : chips) {
                c->control(NKCTRL_SETVALUE | 0, variant);
                c->control(NKCTRL_RESET);
            }
            NKMOD_WAVEBLOCK* block = nullptr;
            ASSERT_EQ(0, byBlock.control(NKCTRL_GETWAVEBLOCK, 0, &block));
            std::vector<uint32_t> times;
            for (const Write& w : writes) times.push_back(w.at);
            const uint32_t size = 30 + random.below(1200);
            SCOPED_TRACE(testing::Message() << "variant " << variant << ", round " << round << ", blocks of " << size);
            const test::BothWays both = test::runBothWays(bySample.wave(), block, 45000, size, times, [&](size_t i, int side) {
                const Write& w = writes[i];
                NKMOD_ADDRESSBUS* bus = chips[side]->bus();
                switch (w.kind) {
                case 0: bus->write8(bus, 0, w.value); break;
                case 1: bus->write8(bus, 0xFFFFFFFFu, w.value); break;
                case 2: chips[side]->control(NKCTRL_SETVALUE | 0, w.value); break;
                default: chips[side]->control(NKCTRL_RESET); break;
                }
            });
            test::expectSamePairs(both, 1000);
        }
    }
}

}  // namespace
}  // namespace wave
