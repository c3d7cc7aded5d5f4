// The program's log: a ring of the last 256 stamped lines and an optional
// sink (the debugger's log view) that sees every new line (host slots 11-12).
#pragma once

#include <cstdarg>

#include "nkmod.h"

namespace nk {

int64_t logPrintf(const char16_t* format, ...);
int64_t logMessage(const NKMOD_LANGTABLE* table, uint32_t id, ...);
int64_t logPrintfV(const char16_t* format, va_list args);
int64_t logMessageV(const NKMOD_LANGTABLE* table, uint32_t id, va_list args);

// The log sink and its context; both null while no log view is open. The
// sink runs on the writing thread after the ring's lock is released, with a
// copy of the new entry that lives for the call only.
void logSetSink(NKMOD_LOGSINK sink, void* context);

// Where the stamp's local time comes from; null restores the system clock.
// Tests fix the hour with it, since the stamp's width depends on it.
typedef void (*LogClock)(NKMOD_DATETIME* out);
void logSetClock(LogClock clock);

// Calls visit(entry, context) for each valid ring entry, oldest first, on a
// consistent snapshot taken under the ring's lock.
void logReplay(void (*visit)(const NKMOD_LOGENTRY* entry, void* context), void* context);
// Number of valid entries (at most 256) and lines written since the last clear.
int32_t logLineCount();
uint32_t logWriteIndex();
// The first line of the given level written since logWriteIndex() answered
// mark, while the ring still holds it: true and a copy in *out.
bool logFindSince(uint32_t mark, uint8_t level, NKMOD_LOGENTRY* out);

}  // namespace nk
