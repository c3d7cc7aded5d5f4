// Pin groups: 32 pins of one instance bundled into a word, with at most one
// notification per clock tick carrying the whole input word (host slots
// 112-116).
#pragma once

#include "nkmod.h"

namespace nk {

void pinGroupInit(NKMOD_PINGROUP* group, NKMOD_PININPUT* notify);
void pinGroupSetClock(NKMOD_PINGROUP* group, NKMOD_CLOCKGEN* clock);
// Indexes of 32 and above are refused (logged, nothing stored); the result is
// the index in every case.
uint32_t pinGroupConnect(NKMOD_PINGROUP* group, uint32_t index, NKMOD_PININPUT* peer);
void pinGroupWrite(NKMOD_PINGROUP* group, uint32_t word);
void pinGroupWriteAll(NKMOD_PINGROUP* group, uint32_t word);

}  // namespace nk
