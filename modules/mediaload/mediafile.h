// The registration order of the mediaload module file's kinds.
#pragma once

#include <stdint.h>

#include "nkmod.h"

namespace media {

struct MediaKindSlot {
    const char16_t* name;             // the name the kind registers under
    void (*init)(NKMOD_INFO* record); // null while the kind is not built
};

constexpr uint32_t kMediaKindSlots = 2;
extern const MediaKindSlot kMediaKinds[kMediaKindSlots];

// The kinds registered now: the slots with an init.
uint32_t mediaKindCount();

}  // namespace media

extern "C" NKMOD_EXPORT uint32_t nkmod_getModuleInfo(const NKMOD_HOST* host, NKMOD_INFO* records);
