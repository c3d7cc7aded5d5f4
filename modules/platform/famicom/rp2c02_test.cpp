// The picture unit on its own: frame timing to the tick, vertical blank and
// its interrupt around status reads, registers and the register bus, the
// data port, sprite evaluation and sprite-0 hits, when its fetches reach
// the picture memory, display modes and the light gun's sense.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "mappers/mapper.h"
#include "ppu_testbed.h"

namespace platform::test {
namespace {

using Rp2c02Test = PpuTest;

// One frame of 262 lines of 341 dots, eight ticks a dot.
TEST_F(Rp2c02Test, FramesAreTickExactWithRenderingOff) {
    write(0, 0x80); // NMI on
    runTo(at(0, 0, 3));
    // The interrupt comes two dots after the flag, on line 241, and ends at
    // dot 1 of the pre-render line.
    ASSERT_EQ(6u, vsync_.changes.size());
    for (uint32_t frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(0, vsync_.changes[2 * frame].level);
        EXPECT_EQ(at(241, 3, frame), vsync_.changes[2 * frame].tick) << frame;
        EXPECT_EQ(1, vsync_.changes[2 * frame + 1].level);
        EXPECT_EQ(at(261, 1, frame), vsync_.changes[2 * frame + 1].tick) << frame;
    }
    EXPECT_EQ(714736u, at(0, 0, 1) - at(0, 0, 0));
}

// With rendering on, every odd frame is one dot shorter: its pre-render line
// ends after dot 339. The interrupt keeps to it whether the unit makes every
// fetch at its dot or holds them back (its event then comes from the
// pre-render line's start, before the line's length is decided).
TEST_F(Rp2c02Test, OddFramesWithRenderingOnAreOneDotShort) {
    NKMOD_ADDRESSBUS* sync = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | 3, 0, &sync));
    for (uint32_t watch : {uint32_t{HVC_WATCH_FETCHES}, uint32_t{0}}) {
        SCOPED_TRACE(watch ? "each fetch at its dot" : "held back");
        sync->write8(sync, 0, watch);
        reset();
        vsync_.changes.clear();
        write(0, 0x80);
        write(1, 0x08);
        runTo(at(0, 0, 5));
        const std::vector<uint64_t> falls = vsync_.fallTicks();
        ASSERT_GE(falls.size(), 5u);
        EXPECT_EQ(at(241, 3), falls[0]);
        EXPECT_EQ(714736u, falls[1] - falls[0]) << "frame 0 is even";
        EXPECT_EQ(714728u, falls[2] - falls[1]) << "frame 1 is odd";
        EXPECT_EQ(714736u, falls[3] - falls[2]);
        EXPECT_EQ(714728u, falls[4] - falls[3]);
    }
}

// Whether the odd frame's dot is skipped follows rendering as it is at dot
// 338 of the pre-render line.
TEST_F(Rp2c02Test, TheOddFrameSkipFollowsRenderingAtDot338) {
    struct Case {
        uint32_t dot;
        uint64_t frameOne;
    };
    for (const Case& c : {Case{338, 714736u}, Case{337, 714728u}}) {
        SCOPED_TRACE(c.dot);
        reset();
        vsync_.changes.clear();
        write(0, 0x80);
        // Frame 1 is odd; rendering comes on at the dot of its pre-render line.
        writeAt(at(261, c.dot, 1), 1, 0x08);
        runTo(at(0, 0, 3));
        std::vector<uint64_t> falls = vsync_.fallTicks();
        ASSERT_GE(falls.size(), 3u);
        EXPECT_EQ(c.frameOne, falls[2] - falls[1]);
    }
}

// A status read one dot before the flag cancels it for the frame; on the
// flag's dot or the next it takes the flag and the interrupt never comes.
TEST_F(Rp2c02Test, StatusReadsRaceTheVerticalBlankFlag) {
    struct Case {
        uint32_t line, dot;
        uint32_t flag;  // bit 7 of the read
        bool later;     // a read at dot 20 still sees the flag
        bool interrupt; // "/VSYNC" fell
    };
    const Case cases[] = {
        {240, 340, 0x00, true, true}, {241, 0, 0x00, false, false}, {241, 1, 0x80, false, false},
        {241, 2, 0x80, false, false}, {241, 3, 0x80, false, true},  {241, 10, 0x80, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << "," << c.dot);
        reset();
        vsync_.changes.clear();
        write(0, 0x80);
        EXPECT_EQ(c.flag, readAt(at(c.line, c.dot), 2) & 0x80);
        EXPECT_EQ(c.later ? 0x80u : 0u, readAt(at(241, 20), 2) & 0x80);
        EXPECT_EQ(c.interrupt, !vsync_.fallTicks().empty());
    }
}

TEST_F(Rp2c02Test, TheFlagEndsAtDot1OfThePreRenderLine) {
    EXPECT_EQ(0x80u, readAt(at(261, 0), 2) & 0x80);
    runTo(at(0, 0, 1));
    EXPECT_EQ(0x00u, readAt(at(261, 1, 1), 2) & 0x80) << "set at line 241, cleared at (261, 1)";
}

// "/VSYNC" follows the flag and the enable bit: enabling during vertical
// blank interrupts at once, and again after a disable; a read of the flag
// leaves nothing to interrupt for. An enable counts from the write's cycle,
// a disable from the write's own tick a dot later.
TEST_F(Rp2c02Test, EnablingTheInterruptDuringVerticalBlank) {
    writeAt(at(250, 0), 0, 0x80);
    writeAt(at(250, 30), 0, 0x80); // already on: nothing new
    writeAt(at(250, 60), 0, 0x00);
    writeAt(at(250, 90), 0, 0x80);
    readAt(at(250, 120), 2);
    writeAt(at(250, 150), 0, 0x00);
    writeAt(at(250, 180), 0, 0x80);
    runTo(at(0, 0, 1));
    ASSERT_EQ(4u, vsync_.changes.size());
    EXPECT_EQ(at(250, 0), vsync_.changes[0].tick);
    EXPECT_EQ(0, vsync_.changes[0].level);
    EXPECT_EQ(at(250, 60) + kPpuWriteDelay, vsync_.changes[1].tick);
    EXPECT_EQ(at(250, 90), vsync_.changes[2].tick);
    EXPECT_EQ(0, vsync_.changes[2].level);
    EXPECT_EQ(at(250, 150) + kPpuWriteDelay, vsync_.changes[3].tick);
}

// A disable that reaches the registers before or at the interrupt's dot
// leaves the line up; a later one raises it at its own tick, never at the
// tick its cycle began.
TEST_F(Rp2c02Test, DisablingTheInterruptAsItComes) {
    struct Case {
        uint32_t dot;     // of line 241, where the write's cycle begins
        bool interrupt;   // "/VSYNC" fell, at dot 3
    };
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{3, true}, Case{5, true}}) {
        SCOPED_TRACE(c.dot);
        reset();
        write(0, 0x80);
        vsync_.changes.clear();
        writeAt(at(241, c.dot), 0, 0x00);
        runTo(at(241, 20));
        if (!c.interrupt) {
            EXPECT_TRUE(vsync_.changes.empty());
            continue;
        }
        ASSERT_EQ(2u, vsync_.changes.size());
        EXPECT_EQ(0, vsync_.changes[0].level);
        EXPECT_EQ(at(241, 3), vsync_.changes[0].tick);
        EXPECT_EQ(1, vsync_.changes[1].level);
        EXPECT_EQ(at(241, c.dot) + kPpuWriteDelay, vsync_.changes[1].tick);
    }
}

// Registers that cannot be read answer what the register bus last carried;
// the status register fills bits 0-4 from it.
TEST_F(Rp2c02Test, WriteOnlyRegistersReadTheRegisterBus) {
    write(3, 0x5A);
    EXPECT_EQ(0x5Au, read(0));
    EXPECT_EQ(0x5Au, read(5));
    write(6, 0x3D);
    EXPECT_EQ(0x1Du, read(2) & 0x1F);
    EXPECT_EQ(0x1Du, read(1) & 0x1F) << "the status read itself drove bits 5-7";
}

TEST_F(Rp2c02Test, SpriteMemoryThroughItsPort) {
    write(3, 0x10);
    for (uint32_t v : {0x20u, 0x21u, 0xFFu, 0x23u}) write(4, v);
    write(3, 0x10);
    EXPECT_EQ(0x20u, read(4));
    write(3, 0x12);
    EXPECT_EQ(0xE3u, read(4)) << "bits 2-4 of the attribute byte do not exist";
    EXPECT_EQ(0xE3u, read(4)) << "reads do not move the address";
    // During rendering a write stores nothing and moves to the next entry.
    write(1, 0x18);
    writeAt(at(100, 300), 3, 0x40);
    write(4, 0x77);
    write(1, 0x00);
    EXPECT_EQ(0x44u, p_->oamAddr);
    EXPECT_EQ(0x00u, p_->oam[0x40]);
}

TEST_F(Rp2c02Test, RenderingResetsTheSpriteAddressAtDot257) {
    write(1, 0x18);
    writeAt(at(10, 200), 3, 0x33);
    EXPECT_EQ(0x33u, p_->oamAddr);
    runTo(at(10, 258));
    read(2);
    EXPECT_EQ(0x00u, p_->oamAddr);
}

// The data port: reads below the palette come one read late; palette reads
// answer at once and refill the buffer from the nametable underneath.
TEST_F(Rp2c02Test, DataPortReadsAndWrites) {
    memory_.bytes[0x0123] = 0x11;
    memory_.bytes[0x0124] = 0x22;
    memory_.bytes[0x2F05] = 0x99;
    write(6, 0x01);
    write(6, 0x23);
    read(7); // the buffer's old byte
    EXPECT_EQ(0x11u, read(7));
    EXPECT_EQ(0x22u, read(7));
    // 0x3000-0x3EFF reach 0x2000-0x2EFF.
    write(6, 0x3F);
    write(6, 0x05);
    write(7, 0x2A);
    write(6, 0x3F);
    write(6, 0x05);
    EXPECT_EQ(0x2Au, read(7)) << "palette entry 5 at once";
    EXPECT_EQ(0x99u, p_->readBuffer) << "refilled from 0x2F05";
    // Writes below the palette go to memory, through the mirror.
    write(6, 0x36);
    write(6, 0x00);
    write(7, 0x5C);
    EXPECT_EQ(0x5Cu, memory_.bytes[0x2600]);
    // Increment 32.
    write(0, 0x04);
    write(6, 0x20);
    write(6, 0x00);
    write(7, 0x01);
    write(7, 0x02);
    EXPECT_EQ(0x01u, memory_.bytes[0x2000]);
    EXPECT_EQ(0x02u, memory_.bytes[0x2020]);
    EXPECT_EQ(0x2040u, p_->v);
    // Between accesses the memory bus carries the address: after the second
    // write of register 6, and after each data access the next one.
    write(0, 0x00);
    memory_.recording = true;
    write(6, 0x0F);
    write(6, 0xFF);
    read(7);
    const std::vector<std::pair<int, uint32_t>> expected = {{16, 0x0FFF}, {0, 0x0FFF}, {16, 0x1000}};
    std::vector<std::pair<int, uint32_t>> seen;
    for (const PictureMemory::Access& a : memory_.accesses) seen.push_back({a.width, a.address});
    EXPECT_EQ(expected, seen);
}

// The debugger's reads of the eight registers answer what a read would,
// from the unit as the debugger's update brought it up to date (the status
// with the register bus's low bits, the sprite byte, the data buffer, the
// bus's latch for the write-only ones), and move nothing: the flag, the
// write toggle, the buffer, the address and the interrupt stay.
TEST_F(Rp2c02Test, TheDebuggersReadsOfTheRegistersChangeNothing) {
    memory_.bytes[0x0123] = 0x11;
    memory_.bytes[0x0124] = 0x22;
    write(0, 0x80);
    write(6, 0x01);
    write(6, 0x23);
    read(7); // 0x11 into the buffer, the address on to 0x0124
    write(3, 0x05);
    write(4, 0x66);
    write(3, 0x05); // the register bus last carried 0x05
    runTo(at(241, 10));
    ASSERT_EQ(0, control(NKCTRL_UPDATE));
    const std::vector<uint8_t> before = nk::test::bytesOf(p_);
    const size_t changes = vsync_.changes.size();
    {
        nk::test::DebugLook look;
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(0x85u, read(2)) << "the flag with the bus's low five bits";
            EXPECT_EQ(0x66u, read(4));
            EXPECT_EQ(0x11u, read(7)) << "the buffer's byte";
            for (uint32_t reg : {0u, 1u, 3u, 5u, 6u}) EXPECT_EQ(0x05u, read(reg)) << reg;
        }
    }
    EXPECT_TRUE(before == nk::test::bytesOf(p_)) << "a debugger's read changed the unit";
    EXPECT_EQ(changes, vsync_.changes.size());
    EXPECT_EQ(0x11u, read(7));
    EXPECT_EQ(0x22u, read(7)) << "the address had not moved";
    EXPECT_EQ(0x80u, read(2) & 0x80) << "the program's read still finds the flag";
}

TEST_F(Rp2c02Test, PaletteMirrorsAndTheColourCache) {
    writeMemory(0x3F00, {0x0F, 0x01, 0x02, 0x03, 0x14});
    writeMemory(0x3F10, {0x21});
    EXPECT_EQ(0x21u, p_->paletteRam[0]) << "0x3F10 is 0x3F00";
    for (uint32_t k = 0; k < 32; k += 4) {
        EXPECT_EQ(p_->palette[0x21] | kPpuTransparent, p_->colours[k]) << k;
    }
    EXPECT_EQ(0x14u, p_->paletteRam[4]) << "0x3F04 keeps its own byte";
    EXPECT_EQ(p_->palette[0x01], p_->colours[1]);
    // Palette reads answer the register bus's bits 6-7, and in greyscale
    // mode only the grey column.
    write(1, 0x01);
    write(6, 0x3F);
    write(6, 0x02);
    write(3, 0xC0);
    EXPECT_EQ(0xC0u | 0x00u, read(7));
    write(1, 0x00);
    write(6, 0x3F);
    write(6, 0x14);
    EXPECT_EQ(0x14u, read(7) & 0x3F) << "0x3F14 reads 0x3F04";
}

// The step to the next tile column comes at dot 8 of the column, three dots
// after the column's fetch: an address written before it is stepped, one
// written on its dot is not.
TEST_F(Rp2c02Test, TheColumnStepComesThreeDotsAfterItsFetch) {
    write(1, 0x08);
    struct Case {
        uint32_t line, dot; // the write's cycle; it lands a dot later
        uint16_t v;         // after the next column's fetch at dot 93
    };
    for (const Case& c : {Case{20, 85, 0x2106}, Case{30, 87, 0x2105}}) {
        SCOPED_TRACE(c.dot);
        runTo(at(c.line, 40));
        read(2);
        write(6, 0x21);
        writeAt(at(c.line, c.dot), 6, 0x05);
        runTo(at(c.line, 95));
        EXPECT_EQ(c.v, p_->v);
    }
}

// During rendering a data access moves the address by its scroll steps.
TEST_F(Rp2c02Test, DataAccessDuringRenderingStepsTheScroll) {
    write(1, 0x08);
    runTo(at(20, 100));
    read(2);
    const uint16_t before = p_->v;
    read(7);
    uint16_t expected = before;
    expected = (expected & 0x1F) == 31 ? static_cast<uint16_t>((expected & ~0x1F) ^ 0x400) : expected + 1;
    expected = static_cast<uint16_t>(expected + 0x1000); // fine Y below 7 here
    EXPECT_EQ(expected, p_->v);
}

// A frame with nothing but a solid background tile everywhere and sprite 0.
class SpriteZeroTest : public PpuTest {
protected:
    void scene(uint8_t x, uint8_t y, uint8_t mask, uint8_t pattern = 0x80) {
        for (uint32_t k = 0; k < 8; ++k) memory_.bytes[0x0010 + k] = 0xFF; // tile 1: solid
        memory_.bytes[0x0020] = pattern;                                   // tile 2, row 0
        for (uint32_t k = 0; k < 0x3C0; ++k) memory_.bytes[0x2000 + k] = 1;
        writeMemory(0x3F00, {0x0F, 0x30, 0x30, 0x30, 0x0F, 0x30, 0x30, 0x30});
        write(3, 0);
        for (uint8_t b : {y, uint8_t{2}, uint8_t{0}, x}) write(4, b);
        for (uint32_t k = 4; k < 256; ++k) write(4, 0xFF);
        setScroll(0, 0);
        write(0, 0x00);
        write(1, mask);
    }
};

// The hit shows at dot x + 1 of the sprite's first line (pixel x is drawn at
// that dot).
TEST_F(SpriteZeroTest, TheHitShowsAtItsDot) {
    scene(100, 50, 0x1E);
    EXPECT_EQ(0u, readAt(at(51, 100), 2) & 0x40);
    EXPECT_EQ(0x40u, readAt(at(51, 101), 2) & 0x40);
    EXPECT_EQ(0x40u, readAt(at(200, 0), 2) & 0x40) << "until the pre-render line";
    EXPECT_EQ(0u, readAt(at(261, 1), 2) & 0x40);
}

TEST_F(SpriteZeroTest, HitsLeftClippingAndTheLastColumn) {
    struct Case {
        uint8_t x, mask, pattern;
        bool hit;
    };
    const Case cases[] = {
        {255, 0x1E, 0x80, false}, // the last column never hits
        {254, 0x1E, 0x80, true},
        {2, 0x1E, 0x80, true},
        {2, 0x1A, 0x80, false},   // sprites clipped in the left columns
        {2, 0x1C, 0x80, false},   // background clipped
        {2, 0x18, 0x01, true},    // its pixel at x = 9 is outside the clip
        {2, 0x16, 0x80, false},   // background off
        {2, 0x0E, 0x80, false},   // sprites off
        {100, 0x1E, 0x00, false}, // a transparent sprite
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << int{c.x} << " mask " << std::hex << int{c.mask});
        reset();
        scene(c.x, 50, c.mask, c.pattern);
        runTo(at(200, 0));
        EXPECT_EQ(c.hit ? 0x40u : 0u, read(2) & 0x40);
    }
}

// Sprite evaluation: eight sprites a line, the ninth sets the overflow flag,
// and past eight the chip steps through the entries' bytes as y positions.
TEST_F(Rp2c02Test, SpriteEvaluationAndOverflow) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> entries; // leading entries; the rest y = 0xF8
        uint32_t found;
        bool overflow;
    };
    const std::vector<uint8_t> on = {20, 0, 0, 0}; // on line 21 to 28
    const std::vector<uint8_t> off = {100, 0, 0, 0};
    const Case cases[] = {
        {"eight", {on, on, on, on, on, on, on, on}, 8, false},
        {"nine", {on, on, on, on, on, on, on, on, on}, 8, true},
        {"nine apart", {on, on, on, on, on, on, on, on, off, on}, 8, false}, // the stepping misses the ninth
        {"tile as y", {on, on, on, on, on, on, on, on, off, {100, 20, 0, 0}}, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        write(3, 0);
        uint32_t n = 0;
        for (const auto& e : c.entries) {
            for (uint8_t b : e) write(4, b);
            ++n;
        }
        for (; n < 64; ++n) {
            for (uint8_t b : {uint8_t{0xF8}, uint8_t{0}, uint8_t{0}, uint8_t{0}}) write(4, b);
        }
        write(1, 0x18);
        runTo(at(22, 0));
        read(4);
        EXPECT_EQ(c.found, p_->slotCount);
        EXPECT_EQ(c.overflow ? 0x20u : 0u, p_->status & 0x20);
        // The flag stays until the pre-render line.
        runTo(at(200, 0));
        EXPECT_EQ(c.overflow ? 0x20u : 0u, read(2) & 0x20);
    }
}

// No sprite is looked for on the pre-render line: sprites hidden at y 0xF8
// and beyond never reach line 0, nor raise the overflow flag.
TEST_F(Rp2c02Test, ThePreRenderLineLooksForNoSprites) {
    write(3, 0);
    for (uint32_t k = 0; k < 64; ++k) {
        for (uint8_t b : {uint8_t{0xFF}, uint8_t{0}, uint8_t{0}, uint8_t{0}}) write(4, b);
    }
    write(1, 0x18);
    runTo(at(0, 10, 1));
    EXPECT_EQ(0u, read(2) & 0x20);
    EXPECT_EQ(0u, p_->lineSpriteCount);
}

// Every fetch reaches the picture memory at its dot: the background's
// pattern bytes at dots 5, 13, ... of the line, the sprites' from dot 261,
// so with sprites in the upper table A12 rises once a line, at dot 261.
TEST_F(Rp2c02Test, FetchesReachTheMemoryAtTheirDots) {
    write(0, PPU_CTRL_SPRITE_TABLE);
    write(1, 0x18);
    runTo(at(0, 0, 1));
    memory_.recording = true;
    runTo(at(0, 0, 2));
    uint32_t rises = 0;
    uint32_t lastA12 = 0;
    const uint64_t frame = at(0, 0, 1);
    for (const PictureMemory::Access& a : memory_.accesses) {
        ASSERT_EQ(0, a.width);
        if (a.address & 0x2000) continue;
        const uint64_t offset = a.tick - frame;
        const uint32_t line = static_cast<uint32_t>(offset / kPpuLineTicks);
        const uint32_t dot = static_cast<uint32_t>(offset % kPpuLineTicks / kPpuTicksPerDot);
        ASSERT_EQ(0u, offset % kPpuTicksPerDot);
        const uint32_t a12 = a.address & 0x1000;
        if (a12) {
            EXPECT_TRUE(dot >= 261 && dot < 320 && (dot - 261) % 8 == 0) << line << "," << dot;
        } else {
            EXPECT_TRUE((dot >= 5 && dot < 256 && dot % 8 == 5) || dot == 325 || dot == 333) << line << "," << dot;
        }
        if (a12 && !lastA12) {
            ++rises;
            EXPECT_EQ(261u, dot) << line;
        }
        lastA12 = a12;
    }
    EXPECT_EQ(241u, rises) << "240 visible lines and the pre-render line";
}

// A write of the mask turns rendering on or off two dots after it lands
// (three dots after its cycle begins), its other bits at once: rendering
// that comes on by dot 100 fetches the column of dot 101, later the next
// one at dot 109.
TEST_F(Rp2c02Test, RenderingComesOnTwoDotsAfterTheMaskWrite) {
    struct Case {
        uint32_t dot;   // the write's cycle
        uint32_t fetch; // the line's first fetch
    };
    for (const Case& c : {Case{97, 101}, Case{99, 109}}) {
        SCOPED_TRACE(c.dot);
        reset();
        memory_.accesses.clear();
        memory_.recording = true;
        writeAt(at(50, c.dot), 1, 0x08);
        runTo(at(50, 120));
        ASSERT_FALSE(memory_.accesses.empty());
        EXPECT_EQ(at(50, c.fetch), memory_.accesses.front().tick);
        memory_.recording = false;
    }
}

// Rendering turned off in the middle of a line: the background shows two
// dots past the write's dot, while the grey bit of the same write takes
// effect on it.
TEST_F(Rp2c02Test, TheMaskWriteTurnsRenderingOffTwoDotsLate) {
    for (uint32_t k = 0; k < 8; ++k) memory_.bytes[0x0010 + k] = 0xFF; // tile 1: solid
    for (uint32_t k = 0; k < 0x3C0; ++k) memory_.bytes[0x2000 + k] = 1;
    writeMemory(0x3F00, {0x0F, 0x21, 0x21, 0x21});
    setScroll(0, 0);
    struct Case {
        uint32_t line;
        uint8_t mask; // written at dot 99 of the line
        uint32_t set; // the palette set it selects
    };
    for (const Case& c : {Case{100, 0x00, 0}, Case{120, 0x01, 8}}) {
        SCOPED_TRACE(c.line);
        writeAt(at(c.line - 1, 0), 1, 0x0A);
        writeAt(at(c.line, 99), 1, c.mask);
        runTo(at(c.line + 1, 0));
        const uint16_t* row = p_->frame[c.line];
        for (uint32_t x = 0; x < 100; ++x) ASSERT_EQ(p_->palettes[0][0x21], row[x]) << x;
        for (uint32_t x = 100; x < 102; ++x) ASSERT_EQ(p_->palettes[c.set][0x21], row[x]) << x;
        for (uint32_t x = 102; x < kPpuWidth; ++x) ASSERT_EQ(p_->palettes[c.set][0x0F], row[x]) << x;
    }
}

// Told that the board watches nothing of the fetches, the unit holds them
// back until something could see them (a register access, the board's
// catch-up on "sync", the vertical blank's event) and then reads what it
// reads when a board watches every fetch and each comes at its dot.
TEST_F(Rp2c02Test, UnwatchedFetchesWaitUntilSomethingCouldSeeThem) {
    NKMOD_ADDRESSBUS* sync = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | 3, 0, &sync));
    for (uint32_t k = 0; k < sizeof memory_.bytes; ++k) memory_.bytes[k] = static_cast<uint8_t>(k * 7 + (k >> 8));
    struct Run {
        std::vector<std::pair<int, uint32_t>> accesses; // width, address
        std::vector<uint16_t> pixels;
    } runs[2];
    for (int held = 0; held < 2; ++held) {
        SCOPED_TRACE(held ? "held back" : "watched");
        sync->write8(sync, 0, held ? 0 : HVC_WATCH_FETCHES);
        reset();
        write(0, PPU_CTRL_SPRITE_TABLE);
        write(1, 0x1E);
        memory_.accesses.clear();
        memory_.recording = true;
        runTo(at(50, 0));
        if (held) {
            EXPECT_TRUE(memory_.accesses.empty());
            EXPECT_EQ(at(241, 3), p_->eventTick) << "no event before the interrupt's";
        } else {
            EXPECT_EQ(at(50, 5), p_->eventTick);
        }
        read(2);
        ASSERT_FALSE(memory_.accesses.empty());
        EXPECT_EQ(held ? at(50, 0) : at(49, 337), memory_.accesses.back().tick)
            << "the status read caught the unit up";
        runTo(at(120, 0));
        const size_t before = memory_.accesses.size();
        sync->read(sync, 0);
        if (held) {
            ASSERT_LT(before, memory_.accesses.size());
        } else {
            EXPECT_EQ(before, memory_.accesses.size()) << "each fetch came at its dot";
        }
        const uint64_t tick = memory_.accesses.back().tick;
        EXPECT_EQ(held ? at(120, 0) : at(119, 337), tick);
        runTo(at(0, 0, 1));
        sync->read(sync, 0);
        memory_.recording = false;
        for (const PictureMemory::Access& a : memory_.accesses) runs[held].accesses.emplace_back(a.width, a.address);
        runs[held].pixels = picture_.pixels;
    }
    EXPECT_EQ(runs[0].accesses, runs[1].accesses);
    EXPECT_EQ(runs[0].pixels, runs[1].pixels);
}

// A board that finds the lines by the reads gets the read after each line's
// two reads of one nametable address on time (also where rendering went
// off and on around them and the next line's first fetch never came), and
// every read held back tells the tick it has when each read is made at its
// dot.
TEST_F(Rp2c02Test, LineStartsComeOnTimeAndHeldBackReadsTellTheirTicks) {
    NKMOD_ADDRESSBUS* sync = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | 3, 0, &sync));
    struct Read {
        uint32_t address;
        uint64_t tick;
        bool operator==(const Read& o) const { return address == o.address && tick == o.tick; }
    };
    std::vector<Read> runs[2];
    uint32_t lineStarts[2] = {0, 0};
    for (int held = 0; held < 2; ++held) {
        SCOPED_TRACE(held ? "held back" : "each at its dot");
        sync->write8(sync, 0, held ? HVC_WATCH_LINES : HVC_WATCH_FETCHES);
        reset();
        std::vector<Read>& reads = runs[held];
        memory_.afterRead = [&](uint32_t address) {
            const uint64_t tick = clock_->elapsed - sync->read(sync, 1);
            const size_t n = reads.size();
            if (n >= 2 && reads[n - 1].address == reads[n - 2].address && (reads[n - 1].address & 0x2000)) {
                ++lineStarts[held];
                EXPECT_EQ(tick, clock_->elapsed) << "the read after the two of one address, at " << n;
            }
            reads.push_back({address, tick - base_});
        };
        write(0, PPU_CTRL_SPRITE_TABLE);
        write(1, 0x1E);
        // Rendering off after the two reads and on before the next line's
        // first fetch, and on after it (the next read is the second tile's).
        writeAt(at(100, 335), 1, 0x00);
        writeAt(at(101, 1), 1, 0x1E);
        writeAt(at(200, 335), 1, 0x00);
        writeAt(at(201, 4), 1, 0x1E);
        runTo(at(0, 0, 2));
        sync->read(sync, 0);
        memory_.afterRead = nullptr;
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(lineStarts[0], lineStarts[1]);
    EXPECT_LT(400u, lineStarts[1]) << "a line start on every rendered line";
}

// A board that moves a page from inside a fetch (a latch that follows the
// tiles fetched) asks for the unit's catch-up while the unit's steps run:
// the unit is in step already, and no step runs twice or is left out.
TEST_F(Rp2c02Test, ACatchUpAskedForFromInsideAFetchIsNone) {
    NKMOD_ADDRESSBUS* sync = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | 3, 0, &sync));
    for (uint32_t k = 0; k < sizeof memory_.bytes; ++k) memory_.bytes[k] = static_cast<uint8_t>(k * 5 + (k >> 9));
    for (uint32_t watch : {uint32_t{HVC_WATCH_FETCHES}, uint32_t{0}}) {
        SCOPED_TRACE(watch ? "each fetch at its dot" : "held back");
        sync->write8(sync, 0, watch);
        std::vector<std::pair<int, uint32_t>> runs[2];
        for (int asking = 0; asking < 2; ++asking) {
            memory_.afterRead = nullptr;
            if (asking) memory_.afterRead = [&](uint32_t) { sync->read(sync, 0); };
            reset();
            write(0, PPU_CTRL_SPRITE_TABLE);
            write(1, 0x1E);
            memory_.accesses.clear();
            memory_.recording = true;
            runTo(at(0, 0, 1));
            sync->read(sync, 0);
            memory_.recording = false;
            for (const PictureMemory::Access& a : memory_.accesses) runs[asking].emplace_back(a.width, a.address);
        }
        memory_.afterRead = nullptr;
        EXPECT_EQ(runs[0], runs[1]);
    }
}

// Where the memory bus offers its pages in place, the fetches read them
// there and call the bus only for the pages it refuses; when the host's
// change counter moves, the pages are asked for again. The picture is the
// one the bus alone gives.
TEST_F(Rp2c02Test, FetchesReadInPlaceWhatTheBusOffers) {
    struct Direct {
        NKMOD_BUSDIRECT direct; // first
        PictureMemory* memory;
        uint32_t refused; // a bit per 1 KB page
        uint32_t changes;
    } d{};
    d.direct.map = [](NKMOD_BUSDIRECT* b, uint32_t a, NKMOD_BUSPAGE* out) {
        auto* self = reinterpret_cast<Direct*>(b);
        *out = NKMOD_BUSPAGE{nullptr, nullptr, 0};
        if ((self->refused >> ((a >> 10) & 15)) & 1) return;
        out->read = self->memory->bytes + PictureMemory::index(a & 0x3FFF);
        out->length = 0x400 - (a & 0x3FF);
    };
    d.direct.changes = &d.changes;
    d.memory = &memory_;
    for (uint32_t k = 0; k < sizeof memory_.bytes; ++k) memory_.bytes[k] = static_cast<uint8_t>(k * 3 + (k >> 7));
    struct Run {
        std::vector<uint32_t> addresses;
        std::vector<uint16_t> pixels;
    } runs[2];
    for (int inPlace = 0; inPlace < 2; ++inPlace) {
        SCOPED_TRACE(inPlace ? "in place" : "through the bus");
        const uint64_t arg = inPlace ? reinterpret_cast<uintptr_t>(&d.direct) : 0;
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 0, arg, &memory_.bus));
        d.refused = 0x0001; // pattern page 0x0000-0x03FF
        reset();
        write(0, PPU_CTRL_SPRITE_TABLE);
        write(1, 0x1E);
        memory_.accesses.clear();
        memory_.recording = true;
        runTo(at(120, 0));
        d.refused = 0x0100; // nametable page 0x2000-0x23FF
        ++d.changes;
        runTo(at(0, 0, 1));
        memory_.recording = false;
        for (const PictureMemory::Access& a : memory_.accesses) {
            if (inPlace) {
                const uint32_t page = a.tick < at(120, 0) ? 0 : 8;
                EXPECT_EQ(page, (a.address >> 10) & 15) << std::hex << a.address;
            } else if (a.tick < at(120, 0) ? a.address >= 0x400 : (a.address >> 10) != 8) {
                continue;
            }
            runs[inPlace].addresses.push_back(a.address);
        }
        runs[inPlace].pixels = picture_.pixels;
    }
    EXPECT_FALSE(runs[1].addresses.empty());
    EXPECT_EQ(runs[0].addresses, runs[1].addresses);
    EXPECT_EQ(runs[0].pixels, runs[1].pixels);
}

// With rendering off nothing is fetched, and the unit needs one clock event
// a frame.
TEST_F(Rp2c02Test, RenderingOffFetchesNothing) {
    memory_.recording = true;
    runTo(at(0, 0, 2));
    EXPECT_TRUE(memory_.accesses.empty());
}

TEST_F(Rp2c02Test, DisplayModes) {
    struct Case {
        uint32_t mode;
        uint32_t width, height;
        uint32_t view[6];
    };
    const Case cases[] = {
        {1, 320, 240, {256, 240, 8, 8, 240, 224}},
        {2, 256, 240, {256, 240, 0, 0, 256, 240}},
        {3, 320, 240, {256, 240, 0, 0, 256, 240}},
        {4, 341, 262, {341, 262, 0, 0, 341, 262}},
    };
    EXPECT_TRUE(menu_.checked[1]) << "mode 1 once built";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(0, control(NKCTRL_SELECTMENU, c.mode));
        EXPECT_EQ(c.width, window_.width);
        EXPECT_EQ(c.height, window_.height);
        EXPECT_EQ(std::vector<uint32_t>(c.view, c.view + 6), std::vector<uint32_t>(picture_.view, picture_.view + 6));
        for (uint32_t k = 1; k <= 4; ++k) EXPECT_EQ(k == c.mode, menu_.checked[k]) << k;
        uint8_t state[4] = {};
        EXPECT_EQ(4, control(NKCTRL_BACKUPSTATE, 4, state));
        EXPECT_EQ((std::vector<uint8_t>{1, static_cast<uint8_t>(c.mode), 0, 0}), std::vector<uint8_t>(state, state + 4));
    }
    // Only commands 1-4 and saved states of that form.
    for (uint64_t bad : {0ull, 5ull, 0x10001ull}) EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_SELECTMENU, bad));
    uint8_t wrong[][4] = {{1, 0, 0, 0}, {1, 5, 0, 0}, {2, 2, 0, 0}};
    for (auto& s : wrong) EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_RESTORESTATE, 4, s));
    uint8_t good[4] = {1, 2, 0, 0};
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_RESTORESTATE, 3, good));
    EXPECT_EQ(0, control(NKCTRL_RESTORESTATE, 4, good));
    EXPECT_EQ(256u, window_.width);
}

// With rendering off the picture shows the palette entry the address points
// at, pixel by pixel: every access that moves the address (data reads and
// writes of any kind, the second write of register 6) first lets the
// pixels before it keep the entry they showed. A write reaches the unit a
// dot after its cycle began, a read at once.
TEST_F(Rp2c02Test, WithRenderingOffThePictureShowsTheEntryTheAddressPointsAt) {
    // A colour of its own for each palette entry (0x10, 0x14, 0x18 and 0x1C
    // are those of 0x00, 0x04, 0x08 and 0x0C).
    std::vector<uint8_t> colours(32, 0);
    std::vector<uint16_t> used;
    uint32_t next = 0;
    for (uint32_t entry = 0; entry < 32; ++entry) {
        if ((entry & 0x13) == 0x10) continue;
        while (std::find(used.begin(), used.end(), p_->palette[next]) != used.end()) ++next;
        used.push_back(p_->palette[next]);
        colours[entry] = static_cast<uint8_t>(next);
    }
    for (uint32_t entry = 0x10; entry < 0x20; entry += 4) colours[entry] = colours[entry - 0x10];
    writeMemory(0x3F00, colours);
    auto shown = [&](uint32_t entry) { return p_->palette[colours[entry]]; };

    struct Case {
        const char* what;
        uint32_t line;
        uint16_t address; // where the address points as the line starts
        uint8_t ctrl;
        std::vector<std::tuple<uint32_t, int, uint32_t, uint32_t>> accesses; // dot, 'r'/'w', register, value
        uint32_t boundary;                                                   // the first pixel of the new entry
        uint32_t before, after;                                              // entries shown
    };
    const Case cases[] = {
        {"a data write that keeps the entry's colour", 20, 0x3F01, 0x00, {{60, 'w', 7, colours[1]}}, 61, 1, 2},
        {"a data write of a new colour", 40, 0x3F03, 0x00, {{80, 'w', 7, colours[12]}}, 81, 3, 4},
        {"a data read", 60, 0x3F05, 0x00, {{100, 'r', 7, 0}}, 100, 5, 6},
        {"a data read past the last entry", 80, 0x3F1F, 0x00, {{30, 'r', 7, 0}}, 30, 0x1F, 0x00},
        {"a data read that leaves the palette by 32", 100, 0x3FE8, 0x04, {{150, 'r', 7, 0}}, 150, 8, 0},
        {"the address written whole", 120, 0x3F09, 0x00, {{200, 'w', 6, 0x3F}, {210, 'w', 6, 0x0A}}, 211, 9, 10},
    };
    for (const Case& c : cases) {
        writeAt(at(c.line - 1, 300), 0, c.ctrl);
        read(2);
        write(6, c.address >> 8);
        write(6, c.address & 0xFF);
        for (const auto& [dot, kind, reg, value] : c.accesses) {
            runTo(at(c.line, dot));
            if (kind == 'r') {
                read(reg);
            } else {
                write(reg, value);
            }
        }
    }
    write(0, 0);
    readAt(at(240, 0), 2); // the unit catches up to the end of the picture
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t* row = p_->frame[c.line];
        EXPECT_EQ(shown(c.before), row[0]);
        EXPECT_EQ(shown(c.before), row[c.boundary - 1]);
        EXPECT_EQ(shown(c.after), row[c.boundary]);
        EXPECT_EQ(shown(c.after), row[255]);
        uint32_t changes = 0;
        for (uint32_t x = 1; x < kPpuWidth; ++x) changes += row[x] != row[x - 1];
        EXPECT_EQ(1u, changes);
    }
}

// The beam picture of mode 4: the frame from column 1, the border around,
// and where the beam is while the machine is stopped.
TEST_F(Rp2c02Test, TheBeamPicture) {
    ASSERT_EQ(0, control(NKCTRL_SELECTMENU, 4));
    writeMemory(0x3F00, {0x30});
    runTo(at(100, 40));
    ASSERT_EQ(0, control(NKCTRL_UPDATE));
    auto pixel = [&](uint32_t x, uint32_t y) { return picture_.pixels[size_t{y} * picture_.width + x]; };
    EXPECT_EQ(0x0014u, pixel(0, 10));
    EXPECT_EQ(0x0014u, pixel(300, 250));
    EXPECT_EQ(p_->palette[0x30], pixel(1, 10)) << "row 10 was drawn with the white backdrop";
    EXPECT_EQ(0x03E0u, pixel(40, 5)) << "the beam's column";
    EXPECT_EQ(0x03E0u, pixel(300, 100)) << "the beam's row";
}

TEST_F(Rp2c02Test, TheFinishedFrameGoesToThePicture) {
    writeMemory(0x3F00, {0x16});
    write(1, 0x08);
    const uint32_t before = picture_.draws;
    runTo(at(242, 0));
    EXPECT_EQ(before + 1, picture_.draws);
    EXPECT_EQ(p_->palette[0x16], picture_.pixels[0]) << "row 0 is drawn too";
    EXPECT_EQ(p_->palette[0x16], picture_.pixels[239 * picture_.width + 255]);
}

// The light gun sees a bright pixel under the mouse once the beam has drawn
// its row; bit 4 is the trigger.
TEST_F(Rp2c02Test, LightSense) {
    ASSERT_EQ(0, control(NKCTRL_SELECTMENU, 2));
    NKMOD_PROPERTY* sense = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETPROPERTY, 0, &sense));
    writeMemory(0x3F00, {0x30}); // white
    window_.window.mouseX = 120;
    window_.window.mouseY = 100;
    auto senseAt = [&](uint64_t tick) {
        runTo(tick);
        NKMOD_PROPVALUE value{};
        EXPECT_EQ(0, sense->get(sense, &value));
        return value.u32;
    };
    EXPECT_EQ(0x08u, senseAt(at(100, 0)) & 0x08) << "row 100 is not drawn yet";
    EXPECT_EQ(0x00u, senseAt(at(101, 0)) & 0x08);
    window_.window.mouseButtons = NKMOUSE_LEFT;
    EXPECT_EQ(0x10u, senseAt(at(150, 0)));
    EXPECT_EQ(0x18u, senseAt(at(245, 0))) << "in vertical blank";
    // Outside the picture, whichever way.
    uint32_t frame = 1;
    for (int32_t offset : {-200, 200}) {
        window_.offsetX = offset;
        EXPECT_EQ(0x08u, senseAt(at(150, 0, frame++)) & 0x08) << offset;
        window_.offsetX = 0;
        window_.offsetY = offset;
        EXPECT_EQ(0x08u, senseAt(at(150, 0, frame++)) & 0x08) << offset;
        window_.offsetY = 0;
    }
    EXPECT_EQ(0x00u, senseAt(at(150, 0, frame++)) & 0x08);
    window_.window.mouseX = 0xFFF0; // a negative client coordinate
    EXPECT_EQ(0x08u, senseAt(at(150, 0, frame++)) & 0x08);
}

TEST_F(Rp2c02Test, APictureTargetThatRefusesItsSize) {
    RecordingPicture refusing;
    refusing.refuse = NKRESULT_NOMEMORY;
    EXPECT_EQ(NKRESULT_NOMEMORY, control(NKCTRL_SETPICSRC | 0, 0, &refusing.pic));
    EXPECT_EQ(NKRESULT_NOMEMORY, control(NKCTRL_SETPICSRC | 1, 0, &refusing.pic));
    EXPECT_EQ(&picture_.pic, p_->picture) << "the old target stays";
}

}  // namespace
}  // namespace platform::test
