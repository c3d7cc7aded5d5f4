// The entry of the peripheral module file: the device kinds it registers.
#include "datarecorder.h"
#include "i8255.h"
#include "periphcommon.h"

namespace {

using KindInit = void (*)(NKMOD_INFO* record);

// The kinds in their fixed record order: "datarecorder", "i8255", "led",
// "sc1602bs", "uPD765", "i2cslave". A kind joins this table at its place
// once it exists.
const KindInit kKinds[] = {
    periph::dataRecorderInit,
    periph::i8255Init,
};

constexpr uint32_t kKindCount = sizeof kKinds / sizeof kKinds[0];

}  // namespace

extern "C" NKMOD_EXPORT uint32_t nkmod_getModuleInfo(const NKMOD_HOST* host, NKMOD_INFO* records) {
    if (!records) return kKindCount;
    periph::host = host;
    for (uint32_t k = 0; k < kKindCount; ++k) kKinds[k](&records[k]);
    return kKindCount;
}
