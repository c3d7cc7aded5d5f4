// The "assembler" kind of the assembler module file.
#pragma once

#include "asmcore.h"

namespace nkasm {

void assemblerInit(NKMOD_INFO* record);

} // namespace nkasm
