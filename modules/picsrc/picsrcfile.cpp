// The entry of the picsrc module file: the video kinds it registers.
#include "picsrc.h"

namespace {

// The kinds in their fixed record order.
const nkmod::KindInit kKinds[] = {
    picsrc::monopicsrcInit,
    picsrc::tms9918Init,
    picsrc::vdp315Init,
};

}  // namespace

extern "C" NKMOD_EXPORT uint32_t nkmod_getModuleInfo(const NKMOD_HOST* host, NKMOD_INFO* records) {
    return nkmod::moduleInfo(host, records, &picsrc::host, kKinds);
}
