/*
 * Drives the input cells and outputs of a pin group and compares the calls that arrive at
 * recording cells with expected lists of tick and value. Input changes are played from clock
 * events: a changed cell makes the group schedule its own event one tick later, and that event
 * reports the whole word to the notify cell. Output tests need no clock and look at which
 * connected cells a write reaches, and in what order. The group is initialised anew in each test,
 * and a clock is handed over only where notifications matter.
 */
#include "pingroup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <tuple>
#include <vector>

#include "clock.h"

namespace {

// A cell that records every value driven into it.
struct Recorder {
    // Must stay the first member: recordValue receives a pointer to the cell and casts it to the
    // whole recorder.
    NKMOD_PININPUT cell;
    std::vector<std::pair<uint64_t, int32_t>> calls; // (tick, value)
    NKMOD_CLOCKGEN* clock = nullptr;
};

void recordValue(NKMOD_PININPUT* cell, int32_t value)
{
    auto* r = reinterpret_cast<Recorder*>(cell);
    // Without a clock the tick is recorded as 0, which is why the output tests expect pairs such
    // as {0, 1}.
    r->calls.emplace_back(r->clock != nullptr ? r->clock->elapsed : 0, value);
}

Recorder makeRecorder(NKMOD_CLOCKGEN* clock = nullptr)
{
    Recorder r{{recordValue, 0}, {}, clock};
    return r;
}

// Drives input cell `bit` of a group with `value` from an event at a tick.
struct Drive {
    // First member for the same reason as in Recorder: driveNow gets only the event pointer.
    NKMOD_EVENT event;
    NKMOD_PINGROUP* group;
    uint32_t bit;
    int32_t value;
};

uint32_t driveNow(NKMOD_EVENT* event)
{
    auto* d = reinterpret_cast<Drive*>(event);
    // The cell has to be the real one inside the group, because its handler works out the group's
    // address from the cell's position in the array.
    NKMOD_PININPUT* cell = &d->group->inputs[d->bit];
    cell->handler(cell, d->value);
    return 0;
}

class PinGroupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        instance_ = nk::clockgenCreate(nullptr, 1000, 0, 0);
        ASSERT_NE(instance_, nullptr);
        instance_->control(instance_, NKCTRL_GETCLOCKGEN, 0, &clock_);
        // The recorder gets the fixture's clock so that it can stamp each notification with the
        // tick it ran in.
        notify_ = makeRecorder(clock_);
    }

    void TearDown() override { instance_->release(instance_); }

    void at(uint32_t tick, uint32_t bit, int32_t value)
    {
        // The clock holds on to the event's address until it fires. Adding at the end of a deque
        // does not move earlier elements, whereas a growing vector could.
        drives_.push_back({{}, &group_, bit, value});
        Drive& d = drives_.back();
        d.event.callback = driveNow;
        clock_->schedule(clock_, &d.event, tick);
    }

    NKMOD_INSTANCE* instance_ = nullptr;
    NKMOD_CLOCKGEN* clock_ = nullptr;
    NKMOD_PINGROUP group_;
    Recorder notify_;
    std::deque<Drive> drives_;
};

using Calls = std::vector<std::pair<uint64_t, int32_t>>;

TEST_F(PinGroupTest, OneNotificationPerTickWithTheWholeWord)
{
    struct Row {
        const char* title;
        std::vector<std::tuple<uint32_t, uint32_t, int32_t>> drives; // tick, bit, value
        Calls notifications;
    };
    // A drive in tick 5 is reported in tick 6. High and then low in one tick gives no call, since
    // the word is back at the 0 noted when the event was scheduled. In the two-ticks row, tick 8
    // turns word 1 into 3 and then 2, so tick 9 reports 2 alone. Bit 31 arrives as a negative
    // number because the word is passed as int32_t.
    const Row rows[] = {
        {"two bits in one tick", {{5, 0, 1}, {5, 1, 1}}, {{6, 3}}},
        {"high and low again in one tick", {{5, 0, 1}, {5, 0, 0}}, {}},
        {"a drive that changes nothing", {{5, 4, 0}, {5, 4, -7}}, {}},
        {"levels above 0 count as high", {{5, 31, 42}}, {{6, static_cast<int32_t>(0x80000000u)}}},
        {"two ticks apart",
         {{5, 0, 1}, {8, 1, 1}, {8, 0, 0}, {20, 1, 0}},
         {{6, 1}, {9, 2}, {21, 0}}},
        {"changes in consecutive ticks", {{5, 2, 1}, {6, 3, 1}}, {{6, 4}, {7, 12}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        nk::pinGroupInit(&group_, &notify_.cell);
        nk::pinGroupSetClock(&group_, clock_);
        notify_.calls.clear();
        drives_.clear();
        // The clock keeps running from row to row, so ticks are compared relative to the row's
        // start.
        const uint64_t start = clock_->elapsed;
        for (const auto& [tick, bit, value] : row.drives) {
            at(tick, bit, value);
        }
        EXPECT_EQ(clock_->run(clock_), NKSTOP_BREAK);
        Calls relative;
        for (const auto& call : notify_.calls) {
            relative.emplace_back(call.first - start, call.second);
        }
        EXPECT_EQ(relative, row.notifications);
        // The event must be off the clock by now: the next row's init clears the group's memory,
        // which would wreck a list that still contained it.
        EXPECT_EQ(group_.event.clock, nullptr);
    }
}

TEST_F(PinGroupTest, NotificationRunsBeforeOtherEventsOfItsTick)
{
    nk::pinGroupInit(&group_, &notify_.cell);
    nk::pinGroupSetClock(&group_, clock_);
    EXPECT_EQ(group_.event.priority, -32000);
    at(5, 0, 1);
    // A drive in the notification's own tick is not part of that notification.
    at(6, 1, 1);
    EXPECT_EQ(clock_->run(clock_), NKSTOP_BREAK);
    // The drive for tick 6 was queued before the notification existed, yet the notification's
    // priority of -32000 puts it first. It therefore reports 1, and bit 1 follows in tick 7 with
    // word 3.
    EXPECT_EQ(notify_.calls, (Calls{{6, 1}, {7, 3}}));
}

TEST_F(PinGroupTest, EachCellSetsItsOwnBit)
{
    nk::pinGroupInit(&group_, nullptr);
    for (uint32_t k = 0; k < 32; ++k) {
        SCOPED_TRACE(k);
        group_.inputs[k].handler(&group_.inputs[k], 1);
        EXPECT_EQ(group_.inputWord, 1u << k);
        // The spare word stays 0 because the handler finds its bit and group without using it.
        EXPECT_EQ(group_.inputs[k].user, 0u);
        group_.inputs[k].handler(&group_.inputs[k], 0);
        EXPECT_EQ(group_.inputWord, 0u);
    }
}

TEST_F(PinGroupTest, WithoutNotifyCellNothingIsScheduled)
{
    nk::pinGroupInit(&group_, nullptr);
    nk::pinGroupSetClock(&group_, clock_);
    group_.inputs[3].handler(&group_.inputs[3], 1);
    group_.inputs[9].handler(&group_.inputs[9], 1);
    // 0x208 is bit 3 (0x8) plus bit 9 (0x200): levels are still tracked when there is nobody to
    // notify.
    EXPECT_EQ(group_.inputWord, 0x208u);
    EXPECT_EQ(group_.event.clock, nullptr);
    EXPECT_EQ(clock_->events, nullptr);
}

TEST_F(PinGroupTest, DrivesBeforeTheClockAreKeptButNotNotified)
{
    nk::pinGroupInit(&group_, &notify_.cell);
    // As an init section or the wiring would, before the machine hands out
    // its clock.
    group_.inputs[0].handler(&group_.inputs[0], 1);
    EXPECT_EQ(group_.inputWord, 1u);
    EXPECT_EQ(group_.event.clock, nullptr);

    nk::pinGroupSetClock(&group_, clock_);
    at(4, 1, 1);
    EXPECT_EQ(clock_->run(clock_), NKSTOP_BREAK);
    // Bit 0, set before the clock came, was never reported by itself, but it is part of the word 3
    // sent after bit 1 changes in tick 4.
    EXPECT_EQ(notify_.calls, (Calls{{5, 3}}));
}

TEST_F(PinGroupTest, ChangingTheClockDropsAPendingNotification)
{
    NKMOD_INSTANCE* otherInstance = nk::clockgenCreate(nullptr, 1000, 0, 0);
    ASSERT_NE(otherInstance, nullptr);
    NKMOD_CLOCKGEN* other = nullptr;
    otherInstance->control(otherInstance, NKCTRL_GETCLOCKGEN, 0, &other);

    nk::pinGroupInit(&group_, &notify_.cell);
    nk::pinGroupSetClock(&group_, clock_);
    group_.inputs[2].handler(&group_.inputs[2], 1); // schedules on the idle clock
    EXPECT_EQ(group_.event.clock, clock_);
    EXPECT_EQ(clock_->events, &group_.event);

    // The pending event has to be cancelled on the old clock before the pointer changes, or the
    // old clock would go on to fire it.
    nk::pinGroupSetClock(&group_, other);
    EXPECT_EQ(group_.event.clock, nullptr);
    EXPECT_EQ(clock_->events, nullptr);
    // Nothing is left on the old clock, and the run reports that with -3.
    EXPECT_EQ(clock_->run(clock_), -3);
    EXPECT_TRUE(notify_.calls.empty());

    // The next change notifies on the new clock.
    group_.inputs[5].handler(&group_.inputs[5], 1);
    EXPECT_EQ(group_.event.clock, other);
    // The recorder has to read its ticks from the clock that now runs the event.
    notify_.clock = other;
    EXPECT_EQ(other->run(other), NKSTOP_BREAK);
    // 0x24 is bit 2 (0x4) plus bit 5 (0x20): the notification was dropped with the old clock, but
    // the level behind it was kept.
    EXPECT_EQ(notify_.calls, (Calls{{1, 0x24}}));
    otherInstance->release(otherInstance);
}

TEST_F(PinGroupTest, WriteDrivesChangedConnectedOutputs)
{
    nk::pinGroupInit(&group_, nullptr);
    Recorder out0 = makeRecorder();
    Recorder out2 = makeRecorder();
    Recorder out31 = makeRecorder();
    EXPECT_EQ(nk::pinGroupConnect(&group_, 0, &out0.cell), 0u);
    EXPECT_EQ(nk::pinGroupConnect(&group_, 2, &out2.cell), 2u);
    EXPECT_EQ(nk::pinGroupConnect(&group_, 31, &out31.cell), 31u);
    // One mask bit per connected output: bits 0, 2 and 31.
    EXPECT_EQ(group_.connected, 0x80000005u);

    // The stored word starts at 0, so only bit 2 differs and only that output is driven.
    nk::pinGroupWrite(&group_, 0x4);
    EXPECT_TRUE(out0.calls.empty());
    EXPECT_EQ(out2.calls, (Calls{{0, 1}}));
    nk::pinGroupWrite(&group_, 0x5); // bit 1 is not connected
    EXPECT_EQ(out0.calls, (Calls{{0, 1}}));
    EXPECT_EQ(out2.calls.size(), 1u);
    EXPECT_EQ(group_.outputWord, 0x5u);

    // The word has not changed, so a plain write would drive nothing; this call drives the three
    // connected outputs regardless, including bit 31 with its 0.
    nk::pinGroupWriteAll(&group_, 0x5);
    EXPECT_EQ(out0.calls, (Calls{{0, 1}, {0, 1}}));
    EXPECT_EQ(out2.calls, (Calls{{0, 1}, {0, 1}}));
    EXPECT_EQ(out31.calls, (Calls{{0, 0}}));

    // 0x80000000 differs from the stored 0x5 in bits 31, 2 and 0, so the three outputs all receive
    // a new level.
    nk::pinGroupWrite(&group_, 0x80000000u);
    EXPECT_EQ(out0.calls.back(), (std::pair<uint64_t, int32_t>{0, 0}));
    EXPECT_EQ(out2.calls.back(), (std::pair<uint64_t, int32_t>{0, 0}));
    EXPECT_EQ(out31.calls.back(), (std::pair<uint64_t, int32_t>{0, 1}));

    // Disconnected: no longer driven, mask bit clear.
    EXPECT_EQ(nk::pinGroupConnect(&group_, 2, nullptr), 2u);
    EXPECT_EQ(group_.connected, 0x80000001u);
    const size_t before = out2.calls.size();
    // The two writes together flip bit 2 in the stored word, so only the cleared mask bit keeps
    // the old cell from being called.
    nk::pinGroupWriteAll(&group_, 0xFFFFFFFFu);
    nk::pinGroupWrite(&group_, 0);
    EXPECT_EQ(out2.calls.size(), before);
}

TEST_F(PinGroupTest, OutputsAreDrivenInAscendingOrder)
{
    nk::pinGroupInit(&group_, nullptr);
    std::vector<uint32_t> order;
    struct Tagged {
        NKMOD_PININPUT cell;
        uint32_t index;
        std::vector<uint32_t>* order;
    };
    std::vector<Tagged> cells;
    // The group stores pointers to the cells, so the vector must not reallocate while they are
    // being added.
    cells.reserve(32);
    // Connected out of order on purpose: the drive loop takes the lowest remaining bit each time,
    // so the connection order must not matter.
    for (uint32_t k : {7u, 0u, 30u, 12u}) {
        cells.push_back({{[](NKMOD_PININPUT* c, int32_t) {
                              auto* t = reinterpret_cast<Tagged*>(c);
                              t->order->push_back(t->index);
                          },
                          0},
                         k,
                         &order});
        nk::pinGroupConnect(&group_, k, &cells.back().cell);
    }
    nk::pinGroupWriteAll(&group_, 0);
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 7, 12, 30}));
}

TEST_F(PinGroupTest, ConnectOutOfRangeChangesNothing)
{
    nk::pinGroupInit(&group_, nullptr);
    Recorder r = makeRecorder();
    // A byte copy of the whole group catches a stray store anywhere in it. Init clears the full
    // structure, so padding bytes compare reliably too.
    unsigned char before[sizeof(NKMOD_PINGROUP)];
    std::memcpy(before, &group_, sizeof(group_));
    // 32 is the first index past the array and the mask; the index comes back even though nothing
    // was connected.
    EXPECT_EQ(nk::pinGroupConnect(&group_, 32, &r.cell), 32u);
    EXPECT_EQ(nk::pinGroupConnect(&group_, 0xFFFFFFFFu, &r.cell), 0xFFFFFFFFu);
    EXPECT_EQ(std::memcmp(before, &group_, sizeof(group_)), 0);
}

}  // namespace
