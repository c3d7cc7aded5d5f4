#include "probe_loader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <dsound.h>
#endif

namespace {

class ProbeModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_ = probeOpen(NUVOK_PROBE_MODULE);
        ASSERT_NE(module_, nullptr) << "cannot load " << NUVOK_PROBE_MODULE;
    }
    void TearDown() override
    {
        if (module_)
            probeClose(module_);
    }
    void* module_ = nullptr;
};

TEST_F(ProbeModule, ExportsOnlyItsEntry)
{
    EXPECT_NE(probeSymbol(module_, "nuvok_probe"), nullptr);
    EXPECT_EQ(probeSymbol(module_, "nuvok_probe_hidden"), nullptr);
}

TEST_F(ProbeModule, RunsThreadsAndExceptionsInside)
{
    auto probe = reinterpret_cast<ProbeFn>(probeSymbol(module_, "nuvok_probe"));
    ASSERT_NE(probe, nullptr);
    const struct {
        int in;
        int out;
    } cases[] = {{0, 1}, {1, 3}, {-7, -13}, {12345, 24691}};
    for (const auto& c : cases)
        EXPECT_EQ(probe(c.in), c.out) << "input " << c.in;
}

TEST(BuildPaths, SourceAndScratchFoldersAreReachable)
{
    const std::string listFile = std::string(NUVOK_SOURCE_DIR) + "/CMakeLists.txt";
    FILE* in = std::fopen(listFile.c_str(), "rb");
    ASSERT_NE(in, nullptr) << listFile;
    char head[32] = {};
    const size_t got = std::fread(head, 1, sizeof head - 1, in);
    std::fclose(in);
    EXPECT_EQ(std::string(head, got).rfind("cmake_minimum_required", 0), 0u);

    const std::string scratch = std::string(NUVOK_TEST_TMP) + "/scratch.bin";
    FILE* out = std::fopen(scratch.c_str(), "wb");
    ASSERT_NE(out, nullptr) << scratch;
    const unsigned char bytes[] = {0x00, 0x0A, 0x0D, 0x1A, 0xFF};
    ASSERT_EQ(std::fwrite(bytes, 1, sizeof bytes, out), sizeof bytes);
    std::fclose(out);
    in = std::fopen(scratch.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    unsigned char back[8] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof back, in), sizeof bytes);
    std::fclose(in);
    EXPECT_EQ(std::string(back, back + sizeof bytes), std::string(bytes, bytes + sizeof bytes));
    std::remove(scratch.c_str());
}

#ifdef _WIN32
// Sound tests need a default device even on a machine with no sound card
// (under Wine, wine-run.sh provides a null ALSA device).
TEST(WindowsHost, DefaultSoundDeviceOpens)
{
    IDirectSound8* sound = nullptr;
    const HRESULT hr = DirectSoundCreate8(nullptr, &sound, nullptr);
    EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    if (sound)
        sound->Release();
}
#endif

} // namespace
