// What the kinds of the peripheral module file share: the host-services
// table, the way back from an embedded interface to its instance, handing
// out interfaces, and the release of blocks that keep their owner machine
// one word before the instance.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nkmod.h"

namespace periph {

// The table handed to nkmod_getModuleInfo; every host call goes through it.
extern const NKMOD_HOST* host;

template <typename Block, typename Member>
inline Block* blockOf(Member* member, size_t offset) {
    return reinterpret_cast<Block*>(reinterpret_cast<char*>(member) - offset);
}

template <typename T>
inline int32_t handOut(void* inout, T* value) {
    if (!inout) return NKRESULT_BADARG;
    *static_cast<T**>(inout) = value;
    return NKRESULT_OK;
}

// A zero-filled block of the host, or null.
template <typename Block>
inline Block* allocateBlock() {
    return static_cast<Block*>(host->memAllocZero(static_cast<uint32_t>(sizeof(Block))));
}

// Release of a block whose owner word sits just before the instance.
void releaseAfterOwner(NKMOD_INSTANCE* instance);
// Release of a block whose first member is the instance.
void releaseDirect(NKMOD_INSTANCE* instance);

// The module-info record of a kind: version 0.10.
void initRecord(NKMOD_INFO* record, const char16_t* name, uint32_t category, const NKMOD_PORT* ports,
                uint32_t portCount);

}  // namespace periph
