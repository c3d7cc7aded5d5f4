// The log view's hand-over of log lines from the threads that write them to
// the UI thread that shows them. The host calls the view's sink on the
// writing thread (the machine thread, the UI thread, the front end's
// helpers); the sink only copies the entry into this queue and, when the
// queue was not already announced, tells the UI thread with a posted
// message. Nothing here waits for the UI thread, and the UI thread holds the
// queue's lock only to copy entries out, so no logging thread and no wait
// on the UI thread can block each other.
#pragma once

#include <cstdint>
#include <mutex>

#include "nkmod.h"

namespace nk {

class LogQueue {
public:
    // The newest lines the queue keeps while the UI thread does not come
    // for them: as many as the view shows.
    static constexpr uint32_t kCapacity = NKMOD_LOG_ENTRIES;

    // Any thread. A copy of entry joins the queue (the oldest waiting one
    // goes when it is full); a null entry is a clear of the log: the lines
    // waiting go, and the reader is told to empty its list first. True when
    // the reader must be told (the first push since the last take).
    bool push(const NKMOD_LOGENTRY* entry);

    // The UI thread: moves up to capacity waiting lines, oldest first, into
    // out; *cleared is set when the log was cleared since the last take
    // (the lines returned came after that). The number moved. When lines
    // remain, the caller comes again (they are not announced again).
    uint32_t take(NKMOD_LOGENTRY* out, uint32_t capacity, bool* cleared);

    // Drops up to count of the oldest waiting lines (a new view's lines that
    // its snapshot of the ring holds already); nothing once a clear came
    // after them. The number dropped.
    uint32_t drop(uint32_t count);
    // Lines waiting (for tests).
    uint32_t waiting();
    // Forgets everything and the announcement.
    void reset();

private:
    std::mutex lock_;
    NKMOD_LOGENTRY entries_[kCapacity];
    uint32_t first_ = 0;
    uint32_t count_ = 0;
    bool cleared_ = false;
    bool announced_ = false;
};

}  // namespace nk
