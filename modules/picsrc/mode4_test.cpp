// The 315-5124's tile mode against the reference model: whole frames of
// small fixtures with scrolling, the scroll locks, the blanked column, flips,
// priority and the sprite layouts; the sprite overflow and collision per line;
// and the colour formats.
#include <gtest/gtest.h>

#include <cstring>

#include "picsrc_testbed.h"

namespace picsrc::test {
namespace {

// Pseudo-random memory and colour RAM, the given registers (R0-R10), and a
// table of count sprites ended by y = 208.
RefChip fixture(uint32_t seed, std::initializer_list<uint8_t> regs, int sprites) {
    RefChip chip;
    Bytes bytes(seed);
    for (uint8_t& b : chip.vram) b = bytes.next();
    for (uint8_t& c : chip.cram) c = bytes.next() & 0x3F;
    int i = 0;
    for (uint8_t value : regs) chip.reg[i++] = value;
    const int table = (chip.reg[5] & 0x7E) * 0x80;
    for (int s = 0; s < sprites && s < 64; ++s) {
        uint8_t y = bytes.next() % 200;
        if (y == 208) y = 209;
        chip.vram[table + s] = static_cast<uint8_t>(s % 9 == 8 ? 0xF4 + s % 12 : y);
    }
    if (sprites < 64) chip.vram[table + sprites] = 208;
    return chip;
}

// Each row as the chip makes it: the sprites found during the line before,
// then the row.
void expectFrame(const RefChip& chip) {
    std::unique_ptr<TmsRenderer> r = rendererOf(chip);
    Mode4State m = mode4Of(chip);
    uint16_t row[kRowPixels];
    for (uint32_t y = 0; y < kPictureRows; ++y) {
        const uint32_t a = y - kTopBorder;
        r->status = 0;
        const int32_t collision = mode4EvaluateSprites(r.get(), &m, a);
        if (a < kActiveLines) {
            ASSERT_EQ((r->status & 0x40) != 0, refMode4Overflow(chip, static_cast<int>(a))) << "line " << a;
            ASSERT_EQ(collision, m.displayLatch ? refMode4Collision(chip, static_cast<int>(a)) : -1) << "line " << a;
        }
        mode4RenderRow(r.get(), &m, y, row);
        const std::string difference = firstDifference(chip, y, row);
        ASSERT_TRUE(difference.empty()) << difference;
    }
}

struct Mode4Case {
    const char* name;
    std::initializer_list<uint8_t> regs; // R0-R10
    int sprites;
};

// Name table 0x3800, sprites at 0x3F00 unless a case says otherwise.
const Mode4Case kCases[] = {
    {"unscrolled", {0x06, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0x03, 0x00, 0x00, 0xFF}, 16},
    {"scrolled", {0x06, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0x05, 0x1D, 0x33, 0xFF}, 16},
    {"scrolled past the bottom", {0x06, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0x05, 0xF3, 0xDF, 0xFF}, 16},
    {"top rows and right columns locked", {0xC6, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0x0A, 0x2B, 0x51, 0xFF}, 16},
    {"left column blanked", {0x26, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0x0C, 0x07, 0x00, 0xFF}, 16},
    {"sprites shifted left", {0x0E, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0x01, 0x00, 0x00, 0xFF}, 20},
    {"8 x 16 sprites", {0x06, 0x42, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0xFF}, 24},
    {"doubled sprites", {0x06, 0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0x04, 0x00, 0x00, 0xFF}, 24},
    {"doubled 8 x 16 sprites", {0x06, 0x43, 0xFF, 0xFF, 0xFF, 0x81, 0xFF, 0x06, 0x9A, 0x17, 0xFF}, 40},
    {"name table bit 10 masked", {0x06, 0x40, 0xFE, 0xFF, 0xFF, 0xFF, 0xFB, 0x07, 0x00, 0x00, 0xFF}, 8},
    {"other name table", {0x66, 0x40, 0xF5, 0xFF, 0xFF, 0x7F, 0xFB, 0x0F, 0x88, 0x70, 0xFF}, 30},
    {"display off", {0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0x09, 0x00, 0x00, 0xFF}, 16},
};

class Mode4Frames : public ::testing::TestWithParam<Mode4Case> {};

TEST_P(Mode4Frames, MatchTheReferencePixelByPixel) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        expectFrame(fixture(seed * 104729, GetParam().regs, GetParam().sprites));
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Mode4, Mode4Frames, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

// A screen of one solid tile with one hand-placed sprite.
class Mode4Sprites : public ::testing::Test {
protected:
    Mode4Sprites() {
        chip_.reg[0] = 0x06;
        chip_.reg[1] = 0x40;
        chip_.reg[2] = 0xFF;
        chip_.reg[5] = 0xFF;
        chip_.reg[6] = 0xFB;
        chip_.reg[7] = 0x00;
        chip_.cram[1] = 0x03;      // background colour 1: red
        chip_.cram[16 + 2] = 0x0C; // sprite colour 2: green
        // Tile 0: colour 1 everywhere; tile 1: colour 2 everywhere.
        for (int line = 0; line < 8; ++line) {
            chip_.vram[line * 4] = 0xFF;
            chip_.vram[32 + line * 4 + 1] = 0xFF;
        }
        chip_.vram[0x3F00] = 208;
    }
    void sprite(int i, uint8_t y, uint8_t x, uint8_t tile) {
        chip_.vram[0x3F00 + i] = y;
        chip_.vram[0x3F00 + i + 1] = 208;
        chip_.vram[0x3F80 + 2 * i] = x;
        chip_.vram[0x3F80 + 2 * i + 1] = tile;
    }
    std::vector<uint16_t> line(uint32_t a) {
        r_ = rendererOf(chip_);
        m_ = mode4Of(chip_);
        collision_ = mode4EvaluateSprites(r_.get(), &m_, a);
        uint16_t row[kRowPixels];
        mode4RenderRow(r_.get(), &m_, kTopBorder + a, row);
        EXPECT_EQ(firstDifference(chip_, kTopBorder + a, row), "");
        return std::vector<uint16_t>(row + kLeftBorder, row + kLeftBorder + 256);
    }
    RefChip chip_;
    std::unique_ptr<TmsRenderer> r_;
    Mode4State m_{};
    int32_t collision_ = -1;
};

TEST_F(Mode4Sprites, APriorityTileCoversSprites) {
    sprite(0, 9, 40, 1);
    const uint16_t green = smsColour(0x0C);
    const uint16_t red = smsColour(0x03);
    EXPECT_EQ(line(10)[40], green);
    // The tile under x 40 of line 10 in front of sprites.
    chip_.vram[0x3800 + 64 + 5 * 2 + 1] = 0x10;
    EXPECT_EQ(line(10)[40], red);
    EXPECT_EQ(line(10)[39], red);
}

TEST_F(Mode4Sprites, ANinthSpriteSetsTheOverflowBit) {
    for (int i = 0; i < 9; ++i) sprite(i, 99, static_cast<uint8_t>(i * 24), 1);
    const std::vector<uint16_t> pixels = line(100);
    EXPECT_EQ(r_->status & 0x40, 0x40);
    EXPECT_EQ(pixels[8 * 24], smsColour(0x03)) << "the ninth sprite is not shown";
    EXPECT_EQ(collision_, -1);
    sprite(8, 90, 0, 1);
    line(100);
    EXPECT_EQ(r_->status & 0x40, 0);
}

TEST_F(Mode4Sprites, CollisionsAreFoundWhereOpaquePixelsMeet) {
    sprite(0, 9, 40, 1);
    sprite(1, 9, 45, 1);
    line(10);
    EXPECT_EQ(collision_, 45);
    // Colour index 0 is no pixel.
    sprite(1, 9, 45, 2);
    line(10);
    EXPECT_EQ(collision_, -1);
}

TEST(Mode4Colours, MasterSystemAndGameGearColours) {
    EXPECT_EQ(smsColour(0x00), 0x0000);
    EXPECT_EQ(smsColour(0x3F), 0x7FFF);
    EXPECT_EQ(smsColour(0x01), 10 << 10);
    EXPECT_EQ(smsColour(0x08), 20 << 5);
    EXPECT_EQ(smsColour(0x30), 31);
    EXPECT_EQ(gameGearColour(0xFF, 0x0F), 0x7FFF);
    EXPECT_EQ(gameGearColour(0x0F, 0x00), 31 << 10);
    EXPECT_EQ(gameGearColour(0x10, 0x08), (2 << 5) | 17);
    Mode4State m{};
    mode4SetColour(&m, 33, 0x1234);
    EXPECT_EQ(m.cram[1], 0x1234);
    EXPECT_EQ(m.cramPriority[1], 0x9234);
    mode4SetColour(&m, 16, 0x0042);
    EXPECT_EQ(m.cramPriority[16], 0x0042) << "index 0 of a palette is never in front";
}

}  // namespace
}  // namespace picsrc::test
