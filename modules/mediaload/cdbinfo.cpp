// The CDB debug-information object: finishes the model the reader built
// (source lines to functions, block scopes, their ranges and nesting),
// publishes it as debug-information records and answers the host's queries.
#include <stddef.h>
#include <string.h>

#include "cdbmodel.h"
#include "mediacommon.h"

namespace media::cdb {

const NKMOD_TYPE kBaseTypeRecords[kAllBaseTypes] = {
    {NKTYPE_BASE, {{NKTYPE_VOID, 0, u"void"}}},
    {NKTYPE_BASE, {{NKTYPE_SIGNED, 1, u"signed char"}}},
    {NKTYPE_BASE, {{NKTYPE_SIGNED, 2, u"signed short"}}},
    {NKTYPE_BASE, {{NKTYPE_SIGNED, 2, u"signed int"}}},
    {NKTYPE_BASE, {{NKTYPE_SIGNED, 4, u"signed long"}}},
    {NKTYPE_BASE, {{NKTYPE_UNSIGNED, 1, u"unsigned char"}}},
    {NKTYPE_BASE, {{NKTYPE_UNSIGNED, 2, u"unsigned short"}}},
    {NKTYPE_BASE, {{NKTYPE_UNSIGNED, 2, u"unsigned int"}}},
    {NKTYPE_BASE, {{NKTYPE_UNSIGNED, 4, u"unsigned long"}}},
    {NKTYPE_BASE, {{NKTYPE_FLOAT, 4, u"float"}}},
    {NKTYPE_BASE, {{NKTYPE_SIGNED, 8, u"signed long long"}}},
    {NKTYPE_BASE, {{NKTYPE_UNSIGNED, 8, u"unsigned long long"}}},
};

void* allocZero(Object* o, size_t size) {
    if (size > 0x7FFFFFFF) return nullptr;
    return host->poolAllocZero(&o->pool, static_cast<uint32_t>(size));
}

const char16_t* copyName(Object* o, const char16_t* text) { return host->poolStrDup(&o->strings, text); }

Scope* blockScope(Object* o, Function* f, uint16_t level, uint16_t block) {
    const uint32_t key = static_cast<uint32_t>(block) << 16 | level;
    for (NKMOD_TREENODE* n = f->blocks.root; n;) {
        if (n->key == key) return reinterpret_cast<Scope*>(n->owner);
        n = key < n->key ? n->left : n->right;
    }
    Scope* s = make<Scope>(o);
    if (!s) return nullptr;
    s->parent = &f->scope;
    s->function = f;
    s->level = level;
    s->block = block;
    s->node.owner = reinterpret_cast<uintptr_t>(s);
    host->treeInsert(&f->blocks, &s->node, key);
    return s;
}

namespace {

Object* objectOf(NKMOD_DEBUGINFO* info) {
    return reinterpret_cast<Object*>(reinterpret_cast<char*>(info) - offsetof(Object, ops));
}

// Tree walks -----------------------------------------------------------------

template <typename Visit>
void inOrder(NKMOD_TREENODE* root, Visit visit) {
    // Iterative: a tree of many nodes never deepens the stack.
    NKMOD_TREENODE* n = root;
    while (n && n->left) n = n->left;
    while (n) {
        visit(n);
        if (n->right) {
            n = n->right;
            while (n->left) n = n->left;
        } else {
            while (n->parent && n->side == 1) n = n->parent;
            n = n->parent;
        }
    }
}

NKMOD_TREENODE* findExact(const NKMOD_TREE& tree, uint32_t key) {
    for (NKMOD_TREENODE* n = tree.root; n;) {
        if (n->key == key) return n;
        n = key < n->key ? n->left : n->right;
    }
    return nullptr;
}

NKMOD_TREENODE* findAtOrBelow(const NKMOD_TREE& tree, uint32_t key) {
    NKMOD_TREENODE* best = nullptr;
    for (NKMOD_TREENODE* n = tree.root; n;) {
        if (n->key == key) return n;
        if (n->key < key) {
            best = n;
            n = n->right;
        } else {
            n = n->left;
        }
    }
    return best;
}

// Finishing ------------------------------------------------------------------

bool holds(const Scope& s, uint32_t address) {
    return (s.flags & kRangeKnown) == kRangeKnown && address >= s.first && address <= s.last;
}

// Source lines to the functions that hold them, and block ranges from them.
int32_t matchLines(Object* o, Module* m) {
    for (Line* line = m->firstLine; line; line = line->next) {
        Function* f = m->firstFunction;
        while (f && !holds(f->scope, line->first)) f = f->next;
        if (!f) {
            line->removed = true;
            continue;
        }
        line->function = f;
        if (line->last > f->scope.last) line->last = f->scope.last;
        if (line->level == 0) continue;
        Scope* b = blockScope(o, f, line->level, line->block);
        if (!b) return kNoMemory;
        line->scope = b;
        if ((b->flags & kRangeKnown) != kRangeKnown) {
            b->first = line->first;
            b->last = line->last;
            b->flags = kRangeKnown;
        } else {
            if (line->first < b->first) b->first = line->first;
            if (line->last > b->last) b->last = line->last;
        }
    }
    return kStored;
}

// A block starts where the code before its first line ends: walks back over
// the lines before each line of a block.
int32_t blockStarts(Object* o, Module* m) {
    // The remaining lines of a block scope, in record order, to walk back over.
    uint32_t count = 0;
    for (Line* line = m->firstLine; line; line = line->next) {
        if (!line->removed) ++count;
    }
    if (count == 0) return kStored;
    auto** lines = static_cast<Line**>(allocZero(o, sizeof(Line*) * count));
    if (!lines) return kNoMemory;
    uint32_t n = 0;
    for (Line* line = m->firstLine; line; line = line->next) {
        if (!line->removed) lines[n++] = line;
    }
    for (uint32_t i = count; i-- > 0;) {
        Line* line = lines[i];
        if (line->level == 0) continue;
        Scope* b = line->scope;
        uint32_t c = b->first;
        for (uint32_t j = i; j-- > 0;) {
            const Line* before = lines[j];
            if (before->level == 0) {
                c = before->function->scope.first;
                break;
            }
            if (before->level < line->level) break;
            if (before->level == line->level) {
                c = before->scope->last + 1;
                break;
            }
            c = before->scope->first;
        }
        if (c < b->first) b->first = c;
    }
    return kStored;
}

void appendChild(Scope* parent, Scope* child) {
    child->parent = parent;
    child->nextChild = nullptr;
    if (parent->lastChild) parent->lastChild->nextChild = child; else parent->firstChild = child;
    parent->lastChild = child;
    ++parent->childCount;
    child->attached = true;
}

bool placedBefore(const Scope* a, const Scope* b) {
    if (a->first != b->first) return a->first < b->first;
    if (a->level != b->level) return a->level < b->level;
    return a->last > b->last;
}

// Block scopes into a tree by their ranges: a block is the child of the
// innermost block of a lower level that holds its start, else of the
// function; siblings follow in address order. Block numbers say nothing of
// the order of blocks in the code (a function's closing brace comes with a
// block of its own), so only the addresses decide. A block that no line
// reached has no range and stays out of the tree.
int32_t nestBlocks(Object* o, Function* f) {
    const uint32_t count = f->blocks.count;
    if (count == 0) return kStored;
    auto** blocks = static_cast<Scope**>(allocZero(o, sizeof(Scope*) * count * 2));
    if (!blocks) return kNoMemory;
    Scope** open = blocks + count;
    uint32_t n = 0;
    inOrder(f->blocks.root, [&](NKMOD_TREENODE* node) {
        Scope* b = reinterpret_cast<Scope*>(node->owner);
        if ((b->flags & kRangeKnown) != kRangeKnown) return;
        // Insertion into address order.
        uint32_t i = n++;
        while (i > 0 && placedBefore(b, blocks[i - 1])) {
            blocks[i] = blocks[i - 1];
            --i;
        }
        blocks[i] = b;
    });
    uint32_t depth = 0;
    for (uint32_t i = 0; i < n; ++i) {
        Scope* b = blocks[i];
        while (depth > 0 && (b->first > open[depth - 1]->last || open[depth - 1]->level >= b->level)) --depth;
        appendChild(depth > 0 ? open[depth - 1] : &f->scope, b);
        open[depth++] = b;
    }
    return kStored;
}

// Publishing -----------------------------------------------------------------

NKMOD_TYPE* bitType(Object* o, uint32_t value) {
    auto* t = make<NKMOD_TYPE>(o);
    if (!t) return nullptr;
    t->code = NKTYPE_BITFIELD;
    t->u.bitfield.bit = static_cast<uint8_t>(value & 7);
    t->u.bitfield.width = 1;
    t->u.bitfield.base = &kBaseTypeRecords[kUChar];
    return t;
}

int32_t publishSymbol(Object* o, Symbol* s, NKMOD_SYMBOL* out) {
    s->published = out;
    out->type = s->type;
    out->name = s->name;
    out->size = s->size;
    out->byteOrder = 0;
    switch (s->space) {
    case kSpaceA:
    case kSpaceB:
        out->storage = NKSYM_REGOFFSET;
        out->address = static_cast<uint32_t>(s->stackOffset);
        out->registers = s->registers;
        out->registerCount = 1;
        break;
    case kSpaceR:
        out->storage = NKSYM_REGISTERS;
        out->address = static_cast<uint32_t>(s->stackOffset);
        out->registers = s->registers;
        out->registerCount = s->registerCount;
        break;
    case kSpaceH:
    case kSpaceJ: {
        // The byte that holds the bit, in the space's own address bits: bit
        // addresses below 0x80 lie in the bytes from 0x20 on, the others are
        // the bits of the register at the address without its low three bits.
        out->storage = NKSYM_ABSOLUTE;
        NKMOD_TYPE* t = bitType(o, s->value);
        if (!t) return kNoMemory;
        out->type = t;
        const uint32_t low = s->value;
        out->address = o->model->tags[s->space] | (low < 0x80 ? 0x20 + low / 8 : low & ~7u);
        break;
    }
    default:
        out->storage = NKSYM_ABSOLUTE;
        out->address = s->address;
        // Only placed symbols can be found by address; the first one at an
        // address keeps it.
        if ((s->flags & kRangeKnown) == kRangeKnown) {
            s->addressNode.owner = reinterpret_cast<uintptr_t>(out);
            host->treeInsert(&o->symbolsByAddress, &s->addressNode, s->address);
        }
        break;
    }
    return kStored;
}

int32_t publishLocals(Object* o, Scope* scope) {
    if (scope->localCount == 0) return kStored;
    auto* locals = static_cast<NKMOD_SYMBOL*>(allocZero(o, sizeof(NKMOD_SYMBOL) * scope->localCount));
    if (!locals) return kNoMemory;
    uint32_t i = 0;
    for (Symbol* s = scope->firstLocal; s; s = s->next) {
        const int32_t rc = publishSymbol(o, s, &locals[i++]);
        if (rc < 0) return rc;
    }
    return kStored;
}

// A scope into its record, then its children, depth first.
int32_t publishScope(Object* o, Module* m, Scope* scope, NKMOD_SCOPE* out, const NKMOD_SCOPE* parent) {
    // An explicit stack of (scope, record, parent record) keeps deep
    // nesting off the machine stack.
    struct Item {
        Scope* scope;
        NKMOD_SCOPE* out;
        const NKMOD_SCOPE* parent;
        Item* next;
    };
    Item* stack = make<Item>(o);
    if (!stack) return kNoMemory;
    *stack = Item{scope, out, parent, nullptr};
    while (stack) {
        Item* item = stack;
        stack = item->next;
        Scope* s = item->scope;
        NKMOD_SCOPE* record = item->out;
        s->published = record;
        record->parent = item->parent;
        record->file = &m->file;
        record->name = s == &s->function->scope ? s->function->name : u"";
        record->first = s->first;
        record->last = s->last;
        const int32_t rc = publishLocals(o, s);
        if (rc < 0) return rc;
        if (s->localCount) {
            record->locals = s->firstLocal->published;
            record->localCount = s->localCount;
        }
        if (s->childCount) {
            auto* children = static_cast<NKMOD_SCOPE*>(allocZero(o, sizeof(NKMOD_SCOPE) * s->childCount));
            if (!children) return kNoMemory;
            record->children = children;
            record->childCount = s->childCount;
            uint32_t i = 0;
            for (Scope* child = s->firstChild; child; child = child->nextChild) {
                Item* next = make<Item>(o);
                if (!next) return kNoMemory;
                *next = Item{child, &children[i++], record, stack};
                stack = next;
            }
        }
    }
    return kStored;
}

// Lines ascending by address, record order among equal ones (a merge sort
// of the module's remaining lines).
void sortLines(NKMOD_SRCLINE* lines, NKMOD_SRCLINE* scratch, uint32_t count) {
    for (uint32_t width = 1; width < count; width *= 2) {
        for (uint32_t left = 0; left < count; left += 2 * width) {
            const uint32_t mid = left + width < count ? left + width : count;
            const uint32_t right = left + 2 * width < count ? left + 2 * width : count;
            uint32_t a = left, b = mid, k = left;
            while (a < mid && b < right) scratch[k++] = lines[b].address < lines[a].address ? lines[b++] : lines[a++];
            while (a < mid) scratch[k++] = lines[a++];
            while (b < right) scratch[k++] = lines[b++];
        }
        memcpy(lines, scratch, sizeof(NKMOD_SRCLINE) * count);
    }
}

int32_t publishModule(Object* o, Module* m) {
    NKMOD_SRCFILE& file = m->file;
    file.path = m->path;
    // The base types lead the type array; the count tells the structures.
    auto* types = static_cast<NKMOD_TYPE*>(allocZero(o, sizeof(NKMOD_TYPE) * (kBaseTypes + m->structCount)));
    if (!types) return kNoMemory;
    memcpy(types, kBaseTypeRecords, sizeof(NKMOD_TYPE) * kBaseTypes);
    uint32_t t = kBaseTypes;
    for (Struct* s = m->firstStruct; s; s = s->next) {
        uint32_t size = 0;
        if (s->memberCount) {
            auto* members = static_cast<NKMOD_MEMBER*>(allocZero(o, sizeof(NKMOD_MEMBER) * s->memberCount));
            if (!members) return kNoMemory;
            uint32_t i = 0;
            for (Member* member = s->firstMember; member; member = member->next) {
                members[i++] = member->record;
                const uint64_t end = uint64_t{member->record.offset} + member->size;
                if (end > size) size = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(end);
            }
            s->type.u.structure.members = members;
            s->type.u.structure.memberCount = s->memberCount;
        }
        s->type.u.structure.size = size;
        types[t++] = s->type;
    }
    file.types = types;
    file.typeCount = m->structCount;

    if (m->symbolCount) {
        auto* symbols = static_cast<NKMOD_SYMBOL*>(allocZero(o, sizeof(NKMOD_SYMBOL) * m->symbolCount));
        if (!symbols) return kNoMemory;
        uint32_t i = 0;
        for (Symbol* s = m->firstSymbol; s; s = s->next) {
            const int32_t rc = publishSymbol(o, s, &symbols[i++]);
            if (rc < 0) return rc;
        }
        file.symbols = symbols;
        file.symbolCount = m->symbolCount;
    }

    if (m->functionCount) {
        auto* scopes = static_cast<NKMOD_SCOPE*>(allocZero(o, sizeof(NKMOD_SCOPE) * m->functionCount));
        if (!scopes) return kNoMemory;
        uint32_t i = 0;
        for (Function* f = m->firstFunction; f; f = f->next) {
            const int32_t rc = publishScope(o, m, &f->scope, &scopes[i++], nullptr);
            if (rc < 0) return rc;
        }
        file.scopes = scopes;
        file.scopeCount = m->functionCount;
    }

    // Lines in record order into the tree by address: of two lines at one
    // address the first stays, with the larger line number.
    uint32_t count = 0;
    for (Line* line = m->firstLine; line; line = line->next) {
        if (line->removed) continue;
        line->node.owner = reinterpret_cast<uintptr_t>(line);
        if (NKMOD_TREENODE* there = host->treeInsert(&o->linesByAddress, &line->node, line->first)) {
            Line* kept = reinterpret_cast<Line*>(there->owner);
            if (line->number > kept->number) kept->number = line->number;
            line->removed = true;
            continue;
        }
        ++count;
    }
    if (count) {
        auto* lines = static_cast<NKMOD_SRCLINE*>(allocZero(o, sizeof(NKMOD_SRCLINE) * count * 2));
        if (!lines) return kNoMemory;
        uint32_t i = 0;
        for (Line* line = m->firstLine; line; line = line->next) {
            if (line->removed) continue;
            const Scope* scope = line->scope && line->scope->attached ? line->scope : &line->function->scope;
            lines[i++] = NKMOD_SRCLINE{&m->file, scope->published, 0, line->first};
        }
        // The debugger walks a file's lines in address order.
        sortLines(lines, lines + count, count);
        file.lines = lines;
        file.lineCount = count;
    }
    return kStored;
}

// Numbers of lines that share an address are settled only once every module
// is in the tree, so the published records take them afterwards.
void settleLineNumbers(Object* o) {
    for (Module* m = o->firstModule; m; m = m->next) {
        for (uint32_t i = 0; i < m->file.lineCount; ++i) {
            auto* record = const_cast<NKMOD_SRCLINE*>(&m->file.lines[i]);
            NKMOD_TREENODE* node = findExact(o->linesByAddress, record->address);
            const Line* line = reinterpret_cast<const Line*>(node->owner);
            record->line = line->number;
        }
    }
    // The tree leads to the published records from now on.
    for (Module* m = o->firstModule; m; m = m->next) {
        for (uint32_t i = 0; i < m->file.lineCount; ++i) {
            NKMOD_TREENODE* node = findExact(o->linesByAddress, m->file.lines[i].address);
            if (reinterpret_cast<const Line*>(node->owner)->module == m) {
                node->owner = reinterpret_cast<uintptr_t>(&m->file.lines[i]);
            }
        }
    }
}

// Queries --------------------------------------------------------------------

void destroyObject(NKMOD_DEBUGINFO* info) {
    if (!info) return;
    Object* o = objectOf(info);
    host->poolFreeAll(&o->pool);
    host->poolFreeAll(&o->strings);
    host->memFree(o);
}

int32_t enumSourceFiles(NKMOD_DEBUGINFO* info, NKMOD_SRCFILEFN callback, void* user) {
    Object* o = objectOf(info);
    if (callback) {
        for (Module* m = o->firstModule; m; m = m->next) {
            const int32_t rc = callback(&m->file, user);
            if (rc < 0) return rc;
        }
    }
    return static_cast<int32_t>(o->moduleCount);
}

int32_t enumScopeSymbols(NKMOD_DEBUGINFO* info, const NKMOD_SCOPE* scope, NKMOD_SYMBOLFN callback, void* user) {
    (void)info;
    if (!scope) return 0;
    uint64_t total = 0;
    for (const NKMOD_SCOPE* s = scope; s; s = s->parent) total += s->localCount;
    if (total == 0) return 0;
    if (total > 0x3FFFFFFF) return NKRESULT_NOMEMORY;
    auto** collected = static_cast<const NKMOD_SYMBOL**>(host->memAlloc(static_cast<uint32_t>(total * sizeof(void*))));
    if (!collected) return NKRESULT_NOMEMORY;
    uint32_t count = 0;
    // Inner scopes first: a name already collected hides the outer one.
    for (const NKMOD_SCOPE* s = scope; s; s = s->parent) {
        for (uint32_t i = 0; i < s->localCount; ++i) {
            const NKMOD_SYMBOL* symbol = &s->locals[i];
            bool hidden = false;
            for (uint32_t k = 0; k < count && !hidden; ++k) hidden = sameText(collected[k]->name, symbol->name);
            if (!hidden) collected[count++] = symbol;
        }
    }
    int32_t result = static_cast<int32_t>(count);
    if (callback) {
        for (uint32_t i = count; i-- > 0;) {
            const int32_t rc = callback(collected[i], user);
            if (rc < 0) {
                result = rc;
                break;
            }
        }
    }
    host->memFree(collected);
    return result;
}

int32_t enumFileLines(NKMOD_DEBUGINFO* info, const NKMOD_SRCFILE* file, NKMOD_SRCLINEFN callback, void* user) {
    Object* o = objectOf(info);
    bool ours = false;
    for (Module* m = o->firstModule; m && !ours; m = m->next) ours = &m->file == file;
    if (!ours) return 0;
    if (callback) {
        for (uint32_t i = 0; i < file->lineCount; ++i) {
            const int32_t rc = callback(&file->lines[i], user);
            if (rc < 0) return rc;
        }
    }
    return static_cast<int32_t>(file->lineCount);
}

const NKMOD_SYMBOL* findSymbol(NKMOD_DEBUGINFO* info, uint32_t address) {
    Object* o = objectOf(info);
    NKMOD_TREENODE* node = findAtOrBelow(o->symbolsByAddress, address);
    if (!node) return nullptr;
    const auto* symbol = reinterpret_cast<const NKMOD_SYMBOL*>(node->owner);
    return address - node->key < symbol->size ? symbol : nullptr;
}

const NKMOD_SRCLINE* findLine(NKMOD_DEBUGINFO* info, uint32_t address) {
    Object* o = objectOf(info);
    NKMOD_TREENODE* node = findExact(o->linesByAddress, address);
    return node ? reinterpret_cast<const NKMOD_SRCLINE*>(node->owner) : nullptr;
}

const NKMOD_SCOPE* findScope(NKMOD_DEBUGINFO* info, uint32_t address) {
    Object* o = objectOf(info);
    for (Module* m = o->firstModule; m; m = m->next) {
        for (Function* f = m->firstFunction; f; f = f->next) {
            if (!holds(f->scope, address)) continue;
            const NKMOD_SCOPE* found = f->scope.published;
            for (;;) {
                const NKMOD_SCOPE* inner = nullptr;
                for (uint32_t i = 0; i < found->childCount && !inner; ++i) {
                    const NKMOD_SCOPE& child = found->children[i];
                    if (address >= child.first && address <= child.last) inner = &child;
                }
                if (!inner) return found;
                found = inner;
            }
        }
    }
    return nullptr;
}

}  // namespace

}  // namespace media::cdb

namespace media {

int32_t cdbBuild(char16_t* text, const char16_t* prefix, uint32_t model, NKMOD_MACHINE* owner,
                 NKMOD_DEBUGINFO** out, CdbFailure* failure) {
    using namespace cdb;
    CdbFailure ignored;
    if (!failure) failure = &ignored;
    *failure = CdbFailure{NKRESULT_BADARG, 0};
    if (out) *out = nullptr;
    const CpuModel* cpu = cpuModel(model);
    if (!text || !out || !cpu) return NKRESULT_BADARG;
    auto* o = static_cast<Object*>(host->memAllocZero(sizeof(Object)));
    if (!o) {
        failure->result = NKRESULT_NOMEMORY;
        return NKRESULT_NOMEMORY;
    }
    o->owner = owner;
    host->poolInit(&o->pool, 65536, 8);
    host->poolInit(&o->strings, 4000, 1);
    host->mapInit(&o->modulesByFile);
    host->mapInit(&o->modulesByName);
    host->mapInit(&o->globalFunctions);
    host->mapInit(&o->globalSymbols);
    o->model = cpu;
    o->prefix = copyName(o, prefix ? prefix : u"");
    o->prefixLength = static_cast<uint32_t>(textLength(o->prefix));
    int32_t line = 0;
    int32_t rc = o->prefix ? readRecords(o, text, &line) : kNoMemory;
    for (Module* m = o->firstModule; rc >= 0 && m; m = m->next) {
        rc = matchLines(o, m);
        if (rc >= 0) rc = blockStarts(o, m);
        for (Function* f = m->firstFunction; rc >= 0 && f; f = f->next) rc = nestBlocks(o, f);
    }
    for (Module* m = o->firstModule; rc >= 0 && m; m = m->next) rc = publishModule(o, m);
    if (rc >= 0 && (o->pool.error || o->strings.error)) rc = kNoMemory;
    if (rc < 0) {
        failure->result = rc == kNoMemory ? NKRESULT_NOMEMORY : NKRESULT_BADARG;
        failure->line = line;
        host->poolFreeAll(&o->pool);
        host->poolFreeAll(&o->strings);
        host->memFree(o);
        return failure->result;
    }
    settleLineNumbers(o);
    o->ops = NKMOD_DEBUGINFO{destroyObject, enumSourceFiles, enumScopeSymbols, enumFileLines,
                             findSymbol,    findLine,        findScope};
    *failure = CdbFailure{0, 0};
    *out = &o->ops;
    return 0;
}

}  // namespace media
