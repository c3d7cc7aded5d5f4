#include "hostservices.h"

#include <cstring>

#include "bmp.h"
#include "builtin.h"
#include "builder.h"
#include "containers.h"
#include "debugreads.h"
#include "decode.h"
#include "fft.h"
#include "ini.h"
#include "loader.h"
#include "log.h"
#include "nullif.h"
#include "pingroup.h"
#include "pins.h"
#include "platform.h"
#include "resources.h"
#include "text.h"
#include "wholefile.h"
#include "zip.h"

namespace nk {

namespace {

NKMOD_HOST hostTable;
bool ready = false;

NKMOD_STRMAP kinds;
NKMOD_STRMAP keywords;

// The words that follow "nuvok" = in the setup and save lines of a system
// description; a word's index is its node's value.
constexpr const char16_t* keywordTexts[] = {
    u"name",     u"version",    u"button", u"directory", u"clockgen", u"registerctrl", u"memoryctrl",
    u"cpuctrl",  u"picsrc",     u"wavesrc", u"menu",     u"state",    u"image",        u"autorun",
};
constexpr int32_t keywordCount = static_cast<int32_t>(sizeof keywordTexts / sizeof keywordTexts[0]);
static_assert(keywordCount == 14, "the host keyword dictionary has fourteen words");

// The dictionary lives as long as the program; its nodes need no pool.
NKMOD_STRMAPNODE keywordNodes[keywordCount];

void fillTable(NKMOD_HOST& h) {
    h.memAlloc = memAlloc;
    h.memAllocZero = memAllocZero;
    h.memFree = memFree;
    h.lockAcquire = lockAcquire;
    h.lockRelease = lockRelease;
    h.localTimeNow = localTimeNow;
    h.localDateTime = localDateTime;
    h.tickMs = tickMs;
    h.sleepMs = sleepMs;
    h.oemToWide = oemToWide;
    h.wideToOem = wideToOem;
    h.logPrintf = logPrintf;
    h.logMessage = logMessage;
    h.makeDirectory = makeDirectory;
    h.fileOpen = fileOpen;
    h.fileClose = fileClose;
    h.fileRead = fileRead;
    h.fileWrite = fileWrite;
    h.fileSeek = fileSeek;
    h.fileStat = fileStat;
    h.findFirst = findFirst;
    h.findNext = findNext;
    h.findClose = findClose;
    // 23-24 stay empty.
    h.swap16 = swap16;
    h.swap32 = swap32;
    h.crc16 = crc16;
    h.crc32 = crc32;
    h.skipBlanks = skipBlanks;
    h.trimRight = trimRight;
    h.trimBlanks = trimBlanks;
    h.formatUnsigned = formatUnsigned;
    h.formatSigned = formatSigned;
    h.parseUnsigned = parseUnsigned;
    h.parseSigned = parseSigned;
    h.splitFields = splitFields;
    h.fileNamePart = fileNamePart;
    h.fileExtension = fileExtension;
    h.utf8ToWide = utf8ToWide;
    h.wideToUtf8 = wideToUtf8;
    h.resetMachine = resetMachine;
    // 42-47 stay empty.
    h.decodeText = decodeText;
    h.readFile = readFile;
    h.readTextFile = readTextFile;
    h.writeFile = writeFile;
    h.readFileInto = readFileInto;
    h.poolInit = poolInit;
    h.poolFreeAll = poolFreeAll;
    h.poolAlloc = poolAlloc;
    h.poolAllocZero = poolAllocZero;
    h.poolAllocCopy = poolAllocCopy;
    h.poolStrDup = poolStrDup;
    h.poolRead = poolRead;
    h.listNth = listNth;
    h.treeInsert = treeInsert;
    h.treeRemove = treeRemove;
    h.treeClear = treeClear;
    h.mapInit = mapInit;
    h.mapFree = mapFree;
    h.mapInsertNode = mapInsertNode;
    h.mapInsert = mapInsert;
    h.mapFindNode = mapFindNode;
    h.mapFind = mapFind;
    h.zipOpen = zipOpen;
    h.zipClose = zipClose;
    h.zipFirst = zipFirst;
    h.zipNext = zipNext;
    h.zipOpenEntry = zipOpenEntry;
    h.zipCloseEntry = zipCloseEntry;
    h.zipSeekEntry = zipSeekEntry;
    h.zipReadEntry = zipReadEntry;
    h.zipReadText = zipReadText;
    h.zipLoadFile = zipLoadFile;
    h.parseIniText = parseIniText;
    h.loadIniFile = loadIniFile;
    h.freeIniFile = freeIniFile;
    h.iniSection = iniSection;
    h.iniEntry = iniEntry;
    h.iniInt = iniInt;
    h.iniUInt = iniUInt;
    h.iniEntryIn = iniEntryIn;
    h.iniIntIn = iniIntIn;
    h.iniUIntIn = iniUIntIn;
    h.readResources = readResources;
    h.freeResources = freeResources;
    h.resourceString = resourceString;
    h.resourceData = resourceData;
    h.loadBitmap = loadBitmap;
    h.fftSetup = fftSetup;
    h.fftRun = fftRun;
    h.fftMagnitude = fftMagnitude;
    h.levelToBar = levelToBar;
    h.fftBar = fftBar;
    h.nullModule = nullModule;
    h.smallTreeInit = smallTreeInit;
    h.smallTreeInsert = smallTreeInsert;
    h.smallTreeFind = smallTreeFind;
    h.smallTreeRemove = smallTreeRemove;
    h.propertyGetDefault = propertyGetDefault;
    h.propertySetDefault = propertySetDefault;
    h.nullProperty = nullProperty;
    h.menuSetEnabledDefault = menuSetEnabledDefault;
    h.menuSetCheckedDefault = menuSetCheckedDefault;
    h.menuSetNotifyDefault = menuSetNotifyDefault;
    h.nullMenu = nullMenu;
    h.pinGroupInit = pinGroupInit;
    h.pinGroupSetClock = pinGroupSetClock;
    h.pinGroupConnect = pinGroupConnect;
    h.pinGroupWrite = pinGroupWrite;
    h.pinGroupWriteAll = pinGroupWriteAll;
    h.pinInit = pinInit;
    h.pinSetMode = pinSetMode;
    h.nullPin = nullPin;
    h.busSlotInit = busSlotInit;
    h.busReadDefault = busReadDefault;
    h.busWrite8Default = busWriteDefault;
    h.busWrite16Default = busWriteDefault;
    h.busWrite32Default = busWriteDefault;
    h.nullAddressBus = nullAddressBus;
    h.debugDestroyDefault = debugDestroyDefault;
    h.debugEnumSourceFilesDefault = debugEnumSourceFilesDefault;
    h.debugEnumScopeSymbolsDefault = debugEnumScopeSymbolsDefault;
    h.debugEnumFileLinesDefault = debugEnumFileLinesDefault;
    h.debugFindSymbolDefault = debugFindSymbolDefault;
    h.debugFindLineDefault = debugFindLineDefault;
    h.debugFindScopeDefault = debugFindScopeDefault;
    h.nullDebugInfo = nullDebugInfo;
    h.askUser = askUser;
    h.busDirectChanges = busDirectChanges;
    h.debugReads = debugReadCount;
    h.nullWindow = nullWindow;
    // Nobody calls the reserved slots; the slot type only keeps the place, so
    // this one holds its function under that type.
    h.reserved138 = reservedReturnZero;
    h.nullDevice = nullDevice;
    h.reserved140 = reservedNoOp;
    h.reserved141 = reservedNoOp;
    h.nullPicsrc = nullPicsrc;
    h.waveGetSampleDefault = waveGetSampleDefault;
    h.nullWavesrc = nullWavesrc;
    h.inputPollDefault = inputPollDefault;
    h.inputSetCaptureDefault = inputSetCaptureDefault;
    h.nullInput = nullInput;
}

}  // namespace

int32_t buildHostServices() {
    if (ready) return NKRESULT_UNSUPPORTED;

    std::memset(&hostTable, 0, sizeof hostTable);
    fillTable(hostTable);

    mapInit(&kinds);
    mapInit(&keywords);
    clearMachineList();

    for (int32_t i = 0; i < keywordCount; ++i) {
        NKMOD_STRMAPNODE& node = keywordNodes[i];
        std::memset(&node, 0, sizeof node);
        node.key = keywordTexts[i];
        node.value = reinterpret_cast<void*>(static_cast<uintptr_t>(i));
        mapInsertNode(&keywords, &node);
    }

    // A module folder that is missing or empty (1) still makes a working host.
    const int32_t loaded = loadModules(&hostTable, &kinds);
    if (loaded < 0) return loaded;

    ready = true;
    return NKRESULT_OK;
}

const NKMOD_HOST* hostServices() { return &hostTable; }

bool hostReady() { return ready; }

NKMOD_STRMAP* kindRegistry() { return &kinds; }

int32_t findHostKeyword(const char16_t* word) {
    if (!word) return -1;
    const NKMOD_STRMAPNODE* node = mapFindNode(&keywords, word);
    return node ? static_cast<int32_t>(reinterpret_cast<uintptr_t>(node->value)) : -1;
}

void hostResetForTests() {
    // The registry's nodes live in the loader's blocks: empty it first.
    mapFree(&kinds);
    loaderResetForTests();
    mapFree(&keywords);
    std::memset(&kinds, 0, sizeof kinds);
    std::memset(&keywords, 0, sizeof keywords);
    std::memset(&hostTable, 0, sizeof hostTable);
    ready = false;
}

}  // namespace nk
