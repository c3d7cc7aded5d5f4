// The debug information of an assembly, through the operations the host and
// the debugger call.
#include "asm_testbed.h"

namespace nkasm::test {
namespace {

using Debug = AsmBed;

struct Collected {
    std::vector<const NKMOD_SRCFILE*> files;
    std::vector<const NKMOD_SRCLINE*> lines;
    std::vector<const NKMOD_SYMBOL*> symbols;
    int32_t stopAt = -1;
    int32_t stopAnswer = 0;
};

int32_t collectFile(const NKMOD_SRCFILE* file, void* user) {
    auto* c = static_cast<Collected*>(user);
    c->files.push_back(file);
    return static_cast<int32_t>(c->files.size()) == c->stopAt ? c->stopAnswer : 0;
}
int32_t collectLine(const NKMOD_SRCLINE* line, void* user) {
    static_cast<Collected*>(user)->lines.push_back(line);
    return 0;
}
int32_t collectSymbol(const NKMOD_SYMBOL* symbol, void* user) {
    static_cast<Collected*>(user)->symbols.push_back(symbol);
    return 0;
}

std::string nameOf(const NKMOD_SRCFILE* file) { return narrow(std::filesystem::path(file->path).filename().u16string()); }

TEST_F(Debug, LinesScopesAndVariables) {
    write("inc.asm", " NOP\n");
    write("blob.bin", "\x01\x02");
    Assembly a = assemble(" .Z80\n"              // 1
                          " .ORG 100H\n"         // 2
                          "START: NOP\n"         // 3
                          " LD A,5\n"            // 4
                          " .ORG 0\n"            // 5
                          "EARLY: NOP\n"         // 6
                          " .INCLUDE \"inc.asm\"\n" // 7
                          " .INCBIN \"blob.bin\"\n" // 8
                          " .BSS\n"              // 9
                          "BUF .DS 4\n"          // 10
                          "ONE .DS 1\n"          // 11
                          "NOTVAR: .DS 2\n"      // 12
                          " .TEXT\n"             // 13
                          " .DB 7\n");           // 14
    ASSERT_TRUE(a.ok()) << show(a.log);
    NKMOD_DEBUGINFO* info = a.ctx->result.debugInfo;
    ASSERT_NE(nullptr, info);

    Collected c;
    EXPECT_EQ(2, info->enumSourceFiles(info, collectFile, &c));
    EXPECT_EQ(2, info->enumSourceFiles(info, nullptr, nullptr));
    ASSERT_EQ(2u, c.files.size());
    EXPECT_EQ("main.asm", nameOf(c.files[0]));
    EXPECT_EQ("inc.asm", nameOf(c.files[1]));

    // Lines of the code section only, ascending by address.
    const NKMOD_SRCFILE* main = c.files[0];
    EXPECT_EQ(main->lineCount, static_cast<uint32_t>(info->enumFileLines(info, main, collectLine, &c)));
    std::vector<std::pair<uint32_t, int32_t>> lines;
    for (const NKMOD_SRCLINE* line : c.lines) lines.push_back({line->address, line->line});
    EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{{0x0000, 6}, {0x0002, 8}, {0x0004, 14}, {0x0100, 3}, {0x0101, 4}}),
              lines);
    for (uint32_t i = 0; i < main->lineCount; ++i) EXPECT_EQ(c.lines[i], &main->lines[i]);

    const NKMOD_SRCLINE* start = info->findLine(info, 0x100);
    ASSERT_NE(nullptr, start);
    EXPECT_EQ(3, start->line);
    EXPECT_EQ(main, start->file);
    EXPECT_EQ(nullptr, info->findLine(info, 0x102)) << "inside LD A,5";
    EXPECT_EQ(nullptr, info->findLine(info, 0x8000)) << "a variable, not a statement";
    const NKMOD_SRCLINE* included = info->findLine(info, 1);
    ASSERT_NE(nullptr, included);
    EXPECT_EQ(c.files[1], included->file);
    EXPECT_EQ(1, included->line);

    const NKMOD_SCOPE* scope = info->findScope(info, 0x50);
    ASSERT_NE(nullptr, scope) << "a gap of the code section";
    EXPECT_EQ(0u, scope->first);
    EXPECT_EQ(0x7FFFu, scope->last);
    EXPECT_EQ(main, scope->file);
    EXPECT_EQ(nullptr, scope->parent);
    EXPECT_EQ(nullptr, info->findScope(info, 0x8000));
    EXPECT_EQ(scope, start->scope);

    // Variables: bare labels of .DS.
    EXPECT_EQ(2, info->enumScopeSymbols(info, scope, collectSymbol, &c));
    ASSERT_EQ(2u, c.symbols.size());
    EXPECT_EQ(std::u16string(u"BUF"), c.symbols[0]->name);
    EXPECT_EQ(0x8000u, c.symbols[0]->address);
    EXPECT_EQ(4u, c.symbols[0]->size);
    EXPECT_EQ(NKSYM_ABSOLUTE, c.symbols[0]->storage);
    ASSERT_NE(nullptr, c.symbols[0]->type);
    EXPECT_EQ(NKTYPE_ARRAY, c.symbols[0]->type->code);
    EXPECT_EQ(4u, c.symbols[0]->type->u.array.count);
    EXPECT_EQ(std::u16string(u"db"), c.symbols[0]->type->u.array.element->u.base.name);
    EXPECT_EQ(std::u16string(u"ONE"), c.symbols[1]->name);
    EXPECT_EQ(NKTYPE_BASE, c.symbols[1]->type->code);
    EXPECT_EQ(1u, c.symbols[1]->type->u.base.size);
    const NKMOD_SYMBOL* found = info->findSymbol(info, 0x8004);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(std::u16string(u"ONE"), found->name);
    EXPECT_EQ(nullptr, info->findSymbol(info, 0x8005)) << "NOTVAR: has a colon";
    EXPECT_EQ(2u, main->symbolCount);
    ASSERT_EQ(2u, main->typeCount);
    EXPECT_EQ(std::u16string(u"dw"), main->types[1].u.base.name);
    EXPECT_EQ(1u, main->scopeCount);
    EXPECT_EQ(scope, main->scopes);
}

TEST_F(Debug, CallbacksStopBelowZero) {
    write("inc.asm", " NOP\n");
    Assembly a = assemble(" .Z80\n .INCLUDE \"inc.asm\"\n");
    ASSERT_TRUE(a.ok()) << show(a.log);
    NKMOD_DEBUGINFO* info = a.ctx->result.debugInfo;
    Collected c;
    c.stopAt = 1;
    c.stopAnswer = 5;
    EXPECT_EQ(2, info->enumSourceFiles(info, collectFile, &c)) << "a positive answer goes on";
    Collected d;
    d.stopAt = 1;
    d.stopAnswer = -7;
    EXPECT_EQ(-7, info->enumSourceFiles(info, collectFile, &d));
    EXPECT_EQ(1u, d.files.size());
    NKMOD_SRCFILE other{};
    EXPECT_EQ(0, info->enumFileLines(info, &other, collectLine, &c));
    NKMOD_SCOPE otherScope{};
    EXPECT_EQ(0, info->enumScopeSymbols(info, &otherScope, collectSymbol, &c));
}

TEST_F(Debug, MacroExpansionsKeepTheirCallLine) {
    Assembly a = assemble(" .Z80\n"
                          "EMPTY .MACRO\n"
                          " .ENDM\n"
                          "TWO .MACRO\n"
                          " NOP\n"
                          " EMPTY\n"
                          " NOP\n"
                          " NOP\n"
                          " .ENDM\n"
                          " TWO\n");
    ASSERT_TRUE(a.ok()) << show(a.log);
    NKMOD_DEBUGINFO* info = a.ctx->result.debugInfo;
    Collected c;
    info->enumSourceFiles(info, collectFile, &c);
    ASSERT_EQ(1u, c.files.size());
    info->enumFileLines(info, c.files[0], collectLine, &c);
    // The first statement that takes bytes has the record; a call between
    // statements gives the next one a record of its own (at the call line).
    std::vector<std::pair<uint32_t, int32_t>> lines;
    for (const NKMOD_SRCLINE* line : c.lines) lines.push_back({line->address, line->line});
    EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{{0, 10}, {1, 10}}), lines);
}

TEST_F(Debug, InternalRamVariablesCarryTheirTag) {
    Assembly a = assemble(" .MCS-51\n .IBSS\nVAR .DS 1\n .BSS\nX .DS 2\n .TEXT\n MOV R0,#VAR\n");
    ASSERT_TRUE(a.ok()) << show(a.log);
    NKMOD_DEBUGINFO* info = a.ctx->result.debugInfo;
    const NKMOD_SYMBOL* var = info->findSymbol(info, 0x400020);
    ASSERT_NE(nullptr, var);
    EXPECT_EQ(std::u16string(u"VAR"), var->name);
    EXPECT_NE(nullptr, info->findSymbol(info, 0));
    // The variables' addresses collide with code: the code keeps the line.
    const NKMOD_SRCLINE* line = info->findLine(info, 0);
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(7, line->line);
    EXPECT_EQ("78 20", hexText(a.bytes(0, 2)));
}

} // namespace
} // namespace nkasm::test
