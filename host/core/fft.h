// A radix-2 fast Fourier transform on single-precision complex values and
// the scaling of a spectrum bin to a bar on a decibel scale (host slots
// 95-99). The caller owns every table; nothing is allocated.
#pragma once

#include "nkmod.h"

namespace nk {

// n = 1 << log2n. Twiddle tables hold n pairs {sin, cos} (in the re and im
// fields), the swap list n / 2 + 1 pairs of indexes ended by {0, 0}. A log2n
// above 16 does not fit the 16-bit swap indexes: nothing is written then.
void fftSetup(uint32_t log2n, NKMOD_COMPLEX* twiddles, NKMOD_COMPLEX* inverseTwiddles, uint16_t* swapPairs);
// In place; no 1/n scaling. n must be a power of two of at least 2, anything
// else leaves the data as it is.
void fftRun(uint32_t n, NKMOD_COMPLEX* data, const NKMOD_COMPLEX* twiddles, const uint16_t* swapPairs);
// Magnitude relative to a full-scale 16-bit sine in its bin, limited to 0-100.
float fftMagnitude(uint32_t n, const NKMOD_COMPLEX* value);
// Bar height 0 .. height - 1 of a level on a 100 dB scale.
int32_t levelToBar(float level, int32_t height);
int32_t fftBar(const NKMOD_COMPLEX* value, uint32_t n, int32_t height);

}  // namespace nk
