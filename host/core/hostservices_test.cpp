#include "hostservices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "builder.h"
#include "bmp.h"
#include "builtin.h"
#include "containers.h"
#include "debugreads.h"
#include "decode.h"
#include "fft.h"
#include "ini.h"
#include "log.h"
#include "nullif.h"
#include "pingroup.h"
#include "pins.h"
#include "platform.h"
#include "resources.h"
#include "text.h"
#include "wholefile.h"
#include "zip.h"

namespace {

// The pointer in slot i, read as a module file reads the table: by position.
uintptr_t slotAt(const NKMOD_HOST* host, int slot) {
    uintptr_t word;
    std::memcpy(&word, reinterpret_cast<const char*>(host) + slot * sizeof(void*), sizeof word);
    return word;
}

template <typename F>
uintptr_t address(F* function) {
    uintptr_t word;
    static_assert(sizeof word == sizeof function, "function pointers are one word");
    std::memcpy(&word, &function, sizeof word);
    return word;
}

// Slots without a function: the places the table keeps free. Slot 135 holds
// the extension of direct access to plain memory, slot 136 the count of the
// debugger's reads.
const std::set<int> emptySlots = {23, 24, 42, 43, 44, 45, 46, 47};

class HostServices : public ::testing::Test {
protected:
    void SetUp() override {
        nk::hostResetForTests();
        ASSERT_FALSE(nk::hostReady());
        ASSERT_EQ(nk::buildHostServices(), 0);
        host = nk::hostServices();
    }
    void TearDown() override { nk::hostResetForTests(); }
    const NKMOD_HOST* host = nullptr;
};

TEST(HostServicesUnbuilt, TableIsEmptyAndHostNotReady) {
    nk::hostResetForTests();
    EXPECT_FALSE(nk::hostReady());
    for (int slot = 0; slot < NKMOD_HOST_SLOTS; ++slot) EXPECT_EQ(slotAt(nk::hostServices(), slot), 0u) << slot;
    EXPECT_EQ(nk::findHostKeyword(u"autorun"), -1);
}

TEST_F(HostServices, BuildingSetsTheReadyFlag) { EXPECT_TRUE(nk::hostReady()); }

TEST_F(HostServices, EverySlotIsFilledExceptTheFreeOnes) {
    for (int slot = 0; slot < NKMOD_HOST_SLOTS; ++slot) {
        if (emptySlots.count(slot)) {
            EXPECT_EQ(slotAt(host, slot), 0u) << "slot " << slot << " must stay empty";
        } else {
            EXPECT_NE(slotAt(host, slot), 0u) << "slot " << slot << " is empty";
        }
    }
}

TEST_F(HostServices, SlotsHoldTheirFunctions) {
    const struct {
        int slot;
        uintptr_t function;
    } expected[] = {
        {0, address(nk::memAlloc)},
        {1, address(nk::memAllocZero)},
        {2, address(nk::memFree)},
        {3, address(nk::lockAcquire)},
        {4, address(nk::lockRelease)},
        {5, address(nk::localTimeNow)},
        {6, address(nk::localDateTime)},
        {7, address(nk::tickMs)},
        {8, address(nk::sleepMs)},
        {9, address(nk::oemToWide)},
        {10, address(nk::wideToOem)},
        {11, address(nk::logPrintf)},
        {12, address(nk::logMessage)},
        {13, address(nk::makeDirectory)},
        {14, address(nk::fileOpen)},
        {15, address(nk::fileClose)},
        {16, address(nk::fileRead)},
        {17, address(nk::fileWrite)},
        {18, address(nk::fileSeek)},
        {19, address(nk::fileStat)},
        {20, address(nk::findFirst)},
        {21, address(nk::findNext)},
        {22, address(nk::findClose)},
        {25, address(nk::swap16)},
        {26, address(nk::swap32)},
        {27, address(nk::crc16)},
        {28, address(nk::crc32)},
        {29, address(nk::skipBlanks)},
        {30, address(nk::trimRight)},
        {31, address(nk::trimBlanks)},
        {32, address(nk::formatUnsigned)},
        {33, address(nk::formatSigned)},
        {34, address(nk::parseUnsigned)},
        {35, address(nk::parseSigned)},
        {36, address(nk::splitFields)},
        {37, address(nk::fileNamePart)},
        {38, address(nk::fileExtension)},
        {39, address(nk::utf8ToWide)},
        {40, address(nk::wideToUtf8)},
        {41, address(nk::resetMachine)},
        {48, address(nk::decodeText)},
        {49, address(nk::readFile)},
        {50, address(nk::readTextFile)},
        {51, address(nk::writeFile)},
        {52, address(nk::readFileInto)},
        {53, address(nk::poolInit)},
        {54, address(nk::poolFreeAll)},
        {55, address(nk::poolAlloc)},
        {56, address(nk::poolAllocZero)},
        {57, address(nk::poolAllocCopy)},
        {58, address(nk::poolStrDup)},
        {59, address(nk::poolRead)},
        {60, address(nk::listNth)},
        {61, address(nk::treeInsert)},
        {62, address(nk::treeRemove)},
        {63, address(nk::treeClear)},
        {64, address(nk::mapInit)},
        {65, address(nk::mapFree)},
        {66, address(nk::mapInsertNode)},
        {67, address(nk::mapInsert)},
        {68, address(nk::mapFindNode)},
        {69, address(nk::mapFind)},
        {70, address(nk::zipOpen)},
        {71, address(nk::zipClose)},
        {72, address(nk::zipFirst)},
        {73, address(nk::zipNext)},
        {74, address(nk::zipOpenEntry)},
        {75, address(nk::zipCloseEntry)},
        {76, address(nk::zipSeekEntry)},
        {77, address(nk::zipReadEntry)},
        {78, address(nk::zipReadText)},
        {79, address(nk::zipLoadFile)},
        {80, address(nk::parseIniText)},
        {81, address(nk::loadIniFile)},
        {82, address(nk::freeIniFile)},
        {83, address(nk::iniSection)},
        {84, address(nk::iniEntry)},
        {85, address(nk::iniInt)},
        {86, address(nk::iniUInt)},
        {87, address(nk::iniEntryIn)},
        {88, address(nk::iniIntIn)},
        {89, address(nk::iniUIntIn)},
        {90, address(nk::readResources)},
        {91, address(nk::freeResources)},
        {92, address(nk::resourceString)},
        {93, address(nk::resourceData)},
        {94, address(nk::loadBitmap)},
        {95, address(nk::fftSetup)},
        {96, address(nk::fftRun)},
        {97, address(nk::fftMagnitude)},
        {98, address(nk::levelToBar)},
        {99, address(nk::fftBar)},
        {100, address(nk::nullModule)},
        {101, address(nk::smallTreeInit)},
        {102, address(nk::smallTreeInsert)},
        {103, address(nk::smallTreeFind)},
        {104, address(nk::smallTreeRemove)},
        {105, address(nk::propertyGetDefault)},
        {106, address(nk::propertySetDefault)},
        {107, address(nk::nullProperty)},
        {108, address(nk::menuSetEnabledDefault)},
        {109, address(nk::menuSetCheckedDefault)},
        {110, address(nk::menuSetNotifyDefault)},
        {111, address(nk::nullMenu)},
        {112, address(nk::pinGroupInit)},
        {113, address(nk::pinGroupSetClock)},
        {114, address(nk::pinGroupConnect)},
        {115, address(nk::pinGroupWrite)},
        {116, address(nk::pinGroupWriteAll)},
        {117, address(nk::pinInit)},
        {118, address(nk::pinSetMode)},
        {119, address(nk::nullPin)},
        {120, address(nk::busSlotInit)},
        {121, address(nk::busReadDefault)},
        {122, address(nk::busWriteDefault)},
        {123, address(nk::busWriteDefault)},
        {124, address(nk::busWriteDefault)},
        {125, address(nk::nullAddressBus)},
        {126, address(nk::debugDestroyDefault)},
        {127, address(nk::debugEnumSourceFilesDefault)},
        {128, address(nk::debugEnumScopeSymbolsDefault)},
        {129, address(nk::debugEnumFileLinesDefault)},
        {130, address(nk::debugFindSymbolDefault)},
        {131, address(nk::debugFindLineDefault)},
        {132, address(nk::debugFindScopeDefault)},
        {133, address(nk::nullDebugInfo)},
        {134, address(nk::askUser)},
        {135, address(nk::busDirectChanges)},
        {136, address(nk::debugReadCount)},
        {137, address(nk::nullWindow)},
        {138, address(nk::reservedReturnZero)},
        {139, address(nk::nullDevice)},
        {140, address(nk::reservedNoOp)},
        {141, address(nk::reservedNoOp)},
        {142, address(nk::nullPicsrc)},
        {143, address(nk::waveGetSampleDefault)},
        {144, address(nk::nullWavesrc)},
        {145, address(nk::inputPollDefault)},
        {146, address(nk::inputSetCaptureDefault)},
        {147, address(nk::nullInput)},
    };
    std::set<int> checked;
    for (const auto& e : expected) {
        EXPECT_EQ(slotAt(host, e.slot), e.function) << "slot " << e.slot;
        checked.insert(e.slot);
    }
    // Every filled slot is named above.
    for (int slot = 0; slot < NKMOD_HOST_SLOTS; ++slot) {
        if (!emptySlots.count(slot)) {
            EXPECT_TRUE(checked.count(slot)) << slot;
        }
    }
}

TEST_F(HostServices, DefaultsThatModulesCopyBehave) {
    // Slot 106: a property set that refuses whatever it is given.
    NKMOD_PROPVALUE value{};
    value.type = NKPROP_TEXT;
    const char16_t* text = u"x";
    value.text = text;
    EXPECT_EQ(host->propertySetDefault(nullptr, nullptr), -3);
    EXPECT_EQ(host->propertySetDefault(nk::nullProperty(), &value), -3);
    EXPECT_EQ(host->propertyGetDefault(nullptr, &value), -3);
    EXPECT_EQ(value.text, text);

    // Slots 121-124 go into a module's own bus table.
    NKMOD_BUSSLOT slot;
    host->busSlotInit(&slot);
    NKMOD_BUSSLOT before;
    std::memcpy(&before, &slot, sizeof slot);
    EXPECT_EQ(host->busReadDefault(&slot.defaults, 0), 0u);
    EXPECT_EQ(host->busReadDefault(nullptr, 0xFFFFFFFFu), 0u);
    host->busWrite8Default(&slot.defaults, 1, 0xFF);
    host->busWrite16Default(&slot.defaults, 2, 0xFFFF);
    host->busWrite32Default(&slot.defaults, 3, 0xFFFFFFFF);
    host->busWrite8Default(nullptr, 1, 2);
    EXPECT_EQ(std::memcmp(&before, &slot, sizeof slot), 0);

    // Slot 111: modules keep the returned menu and call through it.
    NKMOD_MENU* menu = host->nullMenu();
    EXPECT_EQ(menu, nk::nullMenu());
    EXPECT_EQ(menu->setEnabled(menu, 0, 1), 0);
    EXPECT_EQ(host->nullModule()->control(host->nullModule(), NKCTRL_RESET, 0, nullptr), -3);
}

// A module sees the debugger's looks through slot 136 while they last, and
// looks may nest (a disassembly inside a saved listing).
TEST_F(HostServices, TheDebuggersLooksAreCountedWhereModulesSeeThem) {
    const uint32_t* looks = host->debugReads();
    ASSERT_NE(nullptr, looks);
    EXPECT_EQ(0u, *looks);
    {
        nk::DebugReads outer;
        EXPECT_EQ(1u, *looks);
        {
            nk::DebugReads inner;
            EXPECT_EQ(2u, *looks);
        }
        EXPECT_EQ(1u, *looks);
    }
    EXPECT_EQ(0u, *looks);
}

TEST_F(HostServices, KeywordDictionary) {
    const struct {
        const char16_t* word;
        int32_t index;
    } cases[] = {
        {u"name", 0},         {u"version", 1},     {u"button", 2},   {u"directory", 3},  {u"clockgen", 4},
        {u"registerctrl", 5}, {u"memoryctrl", 6},  {u"cpuctrl", 7},  {u"picsrc", 8},     {u"wavesrc", 9},
        {u"menu", 10},        {u"state", 11},      {u"image", 12},   {u"autorun", 13},   {u"AUTORUN", -1},
        {u"Name", -1},        {u"nam", -1},        {u"names", -1},   {u"", -1},          {u"autorun ", -1},
        {u"module", -1},
    };
    for (const auto& c : cases) {
        std::u16string word(c.word);
        EXPECT_EQ(nk::findHostKeyword(c.word), c.index) << std::string(word.begin(), word.end());
    }
    EXPECT_EQ(nk::findHostKeyword(nullptr), -1);
}

TEST_F(HostServices, KindRegistryIsAStringMapOfTheBuiltInKinds) {
    NKMOD_STRMAP* registry = nk::kindRegistry();
    // No module folder lies beside the tests: the loader registered the
    // host's own kinds only.
    std::vector<NKMOD_INFO> builtins(nk::builtinModuleInfo(host, nullptr));
    nk::builtinModuleInfo(host, builtins.data());
    for (const NKMOD_INFO& kind : builtins) {
        const auto* found = static_cast<const NKMOD_INFO*>(nk::mapFind(registry, kind.name));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->create.plain, kind.create.plain);
    }
    EXPECT_EQ(registry->nodes.blockSize, 4000);
    EXPECT_EQ(registry->nodes.alignment, 72);
    EXPECT_EQ(registry->keys.blockSize, 4000);
    EXPECT_EQ(registry->keys.alignment, 1);
    // The registry is separate from the keyword dictionary.
    int kind = 0;
    EXPECT_EQ(nk::mapInsert(registry, u"autorun", &kind), 0);
    EXPECT_EQ(nk::mapFind(registry, u"autorun"), &kind);
    EXPECT_EQ(nk::findHostKeyword(u"autorun"), 13);
}

TEST_F(HostServices, SecondBuildIsRefusedAndChangesNothing) {
    NKMOD_HOST copy;
    std::memcpy(&copy, host, sizeof copy);
    int kind = 0;
    ASSERT_EQ(nk::mapInsert(nk::kindRegistry(), u"z80", &kind), 0);
    EXPECT_EQ(nk::buildHostServices(), -3);
    EXPECT_EQ(std::memcmp(&copy, host, sizeof copy), 0);
    EXPECT_TRUE(nk::hostReady());
    EXPECT_EQ(nk::mapFind(nk::kindRegistry(), u"z80"), &kind);
    EXPECT_EQ(nk::findHostKeyword(u"picsrc"), 8);
}

TEST_F(HostServices, ResetAllowsABuildAgain) {
    nk::hostResetForTests();
    EXPECT_FALSE(nk::hostReady());
    EXPECT_EQ(slotAt(nk::hostServices(), 0), 0u);
    EXPECT_EQ(nk::buildHostServices(), 0);
    EXPECT_EQ(nk::findHostKeyword(u"menu"), 10);
    EXPECT_EQ(nk::hostServices()->pinInit, &nk::pinInit);
}

}  // namespace
