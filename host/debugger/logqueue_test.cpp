// The log view's queue: lines from any thread reach the UI thread in their
// order, announced once per batch, bounded while nobody takes them, with
// clears and the replay's overlap.
#include "logqueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "format.h"
#include "testsupport/testing.h"

namespace nk {
namespace {

using test::narrow;

NKMOD_LOGENTRY entry(uint8_t level, const std::string& text) {
    NKMOD_LOGENTRY e{};
    e.level = level;
    for (size_t i = 0; i < text.size() && i + 1 < NKMOD_LOG_UNITS; ++i) e.text[i] = static_cast<char16_t>(text[i]);
    return e;
}

std::vector<std::string> takeAll(LogQueue& queue, bool* cleared = nullptr) {
    std::vector<NKMOD_LOGENTRY> out(LogQueue::kCapacity);
    std::vector<std::string> texts;
    bool wasCleared = false;
    for (;;) {
        bool c = false;
        const uint32_t n = queue.take(out.data(), 100, &c);
        wasCleared = wasCleared || c;
        for (uint32_t i = 0; i < n; ++i) texts.push_back(std::to_string(out[i].level) + narrow(out[i].text));
        if (n == 0) break;
    }
    if (cleared) *cleared = wasCleared;
    return texts;
}

TEST(LogQueue, AnnouncedOncePerBatchOldestFirst) {
    auto queue = std::make_unique<LogQueue>();
    NKMOD_LOGENTRY a = entry(0, "a"), b = entry(3, "b");
    EXPECT_TRUE(queue->push(&a));
    EXPECT_FALSE(queue->push(&b)); // the reader was told already
    bool cleared = true;
    EXPECT_EQ((std::vector<std::string>{"0a", "3b"}), takeAll(*queue, &cleared));
    EXPECT_FALSE(cleared);
    EXPECT_TRUE(queue->push(&a)); // taken: the next line is announced again
}

TEST(LogQueue, KeepsTheNewestWhileNobodyTakes) {
    auto queue = std::make_unique<LogQueue>();
    for (int i = 0; i < 300; ++i) {
        NKMOD_LOGENTRY e = entry(1, "line " + std::to_string(i));
        queue->push(&e);
    }
    EXPECT_EQ(LogQueue::kCapacity, queue->waiting());
    const std::vector<std::string> texts = takeAll(*queue);
    ASSERT_EQ(256u, texts.size());
    EXPECT_EQ("1line 44", texts.front());
    EXPECT_EQ("1line 299", texts.back());
}

TEST(LogQueue, ClearsAndTheReplayOverlap) {
    auto queue = std::make_unique<LogQueue>();
    NKMOD_LOGENTRY a = entry(0, "a"), b = entry(0, "b"), c = entry(0, "c");
    queue->push(&a);
    queue->push(&b);
    queue->push(nullptr);
    queue->push(&c);
    bool cleared = false;
    EXPECT_EQ((std::vector<std::string>{"0c"}), takeAll(*queue, &cleared));
    EXPECT_TRUE(cleared);
    // A new view's snapshot held a and b already: they are shown once.
    queue->push(&a);
    queue->push(&b);
    queue->push(&c);
    EXPECT_EQ(2u, queue->drop(2));
    EXPECT_EQ((std::vector<std::string>{"0c"}), takeAll(*queue));
    EXPECT_EQ(0u, queue->drop(5));
    // After a clear nothing is dropped: what came after it is new.
    queue->push(nullptr);
    queue->push(&a);
    EXPECT_EQ(0u, queue->drop(1));
    EXPECT_EQ((std::vector<std::string>{"0a"}), takeAll(*queue, &cleared));
    EXPECT_TRUE(cleared);
}

// Four writers against a reader that takes only when told, as the UI thread
// does on the posted message. Together they write fewer lines than the queue
// keeps, so however slow the reader is, every line arrives, in its writer's
// order, once, and the last lines arrive without any push after them.
TEST(LogQueue, ManyWritersOneReader) {
    auto queue = std::make_unique<LogQueue>();
    std::mutex lock;
    std::condition_variable told;
    int announcements = 0;
    constexpr int kWriters = 4;
    constexpr int kLines = 60; // 240 lines in all
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kLines; ++i) {
                NKMOD_LOGENTRY e = entry(static_cast<uint8_t>(w), std::to_string(i));
                if (queue->push(&e)) {
                    std::lock_guard<std::mutex> guard(lock);
                    ++announcements;
                    told.notify_one();
                }
            }
        });
    }
    std::vector<int> last(kWriters, -1);
    std::vector<NKMOD_LOGENTRY> out(64);
    int received = 0;
    bool failed = false;
    while (!failed && received < kWriters * kLines) {
        {
            std::unique_lock<std::mutex> guard(lock);
            if (!told.wait_for(guard, std::chrono::seconds(60), [&] { return announcements > 0; })) {
                ADD_FAILURE() << "an announcement was lost after " << received << " lines";
                failed = true;
                break;
            }
            --announcements;
        }
        bool cleared = false;
        uint32_t n;
        while (!failed && (n = queue->take(out.data(), 64, &cleared)) != 0) {
            for (uint32_t i = 0; i < n; ++i) {
                const int w = out[i].level;
                const int line = std::stoi(narrow(out[i].text));
                if (w >= kWriters || line != last[w] + 1) {
                    ADD_FAILURE() << "writer " << w << " line " << line << " after " << last[w];
                    failed = true;
                    break;
                }
                last[w] = line;
                ++received;
            }
        }
    }
    for (std::thread& t : writers) t.join();
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(kLines - 1, last[w]);
    EXPECT_EQ(0u, queue->waiting());
}

}  // namespace
}  // namespace nk
