// The "scc" kind: Konami's five-channel wavetable sound chip of some MSX
// cartridges. The msx machine hands it the cartridge's accesses to
// 0x9800-0x9FFF through "addressbus"; it offers its output on "wavesrc".
//
// Registers, by the low 8 bits of the address (the block repeats every 256
// bytes): 0x00-0x7F four waveforms of 32 signed samples (channel 4 plays
// the fourth with channel 3), 0x80-0x89 the five 12-bit periods, 0x8A-0x8E
// the volumes, 0x8F the channel enable bits, 0x90-0x9F the same registers
// again. A channel moves to its next sample every period + 1 chip clocks, so
// it sounds at clock / (32 x (period + 1)). The waveforms read back; the
// other registers are write-only and read as an open bus.
//
// Its sound also comes in blocks (NKCTRL_GETWAVEBLOCK), made in one pass
// that sums the channels again only when one of them stepped.
#pragma once

#include <stdint.h>

#include "nkmod.h"
#include "waveblock.h"
#include "wavemath.h"

namespace platform {

struct SccChannel {
    uint8_t volume;   // 0-15
    uint8_t position; // 0-31
    uint16_t period;  // 12 bits
    uint32_t counter; // chip clocks since the last step
    const int8_t* wave;
};

struct SccChip {
    NKMOD_INSTANCE instance; // first: the instance pointer is the block
    NKMOD_ADDRESSBUS bus;
    NKMOD_WAVESRC source;
    uint32_t rate;    // output samples a second
    uint32_t clockHz; // the create option
    wave::StepCarry ticks; // chip clocks per output sample
    SccChannel channel[5];
    int8_t waveRam[4][32];
    uint8_t enable;   // bit k: channel k sounds
    int32_t previous; // the last channel sum
    NKMOD_WAVEBLOCK blockSide;
    wave::WaveAhead ahead;
};

void sccInit(NKMOD_INFO* record);
NKMOD_INSTANCE* sccCreate(NKMOD_MACHINE* owner, uint32_t clockHz);
inline SccChip* sccOf(NKMOD_INSTANCE* instance) { return reinterpret_cast<SccChip*>(instance); }
// A register write: the low 8 bits of address and value.
void sccWrite(SccChip* chip, uint32_t address, uint32_t value);
uint32_t sccRead(const SccChip* chip, uint32_t address);
// The next count pairs, as count calls of its getSample would give them.
void sccRender(SccChip* chip, int16_t* leftRight, uint32_t count);

}  // namespace platform
