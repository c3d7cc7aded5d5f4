// The "sn76489" kind: three square-wave tone channels and a noise channel
// with 16 attenuation steps each, written one byte at a time through eight
// data pins or an address bus, with the Game Gear's stereo register.
//
// Two chips carry the name: Texas Instruments' own part (ColecoVision,
// SC-3000), whose noise register is 15 bits wide with taps at bits 0 and 1,
// and Sega's version inside its video chips (Master System, Game Gear), 16
// bits wide with taps at bits 0 and 3. The "variant" value chooses: 0 Sega
// (the default), 1 Texas Instruments.
//
// Its sound also comes in blocks (NKCTRL_GETWAVEBLOCK): the pairs of a block
// period made in one loop, those due before a write made first.
#pragma once

#include <cstdint>

#include "nkmod.h"
#include "waveblock.h"
#include "wavemath.h"

namespace wave {

constexpr uint32_t kSnDefaultClock = 4000000;

struct SnTone {
    uint8_t attenuation; // 0-15, 15 off
    uint8_t output;      // 0 or 1
    uint16_t period;     // 10 bits
    uint32_t counter;    // ticks since the last toggle
};

struct SnNoise {
    uint8_t control;     // the byte written
    uint8_t attenuation;
    uint8_t phase;       // the flip-flop that clocks the shift register on its rise
    uint16_t shift;
    uint16_t period;     // ticks per flip of the phase
    uint32_t counter;
};

struct Sn76489 {
    uint64_t spare;           // the block starts one word before the instance
    NKMOD_INSTANCE instance;
    NKMOD_PININPUT dataNotify; // the pin group's word as a data write
    NKMOD_PINGROUP pins;       // D0-D7
    NKMOD_ADDRESSBUS bus;
    NKMOD_WAVESRC wave;
    uint8_t stereo;            // 0xFF: every channel on both sides
    uint8_t latch;             // register 0-7
    uint8_t variant;           // 0 Sega, 1 Texas Instruments
    uint32_t rate;
    uint64_t clock2;           // twice the clock in Hz
    StepCarry ticks;           // ticks of 16 clock periods per output sample
    SnTone tone[3];
    SnNoise noise;
    int32_t previousLeft;
    int32_t previousRight;
    NKMOD_WAVEBLOCK blockSide;
    WaveAhead ahead;
};

// Amplitude by attenuation 0-14 (2 dB apart); the low level of a channel is
// -(value + 2).
extern const int16_t kSnAmplitude[15];

void sn76489Init(NKMOD_INFO* record);
NKMOD_INSTANCE* sn76489Create(NKMOD_MACHINE* owner, uint32_t clock);
Sn76489* sn76489Of(NKMOD_INSTANCE* instance);
// A byte as the chip's data bus takes it.
void sn76489Write(Sn76489* chip, uint8_t data);

}  // namespace wave
