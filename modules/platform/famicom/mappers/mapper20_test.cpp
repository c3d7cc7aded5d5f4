// Mapper 20, the disk system: its registers one by one, the cycle timer's
// interrupts, and the drive walking a side's track image, each driven
// cycle by cycle through the console's "sound" tick.
#include <gtest/gtest.h>

#include <vector>

#include "console_testbed.h"
#include "disk_testbed.h"

namespace platform {
namespace {

constexpr uint32_t kByteCycles = 140;

class DriveTest : public test::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        wire();
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 8, 0, &sound_.bus));
        c_->diskBiosLoaded = 1;
        load(test::numberedDisk(2, 2));
    }
    void load(const std::vector<uint8_t>& image) {
        ASSERT_EQ(0, download(image, u"game.fds"));
        ASSERT_EQ(0, control(NKCTRL_RESET, 1));
        intPin_.levels.clear();
    }

    uint32_t reg(uint32_t cpu) { return read(HVC_BUS_EXT0, cpu - 0x4000) & 0xFF; }
    void put(uint32_t cpu, uint32_t v) { write(HVC_BUS_EXT0, cpu - 0x4000, v); }
    void run(uint32_t cycles) {
        NKMOD_ADDRESSBUS* b = bus(HVC_BUS_SOUND);
        for (uint32_t k = 0; k < cycles; ++k) b->write16(b, 0, k);
    }
    // Cycles until "/INT" is low (0 when it already is), or limit + 1.
    uint32_t cyclesToIrq(uint32_t limit) {
        NKMOD_ADDRESSBUS* b = bus(HVC_BUS_SOUND);
        uint32_t n = 0;
        while (c_->intLevel != 0 && n <= limit) {
            b->write16(b, 0, n);
            ++n;
        }
        return n;
    }
    // Cycles until a register's bits read as wanted, or limit + 1.
    uint32_t cyclesUntil(uint32_t cpu, uint8_t mask, uint8_t want, uint32_t limit) {
        NKMOD_ADDRESSBUS* b = bus(HVC_BUS_SOUND);
        uint32_t n = 0;
        while ((reg(cpu) & mask) != want && n <= limit) {
            b->write16(b, 0, n);
            ++n;
        }
        return n;
    }
    // Registers on, disk spun up, motor running with transfer and byte
    // interrupts in the mode given, ready.
    void startDrive(uint8_t mode) {
        put(0x4023, 0x83);
        ASSERT_LE(cyclesUntil(0x4032, 0x01, 0x00, 5000), 5000u);
        put(0x4025, mode);
        ASSERT_LE(cyclesUntil(0x4032, 0x02, 0x00, 4 * kByteCycles), 4 * kByteCycles);
    }

    test::RecordingBus sound_;
};

// ---------------------------------------------------------------------------
// The timer: 0x4020-0x4022, acknowledged by 0x4030 and 0x4023
// ---------------------------------------------------------------------------

TEST_F(DriveTest, TheTimerInterruptsEveryReloadPlusOneCyclesWhileRepeating) {
    put(0x4023, 0x01);
    put(0x4020, 0x10);
    put(0x4021, 0x00);
    put(0x4022, 0x03);
    EXPECT_EQ(17u, cyclesToIrq(100)) << "counts 16 down to 0, fires on the cycle that finds 0";
    {
        nk::test::DebugLook look;
        EXPECT_EQ(0x01u, reg(0x4030) & 0x01);
        EXPECT_EQ(0x01u, reg(0x4030) & 0x01) << "the debugger's read acknowledges nothing";
    }
    EXPECT_EQ(0, c_->intLevel);
    EXPECT_EQ(0x01u, reg(0x4030) & 0x01);
    EXPECT_EQ(1, c_->intLevel) << "reading the status acknowledges";
    EXPECT_EQ(0x00u, reg(0x4030) & 0x01) << "and clears the flag";
    EXPECT_EQ(17u, cyclesToIrq(100)) << "the reload value again";
}

TEST_F(DriveTest, WithoutRepeatTheTimerStopsAfterItsInterrupt) {
    put(0x4023, 0x01);
    put(0x4020, 0x05);
    put(0x4021, 0x00);
    put(0x4022, 0x02);
    EXPECT_EQ(6u, cyclesToIrq(100));
    reg(0x4030);
    EXPECT_EQ(70001u, cyclesToIrq(70000)) << "no second interrupt";
}

TEST_F(DriveTest, TheTimerAnswersItsControlAndTheIoEnable) {
    struct Case {
        const char* what;
        uint32_t address;
        uint8_t value;
    };
    const Case cases[] = {
        {"0x4022 without bit 1 stops and acknowledges", 0x4022, 0x00},
        {"0x4023 without bit 0 stops and acknowledges", 0x4023, 0x02},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        put(0x4023, 0x01);
        put(0x4020, 0x03);
        put(0x4021, 0x00);
        put(0x4022, 0x03);
        ASSERT_EQ(4u, cyclesToIrq(100));
        put(k.address, k.value);
        EXPECT_EQ(1, c_->intLevel);
        EXPECT_EQ(1001u, cyclesToIrq(1000)) << "the timer is stopped";
    }
    // The high byte of the reload value.
    put(0x4023, 0x01);
    put(0x4020, 0x00);
    put(0x4021, 0x01);
    put(0x4022, 0x02);
    EXPECT_EQ(257u, cyclesToIrq(1000));
    // Disk registers off: the timer's registers take no writes.
    reg(0x4030);
    put(0x4023, 0x00);
    put(0x4020, 0x02);
    put(0x4021, 0x00);
    put(0x4022, 0x02);
    EXPECT_EQ(1001u, cyclesToIrq(1000));
}

// ---------------------------------------------------------------------------
// Reads and the sound registers
// ---------------------------------------------------------------------------

TEST_F(DriveTest, ResetValuesAndReadsWithTheRegistersOff) {
    put(0x4023, 0x00);
    EXPECT_EQ(0x47u, reg(0x4032)) << "no disk, not ready, protected until spun up";
    EXPECT_EQ(0x80u, reg(0x4033)) << "battery good";
    // The status and drive registers answer whatever 0x4023 says.
    run(1789);
    EXPECT_EQ(0x42u, reg(0x4032)) << "spun up: in and writable";
    EXPECT_EQ(NKBUS_UNDRIVEN, read(HVC_BUS_EXT0, 0x34)) << "nothing answers beyond 0x4033";
}

TEST_F(DriveTest, SoundRegistersOnlyWithBitOneOf4023) {
    put(0x4023, 0x01);
    put(0x4080, 0x12);
    EXPECT_TRUE(sound_.accesses.empty());
    put(0x4023, 0x02);
    put(0x4080, 0x34);
    put(0x4040, 0x3F);
    reg(0x4092);
    EXPECT_EQ((std::vector<test::RecordingBus::Access>{{8, 0x40, 0x34}, {8, 0x00, 0x3F}, {0, 0x52, 0}}),
              sound_.accesses);
}

TEST_F(DriveTest, MirroringFollowsBitThreeOf4025) {
    put(0x4023, 0x01);
    put(0x4025, 0x08 | 0x07);
    EXPECT_EQ((std::vector<int>{0, 0, 1, 1, 0, 0, 1, 1}), nametables());
    put(0x4025, 0x07);
    EXPECT_EQ((std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1}), nametables());
}

// ---------------------------------------------------------------------------
// The drive
// ---------------------------------------------------------------------------

TEST_F(DriveTest, SpinUpAfterResetAndAfterASideIsPutIn) {
    put(0x4023, 0x01);
    EXPECT_EQ(1789u, cyclesUntil(0x4032, 0x01, 0x00, 5000));
    ASSERT_EQ(0, control(NKCTRL_SELECTMENU, 3)); // side 2
    EXPECT_EQ(0x47u, reg(0x4032));
    EXPECT_EQ(1938919u, cyclesUntil(0x4032, 0x01, 0x00, 2000000)) << "about 1.08 s";
    ASSERT_EQ(0, control(NKCTRL_SELECTMENU, 1)); // no disk
    EXPECT_EQ(2000001u, cyclesUntil(0x4032, 0x01, 0x00, 2000000));
}

TEST_F(DriveTest, ReadingHandsOverTheBlocksAByteTimeApart) {
    startDrive(0xC5); // byte interrupts, transfer, read, motor
    // The gap and the mark pass unseen; the block's code comes first.
    EXPECT_LE(cyclesToIrq(4 * kByteCycles), 3 * kByteCycles);
    EXPECT_EQ(0x02u, reg(0x4030) & 0x02);
    EXPECT_EQ(1, c_->intLevel);
    EXPECT_EQ(0x01u, reg(0x4031));
    const char* expected = "*NINTENDO-HVC*";
    for (int k = 0; expected[k]; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(kByteCycles, cyclesToIrq(1000));
        EXPECT_EQ(static_cast<uint8_t>(expected[k]), reg(0x4031));
        EXPECT_EQ(1, c_->intLevel) << "0x4031 acknowledges";
        EXPECT_EQ(0x00u, reg(0x4030) & 0x02) << "and clears the byte flag";
    }
    // The rest of block 1 and its two check bytes.
    for (int k = 15; k < 56 + 2; ++k) {
        ASSERT_EQ(kByteCycles, cyclesToIrq(1000));
        reg(0x4031);
    }
    // Transfer off, then on again: the next block, past its gap and mark.
    put(0x4025, 0x85);
    run(10 * kByteCycles);
    put(0x4025, 0xC5);
    ASSERT_LE(cyclesToIrq(10 * kByteCycles), 10 * kByteCycles);
    EXPECT_EQ(0x02u, reg(0x4031)) << "block 2";
}

TEST_F(DriveTest, WithoutByteInterruptsTheFlagStillComes) {
    startDrive(0x45);
    EXPECT_LE(cyclesUntil(0x4030, 0x02, 0x02, 10 * kByteCycles), 3 * kByteCycles);
    EXPECT_EQ(1, c_->intLevel);
    EXPECT_EQ(0x01u, reg(0x4031));
}

TEST_F(DriveTest, TheTransferResetHoldsTheByteClock) {
    startDrive(0xC5);
    ASSERT_LE(cyclesToIrq(4 * kByteCycles), 3 * kByteCycles);
    EXPECT_EQ(0x01u, reg(0x4031));
    put(0x4025, 0xC7);
    EXPECT_EQ(1001u, cyclesToIrq(1000));
    put(0x4025, 0xC5);
    ASSERT_LE(cyclesToIrq(1000), kByteCycles);
    EXPECT_EQ(static_cast<uint32_t>('*'), reg(0x4031)) << "the disk kept its place";
}

TEST_F(DriveTest, AtTheEndOfTheSideOneLastInterruptAndTheClockStops) {
    startDrive(0x85); // byte interrupts, read, no transfer yet
    put(0x4025, 0xC5);
    // The whole side, byte by byte, acknowledged as a loader would.
    NKMOD_ADDRESSBUS* b = bus(HVC_BUS_SOUND);
    uint32_t bytes = 0;
    bool ended = false;
    for (uint32_t cycle = 0; cycle < (kDiskTrackBytes + 10) * kByteCycles && !ended; ++cycle) {
        b->write16(b, 0, cycle);
        if (c_->intLevel != 0) continue;
        if (reg(0x4030) & 0x40) {
            ended = true;
        } else {
            reg(0x4031);
            ++bytes;
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(kDiskTrackBytes - 2, bytes) << "every byte after the first gap and mark";
    EXPECT_EQ(0x02u, reg(0x4032) & 0x02) << "not ready at the end";
    EXPECT_EQ(kDiskTrackBytes + 1, cyclesToIrq(kDiskTrackBytes)) << "no more bytes";
    // Motor off: the head goes back, the end flag goes.
    put(0x4025, 0xC4);
    run(80 * kByteCycles);
    EXPECT_EQ(0x00u, reg(0x4030) & 0x40);
}

TEST_F(DriveTest, WritesLandInTheTrackImageAndInTheSave) {
    startDrive(0xC5);
    ASSERT_LE(cyclesToIrq(4 * kByteCycles), 3 * kByteCycles);
    EXPECT_EQ(0x01u, reg(0x4031));
    // Write mode from here: each byte time the byte of 0x4024.
    put(0x4024, 0xA0);
    put(0x4025, 0xC1);
    for (uint32_t k = 0; k < 4; ++k) {
        ASSERT_EQ(kByteCycles, cyclesToIrq(1000));
        put(0x4024, 0xA1 + k);
        EXPECT_EQ(1, c_->intLevel) << "0x4024 acknowledges";
    }
    const uint8_t* track = hvcDiskTrack(c_, 1);
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0xA0, 0xA1, 0xA2, 0xA3}), std::vector<uint8_t>(track + 2, track + 7));
    EXPECT_EQ(12, control(NKCTRL_BACKUPSTATE, 0, nullptr)) << "two changed words";
    EXPECT_EQ(std::vector<uint8_t>(hvcDiskTrack(c_, 2), hvcDiskTrack(c_, 2) + 8),
              std::vector<uint8_t>(c_->chrMem + kDiskTrackOffset + kDiskTrackBytes,
                                   c_->chrMem + kDiskTrackOffset + kDiskTrackBytes + 8))
        << "side 2 untouched";
}

TEST_F(DriveTest, ASideChangeReadsTheNewSide) {
    ASSERT_EQ(0, control(NKCTRL_SELECTMENU, 3));
    put(0x4023, 0x83);
    ASSERT_LE(cyclesUntil(0x4032, 0x01, 0x00, 2000000), 2000000u);
    put(0x4025, 0xC5);
    ASSERT_LE(cyclesUntil(0x4032, 0x02, 0x00, 4 * kByteCycles), 4 * kByteCycles);
    // Block 1 of side 2: its side number at byte 21.
    for (int k = 0; k < 22; ++k) {
        ASSERT_LE(cyclesToIrq(4 * kByteCycles), 3 * kByteCycles);
        const uint32_t v = reg(0x4031);
        if (k == 21) EXPECT_EQ(2u, v);
    }
}

}  // namespace
}  // namespace platform
