// The register view's values: the display by width and the typed value cut
// to the register.
#include "regvalue.h"

#include <gtest/gtest.h>

#include "settings.h"
#include "testsupport/testing.h"

namespace nk {
namespace {

using test::narrow;

TEST(RegisterValue, ShownByWidth) {
    struct Case {
        uint32_t width;
        uint32_t value;
        const char* text;
    };
    const Case cases[] = {
        {1, 0, "0"},          {1, 1, "1"},           {3, 5, "5"},          {7, 127, "127"},
        {8, 0x0A, "0x0a"},    {16, 0x1A, "0x001a"},  {16, 0xFFFF, "0xffff"}, {20, 0x12345, "0x12345"},
        {20, 0xA, "0x0000a"}, {32, 0xDEADBEEF, "0xdeadbeef"}, {0, 5, ""},
    };
    for (const Case& c : cases) {
        char16_t out[32];
        formatRegisterValue(c.width, c.value, out, 32);
        EXPECT_EQ(c.text, narrow(out)) << c.width << " bits";
    }
}

TEST(RegisterValue, TypedValuesAreCutToTheRegister) {
    struct Case {
        const char16_t* text;
        uint32_t width;
        int32_t result;
        uint32_t value;
    };
    const Case cases[] = {
        {u"0x1FFFF", 16, kHrOk, 0xFFFF},   {u"0x1234", 16, kHrOk, 0x1234}, {u"300", 8, kHrOk, 0xFF},
        {u"2", 1, kHrOk, 1},               {u"0", 1, kHrOk, 0},            {u"017", 8, kHrOk, 15},
        {u"0xFFFFFFFF", 32, kHrOk, 0xFFFFFFFFu},
        {u"zz", 16, kHrInvalidArg, 7},     {u"", 8, kHrInvalidArg, 7},     {u"-1", 8, kHrInvalidArg, 7},
        {u"0x100000000", 32, kHrAbort, 7},
    };
    for (const Case& c : cases) {
        uint32_t value = 7;
        EXPECT_EQ(c.result, parseRegisterInput(c.text, c.width, &value)) << narrow(c.text);
        EXPECT_EQ(c.value, value) << narrow(c.text);
    }
}

}  // namespace
}  // namespace nk
