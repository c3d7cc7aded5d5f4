// Mapper 0: boards without registers. The console's default pages are the
// whole mapping; a battery-backed board adds its work RAM at 0x6000.
#include "hvc001.h"

namespace platform {

void mapper0Init(HvcConsole* c, uint32_t phase) {
    if (phase != NES_MAPPER_LOAD || !(c->header[6] & INES_BATTERY)) return;
    NKMOD_ADDRESSBUS* ext1 = hvcBus(c, HVC_BUS_EXT1);
    ext1->read = hvcPrgRamRead;
    ext1->write8 = hvcPrgRamWrite8;
}

}  // namespace platform
