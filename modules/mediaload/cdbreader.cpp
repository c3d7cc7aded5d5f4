// The CDB record reader: one record per line, fields cut out of the line in
// place. A record it does not understand rejects the whole file; records
// that real compiler output holds and that carry nothing the debugger shows
// (assembler line records) are passed over.
#include <string.h>

#include "cdbmodel.h"
#include "mediacommon.h"

namespace media::cdb {

namespace {

const RegisterName kMcs51Registers[] = {
    {u"a", 1, 1},   {u"b", 2, 1},   {u"r0", 8, 1},  {u"r1", 9, 1},    {u"r2", 10, 1},
    {u"r3", 11, 1}, {u"r4", 12, 1}, {u"r5", 13, 1}, {u"r6", 14, 1},   {u"r7", 15, 1},
    {u"dptr", 4, 2}, {u"dph", 5, 1}, {u"dpl", 6, 1},
};

const RegisterName kZ80Registers[] = {
    {u"sp", 1, 2}, {u"af", 4, 2}, {u"a", 5, 1},   {u"f", 6, 1},   {u"bc", 7, 2},  {u"b", 8, 1},
    {u"c", 9, 1},  {u"de", 10, 2}, {u"d", 11, 1}, {u"e", 12, 1},  {u"hl", 13, 2}, {u"h", 14, 1},
    {u"l", 15, 1}, {u"ix", 2, 2},  {u"iy", 3, 2},
};

const CpuModel kModels[kCdbModelCount] = {
    {kMcs51Registers, sizeof(kMcs51Registers) / sizeof(kMcs51Registers[0]), {3, 1},
     {0, 0x400000, 0x800000, 0x800000, 0x400000, 0, 0x400000, 0x400000, 0x200000, 0x200000, 0, 0, 0},
     {3, 2, 2, 1, 1, 1}},
    {kZ80Registers, sizeof(kZ80Registers) / sizeof(kZ80Registers[0]), {2, 2},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {2, 2, 2, 2, 2, 2}},
};

constexpr char16_t kSpaceLetters[kSpaceCount + 1] = u"ABCDEFGHIJRZP";

constexpr char16_t kTextEnd = 3;

// A place in the current line. Fields are cut out by writing terminators.
struct Cursor {
    char16_t* p;
};

// The text up to the first end (within the line), which is replaced by a
// terminator; the cursor moves past it. Null when the line ends first or the
// field is empty.
char16_t* field(Cursor& c, char16_t end) {
    char16_t* start = c.p;
    char16_t* q = start;
    while (*q && *q != end) ++q;
    if (*q != end || q == start) return nullptr;
    if (end != 0) {
        *q = 0;
        c.p = q + 1;
    } else {
        c.p = q;
    }
    return start;
}

bool expect(Cursor& c, char16_t unit) {
    if (*c.p != unit || unit == 0) return false;
    ++c.p;
    return true;
}

// Decimal digits at the cursor, at most limit; false when there are none or
// the value is larger.
bool readDecimal(Cursor& c, uint32_t limit, uint32_t* out) {
    uint64_t value = 0;
    const char16_t* start = c.p;
    while (*c.p >= u'0' && *c.p <= u'9') {
        value = value * 10 + static_cast<uint32_t>(*c.p - u'0');
        if (value > limit) return false;
        ++c.p;
    }
    if (c.p == start) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

bool readSigned(Cursor& c, int32_t* out) {
    bool negative = false;
    if (*c.p == u'-' || *c.p == u'+') negative = *c.p++ == u'-';
    uint32_t magnitude = 0;
    if (!readDecimal(c, negative ? 0x80000000u : 0x7FFFFFFFu, &magnitude)) return false;
    *out = negative ? static_cast<int32_t>(0u - magnitude) : static_cast<int32_t>(magnitude);
    return true;
}

// A whole field of decimal digits.
bool decimalField(const char16_t* text, uint32_t limit, uint32_t* out) {
    Cursor c{const_cast<char16_t*>(text)};
    return text && readDecimal(c, limit, out) && *c.p == 0;
}

// A level as the compilers write it: decimal, optionally followed by "_" and
// a sub-level that tells sibling blocks apart (the block number does that
// here already).
bool levelField(const char16_t* text, uint16_t* out) {
    if (!text) return false;
    Cursor c{const_cast<char16_t*>(text)};
    uint32_t value = 0;
    if (!readDecimal(c, 0xFFFF, &value)) return false;
    if (*c.p == u'_') {
        ++c.p;
        uint32_t sub = 0;
        if (!readDecimal(c, 0xFFFF, &sub)) return false;
    }
    if (*c.p != 0) return false;
    *out = static_cast<uint16_t>(value);
    return true;
}

bool hexField(const char16_t* text, uint32_t* out) {
    if (!text || !*text) return false;
    uint32_t value = 0;
    int digits = 0;
    for (; *text; ++text) {
        const char16_t c = *text;
        int d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else return false;
        if (++digits > 8) return false;
        value = value << 4 | static_cast<uint32_t>(d);
    }
    *out = value;
    return true;
}

int spaceIndex(char16_t letter) {
    for (int i = 0; i < kSpaceCount; ++i) {
        if (kSpaceLetters[i] == letter) return i;
    }
    return -1;
}

Module* moduleNamed(Object* o, const char16_t* name) {
    return static_cast<Module*>(host->mapFind(&o->modulesByName, name));
}

bool insertNode(NKMOD_STRMAP* map, NKMOD_STRMAPNODE* node, const char16_t* key, void* value) {
    node->key = key;
    node->value = value;
    return host->mapInsertNode(map, node) == 0;
}

// Records --------------------------------------------------------------------

int32_t readModule(Object* o, Cursor& c) {
    const char16_t* name = field(c, 0);
    if (!name) return kMalformed;
    if (moduleNamed(o, name)) return kMalformed;
    Module* m = make<Module>(o);
    if (!m) return kNoMemory;
    const size_t length = textLength(name);
    auto* fileName = static_cast<char16_t*>(allocZero(o, (length + 3) * sizeof(char16_t)));
    auto* path = static_cast<char16_t*>(allocZero(o, (o->prefixLength + length + 3) * sizeof(char16_t)));
    m->name = copyName(o, name);
    if (!fileName || !path || !m->name) return kNoMemory;
    memcpy(fileName, name, length * sizeof(char16_t));
    memcpy(fileName + length, u".c", 2 * sizeof(char16_t));
    memcpy(path, o->prefix, o->prefixLength * sizeof(char16_t));
    memcpy(path + o->prefixLength, fileName, (length + 2) * sizeof(char16_t));
    m->fileName = fileName;
    m->path = path;
    host->mapInit(&m->functions);
    host->mapInit(&m->fileSymbols);
    host->mapInit(&m->structs);
    // Two modules of one name are one file read twice.
    if (!insertNode(&o->modulesByName, &m->byName, m->name, m)) return kMalformed;
    if (!insertNode(&o->modulesByFile, &m->byFile, m->fileName, m)) return kMalformed;
    if (o->lastModule) o->lastModule->next = m; else o->firstModule = m;
    o->lastModule = m;
    ++o->moduleCount;
    o->current = m;
    return kStored;
}

Struct* structNamed(Object* o, Module* m, const char16_t* name) {
    if (auto* s = static_cast<Struct*>(host->mapFind(&m->structs, name))) return s;
    Struct* s = make<Struct>(o);
    if (!s) return nullptr;
    s->type.code = NKTYPE_STRUCT;
    s->type.u.structure.name = copyName(o, name);
    if (!s->type.u.structure.name) return nullptr;
    if (!insertNode(&m->structs, &s->node, s->type.u.structure.name, s)) return nullptr;
    if (m->lastStruct) m->lastStruct->next = s; else m->firstStruct = s;
    m->lastStruct = s;
    ++m->structCount;
    return s;
}

// A type chain up to and with its closing ")": declarators left to right,
// each completed by the ones after it, then one base code. Read in a loop:
// a chain of any length never deepens the stack. size is the record's size
// in bytes, which tells the wider integers apart.
int32_t readTypeChain(Object* o, Cursor& c, uint32_t size, const NKMOD_TYPE** out) {
    const NKMOD_TYPE** hole = out;
    uint32_t elements = 1; // of the arrays read so far, while nothing else came
    bool onlyArrays = true;
    for (;;) {
        const char16_t first = c.p[0];
        if (first == u'D') {
            const char16_t kind = c.p[1];
            c.p += 2;
            auto* t = make<NKMOD_TYPE>(o);
            if (!t) return kNoMemory;
            if (kind == u'A') {
                uint32_t count = 0;
                // An array without elements has nothing to show or divide by.
                if (!readDecimal(c, 0xFFFFFFFFu, &count) || count == 0 || !expect(c, u'd')) return kMalformed;
                t->code = NKTYPE_ARRAY;
                t->u.array.count = count;
                *hole = t;
                hole = &t->u.array.element;
                elements = static_cast<uint64_t>(elements) * count > 0xFFFFFFFFu ? 0xFFFFFFFFu : elements * count;
            } else if (kind == u'F') {
                t->code = NKTYPE_FUNCTION;
                *hole = t;
                hole = &t->u.function.returnType;
                onlyArrays = false;
            } else {
                int space;
                PointerKind pk;
                switch (kind) {
                case u'C': space = kSpaceC, pk = kPtrCode; break;
                case u'D': space = kSpaceG, pk = kPtrInternal; break;
                case u'I': space = kSpaceE, pk = kPtrIndirect; break;
                case u'X': space = kSpaceF, pk = kPtrExternal; break;
                case u'P': space = kSpaceP, pk = kPtrPaged; break;
                case u'G': space = -1, pk = kPtrGeneric; break;
                default: return kMalformed;
                }
                t->code = NKTYPE_POINTER;
                t->u.pointer.space = space < 0 ? 0 : o->model->tags[space];
                t->u.pointer.size = o->model->pointerSizes[pk];
                *hole = t;
                hole = &t->u.pointer.target;
                onlyArrays = false;
            }
            if (!expect(c, u',')) return kMalformed;
            continue;
        }
        // The base code, then ":", the sign, ")".
        BaseType base;
        const NKMOD_TYPE* type = nullptr;
        bool sized = false; // an integer that 8-byte records widen
        if (first == u':') {
            // A code-less base: what the compilers write for a boolean.
            base = kUChar;
        } else if (first == u'S') {
            const char16_t kind = c.p[1];
            c.p += 2;
            switch (kind) {
            case u'C': base = kSChar; break;
            case u'S': base = kSShort; break;
            case u'I': base = kSInt, sized = true; break;
            case u'L': base = kSLong, sized = true; break;
            case u'X': base = kSInt; break;
            case u'F': base = kFloat; break;
            case u'V': base = kVoid; break;
            case u'B': {
                // A bit field: its first bit and width within its byte.
                uint32_t start = 0, width = 0;
                if (!readDecimal(c, 0xFFFF, &start) || !expect(c, u'$') || !readDecimal(c, 0xFFFF, &width)) {
                    return kMalformed;
                }
                if (width == 0 || width > 32 || start > 255) return kMalformed;
                auto* t = make<NKMOD_TYPE>(o);
                if (!t) return kNoMemory;
                t->code = NKTYPE_BITFIELD;
                t->u.bitfield.bit = static_cast<uint8_t>(start);
                t->u.bitfield.width = static_cast<uint8_t>(width);
                type = t;
                base = kUChar;
                break;
            }
            case u'T': {
                const char16_t* name = field(c, u':');
                if (!name || !o->current) return kMalformed;
                Struct* s = structNamed(o, o->current, name);
                if (!s) return kNoMemory;
                type = &s->type;
                --c.p; // back onto the ":" that field() cut
                *c.p = u':';
                base = kVoid;
                break;
            }
            default:
                return kMalformed;
            }
        } else {
            return kMalformed;
        }
        if (!expect(c, u':')) return kMalformed;
        const char16_t sign = *c.p;
        if (sign != u'S' && sign != u'U') return kMalformed;
        ++c.p;
        if (!expect(c, u')')) return kMalformed;
        const bool isUnsigned = sign == u'U';
        if (!type) {
            if (base >= kSChar && base <= kSLong && isUnsigned) base = static_cast<BaseType>(base + (kUChar - kSChar));
            // Integers of 8 bytes come as "int" or "long" with the record's size.
            if (sized && onlyArrays && elements != 0 && size / elements == 8 && size % elements == 0) {
                base = isUnsigned ? kULongLong : kSLongLong;
            }
            type = &kBaseTypeRecords[base];
        } else if (type->code == NKTYPE_BITFIELD) {
            const_cast<NKMOD_TYPE*>(type)->u.bitfield.base = &kBaseTypeRecords[isUnsigned ? kUChar : kSChar];
        }
        *hole = type;
        return kStored;
    }
}

// "{" size "}" then the type chain.
int32_t readSizeAndType(Object* o, Cursor& c, uint32_t* size, const NKMOD_TYPE** type) {
    int32_t signedSize = 0;
    if (!expect(c, u'{') || !readSigned(c, &signedSize) || !expect(c, u'}')) return kMalformed;
    // A negative size would make every address fall inside the symbol.
    if (signedSize < 0) return kMalformed;
    *size = static_cast<uint32_t>(signedSize);
    return readTypeChain(o, c, *size, type);
}

// The scope field of a symbol or address record.
struct ScopeRef {
    char16_t kind; // 'G', 'F', 'L', 'S'
    const char16_t* module;   // F, L
    const char16_t* function; // L
};

bool splitScope(char16_t* text, ScopeRef* out) {
    *out = ScopeRef{text[0], nullptr, nullptr};
    switch (text[0]) {
    case u'G':
        return text[1] == 0;
    case u'F':
        out->module = text + 1;
        return text[1] != 0;
    case u'L': {
        // Module names may hold dots, function names do not: the last one splits.
        char16_t* dot = nullptr;
        for (char16_t* p = text + 1; *p; ++p) {
            if (*p == u'.') dot = p;
        }
        if (!dot || dot == text + 1 || dot[1] == 0) return false;
        *dot = 0;
        out->module = text + 1;
        out->function = dot + 1;
        return true;
    }
    case u'S':
        return true; // a member: the structure record holds it
    default:
        return false;
    }
}

// Reads a symbol record from its scope field on; recordEnd is the unit that
// ends it (the line's end, or ")" for a structure member).
int32_t readSymbolFields(Object* o, Cursor& c, char16_t recordEnd, ScopeRef* scope, Symbol** out, uint16_t* level,
                         uint16_t* block) {
    char16_t* scopeText = field(c, u'$');
    if (!scopeText || !splitScope(scopeText, scope)) return kMalformed;
    const char16_t* name = field(c, u'$');
    uint16_t levelValue = 0;
    if (!name || !levelField(field(c, u'$'), &levelValue)) return kMalformed;
    uint32_t blockValue = 0;
    if (!decimalField(field(c, u'('), 0xFFFF, &blockValue)) return kMalformed;
    Symbol* s = make<Symbol>(o);
    if (!s) return kNoMemory;
    s->name = copyName(o, name);
    if (!s->name) return kNoMemory;
    int32_t rc = readSizeAndType(o, c, &s->size, &s->type);
    if (rc < 0) return rc;
    if (!expect(c, u',')) return kMalformed;
    const int space = spaceIndex(*c.p);
    if (space < 0) return kMalformed;
    ++c.p;
    s->space = static_cast<uint8_t>(space);
    uint32_t onStack = 0;
    if (!expect(c, u',') || !readDecimal(c, 255, &onStack) || !expect(c, u',') || !readSigned(c, &s->stackOffset)) {
        return kMalformed;
    }
    s->onStack = static_cast<uint8_t>(onStack);
    if (*c.p == u',') {
        ++c.p;
        if (space != kSpaceR || !expect(c, u'[')) return kMalformed;
        while (*c.p != u']') {
            if (s->registerCount > 0 && !expect(c, u',')) return kMalformed;
            char16_t* start = c.p;
            while (*c.p && *c.p != u',' && *c.p != u']') ++c.p;
            if (c.p == start || *c.p == 0) return kMalformed;
            const char16_t saved = *c.p;
            *c.p = 0;
            const RegisterName* found = nullptr;
            for (uint32_t i = 0; i < o->model->registerCount; ++i) {
                if (sameText(o->model->registers[i].name, start)) found = &o->model->registers[i];
            }
            *c.p = saved;
            // The count is 8 bits; no variable lives in more than eight registers.
            if (!found || s->registerCount >= 8) return kMalformed;
            s->registers[s->registerCount++] = NKMOD_REGREF{found->row, found->size};
        }
        ++c.p;
    }
    if (recordEnd == 0 ? *c.p != 0 : !expect(c, recordEnd)) return kMalformed;
    if (space == kSpaceA || space == kSpaceB) {
        s->registers[0] = o->model->frame;
        s->registerCount = 1;
    } else if (space == kSpaceH) {
        // Bits are numbered in file order until a linker record places them.
        s->value = o->bitCounter++;
        s->flags = kRangeKnown;
    }
    *level = levelValue;
    *block = static_cast<uint16_t>(blockValue);
    *out = s;
    return kStored;
}

bool sameScopeName(const Scope* scope, const char16_t* name) {
    for (const Symbol* s = scope->firstLocal; s; s = s->next) {
        if (sameText(s->name, name)) return true;
    }
    return false;
}

void appendLocal(Scope* scope, Symbol* s) {
    if (scope->lastLocal) scope->lastLocal->next = s; else scope->firstLocal = s;
    scope->lastLocal = s;
    ++scope->localCount;
}

void appendModuleSymbol(Module* m, Symbol* s) {
    if (m->lastSymbol) m->lastSymbol->next = s; else m->firstSymbol = s;
    m->lastSymbol = s;
    ++m->symbolCount;
}

Function* functionOf(Module* m, const char16_t* name) {
    return static_cast<Function*>(host->mapFind(&m->functions, name));
}

// The scope a local of (level, block) belongs to: the function's own for
// level 0 and 1 (parameters come with block 0), a block scope deeper down;
// null for compiler temporaries of level 0 and block 0.
int32_t localScope(Object* o, Function* f, uint16_t level, uint16_t block, Scope** out) {
    *out = nullptr;
    if (block == 0 && level == 0) return kStored;
    if (level <= 1) {
        *out = &f->scope;
        return kStored;
    }
    *out = blockScope(o, f, level, block);
    return *out ? kStored : kNoMemory;
}

int32_t readSymbol(Object* o, Cursor& c) {
    ScopeRef scope;
    Symbol* s = nullptr;
    uint16_t level = 0, block = 0;
    int32_t rc = readSymbolFields(o, c, 0, &scope, &s, &level, &block);
    if (rc < 0) return rc;
    Module* m = o->current;
    switch (scope.kind) {
    case u'G':
        if (host->mapFind(&o->globalSymbols, s->name)) return kIgnored;
        if (host->mapFind(&m->fileSymbols, s->name)) return kMalformed;
        s->module = m;
        if (!insertNode(&m->fileSymbols, &s->fileNode, s->name, s)) return kMalformed;
        if (!insertNode(&o->globalSymbols, &s->globalNode, s->name, s)) return kMalformed;
        appendModuleSymbol(m, s);
        return kStored;
    case u'F': {
        Module* owner = moduleNamed(o, scope.module);
        if (!owner) return kIgnored;
        if (host->mapFind(&owner->fileSymbols, s->name)) return kIgnored;
        s->module = owner;
        if (!insertNode(&owner->fileSymbols, &s->fileNode, s->name, s)) return kMalformed;
        appendModuleSymbol(owner, s);
        if (s->type && s->type->code == NKTYPE_FUNCTION) s->tied = functionOf(owner, s->name);
        return kStored;
    }
    case u'L': {
        Module* owner = moduleNamed(o, scope.module);
        if (!owner) return kMalformed;
        Function* f = functionOf(owner, scope.function);
        if (!f) return kMalformed;
        s->module = owner;
        s->function = f;
        Scope* target = nullptr;
        rc = localScope(o, f, level, block, &target);
        if (rc < 0) return rc;
        if (!target) return kIgnored;
        // A local shadowing a global keeps its own place: the scope's walk
        // never shows globals, so dropping it would hide the variable.
        if (sameScopeName(target, s->name)) return kMalformed;
        appendLocal(target, s);
        return kStored;
    }
    default:
        return kMalformed; // members only inside a structure record
    }
}

int32_t readFunction(Object* o, Cursor& c) {
    char16_t* scopeText = field(c, u'$');
    ScopeRef scope;
    if (!scopeText || !splitScope(scopeText, &scope) || (scope.kind != u'G' && scope.kind != u'F')) return kMalformed;
    const char16_t* name = field(c, u'$');
    uint16_t level = 0;
    uint32_t block = 0;
    if (!name || !levelField(field(c, u'$'), &level) || !decimalField(field(c, u'('), 0xFFFF, &block)) {
        return kMalformed;
    }
    Module* m = o->current;
    if (scope.kind == u'F') {
        m = moduleNamed(o, scope.module);
        if (!m) return kMalformed;
    }
    uint32_t size = 0;
    const NKMOD_TYPE* type = nullptr;
    int32_t rc = readSizeAndType(o, c, &size, &type);
    if (rc < 0) return rc;
    uint32_t values[4];
    int32_t offset = 0;
    if (!expect(c, u',') || spaceIndex(*c.p) < 0) return kMalformed;
    ++c.p;
    if (!expect(c, u',') || !readDecimal(c, 255, &values[0]) || !expect(c, u',') || !readSigned(c, &offset)) {
        return kMalformed;
    }
    for (int i = 1; i < 4; ++i) {
        if (!expect(c, u',') || !readDecimal(c, 255, &values[i])) return kMalformed;
    }
    if (*c.p != 0) return kMalformed;
    if (functionOf(m, name)) return kIgnored;
    Function* f = make<Function>(o);
    if (!f) return kNoMemory;
    f->module = m;
    f->fileStatic = scope.kind == u'F';
    f->name = copyName(o, name);
    if (!f->name) return kNoMemory;
    f->scope.function = f;
    f->scope.attached = true;
    if (!f->fileStatic && host->mapFind(&o->globalFunctions, f->name)) return kMalformed;
    if (!insertNode(&m->functions, &f->moduleNode, f->name, f)) return kMalformed;
    if (!f->fileStatic && !insertNode(&o->globalFunctions, &f->globalNode, f->name, f)) return kMalformed;
    if (m->lastFunction) m->lastFunction->next = f; else m->firstFunction = f;
    m->lastFunction = f;
    ++m->functionCount;
    return kStored;
}

int32_t readStructure(Object* o, Cursor& c) {
    if (!expect(c, u'F')) return kMalformed;
    const char16_t* moduleName = field(c, u'$');
    if (!moduleName) return kMalformed;
    Module* m = moduleNamed(o, moduleName);
    if (!m) return kMalformed;
    const char16_t* name = field(c, u'[');
    if (!name) return kMalformed;
    Module* saved = o->current;
    o->current = m; // the members' structure types are the module's
    Struct* s = structNamed(o, m, name);
    if (!s) {
        o->current = saved;
        return kNoMemory;
    }
    int32_t rc = kStored;
    Member* first = nullptr;
    Member* last = nullptr;
    uint32_t count = 0;
    while (rc == kStored && *c.p == u'(') {
        ++c.p;
        uint32_t offset = 0;
        if (!expect(c, u'{') || !readDecimal(c, 0xFFFFFFFFu, &offset) || !expect(c, u'}') || !expect(c, u'S') ||
            !expect(c, u':')) {
            rc = kMalformed;
            break;
        }
        ScopeRef scope;
        Symbol* symbol = nullptr;
        uint16_t level = 0, block = 0;
        rc = readSymbolFields(o, c, u')', &scope, &symbol, &level, &block);
        if (rc < 0) break;
        if (scope.kind != u'S') {
            rc = kMalformed;
            break;
        }
        Member* member = make<Member>(o);
        if (!member) {
            rc = kNoMemory;
            break;
        }
        member->record.code = NKTYPE_MEMBER;
        member->record.name = symbol->name;
        member->record.offset = offset;
        member->record.type = symbol->type;
        member->size = symbol->size;
        if (last) last->next = member; else first = member;
        last = member;
        ++count;
    }
    o->current = saved;
    if (rc < 0) return rc;
    if (!expect(c, u']') || *c.p != 0) return kMalformed;
    // A structure described twice keeps its first members.
    if (s->defined) return kIgnored;
    s->defined = true;
    s->firstMember = first;
    s->lastMember = last;
    s->memberCount = count;
    return kStored;
}

int32_t readSourceLine(Object* o, Cursor& c) {
    const char16_t* file = field(c, u'$');
    uint32_t number = 0;
    uint16_t level = 0;
    uint32_t block = 0;
    uint32_t address = 0;
    if (!file || !decimalField(field(c, u'$'), 0x7FFFFFFF, &number) || number == 0 ||
        !levelField(field(c, u'$'), &level) || !decimalField(field(c, u':'), 0xFFFF, &block) ||
        !hexField(field(c, 0), &address)) {
        return kMalformed;
    }
    Module* m = static_cast<Module*>(host->mapFind(&o->modulesByFile, file));
    if (!m) return kIgnored;
    Line* line = make<Line>(o);
    if (!line) return kNoMemory;
    line->module = m;
    line->number = static_cast<int32_t>(number);
    line->level = o->open ? level : 1;
    line->block = static_cast<uint16_t>(block);
    line->first = line->last = address;
    if (line->level != 0 && o->previous && address != 0 && address - 1 > o->previous->last) {
        o->previous->last = address - 1;
    }
    o->previous = line;
    if (m->lastLine) m->lastLine->next = line; else m->firstLine = line;
    m->lastLine = line;
    ++m->lineCount;
    return kStored;
}

int32_t readAddress(Object* o, Cursor& c) {
    const bool end = *c.p == u'X';
    if (end) ++c.p;
    char16_t* scopeText = field(c, u'$');
    ScopeRef scope;
    if (!scopeText || !splitScope(scopeText, &scope) || scope.kind == u'S') return kMalformed;
    const char16_t* name = field(c, u'$');
    uint16_t level = 0;
    uint32_t block = 0;
    uint32_t value = 0;
    if (!name || !levelField(field(c, u'$'), &level) || !decimalField(field(c, u':'), 0xFFFF, &block) ||
        !hexField(field(c, 0), &value)) {
        return kMalformed;
    }
    Symbol* s = nullptr;
    if (scope.kind == u'G') {
        s = static_cast<Symbol*>(host->mapFind(&o->globalSymbols, name));
    } else if (scope.kind == u'F') {
        Module* m = moduleNamed(o, scope.module);
        if (!m) return kIgnored;
        s = static_cast<Symbol*>(host->mapFind(&m->fileSymbols, name));
    } else {
        Module* m = moduleNamed(o, scope.module);
        if (!m) return kMalformed;
        Function* f = functionOf(m, scope.function);
        if (!f) return kMalformed;
        Scope* target = nullptr;
        const int32_t rc = localScope(o, f, level, static_cast<uint16_t>(block), &target);
        if (rc < 0) return rc;
        for (Symbol* local = target ? target->firstLocal : nullptr; local; local = local->next) {
            if (sameText(local->name, name)) s = local;
        }
    }
    if (!s) return kIgnored;
    if (!s->type || s->type->code != NKTYPE_FUNCTION) {
        if (end) return kMalformed;
        s->value = value;
        s->address = o->model->tags[s->space] | value;
        s->flags = kRangeKnown;
        return kStored;
    }
    Function* f = s->tied;
    if (!f) f = static_cast<Function*>(host->mapFind(&o->globalFunctions, s->name));
    if (!f) return kIgnored;
    if (end) {
        f->scope.last = value;
        f->scope.flags |= kEndKnown;
        o->open = nullptr;
        return kStored;
    }
    if (o->open && o->open != f && value != 0) {
        o->open->scope.last = value - 1;
        o->open->scope.flags |= kEndKnown;
    }
    s->value = value;
    s->address = value;
    s->flags = kRangeKnown;
    f->scope.first = value;
    f->scope.flags |= kStartKnown;
    o->open = f;
    return kStored;
}

int32_t readRecord(Object* o, char16_t* line) {
    if (line[0] == 0 || line[1] != u':') return kMalformed;
    Cursor c{line + 2};
    if (!o->current && line[0] != u'M') return kMalformed;
    switch (line[0]) {
    case u'M':
        return readModule(o, c);
    case u'F':
        return readFunction(o, c);
    case u'S':
        return readSymbol(o, c);
    case u'T':
        return readStructure(o, c);
    case u'L':
        switch (line[2]) {
        case u'C':
            if (line[3] != u'$') return kMalformed;
            c.p = line + 4;
            return readSourceLine(o, c);
        case u'A':
            // Assembler line records: the source views show C lines only.
            return line[3] == u'$' ? kIgnored : kMalformed;
        case u'F':
        case u'G':
        case u'L':
        case u'X':
            return readAddress(o, c);
        default:
            return kMalformed;
        }
    default:
        return kMalformed;
    }
}

}  // namespace

const CpuModel* cpuModel(uint32_t model) { return model < kCdbModelCount ? &kModels[model] : nullptr; }

int32_t readRecords(Object* o, char16_t* text, int32_t* line) {
    char16_t* p = text;
    int32_t number = 1;
    while (*p != kTextEnd) {
        char16_t* next = p;
        while (*next != 0 && *next != kTextEnd) ++next;
        if (*next == kTextEnd) {
            // A last line without its terminator cannot come from decodeText.
            *line = number;
            return kMalformed;
        }
        // Empty lines hold no record.
        if (*p != 0) {
            const int32_t rc = readRecord(o, p);
            if (rc < 0 || o->pool.error || o->strings.error) {
                *line = number;
                return (o->pool.error || o->strings.error) ? kNoMemory : rc;
            }
        }
        p = next + 1;
        ++number;
    }
    *line = 0;
    return kStored;
}

}  // namespace media::cdb
