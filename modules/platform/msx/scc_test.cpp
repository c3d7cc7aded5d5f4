// The scc: register writes, waveform playback, the saturation of loud
// mixes, pitch measured from its samples against clock / (32 x (period + 1)),
// the clocks carried between samples, reset and the sound format; its sound
// in blocks against its sound pair by pair.
#include "scc.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform_testbed.h"
#include "waveblock_testing.h"

namespace platform {
namespace {

constexpr uint32_t kMsxClock = 3579545;
constexpr double kRate = 44100.0;

class SccTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureHost();
        nk::test::logClear();
        instance_ = sccCreate(nullptr, kMsxClock);
        ASSERT_NE(instance_, nullptr);
        ASSERT_EQ(0, instance_->control(instance_, NKCTRL_GETADDRESSBUS, 0, &bus_));
        ASSERT_EQ(0, instance_->control(instance_, NKCTRL_GETWAVESRC, 0, &source_));
        instance_->control(instance_, NKCTRL_RESET, 1, nullptr);
    }
    void TearDown() override {
        if (instance_) instance_->release(instance_);
    }

    SccChip* chip() const { return sccOf(instance_); }
    void write(uint32_t address, uint32_t value) const { bus_->write8(bus_, address, value); }
    void setWave(uint32_t index, const std::vector<int8_t>& samples) const {
        for (uint32_t k = 0; k < 32; ++k) write(0x9800 + index * 32 + k, static_cast<uint8_t>(samples[k % samples.size()]));
    }
    std::vector<int16_t> pull(size_t frames, bool checkStereo = true) const {
        std::vector<int16_t> left(frames);
        for (size_t i = 0; i < frames; ++i) {
            int16_t pair[2];
            source_->getSample(source_, pair);
            if (checkStereo) {
                EXPECT_EQ(pair[0], pair[1]) << i;
            }
            left[i] = pair[0];
        }
        return left;
    }

    NKMOD_INSTANCE* instance_ = nullptr;
    NKMOD_ADDRESSBUS* bus_ = nullptr;
    NKMOD_WAVESRC* source_ = nullptr;
};

// The frequency of a tone from its rising crossings of the middle between
// its lowest and highest sample, each placed between two samples.
double measureFrequency(const std::vector<int16_t>& samples, double rate) {
    int lo = 32767;
    int hi = -32768;
    for (int16_t s : samples) {
        lo = s < lo ? s : lo;
        hi = s > hi ? s : hi;
    }
    const double middle = (lo + hi) / 2.0;
    double first = -1.0;
    double last = -1.0;
    size_t crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        const double a = samples[i - 1];
        const double b = samples[i];
        if (a < middle && b >= middle) {
            const double t = (i - 1) + (middle - a) / (b - a);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2 || last <= first) return 0.0;
    return (crossings - 1) * rate / (last - first);
}

TEST_F(SccTest, RegisterWritesReachTheChannels) {
    struct Case {
        uint32_t address;
        uint32_t value;
        int channel;     // -1: enable register
        int period;      // expected period, -1: unchanged test
        int volume;      // expected volume, -1: not looked at
    };
    const Case cases[] = {
        {0x9880, 0x34, 0, 0x034, -1}, {0x9881, 0xF2, 0, 0x234, -1}, {0x9882, 0xFF, 1, 0x0FF, -1},
        {0x9883, 0x0F, 1, 0xFFF, -1}, {0x9884, 0x01, 2, 0x001, -1}, {0x9886, 0x80, 3, 0x080, -1},
        {0x9888, 0x55, 4, 0x055, -1}, {0x9889, 0x13, 4, 0x355, -1}, {0x988A, 0xFF, 0, -1, 15},
        {0x988B, 0x07, 1, -1, 7},     {0x988E, 0x3C, 4, -1, 12},
        // 0x90-0x9F repeat the block: the first channel's period and the
        // fifth channel's volume again.
        {0x9890, 0x21, 0, 0x221, -1}, {0x989E, 0x01, 4, -1, 1},
        // The block repeats every 256 addresses.
        {0x9F80, 0x99, 0, 0x299, -1},
    };
    for (const Case& t : cases) {
        write(t.address, t.value);
        const SccChannel& ch = chip()->channel[t.channel];
        if (t.period >= 0) {
            EXPECT_EQ(ch.period, t.period) << std::hex << t.address;
        }
        if (t.volume >= 0) {
            EXPECT_EQ(ch.volume, t.volume) << std::hex << t.address;
        }
    }
    write(0x988F, 0xFF);
    EXPECT_EQ(chip()->enable, 0x1F);
    write(0x989F, 0x05);
    EXPECT_EQ(chip()->enable, 0x05);

    // Wave RAM: the four waveforms, read back as written; the other
    // registers read as an open bus.
    write(0x9800, 0x81);
    write(0x983F, 0x7F);
    write(0x9860, 0xC0);
    EXPECT_EQ(chip()->waveRam[0][0], -127);
    EXPECT_EQ(chip()->waveRam[1][31], 127);
    EXPECT_EQ(chip()->waveRam[3][0], -64);
    EXPECT_EQ(bus_->read(bus_, 0x9800), 0x81u);
    EXPECT_EQ(bus_->read(bus_, 0x9C3F), 0x7Fu);
    EXPECT_EQ(bus_->read(bus_, 0x9880), 0xFFu);

    // Writes of 16 and 32 bits take the low byte of the value.
    bus_->write16(bus_, 0x9801, 0x1234);
    bus_->write32(bus_, 0x988C, 0xABCDEF0Au);
    EXPECT_EQ(chip()->waveRam[0][1], 0x34);
    EXPECT_EQ(chip()->channel[2].volume, 0x0A);

    // 0xA0-0xFF: nothing changes.
    unsigned char before[sizeof(SccChip)];
    std::memcpy(before, chip(), sizeof before);
    for (uint32_t a : {0x98A2u, 0x98A0u, 0x98E0u, 0x98FFu}) write(a, 0x5A);
    EXPECT_EQ(0, std::memcmp(before, chip(), sizeof before));
}

TEST_F(SccTest, PlaysTheWaveformsAndTheFifthChannelSharesTheFourth) {
    // Waveform 0 all 127 with volume 15 on channel 0: the first sample is
    // 2 x 1905, then the running pair of sums.
    setWave(0, {127});
    write(0x988A, 15);
    write(0x988F, 0x1F);
    std::vector<int16_t> out = pull(3);
    EXPECT_EQ(out, (std::vector<int16_t>{3810, 7620, 7620}));

    // Channel 4 plays waveform 3 at its own period (0x88/0x89).
    instance_->control(instance_, NKCTRL_RESET, 1, nullptr);
    EXPECT_EQ(chip()->channel[4].wave, chip()->waveRam[3]);
    std::vector<int8_t> ramp(32);
    for (int k = 0; k < 32; ++k) ramp[k] = static_cast<int8_t>(k * 4 - 64);
    setWave(3, ramp);
    write(0x9888, 0x00);
    write(0x9889, 0x01); // period 0x100: a step every 257 clocks
    write(0x988E, 10);
    write(0x988F, 0x10);
    EXPECT_EQ(chip()->channel[4].period, 0x100);
    // Clocks elapsed after n samples, and the sample each pair of sums is made of.
    const std::vector<int16_t> played = pull(200);
    uint64_t clocks = 0;
    int32_t previous = 0;
    wave::StepCarry carry{};
    carry.set(kMsxClock, 44100);
    for (size_t i = 0; i < played.size(); ++i) {
        clocks += carry.next();
        const int32_t sum = ramp[(clocks / 257) & 31] * 10;
        EXPECT_EQ(played[i], wave::saturate16(2 * (int64_t{previous} + sum))) << i;
        previous = sum;
    }
    // Disabled: silence, and the channel stands still.
    write(0x988F, 0x00);
    const uint8_t position = chip()->channel[4].position;
    for (int16_t s : pull(10)) EXPECT_EQ(s, 0);
    EXPECT_EQ(chip()->channel[4].position, position);
}

TEST_F(SccTest, LoudMixesSaturateInsteadOfWrapping) {
    // Five channels at full volume on +127 and then -128: 2 x (9525 + 9525)
    // lies far beyond 16 bits.
    for (uint32_t w = 0; w < 4; ++w) setWave(w, {127});
    for (uint32_t k = 0; k < 5; ++k) write(0x988A + k, 15);
    write(0x988F, 0x1F);
    std::vector<int16_t> out = pull(3);
    EXPECT_EQ(out[0], 2 * 9525);
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[2], 32767);
    for (uint32_t w = 0; w < 4; ++w) setWave(w, {-128});
    out = pull(3);
    EXPECT_EQ(out[0], -150); // 2 x (9525 - 9600): the pair of sums
    EXPECT_EQ(out[1], -32768);
    EXPECT_EQ(out[2], -32768);
}

TEST_F(SccTest, TonesSoundAtClockOver32TimesPeriodPlusOne) {
    std::vector<int8_t> sine(32);
    for (int k = 0; k < 32; ++k) sine[k] = static_cast<int8_t>(std::lround(100.0 * std::sin(2.0 * 3.14159265358979 * k / 32.0)));
    setWave(1, sine);
    write(0x988B, 15);
    write(0x988F, 0x02);
    for (uint32_t period : {4095u, 2000u, 700u, 254u, 100u, 40u, 20u}) {
        SCOPED_TRACE(testing::Message() << "period " << period);
        write(0x9882, period & 0xFF);
        write(0x9883, period >> 8);
        const double expected = kMsxClock / (32.0 * (period + 1));
        const double measured = measureFrequency(pull(2 * 44100), kRate);
        ASSERT_GT(measured, 0.0);
        EXPECT_LT(std::fabs(1200.0 * std::log2(measured / expected)), 1.0) << measured << " Hz, expected " << expected;
    }
}

TEST_F(SccTest, ClocksLeftOverCarryToTheNextSample) {
    // Period 0 steps on every clock: 3,579,545 / 44,100 = 81.17 steps a
    // sample, 81 or 82 each time, exactly the clock over one second.
    std::vector<int8_t> ramp(32);
    for (int k = 0; k < 32; ++k) ramp[k] = static_cast<int8_t>(k);
    setWave(0, ramp);
    write(0x988A, 1);
    write(0x988F, 0x01);
    uint64_t steps = 0;
    for (int i = 0; i < 44100; ++i) {
        const uint32_t before = chip()->channel[0].position;
        pull(1);
        const uint32_t moved = (chip()->channel[0].position - before) & 31;
        ASSERT_TRUE(moved == 81 % 32 || moved == 82 % 32) << i << ": " << moved;
        steps += moved == 81 % 32 ? 81 : 82;
    }
    EXPECT_EQ(steps, kMsxClock);
}

TEST_F(SccTest, ResetClearsTheChannelsAndKeepsTheWaveforms) {
    setWave(2, {5, -5});
    write(0x9884, 0x44);
    write(0x988C, 9);
    write(0x988F, 0x04);
    pull(10);
    instance_->control(instance_, NKCTRL_RESET, 1, nullptr);
    for (const SccChannel& ch : chip()->channel) {
        EXPECT_EQ(ch.volume, 0);
        EXPECT_EQ(ch.position, 0);
        EXPECT_EQ(ch.period, 0);
        EXPECT_EQ(ch.counter, 0u);
    }
    EXPECT_EQ(chip()->enable, 0);
    EXPECT_EQ(chip()->previous, 0);
    EXPECT_EQ(chip()->waveRam[2][1], -5);
}

TEST_F(SccTest, SoundFormatSetsTheRateAndRefusesAbsurdOnes) {
    EXPECT_EQ(0, instance_->control(instance_, NKCTRL_SETSOUNDFORMAT, 22050, nullptr));
    EXPECT_EQ(chip()->rate, 22050u);
    EXPECT_EQ(chip()->ticks.whole, kMsxClock / 22050);
    EXPECT_EQ(chip()->ticks.remainder, kMsxClock % 22050);
    for (uint64_t rate : {uint64_t{0}, uint64_t{999}, uint64_t{192001}, uint64_t{1} << 40}) {
        EXPECT_EQ(NKRESULT_BADARG, instance_->control(instance_, NKCTRL_SETSOUNDFORMAT, rate, nullptr)) << rate;
    }
    EXPECT_EQ(chip()->rate, 22050u);
    EXPECT_FALSE(test::logTexts().empty());
    EXPECT_EQ(NKRESULT_UNSUPPORTED, instance_->control(instance_, NKCTRL_GETADDRESSBUS | 1, 0, &bus_));
    EXPECT_EQ(NKRESULT_UNSUPPORTED, instance_->control(instance_, NKCTRL_DOWNLOAD, 0, nullptr));

    // A chip without a clock stands still.
    NKMOD_INSTANCE* still = sccCreate(nullptr, 0);
    SccChip* c = sccOf(still);
    sccWrite(c, 0x8A, 15);
    sccWrite(c, 0x8F, 1);
    int16_t pair[2];
    for (int i = 0; i < 100; ++i) c->source.getSample(&c->source, pair);
    EXPECT_EQ(c->channel[0].position, 0);
    still->release(still);
}

// Two chips with the same writes (address 0x100: a reset) before the same
// pairs: one pulled pair by pair, the other a block at a time. Writes of
// every kind land inside blocks: waveforms, periods (also below a counter),
// volumes, the channel bits; one chip sits silent and still for a while.
TEST_F(SccTest, BlocksGiveThePairsOfTheSamplesThroughWrites) {
    wave::test::TestRandom random(0x5CC);
    for (int round = 0; round < 6; ++round) {
        struct Write {
            uint32_t at;
            uint32_t address;
            uint8_t value;
        };
        std::vector<Write> writes;
        for (uint32_t k = 0; k < 128; ++k) writes.push_back({0, k, static_cast<uint8_t>(random.next())});
        writes.push_back({0, 0x8A, 12});
        writes.push_back({0, 0x8F, 0x1F});
        uint32_t at = 0;
        while (at < 40000) {
            at += random.below(300);
            const uint32_t pick = random.below(16);
            uint32_t address;
            uint8_t value = static_cast<uint8_t>(random.next());
            if (pick < 4) {
                address = random.below(128); // a waveform byte
            } else if (pick < 10) {
                address = 0x80 + random.below(10); // a period: short ones too
                if (address & 1) value &= random.below(3) == 0 ? 0x0F : 0x00;
            } else if (pick < 14) {
                address = 0x8A + random.below(5);
            } else if (pick < 15) {
                address = 0x8F;
            } else {
                address = 0x100;
            }
            writes.push_back({at, address, value});
        }
        NKMOD_INSTANCE* chips[2] = {sccCreate(nullptr, kMsxClock), sccCreate(nullptr, kMsxClock)};
        NKMOD_WAVESRC* source = nullptr;
        NKMOD_WAVEBLOCK* block = nullptr;
        ASSERT_EQ(0, chips[0]->control(chips[0], NKCTRL_GETWAVESRC, 0, &source));
        ASSERT_EQ(0, chips[1]->control(chips[1], NKCTRL_GETWAVEBLOCK, 0, &block));
        std::vector<uint32_t> times;
        for (const Write& w : writes) times.push_back(w.at);
        const uint32_t pairs = 45000;
        const uint32_t size = 40 + random.below(1000);
        SCOPED_TRACE(testing::Message() << "round " << round << ", blocks of " << size);
        const wave::test::BothWays both = wave::test::runBothWays(source, block, pairs, size, times, [&](size_t i, int side) {
            if (writes[i].address == 0x100) {
                chips[side]->control(chips[side], NKCTRL_RESET, 1, nullptr);
            } else {
                sccWrite(sccOf(chips[side]), 0x9800 + writes[i].address, writes[i].value);
            }
        });
        wave::test::expectSamePairs(both, 1000);
        for (NKMOD_INSTANCE* c : chips) c->release(c);
    }
}

}  // namespace
}  // namespace platform
