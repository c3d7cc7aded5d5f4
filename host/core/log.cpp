// The program's log ring. Lines arrive from the machine thread, the UI thread
// and the front end's helper threads, and the debugger's log view reads the
// ring from the UI thread, so every access to the ring goes through one lock.
// The sink is never called under that lock: it sends a window message to the
// UI thread, which may itself be waiting to write a line. Calls of the sink
// are counted, so that whoever takes a sink away can wait for the calls of
// the old one to end.
#include "log.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

#include "format.h"
#include "platform.h"

namespace nk {
namespace {

// Formatted messages are cut to this many units before the stamp is added.
constexpr size_t kMessageUnits = 253;
// A question's text is cut to this many units.
constexpr size_t kQuestionUnits = 1024;

struct LogRing {
    uint32_t writeIndex;
    int32_t lineCount;
    NKMOD_LOGENTRY entries[NKMOD_LOG_ENTRIES];
};

std::mutex ringLock;
LogRing ring;
NKMOD_LOGSINK sink;
void* sinkContext;
LogClock stampClock = localDateTime;
QuestionHandler questionHandler;
void* questionContext;

// Running sink calls, under the ring's lock: those that began under the
// current sink and those that began under an earlier one. Setting a sink
// moves the current ones to the earlier ones and waits until those have
// ended, except the calls of its own thread.
uint64_t sinkGeneration;
uint32_t callsNow;
uint32_t callsBefore;
std::condition_variable callsEnded;
thread_local uint32_t ownCalls;

// Calls the sink taken under the lock (with its generation) and counts the
// call out again.
int64_t callSink(NKMOD_LOGSINK currentSink, void* context, uint64_t generation, const NKMOD_LOGENTRY* entry) {
    ++ownCalls;
    const int64_t result = currentSink(entry, context);
    --ownCalls;
    std::lock_guard<std::mutex> guard(ringLock);
    if (generation == sinkGeneration) {
        --callsNow;
    } else {
        --callsBefore;
        callsEnded.notify_all();
    }
    return result;
}

// Clears the ring (a null format) and tells the sink.
int64_t clearLog() {
    NKMOD_LOGSINK currentSink;
    void* context;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> guard(ringLock);
        ring.writeIndex = 0;
        ring.lineCount = 0;
        currentSink = sink;
        context = sinkContext;
        generation = sinkGeneration;
        if (currentSink) ++callsNow;
    }
    return currentSink ? callSink(currentSink, context, generation, nullptr) : 0;
}

int64_t writeLine(uint8_t level, const char16_t* format, const char* signature, va_list args) {
    char16_t message[kMessageUnits + 1];
    formatChecked(message, sizeof message / sizeof message[0], format, signature, args);

    NKMOD_DATETIME now{};
    LogClock readClock;
    {
        std::lock_guard<std::mutex> guard(ringLock);
        readClock = stampClock;
    }
    readClock(&now);

    NKMOD_LOGENTRY line;
    line.level = level;
    int32_t length = formatText(line.text, NKMOD_LOG_UNITS, u"%d:%02d:%02d  %s", now.hour, now.minute,
                                now.second, message);

    NKMOD_LOGSINK currentSink;
    void* context;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> guard(ringLock);
        NKMOD_LOGENTRY& entry = ring.entries[ring.writeIndex % NKMOD_LOG_ENTRIES];
        ++ring.writeIndex;
        if (ring.lineCount < NKMOD_LOG_ENTRIES) ++ring.lineCount;
        entry = line;
        currentSink = sink;
        context = sinkContext;
        generation = sinkGeneration;
        if (currentSink) ++callsNow;
    }
    return currentSink ? callSink(currentSink, context, generation, &line) : length;
}

// The text of a message id: the machine's own string, else the language
// file's string, else null. Both trees keep smaller keys on the left.
const char16_t* findTreeText(const NKMOD_TREE& tree, uint32_t key) {
    const NKMOD_TREENODE* node = tree.root;
    while (node && node->key != key) node = key < node->key ? node->left : node->right;
    return node ? reinterpret_cast<const char16_t*>(node->owner) : nullptr;
}

const char16_t* messageText(const NKMOD_LANGTABLE* table, uint16_t id) {
    if (!table) return nullptr;
    if (const char16_t* own = findTreeText(table->tree, id)) return own;
    if (table->resources) return findTreeText(table->resources->tree, NKMOD_RESSTRING(id));
    return nullptr;
}

} // namespace

int64_t logPrintfV(const char16_t* format, va_list args) {
    if (!format) return clearLog();
    if (*format == 0) return NKRESULT_BADARG;
    uint8_t level = 0;
    if (*format < 4) {
        // A leading unit 0-3 is the level and not part of the text.
        level = static_cast<uint8_t>(*format);
        ++format;
    }
    return writeLine(level, format, nullptr, args);
}

int64_t logPrintf(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int64_t result = logPrintfV(format, args);
    va_end(args);
    return result;
}

int64_t logMessageV(const NKMOD_LANGTABLE* table, uint32_t id, va_list args) {
    const uint16_t key = static_cast<uint16_t>(id & 0xFFFF);
    const char16_t* text = messageText(table, key);
    if (!text) text = u"???";
    // Message texts come from files; an unlisted id gets no arguments read.
    const char* signature = messageSignature(key);
    return writeLine(static_cast<uint8_t>((key >> 11) & 3), text, signature ? signature : "", args);
}

int64_t logMessage(const NKMOD_LANGTABLE* table, uint32_t id, ...) {
    va_list args;
    va_start(args, id);
    int64_t result = logMessageV(table, id, args);
    va_end(args);
    return result;
}

namespace {

// Whether the buttons offer an answer.
bool offered(uint32_t buttons, int32_t answer) {
    switch (buttons) {
    case NKASK_YESNOCANCEL: return answer == NKASK_YES || answer == NKASK_NO || answer == NKASK_CANCEL;
    case NKASK_YESNO: return answer == NKASK_YES || answer == NKASK_NO;
    default: return answer == NKASK_OK;
    }
}

const char16_t* answerName(int32_t answer) {
    switch (answer) {
    case NKASK_YES: return u"yes";
    case NKASK_NO: return u"no";
    case NKASK_CANCEL: return u"cancel";
    default: return u"ok";
    }
}

}  // namespace

void setQuestionHandler(QuestionHandler handler, void* context) {
    std::lock_guard<std::mutex> guard(ringLock);
    questionHandler = handler;
    questionContext = context;
}

int32_t askUserV(const NKMOD_LANGTABLE* table, uint32_t id, uint32_t choices, va_list args) {
    const uint16_t key = static_cast<uint16_t>(id & 0xFFFF);
    const char16_t* text = messageText(table, key);
    if (!text) text = u"???";
    const char* signature = messageSignature(key);
    char16_t question[kQuestionUnits];
    formatChecked(question, kQuestionUnits, text, signature ? signature : "", args);
    const uint32_t buttons = choices & 0xFF;
    int32_t answer = static_cast<int32_t>((choices >> 8) & 0xFF);
    if (!offered(buttons, answer)) answer = buttons == NKASK_OKONLY ? NKASK_OK : NKASK_CANCEL;
    QuestionHandler handler;
    void* context;
    {
        std::lock_guard<std::mutex> guard(ringLock);
        handler = questionHandler;
        context = questionContext;
    }
    logPrintf(u"%s", question);
    if (handler) {
        const int32_t chosen = handler(question, choices, context);
        if (offered(buttons, chosen)) answer = chosen;
    }
    logPrintf(u"  -> %s", answerName(answer));
    return answer;
}

int32_t askUser(const NKMOD_LANGTABLE* table, uint32_t id, uint32_t choices, ...) {
    va_list args;
    va_start(args, choices);
    const int32_t answer = askUserV(table, id, choices, args);
    va_end(args);
    return answer;
}

void logSetSink(NKMOD_LOGSINK newSink, void* context, void (*whileWaiting)(void* waitContext), void* waitContext) {
    std::unique_lock<std::mutex> guard(ringLock);
    sink = newSink;
    sinkContext = context;
    ++sinkGeneration;
    callsBefore += callsNow;
    callsNow = 0;
    // Every call of this thread began before the change.
    while (callsBefore > ownCalls) {
        if (!whileWaiting) {
            callsEnded.wait(guard);
            continue;
        }
        guard.unlock();
        whileWaiting(waitContext);
        guard.lock();
        if (callsBefore > ownCalls) callsEnded.wait_for(guard, std::chrono::milliseconds(1));
    }
}

void logSetClock(LogClock newClock) {
    std::lock_guard<std::mutex> guard(ringLock);
    stampClock = newClock ? newClock : localDateTime;
}

void logReplay(void (*visit)(const NKMOD_LOGENTRY* entry, void* context), void* context) {
    // 128 KiB is too much for a thread's stack; the snapshot lives on the heap.
    struct Snapshot {
        int32_t count;
        NKMOD_LOGENTRY entries[NKMOD_LOG_ENTRIES];
    };
    std::unique_ptr<Snapshot> snapshot(new (std::nothrow) Snapshot);
    if (!snapshot) return;
    {
        std::lock_guard<std::mutex> guard(ringLock);
        snapshot->count = ring.lineCount;
        uint32_t first = ring.writeIndex - static_cast<uint32_t>(ring.lineCount);
        for (int32_t i = 0; i < ring.lineCount; ++i) {
            snapshot->entries[i] = ring.entries[(first + static_cast<uint32_t>(i)) % NKMOD_LOG_ENTRIES];
        }
    }
    for (int32_t i = 0; i < snapshot->count; ++i) visit(&snapshot->entries[i], context);
}

int32_t logLineCount() {
    std::lock_guard<std::mutex> guard(ringLock);
    return ring.lineCount;
}

uint32_t logWriteIndex() {
    std::lock_guard<std::mutex> guard(ringLock);
    return ring.writeIndex;
}

bool logFindSince(uint32_t mark, uint8_t level, NKMOD_LOGENTRY* out, uint32_t* next) {
    std::lock_guard<std::mutex> guard(ringLock);
    const uint32_t oldest = ring.writeIndex - static_cast<uint32_t>(ring.lineCount);
    // A mark from before the ring's oldest line (or from before a clear)
    // starts at the oldest line it still holds.
    uint32_t index = mark - oldest <= ring.writeIndex - oldest ? mark : oldest;
    for (; index != ring.writeIndex; ++index) {
        const NKMOD_LOGENTRY& entry = ring.entries[index % NKMOD_LOG_ENTRIES];
        if (entry.level == level) {
            *out = entry;
            if (next) *next = index + 1;
            return true;
        }
    }
    return false;
}

} // namespace nk
