// Where the data recorder's panel finds its pictures in its bitmap
// (resource/datarecorder.bmp), shared by the kind and the program that draws
// the bitmap at build time.
//
//   0, 0, 352 x 80                    the panel's background
//   24i, 80 + 24j, 24 x 24            image j of button i (i, j = 0-5)
//   144 + 8(c & 15), 80 + 8(c >> 4)   glyph c (0-127) of font 0
//   144 + 8(c & 15), 144 + 8(c >> 4)  glyph c of font 1 (highlighted)
//   272 + 16(k & 3), 80 + 16(k >> 2)  counter digit image k: 0-9, 11 blank
#pragma once

#include <cstdint>

namespace periph {

constexpr int kPanelWidth = 352;
constexpr int kPanelHeight = 80;
constexpr int kSheetWidth = 352;
constexpr int kSheetHeight = 224;

constexpr int kButtonSize = 24;
constexpr int kButtonImagesY = 80;
// Images of a button: 0 normal, 1 on, 2 hover, 3 on and hover, 4 disabled,
// 5 disabled and on.
constexpr int kButtonImages = 6;

constexpr int kGlyph = 8;
constexpr int kFont0X = 144;
constexpr int kFont0Y = 80;
constexpr int kFont1Y = 144;

constexpr int kDigit = 16;
constexpr int kDigitsX = 272;
constexpr int kDigitsY = 80;
constexpr int kDigitBlank = 11;

// The twelve buttons: record, play, rewind, fast forward, pause, open, then
// the six segment labels.
enum : uint8_t { kButtonPush, kButtonRepeat, kButtonToggle };

struct PanelButton {
    uint8_t type;
    int16_t x, y, width, height;
};

constexpr int kButtons = 12;
constexpr PanelButton kPanelButtons[kButtons] = {
    {kButtonPush, 8, 50, 24, 24},    {kButtonPush, 48, 50, 24, 24},   {kButtonRepeat, 76, 50, 24, 24},
    {kButtonRepeat, 104, 50, 24, 24}, {kButtonPush, 132, 50, 24, 24}, {kButtonPush, 160, 50, 24, 24},
    {kButtonToggle, 202, 2, 146, 12}, {kButtonToggle, 202, 14, 146, 12}, {kButtonToggle, 202, 26, 146, 12},
    {kButtonToggle, 202, 38, 146, 12}, {kButtonToggle, 202, 50, 146, 12}, {kButtonToggle, 202, 62, 146, 12},
};

// The counters (current and end seconds) and the format line.
constexpr int kCurrentX = 24;
constexpr int kEndX = 104;
constexpr int kCountersY = 8;
constexpr int kFormatY = 32;
constexpr int kRateX = 48;
constexpr int kChannelsX = 120;
constexpr int kBitsX = 168;

}  // namespace periph
