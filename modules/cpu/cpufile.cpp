// The entry of the cpu module file: the processor kinds it registers.
#include "cpucommon.h"
#include "gmc4.h"
#include "m6502.h"
#include "mcs51.h"
#include "rp2a03.h"
#include "td4.h"
#include "tmp95c061.h"
#include "tms9995.h"
#include "z80.h"

namespace {

using KindInit = void (*)(NKMOD_INFO* record);

// The kinds in their fixed record order: "6502", "8051", "8052", "rp2a03",
// "td4", "tmp95c061bfg", "z80", "gmc-4", "tms9995". A kind joins this table
// at its place once its core exists.
const KindInit kKinds[] = {
    cpu::m6502Init,
    cpu::mcs51Init8051,
    cpu::mcs51Init8052,
    cpu::rp2a03Init,
    cpu::td4Init,
    cpu::tmp95c061Init,
    cpu::z80Init,
    cpu::gmc4Init,
    cpu::tms9995Init,
};

constexpr uint32_t kKindCount = sizeof kKinds / sizeof kKinds[0];

}  // namespace

extern "C" NKMOD_EXPORT uint32_t nkmod_getModuleInfo(const NKMOD_HOST* host, NKMOD_INFO* records) {
    if (!records) return kKindCount;
    cpu::host = host;
    for (uint32_t k = 0; k < kKindCount; ++k) kKinds[k](&records[k]);
    return kKindCount;
}
