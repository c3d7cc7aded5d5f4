// Null interfaces, the CPU breakpoint list and bus slots: every interface
// pointer a module holds starts at a null table, so calls through an
// unconnected port need no test.
#pragma once

#include "nkmod.h"

namespace nk {

NKMOD_INSTANCE* nullModule();
NKMOD_PROPERTY* nullProperty();
NKMOD_MENU* nullMenu();
NKMOD_ADDRESSBUS* nullAddressBus();
NKMOD_DEBUGINFO* nullDebugInfo();
NKMOD_WINDOW* nullWindow();
NKMOD_DEVICE* nullDevice();
NKMOD_PICSRC* nullPicsrc();
NKMOD_WAVESRC* nullWavesrc();
NKMOD_INPUT* nullInput();

// The default operations, one per interface operation, that modules copy
// into tables of their own.
int32_t propertyGetDefault(NKMOD_PROPERTY* property, NKMOD_PROPVALUE* out);
int32_t propertySetDefault(NKMOD_PROPERTY* property, NKMOD_PROPVALUE* in);
int32_t menuSetEnabledDefault(NKMOD_MENU* menu, uint32_t visibleIndex, uint32_t on);
int32_t menuSetCheckedDefault(NKMOD_MENU* menu, uint32_t visibleIndex, uint32_t on);
void menuSetNotifyDefault(NKMOD_MENU* menu, NKMOD_MENUNOTIFYFN function, void* data);
uint32_t busReadDefault(NKMOD_ADDRESSBUS* bus, uint32_t address);
void busWriteDefault(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value);
void debugDestroyDefault(NKMOD_DEBUGINFO* info);
int32_t debugEnumSourceFilesDefault(NKMOD_DEBUGINFO* info, NKMOD_SRCFILEFN callback, void* user);
int32_t debugEnumScopeSymbolsDefault(NKMOD_DEBUGINFO* info, const NKMOD_SCOPE* scope, NKMOD_SYMBOLFN callback,
                                     void* user);
int32_t debugEnumFileLinesDefault(NKMOD_DEBUGINFO* info, const NKMOD_SRCFILE* file, NKMOD_SRCLINEFN callback,
                                  void* user);
const NKMOD_SYMBOL* debugFindSymbolDefault(NKMOD_DEBUGINFO* info, uint32_t address);
const NKMOD_SRCLINE* debugFindLineDefault(NKMOD_DEBUGINFO* info, uint32_t address);
const NKMOD_SCOPE* debugFindScopeDefault(NKMOD_DEBUGINFO* info, uint32_t address);
void waveGetSampleDefault(NKMOD_WAVESRC* source, int16_t* leftRight);
void inputPollDefault(NKMOD_INPUT* input);
void inputSetCaptureDefault(NKMOD_INPUT* input, uint32_t mode);
// The reserved slots: they do nothing, or answer 0.
void reservedNoOp();
uint32_t reservedReturnZero();

// The CPU breakpoint list (slots 101-104).
void smallTreeInit(NKMOD_BPLIST* list);
int32_t smallTreeInsert(NKMOD_BPLIST* list, uint32_t key, uintptr_t value);
int32_t smallTreeFind(const NKMOD_BPLIST* list, uint32_t key, uintptr_t* value);
int32_t smallTreeRemove(NKMOD_BPLIST* list, uint32_t key);

// Bus slots (slot 120).
void busSlotInit(NKMOD_BUSSLOT* slot);

}  // namespace nk
