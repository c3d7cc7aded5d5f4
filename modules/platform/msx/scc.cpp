// The "scc" kind.
#include "scc.h"

#include <stddef.h>
#include <string.h>

#include "platformcommon.h"

namespace platform {

namespace {

constexpr uint32_t kVersion = 10; // 0.10

const NKMOD_PORT kPorts[] = {
    {u"addressbus", NKPORT_ADDRESSBUS,
     NKPORT_GET | NKPORT_A8 | NKPORT_A16 | NKPORT_A32 | NKPORT_W8 | NKPORT_W16 | NKPORT_W32, 0, 0},
    {u"wavesrc", NKPORT_WAVESRC, NKPORT_GET, 0, 0},
};

SccChip* fromBus(NKMOD_ADDRESSBUS* bus) { return blockOf<SccChip>(bus, offsetof(SccChip, bus)); }
SccChip* fromSource(NKMOD_WAVESRC* source) { return blockOf<SccChip>(source, offsetof(SccChip, source)); }
SccChip* fromBlock(NKMOD_WAVEBLOCK* block) { return blockOf<SccChip>(block, offsetof(SccChip, blockSide)); }

void catchUp(SccChip* c) {
    c->ahead.catchUp([c](int16_t* out, uint32_t n) { sccRender(c, out, n); });
}

uint32_t busRead(NKMOD_ADDRESSBUS* bus, uint32_t address) { return sccRead(fromBus(bus), address); }
void busWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) { sccWrite(fromBus(bus), address, value); }

void getSample(NKMOD_WAVESRC* source, int16_t* leftRight) {
    SccChip* c = fromSource(source);
    if (c->ahead.count != 0) {
        c->ahead.getBlock(leftRight, 1, [](int16_t*, uint32_t) {});
        return;
    }
    const uint64_t ticks = c->ticks.next();
    const uint8_t enable = c->enable;
    if (!enable) {
        leftRight[0] = 0;
        leftRight[1] = 0;
        return;
    }
    int32_t sum = 0;
    for (uint32_t k = 0; k < 5; ++k) {
        if (!(enable & (1u << k))) continue;
        SccChannel& ch = c->channel[k];
        // A channel steps every period + 1 clocks: the steps of this sample
        // at once, the clocks left over carried in the counter.
        const uint64_t interval = uint64_t{ch.period} + 1;
        const uint64_t total = ch.counter + ticks;
        ch.position = static_cast<uint8_t>((ch.position + total / interval) & 31);
        ch.counter = static_cast<uint32_t>(total % interval);
        sum += int32_t{ch.wave[ch.position]} * ch.volume;
    }
    // Five loud channels add up beyond 16 bits: the output flattens at full
    // scale instead of wrapping round.
    const int16_t out = wave::saturate16(2 * (int64_t{c->previous} + sum));
    c->previous = sum;
    leftRight[0] = out;
    leftRight[1] = out;
}

void getBlock(NKMOD_WAVEBLOCK* block, int16_t* leftRight, uint32_t count) {
    SccChip* c = fromBlock(block);
    c->ahead.getBlock(leftRight, count, [c](int16_t* out, uint32_t n) { sccRender(c, out, n); });
}

int32_t follow(NKMOD_WAVEBLOCK* block, NKMOD_WAVELINE* line) {
    fromBlock(block)->ahead.follow(line);
    return NKRESULT_OK;
}

void setRate(SccChip* c, uint32_t rate) {
    catchUp(c);
    c->rate = rate;
    c->ticks.set(c->clockHz, rate);
}

void reset(SccChip* c) {
    catchUp(c);
    for (uint32_t k = 0; k < 5; ++k) {
        SccChannel& ch = c->channel[k];
        ch.volume = 0;
        ch.position = 0;
        ch.period = 0;
        ch.counter = 0;
        ch.wave = c->waveRam[k < 4 ? k : 3];
    }
    c->ticks.accumulator = 0;
    c->previous = 0;
    c->enable = 0;
}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    SccChip* c = sccOf(instance);
    switch (NKCTRL_CODE(code) << 16) {
    case NKCTRL_RESET:
        reset(c);
        return NKRESULT_OK;
    case NKCTRL_SETSOUNDFORMAT:
        if (!wave::rateInRange(arg)) {
            host->logPrintf(u"\003scc : a sample rate of %u Hz is refused (%u to %u)",
                            static_cast<uint32_t>(arg > UINT32_MAX ? UINT32_MAX : arg), wave::kMinRate,
                            wave::kMaxRate);
            return NKRESULT_BADARG;
        }
        setRate(c, static_cast<uint32_t>(arg));
        return NKRESULT_OK;
    case NKCTRL_GETADDRESSBUS:
        if (NKCTRL_SUB(code) != 0 || !inout) break;
        *static_cast<NKMOD_ADDRESSBUS**>(inout) = &c->bus;
        return NKRESULT_OK;
    case NKCTRL_GETWAVESRC:
        if (NKCTRL_SUB(code) != 0 || !inout) break;
        *static_cast<NKMOD_WAVESRC**>(inout) = &c->source;
        return NKRESULT_OK;
    case NKCTRL_GETWAVEBLOCK:
        if (NKCTRL_SUB(code) != 0 || !inout) break;
        *static_cast<NKMOD_WAVEBLOCK**>(inout) = &c->blockSide;
        return NKRESULT_OK;
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

void release(NKMOD_INSTANCE* instance) {
    if (instance) host->memFree(instance);
}

}  // namespace

void sccRender(SccChip* c, int16_t* out, uint32_t count) {
    if (!c->enable) {
        // Silent, and the channels stand still: only the carry moves on.
        c->ticks.advance(count);
        memset(out, 0, size_t{count} * 2 * sizeof(int16_t));
        return;
    }
    // A channel steps every period + 1 clocks: the steps of a sample at once,
    // the clocks left over carried in its counter; the sum is made again
    // only when a channel stepped. The sounding channels and the carry are
    // worked on in copies of their own, put back at the end.
    struct Sounding {
        SccChannel* channel;
        uint32_t interval;
        uint32_t counter;
        uint32_t position;
        const int8_t* wave;
        int32_t volume;
    };
    Sounding sounding[5];
    uint32_t soundingCount = 0;
    for (uint32_t bits = c->enable; bits != 0; bits &= bits - 1) {
        SccChannel& ch = c->channel[__builtin_ctz(bits)];
        sounding[soundingCount++] = {&ch, uint32_t{ch.period} + 1, ch.counter, ch.position, ch.wave, ch.volume};
    }
    wave::StepCarry carry = c->ticks;
    int32_t previous = c->previous;
    int32_t sum = 0;
    for (uint32_t i = 0; i < soundingCount; ++i) sum += int32_t{sounding[i].wave[sounding[i].position]} * sounding[i].volume;
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t n = carry.next();
        bool stepped = false;
        for (uint32_t i = 0; i < soundingCount; ++i) {
            Sounding& ch = sounding[i];
            uint64_t total = ch.counter + n;
            if (total >= ch.interval) {
                total -= ch.interval;
                uint64_t steps = 1;
                if (total >= ch.interval) {
                    steps += total / ch.interval;
                    total %= ch.interval;
                }
                ch.position = static_cast<uint32_t>((ch.position + steps) & 31);
                stepped = true;
            }
            ch.counter = static_cast<uint32_t>(total);
        }
        if (stepped) {
            sum = 0;
            for (uint32_t i = 0; i < soundingCount; ++i) sum += int32_t{sounding[i].wave[sounding[i].position]} * sounding[i].volume;
        }
        wave::putMono(out, k, wave::saturate16(2 * (int64_t{previous} + sum)));
        previous = sum;
    }
    for (uint32_t i = 0; i < soundingCount; ++i) {
        sounding[i].channel->counter = sounding[i].counter;
        sounding[i].channel->position = static_cast<uint8_t>(sounding[i].position);
    }
    c->ticks = carry;
    c->previous = previous;
}

void sccWrite(SccChip* c, uint32_t address, uint32_t value) {
    catchUp(c);
    const uint32_t a = address & 0xFF;
    const uint8_t v = static_cast<uint8_t>(value);
    if (a < 0x80) {
        c->waveRam[a >> 5][a & 31] = static_cast<int8_t>(v);
        return;
    }
    if (a >= 0xA0) return;
    const uint32_t r = a & 0x0F; // 0x90-0x9F repeat 0x80-0x8F
    if (r < 0x0A) {
        SccChannel& ch = c->channel[r >> 1];
        ch.period = (r & 1) ? static_cast<uint16_t>((ch.period & 0x0FF) | ((v & 0x0F) << 8))
                            : static_cast<uint16_t>((ch.period & 0xF00) | v);
    } else if (r < 0x0F) {
        c->channel[r - 0x0A].volume = v & 0x0F;
    } else {
        c->enable = v & 0x1F;
    }
}

uint32_t sccRead(const SccChip* c, uint32_t address) {
    const uint32_t a = address & 0xFF;
    if (a < 0x80) return static_cast<uint8_t>(c->waveRam[a >> 5][a & 31]);
    return 0xFF;
}

NKMOD_INSTANCE* sccCreate(NKMOD_MACHINE*, uint32_t clockHz) {
    auto* c = static_cast<SccChip*>(host->memAllocZero(sizeof(SccChip)));
    if (!c) return nullptr;
    c->instance.release = release;
    c->instance.control = control;
    c->bus.read = busRead;
    c->bus.write8 = busWrite;
    c->bus.write16 = busWrite;
    c->bus.write32 = busWrite;
    c->source.getSample = getSample;
    c->blockSide.getBlock = getBlock;
    c->blockSide.follow = follow;
    c->clockHz = clockHz;
    setRate(c, wave::kDefaultRate);
    reset(c);
    return &c->instance;
}

void sccInit(NKMOD_INFO* record) {
    record->name = u"scc";
    record->version = kVersion;
    record->category = NKMOD_CATEGORY_PLAIN;
    record->portCount = sizeof kPorts / sizeof kPorts[0];
    record->ports = kPorts;
    record->create.plain = sccCreate;
}

}  // namespace platform
