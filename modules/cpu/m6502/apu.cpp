// The rp2a03's sound unit: two pulse channels, a triangle, a noise channel,
// the delta-modulation channel and the frame sequencer, ticking at a fixed
// rate of machine time, heard through the kind's wave source and mixed with
// further sources over the "sound" bus; and the chip's two DMA units, which
// halt the CPU for the sprite copy ($4014) and the sample channel's fetches.
//
// The unit runs behind the machine: it catches up to the clock's time when
// a register is read or written and when a sample is taken, and its event
// comes only at the ticks the CPU can tell apart (the frame sequencer's
// steps, whose interrupt the CPU sees, and the sample channel's fetches),
// so that the CPU runs long slices in between. A receiver on "sound" that
// counts the ticks (a cartridge clocked by the CPU's cycle) gets the event
// at every tick instead. The sample channel's next fetch is known ahead:
// the CPU is told the tick of its halt request (M6502::haltAt), and the
// instruction whose cycles reach it takes the stall at the cycle it lands
// on, so the lazy unit and the per-tick one show the CPU the same stalls.
//
// Each CPU cycle is either the first half of an APU cycle ("get", on which
// a DMA may read) or its second ("put"): here the cycles whose tick leaves
// the tick counter odd are get cycles. The sprite DMA takes 513 cycles when
// written on a get cycle, 514 on a put; a sample fetch 3 or 4 by the cycle
// its halt lands on, and 1 to 3 inside a sprite DMA.
//
// The mix follows the console's DACs: the two pulses through one non-linear
// stage, triangle, noise and samples through another; the sum reaches the
// "sound" bus as a signed 16-bit level, and what comes back passes the
// console's output stages (high-pass at 90 Hz and at 440 Hz, low-pass at
// 14 kHz) at the rate samples are taken. A sample is the mean of four mixes
// spread over the time since the one before, so that notes above the
// sample rate's half fold back less.
#include <algorithm>
#include <cmath>

#include "rp2a03.h"

namespace cpu {

namespace {

const uint8_t kDutyPatterns[4] = {0x01, 0x03, 0x0F, 0x3F};

const uint8_t kLengths[32] = {10, 254, 20,  2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                              12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};

const uint16_t kNoisePeriods[16] = {2, 4, 8, 16, 32, 48, 64, 80, 101, 127, 190, 254, 381, 508, 1017, 2034};

const uint16_t kDmcRates[16] = {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54};

const uint16_t kSweepLimits[8] = {1023, 1365, 1638, 1820, 1927, 1985, 2016, 2032};

// The triangle's level at each of its 32 steps; step 0 is where a reset
// leaves it.
const uint8_t kTriangle[32] = {15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,
                               0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15};

constexpr uint64_t kNever = UINT64_MAX;

enum : uint8_t { FRAME_QUARTER = 1, FRAME_HALF = 2, FRAME_IRQ = 4 };

// The frame sequencer's steps in cycles since its restart, as the chip
// takes them: the four-step sequence raises its interrupt on three cycles
// in a row and restarts on the last of them; the five-step one has a silent
// fourth step.
constexpr uint32_t kFrameQuarter2 = 14913;
constexpr uint32_t kFrameQuarter3 = 22371;
constexpr uint32_t kFrameIrqFirst = 29828;
constexpr uint32_t kFrameFourStepEnd = 29830;
constexpr uint32_t kFrameFiveStepHalf = 37281;
constexpr uint32_t kFrameFiveStepEnd = 37282;

Rp2a03* fromEvent(NKMOD_EVENT* event) { return blockOf<Rp2a03>(event, offsetof(Rp2a03, apuEvent)); }
Rp2a03* fromWavesrc(NKMOD_WAVESRC* source) { return blockOf<Rp2a03>(source, offsetof(Rp2a03, wavesrc)); }

void buildNoiseTable(uint8_t* table, uint32_t length, uint32_t tap) {
    uint32_t shifter = 0x4000;
    for (uint32_t i = 0; i < length; ++i) {
        if (shifter & 2) table[i >> 3] |= static_cast<uint8_t>(1u << (i & 7));
        const uint32_t feedback = (shifter ^ (shifter >> tap)) & 1;
        shifter = (shifter >> 1) | (feedback << 14);
    }
}

// The sprite DMA's stall, taken before the next decode.
uint32_t dmaHook(M6502* c) {
    Rp2a03* r = rp2a03Of(c);
    const uint32_t cycles = r->dmaStall;
    r->dmaStall = 0;
    c->preStep = nullptr;
    return cycles;
}

void stall(Rp2a03* r, uint32_t cycles) {
    r->dmaStall += cycles;
    r->core.preStep = dmaHook;
}

// Whether the CPU cycle at the clock's tick is a get cycle (the first half
// of an APU cycle).
bool getCycle(const Rp2a03* r, uint64_t tick) {
    const int64_t q = r->tickQuotient;
    const int64_t d = static_cast<int64_t>(tick - r->apuNextAt);
    const int64_t steps = d >= 0 ? d / q : -((-d + q - 1) / q);
    return ((r->tickCounter + 1 + steps) & 1) != 0;
}

// Whether an access made now (the unit caught up: its last tick is the
// access's cycle) falls on a get cycle. For a caught-up unit this is
// getCycle of the clock's time, the reference of both DMA units, so the
// frame sequence and the DMAs keep the same halves of the APU cycle.
bool accessOnGetCycle(const Rp2a03* r) { return (r->tickCounter & 1) != 0; }

// The earliest halt request of the sample channel, as the CPU sees it: not
// before the cycle a halt that found only writes waits for.
void armHalt(Rp2a03* r) {
    M6502* c = &r->core;
    uint64_t at = std::min(r->dmcLoadAt, r->dmcReloadAt);
    if (at != kNever && at < c->haltNotBefore) at = c->haltNotBefore;
    m6502SetHalt(c, at);
}

void predictReload(Rp2a03* r);

// The CPU's halt landed on a read cycle: the sample DMA holds it for that
// cycle, a dummy cycle, an alignment cycle when the next one is a put, and
// its get. A refetch the unit has already made leaves the next one to ask
// for.
uint32_t dmcHalt(M6502* c, uint64_t tick) {
    Rp2a03* r = rp2a03Of(c);
    if (r->dmcLoadAt == kNever && r->dmcReloadAt == kNever) {
        armHalt(r);
        return 0;
    }
    if (r->dmcLoadAt <= r->dmcReloadAt) {
        r->dmcLoadAt = kNever;
        armHalt(r);
    } else {
        r->dmcHandledUntil = r->dmcReloadAt;
        r->dmcReloadAt = kNever;
        predictReload(r);
    }
    return getCycle(r, tick) ? 3 : 4;
}

// Envelope decay of a pulse or the noise channel at a quarter frame.
template <typename Channel>
void clockEnvelope(Channel& ch) {
    constexpr uint16_t kNeeded = APU_ENABLED | APU_DECAYS | APU_ENVELOPE_RUNNING;
    if ((ch.flags & kNeeded) != kNeeded) return;
    if (--ch.envelopeDivider != 0) return;
    ch.envelopeDivider = ch.envelopePeriod;
    if (ch.volume > 0) --ch.volume;
    if (ch.volume != 0) return;
    if (ch.flags & APU_LOOP) {
        ch.volume = 15;
    } else {
        ch.flags &= static_cast<uint16_t>(~(APU_SOUNDING | APU_VOLUME | APU_ENVELOPE_RUNNING));
    }
}

// Length counter at a half frame; true when it just expired. A write of
// the counter or of its halt in the cycle before meets this clock: the
// clock counts by the halt the channel had, and a reload is lost while the
// counter it replaced was not 0 and counted (that one counts down instead);
// from 0 the reload holds and is not counted.
template <typename Channel>
bool clockLength(Channel& ch, uint64_t tick) {
    uint16_t flags = ch.flags;
    const LengthWrite& w = ch.lengthWrite;
    if (w.tick == tick) {
        flags = static_cast<uint16_t>(w.counted ? (flags | APU_COUNTS) : (flags & ~APU_COUNTS));
        if (w.reloaded) {
            if (w.before == 0 || !(flags & APU_COUNTS)) return false;
            ch.length = w.before;
        }
    }
    constexpr uint16_t kNeeded = APU_ENABLED | APU_COUNTS | APU_LENGTH_RUNNING;
    if ((flags & kNeeded) != kNeeded) return false;
    if (ch.length > 0 && --ch.length != 0) return false;
    ch.flags &= static_cast<uint16_t>(~(APU_SOUNDING | APU_LENGTH_RUNNING));
    return true;
}

// A write of a channel's length counter or halt: what the unit's next tick
// must know of the channel before it.
template <typename Channel>
void noteLengthWrite(const Rp2a03* r, Channel& ch, bool reload) {
    ch.lengthWrite.tick = r->apuNextAt;
    ch.lengthWrite.counted = (ch.flags & APU_COUNTS) ? 1 : 0;
    ch.lengthWrite.reloaded = reload ? 1 : 0;
    ch.lengthWrite.before = ch.length;
}

void clockSweep(ApuPulse& ch, bool first) {
    constexpr uint16_t kNeeded = APU_ENABLED | APU_SWEEP | APU_SWEEP_RUNNING;
    if ((ch.flags & kNeeded) != kNeeded) return;
    if (ch.sweepDivider != 0) {
        --ch.sweepDivider;
        return;
    }
    ch.sweepDivider = ch.sweepPeriod;
    const int32_t period = ch.period;
    const int32_t change = period >> ch.sweepShift;
    constexpr uint16_t kStopped = APU_SWEEP_RUNNING | APU_PERIOD;
    int32_t next;
    if (ch.flags & APU_NEGATE) {
        // Pulse 1 subtracts the ones' complement.
        next = period - change - (first ? 1 : 0);
        if (next <= 8) {
            next = 8;
            ch.flags &= static_cast<uint16_t>(~kStopped);
        }
    } else {
        next = period + change;
        const int32_t limit = kSweepLimits[ch.sweepShift & 7];
        if (next >= limit) {
            next = limit;
            ch.flags &= static_cast<uint16_t>(~kStopped);
        }
    }
    ch.period = static_cast<uint16_t>(next);
}

void quarterFrame(Rp2a03* r) {
    clockEnvelope(r->pulse[0]);
    clockEnvelope(r->pulse[1]);
    clockEnvelope(r->noise);
    ApuTriangle& t = r->triangle;
    constexpr uint16_t kNeeded = APU_ENABLED | APU_COUNTS | APU_LINEAR_LOADED | APU_LINEAR_RUNNING;
    // Stopped, the triangle holds the level of its step.
    if ((t.flags & kNeeded) == kNeeded && (t.linearCounter == 0 || --t.linearCounter == 0)) {
        t.flags &= static_cast<uint16_t>(~(APU_SOUNDING | APU_LINEAR_RUNNING));
    }
}

void halfFrame(Rp2a03* r) {
    const uint64_t tick = r->tickAt;
    if (clockLength(r->pulse[0], tick)) r->status &= static_cast<uint8_t>(~0x01);
    if (clockLength(r->pulse[1], tick)) r->status &= static_cast<uint8_t>(~0x02);
    if (clockLength(r->triangle, tick)) r->status &= static_cast<uint8_t>(~0x04);
    if (clockLength(r->noise, tick)) r->status &= static_cast<uint8_t>(~0x08);
    clockSweep(r->pulse[0], true);
    clockSweep(r->pulse[1], false);
}

void frameActions(Rp2a03* r, uint32_t actions) {
    if ((actions & FRAME_IRQ) && !(r->last4017 & 0x40)) {
        r->status |= APU_STATUS_FRAME_IRQ;
        rp2a03UpdateIrq(r);
    }
    if (actions & FRAME_QUARTER) quarterFrame(r);
    if (actions & FRAME_HALF) halfFrame(r);
    r->sound->write8(r->sound, 0, actions);
}

void frameSequencer(Rp2a03* r) {
    // A $4017 write restarts the sequence a few cycles later; the five-step
    // mode then clocks the channels at once.
    if (r->frameWriteDelay != 0 && --r->frameWriteDelay == 0) {
        r->frameCounter = 0;
        if (r->last4017 & 0x80) frameActions(r, FRAME_QUARTER | FRAME_HALF);
        return;
    }
    const uint32_t n = ++r->frameCounter;
    if (n < kFrameStepTicks) return;
    uint32_t actions = 0;
    if (n == kFrameStepTicks || n == kFrameQuarter3) {
        actions = FRAME_QUARTER;
    } else if (n == kFrameQuarter2) {
        actions = FRAME_QUARTER | FRAME_HALF;
    } else if (r->last4017 & 0x80) {
        if (n == kFrameFiveStepHalf) {
            actions = FRAME_QUARTER | FRAME_HALF;
        } else if (n >= kFrameFiveStepEnd) {
            r->frameCounter = 0;
        }
    } else if (n == kFrameIrqFirst) {
        actions = FRAME_IRQ;
    } else if (n == kFrameIrqFirst + 1) {
        actions = FRAME_QUARTER | FRAME_HALF | FRAME_IRQ;
    } else if (n >= kFrameFourStepEnd) {
        actions = FRAME_IRQ;
        r->frameCounter = 0;
    }
    if (actions != 0) frameActions(r, actions);
}

void restartSample(ApuDmc& d) {
    d.address = d.sampleAddress;
    d.bytesLeft = d.sampleLength;
}

// The memory reader: fills the empty sample buffer while the sample has
// bytes left, taking the CPU's bus (the CPU's stall comes from its halt
// request, known ahead); the last byte restarts a looped sample or raises
// the interrupt. True when it fetched.
bool fillDmcBuffer(Rp2a03* r) {
    ApuDmc& d = r->dmc;
    if (d.bufferFull || d.bytesLeft == 0) return false;
    NKMOD_ADDRESSBUS* bus = r->core.bus;
    d.buffer = static_cast<uint8_t>(bus->read(bus, d.address));
    d.bufferFull = 1;
    d.address = static_cast<uint16_t>(d.address == 0xFFFF ? 0x8000 : d.address + 1);
    if (--d.bytesLeft != 0) return true;
    if (d.flags & DMC_LOOP) {
        restartSample(d);
    } else if (d.flags & DMC_IRQ) {
        r->status |= APU_STATUS_DMC_IRQ;
        rp2a03UpdateIrq(r);
    }
    return true;
}

// The output unit, at each period of the rate: one bit of the shift
// register moves the level, and after eight the buffer's byte comes in.
void clockDmc(Rp2a03* r) {
    ApuDmc& d = r->dmc;
    if (d.rateCounter > 1) {
        --d.rateCounter;
        return;
    }
    // The timer takes a new rate only when it reloads: a $4010 write leaves
    // the period under way alone.
    d.rateCounter = d.rate;
    if (!d.silent) {
        if (d.shift & 1) {
            if (d.level < 126) d.level = static_cast<uint8_t>(d.level + 2);
        } else if (d.level > 1) {
            d.level = static_cast<uint8_t>(d.level - 2);
        }
    }
    d.shift = static_cast<uint8_t>(d.shift >> 1);
    if (d.bitsLeft > 1) {
        --d.bitsLeft;
        return;
    }
    d.bitsLeft = 8;
    if (!d.bufferFull) {
        d.silent = 1;
        return;
    }
    d.silent = 0;
    d.shift = d.buffer;
    d.bufferFull = 0;
    fillDmcBuffer(r);
}

// Shared by the pulse channels and the noise channel: $4000, $4004, $400C.
template <typename Channel>
void writeEnvelope(const Rp2a03* r, Channel& ch, uint32_t v) {
    noteLengthWrite(r, ch, false);
    if (v & 0x10) {
        ch.flags &= static_cast<uint16_t>(~APU_DECAYS);
        ch.volume = static_cast<uint8_t>(v & 15);
    } else {
        ch.envelopePeriod = static_cast<uint8_t>((v & 15) + 1);
        if (!(ch.flags & APU_DECAYS)) {
            ch.flags |= APU_DECAYS;
            ch.volume = 15;
            ch.envelopeDivider = ch.envelopePeriod;
        }
    }
    if (v & 0x20) {
        ch.flags = static_cast<uint16_t>((ch.flags & ~APU_COUNTS) | APU_LOOP);
    } else {
        ch.flags = static_cast<uint16_t>((ch.flags & ~APU_LOOP) | APU_COUNTS);
    }
}

// Loading a length counter: $4003, $4007, $400B, $400F.
template <typename Channel>
void loadLength(Rp2a03* r, Channel& ch, uint32_t v, uint8_t statusBit) {
    // A disabled channel keeps its counter at 0.
    if (!(ch.flags & APU_ENABLED)) return;
    noteLengthWrite(r, ch, true);
    ch.length = kLengths[(v >> 3) & 31];
    r->status |= statusBit;
    ch.flags |= APU_SOUNDING;
}

template <typename Channel>
void restartEnvelope(Channel& ch) {
    if (ch.flags & APU_DECAYS) {
        ch.volume = 15;
        ch.envelopeDivider = ch.envelopePeriod;
    }
}

template <typename Channel>
void setBit(Channel& ch, uint16_t bit, bool on) {
    ch.flags = static_cast<uint16_t>(on ? (ch.flags | bit) : (ch.flags & ~bit));
}

void writePulse(Rp2a03* r, uint32_t reg, uint32_t v) {
    const uint32_t n = reg >> 2;
    ApuPulse& p = r->pulse[n];
    switch (reg & 3) {
    case 0:
        p.duty = kDutyPatterns[v >> 6];
        writeEnvelope(r, p, v);
        break;
    case 1:
        p.flags &= static_cast<uint16_t>(~(APU_SWEEP | APU_NEGATE));
        if (v & 0x80) {
            p.flags |= APU_SWEEP;
            p.sweepPeriod = p.sweepDivider = static_cast<int32_t>((v >> 4) & 7);
            p.sweepShift = static_cast<uint8_t>(v & 7);
            if (p.sweepShift == 0) p.flags &= static_cast<uint16_t>(~APU_SWEEP);
        }
        if (v & 0x08) p.flags |= APU_NEGATE;
        break;
    case 2:
        p.period = static_cast<uint16_t>((p.period & 0x700) | v);
        break;
    case 3:
        p.period = static_cast<uint16_t>((p.period & 0xFF) | (v & 7) << 8);
        p.flags |= APU_LENGTH_RUNNING | APU_ENVELOPE_RUNNING | APU_SWEEP_RUNNING;
        loadLength(r, p, v, static_cast<uint8_t>(1u << n));
        restartEnvelope(p);
        break;
    }
    setBit(p, APU_VOLUME, p.volume != 0);
    setBit(p, APU_PERIOD, p.period != 0);
}

void writeTriangle(Rp2a03* r, uint32_t reg, uint32_t v) {
    ApuTriangle& t = r->triangle;
    switch (reg) {
    case 0x08:
        noteLengthWrite(r, t, false);
        t.flags |= APU_COUNTS | APU_LINEAR_LOADED;
        if (v & 0x80) t.flags &= static_cast<uint16_t>(~APU_COUNTS);
        t.linearReload = t.linearCounter = static_cast<uint8_t>(v & 0x7F);
        if (t.linearReload == 0) t.flags &= static_cast<uint16_t>(~(APU_LINEAR_LOADED | APU_LINEAR_RUNNING));
        break;
    case 0x0A:
        t.period = static_cast<uint16_t>((t.period & 0x700) | v);
        break;
    case 0x0B:
        t.period = static_cast<uint16_t>((t.period & 0xFF) | (v & 7) << 8);
        t.flags |= APU_LENGTH_RUNNING | APU_LINEAR_RUNNING;
        loadLength(r, t, v, 0x04);
        t.linearCounter = t.linearReload;
        break;
    default:
        break;
    }
    setBit(t, APU_PERIOD, t.period != 0);
}

void writeNoise(Rp2a03* r, uint32_t reg, uint32_t v) {
    ApuNoise& n = r->noise;
    switch (reg) {
    case 0x0C:
        writeEnvelope(r, n, v);
        break;
    case 0x0E:
        if (v & 0x80) {
            n.sequence = r->noiseShort;
            n.sequenceLength = kNoiseShort;
        } else {
            n.sequence = r->noiseLong;
            n.sequenceLength = kNoiseLong;
        }
        n.period = kNoisePeriods[v & 15];
        break;
    case 0x0F:
        n.flags |= APU_LENGTH_RUNNING | APU_ENVELOPE_RUNNING;
        loadLength(r, n, v, 0x08);
        restartEnvelope(n);
        break;
    default:
        break;
    }
    setBit(n, APU_VOLUME, n.volume != 0);
}

void writeStatus(Rp2a03* r, uint32_t v) {
    const uint16_t pulseOff = APU_ENABLED | APU_SOUNDING | APU_LENGTH_RUNNING | APU_SWEEP_RUNNING;
    for (uint32_t k = 0; k < 2; ++k) {
        ApuPulse& p = r->pulse[k];
        if (v & (1u << k)) {
            p.flags |= APU_ENABLED;
        } else {
            r->status &= static_cast<uint8_t>(~(1u << k));
            p.length = 0;
            p.flags &= static_cast<uint16_t>(~pulseOff);
        }
    }
    ApuTriangle& t = r->triangle;
    if (v & 0x04) {
        t.flags |= APU_ENABLED;
    } else {
        r->status &= static_cast<uint8_t>(~0x04);
        t.length = 0;
        t.flags &= static_cast<uint16_t>(
            ~(APU_ENABLED | APU_SOUNDING | APU_LINEAR_LOADED | APU_LENGTH_RUNNING | APU_LINEAR_RUNNING));
        t.linearReload = t.linearCounter = 0;
    }
    ApuNoise& n = r->noise;
    if (v & 0x08) {
        n.flags |= APU_ENABLED;
    } else {
        r->status &= static_cast<uint8_t>(~0x08);
        n.length = 0;
        n.flags &= static_cast<uint16_t>(~(APU_ENABLED | APU_SOUNDING | APU_LENGTH_RUNNING));
    }
    // A write clears the sample's interrupt; the frame interrupt stays.
    r->status &= static_cast<uint8_t>(~APU_STATUS_DMC_IRQ);
    rp2a03UpdateIrq(r);
    ApuDmc& d = r->dmc;
    if (v & 0x10) {
        // A sample still playing goes on; a finished one starts again, and
        // an empty buffer is filled at once. That first fetch halts the CPU
        // on the get cycle of the second APU cycle after the write.
        if (d.bytesLeft == 0) restartSample(d);
        if (fillDmcBuffer(r) && r->core.clock) {
            const uint64_t now = r->core.clock->elapsed;
            r->dmcLoadAt = now + uint64_t{getCycle(r, now) ? 4u : 3u} * r->tickQuotient;
        }
    } else {
        d.bytesLeft = 0;
    }
}

// The clock's time of the unit's tick `ahead` ticks after its next one.
uint64_t tickTime(const Rp2a03* r, uint64_t ahead) {
    return r->apuNextAt + ahead * r->tickQuotient + (r->remainderAccumulator + ahead * r->tickRemainder) / kApuRate;
}

// The sample channel's next fetch, when its buffer next empties with bytes
// left: a reload whose halt waits for a put cycle. One that a sprite DMA
// already took in is not asked again. A fetch the unit has made keeps its
// request until the CPU takes it: the unit may pass the halt's cycle first
// (its event, or a register access, in that very cycle, or in a write the
// halt has to wait out), and every fetch stalls the CPU once.
void predictReload(Rp2a03* r) {
    if (r->dmcReloadAt != kNever && r->dmcReloadAt > r->dmcHandledUntil && r->dmcReloadAt < r->apuNextAt) {
        armHalt(r);
        return;
    }
    const ApuDmc& d = r->dmc;
    uint64_t at = kNever;
    if (d.bufferFull && d.bytesLeft != 0) {
        const uint64_t bits = d.bitsLeft > 1 ? d.bitsLeft - 1u : 0u;
        const uint64_t ahead = (d.rateCounter > 1 ? d.rateCounter : 1u) + bits * d.rate;
        at = tickTime(r, ahead - 1);
        if (getCycle(r, at)) at += r->tickQuotient;
        if (at <= r->dmcHandledUntil) at = kNever;
    }
    r->dmcReloadAt = at;
    armHalt(r);
}

// Sprite DMA: 256 bytes from the page to the picture unit's OAM port, from
// its current address on. It halts the CPU on the cycle after the write,
// aligns to a get cycle and makes 256 gets and puts: 513 cycles written on
// a get cycle, 514 on a put. A sample fetch in that time takes a get the
// sprite copy wanted (two cycles more), or holds the CPU after the copy.
void spriteDma(Rp2a03* r, uint32_t page) {
    NKMOD_ADDRESSBUS* bus = r->core.bus;
    for (uint32_t a = page << 8, end = a + 256; a < end; ++a) bus->write8(bus, 0x2004, bus->read(bus, a) & 0xFF);
    NKMOD_CLOCKGEN* clock = r->core.clock;
    if (!clock) {
        stall(r, 514);
        return;
    }
    const uint64_t m = r->tickQuotient;
    uint64_t halt = clock->elapsed + m;
    if (r->core.preStep == dmaHook && r->oamEnd > halt) halt = r->oamEnd; // a second write waits for the first copy
    const uint64_t firstGet = getCycle(r, halt + m) ? halt + m : halt + 2 * m;
    uint64_t end = firstGet + 512 * m;
    const auto takeFetch = [&](uint64_t request) {
        if (request < halt) request = halt;
        // Its halt and dummy cycle pass inside the copy; its get waits for
        // a get cycle.
        uint64_t get = request + 2 * m;
        if (!getCycle(r, get)) get += m;
        if (get + m < end) {
            end += 2 * m;
        } else if (get + m > end) {
            end = get + m;
        }
    };
    if (r->dmcLoadAt <= end) {
        takeFetch(r->dmcLoadAt);
        r->dmcLoadAt = kNever;
    }
    const ApuDmc& d = r->dmc;
    uint32_t following = (d.flags & DMC_LOOP) ? 2u : (d.bytesLeft > 1 ? 1u : 0u);
    for (uint64_t fetch = r->dmcReloadAt; fetch <= end; fetch += 8u * d.rate * m) {
        takeFetch(fetch);
        if (following-- == 0) break;
    }
    r->dmcReloadAt = kNever;
    r->dmcHandledUntil = end;
    r->oamEnd = end;
    armHalt(r);
    stall(r, static_cast<uint32_t>((end - halt) / m));
}

// The formula of the console's DACs: the pulses' group and that of the
// triangle, noise and samples, each 0 when its channels are all 0.
double mixLevel(double pulses, double triangle, double noise, double samples) {
    const double p = pulses > 0 ? 95.88 / (8128.0 / pulses + 100.0) : 0.0;
    const double tnd = triangle / 8227.0 + noise / 12241.0 + samples / 22638.0;
    return p + (tnd > 0 ? 159.79 / (1.0 / tnd + 100.0) : 0.0);
}

// The channels' levels now, through the formula.
double currentMix(const Rp2a03* r) {
    uint32_t pulses = 0;
    for (const ApuPulse& p : r->pulse) {
        constexpr uint16_t kOn = APU_SOUNDING | APU_ENABLED;
        // Below a period of 8 the sweep unit mutes the channel.
        if ((p.flags & kOn) == kOn && p.period >= 8 && (p.duty & (1u << (p.dutyStep & 7)))) pulses += p.volume;
    }
    const ApuTriangle& t = r->triangle;
    // A triangle stepping faster than the ear (period 0 or 1) averages out;
    // a stopped one holds the level of its step.
    constexpr uint16_t kStepping = APU_SOUNDING | APU_ENABLED;
    const double triangle = ((t.flags & kStepping) == kStepping && t.period < 2) ? 7.5 : kTriangle[t.step & 31];
    const ApuNoise& n = r->noise;
    uint32_t noise = 0;
    constexpr uint16_t kNoiseOn = APU_SOUNDING | APU_ENABLED;
    if ((n.flags & kNoiseOn) == kNoiseOn) {
        // The position is kept when the sequence gets shorter; one beyond it
        // reads as the start, where the next tick takes it anyway.
        const uint32_t position = n.position < n.sequenceLength ? n.position : 0;
        if (!apuNoiseBit(n.sequence, position)) noise = n.volume;
    }
    return mixLevel(pulses, triangle, noise, r->dmc.level);
}

}  // namespace

uint32_t apuNoiseBit(const uint8_t* table, uint32_t position) { return (table[position >> 3] >> (position & 7)) & 1; }

namespace {
void powerOnState(Rp2a03* r);
}  // namespace

void apuConstruct(Rp2a03* r) {
    buildNoiseTable(r->noiseLong, kNoiseLong, 1);
    buildNoiseTable(r->noiseShort, kNoiseShort, 6);
    r->apuEvent.callback = apuTick;
    r->wavesrc.getSample = apuGetSample;
    r->noise.sequence = r->noiseLong;
    r->noise.sequenceLength = kNoiseLong;
    r->tickQuotient = 1;
    r->dmcLoadAt = r->dmcReloadAt = kNever;
    r->core.haltHook = dmcHalt;
    powerOnState(r);
}

void apuSetClock(Rp2a03* r, uint32_t frequency) {
    r->clockFrequency = frequency;
    // A clock slower than the sound unit still ticks it once per event:
    // an event that returned 0 would never run again.
    r->tickQuotient = frequency / kApuRate;
    if (r->tickQuotient == 0) r->tickQuotient = 1;
    r->tickRemainder = frequency >= kApuRate ? frequency % kApuRate : 0;
    r->remainderAccumulator = 0;
    // On the console the unit runs on the CPU's own cycle, and programs
    // time it to the cycle: a core within a percent of the unit's rate
    // ticks it once per cycle of its own.
    const uint32_t cycle = r->core.multiplier;
    if (cycle != 0 && uint64_t{cycle} * kApuRate * 101 > uint64_t{frequency} * 100 &&
        uint64_t{cycle} * kApuRate * 99 < uint64_t{frequency} * 100) {
        r->tickQuotient = cycle;
        r->tickRemainder = 0;
    }
}

namespace {

// Every register $00 as the chip comes up, $4017 too: the frame interrupt
// is allowed.
void powerOnState(Rp2a03* r) {
    r->pulse[0] = ApuPulse{};
    r->pulse[1] = ApuPulse{};
    r->triangle = ApuTriangle{};
    r->noise = ApuNoise{};
    r->dmc = ApuDmc{};
    r->dmc.sampleAddress = 0xC000;
    r->dmc.sampleLength = 1;
    r->dmc.rate = kDmcRates[0];
    r->noise.sequence = r->noiseLong;
    r->noise.sequenceLength = kNoiseLong;
    r->noise.period = kNoisePeriods[0];
    r->last4017 = 0x00;
    r->tickCounter = 0;
    r->pulse[0].flags = r->pulse[1].flags = APU_COUNTS;
    r->triangle.flags = APU_COUNTS | APU_LINEAR_LOADED;
    r->noise.flags = APU_COUNTS | APU_DECAYS;
    r->mix = MixState{};
    r->mix.captureAt = kNever;
}

}  // namespace

void apuReset(Rp2a03* r, bool powerOn) {
    if (powerOn) {
        powerOnState(r);
    } else {
        // A reset silences the channels as a write of 0 to $4015 does and
        // keeps their registers and $4017.
        for (ApuPulse& p : r->pulse) {
            p.flags &= static_cast<uint16_t>(~(APU_ENABLED | APU_SOUNDING | APU_LENGTH_RUNNING | APU_SWEEP_RUNNING));
            p.length = 0;
            p.counter = 0;
            p.dutyStep = 0;
        }
        ApuTriangle& t = r->triangle;
        t.flags &= static_cast<uint16_t>(
            ~(APU_ENABLED | APU_SOUNDING | APU_LINEAR_LOADED | APU_LENGTH_RUNNING | APU_LINEAR_RUNNING));
        t.length = t.linearCounter = 0;
        t.counter = 0;
        t.step = 0; // its first step: the top of the wave
        ApuNoise& n = r->noise;
        n.flags &= static_cast<uint16_t>(~(APU_ENABLED | APU_SOUNDING | APU_LENGTH_RUNNING));
        n.length = 0;
        n.counter = 0;
        ApuDmc& d = r->dmc;
        d.flags &= static_cast<uint16_t>(~(DMC_ENABLED | DMC_PLAYING));
        d.bytesLeft = 0;
        d.level &= 1;
    }
    ApuDmc& d = r->dmc;
    d.bitsLeft = 8;
    d.silent = 1;
    d.bufferFull = 0;
    // The output unit's timer counts APU cycles: its clocks, and the buffer
    // running empty with them, come on put cycles (the tick counter even),
    // so that a refetch asks to halt the CPU in the very cycle the buffer
    // empties and the byte count drops no earlier than that halt.
    d.rateCounter = static_cast<uint16_t>(d.rate + (r->tickCounter & 1));
    r->status = 0;
    r->remainderAccumulator = 0;
    r->dmaStall = 0;
    r->core.preStep = nullptr;
    r->dmcLoadAt = r->dmcReloadAt = kNever;
    r->dmcHandledUntil = 0;
    r->oamEnd = 0;
    // At power-on and reset the chip writes $4017 (its last value) nine
    // cycles before the first instruction, which starts seven cycles after
    // this: the sequencer restarts three or four cycles after that write,
    // as after any other (that write's cycle is of this one's kind).
    r->frameCounter = 0;
    r->frameWriteDelay = static_cast<uint8_t>(accessOnGetCycle(r) ? 2 : 1);
    rp2a03UpdateIrq(r);
    NKMOD_CLOCKGEN* clock = r->core.clock;
    r->apuNextAt = (clock ? clock->elapsed : 0) + r->tickQuotient;
    r->lastSampleAt = clock ? clock->elapsed : 0;
    r->mix.captureAt = kNever;
    r->mix.captured = 0;
    r->mix.capturedCount = 0;
    if (clock) {
        clock->cancel(clock, &r->apuEvent);
        clock->schedule(clock, &r->apuEvent, r->tickQuotient);
    }
}

namespace {

// One tick: the frame sequencer, then the channels' timers.
void stepOne(Rp2a03* r) {
    frameSequencer(r);

    if (++r->tickCounter & 1) {
        // A pulse steps every period + 1 of its counts.
        for (ApuPulse& p : r->pulse) {
            if (p.period >= 8 && ++p.counter > p.period) {
                ++p.dutyStep;
                p.counter = 0;
            }
        }
    }
    constexpr uint16_t kRunning = APU_ENABLED | APU_SOUNDING;
    ApuNoise& n = r->noise;
    if ((n.flags & kRunning) == kRunning && ++n.counter > n.period) {
        n.counter = 0;
        if (++n.position >= n.sequenceLength) n.position = 0;
    }
    ApuTriangle& t = r->triangle;
    if ((t.flags & kRunning) == kRunning && ++t.counter > t.period) {
        t.counter = 0;
        ++t.step;
    }
    clockDmc(r);

    r->sound->write16(r->sound, 0, r->tickCounter);
}

// The frame sequencer's counts at which a tick does more than count on;
// the four-step sequence's interrupt takes the three counts from the last.
constexpr uint32_t kFourStepPoints[4] = {kFrameStepTicks, kFrameQuarter2, kFrameQuarter3, kFrameIrqFirst};
constexpr uint32_t kFiveStepPoints[4] = {kFrameStepTicks, kFrameQuarter2, kFrameQuarter3, kFrameFiveStepHalf};

// Ticks from now on in which the frame sequencer only counts.
uint32_t frameQuietTicks(const Rp2a03* r) {
    if (r->frameWriteDelay != 0) return 0;
    const uint32_t* points = (r->last4017 & 0x80) ? kFiveStepPoints : kFourStepPoints;
    const uint32_t n = r->frameCounter;
    for (uint32_t k = 0; k < 4; ++k) {
        if (points[k] > n) return points[k] - 1 - n;
    }
    return 0;
}

// A timer whose counter steps its channel every `every` clocks, run `clocks`
// clocks at once; the steps taken. A counter at or past `every` (its period
// was lowered) steps at the next clock, as one clock at a time does.
uint32_t timerSteps(uint16_t& counter, uint32_t every, uint32_t clocks) {
    if (clocks == 0) return 0;
    uint32_t c = counter;
    uint32_t steps = 0;
    if (c >= every) {
        steps = 1;
        c = 0;
        --clocks;
    }
    c += clocks;
    counter = static_cast<uint16_t>(c % every);
    return steps + c / every;
}

// Ticks in which the frame sequencer only counts, by arithmetic: the
// channels' timers in one go, the sample channel's output unit at each
// clock of its timer.
void advanceQuiet(Rp2a03* r, uint32_t ticks) {
    r->frameCounter = static_cast<uint16_t>(r->frameCounter + ticks);
    const uint32_t t0 = r->tickCounter;
    const uint32_t odd = ((t0 + ticks + 1) >> 1) - ((t0 + 1) >> 1);
    r->tickCounter = static_cast<uint16_t>(t0 + ticks);

    for (ApuPulse& p : r->pulse) {
        if (p.period >= 8) p.dutyStep = static_cast<uint8_t>(p.dutyStep + timerSteps(p.counter, p.period + 1u, odd));
    }
    constexpr uint16_t kRunning = APU_ENABLED | APU_SOUNDING;
    ApuNoise& n = r->noise;
    if ((n.flags & kRunning) == kRunning) {
        const uint32_t steps = timerSteps(n.counter, n.period + 1u, ticks);
        if (steps != 0) {
            const uint32_t length = n.sequenceLength;
            n.position = static_cast<uint16_t>(n.position >= length ? (steps - 1) % length
                                                                    : (n.position + steps) % length);
        }
    }
    ApuTriangle& t = r->triangle;
    if ((t.flags & kRunning) == kRunning) {
        t.step = static_cast<uint8_t>(t.step + timerSteps(t.counter, t.period + 1u, ticks));
    }
    ApuDmc& d = r->dmc;
    uint32_t left = ticks;
    while (left != 0 && left >= d.rateCounter) {
        left -= d.rateCounter == 0 ? 1 : d.rateCounter;
        d.rateCounter = 1;
        clockDmc(r);
    }
    d.rateCounter = static_cast<uint16_t>(d.rateCounter - left);
}

// Whether the receiver on "sound" counts the ticks: anything but the
// host's empty operations.
bool soundCountsTicks(const Rp2a03* r) {
    const NKMOD_BUSWRITEFN write16 = r->sound->write16;
    return write16 != host->busWrite16Default && write16 != host->nullAddressBus()->write16;
}

void runTicks(Rp2a03* r, uint64_t count) {
    uint64_t done = 0;
    if (soundCountsTicks(r)) {
        for (; done != count; ++done) {
            r->tickAt = tickTime(r, done);
            stepOne(r);
        }
        return;
    }
    while (done != count) {
        const uint32_t quiet = frameQuietTicks(r);
        if (quiet == 0) {
            r->tickAt = tickTime(r, done);
            stepOne(r);
            ++done;
            continue;
        }
        const uint64_t left = count - done;
        const uint32_t ticks = left < quiet ? static_cast<uint32_t>(left) : quiet;
        advanceQuiet(r, ticks);
        done += ticks;
    }
}

// Ticks due by the time `now`.
uint64_t ticksDue(const Rp2a03* r, uint64_t now) {
    if (now < r->apuNextAt) return 0;
    const uint64_t late = now - r->apuNextAt;
    const uint64_t perTick = uint64_t{r->tickQuotient} * kApuRate + r->tickRemainder;
    return ((late + 1) * kApuRate - 1 - r->remainderAccumulator) / perTick + 1;
}

void passTicks(Rp2a03* r, uint64_t count) {
    r->apuNextAt = tickTime(r, count);
    r->remainderAccumulator = static_cast<uint32_t>((r->remainderAccumulator + count * r->tickRemainder) % kApuRate);
}

void advanceTo(Rp2a03* r, uint64_t now) {
    const uint64_t due = ticksDue(r, now);
    if (due == 0) return;
    runTicks(r, due);
    passTicks(r, due);
    predictReload(r);
}

// Up to the time, taking the mixes a sample averages on the way: each one
// after every tick up to its point, whether the unit got there lazily or
// tick by tick.
void catchUpTo(Rp2a03* r, uint64_t now) {
    MixState& m = r->mix;
    while (m.captureAt <= now) {
        advanceTo(r, m.captureAt);
        m.captured += currentMix(r);
        ++m.capturedCount;
        m.captureAt = m.capturedCount + 1 < kMixPoints ? m.captureAt + m.captureStep : kNever;
    }
    advanceTo(r, now);
}

// The unit's lag is bounded even when nothing is due: a catch-up never runs
// longer than this many ticks.
constexpr uint32_t kLongestLag = 16384;

// Ticks from the next one (1 = the next) up to the next the CPU can see:
// a frame sequencer step or a fetch of the sample channel.
uint32_t ticksToVisible(const Rp2a03* r) {
    uint32_t ticks = frameQuietTicks(r) + 1;
    const ApuDmc& d = r->dmc;
    if (d.bufferFull && d.bytesLeft != 0) {
        const uint32_t bits = d.bitsLeft > 1 ? d.bitsLeft - 1u : 0u;
        const uint32_t fetch = (d.rateCounter > 1 ? d.rateCounter : 1u) + bits * d.rate;
        ticks = std::min(ticks, fetch);
    }
    return std::min(ticks, kLongestLag);
}

// The delay from `now` (up to which the unit has run) to its next event.
uint32_t eventDelay(const Rp2a03* r, uint64_t now) {
    const uint64_t ahead = soundCountsTicks(r) ? 0 : ticksToVisible(r) - 1;
    return static_cast<uint32_t>(tickTime(r, ahead) - now);
}

// After a write that may bring the next visible tick closer; the unit has
// caught up to the clock's time.
void reschedule(Rp2a03* r) {
    predictReload(r);
    NKMOD_CLOCKGEN* clock = r->core.clock;
    if (!clock || soundCountsTicks(r)) return;
    const uint64_t now = clock->elapsed;
    clock->cancel(clock, &r->apuEvent);
    clock->schedule(clock, &r->apuEvent, eventDelay(r, now));
}

}  // namespace

uint32_t apuTick(NKMOD_EVENT* event) {
    Rp2a03* r = fromEvent(event);
    NKMOD_CLOCKGEN* clock = r->core.clock;
    if (!clock) {
        apuStep(r);
        return r->tickQuotient;
    }
    const uint64_t now = clock->elapsed;
    catchUpTo(r, now);
    return eventDelay(r, now);
}

void apuStep(Rp2a03* r) {
    runTicks(r, 1);
    passTicks(r, 1);
}

void apuCatchUp(Rp2a03* r) {
    if (r->core.clock) catchUpTo(r, r->core.clock->elapsed);
}

void apuWrite(Rp2a03* r, uint32_t reg, uint32_t v) {
    apuCatchUp(r);
    switch (reg) {
    case 0x00: case 0x01: case 0x02: case 0x03:
    case 0x04: case 0x05: case 0x06: case 0x07:
        writePulse(r, reg, v);
        break;
    case 0x08: case 0x09: case 0x0A: case 0x0B:
        writeTriangle(r, reg, v);
        break;
    case 0x0C: case 0x0D: case 0x0E: case 0x0F:
        writeNoise(r, reg, v);
        break;
    case 0x10:
        r->dmc.flags &= static_cast<uint16_t>(~(DMC_LOOP | DMC_IRQ));
        r->dmc.rate = kDmcRates[v & 15];
        if (v & 0x40) r->dmc.flags |= DMC_LOOP;
        if (v & 0x80) {
            r->dmc.flags |= DMC_IRQ;
        } else {
            r->status &= static_cast<uint8_t>(~APU_STATUS_DMC_IRQ);
        }
        rp2a03UpdateIrq(r);
        reschedule(r);
        break;
    case 0x11:
        r->dmc.level = static_cast<uint8_t>(v & 0x7F);
        break;
    case 0x12:
        r->dmc.sampleAddress = static_cast<uint16_t>(0xC000 + v * 64);
        break;
    case 0x13:
        r->dmc.sampleLength = static_cast<uint16_t>(v * 16 + 1);
        break;
    case 0x14:
        spriteDma(r, v);
        break;
    case 0x15:
        writeStatus(r, v);
        reschedule(r);
        break;
    case 0x17:
        // The inhibit clears the flag at once; the sequence restarts three
        // cycles after the write when it falls on a put cycle (inside an
        // APU cycle), four when on a get (between two): always on a get.
        if (v & 0x40) {
            r->status &= static_cast<uint8_t>(~APU_STATUS_FRAME_IRQ);
            rp2a03UpdateIrq(r);
        }
        r->last4017 = static_cast<uint8_t>(v);
        r->frameWriteDelay = static_cast<uint8_t>(accessOnGetCycle(r) ? 4 : 3);
        reschedule(r);
        break;
    default:
        break;
    }
}

uint32_t apuPeekStatus(const Rp2a03* r) {
    return (r->status & ~APU_STATUS_DMC) | (r->dmc.bytesLeft != 0 ? APU_STATUS_DMC : 0);
}

uint32_t apuReadStatus(Rp2a03* r) {
    apuCatchUp(r);
    const uint32_t value = apuPeekStatus(r);
    if (value & APU_STATUS_FRAME_IRQ) {
        r->status &= static_cast<uint8_t>(~APU_STATUS_FRAME_IRQ);
        rp2a03UpdateIrq(r);
    }
    return value;
}

namespace {

// e^-x by its series on a sixteenth of x, squared back: plain arithmetic,
// so that every build makes the same samples. The series holds for small x
// only; a longer gap between samples (the first one taken long after the
// power-on) has let every stage decay completely.
double expNegative(double x) {
    if (x > 32.0) return 0.0;
    const double y = -x / 16.0;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 16; ++k) {
        term *= y / k;
        sum += term;
    }
    for (int k = 0; k < 4; ++k) sum *= sum;
    return sum;
}

// The console's output stages for a sample period of dt clock ticks: the
// two first-order high-passes and the low-pass, each section's decay over
// one period as its RC constant gives it.
void filterFor(MixState& f, uint32_t dt, uint32_t frequency) {
    if (f.period == dt && f.frequency == frequency) return;
    f.period = dt;
    f.frequency = frequency;
    constexpr double kTwoPi = 6.283185307179586;
    const double step = kTwoPi * static_cast<double>(dt) / frequency;
    f.highPass90 = expNegative(90.0 * step);
    f.highPass440 = expNegative(440.0 * step);
    f.lowPass = 1.0 - expNegative(14000.0 * step);
}

}  // namespace

double apuMixLevel(double pulses, double triangle, double noise, double samples) {
    return mixLevel(pulses, triangle, noise, samples);
}

double apuFilter(MixState* f, double in, uint32_t dt, uint32_t frequency) {
    filterFor(*f, dt, frequency);
    // The stages start settled on the first level they see.
    if (!f->primed) {
        f->in90 = in;
        f->primed = 1;
    }
    const double a = f->highPass90 * (f->out90 + in - f->in90);
    f->in90 = in;
    f->out90 = a;
    const double b = f->highPass440 * (f->out440 + a - f->in440);
    f->in440 = a;
    f->out440 = b;
    f->outLow += f->lowPass * (b - f->outLow);
    return f->outLow;
}

void apuGetSample(NKMOD_WAVESRC* source, int16_t* leftRight) {
    Rp2a03* r = fromWavesrc(source);
    NKMOD_CLOCKGEN* clock = r->core.clock;
    const uint64_t now = clock ? clock->elapsed : 0;
    const uint64_t since = now > r->lastSampleAt ? now - r->lastSampleAt : 0;
    // The mean of the mixes taken since the last sample and the one now;
    // the next sample's are spread over a period as long as this one.
    MixState& f = r->mix;
    if (clock) catchUpTo(r, now);
    const double level = (f.captured + currentMix(r)) / (f.capturedCount + 1);
    f.captured = 0;
    f.capturedCount = 0;
    f.captureStep = since / kMixPoints;
    f.captureAt = f.captureStep != 0 ? now + f.captureStep : kNever;
    r->lastSampleAt = now;
    const int32_t m = static_cast<int32_t>(std::lround(level * kMixScale)) - kMixScale / 2;
    const uint32_t address = static_cast<uint32_t>(std::max(-32768, std::min(32767, m)));
    const int32_t mixed = static_cast<int16_t>(r->sound->read(r->sound, address) & 0xFFFF);
    // Without a sample before (or at the same tick) the stages see a period
    // as long as the unit's rate makes it.
    const uint32_t dt = since != 0 && since < UINT32_MAX ? static_cast<uint32_t>(since) : r->tickQuotient;
    const double out = apuFilter(&r->mix, mixed, dt, r->clockFrequency ? r->clockFrequency : kApuRate);
    const int32_t sample = std::max(-32768, std::min(32767, static_cast<int32_t>(std::lround(out))));
    leftRight[0] = static_cast<int16_t>(sample);
    leftRight[1] = static_cast<int16_t>(sample);
}

}  // namespace cpu
