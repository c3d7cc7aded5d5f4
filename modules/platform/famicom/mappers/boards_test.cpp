// The Taito, Namco 108, Sunsoft, VRC7, Jaleco, Bandai and discrete latch
// boards on bank-ID images (each 8 KB PRG bank and each 1 KB CHR bank
// filled with its own number): register writes through "ext0", "ext1" and
// "prg", the banks read back through "prg" and "ppu", the nametables, the
// banks the CPU is told, the boards' RAM, the ports they forward, and the
// VRC7 and LZ93D50 counters on a clock of the test's own.
#include <gtest/gtest.h>

#include <vector>

#include "cartridge_ppu_testbed.h"
#include "mappers/counter_testbed.h"

namespace platform::test {
namespace {

const std::vector<int> kHorizontal{0, 0, 1, 1, 0, 0, 1, 1};
const std::vector<int> kVertical{0, 1, 0, 1, 0, 1, 0, 1};
const std::vector<int> kOneA{0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<int> kOneB{1, 1, 1, 1, 1, 1, 1, 1};
const std::vector<int> kTopB{1, 1, 0, 0, 1, 1, 0, 0};
const std::vector<int> kBottomB{0, 0, 1, 1, 0, 0, 1, 1};

std::vector<uint32_t> run(uint32_t first, uint32_t count) {
    std::vector<uint32_t> banks;
    for (uint32_t k = 0; k < count; ++k) banks.push_back(first + k);
    return banks;
}

std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Board {
    uint8_t mapper;
    uint8_t prgUnits, chrUnits; // 16 KB and 8 KB units
    int submapper = -1;         // an NES 2.0 header when set
};

class BoardTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        wire();
    }

    void load(const Board& b) { loadBoard(b.mapper, b.submapper, b.prgUnits, b.chrUnits); }
};

TEST_F(BoardTest, BanksOfEveryBoard) {
    struct Case {
        const char* what;
        Board board;
        std::vector<Write> writes;  // after the load and a reset
        std::vector<uint32_t> prg;  // the four 8 KB pages
        std::vector<uint32_t> chr;  // the eight 1 KB pages; empty for CHR RAM
        std::vector<int> nametables;
    };
    const std::vector<uint32_t> chr0 = run(0, 8);
    const Case cases[] = {
        {"80: power-on", {80, 16, 32}, {}, {0, 0, 0, 31}, chr0, kHorizontal},
        {"80: every register", {80, 16, 32},
         {{0x7EF0, 0x05}, {0x7EF1, 0x10}, {0x7EF2, 0x20}, {0x7EF3, 0x21}, {0x7EF4, 0x22}, {0x7EF5, 0x23},
          {0x7EF6, 1}, {0x7EFA, 3}, {0x7EFD, 4}, {0x7EFE, 5}},
         {3, 4, 5, 31}, {4, 5, 16, 17, 0x20, 0x21, 0x22, 0x23}, kVertical},
        {"80: 0x7EF7 bit 0 clear: horizontal", {80, 16, 32}, {{0x7EF6, 1}, {0x7EF7, 0}}, {0, 0, 0, 31}, chr0,
         kHorizontal},
        {"80: 0x7EEF and 0x7F00 are no registers", {80, 16, 32}, {{0x7EEF, 5}, {0x7F0A, 5}, {0x7FFA, 5}},
         {0, 0, 0, 31}, chr0, kHorizontal},
        {"207: bit 7 of 0x7EF0 is the upper half's page", {207, 16, 32}, {{0x7EF0, 0x85}, {0x7EF6, 1}},
         {0, 0, 0, 31}, {4, 5, 2, 3, 4, 5, 6, 7}, kTopB},
        {"207: 0x7EF0 keeps what 0x7EF1 set", {207, 16, 32}, {{0x7EF1, 0x80}, {0x7EF0, 0x80}, {0x7EF0, 0x00}},
         {0, 0, 0, 31}, {0, 1, 0, 1, 4, 5, 6, 7}, kBottomB},
        {"82: mode 0", {82, 16, 32},
         {{0x7EF0, 0x05}, {0x7EF1, 0x10}, {0x7EF2, 0x20}, {0x7EF3, 0x21}, {0x7EF4, 0x22}, {0x7EF5, 0x23},
          {0x7EFA, 0x0C}, {0x7EFB, 0x10}, {0x7EFC, 0x17}},
         {3, 4, 5, 31}, {4, 5, 16, 17, 0x20, 0x21, 0x22, 0x23}, kHorizontal},
        {"82: mode 1 swaps the tables' halves", {82, 16, 32},
         {{0x7EF0, 0x05}, {0x7EF1, 0x10}, {0x7EF2, 0x20}, {0x7EF3, 0x21}, {0x7EF4, 0x22}, {0x7EF5, 0x23},
          {0x7EF6, 3}},
         {0, 0, 0, 31}, {0x20, 0x21, 0x22, 0x23, 4, 5, 16, 17}, kVertical},

        {"85: power-on", {85, 16, 32}, {}, {0, 1, 30, 31}, run(248, 8), kHorizontal},
        {"85: A4 and A3 wirings", {85, 16, 32},
         {{0x8000, 3}, {0x8010, 4}, {0x9000, 5}, {0xA000, 10}, {0xA010, 11}, {0xB000, 12}, {0xB008, 13},
          {0xC000, 14}, {0xC010, 15}, {0xD000, 16}, {0xD008, 17}, {0xE000, 0}},
         {3, 4, 5, 31}, run(10, 8), kVertical},
        {"85: A3 or A4 without a submapper; A10 is no select line", {85, 16, 32},
         {{0x8008, 0x47}, {0x8018, 9}, {0x8400, 2}, {0x8C00, 3}}, {3, 9, 30, 31}, run(248, 8), kHorizontal},
        {"85 VRC7b: A3 alone", {85, 16, 32, 1}, {{0x8010, 4}, {0x8008, 5}, {0xA010, 6}, {0xA008, 7}},
         {4, 5, 30, 31}, {6, 7, 250, 251, 252, 253, 254, 255}, kHorizontal},
        {"85 VRC7a: A4 alone", {85, 16, 32, 2}, {{0x8008, 4}, {0x8010, 5}, {0xA008, 6}, {0xA010, 7}},
         {4, 5, 30, 31}, {6, 7, 250, 251, 252, 253, 254, 255}, kHorizontal},
        {"85: mirroring 1", {85, 16, 32}, {{0xE000, 1}}, {0, 1, 30, 31}, run(248, 8), kHorizontal},
        {"85: mirroring 2", {85, 16, 32}, {{0xE000, 2}}, {0, 1, 30, 31}, run(248, 8), kOneA},
        {"85: mirroring 3", {85, 16, 32}, {{0xE000, 0x83}}, {0, 1, 30, 31}, run(248, 8), kOneB},

        {"86: power-on", {86, 8, 8}, {}, {12, 13, 14, 15}, chr0, kHorizontal},
        {"86: PRG bits 4-5, CHR bits 0-1 and 6", {86, 8, 8}, {{0x6000, 0x52}, {0x7000, 0x30}}, {4, 5, 6, 7},
         run(48, 8), kHorizontal},
        {"86: the latches again at 0xE000-0xEFFF, nothing at 0x8000", {86, 8, 8}, {{0xEFFF, 0x21}, {0x8000, 0x00}},
         {8, 9, 10, 11}, run(8, 8), kHorizontal},
        {"87: 1 is bank 2", {87, 2, 4}, {{0x6000, 1}}, {0, 1, 2, 3}, run(16, 8), kHorizontal},
        {"87: 2 is bank 1", {87, 2, 4}, {{0x7FFF, 2}}, {0, 1, 2, 3}, run(8, 8), kHorizontal},
        {"101: 3 is bank 3", {101, 2, 4}, {{0x6000, 3}}, {0, 1, 2, 3}, run(24, 8), kHorizontal},

        {"206: power-on", {206, 8, 16}, {}, {0, 1, 14, 15}, {0, 1, 2, 3, 4, 5, 6, 7}, kHorizontal},
        {"206: registers only at 0x8000-0x9FFF", {206, 8, 16},
         {{0x8000, 6}, {0xE001, 5}, {0xA000, 0}, {0x8001, 3}, {0x9FFE, 0}, {0x9FFF, 0xFF}, {0xC000, 5},
          {0x8001, 0x7F}},
         {3, 1, 14, 15}, {0x3E, 0x3F, 2, 3, 4, 5, 6, 7}, kHorizontal},
        {"206: R7 drops bits 4-7", {206, 8, 16}, {{0x8000, 7}, {0x8001, 0x13}}, {0, 3, 14, 15},
         {0, 1, 2, 3, 4, 5, 6, 7}, kHorizontal},
        {"88: 1 KB banks from the upper 64 KB", {88, 8, 16}, {{0x8000, 0}, {0x8001, 0x7F}, {0x8000, 2}, {0x8001, 0x3F}},
         {0, 1, 14, 15}, {0x3E, 0x3F, 2, 3, 0x7F, 0x45, 0x46, 0x47}, kHorizontal},
        {"154: bit 6 of every write: page B", {154, 8, 16}, {{0x8000, 0x46}, {0x8001, 0x43}}, {3, 1, 14, 15},
         {0, 1, 2, 3, 0x44, 0x45, 0x46, 0x47}, kOneB},
        {"154: page A", {154, 8, 16}, {{0x8000, 0x40}, {0xA000, 0x00}}, {0, 1, 14, 15},
         {0, 1, 2, 3, 0x44, 0x45, 0x46, 0x47}, kOneA},
        {"95: power-on", {95, 8, 4}, {}, {0, 1, 14, 15}, {0, 1, 2, 3, 4, 5, 6, 7}, kOneA},
        {"95: R0 bit 5 is the upper half's page", {95, 8, 4}, {{0x8000, 0}, {0x8001, 0x22}}, {0, 1, 14, 15},
         {2, 3, 2, 3, 4, 5, 6, 7}, kTopB},
        {"95: R1 the lower half's; R2-R5 neither", {95, 8, 4},
         {{0x8000, 1}, {0x8001, 0x26}, {0x8000, 2}, {0x8001, 0x3F}, {0x8000, 6}, {0x8001, 0x1B}}, {11, 1, 14, 15},
         {0, 1, 6, 7, 0x1F, 5, 6, 7}, kBottomB},

        {"89: PRG, CHR bit 7, page A", {89, 8, 16}, {{0x8000, 0xB5}}, {6, 7, 14, 15}, run(104, 8), kOneA},
        {"89: page B", {89, 8, 16}, {{0xC000, 0x08}}, {0, 1, 14, 15}, chr0, kOneB},
        {"93: PRG only", {93, 8, 0}, {{0x8000, 0x5F}}, {10, 11, 14, 15}, {}, kHorizontal},
        {"184: the upper window's top bit held high", {184, 2, 4}, {{0x6000, 0x12}}, {0, 1, 2, 3},
         run(8, 4) + run(20, 4), kHorizontal},
        {"184: 0 gives banks 0 and 4", {184, 2, 4}, {{0x7000, 0x00}}, {0, 1, 2, 3}, run(0, 4) + run(16, 4),
         kHorizontal},

        {"94: bits 2-4", {94, 8, 0}, {{0x8000, 0x14}}, {10, 11, 14, 15}, {}, kHorizontal},
        {"97: power-on: the last 16 KB at 0x8000", {97, 8, 0}, {}, {14, 15, 0, 1}, {}, kHorizontal},
        {"97: bank 3, vertical", {97, 8, 0}, {{0x8000, 0x83}}, {14, 15, 6, 7}, {}, kVertical},
        {"97: bank 5, horizontal", {97, 8, 0}, {{0xFFFF, 0x45}}, {14, 15, 10, 11}, {}, kHorizontal},
        {"97: one-screen A and B", {97, 8, 0}, {{0x8000, 0xC0}}, {14, 15, 0, 1}, {}, kOneB},
        {"97: one-screen A", {97, 8, 0}, {{0x8000, 0x01}}, {14, 15, 2, 3}, {}, kOneA},
        {"180: power-on", {180, 8, 0}, {}, {0, 1, 0, 1}, {}, kHorizontal},
        {"180: bank 7 at 0xC000", {180, 8, 0}, {{0x8000, 0x0F}}, {0, 1, 14, 15}, {}, kHorizontal},

        {"113: PRG, CHR bit 6, vertical", {113, 8, 16}, {{0x4100, 0xCD}}, {4, 5, 6, 7}, run(104, 8), kVertical},
        {"113: A8 clear does nothing", {113, 8, 16}, {{0x4100, 0x08}, {0x4200, 0xCD}, {0x5E00, 0xFF}},
         {4, 5, 6, 7}, chr0, kHorizontal},
        {"113: 0x5F00 is a register too", {113, 8, 16}, {{0x5FFF, 0x11}}, {8, 9, 10, 11}, run(8, 8),
         kHorizontal},

        {"153: power-on", {153, 32, 0}, {}, {0, 1, 30, 31}, {}, kHorizontal},
        {"153: the outer bank moves both windows", {153, 32, 0}, {{0x8000, 1}, {0x8008, 2}}, {36, 37, 62, 63},
         {}, kHorizontal},
        {"153: registers 4-7 do nothing", {153, 32, 0}, {{0x8004, 1}, {0x8007, 1}, {0x8008, 3}}, {6, 7, 30, 31},
         {}, kHorizontal},
        {"153: mirroring", {153, 32, 0}, {{0xFFF9, 3}}, {0, 1, 30, 31}, {}, kOneB},

        {"185: 16 KB CHR, bit 0", {185, 2, 2}, {{0x8000, 0x01}}, {0, 1, 2, 3}, run(8, 8), kHorizontal},
        {"185: 8 KB CHR: on", {185, 2, 1}, {{0x8000, 0x13}, {0x8000, 0x21}}, {0, 1, 2, 3}, chr0, kHorizontal},
        {"188: bank 3, vertical", {188, 16, 0}, {{0x8000, 0x23}}, {6, 7, 30, 31}, {}, kVertical},
        {"188: horizontal", {188, 16, 0}, {{0x8000, 0x23}, {0xC000, 0x0F}}, {30, 31, 30, 31}, {}, kHorizontal},
        {"190: power-on", {190, 16, 16}, {}, {0, 1, 0, 1}, {0, 1, 0, 1, 0, 1, 0, 1}, kHorizontal},
        {"190: 0xC000 = 3 is bank 11", {190, 16, 16}, {{0xC000, 3}}, {22, 23, 0, 1}, {0, 1, 0, 1, 0, 1, 0, 1},
         kHorizontal},
        {"190: CHR by A0-A1, 0xE000 nothing", {190, 16, 16},
         {{0x8000, 5}, {0xA001, 5}, {0xBFFF, 0x20}, {0xE000, 7}, {0xE001, 7}}, {10, 11, 0, 1},
         {0, 1, 10, 11, 0, 1, 64, 65}, kHorizontal},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        bankBus_.accesses.clear();
        load(k.board);
        apply(k.writes);
        EXPECT_EQ(k.prg, prgBanks());
        EXPECT_EQ(k.prg, reportedBanks()) << "the CPU shows the banks it runs in";
        if (!k.chr.empty()) {
            EXPECT_EQ(k.chr, chrBanks());
        }
        EXPECT_EQ(k.nametables, nametables());
    }
}

// The boards' RAM at 0x6000-0x7FFF: where it answers, where it takes writes,
// and the keys and switches that open it. Each step writes a byte or reads
// one back (expect >= 0).
TEST_F(BoardTest, RamBehindKeysAndSwitches) {
    struct Step {
        uint32_t address;
        int32_t value;  // written when expect < 0
        int32_t expect; // read back
    };
    struct Case {
        const char* what;
        Board board;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"80: closed, then 0xA3 at 0x7EF8 opens 0x7F00-0x7FFF",
         {80, 16, 32},
         {{0x7F00, 0x5A, -1}, {0x7F00, 0, 0}, {0x7EF8, 0xA3, -1}, {0x7F00, 0, 0}, {0x7F00, 0x5A, -1},
          {0x7F00, 0, 0x5A}, {0x7F80, 0, 0x5A}, {0x7E00, 0, 0xFF}, {0x7EF8, 0x00, -1}, {0x7F00, 0, 0},
          {0x7EF9, 0xA3, -1}, {0x7FFF, 0x33, -1}, {0x7F7F, 0, 0x33}}},
        {"82: each part answers and takes writes only while its key is written; the rest reads 0",
         {82, 16, 32},
         {{0x6800, 0x11, -1}, {0x6800, 0, 0}, {0x7EF8, 0x69, -1}, {0x6800, 0x11, -1}, {0x6800, 0, 0x11},
          {0x6000, 0x22, -1}, {0x6000, 0, 0}, {0x7EF8, 0x68, -1}, {0x6FFF, 0x33, -1}, {0x6800, 0, 0},
          {0x7EF8, 0x69, -1}, {0x6800, 0, 0x11}, {0x6FFF, 0, 0}, {0x7EF7, 0xCA, -1}, {0x67FF, 0x44, -1},
          {0x67FF, 0, 0x44}, {0x7EF9, 0x84, -1}, {0x73FF, 0x55, -1}, {0x73FF, 0, 0x55}, {0x7400, 0x66, -1},
          {0x7400, 0, 0}, {0x7EF0, 0, 0}}},
        {"85: 0xE000 bit 7 switches it", {85, 16, 32},
         {{0x6000, 0x11, -1}, {0x6000, 0, 0}, {0xE000, 0x80, -1}, {0x7FFF, 0x22, -1}, {0x7FFF, 0, 0x22},
          {0xE000, 0x00, -1}, {0x7FFF, 0, 0}}},
        {"153: 0x800D bit 5 switches it", {153, 32, 0},
         {{0x6000, 0x11, -1}, {0x6000, 0, 0}, {0x800D, 0x20, -1}, {0x7FFF, 0x22, -1}, {0x7FFF, 0, 0x22},
          {0x800D, 0x00, -1}, {0x7FFF, 0, 0}}},
        {"188: the microphone, buttons released", {188, 16, 0}, {{0x6000, 0, 3}, {0x7FFF, 0, 3}}},
        {"190: always there", {190, 16, 16}, {{0x6000, 0x11, -1}, {0x6000, 0, 0x11}, {0x7FFF, 0x22, -1},
                                             {0x7FFF, 0, 0x22}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        load(k.board);
        int n = 0;
        for (const Step& s : k.steps) {
            ++n;
            if (s.expect < 0) {
                apply({{s.address, static_cast<uint32_t>(s.value)}});
            } else {
                const uint32_t slot = s.address >= 0x8000 ? HVC_BUS_PRG : HVC_BUS_EXT1;
                EXPECT_EQ(static_cast<uint32_t>(s.expect), read(slot, s.address - (slot == HVC_BUS_PRG ? 0x8000 : 0x6000)))
                    << "step " << n;
            }
        }
    }
}

// What the boards save: the battery RAM's size.
TEST_F(BoardTest, SavedRamSize) {
    const struct {
        Board board;
        uint32_t bytes;
    } cases[] = {{{80, 16, 32}, 128}, {{207, 16, 32}, 128}, {{82, 16, 32}, 5120}, {{153, 32, 0}, 8192}};
    for (const auto& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.board.mapper));
        load(k.board);
        EXPECT_EQ(k.bytes, c_->prgRamSize);
    }
}

// The VRC7 forwards its two sound ports to the chip on the "VRC7" links,
// with the chip's own register numbers: 0 select, 1 data. The select line
// (A4, A3 or either) with A5 clear selects, with A5 set writes; without the
// select line the row is the PRG bank at 0xC000.
TEST_F(BoardTest, Vrc7SoundPorts) {
    RecordingBus chip;
    ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | (8 + HVC_VRC7), 0, &chip.bus));
    struct Case {
        int submapper;
        std::vector<Write> writes;
        std::vector<RecordingBus::Access> forwarded;
        uint32_t bankC000;
    };
    const Case cases[] = {
        {-1,
         {{0x9010, 0x07}, {0x9030, 0xAA}, {0x9038, 0x01}, {0x9008, 0x02}, {0x9028, 0x03}, {0x9020, 0x05}},
         {{8, 0, 0x07}, {8, 1, 0xAA}, {8, 1, 0x01}, {8, 0, 0x02}, {8, 1, 0x03}},
         5},
        {2, {{0x9010, 0x07}, {0x9030, 0xAA}, {0x9008, 0x04}, {0x9028, 0x06}}, {{8, 0, 0x07}, {8, 1, 0xAA}}, 6},
        {1, {{0x9008, 0x07}, {0x9028, 0xAA}, {0x9010, 0x04}, {0x9030, 0x06}}, {{8, 0, 0x07}, {8, 1, 0xAA}}, 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.submapper);
        chip.accesses.clear();
        load({85, 16, 32, k.submapper});
        apply(k.writes);
        EXPECT_EQ(k.forwarded, chip.accesses);
        EXPECT_EQ(k.bankC000, prgBanks()[2]);
    }
    control(NKCTRL_SETADDRESSBUS | (8 + HVC_VRC7), 0, nk::test::hostTable()->nullAddressBus());
}

// The VRC7's sound part is mixed four times as loud as its sample, the sum
// held in the 16-bit range.
TEST_F(BoardTest, Vrc7MixHeldInRange) {
    struct Chip {
        NKMOD_WAVESRC source; // first
        int16_t sample;
    } chip{{[](NKMOD_WAVESRC* s, int16_t* lr) {
               lr[0] = reinterpret_cast<Chip*>(s)->sample;
               lr[1] = 0;
           }},
           0};
    ASSERT_EQ(0, control(NKCTRL_SETWAVESRC | HVC_VRC7, 0, &chip.source));
    load({85, 16, 32});
    NKMOD_ADDRESSBUS* sound = bus(HVC_BUS_SOUND);
    const struct {
        int16_t cpu, chip;
        int16_t mixed;
    } cases[] = {{100, 25, 200}, {-100, -25, -200}, {0x7000, 0x1000, 0x7FFF}, {-0x7000, -0x1000, -0x8000}};
    for (const auto& k : cases) {
        chip.sample = k.chip;
        const uint32_t mixed = sound->read(sound, static_cast<uint32_t>(static_cast<int32_t>(k.cpu)));
        EXPECT_EQ(k.mixed, static_cast<int16_t>(mixed & 0xFFFF)) << k.cpu << " " << k.chip;
    }
    control(NKCTRL_SETWAVESRC | HVC_VRC7, 0, nk::test::hostTable()->nullWavesrc());
}

// Mapper 93's CHR RAM answers and takes writes only while bit 0 is set.
TEST_F(BoardTest, Sunsoft2ChrRamSwitch) {
    load({93, 8, 0});
    NKMOD_ADDRESSBUS* ppu = bus(HVC_BUS_PPU);
    write(HVC_BUS_PRG, 0, 0x01);
    ppu->write8(ppu, 0x1234, 0x5A);
    EXPECT_EQ(0x5Au, ppu->read(ppu, 0x1234));
    write(HVC_BUS_PRG, 0, 0x10);
    EXPECT_EQ(0xFFu, ppu->read(ppu, 0x1234));
    ppu->write8(ppu, 0x1234, 0xA5);
    write(HVC_BUS_PRG, 0, 0x11);
    EXPECT_EQ(0x5Au, ppu->read(ppu, 0x1234)) << "the write while off was dropped";
    EXPECT_EQ((std::vector<uint32_t>{2, 3, 14, 15}), prgBanks());
}

// The JF-13's speech lines: a falling bit 5 stops the chip, a change of bit
// 4 with bits 4 and 5 set starts the phrase of bits 0-3.
TEST_F(BoardTest, Jf13Speech) {
    RecordingBus chip;
    ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 14, 0, &chip.bus));
    load({86, 8, 8});
    apply({{0x7000, 0x35}, {0x7000, 0x25}, {0x7FFF, 0x35}, {0x7000, 0x15}, {0x6000, 0x30}, {0x7000, 0x1F},
           {0x7000, 0x2A}, {0x7000, 0x3A}, {0xF000, 0x2A}, {0xFFFF, 0x3C}, {0x8000, 0x1F}});
    const std::vector<RecordingBus::Access> expected = {{8, 5, 0}, {8, 0, 1}, {8, 10, 0}, {8, 12, 0}};
    EXPECT_EQ(expected, chip.accesses);
    control(NKCTRL_SETADDRESSBUS | 14, 0, nk::test::hostTable()->nullAddressBus());
}

// Oeka Kids: the 4 KB of CHR RAM at 0x0000 follows bits 8-9 of the picture
// bus's address each time it moves into 0x2000-0x2FFF from elsewhere (a
// fetch, a write, or an address the CPU sets through 0x2006); the latch's
// bit 2 moves both windows to the other 16 KB.
TEST_F(BoardTest, OekaKidsLatchesTheNametableRow) {
    load({96, 8, 0, -1});
    for (uint32_t k = 0; k < kChrRamBytes; ++k) c_->chrRam[k] = static_cast<uint8_t>(k >> 10);
    NKMOD_ADDRESSBUS* ppu = bus(HVC_BUS_PPU);
    // Read from the page table: a read through "ppu" would move the address.
    auto lowWindow = [&] { return c_->ppuPages[kChrPage0].bankNumber / 4u; };
    EXPECT_EQ(run(0, 4) + run(12, 4), chrBanks());
    EXPECT_EQ(kHorizontal, nametables()) << "the board's wiring, from the header";
    enum Kind { READ, WRITE8, WRITE16 };
    struct Step {
        Kind kind;
        uint32_t address;
        uint32_t window; // 4 KB bank at 0x0000 after the step
        const char* why;
    };
    const Step steps[] = {
        {READ, 0x2300, 3, "from a pattern address into 0x23xx"},
        {READ, 0x23C0, 3, "the attribute fetch right after: still inside"},
        {READ, 0x1FF0, 3, "a pattern fetch leaves"},
        {READ, 0x2BC0, 3, "an attribute address entered from outside latches too"},
        {READ, 0x0000, 3, ""},
        {READ, 0x2DFF, 1, "0x2Dxx: bits 8-9 are 1"},
        {WRITE16, 0x2A00, 1, "an address set inside: no entry"},
        {WRITE8, 0x3F00, 1, "the palette is outside"},
        {WRITE16, 0x2A00, 2, "entered from the palette"},
        {WRITE8, 0x2B00, 2, "stepping through the nametable"},
        {READ, 0x2100, 2, ""},
    };
    for (const Step& k : steps) {
        switch (k.kind) {
        case READ: ppu->read(ppu, k.address); break;
        case WRITE8: ppu->write8(ppu, k.address, 0); break;
        case WRITE16: ppu->write16(ppu, k.address, 0); break;
        }
        EXPECT_EQ(k.window, lowWindow()) << std::hex << k.address << " " << k.why;
    }
    write(HVC_BUS_PRG, 0x7FFF, 0x06);
    EXPECT_EQ((std::vector<uint32_t>{8, 9, 10, 11}), prgBanks());
    EXPECT_EQ(run(24, 4) + run(28, 4), chrBanks());
    ppu->write8(ppu, 0x1000, 0xA5);
    EXPECT_EQ(0xA5, c_->chrRam[28 * 1024]);
    write(HVC_BUS_PRG, 0, 0x00);
    EXPECT_EQ(run(8, 4) + run(12, 4), chrBanks());
}

// CNROM with a key (NES 2.0 submappers 4-7): the CHR answers only while the
// last write's bits 0-1 equal the key. Without a key: on unless bits 0-3 are
// clear or the byte is 0x13.
TEST_F(BoardTest, CnromKeyedChr) {
    const struct {
        uint32_t value;
        bool on;
    } unkeyed[] = {{0x0F, true}, {0xF0, false}, {0x33, true}, {0x00, false}, {0x11, true}, {0x22, true},
                   {0x20, false}, {0xFF, true}, {0x21, true}, {0x13, false}, {0x12, true}};
    load({185, 2, 1});
    for (const auto& k : unkeyed) {
        write(HVC_BUS_PRG, 0x7FFF, k.value);
        EXPECT_EQ(k.on ? run(0, 8) : std::vector<uint32_t>(8, 0xFF), chrBanks()) << k.value;
    }
    for (int key = 0; key < 4; ++key) {
        SCOPED_TRACE(key);
        load({185, 2, 1, 4 + key});
        EXPECT_EQ(chrBanks(), run(0, 8)) << "on at power-on";
        for (uint32_t v = 0; v < 8; ++v) {
            write(HVC_BUS_PRG, 0, v | 0x30);
            const bool on = static_cast<int>(v & 3) == key;
            EXPECT_EQ(on ? run(0, 8) : std::vector<uint32_t>(8, 0xFF), chrBanks()) << v;
        }
    }
}

constexpr uint64_t kCycle = kHvcTicksPerCpuCycle;

class BoardCounterTest : public ClockedConsoleTest {
protected:
    void start(const Board& b) { ClockedConsoleTest::start(b.mapper, b.submapper, b.prgUnits, b.chrUnits); }
};

// The VRC7's counter at 0xE008/0xE010 (latch), 0xF000 (control) and
// 0xF008/0xF010 (acknowledge): the VRC counter in cycle and scanline modes.
TEST_F(BoardCounterTest, Vrc7Counter) {
    start({85, 16, 32});
    writeAt(0, 0xE010, 0xFE);
    writeAt(0, 0xF000, 0x07); // enabled, again after acknowledges, cycle mode
    runTo(5 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{2 * kCycle}), falls());
    writeAt(5 * kCycle, 0xF008, 0);
    EXPECT_EQ(1, c_->intLevel) << "acknowledged";
    runTo(7 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{2 * kCycle, 6 * kCycle}), falls())
        << "counting on from the latch: the wrap at 4 found the line still low";
    // Scanline mode: 0xFE counts twice, the second count after 228 cycles.
    writeAt(1000 * kCycle, 0xE008, 0xFE);
    writeAt(1000 * kCycle, 0xF000, 0x02);
    pin_.changes.clear();
    runTo(1300 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{1228 * kCycle}), falls());
}

// The 153 board's LZ93D50 counter: 0x800A copies the latch of 0x800B and
// 0x800C, counts down once a CPU cycle and interrupts at 0.
TEST_F(BoardCounterTest, Lz93d50CounterOnThe153Board) {
    start({153, 32, 0});
    writeAt(0, 0x800B, 0x2C);
    writeAt(0, 0x800C, 0x01);
    writeAt(0, 0x800A, 1);
    runTo(400 * kCycle);
    EXPECT_EQ((std::vector<uint64_t>{300 * kCycle}), falls());
    writeAt(400 * kCycle, 0x800A, 0);
    EXPECT_EQ(1, c_->intLevel);
    runTo(1000 * kCycle);
    EXPECT_EQ(1u, falls().size());
}

TEST_F(BoardCounterTest, EveryCounterReleasesTheLineAtReset) {
    for (uint8_t mapper : {85, 153}) {
        SCOPED_TRACE(static_cast<int>(mapper));
        start({mapper, 16, 0});
        hvcDriveInt(c_, 0);
        ASSERT_EQ(0, control(NKCTRL_RESET, 0));
        EXPECT_EQ(1, c_->intLevel);
    }
}

}  // namespace
}  // namespace platform::test

namespace platform::test {
namespace {

// Oeka Kids behind the picture unit: each tile's nametable fetch follows a
// pattern fetch, so the window at 0x0000 follows the rows drawn (bits 8-9
// of 0x2000 + 32 x row: a quarter of the screen each), and the sprites'
// fetches, which put 0x2000 on the bus first, take window 0.
class OekaKidsBehindThePictureUnit : public CartridgeBehindThePictureUnit {
protected:
    void SetUp() override {
        PpuTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(plug(u"oeka.nes", bankIdImage(8, 0, 0x00, 0x60)));
        reset();
    }
    // The window once the fetches due have latched it.
    uint32_t window() {
        catchUp();
        return c_->ppuPages[kChrPage0].bankNumber / 4u;
    }
};

TEST_F(OekaKidsBehindThePictureUnit, TheWindowFollowsTheRowsDrawn) {
    runTo(at(241, 10));
    write(0, 0x00);
    write(1, 0x18);
    setScroll(0, 0);
    struct Case {
        uint32_t line, dot, window;
    };
    const Case cases[] = {
        {10, 100, 0}, {70, 100, 1}, {127, 338, 2}, {130, 100, 2}, {200, 100, 3}, {200, 300, 0}, {239, 100, 3},
    };
    for (const Case& k : cases) {
        runTo(at(k.line, k.dot, 1));
        EXPECT_EQ(k.window, window()) << "line " << k.line << " dot " << k.dot;
    }
}

}  // namespace
}  // namespace platform::test
