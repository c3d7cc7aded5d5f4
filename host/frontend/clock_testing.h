// Helpers of the tests that run a machine's clock on their own thread and
// pull sound from a source: the run itself, and a source whose samples count.
#pragma once

#include <cstdint>

#include "nkmod.h"

namespace nk::test {

// Runs the clock on this thread until ticks have passed, then stops it with
// -2 (after whatever else is due at that tick). What run answers.
inline int32_t runClockFor(NKMOD_CLOCKGEN* clock, uint32_t ticks) {
    // The clock clears an event's clock while its callback runs.
    struct Stopper {
        NKMOD_EVENT event{};
        NKMOD_CLOCKGEN* clock = nullptr;
    } stopper;
    stopper.clock = clock;
    stopper.event.callback = [](NKMOD_EVENT* event) -> uint32_t {
        NKMOD_CLOCKGEN* running = reinterpret_cast<Stopper*>(event)->clock;
        running->stop(running, -2);
        return 0;
    };
    stopper.event.priority = 100;
    clock->schedule(clock, &stopper.event, ticks);
    const int32_t result = clock->run(clock);
    clock->cancel(clock, &stopper.event);
    return result;
}

// A sound source that counts up on the left and down on the right; next is
// the left sample of the next pair.
struct RampSource {
    explicit RampSource(int16_t first = 0) : next(first) { wave.getSample = sample; }

    NKMOD_WAVESRC wave{}; // first: the source pointer is the block
    int16_t next;

private:
    static void sample(NKMOD_WAVESRC* source, int16_t* pair) {
        auto* ramp = reinterpret_cast<RampSource*>(source);
        pair[0] = ramp->next;
        pair[1] = static_cast<int16_t>(-ramp->next);
        ++ramp->next;
    }
};

}  // namespace nk::test
