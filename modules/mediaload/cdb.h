// The debug information of a CDB debug file (the text that C compilers of
// the CDB family write beside a linked program): read into a model of
// modules, functions, block scopes, symbols, structures and source lines,
// then published as the module ABI's debug-information records behind an
// NKMOD_DEBUGINFO table.
#pragma once

#include <stdint.h>

#include "nkmod.h"

namespace media {

// CPU models: the register names of register variables, the frame register
// of stack variables, the address tags of the address spaces and the sizes
// of pointers.
enum : uint32_t {
    kCdbModelMcs51 = 0,
    kCdbModelZ80 = 1,
    kCdbModelCount = 2,
};

// What a failed build tells.
struct CdbFailure {
    int32_t result; // -2 the file does not read, -4 no memory
    int32_t line;   // 1-based line of the record that did not read, 0 when none
};

// Builds the object from the text as decodeText hands it out (the text is
// changed in place: fields are cut out with terminators). prefix (the
// program's folder, ending in "/" or empty) is put before every source
// file's name. 0 and the interface, or -2 (malformed file, unknown model)
// or -4 (no memory) with *failure telling where; on failure nothing stays
// allocated. The interface's destroy frees everything.
int32_t cdbBuild(char16_t* text, const char16_t* prefix, uint32_t model, NKMOD_MACHINE* owner,
                 NKMOD_DEBUGINFO** out, CdbFailure* failure);

}  // namespace media
