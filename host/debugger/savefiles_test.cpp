// The save dialog's files: its ranges, a listing with source rows written
// as UTF-8 (Japanese source text comes back as it was), memory ranges as
// raw bytes, and a failed save that leaves an older file as it was.
#include "savefiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "decode.h"
#include "platform.h"
#include "testsupport/testing.h"
#include "text.h"
#include "wholefile.h"

namespace nk {
namespace {

using test::narrow;
using test::u16;

std::vector<uint8_t> readBytes(const std::u16string& path) {
    void* buffer = nullptr;
    uint32_t size = 0;
    if (readFile(path.c_str(), &buffer, &size) != 0) return {};
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    memFree(buffer);
    return bytes;
}

std::u16string decodeUtf8File(const std::u16string& path) {
    const std::vector<uint8_t> bytes = readBytes(path);
    std::u16string text(bytes.size() + 1, u'\0');
    const int32_t n = decodeUtf8(bytes.data(), static_cast<uint32_t>(bytes.size()), text.data());
    EXPECT_GE(n, 0);
    text.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return text;
}

TEST(SaveRanges, UnsignedAndSixtyFourBit) {
    EXPECT_TRUE(saveRangeValid(0, 0xFF, 0, 0xFFFF));
    EXPECT_TRUE(saveRangeValid(5, 5, 0, 0xFFFF));
    EXPECT_FALSE(saveRangeValid(6, 5, 0, 0xFFFF));
    EXPECT_FALSE(saveRangeValid(0, 0x10000, 0, 0xFFFF));
    EXPECT_FALSE(saveRangeValid(0xFF, 0x100, 0x100, 0x1FF));
    // Above 2^31 the numbers are large, not negative.
    EXPECT_TRUE(saveRangeValid(0x7FFFFFFFu, 0x80000000u, 0, 0xFFFFFFFFu));
    EXPECT_FALSE(saveRangeValid(0x80000000u, 0x7FFFFFFFu, 0, 0xFFFFFFFFu));
    EXPECT_TRUE(saveRangeValid(0xFFFFFF00u, 0xFFFFFFFFu, 0x80000000u, 0xFFFFFFFFu));
    EXPECT_EQ(256u, saveByteCount(0, 0xFF));
    EXPECT_EQ(1u, saveByteCount(7, 7));
    EXPECT_EQ(0x100000000ull, saveByteCount(0, 0xFFFFFFFFu));
    EXPECT_EQ(0u, saveByteCount(8, 7));
}

// A CPU whose instructions are given by address: length and text.
struct FakeCpu {
    NKMOD_CPUCTRL ctrl{};
    std::map<uint32_t, std::pair<uint32_t, std::u16string>> code;
    static FakeCpu* active;
    FakeCpu() {
        ctrl.disassemble = &disassemble;
        active = this;
    }
    static uint32_t disassemble(NKMOD_CPUCTRL*, uint32_t address, char16_t* line, NKMOD_DEBUGINFO*) {
        FakeCpu* self = active;
        const auto found = self->code.find(address);
        if (found == self->code.end()) return 0;
        std::memcpy(line, found->second.second.c_str(), (found->second.second.size() + 1) * sizeof(char16_t));
        return found->second.first;
    }
};
FakeCpu* FakeCpu::active = nullptr;

// Debug information with some lines of one file.
struct FakeDebugInfo {
    NKMOD_DEBUGINFO info{};
    NKMOD_SRCFILE file{};
    std::vector<NKMOD_SRCLINE> lines;
    static FakeDebugInfo* active;
    FakeDebugInfo() {
        info.findLine = &findLine;
        active = this;
    }
    static const NKMOD_SRCLINE* findLine(NKMOD_DEBUGINFO*, uint32_t address) {
        FakeDebugInfo* self = active;
        // The line whose code holds the address: the last starting at or below it.
        const NKMOD_SRCLINE* best = nullptr;
        for (const NKMOD_SRCLINE& line : self->lines) {
            if (line.address <= address && (!best || line.address >= best->address)) best = &line;
        }
        return best;
    }
};
FakeDebugInfo* FakeDebugInfo::active = nullptr;

class ListingFile : public ::testing::Test {
protected:
    void SetUp() override {
        cpu_.code[0x100] = {1, u"nop"};
        cpu_.code[0x101] = {3, u"ld hl,0x1234"};
        cpu_.code[0x104] = {2, u"jr 0x0100"};
        cpu_.code[0x106] = {1, u"halt"};
        info_.file.path = sourcePath_.c_str();
        info_.lines = {{&info_.file, nullptr, 2, 0x100}, {&info_.file, nullptr, 3, 0x101}, {&info_.file, nullptr, 9, 0x104}};
        std::memset(&entry_, 0, sizeof entry_);
        textCopy(entry_.path, NKMOD_PATH_UNITS, sourcePath_.c_str());
        entry_.file = &info_.file;
        entry_.name = fileNamePart(entry_.path);
    }
    void TearDown() override {
        memFree(entry_.lines);
        removeFile(outPath_.c_str());
    }

    ListingSource source() { return ListingSource{&cpu_.ctrl, &info_.info, &entry_, 1}; }

    FakeCpu cpu_;
    FakeDebugInfo info_;
    SourceFileItem entry_;
    std::u16string sourcePath_ = test::scratchPath("listing-source.asm");
    std::u16string outPath_ = test::scratchPath("listing.txt");
};

TEST_F(ListingFile, SourceRowsInUtf8WithJapaneseIntact) {
    // The source in Shift-JIS, as Japanese sources often are; the listing
    // is UTF-8 whatever the source was.
    const std::string shiftJis = "; demo\r\nstart:\tnop\t; \x8A\x4A\x8E\x6E\r\n\tld hl,0x1234\r\n";
    test::ScratchFile file(sourcePath_, shiftJis.data(), shiftJis.size());
    ASSERT_EQ(SaveResult::saved, saveListingFile(outPath_.c_str(), source(), 0x100, 0x105));
    const std::u16string expected = u"2: start:\tnop\t; \u958B\u59CB\r\nnop\r\n"
                                    u"3: \tld hl,0x1234\r\nld hl,0x1234\r\n"
                                    u"9:\r\njr 0x0100\r\n";
    EXPECT_EQ(test::show(expected), test::show(decodeUtf8File(outPath_)));
    // The bytes themselves: UTF-8 of U+958B U+59CB.
    const std::vector<uint8_t> bytes = readBytes(outPath_);
    const uint8_t kai[] = {0xE9, 0x96, 0x8B, 0xE5, 0xA7, 0x8B};
    EXPECT_NE(bytes.end(), std::search(bytes.begin(), bytes.end(), std::begin(kai), std::end(kai)));
}

TEST_F(ListingFile, RangesStartInsideALineAndEndAtTheEnd) {
    // No source file: every source row has its number only, and the file is
    // not tried again (it stays marked).
    cpu_.code[0xFFFF] = {2, u"wraps"};
    ASSERT_EQ(SaveResult::saved, saveListingFile(outPath_.c_str(), source(), 0x101, 0x101));
    EXPECT_EQ(u"3:\r\nld hl,0x1234\r\n", decodeUtf8File(outPath_));
    EXPECT_TRUE(entry_.flags & kSourceLoadFailed);
    // A range that starts in the middle of a line's code shows no source row.
    info_.lines = {{&info_.file, nullptr, 5, 0xFFFE}};
    ASSERT_EQ(SaveResult::saved, saveListingFile(outPath_.c_str(), source(), 0xFFFF, 0xFFFFFFFFu));
    EXPECT_EQ(u"wraps\r\n", decodeUtf8File(outPath_));
    // The next address would wrap past 2^32: the listing ends there.
    cpu_.code.clear();
    cpu_.code[0xFFFFFFFEu] = {4, u"long"};
    ASSERT_EQ(SaveResult::saved, saveListingFile(outPath_.c_str(), source(), 0xFFFFFFFEu, 0xFFFFFFFFu));
    EXPECT_EQ(u"long\r\n", decodeUtf8File(outPath_));
    // Nothing to disassemble: an empty file.
    ASSERT_EQ(SaveResult::saved, saveListingFile(outPath_.c_str(), source(), 0x10, 0x20));
    EXPECT_TRUE(readBytes(outPath_).empty());
}

struct FakeMemory {
    NKMOD_MEMORYCTRL ctrl{};
    FakeMemory() { ctrl.readMemory = &read; }
    static uint32_t read(NKMOD_MEMORYCTRL*, uint32_t address) { return (address ^ (address >> 8)) & 0xFF; }
};

TEST(MemoryFile, ExactlyTheBytesOfTheRange) {
    FakeMemory memory;
    const std::u16string path = test::scratchPath("memory.bin");
    ASSERT_EQ(SaveResult::saved, saveMemoryFile(path.c_str(), &memory.ctrl, 0x10000, 0x100));
    std::vector<uint8_t> bytes = readBytes(path);
    ASSERT_EQ(256u, bytes.size());
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(FakeMemory::read(nullptr, 0x10000 + i), bytes[i]) << i;
    // More than one buffer's worth, not a multiple of it.
    ASSERT_EQ(SaveResult::saved, saveMemoryFile(path.c_str(), &memory.ctrl, 0, 3000));
    bytes = readBytes(path);
    ASSERT_EQ(3000u, bytes.size());
    EXPECT_EQ(FakeMemory::read(nullptr, 2999), bytes[2999]);
    removeFile(path.c_str());
}

TEST(MemoryFile, AFailedSaveLeavesTheOlderFile) {
    const std::u16string path = test::scratchPath("kept.bin");
    test::ScratchFile older(path, "older", 5);
    // The temporary file cannot be made: a folder stands in its way.
    const std::u16string blocker = path + u".tmp~";
    std::filesystem::remove(std::filesystem::path(narrow(blocker)));
    ASSERT_EQ(0, makeDirectory(blocker.c_str()));
    FakeMemory memory;
    EXPECT_EQ(SaveResult::openFailed, saveMemoryFile(path.c_str(), &memory.ctrl, 0, 16));
    std::vector<uint8_t> bytes = readBytes(path);
    EXPECT_EQ("older", std::string(bytes.begin(), bytes.end()));
    std::filesystem::remove(std::filesystem::path(narrow(blocker)));
    // Abandoned writes leave no temporary file behind.
    {
        ReplacingFile file;
        ASSERT_TRUE(file.open(path.c_str()));
        ASSERT_TRUE(file.write("new", 3));
    }
    NKMOD_FILESTAT stat{};
    EXPECT_NE(0, fileStat(blocker.c_str(), &stat));
    bytes = readBytes(path);
    EXPECT_EQ("older", std::string(bytes.begin(), bytes.end()));
    // A completed one replaces it.
    ReplacingFile file;
    ASSERT_TRUE(file.open(path.c_str()));
    ASSERT_TRUE(file.write("newer", 5));
    ASSERT_TRUE(file.commit());
    bytes = readBytes(path);
    EXPECT_EQ("newer", std::string(bytes.begin(), bytes.end()));
}

TEST(Utf8Lines, SurrogatesAndLongLines) {
    char out[16];
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    ASSERT_EQ(4u, encodeUtf8(pair, out));
    EXPECT_EQ(0, std::memcmp(out, "\xF0\x9F\x98\x80", 4));
    const char16_t lone[] = {u'a', 0xDC00, u'b', 0};
    ASSERT_EQ(5u, encodeUtf8(lone, out));
    EXPECT_EQ(0, std::memcmp(out, "a\xEF\xBF\xBD" "b", 5));
    // A line longer than a piece, with a pair across the piece border.
    const std::u16string path = test::scratchPath("long.txt");
    std::u16string text(255, u'x');
    text += char16_t(0xD83D);
    text += char16_t(0xDE00);
    text += std::u16string(300, u'y');
    {
        ReplacingFile file;
        ASSERT_TRUE(file.open(path.c_str()));
        Utf8LineWriter writer(file);
        ASSERT_TRUE(writer.line(text.c_str()));
        ASSERT_TRUE(writer.line(u""));
        ASSERT_TRUE(writer.flush());
        ASSERT_TRUE(file.commit());
    }
    // The host's UTF-8 encoder as the reference (its decoder reads only the
    // basic plane).
    std::string expected(text.size() * 4, '\0');
    const int32_t n = wideToUtf8(text.c_str(), static_cast<int32_t>(text.size()), expected.data(),
                                 static_cast<int32_t>(expected.size()));
    ASSERT_GT(n, 0);
    expected.resize(static_cast<size_t>(n));
    const std::vector<uint8_t> bytes = readBytes(path);
    EXPECT_EQ(expected + "\r\n\r\n", std::string(bytes.begin(), bytes.end()));
    removeFile(path.c_str());
}

}  // namespace
}  // namespace nk
