// What the kinds of the wavesrc module file share: the host-services table,
// the way back from an embedded interface to its instance, the sample rates
// they accept, handing out interfaces, and the release of their blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nkmod.h"
#include "nkmodutil.h"
#include "wavemath.h"

namespace wave {

// The table handed to nkmod_getModuleInfo; every host call goes through it.
extern const NKMOD_HOST* host;

using nkmod::blockOf;
using nkmod::handOut;
using nkmod::initKindRecord;

// kDefaultRate and the accepted range kMinRate-kMaxRate come from wavemath.h.

// True for a rate the kinds accept; otherwise logs why the kind named keeps
// its old rate.
bool acceptRate(uint64_t rate, const char16_t* kind);

// Blocks that keep one word (the owner machine, or nothing) before the
// instance.
template <typename Block>
inline Block* allocateBlock() {
    return static_cast<Block*>(host->memAllocZero(static_cast<uint32_t>(sizeof(Block))));
}
void releaseAfterWord(NKMOD_INSTANCE* instance);
// Blocks whose first member is the instance.
void releaseDirect(NKMOD_INSTANCE* instance);

}  // namespace wave
