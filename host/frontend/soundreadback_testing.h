// Helpers of the Wine tests that hear a machine in the player: they open the
// sound output afresh, run the machine at full speed for some 10 ms blocks,
// and read back from the DirectSound buffer what the blocks wrote there.
// Windows only (included by *_win32_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <vector>

#include "clock_testing.h"
#include "sound.h"

namespace nk::test {

// Appends the left samples of the buffer's bytes [at, at + bytes), across
// its wrap; false (with a failure) when the buffer cannot be locked.
inline bool appendLeftSamples(uint32_t at, uint32_t bytes, std::vector<int16_t>& out) {
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    if (soundOutput.buffer->Lock(at, bytes, &first, &firstBytes, &second, &secondBytes, 0) != DS_OK) {
        ADD_FAILURE() << "the buffer cannot be locked";
        return false;
    }
    const auto* a = static_cast<const int16_t*>(first);
    const auto* b = static_cast<const int16_t*>(second);
    for (DWORD i = 0; i < firstBytes / 2; i += 2) out.push_back(a[i]);
    for (DWORD i = 0; b && i < secondBytes / 2; i += 2) out.push_back(b[i]);
    soundOutput.buffer->Unlock(first, firstBytes, second, secondBytes);
    return true;
}

// The left samples of blocks 10 ms blocks written from the first block's
// place (the latency) on, after a run of the machine's clock at full speed.
// At most 10 blocks: a machine faster than real time writes them all before
// the play cursor moves, and the writer stays within 100 ms of the cursor's
// target (readBlocksAsWritten has no such bound). Empty when the play
// cursor got near enough to them for the silencing thread to clear them
// before they were read, or overtook the writer (a very busy machine): the
// caller tries again.
inline std::vector<int16_t> playAndReadBack(NKMOD_CLOCKGEN* clock, uint32_t blocks) {
    closeSoundOutput();
    EXPECT_EQ(S_OK, openSoundOutput());
    const SoundLayout& layout = soundOutput.blockWriter().layout();
    const uint32_t rate = layout.bufferBytes / 8;
    const uint32_t frames = blocks * (rate / 100);
    // The last block is full two sample periods before the run ends; the
    // next one is far from full.
    const uint64_t ticks = uint64_t{clock->frequency} * blocks / 100 + 2 * (clock->frequency / rate + 1);
    EXPECT_EQ(runClockFor(clock, static_cast<uint32_t>(ticks)), -2);
    // The writer skips ahead when the play cursor has overtaken it; the
    // blocks are then not where they are read.
    if (soundOutput.blockWriter().writePosition() != (layout.latencyBytes + frames * 4) % layout.bufferBytes) return {};
    DWORD status = 0;
    EXPECT_EQ(DS_OK, soundOutput.buffer->GetStatus(&status));
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);
    std::vector<int16_t> out;
    if (!appendLeftSamples(layout.latencyBytes, frames * 4, out)) return out;
    // From the second fifth of the buffer on, the silencing thread clears
    // the fifths that may hold the blocks.
    uint32_t cursor = 0;
    soundOutput.playCursor(&cursor);
    if (cursor >= layout.fifth) out.clear();
    return out;
}

inline std::vector<int16_t> readBackWithRetries(NKMOD_CLOCKGEN* clock, uint32_t blocks) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::vector<int16_t> samples = playAndReadBack(clock, blocks);
        if (!samples.empty() || ::testing::Test::HasFailure()) return samples;
    }
    ADD_FAILURE() << "the play cursor always ran into the blocks before they were read";
    return {};
}

// The left samples of blocks 10 ms blocks as the machine writes them into
// the DirectSound buffer, each read back at once from where it went. The
// machine runs half a block at a time, so that at most one block is written
// between two reads; however slow the machine, the play cursor is then
// always a latency behind the block, far from what the silencing thread
// clears.
inline std::vector<int16_t> readBlocksAsWritten(NKMOD_CLOCKGEN* clock, uint32_t blocks) {
    closeSoundOutput();
    EXPECT_EQ(S_OK, openSoundOutput());
    const SoundBlockWriter& writer = soundOutput.blockWriter();
    const SoundLayout& layout = writer.layout();
    const uint32_t blockBytes = layout.bufferBytes / 8 / 100 * 4;
    std::vector<int16_t> out;
    uint32_t last = writer.writePosition();
    // A machine that writes no block in a second of its time is silent.
    for (uint32_t step = 0; out.size() < size_t{blocks} * blockBytes / 4 && step < 200 + blocks * 2; ++step) {
        if (runClockFor(clock, clock->frequency / 200) != -2) {
            ADD_FAILURE() << "the machine stopped";
            break;
        }
        const uint32_t position = writer.writePosition();
        if (position == last || position == SoundBlockWriter::kNoPosition) continue;
        last = position;
        const uint32_t at = (position + layout.bufferBytes - blockBytes) % layout.bufferBytes;
        if (!appendLeftSamples(at, blockBytes, out)) break;
    }
    DWORD status = 0;
    EXPECT_EQ(DS_OK, soundOutput.buffer->GetStatus(&status));
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);
    return out;
}

// The power of one frequency in samples at rate (the Goertzel filter).
inline double tonePower(const std::vector<int16_t>& samples, uint32_t rate, double hz) {
    if (samples.empty()) return 0.0;
    const double c = 2.0 * std::cos(2.0 * 3.14159265358979323846 * hz / rate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (int16_t x : samples) {
        const double s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / static_cast<double>(samples.size());
}

}  // namespace nk::test
