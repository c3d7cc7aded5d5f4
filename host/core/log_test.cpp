#include "log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "containers.h"
#include "testsupport/testing.h"

namespace {

using nk::test::show;

std::atomic<int> stampHour{14};

void fixedClock(NKMOD_DATETIME* out) {
    *out = NKMOD_DATETIME{};
    out->year = 2024;
    out->month = 3;
    out->day = 9;
    out->hour = static_cast<uint8_t>(stampHour.load());
    out->minute = 5;
    out->second = 7;
}

struct Line {
    int level;
    std::u16string text;
};

std::vector<Line> replay() {
    std::vector<Line> lines;
    nk::logReplay(
        [](const NKMOD_LOGENTRY* entry, void* context) {
            static_cast<std::vector<Line>*>(context)->push_back({entry->level, entry->text});
        },
        &lines);
    return lines;
}

class Log : public ::testing::Test {
protected:
    void SetUp() override {
        stampHour = 14;
        nk::logSetSink(nullptr, nullptr);
        nk::logSetClock(fixedClock);
        nk::logPrintf(nullptr);
    }
    void TearDown() override {
        nk::logSetSink(nullptr, nullptr);
        nk::logSetClock(nullptr);
        nk::logPrintf(nullptr);
    }
};

TEST_F(Log, LevelMarkers) {
    struct Case {
        const char16_t* format;
        int level;
        std::u16string line;
    };
    const Case cases[] = {
        {u"\x02" u"disk %d", 2, u"14:05:07  disk 3"},
        {u"\x03" u"error", 3, u"14:05:07  error"},
        {u"\x01" u"note", 1, u"14:05:07  note"},
        {u"\x04" u"odd", 0, u"14:05:07  \x04" u"odd"}, // 4 is no marker and stays in the text
        {u"plain %d", 0, u"14:05:07  plain 3"},
    };
    for (const Case& c : cases) {
        nk::logPrintf(nullptr);
        int64_t result = nk::logPrintf(c.format, 3);
        std::vector<Line> lines = replay();
        ASSERT_EQ(1u, lines.size()) << show(c.line);
        EXPECT_EQ(c.level, lines[0].level) << show(c.line);
        EXPECT_EQ(show(c.line), show(lines[0].text));
        EXPECT_EQ(static_cast<int64_t>(c.line.size()), result) << show(c.line);
    }
}

// A first unit 0 would be the level-0 marker, with the text behind it; for
// the empty text that is past its end. Nothing is read there or logged.
TEST_F(Log, AFormatStartingWithUnitZeroIsRefused) {
    ASSERT_EQ(14, nk::logPrintf(u"kept"));
    EXPECT_EQ(NKRESULT_BADARG, nk::logPrintf(u""));
    const char16_t marked[] = {0, u'x', 0};
    EXPECT_EQ(NKRESULT_BADARG, nk::logPrintf(marked));
    const std::vector<Line> lines = replay();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(show(u"14:05:07  kept"), show(lines[0].text));
    // A level marker with nothing behind it is a line without a message.
    EXPECT_EQ(10, nk::logPrintf(u"\x02"));
    EXPECT_EQ(2, replay().back().level);
}

TEST_F(Log, StampWithOneDigitHour) {
    stampHour = 9;
    nk::logPrintf(u"\x02" u"at %s", u"nine");
    std::vector<Line> lines = replay();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(show(u"9:05:07  at nine"), show(lines[0].text));
}

TEST_F(Log, The257thLineOverwritesTheFirst) {
    for (int i = 0; i < 257; ++i) nk::logPrintf(u"line %d", i);
    EXPECT_EQ(256, nk::logLineCount());
    EXPECT_EQ(257u, nk::logWriteIndex());
    std::vector<Line> lines = replay();
    ASSERT_EQ(256u, lines.size());
    for (int i = 0; i < 256; ++i) {
        std::u16string expected = u"14:05:07  line ";
        for (char c : std::to_string(i + 1)) expected += static_cast<char16_t>(c);
        ASSERT_EQ(show(expected), show(lines[i].text)) << "replayed entry " << i;
    }
}

TEST_F(Log, ClearThenOneLine) {
    for (int i = 0; i < 300; ++i) nk::logPrintf(u"old %d", i);
    EXPECT_EQ(0, nk::logPrintf(nullptr));
    EXPECT_EQ(0, nk::logLineCount());
    EXPECT_TRUE(replay().empty());
    nk::logPrintf(u"\x01" u"fresh");
    std::vector<Line> lines = replay();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(1, lines[0].level);
    EXPECT_EQ(show(u"14:05:07  fresh"), show(lines[0].text));
}

TEST_F(Log, LongMessagesAreCut) {
    std::u16string message(300, u'x');
    struct Case {
        int hour;
        size_t kept;
    };
    for (Case c : {Case{14, 244}, Case{9, 245}}) {
        stampHour = c.hour;
        nk::logPrintf(nullptr);
        EXPECT_EQ(254, nk::logPrintf(u"%s", message.c_str()));
        std::vector<Line> lines = replay();
        ASSERT_EQ(1u, lines.size());
        std::u16string stamp = c.hour == 14 ? u"14:05:07  " : u"9:05:07  ";
        EXPECT_EQ(show(stamp + std::u16string(c.kept, u'x')), show(lines[0].text)) << "hour " << c.hour;
    }
}

struct SinkRecord {
    std::vector<Line> entries;
    int clears = 0;
    int32_t countSeen = -1;
};

int64_t recordingSink(const NKMOD_LOGENTRY* entry, void* context) {
    auto* record = static_cast<SinkRecord*>(context);
    // Reading the ring from inside the sink would hang if the sink ran under the ring's lock.
    record->countSeen = nk::logLineCount();
    if (!entry) {
        ++record->clears;
        return -77;
    }
    record->entries.push_back({entry->level, entry->text});
    return 1000 + static_cast<int64_t>(record->entries.size());
}

TEST_F(Log, SinkSeesEveryLineAndEveryClear) {
    SinkRecord record;
    nk::logSetSink(recordingSink, &record);
    EXPECT_EQ(1001, nk::logPrintf(u"\x03" u"bad %d", 1));
    EXPECT_EQ(1002, nk::logPrintf(u"good"));
    ASSERT_EQ(2u, record.entries.size());
    EXPECT_EQ(3, record.entries[0].level);
    EXPECT_EQ(show(u"14:05:07  bad 1"), show(record.entries[0].text));
    EXPECT_EQ(0, record.entries[1].level);
    EXPECT_EQ(2, record.countSeen);

    EXPECT_EQ(-77, nk::logPrintf(nullptr));
    EXPECT_EQ(1, record.clears);
    EXPECT_EQ(0, record.countSeen);

    nk::logSetSink(nullptr, nullptr);
    EXPECT_EQ(static_cast<int64_t>(std::u16string(u"14:05:07  after").size()), nk::logPrintf(u"after"));
    EXPECT_EQ(0, nk::logPrintf(nullptr));
    EXPECT_EQ(2u, record.entries.size());
    EXPECT_EQ(1, record.clears);
}

// A machine's strings as the builder and the resource reader lay them out:
// own strings keyed by id with the text in the owner word, resource strings
// keyed 0x60000 + id with the data in the owner word.
struct Strings {
    NKMOD_RESTABLE resources{};
    NKMOD_RESNODE resourceNodes[8]{};
    NKMOD_LANGTABLE table{};
    NKMOD_TREENODE ownNodes[8]{};
    int ownCount = 0;
    int resourceCount = 0;

    void own(uint32_t id, const char16_t* text) {
        NKMOD_TREENODE* node = &ownNodes[ownCount++];
        node->owner = reinterpret_cast<uintptr_t>(text);
        nk::treeInsert(&table.tree, node, id);
    }
    void resource(uint32_t id, const char16_t* text) {
        NKMOD_RESNODE* node = &resourceNodes[resourceCount++];
        node->node.owner = reinterpret_cast<uintptr_t>(text);
        node->size = static_cast<int32_t>(std::char_traits<char16_t>::length(text) * 2 + 2);
        nk::treeInsert(&resources.tree, &node->node, NKMOD_RESSTRING(id));
    }
};

TEST_F(Log, MessagesTakeTheirTextFromTheMachineThenTheLanguageFile) {
    Strings s;
    s.table.resources = &s.resources;
    s.own(0x2003, u"Building %s");
    s.own(0x3808, u"Line %d: no instance %s");
    s.own(0x3809, u"Line %d: own text");
    s.own(0x380F, nullptr); // a node without text falls through to the language file
    s.own(0x3806, u"Failed %d");    // asks for a number where a text is passed
    s.own(0x2100, u"Unlisted %d");  // an id without a signature gets no arguments read
    s.resource(0x3809, u"Line %d: resource text");
    s.resource(0x380D, u"Line %d: no kind %s");
    s.resource(0x380F, u"Line %d: %s not read");
    s.resource(0x3002, u"Warning %s %s");
    s.resource(0x2004, u"Built");

    struct Case {
        int64_t result;
        int level;
        std::u16string text;
    };
    const Case cases[] = {
        {nk::logMessage(&s.table, 0x2003, u"td4"), 0, u"Building td4"},
        {nk::logMessage(&s.table, 0x2004, u"td4"), 0, u"Built"},
        {nk::logMessage(&s.table, 0x3808, 4, u"cpu"), 3, u"Line 4: no instance cpu"},
        {nk::logMessage(&s.table, 0x3809, 5), 3, u"Line 5: own text"},
        {nk::logMessage(&s.table, 0x13809, 6), 3, u"Line 6: own text"},
        {nk::logMessage(&s.table, 0x380D, 7, u"zz"), 3, u"Line 7: no kind zz"},
        {nk::logMessage(&s.table, 0x380F, 8, u"a.bin"), 3, u"Line 8: a.bin not read"},
        {nk::logMessage(&s.table, 0x3002, u"b.bin"), 2, u"Warning b.bin %s"},
        {nk::logMessage(&s.table, 0x3806, u"td4"), 3, u"Failed %d"},
        {nk::logMessage(&s.table, 0x2100, 9), 0, u"Unlisted %d"},
        {nk::logMessage(&s.table, 0x380E, 10, u"p"), 3, u"???"},
        {nk::logMessage(&s.table, 0x2900), 1, u"???"},
    };
    std::vector<Line> lines = replay();
    ASSERT_EQ(std::size(cases), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::u16string expected = u"14:05:07  " + cases[i].text;
        EXPECT_EQ(show(expected), show(lines[i].text)) << "case " << i;
        EXPECT_EQ(cases[i].level, lines[i].level) << "case " << i;
        EXPECT_EQ(static_cast<int64_t>(expected.size()), cases[i].result) << "case " << i;
    }
}

// Questions to the user: the text formatted as a message, the handler's
// answer when the buttons offer it, the default answer otherwise and without
// a handler; question and answer in the log as plain lines.
TEST_F(Log, QuestionsTakeTheHandlersAnswerOrTheirDefault) {
    Strings s;
    s.own(0x3805, u"Write %s again?");
    struct Asked {
        std::u16string text;
        uint32_t choices = 0;
        int32_t answer = 0;
    } asked;
    nk::setQuestionHandler(nullptr, nullptr);
    EXPECT_EQ(nk::askUser(&s.table, 0x3805, NKASK_CHOICES(NKASK_YESNO, NKASK_NO), u"a.d88"), NKASK_NO);
    EXPECT_EQ(nk::askUser(&s.table, 0x3805, NKASK_CHOICES(NKASK_OKONLY, 0), u"a.d88"), NKASK_OK);
    nk::setQuestionHandler(
        [](const char16_t* text, uint32_t choices, void* context) -> int32_t {
            auto* a = static_cast<Asked*>(context);
            a->text = text;
            a->choices = choices;
            return a->answer;
        },
        &asked);
    struct Case {
        uint32_t choices;
        int32_t given, answer;
    };
    const Case cases[] = {
        {NKASK_CHOICES(NKASK_YESNO, NKASK_NO), NKASK_YES, NKASK_YES},
        {NKASK_CHOICES(NKASK_YESNO, NKASK_YES), NKASK_CANCEL, NKASK_YES},
        {NKASK_CHOICES(NKASK_YESNOCANCEL, NKASK_NO), NKASK_CANCEL, NKASK_CANCEL},
        {NKASK_CHOICES(NKASK_YESNOCANCEL, NKASK_NO), 0, NKASK_NO},
        {NKASK_CHOICES(NKASK_OKONLY, 0), NKASK_YES, NKASK_OK},
    };
    for (const Case& c : cases) {
        asked.answer = c.given;
        EXPECT_EQ(nk::askUser(&s.table, 0x3805, c.choices, u"b.d88"), c.answer);
        EXPECT_EQ(show(asked.text), show(u"Write b.d88 again?"));
        EXPECT_EQ(asked.choices, c.choices);
    }
    nk::setQuestionHandler(nullptr, nullptr);
    const std::vector<Line> lines = replay();
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(show(lines[0].text), show(u"14:05:07  Write a.d88 again?"));
    EXPECT_EQ(lines[0].level, 0);
    EXPECT_EQ(show(lines[1].text), show(u"14:05:07    -> no"));
    EXPECT_EQ(show(lines[5].text), show(u"14:05:07    -> yes"));
    EXPECT_EQ(show(lines[9].text), show(u"14:05:07    -> cancel"));
}

TEST_F(Log, MessageWithoutTextAnywhereIsQuestionMarks) {
    Strings empty;
    Strings onlyOwn;
    onlyOwn.own(0x3808, u"other");
    const NKMOD_LANGTABLE* tables[] = {nullptr, &empty.table, &onlyOwn.table};
    for (const NKMOD_LANGTABLE* table : tables) {
        nk::logPrintf(nullptr);
        nk::logMessage(table, 0x3809, 12);
        std::vector<Line> lines = replay();
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(3, lines[0].level);
        EXPECT_EQ(show(u"14:05:07  ???"), show(lines[0].text));
    }
}

// Two threads write while a third replays; every line must arrive whole, once.
struct StressSink {
    std::atomic<int> calls{0};
    std::atomic<int> malformed{0};
};

bool wellFormed(const NKMOD_LOGENTRY* entry) {
    std::u16string text = entry->text;
    const std::u16string head = u"14:05:07  writer ";
    return entry->level == 1 && text.compare(0, head.size(), head) == 0 && text.find(u" line ") != std::u16string::npos;
}

TEST_F(Log, ConcurrentWritersAndReplay) {
    constexpr int kLines = 2000;
    StressSink sink;
    nk::logSetSink(
        [](const NKMOD_LOGENTRY* entry, void* context) -> int64_t {
            auto* s = static_cast<StressSink*>(context);
            s->calls.fetch_add(1);
            if (!entry || !wellFormed(entry)) s->malformed.fetch_add(1);
            return 0;
        },
        &sink);

    std::atomic<int> writersDone{0};
    std::atomic<bool> readerStarted{false};
    std::atomic<int> badReplays{0};
    auto writer = [&](int id) {
        while (!readerStarted.load()) std::this_thread::yield();
        for (int i = 0; i < kLines; ++i) nk::logPrintf(u"\x01" u"writer %d line %d", id, i);
        writersDone.fetch_add(1);
    };
    std::thread reader([&] {
        readerStarted = true;
        while (writersDone.load() < 2) {
            struct State {
                int count = 0;
                int last[2] = {-1, -1};
                bool bad = false;
            } state;
            nk::logReplay(
                [](const NKMOD_LOGENTRY* entry, void* context) {
                    auto* st = static_cast<State*>(context);
                    ++st->count;
                    int id = -1;
                    int line = -1;
                    std::string narrow;
                    for (const char16_t* p = entry->text; *p; ++p) narrow += static_cast<char>(*p);
                    if (!wellFormed(entry) ||
                        std::sscanf(narrow.c_str(), "14:05:07  writer %d line %d", &id, &line) != 2 || id < 0 ||
                        id > 1 || line <= st->last[id]) {
                        st->bad = true;
                        return;
                    }
                    st->last[id] = line;
                },
                &state);
            if (state.bad || state.count > 256) badReplays.fetch_add(1);
        }
    });
    std::thread first(writer, 0);
    std::thread second(writer, 1);
    first.join();
    second.join();
    reader.join();

    nk::logSetSink(nullptr, nullptr);
    EXPECT_EQ(2 * kLines, sink.calls.load());
    EXPECT_EQ(0, sink.malformed.load());
    EXPECT_EQ(0, badReplays.load());
    EXPECT_EQ(static_cast<uint32_t>(2 * kLines), nk::logWriteIndex());
    EXPECT_EQ(256, nk::logLineCount());
}

}  // namespace

// A sink that blocks in its call until the test lets it go, on a writer
// thread, so that the call is certainly running when the sink is taken away.
struct BlockingSink {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};

    static int64_t call(const NKMOD_LOGENTRY* entry, void* context) {
        auto* s = static_cast<BlockingSink*>(context);
        if (!entry) return 0;
        s->calls.fetch_add(1);
        std::unique_lock<std::mutex> hold(s->lock);
        s->entered = true;
        s->changed.notify_all();
        s->changed.wait(hold, [s] { return s->released; });
        s->finished.store(true);
        return 0;
    }

    bool waitUntilEntered() {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), [this] { return entered; });
    }

    void release() {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    }
};

int64_t countingSink(const NKMOD_LOGENTRY* entry, void* context) {
    if (entry) static_cast<std::atomic<int>*>(context)->fetch_add(1);
    return 0;
}

// A log view frees itself right after it took its sink away: the removal,
// and a replacement as well, return only once no call of the old sink runs.
TEST_F(Log, TakingTheSinkAwayWaitsForItsRunningCall) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "removed");
        BlockingSink old;
        std::atomic<int> newCalls{0};
        nk::logSetSink(BlockingSink::call, &old);
        std::thread writer([] { nk::logPrintf(u"\x01" u"from the writer"); });
        ASSERT_TRUE(old.waitUntilEntered());

        std::mutex lock;
        std::condition_variable changed;
        bool returned = false;
        bool finishedWhenReturned = false;
        std::thread remover([&] {
            nk::logSetSink(replace ? countingSink : nullptr, replace ? &newCalls : nullptr);
            std::lock_guard<std::mutex> hold(lock);
            finishedWhenReturned = old.finished.load();
            returned = true;
            changed.notify_all();
        });
        {
            // A removal that does not wait returns while the call still
            // blocks; one that waits cannot return before the release.
            std::unique_lock<std::mutex> hold(lock);
            changed.wait_for(hold, std::chrono::milliseconds(200), [&] { return returned; });
        }
        old.release();
        writer.join();
        remover.join();
        EXPECT_TRUE(finishedWhenReturned);
        // Later lines reach the new sink only.
        nk::logPrintf(u"after");
        EXPECT_EQ(1, old.calls.load());
        EXPECT_EQ(replace ? 1 : 0, newCalls.load());
        nk::logSetSink(nullptr, nullptr);
    }
}

// The sink's own call may take it away (a view that closes on a line): the
// thread does not wait for itself.
TEST_F(Log, ASinkMayTakeItselfAwayFromInsideItsCall) {
    std::atomic<int> calls{0};
    nk::logSetSink(
        [](const NKMOD_LOGENTRY* entry, void* context) -> int64_t {
            if (entry) static_cast<std::atomic<int>*>(context)->fetch_add(1);
            nk::logSetSink(nullptr, nullptr);
            return 7;
        },
        &calls);
    EXPECT_EQ(7, nk::logPrintf(u"first"));
    nk::logPrintf(u"second");
    EXPECT_EQ(1, calls.load());
}

// A thread that takes the sink away may itself have to serve the running
// call (the debugger's sink sends its window a message): it keeps doing so
// while it waits.
TEST_F(Log, TheWaitServesTheRunningCall) {
    struct Served {
        std::atomic<bool> entered{false};
        std::atomic<bool> served{false};
        std::atomic<int> pumps{0};
    } state;
    nk::logSetSink(
        [](const NKMOD_LOGENTRY* entry, void* context) -> int64_t {
            auto* s = static_cast<Served*>(context);
            if (!entry) return 0;
            s->entered.store(true);
            // Returns once the waiting thread has served it.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!s->served.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            return 0;
        },
        &state);
    std::thread writer([] { nk::logPrintf(u"needs serving"); });
    while (!state.entered.load()) std::this_thread::yield();
    nk::logSetSink(
        nullptr, nullptr,
        [](void* context) {
            auto* s = static_cast<Served*>(context);
            s->pumps.fetch_add(1);
            s->served.store(true);
        },
        &state);
    writer.join();
    EXPECT_TRUE(state.served.load());
    EXPECT_GE(state.pumps.load(), 1);
}
