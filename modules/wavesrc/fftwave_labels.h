// Where the fftwave view finds its labels and buttons in the label picture
// (resource/fftwave.bmp), shared by the kind and the program that draws the
// picture at build time.
#pragma once

#include <cstdint>

namespace wave {

// A rectangle of the label picture: x, y, width, height.
struct TextureRect {
    int16_t x, y, width, height;
};

constexpr int kLabelPictureWidth = 160;
constexpr int kLabelPictureHeight = 144;

// An input button; x += state x 16 for 0 muted, 1 on, 2 not wired.
constexpr TextureRect kButtonCell = {0, 0, 12, 8};
// The channel view; x += view x 32 for "LR", "RL", "L", "R".
constexpr TextureRect kChannelViewLabel = {0, 12, 32, 12};
// The view mode; y += mode x 12 for "LOG", "LINEAR", "WAVE".
constexpr TextureRect kViewModeLabel = {0, 24, 96, 12};
// The window functions: Hann, Hamming, Blackman, rectangular.
constexpr TextureRect kWindowLabels[4] = {{0, 72, 64, 12}, {0, 84, 72, 12}, {0, 96, 72, 12}, {0, 108, 32, 12}};
// The level of a grid line; x += k x 32 for 0, -20, -40, -60, -80 dB.
constexpr TextureRect kLevelLabel = {0, 120, 32, 12};
// A frequency of the logarithmic axis; x += k x 32 for 100, 1k, 10k.
constexpr TextureRect kFrequencyLabel = {0, 132, 32, 12};

}  // namespace wave
