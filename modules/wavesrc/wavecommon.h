// What the kinds of the wavesrc module file share: the host-services table,
// the way back from an embedded interface to its instance, the sample rates
// they accept, handing out interfaces, and the release of their blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nkmod.h"
#include "wavemath.h"

namespace wave {

// The table handed to nkmod_getModuleInfo; every host call goes through it.
extern const NKMOD_HOST* host;

template <typename Block, typename Member>
inline Block* blockOf(Member* member, size_t offset) {
    return reinterpret_cast<Block*>(reinterpret_cast<char*>(member) - offset);
}

// kDefaultRate and the accepted range kMinRate-kMaxRate come from wavemath.h.

// True for a rate the kinds accept; otherwise logs why the kind named keeps
// its old rate.
bool acceptRate(uint64_t rate, const char16_t* kind);

// Hands an interface out through a control call's inout pointer.
template <typename T>
inline int32_t handOut(void* inout, T* value) {
    if (!inout) return NKRESULT_BADARG;
    *static_cast<T**>(inout) = value;
    return NKRESULT_OK;
}

// Blocks that keep one word (the owner machine, or nothing) before the
// instance.
template <typename Block>
inline Block* allocateBlock() {
    return static_cast<Block*>(host->memAllocZero(static_cast<uint32_t>(sizeof(Block))));
}
void releaseAfterWord(NKMOD_INSTANCE* instance);
// Blocks whose first member is the instance.
void releaseDirect(NKMOD_INSTANCE* instance);

// The module-info record of a sound kind: version 0.10.
void initRecord(NKMOD_INFO* record, const char16_t* name, uint32_t category, const NKMOD_PORT* ports,
                uint32_t portCount);

}  // namespace wave
