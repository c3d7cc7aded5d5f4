// The neogeopocket kind on its own: the I/O block (the clock in BCD with its
// year window, the clock gear, the sound CPU's control, the mailbox and the
// interrupts both ways, the sound registers), the BIOS slots and the mode
// they choose, the stub without a BIOS, the setup record and its replay,
// the power-on event, and the flash behind its buses.
#include "neogeopocket.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform_testbed.h"

namespace platform {
namespace {

using nk::test::ScratchFile;
using Access = test::RecordingBus::Access;

// The rtc's register bus: sixteen bytes.
struct FakeRtc {
    NKMOD_ADDRESSBUS bus; // first
    uint8_t regs[16] = {};
    FakeRtc() {
        bus.read = [](NKMOD_ADDRESSBUS* b, uint32_t a) -> uint32_t {
            return a < 16 ? reinterpret_cast<FakeRtc*>(b)->regs[a] : 0;
        };
        bus.write8 = [](NKMOD_ADDRESSBUS* b, uint32_t a, uint32_t v) {
            if (a < 16) reinterpret_cast<FakeRtc*>(b)->regs[a] = static_cast<uint8_t>(v);
        };
        bus.write16 = bus.write32 = [](NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {};
    }
};

// The system RAM as a 16-bit memory; writes are recorded as well.
struct FakeRam {
    NKMOD_ADDRESSBUS bus; // first
    uint8_t bytes[0x4000] = {};
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    FakeRam() {
        bus.read = [](NKMOD_ADDRESSBUS* b, uint32_t a) -> uint32_t {
            auto* r = reinterpret_cast<FakeRam*>(b);
            a &= 0x3FFE;
            return r->bytes[a] | r->bytes[a + 1] << 8;
        };
        bus.write8 = [](NKMOD_ADDRESSBUS* b, uint32_t a, uint32_t v) {
            auto* r = reinterpret_cast<FakeRam*>(b);
            r->bytes[a & 0x3FFF] = static_cast<uint8_t>(v);
            r->writes.push_back({a, v});
        };
        bus.write16 = bus.write32 = [](NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {};
    }
};

struct RecordingProperty {
    NKMOD_PROPERTY property; // first
    std::vector<uint32_t> sets;
    RecordingProperty() {
        property.get = [](NKMOD_PROPERTY*, NKMOD_PROPVALUE*) -> int32_t { return 0; };
        property.set = [](NKMOD_PROPERTY* p, NKMOD_PROPVALUE* v) -> int32_t {
            EXPECT_EQ(NKPROP_UNSIGNED, v->type);
            reinterpret_cast<RecordingProperty*>(p)->sets.push_back(v->u32);
            return 0;
        };
    }
};

// A clock that keeps the events scheduled on it and their delays.
struct FakeClock {
    NKMOD_CLOCKGEN clock{}; // first
    std::map<NKMOD_EVENT*, uint32_t> due;
    FakeClock() {
        clock.frequency = 12288000;
        clock.schedule = [](NKMOD_CLOCKGEN* c, NKMOD_EVENT* e, uint32_t d) {
            reinterpret_cast<FakeClock*>(c)->due[e] = d;
        };
        clock.cancel = [](NKMOD_CLOCKGEN* c, NKMOD_EVENT* e) -> uint32_t {
            reinterpret_cast<FakeClock*>(c)->due.erase(e);
            return 0;
        };
    }
    bool pending(NKMOD_EVENT* e) const { return due.count(e) != 0; }
    // Runs the event once: its return is the delay to its next run.
    uint32_t fire(NKMOD_EVENT* e) {
        clock.elapsed += due.at(e);
        const uint32_t next = e->callback(e);
        if (next) {
            due[e] = next;
        } else {
            due.erase(e);
        }
        return next;
    }
};

// A picture target and a window that record what they are told.
struct RecordingPicture {
    NKMOD_PICSRC picsrc; // first
    int32_t refuse = 0;
    std::vector<std::vector<uint32_t>> calls; // {0 setSize, w, h, flags} {1 setView, ...} {2 draw, w, h}
    std::vector<uint16_t> lastDraw;
    RecordingPicture() {
        picsrc.setSize = [](NKMOD_PICSRC* p, uint32_t w, uint32_t h, uint32_t flags) -> int32_t {
            auto* r = reinterpret_cast<RecordingPicture*>(p);
            r->calls.push_back({0, w, h, flags});
            return r->refuse;
        };
        picsrc.setView = [](NKMOD_PICSRC* p, uint32_t pitch, uint32_t rows, uint32_t x, uint32_t y, uint32_t w,
                            uint32_t h, uint32_t pixels32) {
            reinterpret_cast<RecordingPicture*>(p)->calls.push_back({1, pitch, rows, x, y, w, h, pixels32});
        };
        picsrc.draw = [](NKMOD_PICSRC* p, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t stride,
                         const void* pixels) {
            auto* r = reinterpret_cast<RecordingPicture*>(p);
            r->calls.push_back({2, x, y, w, h, stride});
            const auto* px = static_cast<const uint16_t*>(pixels);
            r->lastDraw.assign(px, px + (stride / 2) * h);
        };
    }
};

struct RecordingWindow {
    NKMOD_WINDOW window{}; // first
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    NKMOD_WINDOWEVENTS* table = nullptr;
    RecordingWindow() {
        window.setSize = [](NKMOD_WINDOW* w, uint32_t width, uint32_t height) {
            reinterpret_cast<RecordingWindow*>(w)->sizes.push_back({width, height});
        };
        window.setEventTable = [](NKMOD_WINDOW* w, NKMOD_WINDOWEVENTS* t) {
            reinterpret_cast<RecordingWindow*>(w)->table = t;
        };
    }
};

std::vector<uint8_t> biosImage(uint8_t seed) {
    std::vector<uint8_t> bytes(kNgpBiosBytes);
    for (uint32_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k ^ (k >> 8) ^ seed);
    return bytes;
}

class NgpTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureHost();
        nk::test::logClear();
        instance_ = neogeoPocketCreate(strings_.machine(), 0);
        ASSERT_NE(instance_, nullptr);
        m_ = ngpFromInstance(instance_);
        ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | NGP_BUS_IO, 0, &io_));
        ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | NGP_BUS_ROM, 0, &rom_));
        ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | NGP_BUS_Z80MEM, 0, &z80mem_));
        ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | NGP_BUS_Z80IO, 0, &z80io_));
        ASSERT_EQ(0, control(NKCTRL_GETPIN | NGP_PIN_TO3, 0, &to3_));
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 0, 0, &rtc_.bus));
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 1, 0, &ram_.bus));
        ASSERT_EQ(0, control(NKCTRL_SETPROPERTY | 0, 0, &fc_.property));
        ASSERT_EQ(0, control(NKCTRL_SETPROPERTY | 1, 0, &prescaler_.property));
        ASSERT_EQ(0, control(NKCTRL_SETMENU | 0, 0, &menu_.menu));
        ASSERT_EQ(0, control(NKCTRL_SETCLOCKGEN, 0, &clock_.clock));
        for (uint32_t pin : {NGP_PIN_NMI, NGP_PIN_INT5, NGP_PIN_Z80RESET, NGP_PIN_Z80NMI, NGP_PIN_Z80INT}) {
            ASSERT_EQ(0, control(NKCTRL_SETPIN | pin, 0, &pins_[pin].cell));
            pins_[pin].levels.clear();
        }
        input_.poll = [](NKMOD_INPUT*) {};
        input_.setCapture = [](NKMOD_INPUT*, uint32_t) {};
        ASSERT_EQ(0, control(NKCTRL_SETINPUT, 0, &input_));
    }
    void TearDown() override {
        if (instance_) instance_->release(instance_);
    }

    int32_t control(uint32_t code, uint64_t arg = 0, void* inout = nullptr) {
        return instance_->control(instance_, code, arg, inout);
    }
    uint32_t in(uint32_t offset) { return io_->read(io_, offset); }
    void out(uint32_t offset, uint32_t value) { io_->write8(io_, offset, value); }
    void loadBios(uint32_t slot, const std::vector<uint8_t>& bytes) {
        ScratchFile file(slot ? "ngp.bin" : "ngpc.bin", bytes);
        ASSERT_EQ(0, control(NKCTRL_SETSTRING | slot, 0, const_cast<char16_t*>(file.path())));
    }
    void clearRecords() {
        for (auto& p : pins_) p.levels.clear();
        fc_.sets.clear();
        prescaler_.sets.clear();
    }

    test::TestStrings strings_;
    NKMOD_INSTANCE* instance_ = nullptr;
    NgpMachine* m_ = nullptr;
    NKMOD_ADDRESSBUS *io_ = nullptr, *rom_ = nullptr, *z80mem_ = nullptr, *z80io_ = nullptr;
    NKMOD_PININPUT* to3_ = nullptr;
    FakeRtc rtc_;
    FakeRam ram_;
    FakeClock clock_;
    RecordingProperty fc_, prescaler_;
    test::RecordingMenu menu_;
    test::RecordingPin pins_[6];
    NgpSound& sound() { return m_->sound; }
    NKMOD_INPUT input_{};
};

TEST_F(NgpTest, RegistersItsPortsUnderItsName) {
    NKMOD_INFO record{};
    neogeoPocketInit(&record);
    EXPECT_EQ(std::u16string(u"neogeopocket"), record.name);
    EXPECT_EQ(10u, record.version);
    ASSERT_EQ(32u, record.portCount);
    for (uint32_t i = 0; i < record.portCount; ++i) {
        for (uint32_t j = i + 1; j < record.portCount; ++j) {
            EXPECT_NE(std::u16string(record.ports[i].name), std::u16string(record.ports[j].name));
        }
    }
}

TEST_F(NgpTest, ClockReadsInBcdWithItsYearWindow) {
    struct Case {
        const char* name;
        uint8_t reg, value;
        uint32_t offset, expected;
    };
    const Case cases[] = {
        {"2025", 1, 55, 0x10, 0x2500},
        {"2095 shows 95 (1995)", 1, 125, 0x10, 0x9500},
        {"1990 shows 90 (2090)", 1, 20, 0x10, 0x9000},
        {"1991", 1, 21, 0x10, 0x9100},
        {"2090", 1, 120, 0x10, 0x9000},
        {"the year byte alone", 1, 55, 0x11, 0x1225},
        {"month and day", 2, 12, 0x12, 0x3112},
        {"hour and minute", 4, 23, 0x14, 0x5923},
        {"second", 6, 7, 0x16, 0x2507},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(rtc_.regs, 0, sizeof rtc_.regs);
        rtc_.regs[1] = 55;
        rtc_.regs[2] = 12;
        rtc_.regs[3] = 31;
        rtc_.regs[4] = 23;
        rtc_.regs[5] = 59;
        rtc_.regs[6] = 7;
        rtc_.regs[7] = 0x25; // leap-year count 2, weekday 5: read as it is
        rtc_.regs[c.reg] = c.value;
        EXPECT_EQ(c.expected, in(c.offset));
    }
}

TEST_F(NgpTest, ClockWritesTakeBcd) {
    struct Case {
        uint32_t offset, value;
        uint8_t reg, expected;
    };
    const Case cases[] = {
        {0x11, 0x25, 1, 55}, {0x11, 0x95, 1, 25}, {0x11, 0x90, 1, 120}, {0x11, 0x91, 1, 21}, {0x11, 0x00, 1, 30},
        {0x12, 0x12, 2, 12}, {0x13, 0x31, 3, 31},  {0x14, 0x23, 4, 23},  {0x15, 0x59, 5, 59},  {0x16, 0x07, 6, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.offset << " " << c.value);
        rtc_.regs[c.reg] = 0xEE;
        out(c.offset, c.value);
        EXPECT_EQ(c.expected, rtc_.regs[c.reg]);
    }
    io_->write16(io_, 0x12, 0x2411); // a word: month 11, day 24
    EXPECT_EQ(11, rtc_.regs[2]);
    EXPECT_EQ(24, rtc_.regs[3]);
}

TEST_F(NgpTest, ClockGearSetsTheCpuProperties) {
    struct Case {
        uint32_t value;
        std::vector<uint32_t> fc, prescaler;
    };
    const Case cases[] = {{0, {0}, {4}}, {2, {2}, {4}}, {4, {4}, {4}}, {5, {}, {}}, {0xFF, {}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        clearRecords();
        out(0x00, c.value);
        EXPECT_EQ(c.fc, fc_.sets);
        EXPECT_EQ(c.prescaler, prescaler_.sets);
        EXPECT_EQ(0u, in(0x00));
    }
}

// What the sound part shows of the registers: tone 0's attenuation in each
// set (from the latch bytes 0x9n), the two DACs and the enable.
struct SoundView {
    uint8_t leftTone0, rightTone0, leftDac, rightDac, enable;
    bool operator==(const SoundView& o) const {
        return leftTone0 == o.leftTone0 && rightTone0 == o.rightTone0 && leftDac == o.leftDac &&
               rightDac == o.rightDac && enable == o.enable;
    }
};

std::ostream& operator<<(std::ostream& out, const SoundView& v) {
    return out << "{" << int(v.leftTone0) << " " << int(v.rightTone0) << " " << int(v.leftDac) << " "
               << int(v.rightDac) << " " << int(v.enable) << "}";
}

SoundView viewOf(const NgpSound& s) {
    return {s.leftSet.tones[0].attenuation, s.rightSet.tones[0].attenuation, neogeoPocketSoundRead(&s, 2),
            neogeoPocketSoundRead(&s, 3), neogeoPocketSoundRead(&s, 4)};
}

TEST_F(NgpTest, SoundCpuControlAndSoundRegisters) {
    struct Case {
        uint32_t offset, value;
        std::vector<int32_t> reset, nmi;
        SoundView sound;
    };
    const SoundView quiet{0, 0, 0, 0, 0};
    const Case cases[] = {
        {0x39, 0x12, {}, {}, quiet},
        {0x39, 0x55, {1}, {}, quiet},
        {0x39, 0xAA, {0}, {}, quiet},
        {0x3A, 0x00, {}, {0, 1}, quiet},
        {0x20, 0x9F, {}, {}, {0, 15, 0, 0, 0}},
        {0x21, 0x9A, {}, {}, {10, 0, 0, 0, 0}},
        {0x22, 0x40, {}, {}, {0, 0, 0, 0x40, 0}},
        {0x23, 0x41, {}, {}, {0, 0, 0x41, 0, 0}},
        {0x38, 0x55, {}, {}, {0, 0, 0, 0, 1}},
        {0x38, 0x12, {}, {}, quiet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.offset << " " << c.value);
        neogeoPocketSoundInit(&sound());
        clearRecords();
        out(c.offset, c.value);
        EXPECT_EQ(c.reset, pins_[NGP_PIN_Z80RESET].levels);
        EXPECT_EQ(c.nmi, pins_[NGP_PIN_Z80NMI].levels);
        EXPECT_EQ(c.sound, viewOf(sound()));
    }
    out(0x38, 0x55);
    out(0x38, 0xAA);
    EXPECT_EQ(0, viewOf(sound()).enable);
    for (uint32_t offset : {0x20u, 0x22u, 0x38u, 0x3Au}) EXPECT_EQ(0u, in(offset)) << offset; // write-only
    neogeoPocketSoundInit(&sound());
    z80mem_->write8(z80mem_, 0x0000, 0x91);
    z80mem_->write8(z80mem_, 0x0001, 0x92);
    z80mem_->write8(z80mem_, 0x0002, 0x93);
    EXPECT_EQ((SoundView{2, 1, 0, 0, 0}), viewOf(sound()));
}

TEST_F(NgpTest, MailboxAndInterruptsBothWays) {
    out(0x3C, 0x34);
    EXPECT_EQ(0x34u, z80mem_->read(z80mem_, 0x4000));
    EXPECT_EQ(0u, z80mem_->read(z80mem_, 0x4001));
    z80mem_->write8(z80mem_, 0x4000, 0x12);
    EXPECT_EQ(0x12u, in(0x3C) & 0xFF);

    // The sound CPU interrupts the main CPU through 0x8000.
    z80mem_->write8(z80mem_, 0x8000, 0x00);
    EXPECT_EQ(std::vector<int32_t>{0}, pins_[NGP_PIN_INT5].levels);
    // Timer 3's rise interrupts the sound CPU; its output acknowledges.
    to3_->handler(to3_, 1);
    EXPECT_EQ(std::vector<int32_t>{0}, pins_[NGP_PIN_Z80INT].levels);
    to3_->handler(to3_, 1);
    to3_->handler(to3_, 0);
    EXPECT_EQ(std::vector<int32_t>{0}, pins_[NGP_PIN_Z80INT].levels);
    z80io_->write8(z80io_, 0x00, 0x00);
    EXPECT_EQ((std::vector<int32_t>{0, 1}), pins_[NGP_PIN_Z80INT].levels);
    EXPECT_EQ(0u, z80io_->read(z80io_, 0));
}

TEST_F(NgpTest, ControllerStoredBytesAndTheBlockEnd) {
    input_.bits[0] = 0xFF;
    EXPECT_EQ(0x067Fu, in(0x30));
    input_.bits[0] = 0x41;
    EXPECT_EQ(0x0641u, in(0x30));
    out(0x50, 0xA5);
    out(0x51, 0x5A);
    EXPECT_EQ(0x5AA5u, in(0x50));
    out(0x3D, 0x77); // ignored
    EXPECT_EQ(0u, in(0x3C) >> 8);
    out(0x7F, 0x99);
    EXPECT_EQ(0x99u, in(0x7E) >> 8);
    EXPECT_EQ(0x99u, in(0x7F)); // nothing past the block
    out(0x80, 0x42);
    EXPECT_EQ(0u, in(0x80));
    EXPECT_EQ(0u, in(0xFFFFFFFF));
}

TEST_F(NgpTest, ModeChoiceFollowsTheSlots) {
    struct Case {
        uint8_t current, loaded, changed, mode;
        bool reset;
    };
    const Case cases[] = {
        {2, 2, 0, 2, false}, {2, 2, 2, 2, true},  {2, 3, 1, 2, false}, {2, 1, 0, 1, true},  {2, 0, 0, 0, true},
        {1, 1, 0, 1, false}, {1, 1, 1, 1, true},  {1, 3, 2, 1, false}, {1, 2, 0, 2, true},  {1, 0, 0, 0, true},
        {0, 0, 0, 0, true},  {0, 2, 2, 2, true},  {0, 3, 3, 1, true},  {0, 1, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.current) << " " << int(c.loaded) << " " << int(c.changed));
        bool reset = !c.reset;
        EXPECT_EQ(c.mode, ngpChooseMode(c.current, c.loaded, c.changed, &reset));
        EXPECT_EQ(c.reset, reset);
    }
}

TEST_F(NgpTest, WithoutABiosTheMachineSaysSoAndHalts) {
    ASSERT_EQ(0, control(NKCTRL_BUILDCOMPLETE));
    EXPECT_EQ(NGP_MODE_NONE, m_->systemMode);
    EXPECT_FALSE(menu_.enabled[1]);
    EXPECT_FALSE(menu_.enabled[2]);
    EXPECT_EQ(std::vector<std::string>{"ngp no bios"}, nk::test::logTexts());
    control(NKCTRL_RESET, 1);
    EXPECT_FALSE(clock_.pending(&m_->powerEvent)); // no power button without a BIOS
    // The reset vector leads to DI, HALT; so do the others.
    EXPECT_EQ(0x0000u, rom_->read(rom_, 0xFF00));
    EXPECT_EQ(0x00FFu, rom_->read(rom_, 0xFF02));
    EXPECT_EQ(0x0000u, rom_->read(rom_, 0xFF20));
    EXPECT_EQ(0x0706u, rom_->read(rom_, 0x0000));
    EXPECT_EQ(0x0005u, rom_->read(rom_, 0x0002) & 0xFF);

    // A monochrome BIOS given later takes over.
    const auto mono = biosImage(0x21);
    loadBios(1, mono);
    ASSERT_EQ(0, control(NKCTRL_FILESCHANGED));
    EXPECT_EQ(NGP_MODE_MONO, m_->systemMode);
    EXPECT_TRUE(menu_.enabled[2]);
    EXPECT_FALSE(menu_.enabled[1]);
    EXPECT_TRUE(menu_.checked[2]);
    control(NKCTRL_RESET, 1);
    EXPECT_EQ(uint32_t{mono[0x1234]} | mono[0x1235] << 8, rom_->read(rom_, 0x1234));
}

TEST_F(NgpTest, BiosSlotsReadWordsAndWrapAtTheirEnd) {
    const auto color = biosImage(0x5A);
    loadBios(0, color);
    ASSERT_EQ(0, control(NKCTRL_BUILDCOMPLETE));
    EXPECT_EQ(NGP_MODE_COLOR, m_->systemMode);
    EXPECT_TRUE(menu_.checked[1]);
    control(NKCTRL_RESET, 1);
    EXPECT_EQ(uint32_t{color[0x1234]} | color[0x1235] << 8, rom_->read(rom_, 0xFF1234));
    EXPECT_EQ(uint32_t{color[0xFFFF]} | color[0] << 8, rom_->read(rom_, 0xFFFF));
    EXPECT_TRUE(nk::test::logTexts().empty());
}

TEST_F(NgpTest, AShortBiosFileLeavesItsSlotEmpty) {
    const auto color = biosImage(0x5A);
    loadBios(0, color);
    std::vector<uint8_t> shortFile(kNgpBiosBytes - 1, 0x11);
    nk::test::logClear();
    loadBios(0, shortFile);
    EXPECT_EQ(0, m_->biosLoaded);
    ASSERT_EQ(1u, nk::test::logTexts().size());
    EXPECT_EQ(0u, nk::test::logTexts()[0].rfind("not read ", 0));
    ASSERT_EQ(0, control(NKCTRL_BUILDCOMPLETE));
    EXPECT_EQ(NGP_MODE_NONE, m_->systemMode);
}

TEST_F(NgpTest, RestoredModeNeverNamesAnEmptySlot) {
    struct Case {
        uint8_t saved, loaded, mode;
    };
    const Case cases[] = {
        {1, 3, 1}, {2, 3, 2}, {1, 2, 2}, {2, 1, 1}, {7, 3, 1}, {7, 2, 2}, {0, 1, 1}, {1, 0, 0}, {2, 0, 0}, {0, 0, 0},
    };
    const auto color = biosImage(1), mono = biosImage(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.saved) << " " << int(c.loaded));
        loadBios(0, c.loaded & 1 ? color : std::vector<uint8_t>{});
        loadBios(1, c.loaded & 2 ? mono : std::vector<uint8_t>{});
        std::vector<uint8_t> record(kNgpStateBytes);
        record[0x3009] = c.saved;
        ASSERT_EQ(0, control(NKCTRL_RESTORESTATE | 0, record.size(), record.data()));
        EXPECT_EQ(c.mode, m_->systemMode);
        EXPECT_EQ(c.mode == 1, menu_.checked[1]);
        EXPECT_EQ(c.mode == 2, menu_.checked[2]);
    }
}

// The hand-held a state file names is the one the CPU reads at once: its
// BIOS in the ROM area straight after the restore, not only its menu mark.
TEST_F(NgpTest, ARestoredBiosChoiceIsTheOneMapped) {
    struct Case {
        uint32_t chosen; // menu item before the restore
        uint8_t saved;
    };
    const Case cases[] = {{1, 2}, {2, 1}, {1, 1}, {2, 2}};
    const auto color = biosImage(0x31), mono = biosImage(0x62);
    loadBios(0, color);
    loadBios(1, mono);
    ASSERT_EQ(0, control(NKCTRL_BUILDCOMPLETE));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chosen << " " << int(c.saved));
        control(NKCTRL_SELECTMENU, c.chosen);
        control(NKCTRL_RESET, 1);
        std::vector<uint8_t> record(kNgpStateBytes);
        record[0x3009] = c.saved;
        ASSERT_EQ(0, control(NKCTRL_RESTORESTATE | 0, record.size(), record.data()));
        const auto& want = c.saved == NGP_MODE_MONO ? mono : color;
        EXPECT_EQ(uint32_t{want[0x1234]} | want[0x1235] << 8, rom_->read(rom_, 0xFF1234));
        EXPECT_EQ(uint32_t{want[0xFF00]} | want[0xFF01] << 8, rom_->read(rom_, 0xFFFF00)) << "the reset vector";
    }
}

TEST_F(NgpTest, SetupRecordLayoutAndReplay) {
    for (uint32_t a = 0; a < sizeof ram_.bytes; ++a) ram_.bytes[a] = static_cast<uint8_t>(a * 7 + (a >> 8));
    for (uint32_t k = 0; k < 8; ++k) rtc_.regs[8 + k] = static_cast<uint8_t>(0xC0 + k);
    loadBios(0, biosImage(3));
    control(NKCTRL_BUILDCOMPLETE);
    control(NKCTRL_SELECTMENU, 3); // border on
    m_->setupDone = 1;
    ASSERT_EQ(int32_t(kNgpStateBytes), control(NKCTRL_BACKUPSTATE | 0));
    std::vector<uint8_t> record(kNgpStateBytes, 0xEE);
    ASSERT_EQ(int32_t(kNgpStateBytes), control(NKCTRL_BACKUPSTATE | 0, record.size(), record.data()));
    EXPECT_EQ(0, std::memcmp(record.data(), ram_.bytes, kNgpSetupRamBytes));
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(0xC0 + k, record[0x3000 + k]);
    EXPECT_EQ(1, record[0x3008]);
    EXPECT_EQ(1, record[0x3009]);
    EXPECT_EQ(1, record[0x300A]);
    for (uint32_t k = 0x300B; k < kNgpStateBytes; ++k) EXPECT_EQ(0xEE, record[k]); // reserved, not written

    EXPECT_EQ(-2, control(NKCTRL_RESTORESTATE | 0, record.size() - 1, record.data()));
    EXPECT_EQ(-2, control(NKCTRL_RESTORESTATE | 0, record.size() + 1, record.data()));

    // Replayed: the setup flag cleared, the two setup bytes and the clock RAM.
    std::memset(ram_.bytes, 0, sizeof ram_.bytes);
    std::memset(rtc_.regs, 0, sizeof rtc_.regs);
    ram_.writes.clear();
    m_->setupDone = 0;
    control(NKCTRL_SELECTMENU, 3); // border off
    ASSERT_EQ(0, control(NKCTRL_RESTORESTATE | 0, record.size(), record.data()));
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0x2F83, 0}, {0x2F87, record[0x2F87]}, {0x2F94, record[0x2F94]}};
    EXPECT_EQ(expected, ram_.writes);
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(0xC0 + k, rtc_.regs[8 + k]);
    EXPECT_EQ(0, rtc_.regs[1]);
    EXPECT_EQ(1, m_->setupDone);
    EXPECT_EQ(1, m_->border);
    EXPECT_TRUE(menu_.checked[3]);
}

TEST_F(NgpTest, PowerOnWatchesTheSetupThenReplaysIt) {
    loadBios(0, biosImage(4));
    control(NKCTRL_BUILDCOMPLETE);
    ram_.bytes[0x2F83] = 1; // the setup screen still to come
    ram_.bytes[0x2F87] = 0x33;
    ram_.bytes[0x2F94] = 0x44;
    rtc_.regs[9] = 0x55;
    control(NKCTRL_RESETIO);
    clearRecords();
    control(NKCTRL_RESET, 1);
    ASSERT_TRUE(clock_.pending(&m_->powerEvent));
    EXPECT_EQ(clock_.clock.frequency / 100, clock_.due[&m_->powerEvent]);
    EXPECT_EQ(6000000u, clock_.fire(&m_->powerEvent));
    EXPECT_EQ(std::vector<int32_t>{0}, pins_[NGP_PIN_NMI].levels);
    EXPECT_EQ(2000000u, clock_.fire(&m_->powerEvent)); // still in the setup screen
    EXPECT_EQ(0, m_->setupDone);
    ram_.bytes[0x2F83] = 0;
    EXPECT_EQ(0u, clock_.fire(&m_->powerEvent));
    EXPECT_EQ(1, m_->setupDone);

    // The next start replays the setup the last reset kept.
    ram_.bytes[0x2F83] = 1;
    ram_.bytes[0x2F87] = 0;
    ram_.bytes[0x2F94] = 0;
    rtc_.regs[9] = 0;
    control(NKCTRL_RESET, 1); // keeps RAM as the BIOS left it...
    ram_.bytes[0x2F87] = 0x00;
    ram_.writes.clear();
    EXPECT_EQ(6000000u, clock_.fire(&m_->powerEvent));
    EXPECT_EQ(0u, clock_.fire(&m_->powerEvent));
    EXPECT_EQ(0, ram_.bytes[0x2F83]);
    EXPECT_EQ(3u, ram_.writes.size());
}

TEST_F(NgpTest, ResetIoReleasesTheLinesAndSetsTheGear) {
    control(NKCTRL_RESETIO);
    EXPECT_EQ(std::vector<uint32_t>{0}, fc_.sets);
    EXPECT_EQ(std::vector<uint32_t>{4}, prescaler_.sets);
    EXPECT_EQ(std::vector<int32_t>{1}, pins_[NGP_PIN_NMI].levels);
    EXPECT_EQ(std::vector<int32_t>{1}, pins_[NGP_PIN_INT5].levels);
    EXPECT_EQ(std::vector<int32_t>{0}, pins_[NGP_PIN_Z80RESET].levels);
    EXPECT_EQ(std::vector<int32_t>{1}, pins_[NGP_PIN_Z80NMI].levels);
    EXPECT_EQ(std::vector<int32_t>{1}, pins_[NGP_PIN_Z80INT].levels);
}

TEST_F(NgpTest, TheSoundCpusNmiStartsReleased) {
    test::RecordingPin nmi;
    ASSERT_EQ(0, control(NKCTRL_SETPIN | NGP_PIN_Z80NMI, 0, &nmi.cell));
    out(0x3A, 0);
    EXPECT_EQ((std::vector<int32_t>{1, 0, 1}), nmi.levels); // the first pulse is an edge
}

TEST_F(NgpTest, FlashBehindItsBusesAndItsSaveRecord) {
    std::vector<uint8_t> cart(0x280000);
    for (uint32_t k = 0; k < cart.size(); ++k) cart[k] = static_cast<uint8_t>(k >> 12);
    NKMOD_PROGRAM program{};
    program.data = cart.data();
    program.size = static_cast<uint32_t>(cart.size());
    ASSERT_EQ(0, control(NKCTRL_DOWNLOAD | 0, 0, &program));
    NKMOD_ADDRESSBUS *cs0 = nullptr, *cs1 = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | NGP_BUS_FLASH0, 0, &cs0));
    ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | NGP_BUS_FLASH1, 0, &cs1));
    EXPECT_EQ(cart[0x1FF000], cs0->read(cs0, 0x1FF000));
    EXPECT_EQ(cart[0x201000], cs1->read(cs1, 0x1000));
    EXPECT_EQ(0, control(NKCTRL_BACKUPSTATE | 1));
    cs1->write8(cs1, 0x5555, 0xAA);
    cs1->write8(cs1, 0x2AAA, 0x55);
    cs1->write8(cs1, 0x5555, 0xA0);
    cs1->write8(cs1, 0x7C000, 0x00);
    control(NKCTRL_RESET, 1); // a reset mid-status leaves the array readable
    EXPECT_EQ(0u, cs1->read(cs1, 0x7C000));
    const int32_t size = control(NKCTRL_BACKUPSTATE | 1);
    ASSERT_EQ(int32_t(80 + 0x4000), size);
    std::vector<uint8_t> record(size);
    ASSERT_EQ(size, control(NKCTRL_BACKUPSTATE | 1, record.size(), record.data()));
    ASSERT_EQ(0, control(NKCTRL_DOWNLOAD | 0, 0, &program));
    EXPECT_EQ(cart[0x27C000], cs1->read(cs1, 0x7C000));
    ASSERT_EQ(0, control(NKCTRL_RESTORESTATE | 1, record.size(), record.data()));
    EXPECT_EQ(0u, cs1->read(cs1, 0x7C000));
    EXPECT_EQ(-1, control(NKCTRL_RESTORESTATE | 1, 10, record.data()));
}

// The BIOS and the flash chips are offered in place; the BIOS follows the
// hand-held chosen, the counter telling the CPU to ask again.
TEST_F(NgpTest, TheBiosAndTheFlashAreOfferedInPlace) {
    const auto color = biosImage(0x13), mono = biosImage(0x57);
    loadBios(0, color);
    loadBios(1, mono);
    ASSERT_EQ(0, control(NKCTRL_BUILDCOMPLETE));
    control(NKCTRL_RESET, 1);
    NKMOD_BUSDIRECT* rom = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETBUSDIRECT | NGP_BUS_ROM, 0, &rom));
    ASSERT_NE(nullptr, rom->changes);
    NKMOD_BUSPAGE page{};
    rom->map(rom, 0xFF1200, &page);
    ASSERT_NE(nullptr, page.read);
    EXPECT_EQ(nullptr, page.write);
    EXPECT_EQ(0xEE00u, page.length);
    EXPECT_EQ(color[0x1200], page.read[0]);
    const uint32_t before = *rom->changes;
    control(NKCTRL_SELECTMENU, 2);
    control(NKCTRL_RESET, 1);
    EXPECT_NE(before, *rom->changes);
    rom->map(rom, 0x1200, &page);
    EXPECT_EQ(mono[0x1200], page.read[0]);

    for (uint32_t sub : {NGP_BUS_FLASH0, NGP_BUS_FLASH1}) {
        NKMOD_BUSDIRECT* flash = nullptr;
        ASSERT_EQ(0, control(NKCTRL_GETBUSDIRECT | sub, 0, &flash));
        EXPECT_EQ(&m_->flash[sub - NGP_BUS_FLASH0].direct, flash);
        EXPECT_EQ(rom->changes, flash->changes) << "one counter";
    }
    NKMOD_BUSDIRECT* none = nullptr;
    EXPECT_EQ(-3, control(NKCTRL_GETBUSDIRECT | NGP_BUS_IO, 0, &none)) << "the I/O block has side effects";
    EXPECT_EQ(-3, control(NKCTRL_GETBUSDIRECT | NGP_BUS_IMAGE, 0, &none)) << "so has the video block";
}

TEST_F(NgpTest, JoinedPortsHandOutTheVideoAndSoundParts) {
    struct Case {
        uint32_t code;
        const void* expected;
    };
    const Case cases[] = {
        {NKCTRL_GETADDRESSBUS | NGP_BUS_IMAGE, &m_->video.bus},
        {NKCTRL_GETADDRESSBUS | NGP_BUS_SOUND, &m_->sound.regs},
        {NKCTRL_GETWAVESRC | 0, &m_->sound.wave},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        void* out = nullptr;
        ASSERT_EQ(0, control(c.code, 0, &out));
        EXPECT_EQ(c.expected, out);
    }
    EXPECT_EQ(-2, control(NKCTRL_GETADDRESSBUS | NGP_BUS_IMAGE, 0, nullptr));

    // The image bus is the video block: what the CPU writes there reads back.
    NKMOD_ADDRESSBUS* image = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | NGP_BUS_IMAGE, 0, &image));
    image->write16(image, 0x2000, 0xA55A);
    EXPECT_EQ(0xA55Au, image->read(image, 0x2000));
    // The sound registers: the same part the I/O block writes.
    NKMOD_ADDRESSBUS* regs = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | NGP_BUS_SOUND, 0, &regs));
    out(0x22, 0x66);
    EXPECT_EQ(0x66u, regs->read(regs, 3));
    regs->write8(regs, 4, 1);
    EXPECT_EQ(1u, m_->sound.enabled);
}

TEST_F(NgpTest, AFrameRaisesTheVideoInterruptsAndReachesThePicture) {
    test::RecordingPin hsync, vsync;
    RecordingPicture screen;
    ASSERT_EQ(0, control(NKCTRL_SETPIN | NGP_PIN_HSYNC, 0, &hsync.cell));
    ASSERT_EQ(0, control(NKCTRL_SETPIN | NGP_PIN_VSYNC, 0, &vsync.cell));
    ASSERT_EQ(0, control(NKCTRL_SETPICSRC | 0, 0, &screen.picsrc));
    control(NKCTRL_RESET, 1);
    ASSERT_TRUE(clock_.pending(&m_->video.lineEvent));
    EXPECT_EQ(kNgpResetDelay, clock_.due[&m_->video.lineEvent]);
    NKMOD_ADDRESSBUS* image = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | NGP_BUS_IMAGE, 0, &image));
    image->write8(image, kNgpRegInterrupts, 0xC0);
    image->write16(image, kNgpBackgroundColours, 0x000F); // red
    image->write8(image, kNgpBackground, 0x80);
    screen.calls.clear();
    for (uint32_t step = 0; step < 2 * kNgpFrameLines; ++step) clock_.fire(&m_->video.lineEvent);
    EXPECT_EQ(152u, hsync.levels.size());
    EXPECT_EQ(std::vector<int32_t>{1}, vsync.levels);
    ASSERT_EQ(1u, screen.calls.size());
    EXPECT_EQ((std::vector<uint32_t>{2, 0, 0, kNgpWidth, kNgpHeight, kNgpWidth * 2}), screen.calls[0]);
    ASSERT_EQ(size_t{kNgpWidth} * kNgpHeight, screen.lastDraw.size());
    EXPECT_EQ(neogeoPocketColour(0x00F), screen.lastDraw[0]);
    EXPECT_EQ(neogeoPocketColour(0x00F), screen.lastDraw.back());
}

// The 1-5-5-5 grey of a shade of the monochrome hand-held: eight even steps
// from white (shade 0) to black (shade 7), as 8-bit levels 255, 219, 182,
// 146, 109, 73, 36, 0 cut to five bits.
uint16_t grey(uint32_t shade) {
    static const uint8_t kLevels[8] = {255, 219, 182, 146, 109, 73, 36, 0};
    const uint16_t c = kLevels[shade] >> 3;
    return static_cast<uint16_t>(c << 10 | c << 5 | c);
}

// The same program on both hand-helds: it writes colours (background 5
// red, outside-window colour 2 green, sprite palette 0 colour 3 blue) and
// shade numbers (background 5, outside 2, sprite colour 3 shade 4). The
// colour hand-held shows the colours; the monochrome one has no colour
// registers and shows the greys of the shade numbers.
TEST_F(NgpTest, TheMonochromeHandheldShowsGreyShadesWhateverTheColourRegistersHold) {
    struct Case {
        uint32_t slot;
        uint8_t display; // 0x0012: negative bit and outside colour 2
        uint16_t background, outside, sprite;
    };
    const uint16_t red = neogeoPocketColour(0x00F), green = neogeoPocketColour(0x0F0),
                   blue = neogeoPocketColour(0xF00);
    const Case cases[] = {
        {0, 0x02, red, green, blue},
        {0, 0x82, static_cast<uint16_t>(red ^ 0x7FFF), static_cast<uint16_t>(green ^ 0x7FFF),
         static_cast<uint16_t>(blue ^ 0x7FFF)},
        {1, 0x02, grey(5), grey(2), grey(4)},
        {1, 0x82, static_cast<uint16_t>(grey(5) ^ 0x7FFF), static_cast<uint16_t>(grey(2) ^ 0x7FFF),
         static_cast<uint16_t>(grey(4) ^ 0x7FFF)},
    };
    RecordingPicture screen;
    ASSERT_EQ(0, control(NKCTRL_SETPICSRC | 0, 0, &screen.picsrc));
    NKMOD_ADDRESSBUS* image = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | NGP_BUS_IMAGE, 0, &image));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " display " << std::hex << int(c.display));
        loadBios(c.slot, biosImage(0x44));
        loadBios(1 - c.slot, std::vector<uint8_t>{});
        ASSERT_EQ(0, control(NKCTRL_BUILDCOMPLETE));
        control(NKCTRL_RESET, 1);
        image->write32(image, 0x03E8, 0x000Fu << 16);  // background colour 5
        image->write32(image, 0x03F4, 0x00F0u);        // outside colour 2
        image->write32(image, 0x0204, 0x0F00u << 16);  // sprite palette 0, colour 3
        image->write32(image, 0x0388, 0x0F0F0F0Fu);    // what a colour BIOS gives shades 4 and 5
        image->write8(image, 0x0103, 4);               // sprite palette 0, colour 3: shade 4
        image->write8(image, kNgpBackground, 0x85);    // background on, number 5
        image->write8(image, kNgpRegDisplay, c.display);
        image->write8(image, kNgpRegWindowWidth, 80);
        image->write8(image, kNgpRegWindowHeight, 152);
        for (uint32_t a = 0x2010; a < 0x2020; a += 4) image->write32(image, a, 0xFFFFFFFFu); // character 1: all 3
        image->write32(image, kNgpSprites, 1u | 3u << kNgpPriorityShift | 8u << 16 | 8u << 24);
        screen.calls.clear();
        for (uint32_t step = 0; step < 2 * kNgpFrameLines; ++step) clock_.fire(&m_->video.lineEvent);
        ASSERT_EQ(size_t{kNgpWidth} * kNgpHeight, screen.lastDraw.size());
        EXPECT_EQ(c.background, screen.lastDraw[40 * kNgpWidth + 40]);
        EXPECT_EQ(c.outside, screen.lastDraw[40 * kNgpWidth + 120]);
        EXPECT_EQ(c.sprite, screen.lastDraw[10 * kNgpWidth + 10]);
    }
}

TEST_F(NgpTest, WindowsAndPicturesAreSizedForTheScreenAndTheViewer) {
    RecordingPicture screen, viewer;
    RecordingWindow window, viewWindow;
    ASSERT_EQ(0, control(NKCTRL_SETWINDOW | 0, 0, &window.window));
    ASSERT_EQ(0, control(NKCTRL_SETWINDOW | 1, 0, &viewWindow.window));
    ASSERT_EQ(0, control(NKCTRL_SETPICSRC | 0, 0, &screen.picsrc));
    ASSERT_EQ(0, control(NKCTRL_SETPICSRC | 1, 0, &viewer.picsrc));
    using Calls = std::vector<std::vector<uint32_t>>;
    EXPECT_EQ((Calls{{0, 172, 199, NKPIC_16BIT}, {1, 160, 152, 0, 0, 160, 152, 0}}), screen.calls);
    EXPECT_EQ((Calls{{0, 576, 344, NKPIC_16BIT}, {1, 576, 344, 0, 0, 576, 344, 0}}), viewer.calls);
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{160, 152}}), window.sizes);
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{576, 344}}), viewWindow.sizes);
    EXPECT_EQ(&m_->video.viewerEvents, viewWindow.table);
    EXPECT_EQ(nullptr, window.table);

    RecordingPicture refusing;
    refusing.refuse = -5;
    EXPECT_EQ(-5, control(NKCTRL_SETPICSRC | 0, 0, &refusing.picsrc));
    EXPECT_EQ(&screen.picsrc, m_->video.picsrc); // a refused target is not kept
    EXPECT_EQ(-2, control(NKCTRL_SETWINDOW | 0, 0, nullptr));
}

TEST_F(NgpTest, TheBorderItemResizesTheScreenAndUpdateDrawsTheBeam) {
    RecordingPicture screen, viewer;
    RecordingWindow window, viewWindow;
    ASSERT_EQ(0, control(NKCTRL_SETWINDOW | 0, 0, &window.window));
    ASSERT_EQ(0, control(NKCTRL_SETWINDOW | 1, 0, &viewWindow.window));
    ASSERT_EQ(0, control(NKCTRL_SETPICSRC | 0, 0, &screen.picsrc));
    ASSERT_EQ(0, control(NKCTRL_SETPICSRC | 1, 0, &viewer.picsrc));
    control(NKCTRL_RESET, 1);
    screen.calls.clear();
    viewer.calls.clear();
    window.sizes.clear();

    ASSERT_EQ(0, control(NKCTRL_UPDATE)); // no border, viewer hidden: nothing to draw
    EXPECT_TRUE(screen.calls.empty());
    EXPECT_TRUE(viewer.calls.empty());

    ASSERT_EQ(0, control(NKCTRL_SELECTMENU, 3));
    EXPECT_TRUE(menu_.checked[3]);
    EXPECT_EQ(1, m_->video.border);
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{172, 199}}), window.sizes);
    ASSERT_FALSE(screen.calls.empty());
    EXPECT_EQ((std::vector<uint32_t>{1, 172, 199, 0, 0, 172, 199, 0}), screen.calls[0]);
    screen.calls.clear();
    viewWindow.window.shown = 1;
    ASSERT_EQ(0, control(NKCTRL_UPDATE));
    ASSERT_EQ(1u, screen.calls.size());
    EXPECT_EQ((std::vector<uint32_t>{2, 0, 0, 172, 199, 344}), screen.calls[0]);
    EXPECT_EQ(kNgpBeamColour, screen.lastDraw[0]); // no line yet: the cross at the top left
    ASSERT_EQ(1u, viewer.calls.size());
    EXPECT_EQ(2u, viewer.calls[0][0]);

    window.sizes.clear();
    ASSERT_EQ(0, control(NKCTRL_SELECTMENU, 3));
    EXPECT_FALSE(menu_.checked[3]);
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{160, 152}}), window.sizes);
}

TEST_F(NgpTest, ResetRestartsTheVideoAndQuietsTheSoundButKeepsItsEnable) {
    out(0x38, 0x55);
    out(0x21, 0x90); // left tone 0 at full volume
    out(0x23, 0x90);
    NKMOD_ADDRESSBUS* image = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | NGP_BUS_IMAGE, 0, &image));
    image->write8(image, kNgpRegWindowX, 0x12);
    control(NKCTRL_RESET, 0);
    EXPECT_EQ(1u, m_->sound.enabled);
    EXPECT_EQ((SoundView{0, 0, 0, 0, 1}), viewOf(sound()));
    EXPECT_EQ(0u, image->read(image, kNgpRegWindowX) & 0xFF);
    EXPECT_EQ(0xFFu, image->read(image, kNgpRegWindowWidth) & 0xFF);
    EXPECT_TRUE(clock_.pending(&m_->video.lineEvent));
}

TEST_F(NgpTest, SoundFormatSetsTheOutputRate) {
    ASSERT_EQ(0, control(NKCTRL_SETSOUNDFORMAT, 22050));
    EXPECT_EQ(22050u, m_->sound.rate);
    ASSERT_EQ(0, control(NKCTRL_SETSOUNDFORMAT, 0));
    EXPECT_EQ(22050u, m_->sound.rate);
    ASSERT_EQ(0, control(NKCTRL_SETSOUNDFORMAT, uint64_t{1} << 33)); // no rate: ignored
    EXPECT_EQ(22050u, m_->sound.rate);
}

TEST_F(NgpTest, ARestoredSetupAppliesItsBorderAndRestartsTheVideo) {
    RecordingWindow window;
    ASSERT_EQ(0, control(NKCTRL_SETWINDOW | 0, 0, &window.window));
    std::vector<uint8_t> record(kNgpStateBytes);
    record[0x3009] = NGP_MODE_COLOR;
    record[0x300A] = 1;
    clock_.due.clear();
    ASSERT_EQ(0, control(NKCTRL_RESTORESTATE | 0, record.size(), record.data()));
    EXPECT_EQ(1, m_->video.border);
    EXPECT_EQ((std::pair<uint32_t, uint32_t>{172, 199}), window.sizes.back());
    EXPECT_TRUE(clock_.pending(&m_->video.lineEvent));
}

TEST_F(NgpTest, UnhandledCodesAndPortsAnswerUnsupported) {
    void* out = nullptr;
    EXPECT_EQ(-3, control(NKCTRL_GETADDRESSBUS | 10, 0, &out));
    EXPECT_EQ(-3, control(NKCTRL_SETADDRESSBUS | 7, 0, &out)); // the sound registers are the machine's own
    EXPECT_EQ(-3, control(NKCTRL_SETSTRING | 2, 0, nullptr));
    EXPECT_EQ(-3, control(NKCTRL_GETPIN | 0, 0, &out));
    EXPECT_EQ(-3, control(NKCTRL_SETWINDOW | 2, 0, &out));
    EXPECT_EQ(-3, control(NKCTRL_SETPICSRC | 2, 0, &out));
    EXPECT_EQ(-3, control(NKCTRL_GETWAVESRC | 1, 0, &out));
}

}  // namespace
}  // namespace platform
