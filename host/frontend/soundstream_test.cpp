#include "soundstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "clock.h"
#include "clock_testing.h"

namespace {

using nk::SoundBlockWriter;
using nk::SoundLayout;

// The output buffer as a plain ring of bytes: every lock hands out one or
// two exact-size heap pieces (so ASan sees any write past a piece), copied
// back at unlock.
class FakeRing : public nk::SoundRing {
public:
    explicit FakeRing(uint32_t bytes) : data(bytes, 0xAA) {}

    int32_t lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                 uint32_t* secondBytes) override {
        ++locks;
        if (failLocks) return -2147467259; // E_FAIL
        EXPECT_LE(bytes, data.size());
        EXPECT_LT(offset, data.size());
        const uint32_t size = static_cast<uint32_t>(data.size());
        const uint32_t n0 = bytes < size - offset ? bytes : size - offset;
        lockedOffset = offset;
        piece0.reset(new uint8_t[n0]);
        std::memcpy(piece0.get(), data.data() + offset, n0);
        *first = piece0.get();
        *firstBytes = n0;
        if (n0 < bytes) {
            piece1.reset(new uint8_t[bytes - n0]);
            std::memcpy(piece1.get(), data.data(), bytes - n0);
            *second = piece1.get();
            *secondBytes = bytes - n0;
        } else {
            piece1.reset();
            *second = nullptr;
            *secondBytes = 0;
        }
        return 0;
    }
    void unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) override {
        EXPECT_EQ(first, piece0.get());
        std::memcpy(data.data() + lockedOffset, first, firstBytes);
        if (second) std::memcpy(data.data(), second, secondBytes);
        piece0.reset();
        piece1.reset();
    }
    int32_t playCursor(uint32_t* out) override {
        *out = cursor;
        return 0;
    }
    int32_t startPlayback() override {
        ++starts;
        cursor = 0;
        playing = true;
        return 0;
    }

    int16_t sampleAt(uint32_t byteOffset) const {
        int16_t v;
        std::memcpy(&v, data.data() + byteOffset % data.size(), 2);
        return v;
    }

    std::vector<uint8_t> data;
    std::unique_ptr<uint8_t[]> piece0;
    std::unique_ptr<uint8_t[]> piece1;
    uint32_t lockedOffset = 0;
    uint32_t cursor = 0;
    int locks = 0;
    int starts = 0;
    bool playing = false;
    bool failLocks = false;
};

std::vector<int16_t> rampBlock(uint32_t pairs, int16_t start) {
    std::vector<int16_t> block(pairs * 2);
    for (uint32_t i = 0; i < pairs; ++i) {
        block[i * 2] = static_cast<int16_t>(start + i);
        block[i * 2 + 1] = static_cast<int16_t>(-(start + static_cast<int32_t>(i)));
    }
    return block;
}

// The block's pairs, then its fade tail, are found at byte offset.
void expectBlockAt(const FakeRing& ring, uint32_t offset, const std::vector<int16_t>& block) {
    for (size_t i = 0; i < block.size(); ++i) {
        ASSERT_EQ(ring.sampleAt(offset + static_cast<uint32_t>(i * 2)), block[i]) << "sample " << i;
    }
    int16_t tail[nk::kFadeTailPairs * 2];
    nk::makeFadeTail(block[block.size() - 2], block[block.size() - 1], tail);
    for (uint32_t i = 0; i < nk::kFadeTailPairs * 2; ++i) {
        EXPECT_EQ(ring.sampleAt(offset + static_cast<uint32_t>(block.size() * 2) + i * 2), tail[i]) << "tail " << i;
    }
}

TEST(SoundVolume, HundredthsOfDecibels) {
    const struct {
        int32_t volume;
        int32_t expected;
    } rows[] = {{0, -10000}, {1, -10000}, {50, -1505}, {80, -484}, {100, 0}, {-5, -10000}, {150, 0}};
    for (const auto& row : rows) EXPECT_EQ(nk::volumeToHundredthsDb(row.volume), row.expected) << row.volume;
}

TEST(SoundFadeTail, HalvesTowardZeroThenEnds) {
    const struct {
        int16_t left;
        int16_t right;
        int16_t expected[16];
    } rows[] = {
        {1000, -1000, {500, -500, 250, -250, 125, -125, 62, -62, 31, -31, 15, -15, 7, -7, 0, 0}},
        {-32768, 32767, {-16384, 16383, -8192, 8191, -4096, 4095, -2048, 2047, -1024, 1023, -512, 511, -256, 255, 0, 0}},
        {3, -3, {1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        int16_t tail[16];
        nk::makeFadeTail(row.left, row.right, tail);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(tail[i], row.expected[i]) << row.left << " value " << i;
    }
}

TEST(SoundLayoutTest, SizesOfTheBuffer) {
    const struct {
        uint32_t rate;
        uint32_t latency;
        SoundLayout expected;
    } rows[] = {
        {48000, 100, {384000, 19200, 19200, 76800}},
        {44100, 100, {352800, 17640, 17640, 70560}},
        // 33 ms at 176,400 bytes a second is 5,821.2 bytes: whole frames only.
        {44100, 33, {352800, 5820, 17640, 70560}},
        {96000, 200, {768000, 76800, 38400, 153600}},
    };
    for (const auto& row : rows) {
        const SoundLayout l = nk::soundLayout(row.rate, row.latency);
        EXPECT_EQ(l.bufferBytes, row.expected.bufferBytes) << row.rate;
        EXPECT_EQ(l.latencyBytes, row.expected.latencyBytes) << row.rate << " " << row.latency;
        EXPECT_EQ(l.maximumLead, row.expected.maximumLead) << row.rate;
        EXPECT_EQ(l.fifth, row.expected.fifth) << row.rate;
    }
}

struct BlockLog {
    std::vector<std::vector<int16_t>> blocks;
};
int32_t logBlock(const int16_t* block, uint32_t bytes, void* context) {
    static_cast<BlockLog*>(context)->blocks.emplace_back(block, block + bytes / 2);
    return 0;
}

TEST(SampleClock, PeriodsAverageExactlyOverOneSecond) {
    const struct {
        uint32_t frequency;
        uint32_t rate;
        uint32_t ticks;
        uint32_t remainder;
    } rows[] = {
        {7159090, 44100, 162, 14890},
        {7159090, 48000, 149, 7090},
        {2000000, 96000, 20, 80000},
        {48000, 48000, 1, 0},
    };
    for (const auto& row : rows) {
        auto clock = std::make_unique<nk::SampleClock>();
        nk::test::RampSource ramp;
        NKMOD_WAVESRC* source = &ramp.wave;
        BlockLog log;
        nk::initSampleClock(clock.get(), &source, logBlock, &log);
        ASSERT_TRUE(nk::setSampleRate(clock.get(), row.frequency, row.rate));
        EXPECT_EQ(clock->ticksPerSample, row.ticks);
        EXPECT_EQ(clock->remainder, row.remainder);
        uint64_t total = 0;
        uint32_t longer = 0;
        for (uint32_t i = 0; i < row.rate; ++i) {
            const uint32_t delay = nk::soundSampleEvent(&clock->event);
            ASSERT_TRUE(delay == row.ticks || delay == row.ticks + 1) << delay;
            total += delay;
            longer += delay == row.ticks + 1;
        }
        EXPECT_EQ(longer, row.remainder) << row.frequency << " / " << row.rate;
        EXPECT_EQ(total, row.frequency);
        // A second of sound is 100 blocks of rate / 100 pairs, in order.
        ASSERT_EQ(log.blocks.size(), 100u);
        EXPECT_EQ(log.blocks[0].size(), row.rate / 100 * 2);
        EXPECT_EQ(log.blocks[1][0], static_cast<int16_t>(row.rate / 100));
        EXPECT_EQ(log.blocks[99].back(), static_cast<int16_t>(-static_cast<int16_t>(row.rate - 1)));
    }
}

TEST(SampleClock, RefusesAClockSlowerThanTheRate) {
    auto clock = std::make_unique<nk::SampleClock>();
    nk::initSampleClock(clock.get(), nullptr, nullptr, nullptr);
    ASSERT_TRUE(nk::setSampleRate(clock.get(), 1000000, 44100));
    EXPECT_FALSE(nk::setSampleRate(clock.get(), 44099, 44100));
    EXPECT_FALSE(nk::setSampleRate(clock.get(), 0, 48000));
    EXPECT_FALSE(nk::setSampleRate(clock.get(), 1000000, 44150));
    // A refused rate leaves the running one as it was.
    EXPECT_EQ(clock->rate, 44100u);
    EXPECT_EQ(clock->ticksPerSample, 22u);
    // Without a source the clock keeps time and writes silence.
    for (int i = 0; i < 3; ++i) EXPECT_GE(nk::soundSampleEvent(&clock->event), 22u);
    EXPECT_EQ(clock->block[0], 0);
    EXPECT_EQ(clock->block[5], 0);
}

class BlockWriterTest : public ::testing::Test {
protected:
    BlockWriterTest() : ring(nk::soundLayout(48000, 100).bufferBytes) { writer.reset(nk::soundLayout(48000, 100)); }
    FakeRing ring;
    SoundBlockWriter writer;
};

TEST_F(BlockWriterTest, FirstBlockStartsPlaybackAtTheLatency) {
    EXPECT_EQ(writer.writePosition(), SoundBlockWriter::kNoPosition);
    const auto a = rampBlock(480, 1000);
    ASSERT_EQ(writer.writeBlock(ring, a.data(), 1920, 10000), 0);
    EXPECT_EQ(ring.starts, 1);
    EXPECT_EQ(ring.cursor, 0u);
    expectBlockAt(ring, 19200, a);
    EXPECT_EQ(writer.writePosition(), 19200u + 1920u);
    // Untouched before the latency.
    EXPECT_EQ(ring.data[19199], 0xAA);

    // The next block follows and overwrites the tail; playback is not restarted.
    ring.cursor = 1900;
    const auto b = rampBlock(480, -3000);
    ASSERT_EQ(writer.writeBlock(ring, b.data(), 1920, 10010), 0);
    EXPECT_EQ(ring.starts, 1);
    expectBlockAt(ring, 19200 + 1920, b);
    EXPECT_EQ(ring.sampleAt(19200 + 1918), a.back());
}

TEST_F(BlockWriterTest, ResynchronisesAfterAPauseOrTooLargeALead) {
    const auto a = rampBlock(480, 1);
    ASSERT_EQ(writer.writeBlock(ring, a.data(), 1920, 10000), 0);
    // 600 ms later the machine comes back: the block goes to cursor + latency.
    ring.cursor = 200000;
    ASSERT_EQ(writer.writeBlock(ring, a.data(), 1920, 10600), 0);
    expectBlockAt(ring, 200000 + 19200, a);
    EXPECT_EQ(writer.writePosition(), 200000u + 19200 + 1920);

    // Within 500 ms and within the maximum lead the position is kept.
    ring.cursor = 200000 + 1920 - 100;
    ASSERT_EQ(writer.writeBlock(ring, a.data(), 1920, 11000), 0);
    EXPECT_EQ(writer.writePosition(), 200000u + 19200 + 3840);

    // The play cursor ran past the writer: the lead wraps round to nearly the
    // whole buffer, so the writer jumps ahead again.
    ring.cursor = 200000 + 19200 + 3840 + 4;
    ASSERT_EQ(writer.writeBlock(ring, a.data(), 1920, 11010), 0);
    EXPECT_EQ(writer.writePosition(), ring.cursor + 19200 + 1920);

    // Exactly at the maximum lead (100 ms) nothing changes; one frame more resyncs.
    const uint32_t kept = writer.writePosition();
    ring.cursor = kept - 19200 - 19200;
    ASSERT_EQ(writer.writeBlock(ring, a.data(), 1920, 11020), 0);
    EXPECT_EQ(writer.writePosition(), kept + 1920);
    ring.cursor = writer.writePosition() - 19200 - 19204;
    ASSERT_EQ(writer.writeBlock(ring, a.data(), 1920, 11030), 0);
    EXPECT_EQ(writer.writePosition(), ring.cursor + 19200 + 1920);
}

TEST_F(BlockWriterTest, BlockAndTailWrapAtTheBufferEnd) {
    const auto a = rampBlock(480, 1);
    ASSERT_EQ(writer.writeBlock(ring, a.data(), 1920, 10000), 0);
    const uint32_t size = static_cast<uint32_t>(ring.data.size());
    // Resync so that the block starts 1000 bytes before the end.
    ring.cursor = size - 1000 - 19200;
    const auto b = rampBlock(480, 5000);
    ASSERT_EQ(writer.writeBlock(ring, b.data(), 1920, 20000), 0);
    expectBlockAt(ring, size - 1000, b);
    EXPECT_EQ(writer.writePosition(), 920u);
    // The tail alone wraps too: a block ending 16 bytes before the end.
    ring.cursor = size - 1920 - 16 - 19200;
    ASSERT_EQ(writer.writeBlock(ring, a.data(), 1920, 30000), 0);
    expectBlockAt(ring, size - 1920 - 16, a);
    EXPECT_EQ(writer.writePosition(), size - 16);
}

TEST_F(BlockWriterTest, AFailedLockLosesTheBlockButMovesOn) {
    const auto a = rampBlock(480, 1);
    ASSERT_EQ(writer.writeBlock(ring, a.data(), 1920, 10000), 0);
    ring.failLocks = true;
    EXPECT_LT(writer.writeBlock(ring, a.data(), 1920, 10010), 0);
    EXPECT_EQ(writer.writePosition(), 19200u + 3840u);
    ring.failLocks = false;
    // The tail of the first block is still there: nothing was written.
    EXPECT_EQ(ring.sampleAt(19200 + 1920), 240);
    EXPECT_EQ(ring.data[19200 + 1920 + 32], 0xAA);
}

TEST_F(BlockWriterTest, SilencesTheFifthThreeAheadOfThePlayCursor) {
    uint32_t last = 3;
    ring.cursor = 100000;
    // Nothing before the first block.
    EXPECT_EQ(nk::silenceAhead(ring, writer, &last), -1);
    EXPECT_EQ(ring.locks, 0);
    const auto a = rampBlock(480, 1);
    ASSERT_EQ(writer.writeBlock(ring, a.data(), 1920, 10000), 0);
    const uint32_t fifth = writer.layout().fifth;
    const struct {
        uint32_t cursor;
        int32_t zeroed;
    } rows[] = {
        {0, -1},               // fifth 0: fifth 3 is the initial "last zeroed"
        {fifth + 5, 4},        // fifth 1 -> 4
        {fifth + 900, -1},     // same again: nothing
        {2 * fifth, 0},        // fifth 2 -> 0
        {4 * fifth + 1, 2},    // fifth 4 -> 2
        {5 * fifth - 4, -1},   // still fifth 4
    };
    for (const auto& row : rows) {
        std::fill(ring.data.begin(), ring.data.end(), 0x55);
        ring.cursor = row.cursor;
        EXPECT_EQ(nk::silenceAhead(ring, writer, &last), row.zeroed) << row.cursor;
        for (uint32_t f = 0; f < 5; ++f) {
            const uint8_t expected = static_cast<int32_t>(f) == row.zeroed ? 0 : 0x55;
            EXPECT_EQ(ring.data[f * fifth], expected) << row.cursor << " fifth " << f;
            EXPECT_EQ(ring.data[f * fifth + fifth - 1], expected) << row.cursor << " fifth " << f;
        }
    }
}

// The whole chain on a real machine clock: the sample event pulls the source
// and the blocks land in the ring one after another from the latency on.
struct ChainContext {
    SoundBlockWriter* writer;
    FakeRing* ring;
    uint32_t now;
    uint32_t blocks;
};
int32_t writeToRing(const int16_t* block, uint32_t bytes, void* context) {
    auto* chain = static_cast<ChainContext*>(context);
    // The output plays in step with the machine.
    chain->ring->cursor = chain->blocks * bytes;
    ++chain->blocks;
    chain->now += 10;
    return chain->writer->writeBlock(*chain->ring, block, bytes, chain->now);
}

TEST(SampleClock, FeedsTheRingFromTheMachineClock) {
    const uint32_t frequency = 7159090;
    NKMOD_INSTANCE* instance = nk::clockgenCreate(nullptr, frequency, 0, 0);
    ASSERT_NE(instance, nullptr);
    NKMOD_CLOCKGEN* clock = nullptr;
    ASSERT_EQ(instance->control(instance, NKCTRL_GETCLOCKGEN, 0, &clock), 0);

    const SoundLayout layout = nk::soundLayout(44100, 50);
    FakeRing ring(layout.bufferBytes);
    SoundBlockWriter writer;
    writer.reset(layout);
    ChainContext chain{&writer, &ring, 1000, 0};
    nk::test::RampSource ramp;
    NKMOD_WAVESRC* source = &ramp.wave;
    auto sample = std::make_unique<nk::SampleClock>();
    nk::initSampleClock(sample.get(), &source, writeToRing, &chain);
    ASSERT_TRUE(nk::setSampleRate(sample.get(), frequency, 44100));
    clock->schedule(clock, &sample->event, sample->ticksPerSample);

    // A quarter of a second: 25 blocks of 441 pairs.
    EXPECT_EQ(nk::test::runClockFor(clock, frequency / 4 + 100), -2);
    clock->cancel(clock, &sample->event);

    EXPECT_EQ(ramp.next, 11025);
    EXPECT_EQ(ring.starts, 1);
    for (uint32_t i = 0; i < 11025; ++i) {
        const uint32_t at = layout.latencyBytes + i * 4;
        ASSERT_EQ(ring.sampleAt(at), static_cast<int16_t>(i)) << i;
        ASSERT_EQ(ring.sampleAt(at + 2), static_cast<int16_t>(-static_cast<int16_t>(i))) << i;
    }
    EXPECT_EQ(writer.writePosition(), layout.latencyBytes + 11025u * 4);
    instance->release(instance);
}

// A source whose pairs count up by a step that "register writes" change; it
// can follow a line, making the pairs due before each change, and records
// the machine's time of every pair it gives through getSample.
struct SteppingSource {
    NKMOD_WAVESRC wave{};   // first: the source pointer is the record
    NKMOD_WAVEBLOCK block{};
    NKMOD_WAVELINE* line = nullptr;
    NKMOD_CLOCKGEN* clock = nullptr;
    int16_t next = 0;
    int16_t step = 1;
    std::vector<int16_t> kept;
    std::vector<uint64_t> pairTicks;

    SteppingSource() {
        wave.getSample = [](NKMOD_WAVESRC* w, int16_t* pair) {
            auto* s = reinterpret_cast<SteppingSource*>(w);
            if (s->clock) s->pairTicks.push_back(s->clock->elapsed);
            s->make(pair, 1);
        };
        block.getBlock = [](NKMOD_WAVEBLOCK* b, int16_t* pairs, uint32_t count) {
            auto* s = fromBlock(b);
            const uint32_t have = static_cast<uint32_t>(s->kept.size() / 2);
            const uint32_t given = count < have ? count : have;
            std::copy(s->kept.begin(), s->kept.begin() + given * 2, pairs);
            s->kept.erase(s->kept.begin(), s->kept.begin() + given * 2);
            s->make(pairs + given * 2, count - given);
        };
        block.follow = [](NKMOD_WAVEBLOCK* b, NKMOD_WAVELINE* l) -> int32_t {
            fromBlock(b)->line = l;
            fromBlock(b)->kept.clear();
            return 0;
        };
    }
    static SteppingSource* fromBlock(NKMOD_WAVEBLOCK* b) {
        return reinterpret_cast<SteppingSource*>(reinterpret_cast<uint8_t*>(b) - offsetof(SteppingSource, block));
    }
    void make(int16_t* pairs, uint32_t count) {
        for (uint32_t k = 0; k < count; ++k) {
            pairs[k * 2] = next;
            pairs[k * 2 + 1] = static_cast<int16_t>(-next);
            next = static_cast<int16_t>(next + step);
        }
    }
    void change(int16_t newStep) {
        if (line) {
            const uint32_t due = line->due(line);
            const uint32_t have = static_cast<uint32_t>(kept.size() / 2);
            if (due > have) {
                kept.resize(size_t{due} * 2);
                make(kept.data() + have * 2, due - have);
            }
        }
        step = newStep;
    }
};

// An event that changes the source's step at a tick, with a priority.
struct Writer {
    NKMOD_EVENT event{};
    SteppingSource* source = nullptr;
    int16_t step = 0;
};

struct Write {
    uint64_t tick;
    int16_t priority;
};

// The machine clock of a test with the sample clock on it: every pair the
// sink got, and those of the block under way at the end.
struct SoundRun {
    std::vector<int16_t> pairs;
    std::vector<uint64_t> pairTicks; // pulled pair by pair only
    bool blocks = false;
};

SoundRun runSound(bool blocks, uint32_t frequency, uint32_t rate, uint32_t ticks, const std::vector<Write>& writes) {
    NKMOD_INSTANCE* instance = nk::clockgenCreate(nullptr, frequency, 0, 0);
    NKMOD_CLOCKGEN* clock = nullptr;
    instance->control(instance, NKCTRL_GETCLOCKGEN, 0, &clock);
    SteppingSource source;
    source.clock = clock;
    NKMOD_WAVESRC* wave = &source.wave;
    NKMOD_WAVEBLOCK* block = &source.block;
    BlockLog log;
    auto sample = std::make_unique<nk::SampleClock>();
    nk::initSampleClock(sample.get(), &wave, logBlock, &log, &block);
    EXPECT_TRUE(nk::setSampleRate(sample.get(), frequency, rate));
    std::vector<Writer> writers(writes.size());
    for (size_t i = 0; i < writes.size(); ++i) {
        writers[i].source = &source;
        writers[i].step = static_cast<int16_t>(i + 2);
        writers[i].event.priority = writes[i].priority;
        writers[i].event.callback = [](NKMOD_EVENT* e) -> uint32_t {
            auto* w = reinterpret_cast<Writer*>(e);
            w->source->change(w->step);
            return 0;
        };
        clock->schedule(clock, &writers[i].event, static_cast<uint32_t>(writes[i].tick));
    }
    nk::startSampleClock(sample.get(), clock, blocks);
    SoundRun run;
    run.blocks = sample->following != nullptr;
    EXPECT_EQ(-2, nk::test::runClockFor(clock, ticks));
    nk::takeDueSamples(sample.get());
    for (const auto& b : log.blocks) run.pairs.insert(run.pairs.end(), b.begin(), b.end());
    run.pairs.insert(run.pairs.end(), sample->block, sample->block + sample->fill * 2);
    nk::stopSampleClock(sample.get());
    EXPECT_EQ(nullptr, source.line);
    for (Writer& w : writers) clock->cancel(clock, &w.event);
    run.pairTicks = source.pairTicks;
    instance->release(instance);
    return run;
}

// Taken a block period at a time, a source that follows gives the pairs it
// gives one pair each period: changes on the very tick of a pair, a tick
// before and after it, at every priority, at a block's last pair and in
// the middle of one, with clocks that carry a remainder.
TEST(SampleClock, BlocksGiveThePairsOfThePairEvents) {
    const struct {
        uint32_t frequency;
        uint32_t rate;
    } clocks[] = {{7159090, 44100}, {21477270, 44100}, {2000000, 96000}, {48000, 48000}};
    for (const auto& c : clocks) {
        SCOPED_TRACE(testing::Message() << c.frequency << " / " << c.rate);
        const uint32_t ticks = c.frequency / 10 + 7; // ten blocks and a part
        // Where the pairs fall, pulled one by one.
        const SoundRun probe = runSound(false, c.frequency, c.rate, ticks, {});
        ASSERT_GT(probe.pairTicks.size(), 1000u);
        std::vector<Write> writes;
        const int16_t priorities[] = {INT16_MIN + 1, -32000, -1, 0, 1, 1000, INT16_MAX};
        const uint32_t perBlock = c.rate / 100;
        for (size_t k : {size_t{0}, size_t{1}, size_t{perBlock - 1}, size_t{perBlock}, size_t{perBlock + 3},
                         size_t{5 * perBlock - 1}, size_t{777}, size_t{probe.pairTicks.size() - 1}}) {
            for (int16_t priority : priorities) {
                for (int64_t offset : {-1, 0, 1}) {
                    writes.push_back({static_cast<uint64_t>(static_cast<int64_t>(probe.pairTicks[k]) + offset), priority});
                }
            }
        }
        const SoundRun byPair = runSound(false, c.frequency, c.rate, ticks, writes);
        const SoundRun byBlock = runSound(true, c.frequency, c.rate, ticks, writes);
        EXPECT_FALSE(byPair.blocks);
        EXPECT_TRUE(byBlock.blocks);
        EXPECT_EQ(probe.pairs.size(), byPair.pairs.size());
        EXPECT_EQ(byPair.pairs, byBlock.pairs);
        EXPECT_NE(probe.pairs, byPair.pairs);
    }
}

// A pair is taken before everything else of its tick, whichever event came
// first onto the clock: a change on the very tick of a pair is heard from
// the next pair on, at any priority.
TEST(SampleClock, AChangeOnThePairsTickComesAfterThePair) {
    const uint32_t frequency = 7159090;
    const SoundRun probe = runSound(false, frequency, 44100, frequency / 50, {});
    const size_t k = 100;
    for (int16_t priority : {int16_t{INT16_MIN + 1}, int16_t{-32000}, int16_t{-1}, int16_t{0}, int16_t{50}}) {
        for (bool blocks : {false, true}) {
            SCOPED_TRACE(testing::Message() << "priority " << priority << (blocks ? ", blocks" : ", pairs"));
            const SoundRun run = runSound(blocks, frequency, 44100, frequency / 50, {{probe.pairTicks[k], priority}});
            // Pair k still counts up by 1, the next by the new step 2.
            EXPECT_EQ(run.pairs[k * 2], probe.pairs[k * 2]);
            EXPECT_EQ(run.pairs[(k + 1) * 2], probe.pairs[(k + 1) * 2]);
            EXPECT_EQ(run.pairs[(k + 2) * 2] - run.pairs[(k + 1) * 2], 2);
        }
    }
}

// A source without a block side, or one that refuses, is pulled pair by
// pair as before.
TEST(SampleClock, SourcesThatCannotFollowArePulledPairByPair) {
    const uint32_t frequency = 7159090;
    NKMOD_INSTANCE* instance = nk::clockgenCreate(nullptr, frequency, 0, 0);
    NKMOD_CLOCKGEN* clock = nullptr;
    instance->control(instance, NKCTRL_GETCLOCKGEN, 0, &clock);
    nk::test::RampSource ramp;
    NKMOD_WAVESRC* source = &ramp.wave;
    NKMOD_WAVEBLOCK refusing{};
    refusing.follow = [](NKMOD_WAVEBLOCK*, NKMOD_WAVELINE*) -> int32_t { return NKRESULT_UNSUPPORTED; };
    for (NKMOD_WAVEBLOCK* side : {static_cast<NKMOD_WAVEBLOCK*>(nullptr), &refusing}) {
        NKMOD_WAVEBLOCK* kept = side;
        auto sample = std::make_unique<nk::SampleClock>();
        nk::initSampleClock(sample.get(), &source, nullptr, nullptr, &kept);
        ASSERT_TRUE(nk::setSampleRate(sample.get(), frequency, 44100));
        nk::startSampleClock(sample.get(), clock);
        EXPECT_EQ(nullptr, sample->following);
        EXPECT_EQ(sample->ticksPerSample, clock->cancel(clock, &sample->event));
    }
    instance->release(instance);
}

}  // namespace
