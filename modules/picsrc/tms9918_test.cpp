// The "tms9918" kind through its ports: the CPU interface, the frame flag and
// "/INT", a whole frame drawn from memory written through the data port, the
// display modes with their menu and saved state, the debugger's views and the
// VRAM viewer.
#include <gtest/gtest.h>

#include <cstring>

#include "kind_testbed.h"
#include "tms9918.h"

namespace picsrc::test {
namespace {

// Ticks from the clock's hand-over to the start of frame line L: the first
// line event comes one line later and starts line 0.
constexpr uint64_t lineStart(uint32_t line) { return static_cast<uint64_t>(kLineTicks) * (line + 1); }
constexpr uint64_t kFlagTick = lineStart(kTmsFrameFlagLine) + kTmsFrameFlagDot * kTicksPerDot;
constexpr uint64_t kFrameTicks = static_cast<uint64_t>(kLineTicks) * kFrameLines;

class Tms9918Test : public KindBed {
protected:
    void SetUp() override {
        KindBed::SetUp();
        instance_ = tms9918Create(nullptr, 0);
        ASSERT_NE(instance_, nullptr);
        bus_ = bus();
        intPin_.clock = nullptr;
        ASSERT_EQ(control(NKCTRL_SETPIN | kTmsPinInt, 0, &intPin_.cell), 0);
        ASSERT_EQ(control(NKCTRL_RESET, 1), 0);
    }
    void wireScreen() {
        ASSERT_EQ(control(NKCTRL_SETMENU, 0, menu_.get()), 0);
        ASSERT_EQ(control(NKCTRL_SETWINDOW | 0, 0, window_.get()), 0);
        ASSERT_EQ(control(NKCTRL_SETPICSRC | 0, 0, picture_.get()), 0);
        ASSERT_EQ(control(NKCTRL_BUILDCOMPLETE), 0);
    }
    void controlPair(uint8_t first, uint8_t second) {
        bus_->write8(bus_, 1, first);
        bus_->write8(bus_, 1, second);
    }
    void reg(uint32_t n, uint8_t value) { controlPair(value, static_cast<uint8_t>(0x80 | n)); }
    void writeAt(uint16_t address) { controlPair(address & 0xFF, static_cast<uint8_t>(0x40 | (address >> 8))); }
    void readAt(uint16_t address) { controlPair(address & 0xFF, static_cast<uint8_t>(address >> 8)); }
    uint8_t data() { return static_cast<uint8_t>(bus_->read(bus_, 0)); }
    uint8_t status() { return static_cast<uint8_t>(bus_->read(bus_, 1)); }
    Tms9918* chip() { return blockOf<Tms9918>(instance_, offsetof(Tms9918, instance)); }

    NKMOD_ADDRESSBUS* bus_ = nullptr;
    PinProbe intPin_;
    TestMenu menu_;
    TestWindow window_;
    FramePicture picture_;
};

TEST_F(Tms9918Test, DataPortAutoIncrementsAndReadsAhead) {
    writeAt(0x3FFE);
    for (uint8_t v : {0x11, 0x22, 0x33}) bus_->write8(bus_, 0, v); // wraps to 0x0000
    NKMOD_MEMORYCTRL* mem = memory();
    EXPECT_EQ(mem->readMemory(mem, 0x3FFE), 0x11u);
    EXPECT_EQ(mem->readMemory(mem, 0x3FFF), 0x22u);
    EXPECT_EQ(mem->readMemory(mem, 0x0000), 0x33u);
    // A read address fetches its byte at once; each read answers the byte
    // fetched before and fetches the next.
    readAt(0x3FFE);
    EXPECT_EQ(data(), 0x11);
    EXPECT_EQ(data(), 0x22);
    EXPECT_EQ(data(), 0x33);
    // A write leaves its value in the read-ahead buffer.
    writeAt(0x0100);
    bus_->write8(bus_, 0, 0x5A);
    mem->writeMemory(mem, 0x0101, 0x77);
    EXPECT_EQ(data(), 0x5A);
    EXPECT_EQ(data(), 0x77);
    // A write address fetches nothing.
    mem->writeMemory(mem, 0x0200, 0x99);
    writeAt(0x0200);
    EXPECT_EQ(data(), 0x00) << "the buffer still holds what the last read fetched";
}

TEST_F(Tms9918Test, ControlPairsWriteRegistersAndDataOrStatusAccessResetsThePair) {
    reg(7, 0xF4);
    controlPair(0x0E, 0xC2); // bit 7 selects a register whatever bit 6 says
    NKMOD_REGISTERCTRL* regs = registers();
    uint32_t value = 0;
    ASSERT_EQ(regs->getRegister(regs, 7, &value), 0);
    EXPECT_EQ(value, 0xF4u);
    ASSERT_EQ(regs->getRegister(regs, 2, &value), 0);
    EXPECT_EQ(value, 0x0Eu);
    // A first byte, then a data read: the next byte is a first byte again.
    bus_->write8(bus_, 1, 0x34);
    data();
    controlPair(0x00, 0x41);
    ASSERT_EQ(regs->getRegister(regs, 9, &value), 0);
    EXPECT_EQ(value, 0x0100u);
    bus_->write8(bus_, 1, 0x34);
    status();
    controlPair(0x80, 0x42);
    ASSERT_EQ(regs->getRegister(regs, 9, &value), 0);
    EXPECT_EQ(value, 0x0280u);
}

TEST_F(Tms9918Test, TheFrameFlagSetsAtTheEndOfTheLastActiveLine) {
    addClock();
    intPin_.clock = clock_;
    memory()->writeMemory(memory(), 0, 0xD0); // no sprites
    reg(1, 0x60); // display and interrupts on
    runUntil(kFlagTick - 1);
    EXPECT_EQ(chip()->renderer.status & kStatusFrame, 0);
    EXPECT_EQ(intPin_.level(), 1);
    runUntil(kFlagTick);
    EXPECT_EQ(chip()->renderer.status & kStatusFrame, kStatusFrame);
    ASSERT_EQ(intPin_.levels.back(), 0);
    EXPECT_EQ(intPin_.times.back() - start_, kFlagTick);
    // Line 191 of the picture is row 218, frame line 237; the beam is past
    // its 256 active pixels.
    EXPECT_EQ(chip()->screen.line, 237u);
    EXPECT_EQ(screenDot(&chip()->screen), kBlankColumns + kLeftBorder + 256);
    // Reading the status clears it and releases "/INT" until the next frame.
    EXPECT_EQ(status() & 0x80, 0x80);
    EXPECT_EQ(intPin_.level(), 1);
    EXPECT_EQ(status(), 0) << "the second read finds the flags cleared";
    runUntil(kFlagTick + kFrameTicks - 1);
    EXPECT_EQ(intPin_.level(), 1);
    runUntil(kFlagTick + kFrameTicks);
    EXPECT_EQ(intPin_.level(), 0);
    EXPECT_EQ(intPin_.times.back() - start_, kFlagTick + kFrameTicks);
}

TEST_F(Tms9918Test, IntFollowsTheFlagAndItsEnable) {
    addClock();
    reg(1, 0x40); // interrupts off
    runUntil(kFlagTick);
    EXPECT_EQ(intPin_.level(), 1);
    // A program that enables interrupts with a frame pending gets one.
    reg(1, 0x60);
    EXPECT_EQ(intPin_.level(), 0);
    reg(1, 0x40);
    EXPECT_EQ(intPin_.level(), 1);
    reg(1, 0xE0);
    EXPECT_EQ(intPin_.level(), 0);
    status();
    EXPECT_EQ(intPin_.level(), 1);
    reg(1, 0xE0);
    EXPECT_EQ(intPin_.level(), 1);
    // A reset releases the line too.
    runUntil(kFlagTick + kFrameTicks);
    EXPECT_EQ(intPin_.level(), 0);
    control(NKCTRL_RESET, 0);
    EXPECT_EQ(intPin_.level(), 1);
}

// The debugger's reads of the two ports answer what a read would (the
// status register; the byte read ahead) and leave the chip as it stands:
// the frame flag and "/INT", the half-written control pair, the address.
TEST_F(Tms9918Test, TheDebuggersReadsOfThePortsChangeNothing) {
    addClock();
    intPin_.clock = clock_;
    memory()->writeMemory(memory(), 0, 0xD0); // no sprites
    memory()->writeMemory(memory(), 0x0123, 0x5A);
    reg(1, 0x60);
    readAt(0x0123);
    runUntil(kFlagTick);
    ASSERT_EQ(intPin_.level(), 0);
    bus_->write8(bus_, 1, 0x34); // the first byte of a pair
    const uint8_t statusRegister = chip()->renderer.status;
    ASSERT_EQ(statusRegister & kStatusFrame, kStatusFrame);
    const std::vector<uint8_t> before = nk::test::bytesOf(chip());
    const size_t drives = intPin_.levels.size();
    {
        nk::test::DebugLook look;
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(status(), statusRegister);
            EXPECT_EQ(data(), 0x5A);
        }
    }
    EXPECT_TRUE(before == nk::test::bytesOf(chip())) << "a debugger's read changed the chip";
    EXPECT_EQ(drives, intPin_.levels.size());
    // The pair still waits for its second byte: the address is set by it.
    bus_->write8(bus_, 1, 0x41);
    EXPECT_EQ(chip()->address, 0x0134);
    EXPECT_EQ(status() & kStatusFrame, kStatusFrame) << "the program's own read still finds the flag";
    EXPECT_EQ(intPin_.level(), 1);
}

TEST_F(Tms9918Test, StatusReadsKeepTheFifthSpriteNumber) {
    Tms9918* t = chip();
    t->renderer.status = 0xE7;
    EXPECT_EQ(status(), 0xE7);
    EXPECT_EQ(status(), 0x07);
}

// A Graphics II screen with sprites written through the data port, drawn in
// one frame of line events, against the reference.
TEST_F(Tms9918Test, AFrameOfLineEventsDrawsTheScreenWrittenThroughThePorts) {
    wireScreen();
    addClock();
    RefChip ref;
    Bytes bytes(4242);
    for (uint8_t& b : ref.vram) b = bytes.next();
    const uint8_t regs[8] = {0x02, 0x62, 0x0E, 0xFF, 0x03, 0x36, 0x07, 0xF5};
    for (int s = 0; s < 10; ++s) ref.vram[0x1B00 + 4 * s] = static_cast<uint8_t>(s * 17);
    ref.vram[0x1B00 + 40] = 0xD0;
    std::memcpy(ref.reg, regs, 8);
    usePaletteOf(ref, chip()->renderer);
    writeAt(0);
    for (uint8_t b : ref.vram) bus_->write8(bus_, 0, b);
    for (uint32_t n = 0; n < 8; ++n) reg(n, regs[n]);
    const uint32_t draws = picture_.draws;
    runUntil(lineStart(kFrameLines - 1) + 1);
    EXPECT_EQ(picture_.draws, draws + 1) << "one picture a frame";
    EXPECT_EQ(picture_.lastDraw, (std::vector<uint32_t>{0, 0, kRowPixels, kPictureRows, kRowPixels * 2}));
    for (uint32_t y = 0; y < kPictureRows; ++y) {
        for (uint32_t x = 0; x < kRowPixels; ++x) {
            ASSERT_EQ(picture_.at(x, y), refPixel(ref, static_cast<int>(x), static_cast<int>(y)))
                << "x " << x << " y " << y;
        }
    }
    runUntil(lineStart(kFrameLines - 1) + kFrameTicks + 1);
    EXPECT_EQ(picture_.draws, draws + 2);
}

TEST_F(Tms9918Test, DisplayModesSetTheWindowTheViewAndTheMenu) {
    wireScreen();
    EXPECT_EQ(picture_.width, kFrameColumns);
    EXPECT_EQ(picture_.height, kFrameLines);
    EXPECT_EQ(picture_.flags, static_cast<uint32_t>(NKPIC_16BIT));
    EXPECT_EQ(window_.width, 320u);
    EXPECT_EQ(window_.height, 240u);
    EXPECT_EQ(picture_.view, (std::vector<uint32_t>{342, 262, 13, 15, 256, 216, 0}));
    EXPECT_EQ(menu_.checks, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));
    ASSERT_EQ(control(NKCTRL_SELECTMENU, 2), 0);
    EXPECT_EQ(window_.width, 256u);
    EXPECT_EQ(picture_.view, (std::vector<uint32_t>{342, 262, 13, 27, 256, 192, 0}));
    ASSERT_EQ(control(NKCTRL_SELECTMENU, 3), 0);
    EXPECT_EQ(window_.width, 342u);
    EXPECT_EQ(window_.height, 262u);
    EXPECT_EQ(picture_.view, (std::vector<uint32_t>{342, 262, 0, 0, 342, 262, 0}));
    EXPECT_EQ(picture_.at(0, 0), 0x0014) << "the blanking of the beam picture";
    EXPECT_EQ(picture_.at(57, 100), 0x0014);
    EXPECT_EQ(menu_.checks.back(), (std::pair<uint32_t, uint32_t>{3, 1}));
    const size_t checks = menu_.checks.size();
    EXPECT_EQ(control(NKCTRL_SELECTMENU, 3), 0);
    EXPECT_EQ(menu_.checks.size(), checks) << "the current mode changes nothing";
    EXPECT_EQ(control(NKCTRL_SELECTMENU, 0), NKRESULT_BADARG);
    EXPECT_EQ(control(NKCTRL_SELECTMENU, 4), NKRESULT_BADARG);
    EXPECT_EQ(control(NKCTRL_SELECTMENU, 0x100000001ull), NKRESULT_BADARG);
    EXPECT_EQ(menu_.checks.size(), checks);
    // The state record holds the mode.
    uint8_t state[4] = {};
    EXPECT_EQ(control(NKCTRL_BACKUPSTATE, 0, nullptr), 4);
    EXPECT_EQ(control(NKCTRL_BACKUPSTATE, 0, state), 4);
    EXPECT_EQ(std::vector<uint8_t>(state, state + 4), (std::vector<uint8_t>{1, 3, 0, 0}));
    const uint8_t two[4] = {1, 2, 0, 0};
    const uint8_t four[4] = {1, 4, 0, 0};
    const uint8_t other[4] = {2, 2, 0, 0};
    EXPECT_EQ(control(NKCTRL_RESTORESTATE, 4, const_cast<uint8_t*>(four)), NKRESULT_BADARG);
    EXPECT_EQ(control(NKCTRL_RESTORESTATE, 4, const_cast<uint8_t*>(other)), NKRESULT_BADARG);
    EXPECT_EQ(control(NKCTRL_RESTORESTATE, 3, const_cast<uint8_t*>(two)), NKRESULT_BADARG);
    EXPECT_EQ(window_.width, 342u);
    EXPECT_EQ(control(NKCTRL_RESTORESTATE, 4, const_cast<uint8_t*>(two)), 0);
    EXPECT_EQ(window_.width, 256u);
}

TEST_F(Tms9918Test, TheBeamPictureMarksWhereTheBeamIs) {
    wireScreen();
    addClock();
    ASSERT_EQ(control(NKCTRL_SELECTMENU, 3), 0);
    runUntil(lineStart(100) + 40 * kTicksPerDot + 2);
    ASSERT_EQ(control(NKCTRL_UPDATE), 0);
    EXPECT_EQ(picture_.at(40, 0), 0x03E0);
    EXPECT_EQ(picture_.at(40, 261), 0x03E0);
    EXPECT_EQ(picture_.at(300, 100), 0x03E0);
    EXPECT_NE(picture_.at(300, 101), 0x03E0);
    // Starting again takes the marks away.
    ASSERT_EQ(control(NKCTRL_START), 0);
    EXPECT_EQ(picture_.at(40, 0), 0x0014);
}

TEST_F(Tms9918Test, AWrongPictureTargetIsRefused) {
    picture_.sizeAnswer = NKRESULT_NOMEMORY;
    EXPECT_EQ(control(NKCTRL_SETPICSRC | 0, 0, picture_.get()), NKRESULT_NOMEMORY);
    EXPECT_EQ(control(NKCTRL_SETPICSRC | 0, 0, nullptr), NKRESULT_BADARG);
    EXPECT_EQ(control(NKCTRL_SETWINDOW | 0, 0, nullptr), NKRESULT_BADARG);
    EXPECT_EQ(control(NKCTRL_GETPIN | 5, 0, nullptr), NKRESULT_UNSUPPORTED);
}

TEST_F(Tms9918Test, TheDebuggerViewsReadAndWriteTheChip) {
    NKMOD_REGISTERCTRL* regs = registers();
    const NKMOD_REGINFO* rows = nullptr;
    ASSERT_EQ(regs->getRegisterList(regs, &rows), 10u);
    EXPECT_EQ(std::u16string(rows[8].name), u"Status");
    EXPECT_EQ(std::u16string(rows[9].name), u"Address");
    EXPECT_EQ(rows[9].width, 16);
    EXPECT_EQ(regs->setRegister(regs, 9, 0xFFFF), 0);
    uint32_t value = 0;
    EXPECT_EQ(regs->getRegister(regs, 9, &value), 0);
    EXPECT_EQ(value, 0x3FFFu);
    EXPECT_EQ(regs->setRegister(regs, 8, 0), NKRESULT_BADARG);
    EXPECT_EQ(regs->getRegister(regs, 10, &value), NKRESULT_BADARG);
    EXPECT_EQ(regs->setRegister(regs, 1, 0x60), 0);
    EXPECT_EQ(chip()->renderer.regs[1], 0x60);
    NKMOD_MEMORYCTRL* mem = memory();
    const NKMOD_MEMSPACE* spaces = nullptr;
    ASSERT_EQ(mem->getMemorySpaces(mem, &spaces), 1u);
    EXPECT_EQ(std::u16string(spaces[0].name), u"memory");
    EXPECT_EQ(spaces[0].last, 0x3FFFu);
    EXPECT_EQ(mem->writeMemory(mem, 0x4123, 0xAB), 0);
    EXPECT_EQ(mem->readMemory(mem, 0x0123), 0xABu);
    EXPECT_EQ(mem->reserved1(mem), NKRESULT_BADARG);
}

TEST_F(Tms9918Test, ResetsClearTheRegistersAndAColdOneTheMemory) {
    NKMOD_MEMORYCTRL* mem = memory();
    reg(1, 0x60);
    mem->writeMemory(mem, 0x10, 0x42);
    control(NKCTRL_RESET, 0);
    EXPECT_EQ(chip()->renderer.regs[1], 0);
    EXPECT_EQ(mem->readMemory(mem, 0x10), 0x42u);
    control(NKCTRL_RESET, 1);
    EXPECT_EQ(mem->readMemory(mem, 0x10), 0x00u);
}

TEST_F(Tms9918Test, TheViewerDrawsWhenShownAndClicksChangeItsColours) {
    TestWindow view;
    FramePicture viewPicture;
    ASSERT_EQ(control(NKCTRL_SETWINDOW | 1, 0, view.get()), 0);
    ASSERT_EQ(control(NKCTRL_SETPICSRC | 1, 0, viewPicture.get()), 0);
    EXPECT_EQ(view.width, 512u);
    EXPECT_EQ(viewPicture.width, 512u);
    ASSERT_NE(view.events, nullptr);
    // Pattern 1 of Graphics I: a line of set bits.
    reg(1, 0x40);
    reg(4, 0x00);
    writeAt(8);
    bus_->write8(bus_, 0, 0xF0);
    EXPECT_EQ(viewPicture.draws, 0u) << "a hidden viewer draws nothing";
    view.ops.shown = 1;
    view.events->onShow(view.events, 1);
    ASSERT_EQ(viewPicture.draws, 1u);
    const uint16_t white = chip()->renderer.palette[15];
    EXPECT_EQ(viewPicture.at(256 + 8, 0), white);
    EXPECT_EQ(viewPicture.at(256 + 12, 0), chip()->renderer.palette[0]);
    view.events->onRightDown(view.events, 1, 1); // the set bits' colour goes from 15 to 0
    ASSERT_EQ(viewPicture.draws, 2u);
    EXPECT_EQ(viewPicture.at(256 + 8, 0), chip()->renderer.palette[0]);
    view.events->onLeftDown(view.events, 1, 1); // the clear bits' colour goes from 0 to 2
    view.events->onLeftDown(view.events, 1, 1);
    EXPECT_EQ(chip()->renderer.viewColour0, 2);
    EXPECT_EQ(viewPicture.at(256 + 12, 0), chip()->renderer.palette[2]);
}

}  // namespace
}  // namespace picsrc::test

namespace picsrc::test {
namespace {

// A menu command while the machine runs waits for the machine thread.
TEST_F(Tms9918Test, AMenuCommandDuringARunTakesEffectBetweenEvents) {
    wireScreen();
    addClock();
    struct Chooser {
        NKMOD_EVENT event;
        NKMOD_INSTANCE* vdp;
        int32_t answer;
        uint8_t modeSeen;
    } chooser{};
    chooser.vdp = instance_;
    chooser.event.callback = [](NKMOD_EVENT* event) -> uint32_t {
        auto* c = reinterpret_cast<Chooser*>(event);
        c->answer = c->vdp->control(c->vdp, NKCTRL_SELECTMENU, 3, nullptr);
        Tms9918* t = blockOf<Tms9918>(c->vdp, offsetof(Tms9918, instance));
        c->modeSeen = t->screen.mode;
        return 0;
    };
    clock_->schedule(clock_, &chooser.event, 1000);
    runUntil(2000);
    EXPECT_EQ(chooser.answer, 0);
    EXPECT_EQ(chooser.modeSeen, kModeBorder) << "not inside another event";
    EXPECT_EQ(chip()->screen.mode, kModeBeam);
    EXPECT_EQ(window_.width, 342u);
}

}  // namespace
}  // namespace picsrc::test

namespace picsrc::test {
namespace {

TEST_F(Tms9918Test, AClockHandedOverTwiceKeepsOneLineEvent) {
    addClock();
    runUntil(5000);
    ASSERT_EQ(control(NKCTRL_SETCLOCKGEN, 0, clock_), 0);
    const uint32_t line = chip()->screen.line;
    runUntil(5000 + kLineTicks * 10);
    EXPECT_EQ(chip()->screen.line, line + 10) << "one line a line";
}

TEST_F(Tms9918Test, TheBeamMarkStaysInsideTheLine) {
    wireScreen();
    addClock();
    ASSERT_EQ(control(NKCTRL_SELECTMENU, 3), 0);
    runUntil(100000);
    chip()->screen.lineStart = clock_->elapsed + 100; // a line start in the future
    EXPECT_EQ(screenDot(&chip()->screen), 0u);
    chip()->screen.lineStart = clock_->elapsed - 50000; // and one long gone
    EXPECT_EQ(screenDot(&chip()->screen), kFrameColumns - 1);
    ASSERT_EQ(control(NKCTRL_UPDATE), 0);
    EXPECT_EQ(picture_.at(kFrameColumns - 1, 0), 0x03E0);
}

}  // namespace
}  // namespace picsrc::test
