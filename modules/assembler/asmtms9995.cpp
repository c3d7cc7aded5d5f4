// The TMS9995 back end: sections, predefined symbols, operand keywords and
// one format record per mnemonic (the TMS9995 instruction set), the operand
// check against the format in pass 1 and the encoding into big-endian words.
#include <string.h>

#include "asmcore.h"

namespace nkasm {

namespace {

enum : uint8_t {
    tA = 31, tAB, tC, tCB, tS, tSB, tSOC, tSOCB, tSZC, tSZCB, tMOV, tMOVB, tCOC, tCZC, tXOR, tMPY, tDIV,
    tMPYS, tDIVS, tXOP, tB, tBL, tBLWP, tCLR, tSETO, tINV, tNEG, tABS, tSWPB, tINC, tINCT, tDEC, tDECT, tX,
    tLDCR, tSTCR, tSBO, tSBZ, tTB, tJMP, tJLT, tJLE, tJEQ, tJHE, tJGT, tJNE, tJNC, tJOC, tJNO, tJL, tJH,
    tJOP, tSRA, tSRL, tSLA, tSRC, tLI, tAI, tANDI, tORI, tCI, tLWPI, tLIMI, tLST, tLWP, tSTWP, tSTST, tRTWP,
    tIDLE, tRSET, tCKON, tCKOF, tLREX
};

// Operand kinds: R0-R15 1-16, *Rn 17-32, *Rn+ 33-48, (Rn) 49-64.
enum : uint8_t { kBack = 65, kForward = 66, kExpression = 67 };

} // namespace

const AsmEntry kTms9995Entries[] = {
    {u".ROM", 3, kOpSectionRange, 0, 0, kFlagText, nullptr},
    {u".RAM", 4, kOpSectionRange, 1, 0, kFlagText, nullptr},
    {u".TEXT", 6, kOpSectionSelect, 0, 0, 0, nullptr},
    {u".BSS", 7, kOpSectionSelect, 1, 0, 0, nullptr},
    {u"A", tA, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"AB", tAB, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"C", tC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"CB", tCB, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"S", tS, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SB", tSB, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SOC", tSOC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SOCB", tSOCB, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SZC", tSZC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SZCB", tSZCB, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"MOV", tMOV, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"MOVB", tMOVB, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"COC", tCOC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"CZC", tCZC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"XOR", tXOR, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"MPY", tMPY, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"DIV", tDIV, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"MPYS", tMPYS, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"DIVS", tDIVS, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"XOP", tXOP, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"B", tB, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"BL", tBL, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"BLWP", tBLWP, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"CLR", tCLR, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SETO", tSETO, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"INV", tINV, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"NEG", tNEG, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"ABS", tABS, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SWPB", tSWPB, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"INC", tINC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"INCT", tINCT, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"DEC", tDEC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"DECT", tDECT, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"X", tX, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"LDCR", tLDCR, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"STCR", tSTCR, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SBO", tSBO, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SBZ", tSBZ, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"TB", tTB, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JMP", tJMP, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JLT", tJLT, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JLE", tJLE, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JEQ", tJEQ, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JHE", tJHE, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JGT", tJGT, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JNE", tJNE, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JNC", tJNC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JOC", tJOC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JNO", tJNO, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JL", tJL, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JH", tJH, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JOP", tJOP, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SRA", tSRA, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SRL", tSRL, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SLA", tSLA, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SRC", tSRC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"LI", tLI, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"AI", tAI, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"ANDI", tANDI, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"ORI", tORI, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"CI", tCI, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"LWPI", tLWPI, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"LIMI", tLIMI, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"LST", tLST, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"LWP", tLWP, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"STWP", tSTWP, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"STST", tSTST, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"RTWP", tRTWP, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"IDLE", tIDLE, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"RSET", tRSET, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"CKON", tCKON, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"CKOF", tCKOF, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"LREX", tLREX, kOpInstruction, 0, 0, kFlagLabel, nullptr},
};
const size_t kTms9995EntryCount = sizeof kTms9995Entries / sizeof kTms9995Entries[0];

namespace {

const AsmKeyword kKeywords[] = {
    {u"R0", 1, 3}, {u"R1", 2, 3}, {u"R2", 3, 3}, {u"R3", 4, 3}, {u"R4", 5, 3}, {u"R5", 6, 3}, {u"R6", 7, 3},
    {u"R7", 8, 3}, {u"R8", 9, 3}, {u"R9", 10, 3}, {u"R10", 11, 3}, {u"R11", 12, 3}, {u"R12", 13, 3},
    {u"R13", 14, 3}, {u"R14", 15, 3}, {u"R15", 16, 3}, {u"*R0", 17, 4}, {u"*R1", 18, 4}, {u"*R2", 19, 4},
    {u"*R3", 20, 4}, {u"*R4", 21, 4}, {u"*R5", 22, 4}, {u"*R6", 23, 4}, {u"*R7", 24, 4}, {u"*R8", 25, 4},
    {u"*R9", 26, 4}, {u"*R10", 27, 4}, {u"*R11", 28, 4}, {u"*R12", 29, 4}, {u"*R13", 30, 4},
    {u"*R14", 31, 4}, {u"*R15", 32, 4}, {u"*R0+", 33, 1}, {u"*R1+", 34, 1}, {u"*R2+", 35, 1},
    {u"*R3+", 36, 1}, {u"*R4+", 37, 1}, {u"*R5+", 38, 1}, {u"*R6+", 39, 1}, {u"*R7+", 40, 1},
    {u"*R8+", 41, 1}, {u"*R9+", 42, 1}, {u"*R10+", 43, 1}, {u"*R11+", 44, 1}, {u"*R12+", 45, 1},
    {u"*R13+", 46, 1}, {u"*R14+", 47, 1}, {u"*R15+", 48, 1}, {u"(R0)", 49, 4}, {u"(R1)", 50, 4},
    {u"(R2)", 51, 4}, {u"(R3)", 52, 4}, {u"(R4)", 53, 4}, {u"(R5)", 54, 4}, {u"(R6)", 55, 4},
    {u"(R7)", 56, 4}, {u"(R8)", 57, 4}, {u"(R9)", 58, 4}, {u"(R10)", 59, 4}, {u"(R11)", 60, 4},
    {u"(R12)", 61, 4}, {u"(R13)", 62, 4}, {u"(R14)", 63, 4}, {u"(R15)", 64, 4}, {u"@B", kBack, 6},
    {u"@F", kForward, 6},
};

} // namespace

// Expected operand classes: D workspace register, F general address, G count,
// H displacement, I immediate.
const Tms9995Format kTms9995Formats[] = {
    {tA, {'F', 'F'}, 0, 2, 0xA0, 0x00, 0}, // A
    {tAB, {'F', 'F'}, 0, 2, 0xB0, 0x00, 0}, // AB
    {tC, {'F', 'F'}, 0, 2, 0x80, 0x00, 0}, // C
    {tCB, {'F', 'F'}, 0, 2, 0x90, 0x00, 0}, // CB
    {tS, {'F', 'F'}, 0, 2, 0x60, 0x00, 0}, // S
    {tSB, {'F', 'F'}, 0, 2, 0x70, 0x00, 0}, // SB
    {tSOC, {'F', 'F'}, 0, 2, 0xE0, 0x00, 0}, // SOC
    {tSOCB, {'F', 'F'}, 0, 2, 0xF0, 0x00, 0}, // SOCB
    {tSZC, {'F', 'F'}, 0, 2, 0x40, 0x00, 0}, // SZC
    {tSZCB, {'F', 'F'}, 0, 2, 0x50, 0x00, 0}, // SZCB
    {tMOV, {'F', 'F'}, 0, 2, 0xC0, 0x00, 0}, // MOV
    {tMOVB, {'F', 'F'}, 0, 2, 0xD0, 0x00, 0}, // MOVB
    {tCOC, {'F', 'D'}, 0, 2, 0x20, 0x00, 1}, // COC
    {tCZC, {'F', 'D'}, 0, 2, 0x24, 0x00, 1}, // CZC
    {tXOR, {'F', 'D'}, 0, 2, 0x28, 0x00, 1}, // XOR
    {tMPY, {'F', 'D'}, 0, 2, 0x38, 0x00, 1}, // MPY
    {tDIV, {'F', 'D'}, 0, 2, 0x3C, 0x00, 1}, // DIV
    {tMPYS, {'F', 0}, 0, 2, 0x01, 0xC0, 2}, // MPYS
    {tDIVS, {'F', 0}, 0, 2, 0x01, 0x80, 2}, // DIVS
    {tXOP, {'F', 'D'}, 0, 2, 0x2C, 0x00, 3}, // XOP
    {tB, {'F', 0}, 0, 2, 0x04, 0x40, 4}, // B
    {tBL, {'F', 0}, 0, 2, 0x06, 0x80, 4}, // BL
    {tBLWP, {'F', 0}, 0, 2, 0x04, 0x00, 4}, // BLWP
    {tCLR, {'F', 0}, 0, 2, 0x04, 0xC0, 4}, // CLR
    {tSETO, {'F', 0}, 0, 2, 0x07, 0x00, 4}, // SETO
    {tINV, {'F', 0}, 0, 2, 0x05, 0x40, 4}, // INV
    {tNEG, {'F', 0}, 0, 2, 0x05, 0x00, 4}, // NEG
    {tABS, {'F', 0}, 0, 2, 0x07, 0x40, 4}, // ABS
    {tSWPB, {'F', 0}, 0, 2, 0x06, 0xC0, 4}, // SWPB
    {tINC, {'F', 0}, 0, 2, 0x05, 0x80, 4}, // INC
    {tINCT, {'F', 0}, 0, 2, 0x05, 0xC0, 4}, // INCT
    {tDEC, {'F', 0}, 0, 2, 0x06, 0x00, 4}, // DEC
    {tDECT, {'F', 0}, 0, 2, 0x06, 0x40, 4}, // DECT
    {tX, {'F', 0}, 0, 2, 0x04, 0x80, 4}, // X
    {tLDCR, {'F', 'G'}, 0, 2, 0x30, 0x00, 5}, // LDCR
    {tSTCR, {'F', 'G'}, 0, 2, 0x34, 0x00, 5}, // STCR
    {tSBO, {'H', 0}, 0, 2, 0x1D, 0x00, 6}, // SBO
    {tSBZ, {'H', 0}, 0, 2, 0x1E, 0x00, 6}, // SBZ
    {tTB, {'H', 0}, 0, 2, 0x1F, 0x00, 6}, // TB
    {tJMP, {'H', 0}, 0, 2, 0x10, 0x00, 7}, // JMP
    {tJLT, {'H', 0}, 0, 2, 0x11, 0x00, 7}, // JLT
    {tJLE, {'H', 0}, 0, 2, 0x12, 0x00, 7}, // JLE
    {tJEQ, {'H', 0}, 0, 2, 0x13, 0x00, 7}, // JEQ
    {tJHE, {'H', 0}, 0, 2, 0x14, 0x00, 7}, // JHE
    {tJGT, {'H', 0}, 0, 2, 0x15, 0x00, 7}, // JGT
    {tJNE, {'H', 0}, 0, 2, 0x16, 0x00, 7}, // JNE
    {tJNC, {'H', 0}, 0, 2, 0x17, 0x00, 7}, // JNC
    {tJOC, {'H', 0}, 0, 2, 0x18, 0x00, 7}, // JOC
    {tJNO, {'H', 0}, 0, 2, 0x19, 0x00, 7}, // JNO
    {tJL, {'H', 0}, 0, 2, 0x1A, 0x00, 7}, // JL
    {tJH, {'H', 0}, 0, 2, 0x1B, 0x00, 7}, // JH
    {tJOP, {'H', 0}, 0, 2, 0x1C, 0x00, 7}, // JOP
    {tSRA, {'D', 'G'}, 0, 2, 0x08, 0x00, 8}, // SRA
    {tSRL, {'D', 'G'}, 0, 2, 0x09, 0x00, 8}, // SRL
    {tSLA, {'D', 'G'}, 0, 2, 0x0A, 0x00, 8}, // SLA
    {tSRC, {'D', 'G'}, 0, 2, 0x0B, 0x00, 8}, // SRC
    {tLI, {'I', 'D'}, 0, 4, 0x02, 0x00, 9}, // LI
    {tAI, {'I', 'D'}, 0, 4, 0x02, 0x20, 9}, // AI
    {tANDI, {'I', 'D'}, 0, 4, 0x02, 0x40, 9}, // ANDI
    {tORI, {'I', 'D'}, 0, 4, 0x02, 0x60, 9}, // ORI
    {tCI, {'I', 'D'}, 0, 4, 0x02, 0x80, 9}, // CI
    {tLWPI, {'I', 0}, 0, 4, 0x02, 0xE0, 10}, // LWPI
    {tLIMI, {'I', 0}, 0, 4, 0x03, 0x00, 10}, // LIMI
    {tLST, {'D', 0}, 0, 2, 0x00, 0x80, 11}, // LST
    {tLWP, {'D', 0}, 0, 2, 0x00, 0x90, 11}, // LWP
    {tSTWP, {'D', 0}, 0, 2, 0x02, 0xA0, 11}, // STWP
    {tSTST, {'D', 0}, 0, 2, 0x02, 0xC0, 11}, // STST
    {tRTWP, {0, 0}, 0, 2, 0x03, 0x80, 12}, // RTWP
    {tIDLE, {0, 0}, 0, 2, 0x03, 0x40, 13}, // IDLE
    {tRSET, {0, 0}, 0, 2, 0x03, 0x60, 13}, // RSET
    {tCKON, {0, 0}, 0, 2, 0x03, 0xA0, 13}, // CKON
    {tCKOF, {0, 0}, 0, 2, 0x03, 0xC0, 13}, // CKOF
    {tLREX, {0, 0}, 0, 2, 0x03, 0xE0, 13}, // LREX
};
const size_t kTms9995FormatCount = sizeof kTms9995Formats / sizeof kTms9995Formats[0];

namespace {

char classOf(uint8_t kind) {
    if (kind >= 1 && kind <= 16) return 'D';
    if (kind >= 17 && kind <= 48) return 'F';
    if (kind >= 49 && kind <= 64) return 'E';
    return 'C';
}

const Tms9995Format* formatOf(const AsmEntry* entry) {
    const uint32_t index = static_cast<uint32_t>(entry->type) - 31;
    return index < kTms9995FormatCount ? &kTms9995Formats[index] : nullptr;
}

int32_t syntax(AsmContext* ctx) {
    report(ctx, kMsgSyntax);
    return kStatement;
}

int32_t range(AsmContext* ctx) {
    report(ctx, kMsgRange);
    return kStatement;
}

// Classifies the operands and checks them against the format; the number of
// extra address bytes, or kStatement.
int32_t operands(AsmContext* ctx, AsmStatement* st, const Tms9995Format* format) {
    char16_t* parts[2] = {nullptr, nullptr};
    int32_t count = 0;
    if (st->operand[0]) {
        count = splitOperands(st->operand, parts, 2);
        if (count < 0) return kStatement;
    }
    for (int32_t i = 0; i < count; ++i) {
        char16_t* text = parts[i];
        AsmOperand& op = st->ops[i];
        op.flags = 0;
        if (!text[0]) return kStatement;
        if (const auto* keyword = static_cast<const AsmKeyword*>(host->mapFind(&ctx->keywords, text))) {
            if (keyword->kind == kBack || keyword->kind == kForward) {
                op.kind = kExpression;
                op.text = anonymousName(ctx, keyword->kind == kBack);
                if (!op.text) return outOfMemory(ctx);
            } else {
                op.kind = keyword->kind;
                op.text = text;
            }
            continue;
        }
        if (text[0] == u'>') text[0] = u'$';
        op.kind = kExpression;
        op.text = text;
    }
    st->opCount = static_cast<uint8_t>(count);
    int32_t extra = 0;
    for (int32_t i = 0; i < 2; ++i) {
        const char expected = format->expected[i];
        if (!expected) {
            if (i < count) return kStatement;
            continue;
        }
        if (i >= count) return kStatement;
        const char cls = classOf(st->ops[i].kind);
        switch (expected) {
        case 'D':
            if (cls != 'D') return kStatement;
            break;
        case 'F':
            if (cls == 'C') {
                extra += 2;
            } else if (cls != 'D' && cls != 'F') {
                return kStatement;
            }
            break;
        default: // G, H, I
            if (cls != 'C') return kStatement;
            break;
        }
    }
    return extra;
}

int32_t tms9995Pass1(AsmContext* ctx, AsmStatement* st) {
    const AsmSection* section = &ctx->sections[ctx->current];
    if (section->cls != 0) {
        report(ctx, kMsgSection);
        return kStatement;
    }
    if (section->lc & 1) {
        reportText(ctx, u"%s(%d):text section alignment error");
        return kStatement;
    }
    const Tms9995Format* format = formatOf(st->entry);
    if (!format) return syntax(ctx);
    const int32_t extra = operands(ctx, st, format);
    if (extra == kNoMemory) return kNoMemory;
    if (extra < 0) return syntax(ctx);
    const uint32_t size = format->length + static_cast<uint32_t>(extra);
    AsmItem* item = nullptr;
    const int32_t made = addAsmItem(ctx, st, size, true, &item);
    if (made < 0) return made;
    item->encoding = format;
    return static_cast<int32_t>(size);
}

int32_t evaluate(AsmContext* ctx, const char16_t* text, int32_t* value) {
    return evalAsmExpression(ctx, text, value) < 0 ? kStatement : kOk;
}

// The 6-bit field of a general address operand, and its extra word.
int32_t generalOperand(AsmContext* ctx, const AsmOperand& op, uint16_t* field, uint16_t* word, bool* hasWord) {
    *hasWord = false;
    if (op.kind >= 1 && op.kind <= 16) {
        *field = static_cast<uint16_t>(op.kind - 1);
        return kOk;
    }
    if (op.kind >= 17 && op.kind <= 32) {
        *field = static_cast<uint16_t>(0x10 + op.kind - 17);
        return kOk;
    }
    if (op.kind >= 33 && op.kind <= 48) {
        *field = static_cast<uint16_t>(0x30 + op.kind - 33);
        return kOk;
    }
    if (op.kind != kExpression || op.text[0] != u'@') return syntax(ctx);
    const char16_t* text = op.text + 1;
    const size_t n = textLength(text);
    char16_t expression[kNameMax * 4];
    uint16_t mode = 0x20;
    size_t length = n;
    // @expr(Rn): indexed by R1 to R15.
    if (n >= 2 && text[n - 1] == u')') {
        size_t open = n - 1;
        int depth = 0;
        for (size_t k = n; k-- > 0;) {
            if (text[k] == u')') ++depth;
            if (text[k] == u'(' && --depth == 0) {
                open = k;
                break;
            }
        }
        if (open > 0 && open < n - 1) {
            const char16_t* reg = text + open + 1;
            uint32_t number = 99;
            if (reg[0] == u'R' && reg[1] >= u'0' && reg[1] <= u'9') {
                number = static_cast<uint32_t>(reg[1] - u'0');
                if (reg[2] >= u'0' && reg[2] <= u'9' && reg[3] == u')') {
                    number = number * 10 + static_cast<uint32_t>(reg[2] - u'0');
                } else if (reg[2] != u')') {
                    number = 99;
                }
            }
            if (number < 1 || number > 15) return syntax(ctx);
            mode = static_cast<uint16_t>(0x20 + number);
            length = open;
        }
    }
    if (length == 0 || length >= sizeof expression / sizeof expression[0]) return syntax(ctx);
    memcpy(expression, text, length * sizeof(char16_t));
    expression[length] = 0;
    if (expression[0] == u'>') expression[0] = u'$';
    int32_t value = 0;
    if (evaluate(ctx, expression, &value) < 0) return kStatement;
    *field = mode;
    *word = static_cast<uint16_t>(value);
    *hasWord = true;
    return kOk;
}

int32_t registerOf(const AsmOperand& op) { return op.kind >= 1 && op.kind <= 16 ? op.kind - 1 : -1; }

int32_t tms9995Encode(AsmContext* ctx, AsmItem* item) {
    const auto* format = static_cast<const Tms9995Format*>(item->encoding);
    uint16_t words[3];
    uint32_t n = 1;
    uint16_t opcode = static_cast<uint16_t>(format->opcodeHigh << 8 | format->opcodeLow);
    uint16_t field = 0;
    uint16_t extra = 0;
    bool hasExtra = false;
    int32_t v = 0;
    switch (format->format) {
    case 0: {
        uint16_t sourceField = 0;
        uint16_t sourceWord = 0;
        bool sourceHas = false;
        if (generalOperand(ctx, item->ops[0], &sourceField, &sourceWord, &sourceHas) < 0) return kStatement;
        if (generalOperand(ctx, item->ops[1], &field, &extra, &hasExtra) < 0) return kStatement;
        opcode |= static_cast<uint16_t>(field << 6 | sourceField);
        if (sourceHas) words[n++] = sourceWord;
        if (hasExtra) words[n++] = extra;
        break;
    }
    case 1:
    case 3: {
        const int32_t reg = registerOf(item->ops[1]);
        if (reg < 0) return syntax(ctx);
        if (generalOperand(ctx, item->ops[0], &field, &extra, &hasExtra) < 0) return kStatement;
        opcode |= static_cast<uint16_t>(reg << 6 | field);
        if (hasExtra) words[n++] = extra;
        break;
    }
    case 2:
    case 4:
        if (generalOperand(ctx, item->ops[0], &field, &extra, &hasExtra) < 0) return kStatement;
        opcode |= field;
        if (hasExtra) words[n++] = extra;
        break;
    case 5:
        if (generalOperand(ctx, item->ops[0], &field, &extra, &hasExtra) < 0) return kStatement;
        if (evaluate(ctx, item->ops[1].text, &v) < 0) return kStatement;
        if (v < 0 || v > 15) return range(ctx);
        opcode |= static_cast<uint16_t>(v << 6 | field);
        if (hasExtra) words[n++] = extra;
        break;
    case 6:
        if (evaluate(ctx, item->ops[0].text, &v) < 0) return kStatement;
        if ((v & 1) || v < -256 || v > 254) return range(ctx);
        opcode |= static_cast<uint16_t>((v / 2) & 0xFF);
        break;
    case 7: {
        if (evaluate(ctx, item->ops[0].text, &v) < 0) return kStatement;
        const int64_t d = static_cast<int64_t>(v) - (static_cast<int64_t>(item->address) + 2);
        if ((d & 1) || d < -256 || d > 254) return range(ctx);
        opcode |= static_cast<uint16_t>((d / 2) & 0xFF);
        break;
    }
    case 8: {
        const int32_t reg = registerOf(item->ops[0]);
        if (reg < 0) return syntax(ctx);
        if (evaluate(ctx, item->ops[1].text, &v) < 0) return kStatement;
        if (v < 0 || v > 15) return range(ctx);
        opcode |= static_cast<uint16_t>(v << 4 | reg);
        break;
    }
    case 9: {
        const int32_t reg = registerOf(item->ops[1]);
        if (reg < 0) return syntax(ctx);
        if (evaluate(ctx, item->ops[0].text, &v) < 0) return kStatement;
        opcode |= static_cast<uint16_t>(reg);
        words[n++] = static_cast<uint16_t>(v);
        break;
    }
    case 10:
        if (evaluate(ctx, item->ops[0].text, &v) < 0) return kStatement;
        words[n++] = static_cast<uint16_t>(v);
        break;
    case 11: {
        const int32_t reg = registerOf(item->ops[0]);
        if (reg < 0) return syntax(ctx);
        opcode |= static_cast<uint16_t>(reg);
        break;
    }
    default:
        break;
    }
    words[0] = opcode;
    return writeImageWords(ctx, item, words, n);
}

} // namespace

int32_t tms9995Select(AsmContext* ctx) {
    ctx->directiveHook = asmNotHandled;
    ctx->pass1Hook = tms9995Pass1;
    ctx->pass2Hook = tms9995Encode;
    ctx->classMap = nullptr;
    setSection(&ctx->sections[0], false, 0, 0x0000, 0x8000);
    setSection(&ctx->sections[1], true, 1, 0x8000, 0x8000);
    static const struct {
        const char16_t* name;
        int32_t value;
    } kSymbols[] = {{u"ARG_NONE", 0}, {u"ARG_AREG", 1}, {u"ARG_WREG", 3},
                    {u"ARG_IREG", 4}, {u"ARG_STRING", 5}, {u"ARG_LABEL", 6}};
    for (const auto& s : kSymbols) {
        if (predefine(ctx, s.name, s.value) == kNoMemory) return kNoMemory;
    }
    if (addEntries(ctx, kTms9995Entries, kTms9995EntryCount) < 0 ||
        addKeywords(ctx, kKeywords, sizeof kKeywords / sizeof kKeywords[0]) < 0) {
        return kNoMemory;
    }
    return ctx->records.error ? outOfMemory(ctx) : kOk;
}

} // namespace nkasm
