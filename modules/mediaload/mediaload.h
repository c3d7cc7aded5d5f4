// The program image loader kind "mediaload" (see mediaload.cpp).
#pragma once

#include "nkmod.h"

namespace media {

// Fills the kind's module-info record.
void medialoadInit(NKMOD_INFO* record);

}  // namespace media
