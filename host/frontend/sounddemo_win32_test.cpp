// The sound demo in the player under Wine: the system nuvok ships
// (config/sounddemo.ini with cpu.nkmod and wavesrc.nkmod) plays through
// DirectSound, and the mixer's spectrum view is drawn by Direct3D.
//
// The output buffer's first block is placed just before the buffer's end,
// so the blocks read back run across its wrap: each chip's tone (the other
// muted with the mixer's button, clicked as a person would) must keep its
// pitch and its period through every block joint and through the wrap. A
// screenshot of the view goes to the test logs (build/logs).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app.h"
#include "builder.h"
#include "clock_testing.h"
#include "direct3d_capture_win32.h"
#include "hostservices.h"
#include "loader.h"
#include "machinethread.h"
#include "nkmodwindow.h"
#include "playerwnd.h"
#include "sound.h"
#include "playersystem_testing.h"
#include "soundreadback_testing.h"
#include "sysdesc.h"
#include "testsupport/testing.h"
#include "testsupport_win32.h"
#include "text.h"

namespace nk {
namespace {

constexpr uint32_t kRate = test::kPlayerRate;
constexpr double kPsgHz = 3579545.0 / (32 * 254); // what the program plays first
constexpr double kAyHz = 1789773.0 / (16 * 202);
// The first block lands 50 ms before the end of the two-second buffer.
constexpr int32_t kLatencyMs = 1950;
constexpr uint32_t kBlockFrames = kRate / 100;
constexpr uint32_t kReadFrames = 10 * kBlockFrames;

class SoundDemoPlayer : public test::PlayerSystemTest {
protected:
    void SetUp() override {
        startPlayer(u"sounddemo", kLatencyMs, 32);
        if (HasFatalFailure()) return;
        SetForegroundWindow(player_->hwnd);
    }

    // A click on the mixer's toolbar, sent to the player as the mouse would.
    void click(int x, int y) {
        SendMessageW(player_->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessageW(player_->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
};

// The rising crossings of the middle level, placed between samples.
std::vector<double> risingCrossings(const std::vector<int16_t>& s) {
    const auto range = std::minmax_element(s.begin(), s.end());
    const double middle = (*range.first + *range.second) / 2.0;
    std::vector<double> at;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < middle && s[i] >= middle) at.push_back((i - 1) + (middle - s[i - 1]) / (s[i] - s[i - 1]));
    }
    return at;
}

// The tone's frequency over the samples; every period between them within
// a sample of the mean (a click or a gap anywhere would break that).
void expectSteadyTone(const std::vector<int16_t>& samples, double hz) {
    ASSERT_EQ(samples.size(), kReadFrames);
    // The first block holds the program's start.
    const std::vector<int16_t> tone(samples.begin() + kBlockFrames, samples.end());
    const auto range = std::minmax_element(tone.begin(), tone.end());
    EXPECT_GT(*range.second - *range.first, 3000);
    const std::vector<double> at = risingCrossings(tone);
    ASSERT_GT(at.size(), 20u);
    const double period = (at.back() - at.front()) / (at.size() - 1);
    const double measured = kRate / period;
    EXPECT_LT(std::fabs(1200.0 * std::log2(measured / hz)), 1.0) << measured << " Hz for " << hz;
    for (size_t k = 1; k < at.size(); ++k) EXPECT_NEAR(at[k] - at[k - 1], period, 1.0) << "period " << k;
}

// A top-down picture of 0xRRGGBB pixels as a bottom-up 24-bit BMP file.
bool writeScreenshot(const std::string& path, const test::ScreenCapture& shot) {
    const uint32_t stride = (static_cast<uint32_t>(shot.width) * 3 + 3) & ~3u;
    std::vector<uint8_t> f(54 + static_cast<size_t>(stride) * shot.height, 0);
    auto put32 = [&f](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, static_cast<uint32_t>(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(shot.width));
    put32(22, static_cast<uint32_t>(shot.height));
    f[26] = 1;
    f[28] = 24;
    for (int y = 0; y < shot.height; ++y) {
        uint8_t* row = f.data() + 54 + static_cast<size_t>(shot.height - 1 - y) * stride;
        for (int x = 0; x < shot.width; ++x) {
            const uint32_t p = shot.at(x, y);
            row[x * 3] = static_cast<uint8_t>(p);
            row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(p >> 16);
        }
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    return static_cast<bool>(out);
}

TEST_F(SoundDemoPlayer, PlaysBothChipsInTuneAcrossTheBufferWrap) {
    // The player told the mixer that its view is shown, and how large.
    EXPECT_EQ(player_->screen->window.shown, 1);

    // The blocks read back run across the buffer's end.
    const SoundLayout layout = soundLayout(kRate, kLatencyMs);
    ASSERT_GT(layout.latencyBytes + kReadFrames * 4, layout.bufferBytes);

    click(312, 4); // mute input 2, the AY-3-8910
    expectSteadyTone(test::readBackWithRetries(machine_->clock, kReadFrames / kBlockFrames), kPsgHz);
    click(312, 4);
    click(300, 4); // now the SN76489 alone is muted
    expectSteadyTone(test::readBackWithRetries(machine_->clock, kReadFrames / kBlockFrames), kAyHz);
}

TEST_F(SoundDemoPlayer, ShowsTheSpectrum) {
    // A few frames' worth of sound: the view draws twenty times a second
    // of machine time whenever the screen has taken its last list.
    for (int round = 0; round < 8; ++round) {
        test::runClockFor(machine_->clock, machine_->clock->frequency / 20);
        const uint32_t before = player_->video.framesRendered.load();
        test::pumpUntil([&] { return player_->video.framesRendered.load() > before; }, 3000);
    }
    test::pumpUntil([] { return false; }, 300);
    const uint32_t before = player_->video.framesRendered.load();
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            player_->video.signalFrame();
            return player_->video.framesRendered.load() >= before + 2;
        },
        5000));
    test::ScreenCapture shot(player_->hwnd);
    ASSERT_TRUE(shot.valid());
    const std::string path = std::string(NUVOK_LOG_DIR_FOR_TEST) + "/sounddemo-spectrum.bmp";
    EXPECT_TRUE(writeScreenshot(path, shot)) << path;
    std::printf("the spectrum view: %s\n", path.c_str());

    // The spectra (the left one green, the right one blue over it: the
    // chips are mono, so both are the same): their highest point lies over
    // one of the two tones on the logarithmic axis (the plot from x 40,
    // 593 wide).
    int topY = shot.height;
    int topX = -1;
    int green = 0;
    for (int y = 16; y < shot.height - 16; ++y) {
        for (int x = 40; x < shot.width - 8; ++x) {
            const uint32_t p = shot.at(x, y);
            if (p == 0x00F000 || p == 0x4080FF) {
                ++green;
                if (y < topY) {
                    topY = y;
                    topX = x;
                }
            }
        }
    }
    EXPECT_GT(green, 300);
    const double plotWidth = shot.width - 47;
    auto xOf = [&](double hz) { return 40 + (std::log10(hz) - std::log10(20.0)) / (std::log10(kRate / 2.0) - std::log10(20.0)) * plotWidth; };
    const double nearest = std::min(std::fabs(topX - xOf(kPsgHz)), std::fabs(topX - xOf(kAyHz)));
    EXPECT_LT(nearest, 12.0) << "the highest point at x " << topX;
    // The toolbar's labels come from the label picture: the view mode's
    // text in its colour.
    int labelPixels = 0;
    for (int y = 2; y < 14; ++y) {
        for (int x = 48; x < 144; ++x) labelPixels += shot.at(x, y) == 0xFFE060;
    }
    EXPECT_GT(labelPixels, 20);
}

}  // namespace
}  // namespace nk
