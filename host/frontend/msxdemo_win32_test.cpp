// The MSX demo cartridge's sound in the player under Wine: config/msx.ini
// with the module files and the ROM database of this build's program folder
// and C-BIOS (the Debian package cbios) in its BIOS slot. The cartridge
// opens through the player's file slot, as a dropped file does; once the
// BIOS has started it, its SCC plays a scale over the AY-3-8910's bass note
// through the mixer, and both come out of DirectSound: with the other chip's
// input of the mixer turned down, the blocks read back from the sound buffer
// hold one of the scale's notes, then the bass's 110 Hz.
//
// C-BIOS shows its logo for more than two seconds of machine time before it
// starts a cartridge, and the machine is silent until then: the test waits
// for the cartridge's own sign that its sound is set up, not for a time.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app.h"
#include "builder.h"
#include "clock_testing.h"
#include "fileslots.h"
#include "hostservices.h"
#include "loader.h"
#include "machine.h"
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
constexpr int32_t kLatencyMs = 200;
constexpr uint32_t kReadBlocks = 20; // 200 ms
// The demo counts its frames here (16 bits, in the RAM of slot 3, which
// starts zeroed) from the moment its sound is set up.
constexpr uint32_t kDemoFrames = 0xE007;

class MsxDemoPlayer : public test::PlayerSystemTest {
protected:
    void SetUp() override {
        const std::string bios = MSX_CBIOS_DIR_FOR_TEST "/cbios_main_msx1.rom";
        if (GetFileAttributesA(bios.c_str()) == INVALID_FILE_ATTRIBUTES) {
            GTEST_SKIP() << "no C-BIOS at " << bios << " (the Debian package cbios)";
        }
        startPlayer(u"msx", kLatencyMs, 320, test::u16(bios));
        if (HasFatalFailure()) return;
        ASSERT_NE(waveSource, nullptr) << "the screen has no sound source";

        NkConnectionPoint* bus = findPoint(machine_, u"msx.addressbus");
        NkConnectionPoint* slots = findPoint(machine_, u"msx.slot.select");
        ASSERT_TRUE(bus && bus->iface && slots && slots->iface);
        memory_ = static_cast<NKMOD_ADDRESSBUS*>(bus->iface);
        slotSelect_ = static_cast<NKMOD_ADDRESSBUS*>(slots->iface);
    }

    // The mixer's level of input (1-8) in percent.
    void setLevel(uint32_t input, uint32_t percent) {
        const std::u16string name = u"mixer.ch" + std::u16string(1, static_cast<char16_t>(u'0' + input)) + u".level";
        NkConnectionPoint* level = findPoint(machine_, name.c_str());
        ASSERT_NE(level, nullptr);
        ASSERT_EQ(0, level->instance->control(level->instance, level->value, percent, nullptr));
    }

    // 0 until the RAM (slot 3) shows at 0xE000 and the demo counts there.
    uint32_t demoFrames() const {
        if ((slotSelect_->read(slotSelect_, 0) >> 6 & 3) != 3) return 0;
        return memory_->read(memory_, kDemoFrames) | memory_->read(memory_, kDemoFrames + 1) << 8;
    }

    NKMOD_ADDRESSBUS* memory_ = nullptr;
    NKMOD_ADDRESSBUS* slotSelect_ = nullptr;
};

TEST_F(MsxDemoPlayer, PlaysTheSccScaleOverThePsgBass) {
    const std::u16string cartridge = test::u16(NUVOK_PROGRAM_DIR_FOR_TEST "/resource/demo/msxdemo.rom");
    ASSERT_EQ(S_OK, openFileByExtension(cartridge.c_str()));
    ASSERT_TRUE(programOpen);

    // Until the BIOS starts the cartridge the machine is silent; the wait is
    // bounded by 20 s of machine time.
    NKMOD_CLOCKGEN* clock = machine_->clock;
    uint32_t tenths = 0;
    for (; tenths < 200 && demoFrames() == 0; ++tenths) ASSERT_EQ(test::runClockFor(clock, clock->frequency / 10), -2);
    ASSERT_NE(demoFrames(), 0u) << "the BIOS did not start the demo cartridge within 20 s";
    std::printf("the demo cartridge ran after %u.%u s\n", tenths / 10, tenths % 10);

    // Each chip alone, the other's input of the mixer turned down: first
    // the SCC (input 2; cartridge slot 2's SCC on input 3 stays silent),
    // then the PSG (input 1).
    const double quietHz[2] = {200.0, 440.0}; // neither plays these, nor their overtones
    auto quiet = [&](const std::vector<int16_t>& s) {
        return std::max(test::tonePower(s, kRate, quietHz[0]), test::tonePower(s, kRate, quietHz[1]));
    };
    setLevel(1, 0);
    const std::vector<int16_t> scc = test::readBlocksAsWritten(clock, kReadBlocks);
    ASSERT_EQ(scc.size(), kReadBlocks * kRate / 100);
    const auto sccRange = std::minmax_element(scc.begin(), scc.end());
    EXPECT_GT(*sccRange.second - *sccRange.first, 3000)
        << "the SCC is silent (a cartridge that does not get its mapper from the ROM database never reaches it)";
    // The scale: C5 to C6 as the SCC plays them, clock / (32 x (period + 1)).
    const int periods[8] = {213, 190, 169, 159, 142, 126, 112, 106};
    double note = 0.0;
    for (int p : periods) note = std::max(note, test::tonePower(scc, kRate, 3579545.0 / (32.0 * (p + 1))));
    EXPECT_GT(note, 20.0 * quiet(scc)) << "the SCC's note";

    setLevel(1, 100);
    setLevel(2, 0);
    const std::vector<int16_t> psg = test::readBlocksAsWritten(clock, kReadBlocks);
    ASSERT_EQ(psg.size(), kReadBlocks * kRate / 100);
    const auto psgRange = std::minmax_element(psg.begin(), psg.end());
    EXPECT_GT(*psgRange.second - *psgRange.first, 1000) << "the PSG is silent";
    EXPECT_GT(test::tonePower(psg, kRate, 1789773.0 / (16.0 * 1017)), 20.0 * quiet(psg)) << "the PSG's bass";
}

}  // namespace
}  // namespace nk
