// Helpers shared by the sound kinds of the wavesrc module file.
#include "wavecommon.h"

namespace wave {

const NKMOD_HOST* host = nullptr;

bool acceptRate(uint64_t rate, const char16_t* kind) {
    if (rateInRange(rate)) return true;
    host->logPrintf(u"\003%s : a sample rate of %u Hz is refused (%u to %u)", kind,
                    static_cast<uint32_t>(rate > UINT32_MAX ? UINT32_MAX : rate), kMinRate, kMaxRate);
    return false;
}

void releaseAfterWord(NKMOD_INSTANCE* instance) {
    if (instance) host->memFree(reinterpret_cast<char*>(instance) - sizeof(void*));
}

void releaseDirect(NKMOD_INSTANCE* instance) {
    if (instance) host->memFree(instance);
}

}  // namespace wave
