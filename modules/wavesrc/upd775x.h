// The "uPD775xC" kind: a stand-in for NEC's uPD7759-family speech chips that
// plays recorded samples. A ZIP archive (the text property "filename")
// holds WAV files numbered by the two digits before ".wav"; a write of a low
// byte 0 on the "I" bus at address n starts sample n, any other byte stops
// playback. Samples are resampled to the output rate by repeating or
// skipping frames.
//
// Threads: a new archive is read on the thread that sets the property and
// handed to the machine thread, which alone swaps the sample set it plays
// from and frees the old one.
#pragma once

#include <atomic>
#include <cstdint>

#include "nkmod.h"
#include "wavemath.h"

namespace wave {

constexpr uint32_t kSampleSlots = 256;
constexpr uint32_t kSamplePathUnits = 256; // 255 characters and the end mark

struct SampleEntry {
    const uint8_t* format; // the "fmt " chunk's body, or null for an empty slot
    const uint8_t* data;
    uint32_t frames;
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;
    uint16_t blockAlign;
};

// One block: the table, then the WAV files, each rounded up to 8 bytes.
struct SampleSet {
    SampleEntry entries[kSampleSlots];
    uint8_t data[1];
};

struct Upd775x {
    NKMOD_MACHINE* owner;
    NKMOD_INSTANCE instance;
    NKMOD_PROPERTY filename;
    NKMOD_PININPUT start; // "ST": accepted, no effect
    NKMOD_ADDRESSBUS bus;
    NKMOD_WAVESRC wave;
    NKMOD_CLOCKGEN* clock;
    uint32_t rate;
    StepCarry frames;      // sample frames per output sample
    char16_t path[kSamplePathUnits];
    SampleSet* set;                    // the machine thread's
    std::atomic<SampleSet*> incoming;  // read, not yet swapped in
    std::atomic<uint8_t> swapAsked;
    const SampleEntry* playing;
    uint8_t mode;          // 0 stopped, 1 mono 8-bit, 2 stereo 8-bit, 3 mono 16-bit, 4 stereo 16-bit
    uint8_t lastSample;
    uint32_t position;
    int16_t left;
    int16_t right;
};

// Why a WAV file was not taken.
enum class WavCheck { kOk, kNotRiff, kBadSize, kChunkTooLong, kBadFormat, kNoData, kNoFrames };

// Parses a whole WAV file of size bytes into entry; every size in it is
// checked against the bytes that are really there.
WavCheck parseWav(const uint8_t* bytes, uint32_t size, SampleEntry* entry);

// The sample number of an archive member's name, or -1: the two characters
// before ".wav" must be digits and the name longer than 5 characters.
int32_t sampleNumber(const char16_t* name);

void upd775xInit(NKMOD_INFO* record);
NKMOD_INSTANCE* upd775xCreate(NKMOD_MACHINE* owner, uint32_t number);
Upd775x* upd775xOf(NKMOD_INSTANCE* instance);

}  // namespace wave
