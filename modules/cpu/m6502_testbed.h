// What the 6502 and rp2a03 tests share: a ready host, a core on a 64 KB RAM
// bus (optionally with a real clock), single steps, and the log read back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "clock.h"
#include "cpucommon.h"
#include "hostservices.h"
#include "loader.h"
#include "log.h"
#include "m6502.h"
#include "rp2a03.h"

extern "C" uint32_t nkmod_getModuleInfo(const NKMOD_HOST* host, NKMOD_INFO* records);

namespace cpu::m6502test {

// The host's services, built once per test program in a folder without
// module files; the module file's entry keeps the table as the host's load
// would.
inline void ensureHost() {
    static const bool ready = [] {
        if (nk::hostReady()) return true;
        std::u16string folder;
        for (const char* c = NUVOK_TEST_TMP; *c; ++c) folder += static_cast<char16_t>(*c);
        nk::setProgramFolderForTests(folder.c_str());
        const int32_t built = nk::buildHostServices();
        NKMOD_INFO records[16];
        nkmod_getModuleInfo(nk::hostServices(), records);
        return built == 0;
    }();
    ASSERT_TRUE(ready);
    if (!cpu::host) {
        NKMOD_INFO records[16];
        nkmod_getModuleInfo(nk::hostServices(), records);
    }
}

inline std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

struct LogLine {
    uint8_t level;
    std::string text; // without the time stamp
};

inline std::vector<LogLine> logLines() {
    std::vector<LogLine> lines;
    nk::logReplay(
        [](const NKMOD_LOGENTRY* entry, void* context) {
            std::string text = narrow(entry->text);
            const size_t stamp = text.find("  ");
            if (stamp != std::string::npos) text = text.substr(stamp + 2);
            static_cast<std::vector<LogLine>*>(context)->push_back({entry->level, text});
        },
        &lines);
    return lines;
}

// 64 KB of RAM that records the writes to chosen addresses and can answer
// reads of some addresses from a function.
struct Ram {
    struct Record {
        NKMOD_ADDRESSBUS ops;
        Ram* self;
    };
    struct Write {
        uint32_t address;
        uint32_t value;
    };
    Record bus;
    uint8_t bytes[0x10000];
    std::vector<uint32_t> reads; // addresses read while recording
    std::vector<Write> writes;   // writes while recording
    bool recording = false;
    std::function<bool(uint32_t address, uint32_t* value)> device; // true: answered
    std::function<bool(uint32_t address, uint32_t value)> onWrite;  // true: taken

    Ram() : bus{{read, write8, ignore, ignore}, this}, bytes{} {}
    Ram(const Ram&) = delete;
    Ram& operator=(const Ram&) = delete;

    static Ram* of(NKMOD_ADDRESSBUS* b) { return reinterpret_cast<Record*>(b)->self; }
    static uint32_t read(NKMOD_ADDRESSBUS* b, uint32_t address) {
        Ram* ram = of(b);
        if (ram->recording) ram->reads.push_back(address);
        uint32_t value = 0;
        if (ram->device && ram->device(address, &value)) return value;
        return ram->bytes[address & 0xFFFF];
    }
    static void write8(NKMOD_ADDRESSBUS* b, uint32_t address, uint32_t value) {
        Ram* ram = of(b);
        if (ram->recording) ram->writes.push_back({address, value});
        if (ram->onWrite && ram->onWrite(address, value)) return;
        ram->bytes[address & 0xFFFF] = static_cast<uint8_t>(value);
    }
    static void ignore(NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {}

    void load(uint16_t address, std::initializer_list<uint8_t> data) {
        for (uint8_t b : data) bytes[address++] = b;
    }
    void vector(uint16_t address, uint16_t target) {
        bytes[address] = static_cast<uint8_t>(target);
        bytes[address + 1] = static_cast<uint8_t>(target >> 8);
    }
};

// A core ("6502" or "rp2a03") on the RAM, with or without a clock of its own.
class CoreBed : public ::testing::Test {
protected:
    void SetUp() override {
        ensureHost();
        nk::logPrintf(nullptr);
    }
    void TearDown() override { discard(); }

    // Releases the core and its clock, for a test that makes several.
    void discard() {
        if (instance_) instance_->release(instance_);
        if (clockInstance_) clockInstance_->release(clockInstance_);
        instance_ = clockInstance_ = nullptr;
        clock_ = nullptr;
        c_ = nullptr;
    }

    // multiplier as the builder passes it; options bit 0: decimal mode.
    M6502* make(uint32_t multiplier = 1, uint32_t options = 1, bool withClock = true, bool rp2a03 = false,
                uint32_t clockFrequency = 2 * 1789772) {
        instance_ = rp2a03 ? rp2a03Create(nullptr, multiplier, options) : m6502Create(nullptr, multiplier, options);
        if (!instance_) return nullptr;
        c_ = m6502FromInstance(instance_);
        if (withClock) {
            clockInstance_ = nk::clockgenCreate(nullptr, clockFrequency, 0, 0);
            clockInstance_->control(clockInstance_, NKCTRL_GETCLOCKGEN, 0, &clock_);
            control(NKCTRL_SETCLOCKGEN, 0, clock_);
        }
        control(NKCTRL_SETADDRESSBUS | 0, 0, &ram_.bus.ops);
        return c_;
    }

    Rp2a03* rp() { return rp2a03Of(c_); }

    int32_t control(uint32_t code, uint64_t arg = 0, void* inout = nullptr) {
        return instance_->control(instance_, code, arg, inout);
    }

    // Reset vector, then a reset as the machine does it.
    void start(uint16_t pc, uint64_t cold = 0) {
        ram_.vector(0xFFFC, pc);
        control(NKCTRL_RESETIO);
        control(NKCTRL_RESET, cold);
    }

    NKMOD_PININPUT* pin(uint32_t index) {
        NKMOD_PININPUT* cell = nullptr;
        EXPECT_EQ(0, control(NKCTRL_GETPIN | index, 0, &cell));
        return cell;
    }
    void drive(uint32_t index, int32_t level) {
        NKMOD_PININPUT* cell = pin(index);
        cell->handler(cell, level);
    }

    NKMOD_CPUCTRL* cpuctrl() {
        NKMOD_CPUCTRL* p = nullptr;
        control(NKCTRL_GETCPUCTRL, 0, &p);
        return p;
    }
    NKMOD_REGISTERCTRL* registerctrl() {
        NKMOD_REGISTERCTRL* p = nullptr;
        control(NKCTRL_GETREGISTERCTRL, 0, &p);
        return p;
    }
    NKMOD_MEMORYCTRL* memoryctrl() {
        NKMOD_MEMORYCTRL* p = nullptr;
        control(NKCTRL_GETMEMORYCTRL, 0, &p);
        return p;
    }

    // Runs the clock until a stop, or until ticks have passed (then -2).
    int32_t run(uint32_t ticks = 10000000) {
        // The clock clears an event's clock while its callback runs.
        stopper_.event.callback = [](NKMOD_EVENT* event) -> uint32_t {
            NKMOD_CLOCKGEN* clock = reinterpret_cast<Stopper*>(event)->clock;
            clock->stop(clock, NKSTOP_PAUSE);
            return 0;
        };
        stopper_.event.priority = 100;
        stopper_.clock = clock_;
        clock_->cancel(clock_, &stopper_.event);
        clock_->schedule(clock_, &stopper_.event, ticks);
        const int32_t code = clock_->run(clock_);
        clock_->cancel(clock_, &stopper_.event);
        return code;
    }

    // One instruction (or interrupt entry): the core stops before the next.
    int32_t step() {
        cpuctrl()->requestBreak(cpuctrl());
        return run();
    }

    // Cycles of machine time so far.
    uint64_t cycles() const { return clock_->elapsed / c_->multiplier; }

    NKMOD_INSTANCE* instance_ = nullptr;
    NKMOD_INSTANCE* clockInstance_ = nullptr;
    NKMOD_CLOCKGEN* clock_ = nullptr;
    M6502* c_ = nullptr;
    Ram ram_;
    struct Stopper {
        NKMOD_EVENT event;
        NKMOD_CLOCKGEN* clock;
    } stopper_{};
};

}  // namespace cpu::m6502test
