// Sample clock, block writer and fade tail of the sound output.
#include "soundstream.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace nk {

SampleClock sampleClock;

int32_t volumeToHundredthsDb(int32_t volume) {
    if (volume <= 0) return -10000;
    if (volume > 100) volume = 100;
    return static_cast<int32_t>(5000.0 * std::log10(static_cast<double>(volume)) - 10000.0);
}

void makeFadeTail(int16_t left, int16_t right, int16_t out[kFadeTailPairs * 2]) {
    for (uint32_t i = 0; i + 1 < kFadeTailPairs; ++i) {
        left = static_cast<int16_t>(left / 2);
        right = static_cast<int16_t>(right / 2);
        out[i * 2] = left;
        out[i * 2 + 1] = right;
    }
    out[(kFadeTailPairs - 1) * 2] = 0;
    out[(kFadeTailPairs - 1) * 2 + 1] = 0;
}

SoundLayout soundLayout(uint32_t rate, uint32_t latencyMs) {
    const uint32_t bytesPerSecond = rate * 4;
    SoundLayout layout;
    layout.bufferBytes = rate * 8;
    layout.latencyBytes = static_cast<uint32_t>(uint64_t{latencyMs} * bytesPerSecond / 1000) & ~3u;
    layout.maximumLead = bytesPerSecond / 10;
    layout.fifth = layout.bufferBytes / 5;
    return layout;
}

void SoundBlockWriter::reset(const SoundLayout& layout) {
    layout_ = layout;
    lastWrite_ = 0;
    writePosition_.store(kNoPosition, std::memory_order_release);
}

namespace {

// Copies count bytes from the pieces of data into the locked pieces,
// starting at byte offset of the locked region.
struct LockedRegion {
    uint8_t* piece[2];
    uint32_t bytes[2];
};

void copyInto(LockedRegion& region, uint32_t offset, const void* data, uint32_t count) {
    const auto* from = static_cast<const uint8_t*>(data);
    for (int p = 0; p < 2 && count > 0; ++p) {
        if (!region.piece[p]) continue;
        if (offset >= region.bytes[p]) {
            offset -= region.bytes[p];
            continue;
        }
        const uint32_t room = region.bytes[p] - offset;
        const uint32_t n = count < room ? count : room;
        std::memcpy(region.piece[p] + offset, from, n);
        from += n;
        count -= n;
        offset = 0;
    }
}

}  // namespace

int32_t SoundBlockWriter::writeBlock(SoundRing& ring, const int16_t* block, uint32_t bytes, uint32_t now) {
    const uint32_t size = layout_.bufferBytes;
    if (size == 0 || bytes < 4 || bytes + kFadeTailBytes > size) return -1;
    bytes &= ~3u;

    const uint32_t previous = lastWrite_;
    lastWrite_ = now;
    uint32_t position = writePosition_.load(std::memory_order_relaxed);
    const bool first = position == kNoPosition;
    if (first) {
        position = layout_.latencyBytes % size;
    } else {
        uint32_t cursor = 0;
        if (ring.playCursor(&cursor) >= 0) {
            const uint32_t target = (cursor % size + layout_.latencyBytes) % size;
            const uint32_t lead = (position + size - target) % size;
            if (now - previous > kResyncAfterMs || lead > layout_.maximumLead) position = target;
        }
    }
    writePosition_.store((position + bytes) % size, std::memory_order_release);

    int16_t tail[kFadeTailPairs * 2];
    const uint32_t lastPair = bytes / 4 - 1;
    makeFadeTail(block[lastPair * 2], block[lastPair * 2 + 1], tail);

    LockedRegion region{};
    void* piece0 = nullptr;
    void* piece1 = nullptr;
    const int32_t locked =
        ring.lock(position, bytes + kFadeTailBytes, &piece0, &region.bytes[0], &piece1, &region.bytes[1]);
    int32_t result = locked;
    if (locked >= 0) {
        region.piece[0] = static_cast<uint8_t*>(piece0);
        region.piece[1] = static_cast<uint8_t*>(piece1);
        if (!region.piece[1]) region.bytes[1] = 0;
        copyInto(region, 0, block, bytes);
        copyInto(region, bytes, tail, kFadeTailBytes);
        ring.unlock(piece0, region.bytes[0], piece1, region.bytes[1]);
        result = 0;
    }
    if (first) {
        const int32_t started = ring.startPlayback();
        if (result >= 0 && started < 0) result = started;
    }
    return result;
}

int32_t silenceAhead(SoundRing& ring, const SoundBlockWriter& writer, uint32_t* lastZeroed) {
    if (writer.writePosition() == SoundBlockWriter::kNoPosition) return -1;
    const SoundLayout& layout = writer.layout();
    if (layout.fifth == 0) return -1;
    uint32_t cursor = 0;
    if (ring.playCursor(&cursor) < 0) return -1;
    uint32_t current = (cursor % layout.bufferBytes) / layout.fifth;
    if (current > 4) current = 4;
    const uint32_t ahead = (current + 3) % 5;
    if (ahead == *lastZeroed) return -1;
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    if (ring.lock(ahead * layout.fifth, layout.fifth, &first, &firstBytes, &second, &secondBytes) < 0) return -1;
    if (first) std::memset(first, 0, firstBytes);
    if (second) std::memset(second, 0, secondBytes);
    ring.unlock(first, firstBytes, second, second ? secondBytes : 0);
    *lastZeroed = ahead;
    return static_cast<int32_t>(ahead);
}

// The sample clock -----------------------------------------------------------------

namespace {

SampleClock* fromEvent(NKMOD_EVENT* event) {
    return reinterpret_cast<SampleClock*>(reinterpret_cast<uint8_t*>(event) - offsetof(SampleClock, event));
}

SampleClock* fromLine(NKMOD_WAVELINE* line) {
    return reinterpret_cast<SampleClock*>(reinterpret_cast<uint8_t*>(line) - offsetof(SampleClock, line));
}

// The next count pairs from the source into the block, handing every block
// that fills to the sink, as count pair events would.
void takePairs(SampleClock* clock, uint32_t count) {
    while (count > 0) {
        const uint32_t room = clock->blockPairs - clock->fill;
        const uint32_t n = count < room ? count : room;
        clock->following->getBlock(clock->following, clock->block + clock->fill * 2, n);
        clock->fill += n;
        clock->taken += n;
        count -= n;
        if (clock->fill >= clock->blockPairs) {
            clock->fill = 0;
            if (clock->sink) clock->sink(clock->block, clock->blockPairs * 4, clock->sinkContext);
        }
    }
}

// The tick of pair k of the period: the pair events' delays add up to
// floor((k x frequency + accumulator) / rate) from the first pair on.
uint64_t pairTick(const SampleClock* clock, uint64_t k) {
    const uint64_t frequency = uint64_t{clock->ticksPerSample} * clock->rate + clock->remainder;
    return clock->periodStart + (k * frequency + clock->periodAccumulator) / clock->rate;
}

// The pairs of the period whose ticks have come by now (a pair at now
// itself came before everything else of its tick).
uint32_t pairsUpTo(const SampleClock* clock, uint64_t now) {
    if (now < clock->periodStart) return 0;
    const uint64_t frequency = uint64_t{clock->ticksPerSample} * clock->rate + clock->remainder;
    // The k with floor((k f + a) / r) <= now - start: k f + a < (now - start + 1) r.
    const uint64_t span = (now - clock->periodStart + 1) * clock->rate - clock->periodAccumulator;
    const uint64_t count = (span + frequency - 1) / frequency;
    return count < clock->blockPairs ? static_cast<uint32_t>(count) : clock->blockPairs;
}

uint32_t lineDue(NKMOD_WAVELINE* line) {
    const SampleClock* clock = fromLine(line);
    return pairsUpTo(clock, clock->machineClock->elapsed) - clock->taken;
}

// Moves to the next period; the delay from the end of this one to the next
// one's end.
uint32_t nextPeriod(SampleClock* clock) {
    const uint64_t end = pairTick(clock, clock->blockPairs - 1);
    const uint64_t frequency = uint64_t{clock->ticksPerSample} * clock->rate + clock->remainder;
    const uint64_t carried = uint64_t{clock->blockPairs} * frequency + clock->periodAccumulator;
    clock->periodStart += carried / clock->rate;
    clock->periodAccumulator = static_cast<uint32_t>(carried % clock->rate);
    clock->taken = 0;
    return static_cast<uint32_t>(pairTick(clock, clock->blockPairs - 1) - end);
}

}  // namespace

uint32_t soundSampleEvent(NKMOD_EVENT* event) {
    SampleClock* clock = fromEvent(event);
    if (clock->following) {
        // The period's last pair is due, before anything else of its tick.
        takePairs(clock, clock->blockPairs - clock->taken);
        return nextPeriod(clock);
    }
    int16_t* pair = clock->block + clock->fill * 2;
    NKMOD_WAVESRC* source = clock->source ? *clock->source : nullptr;
    if (source) {
        source->getSample(source, pair);
    } else {
        pair[0] = 0;
        pair[1] = 0;
    }
    if (++clock->fill >= clock->blockPairs) {
        clock->fill = 0;
        if (clock->sink) clock->sink(clock->block, clock->blockPairs * 4, clock->sinkContext);
    }
    clock->accumulator += clock->remainder;
    if (clock->accumulator >= clock->rate) {
        clock->accumulator -= clock->rate;
        return clock->ticksPerSample + 1;
    }
    return clock->ticksPerSample;
}

void initSampleClock(SampleClock* clock, NKMOD_WAVESRC** source, SoundBlockSink sink, void* context,
                     NKMOD_WAVEBLOCK** blockSide) {
    std::memset(&clock->event, 0, sizeof clock->event);
    clock->event.priority = INT16_MIN;
    clock->event.callback = soundSampleEvent;
    clock->source = source;
    clock->blockSide = blockSide;
    clock->sink = sink;
    clock->sinkContext = context;
    clock->rate = 0;
    clock->ticksPerSample = 0;
    clock->remainder = 0;
    clock->accumulator = 0;
    clock->blockPairs = 0;
    clock->fill = 0;
    clock->line.due = lineDue;
    clock->following = nullptr;
    clock->machineClock = nullptr;
    clock->periodStart = 0;
    clock->periodAccumulator = 0;
    clock->taken = 0;
}

bool setSampleRate(SampleClock* clock, uint32_t frequency, uint32_t rate) {
    if (rate < 100 || rate > kMaxSoundRate || rate % 100 != 0) return false;
    if (frequency < rate) return false;
    clock->rate = rate;
    clock->ticksPerSample = frequency / rate;
    clock->remainder = frequency % rate;
    clock->accumulator = 0;
    clock->blockPairs = rate / 100;
    clock->fill = 0;
    return true;
}

void startSampleClock(SampleClock* clock, NKMOD_CLOCKGEN* machineClock, bool blocks) {
    stopSampleClock(clock);
    clock->machineClock = machineClock;
    NKMOD_WAVEBLOCK* side = clock->blockSide ? *clock->blockSide : nullptr;
    NKMOD_WAVESRC* source = clock->source ? *clock->source : nullptr;
    if (blocks && side && source && side->follow(side, &clock->line) == 0) {
        clock->following = side;
        clock->periodStart = machineClock->elapsed + clock->ticksPerSample;
        clock->periodAccumulator = clock->accumulator;
        clock->taken = 0;
        const uint64_t end = pairTick(clock, clock->blockPairs - 1);
        machineClock->schedule(machineClock, &clock->event, static_cast<uint32_t>(end - machineClock->elapsed));
        return;
    }
    machineClock->schedule(machineClock, &clock->event, clock->ticksPerSample);
}

void takeDueSamples(SampleClock* clock) {
    if (clock->following) takePairs(clock, lineDue(&clock->line));
}

void stopSampleClock(SampleClock* clock) {
    if (clock->following) {
        takeDueSamples(clock);
        clock->following->follow(clock->following, nullptr);
        clock->following = nullptr;
    }
    if (clock->event.clock) clock->event.clock->cancel(clock->event.clock, &clock->event);
}

}  // namespace nk
