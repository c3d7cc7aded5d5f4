// The "315-5124" kind through its ports: the counters, the line and frame
// interrupts at their lines and ticks, colour RAM in both colour formats, the
// register writes, a tile-mode frame drawn by the step table from memory
// written through the ports, sprite collision timing and the Game Gear pin.
#include <gtest/gtest.h>

#include <cstring>

#include "kind_testbed.h"
#include "vdp315.h"

namespace picsrc::test {
namespace {

constexpr uint64_t lineStart(uint32_t line) { return static_cast<uint64_t>(kLineTicks) * (line + 1); }
constexpr uint64_t kFrameTicks = static_cast<uint64_t>(kLineTicks) * kFrameLines;

class Vdp315Test : public KindBed {
protected:
    void SetUp() override {
        KindBed::SetUp();
        instance_ = vdp315Create(nullptr, 0);
        ASSERT_NE(instance_, nullptr);
        bus_ = bus();
        ASSERT_EQ(control(NKCTRL_SETPIN | kVdpPinInt, 0, &intPin_.cell), 0);
        ASSERT_EQ(control(NKCTRL_RESET, 1), 0);
    }
    void controlPair(uint8_t first, uint8_t second) {
        bus_->write8(bus_, 1, first);
        bus_->write8(bus_, 1, second);
    }
    void reg(uint32_t n, uint8_t value) { controlPair(value, static_cast<uint8_t>(0x80 | n)); }
    void writeAt(uint16_t address) { controlPair(address & 0xFF, static_cast<uint8_t>(0x40 | (address >> 8))); }
    void colourAt(uint8_t index) { controlPair(index, 0xC0); }
    void put(uint8_t value) { bus_->write8(bus_, 0, value); }
    uint8_t status() { return static_cast<uint8_t>(bus_->read(bus_, 1)); }
    uint8_t vcount() { return static_cast<uint8_t>(bus_->read(bus_, 2)); }
    Vdp315* chip() { return blockOf<Vdp315>(instance_, offsetof(Vdp315, instance)); }
    // The ticks at which "/INT" went low between two times.
    std::vector<uint64_t> assertions(uint64_t from, uint64_t to) const {
        std::vector<uint64_t> out;
        for (size_t i = 0; i < intPin_.levels.size(); ++i) {
            const uint64_t t = intPin_.times[i] - start_;
            if (intPin_.levels[i] == 0 && t >= from && t < to) out.push_back(t);
        }
        return out;
    }

    NKMOD_ADDRESSBUS* bus_ = nullptr;
    PinProbe intPin_;
};

TEST(VdpCounters, FollowTheNtscTables) {
    EXPECT_EQ(vdpVCounter(0), 0xD8);
    EXPECT_EQ(vdpVCounter(2), 0xDA);
    EXPECT_EQ(vdpVCounter(3), 0xD5) << "the counter jumps back";
    EXPECT_EQ(vdpVCounter(45), 0xFF);
    EXPECT_EQ(vdpVCounter(kVdpFirstActive), 0x00);
    EXPECT_EQ(vdpVCounter(kVdpFirstActive + 191), 0xBF);
    EXPECT_EQ(vdpVCounter(kVdpFrameInterrupt), 0xC1);
    EXPECT_EQ(vdpVCounter(261), 0xD7);
    // 342 dots: 0x87 at each end, every other value for two dots.
    std::vector<uint8_t> want = {0x87};
    for (uint32_t v = 0x88; v <= 0x93; ++v) want.insert(want.end(), 2, static_cast<uint8_t>(v));
    for (uint32_t v = 0xE9; v <= 0xFF; ++v) want.insert(want.end(), 2, static_cast<uint8_t>(v));
    for (uint32_t v = 0x00; v <= 0x86; ++v) want.insert(want.end(), 2, static_cast<uint8_t>(v));
    want.push_back(0x87);
    ASSERT_EQ(want.size(), kFrameColumns);
    for (uint32_t dot = 0; dot < kFrameColumns; ++dot) ASSERT_EQ(vdpHCounter(dot), want[dot]) << dot;
}

TEST_F(Vdp315Test, PortTwoAndThreeReadTheBeamCounters) {
    addClock();
    runUntil(lineStart(kVdpFirstActive) + 100);
    EXPECT_EQ(vcount(), 0xFF);
    runUntil(lineStart(kVdpFirstActive) + kVdpCounterTick);
    EXPECT_EQ(vcount(), 0x00) << "the first active line";
    runUntil(lineStart(kVdpFirstActive) + 4 * 100);
    EXPECT_EQ(bus_->read(bus_, 3), vdpHCounter(100));
    NKMOD_REGISTERCTRL* regs = registers();
    uint32_t value = 0;
    EXPECT_EQ(regs->getRegister(regs, 13, &value), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(regs->getRegister(regs, 14, &value), 0);
    EXPECT_EQ(value, vdpHCounter(100));
    bus_->write8(bus_, 2, 0x55); // read-only
    EXPECT_EQ(vcount(), 0x00);
}

TEST_F(Vdp315Test, LineInterruptsComeWhereTheCounterUnderflows) {
    addClock();
    intPin_.clock = clock_;
    reg(0, 0x16); // line interrupts on
    reg(10, 0);
    runUntil(lineStart(kVdpFirstActive) + kVdpLineTick);
    EXPECT_EQ(intPin_.level(), 0) << "R10 = 0 fires on the first active line";
    EXPECT_EQ(intPin_.times.back() - start_, lineStart(kVdpFirstActive) + kVdpLineTick);
    status();
    EXPECT_EQ(intPin_.level(), 1);
    runUntil(lineStart(kVdpFirstActive + 1) + kVdpLineTick);
    EXPECT_EQ(intPin_.level(), 0) << "and on every line";
    status();
    EXPECT_EQ(assertions(0, now() + 1).size(), 2u);
}

TEST_F(Vdp315Test, LineInterruptsRepeatEveryReloadAndObeyTheirEnable) {
    addClock();
    intPin_.clock = clock_;
    reg(0, 0x06); // line interrupts off
    reg(10, 4);
    runUntil(lineStart(kVdpFirstActive + 5));
    EXPECT_EQ(intPin_.level(), 1);
    EXPECT_EQ(chip()->linePending, 1);
    reg(0, 0x16); // a pending line interrupt asserts at once
    EXPECT_EQ(intPin_.level(), 0);
    reg(0, 0x06);
    EXPECT_EQ(intPin_.level(), 1);
    reg(0, 0x16);
    status();
    EXPECT_EQ(intPin_.level(), 1);
    for (uint32_t a = 9; a < kActiveLines; a += 5) {
        runUntil(lineStart(kVdpFirstActive + a) + kVdpLineTick - 1);
        ASSERT_EQ(intPin_.level(), 1) << a;
        runUntil(lineStart(kVdpFirstActive + a) + kVdpLineTick);
        ASSERT_EQ(intPin_.level(), 0) << a;
        status();
    }
}

TEST_F(Vdp315Test, TheCounterRunsThroughLine192AndReloadsAfterIt) {
    addClock();
    intPin_.clock = clock_;
    reg(0, 0x16);
    reg(10, 192);
    runUntil(kFrameTicks);
    EXPECT_EQ(assertions(0, kFrameTicks), std::vector<uint64_t>{lineStart(kVdpLastCounted) + kVdpLineTick});
    status();
    // One more line would be needed: none comes, and the next frame starts
    // counting afresh.
    reg(10, 193);
    runUntil(2 * kFrameTicks);
    EXPECT_TRUE(assertions(kFrameTicks, 2 * kFrameTicks).empty());
    EXPECT_EQ(chip()->linePending, 0);
}

TEST_F(Vdp315Test, TheFrameInterruptComesOnLineC1) {
    addClock();
    intPin_.clock = clock_;
    reg(0, 0x06);
    reg(1, 0x60);
    const uint64_t at = lineStart(kVdpFrameInterrupt) + kVdpFrameTick;
    runUntil(at - 1);
    EXPECT_EQ(intPin_.level(), 1);
    EXPECT_EQ(status() & 0x80, 0);
    runUntil(at);
    EXPECT_EQ(intPin_.level(), 0);
    runUntil(at + 8);
    EXPECT_EQ(vcount(), 0xC1);
    EXPECT_EQ(status() & 0x80, 0x80);
    EXPECT_EQ(intPin_.level(), 1);
    // Enabling with the flag pending asserts; disabling releases.
    reg(1, 0x40);
    runUntil(at + kFrameTicks);
    EXPECT_EQ(intPin_.level(), 1);
    reg(1, 0x60);
    EXPECT_EQ(intPin_.level(), 0);
    reg(1, 0x40);
    EXPECT_EQ(intPin_.level(), 1);
}

// The debugger's reads of the four ports answer what a read would (the
// read-ahead byte, the status, the counters) and leave the chip as it
// stands: the frame flag and "/INT", the half-written control pair, the
// address.
TEST_F(Vdp315Test, TheDebuggersReadsOfThePortsChangeNothing) {
    addClock();
    intPin_.clock = clock_;
    reg(0, 0x06);
    reg(1, 0x60);
    writeAt(0x0123);
    put(0x5A);
    controlPair(0x23, 0x01); // read from 0x0123: 0x5A read ahead
    const uint64_t at = lineStart(kVdpFrameInterrupt) + kVdpFrameTick;
    runUntil(at + 8);
    ASSERT_EQ(intPin_.level(), 0);
    bus_->write8(bus_, 1, 0x34); // the first byte of a pair
    const uint8_t statusRegister = chip()->renderer.status;
    ASSERT_EQ(statusRegister & 0x80, 0x80);
    const std::vector<uint8_t> before = nk::test::bytesOf(chip());
    const size_t drives = intPin_.levels.size();
    {
        nk::test::DebugLook look;
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(bus_->read(bus_, 0), 0x5Au);
            EXPECT_EQ(status(), statusRegister);
            EXPECT_EQ(vcount(), 0xC1);
        }
    }
    EXPECT_TRUE(before == nk::test::bytesOf(chip())) << "a debugger's read changed the chip";
    EXPECT_EQ(drives, intPin_.levels.size());
    EXPECT_EQ(status() & 0x80, 0x80) << "the program's own read still finds the flag";
    EXPECT_EQ(intPin_.level(), 1);
}

TEST_F(Vdp315Test, ColourRamTakesMasterSystemAndGameGearColours) {
    colourAt(0x11);
    put(0x3F);
    put(0x01);
    EXPECT_EQ(chip()->mode4.cram[0x11], 0x7FFF);
    EXPECT_EQ(chip()->mode4.cram[0x12], 10 << 10);
    EXPECT_EQ(chip()->mode4.cramPriority[0x11], 0xFFFF);
    colourAt(0x3F); // wraps to entry 31, then 0
    put(0x30);
    put(0x0C);
    EXPECT_EQ(chip()->mode4.cram[31], 31);
    EXPECT_EQ(chip()->mode4.cram[0], 31 << 5);
    EXPECT_EQ(chip()->readAhead, 0x0C) << "a data write fills the read buffer";
    // The Game Gear: two bytes an entry, nothing changes before the second.
    NKMOD_PININPUT* gg = nullptr;
    ASSERT_EQ(control(NKCTRL_GETPIN | kVdpPinGameGear, 0, &gg), 0);
    gg->handler(gg, 0);
    colourAt(0x04);
    put(0xF0);
    EXPECT_EQ(chip()->mode4.cram[2], 0x0000);
    put(0x0F);
    EXPECT_EQ(chip()->mode4.cram[2], (31 << 5) | 31);
    EXPECT_EQ(chip()->mode4.cram[0x12], 10 << 10) << "only entry 2 changed";
}

TEST_F(Vdp315Test, ControlWritesSetTheAddressRegistersAndReadAhead) {
    // The first byte sets the address's low bits at once.
    writeAt(0x1234);
    bus_->write8(bus_, 1, 0x78);
    EXPECT_EQ(chip()->address, 0x1278);
    bus_->read(bus_, 1);
    controlPair(0x5A, 0x88); // R8
    controlPair(0x21, 0x89);
    controlPair(0x03, 0x8A);
    controlPair(0x99, 0x8B); // R11: none
    EXPECT_EQ(chip()->mode4.r8, 0x5A);
    EXPECT_EQ(chip()->mode4.r9, 0x21);
    EXPECT_EQ(chip()->mode4.r10, 0x03);
    EXPECT_EQ(chip()->address, 0x0B99) << "a register write sets the address too";
    NKMOD_MEMORYCTRL* mem = memory();
    mem->writeMemory(mem, 0x2000, 0xA1);
    mem->writeMemory(mem, 0x2001, 0xA2);
    controlPair(0x00, 0x20);
    EXPECT_EQ(bus_->read(bus_, 0), 0xA1u);
    EXPECT_EQ(bus_->read(bus_, 0), 0xA2u);
    // Register view: R8-R10 and the rest.
    NKMOD_REGISTERCTRL* regs = registers();
    const NKMOD_REGINFO* rows = nullptr;
    ASSERT_EQ(regs->getRegisterList(regs, &rows), 15u);
    uint32_t value = 0;
    EXPECT_EQ(regs->getRegister(regs, 9, &value), 0);
    EXPECT_EQ(value, 0x21u);
    EXPECT_EQ(regs->setRegister(regs, 10, 0x44), 0);
    EXPECT_EQ(chip()->mode4.r10, 0x44);
    EXPECT_EQ(regs->setRegister(regs, 11, 0), NKRESULT_BADARG);
    EXPECT_EQ(regs->getRegister(regs, 15, &value), NKRESULT_BADARG);
}

TEST_F(Vdp315Test, ResetSetsTheChipsPowerOnRegisters) {
    const uint8_t want[8] = {0x36, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0x00};
    reg(0, 0);
    reg(6, 0);
    control(NKCTRL_RESET, 0);
    EXPECT_EQ(std::memcmp(chip()->renderer.regs, want, 8), 0);
    EXPECT_EQ(chip()->mode4.r10, 0xFF);
    EXPECT_EQ(chip()->renderer.palette[2], 0x02A0);
}

TEST_F(Vdp315Test, SwitchingTheTileModeRedrawsTheWholeViewer) {
    chip()->renderer.dirty = 0;
    reg(0, 0x36);
    EXPECT_EQ(chip()->renderer.dirty, 0);
    reg(0, 0x32);
    EXPECT_EQ(chip()->renderer.dirty, 0x8F);
}

// A tile-mode screen with scrolling and sprites written through the ports,
// drawn by one frame of the step table, against the reference.
TEST_F(Vdp315Test, AFrameOfTheStepTableDrawsTheScreenWrittenThroughThePorts) {
    FramePicture picture;
    TestWindow window;
    ASSERT_EQ(control(NKCTRL_SETWINDOW | 0, 0, window.get()), 0);
    ASSERT_EQ(control(NKCTRL_SETPICSRC | 0, 0, picture.get()), 0);
    ASSERT_EQ(control(NKCTRL_BUILDCOMPLETE), 0);
    addClock();
    RefChip ref;
    Bytes bytes(777);
    for (uint8_t& b : ref.vram) b = bytes.next();
    for (uint8_t& c : ref.cram) c = bytes.next() & 0x3F;
    const uint8_t regs[11] = {0xA6, 0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0x03, 0x2D, 0x61, 0xFF};
    for (int s = 0; s < 40; ++s) ref.vram[0x3F00 + s] = static_cast<uint8_t>((s * 29) % 190);
    ref.vram[0x3F00 + 40] = 208;
    std::memcpy(ref.reg, regs, sizeof regs);
    writeAt(0);
    for (uint8_t b : ref.vram) put(b);
    colourAt(0);
    for (uint8_t c : ref.cram) put(c);
    for (uint32_t n = 0; n < 11; ++n) reg(n, regs[n]);
    const uint32_t draws = picture.draws;
    runUntil(lineStart(kFrameLines - 1) + 1);
    ASSERT_EQ(picture.draws, draws + 1);
    for (uint32_t y = 0; y < kPictureRows; ++y) {
        for (uint32_t x = 0; x < kRowPixels; ++x) {
            ASSERT_EQ(picture.at(x, y), refPixel(ref, static_cast<int>(x), static_cast<int>(y)))
                << "x " << x << " y " << y;
        }
    }
}

TEST_F(Vdp315Test, ACollisionSetsItsBitWhenTheBeamReachesIt) {
    addClock();
    reg(1, 0x40);
    reg(5, 0xFF);
    reg(6, 0xFB);
    writeAt(0x0000);
    for (int i = 0; i < 32; ++i) put(0xFF); // tile 0: colour 15
    writeAt(0x3F00);
    put(9); // two sprites on lines 10-17
    put(9);
    put(208);
    writeAt(0x3F80);
    put(100);
    put(0);
    put(104);
    put(0);
    // Found while line 9 is evaluated: at frame line 45 + 9, tick 196.
    const uint64_t found = lineStart(kVdpFirstActive + 9) + kVdpSpriteTick;
    runUntil(found + 136 + 4 * 104 - 1);
    EXPECT_EQ(chip()->renderer.status & 0x20, 0);
    runUntil(found + 136 + 4 * 104);
    EXPECT_EQ(chip()->renderer.status & 0x20, 0x20);
    EXPECT_EQ(status() & 0x20, 0x20);
    EXPECT_EQ(status() & 0x20, 0);
}

TEST_F(Vdp315Test, TheGameGearPinShowsTheGameGearScreen) {
    TestWindow window;
    FramePicture picture;
    ASSERT_EQ(control(NKCTRL_SETWINDOW | 0, 0, window.get()), 0);
    ASSERT_EQ(control(NKCTRL_SETPICSRC | 0, 0, picture.get()), 0);
    ASSERT_EQ(control(NKCTRL_BUILDCOMPLETE), 0);
    EXPECT_EQ(window.width, 320u);
    NKMOD_PININPUT* gg = nullptr;
    ASSERT_EQ(control(NKCTRL_GETPIN | kVdpPinGameGear, 0, &gg), 0);
    gg->handler(gg, 0);
    EXPECT_EQ(window.width, 160u);
    EXPECT_EQ(window.height, 144u);
    EXPECT_EQ(picture.view, (std::vector<uint32_t>{342, 262, 61, 51, 160, 144, 0}));
    ASSERT_EQ(control(NKCTRL_SELECTMENU, 3), 0);
    EXPECT_EQ(window.width, 342u);
    gg->handler(gg, 1);
    ASSERT_EQ(control(NKCTRL_SELECTMENU, 2), 0);
    EXPECT_EQ(window.width, 256u);
}

}  // namespace
}  // namespace picsrc::test

namespace picsrc::test {
namespace {

TEST_F(Vdp315Test, TheTileModeViewerShowsColourRamAndTheChosenPalette) {
    TestWindow view;
    FramePicture viewPicture;
    ASSERT_EQ(control(NKCTRL_SETWINDOW | 1, 0, view.get()), 0);
    ASSERT_EQ(control(NKCTRL_SETPICSRC | 1, 0, viewPicture.get()), 0);
    colourAt(0x05);
    put(0x03);
    colourAt(0x15);
    put(0x30);
    view.ops.shown = 1;
    view.events->onShow(view.events, 1);
    ASSERT_EQ(viewPicture.draws, 1u);
    EXPECT_EQ(viewPicture.at(5 * 8 + 3, 240), smsColour(0x03));
    EXPECT_EQ(viewPicture.at(0x15 * 8 + 3, 240), smsColour(0x30));
    EXPECT_EQ(viewPicture.at(0, 224), 0x7800) << "palette 0 outlined";
    EXPECT_EQ(viewPicture.at(127, 255), 0x7800);
    EXPECT_NE(viewPicture.at(128, 224), 0x7800);
    view.events->onLeftDown(view.events, 0, 0); // palette 1
    EXPECT_EQ(viewPicture.at(0, 224), smsColour(0x00));
    EXPECT_EQ(viewPicture.at(128, 224), 0x7800);
    EXPECT_EQ(viewPicture.at(255, 255), 0x7800);
}

}  // namespace
}  // namespace picsrc::test
