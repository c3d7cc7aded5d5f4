// A module file only the debugger tests' program folders hold: "ticklog"
// writes a log line every quarter of a second of emulated time from the
// clock's event, that is from the machine thread, naming that thread, so that
// a test sees the log view show lines of another thread.
#include <cstddef>
#include <new>

#include <windows.h>

#include "nkmod.h"

namespace {

const NKMOD_HOST* host = nullptr;

struct TickLog {
    NKMOD_INSTANCE instance; // first: the instance pointer is the block
    NKMOD_EVENT event;
    uint32_t period;
    uint32_t count;
};

TickLog* tickLogOf(NKMOD_EVENT* event) {
    return reinterpret_cast<TickLog*>(reinterpret_cast<char*>(event) - offsetof(TickLog, event));
}

uint32_t tickLogEvent(NKMOD_EVENT* event) {
    TickLog* t = tickLogOf(event);
    ++t->count;
    host->logPrintf(u"ticklog %u from thread %u", t->count, static_cast<uint32_t>(GetCurrentThreadId()));
    return t->period;
}

int32_t tickLogControl(NKMOD_INSTANCE* instance, uint32_t code, uint64_t, void* inout) {
    auto* t = reinterpret_cast<TickLog*>(instance);
    if (code != NKCTRL_SETCLOCKGEN) return NKRESULT_OK;
    auto* clock = static_cast<NKMOD_CLOCKGEN*>(inout);
    if (!clock) return NKRESULT_BADARG;
    if (t->event.clock) t->event.clock->cancel(t->event.clock, &t->event);
    t->period = clock->frequency / 4 ? clock->frequency / 4 : 1;
    clock->schedule(clock, &t->event, t->period);
    return NKRESULT_OK;
}

void tickLogRelease(NKMOD_INSTANCE* instance) {
    auto* t = reinterpret_cast<TickLog*>(instance);
    if (t->event.clock) t->event.clock->cancel(t->event.clock, &t->event);
    delete t;
}

NKMOD_INSTANCE* tickLogCreate(NKMOD_MACHINE*, uint32_t) {
    auto* t = new (std::nothrow) TickLog{};
    if (!t) return nullptr;
    t->instance = {tickLogRelease, tickLogControl};
    t->event.callback = tickLogEvent;
    return &t->instance;
}

}  // namespace

extern "C" NKMOD_EXPORT uint32_t nkmod_getModuleInfo(const NKMOD_HOST* services, NKMOD_INFO* records) {
    if (services) host = services;
    if (records) {
        records[0] = NKMOD_INFO{u"ticklog", 0x10000, NKMOD_CATEGORY_PLAIN, 0, nullptr, {}};
        records[0].create.plain = tickLogCreate;
    }
    return 1;
}
