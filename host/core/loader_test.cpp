#include "loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builtin.h"
#include "containers.h"
#include "hostservices.h"
#include "log.h"
#include "platform.h"
#include "testsupport/testing.h"

namespace {

using nk::test::narrow;
using nk::test::u16;

const std::u16string fixtureFolder = u16(NUVOK_LOADER_FIXTURE);
const std::u16string scratchFolder = u16(NUVOK_TEST_TMP);

// The lines with their time stamps: a line's length tells whether the log cut it.
struct LogLine {
    int level;
    std::string text;
};

std::vector<LogLine> logLines() {
    std::vector<LogLine> lines;
    nk::logReplay(
        [](const NKMOD_LOGENTRY* entry, void* context) {
            static_cast<std::vector<LogLine>*>(context)->push_back({entry->level, narrow(entry->text)});
        },
        &lines);
    return lines;
}

// Kind names of every registration block, oldest first.
std::vector<std::vector<std::string>> chainNames() {
    std::vector<std::vector<std::string>> blocks;
    for (const nk::RegistrationBlock* block = nk::registrationChain(); block; block = block->next) {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < block->count; ++i) names.push_back(narrow(block->records[i].name));
        blocks.insert(blocks.begin(), names);
    }
    return blocks;
}

const nk::RegistrationBlock* builtinBlock() {
    const nk::RegistrationBlock* last = nullptr;
    for (const nk::RegistrationBlock* block = nk::registrationChain(); block; block = block->next) last = block;
    return last;
}

bool inBlock(const nk::RegistrationBlock* block, const NKMOD_INFO* record) {
    return block && record >= block->records && record < block->records + block->count;
}

std::u16string currentDirectory() {
    char16_t buffer[1024];
    const int32_t length = nk::getCurrentDirectory(buffer, 1024);
    return length < 0 ? std::u16string() : std::u16string(buffer, static_cast<size_t>(length));
}

// Builds the host with the given folder as the program folder, and takes
// everything down again afterwards.
class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        nk::hostResetForTests();
        startDirectory = currentDirectory();
    }
    void TearDown() override {
        nk::hostResetForTests();
        nk::setProgramFolderForTests(nullptr);
        EXPECT_EQ(currentDirectory(), startDirectory) << "the reset returns to the directory the test started in";
    }
    int32_t build(const std::u16string& folder) {
        nk::setProgramFolderForTests(folder.c_str());
        return nk::buildHostServices();
    }
    std::u16string startDirectory;
};

class LoaderFixture : public Loader {
protected:
    void SetUp() override {
        Loader::SetUp();
        ASSERT_EQ(build(fixtureFolder), 0);
        ASSERT_TRUE(nk::hostReady());
    }
};

TEST_F(LoaderFixture, RegistersTheLoadableFilesInSortedOrder) {
    // The built-in kinds first, then the files sorted without regard to case,
    // "extra.nkmod/" at its own place; refused and unmatched files leave no block.
    const std::vector<std::vector<std::string>> expected = {
        {"dup", "dupa"},       // dupa.nkmod
        {"dup", "dupb"},       // Dupb.nkmod
        {},                    // empty.nkmod declares nothing and stays registered
        {"extra", "memtwin"},  // extra.nkmod/inner.nkmod
        {"memory", "memtwin"}, // mem.nkmod
        {"upper"},             // UPPER.NKMOD
    };
    std::vector<std::vector<std::string>> blocks = chainNames();
    ASSERT_EQ(blocks.size(), expected.size() + 1);
    EXPECT_EQ(nk::registrationCount(), blocks.size());

    const nk::RegistrationBlock* builtin = builtinBlock();
    EXPECT_EQ(builtin->library, nullptr);
    std::vector<NKMOD_INFO> records(nk::builtinModuleInfo(nk::hostServices(), nullptr));
    ASSERT_EQ(builtin->count, records.size());
    nk::builtinModuleInfo(nk::hostServices(), records.data());
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(builtin->records[i].name, records[i].name);

    blocks.erase(blocks.begin());
    EXPECT_EQ(blocks, expected);
    for (const nk::RegistrationBlock* block = nk::registrationChain(); block != builtin; block = block->next)
        EXPECT_NE(block->library, nullptr);
}

TEST_F(LoaderFixture, FirstRegistrationOfANameWins) {
    const nk::RegistrationBlock* builtin = builtinBlock();
    const struct {
        const char16_t* name;
        uint32_t category;
        uint32_t variant; // the test module variant that must have won; 0 the host
    } cases[] = {
        {u"dup", NKMOD_CATEGORY_PLAIN, 1},     // dupa before Dupb, though "D" < "d"
        {u"dupa", NKMOD_CATEGORY_PLAIN, 1},
        {u"dupb", NKMOD_CATEGORY_CPU, 2},
        {u"extra", NKMOD_CATEGORY_FILE, 5},
        {u"memtwin", NKMOD_CATEGORY_PLAIN, 5}, // the folder is read before mem.nkmod
        {u"upper", NKMOD_CATEGORY_PLAIN, 4},
        {u"memory", NKMOD_CATEGORY_MEMORY, 0}, // the host's own kind
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.name));
        const NKMOD_INFO* record = nk::findModuleKind(c.name, c.category);
        ASSERT_NE(record, nullptr);
        if (c.variant == 0) {
            EXPECT_TRUE(inBlock(builtin, record));
        } else {
            EXPECT_FALSE(inBlock(builtin, record));
            EXPECT_EQ(record->version, c.variant << 16);
        }
    }
}

TEST_F(LoaderFixture, RefusedAndUnmatchedFilesRegisterNothing) {
    const char16_t* absent[] = {
        u"plain",     // a folder without the suffix
        u"hidden",    // a folder whose name begins with "."
        u"deep",      // two levels down
        u"dotonly",   // a file named only ".nkmod"
        u"absurd",    // an absurd kind count
        u"badgood",   // a file with one bad record registers none of its kinds
        u"badrecord", //
        u"noexport",  // no export
        u"junk",      // not loadable
        u"longname",  // path longer than the buffer
    };
    for (const char16_t* name : absent) {
        for (uint32_t category = 0; category <= NKMOD_CATEGORY_LAST; ++category)
            EXPECT_EQ(nk::findModuleKind(name, category), nullptr) << narrow(name) << " " << category;
        EXPECT_EQ(nk::mapFind(nk::kindRegistry(), name), nullptr) << narrow(name);
    }
}

TEST_F(LoaderFixture, LookupsMatchCategoryAndCase) {
    EXPECT_NE(nk::findModuleKind(u"dupb", NKMOD_CATEGORY_CPU), nullptr);
    EXPECT_EQ(nk::findModuleKind(u"dupb", NKMOD_CATEGORY_PLAIN), nullptr);
    EXPECT_EQ(nk::findModuleKind(u"DUPB", NKMOD_CATEGORY_CPU), nullptr);
    EXPECT_EQ(nk::findModuleKind(u"Dup", NKMOD_CATEGORY_PLAIN), nullptr);
    EXPECT_EQ(nk::findModuleKind(u"dupb ", NKMOD_CATEGORY_CPU), nullptr);
    // mem.nkmod's "memory" lost to the host's, whose category is another.
    EXPECT_EQ(nk::findModuleKind(u"memory", NKMOD_CATEGORY_PLAIN), nullptr);
    EXPECT_EQ(nk::findModuleKind(nullptr, NKMOD_CATEGORY_PLAIN), nullptr);
}

TEST_F(LoaderFixture, LosingRecordsStayListedInTheChain) {
    // The module browser lists every record, also those whose name lost.
    int losers = 0;
    for (const nk::RegistrationBlock* block = nk::registrationChain(); block; block = block->next) {
        for (uint32_t i = 0; i < block->count; ++i) {
            const NKMOD_INFO* record = &block->records[i];
            if (nk::mapFind(nk::kindRegistry(), record->name) != record) {
                ++losers;
                const std::string name = narrow(record->name);
                EXPECT_TRUE((name == "dup" && record->version == 2u << 16) ||
                            (name == "memory" && record->version == 3u << 16) ||
                            (name == "memtwin" && record->version == 3u << 16))
                    << name << " " << record->version;
            }
        }
    }
    EXPECT_EQ(losers, 3);
}

TEST_F(LoaderFixture, EachRefusedFileIsLoggedOnceWithItsReason) {
    const struct {
        const char* file;
        const char* reason;
    } expected[] = {
        {"absurd.nkmod", "it declares 1073741824 kinds (at most 4096)"},
        {"badrecord.nkmod", "its kind record 1 has no name or no create function"},
        {"junk.nkmod", "it cannot be loaded as a library"},
        {"llllllll", "its path is longer than 259 characters"},
        {"zz_noexport.nkmod", "it has no export nkmod_getModuleInfo"},
    };
    const std::vector<LogLine> lines = logLines();
    ASSERT_EQ(lines.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].text);
        EXPECT_EQ(lines[i].level, 2);
        EXPECT_NE(lines[i].text.find(expected[i].reason), std::string::npos);
        // The path ends the line; a deep build folder can push it past the
        // longest line the log keeps.
        if (lines[i].text.size() < NKMOD_LOG_UNITS - 1) {
            EXPECT_NE(lines[i].text.find(expected[i].file), std::string::npos);
        }
    }
}

TEST_F(LoaderFixture, TheProgramFolderBecomesTheCurrentDirectory) {
    EXPECT_EQ(nk::programFolder(), fixtureFolder + u"/");
    EXPECT_EQ(nk::moduleFolder(), fixtureFolder + u"/module/x64/");
    EXPECT_EQ(currentDirectory(), fixtureFolder);
    // Relative paths now start there.
    NKMOD_FILESTAT stat;
    ASSERT_EQ(nk::fileStat(u"module/x64/dupa.nkmod", &stat), 0);
    EXPECT_EQ(stat.flags & NKFILE_DIRECTORY, 0);
}

TEST_F(Loader, AFolderWithoutModuleFilesGivesOneAndAReadyHost) {
    const std::u16string root = scratchFolder + u"/loader-empty";
    const struct {
        const char* what;
        bool makeModuleFolder;
    } cases[] = {{"no module folder", false}, {"an empty module folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(nk::makeDirectory(root.c_str()), 1);
        if (c.makeModuleFolder) {
            ASSERT_LE(nk::makeDirectory((root + u"/module").c_str()), 1);
            ASSERT_LE(nk::makeDirectory((root + u"/module/x64").c_str()), 1);
        }
        ASSERT_EQ(build(root), 0);
        EXPECT_TRUE(nk::hostReady());
        EXPECT_EQ(nk::registrationCount(), 1u);
        EXPECT_NE(nk::findModuleKind(u"memory", NKMOD_CATEGORY_MEMORY), nullptr);
        EXPECT_EQ(nk::loadModules(nk::hostServices(), nk::kindRegistry()), 1);
        EXPECT_EQ(nk::registrationCount(), 1u) << "a second load starts from nothing";
        EXPECT_EQ(currentDirectory(), root);
        nk::hostResetForTests();
        std::filesystem::remove_all(std::filesystem::path(root));
    }
}

TEST_F(Loader, AnUnusableProgramFolderLeavesTheHostNotReady) {
    const struct {
        const char* what;
        std::u16string folder;
    } cases[] = {
        {"missing", scratchFolder + u"/loader-no-such-folder"},
        {"too long for the module folder's path", u"/" + std::u16string(250, u'p')},
        {"too long for the buffer", u"/" + std::u16string(300, u'p')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(build(c.folder), -1);
        EXPECT_FALSE(nk::hostReady());
        EXPECT_EQ(nk::registrationCount(), 0u);
        EXPECT_EQ(nk::findModuleKind(u"memory", NKMOD_CATEGORY_MEMORY), nullptr);
        const std::vector<LogLine> lines = logLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 3);
        nk::hostResetForTests();
    }
}

// A kind provider whose answers each test sets.
struct FakeProvider {
    uint32_t count = 0;   // the count call's answer
    uint32_t filled = 0;  // records the fill call writes
    const char16_t* const* names = nullptr;
    uint32_t nameCount = 0;
    int32_t nullNameAt = -1;
    int32_t nullCreateAt = -1;
    int calls = 0;
};
FakeProvider fake;

NKMOD_INSTANCE* createNothing(NKMOD_MACHINE*, uint32_t) { return nullptr; }

uint32_t fakeInfo(const NKMOD_HOST*, NKMOD_INFO* records) {
    ++fake.calls;
    if (records) {
        for (uint32_t i = 0; i < fake.filled; ++i) {
            records[i].name = static_cast<int32_t>(i) == fake.nullNameAt ? nullptr : fake.names[i % fake.nameCount];
            records[i].category = NKMOD_CATEGORY_PLAIN;
            records[i].version = i;
            records[i].create.plain = static_cast<int32_t>(i) == fake.nullCreateAt ? nullptr : createNothing;
        }
    }
    return fake.count;
}

class RegisterModuleFile : public ::testing::Test {
protected:
    void SetUp() override {
        nk::hostResetForTests();
        nk::mapInit(&registry);
        fake = FakeProvider();
        fake.names = names;
        fake.nameCount = 2;
    }
    void TearDown() override {
        nk::mapFree(&registry);
        nk::hostResetForTests();
    }
    NKMOD_STRMAP registry{};
    const char16_t* names[2] = {u"first", u"second"};
};

TEST_F(RegisterModuleFile, RefusesAbsurdCountsAndBadRecordsWithoutATrace) {
    const struct {
        const char* what;
        uint32_t count;
        uint32_t filled;
        int32_t nullNameAt;
        int32_t nullCreateAt;
        int32_t result;
        int fillCalls; // the fill call is made only when the block exists
    } cases[] = {
        {"no kinds", 0, 0, -1, -1, 0, 1},
        {"two kinds", 2, 2, -1, -1, 0, 1},
        {"the most kinds allowed", nk::kMaxKindsPerSource, nk::kMaxKindsPerSource, -1, -1, 0, 1},
        {"one kind too many", nk::kMaxKindsPerSource + 1, 0, -1, -1, -2, 0},
        {"a count whose records overflow 32 bits", 0x40000000u, 0, -1, -1, -2, 0},
        {"the largest count", 0xFFFFFFFFu, 0, -1, -1, -2, 0},
        {"a record without a name", 3, 3, 2, -1, -2, 1},
        {"a record without a create function", 3, 3, -1, 0, -2, 1},
        {"fewer records filled than counted", 3, 2, -1, -1, -2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The registry's nodes live in the chain's blocks: empty it first.
        nk::mapFree(&registry);
        nk::hostResetForTests();
        nk::mapInit(&registry);
        nk::logPrintf(nullptr);
        fake.count = c.count;
        fake.filled = c.filled;
        fake.nullNameAt = c.nullNameAt;
        fake.nullCreateAt = c.nullCreateAt;
        fake.calls = 0;

        EXPECT_EQ(nk::registerModuleFile(nk::hostServices(), &registry, nullptr, fakeInfo), c.result);
        EXPECT_EQ(fake.calls, 1 + c.fillCalls);
        if (c.result == 0) {
            ASSERT_EQ(nk::registrationCount(), 1u);
            EXPECT_EQ(nk::registrationChain()->count, c.count);
            EXPECT_EQ(registry.tree.count, c.count < 2 ? c.count : 2u);
            if (c.count > 0) {
                // The first of the names given again and again keeps its first record.
                const auto* record = static_cast<const NKMOD_INFO*>(nk::mapFind(&registry, u"first"));
                ASSERT_NE(record, nullptr);
                EXPECT_EQ(record, &nk::registrationChain()->records[0]);
            }
            EXPECT_EQ(nk::logLineCount(), 0);
        } else {
            EXPECT_EQ(nk::registrationCount(), 0u);
            EXPECT_EQ(nk::registrationChain(), nullptr);
            EXPECT_EQ(registry.tree.root, nullptr);
            EXPECT_EQ(nk::logLineCount(), 1);
        }
    }
}

TEST_F(RegisterModuleFile, NamesOfEqualHashStayApart) {
    // Two names whose UTF-16LE bytes share one CRC-32.
    const char16_t* colliding[2] = {u"lfkc0xsv", u"w40wetup"};
    ASSERT_EQ(nk::mapHash(colliding[0], nullptr), nk::mapHash(colliding[1], nullptr));
    fake.names = colliding;
    fake.count = fake.filled = 2;
    ASSERT_EQ(nk::registerModuleFile(nk::hostServices(), &registry, nullptr, fakeInfo), 0);
    const NKMOD_INFO* records = nk::registrationChain()->records;
    EXPECT_EQ(nk::mapFind(&registry, colliding[0]), &records[0]);
    EXPECT_EQ(nk::mapFind(&registry, colliding[1]), &records[1]);
}

}  // namespace
