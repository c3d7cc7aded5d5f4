// Pins: input cells with eight input modes and output links (host slots
// 117-119).
#pragma once

#include "nkmod.h"

namespace nk {

NKMOD_PININPUT* pinInit(NKMOD_PIN* pin, int32_t mode, NKMOD_PINCALLBACK callback, int32_t level);
NKMOD_PINHANDLER pinSetMode(NKMOD_PIN* pin, int32_t mode);
NKMOD_PININPUT* nullPin();

}  // namespace nk
