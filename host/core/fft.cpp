// FFT and level bars.

#include "fft.h"

#include <cmath>

#include "log.h"

namespace nk {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr uint32_t kMaxLog2 = 16;

uint32_t reverseBits(uint32_t value, uint32_t bits)
{
    uint32_t result = 0;
    for (uint32_t i = 0; i < bits; ++i) {
        result = (result << 1) | ((value >> i) & 1u);
    }
    return result;
}

// The full-scale reference of a bin: a 16-bit sine of amplitude 32768
// yields (n / 2) * 32768 in its own bin. Float arithmetic keeps large n from
// overflowing the product.
float unscaledMagnitude(uint32_t n, const NKMOD_COMPLEX* value, bool* valid)
{
    const float reference = static_cast<float>(n >> 1) * 32768.0f;
    *valid = reference > 0.0f && value != nullptr;
    if (!*valid) {
        return 0.0f;
    }
    return std::sqrt(value->re * value->re + value->im * value->im) / reference;
}

}  // namespace

void fftSetup(uint32_t log2n, NKMOD_COMPLEX* twiddles, NKMOD_COMPLEX* inverseTwiddles, uint16_t* swapPairs)
{
    if (log2n > kMaxLog2) {
        logPrintf(u"\003fft : 2^%u points do not fit 16-bit indexes", log2n);
        return;
    }
    const uint32_t n = 1u << log2n;
    for (uint32_t k = 0; k < n; ++k) {
        const auto angle = static_cast<float>(static_cast<double>(k) * kTwoPi / static_cast<double>(n));
        if (twiddles != nullptr) {
            twiddles[k].re = std::sin(-angle);
            twiddles[k].im = std::cos(-angle);
        }
        if (inverseTwiddles != nullptr) {
            inverseTwiddles[k].re = std::sin(angle);
            inverseTwiddles[k].im = std::cos(angle);
        }
    }
    if (swapPairs == nullptr) {
        return;
    }
    uint32_t at = 0;
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t r = reverseBits(j, log2n);
        if (r > j) {
            swapPairs[at++] = static_cast<uint16_t>(j);
            swapPairs[at++] = static_cast<uint16_t>(r);
        }
    }
    swapPairs[at++] = 0;
    swapPairs[at] = 0;
}

void fftRun(uint32_t n, NKMOD_COMPLEX* data, const NKMOD_COMPLEX* twiddles, const uint16_t* swapPairs)
{
    // Any other n would walk the butterflies past the end of the data.
    if (n < 2 || (n & (n - 1)) != 0 || data == nullptr || twiddles == nullptr || swapPairs == nullptr) {
        return;
    }
    // Decimation in frequency: the output comes out in bit-reversed order.
    uint32_t stride = 1;
    for (uint32_t half = n >> 1; half >= 1; half >>= 1, stride <<= 1) {
        for (uint32_t group = 0; group < n; group += 2 * half) {
            NKMOD_COMPLEX* x = data + group;
            for (uint32_t i = 0; i < half; ++i) {
                const NKMOD_COMPLEX a = x[i];
                const NKMOD_COMPLEX b = x[i + half];
                const float sine = twiddles[i * stride].re;
                const float cosine = twiddles[i * stride].im;
                x[i].re = a.re + b.re;
                x[i].im = a.im + b.im;
                const float dRe = a.re - b.re;
                const float dIm = a.im - b.im;
                x[i + half].re = dRe * cosine - dIm * sine;
                x[i + half].im = dRe * sine + dIm * cosine;
            }
        }
    }
    // The list ends with the pair {0, 0}, which exchanges value 0 with itself.
    for (const uint16_t* pair = swapPairs;; pair += 2) {
        const uint16_t j = pair[0];
        const uint16_t r = pair[1];
        const NKMOD_COMPLEX t = data[j];
        data[j] = data[r];
        data[r] = t;
        if (j == 0 && r == 0) {
            break;
        }
    }
}

float fftMagnitude(uint32_t n, const NKMOD_COMPLEX* value)
{
    bool valid = false;
    const float magnitude = unscaledMagnitude(n, value, &valid);
    if (!(magnitude > 0.0f)) {
        return 0.0f;
    }
    return magnitude > 100.0f ? 100.0f : magnitude;
}

int32_t levelToBar(float level, int32_t height)
{
    // log10 of 0 is minus infinity and of a negative level NaN; neither may
    // reach the conversion to an integer.
    if (!(level > 0.0f) || height <= 0) {
        return 0;
    }
    const float t = (20.0f * std::log10(level) + 100.0f) * static_cast<float>(height) / 100.0f;
    if (!(t >= 0.0f)) {
        return 0;
    }
    if (t >= static_cast<float>(height - 1)) {
        return height - 1;
    }
    return static_cast<int32_t>(t);
}

int32_t fftBar(const NKMOD_COMPLEX* value, uint32_t n, int32_t height)
{
    bool valid = false;
    const float magnitude = unscaledMagnitude(n, value, &valid);
    return valid ? levelToBar(magnitude, height) : 0;
}

}  // namespace nk
