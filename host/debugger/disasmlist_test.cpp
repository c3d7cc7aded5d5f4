// The disassembly listing over a scripted CPU and debug information, and the
// source view's code lines.
#include "disasmlist.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "format.h"
#include "nullif.h"
#include "platform.h"
#include "sourcemarks.h"
#include "testsupport/testing.h"
#include "text.h"

namespace nk {
namespace {

using test::narrow;

// Instructions of a given length from address 0 up; 0 past the end.
struct FakeCpu {
    NKMOD_CPUCTRL ops{};
    std::map<uint32_t, uint32_t> lengths; // address -> length
    uint32_t mask = 0xFFFF;
};

FakeCpu* cpuOf(NKMOD_CPUCTRL* cpu) { return reinterpret_cast<FakeCpu*>(cpu); }

uint32_t fakeMask(NKMOD_CPUCTRL* cpu, uint32_t a) { return a & cpuOf(cpu)->mask; }
uint32_t fakeDisassemble(NKMOD_CPUCTRL* cpu, uint32_t a, char16_t* line, NKMOD_DEBUGINFO*) {
    auto it = cpuOf(cpu)->lengths.find(a);
    if (it == cpuOf(cpu)->lengths.end()) return 0;
    formatText(line, kDisasmTextUnits, u"%04X op%u", a, it->second);
    return it->second;
}

std::unique_ptr<FakeCpu> fakeCpu(uint32_t instructions, uint32_t length) {
    auto cpu = std::make_unique<FakeCpu>();
    cpu->ops.maskAddress = fakeMask;
    cpu->ops.disassemble = fakeDisassemble;
    for (uint32_t i = 0; i < instructions; ++i) cpu->lengths[i * length] = length;
    return cpu;
}

// One source file; findLine answers for its line records.
struct FakeInfo {
    NKMOD_DEBUGINFO ops;
    NKMOD_SRCFILE file{};
    std::vector<NKMOD_SRCLINE> lines;
    FakeInfo() : ops(*nullDebugInfo()) {
        ops.findLine = [](NKMOD_DEBUGINFO* info, uint32_t address) -> const NKMOD_SRCLINE* {
            auto* self = reinterpret_cast<FakeInfo*>(info);
            for (const NKMOD_SRCLINE& l : self->lines) {
                if (l.address == address) return &l;
            }
            return nullptr;
        };
    }
    void set(const char16_t* path, std::vector<std::pair<int32_t, uint32_t>> records) {
        file.path = path;
        lines.clear();
        for (auto [n, a] : records) lines.push_back({&file, nullptr, n, a});
        file.lines = lines.data();
        file.lineCount = static_cast<uint32_t>(lines.size());
    }
};

class Listing : public ::testing::Test {
protected:
    void SetUp() override {
        item_ = SourceFileItem{};
        info_.set(u"main.asm", {});
    }
    void TearDown() override { memFree(item_.lines); }

    uint32_t build(uint32_t start, FakeCpu* cpu, uint32_t pc, int32_t* pcRow) {
        DisasmContext context{&cpu->ops, &info_.ops, &store_, &item_, 1, pc};
        return buildDisassembly(start, context, rows_, texts_, pcRow);
    }

    std::vector<std::string> texts(uint32_t count) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < count; ++i) out.push_back(narrow(rows_[i].text));
        return out;
    }

    void useSource(const std::string& bytes) {
        file_ = std::make_unique<test::ScratchFile>("listing.asm", bytes);
        textCopy(item_.path, NKMOD_PATH_UNITS, file_->path());
        item_.file = &info_.file;
    }

    FakeInfo info_;
    SourceFileItem item_{};
    BreakpointStore store_;
    std::unique_ptr<test::ScratchFile> file_;
    TextViewLine rows_[kDisasmRows];
    char16_t texts_[kDisasmRows][kDisasmTextUnits];
};

TEST_F(Listing, SourceRowsComeBeforeTheInstructionsWhereLinesBegin) {
    auto cpu = fakeCpu(4, 2);
    useSource("start:\r\n  nop\r\n  nop\r\n");
    info_.set(u"main.asm", {{2, 0}, {3, 4}, {9, 6}});
    store_.findOrAdd(2, nullptr, nullptr, 0);
    store_.findOrAdd(4, nullptr, nullptr, 0)->enabled = 0;
    int32_t pcRow = -2;
    const uint32_t n = build(0, cpu.get(), 4, &pcRow);
    EXPECT_EQ((std::vector<std::string>{"2:   nop", "0000 op2", "0002 op2", "3:   nop", "0004 op2", "9:", "0006 op2"}),
              texts(n));
    EXPECT_EQ(4, pcRow);
    const uint32_t flags[] = {8, 1, 3, 8, 5, 8, 1};
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(flags[i], rows_[i].flags) << i;
    EXPECT_EQ(4u, rows_[3].tag);
    EXPECT_EQ(4u, rows_[4].tag);
    EXPECT_EQ(4, findInstructionRow(rows_, n, 4));
    EXPECT_EQ(2, findInstructionRow(rows_, n, 2));
    EXPECT_EQ(-1, findInstructionRow(rows_, n, 3));
    // Shown from above, the source row before the PC's row comes along.
    EXPECT_EQ(3, rowToShow(rows_, n, 4, 4));
    EXPECT_EQ(4, rowToShow(rows_, n, 4, 0));
    EXPECT_EQ(6, rowToShow(rows_, n, 40, 0));
}

TEST_F(Listing, AnUnreadableSourceGivesNumberRowsAndIsNotTriedAgain) {
    auto cpu = fakeCpu(2, 1);
    textCopy(item_.path, NKMOD_PATH_UNITS, u"no/such/file.asm");
    item_.file = &info_.file;
    info_.set(u"main.asm", {{7, 1}});
    int32_t pcRow = 0;
    EXPECT_EQ((std::vector<std::string>{"0000 op1", "7:", "0001 op1"}), texts(build(0, cpu.get(), 9, &pcRow)));
    EXPECT_EQ(-1, pcRow);
    EXPECT_TRUE(item_.flags & kSourceLoadFailed);
    EXPECT_EQ(nullptr, item_.lines);
}

TEST_F(Listing, LineNumbersOutsideTheTextShowNoText) {
    auto cpu = fakeCpu(2, 1);
    useSource("one\ntwo\n");
    info_.set(u"main.asm", {{0, 0}, {3, 1}});
    int32_t pcRow = 0;
    EXPECT_EQ((std::vector<std::string>{"0:", "0000 op1", "3:", "0001 op1"}), texts(build(0, cpu.get(), 0, &pcRow)));
    EXPECT_EQ(2u, item_.lineCount);
}

TEST_F(Listing, TheListingEndsAfter256RowsEvenOnASourceRow) {
    auto cpu = fakeCpu(300, 1);
    std::vector<std::pair<int32_t, uint32_t>> lines;
    // A source line at every instruction: 128 pairs fill the listing; one
    // more line at the 129th instruction puts a source row last.
    for (uint32_t a = 0; a < 200; a += 1) lines.push_back({static_cast<int32_t>(a + 1), a});
    info_.set(u"main.asm", lines);
    int32_t pcRow = 0;
    EXPECT_EQ(256u, build(0, cpu.get(), 0, &pcRow));
    EXPECT_EQ(8u, rows_[254].flags);
    EXPECT_EQ(1u, rows_[255].flags);
}

TEST_F(Listing, AStartOneRowBeforeTheEndEndsWithASourceRow) {
    auto cpu = fakeCpu(300, 1);
    std::vector<std::pair<int32_t, uint32_t>> lines;
    for (uint32_t a = 0; a < 300; ++a) lines.push_back({static_cast<int32_t>(a + 1), a});
    // Start with one plain instruction, then pairs: the 256th row is a
    // source row and the listing ends there without its instruction.
    lines.erase(lines.begin());
    info_.set(u"main.asm", lines);
    int32_t pcRow = 0;
    ASSERT_EQ(256u, build(0, cpu.get(), 0, &pcRow));
    EXPECT_EQ(1u, rows_[0].flags);
    EXPECT_EQ(8u, rows_[255].flags);
    EXPECT_EQ(128u, rows_[255].tag);
    EXPECT_EQ(-1, findInstructionRow(rows_, 256, 128));
}

TEST_F(Listing, ACpuThatDisassemblesNothingGivesAnEmptyListing) {
    auto cpu = fakeCpu(0, 1);
    int32_t pcRow = 0;
    EXPECT_EQ(0u, build(0, cpu.get(), 0, &pcRow));
    info_.set(u"main.asm", {{1, 0}});
    EXPECT_EQ((std::vector<std::string>{"1:"}), texts(build(0, cpu.get(), 0, &pcRow)));
}

TEST_F(Listing, AddressesAreMaskedBeforeTheyAreLookedUp) {
    auto cpu = fakeCpu(3, 1);
    cpu->mask = 0x3;
    int32_t pcRow = 0;
    EXPECT_EQ((std::vector<std::string>{"0001 op1", "0002 op1"}), texts(build(0x101, cpu.get(), 2, &pcRow)));
    EXPECT_EQ(1, pcRow);
}

TEST(SourceMarks, OnlyTheFirstLineOfAnAddressAndLinesInsideTheFileAreCode) {
    NKMOD_SRCFILE file{};
    const NKMOD_SRCLINE records[] = {
        {&file, nullptr, 2, 0x10}, {&file, nullptr, 3, 0x10}, {&file, nullptr, 4, 0x12},
        {&file, nullptr, 9, 0x14}, {&file, nullptr, 0, 0x16}, {&file, nullptr, 1, 0x18},
    };
    file.lines = records;
    file.lineCount = 6;
    TextViewLine lines[5] = {};
    markCodeLines(&file, lines, 5);
    const uint32_t code[] = {1, 1, 0, 1, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(code[i], lines[i].flags) << i;
    EXPECT_EQ(&records[0], lineRecord(lines[1]));
    EXPECT_EQ(nullptr, lineRecord(lines[2]));
    EXPECT_EQ(3, findLineOfAddress(lines, 5, 0x12));
    EXPECT_EQ(-1, findLineOfAddress(lines, 5, 0x14));

    BreakpointStore store;
    store.findOrAdd(0x10, nullptr, nullptr, 0);
    store.findOrAdd(0x12, nullptr, nullptr, 0)->enabled = 0;
    markSourceBreakpoints(&file, &store, lines, 5);
    EXPECT_EQ(3u, lines[1].flags);
    EXPECT_EQ(5u, lines[3].flags);
    EXPECT_EQ(1u, lines[0].flags);
    EXPECT_EQ(0u, lines[2].flags);
    store.remove(0x12);
    markSourceBreakpoints(&file, &store, lines, 5);
    EXPECT_EQ(1u, lines[3].flags);
}

}  // namespace
}  // namespace nk
