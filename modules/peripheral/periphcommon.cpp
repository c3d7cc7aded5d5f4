// Helpers shared by the kinds of the peripheral module file.
#include "periphcommon.h"

namespace periph {

const NKMOD_HOST* host = nullptr;

void releaseAfterOwner(NKMOD_INSTANCE* instance) {
    if (instance) host->memFree(reinterpret_cast<char*>(instance) - sizeof(void*));
}

void releaseDirect(NKMOD_INSTANCE* instance) {
    if (instance) host->memFree(instance);
}

}  // namespace periph
