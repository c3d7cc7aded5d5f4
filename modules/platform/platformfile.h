// The registration order of the platform module file's kinds.
#pragma once

#include <stdint.h>

#include "nkmod.h"

namespace platform {

struct PlatformKindSlot {
    const char16_t* name; // the name the kind registers under
    void (*init)(NKMOD_INFO* record); // null while the kind is not built
};

constexpr uint32_t kPlatformKindSlots = 15;
extern const PlatformKindSlot kPlatformKinds[kPlatformKindSlots];

// The kinds registered now: the slots with an init.
uint32_t platformKindCount();

}  // namespace platform

extern "C" NKMOD_EXPORT uint32_t nkmod_getModuleInfo(const NKMOD_HOST* host, NKMOD_INFO* records);
