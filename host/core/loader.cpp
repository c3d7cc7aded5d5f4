#include "loader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "builtin.h"
#include "containers.h"
#include "hostservices.h"
#include "log.h"
#include "platform.h"

namespace nk {

namespace {

// Every path the loader builds fits this many units, terminator included.
constexpr size_t kPathUnits = 260;

constexpr char16_t kModuleSubfolder[] = u"module/x64/";
constexpr size_t kModuleSubfolderUnits = sizeof kModuleSubfolder / sizeof(char16_t) - 1;
constexpr char16_t kPattern[] = u"*.nkmod";
constexpr size_t kPatternUnits = sizeof kPattern / sizeof(char16_t) - 1;
constexpr char16_t kSuffix[] = u".nkmod";
constexpr size_t kSuffixUnits = sizeof kSuffix / sizeof(char16_t) - 1;

RegistrationBlock* chainHead = nullptr;
uint32_t chainCount = 0;

char16_t programFolderPath[kPathUnits];
char16_t moduleFolderPath[kPathUnits];

char16_t testProgramFolder[kPathUnits];
bool testProgramFolderSet = false;

// Where the tests were before the loader moved the process to the program
// folder; empty when nothing is to be restored.
constexpr int32_t kSavedDirectoryUnits = 4096;
char16_t savedDirectory[kSavedDirectoryUnits];

// The size of a registration block stays far inside the 32 bits of a heap
// request however many kinds a source may declare.
constexpr size_t kMaxBlockBytes =
    sizeof(RegistrationBlock) + size_t{kMaxKindsPerSource} * (sizeof(NKMOD_STRMAPNODE) + sizeof(NKMOD_INFO));
static_assert(kMaxBlockBytes < 0xFFFFFFFFu, "a registration block fits one heap request");
static_assert(sizeof(RegistrationBlock) % alignof(NKMOD_STRMAPNODE) == 0 &&
                  sizeof(NKMOD_STRMAPNODE) % alignof(NKMOD_INFO) == 0,
              "nodes and records follow the block header without padding");

size_t unitLength(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

char16_t foldAscii(char16_t unit) { return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit; }

bool hasModuleSuffix(const char16_t* name, size_t length) {
    if (length < kSuffixUnits) return false;
    const char16_t* tail = name + length - kSuffixUnits;
    for (size_t i = 0; i < kSuffixUnits; ++i) {
        if (foldAscii(tail[i]) != foldAscii(kSuffix[i])) return false;
    }
    return true;
}

void freeChain() {
    RegistrationBlock* block = chainHead;
    while (block) {
        RegistrationBlock* next = block->next;
        libraryClose(block->library);
        memFree(block);
        block = next;
    }
    chainHead = nullptr;
    chainCount = 0;
}

void resetRegistry(NKMOD_STRMAP* registry) {
    mapFree(registry);
    mapInit(registry);
}

enum class Refusal { none, tooManyKinds, badRecord, noMemory };

struct Registration {
    Refusal refusal;
    uint32_t detail; // the declared count, or the index of the bad record
};

Registration registerSource(const NKMOD_HOST* host, NKMOD_STRMAP* registry, void* library,
                            NKMOD_GETMODULEINFO info) {
    const uint32_t count = info(host, nullptr);
    if (count > kMaxKindsPerSource) return {Refusal::tooManyKinds, count};

    const size_t bytes = sizeof(RegistrationBlock) + size_t{count} * (sizeof(NKMOD_STRMAPNODE) + sizeof(NKMOD_INFO));
    auto* block = static_cast<RegistrationBlock*>(memAllocZero(static_cast<uint32_t>(bytes)));
    if (!block) return {Refusal::noMemory, count};
    block->nodes = reinterpret_cast<NKMOD_STRMAPNODE*>(block + 1);
    block->records = reinterpret_cast<NKMOD_INFO*>(block->nodes + count);
    block->count = count;
    block->library = library;

    // The answer is the count again; the records are what counts. Records
    // the source left unfilled stay zero and are refused below.
    info(host, block->records);

    // Checked before any name is entered, so that a refused source leaves
    // nothing behind in the registry.
    for (uint32_t i = 0; i < count; ++i) {
        const NKMOD_INFO& record = block->records[i];
        if (!record.name || !record.create.plain) {
            memFree(block);
            return {Refusal::badRecord, i};
        }
    }

    block->next = chainHead;
    chainHead = block;
    ++chainCount;

    for (uint32_t i = 0; i < count; ++i) {
        NKMOD_STRMAPNODE& node = block->nodes[i];
        node.key = block->records[i].name;
        node.value = &block->records[i];
        // A name that is already registered keeps its first record; this one
        // stays listed in the chain only.
        mapInsertNode(registry, &node);
    }
    return {Refusal::none, 0};
}

// Logs why a source was refused; source is a path, or a description.
void logRefusal(const char16_t* source, const Registration& result) {
    switch (result.refusal) {
    case Refusal::tooManyKinds:
        logPrintf(u"\x02" u"module file skipped, it declares %u kinds (at most %u): %s", result.detail,
                  kMaxKindsPerSource, source);
        break;
    case Refusal::badRecord:
        logPrintf(u"\x02" u"module file skipped, its kind record %u has no name or no create function: %s",
                  result.detail, source);
        break;
    case Refusal::noMemory:
        logPrintf(u"\x03" u"no memory to register the %u kinds of module file %s", result.detail, source);
        break;
    case Refusal::none:
        break;
    }
}

int32_t resultOf(const Registration& result) {
    switch (result.refusal) {
    case Refusal::none:
        return NKRESULT_OK;
    case Refusal::noMemory:
        return NKRESULT_NOMEMORY;
    default:
        return NKRESULT_BADARG;
    }
}

// Loads the module file at path and registers its kinds: 0, also when the
// file is skipped, or -4.
int32_t loadModuleFile(const NKMOD_HOST* host, NKMOD_STRMAP* registry, const char16_t* path) {
    void* library = libraryOpen(path);
    if (!library) {
        logPrintf(u"\x02" u"module file skipped, it cannot be loaded as a library: %s", path);
        return NKRESULT_OK;
    }
    void* symbol = librarySymbol(library, NKMOD_ENTRY_NAME);
    if (!symbol) {
        logPrintf(u"\x02" u"module file skipped, it has no export %hs: %s", NKMOD_ENTRY_NAME, path);
        libraryClose(library);
        return NKRESULT_OK;
    }
    NKMOD_GETMODULEINFO info;
    static_assert(sizeof info == sizeof symbol, "a library symbol holds a function address");
    std::memcpy(&info, &symbol, sizeof info);

    const Registration result = registerSource(host, registry, library, info);
    if (result.refusal == Refusal::none) return NKRESULT_OK;
    logRefusal(path, result);
    libraryClose(library);
    return result.refusal == Refusal::noMemory ? NKRESULT_NOMEMORY : NKRESULT_OK;
}

struct FoundEntry {
    bool directory;
    char16_t name[sizeof(NKMOD_FINDDATA::name) / sizeof(char16_t)];
};

// File systems list names in different orders, and the first registration of
// a name wins: sorting makes the winner the same everywhere. Upper-case
// folding first, as NTFS orders names; then exact order for names that differ
// only in case.
bool listedBefore(const FoundEntry& a, const FoundEntry& b) {
    const char16_t* x = a.name;
    const char16_t* y = b.name;
    for (; *x && *y; ++x, ++y) {
        const char16_t fx = foldAscii(*x);
        const char16_t fy = foldAscii(*y);
        if (fx != fy) return fx < fy;
    }
    if (*x || *y) return !*x;
    return std::u16string_view(a.name) < std::u16string_view(b.name);
}

// Collects the folder's matches of the module pattern, sorted. 1 when there
// is none, -4 when the list cannot be held.
int32_t listMatches(const char16_t* pattern, FoundEntry** entriesOut, size_t* countOut) {
    *entriesOut = nullptr;
    *countOut = 0;
    NKMOD_FINDDATA data;
    NKMOD_SEARCH search = findFirst(pattern, &data);
    if (!search) return NKRESULT_NOTHING;

    FoundEntry* entries = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    do {
        if (count == capacity) {
            const size_t grown = capacity ? capacity * 2 : 16;
            const size_t bytes = grown * sizeof(FoundEntry);
            FoundEntry* bigger = nullptr;
            if (bytes <= 0xFFFFFFFFu) bigger = static_cast<FoundEntry*>(memAlloc(static_cast<uint32_t>(bytes)));
            if (!bigger) {
                findClose(search);
                memFree(entries);
                return NKRESULT_NOMEMORY;
            }
            if (count) std::memcpy(bigger, entries, count * sizeof(FoundEntry));
            memFree(entries);
            entries = bigger;
            capacity = grown;
        }
        FoundEntry& entry = entries[count++];
        entry.directory = (data.flags & NKFILE_DIRECTORY) != 0;
        std::memcpy(entry.name, data.name, sizeof entry.name);
        entry.name[sizeof entry.name / sizeof(char16_t) - 1] = 0;
    } while (findNext(search, &data) == 0);
    findClose(search);

    std::sort(entries, entries + count, listedBefore);
    *entriesOut = entries;
    *countOut = count;
    return NKRESULT_OK;
}

// path holds the folder, ending in "/" at end - 1, in a buffer of kPathUnits.
// 0, 1 when the folder holds no match, or -4.
int32_t scanModuleDirectory(const NKMOD_HOST* host, NKMOD_STRMAP* registry, char16_t* path, size_t end,
                            bool topLevel) {
    if (end + kPatternUnits >= kPathUnits) {
        logPrintf(u"\x02" u"module folder skipped, its path is longer than %u characters: %s",
                  static_cast<uint32_t>(kPathUnits - 1 - kPatternUnits), path);
        return NKRESULT_NOTHING;
    }
    std::memcpy(path + end, kPattern, (kPatternUnits + 1) * sizeof(char16_t));
    FoundEntry* entries;
    size_t count;
    int32_t rc = listMatches(path, &entries, &count);
    path[end] = 0;
    if (rc != NKRESULT_OK) return rc;

    for (size_t i = 0; i < count && rc == NKRESULT_OK; ++i) {
        const FoundEntry& entry = entries[i];
        const size_t length = unitLength(entry.name);
        // The pattern alone may also match a short alias of a longer name.
        if (length <= kSuffixUnits || !hasModuleSuffix(entry.name, length)) continue;
        if (entry.directory) {
            // Only one level of folders, and never one that is hidden by its name.
            if (!topLevel || entry.name[0] == u'.') continue;
            if (end + length + 1 + kPatternUnits >= kPathUnits) {
                logPrintf(u"\x02" u"module folder skipped, its path is longer than %u characters: %s%s/",
                          static_cast<uint32_t>(kPathUnits - 1 - kPatternUnits), path, entry.name);
                continue;
            }
            std::memcpy(path + end, entry.name, length * sizeof(char16_t));
            path[end + length] = u'/';
            path[end + length + 1] = 0;
            if (scanModuleDirectory(host, registry, path, end + length + 1, false) == NKRESULT_NOMEMORY)
                rc = NKRESULT_NOMEMORY;
        } else {
            if (end + length >= kPathUnits) {
                logPrintf(u"\x02" u"module file skipped, its path is longer than %u characters: %s%s",
                          static_cast<uint32_t>(kPathUnits - 1), path, entry.name);
                continue;
            }
            std::memcpy(path + end, entry.name, (length + 1) * sizeof(char16_t));
            rc = loadModuleFile(host, registry, path);
        }
        path[end] = 0;
    }
    memFree(entries);
    return rc;
}

// Fills the program and module folders: false when the program folder is
// unknown or the module folder's path would not fit.
bool findProgramFolder() {
    char16_t folder[kPathUnits];
    int32_t length;
    if (testProgramFolderSet) {
        length = static_cast<int32_t>(unitLength(testProgramFolder));
        std::memcpy(folder, testProgramFolder, (static_cast<size_t>(length) + 1) * sizeof(char16_t));
    } else {
        length = getProgramDirectory(folder, static_cast<int32_t>(kPathUnits));
    }
    if (length <= 0) return false;
    for (int32_t i = 0; i < length; ++i) {
        if (folder[i] == u'\\') folder[i] = u'/';
    }
    size_t units = static_cast<size_t>(length);
    const bool addSlash = folder[units - 1] != u'/';
    // The module folder and the pattern searched in it must fit as well.
    if (units + (addSlash ? 1 : 0) + kModuleSubfolderUnits + kPatternUnits >= kPathUnits) return false;
    if (addSlash) folder[units++] = u'/';
    folder[units] = 0;
    std::memcpy(programFolderPath, folder, (units + 1) * sizeof(char16_t));
    std::memcpy(moduleFolderPath, folder, units * sizeof(char16_t));
    std::memcpy(moduleFolderPath + units, kModuleSubfolder, (kModuleSubfolderUnits + 1) * sizeof(char16_t));
    return true;
}

}  // namespace

int32_t loadModules(const NKMOD_HOST* host, NKMOD_STRMAP* registry) {
    // 1. Start from nothing: the log, an earlier chain and the registry whose
    //    nodes lived in it, and the global lock.
    logPrintf(nullptr);
    logSetSink(nullptr, nullptr);
    resetRegistry(registry);
    freeChain();
    lockRelease();

    // 2. Program and module folders.
    programFolderPath[0] = 0;
    moduleFolderPath[0] = 0;
    if (!findProgramFolder()) {
        logPrintf(u"\x03" u"the program folder cannot be read, or its path is longer than %u characters",
                  static_cast<uint32_t>(kPathUnits - 1 - kModuleSubfolderUnits - kPatternUnits));
        return NKRESULT_FAILED;
    }

    // 3. Every relative path of the host is relative to the program folder.
    if (savedDirectory[0] == 0 && getCurrentDirectory(savedDirectory, kSavedDirectoryUnits) < 0) savedDirectory[0] = 0;
    if (setCurrentDirectory(programFolderPath) != 0) {
        logPrintf(u"\x03" u"the program folder cannot be made the current directory: %s", programFolderPath);
        return NKRESULT_FAILED;
    }

    // 4. The built-in kinds come first, so no module file can replace one.
    int32_t rc = registerModuleFile(host, registry, nullptr, builtinModuleInfo);
    if (rc != NKRESULT_OK) {
        resetRegistry(registry);
        freeChain();
        return rc;
    }

    // 5. The module files.
    char16_t path[kPathUnits];
    const size_t end = unitLength(moduleFolderPath);
    std::memcpy(path, moduleFolderPath, (end + 1) * sizeof(char16_t));
    rc = scanModuleDirectory(host, registry, path, end, true);

    // 6. No local time offset is kept: the time services ask the platform,
    //    which knows the zone's rules for every date.
    return rc;
}

int32_t registerModuleFile(const NKMOD_HOST* host, NKMOD_STRMAP* registry, void* library,
                           NKMOD_GETMODULEINFO info) {
    if (!registry || !info) return NKRESULT_BADARG;
    const Registration result = registerSource(host, registry, library, info);
    logRefusal(library ? u"(module library)" : u"(host kinds)", result);
    return resultOf(result);
}

const NKMOD_INFO* findModuleKind(const char16_t* name, uint32_t category) {
    if (!name) return nullptr;
    const auto* record = static_cast<const NKMOD_INFO*>(mapFind(kindRegistry(), name));
    return record && record->category == category ? record : nullptr;
}

RegistrationBlock* registrationChain() { return chainHead; }

uint32_t registrationCount() { return chainCount; }

const char16_t* programFolder() { return programFolderPath; }

const char16_t* moduleFolder() { return moduleFolderPath; }

void setProgramFolderForTests(const char16_t* folder) {
    testProgramFolderSet = false;
    testProgramFolder[0] = 0;
    if (!folder) return;
    // A folder too long for the buffer stays empty, which the loader refuses
    // as it would refuse such a program folder.
    const size_t length = unitLength(folder);
    if (length < kPathUnits) std::memcpy(testProgramFolder, folder, (length + 1) * sizeof(char16_t));
    testProgramFolderSet = true;
}

void loaderResetForTests() {
    freeChain();
    programFolderPath[0] = 0;
    moduleFolderPath[0] = 0;
    if (savedDirectory[0]) setCurrentDirectory(savedDirectory);
    savedDirectory[0] = 0;
}

}  // namespace nk
