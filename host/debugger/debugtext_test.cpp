// The status bar's elapsed time and the address texts.
#include "debugtext.h"

#include <gtest/gtest.h>

#include "testsupport/testing.h"

namespace nk {
namespace {

using test::narrow;

std::string elapsed(uint64_t ticks, uint32_t frequency) {
    char16_t out[256];
    formatElapsedTime(ticks, frequency, out, 256);
    return narrow(out);
}

TEST(ElapsedTime, EachMagnitudeAndTheEdges) {
    EXPECT_EQ("419ns : 1clk", elapsed(3, 7159090));
    EXPECT_EQ("999.98us : 3579clk", elapsed(7159, 7159090));
    EXPECT_EQ("1.00s : 3579545clk", elapsed(7159090, 7159090));
    EXPECT_EQ("1.50ms : 750clk", elapsed(1500, 1000000));
    EXPECT_EQ("999ns : 499clk", elapsed(999, 1000000000));
    EXPECT_EQ("1.00us : 500clk", elapsed(1000, 1000000000));
    EXPECT_EQ("61.25s : 61250000clk", elapsed(122500000, 2000000));
    EXPECT_EQ("", elapsed(0, 7159090));
    // No frequency: nothing to divide by, nothing shown.
    EXPECT_EQ("", elapsed(1000, 0));
}

TEST(ElapsedTime, LongRunsNeverOverflow) {
    // 10^12 ticks at 7.16 M ticks a second: 139,682 s, far beyond what
    // ticks x 10^9 holds in 64 bits.
    EXPECT_EQ("139682.55s : 500000000000clk", elapsed(1000000000000ull, 7159090));
    EXPECT_EQ("18446744073709551615.00s : 9223372036854775807clk", elapsed(UINT64_MAX, 1));
    EXPECT_EQ("4294967297.00s : 9223372036854775807clk", elapsed(UINT64_MAX, 0xFFFFFFFFu));
}

TEST(AddressText, DigitsFollowTheSpace) {
    char16_t out[64];
    formatPrefixedAddress(0x1A, 0xFFFF, out, 64);
    EXPECT_EQ("0x001a", narrow(out));
    formatPrefixedAddress(0x1A, 0xFF, out, 64);
    EXPECT_EQ("0x1a", narrow(out));
    formatPrefixedAddress(0, 0, out, 64);
    EXPECT_EQ("0x0", narrow(out));
    formatPrefixedAddress(0xABCDEF01, 0xFFFFFFFF, out, 64);
    EXPECT_EQ("0xabcdef01", narrow(out));
    formatAddressRange(0, 0xFFFF, out, 64);
    EXPECT_EQ("0x0000 - 0xffff", narrow(out));
    EXPECT_EQ(5u, addressDigits(0x1FFFF));
}

TEST(BreakpointRowText, SourceLineOrAddress) {
    char16_t out[64];
    formatBreakpointRow(u"main.c", 12, 0x1234, 0xFFFF, out, 64);
    EXPECT_EQ("main.c(12)", narrow(out));
    formatBreakpointRow(nullptr, 0, 0x1A, 0xFFFF, out, 64);
    EXPECT_EQ("0x001a", narrow(out));
    formatBreakpointRow(nullptr, 0, 0x1A, 0xFFFFFF, out, 64);
    EXPECT_EQ("0x00001a", narrow(out));
}

}  // namespace
}  // namespace nk
