// The CDB reader and its debug-information object on small files written by
// hand, one behaviour each: what is refused (with its line), what is passed
// over, symbols by storage, types, structures, bits, scopes and lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdb.h"
#include "media_testbed.h"

namespace media {
namespace {

using test::decodedText;
using test::narrow;

// A built object, destroyed at the end of its scope.
class Cdb {
public:
    Cdb(const std::string& lines, uint32_t model = kCdbModelZ80, const char16_t* prefix = u"src/") {
        test::ensureHost();
        std::u16string text = decodedText(lines);
        result_ = cdbBuild(text.data(), prefix, model, nullptr, &info_, &failure_);
    }
    ~Cdb() {
        if (info_) info_->destroy(info_);
    }
    Cdb(const Cdb&) = delete;
    Cdb& operator=(const Cdb&) = delete;

    int32_t result() const { return result_; }
    int32_t failedLine() const { return failure_.line; }
    NKMOD_DEBUGINFO* info() const { return info_; }

    std::vector<const NKMOD_SRCFILE*> files() const {
        std::vector<const NKMOD_SRCFILE*> out;
        info_->enumSourceFiles(
            info_,
            [](const NKMOD_SRCFILE* f, void* user) {
                static_cast<std::vector<const NKMOD_SRCFILE*>*>(user)->push_back(f);
                return 0;
            },
            &out);
        return out;
    }
    const NKMOD_SYMBOL* global(const std::string& name) const {
        for (const NKMOD_SRCFILE* f : files()) {
            for (uint32_t i = 0; i < f->symbolCount; ++i) {
                if (narrow(f->symbols[i].name) == name) return &f->symbols[i];
            }
        }
        return nullptr;
    }
    // The names enumScopeSymbols hands out at an address, in its order.
    std::vector<std::string> visible(uint32_t address) const {
        std::vector<std::string> names;
        const NKMOD_SCOPE* scope = info_->findScope(info_, address);
        if (!scope) return names;
        info_->enumScopeSymbols(
            info_, scope,
            [](const NKMOD_SYMBOL* s, void* user) {
                static_cast<std::vector<std::string>*>(user)->push_back(narrow(s->name));
                return 0;
            },
            &names);
        return names;
    }
    const NKMOD_SYMBOL* local(uint32_t address, const std::string& name) const {
        const NKMOD_SYMBOL* found = nullptr;
        struct Want {
            std::string name;
            const NKMOD_SYMBOL** out;
        } want{name, &found};
        const NKMOD_SCOPE* scope = info_->findScope(info_, address);
        if (!scope) return nullptr;
        info_->enumScopeSymbols(
            info_, scope,
            [](const NKMOD_SYMBOL* s, void* user) {
                auto* w = static_cast<Want*>(user);
                if (narrow(s->name) == w->name) *w->out = s;
                return 0;
            },
            &want);
        return found;
    }

private:
    NKMOD_DEBUGINFO* info_ = nullptr;
    CdbFailure failure_{};
    int32_t result_ = 0;
};

// A module with one function main over 0x100-0x11F.
const std::string kHead =
    "M:m\n"
    "F:G$main$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
    "S:G$main$0_0$0({2}DF,SV:S),C,0,0\n";
const std::string kMainRange = "L:G$main$0$0:100\nL:XG$main$0$0:11F\n";

TEST(CdbReader, RefusedFilesNameTheirLine) {
    const struct {
        const char* what;
        std::string text;
        int32_t line;
    } cases[] = {
        {"no module first", "S:G$x$0_0$0({1}SC:U),E,0,0\n", 1},
        {"two modules of one name", "M:m\nM:m\n", 2},
        {"an unknown record", "M:m\nQ:x\n", 2},
        {"no colon", "M:m\nSG$x\n", 2},
        {"an unknown type code", "M:m\nS:G$x$0_0$0({1}SQ:U),E,0,0\n", 2},
        {"an unknown space", "M:m\nS:G$x$0_0$0({1}SC:U),Y,0,0\n", 2},
        {"a negative size", "M:m\nS:G$x$0_0$0({-2}SI:U),E,0,0\n", 2},
        {"an array of no elements", "M:m\nS:G$x$0_0$0({0}DA0d,SC:U),E,0,0\n", 2},
        {"an unknown register", kHead + "S:Lm.main$x$1_0$1({1}SC:U),R,0,0,[q7]\n", 4},
        {"nine registers", kHead + "S:Lm.main$x$1_0$1({9}SC:U),R,0,0,[a,b,c,d,e,h,l,a,b]\n", 4},
        {"a register list outside space R", "M:m\nS:G$x$0_0$0({1}SC:U),E,0,0,[a]\n", 2},
        {"a local of an unknown function", "M:m\nS:Lm.nope$x$1_0$1({1}SC:U),E,0,0\n", 2},
        {"a local named twice in one scope",
         kHead + "S:Lm.main$x$1_0$1({1}SC:U),E,0,0\nS:Lm.main$x$1_0$2({1}SC:U),E,0,0\n", 5},
        {"an end record of a variable", "M:m\nS:G$x$0_0$0({1}SC:U),E,0,0\nL:XG$x$0$0:10\n", 3},
        {"a member outside a structure", "M:m\nS:S$x$0_0$0({1}SC:U),Z,0,0\n", 2},
        {"an address that is not hexadecimal", "M:m\nL:C$m.c$1$1_0$1:1G\n", 2},
        {"a line number of 0", "M:m\nL:C$m.c$0$1_0$1:10\n", 2},
        {"a level above 0xFFFF", "M:m\nS:G$x$0_65536$0({1}SC:U),E,0,0\n", 2},
        {"a chain without its end", "M:m\nS:G$x$0_0$0({2}DG,DG,\n", 2},
        {"a structure of an unknown module", "M:m\nT:Fq$s[({0}S:S$a$0_0$0({1}SC:U),Z,0,0)]\n", 2},
    };
    for (const auto& c : cases) {
        Cdb cdb(c.text);
        EXPECT_EQ(cdb.result(), NKRESULT_BADARG) << c.what;
        EXPECT_EQ(cdb.failedLine(), c.line) << c.what;
        EXPECT_EQ(cdb.info(), nullptr) << c.what;
    }
    Cdb model("M:m\n", 2);
    EXPECT_EQ(model.result(), NKRESULT_BADARG);
}

TEST(CdbReader, RecordsOfRealCompilersThatCarryNothingShownArePassedOver) {
    // Assembler lines, levels with a sub-level, a code-less boolean, paged
    // pointers, address records of symbols nobody declared, empty lines.
    Cdb cdb(kHead +
            "S:G$flag$0_0$0({1}:S),E,0,0\n"
            "S:G$pp$0_0$0({1}DP,SC:U),P,0,0\n"
            "\n"
            "L:A$m$12:100\n"
            "L:Fm$__xinit_x$0_0$0:200\n"
            "L:G$flag$0_0$0:8000\n" +
            kMainRange, kCdbModelMcs51);
    ASSERT_EQ(cdb.result(), 0);
    const NKMOD_SYMBOL* flag = cdb.global("flag");
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(narrow(flag->type->u.base.name), "unsigned char");
    EXPECT_EQ(flag->address, 0x400000u | 0x8000u); // internal RAM on the MCS-51
    const NKMOD_SYMBOL* pp = cdb.global("pp");
    ASSERT_NE(pp, nullptr);
    EXPECT_EQ(pp->type->code, NKTYPE_POINTER);
    EXPECT_EQ(pp->type->u.pointer.size, 1u);
}

TEST(CdbReader, DuplicatesAreIgnoredAndLocalsKeepTheirPlaceBesideGlobals) {
    Cdb cdb(kHead +
            "F:G$main$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
            "S:G$count$0_0$0({2}SI:S),E,0,0\n"
            "S:G$count$0_0$0({4}SL:S),E,0,0\n"
            "S:Fm$hidden$0_0$0({1}SC:U),E,0,0\n"
            "S:Lm.main$hidden$1_0$1({2}SI:U),R,0,0,[l,h]\n"
            "S:Lm.main$count$1_0$1({1}SC:S),R,0,0,[c]\n" +
            kMainRange + "L:C$m.c$5$1_0$1:100\n");
    ASSERT_EQ(cdb.result(), 0);
    EXPECT_EQ(cdb.global("count")->size, 2u);
    EXPECT_NE(cdb.global("hidden"), nullptr);
    // The locals stay: the variables of a scope never show the globals.
    EXPECT_EQ(cdb.visible(0x100), (std::vector<std::string>{"count", "hidden"}));
}

TEST(CdbReader, RegistersByModel) {
    Cdb mcs51(kHead + "S:Lm.main$x$1_0$1({2}SI:U),R,0,0,[r7,r6]\n" + kMainRange + "L:C$m.c$2$1_0$1:100\n",
              kCdbModelMcs51);
    ASSERT_EQ(mcs51.result(), 0);
    const NKMOD_SYMBOL* x = mcs51.local(0x100, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->storage, NKSYM_REGISTERS);
    ASSERT_EQ(x->registerCount, 2);
    EXPECT_EQ(x->registers[0].row, 15);
    EXPECT_EQ(x->registers[1].row, 14);
    EXPECT_EQ(x->registers[0].size, 1);

    // Stack variables are relative to the frame register: IX on the Z80.
    Cdb z80(kHead + "S:Lm.main$v$1_0$1({2}SI:S),B,1,-4\n" + kMainRange + "L:C$m.c$2$1_0$1:100\n");
    ASSERT_EQ(z80.result(), 0);
    const NKMOD_SYMBOL* v = z80.local(0x100, "v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->storage, NKSYM_REGOFFSET);
    EXPECT_EQ(static_cast<int32_t>(v->address), -4);
    ASSERT_EQ(v->registerCount, 1);
    EXPECT_EQ(v->registers[0].row, 2);
    EXPECT_EQ(v->registers[0].size, 2);
}

TEST(CdbReader, TypeChains) {
    Cdb cdb(std::string("M:m\n") +
            "S:G$mat$0_0$0({12}DA2d,DA3d,SI:S),E,0,0\n"
            "S:G$fp$0_0$0({2}DC,DF,SI:S),E,0,0\n"
            "S:G$big$0_0$0({8}SL:U),E,0,0\n"
            "S:G$bigs$0_0$0({16}DA2d,SI:S),E,0,0\n"
            "S:G$sbit$0_0$0({1}SX:U),J,0,0\n",
            kCdbModelMcs51);
    ASSERT_EQ(cdb.result(), 0);
    const NKMOD_TYPE* mat = cdb.global("mat")->type;
    ASSERT_EQ(mat->code, NKTYPE_ARRAY);
    EXPECT_EQ(mat->u.array.count, 2u);
    ASSERT_EQ(mat->u.array.element->code, NKTYPE_ARRAY);
    EXPECT_EQ(mat->u.array.element->u.array.count, 3u);
    EXPECT_EQ(narrow(mat->u.array.element->u.array.element->u.base.name), "signed int");
    const NKMOD_TYPE* fp = cdb.global("fp")->type;
    ASSERT_EQ(fp->code, NKTYPE_POINTER);
    EXPECT_EQ(fp->u.pointer.space, 0x800000u);
    EXPECT_EQ(fp->u.pointer.size, 2u);
    EXPECT_EQ(fp->u.pointer.target->code, NKTYPE_FUNCTION);
    EXPECT_EQ(narrow(cdb.global("big")->type->u.base.name), "unsigned long long");
    EXPECT_EQ(narrow(cdb.global("bigs")->type->u.array.element->u.base.name), "signed long long");
    EXPECT_EQ(cdb.global("sbit")->type->code, NKTYPE_BITFIELD);

    // A chain of a hundred thousand pointers is read without deepening the stack.
    std::string chain;
    for (int i = 0; i < 100000; ++i) chain += "DG,";
    Cdb deep("M:m\nS:G$p$0_0$0({2}" + chain + "SC:U),E,0,0\n");
    ASSERT_EQ(deep.result(), 0);
    const NKMOD_TYPE* t = deep.global("p")->type;
    int depth = 0;
    while (t->code == NKTYPE_POINTER) t = t->u.pointer.target, ++depth;
    EXPECT_EQ(depth, 100000);
}

TEST(CdbReader, StructuresTheirMembersAndBitFields) {
    Cdb cdb(std::string("M:m\n") +
            "S:G$p$0_0$0({2}DG,STnode:S),E,0,0\n"
            "T:Fm$node[({0}S:S$next$0_0$0({2}DG,STnode:S),Z,0,0)({2}S:S$v$0_0$0({2}SI:S),Z,0,0)"
            "({4}S:S$f$0_0$0({1}SB3$2:U),Z,0,0)]\n"
            "T:Fm$node[({0}S:S$only$0_0$0({1}SC:S),Z,0,0)]\n");
    ASSERT_EQ(cdb.result(), 0);
    const NKMOD_TYPE* node = cdb.global("p")->type->u.pointer.target;
    ASSERT_EQ(node->code, NKTYPE_STRUCT);
    EXPECT_EQ(narrow(node->u.structure.name), "node");
    EXPECT_EQ(node->u.structure.size, 5u);
    ASSERT_EQ(node->u.structure.memberCount, 3u); // the second description is ignored
    const NKMOD_MEMBER& next = node->u.structure.members[0];
    EXPECT_EQ(narrow(next.name), "next");
    EXPECT_EQ(next.type->u.pointer.target, node); // a list node points at its own type
    EXPECT_EQ(node->u.structure.members[1].offset, 2u);
    const NKMOD_TYPE* f = node->u.structure.members[2].type;
    ASSERT_EQ(f->code, NKTYPE_BITFIELD);
    EXPECT_EQ(f->u.bitfield.bit, 3);
    EXPECT_EQ(f->u.bitfield.width, 2);
    // The file's types: the base types lead, the count tells the structures.
    const NKMOD_SRCFILE* file = cdb.files()[0];
    EXPECT_EQ(file->typeCount, 1u);
    EXPECT_EQ(narrow(file->types[0].u.base.name), "void");
    EXPECT_EQ(narrow(file->types[10].u.structure.name), "node");
}

TEST(CdbReader, BitVariablesGetTheByteThatHoldsThem) {
    Cdb cdb(std::string("M:m\n") +
            "S:G$b0$0_0$0({1}SB0$1:U),H,0,0\n"
            "S:G$b5$0_0$0({1}SB0$1:U),H,0,0\n"
            "S:G$unplaced$0_0$0({1}SB0$1:U),H,0,0\n"
            "S:G$p11$0_0$0({1}SX:U),J,0,0\n"
            "L:G$b0$0_0$0:0\n"
            "L:G$b5$0_0$0:D\n"
            "L:G$p11$0_0$0:91\n",
            kCdbModelMcs51);
    ASSERT_EQ(cdb.result(), 0);
    const struct {
        const char* name;
        uint32_t address;
        int bit;
    } bits[] = {
        {"b0", 0x400020, 0}, {"b5", 0x400021, 5}, {"unplaced", 0x400020, 2}, {"p11", 0x200090, 1}};
    for (const auto& b : bits) {
        const NKMOD_SYMBOL* s = cdb.global(b.name);
        ASSERT_NE(s, nullptr) << b.name;
        EXPECT_EQ(s->storage, NKSYM_ABSOLUTE) << b.name;
        EXPECT_EQ(s->address, b.address) << b.name;
        ASSERT_EQ(s->type->code, NKTYPE_BITFIELD) << b.name;
        EXPECT_EQ(s->type->u.bitfield.bit, b.bit) << b.name;
        EXPECT_EQ(s->type->u.bitfield.width, 1) << b.name;
    }
}

TEST(CdbInfo, LinesAreMatchedToFunctionsAndPublishedInAddressOrder) {
    Cdb cdb(std::string("M:m\n") +
            "F:G$f$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
            "F:G$g$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
            "F:G$last$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
            "S:G$f$0_0$0({2}DF,SV:S),C,0,0\n"
            "S:G$g$0_0$0({2}DF,SV:S),C,0,0\n"
            "S:G$last$0_0$0({2}DF,SV:S),C,0,0\n"
            "L:C$m.c$20$1_0$2:210\n"   // in g
            "L:C$m.c$10$1_0$1:200\n"   // in f
            "L:C$m.c$11$1_0$1:200\n"   // the same address: one line, the larger number
            "L:C$m.c$12$1_0$1:204\n"
            "L:C$m.c$2$1_0$1:50\n"     // before every function: dropped
            "L:C$m.c$30$1_0$3:300\n"   // in last, which never ends: dropped
            "L:G$f$0$0:200\n"
            "L:G$g$0$0:210\n"           // f ends where g starts
            "L:XG$g$0$0:21F\n"
            "L:G$last$0$0:300\n");
    ASSERT_EQ(cdb.result(), 0);
    const NKMOD_SRCFILE* file = cdb.files()[0];
    EXPECT_EQ(narrow(file->path), "src/m.c");
    ASSERT_EQ(file->lineCount, 3u);
    EXPECT_EQ(file->lines[0].address, 0x200u);
    EXPECT_EQ(file->lines[0].line, 11);
    EXPECT_EQ(file->lines[1].address, 0x204u);
    EXPECT_EQ(file->lines[2].address, 0x210u);
    EXPECT_EQ(file->lines[2].line, 20);
    NKMOD_DEBUGINFO* info = cdb.info();
    EXPECT_EQ(info->findLine(info, 0x204)->line, 12);
    EXPECT_EQ(info->findLine(info, 0x205), nullptr);
    EXPECT_EQ(info->findLine(info, 0x300), nullptr);
    // Every line's scope is a published scope that holds it.
    for (uint32_t i = 0; i < file->lineCount; ++i) {
        const NKMOD_SCOPE* scope = file->lines[i].scope;
        ASSERT_NE(scope, nullptr);
        EXPECT_EQ(scope->file, file);
    }
    const NKMOD_SCOPE* f = info->findScope(info, 0x20F);
    ASSERT_NE(f, nullptr);
    while (f->parent) f = f->parent;
    EXPECT_EQ(narrow(f->name), "f");
    EXPECT_EQ(f->last, 0x20Fu);
    EXPECT_EQ(info->findScope(info, 0x300), nullptr);
    EXPECT_EQ(info->findScope(info, 0x1FF), nullptr);
}

TEST(CdbInfo, NestedBlocksHideOuterNamesAndEndWhereTheNextStarts) {
    // main: level 1 block 1 over 0x100-0x10F; an inner block (2, 2) over
    // 0x104-0x107 with its own x; a sibling (2, 3) from 0x108 on.
    Cdb cdb(kHead +
            "S:Lm.main$x$1_0$0({2}SI:S),B,1,4\n"
            "S:Lm.main$y$1_0$1({2}SI:S),B,1,-2\n"
            "S:Lm.main$x$2_0$2({1}SC:U),R,0,0,[a]\n"
            "S:Lm.main$z$2_0$3({1}SC:U),R,0,0,[b]\n"
            "S:Lm.main$tmp$0_1$0({2}SI:S),B,1,-6\n" +
            "L:G$main$0$0:100\n"
            "L:C$m.c$3$1_0$1:100\n"
            "L:C$m.c$5$2_0$2:104\n"
            "L:C$m.c$7$2_0$3:10A\n"
            "L:C$m.c$9$1_0$1:10C\n"
            "L:XG$main$0$0:11F\n");
    ASSERT_EQ(cdb.result(), 0);
    NKMOD_DEBUGINFO* info = cdb.info();
    const NKMOD_SCOPE* inner = info->findScope(info, 0x105);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(narrow(inner->name), "");
    EXPECT_EQ(cdb.visible(0x105), (std::vector<std::string>{"y", "x"})); // outer first, inner x hides main's
    EXPECT_EQ(cdb.local(0x105, "x")->size, 1u);
    const NKMOD_SCOPE* sibling = info->findScope(info, 0x10A);
    ASSERT_NE(sibling, nullptr);
    EXPECT_EQ(sibling->first, inner->last + 1);
    EXPECT_EQ(cdb.visible(0x10A), (std::vector<std::string>{"y", "x", "z"}));
    EXPECT_EQ(cdb.local(0x10A, "x")->size, 2u);
    // Compiler temporaries of level 0 and block 0 belong to no scope.
    EXPECT_EQ(cdb.local(0x100, "tmp"), nullptr);
    EXPECT_EQ(cdb.visible(0x200), std::vector<std::string>{});
}

TEST(CdbInfo, SymbolsByAddress) {
    Cdb cdb(std::string("M:m\n") +
            "S:G$word$0_0$0({2}SI:S),E,0,0\n"
            "S:G$byte$0_0$0({1}SC:S),E,0,0\n"
            "S:G$alias$0_0$0({1}SC:S),E,0,0\n"
            "S:G$nowhere$0_0$0({1}SC:S),E,0,0\n"
            "L:G$word$0_0$0:8000\n"
            "L:G$byte$0_0$0:8003\n"
            "L:G$alias$0_0$0:8003\n");
    ASSERT_EQ(cdb.result(), 0);
    NKMOD_DEBUGINFO* info = cdb.info();
    EXPECT_EQ(narrow(info->findSymbol(info, 0x8001)->name), "word");
    EXPECT_EQ(info->findSymbol(info, 0x8002), nullptr);
    EXPECT_EQ(narrow(info->findSymbol(info, 0x8003)->name), "byte"); // the first at an address keeps it
    EXPECT_EQ(info->findSymbol(info, 0x7FFF), nullptr);
    EXPECT_EQ(info->findSymbol(info, 0), nullptr); // a symbol without an address is found by none
}

TEST(CdbInfo, ACallbackStopsAWalk) {
    Cdb cdb("M:a\nM:b\n");
    ASSERT_EQ(cdb.result(), 0);
    NKMOD_DEBUGINFO* info = cdb.info();
    EXPECT_EQ(info->enumSourceFiles(info, nullptr, nullptr), 2);
    int calls = 0;
    EXPECT_EQ(info->enumSourceFiles(
                  info,
                  [](const NKMOD_SRCFILE*, void* user) {
                      ++*static_cast<int*>(user);
                      return -7;
                  },
                  &calls),
              -7);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace media
