// The register view's values without the window system: how a register of
// a given width is shown, and how a value typed into its cell is read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nk {

// Up to 7 bits in decimal ("%d"); 8 bits and more as "0x" and (width + 3) / 4
// lower-case hexadecimal digits (at most 8). A heading (width 0) shows
// nothing. Cut to capacity - 1 units.
void formatRegisterValue(uint32_t width, uint32_t value, char16_t* out, size_t capacity);

// A typed value (any base the debugger's parser takes) for a register of
// width bits: values above the register's largest are cut to it. kHrOk with
// *value set, or the parser's failure (nothing stored).
int32_t parseRegisterInput(const char16_t* text, uint32_t width, uint32_t* value);

}  // namespace nk
