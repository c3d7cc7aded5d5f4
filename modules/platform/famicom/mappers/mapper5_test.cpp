// The MMC5 behind the picture unit: its line counter and interrupt, the
// in-frame flag, and the fetches it answers itself (fill mode, extended
// attributes, the vertical split, the background's CHR set with 8 x 16
// sprites), checked in the frames the unit draws. The cartridge is a
// bank-ID image: every byte of 1 KB CHR bank b is b, so a tile of bank b
// shows bit (7 - x) of b in both planes (pixel 3 or 0) in column x.
#include <gtest/gtest.h>

#include <vector>

#include "cartridge_ppu_testbed.h"

namespace platform::test {
namespace {

// The colours of the palette entries: entry e shows colour 0x01 + e.
std::vector<uint8_t> paletteBytes() {
    std::vector<uint8_t> bytes;
    for (uint8_t e = 0; e < 32; ++e) bytes.push_back(static_cast<uint8_t>(0x01 + e));
    return bytes;
}

class Mmc5BehindThePictureUnit : public CartridgeBehindThePictureUnit {
protected:
    void SetUp() override {
        PpuTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(plug(u"mmc5.nes", bankIdImage(16, 32, 0x50, 0x00)));
        ASSERT_NO_FATAL_FAILURE(consoleBus(HVC_BUS_EXT0, &ext0_));
        writeMemory(0x3F00, paletteBytes());
    }
    void reg(uint32_t address, uint32_t value) { ext0_->write8(ext0_, address - 0x4000, value); }
    uint32_t readReg(uint32_t address) { return ext0_->read(ext0_, address - 0x4000); }
    uint8_t* exram() { return c_->ciram[2]; }
    // The colour of palette entry e.
    uint16_t entry(uint32_t e) { return ppuEntryColour(p_, e); }
    uint16_t pixel(uint32_t x, uint32_t y) { return p_->frame[y][x] & 0x7FFF; }
    // Rendering on from the vertical blank of frame 0; frame 1 is then drawn
    // whole by the end of its line 239 (once the unit made the steps it
    // holds back). The background alone unless told.
    void renderFrame1(uint8_t ctrl, uint8_t mask = 0x0A) {
        runTo(at(241, 10));
        write(0, ctrl);
        write(1, mask);
        setScroll(0, 0);
        runTo(at(240, 0, 1));
        catchUp();
    }

    NKMOD_ADDRESSBUS* ext0_ = nullptr;
};

// The line whose number 0x5203 holds interrupts, every frame while enabled;
// 0x5204 reads the pending flag (taking it back) and the in-frame flag.
TEST_F(Mmc5BehindThePictureUnit, TheLineInterruptEveryFrame) {
    reg(0x5203, 100);
    reg(0x5204, 0x80);
    intPin_.changes.clear();
    runTo(at(241, 10));
    write(1, 0x08);
    runTo(at(99, 300, 1));
    EXPECT_EQ(0x40u, readReg(0x5204)) << "in frame, nothing pending yet";
    runTo(at(100, 20, 1));
    std::vector<uint64_t> falls = intPin_.fallTicks();
    ASSERT_EQ(1u, falls.size());
    EXPECT_EQ(at(100, 5, 1), falls[0]) << "at the line's first fetch";
    // The debugger's refresh brings the kinds up to date before it reads
    // (the unit makes the reads it held back).
    ASSERT_EQ(0, control(NKCTRL_UPDATE));
    {
        nk::test::DebugLook look;
        EXPECT_EQ(0xC0u, readReg(0x5204));
        EXPECT_EQ(0xC0u, readReg(0x5204)) << "the debugger's read takes nothing back";
    }
    EXPECT_EQ(0, c_->intLevel);
    EXPECT_EQ(0xC0u, readReg(0x5204));
    EXPECT_EQ(1, c_->intLevel) << "the read takes the interrupt back";
    EXPECT_EQ(0x40u, readReg(0x5204));
    // After the last visible line the flag falls.
    runTo(at(241, 0, 1));
    EXPECT_EQ(0x00u, readReg(0x5204));
    // The next frame interrupts again: no new 0x5203 write needed.
    runTo(at(100, 20, 2));
    falls = intPin_.fallTicks();
    ASSERT_EQ(2u, falls.size());
    const uint64_t frame = falls[1] - falls[0];
    EXPECT_TRUE(frame == kPpuFrameTicks || frame == kPpuFrameTicks - kPpuTicksPerDot) << frame;
    // Disabled: the flag is set but the line stays up.
    readReg(0x5204);
    reg(0x5204, 0x00);
    runTo(at(100, 20, 3));
    EXPECT_EQ(2u, intPin_.fallTicks().size());
    EXPECT_EQ(0xC0u, readReg(0x5204));
    // Rendering off: no lines, no flag.
    write(1, 0x00);
    reg(0x5204, 0x80);
    runTo(at(120, 0, 4));
    EXPECT_EQ(0x00u, readReg(0x5204));
    EXPECT_EQ(2u, intPin_.fallTicks().size());
}

// The lines count wherever the tiles come from: with a vertical scroll of
// 240-255 the first lines' tiles are read from the attribute table, and
// three reads of one address there begin a line as anywhere in
// 0x2000-0x2FFF. Line 100 interrupts at its first fetch whatever the
// scroll.
TEST_F(Mmc5BehindThePictureUnit, TheLinesCountWithTilesFromTheAttributeTable) {
    for (uint32_t scrollY : {240u, 248u, 255u}) {
        SCOPED_TRACE(scrollY);
        ASSERT_NO_FATAL_FAILURE(plug(u"mmc5.nes", bankIdImage(16, 32, 0x50, 0x00)));
        ASSERT_NO_FATAL_FAILURE(consoleBus(HVC_BUS_EXT0, &ext0_));
        reset();
        reg(0x5203, 100);
        reg(0x5204, 0x80);
        intPin_.changes.clear();
        runTo(at(241, 10));
        setScroll(0, scrollY);
        write(1, 0x08);
        runTo(at(99, 300, 1));
        EXPECT_EQ(0x40u, readReg(0x5204)) << "in frame, nothing pending yet";
        runTo(at(100, 20, 1));
        const std::vector<uint64_t> falls = intPin_.fallTicks();
        ASSERT_EQ(1u, falls.size());
        EXPECT_EQ(at(100, 5, 1), falls[0]) << "at the line's first fetch";
    }
}

// A tile whose nametable and attribute bytes share an address (the last
// corner of an attribute table, column 31 of row 31) reads it twice in a
// row: no line begins there, and the fetches after it keep their places.
// With extended attributes each tile's ExRAM byte picks its bank, so a
// misplaced fetch would show in its pattern.
TEST_F(Mmc5BehindThePictureUnit, ATileReadTwiceFromOneAddressBeginsNoLine) {
    reg(0x5104, 1);
    reg(0x5105, 0x00);
    for (uint32_t k = 0; k < 1024; ++k) exram()[k] = 0x3C; // 4 KB bank 0x3C: 1 KB banks 0xF0-0xF3
    reg(0x5203, 20);
    reg(0x5204, 0x80);
    intPin_.changes.clear();
    runTo(at(241, 10));
    write(0, 0x00);
    write(1, 0x0A);
    setScroll(0, 248); // lines 0-7 show row 31, column 31 at the right edge
    runTo(at(240, 0, 1));
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 256; ++x) {
            // Tile 0xFF of the 4 KB bank: 1 KB bank 0xF3, pattern 11110011.
            const bool set = ((0xF3 >> (7 - (x & 7))) & 1) != 0;
            ASSERT_EQ(set ? entry(3) : entry(0), pixel(x, y)) << x << "," << y;
        }
    }
    const std::vector<uint64_t> falls = intPin_.fallTicks();
    ASSERT_EQ(1u, falls.size());
    EXPECT_EQ(at(20, 5, 1), falls[0]);
}

// The CPU's reads through the data port in vertical blank, with rendering
// on, come from the CPU's view of the banks (set A with 8 x 8 sprites), not
// from what the chip would answer a fetch: a program reads back its CHR.
TEST_F(Mmc5BehindThePictureUnit, TheCpusDataReadsInVerticalBlankSeeItsChr) {
    reg(0x5101, 3);
    for (uint32_t k = 0; k < 8; ++k) reg(0x5120 + k, 0x20 + k);
    reg(0x5105, 0x00);
    runTo(at(241, 10));
    write(1, 0x18);
    runTo(at(241, 10, 1)); // a frame rendered, in its vertical blank
    const auto chrByte = [&](uint32_t address) {
        read(2);
        write(6, address >> 8);
        write(6, address & 0xFF);
        read(7); // the buffer fills
        return read(7);
    };
    EXPECT_EQ(0x21u, chrByte(0x0400));
    EXPECT_EQ(0x26u, chrByte(0x1800));
    EXPECT_EQ(0x27u, chrByte(0x1FFE));
    // The reads began no line and no frame.
    EXPECT_EQ(0x00u, readReg(0x5204));
}

// Fill mode: every quadrant answers the fill tile and the fill colour.
TEST_F(Mmc5BehindThePictureUnit, FillModeAnswersTheFillTileAndColour) {
    reg(0x5101, 3);
    reg(0x5120, 0xF0); // tiles 0-63: pattern 11110000
    reg(0x5105, 0xFF);
    reg(0x5106, 0x21);
    reg(0x5107, 2);
    renderFrame1(0x00);
    for (uint32_t y = 0; y < 240; y += 7) {
        for (uint32_t x = 0; x < 256; x += 3) {
            ASSERT_EQ((x & 7) < 4 ? entry(2 * 4 + 3) : entry(0), pixel(x, y)) << x << "," << y;
        }
    }
}

// Extended attributes: each tile's ExRAM byte picks its 4 KB CHR bank and
// its palette, whatever the nametable's tile number and attribute say.
TEST_F(Mmc5BehindThePictureUnit, ExtendedAttributesPickBankAndPalette) {
    reg(0x5104, 1);
    reg(0x5105, 0x00);
    for (uint32_t k = 0; k < 960; ++k) {
        const uint32_t column = k % 32;
        // 4 KB bank 0x3C: 1 KB banks 0xF0-0xF3; 0x30: 0xC0-0xC3.
        exram()[k] = static_cast<uint8_t>((column & 3) << 6 | (column & 4 ? 0x30 : 0x3C));
    }
    renderFrame1(0x00);
    for (uint32_t y = 0; y < 240; y += 5) {
        for (uint32_t x = 0; x < 256; ++x) {
            const uint32_t column = x / 8;
            // The nametables hold 0xFF from the cold reset: tile 0xFF lies in
            // the fourth 1 KB bank of the 4 KB bank, 0xF3 or 0xC3.
            const uint32_t pattern = column & 4 ? 0xC3 : 0xF3;
            const bool set = ((pattern >> (7 - (x & 7))) & 1) != 0;
            ASSERT_EQ(set ? entry((column & 3) * 4 + 3) : entry(0), pixel(x, y)) << x << "," << y;
        }
    }
}

// The vertical split: the first eight tiles come from ExRAM as a nametable,
// with the CHR of 4 KB bank 0x5202, scrolled by 0x5201; the rest is the
// ordinary background.
TEST_F(Mmc5BehindThePictureUnit, TheVerticalSplit) {
    reg(0x5101, 3);
    for (uint32_t k = 0; k < 8; ++k) reg(0x5120 + k, 0x0F); // ordinary background: pattern 00001111
    reg(0x5105, 0x00);
    reg(0x5200, 0x80 | 8);
    reg(0x5201, 4); // not a multiple of 8: rows keep their fine line
    reg(0x5202, 0x2A); // 1 KB banks 0xA8-0xAB: patterns 10101000..10101011
    for (uint32_t k = 0; k < 960; ++k) exram()[k] = static_cast<uint8_t>((k / 32) & 1 ? 0x40 : 0x00);
    for (uint32_t k = 0; k < 64; ++k) exram()[0x3C0 + k] = 0x55; // palette 1 everywhere
    renderFrame1(0x00);
    for (uint32_t y = 0; y < 240; ++y) {
        const uint32_t splitY = y + 4;
        // Tile 0x40 lies in 1 KB bank 0xA9, tile 0 in 0xA8.
        const uint32_t splitPattern = (splitY / 8) & 1 ? 0xA9 : 0xA8;
        for (uint32_t x = 0; x < 256; x += 1) {
            // Outside: tile 0xFF and palette 3 (the cold nametables' 0xFF).
            const bool inSplit = x < 64;
            const uint32_t pattern = inSplit ? splitPattern : 0x0F;
            const bool set = ((pattern >> (7 - (x & 7))) & 1) != 0;
            const uint16_t expected = set ? entry((inSplit ? 1 : 3) * 4 + 3) : entry(0);
            ASSERT_EQ(expected, pixel(x, y)) << x << "," << y;
        }
    }
}

// With 8 x 16 sprites the background's patterns come from set B and the
// sprites' from set A; with 8 x 8 sprites set A serves both.
TEST_F(Mmc5BehindThePictureUnit, SpriteSizeChoosesTheBackgroundSet) {
    reg(0x5101, 3);
    for (uint32_t k = 0; k < 8; ++k) reg(0x5120 + k, 0xF0); // set A: 11110000
    for (uint32_t k = 0; k < 4; ++k) reg(0x5128 + k, 0x3C); // set B: 00111100
    reg(0x5105, 0x00);
    // A sprite at (100, 50), tile 0 in 8 x 16 mode (0x0000-0x001F), palette 4.
    runTo(at(241, 5));
    write(3, 0);
    for (uint8_t b : {uint8_t{49}, uint8_t{0}, uint8_t{0}, uint8_t{100}}) write(4, b);
    for (uint32_t k = 4; k < 256; ++k) write(4, 0xF0); // the others below the picture
    renderFrame1(PPU_CTRL_SPRITE16, 0x1E);
    // The background: tile 0xFF, palette 3 (the cold nametables' 0xFF).
    EXPECT_EQ(entry(0), pixel(0, 10)) << "set B: 00111100";
    EXPECT_EQ(entry(15), pixel(2, 10));
    EXPECT_EQ(entry(15), pixel(5, 10));
    EXPECT_EQ(entry(0), pixel(6, 10));
    EXPECT_EQ(entry(16 + 3), pixel(100, 52)) << "the sprite from set A: 11110000";
    EXPECT_EQ(entry(16 + 3), pixel(103, 52));
    EXPECT_EQ(entry(15), pixel(106, 52)) << "its transparent pixel shows the background";
    // 8 x 8 sprites: the background from set A too.
    runTo(at(241, 5, 1));
    write(0, 0x00);
    runTo(at(240, 0, 2));
    EXPECT_EQ(entry(15), pixel(0, 10));
    EXPECT_EQ(entry(0), pixel(6, 10));
}

// As the shipped system wires it, the unit holds the reads back but for the
// one that begins each line, the chip takes each held-back read's own tick,
// and where every pattern read answers what the pages hold the unit reads
// the pattern tables in place; against the unit making every read at its
// dot through the bus, over three frames of the CPU's accesses in the
// middle of lines (the control register with the sprite size, rendering
// off and on around the line's end, addresses set and data read and written
// through the data port; the chip's compare value, split, extended
// attributes, fill mode, ExRAM and CHR banks, each mode on and off again),
// with the first lines' tiles from the attribute table, the interrupt comes
// at the same ticks, the chip answers 0x5204 alike and the pictures agree.
TEST_F(Mmc5BehindThePictureUnit, HeldBackReadsMeetTheChipAsEveryReadAtItsDotDoes) {
    enum Kind : uint32_t { PPU_WRITE, PPU_READ, CHIP_WRITE, STATUS };
    const std::vector<ScriptedAccess> script = {
        {5, 100, CHIP_WRITE, 0x5203, 40},     {20, 300, STATUS, 0, 0},              {30, 200, CHIP_WRITE, 0x5200, 0x86},
        {36, 77, CHIP_WRITE, 0x5200, 0x00},   {39, 330, STATUS, 0, 0},              {40, 10, STATUS, 0, 0},
        {41, 20, CHIP_WRITE, 0x5203, 60},     {45, 100, PPU_WRITE, 0, 0x20},        {50, 335, PPU_WRITE, 1, 0x00},
        {51, 1, PPU_WRITE, 1, 0x1E},          {52, 300, PPU_WRITE, 0, 0x00},        {59, 100, CHIP_WRITE, 0x5104, 1},
        {60, 3, STATUS, 0, 0},                {61, 40, CHIP_WRITE, 0x5C45, 0xC3},   {62, 50, CHIP_WRITE, 0x5203, 90},
        {66, 260, CHIP_WRITE, 0x5104, 0},     {70, 100, PPU_WRITE, 6, 0x21},        {70, 110, PPU_WRITE, 6, 0x08},
        {70, 200, PPU_READ, 7, 0},            {70, 210, PPU_WRITE, 7, 0x44},        {80, 335, PPU_WRITE, 1, 0x00},
        {81, 4, PPU_WRITE, 1, 0x1E},          {89, 338, STATUS, 0, 0},              {90, 6, STATUS, 0, 0},
        {93, 150, PPU_WRITE, 0, 0x20},        {95, 0, CHIP_WRITE, 0x5104, 1},       {100, 120, CHIP_WRITE, 0x5105, 0xE4},
        {110, 7, CHIP_WRITE, 0x5106, 0x21},   {120, 260, CHIP_WRITE, 0x5123, 0x40}, {130, 20, PPU_WRITE, 0, 0x00},
        {131, 40, CHIP_WRITE, 0x5104, 0},     {140, 50, CHIP_WRITE, 0x5121, 0x33},  {140, 100, CHIP_WRITE, 0x5203, 200},
        {150, 250, PPU_WRITE, 1, 0x00},
        {160, 0, STATUS, 0, 0},               {170, 250, PPU_WRITE, 1, 0x1E},       {180, 333, CHIP_WRITE, 0x5200, 0xC4},
        {186, 338, CHIP_WRITE, 0x5200, 0x00}, {199, 200, STATUS, 0, 0},             {200, 8, STATUS, 0, 0},
        {230, 100, CHIP_WRITE, 0x5203, 20},   {241, 5, STATUS, 0, 0},               {245, 0, PPU_WRITE, 6, 0x20},
        {245, 10, PPU_WRITE, 6, 0x00},        {250, 10, CHIP_WRITE, 0x5105, 0x44},  {250, 20, CHIP_WRITE, 0x5203, 40},
    };
    struct Run {
        std::vector<std::pair<uint64_t, int32_t>> interrupt;
        std::vector<uint32_t> status;
        std::vector<std::vector<uint16_t>> pictures;
    } runs[2];
    for (int held = 0; held < 2; ++held) {
        SCOPED_TRACE(held ? "held back" : "every read at its dot");
        ASSERT_NO_FATAL_FAILURE(plug(u"mmc5.nes", bankIdImage(16, 32, 0x50, 0x00), held != 0));
        ASSERT_NO_FATAL_FAILURE(consoleBus(HVC_BUS_EXT0, &ext0_));
        reset();
        writeMemory(0x3F00, paletteBytes());
        reg(0x5101, 3);
        for (uint32_t k = 0; k < 8; ++k) reg(0x5120 + k, 0x10 + 7 * k);
        for (uint32_t k = 0; k < 4; ++k) reg(0x5128 + k, 0x60 + 5 * k);
        reg(0x5105, 0x44);
        reg(0x5107, 2);
        reg(0x5201, 13);
        reg(0x5202, 0x21);
        for (uint32_t k = 0; k < kNametableBytes; ++k) {
            c_->ciram[0][k] = static_cast<uint8_t>(k * 13);
            c_->ciram[1][k] = static_cast<uint8_t>(k * 7 + 1);
            exram()[k] = static_cast<uint8_t>(k * 3 + 5);
        }
        write(3, 0);
        for (uint32_t n = 0; n < 64; ++n) {
            const bool shown = n < 12;
            write(4, shown ? 10 + 17 * n : 0xF8);
            write(4, n * 9 + 2);
            write(4, n & 3);
            write(4, (n * 41) & 0xFF);
        }
        reg(0x5203, 20);
        reg(0x5204, 0x80);
        write(0, 0x00);
        write(1, 0x1E);
        setScroll(3, 250);
        intPin_.changes.clear();
        runs[held].pictures = runScript(script, 3, [&](const ScriptedAccess& a) {
            switch (a.kind) {
            case PPU_WRITE: write(a.address, a.value); break;
            case PPU_READ: read(a.address); break;
            case CHIP_WRITE: reg(a.address, a.value); break;
            case STATUS: runs[held].status.push_back(readReg(0x5204)); break;
            }
        });
        runs[held].interrupt = interruptSinceReset();
    }
    EXPECT_LT(8u, runs[0].interrupt.size());
    EXPECT_EQ(runs[0].interrupt, runs[1].interrupt);
    EXPECT_EQ(runs[0].status, runs[1].status);
    ASSERT_EQ(runs[0].pictures.size(), runs[1].pictures.size());
    for (size_t f = 0; f < runs[0].pictures.size(); ++f) {
        EXPECT_TRUE(runs[0].pictures[f] == runs[1].pictures[f]) << "frame " << f;
    }
}

// The viewer and the debugger read through "dppu": the fill tile where the
// nametables show it, nothing counted.
TEST_F(Mmc5BehindThePictureUnit, SideEffectFreeReadsSeeWhatTheCpuWould) {
    reg(0x5105, 0xC0);
    reg(0x5106, 0x77);
    reg(0x5107, 1);
    NKMOD_ADDRESSBUS* dppu = nullptr;
    ASSERT_EQ(0, console_->control(console_, NKCTRL_GETADDRESSBUS | HVC_BUS_DPPU, 0, &dppu));
    c_->ciram[0][5] = 0x12;
    EXPECT_EQ(0x12u, dppu->read(dppu, 0x2005));
    EXPECT_EQ(0x77u, dppu->read(dppu, 0x2C05));
    EXPECT_EQ(0x55u, dppu->read(dppu, 0x2FC5));
    for (uint32_t k = 0; k < 100; ++k) dppu->read(dppu, 0x2005);
    EXPECT_EQ(0u, readReg(0x5204) & 0x40);
}

}  // namespace
}  // namespace platform::test
