// The rp2a03: its sound unit (channels, frame sequencer, DMC, mix), sprite
// DMA, the shared /IRQ line, the bank display and the cold-start pattern.
#include <algorithm>
#include <cmath>

#include "m6502_testbed.h"

namespace cpu::m6502test {
namespace {

// A "sound" bus that records the frame actions and ticks and answers each
// sample read with its own address (a mixer that adds nothing).
struct SoundBus {
    struct Record {
        NKMOD_ADDRESSBUS ops;
        SoundBus* self;
    };
    Record bus;
    std::vector<uint32_t> actions;
    std::vector<uint32_t> reads;
    uint32_t ticks = 0;
    uint32_t lastTick = 0;

    SoundBus() : bus{{read, write8, write16, write8}, this} {}
    SoundBus(const SoundBus&) = delete;
    SoundBus& operator=(const SoundBus&) = delete;
    static SoundBus* of(NKMOD_ADDRESSBUS* b) { return reinterpret_cast<Record*>(b)->self; }
    static uint32_t read(NKMOD_ADDRESSBUS* b, uint32_t address) {
        of(b)->reads.push_back(address);
        return address & 0xFFFF;
    }
    static void write8(NKMOD_ADDRESSBUS* b, uint32_t, uint32_t value) { of(b)->actions.push_back(value); }
    static void write16(NKMOD_ADDRESSBUS* b, uint32_t, uint32_t value) {
        ++of(b)->ticks;
        of(b)->lastTick = value;
    }
};

// The console's DAC formula (the "APU Mixer" page of the NESdev wiki),
// written out here on its own: the level (0.0-1.0) of the channels'
// outputs, a group that is all 0 giving 0.
double dacLevel(double pulses, double triangle, double noise, double dmc) {
    const double pulseOut = pulses == 0 ? 0.0 : 95.88 / (8128.0 / pulses + 100.0);
    const double sum = triangle / 8227.0 + noise / 12241.0 + dmc / 22638.0;
    const double tndOut = sum == 0 ? 0.0 : 159.79 / (1.0 / sum + 100.0);
    return pulseOut + tndOut;
}

// That level as the "sound" bus receives it: the span kMixScale, centred.
int32_t busLevel(double pulses, double triangle, double noise, double dmc) {
    return static_cast<int32_t>(std::lround(dacLevel(pulses, triangle, noise, dmc) * kMixScale)) - kMixScale / 2;
}

class Rp2a03Test : public CoreBed {
protected:
    // An rp2a03 whose registers $4000-$4017 are mapped on the RAM bus as a
    // machine maps them.
    void makeApu(uint32_t multiplier = 1, uint32_t clockFrequency = 2 * 1789772) {
        make(multiplier, 0, true, true, clockFrequency);
        ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | 0, 0, &regs_));
        ram_.onWrite = [this](uint32_t address, uint32_t value) {
            if (address < 0x4000 || address > 0x4017) return false;
            regs_->write8(regs_, address - 0x4000, value);
            return true;
        };
        ram_.device = [this](uint32_t address, uint32_t* value) {
            if (address < 0x4000 || address > 0x4017) return false;
            *value = regs_->read(regs_, address - 0x4000);
            return true;
        };
    }
    void write(uint32_t reg, uint32_t value) { regs_->write8(regs_, reg, value); }
    uint32_t read(uint32_t reg) { return regs_->read(regs_, reg); }
    void ticks(uint32_t count) {
        for (uint32_t k = 0; k < count; ++k) apuStep(rp());
    }
    int16_t sample() {
        int16_t pair[2] = {99, 99};
        NKMOD_WAVESRC* source = nullptr;
        EXPECT_EQ(0, control(NKCTRL_GETWAVESRC, 0, &source));
        source->getSample(source, pair);
        EXPECT_EQ(pair[0], pair[1]);
        return pair[0];
    }
    int32_t coreIrq() const { return c_->pins[M6502_PIN_IRQ].level; }
    // The level the last sample handed to the "sound" bus.
    int32_t mixOnBus() const {
        return sound_.reads.empty() ? INT32_MIN : static_cast<int16_t>(sound_.reads.back() & 0xFFFF);
    }

    // A unit on a CPU that loops on a JMP at $0900 (above the RAM the
    // power-on fills), after a reset (cold: the power-on).
    void startLooping(bool cold = false) {
        makeApu(2);
        ram_.load(0x0900, {0x4C, 0x00, 0x09});
        start(0x0900, cold ? 1 : 0);
    }
    // The cycles of a sprite DMA written that many cycles after such a
    // start (513 on a get cycle, 514 on a put), on a unit of its own.
    uint32_t spriteDmaCyclesAt(uint32_t cycles, bool cold = false) {
        startLooping(cold);
        if (cycles) EXPECT_EQ(NKSTOP_PAUSE, run(cycles * c_->multiplier));
        write(0x14, 0x03);
        const uint32_t stall = rp()->dmaStall;
        discard();
        return stall;
    }
    // The tick at which a read of $4015 first sees the frame interrupt.
    uint64_t firstFrameInterrupt() {
        for (uint32_t k = 0; k < 40000; ++k) {
            EXPECT_EQ(NKSTOP_PAUSE, run(c_->multiplier));
            if (read(0x15) & APU_STATUS_FRAME_IRQ) return clock_->elapsed;
        }
        ADD_FAILURE() << "no frame interrupt";
        return 0;
    }

    NKMOD_ADDRESSBUS* regs_ = nullptr;
    SoundBus sound_;
};

// Both pulses step every period + 1 of their counts, which come every other
// tick: with period 8 the eighth step comes at the 143rd tick, for both.
TEST_F(Rp2a03Test, PulseTimersStepAtTheirPeriods) {
    makeApu();
    start(0x0200);
    write(0x02, 8);
    write(0x03, 0);
    write(0x06, 8);
    write(0x07, 0);
    ticks(142);
    EXPECT_EQ(7, rp()->pulse[0].dutyStep);
    EXPECT_EQ(7, rp()->pulse[1].dutyStep);
    ticks(1);
    EXPECT_EQ(8, rp()->pulse[0].dutyStep);
    EXPECT_EQ(8, rp()->pulse[1].dutyStep);

    write(0x02, 7);
    write(0x06, 7);
    const uint8_t before[2] = {rp()->pulse[0].dutyStep, rp()->pulse[1].dutyStep};
    ticks(1000);
    EXPECT_EQ(before[0], rp()->pulse[0].dutyStep);
    EXPECT_EQ(before[1], rp()->pulse[1].dutyStep);
}

// The chip writes $4017 nine cycles before the first instruction after a
// reset, which comes seven after it: the sequence restarts one tick after
// a reset on a put cycle (as the tests' resets fall: the unit's tick
// counter even), three cycles after that write.
constexpr uint32_t kRestartAfterReset = 1;

// Both pulses sound the note of their period, the CPU's rate over
// 16 (t + 1): within a cent at periods from the bass to the top of the range.
TEST_F(Rp2a03Test, BothPulsesSoundTheirPeriodsWithinACent) {
    for (uint32_t channel = 0; channel < 2; ++channel) {
        for (uint32_t period : {0x7F1u, 0x3F8u, 0x1ABu, 0x0FDu, 0x06Au, 0x01Au, 0x008u}) {
            SCOPED_TRACE(testing::Message() << "pulse " << channel + 1 << ", period " << period);
            makeApu();
            start(0x0200);
            write(4 * channel + 2, period & 0xFF);
            write(4 * channel + 3, period >> 8);
            // Two whole waves (16 steps) from one step to another.
            const auto nextStep = [&] {
                const uint8_t step = rp()->pulse[channel].dutyStep;
                uint32_t waited = 0;
                while (rp()->pulse[channel].dutyStep == step) {
                    ticks(1);
                    ++waited;
                }
                return waited;
            };
            nextStep();
            uint32_t waveTicks = 0;
            for (int k = 0; k < 16; ++k) waveTicks += nextStep();
            const double heard = double{kApuRate} / (waveTicks / 2.0);
            const double note = double{kApuRate} / (16.0 * (period + 1));
            EXPECT_LT(std::abs(1200.0 * std::log2(heard / note)), 1.0) << heard << " Hz for " << note << " Hz";
            discard();
        }
    }
}

// The frame sequence and the sprite DMA count their cycles from the same
// halves of the unit's two-cycle period: a $4017 write restarts the
// sequence 3 cycles after it when it falls on a put cycle (the second half)
// and 4 when it falls on a get, so that the sequence starts on a get; a
// sprite DMA written on a get takes 513 cycles, on a put 514. From the
// restart the frame interrupt's flag comes 29,828 cycles on.
TEST_F(Rp2a03Test, TheFrameSequenceAndTheSpriteDmaShareTheirGetCycles) {
    for (uint32_t shift = 0; shift < 2; ++shift) {
        SCOPED_TRACE(shift);
        const uint32_t dma = spriteDmaCyclesAt(100 + shift);
        ASSERT_TRUE(dma == 513 || dma == 514) << dma;
        startLooping();
        const uint32_t m = c_->multiplier;
        EXPECT_EQ(NKSTOP_PAUSE, run((100 + shift) * m));
        const uint64_t written = clock_->elapsed;
        write(0x17, 0x00);
        const uint64_t seen = firstFrameInterrupt();
        EXPECT_EQ(written + ((dma == 513 ? 4u : 3u) + 29828u) * m, seen);
        discard();
    }
}

// At power-on the chip writes $4017 nine cycles before the first
// instruction, which comes seven cycles after the reset: the sequence
// restarts three or four cycles after that write by its half of the
// unit's period, as after any other write.
TEST_F(Rp2a03Test, AfterPowerOnTheFrameInterruptComesAsAfterAWrite) {
    const uint32_t dma = spriteDmaCyclesAt(0, true);
    ASSERT_TRUE(dma == 513 || dma == 514) << dma;
    startLooping(true);
    const uint64_t reset = clock_->elapsed;
    const uint32_t m = c_->multiplier;
    const uint64_t seen = firstFrameInterrupt();
    EXPECT_EQ(reset - 2 * m + ((dma == 513 ? 4u : 3u) + 29828u) * m, seen);
}

// A length write in the cycle of the half frame that clocks the counters
// meets the clock: a halt or its release takes effect after it (the clock
// counts by the halt as it was), and a reload is lost while the counter was
// not 0 (counted down instead); from 0 it holds and is not counted. A cycle
// earlier or later both take effect as written. After a $4017 write that
// restarts the sequence 3 cycles on (a put cycle) the clock falls in the
// 14,915th cycle after the write: a read in that cycle sees the counter
// before it, one in the next after.
TEST_F(Rp2a03Test, ALengthWriteInTheCycleOfTheHalfFrameMeetsItsClock) {
    struct Case {
        const char* name;
        bool halted;         // $4000 bit 5 before
        bool fromZero;       // the counter stands at 0 (enabled) before
        int32_t atCycle;     // of the write, from the clock's cycle
        uint32_t reg, value; // no write with reg 0xFF
        uint8_t length;      // after the clock
    };
    const Case cases[] = {
        {"no write", false, false, 0, 0xFF, 0, 5},
        {"reload a cycle before", false, false, -1, 0x03, 0x18, 1}, // 2, counted to 1
        {"reload in the cycle", false, false, 0, 0x03, 0x18, 5},    // lost: 6 counted to 5
        {"reload a cycle after", false, false, 1, 0x03, 0x18, 2},
        {"reload in the cycle from 0", false, true, 0, 0x03, 0x18, 2}, // held, not counted
        {"reload a cycle before from 0", false, true, -1, 0x03, 0x18, 1},
        {"halt a cycle before", false, false, -1, 0x00, 0x30, 6},
        {"halt in the cycle", false, false, 0, 0x00, 0x30, 5},      // counted, then halted
        {"release a cycle before", true, false, -1, 0x00, 0x10, 5},
        {"release in the cycle", true, false, 0, 0x00, 0x10, 6},    // still halted for the clock
    };
    // A write on a put cycle, as the DMA tells it.
    uint32_t shift = 0;
    while (spriteDmaCyclesAt(100 + shift) != 514) ASSERT_LT(++shift, 2u);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        startLooping();
        const uint32_t m = c_->multiplier;
        EXPECT_EQ(NKSTOP_PAUSE, run((100 + shift) * m));
        const uint64_t written = clock_->elapsed;
        write(0x15, 0x01);
        write(0x00, t.halted ? 0x30 : 0x10);
        if (!t.fromZero) write(0x03, 0x38); // length 6
        write(0x17, 0x40);
        const uint64_t clockCycle = written + 14915u * m;
        const auto runTo = [&](uint64_t tick) {
            if (tick > clock_->elapsed) ASSERT_EQ(NKSTOP_PAUSE, run(static_cast<uint32_t>(tick - clock_->elapsed)));
            read(0x15); // the unit caught up
        };
        runTo(clockCycle + static_cast<int64_t>(t.atCycle) * m);
        if (t.reg != 0xFF) write(t.reg, t.value);
        if (t.reg == 0xFF) {
            EXPECT_EQ(6, rp()->pulse[0].length) << "a read in the clock's cycle";
        }
        runTo(clockCycle + m);
        if (t.atCycle <= 0) {
            EXPECT_EQ(t.length, rp()->pulse[0].length) << "a read in the next cycle";
        }
        runTo(clockCycle + 4 * m);
        EXPECT_EQ(t.length, rp()->pulse[0].length);
        discard();
    }
}

// The sample channel's halt requests: its first fetch after a $4015 write
// asks for the get cycle of the second APU cycle on (three or four cycles
// later), a refetch when its buffer runs empty for the put cycle of that
// moment; the CPU's halt there holds it 3 cycles when it fell on a get
// cycle, 4 on a put (halt, dummy, alignment, get).
TEST_F(Rp2a03Test, TheSampleChannelAsksToHaltTheCpuOnGetAndPutCycles) {
    for (uint32_t shift = 0; shift < 2; ++shift) {
        SCOPED_TRACE(shift);
        makeApu(2);
        ram_.load(0x0200, {0x4C, 0x00, 0x02});
        start(0x0200);
        write(0x12, 0x00);
        write(0x13, 0x01);
        write(0x10, 0x4F); // loop, the fastest rate
        const auto isGet = [&](uint64_t tick) {
            // The unit's tick counter at that tick: odd on a get cycle.
            const int64_t ahead = static_cast<int64_t>(tick - rp()->apuNextAt) / static_cast<int64_t>(c_->multiplier);
            return ((rp()->tickCounter + 1 + ahead) & 1) != 0;
        };
        EXPECT_EQ(NKSTOP_PAUSE, run(c_->multiplier * (10 + shift)));
        const uint64_t now = clock_->elapsed;
        write(0x15, 0x10);
        EXPECT_TRUE(isGet(c_->haltAt));
        EXPECT_EQ(now + (isGet(now) ? 4u : 3u) * c_->multiplier, c_->haltAt);
        EXPECT_EQ(3u, c_->haltHook(c_, c_->haltAt));
        // Now the refetch, on a put cycle.
        EXPECT_NE(UINT64_MAX, c_->haltAt);
        EXPECT_FALSE(isGet(c_->haltAt));
        EXPECT_EQ(4u, c_->haltHook(c_, c_->haltAt));
        EXPECT_EQ(UINT64_MAX, c_->haltAt); // taken: the next one comes with the fetch
        discard();
    }
}

// A sample fetch whose halt lands on a read of $4016 holds the CPU there:
// the chip repeats the read on each held cycle, and every repeat reaches the
// pads (their shift moves on): four reads of $4016 for one instruction, the
// halt on a put cycle (halt, dummy, alignment: then the get and the read).
TEST_F(Rp2a03Test, ASampleFetchOnAPadReadRepeatsTheRead) {
    makeApu(2);
    const uint32_t m = c_->multiplier;
    start(0x0200);
    write(0x12, 0x00);
    write(0x13, 0x01);
    write(0x10, 0x4F); // loop, the fastest rate
    write(0x15, 0x10);
    ram_.load(0x0200, {0x4C, 0x00, 0x02});
    EXPECT_EQ(NKSTOP_PAUSE, run(200 * m));
    const uint64_t halt = rp()->dmcReloadAt;
    ASSERT_NE(UINT64_MAX, halt);
    // LDA $4016 at $0300 (its data read in its fourth cycle), then a loop;
    // before it NOPs (and a BIT zp for an odd count) from where the CPU
    // stands, so that the read falls on the halt's cycle.
    ram_.load(0x0300, {0xAD, 0x16, 0x40, 0x4C, 0x03, 0x03});
    EXPECT_EQ(NKSTOP_PAUSE, run(static_cast<uint32_t>(halt - 43 * m - clock_->elapsed)));
    ASSERT_EQ(NKSTOP_STEP, step()); // to the end of an instruction
    const uint64_t here = clock_->elapsed;
    const uint64_t gap = (halt - 3 * m - here) / m;
    ASSERT_GE(gap, 30u);
    const uint16_t from = static_cast<uint16_t>(0x0300 - (gap + 1) / 2);
    for (uint32_t a = from; a < 0x0300; ++a) ram_.bytes[a] = 0xEA;
    if (gap & 1) ram_.load(from, {0x24, 0x00});
    c_->pc = from;
    ram_.recording = true;
    EXPECT_EQ(NKSTOP_PAUSE, run(40 * m + 20 * m));
    ram_.recording = false;
    EXPECT_EQ(4, std::count(ram_.reads.begin(), ram_.reads.end(), 0x4016u));
}

// An instruction lined up with a sample fetch, as a program times it: the
// program (at 0x0300 on) is the instruction, its chosen cycle on a chosen
// tick, then three NOPs and a write of 0x0400, reached over NOPs (and a BIT
// zp for an odd count) from wherever the CPU stands. What it saw: the reads
// of the instruction's address the bus carried, A after it, and the cycles
// the program took beyond its own.
struct LinedUp {
    size_t reads;
    uint8_t value;
    int64_t stolen;
};

class Rp2a03FetchTest : public Rp2a03Test {
protected:
    // The CPU loops at 0x0200; the marker write's tick is kept.
    void makeLooping() {
        makeApu(2);
        ram_.load(0x0200, {0x4C, 0x00, 0x02});
        const auto registers = ram_.onWrite;
        ram_.onWrite = [this, registers](uint32_t address, uint32_t value) {
            if (address == 0x0400) marker_ = clock_->elapsed;
            return registers(address, value);
        };
        start(0x0200);
    }

    // An absolute-addressed instruction of `cycles` cycles, its cycle
    // `cycle` (from 1) on the tick.
    LinedUp lineUp(uint8_t opcode, uint16_t address, uint32_t cycles, uint32_t cycle, uint64_t tick) {
        const uint32_t m = c_->multiplier;
        const uint64_t begin = tick - uint64_t{cycle - 1} * m;
        EXPECT_EQ(NKSTOP_PAUSE, run(static_cast<uint32_t>(begin - 40 * m - clock_->elapsed)));
        EXPECT_EQ(NKSTOP_STEP, step()); // to the end of an instruction
        const uint64_t gap = (begin - clock_->elapsed) / m;
        EXPECT_GE(gap, 30u);
        const uint16_t from = static_cast<uint16_t>(0x0300 - (gap + 1) / 2);
        for (uint32_t a = from; a < 0x0300; ++a) ram_.bytes[a] = 0xEA;
        if (gap & 1) ram_.load(from, {0x24, 0x00});
        ram_.load(0x0300, {opcode, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), 0xEA, 0xEA,
                           0xEA, 0x8D, 0x00, 0x04, 0x4C, 0x09, 0x03});
        c_->pc = from;
        ram_.reads.clear();
        ram_.recording = true;
        marker_ = 0;
        EXPECT_EQ(NKSTOP_PAUSE, run(static_cast<uint32_t>(begin + 40 * m - clock_->elapsed)));
        ram_.recording = false;
        EXPECT_NE(0u, marker_);
        // Without a DMA the marker's write is the fourth cycle of the write
        // after the three NOPs.
        const int64_t own = int64_t{cycles} + 6 + 3;
        return {static_cast<size_t>(std::count(ram_.reads.begin(), ram_.reads.end(), uint32_t{address})), c_->a,
                static_cast<int64_t>(marker_ - begin) / m - own};
    }
    // LDA absolute: its data read in its fourth cycle.
    LinedUp readAt(uint16_t address, uint64_t tick) { return lineUp(0xAD, address, 4, 4, tick); }

    // A one-byte sample at the fastest rate started twice, after a reset
    // `phase` cycles late (the other phase of the unit's timer against the
    // CPU's cycles): the first start fetches the byte at once, the second
    // leaves a byte for the refetch when the output unit takes the buffer.
    // Where the unit puts that refetch, a place to look around: the tick.
    uint64_t startRefetch(uint32_t phase) {
        makeLooping();
        if (phase) {
            EXPECT_EQ(NKSTOP_PAUSE, run(phase * c_->multiplier));
            read(0x15); // the unit caught up to the reset's cycle
            EXPECT_EQ(0, control(NKCTRL_RESET, 0));
        }
        write(0x10, 0x0F);
        write(0x12, 0x00);
        write(0x13, 0x00);
        write(0x15, 0x10);
        write(0x15, 0x10);
        EXPECT_NE(UINT64_MAX, rp()->dmcReloadAt);
        return rp()->dmcReloadAt;
    }

    uint64_t marker_ = 0;
};

// A sample's first fetch after a $4015 write halts the CPU on the get cycle
// of the second APU cycle after the write: the fourth cycle after a write on
// a get cycle, the third after one on a put; it takes 3 cycles (halt, dummy,
// get) and the CPU repeats its read on the first two. A pad read after the
// write, its data read 4, 6, 7 or 8 cycles after the write's cycle, repeats
// (three reads in all) only when it falls on the halt's cycle.
TEST_F(Rp2a03FetchTest, AFirstFetchHaltsOnTheGetCycleOfTheSecondApuCycleAfterTheWrite) {
    const uint32_t afterWrite[] = {4, 6, 7, 8};
    bool halves[2] = {};
    for (uint32_t lead = 0; lead < 2; ++lead) {
        for (uint32_t after : afterWrite) {
            SCOPED_TRACE(testing::Message() << "lead " << lead << ", read " << after << " cycles after the write");
            makeLooping();
            const uint32_t m = c_->multiplier;
            write(0x10, 0x0F);
            write(0x12, 0x00);
            write(0x13, 0x00); // one byte
            // The $4015 write on either half of an APU cycle: a NOP or a BIT
            // zp first.
            uint64_t written = 0;
            bool onGet = false;
            const auto registers = ram_.onWrite;
            ram_.onWrite = [&, registers](uint32_t address, uint32_t value) {
                const bool taken = registers(address, value);
                if (address == 0x4015) {
                    written = clock_->elapsed;
                    onGet = (rp()->tickCounter & 1) != 0;
                }
                return taken;
            };
            std::vector<uint8_t> program = lead ? std::vector<uint8_t>{0x24, 0x00} : std::vector<uint8_t>{0xEA};
            program.insert(program.end(), {0xA9, 0x10, 0x8D, 0x15, 0x40});
            uint32_t fill = after - 4;
            if (fill & 1) {
                program.insert(program.end(), {0x24, 0x00});
                fill -= 3;
            }
            program.insert(program.end(), fill / 2, 0xEA);
            program.insert(program.end(), {0xAD, 0x16, 0x40, 0xEA, 0xEA, 0xEA, 0x8D, 0x00, 0x04, 0x4C});
            const uint16_t end = static_cast<uint16_t>(0x0300 + program.size() - 1);
            program.insert(program.end(), {static_cast<uint8_t>(end), static_cast<uint8_t>(end >> 8)});
            ram_.load(0x0300, program);
            ASSERT_EQ(NKSTOP_STEP, step());
            c_->pc = 0x0300;
            ram_.reads.clear();
            ram_.recording = true;
            marker_ = 0;
            EXPECT_EQ(NKSTOP_PAUSE, run(60 * m));
            ram_.recording = false;
            ASSERT_NE(0u, written);
            ASSERT_NE(0u, marker_);
            halves[onGet] = true;
            const uint32_t halt = onGet ? 4 : 3;
            const bool repeated = after == halt;
            EXPECT_EQ(repeated ? 3 : 1, std::count(ram_.reads.begin(), ram_.reads.end(), 0x4016u));
            // The marker comes 10 cycles after the read without a DMA.
            EXPECT_EQ(int64_t{after} + 10 + 3, static_cast<int64_t>(marker_ - written) / m);
            ram_.onWrite = registers;
            discard();
        }
    }
    EXPECT_TRUE(halves[0] && halves[1]); // writes on both halves were tried
}

// A refetch (the buffer taken by the output unit while the sample has bytes
// left) halts the CPU on a put cycle and takes 4 cycles (halt, dummy,
// alignment, get), the CPU repeating its read on the three before the get.
// The sample's byte count drops with the get: a $4015 read before the
// halt's cycle still sees the byte to come, one on that cycle (held through
// the fetch) sees it gone. So the cycle a program finds by polling $4015 is
// the halt's, and a pad read lined up on it is the one read four times;
// every read around it costs the program the fetch's 4 cycles. Both phases
// of the unit's timer against the CPU's cycles are tried (a reset a cycle
// later), each over the cycles around the refetch.
TEST_F(Rp2a03FetchTest, ARefetchHaltsOnTheFirstCycleWhoseStatusReadSeesIt) {
    for (uint32_t phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(testing::Message() << "reset " << phase << " cycles late");
        int32_t firstSeen = INT32_MAX;
        std::vector<int32_t> repeatedAt;
        for (int32_t offset = -4; offset <= 4; ++offset) {
            SCOPED_TRACE(offset);
            LinedUp seen[2] = {};
            const uint16_t addresses[2] = {0x4015, 0x4016};
            for (uint32_t k = 0; k < 2; ++k) {
                const uint64_t centre = startRefetch(phase);
                seen[k] = readAt(addresses[k], centre + static_cast<int64_t>(offset) * c_->multiplier);
                discard();
            }
            const bool fetched = (seen[0].value & APU_STATUS_DMC) == 0;
            if (fetched && firstSeen == INT32_MAX) firstSeen = offset;
            EXPECT_EQ(offset >= firstSeen, fetched);
            EXPECT_EQ(4, seen[0].stolen);
            EXPECT_EQ(4, seen[1].stolen);
            EXPECT_EQ(seen[1].reads, seen[0].reads); // the status read is held alike
            if (seen[1].reads == 4) {
                repeatedAt.push_back(offset);
            } else {
                EXPECT_EQ(1u, seen[1].reads);
            }
        }
        ASSERT_NE(INT32_MAX, firstSeen);
        EXPECT_EQ(std::vector<int32_t>{firstSeen}, repeatedAt);
    }
}

// A refetch whose halt meets a write cycle tries again on each cycle after
// it until a read: one write puts the halt on a get cycle, where the fetch
// takes 3 cycles (halt, dummy, get), the two writes of a read-modify-write
// on a put again, 4. The halt's own cycle is found as a program finds it,
// the first whose status read sees the byte fetched.
TEST_F(Rp2a03FetchTest, ARefetchThatMeetsAWriteHaltsOnTheNextRead) {
    struct Case {
        const char* name;
        uint8_t opcode;
        uint32_t cycles, cycle;
        int64_t stolen;
    };
    const Case cases[] = {
        {"STA's write", 0x8D, 4, 4, 3},
        {"INC's first write", 0xEE, 6, 5, 4},
        {"INC's second write", 0xEE, 6, 6, 3},
    };
    for (uint32_t phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(testing::Message() << "reset " << phase << " cycles late");
        uint64_t halt = 0;
        for (int32_t offset = -2; offset <= 2 && halt == 0; ++offset) {
            const uint64_t tick = startRefetch(phase) + static_cast<int64_t>(offset) * c_->multiplier;
            if ((readAt(0x4015, tick).value & APU_STATUS_DMC) == 0) halt = tick;
            discard();
        }
        ASSERT_NE(0u, halt);
        for (const Case& t : cases) {
            SCOPED_TRACE(t.name);
            startRefetch(phase);
            EXPECT_EQ(t.stolen, lineUp(t.opcode, 0x0401, t.cycles, t.cycle, halt).stolen);
            discard();
        }
    }
}

// A sample fetch during a sprite DMA: its halt and dummy cycle pass inside
// the copy, its get takes one the copy wanted (two cycles more), or, at the
// copy's end, holds the CPU one cycle more (its get right after the copy)
// or three (it came with the copy's last put).
TEST_F(Rp2a03Test, ASampleFetchDuringASpriteDmaCostsOneToThreeCycles) {
    struct Case {
        const char* name;
        int32_t fromLastPut; // cycles from the copy's last put to the fetch's request
        uint32_t extra;
    };
    const Case cases[] = {
        {"well inside", -300, 2},
        {"third-last cycle", -2, 1},
        {"last cycle", 0, 3},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        makeApu(2);
        ram_.load(0x0200, {0x4C, 0x00, 0x02});
        start(0x0200);
        write(0x12, 0x00);
        write(0x13, 0x01);
        write(0x10, 0x4F);
        write(0x15, 0x10);
        EXPECT_EQ(NKSTOP_PAUSE, run(100 * c_->multiplier));
        const uint64_t request = rp()->dmcReloadAt;
        ASSERT_NE(UINT64_MAX, request);
        // The copy without the fetch: 513 cycles when written on a get
        // cycle (its last put 513 cycles after the write), 514 on a put.
        const uint32_t m = c_->multiplier;
        uint64_t write4014 = request - (513 + t.fromLastPut) * static_cast<int64_t>(m);
        if (t.fromLastPut == -300) write4014 = request - 300u * m;
        Timed dma{};
        uint32_t stall = 0;
        bool onGet = false;
        at(dma, write4014, [&] {
            write(0x14, 0x03);
            onGet = (rp()->tickCounter & 1) != 0;
            stall = rp()->dmaStall;
        });
        EXPECT_EQ(NKSTOP_PAUSE, run(static_cast<uint32_t>(write4014 + m - clock_->elapsed)));
        EXPECT_EQ((onGet ? 513u : 514u) + t.extra, stall);
        discard();
    }
}

// The tick of the k-th quarter frame (from 1) of the four-step sequence
// started at tick 0.
uint32_t quarterTick(uint32_t k) {
    const uint32_t steps[4] = {7457, 14913, 22371, 29829};
    return (k - 1) / 4 * 29830 + steps[(k - 1) % 4];
}

// The sequence restarts 4 cycles after a $4017 write on a get cycle (the
// unit's tick counter odd after it) and 3 after one on a put.
uint32_t restartAfterWrite(const Rp2a03* r) { return (r->tickCounter & 1) ? 4 : 3; }

TEST_F(Rp2a03Test, FrameSequencerStepsAndItsInterrupt) {
    makeApu();
    ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 1, 0, &sound_.bus.ops));
    start(0x0200);
    write(0x17, 0x00); // four steps, interrupt allowed
    ticks(restartAfterWrite(rp()) + 29827);
    EXPECT_EQ((std::vector<uint32_t>{1, 3, 1}), sound_.actions);
    EXPECT_EQ(0u, read(0x15) & APU_STATUS_FRAME_IRQ);
    EXPECT_EQ(1, coreIrq());
    // The interrupt on three cycles in a row, the last the restart.
    ticks(1);
    EXPECT_EQ(0, coreIrq());
    ticks(2);
    EXPECT_EQ((std::vector<uint32_t>{1, 3, 1, 4, 7, 4}), sound_.actions);
    {
        // The debugger's reads see the flag and leave it, and the line, set.
        nk::test::DebugLook look;
        EXPECT_EQ(APU_STATUS_FRAME_IRQ, read(0x15) & APU_STATUS_FRAME_IRQ);
        EXPECT_EQ(APU_STATUS_FRAME_IRQ, read(0x15) & APU_STATUS_FRAME_IRQ);
    }
    EXPECT_EQ(0, coreIrq());
    EXPECT_EQ(APU_STATUS_FRAME_IRQ, read(0x15) & APU_STATUS_FRAME_IRQ);
    EXPECT_EQ(0u, read(0x15) & APU_STATUS_FRAME_IRQ);
    EXPECT_EQ(1, coreIrq());
    ticks(7456);
    EXPECT_EQ(6u, sound_.actions.size());
    ticks(1);
    EXPECT_EQ(1u, sound_.actions.back());
    // A write of 0 neither clocks the channels nor touches the flag; a
    // cycle later, the other kind of cycle, it restarts a cycle later.
    ticks(29830 - 7457 + 3); // three cycles after the restart
    ASSERT_EQ(0, coreIrq());
    std::vector<uint32_t> restarts;
    for (uint32_t k = 0; k < 2; ++k) {
        sound_.actions.clear();
        const uint32_t restart = restartAfterWrite(rp());
        restarts.push_back(restart);
        write(0x17, 0x00);
        ticks(restart);
        EXPECT_TRUE(sound_.actions.empty());
        EXPECT_EQ(0, coreIrq());
        ticks(7456);
        EXPECT_TRUE(sound_.actions.empty());
        ticks(1);
        EXPECT_EQ((std::vector<uint32_t>{1}), sound_.actions);
        ticks(8 - restart); // 7,465 cycles after the write: the other kind of cycle
    }

    EXPECT_NE(restarts[0], restarts[1]);

    // Five steps: the restart clocks everything at once, a silent fourth
    // step, no interrupt; the flag stays.
    sound_.actions.clear();
    const uint32_t restart = restartAfterWrite(rp());
    write(0x17, 0x80);
    ticks(restart - 1);
    EXPECT_TRUE(sound_.actions.empty());
    ticks(1);
    EXPECT_EQ((std::vector<uint32_t>{3}), sound_.actions);
    ticks(2 * 37282);
    EXPECT_EQ((std::vector<uint32_t>{3, 1, 3, 1, 3, 1, 3, 1, 3}), sound_.actions);
    EXPECT_EQ(0, coreIrq());
    // The inhibit clears the flag at once and keeps it clear.
    write(0x17, 0x40);
    EXPECT_EQ(1, coreIrq());
    ticks(3 * 29830);
    EXPECT_EQ(1, coreIrq());
    EXPECT_EQ(0u, read(0x15) & APU_STATUS_FRAME_IRQ);
}

TEST_F(Rp2a03Test, LengthCountersCountHalfFramesUnlessHalted) {
    makeApu();
    start(0x0200);
    ticks(kRestartAfterReset);
    write(0x15, 0x0F);
    write(0x00, 0x10); // constant volume, counting
    write(0x03, 0x18); // length index 3: 2
    write(0x04, 0x30); // halted
    write(0x07, 0x18);
    write(0x0F, 0x08); // length index 1: 254
    EXPECT_EQ(2, rp()->pulse[0].length);
    EXPECT_EQ(254, rp()->noise.length);
    EXPECT_EQ(0x0Bu, read(0x15) & 0x0F);
    // Half frames at the second and fourth steps.
    ticks(29828);
    EXPECT_EQ(1, rp()->pulse[0].length);
    EXPECT_EQ(0x01u, read(0x15) & 0x01);
    ticks(1);
    EXPECT_EQ(0u, read(0x15) & 0x01);
    EXPECT_FALSE(rp()->pulse[0].flags & APU_SOUNDING);
    EXPECT_EQ(0x02u, read(0x15) & 0x02); // the halted one still sounds
    EXPECT_EQ(2, rp()->pulse[1].length);
    EXPECT_EQ(252, rp()->noise.length);

    // Disabling clears the counter at once, and a disabled channel loads
    // none.
    write(0x15, 0x00);
    EXPECT_EQ(0u, read(0x15) & 0x0F);
    EXPECT_EQ(0, rp()->pulse[1].length);
    write(0x07, 0x18);
    EXPECT_EQ(0, rp()->pulse[1].length);
    EXPECT_EQ(0u, read(0x15) & 0x02);
}

TEST_F(Rp2a03Test, EnvelopeDecaysEveryPeriodPlusOneQuarterFrames) {
    makeApu();
    start(0x0200);
    ticks(kRestartAfterReset);
    write(0x15, 0x01);
    write(0x00, 0x02); // decay with period 2, no loop
    write(0x03, 0x08);
    EXPECT_EQ(15, rp()->pulse[0].volume);
    ticks(quarterTick(3) - 1);
    EXPECT_EQ(15, rp()->pulse[0].volume);
    ticks(1);
    EXPECT_EQ(14, rp()->pulse[0].volume);
    ticks(quarterTick(45) - quarterTick(3));
    EXPECT_EQ(0, rp()->pulse[0].volume);
    EXPECT_FALSE(rp()->pulse[0].flags & (APU_SOUNDING | APU_VOLUME));

    write(0x00, 0x22); // looping, restarted
    write(0x03, 0x08);
    ticks(quarterTick(89) - quarterTick(45));
    EXPECT_EQ(1, rp()->pulse[0].volume);
    ticks(quarterTick(90) - quarterTick(89));
    EXPECT_EQ(15, rp()->pulse[0].volume);
    EXPECT_TRUE(rp()->pulse[0].flags & APU_SOUNDING);
}

TEST_F(Rp2a03Test, SweepsChangeThePeriodAtHalfFrames) {
    const struct {
        uint32_t channel;
        uint32_t sweep;
        uint16_t period;
        uint16_t first;
        uint16_t second;
        bool stopped;
    } cases[] = {
        {0, 0x81, 0x100, 0x180, 0x240, false}, // add, shift 1
        {0, 0x89, 0x100, 0x07F, 0x03F, false}, // pulse 1 negates with the ones' complement
        {1, 0x89, 0x100, 0x080, 0x040, false},
        {1, 0x81, 0x300, 0x480, 1365, true}, // the limit of shift 1
        {0, 0x8B, 0x00C, 0x00A, 0x008, true}, // down to 8
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.sweep);
        makeApu();
        start(0x0200);
        const uint32_t base = t.channel * 4;
        write(0x15, 0x03);
        write(base + 1, t.sweep);
        write(base + 2, t.period & 0xFF);
        write(base + 3, static_cast<uint32_t>(t.period >> 8) | 0x08);
        ticks(3 * kFrameStepTicks);
        EXPECT_EQ(t.first, rp()->pulse[t.channel].period);
        ticks(2 * kFrameStepTicks);
        EXPECT_EQ(t.second, rp()->pulse[t.channel].period);
        EXPECT_EQ(t.stopped, !(rp()->pulse[t.channel].flags & APU_PERIOD));
        discard();
    }
}

TEST_F(Rp2a03Test, TriangleStepsUntilItsLinearCounterRunsOut) {
    makeApu();
    start(0x0200);
    ticks(kRestartAfterReset);
    write(0x15, 0x04);
    write(0x08, 0x05); // linear counter 5, counting
    write(0x0A, 0x02); // period 2: a step every 3 ticks
    write(0x0B, 0x08);
    ticks(30);
    EXPECT_EQ(10, rp()->triangle.step);
    EXPECT_EQ(0, rp()->triangle.counter);
    ticks(quarterTick(5) - 30 - 1); // the fifth quarter frame is one tick away
    EXPECT_EQ(1, rp()->triangle.linearCounter);
    EXPECT_TRUE(rp()->triangle.flags & APU_SOUNDING);
    ticks(1);
    EXPECT_EQ(0, rp()->triangle.linearCounter);
    EXPECT_FALSE(rp()->triangle.flags & APU_SOUNDING);
    // Stopped, it holds its step (and its level): no click.
    const uint8_t held = rp()->triangle.step;
    ticks(300);
    EXPECT_EQ(held, rp()->triangle.step);
    EXPECT_EQ(0x04u, read(0x15) & 0x04); // its length counter still runs

    // On the waveform: three steps down from the top is level 12.
    ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 1, 0, &sound_.bus.ops));
    write(0x0B, 0x08);
    rp()->triangle.step = 3;
    sample();
    EXPECT_EQ(busLevel(0, 12, 0, 0), mixOnBus());
}

TEST_F(Rp2a03Test, NoiseWalksItsSequence) {
    makeApu();
    ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 1, 0, &sound_.bus.ops));
    start(0x0200);
    write(0x15, 0x08);
    write(0x0C, 0x1F); // constant volume 15
    write(0x0E, 0x00); // period 2, long sequence
    write(0x0F, 0x08);
    ticks(30);
    EXPECT_EQ(10, rp()->noise.position);
    // A 0 bit of the sequence sounds the volume, a 1 bit nothing (the
    // triangle stands at the top of its wave since the reset).
    sample();
    EXPECT_EQ(busLevel(0, 15, apuNoiseBit(rp()->noiseLong, 10) ? 0 : 15, 0), mixOnBus());

    // A shorter sequence keeps the position; one beyond its end reads as
    // its start until the next step wraps it.
    rp()->noise.position = 20000;
    write(0x0E, 0x80);
    EXPECT_EQ(20000, rp()->noise.position);
    sample();
    EXPECT_EQ(busLevel(0, 15, apuNoiseBit(rp()->noiseShort, 0) ? 0 : 15, 0), mixOnBus());
    ticks(3);
    EXPECT_EQ(0, rp()->noise.position);
    ticks(93 * 3);
    EXPECT_EQ(0, rp()->noise.position);
}

TEST_F(Rp2a03Test, DmcFetchesItsSampleAndInterruptsAtTheEnd) {
    makeApu();
    start(0x0200);
    ram_.bytes[0xC000] = 0xFF;
    write(0x11, 0x10); // the accumulator follows: 16 x 16
    write(0x12, 0x00);
    write(0x13, 0x00); // one byte
    write(0x10, 0x8F); // interrupt, rate 54
    // The empty buffer is filled at once: the whole sample is read, and its
    // end raises the interrupt.
    ram_.recording = true;
    write(0x15, 0x10);
    EXPECT_EQ((std::vector<uint32_t>{0xC000}), ram_.reads);
    // The CPU is asked to halt for it three or four cycles on.
    const uint64_t now = clock_->elapsed;
    EXPECT_TRUE(c_->haltAt == now + 3 * 2 || c_->haltAt == now + 4 * 2) << c_->haltAt - now;
    EXPECT_EQ(0u, read(0x15) & APU_STATUS_DMC);
    EXPECT_EQ(APU_STATUS_DMC_IRQ, read(0x15) & APU_STATUS_DMC_IRQ); // reading leaves it
    EXPECT_EQ(0, coreIrq());
    // The output cycle under way since the reset is silent; the byte plays
    // in the next. The timer takes the new rate when it next reloads: the
    // first period is the reset's 428 cycles.
    ticks(428 + 7 * 54 - 1);
    EXPECT_EQ(0x10, rp()->dmc.level);
    ticks(1);
    EXPECT_EQ(0x10, rp()->dmc.level);
    ticks(54);
    EXPECT_EQ(0x12, rp()->dmc.level); // the first bit, a 1, raised it by 2
    ticks(7 * 54);
    EXPECT_EQ(0x20, rp()->dmc.level);
    ticks(8 * 54);
    EXPECT_EQ(0x20, rp()->dmc.level);
    EXPECT_EQ(1u, ram_.reads.size());
    write(0x10, 0x0F); // clears the interrupt
    EXPECT_EQ(1, coreIrq());
    // A write of $4015 clears it as well.
    write(0x10, 0x8F);
    write(0x15, 0x10);
    EXPECT_EQ(0, coreIrq());
    write(0x15, 0x10);
    EXPECT_EQ(1, coreIrq());
}

TEST_F(Rp2a03Test, DmcLoopsUntilStoppedAndKeepsTheLengthItStartedWith) {
    makeApu();
    start(0x0200);
    write(0x12, 0x00);
    write(0x13, 0x01); // 17 bytes
    write(0x10, 0xCF); // interrupt, loop, rate 54
    write(0x15, 0x10);
    EXPECT_EQ(16, rp()->dmc.bytesLeft);
    write(0x13, 0x00);
    write(0x15, 0x10); // still playing: no restart
    EXPECT_EQ(16, rp()->dmc.bytesLeft);
    ram_.recording = true;
    ticks(428 - 54 + 20 * 8 * 54); // the first period at the reset's rate
    EXPECT_EQ(20u, ram_.reads.size());
    EXPECT_EQ(0xC000u, ram_.reads[16]); // from the start again after 17
    EXPECT_EQ(APU_STATUS_DMC, read(0x15) & (APU_STATUS_DMC | APU_STATUS_DMC_IRQ));
    EXPECT_EQ(1, coreIrq());
    write(0x15, 0x00);
    EXPECT_EQ(0u, read(0x15) & APU_STATUS_DMC);
    ticks(3 * 8 * 54);
    EXPECT_EQ(20u, ram_.reads.size());
}

TEST_F(Rp2a03Test, DmcAddressesWrapIntoTheUpperHalf) {
    makeApu();
    start(0x0200);
    write(0x12, 0xFF);
    write(0x13, 0x08); // 129 bytes
    write(0x10, 0x0F);
    ram_.recording = true;
    write(0x15, 0x10);
    ticks(130 * 8 * 54);
    std::vector<uint32_t> expected;
    for (uint32_t a = 0xFFC0; a <= 0xFFFF; ++a) expected.push_back(a);
    for (uint32_t a = 0x8000; a <= 0x8040; ++a) expected.push_back(a);
    EXPECT_EQ(expected, ram_.reads);
}

// The sprite DMA copies the page to $2004 from wherever the picture unit's
// address stands (no $2003 write), halts the CPU on the cycle after the
// write and aligns to a get cycle: 513 cycles when written on a get cycle
// (the unit's tick counter odd), 514 on a put.
TEST_F(Rp2a03Test, SpriteDmaTakes513Or514CyclesByTheWritesCycle) {
    struct Case {
        const char* name;
        std::vector<uint8_t> delay; // between LDA #3 and STA $4014
    };
    std::vector<uint32_t> stalls;
    for (const Case& t : {Case{"after a NOP", {0xEA}}, Case{"after BIT zp", {0x24, 0x00}}}) {
        SCOPED_TRACE(t.name);
        makeApu(2);
        for (uint32_t k = 0; k < 256; ++k) ram_.bytes[0x0300 + k] = static_cast<uint8_t>(k ^ 0x5A);
        std::vector<uint8_t> program = {0xA9, 0x03};
        program.insert(program.end(), t.delay.begin(), t.delay.end());
        for (uint8_t b : {0x8D, 0x14, 0x40, 0xEA, 0xEA}) program.push_back(b);
        for (size_t k = 0; k < program.size(); ++k) ram_.bytes[0x0200 + k] = program[k];
        const auto mapped = ram_.onWrite;
        bool writtenOnGet = false;
        ram_.onWrite = [&](uint32_t address, uint32_t value) {
            const bool taken = mapped(address, value);
            if (address == 0x4014) writtenOnGet = (rp()->tickCounter & 1) != 0;
            return taken;
        };
        start(0x0200);
        ASSERT_EQ(NKSTOP_STEP, step()); // LDA
        ASSERT_EQ(NKSTOP_STEP, step()); // the delay
        ram_.recording = true;
        uint64_t before = cycles();
        ASSERT_EQ(NKSTOP_STEP, step()); // STA $4014
        EXPECT_EQ(4u, cycles() - before);
        ASSERT_EQ(1u + 256u, ram_.writes.size()); // the store itself, then the DMA
        EXPECT_EQ(0x4014u, ram_.writes[0].address);
        for (uint32_t k = 0; k < 256; ++k) {
            EXPECT_EQ(0x2004u, ram_.writes[1 + k].address);
            EXPECT_EQ(k ^ 0x5A, ram_.writes[1 + k].value);
        }
        before = cycles();
        ASSERT_EQ(NKSTOP_STEP, step()); // NOP, after the stall
        const uint32_t stall = static_cast<uint32_t>(cycles() - before) - 2;
        EXPECT_EQ(writtenOnGet ? 513u : 514u, stall);
        stalls.push_back(stall);
        before = cycles();
        ASSERT_EQ(NKSTOP_STEP, step());
        EXPECT_EQ(2u, cycles() - before);
        discard();
        ram_.trace.clear();
        ram_.writes.clear();
        ram_.reads.clear();
    }
    // A cycle apart, the two writes fall on either kind of cycle.
    EXPECT_EQ((std::vector<uint32_t>{513, 514}), (std::vector<uint32_t>{std::min(stalls[0], stalls[1]),
                                                                         std::max(stalls[0], stalls[1])}));
}

// Each channel alone at full volume, and all of them, reach the "sound" bus
// at the level of the console's DAC formula (non-linear within each group:
// the two pulses together are less than twice one); silence is the bottom
// of the span, sign-extended.
TEST_F(Rp2a03Test, TheMixFollowsTheDacFormulaForEachChannelAtFullVolume) {
    struct Case {
        const char* name;
        uint32_t enable; // $4015
        bool pulse1, pulse2, triangle, noise;
        uint32_t dmc; // $4011
        int32_t expected;
    };
    const Case cases[] = {
        {"silence", 0x00, false, false, false, false, 0, busLevel(0, 0, 0, 0)},
        {"pulse 1", 0x01, true, false, false, false, 0, busLevel(15, 0, 0, 0)},
        {"pulse 2", 0x02, false, true, false, false, 0, busLevel(15, 0, 0, 0)},
        {"both pulses", 0x03, true, true, false, false, 0, busLevel(30, 0, 0, 0)},
        {"triangle", 0x04, false, false, true, false, 0, busLevel(0, 15, 0, 0)},
        {"noise", 0x08, false, false, false, true, 0, busLevel(0, 0, 15, 0)},
        {"samples", 0x00, false, false, false, false, 127, busLevel(0, 0, 0, 127)},
        {"everything", 0x0F, true, true, true, true, 127, busLevel(30, 15, 15, 127)},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        makeApu();
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 1, 0, &sound_.bus.ops));
        start(0x0200);
        write(0x15, t.enable);
        for (uint32_t n = 0; n < 2; ++n) {
            write(4 * n + 0, 0xBF); // duty 50 %, constant volume 15
            write(4 * n + 2, 0x40);
            write(4 * n + 3, 0x08);
            rp()->pulse[n].dutyStep = 0; // a high step
        }
        write(0x08, 0xFF);
        write(0x0A, 0x40);
        write(0x0B, 0x08);
        rp()->triangle.step = t.triangle ? 0 : 16; // its top, or its bottom (level 0)
        write(0x0C, 0x3F);
        write(0x0E, 0x00);
        write(0x0F, 0x08);
        rp()->noise.position = 0; // a 0 bit: the volume sounds
        ASSERT_EQ(0u, apuNoiseBit(rp()->noiseLong, 0));
        write(0x11, t.dmc);
        sample();
        EXPECT_EQ(t.expected, mixOnBus());
        EXPECT_EQ(static_cast<uint32_t>(t.expected), sound_.reads.back()); // sign-extended
        discard();
        sound_.reads.clear();
    }
    // The formula's own figures: the pulses' group is not linear.
    EXPECT_NEAR(0.14937, dacLevel(15, 0, 0, 0), 0.00001);
    EXPECT_NEAR(0.25848, dacLevel(30, 0, 0, 0), 0.00001);
    EXPECT_NEAR(0.24641, dacLevel(0, 15, 0, 0), 0.00001);
}

// The console's output stages: first-order high-passes at 90 Hz and 440 Hz
// and a low-pass at 14 kHz. A steady level fades to nothing; a tone's gain
// is the product of the three sections' (within half a decibel where the
// sample rate leaves them alone).
TEST(Rp2a03Mixer, TheOutputStagesCutBelow440HzAndAbove14kHz) {
    constexpr uint32_t kClock = 2 * 21477272;
    constexpr uint32_t kRate = 44100;
    constexpr uint32_t kPeriod = kClock / kRate;
    const auto gain = [&](double frequency) {
        MixState f{};
        double peak = 0;
        const uint32_t count = kRate; // a second: the stages have settled
        for (uint32_t k = 0; k < count; ++k) {
            const double in = 10000.0 * std::sin(6.283185307179586 * frequency * k * kPeriod / kClock);
            const double out = apuFilter(&f, in, kPeriod, kClock);
            if (k > count / 2) peak = std::max(peak, std::abs(out));
        }
        return 20.0 * std::log10(peak / 10000.0);
    };
    const auto analog = [](double f) {
        const double h90 = f / std::sqrt(f * f + 90.0 * 90.0);
        const double h440 = f / std::sqrt(f * f + 440.0 * 440.0);
        const double h14k = 1.0 / std::sqrt(1.0 + (f / 14000.0) * (f / 14000.0));
        return 20.0 * std::log10(h90 * h440 * h14k);
    };
    for (double frequency : {55.0, 110.0, 440.0, 1000.0, 3000.0}) {
        SCOPED_TRACE(frequency);
        EXPECT_NEAR(analog(frequency), gain(frequency), 0.5);
    }
    // Near the sample rate's half the sampled low-pass cuts a little less
    // than the analogue one.
    EXPECT_NEAR(analog(8000.0), gain(8000.0), 0.5);
    EXPECT_NEAR(analog(14000.0), gain(14000.0), 1.5);
    EXPECT_LT(gain(14000.0), -1.5);

    MixState f{};
    double last = 0;
    for (uint32_t k = 0; k < kRate; ++k) last = apuFilter(&f, k < 10 ? 0.0 : 20000.0, kPeriod, kClock);
    EXPECT_NEAR(0.0, last, 1.0);
}

// The first sample may come long after the one before (a listener that
// starts half a second into the run): the stages have decayed, and the
// samples after it follow the input again instead of staying stuck.
TEST(Rp2a03Mixer, ALongGapBetweenSamplesLeavesTheStagesWorking) {
    constexpr uint32_t kClock = 2 * 21477272;
    constexpr uint32_t kPeriod = kClock / 44100;
    MixState f{};
    for (uint32_t gap : {kClock / 2, kClock * 4}) {
        SCOPED_TRACE(gap);
        EXPECT_TRUE(std::isfinite(apuFilter(&f, 5000.0, gap, kClock)));
        double peak = 0;
        for (uint32_t k = 0; k < 441; ++k) {
            const double out = apuFilter(&f, (k / 50) % 2 ? 5000.0 : -5000.0, kPeriod, kClock);
            ASSERT_TRUE(std::isfinite(out));
            peak = std::max(peak, std::abs(out));
        }
        EXPECT_GT(peak, 1000.0) << "a 441 Hz square wave passes the stages";
    }
}

TEST_F(Rp2a03Test, TheIrqLineCombinesTheCartridgeAndTheSoundUnit) {
    makeApu();
    start(0x0200);
    NKMOD_PININPUT* irq = pin(M6502_PIN_IRQ);
    EXPECT_NE(&c_->pins[M6502_PIN_IRQ].input, irq);
    irq->handler(irq, 0);
    EXPECT_EQ(0, coreIrq());
    // Register traffic of the sound unit leaves the cartridge's request alone.
    write(0x15, 0x00);
    read(0x15);
    write(0x17, 0x00);
    write(0x10, 0x00);
    EXPECT_EQ(0, coreIrq());

    ticks(4 + 29830); // the frame interrupt as well
    irq->handler(irq, 1);
    EXPECT_EQ(0, coreIrq());
    read(0x15);
    EXPECT_EQ(1, coreIrq());

    irq->handler(irq, 0);
    control(NKCTRL_RESETIO);
    EXPECT_EQ(1, coreIrq());
}

TEST_F(Rp2a03Test, BankNumbersShowInTheDebuggerAndStayInsideTheTable) {
    makeApu();
    NKMOD_ADDRESSBUS* bank = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | 1, 0, &bank));
    bank->write32(bank, 8, 0x04030201);
    const uint16_t expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(expected[k], c_->bank[k]) << k;
    bank->write16(bank, 10, 0x0907);
    EXPECT_EQ(7, c_->bank[10]);
    EXPECT_EQ(7, c_->bank[11]);
    EXPECT_EQ(9, c_->bank[12]);
    EXPECT_EQ(9, c_->bank[13]);
    bank->write8(bank, 8, 0x105);
    EXPECT_EQ(5, c_->bank[8]);
    EXPECT_EQ(5, c_->bank[9]);
    EXPECT_EQ(0u, bank->read(bank, 8));

    // Pages beyond the sixteen are ignored, whatever the width.
    bank->write8(bank, 15, 0xEE);
    EXPECT_EQ(0xEE, c_->bank[15]);
    const M6502Hook hook = c_->preStep;
    bank->write32(bank, 14, 0xFFFFFFFF);
    bank->write16(bank, 255, 0xFFFF);
    bank->write32(bank, 0xFFFFFFF0u, 0xFFFFFFFF);
    EXPECT_EQ(hook, c_->preStep);
    EXPECT_EQ(0xFF, c_->bank[15]);
    EXPECT_EQ(0, c_->bank[0]);

    NKMOD_REGISTERCTRL* regs = registerctrl();
    const NKMOD_REGINFO* list = nullptr;
    ASSERT_EQ(10u, regs->getRegisterList(regs, &list));
    const char* names[] = {"$8000", "$A000", "$C000", "$E000"};
    const uint32_t banks[] = {5, 7, 9, 0xFF};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(names[k], narrow(list[6 + k].name));
        uint32_t value = 0;
        EXPECT_EQ(0, regs->getRegister(regs, 6 + k, &value));
        EXPECT_EQ(banks[k], value);
        EXPECT_EQ(-2, regs->setRegister(regs, 6 + k, 1));
    }
    uint32_t value = 0;
    EXPECT_EQ(-2, regs->getRegister(regs, 10, &value));

    // The program counter, addresses and breakpoints carry the bank.
    ram_.load(0xC010, {0xEA, 0xEA, 0x4C, 0x10, 0xC0});
    start(0xC010);
    NKMOD_CPUCTRL* cpu = cpuctrl();
    EXPECT_EQ(0x9C010u, cpu->getPc(cpu));
    EXPECT_EQ(0x9C123u, cpu->maskAddress(cpu, 0xC123));
    EXPECT_EQ(0x50000u | 0x8000u, cpu->maskAddress(cpu, 0x8000));
    ASSERT_EQ(0, cpu->setBreakpoint(cpu, 0x9C011));
    EXPECT_EQ(NKSTOP_BREAKPOINT, run());
    EXPECT_EQ(0x9C011u, cpu->getPc(cpu));
    char16_t line[NKMOD_DISASM_UNITS];
    EXPECT_EQ(1u, cpu->disassemble(cpu, 0x9C011, line, nullptr));
    EXPECT_EQ("C011  EA        NOP", narrow(line));
    EXPECT_EQ(0u, cpu->disassemble(cpu, 0x3C011, line, nullptr)); // another bank
}

// A cold reset is the power-on: the RAM pattern, the registers as the chip
// comes up (A, X, Y 0, I set) and then its reset sequence (S down by three
// from 0), every sound register $00, $4017 too (the frame interrupt allowed).
TEST_F(Rp2a03Test, AColdResetWritesThePowerOnPattern) {
    makeApu();
    start(0x0200, 0); // warm: memory untouched
    EXPECT_EQ(0, ram_.bytes[0x0008]);
    c_->a = c_->x = c_->y = 0x55;
    write(0x17, 0xC0);
    start(0x0200, 1);
    const struct {
        uint16_t address;
        uint8_t value;
    } bytes[] = {
        {0x0000, 0x09}, {0x0001, 0x00}, {0x0002, 0xD0}, {0x0004, 0x48}, {0x0006, 0x07}, {0x0007, 0xFF},
        {0x0008, 0xFF}, {0x000B, 0xFF}, {0x000C, 0x00}, {0x0100, 0xFF}, {0x0105, 0xFF}, {0x03FC, 0x00},
        {0x0400, 0xFF}, {0x0403, 0xFF}, {0x0404, 0x00}, {0x040B, 0x00}, {0x040C, 0xFF}, {0x07FF, 0xFF},
        {0x0800, 0x00},
    };
    for (const auto& b : bytes) EXPECT_EQ(b.value, ram_.bytes[b.address]) << b.address;
    EXPECT_EQ(0x00, rp()->last4017);
    EXPECT_EQ(APU_COUNTS, rp()->pulse[0].flags);
    EXPECT_EQ(APU_COUNTS | APU_LINEAR_LOADED, rp()->triangle.flags);
    EXPECT_EQ(APU_COUNTS | APU_DECAYS, rp()->noise.flags);
    EXPECT_EQ(428, rp()->dmc.rate);
    EXPECT_EQ(0x34, c_->p);
    EXPECT_EQ(0xFD, c_->s);
    EXPECT_EQ(0, c_->a | c_->x | c_->y);
}

// A reset is not the power-on: A, X, Y and P stay (I set), S moves down by
// three; the sound unit falls silent as after a write of 0 to $4015, the
// triangle goes back to its first step and the sample level keeps its low
// bit; $4017 keeps its value, written again: the sequence restarts as after
// a write, one tick on here, in the five-step mode with its clock at once.
TEST_F(Rp2a03Test, AResetKeepsTheRegistersAndSilencesTheSoundUnit) {
    makeApu();
    ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 1, 0, &sound_.bus.ops));
    ram_.load(0x0200, {0xEA, 0xEA});
    start(0x0200, 1);
    write(0x15, 0x0F);
    write(0x03, 0x08);
    write(0x0B, 0x08);
    write(0x11, 0x55);
    write(0x17, 0x80);
    ticks(50);
    rp()->triangle.step = 9;
    c_->a = 0x12;
    c_->x = 0x34;
    c_->y = 0x56;
    c_->s = 0x80;
    c_->p = M6502_U | M6502_C | M6502_N;
    sound_.actions.clear();
    start(0x0200, 0);
    EXPECT_EQ(0x12, c_->a);
    EXPECT_EQ(0x34, c_->x);
    EXPECT_EQ(0x56, c_->y);
    EXPECT_EQ(0x7D, c_->s);
    EXPECT_EQ(M6502_U | M6502_C | M6502_N | M6502_I, c_->p);
    EXPECT_EQ(0x80, rp()->last4017);
    EXPECT_EQ(0u, read(0x15));
    EXPECT_EQ(0, rp()->pulse[0].length);
    EXPECT_EQ(0, rp()->triangle.step);
    EXPECT_EQ(0x01, rp()->dmc.level);
    ticks(kRestartAfterReset - 1);
    EXPECT_TRUE(sound_.actions.empty());
    ticks(1);
    EXPECT_EQ((std::vector<uint32_t>{3}), sound_.actions);
}

TEST_F(Rp2a03Test, TheSoundUnitTicksAtItsOwnRateWhateverTheClock) {
    const struct {
        uint32_t frequency;
        uint32_t machineTicks;
        uint32_t unitTicks;
    } cases[] = {
        {2 * 1789772, 20000, 10000},
        {21477272 * 2, 24 * 1000, 1000}, // 24 ticks and a remainder of 16
        {1000000, 5000, 5000},          // slower than the unit: one tick each
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.frequency);
        makeApu(1, t.frequency);
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 1, 0, &sound_.bus.ops));
        ram_.load(0x0200, {0x4C, 0x00, 0x02});
        start(0x0200);
        sound_.ticks = 0;
        EXPECT_EQ(NKSTOP_PAUSE, run(t.machineTicks));
        EXPECT_NEAR(t.unitTicks, sound_.ticks, 1);
        EXPECT_EQ(sound_.ticks & 0xFFFF, sound_.lastTick);
        discard();
    }
}

// The unit catches up when it is read, written or sampled and wakes only
// at the ticks the CPU can see; a receiver on "sound" that counts the ticks
// gets an event at every tick instead. Both must show the CPU the same: the
// same status reads, the same interrupt line cycle by cycle, the same sample
// fetches at the same cycles with the same stalls, the same samples.
struct ScriptStep {
    uint32_t cycle;
    char op; // 'W' write, 'R' read $4015, 'S' take a sample
    uint8_t reg;
    uint8_t value;
};

struct ScriptCase {
    const char* name;
    uint32_t cycles;
    std::vector<ScriptStep> steps;
    bool interrupts; // the script makes the line go low
    bool fetches;    // and the sample channel read
    // The CPU's program at $0200 (a jump to itself unless given).
    std::vector<uint8_t> program = {0x4C, 0x00, 0x02};
};

// Steps every `every` cycles from `from` to `to`.
void repeatOp(std::vector<ScriptStep>& steps, char op, uint32_t from, uint32_t to, uint32_t every) {
    for (uint32_t c = from; c <= to; c += every) steps.push_back({c, op, 0x15, 0});
}

std::vector<ScriptCase> scriptCases() {
    std::vector<ScriptCase> cases;
    {
        // The four-step interrupt, read on each of its three cycles and
        // around them, inhibited, and the five-step mode.
        ScriptCase c{"frame interrupt", 150000, {{5, 'W', 0x17, 0x00}}, true, false};
        repeatOp(c.steps, 'R', 29822, 29840, 1);
        repeatOp(c.steps, 'R', 59660, 59670, 2);
        c.steps.push_back({70000, 'W', 0x17, 0x40});
        c.steps.push_back({70001, 'W', 0x17, 0x00});
        repeatOp(c.steps, 'R', 99820, 99840, 3);
        c.steps.push_back({100003, 'W', 0x17, 0x80});
        repeatOp(c.steps, 'R', 100010, 149000, 4999);
        cases.push_back(c);
    }
    {
        // Length counters expiring at half frames, halted ones, a five-step
        // restart that clocks at once, the flags read back.
        ScriptCase c{"length counters", 160000,
                     {{2, 'W', 0x15, 0x0F}, {3, 'W', 0x00, 0x1F}, {4, 'W', 0x02, 0x40}, {5, 'W', 0x03, 0x18},
                      {6, 'W', 0x04, 0x3F}, {7, 'W', 0x06, 0x20}, {8, 'W', 0x07, 0x08}, {9, 'W', 0x08, 0x05},
                      {10, 'W', 0x0A, 0x30}, {11, 'W', 0x0B, 0x18}, {12, 'W', 0x0C, 0x10}, {13, 'W', 0x0E, 0x03},
                      {14, 'W', 0x0F, 0x00}, {1001, 'W', 0x17, 0x80}, {50000, 'W', 0x17, 0x00},
                      {50002, 'W', 0x03, 0x28}, {50003, 'W', 0x0F, 0x10}, {90000, 'W', 0x15, 0x05}},
                     true, false};
        repeatOp(c.steps, 'R', 100, 159000, 2999);
        repeatOp(c.steps, 'S', 50, 159000, 997);
        cases.push_back(c);
    }
    {
        // Envelopes, sweeps and the timers of every channel, heard through
        // samples taken at an odd interval.
        ScriptCase c{"timers and samples", 90000,
                     {{1, 'W', 0x15, 0x0F}, {2, 'W', 0x00, 0xB3}, {3, 'W', 0x01, 0x9A}, {4, 'W', 0x02, 0x00},
                      {5, 'W', 0x03, 0x01}, {6, 'W', 0x04, 0x72}, {7, 'W', 0x05, 0xA1}, {8, 'W', 0x06, 0x81},
                      {9, 'W', 0x07, 0x00}, {10, 'W', 0x08, 0x40}, {11, 'W', 0x0A, 0x23}, {12, 'W', 0x0B, 0x00},
                      {13, 'W', 0x0C, 0x24}, {14, 'W', 0x0E, 0x85}, {15, 'W', 0x0F, 0x00}, {16, 'W', 0x17, 0x40},
                      {30001, 'W', 0x0E, 0x02}, {30002, 'W', 0x02, 0x05}, {45000, 'W', 0x06, 0x09},
                      {45001, 'W', 0x0A, 0x02}, {60003, 'W', 0x07, 0x00}, {60004, 'W', 0x0E, 0x8F}},
                     false, false};
        repeatOp(c.steps, 'S', 20, 89000, 37);
        cases.push_back(c);
    }
    {
        // The sample channel: fetches with their stalls, a rate changed
        // while a period is under way, the end interrupt, a looped sample,
        // stopped and restarted, a sample of one byte.
        ScriptCase c{"sample channel", 120000,
                     {{10, 'W', 0x12, 0x00}, {11, 'W', 0x13, 0x01}, {12, 'W', 0x10, 0x8F}, {13, 'W', 0x15, 0x10},
                      {3001, 'W', 0x10, 0x8A}, {9000, 'W', 0x11, 0x40}, {20000, 'W', 0x10, 0xC0},
                      {20001, 'W', 0x13, 0x02}, {20002, 'W', 0x15, 0x10}, {60000, 'W', 0x15, 0x00},
                      {60500, 'W', 0x10, 0x8D}, {60501, 'W', 0x13, 0x00}, {60503, 'W', 0x15, 0x10},
                      {61000, 'W', 0x15, 0x10}, {70000, 'W', 0x12, 0xFF}, {70001, 'W', 0x13, 0x08},
                      {70002, 'W', 0x10, 0x4F}, {70003, 'W', 0x15, 0x10}, {100000, 'W', 0x10, 0x0F}}, true, true};
        repeatOp(c.steps, 'R', 100, 119000, 211);
        repeatOp(c.steps, 'S', 40, 119000, 89);
        cases.push_back(c);
    }
    {
        // Sprite DMA while a looped sample plays at the fastest rate, and a
        // program whose cycles read, write and modify: the sample's halts
        // land on reads only, some on a held $4015 read it repeats, some
        // inside the sprite copies.
        ScriptCase c{"sample and sprite DMA", 60000,
                     {{5, 'W', 0x17, 0x40}, {10, 'W', 0x12, 0x00}, {11, 'W', 0x13, 0x02}, {12, 'W', 0x10, 0x4F},
                      {13, 'W', 0x15, 0x10}, {2000, 'W', 0x14, 0x03}, {4321, 'W', 0x14, 0x03}, {9000, 'W', 0x14, 0x04},
                      {12345, 'W', 0x14, 0x03}, {20001, 'W', 0x14, 0x05}, {30000, 'W', 0x10, 0x4E},
                      {30500, 'W', 0x14, 0x03}, {45000, 'W', 0x15, 0x00}, {45007, 'W', 0x15, 0x10}},
                     false, true,
                     // INC $10, LDA $4015, STA $11, PHA, PLA, JMP $0200
                     {0xEE, 0x10, 0x00, 0xAD, 0x15, 0x40, 0x8D, 0x11, 0x00, 0x48, 0x68, 0x4C, 0x00, 0x02}};
        for (uint32_t k = 0; k < 30; ++k) c.steps.push_back({14000 + 997 * k + (k & 1), 'W', 0x14, 0x03});
        repeatOp(c.steps, 'S', 40, 59000, 61);
        cases.push_back(c);
    }
    for (ScriptCase& c : cases) {
        std::stable_sort(c.steps.begin(), c.steps.end(),
                         [](const ScriptStep& a, const ScriptStep& b) { return a.cycle < b.cycle; });
    }
    return cases;
}

uint32_t gUnitEvents = 0;
uint32_t countedTick(NKMOD_EVENT* event) {
    ++gUnitEvents;
    return apuTick(event);
}

class Rp2a03CatchUpTest : public Rp2a03Test {
protected:
    // The script on a CPU that loops on a JMP: an event after the unit's at
    // every cycle makes the steps and watches the interrupt line and the
    // program counter; the log is what the CPU could tell.
    std::vector<std::string> runScript(const ScriptCase& c, bool countingReceiver, uint32_t* unitEvents) {
        makeApu();
        sound_.bus.ops.write16 = countingReceiver ? SoundBus::write16 : host->busWrite16Default;
        EXPECT_EQ(0, control(NKCTRL_SETADDRESSBUS | 1, 0, &sound_.bus.ops));
        ram_.load(0x0200, c.program);
        for (uint32_t a = 0x8000; a < 0xFFF0; ++a) ram_.bytes[a] = static_cast<uint8_t>(a * 37 + (a >> 8));
        std::vector<std::string> log;
        uint32_t cycle = 0;
        ram_.device = [&](uint32_t address, uint32_t*) {
            if (address >= 0x8000 && address < 0xFFF0) log.push_back(std::to_string(cycle) + " fetch " + std::to_string(address));
            return false;
        };
        start(0x0200);
        rp()->apuEvent.callback = countedTick;
        gUnitEvents = 0;

        struct Script {
            NKMOD_EVENT event;
            std::function<void()> each;
            uint32_t period;
        } script{};
        const uint32_t q = rp()->tickQuotient;
        size_t next = 0;
        int32_t irq = coreIrq();
        uint64_t pcHash = 1469598103934665603ull;
        script.period = q;
        script.each = [&] {
            for (; next < c.steps.size() && c.steps[next].cycle == cycle; ++next) {
                const ScriptStep& s = c.steps[next];
                char text[64];
                if (s.op == 'W') {
                    write(s.reg, s.value);
                    continue;
                }
                if (s.op == 'R') {
                    std::snprintf(text, sizeof text, "%u read %02X", cycle, read(0x15));
                } else {
                    std::snprintf(text, sizeof text, "%u sample %d", cycle, sample());
                }
                log.push_back(text);
            }
            if (coreIrq() != irq) {
                irq = coreIrq();
                log.push_back(std::to_string(cycle) + " irq " + std::to_string(irq));
            }
            pcHash = (pcHash ^ c_->pc) * 1099511628211ull;
            ++cycle;
        };
        script.event.priority = 50;
        script.event.callback = [](NKMOD_EVENT* e) -> uint32_t {
            Script* self = reinterpret_cast<Script*>(e);
            self->each();
            return self->period;
        };
        clock_->schedule(clock_, &script.event, 0);
        EXPECT_EQ(NKSTOP_PAUSE, run(c.cycles * q));
        clock_->cancel(clock_, &script.event);
        log.push_back("program counters " + std::to_string(pcHash));
        *unitEvents = gUnitEvents;
        ram_.device = nullptr;
        discard();
        return log;
    }
};

TEST_F(Rp2a03CatchUpTest, CatchingUpShowsTheCpuWhatTickingEveryCycleShows) {
    for (const ScriptCase& c : scriptCases()) {
        SCOPED_TRACE(c.name);
        uint32_t everyTick = 0;
        uint32_t lazy = 0;
        const std::vector<std::string> reference = runScript(c, true, &everyTick);
        const std::vector<std::string> caughtUp = runScript(c, false, &lazy);
        EXPECT_EQ(reference, caughtUp);
        // The log says something: the line went low, the channel fetched.
        const auto has = [&](const char* what) {
            return std::any_of(reference.begin(), reference.end(),
                               [&](const std::string& line) { return line.find(what) != std::string::npos; });
        };
        EXPECT_EQ(c.interrupts, has(" irq 0"));
        EXPECT_EQ(c.fetches, has(" fetch "));
        // A tick is an event only for the counting receiver.
        EXPECT_GE(everyTick, c.cycles - 1);
        EXPECT_LT(lazy * 20, c.cycles);
    }
}

TEST(Rp2a03Noise, TheSequencesAreThoseOfTheShiftRegister) {
    ensureHost();
    NKMOD_INSTANCE* instance = rp2a03Create(nullptr, 2, 0);
    ASSERT_NE(nullptr, instance);
    Rp2a03* r = rp2a03FromInstance(instance);
    uint32_t ones = 0;
    for (uint32_t k = 0; k < kNoiseLong; ++k) ones += apuNoiseBit(r->noiseLong, k);
    EXPECT_EQ(16384u, ones); // a maximal 15-bit sequence
    ones = 0;
    for (uint32_t k = 0; k < kNoiseShort; ++k) ones += apuNoiseBit(r->noiseShort, k);
    EXPECT_EQ(16u, ones);
    EXPECT_EQ(0u, apuNoiseBit(r->noiseLong, 0)); // 0x4000: bit 1 clear
    instance->release(instance);
}

}  // namespace
}  // namespace cpu::m6502test
