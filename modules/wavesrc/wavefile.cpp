// The entry of the wavesrc module file: the sound kinds it registers.
#include "ay38910.h"
#include "fftwave.h"
#include "sn76489.h"
#include "upd775x.h"
#include "wavecommon.h"

namespace {

using KindInit = void (*)(NKMOD_INFO* record);

// The kinds in their fixed record order.
const KindInit kKinds[] = {
    wave::fftwaveInit,
    wave::sn76489Init,
    wave::ay38910Init,
    wave::upd775xInit,
};

constexpr uint32_t kKindCount = sizeof kKinds / sizeof kKinds[0];

}  // namespace

extern "C" NKMOD_EXPORT uint32_t nkmod_getModuleInfo(const NKMOD_HOST* host, NKMOD_INFO* records) {
    if (!records) return kKindCount;
    wave::host = host;
    for (uint32_t k = 0; k < kKindCount; ++k) kKinds[k](&records[k]);
    return kKindCount;
}
