// The module browser's texts without the window system: the names of the
// control codes and of the flag fields of a kind's ports, and the string ids
// of categories and port kinds. Module files are not trusted: every number
// taken from a port table is checked against the tables here before it
// names anything.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nkmod.h"

namespace nk {

// The NKCTRL_ name of a control code (the high 16 bits of a control word),
// or null for a code without a name: 4, and any code past the table.
const char16_t* controlCodeName(uint32_t code);

// Language strings of a kind's category and a port's kind; the string of
// "unknown" for a number past the known ones.
uint32_t categoryStringId(uint32_t category);
uint32_t portKindStringId(uint32_t portKind);

// "version %d.%d" of a kind's version word (major in the high 16 bits).
void formatKindVersion(uint32_t version, char16_t* out, size_t capacity);

// The third column of a port's row: its flags and value decoded by port kind
// (empty for the kinds that have nothing to tell). Cut to capacity - 1.
void describePort(const NKMOD_PORT& port, char16_t* out, size_t capacity);

}  // namespace nk
