// The model a CDB debug file is read into, shared by the reader
// (cdbreader.cpp) and the object that finishes, publishes and answers it
// (cdbinfo.cpp). Every record lives in the object's block pool and every
// name in its string pool, so destroying the object frees two pools.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cdb.h"
#include "nkmod.h"

namespace media::cdb {

// Address spaces in the order of their letters: A B C D E F G H I J R Z, and
// P (paged external data, which the compilers write for the MCS-51 too).
enum Space : uint8_t {
    kSpaceA, kSpaceB, kSpaceC, kSpaceD, kSpaceE, kSpaceF, kSpaceG, kSpaceH, kSpaceI, kSpaceJ, kSpaceR, kSpaceZ,
    kSpaceP, kSpaceCount
};

struct RegisterName {
    const char16_t* name;
    uint16_t row;
    uint16_t size;
};

// Pointer sizes by the pointer's code.
enum PointerKind : uint8_t { kPtrGeneric, kPtrCode, kPtrExternal, kPtrInternal, kPtrIndirect, kPtrPaged, kPtrKinds };

struct CpuModel {
    const RegisterName* registers;
    uint32_t registerCount;
    NKMOD_REGREF frame;              // the register stack variables are relative to
    uint32_t tags[kSpaceCount];      // address bits by which the core's memory view tells spaces apart
    uint8_t pointerSizes[kPtrKinds];
};

const CpuModel* cpuModel(uint32_t model);

// The ten base types in their published order, and the two wider integers
// that records of 8 bytes stand for.
enum BaseType : uint8_t {
    kVoid, kSChar, kSShort, kSInt, kSLong, kUChar, kUShort, kUInt, kULong, kFloat, kBaseTypes,
    kSLongLong = kBaseTypes, kULongLong, kAllBaseTypes
};
extern const NKMOD_TYPE kBaseTypeRecords[kAllBaseTypes];

struct Module;
struct Function;

constexpr uint8_t kStartKnown = 1;
constexpr uint8_t kEndKnown = 2;
constexpr uint8_t kRangeKnown = kStartKnown | kEndKnown;

struct Symbol {
    Symbol* next; // in its module's list or its scope's locals
    Module* module;
    Function* function; // of a local
    Function* tied;     // the function a function symbol stands for
    const char16_t* name;
    const NKMOD_TYPE* type;
    uint32_t size;
    uint8_t space;
    uint8_t onStack;
    uint8_t flags;      // kRangeKnown once the address is known
    uint8_t registerCount;
    int32_t stackOffset;
    NKMOD_REGREF registers[8];
    uint32_t value;     // the address as the file gives it, without the space's tag
    uint32_t address;   // tag | value
    NKMOD_STRMAPNODE fileNode;   // in the module's file-level map
    NKMOD_STRMAPNODE globalNode; // in the global symbol map
    NKMOD_TREENODE addressNode;  // in the tree of symbols by address
    NKMOD_SYMBOL* published;
};

struct Scope {
    Scope* parent;   // null for a function's scope
    Function* function;
    Scope* nextChild; // among its parent's children
    Scope* firstChild;
    Scope* lastChild;
    uint32_t childCount;
    Symbol* firstLocal;
    Symbol* lastLocal;
    uint32_t localCount;
    uint16_t level;
    uint16_t block;
    uint32_t first;
    uint32_t last;
    uint8_t flags;   // kStartKnown, kEndKnown
    bool attached;   // in the scope tree (blocks that nesting could not place are not)
    NKMOD_TREENODE node; // in the function's block tree, key block << 16 | level
    NKMOD_SCOPE* published;
};

struct Function {
    Function* next; // in its module's list
    Module* module;
    bool fileStatic;
    const char16_t* name;
    Scope scope;
    NKMOD_TREE blocks;
    NKMOD_STRMAPNODE moduleNode;
    NKMOD_STRMAPNODE globalNode;
};

struct Member {
    Member* next;
    NKMOD_MEMBER record;
    uint32_t size;
};

struct Struct {
    Struct* next; // in its module's list
    NKMOD_TYPE type; // code 6; what symbols point at
    Member* firstMember;
    Member* lastMember;
    uint32_t memberCount;
    bool defined;
    NKMOD_STRMAPNODE node;
};

struct Line {
    Line* next; // in its module's list, record order
    Module* module;
    uint16_t level;
    uint16_t block;
    uint32_t first;
    uint32_t last;
    int32_t number;
    bool removed;
    Function* function;
    Scope* scope;
    NKMOD_TREENODE node; // in the tree of lines by address
    NKMOD_SRCLINE* published;
};

struct Module {
    Module* next;
    const char16_t* name;
    const char16_t* fileName; // name + ".c"
    const char16_t* path;     // prefix + name + ".c"
    NKMOD_STRMAP functions;
    NKMOD_STRMAP fileSymbols;
    NKMOD_STRMAP structs;
    Struct* firstStruct;
    Struct* lastStruct;
    uint32_t structCount;
    Function* firstFunction;
    Function* lastFunction;
    uint32_t functionCount;
    Symbol* firstSymbol;
    Symbol* lastSymbol;
    uint32_t symbolCount;
    Line* firstLine;
    Line* lastLine;
    uint32_t lineCount;
    NKMOD_STRMAPNODE byName;
    NKMOD_STRMAPNODE byFile;
    NKMOD_SRCFILE file;
};

struct Object {
    NKMOD_MACHINE* owner;
    NKMOD_DEBUGINFO ops; // the interface handed out
    NKMOD_POOL pool;
    NKMOD_POOL strings;
    NKMOD_STRMAP modulesByFile;
    NKMOD_STRMAP modulesByName;
    NKMOD_STRMAP globalFunctions;
    NKMOD_STRMAP globalSymbols;
    NKMOD_TREE symbolsByAddress;
    NKMOD_TREE linesByAddress;
    Module* firstModule;
    Module* lastModule;
    uint32_t moduleCount;
    const char16_t* prefix;
    uint32_t prefixLength;
    const CpuModel* model;
    Module* current;
    Function* open;
    Line* previous;
    uint8_t bitCounter;
};

// Results of the record handlers.
enum : int32_t { kStored = 0, kIgnored = 1, kMalformed = -2, kNoMemory = -4 };

// Reads every record of the text; *line tells the line of a failure.
int32_t readRecords(Object* o, char16_t* text, int32_t* line);

// Pool helpers: null (and the pool's error flag) when memory runs out.
void* allocZero(Object* o, size_t size);
template <typename T>
T* make(Object* o) {
    return static_cast<T*>(allocZero(o, sizeof(T)));
}
const char16_t* copyName(Object* o, const char16_t* text);

// A block scope of a function, found or made for (level, block).
Scope* blockScope(Object* o, Function* f, uint16_t level, uint16_t block);

}  // namespace media::cdb
