// The frame of the cartridge sound chips: ports, control codes, the bus and
// the wave source, and the time the chips keep.
#include "expsound.h"

#include "platformcommon.h"

namespace platform {

namespace {

constexpr uint32_t kVersion = 0x0000000A; // 0.10

const NKMOD_PORT kPorts[] = {
    {u"clock", NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL, 0, 0},
    {u"addressbus", NKPORT_ADDRESSBUS,
     NKPORT_GET | NKPORT_A8 | NKPORT_A16 | NKPORT_A32 | NKPORT_W8 | NKPORT_W16 | NKPORT_W32, 0, 0},
    {u"wavesrc", NKPORT_WAVESRC, NKPORT_GET, 0, 0},
};
static_assert(offsetof(ExpSound, instance) == sizeof(NKMOD_MACHINE*), "the owner word precedes the instance");

ExpSound* fromInstance(NKMOD_INSTANCE* i) { return blockOf<ExpSound>(i, offsetof(ExpSound, instance)); }
ExpSound* fromBus(NKMOD_ADDRESSBUS* b) { return blockOf<ExpSound>(b, offsetof(ExpSound, bus)); }
ExpSound* fromSource(NKMOD_WAVESRC* s) { return blockOf<ExpSound>(s, offsetof(ExpSound, source)); }
ExpSound* fromCell(NKMOD_PININPUT* c) { return blockOf<ExpSound>(c, offsetof(ExpSound, clockCell)); }

void run(ExpSound* chip, uint64_t steps) {
    while (steps != 0) {
        const uint32_t now = steps > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(steps);
        chip->ops->run(chip, now);
        steps -= now;
    }
}

uint32_t busRead(NKMOD_ADDRESSBUS* bus, uint32_t address) {
    ExpSound* chip = fromBus(bus);
    // The debugger sees the chip as it was last brought up to date.
    if (!nkmod::debugReading(host)) expSoundCatchUp(chip);
    return chip->ops->read(chip, address);
}

void busWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    ExpSound* chip = fromBus(bus);
    expSoundCatchUp(chip);
    chip->ops->write(chip, address, value);
}

void getSample(NKMOD_WAVESRC* source, int16_t* leftRight) {
    ExpSound* chip = fromSource(source);
    if (chip->clock) {
        expSoundCatchUp(chip);
    } else if (chip->stepRate != 0) {
        run(chip, chip->perSample.next());
    }
    const int16_t out = wave::saturate16(chip->ops->mix(chip));
    leftRight[0] = out;
    leftRight[1] = out;
}

void onClock(NKMOD_PININPUT* cell, int32_t) { fromCell(cell)->ops->run(fromCell(cell), 1); }

void setRate(ExpSound* chip, uint32_t rate) {
    chip->rate = rate;
    if (chip->stepRate != 0) chip->perSample.set(chip->stepRate, rate);
}

int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void* inout) {
    ExpSound* chip = fromInstance(instance);
    const uint32_t sub = NKCTRL_SUB(code);
    switch (NKCTRL_CODE(code) << 16) {
    case NKCTRL_RESET:
        expSoundCatchUp(chip);
        chip->ops->reset(chip);
        return NKRESULT_OK;
    case NKCTRL_SETSOUNDFORMAT:
        if (!wave::rateInRange(arg)) return NKRESULT_BADARG;
        setRate(chip, static_cast<uint32_t>(arg));
        return NKRESULT_OK;
    case NKCTRL_SETCLOCKGEN: {
        auto* clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        // A clock without a rate keeps no time.
        chip->clock = clock && clock->frequency != 0 && chip->stepRate != 0 ? clock : nullptr;
        chip->origin = chip->clock ? chip->clock->elapsed : 0;
        chip->stepsDone = 0;
        return NKRESULT_OK;
    }
    case NKCTRL_GETPIN:
        if (sub != 0 || !inout) break;
        *static_cast<NKMOD_PININPUT**>(inout) = &chip->clockCell;
        return NKRESULT_OK;
    case NKCTRL_GETADDRESSBUS:
        if (sub != 0 || !inout) break;
        *static_cast<NKMOD_ADDRESSBUS**>(inout) = &chip->bus;
        return NKRESULT_OK;
    case NKCTRL_GETWAVESRC:
        if (sub != 0 || !inout) break;
        *static_cast<NKMOD_WAVESRC**>(inout) = &chip->source;
        return NKRESULT_OK;
    default:
        break;
    }
    return NKRESULT_UNSUPPORTED;
}

}  // namespace

void expSoundCatchUp(ExpSound* chip) {
    NKMOD_CLOCKGEN* clock = chip->clock;
    if (!clock) return;
    const uint64_t now = clock->elapsed;
    if (now <= chip->origin) return;
    // Every second of ticks makes P steps exactly: whole seconds apart, the
    // rest as a fraction, so that no product overflows however long the
    // chip went unasked; the count restarts at each whole second.
    const uint64_t frequency = clock->frequency;
    const uint64_t ticks = now - chip->origin;
    const uint64_t target =
        ticks / frequency * chip->stepRate + ticks % frequency * chip->stepRate / frequency;
    if (target > chip->stepsDone) {
        run(chip, target - chip->stepsDone);
        chip->stepsDone = target;
    }
    while (chip->stepsDone >= chip->stepRate) {
        chip->stepsDone -= chip->stepRate;
        chip->origin += frequency;
    }
}

void expSoundInitRecord(NKMOD_INFO* record, const char16_t* name, NKMOD_CREATE_PLAIN create) {
    record->name = name;
    record->version = kVersion;
    record->category = NKMOD_CATEGORY_PLAIN;
    record->portCount = sizeof kPorts / sizeof kPorts[0];
    record->ports = kPorts;
    record->create.plain = create;
}

void expSoundSetUp(ExpSound* chip, NKMOD_MACHINE* owner, uint32_t stepRate, const ExpSoundOps* ops) {
    chip->owner = owner;
    chip->instance.release = releaseInstanceBlock;
    chip->instance.control = control;
    chip->clockCell.handler = onClock;
    chip->clockCell.user = 0;
    chip->bus = NKMOD_ADDRESSBUS{busRead, busWrite, busWrite, busWrite};
    chip->source.getSample = getSample;
    chip->stepRate = stepRate;
    chip->ops = ops;
    setRate(chip, wave::kDefaultRate);
    ops->reset(chip);
}

}  // namespace platform
