// Machine state files. The records come from modules and the files from disk,
// so neither is trusted: sizes are taken in 64 bits, a module is never handed
// a buffer smaller than the size it asked for, and a file is checked whole
// before any module sees a byte of it.
#include "statefile.h"

#include <cstring>
#include <string>
#include <vector>

#include "builder.h"
#include "format.h"
#include "hostservices.h"
#include "ini.h"
#include "log.h"
#include "platform.h"
#include "text.h"
#include "wholefile.h"

namespace nk {

namespace {

constexpr uint32_t kMsgInvalidFile = 0x3001;
constexpr uint32_t kMsgRefusedSetAside = 0x3008;
constexpr uint32_t kMsgNoMemory = 0x3802;
constexpr uint32_t kMsgNotRead = 0x3804;
constexpr uint32_t kMsgNotWritten = 0x3805;

constexpr int32_t kKeywordState = 11;
constexpr int32_t kKeywordImage = 12;

// A save entry whose point is a state-record port.
struct StateEntry {
    NKMOD_INSTANCE* instance;
    uint32_t sub;
};

// One record of a file being written: a heap block of capacity bytes, of
// which length hold the module's state.
struct PendingRecord {
    uint8_t* data = nullptr;
    uint32_t length = 0;
};

class PendingRecords {
public:
    ~PendingRecords() {
        for (PendingRecord& record : records_) memFree(record.data);
    }
    std::vector<PendingRecord>& list() { return records_; }

private:
    std::vector<PendingRecord> records_;
};

class HeapBlock {
public:
    explicit HeapBlock(void* block = nullptr) : block_(block) {}
    ~HeapBlock() { memFree(block_); }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    void reset(void* block) {
        memFree(block_);
        block_ = block;
    }
    uint8_t* bytes() const { return static_cast<uint8_t*>(block_); }
    void* release() {
        void* block = block_;
        block_ = nullptr;
        return block;
    }

private:
    void* block_;
};

uint64_t paddedRecordBytes(uint64_t length) { return 4 + ((length + 3) & ~uint64_t{3}); }

uint32_t readLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t readLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void writeLe32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

void writeLe16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// The save section, or null when the machine has none or the keyword is not
// one of the section's two.
const NKMOD_INISECTION* saveSection(const NKMOD_MACHINE* machine, const char16_t* keyword, int32_t* index) {
    if (!hostReady() || !machine || !machine->system || !machine->system->description || !keyword) return nullptr;
    *index = findHostKeyword(keyword);
    if (*index != kKeywordState && *index != kKeywordImage) return nullptr;
    return iniSection(machine->system->description, u"save");
}

// The entries of the keyword whose points are state-record ports, in
// section order; the others are skipped.
std::vector<StateEntry> stateEntries(const NKMOD_MACHINE* machine, const NKMOD_INISECTION* section,
                                     int32_t keywordIndex) {
    std::vector<StateEntry> entries;
    for (uint32_t i = 0; i < section->entryCount; ++i) {
        const NKMOD_INIENTRY& entry = section->entries[i];
        if (findHostKeyword(entry.key) != keywordIndex) continue;
        const NkConnectionPoint* point = findPoint(machine, entry.value);
        if (!point || point->portKind != NKPORT_CONTROL || (point->value & 0xFFFF0000u) != NKCTRL_STATESAVE) continue;
        if (!point->instance || !point->instance->control) continue;
        entries.push_back({point->instance, point->value & 0xFFFFu});
    }
    return entries;
}

int32_t askForState(const StateEntry& entry, uint64_t capacity, void* buffer) {
    return entry.instance->control(entry.instance, NKCTRL_BACKUPSTATE | entry.sub, capacity, buffer);
}

// Takes one module's record into a block of its own. 0 with the record (its
// length 0 when the module has none after all), -4 when no block can be had.
int32_t takeRecord(const StateEntry& entry, uint32_t size, const char16_t* path, PendingRecord* out) {
    uint32_t capacity = size;
    HeapBlock block(memAlloc(capacity));
    if (!block.bytes()) return NKRESULT_NOMEMORY;
    int32_t answer = askForState(entry, capacity, block.bytes());
    if (answer > 0 && static_cast<uint32_t>(answer) > capacity) {
        // The state grew since the size was asked: ask again with room for
        // what it needs now.
        capacity = static_cast<uint32_t>(answer);
        block.reset(memAlloc(capacity));
        if (!block.bytes()) return NKRESULT_NOMEMORY;
        answer = askForState(entry, capacity, block.bytes());
        if (answer > 0 && static_cast<uint32_t>(answer) > capacity) {
            logPrintf(u"\002state file %s: a record kept growing while it was saved and is left out", path);
            return NKRESULT_OK;
        }
    }
    if (answer <= 0) return NKRESULT_OK;
    out->data = static_cast<uint8_t*>(block.release());
    out->length = static_cast<uint32_t>(answer);
    return NKRESULT_OK;
}

}  // namespace

int32_t saveMachineState(NKMOD_MACHINE* machine, const char16_t* path, const char16_t* keyword) {
    int32_t keywordIndex = -1;
    const NKMOD_INISECTION* section = saveSection(machine, keyword, &keywordIndex);
    if (!section || section->entryCount == 0 || !path || !path[0]) return 1;
    const std::vector<StateEntry> entries = stateEntries(machine, section, keywordIndex);

    // First pass: the size of each record. Only modules that have a record
    // are asked for it.
    std::vector<uint32_t> sizes(entries.size(), 0);
    bool any = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const int32_t answer = askForState(entries[i], 0, nullptr);
        if (answer > 0) {
            sizes[i] = static_cast<uint32_t>(answer);
            any = true;
        }
    }
    if (!any) return 1;

    // Second pass: each record into a block of the size its module gave.
    PendingRecords records;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (sizes[i] == 0) continue;
        PendingRecord record;
        if (takeRecord(entries[i], sizes[i], path, &record) != NKRESULT_OK) {
            logMessage(machine->langTable, kMsgNoMemory);
            return NKRESULT_NOMEMORY;
        }
        if (record.length > 0) records.list().push_back(record);
    }
    if (records.list().empty()) return 1;

    // A file the reader would refuse is not written at all: the old one is
    // worth more than one that loses every record.
    uint64_t payload = 0;
    for (const PendingRecord& record : records.list()) payload += paddedRecordBytes(record.length);
    if (records.list().size() > kStateFileMaxRecords || payload + kStateFileHeaderBytes > kStateFileMaxBytes) {
        logPrintf(u"\002state file %s: %u records of %u bytes do not fit in a state file", path,
                  static_cast<uint32_t>(records.list().size()),
                  static_cast<uint32_t>(payload > 0xFFFFFFFFu ? 0xFFFFFFFFu : payload));
        logMessage(machine->langTable, kMsgNotWritten, path);
        return NKRESULT_FAILED;
    }

    const uint32_t fileBytes = static_cast<uint32_t>(payload) + kStateFileHeaderBytes;
    HeapBlock file(memAllocZero(fileBytes));
    if (!file.bytes()) {
        logMessage(machine->langTable, kMsgNoMemory);
        return NKRESULT_NOMEMORY;
    }
    uint8_t* out = file.bytes();
    std::memcpy(out, "NKMS", 4);
    writeLe16(out + 4, kStateFileVersion);
    writeLe16(out + 6, static_cast<uint16_t>(records.list().size()));
    writeLe32(out + 8, static_cast<uint32_t>(payload));
    out += kStateFileHeaderBytes;
    for (const PendingRecord& record : records.list()) {
        writeLe32(out, record.length);
        std::memcpy(out + 4, record.data, record.length);
        out += paddedRecordBytes(record.length);
    }

    const int32_t written = writeFile(path, file.bytes(), static_cast<int32_t>(fileBytes));
    if (written == 0) return NKRESULT_OK;
    logMessage(machine->langTable, kMsgNotWritten, path);
    return written == 1 ? 1 : NKRESULT_FAILED;
}

namespace {

// Why a file is not a state file, or null when it is one.
const char16_t* invalidReason(const uint8_t* bytes, uint32_t size) {
    if (size < kStateFileHeaderBytes) return u"shorter than its header";
    if (std::memcmp(bytes, "NKMS", 4) != 0) return u"not a state file";
    if (readLe16(bytes + 4) != kStateFileVersion) return u"an unknown version";
    const uint64_t payload = readLe32(bytes + 8);
    if (payload + kStateFileHeaderBytes > size) return u"cut short: its payload size is larger than the file";
    if (payload + kStateFileHeaderBytes < size) return u"its payload size is smaller than the file";
    const uint32_t count = readLe16(bytes + 6);
    uint64_t position = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (payload - position < 4) return u"a record runs past the end of the file";
        const uint64_t step = paddedRecordBytes(readLe32(bytes + kStateFileHeaderBytes + position));
        if (step > payload - position) return u"a record runs past the end of the file";
        position += step;
    }
    if (position != payload) return u"its records end before its payload does";
    return nullptr;
}

// Moves a broken file out of the way, so that it is neither read again at
// the next start nor lost before someone could look at it.
void setAside(const char16_t* path, const char16_t* reason) {
    std::u16string bad(path);
    bad += u".bad";
    if (bad.size() < NKMOD_PATH_UNITS && replaceFile(path, bad.c_str()) == 0) {
        logPrintf(u"\002state file %s: %s; set aside as %s", path, reason, bad.c_str());
    } else {
        logPrintf(u"\002state file %s: %s; it could not be set aside", path, reason);
    }
}

bool fileExists(const char16_t* path) {
    NKMOD_FILESTAT stat{};
    return fileStat(path, &stat) == 0;
}

// A file some of whose records the machine refused (a save of another board,
// revision or machine) still holds data worth keeping, and the machine would
// write its own over it at exit: it moves to a name of its own, never
// replacing an earlier one. The user learns the name from the warning, the
// first of the load. When it cannot be moved, the machine writes no file of
// that path this session.
void setRefusedAside(NKMOD_MACHINE* machine, const char16_t* path, const char16_t* detail) {
    constexpr uint32_t kTries = 100;
    for (uint32_t k = 1; k <= kTries; ++k) {
        std::u16string aside(path);
        aside += u".refused";
        if (k > 1) {
            char16_t number[12];
            formatText(number, 12, u"-%u", k);
            aside += number;
        }
        if (aside.size() >= NKMOD_PATH_UNITS) break;
        if (fileExists(aside.c_str())) continue;
        if (replaceFile(path, aside.c_str()) != 0) break;
        logMessage(machine->langTable, kMsgRefusedSetAside, path, aside.c_str());
        logPrintf(u"\002state file %s: %s", path, detail);
        return;
    }
    logMessage(machine->langTable, kMsgInvalidFile, path);
    logPrintf(u"\002a state file that cannot be set aside stays, and the machine will not write over it: %s (%s)",
              path, detail);
    if (path == machine->programSavePath) machine->programSavePath[0] = 0;
    if (path == machine->statePath) machine->statePath[0] = 0;
}

}  // namespace

int32_t loadMachineState(NKMOD_MACHINE* machine, const char16_t* path, const char16_t* keyword) {
    int32_t keywordIndex = -1;
    const NKMOD_INISECTION* section = saveSection(machine, keyword, &keywordIndex);
    if (!section || !path || !path[0]) return 1;

    void* contents = nullptr;
    uint32_t size = 0;
    const int32_t read = readFile(path, &contents, &size);
    if (read == 1) return 1;
    if (read != 0) {
        logMessage(machine->langTable, kMsgNotRead, path);
        NKMOD_FILESTAT stat{};
        if (read == -1 && fileStat(path, &stat) == 0 && !(stat.flags & NKFILE_DIRECTORY) && stat.size == 0) {
            setAside(path, u"empty");
        }
        return read == NKRESULT_NOMEMORY ? NKRESULT_NOMEMORY : NKRESULT_FAILED;
    }
    HeapBlock file(contents);
    const uint8_t* bytes = file.bytes();
    if (const char16_t* reason = invalidReason(bytes, size)) {
        logMessage(machine->langTable, kMsgInvalidFile, path);
        setAside(path, reason);
        return NKRESULT_FAILED;
    }

    // Each record goes to the first entry from here on that takes it.
    const std::vector<StateEntry> entries = stateEntries(machine, section, keywordIndex);
    uint32_t recordsLeft = readLe16(bytes + 6);
    uint64_t position = kStateFileHeaderBytes;
    bool everyEntry = true;
    for (const StateEntry& entry : entries) {
        if (recordsLeft == 0) {
            everyEntry = false;
            break;
        }
        const uint32_t length = readLe32(bytes + position);
        uint8_t* data = file.bytes() + position + 4;
        if (entry.instance->control(entry.instance, NKCTRL_RESTORESTATE | entry.sub, length, data) == 0) {
            position += paddedRecordBytes(length);
            --recordsLeft;
        }
    }
    if (everyEntry && recordsLeft == 0) return NKRESULT_OK;
    if (!everyEntry) {
        // Every record was taken: the file the machine writes keeps them.
        logMessage(machine->langTable, kMsgInvalidFile, path);
        logPrintf(u"\002state file %s: it holds fewer records than the machine saves", path);
    } else {
        char16_t detail[96];
        formatText(detail, 96, u"%u of its records were not taken by the machine", recordsLeft);
        setRefusedAside(machine, path, detail);
    }
    return NKRESULT_BADARG;
}

}  // namespace nk
