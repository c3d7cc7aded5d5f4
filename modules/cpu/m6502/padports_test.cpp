// The rp2a03's controller ports: pads and microphone, the expansion choices
// of its menu, the keyboard with the data-recorder lines.
#include "m6502_testbed.h"

namespace cpu::m6502test {
namespace {

// The machine's input: a bitmap the test sets, and the calls it received.
struct FakeInput {
    NKMOD_INPUT ops;
    uint32_t polls = 0;
    std::vector<uint32_t> captures;

    FakeInput() : ops{poll, setCapture, {}} {}
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;
    static FakeInput* of(NKMOD_INPUT* input) { return reinterpret_cast<FakeInput*>(input); }
    static void poll(NKMOD_INPUT* input) { ++of(input)->polls; }
    static void setCapture(NKMOD_INPUT* input, uint32_t mode) { of(input)->captures.push_back(mode); }
    void press(uint32_t bit) { ops.bits[bit >> 5] |= 1u << (bit & 31); }
};

struct FakeMenu {
    NKMOD_MENU ops;
    std::vector<std::pair<uint32_t, uint32_t>> checks; // item, on

    FakeMenu() : ops{setEnabled, setChecked, setNotify} {}
    static int32_t setEnabled(NKMOD_MENU*, uint32_t, uint32_t) { return 0; }
    static int32_t setChecked(NKMOD_MENU* menu, uint32_t item, uint32_t on) {
        reinterpret_cast<FakeMenu*>(menu)->checks.emplace_back(item, on);
        return 0;
    }
    static void setNotify(NKMOD_MENU*, NKMOD_MENUNOTIFYFN, void*) {}
};

struct FakeProperty {
    NKMOD_PROPERTY ops;
    uint32_t value = 0;
    FakeProperty() : ops{get, set} {}
    static int32_t get(NKMOD_PROPERTY* p, NKMOD_PROPVALUE* out) {
        out->u32 = reinterpret_cast<FakeProperty*>(p)->value;
        return 0;
    }
    static int32_t set(NKMOD_PROPERTY*, NKMOD_PROPVALUE*) { return -3; }
};

// The keyboard's module: records the NKCTRL_ENABLE messages.
struct FakeModule {
    NKMOD_INSTANCE ops;
    std::vector<uint64_t> enables;
    FakeModule() : ops{release, control} {}
    static void release(NKMOD_INSTANCE*) {}
    static int32_t control(NKMOD_INSTANCE* instance, uint32_t code, uint64_t arg, void*) {
        if (code == NKCTRL_ENABLE) reinterpret_cast<FakeModule*>(instance)->enables.push_back(arg);
        return 0;
    }
};

struct LevelRecorder {
    NKMOD_PININPUT cell;
    std::vector<int32_t> levels;
    LevelRecorder() : cell{handler, reinterpret_cast<uintptr_t>(this)} {}
    static void handler(NKMOD_PININPUT* c, int32_t value) {
        reinterpret_cast<LevelRecorder*>(c->user)->levels.push_back(value);
    }
};

class PadPortsTest : public CoreBed {
protected:
    void SetUp() override {
        CoreBed::SetUp();
        make(1, 0, false, true);
        ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | 0, 0, &regs_));
        ASSERT_EQ(0, control(NKCTRL_SETINPUT, 0, &input_.ops));
        ASSERT_EQ(0, control(NKCTRL_SETMENU, 0, &menu_.ops));
        ASSERT_EQ(0, control(NKCTRL_SETPROPERTY, 0, &light_.ops));
        ASSERT_EQ(0, control(NKCTRL_SETPIN | 1, 0, &tapeOut_.cell));
        ASSERT_EQ(0, control(NKCTRL_RESET, 1));
    }
    void write4016(uint32_t value) { regs_->write8(regs_, 0x16, value); }
    uint32_t read4016() { return regs_->read(regs_, 0x16); }
    uint32_t read4017() { return regs_->read(regs_, 0x17); }
    void strobe() {
        write4016(1);
        write4016(0);
    }
    std::vector<uint32_t> reads(uint32_t reg, int count) {
        std::vector<uint32_t> out;
        for (int k = 0; k < count; ++k) out.push_back(regs_->read(regs_, reg));
        return out;
    }
    int32_t select(uint32_t choice) { return control(NKCTRL_SELECTMENU, choice, nullptr); }

    NKMOD_ADDRESSBUS* regs_ = nullptr;
    FakeInput input_;
    FakeMenu menu_;
    FakeProperty light_;
    LevelRecorder tapeOut_;
};

TEST_F(PadPortsTest, PadOneShiftsOutItsButtonsThenOnes) {
    input_.press(4);  // A
    input_.press(7);  // Start
    input_.press(0);  // Up
    input_.press(3);  // Right
    strobe();
    EXPECT_EQ(1u, input_.polls);
    EXPECT_EQ((std::vector<uint32_t>{0x41, 0x40, 0x40, 0x41, 0x41, 0x40, 0x40, 0x41, 0x41, 0x41, 0x41}),
              reads(0x16, 11));
    // A latch takes effect on the rising edge only.
    write4016(0);
    EXPECT_EQ(1u, input_.polls);
}

// The debugger's reads answer the bit a read would and shift nothing out:
// the program still reads every button in order.
TEST_F(PadPortsTest, TheDebuggersReadsShiftNothingOut) {
    input_.press(4);  // A of pad 1
    input_.press(13); // B of pad 2
    ASSERT_EQ(0, select(2));
    input_.press(19); // pad 3's first bit
    strobe();
    {
        nk::test::DebugLook look;
        EXPECT_EQ((std::vector<uint32_t>{0x43, 0x43}), reads(0x16, 2));
        EXPECT_EQ((std::vector<uint32_t>{0x40, 0x40}), reads(0x17, 2));
    }
    EXPECT_EQ((std::vector<uint32_t>{0x43, 0x40}), reads(0x16, 2));
    EXPECT_EQ((std::vector<uint32_t>{0x40, 0x41}), reads(0x17, 2));
}

TEST_F(PadPortsTest, WhileTheLatchIsHighEveryReadGivesTheFirstButton) {
    input_.press(4);
    write4016(1);
    EXPECT_EQ((std::vector<uint32_t>{0x41, 0x41, 0x41, 0x41}), reads(0x16, 4));
    write4016(1);
    EXPECT_EQ(1u, input_.polls);
}

TEST_F(PadPortsTest, OppositeDirectionsCancelOut) {
    input_.press(0); // up
    input_.press(1); // down
    input_.press(2); // left
    strobe();
    const std::vector<uint32_t> bits = reads(0x16, 8);
    EXPECT_EQ((std::vector<uint32_t>{0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x41, 0x40}), bits);
}

TEST_F(PadPortsTest, PadTwoAndTheMicrophone) {
    input_.press(12); // A of pad 2
    input_.press(9);  // down
    input_.press(14); // the microphone
    strobe();
    EXPECT_EQ((std::vector<uint32_t>{0x41, 0x40, 0x40, 0x40, 0x40, 0x41, 0x40, 0x40, 0x41}), reads(0x17, 9));
    EXPECT_EQ(0x44u, read4016() & 0x44);
}

TEST_F(PadPortsTest, WhatEachExpansionChoiceAdds) {
    input_.press(19); // pad 3, first bit
    input_.press(5);  // pad 1 B: expansion-5 bit 2
    input_.press(13); // pad 2 B: expansion-5 bit 4
    light_.value = 0x1234;
    const struct {
        uint32_t choice;
        uint32_t first4016; // the first read after a latch
        uint32_t first4017;
    } cases[] = {
        {1, 0x40, 0x40},
        {2, 0x42, 0x40},
        {3, 0x42, 0x40 | 0x34},
        {5, 0x40, 0x40 | 0x04 | 0x10},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.choice);
        ASSERT_EQ(0, select(t.choice));
        strobe();
        EXPECT_EQ(t.first4016, read4016());
        EXPECT_EQ(t.first4017, read4017() & ~1u);
    }
}

TEST_F(PadPortsTest, PadThreeShiftsAlsoWhileTheLatchIsHigh) {
    ASSERT_EQ(0, select(2));
    input_.press(20); // second bit
    input_.press(15); // fifth bit
    write4016(1);
    std::vector<uint32_t> bits;
    for (uint32_t value : reads(0x16, 9)) bits.push_back((value >> 1) & 1);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 0, 0, 1, 0, 0, 0, 0}), bits);
}

TEST_F(PadPortsTest, SwitchingChoicesChecksTheMenuCapturesAndClearsTheShifters) {
    FakeModule keyboard;
    ASSERT_EQ(0, control(NKCTRL_SETMODULE, 0, &keyboard.ops));
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}), menu_.checks);
    ASSERT_EQ(0, control(NKCTRL_BUILDCOMPLETE));
    EXPECT_EQ((std::vector<uint32_t>{0}), input_.captures);
    EXPECT_EQ((std::vector<uint64_t>{0}), keyboard.enables);

    input_.press(4);
    strobe();
    ASSERT_EQ(0, select(1)); // the current choice: nothing at all
    EXPECT_EQ(0x41u, read4016());
    EXPECT_EQ(1u, input_.captures.size());
    EXPECT_EQ(1u, menu_.checks.size());

    const uint32_t modes[] = {0, 0, 2, 1, 0, 0};
    uint32_t previous = 1;
    for (uint32_t choice : {2u, 3u, 4u, 5u, 6u, 1u}) {
        ASSERT_EQ(0, select(choice));
        EXPECT_EQ(modes[choice - 1], input_.captures.back());
        EXPECT_EQ((std::pair<uint32_t, uint32_t>(previous, 0)), menu_.checks[menu_.checks.size() - 2]);
        EXPECT_EQ((std::pair<uint32_t, uint32_t>(choice, 1)), menu_.checks.back());
        previous = choice;
    }
    EXPECT_EQ((std::vector<uint64_t>{0, 1, 0}), keyboard.enables);
    EXPECT_EQ(0x40u, read4016()); // cleared, not refilled with ones

    // Commands beyond the menu's devices change nothing.
    const size_t checks = menu_.checks.size();
    EXPECT_EQ(-2, select(0));
    EXPECT_EQ(-2, select(7));
    EXPECT_EQ(-2, select(0x10001));
    EXPECT_EQ(checks, menu_.checks.size());
    EXPECT_EQ(1, rp()->choice);
}

TEST_F(PadPortsTest, WithoutTheKeyboardModuleNothingIsSent) {
    ASSERT_EQ(0, control(NKCTRL_BUILDCOMPLETE));
    ASSERT_EQ(0, select(4));
    ASSERT_EQ(0, select(1));
    EXPECT_EQ(1, rp()->choice);
}

TEST_F(PadPortsTest, TheKeyboardMatrixRowByRow) {
    ASSERT_EQ(0, select(4));
    input_.press(30); // matrix bit 0: row 0, low nibble, bit 0
    input_.press(33); // matrix bit 5: row 0, high nibble, bit 1
    input_.press(45); // matrix bit 71: row 8, high nibble, bit 3
    write4016(0x05);
    EXPECT_EQ(0x40u | (0xEu << 1), read4017());
    write4016(0x07);
    EXPECT_EQ(0x40u | (0xDu << 1), read4017());

    // A whole scan: reset the row, then column 0 and 1 of each row.
    write4016(0x05);
    std::vector<uint32_t> nibbles;
    for (int row = 0; row < 9; ++row) {
        write4016(0x04);
        nibbles.push_back((read4017() >> 1) & 0xF);
        write4016(0x06);
        nibbles.push_back((read4017() >> 1) & 0xF);
    }
    std::vector<uint32_t> expected(18, 0xF);
    expected[0] = 0xE;
    expected[1] = 0xD;
    expected[17] = 0x7;
    EXPECT_EQ(expected, nibbles);

    // Without bit 2 the keyboard is not read.
    write4016(0x00);
    EXPECT_EQ(0u, read4017() & 0x1E);
}

TEST_F(PadPortsTest, TheDataRecorderLines) {
    NKMOD_PININPUT* tapeIn = pin(0);
    ASSERT_EQ(&rp()->tape.input, tapeIn); // also what a wiring of "/RESET" gets
    ASSERT_EQ(0, select(4));
    write4016(0x05);
    write4016(0x04);
    EXPECT_EQ((std::vector<int32_t>{0, 1}), tapeOut_.levels);
    tapeIn->handler(tapeIn, 1);
    EXPECT_EQ(0x42u, read4016() & 0x42);
    tapeIn->handler(tapeIn, 0);
    EXPECT_EQ(0x40u, read4016() & 0x42);
    tapeIn->handler(tapeIn, 1);
    write4016(0x00); // bit 2 clear: the line is not read
    EXPECT_EQ(0x40u, read4016() & 0x42);
}

TEST_F(PadPortsTest, ExpansionSixBytes) {
    ASSERT_EQ(0, select(6));
    // Bitmap bits 95-127 by the byte each shift mode reads.
    for (uint32_t bit : {103u, 108u}) input_.press(bit);  // w bits 7 and 12: byte bits 7 and 2
    for (uint32_t bit : {95u, 96u, 102u}) input_.press(bit); // bit 95, w bits 0 and 6: bits 7, 6, 0
    for (uint32_t bit : {109u, 115u}) input_.press(bit);     // w bits 13 and 19: bits 7 and 1
    const struct {
        uint32_t write;
        uint32_t byte;
    } cases[] = {{0x02, 0x84}, {0x04, 0xC1}, {0x06, 0x82}};
    for (const auto& t : cases) {
        write4016(t.write);
        uint32_t byte = 0;
        for (int k = 0; k < 8; ++k) byte |= ((read4017() >> 1) & 1) << k;
        EXPECT_EQ(t.byte, byte) << t.write;
    }
    write4016(0x00); // s = 0: unchanged (now shifted out)
    EXPECT_EQ(0u, read4017() & 0x02);
}

TEST_F(PadPortsTest, AResetRefillsPadsWithOnesAndKeepsTheChoice) {
    ASSERT_EQ(0, select(2));
    strobe();
    ASSERT_EQ(0, control(NKCTRL_RESET, 0));
    EXPECT_EQ(2, rp()->choice);
    EXPECT_EQ(0x41u, read4016() & 0x41);
    EXPECT_EQ(0x41u, read4017());
}

}  // namespace
}  // namespace cpu::m6502test
