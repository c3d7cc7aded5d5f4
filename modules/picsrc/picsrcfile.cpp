// The entry of the picsrc module file: the video kinds it registers.
#include "picsrc.h"

namespace {

using KindInit = void (*)(NKMOD_INFO* record);

// The kinds in their fixed record order.
const KindInit kKinds[] = {
    picsrc::monopicsrcInit,
    picsrc::tms9918Init,
    picsrc::vdp315Init,
};

constexpr uint32_t kKindCount = sizeof kKinds / sizeof kKinds[0];

}  // namespace

extern "C" NKMOD_EXPORT uint32_t nkmod_getModuleInfo(const NKMOD_HOST* host, NKMOD_INFO* records) {
    if (!records) return kKindCount;
    picsrc::host = host;
    for (uint32_t k = 0; k < kKindCount; ++k) kKinds[k](&records[k]);
    return kKindCount;
}
