// The "fftwave" kind: mixes up to eight sound sources into one stereo
// source and shows the mix in a "window" instance as a live spectrum (on a
// logarithmic or linear frequency axis) or as a waveform, drawn as a display
// list. A toolbar row along the window's top switches the view, the
// analysis window function and the channel view, and mutes inputs.
//
// Threads: the mix and every redraw run on the machine thread. The window's
// event handlers run on the user-interface thread: they only change
// settings (atomics) and ask the machine thread to redraw through the
// clock's call-in-machine-thread operation. A display list is rebuilt only
// after the window has taken the one handed over before, and always into
// the other of two lists, so the window never reads a list being written.
//
// Labels and buttons are textured quads from the window's picture, which
// the system description fills with the label picture
// (resource/fftwave.bmp, drawn at build time); the rectangles are below.
//
// The mix also comes in blocks (NKCTRL_GETWAVEBLOCK) when every input that
// is wired can give its own: the mixer follows with each input through a
// line of its own, and a level changed on the machine thread first mixes
// the pairs due. A mute from the window takes effect at the next block.
#pragma once

#include <atomic>
#include <cstdint>

#include "fftwave_labels.h"
#include "nkmod.h"
#include "waveblock.h"

namespace wave {

constexpr uint32_t kFftPoints = 2048;
constexpr uint32_t kFftBins = kFftPoints / 2;
constexpr uint32_t kRingFrames = 4096;
constexpr uint32_t kFftInputs = 8;
constexpr uint32_t kMaxAxisMarks = 32;
constexpr uint32_t kDisplayListBytes = 24576;

struct FftInput {
    NKMOD_WAVESRC* source;
    NKMOD_WAVEBLOCK* block; // its block side, or null
    int32_t level; // 256 = 100 %
    uint8_t wired;
};

struct FftLayout {
    int32_t width, height;
    int32_t left, top, right, bottom;
    int32_t plotWidth, plotHeight;
    int32_t grid[4];
};

struct FftWave {
    NKMOD_INSTANCE instance;
    NKMOD_EVENT viewEvent;
    NKMOD_CLOCKGEN* clock;
    NKMOD_WINDOWEVENTS events;
    NKMOD_WINDOW* window;
    NKMOD_WAVESRC wave;
    NKMOD_WAVEBLOCK blockSide;
    NKMOD_WAVELINE line;      // what the inputs ask while the mix follows
    NKMOD_WAVELINE* upstream; // the consumer's line, while the mix follows
    FftInput inputs[kFftInputs];

    // Settings that the window's handlers change.
    std::atomic<uint8_t> mask;           // inputs that are mixed
    std::atomic<uint8_t> viewMode;       // 0 log spectrum, 1 linear spectrum, 2 waveform
    std::atomic<uint8_t> channelView;    // 0 L R, 1 R L, 2 L L, 3 R R
    std::atomic<uint8_t> windowFunction; // 0 Hann, 1 Hamming, 2 Blackman, 3 rectangular
    std::atomic<uint8_t> shown;
    std::atomic<uint32_t> size;          // width | height << 16
    std::atomic<uint8_t> redrawAsked;

    // The machine thread's own.
    uint32_t rate;
    uint16_t framesPerWave;
    uint8_t axisDirty;
    uint8_t lastViewMode;
    uint8_t scheduled;     // viewEvent is on the clock
    uint8_t attached;      // the list handed over: 0 or 1, 2 none
    uint32_t layoutSize;   // the size the layout was made for
    FftLayout layout;
    uint32_t writeCount;
    int16_t ring[kRingFrames * 2];
    int16_t bars[2][kFftBins];
    int16_t binX[kFftBins];
    int16_t marks[kMaxAxisMarks];
    uint32_t markCount;
    NKMOD_COMPLEX twiddles[kFftPoints];
    NKMOD_COMPLEX inverseTwiddles[kFftPoints];
    uint16_t swapPairs[kFftPoints + 4];
    NKMOD_COMPLEX work[2][kFftPoints];
    float windows[4][kFftPoints];
    alignas(8) uint8_t lists[2][kDisplayListBytes];
    WaveAhead ahead;
};

void fftwaveInit(NKMOD_INFO* record);
NKMOD_INSTANCE* fftwaveCreate(NKMOD_MACHINE* owner, uint32_t number);
FftWave* fftwaveOf(NKMOD_INSTANCE* instance);
// The machine thread's redraw (what viewEvent runs).
void fftwaveRedraw(FftWave* mixer);

}  // namespace wave
