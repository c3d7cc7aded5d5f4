// The program's log: a ring of the last 256 stamped lines and an optional
// sink (the debugger's log view) that sees every new line (host slots 11-12).
#pragma once

#include <cstdarg>

#include "nkmod.h"

namespace nk {

// A format whose first unit is 0 is refused with -2 (NKRESULT_BADARG) and
// logs nothing: the level-0 marker cannot be told from the empty text, whose
// text would lie past its end.
int64_t logPrintf(const char16_t* format, ...);
int64_t logMessage(const NKMOD_LANGTABLE* table, uint32_t id, ...);
int64_t logPrintfV(const char16_t* format, va_list args);
int64_t logMessageV(const NKMOD_LANGTABLE* table, uint32_t id, va_list args);

// The log sink and its context; both null while no log view is open. The
// sink runs on the writing thread after the ring's lock is released, with a
// copy of the new entry that lives for the call only.
//
// Setting the sink (null takes it away) returns once no call of an earlier
// sink runs on another thread, so the caller may free what the old sink
// uses. A call running on the caller's own thread (a sink that takes itself
// away) is not waited for. A caller that must keep serving a running call
// meanwhile (a window thread to which the sink sends messages) gives
// whileWaiting: it is called with waitContext again and again until the
// calls have ended.
void logSetSink(NKMOD_LOGSINK sink, void* context, void (*whileWaiting)(void* waitContext) = nullptr,
                void* waitContext = nullptr);

// Questions to the user (host slot 136). The front end asks them through a
// handler that gets the question's text, the choices (NKASK_CHOICES) and its
// context, and answers NKASK_OK, NKASK_CANCEL, NKASK_YES or NKASK_NO; with no
// handler (null), or an answer the buttons do not offer, the default answer
// of the choices stands. Question and answer go to the log as plain lines.
typedef int32_t (*QuestionHandler)(const char16_t* text, uint32_t choices, void* context);
void setQuestionHandler(QuestionHandler handler, void* context);
int32_t askUser(const NKMOD_LANGTABLE* table, uint32_t id, uint32_t choices, ...);
int32_t askUserV(const NKMOD_LANGTABLE* table, uint32_t id, uint32_t choices, va_list args);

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
// mark, while the ring still holds it: true and a copy in *out, and in *next
// (when given) the mark that continues the search after it.
bool logFindSince(uint32_t mark, uint8_t level, NKMOD_LOGENTRY* out, uint32_t* next = nullptr);

}  // namespace nk
