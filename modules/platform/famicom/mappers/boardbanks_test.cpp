// The Konami, Irem, Taito, Sunsoft, Jaleco, Bandai, Namco and AVE boards on
// bank-ID images (each 8 KB PRG bank and each 1 KB CHR bank filled with its
// own number): register writes through "ext0", "ext1" and "prg", then the
// banks read back through "prg" and "ppu", the nametables, and the banks the
// CPU is told.
#include <gtest/gtest.h>

#include <vector>

#include "console_testbed.h"

namespace platform::test {
namespace {

const std::vector<int> kHorizontal{0, 0, 1, 1, 0, 0, 1, 1};
const std::vector<int> kVertical{0, 1, 0, 1, 0, 1, 0, 1};
const std::vector<int> kOneA{0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<int> kOneB{1, 1, 1, 1, 1, 1, 1, 1};

struct BoardCase {
    const char* what;
    uint8_t mapper;
    int submapper;              // -1: a plain iNES header
    uint8_t prgUnits, chrUnits; // 16 KB and 8 KB units
    uint8_t flags6;             // besides the mapper number
    std::vector<Write> writes;  // after the load and a reset
    std::vector<uint32_t> prg;  // the four 8 KB pages
    std::vector<uint32_t> chr;  // the eight 1 KB pages
    std::vector<int> nametables;
};

class BoardBanksTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        wire();
    }

    void check(const BoardCase& m) {
        SCOPED_TRACE(m.what);
        bankBus_.accesses.clear();
        loadBoard(m.mapper, m.submapper, m.prgUnits, m.chrUnits, m.flags6);
        apply(m.writes);
        EXPECT_EQ(m.prg, prgBanks());
        EXPECT_EQ(m.prg, reportedBanks()) << "the CPU shows the banks it runs in";
        EXPECT_EQ(m.chr, chrBanks());
        EXPECT_EQ(m.nametables, nametables());
    }
};

const std::vector<uint32_t> kChr0{0, 1, 2, 3, 4, 5, 6, 7};
const std::vector<uint32_t> kChrZero{0, 0, 0, 0, 0, 0, 0, 0};

TEST_F(BoardBanksTest, KonamiVrc2AndVrc4) {
    const BoardCase cases[] = {
        {"21: power-on", 21, -1, 16, 32, 0, {}, {0, 1, 30, 31}, kChr0, kHorizontal},
        {"21: PRG, CHR nibbles on A1-A2, mirroring", 21, -1, 16, 32, 0,
         {{0x8000, 5}, {0xA000, 7}, {0xB000, 3}, {0xB002, 1}, {0xB004, 4}, {0xB006, 2}, {0x9000, 1}},
         {5, 7, 30, 31}, {0x13, 0x24, 2, 3, 4, 5, 6, 7}, kHorizontal},
        {"21: CHR nibbles on A6-A7, swap mode at 0x9080", 21, -1, 16, 32, 0,
         {{0xC000, 6}, {0xC040, 1}, {0xC080, 9}, {0xC0C0, 0}, {0x8000, 4}, {0x9080, 2}}, {30, 1, 4, 31},
         {0, 1, 0x16, 0x09, 4, 5, 6, 7}, kHorizontal},
        {"21: swap mode at 0x9004", 21, -1, 16, 32, 0, {{0x9004, 2}, {0x8000, 4}}, {30, 1, 4, 31}, kChr0,
         kHorizontal},
        {"21: 0x9002 is dropped", 21, -1, 16, 32, 0, {{0x8000, 4}, {0x9002, 2}}, {4, 1, 30, 31}, kChr0,
         kHorizontal},
        {"21: one-screen B", 21, -1, 16, 32, 0, {{0x9000, 3}}, {0, 1, 30, 31}, kChr0, kOneB},
        {"21: one-screen A", 21, -1, 16, 32, 0, {{0x9000, 2}}, {0, 1, 30, 31}, kChr0, kOneA},
        {"21: PRG banks take five bits", 21, -1, 16, 32, 0, {{0x8000, 0xE3}, {0xA000, 0x3F}}, {3, 31, 30, 31},
         kChr0, kHorizontal},
        {"23: A0-A1 and A2-A3; 0xB004 is 0xB001", 23, -1, 16, 32, 0,
         {{0xB000, 2}, {0xB001, 1}, {0xB004, 3}, {0xB008, 7}, {0xB00C, 0}, {0xE003, 0xF}, {0x9008, 2},
          {0x8000, 6}, {0x9000, 0}},
         {30, 1, 6, 31}, {0x32, 0x07, 2, 3, 4, 5, 6, 0xF0}, kVertical},
        {"23: swap mode at 0x9002", 23, -1, 16, 32, 0, {{0x9002, 2}, {0x8000, 6}}, {30, 1, 6, 31}, kChr0,
         kHorizontal},
        {"25: A1-A0 and A3-A2", 25, -1, 16, 32, 0,
         {{0xB000, 2}, {0xB002, 1}, {0xB001, 4}, {0xB003, 1}, {0xB008, 3}, {0xD004, 9}, {0xD00C, 0}},
         {0, 1, 30, 31}, {0x32, 0x14, 2, 3, 4, 0x09, 6, 7}, kHorizontal},
        {"25: swap mode at 0x9001", 25, -1, 16, 32, 0, {{0x9001, 2}, {0x8000, 9}}, {30, 1, 9, 31}, kChr0,
         kHorizontal},
        {"25: swap mode at 0x9004", 25, -1, 16, 32, 0, {{0x9004, 2}, {0x8000, 9}}, {30, 1, 9, 31}, kChr0,
         kHorizontal},
        {"22: nibbles 3 and 5 give bank 0x1A", 22, -1, 16, 32, 0,
         {{0xB000, 5}, {0xB002, 3}, {0xE001, 0xF}, {0xE003, 0xF}, {0x8000, 0x13}, {0xA000, 4}, {0x9000, 1},
          {0xF000, 5}},
         {3, 4, 30, 31}, {0x1A, 1, 2, 3, 4, 5, 6, 0x7F}, kHorizontal},
    };
    for (const BoardCase& m : cases) check(m);
}

TEST_F(BoardBanksTest, IremTaitoAndNamcoBoards) {
    const BoardCase cases[] = {
        {"32: power-on", 32, -1, 16, 32, 0, {}, {0, 1, 30, 31}, kChr0, kHorizontal},
        {"32: banks, CHR, vertical", 32, -1, 16, 32, 0,
         {{0x8000, 4}, {0xA000, 5}, {0xB000, 10}, {0xB007, 17}, {0x9000, 1}, {0x9000, 0}}, {4, 5, 30, 31},
         {10, 1, 2, 3, 4, 5, 6, 17}, kVertical},
        {"32: swapped mode", 32, -1, 16, 32, 0, {{0x8000, 4}, {0x9000, 3}, {0x8000, 6}}, {30, 1, 6, 31}, kChr0,
         kHorizontal},
        {"32: 0xC000-0xFFFF repeat the map", 32, -1, 16, 32, 0, {{0xC000, 7}, {0xF003, 9}}, {7, 1, 30, 31},
         {0, 1, 2, 9, 4, 5, 6, 7}, kHorizontal},
        {"32.1: one-screen, no mirroring control", 32, 1, 16, 32, 0, {{0x9000, 1}}, {0, 1, 30, 31}, kChr0, kOneA},

        {"33: PRG, CHR, mirroring in 0x8000", 33, -1, 16, 32, 0,
         {{0x8000, 0x45}, {0x8001, 6}, {0x8002, 3}, {0x8003, 4}, {0xA000, 0x20}, {0xA001, 0x21}, {0xA002, 0x22},
          {0xA003, 0x23}},
         {5, 6, 30, 31}, {6, 7, 8, 9, 0x20, 0x21, 0x22, 0x23}, kHorizontal},
        {"33: 0xC000-0xFFFF ignored", 33, -1, 16, 32, 1, {{0xC000, 5}, {0xE000, 0x45}}, {0, 1, 30, 31}, kChr0,
         kVertical},
        {"48: mirroring in 0xE000 only", 48, -1, 16, 32, 1,
         {{0x8000, 0x45}, {0x8001, 6}, {0x8002, 3}, {0xA003, 0x23}}, {5, 6, 30, 31}, {6, 7, 2, 3, 4, 5, 6, 0x23},
         kVertical},
        {"48: 0xE000 bit 6", 48, -1, 16, 32, 1, {{0xE000, 0x40}}, {0, 1, 30, 31}, kChr0, kHorizontal},

        {"34.2: power-on", 34, 2, 16, 32, 0, {}, {0, 1, 2, 3}, kChr0, kHorizontal},
        {"34.2: two bits: 5 is bank 1", 34, 2, 16, 32, 0, {{0x8000, 5}}, {4, 5, 6, 7}, kChr0, kHorizontal},
        {"34.2: 0xFF is bank 3", 34, 2, 16, 32, 0, {{0xFFFF, 0xFF}}, {12, 13, 14, 15}, kChr0, kHorizontal},
        {"34.2: no registers at 0x7FFD-0x7FFF", 34, 2, 16, 32, 0, {{0x7FFD, 1}, {0x7FFE, 5}, {0x7FFF, 6}},
         {0, 1, 2, 3}, kChr0, kHorizontal},
        {"34 with 8 KB of CHR: BNROM", 34, -1, 16, 1, 1, {{0x8000, 2}, {0x7FFD, 1}}, {8, 9, 10, 11}, kChr0,
         kVertical},
        {"34.1: NINA-001 power-on", 34, 1, 4, 8, 1, {}, {0, 1, 2, 3}, kChr0, kVertical},
        {"34.1: 0x7FFD PRG, 0x7FFE and 0x7FFF 4 KB CHR", 34, 1, 4, 8, 1,
         {{0x7FFD, 1}, {0x7FFE, 5}, {0x7FFF, 14}}, {4, 5, 6, 7}, {20, 21, 22, 23, 56, 57, 58, 59}, kVertical},
        {"34.1: 0x8000-0xFFFF is no register", 34, 1, 4, 8, 0, {{0x8000, 1}, {0xFFFF, 3}}, {0, 1, 2, 3}, kChr0,
         kHorizontal},
        {"34 with 64 KB of CHR: NINA-001", 34, -1, 4, 8, 0, {{0x7FFD, 1}, {0x7FFE, 3}, {0x8000, 0}}, {4, 5, 6, 7},
         {12, 13, 14, 15, 4, 5, 6, 7}, kHorizontal},

        {"210.1: 0xE000 only a PRG bank, the header's mirroring stays", 210, 1, 16, 32, 1, {{0xE000, 0xC5}},
         {5, 1, 2, 31}, kChrZero, kVertical},
        {"210.2: 0xE000 = 0x05: page A alone", 210, 2, 16, 32, 1, {{0xE000, 0x05}}, {5, 1, 2, 31}, kChrZero,
         kOneA},
        {"210.2: 0xE000 = 0x46: vertical", 210, 2, 16, 32, 0, {{0xE000, 0x46}}, {6, 1, 2, 31}, kChrZero,
         kVertical},
        {"210.2: 0xE000 = 0x87: horizontal", 210, 2, 16, 32, 1, {{0xE000, 0x87}}, {7, 1, 2, 31}, kChrZero,
         kHorizontal},
        {"210.2: 0xE000 = 0xC0: page B alone", 210, 2, 16, 32, 1, {{0xE000, 0xC0}}, {0, 1, 2, 31}, kChrZero,
         kOneB},
        {"210 without a submapper: a bank alone keeps the header's mirroring", 210, -1, 16, 32, 1,
         {{0xE000, 0x05}}, {5, 1, 2, 31}, kChrZero, kVertical},
        {"210 without a submapper: bit 7 makes it a 340", 210, -1, 16, 32, 1, {{0xE000, 0x85}, {0xE000, 0x06}},
         {6, 1, 2, 31}, kChrZero, kOneA},
        {"210 without a submapper: 0xC000 first makes it a 175", 210, -1, 16, 32, 1,
         {{0xC000, 0x01}, {0xE000, 0xC5}}, {5, 1, 2, 31}, kChrZero, kVertical},

        {"66: at 0x8000", 66, -1, 16, 32, 0, {{0x8000, 0x12}}, {4, 5, 6, 7}, {16, 17, 18, 19, 20, 21, 22, 23},
         kHorizontal},
        {"66: at 0x6000", 66, -1, 16, 32, 0, {{0x6000, 0x21}}, {8, 9, 10, 11}, {8, 9, 10, 11, 12, 13, 14, 15},
         kHorizontal},

        {"70: 16 KB and 8 KB", 70, -1, 16, 32, 0, {{0x8000, 0xB5}}, {6, 7, 30, 31},
         {40, 41, 42, 43, 44, 45, 46, 47}, kHorizontal},
        {"152: bit 7 page B", 152, -1, 16, 32, 0, {{0x8000, 0xB5}}, {6, 7, 30, 31},
         {40, 41, 42, 43, 44, 45, 46, 47}, kOneB},
        {"152: bit 7 clear page A", 152, -1, 16, 32, 0, {{0xC000, 0x35}}, {6, 7, 30, 31},
         {40, 41, 42, 43, 44, 45, 46, 47}, kOneA},

        {"75: power-on", 75, -1, 16, 32, 0, {}, {0, 1, 2, 31}, kChr0, kHorizontal},
        {"75: PRG, 4 KB CHR with their fifth bits", 75, -1, 16, 32, 0,
         {{0x8000, 3}, {0xA000, 4}, {0xC000, 0x15}, {0x9000, 0x07}, {0xE000, 1}, {0xF000, 2}}, {3, 4, 5, 31},
         {0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B}, kHorizontal},
        {"75: without the fifth bits, vertical", 75, -1, 16, 32, 0,
         {{0x9000, 0x07}, {0xE000, 1}, {0xF000, 2}, {0x9000, 0}}, {0, 1, 2, 31}, {4, 5, 6, 7, 8, 9, 10, 11},
         kVertical},

        {"76: 2 KB CHR and two PRG banks", 76, -1, 16, 32, 0,
         {{0x8000, 2}, {0x8001, 5}, {0x8000, 5}, {0x8001, 7}, {0x8000, 6}, {0x8001, 9}, {0x8000, 7}, {0x8001, 10},
          {0x8003, 4}, {0x8001, 0x43}},
         {9, 10, 30, 31}, {10, 11, 2, 3, 6, 7, 14, 15}, kHorizontal},

        {"78: 16 KB, 8 KB, horizontal", 78, -1, 16, 32, 0, {{0x8000, 0x25}}, {10, 11, 30, 31},
         {16, 17, 18, 19, 20, 21, 22, 23}, kHorizontal},
        {"78: bit 3 vertical", 78, -1, 16, 32, 0, {{0x8000, 0x0D}}, {10, 11, 30, 31}, kChr0, kVertical},
        {"78.1: bit 3 page B", 78, 1, 16, 32, 0, {{0x8000, 0x08}}, {0, 1, 30, 31}, kChr0, kOneB},
        {"78.1: bit 3 clear page A", 78, 1, 16, 32, 0, {{0x8000, 0x00}}, {0, 1, 30, 31}, kChr0, kOneA},

        {"79: power-on, the last 32 KB", 79, -1, 4, 4, 0, {}, {4, 5, 6, 7}, kChr0, kHorizontal},
        {"79: at 0x4100 and 0x5FFF", 79, -1, 4, 4, 0, {{0x4100, 0x02}}, {0, 1, 2, 3},
         {16, 17, 18, 19, 20, 21, 22, 23}, kHorizontal},
        {"79: bit 3 the 32 KB bank", 79, -1, 4, 4, 0, {{0x4100, 0x02}, {0x5FFF, 0x0B}}, {4, 5, 6, 7},
         {24, 25, 26, 27, 28, 29, 30, 31}, kHorizontal},
        {"79: without A8 ignored", 79, -1, 4, 4, 0, {{0x4100, 0x02}, {0x40FF, 0x0B}, {0x4200, 0x0B}},
         {0, 1, 2, 3}, {16, 17, 18, 19, 20, 21, 22, 23}, kHorizontal},
    };
    for (const BoardCase& m : cases) check(m);
}

TEST_F(BoardBanksTest, TengenSunsoftAndJalecoBoards) {
    const BoardCase cases[] = {
        {"64: 1 KB mode with R8, R9 and RF; mirroring in 0xA000", 64, -1, 16, 32, 1,
         {{0x8000, 0x20}, {0x8001, 0x10}, {0x8000, 0x21}, {0x8001, 0x12}, {0x8000, 0x28}, {0x8001, 0x30},
          {0x8000, 0x29}, {0x8001, 0x31}, {0x8000, 0x22}, {0x8001, 0x40}, {0x8000, 0x23}, {0x8001, 0x41},
          {0x8000, 0x24}, {0x8001, 0x42}, {0x8000, 0x25}, {0x8001, 0x43}, {0x8000, 0x26}, {0x8001, 3},
          {0x8000, 0x27}, {0x8001, 4}, {0x8000, 0x2F}, {0x8001, 5}, {0xA000, 1}},
         {3, 4, 5, 31}, {0x10, 0x30, 0x12, 0x31, 0x40, 0x41, 0x42, 0x43}, kHorizontal},
        {"64: 2 KB mode, inverted, PRG swapped", 64, -1, 16, 32, 0,
         {{0x8000, 0}, {0x8001, 0x11}, {0x8000, 1}, {0x8001, 0x20}, {0x8000, 6}, {0x8001, 3}, {0x8000, 7},
          {0x8001, 4}, {0x8000, 0x0F}, {0x8001, 5}, {0x8000, 0xC0}, {0xA000, 1}, {0xA000, 0}},
         {5, 3, 4, 31}, {0, 0, 0, 0, 0x10, 0x11, 0x20, 0x21}, kVertical},

        {"65: exact addresses", 65, -1, 16, 32, 1,
         {{0x8000, 5}, {0xA000, 6}, {0xC000, 7}, {0xB003, 9}, {0x9001, 0x80}, {0x8001, 9}, {0xB008, 9},
          {0x9002, 0}, {0x9007, 0}},
         {5, 6, 7, 31}, {0, 1, 2, 9, 4, 5, 6, 7}, kHorizontal},
        {"65: 0x9001 = 0x00 vertical", 65, -1, 16, 32, 0, {{0x9001, 0x80}, {0x9001, 0x00}}, {0, 1, 30, 31}, kChr0,
         kVertical},
        {"65: 0x9001 = 0x40 one page", 65, -1, 16, 32, 0, {{0x9001, 0x40}}, {0, 1, 30, 31}, kChr0, kOneA},
        {"65: 0x9001 = 0xC0 one page", 65, -1, 16, 32, 0, {{0x9001, 0xC0}}, {0, 1, 30, 31}, kChr0, kOneA},

        {"67: 2 KB CHR, 16 KB PRG, mirroring; A11 clear ignored", 67, -1, 16, 32, 0,
         {{0x8800, 3}, {0xB800, 5}, {0xF800, 3}, {0xE800, 2}, {0x8000, 9}, {0xF000, 1}}, {6, 7, 30, 31},
         {6, 7, 2, 3, 4, 5, 10, 11}, kOneA},
        {"67: one-screen B", 67, -1, 16, 32, 0, {{0xE800, 3}}, {0, 1, 30, 31}, kChr0, kOneB},

        {"68: 2 KB CHR; 0x08 is 16 KB bank 0", 68, -1, 16, 32, 0, {{0x8000, 3}, {0xB000, 5}, {0xF000, 0x08}},
         {0, 1, 30, 31}, {6, 7, 2, 3, 4, 5, 10, 11}, kHorizontal},
        {"68: 0x00 is 16 KB bank 8", 68, -1, 16, 32, 0, {{0xF000, 0x00}}, {16, 17, 30, 31}, kChr0, kHorizontal},
        {"68: console RAM, horizontal", 68, -1, 16, 32, 0, {{0xE000, 0x01}}, {0, 1, 30, 31}, kChr0, kHorizontal},
        {"68: console RAM, one-screen B", 68, -1, 16, 32, 0, {{0xE000, 0x03}}, {0, 1, 30, 31}, kChr0, kOneB},

        {"69: commands", 69, -1, 16, 32, 0,
         {{0x8000, 9}, {0xA000, 3}, {0x9FFF, 10}, {0xBFFF, 4}, {0x8000, 11}, {0xA000, 0xE5}, {0x8000, 0},
          {0xA000, 0x40}, {0x8000, 7}, {0xA000, 0x47}, {0x8000, 12}, {0xA000, 1}},
         {3, 4, 5, 31}, {0x40, 1, 2, 3, 4, 5, 6, 0x47}, kHorizontal},
        {"69: one-screen B", 69, -1, 16, 32, 0, {{0x8000, 12}, {0xA000, 3}}, {0, 1, 2, 31}, kChr0, kOneB},

        {"72: bit 7 rising takes the bank written with it", 72, -1, 16, 32, 0, {{0x8000, 0x83}}, {6, 7, 30, 31},
         kChr0, kHorizontal},
        {"72: 0x03 then 0x85: bank 5 on the second write", 72, -1, 16, 32, 0, {{0x8000, 0x03}, {0x8000, 0x85}},
         {10, 11, 30, 31}, kChr0, kHorizontal},
        {"72: bit 7 falling does nothing", 72, -1, 16, 32, 0, {{0x8000, 0x83}, {0x8000, 0x05}}, {6, 7, 30, 31},
         kChr0, kHorizontal},
        {"72: bit 7 held high does nothing", 72, -1, 16, 32, 0, {{0x8000, 0x83}, {0x8000, 0x86}}, {6, 7, 30, 31},
         kChr0, kHorizontal},
        {"72: bit 6 rising takes the CHR bank written with it", 72, -1, 16, 32, 0, {{0xFFFF, 0x45}, {0xFFFF, 0x07}},
         {0, 1, 30, 31}, {40, 41, 42, 43, 44, 45, 46, 47}, kHorizontal},
        {"92: the PRG bank at 0xC000", 92, -1, 16, 32, 0, {{0x8000, 0x05}, {0x8000, 0x8A}, {0x8000, 0x05}},
         {0, 1, 20, 21}, kChr0, kHorizontal},

        {"73: 16 KB at 0x8000", 73, -1, 16, 32, 0, {{0xF000, 0x15}}, {10, 11, 30, 31}, kChr0, kHorizontal},
    };
    for (const BoardCase& m : cases) check(m);
}

// The TC0690 (48) counts falls of A12 up from its reload value: 0xFF
// interrupts at the first fall after 0xC001, 0xFE at the second. Writes to
// 0xE001-0xE003 are no counter registers.
TEST_F(BoardBanksTest, Tc0690CountsFallsOfA12) {
    struct Case {
        uint32_t reload;
        int falls; // before the interrupt
    };
    for (const Case& k : {Case{0xFF, 1}, Case{0xFE, 2}, Case{0xFC, 4}}) {
        SCOPED_TRACE(k.reload);
        loadBoard(48, -1, 16, 32);
        NKMOD_ADDRESSBUS* ppu = bus(HVC_BUS_PPU);
        apply({{0xC000, k.reload}, {0xC001, 0}, {0xC002, 0}, {0xE001, 0}, {0xE002, 0xFF}, {0xE003, 0xFF}});
        intPin_.levels.clear();
        for (int f = 1; f <= k.falls; ++f) {
            ppu->read(ppu, 0x1000);
            ppu->write16(ppu, 0x2000, 0); // nametable addresses neither rise nor fall
            EXPECT_TRUE(intPin_.levels.empty());
            ppu->read(ppu, 0x0000);
            EXPECT_EQ(f == k.falls ? std::vector<int32_t>{0} : std::vector<int32_t>{}, intPin_.levels) << f;
        }
        apply({{0xC003, 0}});
        EXPECT_EQ((std::vector<int32_t>{0, 1}), intPin_.levels);
    }
}

// The RAMBO-1 takes the picture unit's writes only into CHR RAM: CHR ROM
// keeps its bytes.
TEST_F(BoardBanksTest, Rambo1KeepsChrRom) {
    loadBoard(64, -1, 16, 32);
    NKMOD_ADDRESSBUS* ppu = bus(HVC_BUS_PPU);
    ppu->write8(ppu, 0x0000, 0xA5);
    EXPECT_EQ(0u, read(HVC_BUS_PPU, 0x0000));
    EXPECT_EQ(0u, c_->chrMem[0]);
    ppu->write8(ppu, 0x2000, 0xA5);
    EXPECT_EQ(0xA5u, read(HVC_BUS_PPU, 0x2000));
}

// Sunsoft-4 nametables from CHR ROM (banks with bit 7 set), read-only, in
// the arrangement of 0xE000; back to the console's RAM.
TEST_F(BoardBanksTest, Sunsoft4NametablesFromChrRom) {
    loadBoard(68, -1, 16, 32);
    auto quadrants = [this] {
        std::vector<uint32_t> q;
        for (uint32_t k = 0; k < 8; ++k) q.push_back(read(HVC_BUS_PPU, 0x2000 + k * 0x400 + 5));
        return q;
    };
    apply({{0xC000, 0x05}, {0xD000, 0x06}, {0xE000, 0x10}});
    EXPECT_EQ((std::vector<uint32_t>{0x85, 0x86, 0x85, 0x86, 0x85, 0x86, 0x85, 0x86}), quadrants());
    apply({{0xE000, 0x11}});
    EXPECT_EQ((std::vector<uint32_t>{0x85, 0x85, 0x86, 0x86, 0x85, 0x85, 0x86, 0x86}), quadrants());
    apply({{0xE000, 0x13}, {0xD000, 0x87}});
    EXPECT_EQ((std::vector<uint32_t>(8, 0x87)), quadrants());
    NKMOD_ADDRESSBUS* ppu = bus(HVC_BUS_PPU);
    ppu->write8(ppu, 0x2005, 0xEE);
    EXPECT_EQ(0x87u, read(HVC_BUS_PPU, 0x2005)) << "ROM keeps its bytes";
    apply({{0xE000, 0x01}});
    EXPECT_EQ(kHorizontal, nametables());
    ppu->write8(ppu, 0x2005, 0xEE);
    EXPECT_EQ(0xEEu, read(HVC_BUS_PPU, 0x2005));
    // PRG RAM by 0xF000 bit 4.
    write(HVC_BUS_EXT1, 0x10, 0x5A);
    EXPECT_NE(0x5Au, c_->prgRam[0x10]);
    apply({{0xF000, 0x18}});
    write(HVC_BUS_EXT1, 0x10, 0x5A);
    EXPECT_EQ(0x5Au, read(HVC_BUS_EXT1, 0x10));
}

// An image of 128 KB + 16 KB is laid out as 256 KB: the option ROM at
// 16 KB bank 8, the game's last bank fixed, zeros where the image has
// nothing (not what the last image left). Images too large for that keep
// their size.
TEST_F(BoardBanksTest, Sunsoft4OptionRomLayout) {
    loadBoard(0, -1, 32, 1); // 512 KB of bank IDs left in the PRG area
    loadBoard(68, -1, 9, 32);
    EXPECT_EQ(256u * 1024, c_->prgSize);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 14, 15}), prgBanks());
    apply({{0xF000, 0x00}});
    EXPECT_EQ((std::vector<uint32_t>{16, 17, 14, 15}), prgBanks());
    apply({{0xF000, 0x01}});
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 14, 15}), prgBanks()) << "banks 18 and 19 hold zeros";

    loadBoard(68, -1, 63, 32);
    EXPECT_EQ(63u * 16384, c_->prgSize);
    EXPECT_EQ(kChr0, chrBanks()) << "the CHR area is untouched";
}

// FME-7 command 8: PRG ROM (bank masked), PRG RAM, or nothing at 0x6000.
TEST_F(BoardBanksTest, Fme7Window6000) {
    loadBoard(69, -1, 4, 4); // 8 PRG banks
    EXPECT_EQ(0u, read(HVC_BUS_EXT1, 0x1234)) << "ROM bank 0 after reset";
    apply({{0x8000, 8}, {0xA000, 0x0B}});
    EXPECT_EQ(3u, read(HVC_BUS_EXT1, 0x1234)) << "bank 11 of 8 is bank 3";
    write(HVC_BUS_EXT1, 0x1234, 0xA5);
    EXPECT_EQ(3u, read(HVC_BUS_EXT1, 0x1234));
    apply({{0xA000, 0xC0}});
    write(HVC_BUS_EXT1, 0x1234, 0xA5);
    EXPECT_EQ(0xA5u, read(HVC_BUS_EXT1, 0x1234));
    apply({{0xA000, 0x40}});
    EXPECT_EQ(0u, read(HVC_BUS_EXT1, 0x1234));
    write(HVC_BUS_EXT1, 0x1235, 0x5A);
    EXPECT_EQ(0u, c_->prgRam[0x1235]);
}

// The NINA-001's registers lie under the last bytes of its 8 KB of work
// RAM: every write reaches the RAM too, and a read gives the RAM.
TEST_F(BoardBanksTest, NinaRegistersLieUnderItsRam) {
    loadBoard(34, 1, 4, 8);
    apply({{0x6000, 0x5A}, {0x7FFD, 0x01}, {0x7FFF, 0x0E}});
    EXPECT_EQ(0x5Au, read(HVC_BUS_EXT1, 0x0000));
    EXPECT_EQ(0x01u, read(HVC_BUS_EXT1, 0x1FFD));
    EXPECT_EQ(0x0Eu, read(HVC_BUS_EXT1, 0x1FFF));
    EXPECT_EQ((std::vector<uint32_t>{4, 5, 6, 7}), prgBanks());
}

// The 72/92 latch's speech lines: bit 4 falling picks the sample from the
// write's address, bit 4 rising with bit 5 set starts it, bit 5 falling
// stops it.
TEST_F(BoardBanksTest, JalecoLatchDrivesTheSpeechChip) {
    RecordingBus speech;
    ASSERT_EQ(0, control(NKCTRL_SETADDRESSBUS | 14, 0, &speech.bus));
    loadBoard(72, -1, 16, 32);
    apply({{0x8007, 0x20}, {0x8000, 0x30}, {0x8000, 0x00}});
    const std::vector<RecordingBus::Access> expected = {{8, 7, 0}, {8, 7, 1}};
    EXPECT_EQ(expected, speech.accesses);
    control(NKCTRL_SETADDRESSBUS | 14, 0, nk::test::hostTable()->nullAddressBus());
}

// The VRC4's high CHR nibble register holds five bits: 512 KB of CHR in
// 1 KB banks.
TEST_F(BoardBanksTest, Vrc4ReachesBank511) {
    loadBoard(21, -1, 16, 64);
    apply({{0xB000, 0x0F}, {0xB002, 0x1F}, {0xE004, 0x05}, {0xE006, 0x31}});
    EXPECT_EQ(0x1FFu, c_->ppuPages[kChrPage0 + 0].bankNumber);
    EXPECT_EQ(0x115u, c_->ppuPages[kChrPage0 + 7].bankNumber) << "bit 5 of the register is not a bank bit";
}

// Mapper 77: 2 KB of CHR ROM at 0x0000, CHR RAM from 0x0800 on.
TEST_F(BoardBanksTest, Irem77ChrRomAndRam) {
    loadBoard(77, -1, 8, 4);
    write(HVC_BUS_PRG, 0x7FFF, 0x32);
    EXPECT_EQ((std::vector<uint32_t>{8, 9, 10, 11}), prgBanks());
    NKMOD_ADDRESSBUS* ppu = bus(HVC_BUS_PPU);
    ppu->write8(ppu, 0x0123, 0xA5);
    ppu->write8(ppu, 0x0923, 0x5A);
    ppu->write8(ppu, 0x1FFF, 0x3C);
    EXPECT_EQ((std::vector<uint32_t>{6, 7, 0x5A, 0, 0, 0, 0, 0}), chrBanks()) << "ROM pages keep their bytes";
    EXPECT_EQ(0x3Cu, read(HVC_BUS_PPU, 0x1FFF));
    EXPECT_EQ(0x5Au, c_->chrRam[0x0923]);
}

}  // namespace
}  // namespace platform::test
