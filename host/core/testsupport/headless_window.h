// A stand-in of the front end's "window" kind for machines run without a
// screen: the same name, category and ports, a picture target that keeps the
// frame and counts what is drawn into it, and the machine-wide sound source,
// input object and input pins, which tests read and drive by hand.
//
// Register it the way the front end registers its own kind, after the
// built-in kinds: nk::registerModuleFile(host, registry, nullptr,
// nk::test::headlessWindowModuleInfo).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nkmod.h"

namespace nk::test {

uint32_t headlessWindowModuleInfo(const NKMOD_HOST* host, NKMOD_INFO* records);

struct HeadlessWindow {
    NKMOD_INSTANCE instance; // first, so the instance pointer is the block
    NKMOD_WINDOW window;
    NKMOD_PICSRC picture;
    std::u16string title;
    int32_t x;
    int32_t y;
    uint32_t screenWidth;
    uint32_t screenHeight;
    uint32_t flags;
    uint32_t background; // ARGB
    uint32_t globalSound;
    uint32_t baudRate;
    // The picture target.
    uint32_t frameFlags;
    uint32_t pixels32;
    uint32_t frameWidth;
    uint32_t frameHeight;
    uint32_t rowPitch;
    uint32_t rows;
    uint32_t view[4]; // x, y, width, height
    std::vector<uint8_t> frame;
    // Whether draws are copied into frame (on unless a runner that reports
    // no picture turns it off: the copies are then work for nobody).
    bool keepsPicture = true;
    uint32_t dirty;
    uint32_t sizeCount; // picture setSize calls
    uint32_t drawCount; // draw calls that changed the frame
    NKMOD_WINDOWEVENTS* events;
    NKMOD_DRAWITEM* drawList;
    uint32_t timerMs;
    // The serial line's pins.
    NKMOD_PININPUT receive;
    int32_t receiveLevel;
    NKMOD_PININPUT* transmit;
    NKMOD_CLOCKGEN* clock;
    uint32_t builtCount;
    bool destroyed;

    // A pixel of the frame (4 or 2 bytes), 0 outside it.
    uint32_t pixel(uint32_t px, uint32_t py) const;
};

// Live instances in creation order; the first is the first window.
const std::vector<HeadlessWindow*>& headlessWindows();
// The sound source the last NKCTRL_SETWAVESRC handed over, or null.
NKMOD_WAVESRC* headlessWaveSource();
// Its block side, when the wiring handed one over with it, or null.
NKMOD_WAVEBLOCK* headlessWaveBlock();
// Pulls frames stereo samples from the sound source (silence without one),
// as the sound output does.
std::vector<int16_t> headlessPullSamples(size_t frames);
// Sets the input word: bit n drives the "input.bn" output when it changes.
void headlessSetInputs(uint32_t word);
NKMOD_INPUT* headlessInput();

}  // namespace nk::test
