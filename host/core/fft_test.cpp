/*
 * Tests the FFT and the level bars against known spectra, a direct transform in double precision
 * and hand-picked limits. A Tables object fills both twiddle tables and the swap list when it is
 * built, and fftRun then reads them. Both directions share one swap list; only the twiddle table
 * decides the sign. The transform works in place, so tests that compare against the input keep a
 * copy of it first.
 */
#include "fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Tables {
    // The list is pre-filled with 0xEEEE so that entries fftSetup leaves alone cannot pass for the
    // closing {0, 0}. For log2n = 3 it has 10 entries, of which 6 get written.
    explicit Tables(uint32_t log2n)
        : n(1u << log2n), forward(n), inverse(n), swaps(2 * (n / 2 + 1), 0xEEEE)
    {
        nk::fftSetup(log2n, forward.data(), inverse.data(), swaps.data());
    }
    // Must stay declared ahead of the vectors: members are initialised in declaration order, and
    // the vector sizes are computed from n.
    uint32_t n;
    std::vector<NKMOD_COMPLEX> forward;
    std::vector<NKMOD_COMPLEX> inverse;
    std::vector<uint16_t> swaps;
};

// Sums every input for every output, without 1/n scaling, as fftRun does. A sign of -1 corresponds
// to the forward table, +1 to the inverse one.
std::vector<std::complex<double>> naiveDft(const std::vector<NKMOD_COMPLEX>& x, double sign)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum;
        for (size_t m = 0; m < n; ++m) {
            // Whole turns change nothing, so the remainder keeps the angle small and precise: for
            // n = 2048 and k = m = 2047 the product 4190209 reduces to 1.
            const double angle = sign * 2 * kPi * static_cast<double>((k * m) % n) / static_cast<double>(n);
            sum += std::complex<double>(x[m].re, x[m].im) * std::polar(1.0, angle);
        }
        out[k] = sum;
    }
    return out;
}

TEST(Fft, SwapListsPairEachIndexWithItsBitReverse)
{
    Tables two(1);
    EXPECT_EQ(two.swaps[0], 0);
    EXPECT_EQ(two.swaps[1], 0);
    Tables eight(3);
    // Over 3 bits 001 pairs with 100 and 011 with 110, while 0, 2, 5 and 7 are their own reversals
    // and get no entry.
    const std::vector<uint16_t> expected = {1, 4, 3, 6, 0, 0};
    EXPECT_EQ(std::vector<uint16_t>(eight.swaps.begin(), eight.swaps.begin() + 6), expected);
    Tables big(11);
    size_t pairs = 0;
    while (big.swaps[2 * pairs] != 0 || big.swaps[2 * pairs + 1] != 0) {
        // The lower index comes first, so a pair appears once; listed again the other way round,
        // it would undo its own exchange.
        EXPECT_LT(big.swaps[2 * pairs], big.swaps[2 * pairs + 1]);
        ++pairs;
    }
    // 2048 indexes, 64 of them palindromes over 11 bits.
    EXPECT_EQ(pairs, (2048u - 64u) / 2);
}

TEST(Fft, SetupRefusesMorePointsThanSixteenBitIndexesReach)
{
    NKMOD_COMPLEX forward[2] = {{7, 7}, {7, 7}};
    NKMOD_COMPLEX inverse[2] = {{7, 7}, {7, 7}};
    uint16_t swaps[4] = {9, 9, 9, 9};
    // 17 is turned down before the first write, which is why arrays this small are enough.
    nk::fftSetup(17, forward, inverse, swaps);
    EXPECT_EQ(forward[0].re, 7);
    EXPECT_EQ(inverse[1].im, 7);
    EXPECT_EQ(swaps[0], 9);
    EXPECT_EQ(swaps[3], 9);
}

TEST(Fft, TwiddlesAreSineAndCosineOfTheAngle)
{
    Tables t(4);
    for (uint32_t k = 0; k < t.n; ++k) {
        const double angle = 2 * kPi * k / t.n;
        EXPECT_NEAR(t.forward[k].re, -std::sin(angle), 1e-6) << k;
        EXPECT_NEAR(t.forward[k].im, std::cos(angle), 1e-6) << k;
        EXPECT_NEAR(t.inverse[k].re, std::sin(angle), 1e-6) << k;
        EXPECT_NEAR(t.inverse[k].im, std::cos(angle), 1e-6) << k;
    }
}

TEST(Fft, TwoPointTransform)
{
    Tables t(1);
    std::vector<NKMOD_COMPLEX> x = {{1, 0}, {1, 0}};
    nk::fftRun(2, x.data(), t.forward.data(), t.swaps.data());
    EXPECT_FLOAT_EQ(x[0].re, 2);
    EXPECT_FLOAT_EQ(x[0].im, 0);
    EXPECT_FLOAT_EQ(x[1].re, 0);
    EXPECT_FLOAT_EQ(x[1].im, 0);
}

TEST(Fft, KnownTransforms)
{
    Tables t(4);
    const uint32_t n = t.n;
    // An impulse at 0 is flat; a constant puts everything into bin 0.
    std::vector<NKMOD_COMPLEX> impulse(n, {0, 0});
    impulse[0] = {1, 0};
    nk::fftRun(n, impulse.data(), t.forward.data(), t.swaps.data());
    std::vector<NKMOD_COMPLEX> dc(n, {0.5f, 0});
    nk::fftRun(n, dc.data(), t.forward.data(), t.swaps.data());
    for (uint32_t k = 0; k < n; ++k) {
        EXPECT_NEAR(impulse[k].re, 1, 1e-6) << k;
        EXPECT_NEAR(impulse[k].im, 0, 1e-6) << k;
        // 16 inputs of 0.5 add up to 8, as the transform does not divide by n.
        EXPECT_NEAR(dc[k].re, k == 0 ? 8 : 0, 1e-5) << k;
        EXPECT_NEAR(dc[k].im, 0, 1e-5) << k;
    }
    // e^(2 pi i 3m/n) lands in bin 3 with the forward table.
    std::vector<NKMOD_COMPLEX> tone(n);
    for (uint32_t m = 0; m < n; ++m) {
        tone[m] = {static_cast<float>(std::cos(2 * kPi * 3 * m / n)), static_cast<float>(std::sin(2 * kPi * 3 * m / n))};
    }
    nk::fftRun(n, tone.data(), t.forward.data(), t.swaps.data());
    for (uint32_t k = 0; k < n; ++k) {
        EXPECT_NEAR(std::hypot(tone[k].re, tone[k].im), k == 3 ? 16 : 0, 1e-4) << k;
    }
}

TEST(Fft, MatchesADirectTransformBothWays)
{
    for (uint32_t log2n : {1u, 2u, 5u, 8u, 11u}) {
        Tables t(log2n);
        std::vector<NKMOD_COMPLEX> x(t.n);
        uint32_t seed = log2n;
        for (auto& v : x) {
            seed = seed * 1664525u + 1013904223u;
            // The shift leaves 24 bits, so the cast is never negative and values run from 0 to
            // 1.999. The seed depends only on log2n, which makes failures repeatable.
            v.re = static_cast<float>(static_cast<int32_t>(seed >> 8) % 2000) / 1000.0f;
            seed = seed * 1664525u + 1013904223u;
            v.im = static_cast<float>(static_cast<int32_t>(seed >> 8) % 2000) / 1000.0f;
        }
        const std::vector<NKMOD_COMPLEX> input = x;
        for (double sign : {-1.0, 1.0}) {
            SCOPED_TRACE(testing::Message() << "n " << t.n << (sign < 0 ? " forward" : " inverse"));
            std::vector<NKMOD_COMPLEX> y = input;
            nk::fftRun(t.n, y.data(), sign < 0 ? t.forward.data() : t.inverse.data(), t.swaps.data());
            const auto want = naiveDft(input, sign);
            double worst = 0;
            double scale = 0;
            for (uint32_t k = 0; k < t.n; ++k) {
                worst = std::max(worst, std::abs(std::complex<double>(y[k].re, y[k].im) - want[k]));
                scale = std::max(scale, std::abs(want[k]));
            }
            // The limit is relative to the largest bin because single-precision rounding errors
            // grow with the size of the sums.
            EXPECT_LT(worst, 1e-4 * scale);
        }
    }
}

TEST(Fft, ForwardThenInverseScalesByN)
{
    Tables t(10);
    std::vector<NKMOD_COMPLEX> x(t.n);
    for (uint32_t m = 0; m < t.n; ++m) {
        x[m] = {static_cast<float>(std::sin(m * 0.37)), static_cast<float>(m % 7) - 3.0f};
    }
    const std::vector<NKMOD_COMPLEX> input = x;
    nk::fftRun(t.n, x.data(), t.forward.data(), t.swaps.data());
    nk::fftRun(t.n, x.data(), t.inverse.data(), t.swaps.data());
    for (uint32_t m = 0; m < t.n; ++m) {
        EXPECT_NEAR(x[m].re, input[m].re * t.n, 2e-2) << m;
        EXPECT_NEAR(x[m].im, input[m].im * t.n, 2e-2) << m;
    }
}

TEST(Fft, RunRefusesLengthsThatAreNotPowersOfTwo)
{
    Tables t(4);
    std::vector<NKMOD_COMPLEX> x(12, {1, 2});
    // 12 & 11 is 8, not zero, so the call returns early; the next one fails the minimum of 2.
    // Exact comparison works since no value is touched.
    nk::fftRun(12, x.data(), t.forward.data(), t.swaps.data());
    nk::fftRun(1, x.data(), t.forward.data(), t.swaps.data());
    for (const auto& v : x) {
        EXPECT_EQ(v.re, 1);
        EXPECT_EQ(v.im, 2);
    }
}

TEST(Fft, FullScaleSineInItsBinHasMagnitudeOne)
{
    Tables t(11);
    std::vector<NKMOD_COMPLEX> x(t.n);
    for (uint32_t m = 0; m < t.n; ++m) {
        x[m] = {static_cast<float>(32768.0 * std::sin(2 * kPi * 64 * m / t.n)), 0};
    }
    nk::fftRun(t.n, x.data(), t.forward.data(), t.swaps.data());
    EXPECT_NEAR(nk::fftMagnitude(t.n, &x[64]), 1.0f, 1e-4);
    // A real sine splits evenly between bin 64 and its mirror 1984, each reaching 1024 * 32768,
    // the reference for n = 2048.
    EXPECT_NEAR(nk::fftMagnitude(t.n, &x[t.n - 64]), 1.0f, 1e-4);
    EXPECT_LT(nk::fftMagnitude(t.n, &x[63]), 1e-4f);
    EXPECT_EQ(nk::fftBar(&x[64], t.n, 64), 63);
    // Zero height needs (dB + 100) * 64 / 100 below 1, so rounding noise in the neighbouring bin
    // must stay under about -98.4 dB.
    EXPECT_EQ(nk::fftBar(&x[63], t.n, 64), 0);
}

TEST(Fft, MagnitudeIsLimited)
{
    const NKMOD_COMPLEX huge = {1e10f, 0};
    // 1e10 / (1024 * 32768) is about 298, which is cut to 100. fftBar works from the uncut value
    // and is limited by the height instead.
    EXPECT_EQ(nk::fftMagnitude(2048, &huge), 100.0f);
    EXPECT_EQ(nk::fftBar(&huge, 2048, 64), 63);
    const NKMOD_COMPLEX zero = {0, 0};
    EXPECT_EQ(nk::fftMagnitude(2048, &zero), 0.0f);
    EXPECT_EQ(nk::fftBar(&zero, 2048, 64), 0);
    // (n >> 1) << 15 passes 32 bits from n = 2^18 on; the scale stays right.
    const NKMOD_COMPLEX bin = {static_cast<float>(1u << 17) * 32768.0f, 0};
    EXPECT_NEAR(nk::fftMagnitude(1u << 18, &bin), 1.0f, 1e-6);
    EXPECT_EQ(nk::fftMagnitude(1, &bin), 0.0f) << "one point has no full-scale reference";
}

TEST(Fft, LevelToBar)
{
    const struct {
        float level;
        int32_t height;
        int32_t bar;
    } cases[] = {
        {1.0f, 64, 63},      // 0 dB
        {0.01f, 100, 60},    // -40 dB
        {0.00001f, 64, 0},   // -100 dB
        {0.000001f, 64, 0},  // below the scale
        {0.0f, 64, 0},       // minus infinity dB
        {-1.0f, 64, 0},      // no logarithm at all
        {NAN, 64, 0},
        {INFINITY, 64, 63},
        {50.0f, 64, 63},     // above 0 dB
        {1.0f, 1, 0},
        {1.0f, 0, 0},
    };
    for (const auto& c : cases) {
        // The bar is (dB + 100) * height / 100, truncated and capped at height - 1: -40 dB at
        // height 100 gives 60, while 0 dB at height 64 gives 64, capped to 63.
        EXPECT_EQ(nk::levelToBar(c.level, c.height), c.bar) << c.level << " " << c.height;
    }
}

}  // namespace
