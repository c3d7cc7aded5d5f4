// Pin groups.
//
// The 32 input cells sit in an array inside the group, and each has a handler
// of its own that knows its bit: the handler finds the group from the cell's
// address, so the cells' spare word stays untouched.
#include "pingroup.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "log.h"

namespace nk {

namespace {

constexpr int16_t kNotifyPriority = -32000;

NKMOD_PINGROUP* groupOfEvent(NKMOD_EVENT* event)
{
    return reinterpret_cast<NKMOD_PINGROUP*>(reinterpret_cast<char*>(event) - offsetof(NKMOD_PINGROUP, event));
}

// Changes within one tick collapse into one call with the final word; changes
// that cancel out give none.
uint32_t notifyEvent(NKMOD_EVENT* event)
{
    NKMOD_PINGROUP* group = groupOfEvent(event);
    if (group->inputWord != group->scheduledWord) {
        group->notify->handler(group->notify, static_cast<int32_t>(group->inputWord));
    }
    return 0;
}

template <uint32_t K>
void inputHandler(NKMOD_PININPUT* cell, int32_t value)
{
    auto* group = reinterpret_cast<NKMOD_PINGROUP*>(reinterpret_cast<char*>(cell - K) -
                                                    offsetof(NKMOD_PINGROUP, inputs));
    // Pins may be driven by init sections and wiring before the machine hands
    // out its clock: keep the level then, and notify from the next change on.
    if (group->notify != nullptr && group->event.clock == nullptr && group->clock != nullptr) {
        group->scheduledWord = group->inputWord;
        group->clock->schedule(group->clock, &group->event, 1);
    }
    if (value > 0) {
        group->inputWord |= 1u << K;
    } else {
        group->inputWord &= ~(1u << K);
    }
}

template <uint32_t... K>
constexpr NKMOD_PINHANDLER kHandlers[] = {inputHandler<K>...};

template <size_t... K>
constexpr const NKMOD_PINHANDLER* handlerTable(std::index_sequence<K...>)
{
    return kHandlers<static_cast<uint32_t>(K)...>;
}

constexpr const NKMOD_PINHANDLER* kInputHandlers = handlerTable(std::make_index_sequence<32>());

void drive(NKMOD_PINGROUP* group, uint32_t word, uint32_t bits)
{
    while (bits != 0) {
        const uint32_t k = static_cast<uint32_t>(__builtin_ctz(bits));
        bits &= bits - 1;
        // A driven handler may disconnect a later output of this group.
        NKMOD_PININPUT* peer = group->outputs[k];
        if (peer != nullptr) {
            peer->handler(peer, static_cast<int32_t>((word >> k) & 1u));
        }
    }
}

}  // namespace

void pinGroupInit(NKMOD_PINGROUP* group, NKMOD_PININPUT* notify)
{
    std::memset(group, 0, sizeof(*group));
    for (uint32_t k = 0; k < 32; ++k) {
        group->inputs[k].handler = kInputHandlers[k];
    }
    group->event.priority = kNotifyPriority;
    group->event.callback = notifyEvent;
    group->notify = notify;
}

void pinGroupSetClock(NKMOD_PINGROUP* group, NKMOD_CLOCKGEN* clock)
{
    if (group->clock != nullptr) {
        group->clock->cancel(group->clock, &group->event);
    }
    group->clock = clock;
}

uint32_t pinGroupConnect(NKMOD_PINGROUP* group, uint32_t index, NKMOD_PININPUT* peer)
{
    if (index >= 32) {
        logPrintf(u"\003pingroup : output %u out of range", index);
        return index;
    }
    group->outputs[index] = peer;
    if (peer != nullptr) {
        group->connected |= 1u << index;
    } else {
        group->connected &= ~(1u << index);
    }
    return index;
}

void pinGroupWrite(NKMOD_PINGROUP* group, uint32_t word)
{
    const uint32_t changed = (word ^ group->outputWord) & group->connected;
    group->outputWord = word;
    drive(group, word, changed);
}

void pinGroupWriteAll(NKMOD_PINGROUP* group, uint32_t word)
{
    group->outputWord = word;
    drive(group, word, group->connected);
}

}  // namespace nk
