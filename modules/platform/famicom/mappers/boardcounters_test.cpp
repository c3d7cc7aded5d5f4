// The interrupt counters of the VRC4, VRC3, RAMBO-1, H3001, Sunsoft-3 and
// FME-7 boards on a clock of the test's own (24 ticks a CPU cycle): when
// each raises "/INT", what takes it back, and whether it repeats.
#include <gtest/gtest.h>

#include <vector>

#include "mappers/counter_testbed.h"

namespace platform::test {
namespace {

constexpr uint64_t kCycle = kHvcTicksPerCpuCycle;

class BoardCountersTest : public ClockedConsoleTest {
protected:
    void load(uint8_t mapper) { start(mapper); }
};

// The VRC4 counter through each mapper's wiring of the 0xF000 row: latch
// low and high nibble, control, acknowledge.
TEST_F(BoardCountersTest, Vrc4CounterInEveryWiring) {
    struct Case {
        uint8_t mapper;
        uint32_t latchLow, latchHigh, control, acknowledge;
    };
    const Case cases[] = {
        {21, 0xF000, 0xF002, 0xF004, 0xF006}, {21, 0xF000, 0xF040, 0xF080, 0xF0C0},
        {23, 0xF000, 0xF001, 0xF002, 0xF003}, {23, 0xF000, 0xF004, 0xF008, 0xF00C},
        {25, 0xF000, 0xF002, 0xF001, 0xF003}, {25, 0xF000, 0xF008, 0xF004, 0xF00C},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int{k.mapper} << " control at 0x" << std::hex << k.control);
        load(k.mapper);
        // Cycle mode, latch 0xFE: two cycles to the wrap.
        writeAt(0, k.latchLow, 0x0E);
        writeAt(0, k.latchHigh, 0x0F);
        writeAt(0, k.control, 0x06);
        runTo(10 * kCycle);
        EXPECT_EQ((std::vector<uint64_t>{2 * kCycle}), falls());
        // The acknowledge copies bit 0 (clear) to the enable: it stops.
        writeAt(10 * kCycle, k.acknowledge, 0);
        EXPECT_EQ(1, level());
        runTo(100 * kCycle);
        EXPECT_EQ(1u, falls().size());
        // Scanline mode, latch 0xFF: the first count after 114 cycles.
        writeAt(100 * kCycle, k.latchLow, 0x0F);
        writeAt(100 * kCycle, k.control, 0x02);
        runTo(300 * kCycle);
        EXPECT_EQ((std::vector<uint64_t>{2 * kCycle, (100 + 114) * kCycle}), falls());
    }
}

TEST_F(BoardCountersTest, EveryNewCounterReleasesTheLineAtReset) {
    for (uint8_t mapper : {21, 23, 25, 48, 64, 65, 67, 69, 73}) {
        SCOPED_TRACE(static_cast<int>(mapper));
        load(mapper);
        hvcDriveInt(c_, 0);
        ASSERT_EQ(0, control(NKCTRL_RESET, 0));
        EXPECT_EQ(1, level());
    }
}

// VRC3: 0xC000 = 0x06 (8-bit) and 0x02 (16-bit) with reload 0xFFF0 both
// take 16 cycles; the counter reloads and repeats while enabled.
TEST_F(BoardCountersTest, Vrc3CountsToTheTopAndReloads) {
    struct Case {
        const char* what;
        uint32_t control;
        std::vector<uint64_t> falls; // in cycles
    };
    const Case cases[] = {
        {"8-bit", 0x06, {16}},
        {"16-bit", 0x02, {16}},
        {"acknowledged with bit 0: repeats", 0x03, {16, 32, 48}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        load(73);
        writeAt(0, 0x8000, 0x0);
        writeAt(0, 0x9000, 0xF);
        writeAt(0, 0xA000, 0xF);
        writeAt(0, 0xB000, 0xF);
        writeAt(0, 0xC000, k.control);
        writeAt(20 * kCycle, 0xD000, 0);
        EXPECT_EQ(1, level());
        writeAt(40 * kCycle, 0xD000, 0);
        runTo(50 * kCycle);
        std::vector<uint64_t> expected;
        for (uint64_t cycles : k.falls) expected.push_back(cycles * kCycle);
        EXPECT_EQ(expected, falls());
    }
    // 8-bit mode counts the low byte only: reload 0x12F0 is 16 cycles too.
    load(73);
    writeAt(0, 0xB000, 0x1);
    writeAt(0, 0xA000, 0x2);
    writeAt(0, 0x9000, 0xF);
    writeAt(0, 0xC000, 0x06);
    runTo(20 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{16 * kCycle}), falls());
}

// Irem H3001: a down-counter that counts only while 0x9003 bit 7 is set,
// interrupts as it reaches 0 and stays there; 0x9004 loads it from 0x9005
// (high) and 0x9006 (low); writes of 0x9003 and 0x9004 take the interrupt
// back.
TEST_F(BoardCountersTest, H3001CountsWhileEnabledAndStopsAtZero) {
    load(65);
    writeAt(0, 0x9005, 0x01);
    writeAt(0, 0x9006, 0x00);
    writeAt(0, 0x9003, 0x80);
    writeAt(10 * kCycle, 0x9004, 0);
    runTo(2000 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{(10 + 256) * kCycle}), falls()) << "once: it stays at 0";
    EXPECT_EQ(0, level());
    // Loaded while disabled: nothing counts until it is enabled.
    writeAt(2000 * kCycle, 0x9003, 0x00);
    EXPECT_EQ(1, level());
    writeAt(2000 * kCycle, 0x9004, 0);
    runTo(4000 * kCycle);
    EXPECT_EQ(1u, falls().size()) << "disabled";
    writeAt(4000 * kCycle, 0x9003, 0x80);
    runTo(5000 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{(10 + 256) * kCycle, (4000 + 256) * kCycle}), falls());
    // Paused after 100 cycles, resumed 100 later: 156 to go.
    writeAt(5000 * kCycle, 0x9004, 0);
    EXPECT_EQ(1, level());
    writeAt(5100 * kCycle, 0x9003, 0x00);
    writeAt(5200 * kCycle, 0x9003, 0x80);
    runTo(6000 * kCycle);
    EXPECT_EQ(3u, falls().size());
    EXPECT_EQ((5200 + 156) * kCycle, falls().back());
    // At 0 it interrupts no more; 0x9007 and 0x9002 are no counter registers.
    writeAt(6000 * kCycle, 0x9003, 0x80);
    writeAt(6000 * kCycle, 0x9007, 0);
    writeAt(6000 * kCycle, 0x9002, 0);
    runTo(8000 * kCycle);
    EXPECT_EQ(3u, falls().size());
    EXPECT_EQ(1, level());
}

// Sunsoft-3: 0xC800 writes the counter itself, high byte first; 0xD800 bit
// 4 lets it count down once a cycle and restarts the pairing. It
// interrupts as it wraps from 0 to 0xFFFF (a count of N after N + 1
// cycles) and stops; only writes with A11 clear take the interrupt back.
TEST_F(BoardCountersTest, Sunsoft3CountsDownToTheWrapAndStops) {
    load(67);
    // The counter in its pair of writes, then counting.
    const auto start = [&](uint64_t at, uint32_t counter) {
        writeAt(at, 0xC800, counter >> 8);
        writeAt(at, 0xC800, counter & 0xFF);
        writeAt(at, 0xD800, 0x10);
    };
    start(0, 0x1234);
    runTo(0x1300 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{0x1235 * kCycle}), falls());
    // 0xD800 leaves the interrupt; 0x8000 takes it back, and so does any
    // write with A11 clear.
    const uint64_t t = 0x1300 * kCycle;
    writeAt(t, 0xD800, 0x00);
    EXPECT_EQ(0, level()) << "0xD800 acknowledges nothing";
    writeAt(t, 0x8000, 0x00);
    EXPECT_EQ(1, level());
    // The wrap stopped it: no second interrupt without a new 0xD800.
    runTo(t + 0x11000 * kCycle);
    EXPECT_EQ(1u, falls().size());
    // 0xD800 in the middle of a pair: 0x12 is forgotten, 0x00 0x10 follow.
    const uint64_t u = t + 0x11000 * kCycle;
    writeAt(u, 0xC800, 0x12);
    writeAt(u, 0xD800, 0x00);
    writeAt(u, 0xC800, 0x00);
    writeAt(u, 0xC800, 0x10);
    writeAt(u, 0xD800, 0x10);
    runTo(u + 100 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{0x1235 * kCycle, u + 17 * kCycle}), falls());
    writeAt(u + 100 * kCycle, 0xF000, 0x00); // A11 clear: an acknowledge too
    EXPECT_EQ(1, level());
    // Paused after 100 cycles of 0x0100, resumed 100 later: 157 to go.
    start(u + 200 * kCycle, 0x0100);
    writeAt(u + 300 * kCycle, 0xD800, 0x00);
    writeAt(u + 400 * kCycle, 0xD800, 0x10);
    runTo(u + 1000 * kCycle);
    EXPECT_EQ(3u, falls().size());
    EXPECT_EQ(u + (400 + 157) * kCycle, falls().back());
    // Stopped before the wrap: nothing.
    writeAt(u + 1000 * kCycle, 0x8000, 0x00);
    start(u + 1000 * kCycle, 0x0020);
    writeAt(u + 1010 * kCycle, 0xD800, 0x00);
    runTo(u + 2000 * kCycle);
    EXPECT_EQ(3u, falls().size());
}

// FME-7: a 16-bit down-counter that interrupts as it passes from 0 to
// 0xFFFF: counter N takes N + 1 cycles (0x0100 is 257, not 513).
TEST_F(BoardCountersTest, Fme7DownCounterWraps) {
    struct Case {
        uint32_t counter;
        uint64_t cycles;
    };
    const Case cases[] = {{0x0005, 6}, {0x0000, 1}, {0x0100, 257}, {0x1234, 0x1235}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.counter);
        load(69);
        writeAt(0, 0x8000, 14);
        writeAt(0, 0xA000, k.counter & 0xFF);
        writeAt(0, 0x8000, 15);
        writeAt(0, 0xA000, k.counter >> 8);
        writeAt(0, 0x8000, 13);
        writeAt(0, 0xA000, 0x81);
        runTo((k.cycles + 10) * kCycle);
        EXPECT_EQ((std::vector<uint64_t>{k.cycles * kCycle}), falls());
    }
    // Counting without interrupting (bit 7 alone), then interrupting from
    // where it got to; a control write acknowledges.
    load(69);
    writeAt(0, 0x8000, 14);
    writeAt(0, 0xA000, 100);
    writeAt(0, 0x8000, 13);
    writeAt(0, 0xA000, 0x80);
    writeAt(40 * kCycle, 0xA000, 0x81);
    runTo(200 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{101 * kCycle}), falls());
    writeAt(200 * kCycle, 0xA000, 0x81);
    EXPECT_EQ(1, level());
    // Stopped (bit 7 clear): the count holds.
    writeAt(200 * kCycle, 0xA000, 0x01);
    runTo(200000 * kCycle);
    EXPECT_EQ(1u, falls().size());
}

// RAMBO-1: with reload 0 every rise of A12 interrupts, a few ticks later by
// the clock's phase (18 to 40 ticks); reload 2 every third rise.
TEST_F(BoardCountersTest, Rambo1CountsRisesOfA12WithADelay) {
    load(64);
    NKMOD_ADDRESSBUS* ppu = bus(HVC_BUS_PPU);
    writeAt(0, 0xC000, 0);
    writeAt(0, 0xC001, 0);
    writeAt(0, 0xE001, 0);
    std::vector<uint64_t> expected;
    for (uint64_t k = 0; k < 12; ++k) {
        const uint64_t rise = 1000 + k * 1001;
        runTo(rise);
        ppu->read(ppu, 0x1000);
        ppu->read(ppu, 0x0000);
        expected.push_back(rise + 2 * (20 - (base_ + rise) % 12));
        runTo(rise + 500);
        writeAt(rise + 500, 0xE000, 0);
        writeAt(rise + 500, 0xE001, 0);
    }
    EXPECT_EQ(expected, falls());
    for (size_t k = 0; k < expected.size(); ++k) {
        const uint64_t delay = expected[k] - (1000 + k * 1001);
        EXPECT_GE(delay, 18u);
        EXPECT_LE(delay, 40u);
    }

    load(64);
    writeAt(0, 0xC000, 2);
    writeAt(0, 0xC001, 0);
    writeAt(0, 0xE001, 0);
    for (int k = 0; k < 6; ++k) {
        ppu->read(ppu, 0x1000);
        ppu->read(ppu, 0x0000);
        runTo((k + 1) * 1000);
        writeAt((k + 1) * 1000, 0xE000, 0);
        writeAt((k + 1) * 1000, 0xE001, 0);
    }
    EXPECT_EQ(2u, falls().size()) << "the third and the sixth rise";
}

// RAMBO-1 with 0xC001 bit 0: a count every fourth CPU cycle from the
// write, the interrupt one cycle after the count that reaches 0; A12 is not
// counted then. Reload 3: counts at 4, 8, 12, 16 cycles.
TEST_F(BoardCountersTest, Rambo1CountsCpuCyclesInItsSecondMode) {
    load(64);
    NKMOD_ADDRESSBUS* ppu = bus(HVC_BUS_PPU);
    writeAt(0, 0xC000, 3);
    writeAt(0, 0xC001, 1);
    writeAt(0, 0xE001, 0);
    for (int k = 0; k < 3; ++k) {
        ppu->read(ppu, 0x1000);
        ppu->read(ppu, 0x0000);
    }
    runTo(20 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{17 * kCycle}), falls());
    // Acknowledged between counts: the next 0 is four counts after the last.
    writeAt(20 * kCycle, 0xE000, 0);
    writeAt(20 * kCycle, 0xE001, 0);
    runTo(40 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{17 * kCycle, 33 * kCycle}), falls());
    // A new reload value counts from the next 0 on: 1 gives two counts.
    writeAt(40 * kCycle, 0xE000, 0);
    writeAt(41 * kCycle, 0xC000, 1);
    writeAt(41 * kCycle, 0xE001, 0);
    runTo(80 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{17 * kCycle, 33 * kCycle, 49 * kCycle}), falls());
    // Back to A12: cycles count no more, the next rise reloads and counts.
    writeAt(80 * kCycle, 0xE000, 0);
    writeAt(80 * kCycle, 0xC000, 0);
    writeAt(80 * kCycle, 0xC001, 0);
    writeAt(80 * kCycle, 0xE001, 0);
    runTo(200 * kCycle);
    EXPECT_EQ(3u, falls().size());
    ppu->read(ppu, 0x1000);
    runTo(300 * kCycle);
    EXPECT_EQ(4u, falls().size());
}

}  // namespace
}  // namespace platform::test
