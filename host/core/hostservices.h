// The host-services table handed to every module file, and the host state
// its builder sets up.
#pragma once

#include "nkmod.h"

namespace nk {

// Builds the table (once): 0, -3 when already built, or the module loader's
// negative result.
int32_t buildHostServices();
// The table, also before it is built (all slots null then).
const NKMOD_HOST* hostServices();
// 1 once buildHostServices has finished successfully.
bool hostReady();

// The kind registry and the keyword dictionary of the host's setup keywords.
NKMOD_STRMAP* kindRegistry();
// The index of a host keyword, or -1 for a word that is not one.
int32_t findHostKeyword(const char16_t* word);

// For tests only: frees the two maps and clears the table and the ready flag,
// so that a test can build the table again. The program never calls it.
void hostResetForTests();

}  // namespace nk
