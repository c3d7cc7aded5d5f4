// What a sound kind's block side shares ("Sound in blocks" in nkmod.h): the
// pairs it makes ahead of a consumer that takes them a block period at a
// time, kept until the consumer's getBlock hands them out.
//
// A source that follows calls catchUp with its renderer before anything
// changes what it gives (a register write, a reset): the pairs whose periods
// have ended by then are made with the state as it was. getBlock hands out
// the kept pairs first and makes the rest. The renderer makes count pairs on
// from the source's state, exactly as count calls of its getSample would.
//
// Header-only, so that sound kinds in other module files keep to it too.
#pragma once

#include <cstdint>
#include <cstring>

#include "nkmod.h"

namespace wave {

struct WaveAhead {
    NKMOD_WAVELINE* line; // the consumer's while it follows, else null
    uint32_t first;       // the first kept pair
    uint32_t count;       // pairs kept
    int16_t pairs[NKMOD_WAVEBLOCK_MAX * 2];

    // Starts (line) or ends (null) following; kept pairs are dropped.
    void follow(NKMOD_WAVELINE* consumer) {
        line = consumer;
        first = 0;
        count = 0;
    }

    // The pairs due that are not kept yet: 0 unless following.
    uint32_t missing() const {
        if (!line) return 0;
        const uint32_t due = line->due(line);
        return due > count ? due - count : 0;
    }

    template <typename Render>
    void catchUp(Render&& render) {
        uint32_t n = missing();
        if (n == 0) return;
        // The line never reports more than NKMOD_WAVEBLOCK_MAX.
        if (n > NKMOD_WAVEBLOCK_MAX - count) n = NKMOD_WAVEBLOCK_MAX - count;
        if (first + count + n > NKMOD_WAVEBLOCK_MAX) {
            std::memmove(pairs, pairs + first * 2, count * 2 * sizeof(int16_t));
            first = 0;
        }
        render(pairs + (first + count) * 2, n);
        count += n;
    }

    template <typename Render>
    void getBlock(int16_t* out, uint32_t n, Render&& render) {
        const uint32_t kept = n < count ? n : count;
        if (kept != 0) {
            std::memcpy(out, pairs + first * 2, kept * 2 * sizeof(int16_t));
            first += kept;
            count -= kept;
            if (count == 0) first = 0;
        }
        if (n > kept) render(out + kept * 2, n - kept);
    }
};

// A mono value on both sides of pair k.
inline void putMono(int16_t* pairs, uint32_t k, int16_t value) {
    pairs[k * 2] = value;
    pairs[k * 2 + 1] = value;
}

}  // namespace wave
