#include "logqueue.h"

namespace nk {

bool LogQueue::push(const NKMOD_LOGENTRY* entry) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!entry) {
        first_ = 0;
        count_ = 0;
        cleared_ = true;
    } else {
        if (count_ == kCapacity) {
            // The view keeps only the newest lines anyway.
            first_ = (first_ + 1) % kCapacity;
            --count_;
        }
        entries_[(first_ + count_) % kCapacity] = *entry;
        ++count_;
    }
    if (announced_) return false;
    announced_ = true;
    return true;
}

uint32_t LogQueue::take(NKMOD_LOGENTRY* out, uint32_t capacity, bool* cleared) {
    std::lock_guard<std::mutex> guard(lock_);
    *cleared = cleared_;
    cleared_ = false;
    uint32_t n = count_ < capacity ? count_ : capacity;
    for (uint32_t i = 0; i < n; ++i) out[i] = entries_[(first_ + i) % kCapacity];
    first_ = (first_ + n) % kCapacity;
    count_ -= n;
    if (count_ == 0) announced_ = false;
    return n;
}

uint32_t LogQueue::drop(uint32_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    if (cleared_) return 0;
    const uint32_t n = count_ < count ? count_ : count;
    first_ = (first_ + n) % kCapacity;
    count_ -= n;
    return n;
}

uint32_t LogQueue::waiting() {
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
}

void LogQueue::reset() {
    std::lock_guard<std::mutex> guard(lock_);
    first_ = 0;
    count_ = 0;
    cleared_ = false;
    announced_ = false;
}

}  // namespace nk
