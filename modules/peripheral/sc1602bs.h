// The "sc1602bs" kind: a 16-character, 2-line liquid-crystal character
// module with an HD44780-type controller, modelled at its pins.
//
//   DB0-DB7  data lines, both ways (the module drives them only while E is
//            high in a read cycle; otherwise it lets them float high)
//   R/W      1 read, 0 write        RS  0 instruction, 1 data register
//   E        enable strobe          Vdd supply, non-zero powered (an
//                                   unwired Vdd counts as powered)
//   VO       contrast, an analog level 0-0xFFFFFF that sets the colours
//   picsrc   the picture: 320 x 72 pixels of 1-5-5-5
//
// A bus cycle follows the controller's bus timing: R/W and RS are latched
// when E rises; a read puts its byte on DB the data delay (160 ns) after E
// rises and holds it until E falls; a write takes DB when E falls, once E
// has been high for the enable pulse width (230 ns): a shorter strobe writes
// nothing. With the 4-bit interface each byte travels as two cycles on
// DB4-DB7, the high nibble first; a cycle of the other direction between
// the two halves drops the pending half.
//
// The controller: the HD44780 instruction set (clear display, return home,
// entry mode, display control, cursor or display shift, function set, the
// CGRAM and DDRAM addresses, data writes and reads), 80 bytes of display
// RAM (addresses 0x00-0x4F on one line, 0x00-0x27 and 0x40-0x67 on two),
// 64 bytes of character-generator RAM, and the character ROM of code A00
// (hd44780font.h). Instructions keep the busy flag set for their execution
// time at the controller's 250 kHz: 40 us, 1.64 ms for clear display and
// return home; a data write or read 40 us (a data read moves the address
// counter, as a write does). While busy, written instructions and data are
// lost, as on the chip; the busy flag and address counter read at any time.
//
// Power-up (Vdd rising, or the machine's cold reset while powered) clears
// the display RAM and sets 8-bit interface, one line, 5 x 8 dots, display
// off, increment; the controller then takes the initialisation by
// instruction the data sheet gives: after 15 ms, a function set of 8 bits
// (0x3_ with RS 0), 4.1 ms, a second, 100 us, a third, and its execution
// time. Until the third has run it takes no other write and drives nothing
// on a read (the busy flag cannot be read), and line 1 shows sixteen full
// blocks, as an uninitialised module does; a 0x3_ that comes during a wait
// is lost like any other write.
//
// Time: busy times and the refresh are clock ticks derived from the clock's
// frequency (at least one tick each). Nothing reacts to E, R/W or Vdd
// before the machine hands out its clock.
//
// The picture: each character is 5 x 8 dots of 3 x 3 pixels (5 x 10 in the
// one-line 5 x 10 mode), at 18-pixel steps from (16, 12) on line 1 and
// (16, 39) on line 2; a lit dot is 2 x 2 pixels of the dot colour. A blinking
// cursor alternates with the full block every 409.6 ms of machine time. The
// picture is redrawn from a refresh 16 times a second when something
// changed, and presented then.
//
// Left out: the address set-up and data hold times of a few nanoseconds (no
// CPU instruction is that short), the enable cycle time, the internal reset
// circuit that a slow supply defeats (the module always waits for the
// initialisation by instruction), the few microseconds the address counter
// lags the busy flag, and saved state.
#pragma once

#include <cstdint>

#include "nkmod.h"

namespace periph {

constexpr uint32_t kLcdWidth = 320;
constexpr uint32_t kLcdHeight = 72;
constexpr uint16_t kLcdGlass = 0x5B2D; // the panel around and between the dots

// Pin numbers of the kind's pins (NKCTRL_GETPIN sub-indexes).
enum : uint32_t { LCD_PIN_RW = 8, LCD_PIN_RS = 9, LCD_PIN_VO = 10, LCD_PIN_E = 11, LCD_PIN_VDD = 12 };

// flags
enum : uint32_t {
    LCD_POWERED = 0x0001,
    LCD_ID = 0x0002,      // the address counter counts up
    LCD_S = 0x0004,       // writes shift the display
    LCD_D = 0x0008,       // display on
    LCD_C = 0x0010,       // cursor on
    LCD_B = 0x0020,       // blink on
    LCD_BLINK = 0x0040,   // the blink phase that shows the block
    LCD_DL = 0x0080,      // 8-bit interface
    LCD_N = 0x0100,       // two lines
    LCD_F = 0x0200,       // 5 x 10 dots
    LCD_BUSY = 0x0400,
    LCD_CGRAM = 0x0800,   // the address counter addresses the CGRAM
    LCD_READY = 0x1000,   // the initialisation by instruction is done
    LCD_ZERO_LOGGED = 0x2000,
};

// Pending halves of the 4-bit interface.
enum : uint8_t { NIBBLE_NONE, NIBBLE_WRITE, NIBBLE_READ };

// The initialisation by instruction: waits (the busy event ends them) and
// the three function sets it waits for.
enum : uint8_t {
    INIT_POWER_ON,   // 15 ms
    INIT_FIRST,      // the first 0x3_
    INIT_WAIT_FIRST, // 4.1 ms
    INIT_SECOND,
    INIT_WAIT_SECOND, // 100 us
    INIT_THIRD,
    INIT_WAIT_THIRD, // the instruction's time
    INIT_DONE,
};

// The bus cycle while E is high.
enum : uint8_t {
    CYCLE_IDLE,
    CYCLE_WRITE_SHORT, // E high for less than the enable pulse width
    CYCLE_WRITE,       // long enough: E's fall takes DB
    CYCLE_READ_DELAY,  // the data delay runs
    CYCLE_READ,        // the byte is on DB
};

struct Lcd {
    NKMOD_INSTANCE instance; // first: the instance pointer is the block
    NKMOD_CLOCKGEN* clock;
    NKMOD_EVENT busyEvent;    // the busy time, or a wait of the initialisation, ends
    NKMOD_EVENT refreshEvent; // blink and redraw, 16 times a second
    NKMOD_EVENT strobeEvent;  // the enable pulse width or the data delay ends
    NKMOD_PINGROUP data;
    NKMOD_PIN rw;
    NKMOD_PIN rs;
    NKMOD_PIN vo;
    NKMOD_PIN e;
    NKMOD_PIN vdd;
    NKMOD_PICSRC* picture;
    uint32_t flags;
    uint8_t ac;     // address counter, 7 bits (6 in the CGRAM)
    uint8_t shift;  // the display's first address: 0-39 on two lines, 0-79 on one
    uint8_t latchedRs;
    uint8_t latchedRw;
    uint8_t driving; // the module drives DB (a read cycle with E high)
    uint8_t nibble;  // NIBBLE_*
    uint8_t nibbleByte;
    uint8_t init;    // INIT_*
    uint8_t cycle;   // CYCLE_*
    uint8_t dirty;
    uint8_t ddram[80];
    uint8_t cgram[64];
    uint16_t backColour;
    uint16_t dotColour;
    uint32_t instructionTicks; // 40 us
    uint32_t longTicks;        // 1.64 ms
    uint32_t powerOnTicks;     // 15 ms
    uint32_t firstWaitTicks;   // 4.1 ms
    uint32_t secondWaitTicks;  // 100 us
    uint32_t pulseTicks;       // 230 ns: the enable pulse width a write needs
    uint32_t dataDelayTicks;   // 160 ns: from E's rise to read data on DB
    uint32_t refreshTicks;     // 1/16 s
    uint64_t blinkHalf;        // 409.6 ms, in ticks x 10
    uint64_t blinkCount;       // ticks x 10 since the last toggle
    uint16_t pixels[kLcdWidth * kLcdHeight];
};

void lcdInit(NKMOD_INFO* record);
NKMOD_INSTANCE* lcdCreate(NKMOD_MACHINE* owner, uint32_t number);
inline Lcd* lcdOf(NKMOD_INSTANCE* instance) { return reinterpret_cast<Lcd*>(instance); }

// The colours of a contrast level: the dark dots' (back) and the lit dots'.
void lcdContrast(int32_t level, uint16_t* back, uint16_t* dot);

}  // namespace periph
