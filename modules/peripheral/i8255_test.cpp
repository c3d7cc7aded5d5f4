// The i8255 in mode 0: every control word's directions with the pins driven
// from both sides, port C's halves, bit set/reset, the reset's mode, and the
// first mode set.
#include "i8255.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testhost/nktesthost.h"

extern "C" uint32_t nkmod_getModuleInfo(const NKMOD_HOST* host, NKMOD_INFO* records);

namespace periph {
namespace {

void ensureHost() {
    static const bool ready = [] {
        const NKMOD_HOST* table = nk::test::hostTable();
        if (!table) return false;
        NKMOD_INFO records[8];
        return nkmod_getModuleInfo(table, records) == 6 &&
               std::u16string(records[0].name) == u"datarecorder" && std::u16string(records[1].name) == u"i8255";
    }();
    ASSERT_TRUE(ready);
}

// What reached the devices, in order: port number << 8 | value.
using Log = std::vector<uint32_t>;

// The device on a port: it drives `pins` towards the chip and records what
// the chip drives.
struct Device {
    NKMOD_ADDRESSBUS bus; // first: the bus pointer is the record
    uint8_t pins = 0;
    Log* log = nullptr;

    Device() {
        bus.read = [](NKMOD_ADDRESSBUS* b, uint32_t) -> uint32_t { return reinterpret_cast<Device*>(b)->pins; };
        bus.write8 = [](NKMOD_ADDRESSBUS* b, uint32_t port, uint32_t v) {
            reinterpret_cast<Device*>(b)->log->push_back(port << 8 | (v & 0xFF));
        };
        bus.write16 = bus.write8;
        bus.write32 = bus.write8;
    }
};

class I8255Test : public ::testing::Test {
protected:
    void SetUp() override {
        ensureHost();
        instance_ = i8255Create(nullptr, 0);
        ASSERT_NE(instance_, nullptr);
        for (uint32_t k = 0; k < 3; ++k) {
            devices_[k].log = &log_;
            ASSERT_EQ(0, instance_->control(instance_, NKCTRL_SETADDRESSBUS | (k + 1), 0, &devices_[k].bus));
        }
        ASSERT_EQ(0, instance_->control(instance_, NKCTRL_GETADDRESSBUS | 0, 0, &cpu_));
    }
    void TearDown() override {
        if (instance_) instance_->release(instance_);
    }

    void resetIo() { instance_->control(instance_, NKCTRL_RESETIO, 0, nullptr); }
    void write(uint32_t reg, uint32_t value) { cpu_->write8(cpu_, reg, value); }
    uint32_t read(uint32_t reg) { return cpu_->read(cpu_, reg); }

    NKMOD_INSTANCE* instance_ = nullptr;
    NKMOD_ADDRESSBUS* cpu_ = nullptr;
    Device devices_[3];
    Log log_;
};

TEST_F(I8255Test, EveryModeZeroControlWordWithPinsDrivenBothWays) {
    // Mode 0 for both groups: bits 6, 5 and 2 clear; bits 4 (A), 1 (B),
    // 3 (C upper) and 0 (C lower) set a port or half as input.
    // What port C's device last answered a read: the input halves of a write.
    uint8_t lastInputC = 0;
    for (uint32_t bits = 0; bits < 16; ++bits) {
        const uint8_t word = static_cast<uint8_t>(0x80 | ((bits & 8) ? 0x10 : 0) | ((bits & 4) ? 0x08 : 0) |
                                                  ((bits & 2) ? 0x02 : 0) | ((bits & 1) ? 0x01 : 0));
        SCOPED_TRACE(testing::Message() << "control word 0x" << std::hex << int(word));
        resetIo();
        write(3, word);
        EXPECT_EQ(read(3), word);
        const bool aIn = word & 0x10;
        const bool bIn = word & 0x02;
        const bool upperIn = word & 0x08;
        const bool lowerIn = word & 0x01;

        // The devices drive their pins: inputs read them, outputs read the latch.
        const uint8_t pins[3] = {0x5A, 0xC3, 0x96};
        for (int k = 0; k < 3; ++k) devices_[k].pins = pins[k];
        log_.clear();
        write(0, 0x11);
        write(1, 0x22);
        write(2, 0x3C);
        EXPECT_EQ(read(0), aIn ? 0x5Au : 0x11u);
        EXPECT_EQ(read(1), bIn ? 0xC3u : 0x22u);
        EXPECT_EQ(read(2), uint32_t((upperIn ? 0x90 : 0x30) | (lowerIn ? 0x06 : 0x0C)));
        const uint8_t inputBefore = lastInputC;
        if (upperIn || lowerIn) lastInputC = 0x96;

        // The chip drives the outputs: each write reaches the device only
        // on an output, port C's input half carrying what its device drove.
        Log expected;
        if (!aIn) expected.push_back(0x011);
        if (!bIn) expected.push_back(0x122);
        if (!(upperIn && lowerIn)) {
            // An input half carries what its device drove when port C was
            // last read, in an earlier round.
            expected.push_back(0x200 | (upperIn ? (inputBefore & 0xF0) : 0x30) | (lowerIn ? (inputBefore & 0x0F) : 0x0C));
        }
        EXPECT_EQ(log_, expected);
        // After port C was read, a write carries the device's half.
        log_.clear();
        write(2, 0xA5);
        if (upperIn && lowerIn) {
            EXPECT_TRUE(log_.empty());
        } else {
            ASSERT_EQ(log_.size(), 1u);
            EXPECT_EQ(log_[0], 0x200u | (upperIn ? 0x90 : 0xA0) | (lowerIn ? 0x06 : 0x05));
        }
    }
}

TEST_F(I8255Test, AModeSetPutsTheLatchesOnTheNewOutputsInOrder) {
    resetIo();
    write(0, 0x01);
    write(1, 0x02);
    write(2, 0x03);
    log_.clear();
    write(3, 0x80);
    EXPECT_EQ(log_, (Log{0x001, 0x102, 0x203}));
    // Back to inputs: each port hands its device the last value it read.
    devices_[0].pins = 0x77;
    write(3, 0x90);
    read(0);
    log_.clear();
    write(3, 0x80);
    write(3, 0x90);
    EXPECT_EQ(log_, (Log{0x001, 0x077}));
    // The mode bits (6, 5, 2) are kept but change nothing.
    log_.clear();
    write(3, 0xF4);
    EXPECT_EQ(read(3), 0xF4u);
    EXPECT_TRUE(log_.empty());
}

TEST_F(I8255Test, BitSetResetOfPortC) {
    resetIo();
    write(3, 0x80); // all outputs
    write(2, 0x00);
    for (uint32_t bit = 0; bit < 8; ++bit) {
        SCOPED_TRACE(bit);
        log_.clear();
        write(3, bit << 1 | 1);
        EXPECT_EQ(log_, (Log{0x200u | (1u << bit)}));
        EXPECT_EQ(read(2), 1u << bit);
        log_.clear();
        write(3, bit << 1 | 1); // no change: nothing written
        EXPECT_TRUE(log_.empty());
        write(3, bit << 1);
        EXPECT_EQ(log_, (Log{0x200}));
    }
    // 0x05 sets bit 2, 0x04 clears it; the control word stays.
    write(3, 0x05);
    EXPECT_EQ(read(2), 0x04u);
    write(3, 0x04);
    EXPECT_EQ(read(2), 0x00u);
    EXPECT_EQ(read(3), 0x80u);
    // With port C's upper half an input, a set bit of the lower half goes
    // out with the device's upper half.
    write(3, 0x88);
    devices_[2].pins = 0xE0;
    EXPECT_EQ(read(2), 0xE0u);
    log_.clear();
    write(3, 0x03);
    EXPECT_EQ(log_, (Log{0x2E2}));
}

// The debugger's reads answer the pins and latches as a read would, and
// leave the chip as it was: port C's input half that goes out with the next
// bit set is the one the program read last.
TEST_F(I8255Test, TheDebuggersReadsChangeNothing) {
    resetIo();
    write(3, 0x88); // port C's upper half an input, the rest outputs
    write(0, 0x12);
    write(1, 0x34);
    devices_[2].pins = 0xE0;
    EXPECT_EQ(read(2), 0xE0u);
    devices_[2].pins = 0x50;
    const std::vector<uint8_t> before = nk::test::bytesOf(i8255Of(instance_));
    log_.clear();
    {
        nk::test::DebugLook look;
        EXPECT_EQ(read(0), 0x12u);
        EXPECT_EQ(read(1), 0x34u);
        EXPECT_EQ(read(2), 0x50u);
        EXPECT_EQ(read(3), 0x88u);
    }
    EXPECT_TRUE(before == nk::test::bytesOf(i8255Of(instance_))) << "a debugger's read changed the chip";
    EXPECT_TRUE(log_.empty());
    write(3, 0x03);
    EXPECT_EQ(log_, (Log{0x2E2}));
}

TEST_F(I8255Test, ResetIoMakesInputsOnceAndKeepsTheLatches) {
    resetIo();
    EXPECT_EQ(read(3), 0x9Bu);
    write(3, 0x80);
    write(0, 0x42);
    log_.clear();
    resetIo();
    EXPECT_EQ(log_, (Log{0x000, 0x100, 0x200})); // inputs hand on their last input (none read: 0)
    log_.clear();
    resetIo();
    EXPECT_TRUE(log_.empty()); // already 0x9B: nothing changes
    // The reset of the machine keeps everything.
    EXPECT_EQ(NKRESULT_UNSUPPORTED, instance_->control(instance_, NKCTRL_RESET, 0, nullptr));
    write(3, 0x80);
    EXPECT_EQ(read(0), 0x42u);
}

TEST_F(I8255Test, TheFirstModeSetTurnsEveryPort) {
    // Before any reset the ports are inputs while the control word reads 0;
    // a first word of 0x80 differs from it only in bit 7, yet makes all
    // three outputs.
    write(0, 0x0A);
    EXPECT_TRUE(log_.empty());
    write(3, 0x80);
    EXPECT_EQ(log_, (Log{0x00A, 0x100, 0x200}));
    write(1, 0x0B);
    EXPECT_EQ(log_.back(), 0x10Bu);
    EXPECT_EQ(read(0), 0x0Au);
}

TEST_F(I8255Test, RegistersRepeatEveryFourAddresses) {
    resetIo();
    write(0x17, 0x80); // the control register
    EXPECT_EQ(read(0x13), 0x80u);
    write(0x14, 0x66); // port A
    EXPECT_EQ(read(0), 0x66u);
    // Unwired ports read 0 and take writes without effect.
    NKMOD_INSTANCE* lone = i8255Create(nullptr, 0);
    NKMOD_ADDRESSBUS* bus = nullptr;
    ASSERT_EQ(0, lone->control(lone, NKCTRL_GETADDRESSBUS | 0, 0, &bus));
    lone->control(lone, NKCTRL_RESETIO, 0, nullptr);
    EXPECT_EQ(bus->read(bus, 1), 0u);
    bus->write8(bus, 3, 0x80);
    bus->write8(bus, 1, 0x12);
    EXPECT_EQ(bus->read(bus, 1), 0x12u);
    EXPECT_EQ(NKRESULT_UNSUPPORTED, lone->control(lone, NKCTRL_SETADDRESSBUS | 4, 0, bus));
    lone->release(lone);
}

}  // namespace
}  // namespace periph
