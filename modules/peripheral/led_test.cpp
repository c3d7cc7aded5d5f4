// The LED row: lamp counts, the default squares, cells of a bitmap, the
// refresh that draws only what changed, and the bitmap's geometry rules.
#include "led.h"

#include <gtest/gtest.h>

#include "periph_testbed.h"

namespace periph {
namespace {

using test::FakePicture;
using test::TestClock;

constexpr uint32_t kTicks = 600000; // 10,000 ticks a refresh

// A 32-bit bottom-up BMP of width x height whose pixel (x, y) is colour(x, y).
template <typename Colour>
std::vector<uint8_t> bmp32(uint32_t width, uint32_t height, Colour colour) {
    std::vector<uint8_t> f;
    test::putText(f, "BM");
    test::put32(f, 54 + width * height * 4);
    test::put32(f, 0);
    test::put32(f, 54);
    test::put32(f, 40);
    test::put32(f, width);
    test::put32(f, height);
    test::put16(f, 1);
    test::put16(f, 32);
    test::put32(f, 0);
    test::put32(f, width * height * 4);
    test::put32(f, 2835);
    test::put32(f, 2835);
    test::put32(f, 0);
    test::put32(f, 0);
    for (uint32_t row = height; row-- > 0;) {
        for (uint32_t x = 0; x < width; ++x) test::put32(f, colour(x, row) & 0xFFFFFF);
    }
    return f;
}

class LedTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureHost(); }
    void TearDown() override {
        if (instance_) instance_->release(instance_);
    }

    void create(uint32_t count) {
        instance_ = ledCreate(nullptr, count);
        ASSERT_NE(instance_, nullptr);
        ASSERT_EQ(0, control(NKCTRL_SETCLOCKGEN, 0, clock_.clock()));
    }
    void build() {
        ASSERT_EQ(0, control(NKCTRL_BUILDCOMPLETE));
        ASSERT_EQ(0, control(NKCTRL_SETPICSRC, 0, &picture_.pic));
        ASSERT_EQ(0, control(NKCTRL_RESET));
    }
    int32_t control(uint32_t code, uint64_t arg = 0, void* inout = nullptr) {
        return instance_->control(instance_, code, arg, inout);
    }
    void drive(uint32_t lamp, int32_t level) {
        NKMOD_PININPUT* cell = nullptr;
        ASSERT_EQ(0, control(NKCTRL_GETPIN | lamp, 0, &cell));
        cell->handler(cell, level);
    }
    // Refreshes: one period of machine time.
    void refresh() { clock_.run(kTicks / 60); }

    TestClock clock_{kTicks};
    FakePicture picture_;
    NKMOD_INSTANCE* instance_ = nullptr;
};

TEST_F(LedTest, LampCountsAndTheirPins) {
    struct Case {
        uint32_t asked, lamps;
    };
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{8, 8}, Case{32, 32}, Case{40, 32}}) {
        SCOPED_TRACE(c.asked);
        create(c.asked);
        build();
        EXPECT_EQ(picture_.width, 16 * c.lamps);
        EXPECT_EQ(picture_.height, 16u);
        EXPECT_EQ(picture_.view, (std::vector<uint32_t>{16 * c.lamps, 16, 0, 0, 16 * c.lamps, 16, 1}));
        NKMOD_PININPUT* cell = nullptr;
        EXPECT_EQ(0, control(NKCTRL_GETPIN | (c.lamps - 1), 0, &cell));
        EXPECT_EQ(NKRESULT_UNSUPPORTED, control(NKCTRL_GETPIN | c.lamps, 0, &cell));
        instance_->release(instance_);
        instance_ = nullptr;
    }
}

TEST_F(LedTest, DefaultSquaresFollowThePinsAtTheRefresh) {
    create(4);
    build();
    EXPECT_EQ(picture_.at(0, 0), kLedOff);
    drive(2, 1);
    EXPECT_EQ(picture_.at(40, 8), kLedOff) << "the picture waits for the refresh";
    refresh();
    for (uint32_t x = 0; x < 64; ++x) {
        const bool lit = x >= 32 && x < 48;
        EXPECT_EQ(picture_.at(x, 0), lit ? kLedOn : kLedOff) << x;
        EXPECT_EQ(picture_.at(x, 15), lit ? kLedOn : kLedOff) << x;
    }
}

TEST_F(LedTest, APulseWithinARefreshDrawsNothing) {
    create(2);
    build();
    refresh();
    const uint32_t draws = picture_.draws;
    drive(1, 1);
    drive(1, 0);
    refresh();
    EXPECT_EQ(picture_.draws, draws);
    drive(1, 1);
    refresh();
    EXPECT_EQ(picture_.draws, draws + 1);
    refresh();
    EXPECT_EQ(picture_.draws, draws + 1) << "no change, no draw";
}

TEST_F(LedTest, CellsOfABitmap) {
    // 4 cells of 16 x 16 across, upper half unlit, lower half lit: the
    // colour tells the cell and the half.
    const std::string path = test::scratch("lamps.bmp");
    test::writeFile(path, bmp32(64, 32, [](uint32_t x, uint32_t y) { return 0x100000u * (x / 16 + 1) + (y / 16); }));
    create(3);
    ASSERT_EQ(0, control(NKCTRL_SETVALUE | 32, 4));
    ASSERT_EQ(0, control(NKCTRL_SETVALUE | 0, 2));
    ASSERT_EQ(0, control(NKCTRL_SETVALUE | 1, 9)); // beyond the cells: the last
    ASSERT_EQ(NKRESULT_BADARG, control(NKCTRL_SETVALUE | 2, 256));
    ASSERT_EQ(NKRESULT_UNSUPPORTED, control(NKCTRL_SETVALUE | 33, 1));
    ASSERT_EQ(0, control(NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(test::u16(path).c_str())));
    build();
    EXPECT_EQ(picture_.width, 48u);
    EXPECT_EQ(picture_.height, 16u);
    EXPECT_EQ(picture_.at(0, 0), 0xFF300000u);  // lamp 0: cell 2, unlit
    EXPECT_EQ(picture_.at(16, 0), 0xFF400000u); // lamp 1: cell 3, unlit
    EXPECT_EQ(picture_.at(32, 0), 0xFF100000u); // lamp 2: cell 0, unlit
    drive(1, 1);
    refresh();
    EXPECT_EQ(picture_.at(31, 15), 0xFF400001u); // lamp 1: cell 3, lit
    EXPECT_EQ(picture_.at(32, 15), 0xFF100000u);
}

TEST_F(LedTest, BitmapGeometryRules) {
    const std::string path = test::scratch("wide.bmp");
    test::writeFile(path, bmp32(40, 20, [](uint32_t, uint32_t y) { return y < 10 ? 0x000080u : 0x0000FFu; }));
    const std::u16string path16 = test::u16(path);
    create(2);
    // Without a cell count a bitmap cannot be cut into cells.
    const uint32_t lines = nk::test::logMark();
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(path16.c_str())));
    EXPECT_NE(nk::test::logMark(), lines);
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_SETVALUE | 32, 0));
    // More cells than columns: a cell of no width.
    ASSERT_EQ(0, control(NKCTRL_SETVALUE | 32, 41));
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(path16.c_str())));
    EXPECT_EQ(NKRESULT_UNSUPPORTED, control(NKCTRL_SETSTRING | 0, 0, nullptr));
    EXPECT_LT(control(NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(u"no-such.bmp")), 0);
    build();
    EXPECT_EQ(picture_.width, 32u);

    // A bitmap after the build resizes the picture and tells the target.
    ASSERT_EQ(0, control(NKCTRL_SETVALUE | 32, 2));
    ASSERT_EQ(0, control(NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(path16.c_str())));
    EXPECT_EQ(picture_.width, 40u);
    EXPECT_EQ(picture_.height, 10u);
    EXPECT_EQ(picture_.at(39, 9), 0xFF000080u);
    drive(0, 1);
    refresh();
    EXPECT_EQ(picture_.at(0, 0), 0xFF0000FFu);
}

// A description that gives "pattern_count" after the bitmap: the cells are
// cut again to the new count (the bitmap's width over it), so that no cell
// lies past the bitmap; a count the bitmap cannot be cut into is refused
// and logged, and the cells stay as they were.
TEST_F(LedTest, APatternCountAfterTheBitmapCutsTheCellsAgain) {
    const std::string path = test::scratch("recut.bmp");
    test::writeFile(path, bmp32(64, 32, [](uint32_t x, uint32_t y) { return 0x010000u * (x + 1) + (y / 16); }));
    create(2);
    ASSERT_EQ(0, control(NKCTRL_SETVALUE | 32, 4));
    ASSERT_EQ(0, control(NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(test::u16(path).c_str())));
    ASSERT_EQ(0, control(NKCTRL_SETVALUE | 32, 8)); // cells of 8 x 16
    ASSERT_EQ(0, control(NKCTRL_SETVALUE | 0, 7));
    ASSERT_EQ(0, control(NKCTRL_SETVALUE | 1, 5));
    build();
    EXPECT_EQ(picture_.width, 16u);
    EXPECT_EQ(picture_.height, 16u);
    EXPECT_EQ(picture_.at(0, 0), 0xFF000000u | 0x010000u * (7 * 8 + 1)) << "lamp 0: cell 7 from column 56";
    EXPECT_EQ(picture_.at(7, 15), 0xFF000000u | 0x010000u * (7 * 8 + 8));
    EXPECT_EQ(picture_.at(8, 0), 0xFF000000u | 0x010000u * (5 * 8 + 1)) << "lamp 1: cell 5 from column 40";
    // After the build: fewer, wider cells; the lamp of cell 7 shows the last.
    ASSERT_EQ(0, control(NKCTRL_SETVALUE | 32, 2));
    EXPECT_EQ(picture_.width, 64u) << "two lamps of 32 columns";
    EXPECT_EQ(picture_.at(0, 0), 0xFF000000u | 0x010000u * (32 + 1));
    drive(1, 1);
    refresh();
    EXPECT_EQ(picture_.at(63, 15), 0xFF000001u | 0x010000u * 64);
    // 65 cells of a 64-column bitmap would be no columns wide.
    const uint32_t lines = nk::test::logMark();
    EXPECT_EQ(NKRESULT_BADARG, control(NKCTRL_SETVALUE | 32, 65));
    EXPECT_NE(nk::test::logMark(), lines);
    EXPECT_EQ(picture_.width, 64u);
    control(NKCTRL_UPDATE);
    EXPECT_EQ(picture_.at(0, 0), 0xFF000000u | 0x010000u * (32 + 1));
}

}  // namespace
}  // namespace periph
