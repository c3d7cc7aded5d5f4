// The module loader: registers the built-in kinds and every module file in
// "module/x64/" (and one level of "*.nkmod" folders below it) into the kind
// registry.
#pragma once

#include "nkmod.h"

namespace nk {

// One registration block per source (the built-in provider, each module
// file, the front end's "window" kind); newest first.
struct RegistrationBlock {
    RegistrationBlock* next;
    void* library; // null for built-in sources
    NKMOD_STRMAPNODE* nodes;
    NKMOD_INFO* records;
    uint32_t count;
};

// The most kinds one source may declare; a module file that answers more is
// refused, so a broken file cannot make the host allocate without bound.
constexpr uint32_t kMaxKindsPerSource = 4096;

// 0, 1 when no module file was found, or a negative result (-4 no memory;
// -1 when the program folder cannot be used).
int32_t loadModules(const NKMOD_HOST* host, NKMOD_STRMAP* registry);
// 0, -4 when the block cannot be allocated, or -2 when the source is refused
// (more than kMaxKindsPerSource kinds, or a record without a name or create
// function); a refused source leaves the chain and the registry unchanged.
int32_t registerModuleFile(const NKMOD_HOST* host, NKMOD_STRMAP* registry, void* library,
                           NKMOD_GETMODULEINFO info);
// The record registered under name when its category matches, else null.
const NKMOD_INFO* findModuleKind(const char16_t* name, uint32_t category);
// The chain of registration blocks (newest first) and its length.
RegistrationBlock* registrationChain();
uint32_t registrationCount();
// The program folder and the module folder ("/" separators, trailing "/").
const char16_t* programFolder();
const char16_t* moduleFolder();

// For tests only; the program never calls these.
// A folder used instead of the running program's folder (null: the real one).
void setProgramFolderForTests(const char16_t* folder);
// Frees every registration block, closes their libraries and goes back to the
// directory that was current before the first load since the last reset. The
// registry that pointed into the blocks must be emptied by the caller.
void loaderResetForTests();

}  // namespace nk
