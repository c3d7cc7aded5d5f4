// A console's cartridge behind the real picture unit: the unit fetches
// through the console's PPU bus, both count on the unit's clock, and the
// cartridge's "/INT" lands on a pin that notes the tick of each level.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "console_testbed.h"
#include "ppu_testbed.h"

namespace platform::test {

class CartridgeBehindThePictureUnit : public PpuTest {
protected:
    void TearDown() override {
        if (console_) console_->release(console_);
        PpuTest::TearDown();
    }

    // Builds the console (a new one in place of the last), downloads the
    // image, resets it and puts the unit on its PPU bus. Call after
    // PpuTest::SetUp, under ASSERT_NO_FATAL_FAILURE. With sync the console
    // tells the unit what the board watches and catches it up before pages
    // move, as the shipped system wires them; without, the unit makes every
    // fetch at its dot, through the bus.
    void plug(const char16_t* path, const std::vector<uint8_t>& image, bool sync = true) {
        NKMOD_ADDRESSBUS* syncBus = nullptr;
        ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | 3, 0, &syncBus));
        // The fetches the unit holds back read the last console: they are
        // made before it goes, as a load makes them before its pages move.
        syncBus->read(syncBus, 0);
        if (console_) console_->release(console_);
        console_ = hvcCreate(strings_.machine(), 0);
        ASSERT_NE(nullptr, console_);
        c_ = hvcFromInstance(console_);
        intPin_.clock = clock_;
        ASSERT_EQ(0, console_->control(console_, NKCTRL_SETPIN | 0, 0, &intPin_.cell));
        ASSERT_EQ(0, console_->control(console_, NKCTRL_SETCLOCKGEN, 0, clock_));
        if (sync) {
            ASSERT_EQ(0, console_->control(console_, NKCTRL_SETADDRESSBUS | 15, 0, syncBus));
        } else {
            syncBus->write8(syncBus, 0, HVC_WATCH_FETCHES);
        }
        NKMOD_PROGRAM program{};
        program.path = path;
        program.data = const_cast<uint8_t*>(image.data());
        program.size = static_cast<uint32_t>(image.size());
        ASSERT_EQ(0, console_->control(console_, NKCTRL_DOWNLOAD, 0, &program));
        ASSERT_EQ(0, console_->control(console_, NKCTRL_RESET, 1, nullptr));
        NKMOD_ADDRESSBUS* ppuBus = nullptr;
        ASSERT_NO_FATAL_FAILURE(consoleBus(HVC_BUS_PPU, &ppuBus));
        // With sync the unit reads in place the pages the console offers, as
        // in the shipped system; without, every read goes through the bus.
        NKMOD_BUSDIRECT* direct = nullptr;
        if (sync) ASSERT_EQ(0, console_->control(console_, NKCTRL_GETBUSDIRECT | HVC_BUS_PPU, 0, &direct));
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 0, reinterpret_cast<uintptr_t>(direct), ppuBus));
    }
    // The unit makes the fetches it holds back up to now, as it does before
    // anything could see their result (a debugger's refresh catches it up
    // the same way before it reads the board's pages).
    void catchUp() {
        NKMOD_ADDRESSBUS* syncBus = nullptr;
        ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | 3, 0, &syncBus));
        syncBus->read(syncBus, 0);
    }
    // An access the CPU makes at a dot of every frame: its kind is the
    // test's own.
    struct ScriptedAccess {
        uint32_t line, dot;
        uint32_t kind;
        uint32_t address, value;
    };
    // Runs frames of a script: each access at its dot of every frame, made
    // by make; the picture of each frame is kept.
    std::vector<std::vector<uint16_t>> runScript(const std::vector<ScriptedAccess>& script, uint32_t frames,
                                                 const std::function<void(const ScriptedAccess&)>& make) {
        std::vector<std::vector<uint16_t>> pictures;
        for (uint32_t frame = 0; frame < frames; ++frame) {
            for (const ScriptedAccess& a : script) {
                runTo(at(a.line, a.dot, frame));
                make(a);
            }
            runTo(at(0, 0, frame + 1));
            pictures.push_back(picture_.pixels);
        }
        return pictures;
    }
    // The interrupt line's changes since base_ (tick, level).
    std::vector<std::pair<uint64_t, int32_t>> interruptSinceReset() const {
        std::vector<std::pair<uint64_t, int32_t>> changes;
        for (const TimedPin::Change& c : intPin_.changes) changes.emplace_back(c.tick - base_, c.level);
        return changes;
    }
    void consoleBus(uint32_t which, NKMOD_ADDRESSBUS** bus) {
        ASSERT_EQ(0, console_->control(console_, NKCTRL_GETADDRESSBUS | which, 0, bus));
        ASSERT_NE(nullptr, *bus);
    }

    NKMOD_INSTANCE* console_ = nullptr;
    HvcConsole* c_ = nullptr;
    TimedPin intPin_;
};

} // namespace platform::test
