// The "ay-3-8910" kind: General Instrument's programmable sound generator,
// three square-wave tone channels, a noise generator and an envelope
// generator shared by the channels, a mixer register and two 8-bit I/O
// ports, reached through sixteen registers.
//
// One chip tick is 8 input clocks. A tone output flips every `period` ticks
// (clock / (16 x period)); the noise register shifts and the envelope steps
// every 2 x period ticks (noise clock / (16 x period), a whole envelope
// ramp of 16 steps clock / (256 x period)), as the chip's data sheet gives
// them. The chip runs from its own clock, advanced by the output's samples
// with the fraction of a tick carried over, or from the "CLOCK" pin.
// A tone that flips at least once every output sample (period 5 or less at
// 1.79 MHz and 44.1 kHz, above the output's half rate) stands at its high
// level instead of folding back into hearing, as periods 0 and 1 do; driven
// by the pin, where the ticks per sample are unknown, only 0 and 1 stand.
//
// With a clock of its own the chip also hands out its sound in blocks
// (NKCTRL_GETWAVEBLOCK): between two changes of what it gives, a tone flip
// heard, a noise shift or an envelope step on a channel that uses them, its
// output stands, so a block is mostly stores of one value; the counters
// that nothing hears move on by arithmetic at the next change. Pin-clocked,
// it cannot follow.
#pragma once

#include <cstdint>

#include "nkmod.h"
#include "waveblock.h"
#include "wavemath.h"

namespace wave {

struct AyTone {
    uint32_t period;  // 12 bits
    uint32_t counter;
    uint8_t amplitude; // 5 bits: bit 4 takes the envelope
    uint8_t output;
};

struct Ay38910 {
    NKMOD_MACHINE* owner;
    NKMOD_INSTANCE instance;
    NKMOD_PIN clockPin;
    NKMOD_PIN resetPin;
    NKMOD_PIN bc1;
    NKMOD_PIN bc2;
    NKMOD_PIN bdir;
    NKMOD_BUSSLOT da;
    NKMOD_BUSSLOT ioa;
    NKMOD_BUSSLOT iob;
    NKMOD_WAVESRC wave;
    uint32_t rate;
    uint32_t clock;      // Hz; 0 when the "CLOCK" pin drives the chip
    StepCarry ticks;     // chip ticks per output sample
    uint8_t divider;     // pin drives per chip tick: 8, or 1 with a clock of its own
    uint8_t dividerCount;
    uint8_t registers[16];
    uint8_t selected;
    AyTone tone[3];
    uint8_t half;        // noise and envelope move on every second tick
    uint32_t noisePeriod;
    uint32_t noiseCounter;
    uint32_t noiseShift; // 17 bits
    uint8_t mixer;       // R7
    uint32_t envelopePeriod;
    uint32_t envelopeCounter;
    uint8_t envelopeLevel; // 0-15
    uint8_t hold;
    uint8_t attack;      // the direction of the current ramp: 1 up
    uint8_t shape;       // R13
    int32_t previous;
    NKMOD_WAVEBLOCK blockSide;
    WaveAhead ahead;
};

// Output amplitude by level 0-15 (3 dB apart); the low level of a channel
// is -(value + 2), and level 0 is 0 either way.
extern const int16_t kAyAmplitude[16];

void ay38910Init(NKMOD_INFO* record);
NKMOD_INSTANCE* ay38910Create(NKMOD_MACHINE* owner, uint32_t clock);
Ay38910* ay38910Of(NKMOD_INSTANCE* instance);
// One chip tick, as the sound output's samples or eight "CLOCK" drives run it.
void ay38910Tick(Ay38910* chip);
// The next count pairs from a chip with a clock of its own, as count calls of
// its getSample would give them: the block side's renderer.
void ay38910Render(Ay38910* chip, int16_t* leftRight, uint32_t count);
// The register write of the "DA" bus (address 1) after selecting it (address 0).
void ay38910WriteRegister(Ay38910* chip, uint8_t index, uint8_t value);

}  // namespace wave
