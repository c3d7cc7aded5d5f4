// The "sn76489" kind.
//
// One tick is 16 clock periods. A tone channel's output flips every `period`
// ticks, so it sounds at clock / (32 x period); the noise register shifts
// on every rise of a flip-flop that flips every 16, 32 or 64 ticks (clock /
// 512, 1024, 2048) or with tone channel 2. The channels advance by whole
// ticks once per output sample, the fraction of a tick carried over, so
// every pitch is exact on average.
#include "sn76489.h"

#include <cstddef>

#include "wavecommon.h"

namespace wave {

const int16_t kSnAmplitude[15] = {4095, 3252, 2583, 2052, 1629, 1294, 1028, 816, 648, 515, 409, 324, 257, 204, 162};

namespace {

constexpr uint16_t kNoisePeriods[3] = {16, 32, 64};

// The register the noise control resets, and its feedback, by variant.
uint16_t noiseSeed(const Sn76489* c) { return c->variant ? 0x4000 : 0x8000; }

void shiftNoise(Sn76489* c) {
    uint16_t s = c->noise.shift;
    const bool white = (c->noise.control & 4) != 0;
    if (c->variant) {
        // 15 bits: the new bit 14 is bit 0, or bit 0 XOR bit 1 for white noise.
        const uint16_t in = white ? ((s ^ (s >> 1)) & 1) : (s & 1);
        s = static_cast<uint16_t>((s >> 1) | (in << 14));
    } else {
        const uint16_t in = white ? ((s ^ (s >> 3)) & 1) : (s & 1);
        s = static_cast<uint16_t>((s >> 1) | (in << 15));
    }
    c->noise.shift = s;
}

int32_t level(uint8_t attenuation, uint32_t bit) {
    if (attenuation >= 15) return 0;
    const int32_t a = kSnAmplitude[attenuation];
    return bit ? a : -(a + 2);
}

// The period the counter runs against: Texas Instruments' chip counts a
// period of 0 as 1024.
uint32_t tonePeriod(const Sn76489* c, const SnTone& t) {
    if (t.period == 0 && c->variant) return 1024;
    return t.period;
}

// The next pair: the channels moved on by one sample's ticks.
void makePair(Sn76489* c, int16_t* leftRight) {
    const uint32_t n = static_cast<uint32_t>(c->ticks.next());
    // A tone whose flips come faster than the output's samples lies above
    // what the output can carry: it stands at its high level, as a period
    // of 0 or 1 does on the chip.
    const uint64_t fastest = c->ticks.whole;
    uint32_t bits[4];
    bool tone2Rose = false;
    for (int k = 0; k < 3; ++k) {
        SnTone& t = c->tone[k];
        const uint32_t period = tonePeriod(c, t);
        if (period <= 1) {
            t.counter = 0;
            t.output = 1;
            bits[k] = 1;
            continue;
        }
        t.counter += n;
        if (t.counter >= period) {
            t.counter -= period;
            // At most one flip per sample.
            if (t.counter >= period) t.counter = 0;
            t.output ^= 1;
            if (k == 2 && t.output) tone2Rose = true;
        }
        bits[k] = period <= fastest ? 1 : t.output;
    }
    SnNoise& noise = c->noise;
    if ((noise.control & 3) == 3) {
        if (tone2Rose) shiftNoise(c);
    } else {
        noise.counter += n;
        if (noise.counter >= noise.period) {
            noise.counter -= noise.period;
            if (noise.counter >= noise.period) noise.counter = 0;
            noise.phase ^= 1;
            if (noise.phase) shiftNoise(c);
        }
    }
    bits[3] = noise.shift & 1;

    const int32_t values[4] = {level(c->tone[0].attenuation, bits[0]), level(c->tone[1].attenuation, bits[1]),
                               level(c->tone[2].attenuation, bits[2]), level(noise.attenuation, bits[3])};
    int32_t left = 0;
    int32_t right = 0;
    if (c->stereo == 0xFF) {
        left = right = values[0] + values[1] + values[2] + values[3];
    } else {
        for (int k = 0; k < 4; ++k) {
            if (c->stereo & (1u << k)) right += values[k];
            if (c->stereo & (0x10u << k)) left += values[k];
        }
    }
    leftRight[0] = saturate16((int64_t{left} + c->previousLeft) / 2);
    leftRight[1] = saturate16((int64_t{right} + c->previousRight) / 2);
    c->previousLeft = left;
    c->previousRight = right;
}

void render(Sn76489* c, int16_t* leftRight, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) makePair(c, leftRight + k * 2);
}

// Before anything changes what the chip gives, the pairs a following
// consumer finds due are made as they were.
void catchUp(Sn76489* c) {
    c->ahead.catchUp([c](int16_t* out, uint32_t n) { render(c, out, n); });
}

void getSample(NKMOD_WAVESRC* source, int16_t* leftRight) {
    Sn76489* c = blockOf<Sn76489>(source, offsetof(Sn76489, wave));
    if (c->ahead.count != 0) {
        c->ahead.getBlock(leftRight, 1, [](int16_t*, uint32_t) {});
        return;
    }
    makePair(c, leftRight);
}

void getBlock(NKMOD_WAVEBLOCK* block, int16_t* leftRight, uint32_t count) {
    Sn76489* c = blockOf<Sn76489>(block, offsetof(Sn76489, blockSide));
    c->ahead.getBlock(leftRight, count, [c](int16_t* out, uint32_t n) { render(c, out, n); });
}

int32_t follow(NKMOD_WAVEBLOCK* block, NKMOD_WAVELINE* line) {
    blockOf<Sn76489>(block, offsetof(Sn76489, blockSide))->ahead.follow(line);
    return NKRESULT_OK;
}

void busWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    Sn76489* c = blockOf<Sn76489>(bus, offsetof(Sn76489, bus));
    if (address == 0xFFFFFFFFu) {
        catchUp(c);
        c->stereo = static_cast<uint8_t>(value);
    } else {
        sn76489Write(c, static_cast<uint8_t>(value));
    }
}

void dataPins(NKMOD_PININPUT* cell, int32_t word) {
    sn76489Write(blockOf<Sn76489>(cell, offsetof(Sn76489, dataNotify)), static_cast<uint8_t>(word));
}

void setRate(Sn76489* c, uint32_t rate) {
    catchUp(c);
    c->rate = rate;
    c->ticks.set(c->clock2, uint64_t{rate} * 32);
}

void reset(Sn76489* c) {
    catchUp(c);
    c->ticks.accumulator = 0;
    c->latch = 0;
    for (SnTone& t : c->tone) t = SnTone{15, 0, 0, 0};
    c->noise = SnNoise{0, 15, 0, noiseSeed(c), kNoisePeriods[0], 0};
    c->previousLeft = c->previousRight = 0;
}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    Sn76489* c = sn76489Of(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (code & 0xFFFF0000u) {
    case NKCTRL_RESET:
        reset(c);
        return NKRESULT_OK;
    case NKCTRL_SETSOUNDFORMAT:
        if (!acceptRate(arg, u"sn76489")) return NKRESULT_BADARG;
        setRate(c, static_cast<uint32_t>(arg));
        return NKRESULT_OK;
    case NKCTRL_SETCLOCKGEN:
        host->pinGroupSetClock(&c->pins, static_cast<NKMOD_CLOCKGEN*>(inout));
        return NKRESULT_OK;
    case NKCTRL_SETVALUE:
        if (sub != 0) break;
        if (arg > 1) return NKRESULT_BADARG;
        catchUp(c);
        c->variant = static_cast<uint8_t>(arg);
        c->noise.shift = noiseSeed(c);
        return NKRESULT_OK;
    case NKCTRL_GETPIN:
        if (sub > 7) break;
        return handOut(inout, &c->pins.inputs[sub]);
    case NKCTRL_GETADDRESSBUS:
        if (sub != 0) break;
        return handOut(inout, &c->bus);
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

const NKMOD_PORT kPorts[] = {
    {u"D0", NKPORT_PIN, 0x500, 0, 0},
    {u"D1", NKPORT_PIN, 0x500, 1, 0},
    {u"D2", NKPORT_PIN, 0x500, 2, 0},
    {u"D3", NKPORT_PIN, 0x500, 3, 0},
    {u"D4", NKPORT_PIN, 0x500, 4, 0},
    {u"D5", NKPORT_PIN, 0x500, 5, 0},
    {u"D6", NKPORT_PIN, 0x500, 6, 0},
    {u"D7", NKPORT_PIN, 0x500, 7, 0},
    {u"addressbus", NKPORT_ADDRESSBUS, 0x2500, 0, 0},
    {u"wavesrc", NKPORT_WAVESRC, 0x100, 0, 0},
    {u"variant", NKPORT_CONTROL, 0, NKCTRL_SETVALUE | 0, 0},
};

}  // namespace

Sn76489* sn76489Of(NKMOD_INSTANCE* instance) { return blockOf<Sn76489>(instance, offsetof(Sn76489, instance)); }

void sn76489Write(Sn76489* c, uint8_t d) {
    catchUp(c);
    if (d & 0x80) c->latch = (d >> 4) & 7;
    switch (c->latch) {
    case 0:
    case 2:
    case 4: {
        SnTone& t = c->tone[c->latch / 2];
        if (d & 0x80) {
            t.period = static_cast<uint16_t>((t.period & 0x3F0) | (d & 0x0F));
        } else {
            t.period = static_cast<uint16_t>((t.period & 0x00F) | ((d & 0x3F) << 4));
        }
        break;
    }
    case 1:
    case 3:
    case 5:
        c->tone[c->latch / 2].attenuation = d & 0x0F;
        break;
    case 6:
        c->noise.control = d;
        c->noise.shift = noiseSeed(c);
        if ((d & 3) != 3) c->noise.period = kNoisePeriods[d & 3];
        break;
    default:
        c->noise.attenuation = d & 0x0F;
        break;
    }
}

NKMOD_INSTANCE* sn76489Create(NKMOD_MACHINE*, uint32_t clock) {
    Sn76489* c = allocateBlock<Sn76489>();
    if (!c) return nullptr;
    c->instance.release = releaseAfterWord;
    c->instance.control = control;
    c->dataNotify.handler = dataPins;
    host->pinGroupInit(&c->pins, &c->dataNotify);
    c->bus.read = host->busReadDefault;
    c->bus.write8 = busWrite;
    c->bus.write16 = busWrite;
    c->bus.write32 = busWrite;
    c->wave.getSample = getSample;
    c->blockSide.getBlock = getBlock;
    c->blockSide.follow = follow;
    c->stereo = 0xFF;
    c->clock2 = uint64_t{clock ? clock : kSnDefaultClock} * 2;
    setRate(c, kDefaultRate);
    reset(c);
    return &c->instance;
}

void sn76489Init(NKMOD_INFO* record) {
    initKindRecord(record, u"sn76489", NKMOD_CATEGORY_PLAIN, kPorts, sizeof kPorts / sizeof kPorts[0]);
    record->create.plain = sn76489Create;
}

}  // namespace wave
