// The code lines of a source view without the window system: which lines of
// a source file carry code (and may take a breakpoint), their breakpoint
// marks, and the line of an address.
#pragma once

#include <cstdint>

#include "bpstore.h"
#include "nkmod.h"
#include "textlines.h"

namespace nk {

// Marks the lines of file's line records as code lines, each tagged with its
// record; of records at one address only the first counts, and numbers
// outside 1 .. count are ignored (the file changed after the build).
void markCodeLines(const NKMOD_SRCFILE* file, TextViewLine* lines, uint32_t count);
// Gives every code line the mark of the store's record at its line record's
// address (a later record of the same line number wins).
void markSourceBreakpoints(const NKMOD_SRCFILE* file, const BreakpointStore* store, TextViewLine* lines,
                           uint32_t count);
// The first code line whose line record has the address, or -1.
int32_t findLineOfAddress(const TextViewLine* lines, uint32_t count, uint32_t address);
inline const NKMOD_SRCLINE* lineRecord(const TextViewLine& line) {
    return reinterpret_cast<const NKMOD_SRCLINE*>(line.tag);
}

}  // namespace nk
