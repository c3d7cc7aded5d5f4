// The module browser's decoding of port flags and control codes, with port
// tables a module file could hand over, sound or not.
#include "modinfo.h"

#include <gtest/gtest.h>

#include "resource_ids.h"
#include "testsupport/testing.h"

namespace nk {
namespace {

using test::narrow;

std::string describe(uint32_t kind, uint32_t flags, uint32_t value = 0) {
    char16_t out[128];
    describePort(NKMOD_PORT{u"port", kind, flags, value, 0}, out, 128);
    return narrow(out);
}

TEST(ModuleBrowser, PortFlagsDecoded) {
    // A floppy drive's motor pin and its address bus.
    EXPECT_EQ("In  Digital", describe(NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL));
    EXPECT_EQ("Get  A32  W8/W16/W32",
              describe(NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A32 | NKPORT_W8 | NKPORT_W16 | NKPORT_W32));
    EXPECT_EQ("In  Digital  max=1", describe(NKPORT_PIN, NKPORT_GET | NKPORT_DIGITAL | 1));
    EXPECT_EQ("In/Out  Digital/Analog", describe(NKPORT_PIN, 0x300 | 0xC00));
    EXPECT_EQ("Set  A8/A16  W8", describe(NKPORT_ADDRESSBUS, NKPORT_SET | NKPORT_A8 | NKPORT_A16 | NKPORT_W8));
    EXPECT_EQ("Get/Set", describe(NKPORT_PROPERTY, NKPORT_PROPGET | NKPORT_PROPSET));
    EXPECT_EQ("Set", describe(NKPORT_MENU, NKPORT_PROPSET));
    EXPECT_EQ("Get", describe(NKPORT_WINDOW, NKPORT_GET));
    EXPECT_EQ("Set", describe(NKPORT_WAVESRC, NKPORT_SET));
    EXPECT_EQ("Get  I2C", describe(NKPORT_DEVICE, NKPORT_GET));
    EXPECT_EQ("Get  SPI", describe(NKPORT_DEVICE, NKPORT_GET | NKPORT_SPI));
    EXPECT_EQ("Get  ???", describe(NKPORT_DEVICE, NKPORT_GET | 0x800));
    EXPECT_EQ("Get/Set  ???", describe(NKPORT_DEVICE, 0xFFFFFF00u));
    for (uint32_t kind : {uint32_t(NKPORT_MODULE), uint32_t(NKPORT_CLOCKGEN), uint32_t(NKPORT_CPUCTRL),
                          uint32_t(NKPORT_REGISTERCTRL), uint32_t(NKPORT_MEMORYCTRL),
                          15u, 0xFFFFFFFFu}) {
        EXPECT_EQ("", describe(kind, 0xFFFFFFFFu)) << kind;
    }
}

TEST(ModuleBrowser, ControlCodesOnlyFromTheTable) {
    EXPECT_EQ("NKCTRL_SETDEBUGINFO", describe(NKPORT_CONTROL, 0, 0x120000));
    EXPECT_EQ("NKCTRL_PARSEFILE", describe(NKPORT_CONTROL, 0, 0x0F0001));
    EXPECT_EQ("NKCTRL_RESERVED", describe(NKPORT_CONTROL, 0, 0));
    EXPECT_EQ("NKCTRL_SETDEVICE", describe(NKPORT_CONTROL, 0, 0x320000));
    EXPECT_EQ("NKCTRL_SETSTRING", describe(NKPORT_CONTROL, 0, NKCTRL_SETSTRING | 3));
    EXPECT_EQ("", describe(NKPORT_CONTROL, 0, 0x040000)); // code 4 has no name
    // Codes a module file may give that name nothing.
    EXPECT_EQ("", describe(NKPORT_CONTROL, 0, 0x330000));
    EXPECT_EQ("", describe(NKPORT_CONTROL, 0, 0xFFFF0000u));
    EXPECT_EQ(nullptr, controlCodeName(51));
    EXPECT_EQ(nullptr, controlCodeName(4));
}

TEST(ModuleBrowser, CategoriesKindsAndVersions) {
    EXPECT_EQ(uint32_t(IDS_CATEGORY_PLAIN), categoryStringId(0));
    EXPECT_EQ(uint32_t(IDS_CATEGORY_CPU), categoryStringId(7));
    EXPECT_EQ(uint32_t(IDS_CATEGORY_WINDOW), categoryStringId(8));
    EXPECT_EQ(uint32_t(IDS_UNKNOWN), categoryStringId(9));
    EXPECT_EQ(uint32_t(IDS_UNKNOWN), categoryStringId(0xFFFFFFFFu));
    EXPECT_EQ(uint32_t(IDS_PORTKIND_CONTROL), portKindStringId(NKPORT_CONTROL));
    EXPECT_EQ(uint32_t(IDS_PORTKIND_DEVICE), portKindStringId(NKPORT_DEVICE));
    EXPECT_EQ(uint32_t(IDS_UNKNOWN), portKindStringId(15));
    char16_t out[32];
    formatKindVersion(0x0001000A, out, 32);
    EXPECT_EQ("version 1.10", narrow(out));
    formatKindVersion(0xFFFFFFFFu, out, 32);
    EXPECT_EQ("version 65535.65535", narrow(out));
}

}  // namespace
}  // namespace nk
