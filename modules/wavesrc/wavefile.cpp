// The entry of the wavesrc module file: the sound kinds it registers.
#include "ay38910.h"
#include "fftwave.h"
#include "sn76489.h"
#include "upd775x.h"
#include "wavecommon.h"

namespace {

// The kinds in their fixed record order.
const nkmod::KindInit kKinds[] = {
    wave::fftwaveInit,
    wave::sn76489Init,
    wave::ay38910Init,
    wave::upd775xInit,
};

}  // namespace

extern "C" NKMOD_EXPORT uint32_t nkmod_getModuleInfo(const NKMOD_HOST* host, NKMOD_INFO* records) {
    return nkmod::moduleInfo(host, records, &wave::host, kKinds);
}
