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

    // The steps of the next count samples at once (count at most 2^32),
    // as count calls of next add them up and leave the carry.
    uint64_t advance(uint64_t count) {
        const uint64_t carried = accumulator + count % denominator * remainder;
        accumulator = carried % denominator;
        return count * whole + count / denominator * remainder + carried / denominator;
    }

    // How many of the next samples (at most most) take fewer than limit
    // steps together.
    uint64_t fitting(uint64_t limit, uint64_t most) const {
        if (limit > most * (whole + 1) || (whole == 0 && remainder == 0)) return most;
        if (limit == 0) return 0;
        // k whole + (accumulator + k remainder) / denominator < limit.
        const uint64_t k = (limit * denominator - accumulator - 1) / (whole * denominator + remainder);
        return k < most ? k : most;
    }
};

// The samples of a source whose output stands between changes (a flip, a
// step of what it plays), for a block side's renderer: count samples on
// from now, the first change quiet steps ahead. steady(k, run, steps):
// samples k to k + run - 1 end before the change and take steps together
// (the carry has moved on over them). change(k, steps): sample k, of that
// many steps, reaches the change; it answers the steps from the end of the
// sample to the next change. A change far ahead is found with a division,
// a near one sample by sample.
template <typename Steady, typename Change>
void walkRuns(StepCarry& carry, uint32_t count, uint64_t quiet, Steady&& steady, Change&& change) {
    uint32_t k = 0;
    while (k < count) {
        uint32_t run = 0;
        uint64_t steps = 0;
        if (quiet > 16 * (carry.whole + 1)) {
            run = static_cast<uint32_t>(carry.fitting(quiet, count - k));
            steps = carry.advance(run);
        }
        uint64_t n = 0;
        bool reached = false;
        while (k + run < count) {
            n = carry.next();
            if (steps + n >= quiet) {
                reached = true;
                break;
            }
            steps += n;
            ++run;
        }
        if (run != 0) {
            steady(k, run, steps);
            k += run;
        }
        if (reached) {
            quiet = change(k, n);
            ++k;
        }
    }
}

}  // namespace wave
