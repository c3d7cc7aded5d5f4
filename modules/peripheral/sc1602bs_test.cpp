// The character LCD at its pins: the initialisation by instruction, the bus
// cycle's timing, busy times, the address counter on one and two lines, the
// 4-bit interface, reads, and the picture (characters, cursor, blink,
// shift, character-generator RAM, the 5 x 10 font, contrast).
#include "sc1602bs.h"

#include <gtest/gtest.h>

#include "hd44780font.h"
#include "periph_testbed.h"

namespace periph {
namespace {

using test::FakePicture;
using test::TestClock;

constexpr uint32_t kTicks = 1000000; // a tick a microsecond
constexpr uint32_t kInstruction = 40;
constexpr uint32_t kLong = 1640;
// The waits of the initialisation by instruction, in microseconds.
constexpr uint32_t kPowerOn = 15000;
constexpr uint32_t kAfterFirst = 4100;
constexpr uint32_t kAfterSecond = 100;

// The lines of the data bus as the module drives them.
struct DataLines {
    NKMOD_PININPUT cells[8];
    uint8_t level = 0;
    DataLines() {
        for (int k = 0; k < 8; ++k) cells[k] = {handlers[k], 0};
    }
    template <int K>
    static void handler(NKMOD_PININPUT* c, int32_t v) {
        DataLines* self = reinterpret_cast<DataLines*>(c - K);
        self->level = static_cast<uint8_t>(v ? (self->level | 1 << K) : (self->level & ~(1 << K)));
    }
    static constexpr NKMOD_PINHANDLER handlers[8] = {handler<0>, handler<1>, handler<2>, handler<3>,
                                                     handler<4>, handler<5>, handler<6>, handler<7>};
};

class LcdTest : public ::testing::Test {
protected:
    explicit LcdTest(uint32_t ticks = kTicks) : ticksPerSecond_(ticks), clock_(ticks) {}
    void SetUp() override {
        test::ensureHost();
        instance_ = lcdCreate(nullptr, 0);
        ASSERT_NE(instance_, nullptr);
        for (uint32_t k = 0; k < 13; ++k) ASSERT_EQ(0, control(NKCTRL_GETPIN | k, 0, &pins_[k])) << k;
        for (uint32_t k = 0; k < 8; ++k) ASSERT_EQ(0, control(NKCTRL_SETPIN | k, 0, &lines_.cells[k]));
        ASSERT_EQ(0, control(NKCTRL_SETCLOCKGEN, 0, clock_.clock()));
        ASSERT_EQ(0, control(NKCTRL_SETPICSRC, 0, &picture_.pic));
        ASSERT_EQ(0, control(NKCTRL_RESET, 1));
    }
    void TearDown() override { instance_->release(instance_); }

    int32_t control(uint32_t code, uint64_t arg = 0, void* inout = nullptr) {
        return instance_->control(instance_, code, arg, inout);
    }
    void pin(uint32_t n, int32_t level) { pins_[n]->handler(pins_[n], level); }
    void dataBus(uint8_t v) {
        for (uint32_t k = 0; k < 8; ++k) pin(k, (v >> k) & 1);
    }
    void run(uint32_t ticks) { clock_.run(ticks); }
    void runUs(uint32_t us) { run(static_cast<uint32_t>(uint64_t{us} * ticksPerSecond_ / 1000000)); }
    // Ticks of at least ns nanoseconds.
    uint32_t ticksOf(uint32_t ns) const { return static_cast<uint32_t>((uint64_t{ns} * ticksPerSecond_ + 999999999) / 1000000000); }

    // One bus cycle, E high for a microsecond.
    void write(bool rs, uint8_t v) {
        pin(LCD_PIN_RS, rs);
        pin(LCD_PIN_RW, 0);
        dataBus(v);
        pin(LCD_PIN_E, 1);
        runUs(1);
        pin(LCD_PIN_E, 0);
    }
    // DB is read a microsecond after E rises, past the data delay.
    uint8_t read(bool rs) {
        pin(LCD_PIN_RS, rs);
        pin(LCD_PIN_RW, 1);
        dataBus(0xFF);
        pin(LCD_PIN_E, 1);
        runUs(1);
        const uint8_t v = lines_.level;
        pin(LCD_PIN_E, 0);
        pin(LCD_PIN_RW, 0);
        return v;
    }
    // The initialisation by instruction, 8 bits wide, with the data sheet's
    // waits: the controller is ready after it.
    void initialise() {
        runUs(kPowerOn);
        write(false, 0x30);
        runUs(kAfterFirst);
        write(false, 0x30);
        runUs(kAfterSecond);
        write(false, 0x30);
        runUs(kInstruction);
    }
    // An instruction or data byte, then its busy time.
    void command(uint8_t v) {
        write(false, v);
        run(kLong);
    }
    void data(uint8_t v) {
        write(true, v);
        run(kInstruction);
    }
    uint8_t status() { return read(false); }
    // Powered up and set to 8 bits, two lines, display, cursor and blink on.
    void setUp8() {
        initialise();
        command(0x38);
        command(0x0F);
        command(0x06);
        command(0x01);
    }
    void text(const char* s) {
        while (*s) data(static_cast<uint8_t>(*s++));
    }
    // The dot (c, r) of the character at column k of a line (0 or 1).
    bool lit(uint32_t line, uint32_t k, uint32_t c, uint32_t r) {
        control(NKCTRL_UPDATE);
        const uint32_t colour = picture_.at(16 + 18 * k + 3 * c, (line ? 39 : 12) + 3 * r);
        EXPECT_TRUE(colour == dotColour() || colour == backColour() || colour == kLcdGlass) << std::hex << colour;
        return colour == dotColour();
    }
    // The rows of the character at column k as the picture shows them.
    std::vector<uint8_t> shown(uint32_t line, uint32_t k, uint32_t rows = 8) {
        std::vector<uint8_t> out;
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t bits = 0;
            for (uint32_t c = 0; c < 5; ++c) bits = static_cast<uint8_t>(bits << 1 | lit(line, k, c, r));
            out.push_back(bits);
        }
        return out;
    }
    uint16_t dotColour() const { return lcdOf(instance_)->dotColour; }
    uint16_t backColour() const { return lcdOf(instance_)->backColour; }
    uint8_t counter() { return status() & 0x7F; }

    uint32_t ticksPerSecond_;
    TestClock clock_;
    FakePicture picture_;
    DataLines lines_;
    NKMOD_INSTANCE* instance_ = nullptr;
    NKMOD_PININPUT* pins_[13] = {};
};

std::vector<uint8_t> glyph(uint8_t code, uint32_t rows = 7) {
    const CharacterRom& rom = hd44780Rom();
    return std::vector<uint8_t>(rom.rows[code], rom.rows[code] + rows);
}

// The initialisation by instruction of the data sheet: more than 15 ms after
// power-up a function set of 8 bits (RS 0, DB7-DB4 0011), more than 4.1 ms,
// the second, more than 100 us, the third; the busy flag cannot be read
// before the third has run, and no other instruction is taken. Line 1 shows
// sixteen full blocks until then.
TEST_F(LcdTest, TakesNothingButTheInitialisationByInstructionAfterPowerUp) {
    const std::vector<uint8_t> block(8, 0x1F), dark(8, 0x00);
    struct Step {
        uint32_t after; // microseconds since the step before
        bool rs;
        uint8_t value;
        const char* what;
    };
    const Step steps[] = {
        {1000, false, 0x38, "before the 15 ms: lost"},
        {14100, false, 0x30, "the first, 15.1 ms after power-up"},
        {4000, false, 0x30, "4.0 ms after the first: lost"},
        {200, false, 0x30, "the second, 4.2 ms after the first"},
        {50, false, 0x30, "50 us after the second: lost"},
        {60, true, 0x30, "a data write is no function set"},
        {1, false, 0x20, "0x20 is no function set of 8 bits"},
        {1, false, 0x3C, "the third, 112 us after the second"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        runUs(s.after);
        EXPECT_EQ(status(), 0xFF) << "nothing driven: the busy flag cannot be read yet";
        EXPECT_EQ(shown(0, 0), block);
        EXPECT_EQ(shown(0, 15), block);
        EXPECT_EQ(shown(1, 0), dark);
        write(s.rs, s.value);
    }
    runUs(kInstruction - 4);
    EXPECT_EQ(status(), 0xFF) << "the third function set still runs";
    runUs(4);
    EXPECT_EQ(status(), 0x00) << "ready: not busy, address 0";
    // The state of power-up: display off, one line (the function sets of
    // the initialisation set nothing), increment.
    EXPECT_EQ(shown(0, 0), dark);
    command(0x0C);
    for (int k = 0; k < 40; ++k) data('A');
    EXPECT_EQ(counter(), 40) << "one line of 80: no jump to 0x40";
    EXPECT_EQ(shown(0, 0, 7), glyph('A'));
}

// The same at 100 ticks a microsecond: a write needs E high for the enable
// pulse width (230 ns), a read's byte comes the data delay (160 ns) after E
// rises, and RS and R/W count as they were when E rose.
class LcdBusTest : public LcdTest {
protected:
    LcdBusTest() : LcdTest(100000000) {}
};

TEST_F(LcdBusTest, TheBusCycleKeepsTheControllersTiming) {
    ASSERT_EQ(ticksOf(230), 23u);
    initialise();
    auto strobe = [&](bool rs, uint8_t v, uint32_t high) {
        pin(LCD_PIN_RS, rs);
        pin(LCD_PIN_RW, 0);
        dataBus(v);
        pin(LCD_PIN_E, 1);
        run(high);
        pin(LCD_PIN_E, 0);
        runUs(kInstruction);
    };
    strobe(false, 0x80 | 0x05, ticksOf(230) - 1);
    EXPECT_EQ(counter(), 0x00) << "E high for 220 ns: nothing written";
    runUs(kInstruction);
    strobe(false, 0x80 | 0x05, ticksOf(230));
    EXPECT_EQ(counter(), 0x05) << "230 ns";
    runUs(kInstruction);
    // A status read: DB floats high until the data delay has passed.
    pin(LCD_PIN_RS, 0);
    pin(LCD_PIN_RW, 1);
    pin(LCD_PIN_E, 1);
    run(ticksOf(160) - 1);
    EXPECT_EQ(lines_.level, 0xFF) << "150 ns after E rose";
    run(1);
    EXPECT_EQ(lines_.level, 0x05) << "160 ns";
    pin(LCD_PIN_E, 0);
    EXPECT_EQ(lines_.level, 0xFF) << "let go as E falls";
    pin(LCD_PIN_RW, 0);
    // RS rising while E is high: the cycle stays an instruction.
    dataBus(0x80 | 0x07);
    pin(LCD_PIN_E, 1);
    pin(LCD_PIN_RS, 1);
    run(ticksOf(230));
    pin(LCD_PIN_E, 0);
    runUs(kInstruction);
    EXPECT_EQ(counter(), 0x07);
}

TEST_F(LcdTest, BusyTimesAndLostWrites) {
    setUp8();
    struct Case {
        bool rs;
        uint8_t value;
        uint32_t busy;
    };
    const Case cases[] = {{false, 0x01, kLong}, {false, 0x02, kLong}, {false, 0x03, kLong}, {false, 0x06, kInstruction},
                          {false, 0x0C, kInstruction}, {false, 0x14, kInstruction}, {false, 0x38, kInstruction},
                          {false, 0x40, kInstruction}, {false, 0x80, kInstruction}, {true, 'x', kInstruction}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        write(c.rs, c.value);
        run(c.busy - 1); // the read takes the last tick
        EXPECT_EQ(status() & 0x80, 0x80);
        EXPECT_EQ(status() & 0x80, 0x00);
    }
    // A byte written while busy is lost.
    command(0x80);
    write(true, 'a');
    write(true, 'b');
    run(kInstruction);
    EXPECT_EQ(counter(), 0x01);
    command(0x80);
    EXPECT_EQ(read(true), 'a');
}

TEST_F(LcdTest, AddressCounterOnTwoLines) {
    setUp8();
    // Forty writes fill line 1 and move on to line 2.
    for (int k = 0; k < 40; ++k) data('0' + k % 10);
    EXPECT_EQ(counter(), 0x40);
    command(0x80 | 0x67);
    data('z');
    EXPECT_EQ(counter(), 0x00);
    // Decrementing wraps the other way.
    command(0x04);
    command(0x80 | 0x00);
    data('y');
    EXPECT_EQ(counter(), 0x67);
    command(0x80 | 0x40);
    data('x');
    EXPECT_EQ(counter(), 0x27);
    // Addresses between the lines hold nothing.
    command(0x06);
    command(0x80 | 0x30);
    data('w');
    command(0x80 | 0x30);
    EXPECT_EQ(read(true), 0xFF);
    run(kInstruction);
    // Cursor shifts step like writes.
    command(0x80 | 0x27);
    command(0x14);
    EXPECT_EQ(counter(), 0x40);
    command(0x10);
    EXPECT_EQ(counter(), 0x27);
    // The CGRAM counter has six bits.
    command(0x40 | 0x3F);
    data(0x1F);
    EXPECT_EQ(counter(), 0x00);
}

TEST_F(LcdTest, AddressCounterOnOneLine) {
    initialise();
    command(0x30);
    command(0x0C);
    command(0x06);
    command(0x80 | 0x4F);
    data('e');
    EXPECT_EQ(counter(), 0x00);
    command(0x04);
    data('f');
    EXPECT_EQ(counter(), 0x4F);
    // One line of 80: the display shows addresses 0-15 on line 1.
    command(0x06);
    command(0x80);
    text("one line");
    EXPECT_EQ(shown(0, 0, 7), glyph('o'));
    EXPECT_EQ(shown(1, 0), std::vector<uint8_t>(8, 0x00));
}

TEST_F(LcdTest, DataReadsMoveTheCounter) {
    setUp8();
    text("ABC");
    command(0x80 | 0x01);
    EXPECT_EQ(read(true), 'B');
    run(kInstruction);
    EXPECT_EQ(counter(), 0x02);
    EXPECT_EQ(read(true), 'C');
    run(kInstruction);
    // The data lines float high again once E falls.
    EXPECT_EQ(lines_.level, 0xFF);
    // CGRAM reads keep all eight bits.
    command(0x48);
    data(0xA5);
    command(0x48);
    EXPECT_EQ(read(true), 0xA5);
}

TEST_F(LcdTest, FourBitInterface) {
    // The initialisation by instruction on DB7-DB4 (DB3-DB0 read 0), then
    // 4 bits, two lines.
    auto nibble = [&](bool rs, uint8_t high) { write(rs, static_cast<uint8_t>(high << 4)); };
    initialise();
    nibble(false, 0x2); // in 8-bit mode: one whole instruction
    run(kInstruction);
    auto byte = [&](bool rs, uint8_t v) {
        nibble(rs, v >> 4);
        nibble(rs, v & 0x0F);
        run(kLong);
    };
    byte(false, 0x28);
    byte(false, 0x0C);
    byte(false, 0x06);
    byte(true, 'Q');
    EXPECT_EQ(shown(0, 0, 7), glyph('Q'));
    // A status read comes in two halves, the high one first.
    byte(false, 0x80 | 0x45);
    const uint8_t high = read(false);
    const uint8_t low = read(false);
    EXPECT_EQ(high & 0xF0, 0x40);
    EXPECT_EQ(low & 0xF0, 0x50);
    // A read between the two halves of a write drops the first half.
    nibble(true, 0x4);
    read(false);
    read(false);
    nibble(true, 0x5);
    nibble(true, 0x2);
    run(kLong);
    byte(false, 0x80 | 0x45);
    const uint8_t d1 = read(true);
    const uint8_t d2 = read(true);
    EXPECT_EQ((d1 & 0xF0) | (d2 >> 4), 'R');
}

TEST_F(LcdTest, CursorBlinkAndDisplayOff) {
    setUp8();
    text("HELLO");
    command(0x0E); // cursor, no blink
    command(0x80);
    EXPECT_EQ(shown(0, 0), (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11, 0x1F}));
    EXPECT_EQ(shown(0, 1)[7], 0x00);
    // Blink: the block and the character take turns every 409.6 ms, as
    // near as the refresh (every 62.5 ms) shows it.
    command(0x0D);
    const std::vector<uint8_t> block(8, 0x1F);
    const std::vector<uint8_t> letter = {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11, 0x00};
    std::vector<uint32_t> turns;
    std::vector<uint8_t> last = shown(0, 0);
    for (uint32_t step = 1; step <= 48; ++step) {
        run(62500);
        const std::vector<uint8_t> now = shown(0, 0);
        ASSERT_TRUE(now == block || now == letter) << step;
        if (now != last) turns.push_back(step);
        last = now;
    }
    ASSERT_GE(turns.size(), 6u);
    for (size_t k = 1; k < turns.size(); ++k) {
        const uint32_t gap = turns[k] - turns[k - 1];
        EXPECT_TRUE(gap == 6 || gap == 7) << gap;
    }
    // Display off: only the glass.
    command(0x08);
    control(NKCTRL_UPDATE);
    for (uint32_t y = 0; y < kLcdHeight; y += 3) {
        for (uint32_t x = 0; x < kLcdWidth; x += 7) ASSERT_NE(picture_.at(x, y), dotColour()) << x << "," << y;
    }
}

TEST_F(LcdTest, DisplayShiftAndEntryShift) {
    setUp8();
    command(0x0C);
    text("ABCDEFGHIJKLMNOPQ");
    command(0x18); // shift left: B shows first
    EXPECT_EQ(shown(0, 0, 7), glyph('B'));
    command(0x1C);
    command(0x1C); // and back right twice: column 0 shows address 39
    command(0x80 | 0x27);
    data('Z');
    EXPECT_EQ(shown(0, 0, 7), glyph('Z'));
    // Entry mode with shift: each write moves the display one place left.
    command(0x02);
    command(0x07);
    command(0x80 | 0x10);
    data('*');
    EXPECT_EQ(shown(0, 15, 7), glyph('*'));
}

TEST_F(LcdTest, CharacterGeneratorRamAndTheTallFont) {
    setUp8();
    command(0x0C);
    const uint8_t smile[8] = {0x00, 0x0A, 0x0A, 0x00, 0x11, 0x0E, 0x00, 0x15};
    command(0x40 | 0x08); // character 1
    for (uint8_t row : smile) data(row);
    command(0x80);
    data(0x01);
    data(0x09); // the same character
    EXPECT_EQ(shown(0, 0), std::vector<uint8_t>(smile, smile + 8)) << "the eighth row lights too";
    EXPECT_EQ(shown(0, 1), std::vector<uint8_t>(smile, smile + 8));

    // One line of 5 x 10: a descender's rows show below the glyph.
    command(0x34);
    command(0x80);
    data(0xE7);
    EXPECT_EQ(shown(0, 0, 10), glyph(0xE7, 10));
    // On two lines the same code shows its first seven rows only.
    command(0x38);
    command(0x80);
    data(0xE7);
    const std::vector<uint8_t> rows = shown(0, 0, 8);
    EXPECT_EQ(std::vector<uint8_t>(rows.begin(), rows.begin() + 7), glyph(0xE7));
    EXPECT_EQ(rows[7], 0x00);
}

TEST_F(LcdTest, GlyphsOfTheCharacterSet) {
    const CharacterRom& rom = hd44780Rom();
    struct Case {
        uint8_t code;
        uint8_t rows[7];
    };
    const Case cases[] = {
        {'A', {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}},
        {0x5C, {0x11, 0x0A, 0x1F, 0x04, 0x1F, 0x04, 0x04}}, // yen
        {0x7E, {0x00, 0x04, 0x02, 0x1F, 0x02, 0x04, 0x00}}, // right arrow
        {0x7F, {0x00, 0x04, 0x08, 0x1F, 0x08, 0x04, 0x00}}, // left arrow
        {0xFF, {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F}},
        {0xB0, {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, // the long vowel mark
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glyph(c.code), std::vector<uint8_t>(c.rows, c.rows + 7)) << int(c.code);
    }
    for (int code : {0x10, 0x1F, 0x80, 0x9F, 0xA0, 0xFE}) {
        EXPECT_EQ(glyph(static_cast<uint8_t>(code), 10), std::vector<uint8_t>(10, 0)) << code;
    }
    int tall = 0;
    for (int code = 0; code < 256; ++code) tall += rom.tall[code];
    EXPECT_EQ(tall, 9);
    for (int code : {0xE2, 0xE4, 0xE6, 0xE7, 0xEA, 0xF0, 0xF1, 0xF9, 0xFF}) EXPECT_TRUE(rom.tall[code]) << code;
}

TEST_F(LcdTest, ContrastColours) {
    struct Case {
        int32_t level;
        uint16_t back, dot;
    };
    for (Case c : {Case{0, 0x4267, 0x0844}, Case{0x400000, 0x5B2D, 0x18E6}, Case{0xFFFFFF, 0x5B2D, 0x570C},
                   Case{-5, 0x4267, 0x0844}, Case{0x7FFFFFFF, 0x5B2D, 0x570C}}) {
        uint16_t back = 0, dot = 0;
        lcdContrast(c.level, &back, &dot);
        EXPECT_EQ(back, c.back) << c.level;
        EXPECT_EQ(dot, c.dot) << c.level;
    }
    setUp8();
    command(0x0C);
    data(0xFF);
    pin(LCD_PIN_VO, 0x400000);
    control(NKCTRL_UPDATE);
    EXPECT_EQ(picture_.at(16, 12), 0x18E6);
    EXPECT_EQ(picture_.at(18, 12), 0x5B2D);
}

TEST_F(LcdTest, PowerCycleAndNoClock) {
    setUp8();
    text("KEEP");
    pin(LCD_PIN_VDD, 0);
    write(true, '!');
    pin(LCD_PIN_VDD, 1);
    EXPECT_EQ(status(), 0xFF) << "the initialisation is awaited again";
    EXPECT_EQ(shown(0, 0), std::vector<uint8_t>(8, 0x1F));
    initialise();
    command(0x38);
    command(0x0C);
    EXPECT_EQ(shown(0, 0, 7), glyph(' ')) << "the display RAM was cleared";

    // A module without a clock ignores its pins.
    NKMOD_INSTANCE* idle = lcdCreate(nullptr, 0);
    ASSERT_NE(idle, nullptr);
    NKMOD_PININPUT* e = nullptr;
    ASSERT_EQ(0, idle->control(idle, NKCTRL_GETPIN | LCD_PIN_E, 0, &e));
    e->handler(e, 1);
    e->handler(e, 0);
    EXPECT_EQ(lcdOf(idle)->flags & LCD_BUSY, 0u);
    idle->release(idle);
}

}  // namespace
}  // namespace periph
