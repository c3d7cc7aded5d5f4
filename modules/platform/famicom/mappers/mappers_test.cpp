// The mappers on bank-ID images (each 8 KB PRG bank and each 1 KB CHR bank
// filled with its own number): register writes through "prg" and "ext1",
// the banks read back through "prg" and "ppu", the nametables, PRG RAM, and
// the banks the CPU is told. Then the MMC3's A12 counter, by hand and behind
// the picture unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cartridge_ppu_testbed.h"
#include "expsound.h"

namespace platform::test {
namespace {

const std::vector<int> kHorizontal{0, 0, 1, 1, 0, 0, 1, 1};
const std::vector<int> kVertical{0, 1, 0, 1, 0, 1, 0, 1};
const std::vector<int> kOneA{0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<int> kOneB{1, 1, 1, 1, 1, 1, 1, 1};
const std::vector<int> kFour{0, 1, 2, 3, 0, 1, 2, 3};

// The five writes that load an MMC1 register with a value.
std::vector<Write> mmc1(uint32_t address, uint32_t value) {
    std::vector<Write> w;
    for (uint32_t bit = 0; bit < 5; ++bit) w.push_back({address, (value >> bit) & 1});
    return w;
}

std::vector<Write> operator+(std::vector<Write> a, const std::vector<Write>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct MapperCase {
    const char* what;
    uint8_t mapper;
    uint8_t prgUnits, chrUnits; // 16 KB and 8 KB units
    uint8_t flags6;             // besides the mapper number
    std::vector<Write> writes;  // after the load and a reset
    std::vector<uint32_t> prg;  // the four 8 KB pages
    std::vector<uint32_t> chr;  // the eight 1 KB pages; empty for CHR RAM
    std::vector<int> nametables;
};

class MapperTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        wire();
    }

    void load(const MapperCase& m) {
        const uint8_t f6 = static_cast<uint8_t>((m.mapper & 0x0F) << 4 | m.flags6);
        const uint8_t f7 = static_cast<uint8_t>(m.mapper & 0xF0);
        ASSERT_EQ(0, download(bankIdImage(m.prgUnits, m.chrUnits, f6, f7)));
        ASSERT_EQ(m.mapper, c_->mapperNumber);
        ASSERT_EQ(0, control(NKCTRL_RESET, 1));
    }
};

TEST_F(MapperTest, BanksOfEveryMapper) {
    const MapperCase cases[] = {
        {"0: 16 KB twice", 0, 1, 1, 0, {}, {0, 1, 0, 1}, {0, 1, 2, 3, 4, 5, 6, 7}, kHorizontal},
        {"0: 32 KB, vertical", 0, 2, 1, 1, {}, {0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6, 7}, kVertical},

        {"1: power-on, fixed last bank", 1, 16, 16, 0, {}, {0, 1, 30, 31}, {0, 1, 2, 3, 4, 5, 6, 7}, kHorizontal},
        {"1: PRG bank 5", 1, 16, 16, 0, mmc1(0xE000, 5), {10, 11, 30, 31}, {0, 1, 2, 3, 4, 5, 6, 7}, kHorizontal},
        {"1: fixed first bank", 1, 16, 16, 0, mmc1(0x8000, 0x08) + mmc1(0xE000, 5), {0, 1, 10, 11},
         {0, 1, 2, 3, 4, 5, 6, 7}, kOneA},
        {"1: 32 KB mode drops bit 0", 1, 16, 16, 0, mmc1(0x8000, 0x01) + mmc1(0xE000, 3), {4, 5, 6, 7},
         {0, 1, 2, 3, 4, 5, 6, 7}, kOneB},
        {"1: a reset write selects the fixed last bank", 1, 16, 16, 0,
         mmc1(0x8000, 0x02) + mmc1(0xE000, 3) + std::vector<Write>{{0x8000, 0x80}}, {6, 7, 30, 31},
         {0, 1, 2, 3, 4, 5, 6, 7}, kVertical},
        {"1: the fifth write picks the register", 1, 16, 16, 0,
         {{0x8000, 1}, {0xA000, 0}, {0xC000, 1}, {0x8000, 0}, {0xE000, 0}}, {10, 11, 30, 31},
         {0, 1, 2, 3, 4, 5, 6, 7}, kHorizontal},
        {"1: 4 KB CHR windows, horizontal", 1, 16, 16, 0,
         mmc1(0x8000, 0x1F) + mmc1(0xA000, 5) + mmc1(0xC000, 9), {0, 1, 30, 31},
         {20, 21, 22, 23, 36, 37, 38, 39}, kHorizontal},
        {"1: 8 KB CHR drops bit 0", 1, 16, 16, 0, mmc1(0xA000, 5), {0, 1, 30, 31}, {16, 17, 18, 19, 20, 21, 22, 23},
         kHorizontal},
        {"1: 512 KB, the upper half", 1, 32, 0, 0, mmc1(0xA000, 0x10) + mmc1(0xE000, 2), {36, 37, 62, 63}, {},
         kHorizontal},
        {"1: 512 KB, the lower half", 1, 32, 0, 0, mmc1(0xE000, 2), {4, 5, 30, 31}, {}, kHorizontal},

        {"2: power-on", 2, 8, 0, 0, {}, {0, 1, 14, 15}, {}, kHorizontal},
        {"2: bank 3", 2, 8, 0, 0, {{0x8000, 3}}, {6, 7, 14, 15}, {}, kHorizontal},
        {"2: 9 wraps to 1", 2, 8, 0, 0, {{0xFFFF, 9}}, {2, 3, 14, 15}, {}, kHorizontal},

        {"3: CHR bank 2", 3, 2, 4, 0, {{0x8000, 2}}, {0, 1, 2, 3}, {16, 17, 18, 19, 20, 21, 22, 23}, kHorizontal},
        {"3: CHR bank 5 wraps to 1", 3, 2, 4, 1, {{0xC123, 5}}, {0, 1, 2, 3}, {8, 9, 10, 11, 12, 13, 14, 15},
         kVertical},

        {"4: power-on", 4, 16, 32, 0, {}, {0, 1, 30, 31}, {0, 1, 2, 3, 4, 5, 6, 7}, kHorizontal},
        {"4: R6 and R7", 4, 16, 32, 0, {{0x8000, 6}, {0x8001, 9}, {0x8000, 7}, {0x8001, 12}}, {9, 12, 30, 31},
         {0, 1, 2, 3, 4, 5, 6, 7}, kHorizontal},
        {"4: PRG swap", 4, 16, 32, 0, {{0x8000, 6}, {0x8001, 9}, {0x8000, 0x47}, {0x8001, 12}}, {30, 12, 9, 31},
         {0, 1, 2, 3, 4, 5, 6, 7}, kHorizontal},
        {"4: 2 KB banks drop bit 0", 4, 16, 32, 0,
         {{0x8000, 0}, {0x8001, 0x21}, {0x8000, 1}, {0x8001, 0x40}, {0x8000, 2}, {0x8001, 0x50}, {0x8000, 5},
          {0x8001, 0x53}},
         {0, 1, 30, 31}, {0x20, 0x21, 0x40, 0x41, 0x50, 5, 6, 0x53}, kHorizontal},
        {"4: CHR inversion", 4, 16, 32, 0, {{0x8000, 0}, {0x8001, 0x20}, {0x8000, 0x82}, {0x8001, 0x50}},
         {0, 1, 30, 31}, {0x50, 5, 6, 7, 0x20, 0x21, 2, 3}, kHorizontal},
        {"4: mirroring", 4, 16, 32, 0, {{0xA000, 1}}, {0, 1, 30, 31}, {0, 1, 2, 3, 4, 5, 6, 7}, kHorizontal},
        {"4: mirroring vertical", 4, 16, 32, 0, {{0xA000, 1}, {0xA000, 0}}, {0, 1, 30, 31},
         {0, 1, 2, 3, 4, 5, 6, 7}, kVertical},
        {"4: four screens ignore 0xA000", 4, 16, 32, 0x08, {{0xA000, 0}}, {0, 1, 30, 31}, {0, 1, 2, 3, 4, 5, 6, 7},
         kFour},
        {"4: 64 KB wraps", 4, 4, 8, 0, {{0x8000, 6}, {0x8001, 9}, {0x8000, 3}, {0x8001, 0x47}}, {1, 1, 6, 7},
         {0, 1, 2, 3, 4, 7, 6, 7}, kHorizontal},

        {"5: power-on, every window the last bank", 5, 16, 32, 0, {}, {31, 31, 31, 31}, {0, 1, 2, 3, 4, 5, 6, 7},
         kOneA},
        {"5: mode 3, four 8 KB windows", 5, 16, 32, 0,
         {{0x5114, 0x85}, {0x5115, 0x86}, {0x5116, 0x87}, {0x5117, 0x88}}, {5, 6, 7, 8},
         {0, 1, 2, 3, 4, 5, 6, 7}, kOneA},
        {"5: the mode is read with the registers", 5, 16, 32, 0,
         {{0x5114, 0x85}, {0x5115, 0x86}, {0x5116, 0x87}, {0x5117, 0x89}, {0x5100, 0}}, {8, 9, 10, 11},
         {0, 1, 2, 3, 4, 5, 6, 7}, kOneA},
        {"5: mode 1, two 16 KB windows", 5, 16, 32, 0, {{0x5100, 1}, {0x5115, 0x85}, {0x5117, 0x8B}},
         {4, 5, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7}, kOneA},
        {"5: mode 2, 16 + 8 + 8", 5, 16, 32, 0, {{0x5100, 2}, {0x5115, 0x84}, {0x5116, 0x89}, {0x5117, 0x0F}},
         {4, 5, 9, 15}, {0, 1, 2, 3, 4, 5, 6, 7}, kOneA},
        {"5: 1 KB CHR banks", 5, 16, 32, 0,
         {{0x5101, 3}, {0x5120, 10}, {0x5121, 11}, {0x5122, 12}, {0x5123, 13}, {0x5124, 14}, {0x5125, 15},
          {0x5126, 16}, {0x5127, 17}},
         {31, 31, 31, 31}, {10, 11, 12, 13, 14, 15, 16, 17}, kOneA},
        {"5: 4 KB CHR banks", 5, 16, 32, 0, {{0x5101, 1}, {0x5123, 2}, {0x5127, 5}}, {31, 31, 31, 31},
         {8, 9, 10, 11, 20, 21, 22, 23}, kOneA},
        {"5: 2 KB CHR banks", 5, 16, 32, 0, {{0x5101, 2}, {0x5121, 2}, {0x5123, 3}, {0x5125, 9}, {0x5127, 1}},
         {31, 31, 31, 31}, {4, 5, 6, 7, 18, 19, 2, 3}, kOneA},
        {"5: 8 KB CHR bank", 5, 16, 32, 0, {{0x5101, 0}, {0x5127, 3}}, {31, 31, 31, 31},
         {24, 25, 26, 27, 28, 29, 30, 31}, kOneA},
        {"5: nametables A, B, ExRAM, fill", 5, 16, 32, 0, {{0x5105, 0xE4}}, {31, 31, 31, 31},
         {0, 1, 2, 3, 4, 5, 6, 7}, kFour},
        {"5: nametables vertical", 5, 16, 32, 0, {{0x5105, 0x44}}, {31, 31, 31, 31}, {0, 1, 2, 3, 4, 5, 6, 7},
         kVertical},

        {"7: power-on", 7, 8, 0, 0, {}, {0, 1, 2, 3}, {}, kHorizontal},
        {"7: bank 3, page B", 7, 8, 0, 0, {{0x8000, 0x13}}, {12, 13, 14, 15}, {}, kOneB},
        {"7: 256 KB, 0x1F: bank 7 of eight, page B", 7, 16, 0, 0, {{0xFFFF, 0x1F}}, {28, 29, 30, 31}, {}, kOneB},
        {"7: 256 KB, 0x0F: the same bank, page A", 7, 16, 0, 0, {{0xFFFF, 0x0F}}, {28, 29, 30, 31}, {}, kOneA},

        {"9: power-on", 9, 8, 16, 0, {}, {0, 13, 14, 15}, {112, 113, 114, 115, 120, 121, 122, 123}, kHorizontal},
        {"9: PRG, CHR of the latched registers, mirroring", 9, 8, 16, 0,
         {{0xA000, 5}, {0xB000, 2}, {0xC000, 9}, {0xD000, 3}, {0xE000, 7}, {0xF000, 0}}, {5, 13, 14, 15},
         {8, 9, 10, 11, 12, 13, 14, 15}, kVertical},
        {"10: power-on", 10, 8, 16, 0, {}, {0, 1, 14, 15}, {112, 113, 114, 115, 120, 121, 122, 123}, kHorizontal},
        {"10: 16 KB at 0x8000", 10, 8, 16, 0, {{0xA000, 3}, {0xF000, 1}}, {6, 7, 14, 15},
         {112, 113, 114, 115, 120, 121, 122, 123}, kHorizontal},

        {"16: power-on", 16, 16, 32, 0, {}, {0, 1, 30, 31}, {0, 1, 2, 3, 4, 5, 6, 7}, kHorizontal},
        {"16: registers at 0x8000 and at 0x6000", 16, 16, 32, 0,
         {{0x8008, 3}, {0x6000, 0x20}, {0x8007, 0x27}, {0x7FF3, 9}}, {6, 7, 30, 31},
         {0x20, 1, 2, 9, 4, 5, 6, 0x27}, kHorizontal},
        {"16: mirroring 1", 16, 16, 32, 0, {{0x8009, 1}}, {0, 1, 30, 31}, {0, 1, 2, 3, 4, 5, 6, 7}, kHorizontal},
        {"16: mirroring 2", 16, 16, 32, 0, {{0x8009, 2}}, {0, 1, 30, 31}, {0, 1, 2, 3, 4, 5, 6, 7}, kOneA},
        {"16: mirroring 3", 16, 16, 32, 0, {{0xFFF9, 3}}, {0, 1, 30, 31}, {0, 1, 2, 3, 4, 5, 6, 7}, kOneB},
        {"159: no registers at 0x6000", 159, 16, 32, 0, {{0x6008, 3}, {0x8008, 5}, {0x7000, 9}}, {10, 11, 30, 31},
         {0, 1, 2, 3, 4, 5, 6, 7}, kHorizontal},
        {"157: CHR RAM ignores the CHR registers", 157, 16, 0, 0, {{0x8000, 5}, {0x8008, 1}}, {2, 3, 30, 31}, {},
         kHorizontal},

        {"18: power-on", 18, 16, 32, 0, {}, {0, 1, 2, 31}, {0, 1, 2, 3, 4, 5, 6, 7}, kHorizontal},
        {"18: nibble pairs", 18, 16, 32, 0,
         {{0x8000, 5}, {0x8001, 1}, {0x8002, 0xA}, {0x8003, 0}, {0x9000, 3}, {0x9001, 1}, {0xA000, 4}, {0xA001, 2},
          {0xD002, 0x1F}, {0xD003, 0xF}, {0xF002, 1}},
         {21, 10, 19, 31}, {0x24, 1, 2, 3, 4, 5, 6, 0xFF}, kVertical},
        {"18: one-screen B", 18, 16, 32, 0, {{0xF002, 3}}, {0, 1, 2, 31}, {0, 1, 2, 3, 4, 5, 6, 7}, kOneB},

        {"19: PRG and CHR", 19, 16, 32, 0,
         {{0xE000, 5}, {0xE800, 0xC6}, {0xF000, 7}, {0x8000, 9}, {0x8800, 8}, {0x9000, 7}, {0x9800, 6}, {0xA000, 5},
          {0xA800, 4}, {0xB000, 3}, {0xB800, 0xF2}},
         {5, 6, 7, 31}, {9, 8, 7, 6, 5, 4, 3, 0xF2}, {-1, -1, -1, -1, -1, -1, -1, -1}},
        {"19: nametables from the console's RAM", 19, 16, 32, 0,
         {{0xC000, 0xE0}, {0xC800, 0xE1}, {0xD000, 0xE0}, {0xD800, 0xE1}}, {0, 1, 2, 31}, {0, 0, 0, 0, 0, 0, 0, 0},
         kVertical},
        {"210: mirroring in 0xE000", 210, 16, 32, 0, {{0xE000, 0x45}, {0xC000, 0xE0}}, {5, 1, 2, 31},
         {0, 0, 0, 0, 0, 0, 0, 0}, kVertical},
        {"210: one-screen B", 210, 16, 32, 0, {{0xE000, 0xC0}}, {0, 1, 2, 31}, {0, 0, 0, 0, 0, 0, 0, 0}, kOneB},

        {"24: power-on", 24, 16, 32, 0, {}, {28, 29, 30, 31}, {248, 249, 250, 251, 252, 253, 254, 255}, kHorizontal},
        {"24: PRG, CHR, all B", 24, 16, 32, 0,
         {{0x8000, 3}, {0xC000, 9}, {0xD000, 1}, {0xD001, 2}, {0xD002, 3}, {0xD003, 4}, {0xE000, 5}, {0xE001, 6},
          {0xE002, 7}, {0xE003, 8}, {0xB003, 0x8C}},
         {6, 7, 9, 31}, {1, 2, 3, 4, 5, 6, 7, 8}, kOneB},
        {"24: lines A2-A11 are not decoded", 24, 16, 32, 0, {{0x8FFC, 2}, {0xDFF1, 0x33}, {0xB7F3, 0x04}},
         {4, 5, 30, 31}, {248, 0x33, 250, 251, 252, 253, 254, 255}, kHorizontal},
        {"26: A0 and A1 swapped", 26, 16, 32, 0, {{0xD001, 7}, {0xD002, 9}, {0xB003, 0x00}}, {28, 29, 30, 31},
         {248, 9, 7, 251, 252, 253, 254, 255}, kVertical},

        {"118: R0 and R1 pick the nametables", 118, 16, 32, 0,
         {{0x8000, 0}, {0x8001, 0x80}, {0x8000, 1}, {0x8001, 0x02}, {0xA000, 1}}, {0, 1, 30, 31},
         {0x80, 0x81, 2, 3, 4, 5, 6, 7}, {1, 1, 0, 0, 1, 1, 0, 0}},
        {"118: inverted, R2-R5 pick each", 118, 16, 32, 0,
         {{0x8000, 0x82}, {0x8001, 0x84}, {0x8000, 0x83}, {0x8001, 0x05}, {0x8000, 0x84}, {0x8001, 0x06},
          {0x8000, 0x85}, {0x8001, 0x87}},
         {0, 1, 30, 31}, {0x84, 5, 6, 0x87, 0, 1, 2, 3}, {1, 0, 0, 1, 1, 0, 0, 1}},
    };
    for (const MapperCase& m : cases) {
        SCOPED_TRACE(m.what);
        bankBus_.accesses.clear();
        load(m);
        apply(m.writes);
        EXPECT_EQ(m.prg, prgBanks());
        EXPECT_EQ(m.prg, reportedBanks()) << "the CPU shows the banks it runs in";
        if (!m.chr.empty()) {
            EXPECT_EQ(m.chr, chrBanks());
        }
        EXPECT_EQ(m.nametables, nametables());
    }
}

// PRG RAM at 0x6000: the boards that have it, and the MMC3's protection.
TEST_F(MapperTest, PrgRam) {
    struct Case {
        const char* what;
        uint8_t mapper;
        std::vector<Write> writes;
        bool readable, writable;
    };
    const Case cases[] = {
        {"0 without a battery", 0, {}, false, false},
        {"1", 1, {}, true, true},
        {"2 has none", 2, {}, false, false},
        {"3", 3, {}, true, true},
        {"4 after a reset: on", 4, {}, true, true},
        {"4 0x80: on", 4, {{0xA001, 0x80}}, true, true},
        {"4 0xC0: write-protected", 4, {{0xA001, 0x80}, {0x6000, 0x5A}, {0xA001, 0xC0}}, true, false},
        {"4 0x40: off", 4, {{0xA001, 0x40}}, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        load({k.what, k.mapper, 2, 1, 0, {}, {}, {}, {}});
        apply(k.writes);
        write(HVC_BUS_EXT1, 0x1FFF, 0xA5);
        EXPECT_EQ(k.writable, c_->prgRam[0x1FFF] == 0xA5);
        c_->prgRam[0] = 0x3C;
        EXPECT_EQ(k.readable ? 0x3Cu : 0u, read(HVC_BUS_EXT1, 0));
    }
}

// Reads of 0x4020-0x5FFF: a board answers its own registers and leaves the
// rest of the range undriven, as the console without a board does, so the
// CPU reads its open bus there.
TEST_F(MapperTest, Ext0AnswersOnlyTheRegistersOfTheBoard) {
    struct Range {
        uint32_t first, last;
    };
    struct Case {
        uint8_t mapper;
        std::vector<Write> writes;
        std::vector<Range> driven;
    };
    const Case cases[] = {
        {0, {}, {}},
        {5, {}, {{0x5010, 0x5010}, {0x5015, 0x5015}, {0x5204, 0x5206}}},
        {5, {{0x5104, 2}}, {{0x5010, 0x5010}, {0x5015, 0x5015}, {0x5204, 0x5206}, {0x5C00, 0x5FFF}}},
        {19, {}, {{0x4800, 0x5FFF}}},
        {20, {}, {{0x4030, 0x4033}, {0x4040, 0x407F}, {0x4090, 0x4090}, {0x4092, 0x4092}}},
        {210, {}, {}},
    };
    for (uint32_t number = 0; number < 256; ++number) {
        if (!nesMapperInit(number)) continue;
        bool listed = false;
        for (const Case& k : cases) listed = listed || k.mapper == number;
        if (!listed) {
            SCOPED_TRACE(number);
            load({"", static_cast<uint8_t>(number), 16, 32, 0, {}, {}, {}, {}});
            for (uint32_t a = 0x4020; a < 0x6000; ++a) {
                if (read(HVC_BUS_EXT0, a - 0x4000) != NKBUS_UNDRIVEN) {
                    ADD_FAILURE() << "mapper " << number << " drives 0x" << std::hex << a;
                    break;
                }
            }
        }
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mapper);
        load({"", k.mapper, 16, 32, 0, {}, {}, {}, {}});
        apply(k.writes);
        uint32_t wrong = 0;
        for (uint32_t a = 0x4020; a < 0x6000; ++a) {
            bool driven = false;
            for (const Range& r : k.driven) driven = driven || (a >= r.first && a <= r.last);
            const uint32_t value = read(HVC_BUS_EXT0, a - 0x4000);
            if ((value == NKBUS_UNDRIVEN) == driven && wrong++ < 4) {
                ADD_FAILURE() << "0x" << std::hex << a << (driven ? " not answered" : " answered");
            }
        }
        EXPECT_EQ(0u, wrong);
    }
}

// The MMC5's multiplier: the product of the last two factors, low byte at
// 0x5205 and high byte at 0x5206; each write replaces one factor.
TEST_F(MapperTest, Mmc5Multiplies) {
    struct Case {
        std::vector<Write> writes;
        uint32_t product;
    };
    const Case cases[] = {
        {{{0x5205, 0xFF}, {0x5206, 0xFF}}, 0xFE01},
        {{{0x5205, 0x12}, {0x5206, 0x34}}, 0x12 * 0x34},
        {{{0x5205, 0x12}, {0x5206, 0x34}, {0x5205, 0x02}}, 0x02 * 0x34},
        {{{0x5205, 0x80}, {0x5206, 0x00}}, 0},
    };
    load({"5", 5, 16, 32, 0, {}, {}, {}, {}});
    for (const Case& k : cases) {
        apply(k.writes);
        EXPECT_EQ(k.product & 0xFF, read(HVC_BUS_EXT0, 0x1205));
        EXPECT_EQ(k.product >> 8, read(HVC_BUS_EXT0, 0x1206));
    }
}

// The MMC5's PRG RAM takes writes, at 0x6000 and in a RAM window of
// 0x8000-0xDFFF, only while 0x5102 holds 2 and 0x5103 holds 1 (their two low
// bits); reads are never blocked.
TEST_F(MapperTest, Mmc5PrgRamWriteProtection) {
    struct Case {
        uint32_t r5102, r5103;
        bool writable;
    };
    const Case cases[] = {
        {0, 0, false}, {2, 0, false}, {0, 1, false}, {1, 2, false}, {3, 1, false},
        {2, 3, false}, {2, 1, true},  {0xFE, 0xFD, true}, {0x0A, 0x15, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.r5102) + " " + std::to_string(k.r5103));
        // 8 KB windows (mode 3), 0x8000 on RAM bank 1.
        load({"5", 5, 16, 32, 0, {}, {}, {}, {}});
        apply({{0x5100, 3}, {0x5113, 0}, {0x5114, 0x01}, {0x5102, k.r5102}, {0x5103, k.r5103}});
        std::memset(c_->prgRam, 0x11, 0x4000);
        write(HVC_BUS_EXT1, 0x0123, 0xA5);
        write(HVC_BUS_PRG, 0x0456, 0x5A);
        EXPECT_EQ(k.writable ? 0xA5u : 0x11u, read(HVC_BUS_EXT1, 0x0123));
        EXPECT_EQ(k.writable ? 0x5Au : 0x11u, read(HVC_BUS_PRG, 0x0456));
    }
}

// The CPU's access to ExRAM (0x5C00-0x5FFF) by 0x5104's mode: written in
// modes 0-2, read back in modes 2 and 3, where mode 3 protects it.
TEST_F(MapperTest, Mmc5ExramAccessByMode) {
    struct Case {
        uint32_t mode;
        bool readable, writable;
    };
    const Case cases[] = {{0, false, true}, {1, false, true}, {2, true, true}, {3, true, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        load({"5", 5, 16, 32, 0, {}, {}, {}, {}});
        c_->ciram[2][0x3FF] = 0x3C;
        apply({{0x5104, k.mode}, {0x5FFF, 0xC3}});
        const uint32_t kept = k.writable ? 0xC3u : 0x3Cu;
        EXPECT_EQ(kept, c_->ciram[2][0x3FF]);
        EXPECT_EQ(k.readable ? kept : NKBUS_UNDRIVEN, read(HVC_BUS_EXT0, 0x1FFF));
    }
}

// The Namco 163's sound RAM through the board: 0xF800 sets the address (bit 7
// steps it after every access to 0x4800-0x4FFF, 0x7F wrapping to 0x00),
// 0x4800 reads and writes the byte. The board's saved copy follows, and a
// reset gives the chip that copy back.
TEST_F(MapperTest, Namco163SoundRamThroughTheDataPort) {
    NKMOD_INSTANCE* chip = namco163Create(nullptr, 0);
    ASSERT_NE(nullptr, chip);
    NKMOD_ADDRESSBUS* chipBus = nullptr;
    ASSERT_EQ(0, chip->control(chip, NKCTRL_GETADDRESSBUS, 0, &chipBus));
    ASSERT_EQ(0, chip->control(chip, NKCTRL_RESET, 0, nullptr));
    ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | (8 + HVC_NAMCO163), 0, chipBus));
    load({"19", 19, 16, 32, 0, {}, {}, {}, {}});
    apply({{0xF800, 0xFE}, {0x4800, 0x11}, {0x4FFF, 0x22}, {0x4800, 0x33}, {0xF800, 0xFE}});
    {
        // The debugger's reads step no address and copy nothing.
        c_->prgRam[0x2000 + 0x7E] = 0x99;
        nk::test::DebugLook look;
        EXPECT_EQ(0x11u, read(HVC_BUS_EXT0, 0x0800));
        EXPECT_EQ(0x11u, read(HVC_BUS_EXT0, 0x0800));
        EXPECT_EQ(0x99u, c_->prgRam[0x2000 + 0x7E]);
    }
    EXPECT_EQ(0x11u, read(HVC_BUS_EXT0, 0x0800));
    EXPECT_EQ(0x22u, read(HVC_BUS_EXT0, 0x0FFF));
    EXPECT_EQ(0x33u, read(HVC_BUS_EXT0, 0x0800)) << "0x7F wraps to 0x00";
    apply({{0xF800, 0x7F}});
    EXPECT_EQ(0x22u, read(HVC_BUS_EXT0, 0x0800));
    EXPECT_EQ(0x22u, read(HVC_BUS_EXT0, 0x0800)) << "without bit 7 the address stays";
    apply({{0xF800, 0x7F}, {0x4800, 0x44}});
    EXPECT_EQ(0x44u, read(HVC_BUS_EXT0, 0x0800));
    EXPECT_EQ(0x11u, c_->prgRam[0x2000 + 0x7E]);
    EXPECT_EQ(0x44u, c_->prgRam[0x2000 + 0x7F]);
    EXPECT_EQ(0x33u, c_->prgRam[0x2000 + 0x00]);
    // The chip forgets; the reset writes the copy back.
    chipBus->write8(chipBus, 2, 0xFE);
    for (int k = 0; k < 3; ++k) chipBus->write8(chipBus, 0, 0);
    ASSERT_EQ(0, control(NKCTRL_RESET, 1));
    apply({{0xF800, 0xFE}});
    EXPECT_EQ(0x11u, read(HVC_BUS_EXT0, 0x0800));
    EXPECT_EQ(0x44u, read(HVC_BUS_EXT0, 0x0800));
    EXPECT_EQ(0x33u, read(HVC_BUS_EXT0, 0x0800));
    control(NKCTRL_SETADDRESSBUS | (8 + HVC_NAMCO163), 0, nk::test::hostTable()->nullAddressBus());
    chip->release(chip);
}

// The MMC1 takes one write of two on consecutive CPU cycles: the second
// write of a read-modify-write instruction is lost.
TEST_F(MapperTest, Mmc1IgnoresTheSecondOfTwoConsecutiveWrites) {
    NKMOD_INSTANCE* clockInstance = nk::test::createClock(42954544);
    ASSERT_NE(nullptr, clockInstance);
    NKMOD_CLOCKGEN* clock = nullptr;
    ASSERT_EQ(0, clockInstance->control(clockInstance, NKCTRL_GETCLOCKGEN, 0, &clock));
    ASSERT_EQ(0, control(NKCTRL_SETCLOCKGEN, 0, clock));
    load({"1", 1, 16, 16, 0, {}, {}, {}, {}});
    // Bits 1, 0, 1, 0, 0 of bank 5, each write two cycles after the last,
    // but the second bit's write comes with a twin on the next cycle.
    const uint32_t bits[] = {1, 0, 1, 0, 0};
    for (uint32_t k = 0; k < 5; ++k) {
        clock->elapsed += 2 * kHvcTicksPerCpuCycle;
        write(HVC_BUS_PRG, 0x6000, bits[k]);
        if (k == 1) {
            clock->elapsed += kHvcTicksPerCpuCycle;
            write(HVC_BUS_PRG, 0x6000, 1);
        }
    }
    EXPECT_EQ((std::vector<uint32_t>{10, 11, 30, 31}), prgBanks());
    // Two writes at the same tick (an instruction's write of the unchanged
    // value and of the result) count once too.
    clock->elapsed += 100;
    write(HVC_BUS_PRG, 0, 0x80);
    write(HVC_BUS_PRG, 0, 0x00);
    for (uint32_t k = 0; k < 5; ++k) {
        clock->elapsed += 2 * kHvcTicksPerCpuCycle;
        write(HVC_BUS_PRG, 0x6000, (6u >> k) & 1);
    }
    EXPECT_EQ((std::vector<uint32_t>{12, 13, 30, 31}), prgBanks());
    control(NKCTRL_SETCLOCKGEN, 0, nullptr);
    clockInstance->release(clockInstance);
}

// The MMC3 counts rises of A12: the reload value, the reload request, the
// enable and the acknowledgement. Steps are addresses put on the picture
// memory bus, or register writes.
TEST_F(MapperTest, Mmc3CountsRisesOfA12) {
    enum Kind { READ, WRITE8, WRITE16, REG };
    struct Step {
        Kind kind;
        uint32_t address, value;
    };
    // A rise and the fall after it, through a read of the pattern tables.
    auto rise = [](Kind kind = READ) { return std::vector<Step>{{kind, 0x1000, 0}, {READ, 0x0000, 0}}; };
    struct Case {
        const char* what;
        std::vector<std::vector<Step>> steps;
        std::vector<int32_t> levels; // of "/INT" after the reset's release
    };
    const std::vector<Step> setup3 = {{REG, 0xC000, 3}, {REG, 0xC001, 0}, {REG, 0xE001, 0}};
    const Case cases[] = {
        {"reload 3: the fourth rise", {setup3, rise(), rise(), rise(), rise()}, {0}},
        {"reload 3 by write8 and write16", {setup3, rise(WRITE8), rise(WRITE16), rise(WRITE16), rise(WRITE8)}, {0}},
        {"reload 3 not yet", {setup3, rise(), rise(), rise()}, {}},
        {"reload 0: every rise", {{{REG, 0xC000, 0}, {REG, 0xE001, 0}}, rise(), {{REG, 0xE000, 0}, {REG, 0xE001, 0}},
                                  rise()},
         {0, 1, 0}},
        {"disabled: no interrupt", {{{REG, 0xC000, 0}, {REG, 0xE000, 0}}, rise(), rise()}, {1}},
        {"nametable addresses neither rise nor fall",
         {setup3, {{READ, 0x1000, 0}, {READ, 0x2000, 0}, {READ, 0x1000, 0}, {READ, 0x3000, 0}, {READ, 0x0000, 0}},
          rise(), rise(), rise()},
         {0}},
        {"a rise needs a fall first", {setup3, {{READ, 0x1000, 0}, {READ, 0x1FF0, 0}, {WRITE16, 0x1400, 0}}}, {}},
        {"0xC001 reloads at the next rise",
         {setup3, rise(), rise(), {{REG, 0xC001, 0}}, rise(), rise(), rise(), rise()},
         {0}},
        {"a new reload value waits for the next reload",
         {setup3, rise(), {{REG, 0xC000, 1}}, rise(), rise(), rise(), rise(), rise()},
         {0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        load({"4", 4, 16, 32, 0, {}, {}, {}, {}});
        NKMOD_ADDRESSBUS* ppu = bus(HVC_BUS_PPU);
        ppu->read(ppu, 0x0000);
        intPin_.levels.clear();
        for (const auto& group : k.steps) {
            for (const Step& s : group) {
                switch (s.kind) {
                case READ: ppu->read(ppu, s.address); break;
                case WRITE8: ppu->write8(ppu, s.address, s.value); break;
                case WRITE16: ppu->write16(ppu, s.address, s.value); break;
                case REG: write(HVC_BUS_PRG, s.address - 0x8000, s.value); break;
                }
            }
        }
        EXPECT_EQ(k.levels, intPin_.levels);
    }
}

// A board that watches nothing of the fetches (mapper 3) switches its CHR
// bank twice in the middle of a frame: the unit that holds its fetches back
// until the board's catch-up draws what the unit that makes each at its dot
// draws, and without clock events of its own between the vertical blanks.
TEST_F(CartridgeBehindThePictureUnit, HeldBackFetchesDrawWhatTimelyOnesDraw) {
    std::vector<uint16_t> pictures[2];
    for (int held = 0; held < 2; ++held) {
        SCOPED_TRACE(held ? "held back" : "each at its dot");
        ASSERT_NO_FATAL_FAILURE(plug(u"cnrom.nes", bankIdImage(2, 4, 0x30), held != 0));
        NKMOD_ADDRESSBUS* prg = nullptr;
        ASSERT_NO_FATAL_FAILURE(consoleBus(HVC_BUS_PRG, &prg));
        reset();
        writeMemory(0x3F00, {0x0F, 0x16, 0x2A, 0x30, 0x0F, 0x12, 0x14, 0x18});
        for (uint32_t k = 0; k < kNametableBytes; ++k) {
            c_->ciram[0][k] = static_cast<uint8_t>(k * 13);
            c_->ciram[1][k] = static_cast<uint8_t>(k * 7 + 1);
        }
        setScroll(3, 5);
        write(1, 0x0A);
        runTo(at(0, 0, 1));
        if (held) {
            EXPECT_EQ(at(241, 3, 1), p_->eventTick) << "the next event is the interrupt's";
        } else {
            EXPECT_EQ(at(0, 5, 1), p_->eventTick) << "the next event is the first fetch";
        }
        runTo(at(120, 100, 1));
        prg->write8(prg, 0, 1);
        runTo(at(200, 3, 1));
        prg->write8(prg, 0x7FFF, 3);
        runTo(at(0, 0, 2));
        pictures[held] = picture_.pixels;
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    auto row = [&](uint32_t y) {
        const auto start = pictures[0].begin() + static_cast<std::ptrdiff_t>(y) * picture_.width;
        return std::vector<uint16_t>(start, start + kPpuWidth);
    };
    EXPECT_NE(row(60), row(160)) << "the first switch shows";
    EXPECT_NE(row(160), row(220)) << "the second switch shows";
}

// The boards whose latches follow the fetched addresses (the MMC2 and MMC4
// by the tiles 0xFD and 0xFE, Oeka Kids by the nametable rows) need the
// fetches in their order, not at their dots: the unit that holds them back
// draws what the unit that makes each at its dot draws, also across a
// register write of the CPU's in the middle of a frame, which the fetches
// before it must not see; and so do the boards that set their pages
// without the bank functions.
TEST_F(CartridgeBehindThePictureUnit, HeldBackFetchesSeeEveryBoardAsTimelyOnes) {
    struct Board {
        const char* what;
        uint8_t chrUnits, flags6, flags7;
        uint32_t address, value; // the CPU's write at line 120
    };
    const Board boards[] = {
        {"MMC2", 16, 0x90, 0x00, 0xD000, 5},
        {"MMC4", 16, 0xA0, 0x00, 0xE000, 6},
        {"Oeka Kids", 0, 0x00, 0x60, 0x8000, 4},
        // Boards that set their pages' flags themselves: the CHR switched
        // off, the nametables taken from CHR ROM, the CHR RAM unmapped.
        {"185", 1, 0x90, 0xB0, 0x8000, 0x00},
        {"Sunsoft-4", 16, 0x40, 0x40, 0xE000, 0x11},
        {"Sunsoft-2 on 93", 0, 0xD0, 0x50, 0x8000, 0x00},
    };
    for (const Board& b : boards) {
        SCOPED_TRACE(b.what);
        std::vector<uint16_t> pictures[2];
        for (int held = 0; held < 2; ++held) {
            SCOPED_TRACE(held ? "held back" : "each at its dot");
            ASSERT_NO_FATAL_FAILURE(plug(u"latch.nes", bankIdImage(8, b.chrUnits, b.flags6, b.flags7), held != 0));
            NKMOD_ADDRESSBUS* prg = nullptr;
            ASSERT_NO_FATAL_FAILURE(consoleBus(HVC_BUS_PRG, &prg));
            reset();
            writeMemory(0x3F00, {0x0F, 0x16, 0x2A, 0x30, 0x0F, 0x12, 0x14, 0x18});
            for (uint32_t k = 0; k < kChrRamBytes; ++k) c_->chrRam[k] = static_cast<uint8_t>(k * 11 + (k >> 10));
            for (uint32_t k = 0; k < kNametableBytes; ++k) {
                c_->ciram[0][k] = static_cast<uint8_t>((k % 7) == 3 ? 0xFD : (k % 11) == 5 ? 0xFE : k * 13);
                c_->ciram[1][k] = static_cast<uint8_t>(k * 7 + 1);
            }
            setScroll(3, 5);
            write(0, 0x10);
            write(1, 0x1E);
            // The CHR on where a board can switch it off.
            if (b.value == 0) prg->write8(prg, 0, 1);
            // The second frame: the first line after a reset shows tiles
            // left from before it.
            runTo(at(120, 100, 1));
            prg->write8(prg, b.address - 0x8000, b.value);
            runTo(at(0, 0, 2));
            pictures[held] = picture_.pixels;
        }
        EXPECT_TRUE(pictures[0] == pictures[1]);
    }
}

// Behind the picture unit, with the background's tiles in the lower table
// and the sprites' in the upper: one count a line, at dot 261. The
// pre-render line's count reloads 9, and lines 0-8 count it down.
class Mmc3BehindThePictureUnit : public CartridgeBehindThePictureUnit {
protected:
    void SetUp() override {
        PpuTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(plug(u"mmc3.nes", bankIdImage(16, 32, 0x40, 0x00)));
        ASSERT_NO_FATAL_FAILURE(consoleBus(HVC_BUS_PRG, &prg_));
    }
    void mapper(uint32_t address, uint32_t value) { prg_->write8(prg_, address - 0x8000, value); }

    NKMOD_ADDRESSBUS* prg_ = nullptr;
};

TEST_F(Mmc3BehindThePictureUnit, OneCountALineAtDot261) {
    write(0, PPU_CTRL_SPRITE_TABLE);
    write(1, 0x18);
    runTo(at(250, 0));
    mapper(0xC000, 9);
    mapper(0xC001, 0);
    mapper(0xE001, 0);
    intPin_.changes.clear();
    runTo(at(12, 0, 1));
    ASSERT_EQ(1u, intPin_.changes.size());
    EXPECT_EQ(0, intPin_.changes[0].level);
    EXPECT_EQ(at(8, 261, 1), intPin_.changes[0].tick);
    // Acknowledged; line 9 reloaded the counter, so the next comes at line 18.
    mapper(0xE000, 0);
    mapper(0xE001, 0);
    runTo(at(20, 0, 1));
    const std::vector<uint64_t> falls = intPin_.fallTicks();
    ASSERT_EQ(2u, falls.size());
    EXPECT_EQ(at(18, 261, 1), falls[1]);
}

// The boards that act on A12, behind the picture unit as the shipped system
// wires them (the unit holds its fetches back, reads the pages in place and
// makes each fetch that changes A12 on a clock event of its own, through the
// bus), against the unit making every fetch at its dot through the bus.
// Over three frames of the CPU's accesses in the middle of lines (the
// pattern tables, 8 x 16 sprites, rendering off and on, the sprites off,
// addresses set through register 6 and data read and written through
// register 7, the interrupt acknowledged every 20 lines), the board sees
// every change of A12 at the same tick, its interrupt comes at the same
// ticks and the pictures agree.
class A12BoardsBehindThePictureUnit : public CartridgeBehindThePictureUnit {
protected:
    // What reaches the board of A12 on its bus, with the tick since base: the
    // reads and writes of pattern-table addresses that change it.
    struct Witness {
        static Witness* active;
        NKMOD_BUSREADFN read = nullptr;
        NKMOD_BUSWRITEFN write8 = nullptr, write16 = nullptr;
        NKMOD_CLOCKGEN* clock = nullptr;
        uint64_t base = 0;
        uint32_t last = 2;
        std::vector<std::pair<uint64_t, uint32_t>> changes; // tick, A12

        void see(uint32_t address) {
            if (address & 0x2000) return;
            const uint32_t a12 = (address >> 12) & 1;
            if (a12 == last) return;
            last = a12;
            changes.emplace_back(clock->elapsed - base, a12);
        }
        void install(NKMOD_ADDRESSBUS* bus, NKMOD_CLOCKGEN* c, uint64_t from) {
            active = this;
            clock = c;
            base = from;
            read = bus->read;
            write8 = bus->write8;
            write16 = bus->write16;
            bus->read = [](NKMOD_ADDRESSBUS* b, uint32_t a) -> uint32_t {
                active->see(a);
                return active->read(b, a);
            };
            bus->write8 = [](NKMOD_ADDRESSBUS* b, uint32_t a, uint32_t v) {
                active->see(a);
                active->write8(b, a, v);
            };
            bus->write16 = [](NKMOD_ADDRESSBUS* b, uint32_t a, uint32_t v) {
                active->see(a);
                active->write16(b, a, v);
            };
        }
    };
    void TearDown() override {
        Witness::active = nullptr;
        CartridgeBehindThePictureUnit::TearDown();
    }
};

A12BoardsBehindThePictureUnit::Witness* A12BoardsBehindThePictureUnit::Witness::active = nullptr;

TEST_F(A12BoardsBehindThePictureUnit, ScheduledChangesMeetTheBoardAsEveryFetchAtItsDotDoes) {
    struct Board {
        const char* what;
        uint8_t flags6, flags7;
        uint32_t reload, restart, enable, acknowledge;
        uint8_t reloadValue;
    };
    const Board boards[] = {
        {"MMC3", 0x40, 0x00, 0xC000, 0xC001, 0xE001, 0xE000, 5},
        {"TxSROM", 0x60, 0x70, 0xC000, 0xC001, 0xE001, 0xE000, 3},
        {"RAMBO-1", 0x00, 0x40, 0xC000, 0xC001, 0xE001, 0xE000, 4},
        {"TC0690", 0x00, 0x30, 0xC000, 0xC001, 0xC002, 0xC003, 0xFB},
    };
    enum Kind : uint32_t { REG_WRITE, REG_READ, BOARD };
    // Each frame's accesses; BOARD acknowledges and enables the interrupt.
    const std::vector<ScriptedAccess> script = {
        {10, 30, BOARD, 0, 0},         {20, 100, REG_WRITE, 0, 0x18},  {22, 300, REG_WRITE, 0, 0x08},
        {30, 30, BOARD, 0, 0},         {40, 150, REG_WRITE, 1, 0x00},  {41, 200, REG_WRITE, 1, 0x1E},
        {50, 30, BOARD, 0, 0},         {60, 270, REG_WRITE, 6, 0x10},  {60, 280, REG_WRITE, 6, 0x00},
        {70, 30, BOARD, 0, 0},         {80, 100, REG_WRITE, 6, 0x0F},  {80, 110, REG_WRITE, 6, 0xC0},
        {80, 180, REG_READ, 7, 0},     {80, 190, REG_WRITE, 7, 0x55},  {90, 30, BOARD, 0, 0},
        {100, 320, REG_WRITE, 0, 0x28}, {110, 30, BOARD, 0, 0},        {130, 10, REG_WRITE, 0, 0x38},
        {150, 30, BOARD, 0, 0},        {160, 258, REG_WRITE, 0, 0x08}, {170, 30, BOARD, 0, 0},
        {180, 5, REG_WRITE, 1, 0x08},  {200, 30, BOARD, 0, 0},         {210, 0, REG_WRITE, 1, 0x1E},
        {230, 30, BOARD, 0, 0},        {245, 0, REG_WRITE, 6, 0x1F},   {245, 10, REG_WRITE, 6, 0x00},
        {246, 0, REG_WRITE, 6, 0x20},  {246, 10, REG_WRITE, 6, 0x00},
    };
    for (const Board& b : boards) {
        SCOPED_TRACE(b.what);
        struct Run {
            std::vector<std::pair<uint64_t, uint32_t>> a12;
            std::vector<std::pair<uint64_t, int32_t>> interrupt;
            std::vector<std::vector<uint16_t>> pictures;
        } runs[2];
        for (int scheduled = 0; scheduled < 2; ++scheduled) {
            SCOPED_TRACE(scheduled ? "scheduled changes" : "every fetch at its dot");
            ASSERT_NO_FATAL_FAILURE(plug(u"a12.nes", bankIdImage(16, 32, b.flags6, b.flags7), scheduled != 0));
            NKMOD_ADDRESSBUS* prg = nullptr;
            ASSERT_NO_FATAL_FAILURE(consoleBus(HVC_BUS_PRG, &prg));
            NKMOD_ADDRESSBUS* ppu = nullptr;
            ASSERT_NO_FATAL_FAILURE(consoleBus(HVC_BUS_PPU, &ppu));
            auto board = [&](uint32_t address, uint32_t value) { prg->write8(prg, address - 0x8000, value); };
            // Both runs in the same phase of the CPU's cycle (the RAMBO-1's
            // delay follows it).
            runTo((clock_->elapsed / kHvcTicksPerCpuCycle + 1) * kHvcTicksPerCpuCycle);
            reset();
            Witness witness;
            witness.install(ppu, clock_, base_);
            writeMemory(0x3F00, {0x0F, 0x16, 0x2A, 0x30, 0x0F, 0x12, 0x14, 0x18, 0x0F, 0x21, 0x31, 0x01,
                                 0x0F, 0x27, 0x37, 0x07, 0x0F, 0x15, 0x25, 0x35});
            for (uint32_t k = 0; k < kNametableBytes; ++k) {
                c_->ciram[0][k] = static_cast<uint8_t>(k * 13);
                c_->ciram[1][k] = static_cast<uint8_t>(k * 7 + 1);
            }
            // Sixteen sprites down the picture, even and odd tiles: in 8 x 16
            // mode their table by the tile.
            write(3, 0);
            for (uint32_t n = 0; n < 64; ++n) {
                const bool shown = n < 16;
                write(4, shown ? 8 + 13 * n : 0xF8);
                write(4, shown ? n * 5 + 1 : 0);
                write(4, n & 3);
                write(4, shown ? (n * 37) & 0xFF : 0);
            }
            setScroll(3, 5);
            write(0, 0x08);
            write(1, 0x1E);
            board(b.reload, b.reloadValue);
            board(b.restart, 0);
            board(b.enable, 0);
            intPin_.changes.clear();
            runTo(at(5, 0));
            EXPECT_EQ(scheduled ? at(5, 261) : at(5, 5), p_->eventTick)
                << "the next event is the line's rise of A12 or its first fetch";
            runs[scheduled].pictures = runScript(script, 3, [&](const ScriptedAccess& a) {
                switch (a.kind) {
                case REG_WRITE: write(a.address, a.value); break;
                case REG_READ: read(a.address); break;
                case BOARD:
                    board(b.acknowledge, 0);
                    board(b.enable, 0);
                    break;
                }
            });
            runs[scheduled].a12 = witness.changes;
            runs[scheduled].interrupt = interruptSinceReset();
            Witness::active = nullptr;
        }
        EXPECT_LT(600u, runs[0].a12.size()) << "two changes a line and the CPU's";
        EXPECT_LT(20u, runs[0].interrupt.size());
        // Where the two first part, as a line and dot of a frame.
        auto firstDifference = [&](const auto& a, const auto& b) -> std::string {
            for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
                if (a[k] == b[k]) continue;
                const uint64_t tick = std::min(a[k].first, b[k].first) - kPpuResetDelay;
                return "at " + std::to_string(k) + ": frame " + std::to_string(tick / kPpuFrameTicks) + " line " +
                       std::to_string(tick % kPpuFrameTicks / kPpuLineTicks) + " dot " +
                       std::to_string(tick % kPpuLineTicks / kPpuTicksPerDot) + ", ticks " +
                       std::to_string(a[k].first) + " and " + std::to_string(b[k].first) + ", levels " +
                       std::to_string(a[k].second) + " and " + std::to_string(b[k].second);
            }
            return a.size() == b.size() ? "none" : "in the count";
        };
        EXPECT_EQ(runs[0].a12, runs[1].a12) << firstDifference(runs[0].a12, runs[1].a12);
        EXPECT_EQ(runs[0].interrupt, runs[1].interrupt) << firstDifference(runs[0].interrupt, runs[1].interrupt);
        ASSERT_EQ(runs[0].pictures.size(), runs[1].pictures.size());
        for (size_t f = 0; f < runs[0].pictures.size(); ++f) {
            EXPECT_TRUE(runs[0].pictures[f] == runs[1].pictures[f]) << "frame " << f;
        }
        EXPECT_NE(runs[0].pictures[0], runs[0].pictures[1]) << "the frames differ: the counter moved on";
    }
}

// The MMC2's and MMC4's latches behind the picture unit, which fetches the
// tiles of nametable A; each case draws one frame and reads the 4 KB
// windows after it. The background's tiles: 0 everywhere (also in
// nametable B, which the wrapped last line shows) but 0xFD/0xFE at the
// columns given in the first row. With the fine vertical scroll at 1 the
// first row's top row of pixels (its second plane at 0x?FD8/0x?FE8) is
// never fetched (nor on the pre-render line, which fetches from the
// address as the CPU left it): the MMC2's first table switches at those two addresses
// alone, its second table and the MMC4's at all eight.
class LatchesBehindThePictureUnit : public CartridgeBehindThePictureUnit {
protected:
    void load(uint8_t mapper) {
        ASSERT_NO_FATAL_FAILURE(plug(u"latch.nes", bankIdImage(8, 16, static_cast<uint8_t>(mapper << 4), 0x00)));
        ASSERT_NO_FATAL_FAILURE(consoleBus(HVC_BUS_PRG, &prg_));
        ASSERT_NO_FATAL_FAILURE(consoleBus(HVC_BUS_DPPU, &dppu_));
        reset();
    }
    void mapper(uint32_t address, uint32_t value) { prg_->write8(prg_, address - 0x8000, value); }
    // The 1 KB bank at the start of each pattern table, without moving a
    // latch, once the fetches due have switched them.
    std::vector<uint32_t> windows() {
        catchUp();
        return {dppu_->read(dppu_, 0x0000), dppu_->read(dppu_, 0x1000)};
    }

    NKMOD_ADDRESSBUS* prg_ = nullptr;
    NKMOD_ADDRESSBUS* dppu_ = nullptr;
};

TEST_F(LatchesBehindThePictureUnit, TilesFdAndFeSwitchTheWindows) {
    // Table 0: 0xFD -> 4 KB bank 1 (1 KB bank 4), 0xFE -> bank 2 (8);
    // table 1: 0xFD -> bank 3 (12), 0xFE -> bank 4 (16).
    constexpr uint32_t kFd0 = 4, kFe0 = 8, kFd1 = 12, kFe1 = 16;
    struct Tile {
        uint32_t column, tile;
    };
    struct Case {
        const char* what;
        uint8_t mapper;
        uint32_t start;          // a fetch on the picture bus before the frame (0: none)
        uint8_t ctrl;            // background table in bit 4
        uint32_t fineY;
        std::vector<Tile> tiles; // in the first row
        std::vector<uint32_t> windows;
    };
    const Case cases[] = {
        {"9: after reset both latches on 0xFD", 9, 0, 0x00, 0, {}, {kFd0, kFd1}},
        {"9: a 0xFE tile in table 0", 9, 0, 0x00, 0, {{5, 0xFE}}, {kFe0, kFd1}},
        {"9: the last of 0xFE and 0xFD holds", 9, 0, 0x00, 0, {{5, 0xFE}, {10, 0xFD}}, {kFd0, kFd1}},
        {"9: 0xFD switches back", 9, 0x0FE8, 0x00, 0, {{7, 0xFD}}, {kFd0, kFd1}},
        {"9: table 0 only at 0x0FE8", 9, 0, 0x00, 1, {{5, 0xFE}}, {kFd0, kFd1}},
        {"9: table 0 only at 0x0FD8", 9, 0x0FE8, 0x00, 1, {{5, 0xFD}}, {kFe0, kFd1}},
        {"9: table 1 at 0x1FE8-0x1FEF", 9, 0, 0x10, 1, {{5, 0xFE}}, {kFd0, kFe1}},
        {"9: table 1 at 0x1FD8-0x1FDF", 9, 0x1FE8, 0x10, 1, {{5, 0xFD}}, {kFd0, kFd1}},
        {"10: table 0 at 0x0FE8-0x0FEF", 10, 0, 0x00, 1, {{5, 0xFE}}, {kFe0, kFd1}},
        {"10: table 0 at 0x0FD8-0x0FDF", 10, 0x0FE8, 0x00, 1, {{5, 0xFD}}, {kFd0, kFd1}},
        {"10: table 1", 10, 0, 0x10, 0, {{5, 0xFE}}, {kFd0, kFe1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        load(k.mapper);
        mapper(0xB000, 1);
        mapper(0xC000, 2);
        mapper(0xD000, 3);
        mapper(0xE000, 4);
        mapper(0xF000, 1); // horizontal: nametable B below A
        std::memset(c_->ciram[0], 0, kNametableBytes);
        std::memset(c_->ciram[1], 0, kNametableBytes);
        for (const Tile& t : k.tiles) c_->ciram[0][t.column] = static_cast<uint8_t>(t.tile);
        if (k.start) {
            NKMOD_ADDRESSBUS* ppu = nullptr;
            ASSERT_EQ(0, console_->control(console_, NKCTRL_GETADDRESSBUS | HVC_BUS_PPU, 0, &ppu));
            ppu->read(ppu, k.start);
        }
        runTo(at(241, 10));
        write(0, k.ctrl);
        write(1, 0x0A);
        // The address too: the pre-render line fetches from it.
        read(2);
        write(6, k.fineY << 4);
        write(6, 0);
        setScroll(0, k.fineY);
        runTo(at(240, 0, 1));
        EXPECT_EQ(k.windows, windows());
    }
}

}  // namespace
}  // namespace platform::test
