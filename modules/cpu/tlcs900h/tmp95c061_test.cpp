// The "tmp95c061bfg" kind: module-info record, control codes, properties,
// reset, chip-select windows against a model that decides bit by bit, the
// splitting of accesses, the I/O registers, interrupt acceptance and
// nesting, HALT and /NMI, micro-DMA transfers and costs, timers and the A/D
// converter.
#include "cpu_testbed.h"
#include "tmp95c061.h"

#include <cstdlib>
#include <random>

namespace cpu::test {
namespace {

struct BusCall {
    char op; // 'r' read, '1' '2' '4' write of that width
    uint32_t address;
    uint32_t value;
    bool operator==(const BusCall& o) const { return op == o.op && address == o.address && value == o.value; }
};

std::ostream& operator<<(std::ostream& os, const BusCall& c) {
    return os << c.op << "@" << std::hex << c.address << "=" << c.value << std::dec;
}

// 16 MB behind a window's bus that answers 16 bits a read (the byte at the
// address and the next one) and records its calls.
struct TestBus {
    NKMOD_ADDRESSBUS ops;
    TestBus* self;
    uint8_t* bytes;
    bool recording = false;
    std::vector<BusCall> calls;

    TestBus() : ops{read, write8, write16, write32}, self(this) {
        bytes = static_cast<uint8_t*>(std::calloc(1, 1u << 24));
    }
    ~TestBus() { std::free(bytes); }
    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;

    static TestBus* of(NKMOD_ADDRESSBUS* b) { return reinterpret_cast<TestBus*>(b)->self; }
    uint8_t& at(uint32_t a) { return bytes[a & 0xFFFFFF]; }
    void note(char op, uint32_t a, uint32_t v) {
        if (recording) calls.push_back({op, a, v});
    }
    static uint32_t read(NKMOD_ADDRESSBUS* b, uint32_t a) {
        TestBus* t = of(b);
        const uint32_t v = t->at(a) | t->at(a + 1) << 8;
        t->note('r', a, v);
        return v;
    }
    static void write8(NKMOD_ADDRESSBUS* b, uint32_t a, uint32_t v) {
        TestBus* t = of(b);
        t->note('1', a, v);
        t->at(a) = static_cast<uint8_t>(v);
    }
    static void write16(NKMOD_ADDRESSBUS* b, uint32_t a, uint32_t v) {
        TestBus* t = of(b);
        t->note('2', a, v);
        t->at(a) = static_cast<uint8_t>(v);
        t->at(a + 1) = static_cast<uint8_t>(v >> 8);
    }
    static void write32(NKMOD_ADDRESSBUS* b, uint32_t a, uint32_t v) {
        TestBus* t = of(b);
        t->note('4', a, v);
        for (uint32_t k = 0; k < 4; ++k) t->at(a + k) = static_cast<uint8_t>(v >> (8 * k));
    }
    void load(uint32_t a, std::initializer_list<uint8_t> data) {
        for (uint8_t v : data) at(a++) = v;
    }
    void set(uint32_t a, uint32_t v, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) at(a + k) = static_cast<uint8_t>(v >> (8 * k));
    }
    uint32_t get(uint32_t a, uint32_t n) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < n; ++k) v |= static_cast<uint32_t>(at(a + k)) << (8 * k);
        return v;
    }
};

struct LevelRecorder {
    NKMOD_PININPUT cell;
    std::vector<int32_t> levels;
    LevelRecorder() : cell{handler, reinterpret_cast<uintptr_t>(this)} {}
    static void handler(NKMOD_PININPUT* c, int32_t value) {
        reinterpret_cast<LevelRecorder*>(c->user)->levels.push_back(value);
    }
};

constexpr uint32_t kProgram = 0x010000;

class Tmp95c061Test : public CoreBed {
protected:
    void SetUp() override {
        CoreBed::SetUp();
        make(1);
    }
    void TearDown() override {
        CoreBed::TearDown();
        t_ = nullptr;
    }

    // The kind on a clock with a bus on every window; the reset vector
    // points at a loop at 010000h in EXCS memory, and maskable source n's
    // handler (at 020000h + 100h n) is a RETI.
    Tmp95c061* make(uint32_t multiplier) {
        discard();
        instance_ = tmp95c061Create(nullptr, multiplier, 0);
        t_ = tmpFromInstance(instance_);
        c_ = &t_->core;
        addClock(1000000);
        for (uint32_t k = 0; k < TMP_WINDOW_COUNT; ++k) control(NKCTRL_SETADDRESSBUS | k, 0, &buses_[k].ops);
        control(NKCTRL_SETPIN | TMP_PIN_PA2, 0, &pa2_.cell);
        control(NKCTRL_SETPIN | TMP_PIN_PA3, 0, &pa3_.cell);
        TestBus& excs = buses_[TMP_EXCS];
        excs.set(0xFFFF00, kProgram, 3);
        excs.load(kProgram, {0x68, 0xFE});
        for (uint32_t n = 0; n < TMP_SOURCES; ++n) {
            excs.set(0xFFFF28 + 4 * n, 0x020000 + 0x100 * n, 4);
            excs.load(0x020000 + 0x100 * n, {0x07});
        }
        excs.set(0xFFFF20, 0x030000, 4); // /NMI
        excs.load(0x030000, {0x68, 0xFE});
        control(NKCTRL_RESET);
        return t_;
    }

    void io(uint32_t reg, uint32_t value) { c_->memoryCtrl.writeMemory(&c_->memoryCtrl, reg, value); }
    uint32_t io(uint32_t reg) { return c_->memoryCtrl.readMemory(&c_->memoryCtrl, reg); }
    // One step called directly, as the clock would call it (the event is
    // taken off the clock first, as the clock does before its callback).
    uint32_t step() {
        clock_->cancel(clock_, &c_->stepEvent);
        return tlcs900hStep(&c_->stepEvent);
    }
    bool pending(uint32_t source) const { return (t_->intPending >> source) & 1; }
    void setIff(uint32_t level) {
        c_->srHigh = static_cast<uint8_t>((c_->srHigh & 0x8F) | level << 4);
        c_->iffLevel = static_cast<uint8_t>(level);
    }
    // Runs the clock until a given time from now.
    void runFor(uint32_t ticks) { EXPECT_EQ(NKSTOP_PAUSE, runClock(ticks)); }
    // EI 0; HALT; INC 1,A; JR T,-2 at kProgram, after a reset, and timer 0
    // raising source 6 at level 3 after the HALT.
    void haltUntilTimer() {
        buses_[TMP_EXCS].load(kProgram, {0x06, 0x00, 0x05, 0xC9, 0x61, 0x68, 0xFE});
        control(NKCTRL_RESET);
        io(0x73, 0x03);
        io(0x22, 4);
        io(0x24, 0x01);
        io(0x20, 0x81);
    }

    Tmp95c061* t_ = nullptr;
    TLCS900H_CORE* c_ = nullptr;
    TestBus buses_[TMP_WINDOW_COUNT];
    LevelRecorder pa2_, pa3_;
};

// ---------------------------------------------------------------------------
// The kind
// ---------------------------------------------------------------------------

TEST_F(Tmp95c061Test, TheModuleFileRegistersTheKindAtItsPlace) {
    NKMOD_INFO records[16] = {};
    const uint32_t count = nkmod_getModuleInfo(nk::test::hostTable(), nullptr);
    ASSERT_LE(count, 16u);
    ASSERT_EQ(count, nkmod_getModuleInfo(nk::test::hostTable(), records));
    // Its place: after the td4, before the z80.
    uint32_t at = 0;
    while (at < count && narrow(records[at].name) != "tmp95c061bfg") ++at;
    ASSERT_TRUE(at > 0 && at + 1 < count) << at;
    EXPECT_EQ("td4", narrow(records[at - 1].name));
    EXPECT_EQ("z80", narrow(records[at + 1].name));
    const NKMOD_INFO& info = records[at];
    EXPECT_EQ(10u, info.version);
    EXPECT_EQ(static_cast<uint32_t>(NKMOD_CATEGORY_CPU), info.category);
    ASSERT_EQ(22u, info.portCount);
    struct Port {
        const char* name;
        uint32_t kind;
        uint32_t flags;
        uint32_t value;
    };
    const Port ports[22] = {
        {"fc", NKPORT_PROPERTY, 0x10003, 0},    {"prescaler", NKPORT_PROPERTY, 0x10003, 1},
        {"/RESET", NKPORT_PIN, 0x500, 0},       {"/NMI", NKPORT_PIN, 0x500, 1},
        {"AM", NKPORT_PIN, 0x500, 2},           {"P90", NKPORT_PIN, 0x500, 3},
        {"PA1", NKPORT_PIN, 0x500, 4},          {"PA2", NKPORT_PIN, 0x600, 5},
        {"PA3", NKPORT_PIN, 0x600, 6},          {"PB0", NKPORT_PIN, 0x500, 7},
        {"PB1", NKPORT_PIN, 0x500, 8},          {"PB4", NKPORT_PIN, 0x500, 9},
        {"PB5", NKPORT_PIN, 0x500, 10},         {"PB7", NKPORT_PIN, 0x500, 11},
        {"CS0", NKPORT_ADDRESSBUS, 0x7200, 0},  {"CS1", NKPORT_ADDRESSBUS, 0x7200, 1},
        {"CS2", NKPORT_ADDRESSBUS, 0x7200, 2},  {"CS3", NKPORT_ADDRESSBUS, 0x7200, 3},
        {"EXCS", NKPORT_ADDRESSBUS, 0x7200, 4}, {"cpuctrl", NKPORT_CPUCTRL, 0, 0},
        {"registerctrl", NKPORT_REGISTERCTRL, 0, 0}, {"memoryctrl", NKPORT_MEMORYCTRL, 0, 0},
    };
    for (uint32_t k = 0; k < 22; ++k) {
        EXPECT_EQ(ports[k].name, narrow(info.ports[k].name));
        EXPECT_EQ(ports[k].kind, info.ports[k].kind) << ports[k].name;
        EXPECT_EQ(ports[k].flags, info.ports[k].flags) << ports[k].name;
        EXPECT_EQ(ports[k].value, info.ports[k].value) << ports[k].name;
    }
}

TEST_F(Tmp95c061Test, CreationTakesItsMultiplier) {
    EXPECT_EQ(1u, c_->multiplier);
    make(0);
    EXPECT_EQ(4u, c_->multiplier);
    EXPECT_EQ(4u * 2, c_->cycleTable[0]);
    discard();
    EXPECT_EQ(nullptr, tmp95c061Create(nullptr, 0x80000000u, 0));
    bool logged = false;
    for (const auto& text : logTexts()) logged |= text.find("do not fit") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(Tmp95c061Test, ControlCodes) {
    NKMOD_PININPUT* cell = nullptr;
    for (uint32_t sub : {0, 1, 2, 3, 4, 7, 8, 9, 10, 11}) {
        EXPECT_EQ(0, control(NKCTRL_GETPIN | sub, 0, &cell)) << sub;
        EXPECT_EQ(&t_->pins[sub].input, cell);
    }
    EXPECT_EQ(-3, control(NKCTRL_GETPIN | 5, 0, &cell));
    EXPECT_EQ(-3, control(NKCTRL_GETPIN | 6, 0, &cell));
    EXPECT_EQ(-3, control(NKCTRL_GETPIN | 12, 0, &cell));
    EXPECT_EQ(-3, control(NKCTRL_SETPIN | 1, 0, &pa2_.cell));
    EXPECT_EQ(-3, control(NKCTRL_SETADDRESSBUS | 5, 0, &buses_[0].ops));
    EXPECT_EQ(-3, control(NKCTRL_BACKUPSTATE));
    EXPECT_EQ(-3, control(NKCTRL_RESTORESTATE));
    EXPECT_EQ(-3, control(NKCTRL_SETVALUE));
    NKMOD_CPUCTRL* cpu = nullptr;
    EXPECT_EQ(0, control(NKCTRL_GETCPUCTRL, 0, &cpu));
    EXPECT_EQ(&c_->cpuCtrl, cpu);
    EXPECT_EQ(&c_->registerCtrl, registerctrl());
    EXPECT_EQ(&c_->memoryCtrl, memoryctrl());
    NKMOD_PROPERTY* property = nullptr;
    EXPECT_EQ(-3, control(NKCTRL_GETPROPERTY | 2, 0, &property));
}

TEST_F(Tmp95c061Test, PropertiesFcAndPrescaler) {
    NKMOD_PROPERTY* fc = nullptr;
    NKMOD_PROPERTY* prescaler = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETPROPERTY | 0, 0, &fc));
    ASSERT_EQ(0, control(NKCTRL_GETPROPERTY | 1, 0, &prescaler));
    NKMOD_PROPVALUE v{};
    v.type = NKPROP_UNSIGNED;
    v.u32 = 3;
    EXPECT_EQ(0, fc->set(fc, &v));
    EXPECT_EQ(3, c_->clockShift);
    EXPECT_EQ(5, t_->prescalerShift);
    NKMOD_PROPVALUE out{};
    EXPECT_EQ(0, fc->get(fc, &out));
    EXPECT_EQ(3u, out.u32);
    EXPECT_EQ(0, prescaler->get(prescaler, &out));
    EXPECT_EQ(5u, out.u32);
    v.u32 = 21;
    EXPECT_EQ(-2, prescaler->set(prescaler, &v));
    EXPECT_EQ(-2, fc->set(fc, &v));
    EXPECT_EQ(5, t_->prescalerShift);
    EXPECT_EQ(3, c_->clockShift);
    v.u32 = 7;
    EXPECT_EQ(0, prescaler->set(prescaler, &v));
    EXPECT_EQ(7, t_->prescalerShift);
    EXPECT_EQ(3, c_->clockShift);
}

TEST_F(Tmp95c061Test, ResetClearsRegistersAndRequestsButKeepsPinsAndCounters) {
    drive(TMP_PIN_AM, 1);
    drive(TMP_PIN_P90, 0x123456);
    io(0x68, 0x10);
    io(0x20, 0x8F);
    t_->timerCount[2] = 9;
    t_->prescalerCount = 77;
    setIff(0);
    io(0x73, 0x03);
    tmp95c061Raise(t_, TMP_MASKABLE + 6);
    drive(TMP_PIN_NMI, 0);
    EXPECT_TRUE(c_->runFlags & TLCS_NMIPENDING);
    control(NKCTRL_RESETIO);
    EXPECT_EQ(std::vector<int32_t>{0}, pa2_.levels);
    EXPECT_EQ(std::vector<int32_t>{0}, pa3_.levels);
    control(NKCTRL_RESET);
    EXPECT_EQ(0u, t_->intPending);
    EXPECT_EQ(0u, t_->nmiPending);
    EXPECT_EQ(nullptr, t_->pendingList);
    EXPECT_EQ(0u, c_->runFlags & (TLCS_NMIPENDING | TLCS_INTPENDING));
    EXPECT_EQ(0u, io(0x20));
    EXPECT_EQ(nullptr, t_->timerEvent.clock);
    EXPECT_EQ(kProgram, c_->pc);
    EXPECT_EQ(0, t_->sources[6].level);
    EXPECT_EQ(9, t_->timerCount[2]);
    EXPECT_EQ(77u, t_->prescalerCount);
    EXPECT_EQ(1, t_->amLevel);
    EXPECT_EQ(0x123456, t_->pins[TMP_PIN_P90].level);
    EXPECT_EQ(clock_->elapsed + 32, dueAt(&c_->stepEvent));
}

TEST_F(Tmp95c061Test, BeforeAndAfterAResetEverythingAboveTheRegistersGoesToExcs) {
    discard();
    instance_ = tmp95c061Create(nullptr, 1, 0);
    t_ = tmpFromInstance(instance_);
    c_ = &t_->core;
    for (uint32_t k = 0; k < TMP_WINDOW_COUNT; ++k) control(NKCTRL_SETADDRESSBUS | k, 0, &buses_[k].ops);
    for (int pass = 0; pass < 2; ++pass) {
        for (TestBus& b : buses_) {
            b.calls.clear();
            b.recording = true;
        }
        c_->readByte(c_, 0xFFFF00);
        c_->readByte(c_, 0x000080);
        c_->readByte(c_, 0x00007F);
        EXPECT_EQ((std::vector<BusCall>{{'r', 0xFFFF00, 0}, {'r', 0x80, 0}}), buses_[TMP_EXCS].calls);
        for (int k = 0; k < TMP_EXCS; ++k) EXPECT_TRUE(buses_[k].calls.empty());
        control(NKCTRL_RESET);
    }
}

// ---------------------------------------------------------------------------
// Chip-select windows
// ---------------------------------------------------------------------------

// Whether a window compares address bit b, decided bit by bit from the
// chip's description of its mask register m.
bool compares(int window, uint32_t m, int b) {
    switch (window) {
    case TMP_CS0:
        if (b >= 21) return true;
        if (b >= 15) return !((m >> (b - 13)) & 1); // 15-20: m bits 2-7
        if (b >= 9) return !((m >> 1) & 1);
        if (b == 8) return !(m & 1);
        return false;
    case TMP_CS1:
        if (b >= 22) return true;
        if (b >= 16) return !((m >> (b - 14)) & 1); // 16-21: m bits 2-7
        if (b >= 9) return !((m >> 1) & 1);
        if (b == 8) return !(m & 1);
        return false;
    default: // CS2 (programmable map) and CS3
        if (b == 23) return true;
        if (b >= 15) return !((m >> (b - 15)) & 1); // 15-22: m bits 0-7
        return false;
    }
}

bool modelMatches(int window, uint32_t start, uint32_t m, uint32_t address) {
    const uint32_t base = start << 16;
    for (int b = 0; b < 24; ++b) {
        if (compares(window, m, b) && ((address ^ base) >> b & 1)) return false;
    }
    return true;
}

TEST_F(Tmp95c061Test, WindowsMatchABitByBitModelOfTheirMaskRegisters) {
    static const uint8_t kStart[4] = {0x3C, 0x3E, 0x5C, 0x5E};
    static const uint8_t kControl[4] = {0x68, 0x69, 0x6A, 0x6B};
    std::mt19937 random(95);
    uint32_t failures = 0;
    for (int round = 0; round < 400; ++round) {
        uint32_t start[4], mask[4];
        bool enabled[4];
        control(NKCTRL_RESET);
        for (int w = 0; w < 4; ++w) {
            start[w] = random() & 0xFF;
            mask[w] = round < 256 && w == round % 4 ? round : random() & 0xFF;
            enabled[w] = (random() & 3) != 0;
            io(kStart[w], start[w]);
            io(kStart[w] + 1, mask[w]);
            io(kControl[w], (enabled[w] ? 0x10 : 0) | 0x08); // CS2 on its programmable map
        }
        for (int probe = 0; probe < 40; ++probe) {
            const int w = probe % 4;
            uint32_t address = (start[w] << 16) ^ (probe < 24 ? (1u << probe) : (random() & 0xFFFFFF));
            address &= 0xFFFFFF;
            if (address < 0x80) continue;
            int want = TMP_EXCS;
            for (int k = 0; k < 4; ++k) {
                if (enabled[k] && modelMatches(k, start[k], mask[k], address)) {
                    want = k;
                    break;
                }
            }
            for (TestBus& b : buses_) {
                b.calls.clear();
                b.recording = true;
            }
            c_->readByte(c_, address);
            int got = -1;
            for (int k = 0; k < TMP_WINDOW_COUNT; ++k) {
                if (!buses_[k].calls.empty()) got = k;
            }
            const uint32_t busAddress = want == TMP_EXCS ? address : address ^ (start[want] << 16);
            const bool ok = got == want && buses_[want].calls.size() == 1 &&
                            buses_[want].calls[0].address == (busAddress & ~1u);
            if (!ok && ++failures <= 5) {
                ADD_FAILURE() << "address " << std::hex << address << ": window " << got << ", want " << want
                              << " (start " << start[want % 4] << " mask " << mask[want % 4] << ")";
            }
        }
    }
    EXPECT_EQ(0u, failures);
}

TEST_F(Tmp95c061Test, WindowExamples) {
    io(0x3C, 0x20);
    io(0x3D, 0x07);
    io(0x68, 0x10);
    buses_[TMP_CS0].recording = true;
    c_->readByte(c_, 0x200000);
    c_->readByte(c_, 0x20FFFE);
    c_->readByte(c_, 0x210000);
    EXPECT_EQ((std::vector<BusCall>{{'r', 0x0000, 0}, {'r', 0xFFFE, 0}}), buses_[TMP_CS0].calls);
    // CS2 outside its programmable map takes everything CS0 and CS1 leave.
    io(0x6A, 0x10);
    buses_[TMP_CS2].recording = true;
    buses_[TMP_EXCS].recording = true;
    c_->readByte(c_, 0x000080);
    c_->readByte(c_, 0xFFFF00);
    c_->readByte(c_, 0x200010);
    EXPECT_EQ((std::vector<BusCall>{{'r', 0x80, 0}, {'r', 0xFFFF00, 0}}), buses_[TMP_CS2].calls);
    EXPECT_TRUE(buses_[TMP_EXCS].calls.empty());
    // A disabled window matches nothing.
    io(0x68, 0x00);
    buses_[TMP_CS2].calls.clear();
    c_->readByte(c_, 0x200010);
    EXPECT_EQ((std::vector<BusCall>{{'r', 0x200010, 0}}), buses_[TMP_CS2].calls);
}

struct SplitCase {
    const char* what;
    bool byteWide;
    bool write;
    uint32_t size;
    uint32_t address; // in CS0 at 200000h: the bus sees the low 16 bits
    std::vector<BusCall> calls;
    uint32_t value;
    uint32_t penalty; // cycles added, with multiplier 1
};

TEST_F(Tmp95c061Test, AccessesAreSplitByWidthAndAlignment) {
    const SplitCase cases[] = {
        {"byte read even", false, false, 1, 0x200010, {{'r', 0x10, 0}}, 0x11, 0},
        {"byte read odd", false, false, 1, 0x200011, {{'r', 0x10, 0}}, 0x22, 0},
        {"byte read 8-bit", true, false, 1, 0x200011, {{'r', 0x11, 0}}, 0x22, 0},
        {"word read even", false, false, 2, 0x200010, {{'r', 0x10, 0}}, 0x2211, 0},
        {"word read odd", false, false, 2, 0x200011, {{'r', 0x10, 0}, {'r', 0x12, 0}}, 0x3322, 1},
        {"word read 8-bit", true, false, 2, 0x200010, {{'r', 0x10, 0}, {'r', 0x11, 0}}, 0x2211, 1},
        {"long read even", false, false, 4, 0x200010, {{'r', 0x10, 0}, {'r', 0x12, 0}}, 0x44332211, 0},
        {"long read odd", false, false, 4, 0x200011, {{'r', 0x10, 0}, {'r', 0x12, 0}, {'r', 0x14, 0}}, 0x55443322, 1},
        {"long read 8-bit", true, false, 4, 0x200011,
         {{'r', 0x11, 0}, {'r', 0x12, 0}, {'r', 0x13, 0}, {'r', 0x14, 0}}, 0x55443322, 2},
        {"byte write", false, true, 1, 0x200011, {{'1', 0x11, 0xAA}}, 0xAA, 0},
        {"word write even", false, true, 2, 0x200010, {{'2', 0x10, 0xBBAA}}, 0xBBAA, 0},
        {"word write odd", false, true, 2, 0x200011, {{'1', 0x11, 0xAA}, {'1', 0x12, 0xBB}}, 0xBBAA, 1},
        {"word write 8-bit", true, true, 2, 0x200010, {{'1', 0x10, 0xAA}, {'1', 0x11, 0xBB}}, 0xBBAA, 1},
        {"long write even", false, true, 4, 0x200010, {{'2', 0x10, 0xBBAA}, {'2', 0x12, 0xDDCC}}, 0xDDCCBBAA, 0},
        {"long write odd", false, true, 4, 0x200011, {{'1', 0x11, 0xAA}, {'2', 0x12, 0xCCBB}, {'1', 0x14, 0xDD}},
         0xDDCCBBAA, 1},
        {"long write 8-bit", true, true, 4, 0x200010,
         {{'1', 0x10, 0xAA}, {'1', 0x11, 0xBB}, {'1', 0x12, 0xCC}, {'1', 0x13, 0xDD}}, 0xDDCCBBAA, 2},
    };
    for (const SplitCase& k : cases) {
        control(NKCTRL_RESET);
        io(0x3C, 0x20);
        io(0x3D, 0x07);
        io(0x68, k.byteWide ? 0x14 : 0x10);
        TestBus& bus = buses_[TMP_CS0];
        bus.load(0x10, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
        bus.calls.clear();
        bus.recording = true;
        c_->cycles = 100;
        uint32_t value = k.value;
        if (k.write) {
            (k.size == 1 ? c_->writeByte : k.size == 2 ? c_->writeWord : c_->writeLong)(c_, k.address, k.value);
        } else {
            value = (k.size == 1 ? c_->readByte : k.size == 2 ? c_->readWord : c_->readLong)(c_, k.address);
        }
        bus.recording = false;
        // A read returns what the test bus answered; writes record their values.
        std::vector<BusCall> calls = bus.calls;
        for (BusCall& call : calls) {
            if (call.op == 'r') call.value = 0;
        }
        EXPECT_EQ(k.calls, calls) << k.what;
        EXPECT_EQ(k.value, value) << k.what;
        EXPECT_EQ(100 + k.penalty, c_->cycles) << k.what;
    }
}

TEST_F(Tmp95c061Test, TheAmPinMakesWindowsByteWideAtTheirNextRebuild) {
    io(0x3C, 0x20);
    io(0x3D, 0x07);
    io(0x68, 0x10);
    drive(TMP_PIN_AM, 1);
    buses_[TMP_CS0].recording = true;
    c_->readWord(c_, 0x200010);
    EXPECT_EQ(1u, buses_[TMP_CS0].calls.size());
    io(0x68, 0x10); // rebuilt
    buses_[TMP_CS0].calls.clear();
    c_->readWord(c_, 0x200010);
    EXPECT_EQ(2u, buses_[TMP_CS0].calls.size());
    drive(TMP_PIN_AM, 0);
    control(NKCTRL_RESET);
    buses_[TMP_EXCS].recording = true;
    c_->readWord(c_, 0x300010);
    EXPECT_EQ(1u, buses_[TMP_EXCS].calls.size());
}

// ---------------------------------------------------------------------------
// I/O registers
// ---------------------------------------------------------------------------

TEST_F(Tmp95c061Test, IoRegistersReadBackAsTheChipDoes) {
    for (uint32_t r = 0; r < 0x80; ++r) {
        if (r == 0x20 || r == 0x6D || (r >= 0x70 && r <= 0x7B) || r == 0x68 || r == 0x69 || r == 0x6A ||
            r == 0x6B || r == 0x6C || (r >= 0x3C && r <= 0x3F) || (r >= 0x5C && r <= 0x5F)) {
            continue;
        }
        io(r, 0xA5);
    }
    for (uint32_t r : {0x00u, 0x02u, 0x03u, 0x05u, 0x07u, 0x08u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Eu, 0x0Fu, 0x14u, 0x1Cu,
                       0x1Du, 0x21u, 0x2Au, 0x2Bu, 0x40u, 0x4Bu, 0x4Fu, 0x59u}) {
        EXPECT_EQ(0u, io(r)) << std::hex << r;
    }
    for (uint32_t r : {0x01u, 0x04u, 0x22u, 0x25u, 0x4Cu, 0x60u, 0x67u}) EXPECT_EQ(0xA5u, io(r)) << std::hex << r;
    io(0x5C, 0x12);
    EXPECT_EQ(0x12u, io(0x5C));
    io(0x3C, 0x12);
    EXPECT_EQ(0u, io(0x3C));
    io(0x7B, 0xFF);
    EXPECT_EQ(0u, io(0x7B));
    EXPECT_EQ(7, t_->io[0x7B]);
    io(0x7E, 0xFF);
    EXPECT_EQ(0x1Fu, io(0x7E));
    // A 16-bit write covers two registers.
    c_->writeWord(c_, 0x22, 0x3412);
    EXPECT_EQ(0x12u, io(0x22));
    EXPECT_EQ(0x34u, io(0x23));
    // The level registers read the request flags of their two sources.
    setIff(7);
    io(0x70, 0x77);
    tmp95c061Raise(t_, TMP_MASKABLE + 0);
    tmp95c061Raise(t_, TMP_MASKABLE + 18);
    EXPECT_EQ(0x88u, io(0x70));
    EXPECT_EQ(0x77, t_->io[0x70]);
}

TEST_F(Tmp95c061Test, AccessesThatStartInTheLastRegistersStayInside) {
    buses_[TMP_EXCS].load(0x80, {0xAB, 0xCD});
    buses_[TMP_EXCS].recording = true;
    c_->writeWord(c_, 0x7F, 0xEE1D); // 7Fh, then the memory at 80h
    EXPECT_EQ(0x1Du, io(0x7F));
    EXPECT_EQ((std::vector<BusCall>{{'1', 0x80, 0xEE}}), buses_[TMP_EXCS].calls);
    buses_[TMP_EXCS].calls.clear();
    c_->writeLong(c_, 0x7D, 0x44332211);
    EXPECT_EQ(0x11u, io(0x7D));
    EXPECT_EQ(0x02u, io(0x7E)); // 22h AND 1Fh
    EXPECT_EQ(0x13u, io(0x7F));
    EXPECT_EQ((std::vector<BusCall>{{'1', 0x80, 0x44}}), buses_[TMP_EXCS].calls);
    EXPECT_EQ(0u, t_->amLevel);
    EXPECT_EQ(0u, t_->prescalerCount);
    buses_[TMP_EXCS].at(0x81) = 0xCD;
    EXPECT_EQ(0xCD441302u, c_->readLong(c_, 0x7E));
    const uint32_t before = c_->cycles;
    c_->readWord(c_, 0x7F);
    EXPECT_EQ(before, c_->cycles); // no penalty inside the chip
}

// ---------------------------------------------------------------------------
// Interrupts
// ---------------------------------------------------------------------------

// The controller offers the highest pending level first; a lower one
// waits until the mask that the higher one's acceptance raised comes down
// again with its RETI.
TEST_F(Tmp95c061Test, TheHighestPendingLevelIsAcceptedFirst) {
    io(0x73, 0x03); // source 6 (timer 0) at level 3
    io(0x70, 0x05); // source 0 (PB7) at level 5
    io(0x71, 0x04); // source 1 (PB0) at level 4
    setIff(1);
    tmp95c061Raise(t_, TMP_MASKABLE + 6);
    tmp95c061Raise(t_, TMP_MASKABLE + 1);
    tmp95c061Raise(t_, TMP_MASKABLE + 0);
    const uint32_t sp = tlcsXsp(c_);
    EXPECT_EQ(18u, step());
    EXPECT_EQ(0x020000u, c_->pc);
    EXPECT_EQ(6, c_->iffLevel);
    EXPECT_EQ(sp - 6, tlcsXsp(c_));
    EXPECT_EQ(kProgram, buses_[TMP_EXCS].get(sp - 4, 4));
    EXPECT_EQ(0x9800u, buses_[TMP_EXCS].get(sp - 6, 2)); // SR with IFF 1
    EXPECT_EQ(1, c_->intNest);
    EXPECT_TRUE(pending(1));
    EXPECT_TRUE(pending(6));
    step(); // RETI of source 0: the mask is 1 again
    EXPECT_EQ(kProgram, c_->pc);
    EXPECT_EQ(1, c_->iffLevel);
    EXPECT_EQ(18u, step());
    EXPECT_EQ(0x020100u, c_->pc);
    EXPECT_EQ(5, c_->iffLevel);
    step(); // RETI of source 1
    EXPECT_EQ(18u, step());
    EXPECT_EQ(0x020600u, c_->pc);
    EXPECT_EQ(4, c_->iffLevel);
    EXPECT_FALSE(c_->runFlags & TLCS_INTPENDING);
    step(); // RETI of source 6
    EXPECT_EQ(kProgram, c_->pc);
    EXPECT_EQ(1, c_->iffLevel);
    EXPECT_EQ(0, c_->intNest);
}

// A higher request that comes while a lower routine runs interrupts it.
TEST_F(Tmp95c061Test, AHigherLevelNestsInALowerRoutine) {
    io(0x73, 0x03); // source 6 at level 3
    io(0x70, 0x05); // source 0 at level 5
    buses_[TMP_EXCS].load(0x020600, {0x68, 0xFE}); // source 6's routine waits
    setIff(1);
    tmp95c061Raise(t_, TMP_MASKABLE + 6);
    step();
    EXPECT_EQ(0x020600u, c_->pc);
    EXPECT_EQ(4, c_->iffLevel);
    step();
    EXPECT_EQ(0x020600u, c_->pc);
    tmp95c061Raise(t_, TMP_MASKABLE + 0);
    step();
    EXPECT_EQ(0x020000u, c_->pc);
    EXPECT_EQ(6, c_->iffLevel);
    EXPECT_EQ(2, c_->intNest);
    step(); // its RETI returns into the lower routine
    EXPECT_EQ(0x020600u, c_->pc);
    EXPECT_EQ(4, c_->iffLevel);
}

// A maskable acceptance costs 18 states times the multiplier, as the
// non-maskable one; the pushes' split accesses add their penalties.
TEST_F(Tmp95c061Test, AMaskableAcceptanceCostsEighteenStatesScaled) {
    make(3);
    io(0x70, 0x05);
    setIff(1);
    tmp95c061Raise(t_, TMP_MASKABLE + 0);
    EXPECT_EQ(18u * 3, step());
    EXPECT_EQ(0x020000u, c_->pc);
    step(); // RETI
    // With the stack at an odd address the long and the word are split.
    tlcsSetXsp(c_, tlcsXsp(c_) | 1);
    tmp95c061Raise(t_, TMP_MASKABLE + 0);
    EXPECT_EQ((18u + 1 + 1) * 3, step());
}

TEST_F(Tmp95c061Test, EqualLevelsGoByTheLowerSourceNumber) {
    io(0x72, 0x44); // sources 3 and 4 at level 4
    setIff(2);
    tmp95c061Raise(t_, TMP_MASKABLE + 4);
    tmp95c061Raise(t_, TMP_MASKABLE + 3);
    step();
    EXPECT_EQ(0x020300u, c_->pc);
}

TEST_F(Tmp95c061Test, MaskSevenAcceptsOnlyLevelSevenAndRunsNoDma) {
    io(0x73, 0x76); // source 6 level 6, source 7 level 7
    io(0x7C, 16);   // DMA channel 0 on source 6
    setIff(7);
    tmp95c061Raise(t_, TMP_MASKABLE + 6);
    step();
    EXPECT_EQ(kProgram, c_->pc); // the loop ran
    EXPECT_TRUE(pending(6));
    tmp95c061Raise(t_, TMP_MASKABLE + 7);
    step();
    EXPECT_EQ(0x020700u, c_->pc);
    EXPECT_TRUE(pending(6));
}

TEST_F(Tmp95c061Test, LevelZeroIsNeverAcceptedEvenUnderEi0) {
    setIff(0);
    tmp95c061Raise(t_, TMP_MASKABLE + 1); // PB0, level 0 after reset
    for (int k = 0; k < 3; ++k) step();
    EXPECT_EQ(kProgram, c_->pc);
    EXPECT_TRUE(pending(1));
    io(0x71, 0x01); // level 1 withdraws the request
    EXPECT_FALSE(pending(1));
    tmp95c061Raise(t_, TMP_MASKABLE + 1);
    step();
    EXPECT_EQ(0x020100u, c_->pc);
}

TEST_F(Tmp95c061Test, LevelWritesWhileARequestIsPending) {
    io(0x73, 0x03);
    setIff(7);
    tmp95c061Raise(t_, TMP_MASKABLE + 6);
    io(0x73, 0x08); // bit 3 set while pending: refused, logged once
    io(0x73, 0x0C);
    EXPECT_EQ(3, t_->sources[6].level);
    EXPECT_TRUE(pending(6));
    uint32_t reported = 0;
    for (const LogLine& line : logLines()) {
        if (line.text == "TLCS-900H : irq prio") {
            ++reported;
            EXPECT_EQ(2, line.level);
        }
    }
    EXPECT_EQ(1u, reported);
    io(0x73, 0x00); // bit 3 clear: cancels
    EXPECT_FALSE(pending(6));
    EXPECT_EQ(0, t_->sources[6].level);
}

TEST_F(Tmp95c061Test, APinRaisesItsSourceOnceUntilAccepted) {
    io(0x70, 0x03);
    setIff(7);
    drive(TMP_PIN_PB7, 0);
    drive(TMP_PIN_PB7, 0);
    EXPECT_TRUE(pending(0));
    setIff(1);
    step();
    EXPECT_EQ(0x020000u, c_->pc);
    EXPECT_FALSE(pending(0));
    EXPECT_FALSE(c_->runFlags & TLCS_INTPENDING);
    for (uint32_t pin : {TMP_PIN_PB0, TMP_PIN_PB1, TMP_PIN_PB4, TMP_PIN_PB5}) drive(pin, 1);
    EXPECT_EQ(0x1Eu, t_->intPending);
}

TEST_F(Tmp95c061Test, AnInterruptReturnsPastTheHaltItWokeFrom) {
    haltUntilTimer();
    runFor(64 * 4 - 1);
    EXPECT_TRUE(c_->runFlags & TLCS_HALTED);
    EXPECT_EQ(kProgram + 2, c_->pc);
    EXPECT_EQ(nullptr, c_->stepEvent.clock);
    runFor(64 * 12);
    EXPECT_EQ(1u, c_->regs[0]); // INC ran once
    EXPECT_EQ(kProgram + 5, c_->pc);
    EXPECT_FALSE(c_->runFlags & TLCS_HALTED);
}

// A breakpoint on a HALT stops the run that reaches it; the next run
// halts there without stopping again and stops at the handler of the
// interrupt that wakes the core.
TEST_F(Tmp95c061Test, ABreakpointOnAHaltStopsOnceAndTheNextRunReachesTheHandler) {
    haltUntilTimer();
    NKMOD_CPUCTRL* cpu = cpuctrl();
    ASSERT_EQ(0, cpu->setBreakpoint(cpu, kProgram + 2));
    ASSERT_EQ(0, cpu->setBreakpoint(cpu, 0x020600));
    EXPECT_EQ(NKSTOP_BREAKPOINT, runClock(64 * 32));
    EXPECT_EQ(kProgram + 2, c_->pc);
    EXPECT_FALSE(c_->runFlags & TLCS_HALTED);
    EXPECT_EQ(NKSTOP_BREAKPOINT, runClock(64 * 32));
    EXPECT_EQ(0x020600u, c_->pc) << "the run stopped on the HALT it started from";
}

TEST_F(Tmp95c061Test, ABreakRequestWithAPendingInterruptStopsAtTheHandler) {
    io(0x70, 0x02);
    setIff(1);
    tmp95c061Raise(t_, TMP_MASKABLE + 0);
    cpuctrl()->requestBreak(cpuctrl());
    EXPECT_EQ(NKSTOP_STEP, runClock(1000));
    EXPECT_EQ(0x020000u, c_->pc);
}

TEST_F(Tmp95c061Test, NmiOnAFallOnlyUntil7BhAsksForBothEdges) {
    drive(TMP_PIN_NMI, 1); // a release right after creation and reset: nothing
    EXPECT_FALSE(c_->runFlags & TLCS_NMIPENDING);
    drive(TMP_PIN_NMI, 0);
    EXPECT_TRUE(c_->runFlags & TLCS_NMIPENDING);
    t_->nmiPending = 0;
    c_->runFlags &= ~TLCS_NMIPENDING;
    drive(TMP_PIN_NMI, 1);
    EXPECT_FALSE(c_->runFlags & TLCS_NMIPENDING);
    io(0x7B, 0x01);
    drive(TMP_PIN_NMI, 0);
    drive(TMP_PIN_NMI, 1);
    EXPECT_TRUE(c_->runFlags & TLCS_NMIPENDING);
    control(NKCTRL_RESET); // 7Bh is 0 again: falls only
    drive(TMP_PIN_NMI, 0);
    t_->nmiPending = 0;
    c_->runFlags &= ~TLCS_NMIPENDING;
    drive(TMP_PIN_NMI, 1);
    EXPECT_FALSE(c_->runFlags & TLCS_NMIPENDING);
}

TEST_F(Tmp95c061Test, AnNmiWakesAHaltedCoreAndCostsEighteenCycles) {
    make(4);
    c_->clockShift = 1;
    buses_[TMP_EXCS].load(kProgram, {0x05});
    control(NKCTRL_RESET);
    runFor(1000);
    ASSERT_TRUE(c_->runFlags & TLCS_HALTED);
    drive(TMP_PIN_NMI, 0);
    EXPECT_FALSE(c_->runFlags & TLCS_HALTED);
    EXPECT_EQ(clock_->elapsed + (4u << 1), dueAt(&c_->stepEvent));
    // the step that the wake-up scheduled:
    EXPECT_EQ(18u * 4 << 1, step());
    EXPECT_EQ(0x030000u, c_->pc);
    EXPECT_EQ(kProgram + 1, buses_[TMP_EXCS].get(tlcsXsp(c_) + 2, 4)); // past the HALT
    EXPECT_EQ(7, c_->iffLevel);
    EXPECT_FALSE(c_->runFlags & TLCS_NMIPENDING);
}

TEST_F(Tmp95c061Test, ANewPcAfterAWakeUpIsNotSkippedPast) {
    buses_[TMP_EXCS].load(kProgram, {0x06, 0x00, 0x05}); // EI 0; HALT
    control(NKCTRL_RESET);
    io(0x70, 0x03);
    runFor(1000);
    ASSERT_TRUE(c_->runFlags & TLCS_HALTED);
    drive(TMP_PIN_PB7, 0); // wakes the core
    EXPECT_TRUE(c_->runFlags & TLCS_WOKEN);
    cpuctrl()->setPc(cpuctrl(), 0x040000);
    EXPECT_FALSE(c_->runFlags & TLCS_WOKEN);
    step();
    EXPECT_EQ(0x020000u, c_->pc);
    EXPECT_EQ(0x040000u, buses_[TMP_EXCS].get(tlcsXsp(c_) + 2, 4));
}

TEST_F(Tmp95c061Test, AHaltedCoreThatCannotAcceptHaltsAgain) {
    buses_[TMP_EXCS].load(kProgram, {0x06, 0x05, 0x05}); // EI 5; HALT
    control(NKCTRL_RESET);
    io(0x72, 0x02); // source 3 at level 2: below the mask
    runFor(1000);
    ASSERT_TRUE(c_->runFlags & TLCS_HALTED);
    drive(TMP_PIN_PB4, 0);
    EXPECT_TRUE(c_->runFlags & TLCS_WOKEN);
    runFor(1000);
    EXPECT_TRUE(c_->runFlags & TLCS_HALTED);
    EXPECT_FALSE(c_->runFlags & TLCS_WOKEN);
    EXPECT_EQ(kProgram + 2, c_->pc);
}

// ---------------------------------------------------------------------------
// Micro-DMA
// ---------------------------------------------------------------------------

struct DmaCase {
    uint8_t mode;
    uint32_t size; // 0: no transfer
    int32_t sourceStep;
    int32_t destinationStep;
    uint32_t cycles; // with multiplier 1
};

TEST_F(Tmp95c061Test, MicroDmaModesMoveTheirUnitAndCost) {
    const DmaCase cases[] = {
        {0, 1, 0, 1, 8},   {1, 2, 0, 2, 8},   {2, 4, 0, 4, 12},  {4, 1, 0, -1, 8},  {5, 2, 0, -2, 8},
        {6, 4, 0, -4, 12}, {8, 1, 1, 0, 8},   {9, 2, 2, 0, 8},   {10, 4, 4, 0, 12}, {12, 1, -1, 0, 8},
        {13, 2, -2, 0, 8}, {14, 4, -4, 0, 12}, {16, 1, 0, 0, 8}, {17, 2, 0, 0, 8},  {18, 4, 0, 0, 12},
        {3, 0, 0, 0, 5},   {7, 0, 0, 0, 5},   {11, 0, 0, 0, 5},  {15, 0, 0, 0, 5},  {19, 0, 0, 0, 5},
        {20, 0, 0, 0, 5},  {31, 0, 0, 0, 5},  {255, 0, 0, 0, 5},
    };
    NKMOD_REGISTERCTRL* regs = registerctrl();
    for (const DmaCase& k : cases) {
        control(NKCTRL_RESET);
        TestBus& excs = buses_[TMP_EXCS];
        excs.set(0x040000, 0x44332211, 4);
        excs.set(0x050000, 0, 4);
        regs->setRegister(regs, 31, 0x040000); // DMA0 S
        regs->setRegister(regs, 32, 0x050000); // DMA0 D
        regs->setRegister(regs, 33, 2);        // C
        regs->setRegister(regs, 34, k.mode);   // M
        const uint32_t cycles = tmp95c061DmaTransfer(t_, 0);
        EXPECT_EQ(k.cycles, cycles) << int(k.mode);
        const uint32_t moved = k.size ? 0x44332211u & (k.size == 4 ? 0xFFFFFFFF : (1u << (8 * k.size)) - 1) : 0;
        EXPECT_EQ(moved, excs.get(0x050000, 4)) << int(k.mode);
        EXPECT_EQ(0x040000u + k.sourceStep, c_->dma[0].source) << int(k.mode);
        EXPECT_EQ(0x050000u + k.destinationStep, c_->dma[0].destination) << int(k.mode);
        EXPECT_EQ(1, c_->dma[0].count) << int(k.mode);
    }
    // Split accesses add their penalties: a word from an odd source.
    make(2);
    c_->dma[1] = {0x040001, 0x050000, 5, 1};
    EXPECT_EQ((8u + 1u) * 2, tmp95c061DmaTransfer(t_, 1));
}

TEST_F(Tmp95c061Test, ADmaChannelEndsWhenItsCountRunsOut) {
    io(0x7D, 16); // channel 1 started by source 6
    c_->dma[1] = {0x040000, 0x050000, 1, 0};
    tmp95c061DmaTransfer(t_, 1);
    EXPECT_EQ(0u, io(0x7D));
    EXPECT_TRUE(pending(TMP_SRC_DMA0 + 1));
    // A count of 0 runs 65536 transfers.
    control(NKCTRL_RESET);
    io(0x7E, 16);
    c_->dma[2] = {0x040000, 0x050000, 0, 16};
    for (uint32_t k = 0; k < 65535; ++k) tmp95c061DmaTransfer(t_, 2);
    EXPECT_FALSE(pending(TMP_SRC_DMA0 + 2));
    EXPECT_EQ(16u, io(0x7E));
    tmp95c061DmaTransfer(t_, 2);
    EXPECT_TRUE(pending(TMP_SRC_DMA0 + 2));
    EXPECT_EQ(0u, io(0x7E));
}

TEST_F(Tmp95c061Test, TimerMatchesDriveADmaChannelUntilItEnds) {
    // Channel 0 moves a byte per timer-0 match (start vector 16: source 6).
    TestBus& excs = buses_[TMP_EXCS];
    excs.load(0x040000, {1, 2, 3});
    c_->dma[0] = {0x040000, 0x050000, 3, 8}; // source + 1
    io(0x7C, 16);
    io(0x79, 0x03); // source 19 (channel 0's end) at level 3
    io(0x73, 0x01); // source 6 level 1: a pending request would also be accepted
    c_->memoryCtrl.writeMemory(&c_->memoryCtrl, 0x22, 1);
    io(0x24, 0x01);
    setIff(0);
    io(0x20, 0x81); // a match every 64 ticks, served at the core's next step
    runFor(64 + 10);
    EXPECT_EQ(1u, excs.get(0x050000, 1));
    runFor(64 * 2 + 20);
    EXPECT_EQ(3u, excs.get(0x050000, 1)); // the same destination, three units
    EXPECT_EQ(0x040003u, c_->dma[0].source);
    EXPECT_EQ(0u, io(0x7C));
    // The end raised source 19, accepted through its vector.
    EXPECT_FALSE(pending(TMP_SRC_DMA0));
    // From now on timer 0 requests source 6 itself.
    runFor(64);
    EXPECT_EQ(0x040003u, c_->dma[0].source);
}

// ---------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------

TEST_F(Tmp95c061Test, PrescalerTicksAndTimerZeroMatches) {
    io(0x22, 10);
    io(0x24, 0x01); // timer 0 on T1
    io(0x20, 0x81);
    runFor(640 - 1);
    EXPECT_FALSE(pending(6));
    EXPECT_EQ(9u, t_->prescalerCount);
    runFor(1);
    EXPECT_TRUE(pending(6));
    EXPECT_EQ(0, t_->timerCount[0]);
    io(0x73, 0x00); // withdraw
    runFor(640 - 1);
    EXPECT_FALSE(pending(6));
    runFor(1);
    EXPECT_TRUE(pending(6));
}

TEST_F(Tmp95c061Test, TimerClockTapsAndCompareZero) {
    struct Case {
        uint8_t mode24;
        uint8_t compare;
        uint32_t ticks; // prescaler ticks to the first match
    };
    const Case cases[] = {{0x01, 1, 1}, {0x02, 1, 3}, {0x03, 1, 15}, {0x02, 2, 7}, {0x01, 0, 256}};
    for (const Case& k : cases) {
        control(NKCTRL_RESET);
        io(0x20, 0x00);
        t_->prescalerCount = 0;
        io(0x22, k.compare);
        io(0x24, k.mode24);
        io(0x20, 0x81);
        runFor(64 * k.ticks - 1);
        EXPECT_FALSE(pending(6)) << int(k.mode24) << " " << int(k.compare);
        runFor(1);
        EXPECT_TRUE(pending(6)) << int(k.mode24) << " " << int(k.compare);
    }
}

TEST_F(Tmp95c061Test, OddTimersCountTheMatchesOfTheirPartners) {
    io(0x22, 2);
    io(0x23, 3);
    io(0x24, 0x01); // timer 0 on T1, timer 1 on timer 0's matches
    io(0x26, 1);
    io(0x27, 2);
    io(0x28, 0x01); // the same for timers 2 and 3
    io(0x25, 0x30); // timer 3 toggles the flip-flop
    io(0x20, 0x8F);
    runFor(64 * 6 - 1);
    EXPECT_FALSE(pending(7));
    runFor(1);
    EXPECT_TRUE(pending(7)); // 3 matches of timer 0 = 6 ticks
    EXPECT_TRUE(pending(9)); // 2 matches of timer 2 = 2 ticks
    EXPECT_EQ((std::vector<int32_t>{0x40, 0, 0x40}), pa3_.levels); // timer 3 matched at ticks 2, 4, 6
    io(0x25, 0x10); // toggling off
    runFor(64 * 4);
    EXPECT_EQ(3u, pa3_.levels.size());
}

TEST_F(Tmp95c061Test, TheRunRegisterStartsStopsAndClearsCounters) {
    io(0x22, 100);
    io(0x24, 0x01);
    io(0x20, 0x80); // the prescaler alone
    runFor(64 * 5);
    EXPECT_EQ(5u, t_->prescalerCount);
    EXPECT_EQ(0, t_->timerCount[0]);
    io(0x20, 0x81);
    runFor(64 * 5);
    EXPECT_EQ(5, t_->timerCount[0]);
    io(0x20, 0x00);
    EXPECT_EQ(0, t_->timerCount[0]);
    EXPECT_EQ(nullptr, t_->timerEvent.clock);
    runFor(64 * 5);
    EXPECT_EQ(10u, t_->prescalerCount);
}

TEST_F(Tmp95c061Test, ThePrescalerFollowsFc) {
    NKMOD_PROPERTY* fc = nullptr;
    control(NKCTRL_GETPROPERTY | 0, 0, &fc);
    NKMOD_PROPVALUE v{};
    v.type = NKPROP_UNSIGNED;
    v.u32 = 2; // prescaler shift 4: a tick every 256 clock ticks
    fc->set(fc, &v);
    io(0x20, 0x80);
    runFor(256 * 3);
    EXPECT_EQ(3u, t_->prescalerCount);
}

TEST_F(Tmp95c061Test, UnsupportedTimerModesStandStillAndAreReportedWhenChosen) {
    io(0x22, 1);
    io(0x24, 0x41); // 16-bit mode
    io(0x28, 0xC0); // PWM
    io(0x20, 0x8F);
    runFor(64 * 50);
    EXPECT_FALSE(pending(6));
    uint32_t timer01 = 0, timer23 = 0;
    for (const LogLine& line : logLines()) {
        if (line.text.rfind("TMP95C061BFG : Timer0/1 16bit timer", 0) == 0) ++timer01;
        if (line.text.rfind("TMP95C061BFG : Timer2/3 8bit PWM", 0) == 0) ++timer23;
        EXPECT_EQ(0, line.level);
    }
    EXPECT_EQ(1u, timer01);
    EXPECT_EQ(1u, timer23);
    io(0x24, 0x81); // PPG
    runFor(64 * 5);
    io(0x24, 0x01); // back to 8-bit
    runFor(64 * 5);
    EXPECT_TRUE(pending(6));
    io(0x24, 0x41);
    runFor(64);
    timer01 = 0;
    for (const LogLine& line : logLines()) timer01 += line.text.rfind("TMP95C061BFG : Timer0/1 16bit timer", 0) == 0;
    EXPECT_EQ(2u, timer01);
}

TEST_F(Tmp95c061Test, Pa1ClocksTimerZeroAndItsPartner) {
    io(0x22, 2);
    io(0x23, 2);
    io(0x24, 0x00); // timer 0 on PA1, timer 1 on timer 0's matches
    io(0x20, 0x03); // the prescaler does not need to run
    for (int k = 0; k < 3; ++k) drive(TMP_PIN_PA1, k & 1);
    EXPECT_TRUE(pending(6));
    EXPECT_FALSE(pending(7));
    drive(TMP_PIN_PA1, 0);
    EXPECT_TRUE(pending(7));
    io(0x24, 0x01); // T1: PA1 no longer counts
    const uint8_t count = t_->timerCount[0];
    drive(TMP_PIN_PA1, 1);
    EXPECT_EQ(count, t_->timerCount[0]);
}

// ---------------------------------------------------------------------------
// A/D converter
// ---------------------------------------------------------------------------

TEST_F(Tmp95c061Test, ConversionsOfTheAnalogLevel) {
    struct Case {
        int32_t level;
        uint32_t result;
    };
    const Case cases[] = {{0, 0},          {0x4000, 1},      {0x800000, 512},   {0xFFFFFF, 1023},
                          {0x1000000, 1023}, {-1, 1023},     {0x3FFF, 0}};
    for (const Case& k : cases) {
        control(NKCTRL_RESET);
        drive(TMP_PIN_P90, k.level);
        io(0x6D, 0x04); // start: busy, the start bit itself reads 0
        EXPECT_EQ(0x40u, io(0x6D));
        runFor(640 - 1);
        EXPECT_EQ(0x40u, io(0x6D));
        runFor(1);
        EXPECT_EQ(0x80u, io(0x6D)) << k.level;
        EXPECT_EQ(k.result >> 2, io(0x61)) << k.level;
        EXPECT_EQ(((k.result & 3) << 6) | 0x3F, io(0x60)) << k.level;
        EXPECT_TRUE(pending(TMP_SRC_ADC));
    }
    // The slow conversion takes 10240 ticks.
    control(NKCTRL_RESET);
    io(0x6D, 0x0C);
    runFor(10240 - 1);
    EXPECT_EQ(0x48u, io(0x6D));
    runFor(1);
    EXPECT_EQ(0x88u, io(0x6D));
}

TEST_F(Tmp95c061Test, ACancelledConversionNoLongerReadsBusy) {
    io(0x6D, 0x25);
    EXPECT_EQ(0x61u, io(0x6D));
    io(0x6D, 0x00);
    EXPECT_EQ(0x21u, io(0x6D)); // busy cleared, the rest kept
    runFor(2000);
    EXPECT_FALSE(pending(TMP_SRC_ADC));
    EXPECT_EQ(0x21u, io(0x6D));
    // Without a conversion running the register keeps its value.
    io(0x6D, 0x02);
    EXPECT_EQ(0x21u, io(0x6D));
}

}  // namespace
}  // namespace cpu::test
