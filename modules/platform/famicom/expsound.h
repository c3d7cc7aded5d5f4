// The frame the Famicom's cartridge sound chips share: the kinds "MMC5",
// "VRC6", "namco163" and "RP2C33" (one file each beside this one).
//
// A chip is reached through three ports: "addressbus", on which the
// cartridge's board forwards the chip's register accesses with the chip's
// own register numbers; "wavesrc", from which whoever mixes the chip (on the
// Famicom the board, through the console's "sound" bus) pulls its samples;
// and "clock", an input whose every drive, whatever its level, advances the
// chip by one step (one CPU cycle of the console).
//
// Time. The create option gives the chip's steps a second, P: twice the
// option for "MMC5" and "VRC6", the option itself for "namco163" and
// "RP2C33" (the Famicom's description gives the CPU's 1,789,772). With P not
// 0 the chip keeps its own time: on the machine's clock when it has one, it
// runs the steps that the clock's ticks make, exactly (P steps every second
// of clock ticks, carried as a fraction), before every register access and
// every sample, so a register write lands on the step it was made at and a
// status read sees the chip as it is at that tick, whoever pulls the samples
// and how often (the debugger's reads see it as it was last brought up to
// date, and change nothing). Without a clock it advances P / R steps a sample, the
// remainder carried from sample to sample (R the output rate). With P = 0 it
// advances only on its "clock" pin; a board that keeps the chip's time by its
// pin wants P = 0, else the chip would step twice.
//
// Every chip's mix comes out held in the signed 16-bit range (loud settings
// flatten instead of wrapping round) and is written to both the left and
// the right sample.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "nkmod.h"
#include "wavemath.h"

namespace platform {

struct ExpSound;

// What each chip adds to the frame.
struct ExpSoundOps {
    void (*run)(ExpSound* chip, uint32_t steps); // advances the chip by that many steps
    uint32_t (*read)(ExpSound* chip, uint32_t address);
    void (*write)(ExpSound* chip, uint32_t address, uint32_t value);
    int32_t (*mix)(ExpSound* chip); // the channels' sum now
    void (*reset)(ExpSound* chip);
};

struct ExpSound {
    NKMOD_MACHINE* owner;
    NKMOD_INSTANCE instance;
    NKMOD_PININPUT clockCell;
    NKMOD_ADDRESSBUS bus;
    NKMOD_WAVESRC source;
    uint32_t rate;     // R: output samples a second
    uint32_t stepRate; // P: steps a second; 0: only the clock pin steps the chip
    wave::StepCarry perSample; // steps a sample while no clock keeps the time
    NKMOD_CLOCKGEN* clock;
    uint64_t origin;     // the clock tick from which stepsDone counts
    uint64_t stepsDone;  // steps made since origin
    const ExpSoundOps* ops;
};

// The kinds' records share one port table.
void expSoundInitRecord(NKMOD_INFO* record, const char16_t* name, NKMOD_CREATE_PLAIN create);
// Fills the frame of a zero-filled block; stepRate is P.
void expSoundSetUp(ExpSound* chip, NKMOD_MACHINE* owner, uint32_t stepRate, const ExpSoundOps* ops);
// Runs the steps that the clock's ticks made since the last catch-up.
void expSoundCatchUp(ExpSound* chip);

}  // namespace platform

namespace platform {

// The kinds (one file each).
void mmc5SoundInit(NKMOD_INFO* record);
NKMOD_INSTANCE* mmc5SoundCreate(NKMOD_MACHINE* owner, uint32_t option);
void vrc6SoundInit(NKMOD_INFO* record);
NKMOD_INSTANCE* vrc6SoundCreate(NKMOD_MACHINE* owner, uint32_t option);
void namco163Init(NKMOD_INFO* record);
NKMOD_INSTANCE* namco163Create(NKMOD_MACHINE* owner, uint32_t option);
void rp2c33Init(NKMOD_INFO* record);
NKMOD_INSTANCE* rp2c33Create(NKMOD_MACHINE* owner, uint32_t option);

// Bus addresses that are no register of the chip's own.
enum : uint32_t {
    MMC5_SOUND_PCM_READ = 0x10000, // the byte the CPU just read from 0x8000-0xBFFF, in the PCM's read mode
};

}  // namespace platform
