// For the tests of sound kinds with a block side (waveblock.h): two
// instances fed the same changes between the same pairs, one pulled pair by
// pair through getSample, the other following a line and taken a block at
// a time, so that a change falls inside a block and the source has to make
// the pairs due before it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "nkmod.h"

namespace wave::test {

// A consumer's line whose present moment the test sets: the pairs due.
struct TestLine {
    NKMOD_WAVELINE line{due};
    uint32_t pairs = 0;

    static uint32_t due(NKMOD_WAVELINE* l) { return reinterpret_cast<TestLine*>(l)->pairs; }
};

struct BothWays {
    std::vector<int16_t> bySample; // left, right, ...
    std::vector<int16_t> byBlock;
};

// total pairs from each; change(i, side) makes change i (before pair at[i],
// at ascending) to the pair-by-pair instance (side 0) or the block one (1).
template <typename Change>
BothWays runBothWays(NKMOD_WAVESRC* sampled, NKMOD_WAVEBLOCK* blocked, uint32_t total, uint32_t block,
                     const std::vector<uint32_t>& at, Change&& change) {
    BothWays out;
    out.bySample.resize(size_t{total} * 2);
    out.byBlock.resize(size_t{total} * 2);
    size_t next = 0;
    for (uint32_t k = 0; k < total; ++k) {
        while (next < at.size() && at[next] == k) change(next++, 0);
        sampled->getSample(sampled, &out.bySample[size_t{k} * 2]);
    }
    TestLine line;
    EXPECT_EQ(0, blocked->follow(blocked, &line.line));
    next = 0;
    for (uint32_t start = 0; start < total; start += block) {
        const uint32_t n = total - start < block ? total - start : block;
        while (next < at.size() && at[next] < start + n) {
            line.pairs = at[next] - start;
            change(next++, 1);
        }
        line.pairs = 0;
        blocked->getBlock(blocked, &out.byBlock[size_t{start} * 2], n);
    }
    EXPECT_EQ(0, blocked->follow(blocked, nullptr));
    return out;
}

// The first pair where the two differ, or -1.
inline int64_t firstDifference(const BothWays& both) {
    for (size_t i = 0; i < both.bySample.size(); ++i) {
        if (both.bySample[i] != both.byBlock[i]) return static_cast<int64_t>(i / 2);
    }
    return -1;
}

// The block side gave every pair the samples gave, and the changes made a
// sound that changes more than `changes` times (so the comparison saw
// something happen).
inline void expectSamePairs(const BothWays& both, int changes) {
    EXPECT_EQ(-1, firstDifference(both));
    int seen = 0;
    for (size_t i = 2; i < both.bySample.size(); i += 2) seen += both.bySample[i] != both.bySample[i - 2];
    EXPECT_GT(seen, changes);
}

// A small generator of the same numbers on every platform.
struct TestRandom {
    uint32_t state;
    explicit TestRandom(uint32_t seed) : state(seed ? seed : 1) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

}  // namespace wave::test
