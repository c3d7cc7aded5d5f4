// The video output's portable part: mode list, texture sizes, frame pacing,
// pixel conversion and copies, line batches, the render thread's handshake.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "direct3d.h"

namespace nk {
namespace {

TEST(VideoArithmetic, TextureExtents) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {342, 512}, {262, 512}, {256, 256}, {240, 256}, {2500, 4096}, {16, 16},
        {0, 16},    {1, 16},    {17, 32},   {2049, 4096}, {4096, 4096}, {100000, 4096},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, textureExtent(c.first)) << c.first;
}

TEST(VideoArithmetic, FullScreenFrameTime) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {60, 15}, {75, 11}, {50, 19}, {100, 7}, {120, 7}, {250, 3},
        {251, 0}, {1000, 0}, {0, 0},  {1, 999}, {65535, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, fullScreenFrameTime(c.first)) << c.first << " Hz";
}

TEST(VideoPixels, Conversions) {
    EXPECT_EQ(0x00F8F8F8u, pixel1555To8888(0x7FFF));
    EXPECT_EQ(0x00F8F8F8u, pixel1555To8888(0xFFFF)); // the top bit is dropped
    EXPECT_EQ(0x00F80000u, pixel1555To8888(0x7C00));
    EXPECT_EQ(0x0000F800u, pixel1555To8888(0x03E0));
    EXPECT_EQ(0x000000F8u, pixel1555To8888(0x001F));
    EXPECT_EQ(0x08CA, pixel8888To1555(0xFF123456));
    EXPECT_EQ(0x7FFF, pixel8888To1555(0xFFFFFFFF));
    EXPECT_EQ(0x0000, pixel8888To1555(0xFF070707));
    // Every 1-5-5-5 colour survives the way to 8-8-8-8 and back.
    for (uint32_t p = 0; p < 0x8000; ++p) {
        ASSERT_EQ(p, pixel8888To1555(pixel1555To8888(static_cast<uint16_t>(p)))) << p;
    }
}

TEST(VideoPixels, CopyBetweenPitchesAndSizes) {
    // Two rows of three pixels in a wider source, into a wider target.
    const uint16_t src16[2][5] = {{0x7FFF, 0x001F, 0x7C00, 9, 9}, {0x03E0, 0x0000, 0x4210, 9, 9}};
    uint32_t dst32[2][4];
    std::memset(dst32, 0xAB, sizeof dst32);
    copyPixels(reinterpret_cast<const uint8_t*>(src16), sizeof src16[0], 2, reinterpret_cast<uint8_t*>(dst32),
               sizeof dst32[0], 4, 3, 2);
    EXPECT_EQ(0x00F8F8F8u, dst32[0][0]);
    EXPECT_EQ(0x000000F8u, dst32[0][1]);
    EXPECT_EQ(0x00F80000u, dst32[0][2]);
    EXPECT_EQ(0xABABABABu, dst32[0][3]); // beyond the width: untouched
    EXPECT_EQ(0x0000F800u, dst32[1][0]);
    EXPECT_EQ(0x00808080u, dst32[1][2]);

    const uint32_t src32[1][2] = {{0xFF123456, 0x00FFFFFF}};
    uint16_t dst16[1][3] = {{1, 1, 1}};
    copyPixels(reinterpret_cast<const uint8_t*>(src32), sizeof src32[0], 4, reinterpret_cast<uint8_t*>(dst16),
               sizeof dst16[0], 2, 2, 1);
    EXPECT_EQ(0x08CA, dst16[0][0]);
    EXPECT_EQ(0x7FFF, dst16[0][1]);
    EXPECT_EQ(1, dst16[0][2]);

    const uint32_t same[2][2] = {{1, 2}, {3, 4}};
    uint32_t out[2][3] = {};
    copyPixels(reinterpret_cast<const uint8_t*>(same), 8, 4, reinterpret_cast<uint8_t*>(out), 12, 4, 2, 2);
    EXPECT_EQ(2u, out[0][1]);
    EXPECT_EQ(3u, out[1][0]);
    EXPECT_EQ(0u, out[0][2]);
}

TEST(VideoPixels, UploadRectangleStaysInFrameAndTexture) {
    struct Case {
        CNkmodWindow::ViewSnapshot view;
        uint32_t tw, th;
        bool any;
        CopyRect out;
    };
    const Case cases[] = {
        {{342, 262, 8, 0, 256, 240, 0}, 512, 512, true, {8, 0, 256, 240}},
        {{256, 240, 0, 0, 256, 240, 1}, 256, 256, true, {0, 0, 256, 240}},
        {{5000, 10, 0, 0, 5000, 10, 0}, 4096, 16, true, {0, 0, 4096, 10}}, // wider than any texture
        {{16, 16, 0, 0, 16, 16, 0}, 0, 0, false, {}},                       // no texture
        {{16, 16, 0, 0, 0, 16, 0}, 16, 16, false, {}},                      // empty view
    };
    for (const Case& c : cases) {
        CopyRect r{};
        ASSERT_EQ(c.any, uploadRect(c.view, c.tw, c.th, &r));
        if (c.any) {
            EXPECT_EQ(c.out.x, r.x);
            EXPECT_EQ(c.out.y, r.y);
            EXPECT_EQ(c.out.width, r.width);
            EXPECT_EQ(c.out.height, r.height);
        }
    }
}

std::vector<std::pair<uint32_t, uint32_t>> batches(uint8_t type, uint32_t count) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    forEachLineBatch(type, count, [&out](uint32_t first, uint32_t n) { out.emplace_back(first, n); });
    return out;
}

TEST(VideoLines, Batches) {
    using B = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ((B{{0, 3276}, {3276, 3276}, {6552, 448}}), batches(NKDRAW_LINELIST, 7000));
    EXPECT_EQ((B{{0, 3276}, {3275, 3276}, {6550, 450}}), batches(NKDRAW_LINESTRIP, 7000));
    EXPECT_EQ((B{{0, 3276}}), batches(NKDRAW_LINELIST, 3276));
    EXPECT_EQ((B{{0, 3276}}), batches(NKDRAW_LINESTRIP, 3276));
    EXPECT_EQ((B{{0, 3276}, {3275, 2}}), batches(NKDRAW_LINESTRIP, 3277));
    EXPECT_EQ((B{{0, 3276}}), batches(NKDRAW_LINELIST, 3277)); // a lone last point makes no line
    EXPECT_EQ((B{{0, 2}}), batches(NKDRAW_LINESTRIP, 2));
    EXPECT_TRUE(batches(NKDRAW_LINESTRIP, 1).empty());
    EXPECT_TRUE(batches(NKDRAW_LINELIST, 1).empty());
    EXPECT_TRUE(batches(NKDRAW_LINELIST, 0).empty());
    EXPECT_TRUE(batches(NKDRAW_FILLRECT, 100).empty());
}

// An adapter answering from a table of modes by format.
class TableAdapter : public AdapterModeSource {
public:
    std::map<uint32_t, std::vector<DisplayMode>> modes;
    uint32_t modeCount(uint32_t format) override {
        auto it = modes.find(format);
        return it == modes.end() ? 0 : static_cast<uint32_t>(it->second.size());
    }
    bool mode(uint32_t format, uint32_t index, DisplayMode* out) override {
        auto it = modes.find(format);
        if (it == modes.end() || index >= it->second.size()) return false;
        *out = it->second[index];
        return true;
    }
};

DisplayMode m(uint16_t w, uint16_t h, uint16_t hz, uint32_t format = 0) { return {w, h, hz, 0, format}; }

std::vector<DisplayMode> build(TableAdapter& adapter, const DisplayMode& desktop, uint32_t* index) {
    const uint32_t n = buildDisplayModeList(adapter, desktop, nullptr, 0, index);
    std::vector<DisplayMode> list(n);
    EXPECT_EQ(n, buildDisplayModeList(adapter, desktop, list.data(), n, index));
    return list;
}

TEST(VideoModes, GroupsChooseOneFormatEachAndSort) {
    TableAdapter adapter;
    // The 16-bit group takes R5G6B5, which lists the most modes; the 32-bit
    // group takes the desktop's format although A8R8G8B8 lists more.
    adapter.modes[kFormatR5G6B5] = {m(640, 480, 60), m(800, 600, 60)};
    adapter.modes[kFormatX1R5G5B5] = {m(640, 480, 60)};
    adapter.modes[kFormatA8R8G8B8] = {m(640, 480, 60), m(800, 600, 60), m(1024, 768, 60)};
    adapter.modes[kFormatX8R8G8B8] = {m(800, 600, 75), m(800, 600, 60), m(640, 480, 60)};
    const DisplayMode desktop = m(800, 600, 60, kFormatX8R8G8B8);
    uint32_t index = 99;
    const std::vector<DisplayMode> list = build(adapter, desktop, &index);
    ASSERT_EQ(5u, list.size());
    // Width, height, depth descending; refresh ascending.
    const DisplayMode expected[] = {
        {800, 600, 60, 32, kFormatX8R8G8B8}, {800, 600, 75, 32, kFormatX8R8G8B8},
        {800, 600, 60, 16, kFormatR5G6B5},   {640, 480, 60, 32, kFormatX8R8G8B8},
        {640, 480, 60, 16, kFormatR5G6B5},
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].width, list[i].width);
        EXPECT_EQ(expected[i].height, list[i].height);
        EXPECT_EQ(expected[i].refreshRate, list[i].refreshRate);
        EXPECT_EQ(expected[i].depth, list[i].depth);
        EXPECT_EQ(expected[i].format, list[i].format);
    }
    EXPECT_EQ(0u, index);
}

TEST(VideoModes, DesktopIndexFallsBackToTheLastEntry) {
    TableAdapter adapter;
    adapter.modes[kFormatA8R8G8B8] = {m(640, 480, 60), m(1024, 768, 60)};
    adapter.modes[kFormatR8G8B8] = {m(320, 200, 70), m(640, 480, 60)};
    uint32_t index = 99;
    // The desktop's format has no modes: the group takes the format with
    // the most, and of two equals the first listed.
    const std::vector<DisplayMode> list = build(adapter, m(1024, 768, 85, kFormatX8R8G8B8), &index);
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(kFormatR8G8B8, list[0].format);
    EXPECT_EQ(640u, list[0].width);
    EXPECT_EQ(1u, index);
}

TEST(VideoModes, AnAdapterWithoutModesListsTheDesktopMode) {
    TableAdapter adapter;
    uint32_t index = 99;
    const std::vector<DisplayMode> list = build(adapter, m(1024, 768, 0, kFormatX8R8G8B8), &index);
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(1024u, list[0].width);
    EXPECT_EQ(32u, list[0].depth);
    EXPECT_EQ(0u, index);
}

}  // namespace
}  // namespace nk

namespace nk {
namespace {

// A handshake flag that another sender takes the moment the render thread
// has released it, before the first sender looks again.
struct ContestedFlag {
    std::atomic<int32_t> value{0};
    bool released = false; // by the render thread, after handling the message
    bool takenByOther = false;

    bool compare_exchange_weak(int32_t& expected, int32_t desired, std::memory_order order) {
        return value.compare_exchange_weak(expected, desired, order);
    }
    void store(int32_t v, std::memory_order order) { value.store(v, order); }
    int32_t load(std::memory_order order) {
        const int32_t v = value.load(order);
        if (v == 0 && released && !takenByOther) {
            takenByOther = true;
            value.store(1);
        }
        return v;
    }
};

TEST(WholeFrames, AttachingShowingAndNewSizesArePresentedAgainWhileIdle) {
    FrameRepeats repeats;
    EXPECT_FALSE(repeats.takeIdleRepeat());
    auto idleRepeats = [&] {
        uint32_t n = 0;
        while (repeats.takeIdleRepeat()) ++n;
        return n;
    };
    repeats.restart(); // attached, or shown
    EXPECT_EQ(kWholeFrameRepeats, idleRepeats());
    // The first present at a size, and each at another one, repeat; presents
    // at the same size do not.
    repeats.presented(512, 160);
    EXPECT_EQ(kWholeFrameRepeats, idleRepeats());
    repeats.presented(512, 160);
    EXPECT_EQ(0u, idleRepeats());
    repeats.presented(1024, 320);
    ASSERT_TRUE(repeats.takeIdleRepeat());
    repeats.presented(1024, 320); // the repeat itself
    EXPECT_EQ(kWholeFrameRepeats - 1, idleRepeats());
}

TEST(RenderHandshake, AReleasedFlagIsNeverWrittenAgainByTheSender) {
    ContestedFlag flag;
    int posts = 0;
    const bool handled = sendThroughHandshake(
        flag,
        [&] {
            ++posts;
            // The render thread handles the message at once and releases.
            flag.value.store(0);
            flag.released = true;
            return true;
        },
        [] { return true; });
    EXPECT_TRUE(handled);
    EXPECT_EQ(1, posts);
    ASSERT_TRUE(flag.takenByOther);
    // The other sender's hold stands: its message is still on its way.
    EXPECT_EQ(1, flag.value.load());
}

TEST(RenderHandshake, FailuresLetGoOfTheFlagOnlyWhenTheSenderHoldsIt) {
    std::atomic<int32_t> flag{0};
    // A message that cannot be posted.
    EXPECT_FALSE(sendThroughHandshake(flag, [] { return false; }, [] { return true; }));
    EXPECT_EQ(0, flag.load());
    // The render thread ends before it handled the message.
    EXPECT_FALSE(sendThroughHandshake(flag, [] { return true; }, [] { return false; }));
    EXPECT_EQ(0, flag.load());
    // Another sender holds the flag and the thread ends: nothing is posted
    // and the other sender's hold is left alone.
    flag.store(1);
    int posts = 0;
    EXPECT_FALSE(sendThroughHandshake(
        flag,
        [&] {
            ++posts;
            return true;
        },
        [] { return false; }));
    EXPECT_EQ(0, posts);
    EXPECT_EQ(1, flag.load());
}

}  // namespace
}  // namespace nk
