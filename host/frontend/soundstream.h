// The machine-independent half of the sound output: the sample clock that
// pulls stereo pairs from the machine's sound source, the 10 ms blocks it
// gathers, and the writer that places each block into a looping output
// buffer a fixed latency ahead of the play cursor, with a short fade behind
// it so that a machine that stops falls silent instead of clicking.
//
// The output buffer is reached through SoundRing, so the same code drives
// the DirectSound buffer in the program (sound_win32.cpp) and a plain ring
// of bytes in tests.
//
// Threads: the sample clock and the block writer run on the machine thread;
// silenceAhead runs on the sound output's own thread and only reads the
// writer's state.
#pragma once

#include <atomic>
#include <cstdint>

#include "nkmod.h"

namespace nk {

// Output rates the settings allow, and the size of a block in pairs.
constexpr uint32_t kMaxSoundRate = 96000;
constexpr uint32_t kMaxBlockPairs = kMaxSoundRate / 100;
constexpr uint32_t kFadeTailPairs = 8;
constexpr uint32_t kFadeTailBytes = kFadeTailPairs * 4;
// A write this long after the previous one starts again at the play cursor.
constexpr uint32_t kResyncAfterMs = 500;

// DirectSound volume in hundredths of a decibel for a volume of 0-100:
// 0 is silence (-10000), else 5000 x log10(volume) - 10000, truncated.
int32_t volumeToHundredthsDb(int32_t volume);

// The pairs that follow a block ending in (left, right): seven halvings,
// each rounded toward zero, then a pair of zeros; 16 values, left first.
void makeFadeTail(int16_t left, int16_t right, int16_t out[kFadeTailPairs * 2]);

// The output buffer as the writer sees it. Offsets and sizes in bytes.
class SoundRing {
public:
    virtual ~SoundRing() = default;
    // Locks bytes at offset (wrapping at the buffer's end): the region is
    // handed out as up to two pieces. 0, or a negative (HRESULT) error.
    virtual int32_t lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                         uint32_t* secondBytes) = 0;
    virtual void unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) = 0;
    // The play cursor: 0, or a negative error (out unchanged).
    virtual int32_t playCursor(uint32_t* out) = 0;
    // Puts the play cursor at 0 and starts looping playback.
    virtual int32_t startPlayback() = 0;
};

// The sizes of an output buffer of two seconds at a rate.
struct SoundLayout {
    uint32_t bufferBytes;  // two seconds: rate x 8
    uint32_t latencyBytes; // latency x bytes per second / 1000, whole frames
    uint32_t maximumLead;  // 100 ms
    uint32_t fifth;        // a fifth of the buffer
};
SoundLayout soundLayout(uint32_t rate, uint32_t latencyMs);

// Writes 10 ms blocks into a SoundRing (the block write of the sound output).
class SoundBlockWriter {
public:
    static constexpr uint32_t kNoPosition = 0xFFFFFFFFu;

    void reset(const SoundLayout& layout);
    // Writes bytes of block (whole frames) at the next position; now is the
    // millisecond clock. 0, or the error of the lock (the block is lost, the
    // position moves on all the same).
    int32_t writeBlock(SoundRing& ring, const int16_t* block, uint32_t bytes, uint32_t now);

    const SoundLayout& layout() const { return layout_; }
    // The offset of the next block; kNoPosition before the first.
    uint32_t writePosition() const { return writePosition_.load(std::memory_order_acquire); }
    uint32_t lastWrite() const { return lastWrite_; }

private:
    SoundLayout layout_{};
    uint32_t lastWrite_ = 0;
    std::atomic<uint32_t> writePosition_{kNoPosition};
};

// One round of the silencing thread: while blocks are being written, zeroes
// the fifth of the buffer that lies three fifths ahead of the play cursor's
// fifth, unless that fifth was the last one zeroed (lastZeroed, initially 3).
// Returns the fifth zeroed, or -1 when nothing was done.
int32_t silenceAhead(SoundRing& ring, const SoundBlockWriter& writer, uint32_t* lastZeroed);

// The sample clock: an event on the machine's clock that pulls one pair per
// output sample period and hands every full block to a sink.
//
// Its event comes before every other event of its tick (priority
// INT16_MIN), so a pair sees what the machine did before the tick of its
// period's end, whichever event was queued first.
//
// A source that can follow (NKMOD_WAVEBLOCK, "Sound in blocks" in nkmod.h)
// is pulled a block period at a time instead: the event comes at the end of
// the last pair's period, takes the period's pairs with one getBlock, and
// the source makes the pairs that a change of its registers finds due
// before it applies the change. The pairs and the blocks the sink receives
// are the same either way; the machine runs through far fewer events.
using SoundBlockSink = int32_t (*)(const int16_t* block, uint32_t bytes, void* context);

struct SampleClock {
    NKMOD_EVENT event;         // priority INT16_MIN, callback soundSampleEvent
    NKMOD_WAVESRC** source;    // where the machine's sound source is kept
    NKMOD_WAVEBLOCK** blockSide; // where its block side is kept (null: never blocks)
    SoundBlockSink sink;
    void* sinkContext;
    uint32_t rate;
    uint32_t ticksPerSample;   // clock frequency / rate
    uint32_t remainder;        // clock frequency mod rate
    uint32_t accumulator;
    uint32_t blockPairs;       // rate / 100
    uint32_t fill;             // pairs in block
    // While a source follows: the line it asks, the machine clock whose
    // time decides, and the period under way (its first pair's tick and the
    // carry's accumulator before it, and the pairs taken of it so far).
    NKMOD_WAVELINE line;
    NKMOD_WAVEBLOCK* following;
    NKMOD_CLOCKGEN* machineClock;
    uint64_t periodStart;
    uint32_t periodAccumulator;
    uint32_t taken;
    int16_t block[kMaxBlockPairs * 2];
};

// The front end's one sample clock.
extern SampleClock sampleClock;

// The event's callback: pulls a pair, writes a full block, and returns the
// delay to the next sample (ticks per sample, one more whenever the
// remainder carries), so that the average period is exact. While a source
// follows: the period's pairs, and the delay to the next period's end.
uint32_t soundSampleEvent(NKMOD_EVENT* event);

// Prepares the clock's event (its callback and priority); the event is idle.
// blockSide: where the source's block side is kept, or null.
void initSampleClock(SampleClock* clock, NKMOD_WAVESRC** source, SoundBlockSink sink, void* context,
                     NKMOD_WAVEBLOCK** blockSide = nullptr);
// Sets the rate and the block size for a machine clock of frequency ticks
// per second: false (nothing changed) when the machine clock is slower than
// the rate, which would make a period shorter than one tick, or the rate is
// not one of the output's (1-96000, a multiple of 100).
bool setSampleRate(SampleClock* clock, uint32_t frequency, uint32_t rate);
// Puts the event on the machine's clock, the first pair one sample period
// on (after setSampleRate, with the machine standing): a block period at a
// time when the source follows and blocks is true, else a pair at a time.
void startSampleClock(SampleClock* clock, NKMOD_CLOCKGEN* machineClock, bool blocks = true);
// Takes the event off its clock; a source that followed has its pairs due
// so far taken first (as the pair events would have) and follows no more.
void stopSampleClock(SampleClock* clock);
// The pairs due so far that a following source has not handed out, taken
// into the block (the sink gets every block that fills); nothing to do for
// a source pulled a pair at a time.
void takeDueSamples(SampleClock* clock);

}  // namespace nk
