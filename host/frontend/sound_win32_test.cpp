// The sound output under Wine (DirectSound into ALSA's null device): a
// machine's sound source pulled by the sample clock reaches the DirectSound
// buffer, playback runs, and a machine clock slower than the output rate is
// refused.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app.h"
#include "clock_testing.h"
#include "inputmap.h"
#include "language_testing.h"
#include "machinethread.h"
#include "nkmodwindow_testing.h"
#include "sound.h"
#include "testsupport_win32.h"

namespace nk {
namespace {

struct LogLines {
    std::vector<std::u16string> lines;
};
int64_t collectLine(const NKMOD_LOGENTRY* entry, void* context) {
    if (entry) static_cast<LogLines*>(context)->lines.emplace_back(entry->text);
    return 0;
}

class SoundOutput : public test::WindowKindHost {
protected:
    void SetUp() override {
        test::startFramework();
        WindowKindHost::SetUp();
        saved_ = settings;
        settings.frequency = 44100;
        settings.latency = 100;
        settings.volume = 100;
        settings.guid = Guid{};
        window_ = CreateWindowExW(0, L"STATIC", L"sound", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        ASSERT_GE(enumerateSoundDevices(), 0);
    }

    void TearDown() override {
        closeSoundOutput();
        waveSource = nullptr;
        if (CNkmodWindow* first = firstScreenWindow()) first->windowHandle = nullptr;
        setCurrentMachine(nullptr);
        logSetSink(nullptr, nullptr);
        if (window_) DestroyWindow(window_);
        settings = saved_;
        system_.reset();
        WindowKindHost::TearDown();
    }

    // A machine of a clock and a screen whose sound source is the ramp.
    void loadMachine(uint32_t frequency) {
        system_ = std::make_unique<test::TestSystem>("[module]\nclk = clockgen(" + std::to_string(frequency) +
                                                     ")\n"
                                                     "w = window(\"Screen\", 0, 0, 160, 120, 1)\n"
                                                     "[setup]\nnuvok = clockgen(clk.clk)\n");
        machine_ = build(*system_);
        ASSERT_NE(machine_, nullptr);
        ASSERT_NE(machine_->clock, nullptr);
        ASSERT_NE(firstScreenWindow(), nullptr);
        firstScreenWindow()->windowHandle = window_;
        waveSource = &ramp_.wave;
        setCurrentMachine(machine_);
    }

    // Runs the machine on this thread for ticks of its clock.
    void run(uint32_t ticks) {
        EXPECT_EQ(test::runClockFor(machine_->clock, ticks), -2);
    }

    uint32_t playCursor() {
        uint32_t cursor = 0;
        EXPECT_GE(soundOutput.playCursor(&cursor), 0);
        return cursor;
    }

    Settings saved_{};
    HWND window_ = nullptr;
    test::RampSource ramp_{1};
    std::unique_ptr<test::TestSystem> system_;
    NKMOD_MACHINE* machine_ = nullptr;
};

TEST_F(SoundOutput, TheDeviceListIsReadable) {
    ASSERT_GE(enumerateSoundDevices(), 0);
    ASSERT_GE(soundDeviceCount, 1u) << "no DirectSound device: is ALSA's null device configured?";
    ASSERT_LE(soundDeviceCount, kMaxSoundDevices);
    // The primary device comes first, without a GUID of its own.
    EXPECT_TRUE(guidIsZero(soundDevices[0]));
    ASSERT_NE(soundDeviceDescription(0), nullptr);
    EXPECT_NE(soundDeviceDescription(0)[0], 0);
    EXPECT_EQ(soundDeviceDescription(soundDeviceCount), nullptr);
}

TEST_F(SoundOutput, TheSourceReachesTheBufferAndPlays) {
    // 3,579,545 Hz as written: 7,159,090 ticks a second.
    loadMachine(3579545);
    const uint32_t frequency = machine_->clock->frequency;
    ASSERT_EQ(frequency, 7159090u);
    ASSERT_EQ(openSoundOutput(), S_OK);
    ASSERT_TRUE(soundOutput.isOpen());
    EXPECT_EQ(sampleClock.event.clock, machine_->clock);
    EXPECT_EQ(sampleClock.ticksPerSample, 162u);
    EXPECT_EQ(sampleClock.remainder, 14890u);

    // 100 ms of the machine as fast as it goes: ten blocks, all within the
    // maximum lead, so they follow each other from the latency on.
    machine_->sync = 0;
    run(frequency / 10 + 100);
    const SoundLayout& layout = soundOutput.blockWriter().layout();
    EXPECT_EQ(layout.latencyBytes, 17640u);
    EXPECT_EQ(soundOutput.blockWriter().writePosition(), 17640u + 4410u * 4);

    // Read back what was written.
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    ASSERT_EQ(soundOutput.buffer->Lock(layout.latencyBytes, 4410 * 4 + kFadeTailBytes, &first, &firstBytes, &second,
                                       &secondBytes, 0),
              DS_OK);
    ASSERT_EQ(firstBytes, 4410u * 4 + kFadeTailBytes);
    const auto* samples = static_cast<const int16_t*>(first);
    int mismatches = 0;
    for (int i = 0; i < 4410; ++i) {
        mismatches += samples[i * 2] != static_cast<int16_t>(i + 1);
        mismatches += samples[i * 2 + 1] != static_cast<int16_t>(-(i + 1));
    }
    // The fade tail after the last pair (4410, -4410).
    EXPECT_EQ(samples[4410 * 2], 2205);
    EXPECT_EQ(samples[4410 * 2 + 1], -2205);
    EXPECT_EQ(samples[4410 * 2 + 14], 0);
    soundOutput.buffer->Unlock(first, firstBytes, second, secondBytes);
    EXPECT_EQ(mismatches, 0);

    // Playback runs: the cursor moves in real time.
    DWORD status = 0;
    ASSERT_EQ(soundOutput.buffer->GetStatus(&status), DS_OK);
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);
    EXPECT_TRUE(status & DSBSTATUS_LOOPING);
    const uint32_t before = playCursor();
    Sleep(250);
    const uint32_t after = playCursor();
    EXPECT_GT(after, before);

    // In real time the writer stays a latency ahead of the play cursor.
    machine_->sync = 1;
    run(frequency / 2);
    const uint32_t cursor = playCursor();
    const uint32_t position = soundOutput.blockWriter().writePosition();
    const uint32_t lead = (position + layout.bufferBytes - (cursor + layout.latencyBytes) % layout.bufferBytes) %
                          layout.bufferBytes;
    EXPECT_TRUE(lead <= layout.maximumLead + 1764 || lead >= layout.bufferBytes - 2 * 17640)
        << "cursor " << cursor << ", write position " << position;
    EXPECT_EQ(ramp_.next, static_cast<int16_t>(1 + 4410 + 22050));

    closeSoundOutput();
    EXPECT_FALSE(soundOutput.isOpen());
    EXPECT_EQ(sampleClock.event.clock, nullptr);
}

TEST_F(SoundOutput, AClockSlowerThanTheRateIsRefused) {
    loadMachine(10000); // 20,000 ticks a second
    // The machine's messages in English, as the program loads them.
    test::EnglishLanguage english;
    ASSERT_EQ(0, english.load(u"" NUVOK_PROGRAM_DIR_FOR_TEST "/lang/en-us/resource.dll"));
    NKMOD_RESTABLE* own = machine_->langTable->resources;
    machine_->langTable->resources = english.resources();
    LogLines log;
    logSetSink(collectLine, &log);
    EXPECT_EQ(openSoundOutput(), E_FAIL);
    logSetSink(nullptr, nullptr);
    machine_->langTable->resources = own;
    english.unload();
    EXPECT_FALSE(soundOutput.isOpen());
    EXPECT_EQ(sampleClock.event.clock, nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find(u"The machine's clock of 20000 ticks a second is slower than the sound output's "
                                u"44100 Hz: no sound."),
              std::u16string::npos);
}

TEST_F(SoundOutput, NothingWithoutASourceOrAScreen) {
    loadMachine(3579545);
    waveSource = nullptr;
    EXPECT_EQ(openSoundOutput(), 1);
    EXPECT_FALSE(soundOutput.isOpen());
    EXPECT_EQ(sampleClock.event.clock, nullptr);
}

TEST_F(SoundOutput, WithoutADeviceTheMachineRunsSilent) {
    loadMachine(3579545);
    const uint32_t listed = soundDeviceCount;
    soundDeviceCount = 0;
    const HRESULT result = openSoundOutput();
    soundDeviceCount = listed;
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(soundOutput.isOpen());
    // The source is pulled all the same.
    EXPECT_EQ(sampleClock.event.clock, machine_->clock);
    machine_->sync = 0;
    run(machine_->clock->frequency / 100);
    EXPECT_GE(ramp_.next, 440);
}

TEST_F(SoundOutput, ABufferOfTheSettingsRateAndVolume) {
    settings.frequency = 48000;
    settings.latency = 50;
    settings.volume = 50;
    loadMachine(3579545);
    ASSERT_EQ(openSoundOutput(), S_OK);
    DSBCAPS caps{};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(soundOutput.buffer->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwBufferBytes, 384000u);
    WAVEFORMATEX format{};
    ASSERT_EQ(soundOutput.buffer->GetFormat(&format, sizeof format, nullptr), DS_OK);
    EXPECT_EQ(format.nSamplesPerSec, 48000u);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.wBitsPerSample, 16);
    LONG volume = 0;
    ASSERT_EQ(soundOutput.buffer->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, -1505);
    EXPECT_EQ(soundOutput.blockWriter().layout().latencyBytes, 9600u);
    EXPECT_EQ(sampleClock.blockPairs, 480u);
}

}  // namespace
}  // namespace nk
