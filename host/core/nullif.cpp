#include "nullif.h"

#include <cstring>

#include "containers.h"

namespace nk {

// Default operations ---------------------------------------------------------

int32_t propertyGetDefault(NKMOD_PROPERTY*, NKMOD_PROPVALUE*) { return NKRESULT_UNSUPPORTED; }
int32_t propertySetDefault(NKMOD_PROPERTY*, NKMOD_PROPVALUE*) { return NKRESULT_UNSUPPORTED; }

int32_t menuSetEnabledDefault(NKMOD_MENU*, uint32_t, uint32_t) { return 0; }
int32_t menuSetCheckedDefault(NKMOD_MENU*, uint32_t, uint32_t) { return 0; }
void menuSetNotifyDefault(NKMOD_MENU*, NKMOD_MENUNOTIFYFN, void*) {}

uint32_t busReadDefault(NKMOD_ADDRESSBUS*, uint32_t) { return 0; }
void busWriteDefault(NKMOD_ADDRESSBUS*, uint32_t, uint32_t) {}

void debugDestroyDefault(NKMOD_DEBUGINFO*) {}
int32_t debugEnumSourceFilesDefault(NKMOD_DEBUGINFO*, NKMOD_SRCFILEFN, void*) { return 0; }
int32_t debugEnumScopeSymbolsDefault(NKMOD_DEBUGINFO*, const NKMOD_SCOPE*, NKMOD_SYMBOLFN, void*) { return 0; }
int32_t debugEnumFileLinesDefault(NKMOD_DEBUGINFO*, const NKMOD_SRCFILE*, NKMOD_SRCLINEFN, void*) { return 0; }
const NKMOD_SYMBOL* debugFindSymbolDefault(NKMOD_DEBUGINFO*, uint32_t) { return nullptr; }
const NKMOD_SRCLINE* debugFindLineDefault(NKMOD_DEBUGINFO*, uint32_t) { return nullptr; }
const NKMOD_SCOPE* debugFindScopeDefault(NKMOD_DEBUGINFO*, uint32_t) { return nullptr; }

// The caller's sample pair stays as it was: a silent source adds nothing.
void waveGetSampleDefault(NKMOD_WAVESRC*, int16_t*) {}

void inputPollDefault(NKMOD_INPUT*) {}
void inputSetCaptureDefault(NKMOD_INPUT*, uint32_t) {}

void reservedNoOp() {}
uint32_t reservedReturnZero() { return 0; }

// Null tables ------------------------------------------------------------------
//
// All of them are const, so they land in read-only memory: they are shared by
// every instance of every machine, and a module that writes into one faults at
// once instead of changing the behaviour of every other unwired port.

namespace {

void releaseNothing(NKMOD_INSTANCE*) {}
int32_t controlUnsupported(NKMOD_INSTANCE*, uint32_t, uint64_t, void*) { return NKRESULT_UNSUPPORTED; }

void windowSetSizeDefault(NKMOD_WINDOW*, uint32_t, uint32_t) {}
uint32_t windowMapPointDefault(NKMOD_WINDOW*, int32_t, int32_t) { return 0; }
void windowSetEventTableDefault(NKMOD_WINDOW*, NKMOD_WINDOWEVENTS*) {}
void windowAttachDrawListDefault(NKMOD_WINDOW*, NKMOD_DRAWITEM*) {}
void windowStartTimerDefault(NKMOD_WINDOW*, uint32_t) {}
void windowStopTimerDefault(NKMOD_WINDOW*) {}
// Without a window there is nobody to choose a file: the dialog counts as
// cancelled and the path buffer is not touched.
int32_t windowSelectFileDefault(NKMOD_WINDOW*, const NKMOD_FILESELINFO*, uint16_t*, char16_t*) { return 1; }

int32_t picsrcSetSizeDefault(NKMOD_PICSRC*, uint32_t, uint32_t, uint32_t) { return 0; }
void picsrcSetViewDefault(NKMOD_PICSRC*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void picsrcDrawDefault(NKMOD_PICSRC*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const void*) {}

// An empty bus position: no device answers its address, reads float high and
// no byte is acknowledged.
void deviceUnusedDefault(NKMOD_DEVICE*) {}
int32_t deviceStartDefault(NKMOD_DEVICE*, uint8_t) { return 1; }
void deviceFetchByteDefault(NKMOD_DEVICE*, uint8_t* out) { *out = 0xFF; }
int32_t deviceStoreByteDefault(NKMOD_DEVICE*, uint8_t) { return 1; }

const NKMOD_INSTANCE nullModuleTable = {releaseNothing, controlUnsupported};

const NKMOD_PROPERTY nullPropertyTable = {propertyGetDefault, propertySetDefault};

const NKMOD_MENU nullMenuTable = {menuSetEnabledDefault, menuSetCheckedDefault, menuSetNotifyDefault};

const NKMOD_ADDRESSBUS nullBusTable = {busReadDefault, busWriteDefault, busWriteDefault, busWriteDefault};

const NKMOD_DEBUGINFO nullDebugInfoTable = {
    debugDestroyDefault,    debugEnumSourceFilesDefault, debugEnumScopeSymbolsDefault, debugEnumFileLinesDefault,
    debugFindSymbolDefault, debugFindLineDefault,        debugFindScopeDefault,
};

// Modules read the fields after the operations directly (the window is never
// shown, no button is down).
const NKMOD_WINDOW nullWindowTable = {
    windowSetSizeDefault,
    windowMapPointDefault,
    windowSetEventTableDefault,
    windowAttachDrawListDefault,
    windowStartTimerDefault,
    windowStopTimerDefault,
    windowSelectFileDefault,
    0,
    0,
    0,
    0,
};

const NKMOD_DEVICE nullDeviceTable = {
    deviceUnusedDefault, deviceStartDefault, deviceFetchByteDefault, deviceStoreByteDefault, nullptr,
};

const NKMOD_PICSRC nullPicsrcTable = {picsrcSetSizeDefault, picsrcSetViewDefault, picsrcDrawDefault};

const NKMOD_WAVESRC nullWavesrcTable = {waveGetSampleDefault};

const NKMOD_INPUT nullInputTable = {inputPollDefault, inputSetCaptureDefault, {0, 0, 0, 0, 0, 0, 0, 0}};

template <typename T>
T* shared(const T& table) {
    return const_cast<T*>(&table);
}

}  // namespace

NKMOD_INSTANCE* nullModule() { return shared(nullModuleTable); }
NKMOD_PROPERTY* nullProperty() { return shared(nullPropertyTable); }
NKMOD_MENU* nullMenu() { return shared(nullMenuTable); }
NKMOD_ADDRESSBUS* nullAddressBus() { return shared(nullBusTable); }
NKMOD_DEBUGINFO* nullDebugInfo() { return shared(nullDebugInfoTable); }
NKMOD_WINDOW* nullWindow() { return shared(nullWindowTable); }
NKMOD_DEVICE* nullDevice() { return shared(nullDeviceTable); }
NKMOD_PICSRC* nullPicsrc() { return shared(nullPicsrcTable); }
NKMOD_WAVESRC* nullWavesrc() { return shared(nullWavesrcTable); }
NKMOD_INPUT* nullInput() { return shared(nullInputTable); }

// The CPU breakpoint list --------------------------------------------------------
//
// Looked up after every instruction while breakpoints are set; the list never
// allocates.

void smallTreeInit(NKMOD_BPLIST* list) {
    list->tree.root = nullptr;
    list->tree.count = 0;
    std::memset(list->nodes, 0, sizeof list->nodes);
    for (uint32_t i = 0; i < NKMOD_BPLIST_SIZE; ++i) list->stack[i] = &list->nodes[i];
}

int32_t smallTreeInsert(NKMOD_BPLIST* list, uint32_t key, uintptr_t value) {
    // A full list still tells a caller that the address is set already.
    if (treeFind(&list->tree, key)) return NKRESULT_BADARG;
    if (list->tree.count >= NKMOD_BPLIST_SIZE) return NKRESULT_UNSUPPORTED;
    NKMOD_TREENODE* node = list->stack[list->tree.count];
    node->owner = value;
    treeInsert(&list->tree, node, key);
    return NKRESULT_OK;
}

int32_t smallTreeFind(const NKMOD_BPLIST* list, uint32_t key, uintptr_t* value) {
    const NKMOD_TREENODE* node = treeFind(&list->tree, key);
    if (!node) return NKRESULT_NOTHING;
    if (value) *value = node->owner;
    return NKRESULT_OK;
}

int32_t smallTreeRemove(NKMOD_BPLIST* list, uint32_t key) {
    NKMOD_TREENODE* node = treeFind(&list->tree, key);
    if (!node) return NKRESULT_BADARG;
    treeRemove(&list->tree, node);
    list->stack[list->tree.count] = node;
    return NKRESULT_OK;
}

// Bus slots ---------------------------------------------------------------------

void busSlotInit(NKMOD_BUSSLOT* slot) {
    slot->defaults = nullBusTable;
    slot->bus = &slot->defaults;
}

}  // namespace nk
