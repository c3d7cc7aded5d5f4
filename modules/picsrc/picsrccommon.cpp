// What the kinds of the picsrc module file share.
#include "picsrc.h"

namespace picsrc {

const NKMOD_HOST* host;

void cancelEvent(NKMOD_EVENT* event) {
    if (event->clock) event->clock->cancel(event->clock, event);
}

void reschedule(NKMOD_CLOCKGEN* clock, NKMOD_EVENT* event, uint32_t delay) {
    cancelEvent(event);
    clock->schedule(clock, event, delay != 0 ? delay : 1);
}

void releaseInstanceBlock(NKMOD_INSTANCE* instance) {
    host->memFree(reinterpret_cast<char*>(instance) - sizeof(NKMOD_MACHINE*));
}

}  // namespace picsrc
