#include "classname.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace nk {
namespace {

uint32_t zlibCrc(const void* bytes, size_t length) {
    return static_cast<uint32_t>(
        crc32(0L, static_cast<const Bytef*>(bytes), static_cast<uInt>(length)));
}

std::u16string nameOf(int32_t kind, uint32_t crc) {
    char16_t name[kClassNameUnits];
    for (auto& c : name) c = u'#';
    formatClassName(name, kind, crc);
    return std::u16string(name);
}

TEST(ClassName, CrcIsZlibsCrc32) {
    EXPECT_EQ(frameworkCrc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(frameworkCrc32("", 0), 0u);
    std::mt19937 random(7);
    for (size_t length : {1u, 3u, 28u, 255u, 4096u}) {
        std::vector<uint8_t> bytes(length);
        for (auto& b : bytes) b = static_cast<uint8_t>(random());
        EXPECT_EQ(frameworkCrc32(bytes.data(), length), zlibCrc(bytes.data(), length)) << length;
    }
}

TEST(ClassName, AttributesAreHashedAsLittleEndianWords) {
    const uint32_t attributes[7] = {0x00400000, 0x00401230, 0x8, 0x10003, 0x10005, 0x1100010, 0x10003};
    uint8_t bytes[28];
    for (int i = 0; i < 7; ++i) {
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(attributes[i] >> (8 * b));
    }
    EXPECT_EQ(classAttributesCrc(attributes), zlibCrc(bytes, sizeof bytes));
}

TEST(ClassName, AnyChangedAttributeGivesAnotherName) {
    const uint32_t base[7] = {0x00400000, 0x00401230, 0x8, 0x10003, 0x10005, 0x1100010, 0x10003};
    const std::u16string baseName = nameOf(0, classAttributesCrc(base));
    for (int i = 0; i < 7; ++i) {
        uint32_t changed[7];
        std::copy(base, base + 7, changed);
        changed[i] ^= 0x10;
        EXPECT_NE(nameOf(0, classAttributesCrc(changed)), baseName) << i;
    }
    uint32_t same[7];
    std::copy(base, base + 7, same);
    EXPECT_EQ(nameOf(0, classAttributesCrc(same)), baseName);
    // The same attributes under another window kind are another class.
    EXPECT_NE(nameOf(1, classAttributesCrc(base)), baseName);
}

TEST(ClassName, Format) {
    struct Case {
        int32_t kind;
        uint32_t crc;
        const char16_t* name;
    };
    const Case cases[] = {
        {0, 0x1234ABCD, u"WC0_1234ABCD"},
        {1, 0, u"WC1_00000000"},
        {4, 0xFFFFFFFF, u"WC4_FFFFFFFF"},
        {-1, 0xDEADBEEF, u"WC-1_DEADBEEF"},
        {123456, 0x89ABCDEF, u"WC123456_89ABCD"},  // cut to 15 characters
        {INT32_MIN, 0x1, u"WC-2147483648_0"},
    };
    for (const Case& c : cases) EXPECT_EQ(nameOf(c.kind, c.crc), std::u16string(c.name)) << c.kind;
}

}  // namespace
}  // namespace nk
