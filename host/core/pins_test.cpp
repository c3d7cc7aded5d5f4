#include "pins.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A pin as a module embeds it, with the calls its callback received.
struct RecordingPin {
    NKMOD_PIN pin{};
    std::vector<int32_t> calls;
};

void record(NKMOD_PIN* pin, int32_t level) {
    reinterpret_cast<RecordingPin*>(pin->user)->calls.push_back(level);
}

void drive(NKMOD_PIN& pin, int32_t value) { pin.input.handler(&pin.input, value); }

struct PinCase {
    const char* name;
    int32_t mode;
    bool withCallback;
    int32_t initialLevel;
    std::vector<int32_t> drives;
    std::vector<int32_t> levelsAfter;  // the level field after each drive
    std::vector<int32_t> calls;
};

class PinModes : public ::testing::TestWithParam<PinCase> {};

TEST_P(PinModes, FiltersDrivesAndStoresLevels) {
    const PinCase& c = GetParam();
    RecordingPin r;
    r.pin.user = reinterpret_cast<uintptr_t>(&r);
    nk::pinInit(&r.pin, c.mode, c.withCallback ? record : nullptr, c.initialLevel);
    ASSERT_EQ(r.pin.level, c.initialLevel);
    ASSERT_EQ(c.drives.size(), c.levelsAfter.size());
    for (size_t i = 0; i < c.drives.size(); ++i) {
        drive(r.pin, c.drives[i]);
        EXPECT_EQ(r.pin.level, c.levelsAfter[i]) << "after drive " << i << " of " << c.drives[i];
    }
    EXPECT_EQ(r.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Pins, PinModes,
    ::testing::Values(
        PinCase{"every_drive_reports_twice", NKPIN_ALWAYS, true, 0, {1, 1}, {1, 1}, {1, 1}},
        PinCase{"every_drive_reduces_values", NKPIN_ALWAYS, true, 1, {-5, 0, 3}, {0, 0, 1}, {0, 0, 1}},
        PinCase{"change_reports_once_for_5_then_7", NKPIN_CHANGE, true, 0, {5, 7}, {1, 1}, {1}},
        PinCase{"change_initial_high_ignores_first_high", NKPIN_CHANGE, true, 1, {1}, {1}, {}},
        PinCase{"change_both_ways", NKPIN_CHANGE, true, 0, {1, 0, 0, 2}, {1, 0, 0, 1}, {1, 0, 1}},
        PinCase{"rise_reports_each_rise", NKPIN_RISE, true, 0, {1, 0, 1}, {1, 0, 1}, {1, 1}},
        PinCase{"fall_reports_each_fall", NKPIN_FALL, true, 1, {0, 1, 0, 0}, {0, 1, 0, 0}, {0, 0}},
        PinCase{"fall_ignores_rise", NKPIN_FALL, true, 0, {1, 1}, {1, 1}, {}},
        PinCase{"invert_reports_inverted_level", NKPIN_INVERT, true, 0, {1, 1, 0}, {1, 1, 0}, {0, 1}},
        PinCase{"rise_as_low_once", NKPIN_RISE_AS_LOW, true, 0, {1, 0}, {1, 0}, {0}},
        PinCase{"rise_as_low_ignores_repeats", NKPIN_RISE_AS_LOW, true, 0, {2, 2, -1}, {1, 1, 0}, {0}},
        PinCase{"fall_as_high_each_fall", NKPIN_FALL_AS_HIGH, true, 1, {0, 1, 0}, {0, 1, 0}, {1, 1}},
        PinCase{"fall_as_high_ignores_steady_low", NKPIN_FALL_AS_HIGH, true, 0, {0, 0}, {0, 0}, {}},
        PinCase{"raw_reports_5_then_7", NKPIN_RAW, true, 0, {5, 7}, {5, 7}, {5, 7}},
        PinCase{"raw_keeps_negative_values", NKPIN_RAW, true, 0, {0, -4, -4, 0}, {0, -4, -4, 0}, {-4, 0}},
        PinCase{"raw_initial_value_as_given", NKPIN_RAW, true, 5, {5, 6}, {5, 6}, {6}},
        PinCase{"no_callback_stores_zero_for_minus_3", NKPIN_CHANGE, false, 1, {-3}, {0}, {}},
        PinCase{"no_callback_reduces_even_in_raw_mode", NKPIN_RAW, false, 0, {9, 0, 1}, {1, 0, 1}, {}},
        PinCase{"unknown_mode_reports_every_drive", 8, true, 0, {1, 1}, {1, 1}, {1, 1}}),
    [](const ::testing::TestParamInfo<PinCase>& info) { return info.param.name; });

TEST(Pins, InitLinksTheNullInputAndKeepsTheModulesWords) {
    NKMOD_PIN pin;
    pin.user = 0x1234;
    pin.input.user = 0x5678;
    pin.output = nullptr;
    NKMOD_PININPUT* returned = nk::pinInit(&pin, NKPIN_CHANGE, record, 1);
    EXPECT_EQ(returned, nk::nullPin());
    EXPECT_EQ(pin.output, nk::nullPin());
    EXPECT_EQ(pin.user, 0x1234u);
    EXPECT_EQ(pin.input.user, 0x5678u);
    EXPECT_EQ(pin.callback, &record);
    EXPECT_EQ(pin.level, 1);
    EXPECT_EQ(nk::nullPin()->user, 0u);
}

TEST(Pins, DrivingAnUnwiredOutputChangesNothing) {
    RecordingPin r;
    r.pin.user = reinterpret_cast<uintptr_t>(&r);
    nk::pinInit(&r.pin, NKPIN_ALWAYS, record, 0);
    const NKMOD_PININPUT before = *nk::nullPin();
    NKMOD_DRIVE(&r.pin, 1);
    NKMOD_DRIVE(&r.pin, 0);
    EXPECT_EQ(nk::nullPin()->handler, before.handler);
    EXPECT_EQ(nk::nullPin()->user, before.user);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(r.pin.level, 0);
}

TEST(Pins, AWiredOutputReachesTheDrivenPinsCallback) {
    RecordingPin driver;
    RecordingPin driven;
    driver.pin.user = reinterpret_cast<uintptr_t>(&driver);
    driven.pin.user = reinterpret_cast<uintptr_t>(&driven);
    nk::pinInit(&driver.pin, NKPIN_ALWAYS, record, 0);
    nk::pinInit(&driven.pin, NKPIN_RISE, record, 0);
    driver.pin.output = &driven.pin.input;  // what the wiring does with the GETPIN answer
    NKMOD_DRIVE(&driver.pin, 1);
    NKMOD_DRIVE(&driver.pin, 0);
    NKMOD_DRIVE(&driver.pin, 3);
    EXPECT_EQ(driven.calls, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(driven.pin.level, 1);
    EXPECT_TRUE(driver.calls.empty());
}

TEST(Pins, SetModeReplacesTheHandler) {
    RecordingPin r;
    r.pin.user = reinterpret_cast<uintptr_t>(&r);
    nk::pinInit(&r.pin, NKPIN_CHANGE, record, 0);
    drive(r.pin, 1);
    drive(r.pin, 1);
    EXPECT_EQ(r.calls, (std::vector<int32_t>{1}));

    NKMOD_PINHANDLER handler = nk::pinSetMode(&r.pin, NKPIN_ALWAYS);
    EXPECT_EQ(handler, r.pin.input.handler);
    drive(r.pin, 1);
    drive(r.pin, 1);
    EXPECT_EQ(r.calls, (std::vector<int32_t>{1, 1, 1}));

    // From raw values back to levels: the stored 5 differs from level 1.
    nk::pinSetMode(&r.pin, NKPIN_RAW);
    drive(r.pin, 5);
    nk::pinSetMode(&r.pin, NKPIN_CHANGE);
    drive(r.pin, 1);
    EXPECT_EQ(r.calls, (std::vector<int32_t>{1, 1, 1, 5, 1}));
    EXPECT_EQ(r.pin.level, 1);
}

TEST(Pins, SetModeOnAPinWithoutCallbackKeepsTheSilentCallback) {
    NKMOD_PIN pin{};
    nk::pinInit(&pin, NKPIN_CHANGE, nullptr, 0);
    const NKMOD_PINCALLBACK silent = pin.callback;
    ASSERT_NE(silent, nullptr);
    const NKMOD_PINHANDLER storeOnly = pin.input.handler;
    EXPECT_NE(nk::pinSetMode(&pin, NKPIN_RAW), storeOnly);
    drive(pin, 9);
    EXPECT_EQ(pin.level, 9);
    EXPECT_EQ(pin.callback, silent);
}

TEST(Pins, SetModeWithAnUnknownModeKeepsTheHandler) {
    NKMOD_PIN pin{};
    nk::pinInit(&pin, NKPIN_RISE, record, 0);
    const NKMOD_PINHANDLER rise = pin.input.handler;
    EXPECT_EQ(nk::pinSetMode(&pin, 8), rise);
    EXPECT_EQ(nk::pinSetMode(&pin, -1), rise);
    EXPECT_EQ(pin.input.handler, rise);
}

TEST(Pins, EachModeHasItsOwnHandler) {
    std::vector<NKMOD_PINHANDLER> seen;
    NKMOD_PIN pin{};
    nk::pinInit(&pin, NKPIN_ALWAYS, record, 0);
    for (int32_t mode = 0; mode < 8; ++mode) {
        NKMOD_PINHANDLER h = nk::pinSetMode(&pin, mode);
        for (NKMOD_PINHANDLER other : seen) EXPECT_NE(h, other) << "mode " << mode;
        seen.push_back(h);
    }
}

}  // namespace
