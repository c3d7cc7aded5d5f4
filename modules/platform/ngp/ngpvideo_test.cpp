// The Neo Geo Pocket's video chip on a clock of its own: whole frames
// against the per-pixel model for random and chosen blocks in both models,
// the line and frame interrupts and the raster registers at their lines, the
// CPU's write masks, the border and the viewer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "ngpvideo.h"
#include "ngpvideoreference.h"
#include "platform_testbed.h"

namespace platform::test {
namespace {

constexpr uint32_t kClockHz = 12288000;

// A picture target that keeps its last picture and the calls it got.
struct PictureProbe {
    NKMOD_PICSRC ops;
    std::vector<uint16_t> pixels;
    uint32_t width = 0, height = 0;
    uint32_t draws = 0;
    std::vector<uint32_t> view;

    PictureProbe() {
        ops.setSize = [](NKMOD_PICSRC*, uint32_t, uint32_t, uint32_t) -> int32_t { return 0; };
        ops.setView = [](NKMOD_PICSRC* p, uint32_t pitch, uint32_t rows, uint32_t x, uint32_t y, uint32_t w,
                         uint32_t h, uint32_t pixels32) {
            reinterpret_cast<PictureProbe*>(p)->view = {pitch, rows, x, y, w, h, pixels32};
        };
        ops.draw = [](NKMOD_PICSRC* p, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t stride,
                      const void* pixels) {
            auto* self = reinterpret_cast<PictureProbe*>(p);
            ASSERT_EQ(x, 0u);
            ASSERT_EQ(y, 0u);
            ASSERT_EQ(stride, 2 * w);
            ++self->draws;
            self->width = w;
            self->height = h;
            self->pixels.resize(static_cast<size_t>(w) * h);
            std::memcpy(self->pixels.data(), pixels, self->pixels.size() * 2);
        };
    }
    uint16_t at(uint32_t x, uint32_t y) const { return pixels.at(static_cast<size_t>(y) * width + x); }
};

// A pin input that keeps the line of each drive.
struct LinePin {
    NKMOD_PININPUT cell; // first
    std::vector<int32_t> levels;
    std::vector<uint64_t> ticks;
    const NKMOD_CLOCKGEN* clock = nullptr;

    LinePin() {
        cell.handler = [](NKMOD_PININPUT* c, int32_t level) {
            auto* self = reinterpret_cast<LinePin*>(c);
            self->levels.push_back(level);
            self->ticks.push_back(self->clock->elapsed);
        };
        cell.user = 0;
    }
};

struct SizeWindow {
    NKMOD_WINDOW ops{};
    uint32_t width = 0, height = 0;
    SizeWindow() {
        ops.setSize = [](NKMOD_WINDOW* w, uint32_t width, uint32_t height) {
            reinterpret_cast<SizeWindow*>(w)->width = width;
            reinterpret_cast<SizeWindow*>(w)->height = height;
        };
    }
};

// Ticks from the reset to the start of a line of the first frame.
constexpr uint64_t lineStartTick(uint32_t line) { return kNgpResetDelay + static_cast<uint64_t>(kNgpLineTicks) * line; }
constexpr uint64_t kFrameTicks = static_cast<uint64_t>(kNgpLineTicks) * kNgpFrameLines;

class NgpVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureHost();
        clockInstance_ = nk::test::createClock(kClockHz);
        ASSERT_NE(clockInstance_, nullptr);
        clockInstance_->control(clockInstance_, NKCTRL_GETCLOCKGEN, 0, &clock_);
        screen_ = PictureProbe();
        viewer_ = PictureProbe();
        window_ = SizeWindow();
        hsync_ = LinePin();
        vsync_ = LinePin();
        video_ = std::make_unique<NgpVideo>();
        neogeoPocketVideoInit(v());
        v()->clock = clock_;
        v()->picsrc = &screen_.ops;
        v()->viewPicsrc = &viewer_.ops;
        v()->window = &window_.ops;
        hsync_.clock = vsync_.clock = clock_;
        v()->hsync = &hsync_.cell;
        v()->vsync = &vsync_.cell;
        neogeoPocketVideoReset(v());
        start_ = clock_->elapsed;
    }
    void TearDown() override {
        clock_->cancel(clock_, &v()->lineEvent);
        clockInstance_->release(clockInstance_);
    }

    NgpVideo* v() { return video_.get(); }
    NKMOD_ADDRESSBUS* bus() { return &v()->bus; }

    // Runs the clock until `ticks` after the reset.
    void runUntil(uint64_t ticks) {
        const uint64_t now = clock_->elapsed - start_;
        ASSERT_GE(ticks, now);
        if (ticks == now) return;
        stopper_.event.callback = [](NKMOD_EVENT* event) -> uint32_t {
            NKMOD_CLOCKGEN* clock = reinterpret_cast<Stopper*>(event)->clock;
            clock->stop(clock, NKSTOP_PAUSE);
            return 0;
        };
        stopper_.event.priority = 32000;
        stopper_.clock = clock_;
        clock_->schedule(clock_, &stopper_.event, static_cast<uint32_t>(ticks - now));
        clock_->run(clock_);
        clock_->cancel(clock_, &stopper_.event);
        ASSERT_EQ(clock_->elapsed - start_, ticks);
    }
    uint64_t now() const { return clock_->elapsed - start_; }
    // The line of a tick after the reset.
    uint32_t lineOf(uint64_t tick) const {
        return static_cast<uint32_t>(((tick - start_ - kNgpResetDelay) / kNgpLineTicks) % kNgpFrameLines);
    }

    void put8(uint32_t offset, uint8_t value) { bus()->write8(bus(), offset, value); }
    void put16(uint32_t offset, uint16_t value) { bus()->write16(bus(), offset, value); }
    // Unmasked, as a 32-bit write is.
    void put32(uint32_t offset, uint32_t value) { bus()->write32(bus(), offset, value); }
    uint16_t read16(uint32_t offset) { return static_cast<uint16_t>(bus()->read(bus(), offset)); }

    // A 16-bit value written past the write masks, through a 32-bit write.
    void colour(uint32_t offset, uint16_t value) {
        const uint32_t aligned = offset & ~3u, shift = (offset & 2) * 8;
        const uint32_t old = read16(aligned) | static_cast<uint32_t>(read16(aligned + 2)) << 16;
        put32(aligned, (old & ~(0xFFFFu << shift)) | static_cast<uint32_t>(value) << shift);
    }
    void sprite(uint32_t n, uint16_t attributes, uint8_t x, uint8_t y) {
        put32(kNgpSprites + 4 * n, attributes | (static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(y) << 24));
    }
    void characterRows(uint32_t character, uint16_t rowWord) {
        for (uint32_t r = 0; r < 8; r += 2)
            put32(kNgpCharacters + 16 * character + 2 * r, rowWord | (static_cast<uint32_t>(rowWord) << 16));
    }

    // Runs the first frame to its delivery and compares it with the model,
    // the block standing still.
    void expectFrameMatchesModel(const char* what) {
        runUntil(lineStartTick(kNgpVblankLine) + 1);
        ASSERT_EQ(screen_.draws, 1u) << what;
        ASSERT_EQ(screen_.width, kNgpWidth);
        ASSERT_EQ(screen_.height, kNgpHeight);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < kNgpHeight; ++y) {
            for (uint32_t x = 0; x < kNgpWidth; ++x) {
                const uint16_t want = ngpReferencePixel(v()->regs, x, y, v()->monochromeHandheld != 0);
                if (screen_.at(x, y) != want && ++wrong <= 5)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is 0x" << std::hex << screen_.at(x, y)
                                  << ", the model says 0x" << want;
            }
        }
        EXPECT_EQ(wrong, 0u) << what;
    }

    std::unique_ptr<NgpVideo> video_;
    NKMOD_INSTANCE* clockInstance_ = nullptr;
    NKMOD_CLOCKGEN* clock_ = nullptr;
    uint64_t start_ = 0;
    PictureProbe screen_, viewer_;
    SizeWindow window_;
    LinePin hsync_, vsync_;

private:
    struct Stopper {
        NKMOD_EVENT event;
        NKMOD_CLOCKGEN* clock;
    } stopper_{};
};

// A small generator of its own, so that the scenes stay the same everywhere.
struct Lcg {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

TEST(NgpColours, TwelveBitColoursBecomeFiveBitChannelsRedOnTop) {
    struct Case {
        uint32_t colour;
        uint16_t pixel;
    };
    const Case cases[] = {
        {0xFFF, 0x7FFF}, {0x00F, 0x7C00}, {0x0F0, 0x03E0}, {0xF00, 0x001F},
        {0x000, 0x0000}, {0x001, 0x0800}, {0x888, 16u << 10 | 16u << 5 | 16u}, {0x7A3, 6u << 10 | 20u << 5 | 14u},
    };
    for (const Case& c : cases) EXPECT_EQ(neogeoPocketColour(c.colour), c.pixel) << std::hex << c.colour;
    ensureHost();
    NgpVideo* v = new NgpVideo();
    neogeoPocketVideoInit(v);
    for (uint32_t c = 0; c < 4096; ++c) {
        ASSERT_EQ(v->colourTable[0][c], neogeoPocketColour(c));
        ASSERT_EQ(v->colourTable[1][c], neogeoPocketColour(c) ^ 0x7FFF);
    }
    delete v;
}

// Random blocks: every sprite, map entry, character and palette drawn by
// chance, with the registers that choose the model, the plane order, the
// negative display, the window and the background set per case.
TEST_F(NgpVideoTest, RandomBlocksDrawAsTheModelSays) {
    struct Case {
        const char* what;
        uint32_t seed;
        bool mono, handheld; // the model by 0x70C; the monochrome hand-held
        uint8_t planes, display, background;
        uint8_t window[4];
    };
    const Case cases[] = {
        {"colour, plane 1 in front", 1, false, false, 0x00, 0x00, 0x80, {0, 0, 0xFF, 0xFF}},
        {"colour, plane 2 in front", 2, false, false, 0x80, 0x03, 0x85, {0, 0, 0xFF, 0xFF}},
        {"colour, negative", 3, false, false, 0x00, 0x82, 0x83, {0, 0, 160, 152}},
        {"colour, window", 4, false, false, 0x80, 0x05, 0x00, {13, 27, 100, 61}},
        {"colour, background off", 5, false, false, 0x00, 0x01, 0x47, {0, 0, 0xFF, 0xFF}},
        {"monochrome by 0x70C", 6, true, false, 0x00, 0x06, 0x82, {0, 0, 0xFF, 0xFF}},
        {"monochrome, plane 2 in front, window", 7, true, false, 0x80, 0x87, 0x81, {40, 3, 90, 140}},
        {"monochrome hand-held", 8, false, true, 0x00, 0x04, 0x86, {0, 0, 0xFF, 0xFF}},
        {"monochrome hand-held, negative, window", 9, false, true, 0x80, 0x83, 0x82, {21, 9, 120, 100}},
        {"monochrome hand-held, background off", 10, true, true, 0x00, 0x07, 0x45, {0, 0, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        Lcg random{c.seed};
        for (uint32_t at = 0; at < kNgpVideoBytes; at += 4) {
            const uint32_t high = random.next() << 8;
            put32(at, high | (random.next() & 0xFF));
        }
        // Fewer hidden sprites than chance gives, and chains only now and then.
        for (uint32_t n = 0; n < 64; ++n) {
            uint16_t a = read16(kNgpSprites + 4 * n);
            if ((random.next() & 3) != 0) a &= static_cast<uint16_t>(~(kNgpChainX | kNgpChainY));
            if (((a >> kNgpPriorityShift) & 3) == 0) a |= static_cast<uint16_t>((1 + random.next() % 3) << kNgpPriorityShift);
            const uint8_t x = static_cast<uint8_t>(random.next());
            sprite(n, a, x, static_cast<uint8_t>(random.next() % 160));
        }
        put32(0x0000, static_cast<uint32_t>(c.window[0]) << 16 | static_cast<uint32_t>(c.window[1]) << 24);
        put32(0x0004, 0xC6u << 16 | c.window[3] << 8 | c.window[2]);
        put32(0x0010, static_cast<uint32_t>(c.display) << 16);
        put8(0x0030, c.planes);
        put8(0x0118, c.background);
        put8(kNgpModeByte, c.mono ? 0xC2 : 0x00);
        put8(kNgpModeBits, 0);
        neogeoPocketVideoSetHandheld(v(), c.handheld);
        ASSERT_EQ(neogeoPocketMonochrome(v()), c.mono || c.handheld) << c.what;
        ASSERT_EQ(v()->regs[0x0002], c.window[0]);
        ASSERT_EQ(v()->regs[0x0005], c.window[3]);
        ASSERT_EQ(v()->regs[0x0118], c.background);
        expectFrameMatchesModel(c.what);
        TearDown();
        SetUp();
    }
}

TEST_F(NgpVideoTest, Bit7Of0x7E2AlsoChoosesTheMonochromeModel) {
    Lcg random{99};
    for (uint32_t at = 0x0100; at < 0x0400; at += 4) put32(at, random.next());
    for (uint32_t at = 0x1000; at < 0x4000; at += 4) put32(at, random.next());
    put32(0x07E0, 0x00800000);
    ASSERT_TRUE(neogeoPocketMonochrome(v()));
    expectFrameMatchesModel("0x7E2 bit 7");
}

// The scenes of the chosen cases: a solid character 1 (every pixel 1),
// character 2 (every pixel 2) and colours easy to tell apart.
class NgpSceneTest : public NgpVideoTest {
protected:
    static constexpr uint16_t kSpriteColour[4] = {0, 0x00F, 0x0F0, 0xF00};
    void SetUp() override {
        NgpVideoTest::SetUp();
        characterRows(1, 0x5555);
        characterRows(2, 0xAAAA);
        characterRows(3, 0xFFFF);
        characterRows(4, 0x1B1B); // pixels 0, 1, 2, 3, 0, 1, 2, 3
        put32(0x0118, 0x80);     // background colour 0
        colour(0x03E0, 0x444);
        colour(0x03F0, 0x123);
        for (uint32_t p = 0; p < 16; ++p)
            for (uint32_t c = 1; c < 4; ++c) {
                colour(0x0200 + 8 * p + 2 * c, static_cast<uint16_t>(kSpriteColour[c] + p));
                colour(0x0280 + 8 * p + 2 * c, static_cast<uint16_t>(0x00A + c + 16 * p));
                colour(0x0300 + 8 * p + 2 * c, static_cast<uint16_t>(0x0A0 + c + 256 * p));
            }
    }
    uint16_t spriteColour(uint32_t c, uint32_t p = 0) { return neogeoPocketColour(kSpriteColour[c] + p); }

    // A random scene (maps, characters, sprites without chains) whose block
    // `change` alters before some lines; each line of the frame against the
    // model of the block at that line.
    void expectChangesFromTheNextLine(uint32_t seed, bool handheld,
                                      const std::function<void(uint32_t line, Lcg& random)>& change) {
        neogeoPocketVideoSetHandheld(v(), handheld);
        Lcg random{seed};
        for (uint32_t at = 0x1000; at < 0x4000; at += 4) put32(at, random.next());
        for (uint32_t n = 0; n < 64; ++n) {
            const uint16_t attributes = static_cast<uint16_t>(random.next() & ~0x0600u);
            const uint8_t x = static_cast<uint8_t>(random.next());
            sprite(n, attributes, x, static_cast<uint8_t>(random.next()));
        }
        std::vector<std::vector<uint8_t>> blocks;
        for (uint32_t line = 0; line < kNgpHeight; ++line) {
            runUntil(lineStartTick(line) - 1);
            change(line, random);
            blocks.emplace_back(v()->regs, v()->regs + kNgpVideoBytes);
        }
        runUntil(lineStartTick(kNgpVblankLine) + 1);
        for (uint32_t y = 0; y < kNgpHeight; ++y)
            for (uint32_t x = 0; x < kNgpWidth; ++x)
                ASSERT_EQ(screen_.at(x, y), ngpReferencePixel(blocks[y].data(), x, y, handheld)) << x << ", " << y;
    }
};

TEST_F(NgpSceneTest, ASpriteAt252ShowsItsLastFourPixelsAtTheLeftEdge) {
    sprite(0, 4 | 3 << kNgpPriorityShift, 252, 10);
    runUntil(lineStartTick(kNgpVblankLine) + 1);
    const uint16_t back = neogeoPocketColour(0x444);
    const uint16_t want[6] = {back, spriteColour(1), spriteColour(2), spriteColour(3), back, back};
    for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(screen_.at(x, 12), want[x]) << x;
    EXPECT_EQ(screen_.at(159, 12), back) << "nothing wraps to the right edge";
    expectFrameMatchesModel("x 252");
}

TEST_F(NgpSceneTest, SpritesNearTheRightEdgeAndBelowTheBottomAreCut) {
    sprite(0, 3 | 3 << kNgpPriorityShift, 156, 148);
    sprite(1, 3 | 3 << kNgpPriorityShift, 160, 20); // off the screen whole
    sprite(2, 3 | 3 << kNgpPriorityShift, 100, 252); // rows 4-7 at lines 0-3
    sprite(3, 4 | 3 << kNgpPriorityShift, 249, 60);  // its last pixel at 0
    runUntil(lineStartTick(kNgpVblankLine) + 1);
    EXPECT_EQ(screen_.at(0, 60), spriteColour(3));
    EXPECT_EQ(screen_.at(1, 60), neogeoPocketColour(0x444));
    EXPECT_EQ(screen_.at(159, 151), spriteColour(3));
    EXPECT_EQ(screen_.at(155, 151), neogeoPocketColour(0x444));
    EXPECT_EQ(screen_.at(100, 3), spriteColour(3));
    EXPECT_EQ(screen_.at(100, 4), neogeoPocketColour(0x444));
    expectFrameMatchesModel("edges");
}

TEST_F(NgpSceneTest, TheLowerNumberedSpriteOfAPriorityIsOnTop) {
    sprite(5, 1 | 2 << kNgpPriorityShift, 40, 40);
    sprite(6, 2 | 2 << kNgpPriorityShift, 44, 44);
    put8(kNgpSpritePalettes + 6, 3);
    sprite(7, 3 | 1 << kNgpPriorityShift, 42, 42); // lower priority: under both
    runUntil(lineStartTick(kNgpVblankLine) + 1);
    EXPECT_EQ(screen_.at(45, 45), spriteColour(1)) << "sprite 5 over sprite 6";
    EXPECT_EQ(screen_.at(48, 48), spriteColour(2, 3)) << "sprite 6 alone, in its own palette";
    EXPECT_EQ(screen_.at(42, 49), spriteColour(3)) << "sprite 7 where the others leave it";
    expectFrameMatchesModel("overlap");
}

// Sprites chained to the one before: the offsets add up from sprite to sprite
// and the sprite offset registers move only the unchained ones.
TEST_F(NgpSceneTest, ChainedSpritesFollowTheSpriteBefore) {
    put32(0x0020, 0x0305); // sprite offset (5, 3)
    sprite(0, 3 | 3 << kNgpPriorityShift, 20, 30);
    sprite(1, 3 | 3 << kNgpPriorityShift | kNgpChainX | kNgpChainY, 8, 0);
    sprite(2, 3 | 3 << kNgpPriorityShift | kNgpChainX | kNgpChainY, 8, 8);
    sprite(3, 0 | kNgpChainX | kNgpChainY, 0xF0, 0); // hidden, still a link of the chain
    sprite(4, 3 | 3 << kNgpPriorityShift | kNgpChainX, 0, 16);
    runUntil(lineStartTick(kNgpVblankLine) + 1);
    const uint16_t s = spriteColour(3);
    EXPECT_EQ(screen_.at(25, 33), s);
    EXPECT_EQ(screen_.at(33, 33), s);
    EXPECT_EQ(screen_.at(41, 41), s);
    EXPECT_EQ(screen_.at(25, 19), s) << "x from the hidden sprite (41 - 16), y from the offset (3 + 16)";
    expectFrameMatchesModel("chains");
}

// Each priority against the two planes in both orders: a 3 x 2 table of what
// shows where a sprite, plane 1 and plane 2 all cover a pixel.
TEST_F(NgpSceneTest, PrioritiesPlaceSpritesAroundThePlanesInEitherOrder) {
    for (uint32_t i = 0; i < 32 * 32; ++i) {
        put16(kNgpPlane1Map + 2 * i, 1);
        put16(kNgpPlane2Map + 2 * i, 2);
    }
    struct Case {
        uint32_t priority;
        uint8_t planes;
        uint32_t shows; // 0 sprite, 1 plane 1, 2 plane 2
    };
    const Case cases[] = {
        {1, 0x00, 1}, {2, 0x00, 1}, {3, 0x00, 0}, {1, 0x80, 2}, {2, 0x80, 2}, {3, 0x80, 0},
    };
    const Case alone[] = {{2, 0x00, 0}, {2, 0x80, 2}}; // plane 1 cleared: the sprite against plane 2 alone
    for (const Case& c : cases) {
        for (uint32_t i = 0; i < 32 * 32; ++i) {
            put16(kNgpPlane1Map + 2 * i, 1);
            put16(kNgpPlane2Map + 2 * i, 2);
        }
        put8(0x0030, c.planes);
        sprite(0, 3 | c.priority << kNgpPriorityShift, 80, 80);
        runUntil(lineStartTick(kNgpVblankLine) + 1);
        const uint16_t want[3] = {spriteColour(3), neogeoPocketColour(0x00A + 1), neogeoPocketColour(0x0A0 + 2)};
        EXPECT_EQ(screen_.at(82, 82), want[c.shows]) << c.priority << " " << int(c.planes);
        expectFrameMatchesModel("priorities");
        TearDown();
        SetUp();
    }
    for (const Case& c : alone) {
        for (uint32_t i = 0; i < 32 * 32; ++i) put16(kNgpPlane2Map + 2 * i, 2);
        put8(0x0030, c.planes);
        sprite(0, 3 | c.priority << kNgpPriorityShift, 80, 80);
        runUntil(lineStartTick(kNgpVblankLine) + 1);
        const uint16_t want[3] = {spriteColour(3), 0, neogeoPocketColour(0x0A0 + 2)};
        EXPECT_EQ(screen_.at(82, 82), want[c.shows]) << int(c.planes);
        TearDown();
        SetUp();
    }
}

TEST_F(NgpSceneTest, ScrollPlanesScrollAndFlipByPixels) {
    for (uint32_t i = 0; i < 32 * 32; ++i) {
        const uint16_t flips = static_cast<uint16_t>((i % 4) << 14);
        put16(kNgpPlane1Map + 2 * i, static_cast<uint16_t>(4 | flips | (i % 16) << 9));
    }
    put16(kNgpRegScroll1X, 0x1D03); // x 3, y 29
    runUntil(lineStartTick(kNgpVblankLine) + 1);
    expectFrameMatchesModel("scroll");
    // Pixel 0 of the screen is pixel 3 of the first tile: value 3.
    EXPECT_EQ(screen_.at(0, 3), neogeoPocketColour(0x00A + 3 + 16 * 0));
}

TEST_F(NgpSceneTest, AWindowAt200ShowsOnlyTheOutsideColourAnd10By20ShowsInside) {
    put32(0x0000, 200u << 16); // origin (200, 0), size 255 x 255
    put32(0x0004, 0x00C6FFFF);
    ASSERT_EQ(v()->regs[2], 200);
    runUntil(lineStartTick(kNgpVblankLine) + 1);
    for (uint32_t y = 0; y < kNgpHeight; ++y)
        for (uint32_t x = 0; x < kNgpWidth; ++x) ASSERT_EQ(screen_.at(x, y), neogeoPocketColour(0x123)) << x << "," << y;
    TearDown();
    SetUp();
    put32(0x0000, (10u | 20u << 8) << 16);
    put32(0x0004, 0x00C60000 | 100 | 50 << 8);
    runUntil(lineStartTick(kNgpVblankLine) + 1);
    EXPECT_EQ(screen_.at(9, 20), neogeoPocketColour(0x123));
    EXPECT_EQ(screen_.at(10, 20), neogeoPocketColour(0x444));
    EXPECT_EQ(screen_.at(109, 69), neogeoPocketColour(0x444));
    EXPECT_EQ(screen_.at(110, 69), neogeoPocketColour(0x123));
    EXPECT_EQ(screen_.at(109, 70), neogeoPocketColour(0x123));
    EXPECT_EQ(screen_.at(50, 19), neogeoPocketColour(0x123));
}

// A random scene (maps, characters, sprites without chains) whose block
// `change` alters before some lines; each line of the frame against the
// model of the block at that line.
// Registers changed between lines take effect from the next line on: the
// latches of each line against the model of the block at that line.
TEST_F(NgpSceneTest, RegistersChangedMidFrameTakeEffectFromTheNextLine) {
    expectChangesFromTheNextLine(11, false, [this](uint32_t line, Lcg& random) {
        if (line % 19 != 5) return;
        put16(kNgpRegScroll1X, static_cast<uint16_t>(random.next()));
        put16(kNgpRegScroll2X, static_cast<uint16_t>(random.next()));
        put16(kNgpRegSpriteX, static_cast<uint16_t>(random.next()));
        put8(kNgpRegPlanes, static_cast<uint8_t>(random.next() & 0x80));
        put8(kNgpRegDisplay, static_cast<uint8_t>(random.next() & 0x87));
    });
}

// The palettes, shade bytes, mode bytes and the negative display changed
// between lines show from the next line on, on both hand-helds.
TEST_F(NgpSceneTest, PaletteAndModeWritesBetweenLinesShowFromTheNextLine) {
    for (bool handheld : {false, true}) {
        SCOPED_TRACE(handheld ? "monochrome hand-held" : "colour hand-held");
        put8(0x0118, 0x83);
        expectChangesFromTheNextLine(23, handheld, [this](uint32_t line, Lcg& random) {
            switch (line % 7) {
            case 1: put16(0x0200 + 2 * (random.next() % 0x100), static_cast<uint16_t>(random.next())); break;
            case 2: put8(kNgpMonoShades + random.next() % 0x17, static_cast<uint8_t>(random.next())); break;
            case 3: put8(kNgpModeBits, static_cast<uint8_t>(random.next() & 0x80)); break;
            case 4: put8(kNgpModeByte, (random.next() & 1) ? 0xC2 : 0x00); break;
            case 5: put8(kNgpRegDisplay, static_cast<uint8_t>(random.next() & 0x87)); break;
            case 6: put32(0x0380 + 4 * (random.next() % 0x20), random.next()); break;
            default: break;
            }
        });
        TearDown();
        SetUp();
    }
}

TEST_F(NgpSceneTest, MonochromePalettesPickShadesFromTheirColourBlocks) {
    put8(kNgpModeByte, 0xC2);
    for (uint32_t i = 0; i < 48; ++i) colour(kNgpMonoColours + 2 * i, static_cast<uint16_t>(0x111 * (i % 16) + i));
    const uint8_t shades[24] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 0, 1, 0, 2, 3, 4, 0, 5, 6, 7, 0, 1, 1, 1, 0};
    for (uint32_t i = 0; i < 24; ++i)
        if (i % 4 != 3) put8(kNgpMonoShades + i, shades[i]);
    sprite(0, 4 | 3 << kNgpPriorityShift, 8, 8);
    sprite(1, 4 | 3 << kNgpPriorityShift | kNgpMonoPalette, 24, 8);
    for (uint32_t i = 0; i < 32; ++i) {
        put16(kNgpPlane1Map + 2 * (64 + i), static_cast<uint16_t>(4 | ((i & 1) ? kNgpMonoPalette : 0)));
        put16(kNgpPlane2Map + 2 * (96 + i), static_cast<uint16_t>(4 | ((i & 1) ? kNgpMonoPalette : 0)));
    }
    runUntil(lineStartTick(kNgpVblankLine) + 1);
    // Sprite palette 1, colour 2: shade byte 0x106 = 5, the word 0x0380 + 0x10 + 2 x 5.
    EXPECT_EQ(screen_.at(26, 8), neogeoPocketColour(0x111 * ((8 + 5) % 16) + 8 + 5));
    expectFrameMatchesModel("monochrome palettes");
}

// Writes.

TEST_F(NgpVideoTest, WritesPassOnlyWhereTheModelsMaskOpensThem) {
    struct Case {
        uint32_t offset;
        bool mono, colour;
    };
    const Case cases[] = {
        {0x0000, true, true},   {0x003F, true, true},   {0x0040, false, false}, {0x0100, true, true},
        {0x0140, false, false}, {0x0200, false, true},  {0x03FF, false, true},  {0x0400, true, true},
        {0x0440, false, false}, {0x0700, true, true},   {0x0740, false, false}, {0x07C0, true, true},
        {0x0800, true, true},   {0x08FF, true, true},   {0x0900, false, false}, {0x0C00, false, true},
        {0x0C3F, false, true},  {0x0C40, false, false}, {0x1000, true, true},   {0x3FFF, true, true},
        {0x0FFF, false, false}, {0x4000 | 0x1234, true, true},
    };
    for (bool mono : {true, false}) {
        for (const Case& c : cases) {
            if (mono) put8(kNgpModeByte, 0xC2);
            const uint32_t at = c.offset & 0x3FFF;
            const bool open = mono ? c.mono : c.colour;
            put16(c.offset, 0xA55A);
            EXPECT_EQ(v()->regs[at & ~1u] | v()->regs[at | 1] << 8, open ? 0xA55A : 0)
                << std::hex << c.offset << " write16, mono " << mono;
            put8(c.offset, 0x3C);
            EXPECT_EQ(v()->regs[at], open ? 0x3C : 0) << std::hex << c.offset << " write8, mono " << mono;
            put32(c.offset, 0x12345678);
            EXPECT_EQ(v()->regs[at & ~3u], 0x78) << "write32 is never masked";
            TearDown();
            SetUp();
        }
    }
}

TEST_F(NgpVideoTest, OnlyTheModeByteChoosesTheMaskAndByte0x36TakesNoByteWrite) {
    put8(0x07E2, 0x80); // monochrome drawing, colour mask
    put8(0x0200, 0x11);
    EXPECT_EQ(v()->regs[0x0200], 0x11);
    put8(0x0036, 0x22);
    EXPECT_EQ(v()->regs[0x0036], 0);
    put8(kNgpModeByte, 0xC2);
    put8(0x0200, 0x33);
    EXPECT_EQ(v()->regs[0x0200], 0x11) << "a monochrome write to 0x200 is dropped";
    put32(0x0200, 0x44);
    EXPECT_EQ(v()->regs[0x0200], 0x44) << "a 32-bit one is stored";
}

// The monochrome hand-held's chip has no colour registers: 8- and 16-bit
// writes to them are dropped whatever byte 0x70C holds.
TEST_F(NgpVideoTest, TheMonochromeHandheldTakesNoWritesOfColours) {
    neogeoPocketVideoSetHandheld(v(), 1);
    for (uint32_t at : {0x0200u, 0x0380u, 0x03E0u, 0x03FEu, 0x0C00u}) {
        const uint16_t before = read16(at);
        put8(at, 0x11);
        put16(at, 0x2222);
        EXPECT_EQ(read16(at), before) << std::hex << at;
    }
    put8(0x0101, 3);
    EXPECT_EQ(v()->regs[0x0101], 3) << "the shade bytes are written";
    neogeoPocketVideoSetHandheld(v(), 0);
    put16(0x0200, 0x2222);
    EXPECT_EQ(read16(0x0200), 0x2222u) << "the colour hand-held's";
}

TEST(NgpColours, TheMonochromeHandheldsShadesRunEvenlyFromWhiteToBlack) {
    // 8-bit levels 255, 219, 182, 146, 109, 73, 36, 0 cut to five bits.
    const uint16_t levels[8] = {31, 27, 22, 18, 13, 9, 4, 0};
    for (uint32_t s = 0; s < 8; ++s)
        EXPECT_EQ(neogeoPocketGrey(s), static_cast<uint16_t>(levels[s] << 10 | levels[s] << 5 | levels[s])) << s;
}

TEST_F(NgpVideoTest, ResetSetsTheDocumentedPowerOnValues) {
    put32(0x0000, 0xFFFFFFFF);
    put32(0x2000, 0xFFFFFFFF);
    neogeoPocketVideoReset(v());
    EXPECT_EQ(v()->regs[0x0000], 0);
    EXPECT_EQ(v()->regs[0x2000], 0);
    EXPECT_EQ(v()->regs[0x0004], 0xFF);
    EXPECT_EQ(v()->regs[0x0005], 0xFF);
    EXPECT_EQ(v()->regs[0x0006], 0xC6);
    for (uint32_t i = 0x0100; i < 0x0120; ++i) {
        const bool shade = (i >= 0x0101 && i <= 0x0117 && (i & 3) != 0) || i == 0x0118;
        EXPECT_EQ(v()->regs[i], shade ? 7 : 0) << std::hex << i;
    }
    const uint16_t shades[8] = {0x0FFF, 0x0DDD, 0x0BBB, 0x0999, 0x0777, 0x0555, 0x0333, 0x0000};
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(read16(0x0380 + 2 * i), shades[i % 8]) << i;
    EXPECT_EQ(v()->line, kNgpResetLine);
    EXPECT_EQ(v()->lineEvent.clock, clock_) << "the line event is running";
}

// Timing.

TEST_F(NgpVideoTest, LineInterruptsComeOnLines0To150And198AndTheFrameInterruptAt152) {
    put8(kNgpRegInterrupts, 0xC0);
    runUntil(2 * kFrameTicks + kNgpResetDelay);
    std::vector<uint32_t> wantLines;
    for (uint32_t line = 0; line <= 150; ++line) wantLines.push_back(line);
    wantLines.push_back(198);
    std::vector<uint32_t> lines;
    for (size_t i = 0; i < hsync_.ticks.size(); ++i) {
        EXPECT_EQ(hsync_.levels[i], 1);
        EXPECT_EQ((hsync_.ticks[i] - start_ - kNgpResetDelay) % kNgpLineTicks, 0u) << "at the line's start";
        if (hsync_.ticks[i] - start_ < kFrameTicks) lines.push_back(lineOf(hsync_.ticks[i]));
    }
    EXPECT_EQ(lines, wantLines);
    EXPECT_EQ(hsync_.ticks.size(), 2 * wantLines.size() + 1) << "two frames and line 0 of the third";
    ASSERT_EQ(vsync_.ticks.size(), 2u);
    EXPECT_EQ(vsync_.ticks[0] - start_, lineStartTick(152));
    EXPECT_EQ(vsync_.ticks[1] - start_, lineStartTick(152) + kFrameTicks);
    EXPECT_EQ(screen_.draws, 2u) << "one frame at each line 152";
}

TEST_F(NgpVideoTest, DisabledInterruptsAreNotDriven) {
    put8(kNgpRegInterrupts, 0x40);
    runUntil(kFrameTicks);
    EXPECT_TRUE(vsync_.ticks.empty());
    EXPECT_EQ(hsync_.ticks.size(), 152u);
    hsync_.ticks.clear();
    put8(kNgpRegInterrupts, 0x80);
    runUntil(2 * kFrameTicks);
    EXPECT_TRUE(hsync_.ticks.empty());
    EXPECT_EQ(vsync_.ticks.size(), 1u);
}

TEST_F(NgpVideoTest, TheRasterLineReadsOneAheadAndTheBlankFlagCoversLines152To198) {
    struct Case {
        uint32_t line;
        uint8_t rasterLine;
        bool blank;
    };
    const Case cases[] = {{0, 1, false}, {10, 11, false}, {151, 152, false}, {152, 153, true},
                          {197, 198, true}, {198, 0, true}};
    for (const Case& c : cases) {
        runUntil(lineStartTick(c.line) + 500);
        EXPECT_EQ(read16(kNgpRegRasterX) >> 8, c.rasterLine) << c.line;
        EXPECT_EQ(read16(kNgpRegRasterLine) >> 8, c.rasterLine) << "an odd offset reads the same word";
        EXPECT_EQ((v()->regs[kNgpRegStatus] & 0x40) != 0, c.blank) << c.line;
    }
    runUntil(kFrameTicks + lineStartTick(0) + 1);
    EXPECT_EQ(v()->regs[kNgpRegStatus] & 0x40, 0) << "cleared at the next frame";
}

TEST_F(NgpVideoTest, TheRasterXCountsDownFrom0x80EveryFourTicks) {
    struct Case {
        uint32_t into;
        uint8_t x;
    };
    const Case cases[] = {{0, 0x80}, {3, 0x80}, {4, 0x7F}, {512, 0x00}, {516, 0xFF}, {1029, 0x7F}};
    for (const Case& c : cases) {
        runUntil(lineStartTick(20) + c.into);
        EXPECT_EQ(read16(kNgpRegRasterX) & 0xFF, c.x) << c.into;
    }
}

// Border and viewer.

TEST_F(NgpVideoTest, TheBorderedPictureAddsBlankColumnsAndLines) {
    for (uint32_t y = 0; y < kNgpHeight; ++y)
        for (uint32_t x = 0; x < kNgpWidth; ++x) v()->frame[y][x] = static_cast<uint16_t>(x + y);
    neogeoPocketComposeBorder(v(), false);
    EXPECT_EQ(v()->bordered[5][7], 12);
    EXPECT_EQ(v()->bordered[151][159], 310);
    EXPECT_EQ(v()->bordered[5][160], kNgpBorderColour);
    EXPECT_EQ(v()->bordered[152][0], kNgpBorderColour);
    EXPECT_EQ(v()->bordered[198][171], kNgpBorderColour);
}

TEST_F(NgpVideoTest, TheBeamCrossMarksTheBeamAndStaysInsideThePicture) {
    neogeoPocketComposeBorder(v(), true);
    EXPECT_EQ(v()->bordered[0][100], kNgpBeamColour) << "before any line: row 0";
    EXPECT_EQ(v()->bordered[100][0], kNgpBeamColour) << "and column 0";
    runUntil(lineStartTick(40) + 600);
    neogeoPocketComposeBorder(v(), true);
    EXPECT_EQ(v()->bordered[40][5], kNgpBeamColour);
    EXPECT_EQ(v()->bordered[41][5], 0);
    EXPECT_EQ(v()->bordered[120][100], kNgpBeamColour) << "column (300 mod 515) / 3";
    // Long after the frame's start (a restored state): the last row and column.
    v()->frameStart -= 10 * kFrameTicks + 2000;
    neogeoPocketComposeBorder(v(), true);
    EXPECT_EQ(v()->bordered[198][3], kNgpBeamColour);
}

TEST_F(NgpVideoTest, BorderModeResizesAndDrawsTheStoppedPicture) {
    neogeoPocketSetBorder(v(), 1);
    EXPECT_EQ(window_.width, kNgpBorderedWidth);
    EXPECT_EQ(window_.height, kNgpBorderedHeight);
    EXPECT_EQ(screen_.view, (std::vector<uint32_t>{172, 199, 0, 0, 172, 199, 0}));
    EXPECT_EQ(screen_.draws, 1u);
    EXPECT_EQ(screen_.width, kNgpBorderedWidth);
    neogeoPocketSetBorder(v(), 1);
    EXPECT_EQ(screen_.draws, 1u) << "no change, nothing done";
    runUntil(lineStartTick(kNgpVblankLine) + 1);
    EXPECT_EQ(screen_.width, kNgpBorderedWidth) << "frames come bordered";
    EXPECT_EQ(screen_.at(165, 10), kNgpBorderColour);
    neogeoPocketSetBorder(v(), 0);
    EXPECT_EQ(window_.width, kNgpWidth);
    EXPECT_EQ(screen_.width, kNgpWidth);
}

TEST_F(NgpVideoTest, TheViewerShowsTilesAndSwatchesAndClicksSelect) {
    put32(0x2010, 0x55555555); // character 1 rows 0-1: all pixel 1
    colour(0x0200 + 2, 0x00F);
    colour(0x03E0 + 2 * 5, 0x0F0);
    sprite(3, 1, 0, 0);
    neogeoPocketRenderViewer(v());
    ASSERT_EQ(viewer_.draws, 1u);
    ASSERT_EQ(viewer_.width, kNgpViewerWidth);
    EXPECT_EQ(viewer_.at(27, 0), neogeoPocketColour(0x00F)) << "sprite 3's character";
    EXPECT_EQ(viewer_.at(27, 2), neogeoPocketColour(0xFFF)) << "pixel 0 in background colour 0, white after a reset";
    EXPECT_EQ(viewer_.at(26, 0), kNgpBorderColour);
    NKMOD_WINDOWEVENTS* events = &v()->viewerEvents;
    events->onLeftDown(events, 520 + 13 + 5, 17); // background colour 5
    EXPECT_EQ(v()->viewerBackground, 5);
    EXPECT_EQ(viewer_.draws, 2u) << "drawn again while stopped";
    EXPECT_EQ(viewer_.at(27, 2), neogeoPocketColour(0x0F0));
    events->onLeftDown(events, 530, 36 + 68 + 4 * 7 + 1); // plane 1, palette 7
    EXPECT_EQ(v()->viewerPalette, 16 + 7);
    events->onLeftDown(events, 530, 36 + 68 + 4 * 16 + 1); // the gap between groups
    EXPECT_EQ(v()->viewerPalette, 16 + 7);
    put8(kNgpModeByte, 0xC2);
    events->onLeftDown(events, 530, 36 + 4 * 5 + 1); // palette 5 does not exist in monochrome
    EXPECT_EQ(v()->viewerPalette, 16 + 7);
    events->onRightDown(events, 0, 0);
    EXPECT_EQ(v()->viewerNegative, 1);
    EXPECT_EQ(viewer_.at(520 + 13 * 1, 16), 0x03A0) << "the background outline while negative";
    // The monochrome hand-held's swatches are its shades.
    neogeoPocketVideoSetHandheld(v(), 1);
    neogeoPocketRenderViewer(v());
    EXPECT_EQ(viewer_.at(520 + 13 * 2 + 5, 13), neogeoPocketGrey(2)) << "background colour 2";
    EXPECT_EQ(viewer_.at(520 + 13 * 3 + 5, 29), neogeoPocketGrey(7)) << "outside colour 7";
}

}  // namespace
}  // namespace platform::test
