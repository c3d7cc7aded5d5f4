// Sample arithmetic every sound kind shares, with no host behind it: the one
// place where a sum of samples is brought back into the 16-bit range, and
// the carry that turns a ratio of two rates into whole steps per output
// sample without drifting.
//
// Header-only so that sound kinds in other module files use the same rules.
#pragma once

#include <cstdint>

namespace wave {

// The output rate until NKCTRL_SETSOUNDFORMAT gives one.
constexpr uint32_t kDefaultRate = 44100;
// Output rates outside this range are no sound card's: they are refused
// rather than divided by (0) or turned into step counts that overflow.
constexpr uint32_t kMinRate = 1000;
constexpr uint32_t kMaxRate = 192000;

inline bool rateInRange(uint64_t rate) { return rate >= kMinRate && rate <= kMaxRate; }

// A sum of samples limited to the signed 16-bit range: loud mixes flatten at
// full scale instead of wrapping round to the opposite sign.
inline int16_t saturate16(int64_t sum) {
    if (sum > 32767) return 32767;
    if (sum < -32768) return -32768;
    return static_cast<int16_t>(sum);
}

// numerator / denominator steps per output sample, as a whole part and a
// remainder carried from sample to sample: over any run of samples the steps
// taken differ from the exact ratio by less than one.
struct StepCarry {
    uint64_t whole;
    uint64_t remainder;
    uint64_t denominator;
    uint64_t accumulator;

    // The denominator must not be 0 (callers refuse such rates first).
    void set(uint64_t numerator, uint64_t denominator_) {
        denominator = denominator_;
        whole = numerator / denominator_;
        remainder = numerator % denominator_;
        accumulator = 0;
    }

    // The steps of the next output sample.
    uint64_t next() {
        accumulator += remainder;
        if (accumulator >= denominator) {
            accumulator -= denominator;
            return whole + 1;
        }
        return whole;
    }
};

}  // namespace wave
