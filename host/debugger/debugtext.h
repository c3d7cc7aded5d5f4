// Texts the debugger's windows show that need no window system: the elapsed
// emulated time of the status bar, addresses in the width of their space, and
// the text of a source row in the disassembly, a row of the breakpoint list.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nk {

// The status bar's elapsed time of ticks clock ticks at frequency ticks per
// second (two ticks a clock cycle): "419ns : 1clk", "999.98us : 3579clk",
// "1.50ms : 750clk", "1.00s : 3579545clk". Empty for no ticks or a frequency
// of 0. Any number of ticks is shown without overflow. Cut to capacity - 1.
void formatElapsedTime(uint64_t ticks, uint32_t frequency, char16_t* out, size_t capacity);

// Hexadecimal digits that the last address of a space needs (1 to 8).
uint32_t addressDigits(uint32_t lastAddress);
// "0x%0Nx" with N the digits of lastAddress: 0x1A in a space up to 0xFFFF is
// "0x001a".
void formatPrefixedAddress(uint32_t address, uint32_t lastAddress, char16_t* out, size_t capacity);
// The jump dialog's range text of an address space: "0x0000 - 0xffff".
void formatAddressRange(uint32_t first, uint32_t last, char16_t* out, size_t capacity);

// A row of the breakpoint list: "main.c(12)" for a source breakpoint (its
// file-name part and line), else its address as formatPrefixedAddress
// writes it for a machine whose last address is lastAddress.
void formatBreakpointRow(const char16_t* name, int32_t line, uint32_t address, uint32_t lastAddress, char16_t* out,
                         size_t capacity);

}  // namespace nk
