// The sc-3000 kind on its own (memory configurations, the I/O table, pins,
// machines and their menus, the state record, direct access), the graphic
// board's read protocol and the keyboard unit's matrix.
#include "sc3000.h"

#include <cstring>
#include <vector>

#include "platform_testbed.h"
#include "sk1100.h"

namespace platform {
namespace {

using test::RecordingBus;
using test::RecordingMenu;
using test::RecordingModule;
using test::RecordingPin;
using Access = RecordingBus::Access;

// A bus that answers its address's low byte plus one, and records.
struct AnsweringBus : RecordingBus {
    AnsweringBus() {
        bus.read = [](NKMOD_ADDRESSBUS* b, uint32_t a) -> uint32_t {
            reinterpret_cast<RecordingBus*>(b)->accesses.push_back({0, a, 0});
            return (a + 1) & 0xFF;
        };
    }
};

// A property that keeps what it is set to.
struct RecordingProperty {
    NKMOD_PROPERTY property; // first
    std::vector<uint32_t> values;
    RecordingProperty() {
        property.get = [](NKMOD_PROPERTY*, NKMOD_PROPVALUE*) -> int32_t { return 0; };
        property.set = [](NKMOD_PROPERTY* p, NKMOD_PROPVALUE* v) -> int32_t {
            reinterpret_cast<RecordingProperty*>(p)->values.push_back(v->u32);
            return 0;
        };
    }
};

class Sc3000Test : public ::testing::Test {
protected:
    void SetUp() override { test::ensureHost(); }
    void TearDown() override {
        if (instance_) instance_->release(instance_);
    }

    void create(uint32_t variant) {
        instance_ = sc3000Create(strings_.machine(), variant);
        ASSERT_NE(nullptr, instance_);
        s_ = sc3000Of(instance_);
        ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | SC_BUS_MEMORY, 0, &memory_));
        ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | SC_BUS_IO, 0, &io_));
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | SC_CART_MEMORY, 0, &cart_.bus));
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | SC_CART_IO, 0, &cartIo_.bus));
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | SC_VDP, 0, &vdp_.bus));
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | SC_PSG, 0, &psg_.bus));
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | SC_FM, 0, &fm_.bus));
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | SC_KEYBOARD, 0, &keyboard_.bus));
        ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | SC_BOARD, 0, &board_.bus));
        ASSERT_EQ(0, control(NKCTRL_SETMENU | 0, 0, &machineMenu_.menu));
        ASSERT_EQ(0, control(NKCTRL_SETMENU | SC_MENU_EXTSLOT, 0, &slotMenu_.menu));
        ASSERT_EQ(0, control(NKCTRL_SETPROPERTY | 0, 0, &property_.property));
        ASSERT_EQ(0, control(NKCTRL_SETMODULE | 0, 0, &unit_.instance));
        ASSERT_EQ(0, control(NKCTRL_SETPIN | SC_PIN_NMI, 0, &nmi_.cell));
        ASSERT_EQ(0, control(NKCTRL_SETPIN | SC_PIN_GG, 0, &ggOut_.cell));
        input_.poll = [](NKMOD_INPUT*) {};
        input_.setCapture = [](NKMOD_INPUT* i, uint32_t mode) { i->bits[7] = mode; };
        ASSERT_EQ(0, control(NKCTRL_SETINPUT, 0, &input_));
        for (uint32_t pin = SC_PIN_PAUSE; pin <= SC_PIN_GG; ++pin) {
            ASSERT_EQ(0, control(NKCTRL_GETPIN | pin, 0, &pins_[pin]));
        }
        ASSERT_EQ(0, control(NKCTRL_BUILDCOMPLETE));
    }

    int32_t control(uint32_t code, uint64_t arg = 0, void* inout = nullptr) {
        return instance_->control(instance_, code, arg, inout);
    }
    void setPin(uint32_t pin, int32_t level) { pins_[pin]->handler(pins_[pin], level); }
    uint32_t peek(uint32_t a) { return memory_->read(memory_, a); }
    void poke(uint32_t a, uint32_t v) { memory_->write8(memory_, a, v); }
    uint32_t in(uint32_t port) { return io_->read(io_, port); }
    void out(uint32_t port, uint32_t v) { io_->write8(io_, port, v); }
    void clearAll() {
        RecordingBus* const all[] = {&cart_, &cartIo_, &vdp_, &psg_, &fm_, &keyboard_, &board_};
        for (RecordingBus* b : all) b->accesses.clear();
    }
    void useMachine(uint32_t m) {
        ASSERT_EQ(0, control(NKCTRL_SELECTMENU, m));
        ASSERT_EQ(m, s_->machine);
    }

    test::TestStrings strings_;
    NKMOD_INSTANCE* instance_ = nullptr;
    Sc3000* s_ = nullptr;
    NKMOD_ADDRESSBUS* memory_ = nullptr;
    NKMOD_ADDRESSBUS* io_ = nullptr;
    AnsweringBus cart_, cartIo_;
    AnsweringBus vdp_, psg_, fm_, keyboard_, board_;
    RecordingMenu machineMenu_, slotMenu_;
    RecordingProperty property_;
    RecordingModule unit_;
    RecordingPin nmi_, ggOut_;
    NKMOD_INPUT input_{};
    NKMOD_PININPUT* pins_[6] = {};
};

TEST_F(Sc3000Test, TheCreateOptionChoosesTheFamilyAndAnotherFails) {
    EXPECT_EQ(nullptr, sc3000Create(strings_.machine(), 3));
    struct Row {
        uint32_t variant;
        uint8_t machine;
        uint8_t slot;
        uint32_t allowed;
    };
    for (const Row& row : {Row{0, 1, SC_SLOT_NONE, 0x0F}, Row{1, 5, SC_SLOT_FM, 0x30}, Row{2, 7, SC_SLOT_NONE, 0x40}}) {
        NKMOD_INSTANCE* instance = sc3000Create(strings_.machine(), row.variant);
        ASSERT_NE(nullptr, instance);
        EXPECT_EQ(row.machine, sc3000Of(instance)->machine) << row.variant;
        EXPECT_EQ(row.slot, sc3000Of(instance)->extSlot) << row.variant;
        EXPECT_EQ(row.allowed, sc3000Of(instance)->allowedMachines) << row.variant;
        instance->release(instance);
    }
}

// Machine x /MREQ x /DSRAM x port 0x3E: where a read of 0x0000, a read of
// 0xC000 and a write of 0xC000 go.
TEST_F(Sc3000Test, MemoryConfigurationTable) {
    struct Row {
        uint32_t variant, machine;
        int32_t mreq, dsram;
        int32_t port3E; // -1: not written
        uint8_t config;
    };
    const Row rows[] = {
        {0, 1, 1, 0, -1, SC_MEM_INTERNAL},  {0, 1, 0, 0, -1, SC_MEM_CART_RAM}, {0, 1, 0, 1, -1, SC_MEM_CART_ONLY},
        {0, 2, 1, 1, -1, SC_MEM_INTERNAL},  {0, 2, 0, 1, -1, SC_MEM_CART_ONLY}, {0, 3, 0, 1, -1, SC_MEM_CART_RAM},
        {0, 4, 0, 1, -1, SC_MEM_CART_RAM},  {0, 3, 1, 0, -1, SC_MEM_INTERNAL}, {1, 5, 0, 0, -1, SC_MEM_CART_RAM},
        {1, 5, 0, 1, -1, SC_MEM_CART_ONLY}, {1, 6, 0, 0, -1, SC_MEM_INTERNAL}, {1, 6, 1, 0, 0xEB, SC_MEM_CART_RAM},
        {1, 6, 0, 1, 0xEB, SC_MEM_CART_ONLY}, {1, 6, 0, 0, 0xE3, SC_MEM_INTERNAL}, {2, 7, 0, 0, -1, SC_MEM_CART_RAM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "machine " << row.machine << " /MREQ " << row.mreq << " /DSRAM "
                                          << row.dsram << " 0x3E " << row.port3E);
        if (instance_) instance_->release(instance_);
        create(row.variant);
        if (row.machine != s_->machine) useMachine(row.machine);
        control(NKCTRL_RESET, 1);
        setPin(SC_PIN_MREQ, row.mreq);
        setPin(SC_PIN_DSRAM, row.dsram);
        if (row.port3E >= 0) out(0x3E, static_cast<uint32_t>(row.port3E));
        EXPECT_EQ(row.config, s_->config);
        clearAll();
        const uint32_t low = peek(0x0000);
        const uint32_t high = peek(0xC000);
        poke(0xC001, 0x5A);
        const uint32_t written = row.config == SC_MEM_CART_ONLY ? s_->ram[1] : peek(0xC001);
        switch (row.config) {
        case SC_MEM_INTERNAL:
            EXPECT_EQ(0xFFu, low) << "no built-in ROM was loaded";
            EXPECT_EQ(0x5Au, written);
            EXPECT_TRUE(cart_.accesses.empty());
            break;
        case SC_MEM_CART_RAM:
            EXPECT_EQ(1u, low);
            EXPECT_EQ(0x5Au, written);
            EXPECT_EQ((std::vector<Access>{{0, 0x0000, 0}, {8, 0x1C001, 0x5A}}), cart_.accesses);
            (void)high;
            break;
        default:
            EXPECT_EQ(1u, low);
            EXPECT_EQ(1u, high);
            EXPECT_NE(0x5Au, written) << "the main RAM is not reached";
            EXPECT_EQ((std::vector<Access>{{0, 0x0000, 0}, {0, 0xC000, 0}, {8, 0xC001, 0x5A}}), cart_.accesses);
            break;
        }
    }
}

TEST_F(Sc3000Test, MainRamMirrorsByTheMachinesSize) {
    create(0);
    for (uint32_t m : {1u, 2u}) {
        useMachine(m);
        poke(0xC000, 0x11 * m);
        EXPECT_EQ(0x11u * m, peek(0xC000 + kScRamSizes[m - 1])) << m;
        EXPECT_EQ(0x11u * m, peek(0xF000)) << m;
    }
}

TEST_F(Sc3000Test, BuiltInRomOfTheOthelloMultivisionWithoutACartridge) {
    create(0);
    nk::test::ScratchFile rom("fg1000.bin", std::vector<uint8_t>(kScFg1000Bytes, 0x3C));
    EXPECT_EQ(0, control(NKCTRL_SETSTRING | 0, 0, const_cast<char16_t*>(rom.path())));
    nk::test::ScratchFile shortRom("short.bin", std::vector<uint8_t>(100, 0x11));
    nk::test::logClear();
    EXPECT_EQ(-1, control(NKCTRL_SETSTRING | 1, 0, const_cast<char16_t*>(shortRom.path())));
    EXPECT_NE(std::string::npos, test::logTexts().back().find("8192")) << "the log says the size it needs";
    useMachine(3);
    EXPECT_EQ(0x3Cu, peek(0x0000));
    EXPECT_EQ(0x3Cu, peek(0xBFFF));
    useMachine(1);
    EXPECT_EQ(0xFFu, peek(0x0000));
}

// Per machine (and extension slot), where a port's read and write go.
TEST_F(Sc3000Test, IoTable) {
    enum Target { OPEN, VDP, COUNTERS, PSG, PADS, KEYBOARD, CART, FM, BOARD, GG, NONE };
    struct Row {
        uint32_t machine;
        uint8_t slot;
        uint32_t port;
        Target read;
        Target write;
    };
    const Row rows[] = {
        {1, SC_SLOT_NONE, 0x00, OPEN, NONE},     {1, SC_SLOT_NONE, 0x7F, OPEN, PSG},
        {1, SC_SLOT_NONE, 0xBE, VDP, VDP},       {1, SC_SLOT_NONE, 0xDC, KEYBOARD, KEYBOARD},
        {1, SC_SLOT_NONE, 0xE0, CART, CART},     {2, SC_SLOT_NONE, 0xDC, PADS, NONE},
        {2, SC_SLOT_KEYBOARD, 0xDE, PADS, KEYBOARD}, {2, SC_SLOT_FM, 0xF2, FM, FM},
        {2, SC_SLOT_FM, 0xF0, OPEN, FM},         {5, SC_SLOT_NONE, 0x7E, COUNTERS, PSG},
        {5, SC_SLOT_NONE, 0xDD, PADS, NONE},     {6, SC_SLOT_BOARD, 0xDC, BOARD, BOARD},
        {6, SC_SLOT_NONE, 0x3E, OPEN, NONE},     {7, SC_SLOT_NONE, 0x00, GG, NONE},
        {7, SC_SLOT_NONE, 0x06, OPEN, GG},       {7, SC_SLOT_NONE, 0x7F, COUNTERS, PSG},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "machine " << row.machine << " slot " << int(row.slot) << " port 0x"
                                          << std::hex << row.port);
        if (instance_) instance_->release(instance_);
        create(row.machine <= 4 ? 0 : row.machine <= 6 ? 1 : 2);
        if (s_->machine != row.machine) useMachine(row.machine);
        control(NKCTRL_SELECTMENU, SC_MENU_EXTSLOT + row.slot);
        ASSERT_EQ(row.slot, s_->extSlot);
        control(NKCTRL_RESET, 1);
        if (row.machine == 6) out(0x3F, 0xFC);
        setPin(SC_PIN_GG, 0);
        input_.bits[0] = 0;
        clearAll();
        const uint32_t value = in(row.port);
        auto only = [&](RecordingBus& b, uint32_t address) {
            return b.accesses.size() == 1 && b.accesses[0].width == 0 && b.accesses[0].address == address;
        };
        switch (row.read) {
        case OPEN: EXPECT_EQ(0xFFu, value); break;
        case VDP: EXPECT_TRUE(only(vdp_, row.port & 1)); break;
        case COUNTERS: EXPECT_TRUE(only(vdp_, (row.port & 1) + 2)); break;
        case PADS: EXPECT_EQ((row.port & 1) ? 0xFFu : 0xFFu, value); break;
        case KEYBOARD: EXPECT_TRUE(only(keyboard_, row.port & 3)); break;
        case CART: EXPECT_TRUE(only(cartIo_, row.port)); break;
        case FM: EXPECT_EQ(0u, value) << "the FM unit's enable byte"; break;
        case BOARD: EXPECT_TRUE(only(board_, 0)); break;
        case GG: EXPECT_EQ(0x80u, value) << "START not pressed"; break;
        default: break;
        }
        clearAll();
        out(row.port, 0x25);
        auto wrote = [&](RecordingBus& b, uint32_t address, uint32_t v) {
            return b.accesses == std::vector<Access>{{8, address, v}};
        };
        switch (row.write) {
        case PSG: EXPECT_TRUE(wrote(psg_, 0, 0x25)); break;
        case VDP: EXPECT_TRUE(wrote(vdp_, row.port & 1, 0x25)); break;
        case KEYBOARD: EXPECT_TRUE(wrote(keyboard_, row.port & 3, 0x25)); break;
        case CART: EXPECT_TRUE(wrote(cartIo_, row.port, 0x25)); break;
        case FM:
            if ((row.port & 3) == 2) {
                EXPECT_EQ(1u, s_->fmEnable);
            } else {
                EXPECT_TRUE(wrote(fm_, row.port & 3, 0x25));
            }
            break;
        case BOARD: EXPECT_TRUE(wrote(board_, 0, 0x20)) << "bits 4 and 5 reach the board"; break;
        case GG: EXPECT_TRUE(wrote(psg_, 0xFFFFFFFFu, 0x25)) << "the stereo register"; break;
        default:
            for (RecordingBus* b : std::vector<RecordingBus*>{&vdp_, &psg_, &fm_, &keyboard_, &board_}) {
                EXPECT_TRUE(b->accesses.empty());
            }
            EXPECT_TRUE(cartIo_.accesses.empty());
            break;
        }
    }
}

TEST_F(Sc3000Test, PadsReadLowWhenPressedAndTheKeyboardTakesThemWithJoysel) {
    create(0);
    useMachine(2);
    control(NKCTRL_SELECTMENU, SC_MENU_EXTSLOT + SC_SLOT_KEYBOARD);
    input_.bits[0] = 0x0801; // pad 1 up, pad 2 button 2
    EXPECT_EQ(0xFEu, in(0xDC));
    EXPECT_EQ(0xF7u, in(0xDD));
    setPin(SC_PIN_JOYSEL, 1);
    clearAll();
    in(0xDC);
    EXPECT_EQ(1u, keyboard_.accesses.size()) << "a key row is chosen: the keyboard answers";
}

TEST_F(Sc3000Test, GameGearPortsAnswerOnlyInGameGearMode) {
    create(2);
    setPin(SC_PIN_GG, 1);
    EXPECT_EQ(0xFFu, in(0x00));
    clearAll();
    out(0x06, 0x0F);
    EXPECT_TRUE(psg_.accesses.empty());
    setPin(SC_PIN_GG, 0);
    ASSERT_FALSE(ggOut_.levels.empty());
    EXPECT_EQ(1, ggOut_.levels.front()) << "the build passes the level on";
    EXPECT_EQ(0, ggOut_.levels.back()) << "/GG goes on to the video chip";
    input_.bits[0] = 1u << 6;
    EXPECT_EQ(0x00u, in(0x00)) << "START pressed";
    out(0x01, 0xFF);
    out(0x02, 0x0F);
    EXPECT_EQ(0x70u, in(0x01));
    EXPECT_EQ(0x0Fu, in(0x02));
    control(NKCTRL_RESET, 1);
    EXPECT_EQ(0xFFu, in(0x02));
    EXPECT_EQ(0u, in(0x03));
}

TEST_F(Sc3000Test, PauseDrivesTheNmiWhenPressed) {
    struct Row {
        uint32_t variant, machine;
        int32_t gg;
        std::vector<int32_t> levels; // /NMI after press, release
    };
    const Row rows[] = {
        {0, 2, 1, {0, 1}}, {0, 1, 1, {0, 1}}, {0, 4, 1, {1, 1}}, {1, 5, 1, {0, 1}}, {2, 7, 0, {}}, {2, 7, 1, {0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "machine " << row.machine << " /GG " << row.gg);
        if (instance_) instance_->release(instance_);
        create(row.variant);
        if (s_->machine != row.machine) useMachine(row.machine);
        setPin(SC_PIN_GG, row.gg);
        nmi_.levels.clear();
        setPin(SC_PIN_PAUSE, 0);
        setPin(SC_PIN_PAUSE, 1);
        EXPECT_EQ(row.levels, nmi_.levels);
    }
}

TEST_F(Sc3000Test, MachineMenuChoosesAllowedMachinesOnly) {
    create(0);
    EXPECT_TRUE(machineMenu_.checked[1]);
    EXPECT_EQ(1u, input_.bits[7]) << "the SC-3000 takes the keyboard";
    EXPECT_EQ((std::vector<uint32_t>{0}), property_.values);
    useMachine(2);
    EXPECT_TRUE(machineMenu_.checked[2]);
    EXPECT_FALSE(machineMenu_.checked[1]);
    EXPECT_EQ(0u, input_.bits[7]);
    EXPECT_EQ(1u, property_.values.back()) << "the cartridge slot learns the machine";
    EXPECT_EQ(0, control(NKCTRL_SELECTMENU, 5));
    EXPECT_EQ(2u, s_->machine) << "the Mark III is not of this family";
    control(NKCTRL_SELECTMENU, SC_MENU_EXTSLOT + SC_SLOT_KEYBOARD);
    EXPECT_EQ(1u, input_.bits[7]);
    EXPECT_EQ((std::pair<uint32_t, uint64_t>{NKCTRL_ENABLE, 1}), unit_.calls.back());
    useMachine(1);
    EXPECT_EQ(SC_SLOT_NONE, s_->extSlot) << "the SC-3000's keyboard is built in";
    EXPECT_FALSE(slotMenu_.enabled[SC_SLOT_KEYBOARD]);
}

TEST_F(Sc3000Test, StateRecordKeepsMachineAndSlotAndRefusesOtherFamilies) {
    create(0);
    useMachine(2);
    control(NKCTRL_SELECTMENU, SC_MENU_EXTSLOT + SC_SLOT_KEYBOARD);
    std::vector<uint8_t> record(kScStateBytes);
    ASSERT_EQ(256, control(NKCTRL_BACKUPSTATE | 0, 0, nullptr));
    ASSERT_EQ(256, control(NKCTRL_BACKUPSTATE | 0, record.size(), record.data()));
    EXPECT_EQ(2, record[0]);
    EXPECT_EQ(1, record[2]);
    EXPECT_EQ(1, record[3]);
    useMachine(1);
    ASSERT_EQ(0, control(NKCTRL_RESTORESTATE | 0, record.size(), record.data()));
    EXPECT_EQ(2u, s_->machine);
    EXPECT_EQ(SC_SLOT_KEYBOARD, s_->extSlot);
    std::vector<uint8_t> gameGear = record;
    gameGear[2] = 6;
    EXPECT_EQ(-2, control(NKCTRL_RESTORESTATE | 0, gameGear.size(), gameGear.data()));
    EXPECT_EQ(-2, control(NKCTRL_RESTORESTATE | 0, 255, record.data()));
    EXPECT_EQ(2u, s_->machine);
}

// A cartridge's direct access for the test: ROM at 0x0000-0xBFFF, relayed
// writes ignored below relayedEnd.
struct FakeCartDirect {
    NKMOD_BUSDIRECT direct; // first
    uint32_t changes = 0;
    uint8_t rom[0xC000] = {};
    uint32_t relayedEnd = 0xFFFC;
    FakeCartDirect() {
        direct.changes = &changes;
        direct.map = [](NKMOD_BUSDIRECT* d, uint32_t a, NKMOD_BUSPAGE* out) {
            auto* c = reinterpret_cast<FakeCartDirect*>(d);
            *out = NKMOD_BUSPAGE{nullptr, nullptr, 0};
            if (a >= 0x10000) {
                out->length = (a & 0xFFFF) < c->relayedEnd ? c->relayedEnd - (a & 0xFFFF) : 0;
            } else if (a < 0xC000) {
                out->read = c->rom + a;
                out->length = 0xC000 - a;
            }
        };
    }
};

TEST_F(Sc3000Test, DirectAccessFollowsTheConfiguration) {
    create(1);
    FakeCartDirect cart;
    ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | SC_CART_MEMORY, reinterpret_cast<uintptr_t>(&cart.direct), &cart_.bus));
    NKMOD_BUSDIRECT* direct = nullptr;
    ASSERT_EQ(0, control(NKCTRL_GETBUSDIRECT | SC_BUS_MEMORY, 0, &direct));
    NKMOD_BUSPAGE page{};
    direct->map(direct, 0x0100, &page);
    ASSERT_NE(nullptr, page.read) << "no cartridge and no built-in ROM: the open bus, in place";
    EXPECT_EQ(0xFFu, *page.read);
    EXPECT_EQ(nullptr, page.write);
    const uint32_t before = *direct->changes;
    setPin(SC_PIN_MREQ, 0);
    EXPECT_NE(before, *direct->changes);
    direct->map(direct, 0x0100, &page);
    EXPECT_EQ(cart.rom + 0x100, page.read);
    EXPECT_EQ(0xC000u - 0x100, page.length);
    direct->map(direct, 0xC000, &page);
    EXPECT_EQ(s_->ram, page.read);
    EXPECT_EQ(s_->ram, page.write) << "relayed writes are ignored there";
    EXPECT_EQ(0x2000u, page.length);
    direct->map(direct, 0xFF00, &page);
    EXPECT_LT(page.length, 0x100u) << "the mapper's registers take relayed writes in that page";
    cart.relayedEnd = 0x10000;
    direct->map(direct, 0xFF00, &page);
    EXPECT_NE(nullptr, page.write);
    EXPECT_EQ(0x100u, page.length);
}

TEST(GraphicBoardTest, ReadProtocolStepsThroughButtonsAndBothAxes) {
    test::ensureHost();
    NKMOD_INSTANCE* instance = graphicBoardCreate(nullptr, 0);
    ASSERT_NE(nullptr, instance);
    NKMOD_ADDRESSBUS* port = nullptr;
    ASSERT_EQ(0, instance->control(instance, NKCTRL_GETADDRESSBUS | 0, 0, &port));
    NKMOD_WINDOW window = *nk::test::hostTable()->nullWindow();
    window.mapPoint = [](NKMOD_WINDOW*, int32_t x, int32_t y) -> uint32_t {
        return (static_cast<uint32_t>(y) & 0xFFFF) << 16 | (static_cast<uint32_t>(x) & 0xFFFF);
    };
    window.mouseX = 16 + 0xA7;
    window.mouseY = 0x5C - 10;
    window.mouseButtons = NKMOUSE_LEFT;
    ASSERT_EQ(0, instance->control(instance, NKCTRL_SETWINDOW, 0, &window));
    instance->control(instance, NKCTRL_RESET, 1, nullptr);
    port->write8(port, 0, 0x10); // sample
    EXPECT_EQ(0xE0u, port->read(port, 0)) << "busy while bit 4 is set";
    port->write8(port, 0, 0x00);
    EXPECT_EQ(0xE0u | (0x04 ^ 0x0F), port->read(port, 0)) << "step 0: the buttons, inverted";
    const uint32_t expected[] = {0xEF, 0xEF, 0xEA, 0xE7, 0xE5, 0xEC, 0xEF};
    uint8_t bit5 = 0;
    for (uint32_t step = 1; step < 8; ++step) {
        bit5 ^= 0x20;
        port->write8(port, 0, bit5);
        EXPECT_EQ(expected[step - 1], port->read(port, 0)) << "step " << step;
    }
    instance->release(instance);
}

class KeyboardUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureHost();
        instance_ = sk1100Create(nullptr, 0);
        ASSERT_NE(nullptr, instance_);
        for (uint32_t k = 0; k < SK_BUSES; ++k) ASSERT_EQ(0, control(NKCTRL_GETADDRESSBUS | k, 0, &buses_[k]));
        ASSERT_EQ(0, control(NKCTRL_SETPIN | SK_PIN_JOYSEL, 0, &joysel_.cell));
        ASSERT_EQ(0, control(NKCTRL_SETPIN | SK_PIN_SAVE, 0, &save_.cell));
        ASSERT_EQ(0, control(NKCTRL_SETMODULE | 0, 0, &recorder_.instance));
        ASSERT_EQ(0, control(NKCTRL_SETINPUT, 0, &input_));
        ASSERT_EQ(0, control(NKCTRL_GETPIN | SK_PIN_LOAD, 0, &load_));
    }
    void TearDown() override { instance_->release(instance_); }
    int32_t control(uint32_t code, uint64_t arg = 0, void* inout = nullptr) {
        return instance_->control(instance_, code, arg, inout);
    }
    void press(std::initializer_list<uint32_t> bits) {
        std::memset(input_.bits, 0, sizeof input_.bits);
        for (uint32_t b : bits) input_.bits[b >> 5] |= 1u << (b & 31);
    }
    uint32_t read(uint32_t bus) { return buses_[bus]->read(buses_[bus], bus); }
    void selectRow(uint32_t v) { buses_[SK_BUS_PC]->write8(buses_[SK_BUS_PC], 2, v); }

    NKMOD_INSTANCE* instance_ = nullptr;
    NKMOD_ADDRESSBUS* buses_[SK_BUSES] = {};
    NKMOD_PININPUT* load_ = nullptr;
    RecordingPin joysel_, save_;
    RecordingModule recorder_;
    NKMOD_INPUT input_{};
};

TEST_F(KeyboardUnitTest, EveryKeyOfTheMatrixReadsLowInItsRowAndColumnOnly) {
    for (uint32_t row = 0; row < 8; ++row) {
        for (uint32_t column = 0; column < 12; ++column) {
            const uint8_t key = column < 8 ? kSkPortA[row][column] : kSkPortB[row][column - 8];
            if (key == kSkNoKey) continue;
            press({key});
            for (uint32_t r = 0; r < 8; ++r) {
                selectRow(r);
                uint32_t expectA = 0xFF, expectB = 0x0F;
                for (uint32_t c = 0; c < 8; ++c) {
                    if (kSkPortA[r][c] == key) expectA &= ~(1u << c);
                }
                for (uint32_t c = 0; c < 4; ++c) {
                    if (kSkPortB[r][c] == key) expectB &= ~(1u << c);
                }
                EXPECT_EQ(expectA, read(SK_BUS_PA)) << "key " << int(key) << " row " << r;
                EXPECT_EQ(expectB, read(SK_BUS_PB) & 0x7F) << "key " << int(key) << " row " << r;
            }
        }
    }
    press({41});
    selectRow(0);
    EXPECT_EQ(0xFDu, read(SK_BUS_PA));
}

TEST_F(KeyboardUnitTest, RowsChooseJoyselAndPortCReadChoosesThePads) {
    selectRow(0x13);
    EXPECT_EQ((std::vector<int32_t>{1}), joysel_.levels) << "a key row";
    EXPECT_EQ((std::vector<int32_t>{1}), save_.levels) << "bit 4 is the cassette output";
    selectRow(0x07);
    EXPECT_EQ(0, joysel_.levels.back()) << "row 7: the pads";
    selectRow(0x02);
    EXPECT_EQ(7u, read(SK_BUS_PC));
    EXPECT_EQ(0, joysel_.levels.back());
    press({0, 8});
    EXPECT_EQ(0xFEu, read(SK_BUS_PA));
    EXPECT_EQ(0x0Eu, read(SK_BUS_PB) & 0x0F);
    load_->handler(load_, 1);
    EXPECT_EQ(0x80u, read(SK_BUS_PB) & 0x80) << "the cassette input";
    control(NKCTRL_ENABLE, 0);
    EXPECT_EQ((std::pair<uint32_t, uint64_t>{NKCTRL_ENABLE, 0}), recorder_.calls.back());
}

// Reading port C with its lines floating selects the pads; the debugger's
// read of it answers the same and selects nothing.
TEST_F(KeyboardUnitTest, TheDebuggersReadOfPortCKeepsTheRow) {
    selectRow(0x02);
    const std::vector<uint8_t> before = nk::test::bytesOf(sk1100Of(instance_));
    const size_t drives = joysel_.levels.size();
    {
        nk::test::DebugLook look;
        EXPECT_EQ(7u, read(SK_BUS_PC));
    }
    EXPECT_TRUE(before == nk::test::bytesOf(sk1100Of(instance_))) << "the debugger's read moved the row";
    EXPECT_EQ(drives, joysel_.levels.size());
    EXPECT_EQ(1, joysel_.levels.back()) << "row 2 still reads keys";
}

}  // namespace
}  // namespace platform
