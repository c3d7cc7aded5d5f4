// What the kinds of the picsrc module file share: the host-services table,
// the way back from an embedded interface to its instance, event scheduling
// and the release of instance blocks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "nkmod.h"
#include "nkmodutil.h"

namespace picsrc {

// The host-services table handed to nkmod_getModuleInfo; every host call of
// every kind goes through it.
extern const NKMOD_HOST* host;

using nkmod::blockOf;
using nkmod::handOut;
using nkmod::initKindRecord;

// Puts an event on the clock delay ticks from now. An event still listed is
// taken off first: scheduling a listed event would corrupt the clock's list.
// Not for an event's own callback, which reschedules through its answer.
void reschedule(NKMOD_CLOCKGEN* clock, NKMOD_EVENT* event, uint32_t delay);

// Takes an event off its clock when it is listed.
void cancelEvent(NKMOD_EVENT* event);

// Release of the instance blocks that start with their owner machine, the
// instance right behind it.
void releaseInstanceBlock(NKMOD_INSTANCE* instance);

// The kinds' module-info records, in the file's fixed order.
void monopicsrcInit(NKMOD_INFO* record);
void tms9918Init(NKMOD_INFO* record);
void vdp315Init(NKMOD_INFO* record);

}  // namespace picsrc
