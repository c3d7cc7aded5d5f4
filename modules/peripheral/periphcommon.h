// What the kinds of the peripheral module file share: the host-services
// table, the way back from an embedded interface to its instance, handing
// out interfaces, and the release of blocks that keep their owner machine
// one word before the instance.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nkmod.h"
#include "nkmodutil.h"

namespace periph {

// The table handed to nkmod_getModuleInfo; every host call goes through it.
extern const NKMOD_HOST* host;

using nkmod::blockOf;
using nkmod::handOut;
using nkmod::initKindRecord;

// A zero-filled block of the host, or null.
template <typename Block>
inline Block* allocateBlock() {
    return static_cast<Block*>(host->memAllocZero(static_cast<uint32_t>(sizeof(Block))));
}

// Release of a block whose owner word sits just before the instance.
void releaseAfterOwner(NKMOD_INSTANCE* instance);
// Release of a block whose first member is the instance.
void releaseDirect(NKMOD_INSTANCE* instance);

}  // namespace periph
