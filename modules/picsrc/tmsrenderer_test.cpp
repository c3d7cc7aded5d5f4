// The TMS9918 display modes against the reference model: whole frames of
// small VRAM fixtures compared pixel by pixel, the status bits line by line,
// and the sprite cases the manual spells out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "picsrc_testbed.h"

namespace picsrc::test {
namespace {

// A fixture: pseudo-random memory, the given registers, and a sprite table of
// count sprites at random places, ended by y = 0xD0.
RefChip fixture(uint32_t seed, std::initializer_list<uint8_t> regs, int sprites) {
    RefChip chip;
    Bytes bytes(seed);
    for (uint8_t& b : chip.vram) b = bytes.next();
    int i = 0;
    for (uint8_t value : regs) chip.reg[i++] = value;
    const int table = (chip.reg[5] & 0x7F) * 0x80;
    for (int s = 0; s < sprites && s < 32; ++s) {
        uint8_t y = bytes.next() % 200;
        if (y == 0xD0) y = 0xD1;
        chip.vram[table + 4 * s] = static_cast<uint8_t>(s % 7 == 6 ? 0xF8 + s % 8 : y); // some start above line 0
        chip.vram[table + 4 * s + 1] = bytes.next();
        chip.vram[table + 4 * s + 2] = bytes.next();
        chip.vram[table + 4 * s + 3] = static_cast<uint8_t>(bytes.next() & 0x8F);
    }
    if (sprites < 32) chip.vram[table + 4 * sprites] = 0xD0;
    return chip;
}

// Renders a whole frame and compares every pixel, and after every active
// line the status bits that the evaluation has gathered so far.
void expectFrame(RefChip chip) {
    std::unique_ptr<TmsRenderer> r = rendererOf(chip);
    usePaletteOf(chip, *r);
    uint16_t row[kRowPixels];
    bool fifthSeen = false;
    int fifthNumber = 0;
    bool coincidence = false;
    for (uint32_t y = 0; y < kPictureRows; ++y) {
        renderRow(r.get(), y, row);
        const std::string difference = firstDifference(chip, y, row);
        ASSERT_TRUE(difference.empty()) << difference;
        const int a = static_cast<int>(y) - static_cast<int>(kTopBorder);
        if (a < 0 || a >= 192) continue;
        const RefLineStatus line = refTmsLineStatus(chip, a);
        if (line.fifth && !fifthSeen) {
            fifthSeen = true;
            fifthNumber = line.fifthNumber;
        }
        coincidence = coincidence || line.coincidence;
        const uint8_t want = static_cast<uint8_t>((fifthSeen ? 0x40 | fifthNumber : 0) | (coincidence ? 0x20 : 0));
        ASSERT_EQ(r->status, want) << "after active line " << a;
    }
}

struct ModeCase {
    const char* name;
    std::initializer_list<uint8_t> regs; // R0-R7
    int sprites;
};

// Name table 0x3800, colour table 0x2000, patterns 0x0000, sprite
// attributes 0x1B00, sprite patterns 0x3800 unless a case says otherwise.
const ModeCase kModes[] = {
    {"graphics I", {0x00, 0x40, 0x0E, 0x80, 0x00, 0x36, 0x07, 0xF4}, 12},
    {"graphics I, 16 x 16 sprites", {0x00, 0x42, 0x0E, 0x80, 0x00, 0x36, 0x07, 0x13}, 10},
    {"graphics I, magnified sprites", {0x00, 0x41, 0x0E, 0x80, 0x00, 0x36, 0x07, 0x05}, 10},
    {"graphics I, magnified 16 x 16", {0x00, 0x43, 0x0E, 0x80, 0x00, 0x36, 0x07, 0x00}, 8},
    {"graphics II, full tables", {0x02, 0x40, 0x0E, 0xFF, 0x03, 0x36, 0x07, 0x01}, 12},
    {"graphics II, masked colours", {0x02, 0x40, 0x0E, 0x9F, 0x00, 0x36, 0x07, 0x0E}, 12},
    {"graphics II, narrow masks", {0x02, 0x42, 0x0E, 0x83, 0x05, 0x36, 0x07, 0x07}, 12},
    {"multicolour", {0x00, 0x48, 0x0E, 0x80, 0x01, 0x36, 0x07, 0x04}, 12},
    {"multicolour, 16 x 16", {0x00, 0x4A, 0x05, 0x80, 0x06, 0x7F, 0x02, 0x0C}, 32},
    {"text", {0x00, 0x50, 0x0E, 0x80, 0x00, 0x36, 0x07, 0xF4}, 12},
    {"text, transparent foreground", {0x00, 0x50, 0x02, 0x80, 0x03, 0x36, 0x07, 0x05}, 0},
    {"display blanked", {0x00, 0x00, 0x0E, 0x80, 0x00, 0x36, 0x07, 0xF4}, 12},
    {"graphics II with multicolour", {0x02, 0x48, 0x0E, 0xFF, 0x03, 0x36, 0x07, 0xF6}, 12},
    {"text with multicolour", {0x00, 0x58, 0x0E, 0x80, 0x00, 0x36, 0x07, 0xF6}, 12},
    {"text with graphics II", {0x02, 0x50, 0x0E, 0xFF, 0x03, 0x36, 0x07, 0xF6}, 12},
};

class TmsModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TmsModes, FramesMatchTheReferencePixelByPixel) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        expectFrame(fixture(seed * 7919, GetParam().regs, GetParam().sprites));
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Tms, TmsModes, ::testing::ValuesIn(kModes), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

// Hand-placed sprites: the cases a program relies on.
class TmsSprites : public ::testing::Test {
protected:
    TmsSprites() {
        // Graphics I, all patterns and colours 0: the backdrop everywhere
        // but where sprites are.
        chip_.reg[0] = 0x00;
        chip_.reg[1] = 0x40;
        chip_.reg[2] = 0x0E;
        chip_.reg[3] = 0x80;
        chip_.reg[4] = 0x00;
        chip_.reg[5] = 0x36; // attributes at 0x1B00
        chip_.reg[6] = 0x07; // patterns at 0x3800
        chip_.reg[7] = 0x01;
        std::memset(chip_.vram + 0x3800, 0xFF, 8); // pattern 0: solid
        chip_.vram[0x1B00] = 0xD0;
    }
    void sprite(int i, uint8_t y, uint8_t x, uint8_t name, uint8_t attribute) {
        uint8_t* e = chip_.vram + 0x1B00 + 4 * i;
        e[0] = y;
        e[1] = x;
        e[2] = name;
        e[3] = attribute;
        e[4] = 0xD0;
    }
    // The active pixels of line a.
    std::vector<uint16_t> line(int a) {
        if (!r_) {
            r_ = rendererOf(chip_);
            usePaletteOf(chip_, *r_);
        }
        uint16_t row[kRowPixels];
        renderRow(r_.get(), kTopBorder + a, row);
        EXPECT_EQ(firstDifference(chip_, kTopBorder + a, row), "");
        return std::vector<uint16_t>(row + kLeftBorder, row + kLeftBorder + 256);
    }
    int litPixels(const std::vector<uint16_t>& pixels, uint16_t colour) {
        int count = 0;
        for (uint16_t p : pixels) count += p == colour ? 1 : 0;
        return count;
    }
    uint16_t colour(int index) {
        TmsRenderer r{};
        initRenderer(&r);
        return r.palette[index];
    }
    RefChip chip_;
    std::unique_ptr<TmsRenderer> r_;
};

TEST_F(TmsSprites, YOfFFShowsOnLineZeroAndD0EndsTheTable) {
    sprite(0, 0xFF, 100, 0, 0x0F);
    sprite(1, 0xD0, 10, 0, 0x0F); // ends the table: sprite 2 never shows
    chip_.vram[0x1B00 + 8] = 0x10;
    chip_.vram[0x1B00 + 11] = 0x0F;
    const std::vector<uint16_t> first = line(0);
    EXPECT_EQ(first[100], colour(15));
    EXPECT_EQ(litPixels(first, colour(15)), 8);
    EXPECT_EQ(litPixels(line(7), colour(15)), 8);
    EXPECT_EQ(litPixels(line(8), colour(15)), 0);
    EXPECT_EQ(litPixels(line(20), colour(15)), 0);
}

TEST_F(TmsSprites, EdgesCutTheSprite) {
    sprite(0, 9, 250, 0, 0x0F);   // six pixels before the right edge
    sprite(1, 29, 26, 0, 0x8F);   // early clock: 32 to the left, two pixels at x 0-1
    sprite(2, 49, 10, 0, 0x8F);   // early clock from x 10: nothing
    const std::vector<uint16_t> right = line(10);
    EXPECT_EQ(litPixels(right, colour(15)), 6);
    EXPECT_EQ(right[250], colour(15));
    EXPECT_EQ(right[255], colour(15));
    const std::vector<uint16_t> left = line(30);
    EXPECT_EQ(litPixels(left, colour(15)), 2);
    EXPECT_EQ(left[0], colour(15));
    EXPECT_EQ(left[1], colour(15));
    EXPECT_EQ(litPixels(line(50), colour(15)), 0);
}

TEST_F(TmsSprites, TheFifthSpriteOnALineIsFlaggedOnceWithItsNumber) {
    for (int i = 0; i < 6; ++i) sprite(i, 19, static_cast<uint8_t>(i * 20), 0, 0x02);
    sprite(6, 59, 0, 0, 0x02);
    for (int i = 7; i < 12; ++i) sprite(i, 59, static_cast<uint8_t>(i * 20), 0, 0x02);
    EXPECT_EQ(litPixels(line(20), colour(2)), 32); // four sprites show
    EXPECT_EQ(r_->status, 0x40 | 4);
    line(60);
    EXPECT_EQ(r_->status, 0x40 | 4) << "a later fifth sprite keeps the first number";
    r_->status = 0;
    line(60);
    EXPECT_EQ(r_->status, 0x40 | 10);
}

TEST_F(TmsSprites, OverlapsSetTheCoincidenceBitAlsoForATransparentSprite) {
    sprite(0, 9, 100, 0, 0x00); // transparent, first
    sprite(1, 9, 104, 0, 0x06);
    const std::vector<uint16_t> pixels = line(10);
    EXPECT_EQ(r_->status, 0x20);
    EXPECT_EQ(litPixels(pixels, colour(6)), 8) << "the transparent sprite lets the one behind show";
    r_->status = 0;
    sprite(1, 9, 108, 0, 0x06); // side by side, touching
    r_.reset();
    line(10);
    EXPECT_EQ(r_->status, 0x00);
}

TEST_F(TmsSprites, CoincidenceCountsOnlyVisiblePixels) {
    sprite(0, 9, 252, 0, 0x03);
    sprite(1, 9, 0, 0, 0x83); // early clock: x -32, nowhere near
    line(10);
    EXPECT_EQ(r_->status, 0x00);
}

TEST_F(TmsSprites, ABlankedDisplayShowsTheBackdropAndEvaluatesNoSprites) {
    for (int i = 0; i < 6; ++i) sprite(i, 19, 100, 0, 0x02);
    chip_.reg[1] = 0x00;
    chip_.reg[7] = 0x04;
    r_ = rendererOf(chip_);
    usePaletteOf(chip_, *r_);
    uint16_t row[kRowPixels];
    renderRow(r_.get(), kTopBorder + 20, row);
    for (uint16_t p : row) ASSERT_EQ(p, colour(4));
    EXPECT_EQ(r_->status, 0);
}

TEST(TmsRenderer, SpriteMasksCoverTheVisiblePixels) {
    TmsRenderer r{};
    initRenderer(&r);
    // 8 x 8 at x 250: six pixels from 250.
    EXPECT_EQ(r.spriteMasks[0][250].mask, 0xFC000000u);
    EXPECT_EQ(r.spriteMasks[0][250].startX, 250);
    // Early clock at x 26: the last two pixels at 0.
    EXPECT_EQ(r.spriteMasks[1][26].mask, 0xC0000000u);
    EXPECT_EQ(r.spriteMasks[1][26].leftShift, 6);
    EXPECT_EQ(r.spriteMasks[1][10].mask, 0u);
    // 32 wide at 240: sixteen pixels.
    EXPECT_EQ(r.spriteMasks[6][240].mask, 0xFFFF0000u);
    EXPECT_EQ(r.doubleBits[0x81], 0xC003);
}

}  // namespace
}  // namespace picsrc::test
