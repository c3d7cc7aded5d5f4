// The "namco163" kind: the sound of Namco's 163, up to eight wavetable
// channels that play 4-bit samples out of the chip's own 128 bytes of RAM,
// driven through the frame of expsound.h.
//
// Bus (the board forwards its ports with these numbers): 0 the data port,
// which reads and writes the RAM byte at the address register and then,
// with auto-increment on, steps the address within 7 bits; 1 the sound
// switch (bit 6 set silences the chip and stops it); 2 the address register
// (bits 0-6) and auto-increment (bit 7).
//
// Channel k's eight registers are RAM 0x40 + 8k to 0x47 + 8k: an 18-bit
// frequency (+0, +2, bits 0-1 of +4), a 24-bit phase (+1, +3, +5), the wave's
// length (256 - (+4 AND 0xFC) samples), its start in 4-bit samples (+6, two
// samples a byte, the low nibble first) and the volume (bits 0-3 of +7);
// bits 4-6 of RAM 0x7F give the number of channels less one, the active
// ones being the last: 7, 6, ... The chip updates one channel every 15 CPU
// cycles, from channel 7 downwards: it adds the frequency to the phase,
// wraps it at the wave's length and writes it back into the RAM, so each
// channel moves once every 15 x count cycles and plays
// clock x frequency / (15 x count x 65,536 x length).
//
// The chip has one DAC and puts the channels on it in turn: what is heard
// of each is its share, the mean of the active channels' outputs. A channel
// outputs (sample - 8) x volume, 32 here per unit, so one channel alone at
// volume 15 swings about as far as the console's pulse at 15, and eight
// channels playing the same note are as loud as one.
#include <string.h>

#include "expsound.h"
#include "platformcommon.h"

namespace platform {

namespace {

constexpr uint32_t kUpdateCycles = 15;
constexpr int32_t kLevel = 32;

struct Namco163 {
    ExpSound head;
    uint8_t ram[128];
    uint8_t address;       // 0-0x7F
    uint8_t autoIncrement; // 0 or 1
    uint8_t halt;          // 0x40: silent and stopped
    uint8_t count;         // active channels, 1-8
    uint8_t current;       // channels updated since channel 7, 0 to count - 1
    uint8_t divider;       // cycles to the next update
};

Namco163* of(ExpSound* chip) { return reinterpret_cast<Namco163*>(chip); }

uint32_t frequencyOf(const uint8_t* r) { return r[0] | r[2] << 8 | (r[4] & 3u) << 16; }
uint32_t phaseOf(const uint8_t* r) { return r[1] | r[3] << 8 | uint32_t{r[5]} << 16; }
uint32_t lengthOf(const uint8_t* r) { return (256u - (r[4] & 0xFCu)) << 16; }

void updateChannel(Namco163* s, uint32_t channel) {
    uint8_t* r = &s->ram[0x40 + 8 * channel];
    const uint32_t frequency = frequencyOf(r);
    if (frequency == 0) return;
    const uint32_t length = lengthOf(r);
    uint32_t phase = phaseOf(r) + frequency;
    while (phase >= length) phase -= length;
    r[1] = static_cast<uint8_t>(phase);
    r[3] = static_cast<uint8_t>(phase >> 8);
    r[5] = static_cast<uint8_t>(phase >> 16);
}

void run(ExpSound* chip, uint32_t steps) {
    Namco163* s = of(chip);
    if (s->halt) return;
    while (steps != 0) {
        if (steps < s->divider) {
            s->divider = static_cast<uint8_t>(s->divider - steps);
            return;
        }
        steps -= s->divider;
        s->divider = kUpdateCycles;
        if (s->current >= s->count) s->current = 0;
        updateChannel(s, 7u - s->current);
        ++s->current;
    }
}

void stepAddress(Namco163* s) { s->address = static_cast<uint8_t>((s->address + s->autoIncrement) & 0x7F); }

uint32_t read(ExpSound* chip, uint32_t address) {
    Namco163* s = of(chip);
    if (address != 0) return 0;
    const uint8_t value = s->ram[s->address];
    if (!nkmod::debugReading(host)) stepAddress(s); // the debugger's read moves no address
    return value;
}

void write(ExpSound* chip, uint32_t address, uint32_t value) {
    Namco163* s = of(chip);
    const uint8_t v = static_cast<uint8_t>(value);
    switch (address) {
    case 0: {
        const uint32_t a = s->address;
        s->ram[a] = v;
        if (a >= 0x40 && (a & 7) == 4) {
            // A shorter wave takes a phase beyond its end back to the start.
            uint8_t* r = &s->ram[a - 4];
            if (phaseOf(r) >= lengthOf(r)) r[1] = r[3] = r[5] = 0;
        }
        if (a == 0x7F) s->count = static_cast<uint8_t>(((v >> 4) & 7) + 1);
        stepAddress(s);
        break;
    }
    case 1:
        s->halt = v & 0x40;
        break;
    case 2:
        s->autoIncrement = v >> 7;
        s->address = v & 0x7F;
        break;
    default:
        break;
    }
}

int32_t mix(ExpSound* chip) {
    const Namco163* s = of(chip);
    if (s->halt) return 0;
    int32_t sum = 0;
    for (uint32_t channel = 8u - s->count; channel < 8; ++channel) {
        const uint8_t* r = &s->ram[0x40 + 8 * channel];
        if (frequencyOf(r) == 0) continue;
        const uint32_t index = (r[6] + (phaseOf(r) >> 16)) & 0xFF;
        const uint8_t byte = s->ram[index >> 1];
        const int32_t sample = (index & 1) ? byte >> 4 : byte & 15;
        sum += (sample - 8) * (r[7] & 15);
    }
    return sum * kLevel / s->count;
}

void reset(ExpSound* chip) {
    // The RAM keeps its contents.
    Namco163* s = of(chip);
    s->count = 1;
    s->current = 0;
    s->divider = kUpdateCycles;
    s->halt = 0x40;
    s->address = 0;
    s->autoIncrement = 0;
}

const ExpSoundOps kOps = {run, read, write, mix, reset};

}  // namespace

NKMOD_INSTANCE* namco163Create(NKMOD_MACHINE* owner, uint32_t option) {
    auto* s = static_cast<Namco163*>(host->memAllocZero(sizeof(Namco163)));
    if (!s) return nullptr;
    expSoundSetUp(&s->head, owner, option, &kOps);
    return &s->head.instance;
}

void namco163Init(NKMOD_INFO* record) { expSoundInitRecord(record, u"namco163", namco163Create); }

}  // namespace platform
