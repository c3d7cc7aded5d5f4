// The "rp2a03" kind: the 6502 core with the Famicom's sound unit, its two
// DMA units, bank display and controller ports.
//
// It counts time in CPU cycles of the machine's clock; the sound unit ticks
// once a cycle on the console and runs behind, catching up when it is read,
// written or sampled (apu.cpp). Unlike the plain 6502 it runs every
// undocumented opcode but the halting ones, and a warm reset keeps A, X, Y
// and P (power-on is the cold reset). The sprite DMA stalls the CPU 513 or
// 514 cycles by the cycle of the $4014 write, and a $4017 write restarts the
// frame sequence 3 or 4 cycles on by the same measure, so that both keep
// the same halves of the unit's two-cycle period. A write of a length
// counter or of its halt meets the half frame of the unit's next tick (the
// clock takes the channel as it was before the write). The sample
// channel's fetches halt it through M6502::haltAt on the read cycle they
// land on, 3 or 4 cycles (1-3 inside a sprite DMA), the CPU repeating a
// held data read. The sprite copy itself and the sample's byte are made at
// once, at the write and at the fetch's tick, not spread over the DMA's
// cycles; the output unit's timer clocks on put cycles, so a refetch's tick
// is the cycle its halt asks for and a $4015 read sees the byte fetched
// from the halt's cycle on, as on the console. The mix is the console's DAC formula through its output stages;
// the "sound" bus receives it as a signed level before the stages, for
// expansion sound to add to.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "m6502.h"

namespace cpu {

// Channel flags (pulse and noise use all that apply, the triangle a subset).
enum : uint16_t {
    APU_ENABLED = 0x0001,        // by $4015
    APU_SOUNDING = 0x0002,       // length counter loaded and not expired
    APU_VOLUME = 0x0008,         // volume not 0
    APU_COUNTS = 0x0010,         // length counter counts (halt clear)
    APU_DECAYS = 0x0020,         // envelope decays (constant-volume bit clear)
    APU_SWEEP = 0x0040,          // sweep enabled
    APU_LINEAR_LOADED = 0x0080,  // triangle
    APU_LENGTH_RUNNING = 0x0100,
    APU_ENVELOPE_RUNNING = 0x0200,
    APU_SWEEP_RUNNING = 0x0400,
    APU_LINEAR_RUNNING = 0x0800, // triangle
    APU_LOOP = 0x1000,           // envelope loop and length halt
    APU_PERIOD = 0x2000,         // period not 0
    APU_NEGATE = 0x4000,         // sweep negates
};

// DMC flags.
enum : uint16_t {
    DMC_ENABLED = 0x0001,
    DMC_PLAYING = 0x0002,
    DMC_IRQ = 0x0040,
    DMC_LOOP = 0x1000,
};

// Status bits ($4015).
enum : uint8_t {
    APU_STATUS_DMC = 0x10,
    APU_STATUS_FRAME_IRQ = 0x40,
    APU_STATUS_DMC_IRQ = 0x80,
};

// The sound unit's rate: ticks per second of machine time.
constexpr uint32_t kApuRate = 1789772;
// Cycles of the frame sequencer from its restart to its first quarter frame.
constexpr uint32_t kFrameStepTicks = 7457;
constexpr uint32_t kNoiseLong = 32767;
constexpr uint32_t kNoiseShort = 93;

// A write to a channel's length counter or its halt lands in the cycle
// before the unit's next tick: a half frame at that tick meets it, and takes
// the channel as it was before the write (the halt it had, the counter it
// had). What the write changed, for that tick.
struct LengthWrite {
    uint64_t tick;      // the unit's tick the write meets (0: none)
    uint8_t counted;    // the length counted (halt clear) before the write
    uint8_t reloaded;   // the write loaded the counter
    uint8_t before;     // the counter before a reload
};

struct ApuPulse {
    uint16_t flags;
    uint8_t volume;
    uint8_t envelopePeriod; // the written value + 1
    uint8_t envelopeDivider;
    uint16_t period;
    uint16_t counter;
    uint8_t length;
    uint8_t duty;
    uint8_t dutyStep;
    int32_t sweepPeriod;
    int32_t sweepDivider;
    uint8_t sweepShift;
    LengthWrite lengthWrite;
};

struct ApuTriangle {
    uint16_t flags;
    uint8_t linearReload;
    uint8_t linearCounter;
    uint16_t period;
    uint16_t counter;
    uint8_t length;
    uint8_t step;
    LengthWrite lengthWrite;
};

struct ApuNoise {
    uint16_t flags;
    uint8_t volume;
    uint8_t envelopePeriod;
    uint8_t envelopeDivider;
    uint8_t length;
    uint16_t period;
    uint16_t counter;
    uint16_t position;
    uint16_t sequenceLength; // kNoiseLong or kNoiseShort
    const uint8_t* sequence; // the bit table of that length
    LengthWrite lengthWrite;
};

struct ApuDmc {
    uint16_t flags;
    uint8_t level; // 0-127
    uint16_t sampleAddress; // $C000 + 64 x $4012
    uint16_t sampleLength;  // 16 x $4013 + 1
    uint16_t address;       // the next byte the reader fetches
    uint16_t bytesLeft;     // of the sample playing; 0: none plays
    uint16_t rate;
    uint16_t rateCounter;   // ticks until the output unit's timer next clocks

    uint8_t buffer;         // the one-byte sample buffer
    uint8_t bufferFull;
    uint8_t shift;          // the output unit's shift register
    uint8_t bitsLeft;       // of its output cycle
    uint8_t silent;         // the output cycle began with an empty buffer
};

// The console's output stages (filter state and the coefficients for the
// last sample period).
struct MixState {
    uint32_t period;    // clock ticks between samples the coefficients are for
    uint32_t frequency; // of the clock
    double highPass90, highPass440, lowPass;
    double in90, out90, in440, out440, outLow;
    uint8_t primed;
    // The mixes the next sample averages: taken every captureStep ticks
    // from the last sample on, the next at captureAt.
    uint64_t captureAt;
    uint64_t captureStep;
    double captured;
    uint32_t capturedCount;
};

// A sample is the mean of this many mixes over its period.
constexpr uint32_t kMixPoints = 4;
// The mix (0.0-1.0 of the DAC formula) reaches the "sound" bus as a signed
// level of this span, centred on 0.
constexpr int32_t kMixScale = 56000;

// The expansion choices of the controller menu.
enum { PAD_CHOICE_FIRST = 1, PAD_CHOICE_KEYBOARD = 4, PAD_CHOICE_LAST = 6 };

struct Rp2a03 {
    M6502 core; // first: the instance pair inside it releases the whole block

    NKMOD_PROPERTY* hvc005;
    NKMOD_MENU* menu;
    NKMOD_ADDRESSBUS regs;     // the sound and controller registers
    NKMOD_ADDRESSBUS bankBus;  // bank numbers reported by the cartridge
    NKMOD_ADDRESSBUS* sound;   // further sound sources mix in here
    NKMOD_EVENT apuEvent;
    NKMOD_WAVESRC wavesrc;
    NKMOD_INPUT* input;
    uint8_t last4016;
    uint8_t last4017; // bit 6 inhibits the frame interrupt, bit 7 five-step mode

    // Controller shift registers.
    uint32_t pad1;
    uint32_t pad2;
    uint32_t microphone; // 0 or 4
    uint32_t pad3;
    uint32_t expansion5;

    ApuPulse pulse[2];
    ApuTriangle triangle;
    ApuNoise noise;
    uint8_t noiseLong[(kNoiseLong + 7) / 8];
    uint8_t noiseShort[(kNoiseShort + 7) / 8];
    ApuDmc dmc;
    MixState mix;
    uint64_t lastSampleAt; // the clock's tick of the last sample taken

    uint32_t clockFrequency;
    uint16_t frameCounter;   // cycles since the sequencer's restart
    uint8_t frameWriteDelay; // cycles until a $4017 write restarts it; 0: none
    uint32_t tickQuotient;
    uint32_t tickRemainder;
    uint32_t remainderAccumulator;
    uint8_t status;
    uint16_t tickCounter;
    uint32_t dmaStall;  // cycles of sprite DMA the CPU waits before its next decode
    uint64_t oamEnd;    // the tick after the last sprite DMA
    // The sample channel's halt requests: its first fetch after a $4015
    // write, and the next that its buffer running empty makes (kept up to
    // date as the unit catches up); requests up to dmcHandledUntil were
    // taken in by a sprite DMA or the CPU.
    uint64_t dmcLoadAt;
    uint64_t dmcReloadAt;
    uint64_t dmcHandledUntil;
    uint64_t tickAt; // the clock's time of the tick being run
    // The unit runs behind the machine and catches up when it is read or
    // written, when a sample is taken and at its own event: the clock's time
    // of its next tick.
    uint64_t apuNextAt;

    // The /IRQ line is shared with the cartridge: the core sees it low while
    // either the cartridge or the sound unit holds it low.
    NKMOD_PIN irqIn;

    // Controller ports.
    uint8_t choice;        // 1-6
    NKMOD_PIN tape;        // input cell: "HVC-007.read"; output link: "HVC-007.write"
    uint8_t keyboard[9];   // a 0 bit is a pressed key
    uint32_t keyboardRow;
    uint8_t keyboardLast;  // the last $4016 value the keyboard saw
    NKMOD_INSTANCE* hvc008;
    NKMOD_INPUT* expansion6Input;
    uint8_t expansion6Shift;
};

inline Rp2a03* rp2a03Of(M6502* c) { return reinterpret_cast<Rp2a03*>(c); }
inline Rp2a03* rp2a03FromInstance(NKMOD_INSTANCE* instance) { return rp2a03Of(m6502FromInstance(instance)); }

// The kind.
void rp2a03Init(NKMOD_INFO* record);
NKMOD_INSTANCE* rp2a03Create(NKMOD_MACHINE* owner, uint32_t multiplier, uint32_t options);

// The /IRQ level of the sound unit follows its status; the core sees the
// combination with the cartridge's level.
void rp2a03UpdateIrq(Rp2a03* r);

// The sound unit (apu.cpp).
void apuConstruct(Rp2a03* r);
// A reset, or the power-on state with powerOn.
void apuReset(Rp2a03* r, bool powerOn);
void apuSetClock(Rp2a03* r, uint32_t frequency);
uint32_t apuTick(NKMOD_EVENT* event);
// One tick of the unit, as its event makes it when a receiver on "sound"
// counts the ticks; the unit's time moves on by one tick.
void apuStep(Rp2a03* r);
// Runs the unit up to the clock's current time (every tick due by then).
void apuCatchUp(Rp2a03* r);
void apuWrite(Rp2a03* r, uint32_t reg, uint32_t value);
uint32_t apuReadStatus(Rp2a03* r);
// What a read of 0x4015 would answer, as the unit was last brought up to
// date, with the frame interrupt's flag left set.
uint32_t apuPeekStatus(const Rp2a03* r);
void apuGetSample(NKMOD_WAVESRC* source, int16_t* leftRight);
// The DAC formula: the level (0.0-1.0) of the channels' outputs (pulses the
// sum of both, 0-30; triangle and noise 0-15; samples 0-127).
double apuMixLevel(double pulses, double triangle, double noise, double samples);
// One sample of a level through the console's output stages, dt clock ticks
// after the one before on a clock of the frequency.
double apuFilter(MixState* f, double in, uint32_t dt, uint32_t frequency);
uint32_t apuNoiseBit(const uint8_t* table, uint32_t position);

// The controller ports (padports.cpp).
void padConstruct(Rp2a03* r);
void padReset(Rp2a03* r);
// Control codes of the ports: the answer, or NKRESULT_UNSUPPORTED when the
// code is not theirs.
int32_t padControl(Rp2a03* r, uint32_t code, uint64_t arg, void* inout);
void padWrite4016(Rp2a03* r, uint32_t value);
uint32_t padRead4016(Rp2a03* r);
uint32_t padRead4017(Rp2a03* r);
// What those reads would answer, with no shift register moved.
uint32_t padPeek4016(const Rp2a03* r);
uint32_t padPeek4017(const Rp2a03* r);

}  // namespace cpu
