// The test-host interface (abi/testhost/nktesthost.h) answered by the host
// itself: what module files' tests and benchmarks link instead of the host
// core, and what the host's own tests share with them.
#include "testhost/nktesthost.h"

#include <deque>
#include <mutex>

#include "clock.h"
#include "debugreads.h"
#include "hostservices.h"
#include "loader.h"
#include "log.h"
#include "text.h"

namespace nk::test {

const NKMOD_HOST* startHost(const char16_t* programFolder) {
    if (!nk::hostReady()) {
        nk::setProgramFolderForTests(programFolder);
        if (nk::buildHostServices() != 0) return nullptr;
    }
    return nk::hostServices();
}

NKMOD_INSTANCE* createClock(uint32_t frequency) { return nk::clockgenCreate(nullptr, frequency, 0, 0); }

void beginCommand(NKMOD_CLOCKGEN* clock) { nk::clockBeginCommand(clock); }

void endCommand(NKMOD_CLOCKGEN* clock) { nk::clockEndCommand(clock); }

std::vector<LogLine> logLines() {
    std::vector<LogLine> lines;
    nk::logReplay(
        [](const NKMOD_LOGENTRY* entry, void* context) {
            std::string text = narrow(entry->text);
            const size_t stamp = text.find("  ");
            if (stamp != std::string::npos) text = text.substr(stamp + 2);
            static_cast<std::vector<LogLine>*>(context)->push_back({entry->level, text});
        },
        &lines);
    return lines;
}

std::vector<std::string> logLinesOf(uint8_t level) {
    struct Wanted {
        uint8_t level;
        std::vector<std::string> lines;
    } wanted{level, {}};
    nk::logReplay(
        [](const NKMOD_LOGENTRY* entry, void* context) {
            auto* out = static_cast<Wanted*>(context);
            if (entry->level == out->level) out->lines.push_back(narrow(entry->text));
        },
        &wanted);
    return wanted.lines;
}

namespace {

struct Questions {
    std::mutex lock;
    std::deque<int32_t> answers;
    std::vector<std::string> asked;
};

Questions& questions() {
    static Questions q;
    return q;
}

int32_t answerFromTheTest(const char16_t* text, uint32_t, void*) {
    Questions& q = questions();
    std::lock_guard<std::mutex> guard(q.lock);
    q.asked.push_back(narrow(text));
    if (q.answers.empty()) return 0; // the default stands
    const int32_t answer = q.answers.front();
    q.answers.pop_front();
    return answer;
}

}  // namespace

void answerQuestions(std::vector<int32_t> answers) {
    Questions& q = questions();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        q.answers.assign(answers.begin(), answers.end());
        q.asked.clear();
    }
    nk::setQuestionHandler(answerFromTheTest, nullptr);
}

std::vector<std::string> takeQuestions() {
    Questions& q = questions();
    std::lock_guard<std::mutex> guard(q.lock);
    std::vector<std::string> asked;
    asked.swap(q.asked);
    return asked;
}

DebugLook::DebugLook() { nk::beginDebugReads(); }

DebugLook::~DebugLook() { nk::endDebugReads(); }

void logClear() { nk::logPrintf(nullptr); }

uint32_t logMark() { return nk::logWriteIndex(); }

namespace {

template <class Bytes>
Bytes storedZipOf(const std::vector<std::pair<std::string, Bytes>>& members, const std::vector<uint32_t>& declared) {
    Bytes zip;
    Bytes central;
    auto put = [](Bytes& out, uint64_t value, int bytes) {
        for (int k = 0; k < bytes; ++k) out.push_back(static_cast<typename Bytes::value_type>(value >> (8 * k)));
    };
    for (size_t m = 0; m < members.size(); ++m) {
        const auto& [name, data] = members[m];
        const uint64_t size = m < declared.size() && declared[m] != 0 ? declared[m] : data.size();
        const uint32_t crc = nk::crc32(data.data(), static_cast<int32_t>(size < data.size() ? size : data.size()));
        const uint64_t offset = zip.size();
        for (int isCentral = 0; isCentral < 2; ++isCentral) {
            Bytes& h = isCentral ? central : zip;
            put(h, isCentral ? 0x02014B50u : 0x04034B50u, 4);
            if (isCentral) put(h, 20, 2); // made by
            put(h, 20, 2);                // needed to extract
            put(h, 0, 2);                 // flags
            put(h, 0, 2);                 // stored
            put(h, 0, 2);                 // time
            put(h, 0x21, 2);              // date: 1 January 1980
            put(h, crc, 4);
            put(h, data.size(), 4); // compressed: what the member holds
            put(h, size, 4);
            put(h, name.size(), 2);
            put(h, 0, 2); // extra field
            if (isCentral) {
                put(h, 0, 2); // comment
                put(h, 0, 2); // disk
                put(h, 0, 2); // internal attributes
                put(h, 0, 4); // external attributes
                put(h, offset, 4);
            }
            h.insert(h.end(), name.begin(), name.end());
            if (!isCentral) h.insert(h.end(), data.begin(), data.end());
        }
    }
    const uint64_t centralAt = zip.size();
    zip.insert(zip.end(), central.begin(), central.end());
    put(zip, 0x06054B50u, 4);
    put(zip, 0, 2); // disk
    put(zip, 0, 2); // disk of the directory
    put(zip, members.size(), 2);
    put(zip, members.size(), 2);
    put(zip, central.size(), 4);
    put(zip, centralAt, 4);
    put(zip, 0, 2); // comment
    return zip;
}

}  // namespace

std::string storedZip(const std::vector<std::pair<std::string, std::string>>& members,
                      const std::vector<uint32_t>& declared) {
    return storedZipOf(members, declared);
}

std::vector<uint8_t> storedZip(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members,
                               const std::vector<uint32_t>& declared) {
    return storedZipOf(members, declared);
}

}  // namespace nk::test
