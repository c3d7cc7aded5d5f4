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

void initRecord(NKMOD_INFO* record, const char16_t* name, uint32_t category, const NKMOD_PORT* ports,
                uint32_t portCount) {
    record->name = name;
    record->version = 10;
    record->category = category;
    record->portCount = portCount;
    record->ports = ports;
}

}  // namespace periph
