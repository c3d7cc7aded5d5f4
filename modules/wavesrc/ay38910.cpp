// The "ay-3-8910" kind.
#include "ay38910.h"

#include <cstddef>

#include "wavecommon.h"

namespace wave {

const int16_t kAyAmplitude[16] = {0, 39, 55, 79, 112, 159, 225, 319, 451, 639, 904, 1279, 1809, 2559, 3619, 5119};

namespace {

constexpr uint32_t kMinClock = 1000000;
constexpr uint32_t kMaxClock = 2000000;

// The bits each register keeps; the chip reads the others back as 0.
constexpr uint8_t kRegisterMask[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                       0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

Ay38910* fromWave(NKMOD_WAVESRC* w) { return blockOf<Ay38910>(w, offsetof(Ay38910, wave)); }
Ay38910* fromBlock(NKMOD_WAVEBLOCK* b) { return blockOf<Ay38910>(b, offsetof(Ay38910, blockSide)); }
Ay38910* fromDa(NKMOD_ADDRESSBUS* b) { return blockOf<Ay38910>(b, offsetof(Ay38910, da) + offsetof(NKMOD_BUSSLOT, defaults)); }

uint32_t noiseAfterShift(uint32_t s) {
    const uint32_t in = ~((s >> 13) ^ (s >> 16)) & 1u;
    return ((s << 1) | in) & 0x1FFFFu;
}

void shiftNoise(Ay38910* c) { c->noiseShift = noiseAfterShift(c->noiseShift); }

// A shift of the noise register is affine over its 17 bits (the feedback is
// an XNOR): the state after 2^k shifts is a constant XOR what each set bit
// of the state adds. Kept by bytes of the state, the maps for k = 0-16 move
// the register on by any number of shifts below 2^17 in at most 17 steps of
// three look-ups.
struct NoiseJump {
    uint32_t constant[17];       // [k]: the state 0 after 2^k shifts
    uint32_t byBytes[17][3][256]; // [k][byte][value]: what those bits add

    NoiseJump() {
        uint32_t image[17]; // what each bit adds after 2^k shifts
        constant[0] = noiseAfterShift(0);
        for (uint32_t bit = 0; bit < 17; ++bit) image[bit] = noiseAfterShift(1u << bit) ^ constant[0];
        for (uint32_t k = 0;; ++k) {
            for (uint32_t byte = 0; byte < 3; ++byte) {
                for (uint32_t value = 0; value < 256; ++value) {
                    uint32_t sum = 0;
                    for (uint32_t bit = 0; bit < 8 && byte * 8 + bit < 17; ++bit) {
                        if (value & (1u << bit)) sum ^= image[byte * 8 + bit];
                    }
                    byBytes[k][byte][value] = sum;
                }
            }
            if (k == 16) break;
            // The next map is this one twice.
            constant[k + 1] = apply(k, constant[k]);
            uint32_t twice[17];
            for (uint32_t bit = 0; bit < 17; ++bit) twice[bit] = apply(k, apply(k, 1u << bit)) ^ constant[k + 1];
            for (uint32_t bit = 0; bit < 17; ++bit) image[bit] = twice[bit];
        }
    }

    uint32_t apply(uint32_t k, uint32_t s) const {
        return constant[k] ^ byBytes[k][0][s & 0xFF] ^ byBytes[k][1][(s >> 8) & 0xFF] ^ byBytes[k][2][(s >> 16) & 1];
    }

    uint32_t shifted(uint32_t s, uint64_t shifts) const {
        for (uint32_t k = 0; k < 17 && shifts != 0; ++k, shifts >>= 1) {
            if (shifts & 1) s = apply(k, s);
        }
        return s;
    }
};

// One envelope step. A ramp runs 16 levels; the step after its last one
// ends it, and the shape (R13: continue 8, attack 4, alternate 2, hold 1)
// says what follows.
void stepEnvelope(Ay38910* c) {
    if (c->attack ? c->envelopeLevel < 15 : c->envelopeLevel > 0) {
        c->envelopeLevel = static_cast<uint8_t>(c->envelopeLevel + (c->attack ? 1 : -1));
        return;
    }
    const uint8_t shape = c->shape;
    if (!(shape & 8)) {
        c->hold = 1;
        c->envelopeLevel = 0;
    } else if (shape & 1) {
        c->hold = 1;
        c->envelopeLevel = ((c->attack != 0) != ((shape & 2) != 0)) ? 15 : 0;
    } else if (shape & 2) {
        c->attack ^= 1;
    } else {
        c->envelopeLevel = c->attack ? 0 : 15;
    }
}

// `fastest`: the most chip ticks every output sample runs (0 when the pin
// clocks the chip, whose ticks per sample nobody knows).
int32_t channelValue(const Ay38910* c, int k, uint64_t fastest) {
    const AyTone& t = c->tone[k];
    const uint8_t amplitude = t.amplitude;
    const uint32_t lvl = (amplitude & 0x10) ? c->envelopeLevel : (amplitude & 0x0F);
    if (lvl == 0) return 0;
    // The mixer gates the channel: each of tone and noise lets it through
    // when disabled or high; both disabled leave it standing at its level,
    // which is how programs play samples through the amplitude registers.
    // A tone that flips at least once every sample lies above what the
    // output can carry (period 3 at 44.1 kHz would fold down to 6.8 kHz):
    // it stands at its high level, as periods 0 and 1 do.
    const bool above = t.period <= 1 || t.period <= fastest;
    const bool toneOpen = (c->mixer & (1u << k)) || above || t.output;
    const bool noiseOpen = (c->mixer & (8u << k)) || ((c->noiseShift >> 16) & 1);
    const int32_t a = kAyAmplitude[lvl];
    return (toneOpen && noiseOpen) ? a : -(a + 2);
}

int32_t channelSum(const Ay38910* c, uint64_t fastest) {
    return channelValue(c, 0, fastest) + channelValue(c, 1, fastest) + channelValue(c, 2, fastest);
}

// A counter that grows by one each step and starts again from 0 on
// reaching its period (as the chip's tick moves it), moved on by steps at
// once: how many times it started again.
uint64_t advanceCounter(uint32_t* counter, uint32_t period, uint64_t steps) {
    if (steps == 0) return 0;
    const uint64_t first = *counter >= period ? 1 : period - *counter;
    if (steps < first) {
        *counter += static_cast<uint32_t>(steps);
        return 0;
    }
    const uint64_t rest = steps - first;
    *counter = static_cast<uint32_t>(rest % period);
    return 1 + rest / period;
}

// The steps until such a counter starts again (at least 1).
uint64_t stepsToRestart(uint32_t counter, uint32_t period) { return counter >= period ? 1 : period - counter; }

// The noise register comes back to a state after 2^17 - 1 shifts (its
// feedback is x^17 + x^14 + 1, primitive); a repeating envelope shape comes
// back after 16 or 32 steps.
constexpr uint64_t kNoiseCycle = 131071;
constexpr uint64_t kEnvelopeCycle = 32;

// Ticks in which nothing that a channel lets through changes: every counter
// moves on at once, with the flips, shifts and steps nobody hears.
void skipTicks(Ay38910* c, uint64_t ticks) {
    if (ticks == 0) return;
    for (AyTone& t : c->tone) {
        if (t.period <= 1) continue;
        t.output ^= static_cast<uint8_t>(advanceCounter(&t.counter, t.period, ticks) & 1);
    }
    // Noise and envelope move on the second of every two ticks.
    const uint64_t steps = (ticks + c->half) / 2;
    c->half ^= static_cast<uint8_t>(ticks & 1);
    const uint64_t shifts = advanceCounter(&c->noiseCounter, c->noisePeriod ? c->noisePeriod : 1, steps) % kNoiseCycle;
    static const NoiseJump jump;
    c->noiseShift = jump.shifted(c->noiseShift, shifts);
    uint64_t envelopeSteps = advanceCounter(&c->envelopeCounter, c->envelopePeriod ? c->envelopePeriod : 1, steps);
    if ((c->shape & 9) == 8) envelopeSteps %= kEnvelopeCycle; // continues and never holds
    while (envelopeSteps-- > 0 && !c->hold) stepEnvelope(c);
}

// The ticks from now to the first one that can change what a channel gives:
// a flip of a tone it lets through, a shift of the noise it lets through, a
// step of the envelope it follows; UINT64_MAX when none can.
uint64_t quietTicks(const Ay38910* c, uint64_t fastest) {
    uint64_t quiet = UINT64_MAX;
    bool noiseHeard = false;
    bool envelopeHeard = false;
    for (int k = 0; k < 3; ++k) {
        const AyTone& t = c->tone[k];
        const bool envelope = (t.amplitude & 0x10) != 0;
        if (!envelope && (t.amplitude & 0x0F) == 0) continue; // silent whatever happens
        envelopeHeard |= envelope;
        if (!(c->mixer & (8u << k))) noiseHeard = true;
        const bool above = t.period <= 1 || t.period <= fastest;
        if (!(c->mixer & (1u << k)) && !above) {
            const uint64_t flip = stepsToRestart(t.counter, t.period);
            if (flip < quiet) quiet = flip;
        }
    }
    // The n-th step of noise or envelope comes at tick 2n - half.
    if (noiseHeard) {
        const uint64_t shift = 2 * stepsToRestart(c->noiseCounter, c->noisePeriod ? c->noisePeriod : 1) - c->half;
        if (shift < quiet) quiet = shift;
    }
    if (envelopeHeard && !c->hold) {
        const uint64_t step =
            2 * stepsToRestart(c->envelopeCounter, c->envelopePeriod ? c->envelopePeriod : 1) - c->half;
        if (step < quiet) quiet = step;
    }
    return quiet;
}

// Before anything changes what the chip gives, the pairs a following
// consumer finds due are made as they were.
void catchUp(Ay38910* c) {
    c->ahead.catchUp([c](int16_t* out, uint32_t n) { ay38910Render(c, out, n); });
}

void getSample(NKMOD_WAVESRC* source, int16_t* leftRight) {
    Ay38910* c = fromWave(source);
    if (c->ahead.count != 0) {
        c->ahead.getBlock(leftRight, 1, [](int16_t*, uint32_t) {});
        return;
    }
    uint64_t fastest = 0;
    if (c->clock) {
        for (uint64_t n = c->ticks.next(); n > 0; --n) ay38910Tick(c);
        fastest = c->ticks.whole;
    }
    const int32_t sum = channelSum(c, fastest);
    const int16_t out = saturate16((int64_t{sum} + c->previous) / 2);
    c->previous = sum;
    leftRight[0] = out;
    leftRight[1] = out;
}

void getBlock(NKMOD_WAVEBLOCK* block, int16_t* leftRight, uint32_t count) {
    Ay38910* c = fromBlock(block);
    c->ahead.getBlock(leftRight, count, [c](int16_t* out, uint32_t n) { ay38910Render(c, out, n); });
}

int32_t follow(NKMOD_WAVEBLOCK* block, NKMOD_WAVELINE* line) {
    Ay38910* c = fromBlock(block);
    // Driven by the pin, its ticks come with the machine's events.
    if (line && !c->clock) return NKRESULT_UNSUPPORTED;
    c->ahead.follow(line);
    return NKRESULT_OK;
}

void reset(Ay38910* c) {
    catchUp(c);
    for (uint8_t& r : c->registers) r = 0;
    c->selected = 0;
    for (AyTone& t : c->tone) t = AyTone{0, 0, 0, 0};
    c->half = 0;
    c->noisePeriod = c->noiseCounter = 0;
    c->noiseShift = 0x10000;
    c->mixer = 0;
    c->envelopePeriod = c->envelopeCounter = 0;
    c->envelopeLevel = 0;
    c->attack = 0;
    c->shape = 0;
    c->hold = 1;
    c->dividerCount = 0;
    c->previous = 0;
}

uint32_t daRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    Ay38910* c = fromDa(bus);
    if (address != 2) return 0xFF;
    const uint8_t r = c->selected;
    // A port set as input reads its pins; one set as output reads back its
    // latch, which programs rely on to change single bits of it.
    if (r == 14 && !(c->mixer & 0x40)) return c->ioa.bus->read(c->ioa.bus, 0) & 0xFF;
    if (r == 15 && !(c->mixer & 0x80)) return c->iob.bus->read(c->iob.bus, 0) & 0xFF;
    return c->registers[r];
}

void daWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    Ay38910* c = fromDa(bus);
    if (address == 0) {
        c->selected = value & 15;
    } else if (address == 1) {
        ay38910WriteRegister(c, c->selected, static_cast<uint8_t>(value));
    }
}

void clockDrive(NKMOD_PIN* pin, int32_t) {
    Ay38910* c = blockOf<Ay38910>(pin, offsetof(Ay38910, clockPin));
    if (++c->dividerCount >= c->divider) {
        c->dividerCount = 0;
        ay38910Tick(c);
    }
}

void resetRise(NKMOD_PIN* pin, int32_t) { reset(blockOf<Ay38910>(pin, offsetof(Ay38910, resetPin))); }

void setRate(Ay38910* c, uint32_t rate) {
    catchUp(c);
    c->rate = rate;
    c->divider = 8;
    c->dividerCount = 0;
    if (c->clock) {
        c->ticks.set(c->clock, uint64_t{rate} * 8);
        c->divider = 1;
    }
}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    Ay38910* c = ay38910Of(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (code & 0xFFFF0000u) {
    case NKCTRL_RESET:
        reset(c);
        return NKRESULT_OK;
    case NKCTRL_SETSOUNDFORMAT:
        if (!acceptRate(arg, u"ay-3-8910")) return NKRESULT_BADARG;
        setRate(c, static_cast<uint32_t>(arg));
        return NKRESULT_OK;
    case NKCTRL_GETPIN: {
        NKMOD_PIN* pins[5] = {&c->clockPin, &c->resetPin, &c->bc1, &c->bc2, &c->bdir};
        if (sub > 4) break;
        return handOut(inout, &pins[sub]->input);
    }
    case NKCTRL_GETADDRESSBUS:
        if (sub != 0) break;
        return handOut(inout, c->da.bus);
    case NKCTRL_SETADDRESSBUS:
        if (sub != 1 && sub != 2) break;
        if (!inout) return NKRESULT_BADARG;
        (sub == 1 ? c->ioa : c->iob).bus = static_cast<NKMOD_ADDRESSBUS*>(inout);
        return NKRESULT_OK;
    case NKCTRL_GETWAVESRC:
        return handOut(inout, &c->wave);
    case NKCTRL_GETWAVEBLOCK:
        if (sub != 0) break;
        return handOut(inout, &c->blockSide);
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

void release(NKMOD_INSTANCE* instance) { releaseAfterWord(instance); }

const NKMOD_PORT kPorts[] = {
    {u"CLOCK", NKPORT_PIN, 0x500, 0, 0},
    {u"/RESET", NKPORT_PIN, 0x500, 1, 0},
    {u"BC1", NKPORT_PIN, 0x500, 2, 0},
    {u"BC2", NKPORT_PIN, 0x500, 3, 0},
    {u"BDIR", NKPORT_PIN, 0x500, 4, 0},
    {u"DA", NKPORT_ADDRESSBUS, 0x2500, 0, 0},
    {u"IOA", NKPORT_ADDRESSBUS, 0x2600, 1, 0},
    {u"IOB", NKPORT_ADDRESSBUS, 0x2600, 2, 0},
    {u"wavesrc", NKPORT_WAVESRC, 0x100, 0, 0},
};

}  // namespace

Ay38910* ay38910Of(NKMOD_INSTANCE* instance) { return blockOf<Ay38910>(instance, offsetof(Ay38910, instance)); }

void ay38910Tick(Ay38910* c) {
    for (AyTone& t : c->tone) {
        // Periods 0 and 1 would flip the output at a sixteenth of the
        // clock, far above hearing: the output stands high instead.
        if (t.period <= 1) continue;
        if (++t.counter >= t.period) {
            t.counter = 0;
            t.output ^= 1;
        }
    }
    c->half ^= 1;
    if (c->half) return;
    const uint32_t noisePeriod = c->noisePeriod ? c->noisePeriod : 1;
    if (++c->noiseCounter >= noisePeriod) {
        c->noiseCounter = 0;
        shiftNoise(c);
    }
    const uint32_t envelopePeriod = c->envelopePeriod ? c->envelopePeriod : 1;
    if (++c->envelopeCounter >= envelopePeriod) {
        c->envelopeCounter = 0;
        if (!c->hold) stepEnvelope(c);
    }
}

void ay38910Render(Ay38910* c, int16_t* out, uint32_t count) {
    if (!c->clock) {
        for (uint32_t k = 0; k < count; ++k) getSample(&c->wave, out + k * 2);
        return;
    }
    const uint64_t fastest = c->ticks.whole;
    int32_t sum = channelSum(c, fastest);
    uint64_t lag = 0; // ticks run but not yet applied to the counters
    walkRuns(
        c->ticks, count, quietTicks(c, fastest),
        [&](uint32_t k, uint32_t run, uint64_t ticks) {
            // The same sum throughout: the first sample the mean with the
            // one before.
            lag += ticks;
            putMono(out, k, saturate16((int64_t{sum} + c->previous) / 2));
            c->previous = sum;
            const int16_t steady = saturate16(sum);
            for (uint32_t i = 1; i < run; ++i) putMono(out, k + i, steady);
        },
        [&](uint32_t k, uint64_t ticks) {
            // The ticks of the sample that reaches the change one by one.
            skipTicks(c, lag);
            lag = 0;
            for (uint64_t i = 0; i < ticks; ++i) ay38910Tick(c);
            sum = channelSum(c, fastest);
            putMono(out, k, saturate16((int64_t{sum} + c->previous) / 2));
            c->previous = sum;
            return quietTicks(c, fastest);
        });
    skipTicks(c, lag);
}

void ay38910WriteRegister(Ay38910* c, uint8_t index, uint8_t value) {
    index &= 15;
    // The I/O ports' registers change nothing that is heard.
    if (index < 14) catchUp(c);
    value &= kRegisterMask[index];
    const uint8_t oldMixer = c->mixer;
    c->registers[index] = value;
    const uint8_t* r = c->registers;
    switch (index) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: {
        const int k = index / 2;
        c->tone[k].period = r[k * 2] | (uint32_t{r[k * 2 + 1]} << 8);
        break;
    }
    case 6:
        c->noisePeriod = value;
        break;
    case 7:
        c->mixer = value;
        // A port turned to output drives its latch at once.
        if ((value & 0x40) && !(oldMixer & 0x40)) c->ioa.bus->write8(c->ioa.bus, 0, r[14]);
        if ((value & 0x80) && !(oldMixer & 0x80)) c->iob.bus->write8(c->iob.bus, 0, r[15]);
        break;
    case 8:
    case 9:
    case 10:
        c->tone[index - 8].amplitude = value;
        break;
    case 11:
    case 12:
        c->envelopePeriod = r[11] | (uint32_t{r[12]} << 8);
        break;
    case 13:
        // A new shape starts its first ramp from the beginning.
        c->shape = value;
        c->hold = 0;
        c->attack = (value & 4) ? 1 : 0;
        c->envelopeLevel = c->attack ? 0 : 15;
        c->envelopeCounter = 0;
        break;
    case 14:
        if (c->mixer & 0x40) c->ioa.bus->write8(c->ioa.bus, 0, value);
        break;
    default:
        if (c->mixer & 0x80) c->iob.bus->write8(c->iob.bus, 0, value);
        break;
    }
}

NKMOD_INSTANCE* ay38910Create(NKMOD_MACHINE* owner, uint32_t clock) {
    Ay38910* c = allocateBlock<Ay38910>();
    if (!c) return nullptr;
    c->owner = owner;
    c->instance.release = release;
    c->instance.control = control;
    host->pinInit(&c->clockPin, NKPIN_ALWAYS, clockDrive, 0);
    host->pinInit(&c->resetPin, NKPIN_RISE, resetRise, 1);
    host->pinInit(&c->bc1, NKPIN_ALWAYS, nullptr, 0);
    host->pinInit(&c->bc2, NKPIN_ALWAYS, nullptr, 0);
    host->pinInit(&c->bdir, NKPIN_ALWAYS, nullptr, 0);
    host->busSlotInit(&c->da);
    host->busSlotInit(&c->ioa);
    host->busSlotInit(&c->iob);
    c->da.defaults.read = daRead;
    c->da.defaults.write8 = daWrite;
    c->da.defaults.write16 = host->busWrite16Default;
    c->da.defaults.write32 = host->busWrite32Default;
    c->wave.getSample = getSample;
    c->blockSide.getBlock = getBlock;
    c->blockSide.follow = follow;
    if (clock) c->clock = clock < kMinClock ? kMinClock : (clock > kMaxClock ? kMaxClock : clock);
    setRate(c, kDefaultRate);
    reset(c);
    return &c->instance;
}

void ay38910Init(NKMOD_INFO* record) {
    initKindRecord(record, u"ay-3-8910", NKMOD_CATEGORY_PLAIN, kPorts, sizeof kPorts / sizeof kPorts[0]);
    record->create.plain = ay38910Create;
}

}  // namespace wave
