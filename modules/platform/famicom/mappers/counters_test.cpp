// The boards' interrupt counters counted in CPU cycles (24 clock ticks
// each), on a clock of the test's own: when each raises "/INT", at which
// tick, what the registers read back in between, and what acknowledges.
// Every counter is kept as a value at a tick with one clock event ahead; the
// tests see only the pin and the registers.
#include <gtest/gtest.h>

#include <vector>

#include "mappers/counter_testbed.h"

namespace platform::test {
namespace {

constexpr uint64_t kCycle = kHvcTicksPerCpuCycle;

class CounterTest : public ClockedConsoleTest {
protected:
    void load(uint8_t mapper, int submapper = -1) { start(mapper, submapper); }
};

// Bandai FCG (direct counter): a counter of 1 interrupts on the next cycle;
// it then stays at 0; 0x800A acknowledges and keeps counting only with bit 0.
TEST_F(CounterTest, BandaiCountsDownToZero) {
    load(16, 4);
    writeAt(0, 0x600B, 1);
    writeAt(0, 0x600C, 0);
    writeAt(0, 0x600A, 1);
    runTo(10 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{kCycle}), falls());
    EXPECT_EQ(0, level());
    // It stays at 0: an acknowledge that keeps it enabled brings nothing.
    writeAt(20 * kCycle, 0x600A, 1);
    EXPECT_EQ(1, level());
    runTo(100000 * kCycle);
    EXPECT_EQ(1u, falls().size());
    // 300 cycles, counting from the write.
    writeAt(100000 * kCycle, 0x600B, 0x2C);
    writeAt(100000 * kCycle, 0x600C, 0x01);
    writeAt(100000 * kCycle, 0x600A, 1);
    runTo(100400 * kCycle);
    ASSERT_EQ(2u, falls().size());
    EXPECT_EQ((100000 + 300) * kCycle, falls()[1]);
    // Disabled half way: no interrupt.
    writeAt(100400 * kCycle, 0x600A, 1);
    writeAt(100500 * kCycle, 0x600A, 0);
    runTo(200000 * kCycle);
    EXPECT_EQ(2u, falls().size());
}

// The LZ93D50 (mapper 159) counts from the latch that 0x800A copies:
// writing the latch alone changes nothing that runs.
TEST_F(CounterTest, Lz93d50CountsFromItsLatch) {
    load(159);
    writeAt(0, 0x800B, 100);
    writeAt(0, 0x800C, 0);
    writeAt(0, 0x800A, 1);
    writeAt(50 * kCycle, 0x800B, 10); // the latch only
    runTo(300 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{100 * kCycle}), falls());
    // Acknowledged and reloaded from the latch (10), counting from then.
    writeAt(400 * kCycle, 0x800A, 1);
    runTo(500 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{100 * kCycle, 410 * kCycle}), falls());
    // The FCG's registers at 0x6000 are not on this board.
    writeAt(600 * kCycle, 0x600B, 1);
    writeAt(600 * kCycle, 0x600A, 1);
    runTo(700 * kCycle);
    EXPECT_EQ(2u, falls().size());
}

// A mapper-16 image that names no board gets both: registers at 0x6000 and
// 0x8000, counter writes that load the counter and the latch, and 0x800A
// reloading from the latch.
TEST_F(CounterTest, Mapper16WithoutASubmapperServesBothBoards) {
    load(16);
    writeAt(0, 0x600B, 40);
    writeAt(0, 0x800C, 0);
    writeAt(0, 0x800A, 1);
    runTo(100 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{40 * kCycle}), falls());
    writeAt(100 * kCycle, 0x600A, 1);
    runTo(200 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{40 * kCycle, 140 * kCycle}), falls()) << "0x600A reloaded the latch";
}

// Jaleco SS88006: with 4-bit counting and reload 0x1234 the interrupt comes
// 5 cycles after 0xF000, then every 16 cycles while enabled.
TEST_F(CounterTest, JalecoCountsItsLowBitsAndWraps) {
    load(18);
    writeAt(0, 0xE000, 4);
    writeAt(0, 0xE001, 3);
    writeAt(0, 0xE002, 2);
    writeAt(0, 0xE003, 1);
    writeAt(100 * kCycle, 0xF000, 0);
    writeAt(100 * kCycle, 0xF001, 0x09);
    // Acknowledged (0xF001 leaves the count as it is) between the wraps.
    writeAt(110 * kCycle, 0xF001, 0x09);
    writeAt(130 * kCycle, 0xF001, 0x09);
    runTo(200 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{105 * kCycle, 121 * kCycle, 137 * kCycle}), falls())
        << "5 cycles after the reload, then every 16";
    // 16-bit counting: the whole reload, 0x1235 cycles.
    writeAt(300 * kCycle, 0xF001, 0x01);
    writeAt(300 * kCycle, 0xF000, 0);
    pin_.changes.clear();
    runTo((300 + 0x1235 + 10) * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{(300 + 0x1235) * kCycle}), falls());
    // Stopped: nothing.
    writeAt((400 + 0x1235) * kCycle, 0xF001, 0x00);
    runTo(100000 * kCycle);
    EXPECT_EQ(1u, falls().size());
}

// Namco 163: a 15-bit counter counting up to 0x7FFF, where it interrupts
// and stops; both bytes read back as it counts.
TEST_F(CounterTest, Namco163CountsUpTo7FFF) {
    load(19);
    writeAt(0, 0x5800, 0xFF);
    writeAt(0, 0x5000, 0xFE);
    runTo(10 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{kCycle}), falls());
    EXPECT_EQ(0xFFu, readAt(10 * kCycle, 0x5000));
    EXPECT_EQ(0xFFu, readAt(10 * kCycle, 0x5800)) << "stopped at 0x7FFF, enabled";
    // 0x7F: counting off, so it stays where it was set.
    writeAt(20 * kCycle, 0x5800, 0x7F);
    EXPECT_EQ(1, level()) << "writes acknowledge";
    writeAt(20 * kCycle, 0x5000, 0x00);
    runTo(1000 * kCycle);
    EXPECT_EQ(0x7Fu, readAt(1000 * kCycle, 0x5800));
    EXPECT_EQ(0x00u, readAt(1000 * kCycle, 0x5000));
    // From 0x7000 the counter reads its count on the way.
    writeAt(1000 * kCycle, 0x5800, 0xF0);
    {
        // The debugger reads the count as it stands without settling it.
        runTo((1000 + 0x20) * kCycle);
        const std::vector<uint8_t> before(c_->mapperState, c_->mapperState + 64);
        nk::test::DebugLook look;
        EXPECT_EQ(0x20u, readAt((1000 + 0x20) * kCycle, 0x5000));
        EXPECT_EQ(0xF0u, readAt((1000 + 0x20) * kCycle, 0x5800));
        EXPECT_TRUE(before == std::vector<uint8_t>(c_->mapperState, c_->mapperState + 64)) << "the count was settled";
    }
    EXPECT_EQ(0x34u, readAt((1000 + 0x34) * kCycle, 0x5000));
    EXPECT_EQ(0xF0u, readAt((1000 + 0x34) * kCycle, 0x5800));
    EXPECT_EQ(0xF1u, readAt((1000 + 0x134) * kCycle, 0x5800));
    runTo((1000 + 0x1000) * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{kCycle, (1000 + 0xFFF) * kCycle}), falls());
}

// VRC6: in cycle mode a reload of 0xFF interrupts every cycle; in scanline
// mode the prescaler counts 3 in 341 cycles (114, 228, 341) and runs on from
// one interrupt to the next.
TEST_F(CounterTest, VrcCycleAndScanlineModes) {
    load(24);
    writeAt(0, 0xF000, 0xFF);
    writeAt(0, 0xF001, 0x06); // enabled, cycle mode
    runTo(4 * kCycle);
    EXPECT_EQ(1u, falls().size());
    EXPECT_EQ(kCycle, falls()[0]);
    writeAt(4 * kCycle, 0xF001, 0x00);
    EXPECT_EQ(1, level()) << "a control write acknowledges";

    // Scanline mode, two counts a period: counts at 114, 228, 341, 455...
    pin_.changes.clear();
    writeAt(1000 * kCycle, 0xF000, 0xFE);
    writeAt(1000 * kCycle, 0xF001, 0x03); // enabled, enabled again after acknowledges
    runTo(1300 * kCycle);
    ASSERT_EQ(1u, falls().size());
    EXPECT_EQ((1000 + 228) * kCycle, falls()[0]);
    writeAt(1300 * kCycle, 0xF002, 0);
    writeAt(1500 * kCycle, 0xF002, 0);
    runTo(2000 * kCycle);
    const std::vector<uint64_t> f = falls();
    ASSERT_GE(f.size(), 3u);
    EXPECT_EQ((1000 + 455) * kCycle, f[1]) << "the prescaler runs on (113.67 cycles a count)";
    EXPECT_EQ((1000 + 682) * kCycle, f[2]);

    // The acknowledge copies bit 0 to the enable: with bit 0 clear it stops.
    writeAt(2000 * kCycle, 0xF000, 0xFF);
    writeAt(2000 * kCycle, 0xF001, 0x06);
    writeAt(2010 * kCycle, 0xF002, 0);
    pin_.changes.clear();
    runTo(3000 * kCycle);
    EXPECT_TRUE(falls().empty());
}

// Every board with a counter lets "/INT" go at its reset.
TEST_F(CounterTest, EveryCounterReleasesTheLineAtReset) {
    for (uint8_t mapper : {5, 16, 18, 19, 24, 26, 157, 159}) {
        SCOPED_TRACE(static_cast<int>(mapper));
        load(mapper);
        hvcDriveInt(c_, 0);
        ASSERT_EQ(0, control(NKCTRL_RESET, 0));
        EXPECT_EQ(1, level());
    }
}

}  // namespace
}  // namespace platform::test
