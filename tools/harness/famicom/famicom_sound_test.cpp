// The Famicom's sound through the headless runner, as the player's output
// takes it (one stereo pair each 1/44,100 s of machine time): the demo
// cartridge's tune, and the runner's WAV file of it read back by sox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner.h"

namespace {

std::string programFolder() { return nk::runner::narrow(nk::runner::defaultProgramFolder().c_str()); }

// Two seconds of the demo's tune, from its start.
std::vector<int16_t> demoTune() {
    nk::runner::Machine machine(nk::runner::defaultProgramFolder(), nk::runner::Description::file("famicom"));
    EXPECT_TRUE(machine.ok()) << machine.error();
    if (!machine.ok()) return {};
    EXPECT_EQ(0, machine.openFile(programFolder() + "/resource/demo/famicom.nes")) << machine.error();
    EXPECT_TRUE(machine.captureSound());
    const uint64_t seconds = 2;
    EXPECT_EQ(NKSTOP_PAUSE, machine.runTicks(seconds * machine.clock()->frequency));
    return machine.sound();
}

struct Levels {
    double peak = 0; // of full scale (32,768)
    double rms = 0;
};

Levels levelsOf(const std::vector<int16_t>& samples) {
    Levels l;
    double sum = 0;
    for (int16_t s : samples) {
        l.peak = std::max(l.peak, std::abs(s / 32768.0));
        sum += (s / 32768.0) * (s / 32768.0);
    }
    l.rms = samples.empty() ? 0 : std::sqrt(sum / samples.size());
    return l;
}

// The tune sounds at the runner's rate: 44,100 pairs a second of machine
// time, both channels alike, loud enough and never clipped.
TEST(FamicomSound, TheDemoTunePlaysAtThePlayersRate) {
    const std::vector<int16_t> sound = demoTune();
    ASSERT_EQ(2u * 2 * nk::runner::kPlayerSampleRate, sound.size());
    for (size_t k = 0; k < sound.size(); k += 2) ASSERT_EQ(sound[k], sound[k + 1]) << k;
    const Levels l = levelsOf(sound);
    EXPECT_GT(l.rms, 0.02);
    EXPECT_LT(l.peak, 0.9);
    // The output stages take the DC away: the mean stays near 0.
    double mean = 0;
    for (int16_t s : sound) mean += s;
    EXPECT_LT(std::abs(mean / sound.size()), 300.0);
}

// sox reads the runner's WAV file as 16-bit stereo at 44,100 Hz, two
// seconds long, with the levels of the samples the runner took.
TEST(FamicomSound, SoxReadsTheRunnersWavFile) {
#ifdef _WIN32
    // A Windows program under Wine cannot start a Linux program, whether or
    // not it is installed: the native builds read the file with sox.
    GTEST_SKIP() << "sox, a Linux program, cannot be started from a Windows test under Wine (the native builds run "
                    "this test)";
#endif
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed (Debian package sox)";
    const std::vector<int16_t> sound = demoTune();
    ASSERT_FALSE(sound.empty());
    const std::string wav = std::string(NUVOK_TEST_TMP) + "/demo.wav";
    const std::string report = std::string(NUVOK_TEST_TMP) + "/demo.txt";
    ASSERT_TRUE(nk::runner::writeWav(sound, nk::runner::kPlayerSampleRate, wav));
    ASSERT_EQ(0, std::system(("soxi '" + wav + "' > '" + report + "' 2>&1 && sox '" + wav + "' -n stat >> '" +
                              report + "' 2>&1")
                                 .c_str()));
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    const std::string out = text.str();
    const auto field = [&](const std::string& name) {
        const size_t at = out.find(name);
        if (at == std::string::npos) return std::string();
        const size_t colon = out.find(':', at);
        const size_t end = out.find('\n', colon);
        return out.substr(colon + 1, end - colon - 1);
    };
    EXPECT_EQ(2, std::atoi(field("Channels").c_str())) << out;
    EXPECT_EQ(44100, std::atoi(field("Sample Rate").c_str())) << out;
    EXPECT_NE(std::string::npos, field("Precision").find("16-bit")) << out;
    EXPECT_EQ(2u * 2 * nk::runner::kPlayerSampleRate, std::strtoul(field("Samples read").c_str(), nullptr, 10)) << out;
    EXPECT_NEAR(2.0, std::atof(field("Length (seconds)").c_str()), 1e-6) << out;
    const Levels l = levelsOf(sound);
    EXPECT_NEAR(l.peak, std::atof(field("Maximum amplitude").c_str()), 1e-4) << out;
    EXPECT_NEAR(l.rms, std::atof(field("RMS     amplitude").c_str()), 1e-4) << out;
}

}  // namespace
