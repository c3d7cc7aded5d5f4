// The Famicom's CPU against its picture unit, through the runner: programs
// of the project's own (testdata/*.asm, assembled by the build) that draw
// timed bars (the picture grey for a few cycles) and show where the CPU's
// writes land. The sprite DMA's 513 or 514 cycles by the cycle it starts on,
// NMI-synchronised code that stays in place from frame to frame, and a
// $2007 read lined up with a sample's refetch by status reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runner.h"

namespace {

// Clock ticks of the written frequency (21,477,272 Hz) a CPU cycle takes.
constexpr uint64_t kCyclesPerCpuCycle = 12;
constexpr uint64_t kFrameCpuCycles = 29781;

// A bar: its line and its first and last pixels.
struct Bar {
    uint32_t y, first, last;
};

// The bars of a picture: pixels of another colour than its top-left one.
std::vector<Bar> barsOf(const nk::runner::Frame& frame) {
    std::vector<Bar> bars;
    const auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &frame.rgb[(size_t{y} * frame.width + x) * 3];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    };
    const uint32_t backdrop = pixel(0, 0);
    for (uint32_t y = 0; y < frame.height; ++y) {
        Bar bar{y, UINT32_MAX, 0};
        for (uint32_t x = 0; x < frame.width; ++x) {
            if (pixel(x, y) == backdrop) continue;
            bar.first = std::min(bar.first, x);
            bar.last = x;
        }
        if (bar.first != UINT32_MAX) bars.push_back(bar);
    }
    return bars;
}

// Runs a program and hands over its picture after each of frames [from, to).
void eachFrame(const std::string& program, uint32_t from, uint32_t to,
               const std::function<void(const nk::runner::Frame&)>& take) {
    nk::runner::Machine machine(nk::runner::defaultProgramFolder(), nk::runner::Description::file("famicom"));
    ASSERT_TRUE(machine.ok()) << machine.error();
    ASSERT_EQ(0, machine.openFile(std::string(FAMICOM_TEST_PROGRAMS) + "/" + program)) << machine.error();
    uint64_t done = 0;
    for (uint32_t k = from; k < to; ++k) {
        const uint64_t ticks = k * kFrameCpuCycles * kCyclesPerCpuCycle * nk::runner::kTicksPerCycle;
        ASSERT_EQ(NKSTOP_PAUSE, machine.runTicks(ticks - done));
        done = ticks;
        nk::runner::Frame frame;
        ASSERT_TRUE(machine.frame(0, &frame));
        take(frame);
    }
}

// The bars of a program's pictures after each of frames [from, to).
std::vector<std::vector<Bar>> barsOfFrames(const std::string& program, uint32_t from, uint32_t to) {
    std::vector<std::vector<Bar>> frames;
    eachFrame(program, from, to, [&](const nk::runner::Frame& frame) { frames.push_back(barsOf(frame)); });
    return frames;
}

// dmaparity.asm: eight rows six lines apart, each a sprite DMA that starts
// d + 2 cycles into the row (d = 0, 1, 2, 3, twice) and a bar right after
// it. A DMA takes 513 cycles written on a get cycle and 514 on a put, and
// the CPU always comes out of it before a get cycle: rows with d = 0 and 1
// start their bar at one pixel, rows with d = 2 and 3 six pixels (two
// cycles) further right. A DMA of one length would move each bar three
// pixels from the row above.
TEST(FamicomTiming, ASpriteDmaEndsBeforeAGetCycle) {
    const std::vector<std::vector<Bar>> frames = barsOfFrames("dmaparity.nes", 20, 24);
    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        const std::vector<Bar>& bars = frames[f];
        ASSERT_EQ(8u, bars.size());
        for (size_t r = 0; r < 8; ++r) {
            EXPECT_EQ(bars[0].y + 6 * r, bars[r].y);
            EXPECT_EQ(35u, bars[r].last - bars[r].first); // twelve cycles
        }
        const uint32_t x = bars[0].first;
        const uint32_t expected[8] = {x, x, x + 6, x + 6, x, x, x + 6, x + 6};
        for (size_t r = 0; r < 8; ++r) EXPECT_EQ(expected[r], bars[r].first) << "row " << r;
    }
}

// nmisync.asm: the NMI handler draws one bar after a sprite DMA, a read of
// $2002 at the end of vertical blank and a cycle for the pair of frames;
// the main program waits for the NMI in an untimed loop. The bar stays in
// place over ten seconds of frames, the NMI's jitter through every phase of
// the main loop: its first pixel alternates between two places two pixels
// apart as the picture's frames alternate their dot against the CPU's
// cycle, every frame the same as the one two before.
TEST(FamicomTiming, NmiSynchronisedCodeStaysInPlaceFromFrameToFrame) {
    const std::vector<std::vector<Bar>> frames = barsOfFrames("nmisync.nes", 10, 610);
    ASSERT_EQ(600u, frames.size());
    for (size_t f = 0; f < frames.size(); ++f) {
        ASSERT_EQ(1u, frames[f].size()) << f;
        const Bar& bar = frames[f][0];
        const Bar& golden = frames[f % 2][0];
        ASSERT_EQ(golden.y, bar.y) << f;
        ASSERT_EQ(golden.first, bar.first) << f;
        ASSERT_EQ(golden.last, bar.last) << f;
    }
    EXPECT_EQ(frames[0][0].y, frames[1][0].y);
    const int moved = static_cast<int>(frames[1][0].first) - static_cast<int>(frames[0][0].first);
    EXPECT_EQ(2, std::abs(moved));
    EXPECT_EQ(35u, frames[0][0].last - frames[0][0].first); // twelve cycles
}

// maskdelay.asm: the same synchronised handler writes grey with rendering
// off in the middle of line 200. The grey bit takes effect on
// the write's dot and rendering ends two dots later: the solid background
// runs to the write, two pixels of it in grey follow, then the backdrop in
// grey to the end of the picture. Written at once, the two would leave no grey
// background between them.
TEST(FamicomTiming, AMaskWriteTurnsRenderingOffTwoDotsAfterItsGreyBit) {
    std::vector<uint32_t> places, rows;
    eachFrame("maskdelay.nes", 10, 22, [&](const nk::runner::Frame& frame) {
        const auto pixel = [&](uint32_t x, uint32_t y) {
            const uint8_t* p = &frame.rgb[(size_t{y} * frame.width + x) * 3];
            return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        };
        const uint32_t solid = pixel(0, 0);
        uint32_t y = 0;
        const auto rowIs = [&](uint32_t row, uint32_t colour) {
            for (uint32_t x = 0; x < frame.width; ++x) {
                if (pixel(x, row) != colour) return false;
            }
            return true;
        };
        while (y < frame.height && rowIs(y, solid)) ++y;
        ASSERT_LT(y + 1, frame.height);
        uint32_t x = 0;
        while (x < frame.width && pixel(x, y) == solid) ++x;
        ASSERT_LT(x + 2, frame.width);
        const uint32_t greyBackground = pixel(x, y);
        const uint32_t greyBackdrop = pixel(x + 2, y);
        EXPECT_EQ(greyBackground, pixel(x + 1, y));
        EXPECT_NE(greyBackground, greyBackdrop);
        for (uint32_t k = x + 2; k < frame.width; ++k) ASSERT_EQ(greyBackdrop, pixel(k, y)) << k;
        for (uint32_t k = y + 1; k < frame.height; ++k) ASSERT_TRUE(rowIs(k, greyBackdrop)) << k;
        rows.push_back(y);
        places.push_back(x);
    });
    ASSERT_EQ(12u, places.size());
    for (size_t f = 2; f < places.size(); ++f) EXPECT_EQ(places[f - 2], places[f]) << f;
    EXPECT_EQ(2, std::abs(static_cast<int>(places[1]) - static_cast<int>(places[0])));
    for (uint32_t row : rows) EXPECT_EQ(rows[0], row);
    EXPECT_GT(places[0], 64u);
    EXPECT_LT(places[0], 192u);
}

// dmcread.asm with its delay (5 x coarse - 1 cycles, then fine) and the
// register it reads (0: $4015, 1: $2007): the value read and the $2007
// read after it.
struct DmcRead {
    uint32_t value, next;
};
DmcRead dmcRead(uint32_t coarse, uint32_t fine, uint32_t which) {
    nk::runner::Machine machine(nk::runner::defaultProgramFolder(), nk::runner::Description::file("famicom"));
    EXPECT_TRUE(machine.ok()) << machine.error();
    EXPECT_EQ(0, machine.openFile(std::string(FAMICOM_TEST_PROGRAMS) + "/dmcread.nes")) << machine.error();
    const auto at = [&](const char* place) {
        nk::runner::MemoryRef ref{};
        EXPECT_TRUE(machine.findMemory(place, &ref)) << machine.error();
        return ref;
    };
    machine.write(at("$0010"), fine);
    machine.write(at("$0011"), which);
    machine.write(at("$0012"), coarse);
    EXPECT_EQ(NKSTOP_PAUSE, machine.runTicks(4 * kFrameCpuCycles * kCyclesPerCpuCycle * nk::runner::kTicksPerCycle));
    EXPECT_EQ(1u, machine.peek(at("$0310")));
    return {machine.peek(at("$0300")), machine.peek(at("$0301"))};
}

// dmcread.asm starts a one-byte sample twice and reads $4015 or $2007 after
// a delay, one cycle more in each run, over the cycles where the refetch
// comes. The first delay whose status read sees the byte fetched is the
// refetch's halt (a program polling $4015 finds it there); a $2007 read on
// it is held through the fetch's 4 cycles and repeated on the halt, dummy
// and alignment cycles, the picture memory's address moving on with each:
// it gives $44 and the read after it $55 where every other delay gives $11
// and $22 (the "44 55" of the public DMC-read test program for this
// alignment).
TEST(FamicomTiming, A2007ReadOnTheCycleARefetchIsFoundRepeats) {
    constexpr uint32_t kCoarse = 79; // 394-401 cycles after the second start
    int32_t firstSeen = -1;
    for (uint32_t fine = 0; fine < 8; ++fine) {
        SCOPED_TRACE(fine);
        const bool fetched = (dmcRead(kCoarse, fine, 0).value & 0x10) == 0;
        if (fetched && firstSeen < 0) firstSeen = static_cast<int32_t>(fine);
        EXPECT_EQ(firstSeen >= 0, fetched);
        const DmcRead read = dmcRead(kCoarse, fine, 1);
        const bool onHalt = static_cast<int32_t>(fine) == firstSeen;
        EXPECT_EQ(onHalt ? 0x44u : 0x11u, read.value);
        EXPECT_EQ(onHalt ? 0x55u : 0x22u, read.next);
    }
    EXPECT_GT(firstSeen, 0); // reads before the fetch in the window too
}

}  // namespace
