// Helpers of the window kind's tests (native and Windows): a host with the
// kind registered in a program folder of its own, system records from
// description texts, and BMP files for the "bitmap" kind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "builder.h"
#include "hostservices.h"
#include "loader.h"
#include "log.h"
#include "nkmodwindow.h"
#include "platform.h"
#include "testsupport/machine_fixture.h"
#include "wholefile.h"

namespace nk::test {

inline std::string testFolder(const char* prefix) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string folder = std::string(NUVOK_TEST_TMP) + "/" + prefix + "-" + info->test_suite_name() + "-" + info->name();
    for (char& c : folder) {
        if (c == '\\') c = '/';
    }
    return folder;
}

// A top-down picture as a bottom-up BMP file of 32 bits per pixel; pixels
// 0xAARRGGBB.
inline std::vector<uint8_t> bmp32(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
    const uint32_t stride = width * 4;
    std::vector<uint8_t> f(54 + size_t{stride} * height, 0);
    auto put32 = [&f](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, static_cast<uint32_t>(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    f[26] = 1;
    f[28] = 32;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = f.data() + 54 + size_t{height - 1 - y} * stride;
        for (uint32_t x = 0; x < width; ++x) put32(static_cast<size_t>(row - f.data()) + x * 4, pixels[y * width + x]);
    }
    return f;
}

// A ready host with the "window" kind registered the way the front end does
// it, working in a folder of its own.
class WindowKindHost : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testFolder("window");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        std::filesystem::create_directories(folder_);
        hostResetForTests();
        setProgramFolderForTests(u16(folder_).c_str());
        ASSERT_EQ(0, buildHostServices());
        ASSERT_EQ(0, registerWindowKind());
        logPrintf(nullptr);
    }

    void TearDown() override {
        while (NKMOD_MACHINE* machine = machineList()) destroyMachine(machine);
        EXPECT_EQ(nullptr, firstScreenWindow());
        hostResetForTests();
        setProgramFolderForTests(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The path of a file in the folder, as the host sees it.
    std::string path(const char* name) const { return folder_ + "/" + name; }

    void writeBytes(const char* name, const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(0, writeFile(u16(path(name)).c_str(), bytes.data(), static_cast<int32_t>(bytes.size())));
    }

    NKMOD_MACHINE* build(TestSystem& system) {
        EXPECT_TRUE(system.valid());
        return buildMachine(strings_.get(), system.get());
    }

    std::string folder_;
    TestStrings strings_;
};

}  // namespace nk::test
