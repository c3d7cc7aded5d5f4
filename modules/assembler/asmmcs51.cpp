// The MCS-51 back end: sections, predefined symbols, directives, operand
// keywords and the 111 encodings of the Intel MCS-51 instruction set (one per
// addressing form, R0-R7 and @R0/@R1 folded into their first opcode), the
// lookup by operand classes that the Z80 back end shares, bit addresses and
// the encoding. The tests check every row against Debian's as31.
#include <string.h>

#include "asmcore.h"

namespace nkasm {

namespace {

enum : uint8_t {
    mMOV = 31, mMOVC, mMOVX, mPUSH, mPOP, mXCH, mXCHD, mADD, mADDC, mSUBB, mINC, mDEC, mMUL, mDIV, mDA, mANL,
    mORL, mXRL, mCLR, mSETB, mCPL, mAJMP, mLJMP, mSJMP, mJMP, mJC, mJNC, mJB, mJNB, mJZ, mJNZ, mJBC, mCJNE,
    mDJNZ, mACALL, mLCALL, mRET, mRETI, mRL, mRLC, mRR, mRRC, mSWAP, mNOP
};

// Operand kinds of the records and of the classification.
enum : uint8_t {
    kImm8 = 1, kImm16 = 2, kAddr11 = 3, kAddr16 = 4, kRel = 5, kDirect = 6, kBit = 7, kNotBit = 8,
    kA = 9, kAB = 10, kC = 11,
    kR0 = 12, // .. R7 = 19
    kAtR0 = 20, kAtR1 = 21,
    kDptr = 22, kAtDptr = 23, kAtAPc = 24, kAtADptr = 25,
    kExpression = 28, kImmediate = 29, kRn = 30, kAtRi = 31
};

} // namespace

const AsmEntry kMcs51Entries[] = {
    {u".ROM", 3, kOpSectionRange, 0, 0, kFlagText, nullptr},
    {u".XRAM", 4, kOpSectionRange, 1, 0, kFlagText, nullptr},
    {u".IRAM", 5, kOpSectionRange, 2, 0, kFlagText, nullptr},
    {u".TEXT", 6, kOpSectionSelect, 0, 0, 0, nullptr},
    {u".BSS", 7, kOpSectionSelect, 1, 0, 0, nullptr},
    {u".IBSS", 8, kOpSectionSelect, 2, 0, 0, nullptr},
    {u".BIT", 21, kOpBit, 0, 0, kFlagEvaluate | kFlagLabel, nullptr},
    {u"MOV", mMOV, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"MOVC", mMOVC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"MOVX", mMOVX, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"PUSH", mPUSH, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"POP", mPOP, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"XCH", mXCH, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"XCHD", mXCHD, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"ADD", mADD, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"ADDC", mADDC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SUBB", mSUBB, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"INC", mINC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"DEC", mDEC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"MUL", mMUL, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"DIV", mDIV, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"DA", mDA, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"ANL", mANL, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"ORL", mORL, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"XRL", mXRL, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"CLR", mCLR, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SETB", mSETB, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"CPL", mCPL, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"AJMP", mAJMP, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"LJMP", mLJMP, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SJMP", mSJMP, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JMP", mJMP, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JC", mJC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JNC", mJNC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JB", mJB, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JNB", mJNB, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JZ", mJZ, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JNZ", mJNZ, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JBC", mJBC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"CJNE", mCJNE, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"DJNZ", mDJNZ, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"ACALL", mACALL, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"LCALL", mLCALL, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"RET", mRET, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"RETI", mRETI, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"RL", mRL, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"RLC", mRLC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"RR", mRR, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"RRC", mRRC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SWAP", mSWAP, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"NOP", mNOP, kOpInstruction, 0, 0, kFlagLabel, nullptr},
};
const size_t kMcs51EntryCount = sizeof kMcs51Entries / sizeof kMcs51Entries[0];

const AsmKeyword kMcs51Keywords[] = {
    {u"A", kA, 2},          {u"AB", kAB, 3},        {u"C", kC, 2},          {u"R0", kR0, 2},
    {u"R1", kR0 + 1, 2},    {u"R2", kR0 + 2, 2},    {u"R3", kR0 + 3, 2},    {u"R4", kR0 + 4, 2},
    {u"R5", kR0 + 5, 2},    {u"R6", kR0 + 6, 2},    {u"R7", kR0 + 7, 2},    {u"@R0", kAtR0, 4},
    {u"@R1", kAtR1, 4},     {u"DPTR", kDptr, 3},    {u"@DPTR", kAtDptr, 4}, {u"@A+PC", kAtAPc, 4},
    {u"@A+DPTR", kAtADptr, 4},
};
const size_t kMcs51KeywordCount = sizeof kMcs51Keywords / sizeof kMcs51Keywords[0];

const Mcs51Encoding kMcs51Encodings[] = {
    {mNOP, {0, 0, 0}, 1, 0, 0x00, 0}, // NOP
    {mAJMP, {kAddr11, 0, 0}, 2, 0, 0x01, 0}, // AJMP addr11
    {mLJMP, {kAddr16, 0, 0}, 3, 0, 0x02, 0}, // LJMP addr16
    {mRR, {kA, 0, 0}, 1, 0, 0x03, 0}, // RR A
    {mINC, {kA, 0, 0}, 1, 0, 0x04, 0}, // INC A
    {mINC, {kDirect, 0, 0}, 2, 0, 0x05, 0}, // INC direct
    {mINC, {kAtRi, 0, 0}, 1, 0, 0x06, 0}, // INC @Ri
    {mINC, {kRn, 0, 0}, 1, 0, 0x08, 0}, // INC Rn
    {mJBC, {kBit, kRel, 0}, 3, 0, 0x10, 0}, // JBC bit,rel
    {mACALL, {kAddr11, 0, 0}, 2, 0, 0x11, 0}, // ACALL addr11
    {mLCALL, {kAddr16, 0, 0}, 3, 0, 0x12, 0}, // LCALL addr16
    {mRRC, {kA, 0, 0}, 1, 0, 0x13, 0}, // RRC A
    {mDEC, {kA, 0, 0}, 1, 0, 0x14, 0}, // DEC A
    {mDEC, {kDirect, 0, 0}, 2, 0, 0x15, 0}, // DEC direct
    {mDEC, {kAtRi, 0, 0}, 1, 0, 0x16, 0}, // DEC @Ri
    {mDEC, {kRn, 0, 0}, 1, 0, 0x18, 0}, // DEC Rn
    {mJB, {kBit, kRel, 0}, 3, 0, 0x20, 0}, // JB bit,rel
    {mRET, {0, 0, 0}, 1, 0, 0x22, 0}, // RET
    {mRL, {kA, 0, 0}, 1, 0, 0x23, 0}, // RL A
    {mADD, {kA, kImm8, 0}, 2, 0, 0x24, 0}, // ADD A,#data8
    {mADD, {kA, kDirect, 0}, 2, 0, 0x25, 0}, // ADD A,direct
    {mADD, {kA, kAtRi, 0}, 1, 0, 0x26, 0}, // ADD A,@Ri
    {mADD, {kA, kRn, 0}, 1, 0, 0x28, 0}, // ADD A,Rn
    {mADDC, {kA, kImm8, 0}, 2, 0, 0x34, 0}, // ADDC A,#data8
    {mADDC, {kA, kDirect, 0}, 2, 0, 0x35, 0}, // ADDC A,direct
    {mADDC, {kA, kAtRi, 0}, 1, 0, 0x36, 0}, // ADDC A,@Ri
    {mADDC, {kA, kRn, 0}, 1, 0, 0x38, 0}, // ADDC A,Rn
    {mSUBB, {kA, kImm8, 0}, 2, 0, 0x94, 0}, // SUBB A,#data8
    {mSUBB, {kA, kDirect, 0}, 2, 0, 0x95, 0}, // SUBB A,direct
    {mSUBB, {kA, kAtRi, 0}, 1, 0, 0x96, 0}, // SUBB A,@Ri
    {mSUBB, {kA, kRn, 0}, 1, 0, 0x98, 0}, // SUBB A,Rn
    {mJNB, {kBit, kRel, 0}, 3, 0, 0x30, 0}, // JNB bit,rel
    {mRETI, {0, 0, 0}, 1, 0, 0x32, 0}, // RETI
    {mRLC, {kA, 0, 0}, 1, 0, 0x33, 0}, // RLC A
    {mJC, {kRel, 0, 0}, 2, 0, 0x40, 0}, // JC rel
    {mORL, {kDirect, kA, 0}, 2, 0, 0x42, 0}, // ORL direct,A
    {mORL, {kDirect, kImm8, 0}, 3, 0, 0x43, 0}, // ORL direct,#data8
    {mORL, {kA, kImm8, 0}, 2, 0, 0x44, 0}, // ORL A,#data8
    {mORL, {kA, kDirect, 0}, 2, 0, 0x45, 0}, // ORL A,direct
    {mORL, {kA, kAtRi, 0}, 1, 0, 0x46, 0}, // ORL A,@Ri
    {mORL, {kA, kRn, 0}, 1, 0, 0x48, 0}, // ORL A,Rn
    {mANL, {kDirect, kA, 0}, 2, 0, 0x52, 0}, // ANL direct,A
    {mANL, {kDirect, kImm8, 0}, 3, 0, 0x53, 0}, // ANL direct,#data8
    {mANL, {kA, kImm8, 0}, 2, 0, 0x54, 0}, // ANL A,#data8
    {mANL, {kA, kDirect, 0}, 2, 0, 0x55, 0}, // ANL A,direct
    {mANL, {kA, kAtRi, 0}, 1, 0, 0x56, 0}, // ANL A,@Ri
    {mANL, {kA, kRn, 0}, 1, 0, 0x58, 0}, // ANL A,Rn
    {mXRL, {kDirect, kA, 0}, 2, 0, 0x62, 0}, // XRL direct,A
    {mXRL, {kDirect, kImm8, 0}, 3, 0, 0x63, 0}, // XRL direct,#data8
    {mXRL, {kA, kImm8, 0}, 2, 0, 0x64, 0}, // XRL A,#data8
    {mXRL, {kA, kDirect, 0}, 2, 0, 0x65, 0}, // XRL A,direct
    {mXRL, {kA, kAtRi, 0}, 1, 0, 0x66, 0}, // XRL A,@Ri
    {mXRL, {kA, kRn, 0}, 1, 0, 0x68, 0}, // XRL A,Rn
    {mJNC, {kRel, 0, 0}, 2, 0, 0x50, 0}, // JNC rel
    {mJZ, {kRel, 0, 0}, 2, 0, 0x60, 0}, // JZ rel
    {mJNZ, {kRel, 0, 0}, 2, 0, 0x70, 0}, // JNZ rel
    {mORL, {kC, kBit, 0}, 2, 0, 0x72, 0}, // ORL C,bit
    {mJMP, {kAtADptr, 0, 0}, 1, 0, 0x73, 0}, // JMP @A+DPTR
    {mMOV, {kA, kImm8, 0}, 2, 0, 0x74, 0}, // MOV A,#data8
    {mMOV, {kDirect, kImm8, 0}, 3, 0, 0x75, 0}, // MOV direct,#data8
    {mMOV, {kAtRi, kImm8, 0}, 2, 0, 0x76, 0}, // MOV @Ri,#data8
    {mMOV, {kRn, kImm8, 0}, 2, 0, 0x78, 0}, // MOV Rn,#data8
    {mSJMP, {kRel, 0, 0}, 2, 0, 0x80, 0}, // SJMP rel
    {mANL, {kC, kBit, 0}, 2, 0, 0x82, 0}, // ANL C,bit
    {mMOVC, {kA, kAtAPc, 0}, 1, 0, 0x83, 0}, // MOVC A,@A+PC
    {mDIV, {kAB, 0, 0}, 1, 0, 0x84, 0}, // DIV AB
    {mMOV, {kDirect, kDirect, 0}, 3, 0, 0x85, 0}, // MOV direct,direct
    {mMOV, {kDirect, kAtRi, 0}, 2, 0, 0x86, 0}, // MOV direct,@Ri
    {mMOV, {kDirect, kRn, 0}, 2, 0, 0x88, 0}, // MOV direct,Rn
    {mMOV, {kDptr, kImm16, 0}, 3, 0, 0x90, 0}, // MOV DPTR,#data16
    {mMOV, {kBit, kC, 0}, 2, 0, 0x92, 0}, // MOV bit,C
    {mMOVC, {kA, kAtADptr, 0}, 1, 0, 0x93, 0}, // MOVC A,@A+DPTR
    {mORL, {kC, kNotBit, 0}, 2, 0, 0xA0, 0}, // ORL C,/bit
    {mMOV, {kC, kBit, 0}, 2, 0, 0xA2, 0}, // MOV C,bit
    {mINC, {kDptr, 0, 0}, 1, 0, 0xA3, 0}, // INC DPTR
    {mMUL, {kAB, 0, 0}, 1, 0, 0xA4, 0}, // MUL AB
    {mMOV, {kAtRi, kDirect, 0}, 2, 0, 0xA6, 0}, // MOV @Ri,direct
    {mMOV, {kRn, kDirect, 0}, 2, 0, 0xA8, 0}, // MOV Rn,direct
    {mANL, {kC, kNotBit, 0}, 2, 0, 0xB0, 0}, // ANL C,/bit
    {mCPL, {kBit, 0, 0}, 2, 0, 0xB2, 0}, // CPL bit
    {mCPL, {kC, 0, 0}, 1, 0, 0xB3, 0}, // CPL C
    {mCJNE, {kA, kImm8, kRel}, 3, 0, 0xB4, 0}, // CJNE A,#data8,rel
    {mCJNE, {kA, kDirect, kRel}, 3, 0, 0xB5, 0}, // CJNE A,direct,rel
    {mCJNE, {kAtRi, kImm8, kRel}, 3, 0, 0xB6, 0}, // CJNE @Ri,#data8,rel
    {mCJNE, {kRn, kImm8, kRel}, 3, 0, 0xB8, 0}, // CJNE Rn,#data8,rel
    {mPUSH, {kDirect, 0, 0}, 2, 0, 0xC0, 0}, // PUSH direct
    {mCLR, {kBit, 0, 0}, 2, 0, 0xC2, 0}, // CLR bit
    {mCLR, {kC, 0, 0}, 1, 0, 0xC3, 0}, // CLR C
    {mSWAP, {kA, 0, 0}, 1, 0, 0xC4, 0}, // SWAP A
    {mXCH, {kA, kDirect, 0}, 2, 0, 0xC5, 0}, // XCH A,direct
    {mXCH, {kA, kAtRi, 0}, 1, 0, 0xC6, 0}, // XCH A,@Ri
    {mXCH, {kA, kRn, 0}, 1, 0, 0xC8, 0}, // XCH A,Rn
    {mPOP, {kDirect, 0, 0}, 2, 0, 0xD0, 0}, // POP direct
    {mSETB, {kBit, 0, 0}, 2, 0, 0xD2, 0}, // SETB bit
    {mSETB, {kC, 0, 0}, 1, 0, 0xD3, 0}, // SETB C
    {mDA, {kA, 0, 0}, 1, 0, 0xD4, 0}, // DA A
    {mDJNZ, {kDirect, kRel, 0}, 3, 0, 0xD5, 0}, // DJNZ direct,rel
    {mXCHD, {kA, kAtRi, 0}, 1, 0, 0xD6, 0}, // XCHD A,@Ri
    {mDJNZ, {kRn, kRel, 0}, 2, 0, 0xD8, 0}, // DJNZ Rn,rel
    {mMOVX, {kA, kAtDptr, 0}, 1, 0, 0xE0, 0}, // MOVX A,@DPTR
    {mMOVX, {kA, kAtRi, 0}, 1, 0, 0xE2, 0}, // MOVX A,@Ri
    {mCLR, {kA, 0, 0}, 1, 0, 0xE4, 0}, // CLR A
    {mMOV, {kA, kDirect, 0}, 2, 0, 0xE5, 0}, // MOV A,direct
    {mMOV, {kA, kAtRi, 0}, 1, 0, 0xE6, 0}, // MOV A,@Ri
    {mMOV, {kA, kRn, 0}, 1, 0, 0xE8, 0}, // MOV A,Rn
    {mMOVX, {kAtDptr, kA, 0}, 1, 0, 0xF0, 0}, // MOVX @DPTR,A
    {mMOVX, {kAtRi, kA, 0}, 1, 0, 0xF2, 0}, // MOVX @Ri,A
    {mCPL, {kA, 0, 0}, 1, 0, 0xF4, 0}, // CPL A
    {mMOV, {kDirect, kA, 0}, 2, 0, 0xF5, 0}, // MOV direct,A
    {mMOV, {kAtRi, kA, 0}, 1, 0, 0xF6, 0}, // MOV @Ri,A
    {mMOV, {kRn, kA, 0}, 1, 0, 0xF8, 0}, // MOV Rn,A
};
const size_t kMcs51EncodingCount = sizeof kMcs51Encodings / sizeof kMcs51Encodings[0];

namespace {

struct ClassMap {
    uint8_t c[64];
    constexpr ClassMap() : c{} {
        for (int i = 0; i < 64; ++i) c[i] = static_cast<uint8_t>(i);
        c[kImm8] = c[kImm16] = kImmediate;
        for (int i = kAddr11; i <= kBit; ++i) c[i] = kExpression;
        for (int i = 0; i < 8; ++i) c[kR0 + i] = kRn;
        c[kAtR0] = c[kAtR1] = kAtRi;
    }
};
constexpr ClassMap kClassMap;

int32_t classify(AsmContext* ctx, AsmStatement* st) {
    char16_t* parts[3];
    const int32_t count = splitOperands(st->operand, parts, 3);
    if (count < 0) return kStatement;
    for (int32_t i = 0; i < count; ++i) {
        char16_t* text = parts[i];
        AsmOperand& op = st->ops[i];
        op.flags = 0;
        if (!text[0]) return kStatement;
        if (text[0] == u'#' || text[0] == u'/') {
            if (!text[1]) return kStatement;
            op.kind = text[0] == u'#' ? kImmediate : kNotBit;
            op.text = text + 1;
        } else if (const auto* keyword = static_cast<const AsmKeyword*>(host->mapFind(&ctx->keywords, text))) {
            op.kind = keyword->kind;
            op.text = text;
        } else {
            op.kind = kExpression;
            op.text = text;
        }
    }
    st->opCount = static_cast<uint8_t>(count);
    return kOk;
}

int32_t evaluate(AsmContext* ctx, const char16_t* text, int32_t* value) {
    return evalAsmExpression(ctx, text, value) < 0 ? kStatement : kOk;
}

int32_t range(AsmContext* ctx) {
    report(ctx, kMsgRange);
    return kStatement;
}

int32_t syntax(AsmContext* ctx) {
    report(ctx, kMsgSyntax);
    return kStatement;
}

// The bit address of an operand: a symbol the source defined (a label or a
// .BIT name), or a bit-addressable byte with ".n".
int32_t bitAddress(AsmContext* ctx, const char16_t* text, uint32_t* out) {
    char16_t base[kNameMax + 2];
    const size_t n = textLength(text);
    if (n > kNameMax) return syntax(ctx);
    uint32_t bit = 0;
    bool suffix = false;
    memcpy(base, text, (n + 1) * sizeof(char16_t));
    if (n >= 3 && text[n - 2] == u'.') {
        if (text[n - 1] < u'0' || text[n - 1] > u'7') return range(ctx);
        bit = static_cast<uint32_t>(text[n - 1] - u'0');
        base[n - 2] = 0;
        suffix = true;
    }
    const AsmSymbol* symbol = findSymbol(ctx, base);
    if (symbol && symbol->marker && symbol->kind == kSymValue) {
        if (suffix) return syntax(ctx);
        // A bit address takes one byte.
        if (symbol->value < 0 || symbol->value > 255) return range(ctx);
        *out = static_cast<uint32_t>(symbol->value);
        return kOk;
    }
    int32_t value = 0;
    if (evaluate(ctx, base, &value) < 0) return kStatement;
    if (value < 0 || value > 255) return range(ctx);
    if (value >= 0x20 && value <= 0x2F) {
        *out = static_cast<uint32_t>(value - 0x20) * 8 + bit;
        return kOk;
    }
    if (value >= 0x80 && (value & 7) == 0) {
        *out = static_cast<uint32_t>(value) + bit;
        return kOk;
    }
    return syntax(ctx);
}

int32_t mcs51Encode(AsmContext* ctx, AsmItem* item) {
    const auto* rec = static_cast<const Mcs51Encoding*>(item->encoding);
    uint8_t bytes[4];
    uint32_t n = 1;
    uint32_t opcode = rec->opcode;
    uint8_t direct[2];
    uint32_t directCount = 0;
    for (uint32_t i = 0; i < 3 && rec->kinds[i]; ++i) {
        const AsmOperand& op = item->ops[i];
        int32_t v = 0;
        uint32_t bit = 0;
        switch (rec->kinds[i]) {
        case kImm8:
            if (evaluate(ctx, op.text, &v) < 0) return kStatement;
            bytes[n++] = static_cast<uint8_t>(v);
            break;
        case kImm16:
            if (evaluate(ctx, op.text, &v) < 0) return kStatement;
            bytes[n++] = static_cast<uint8_t>(v >> 8);
            bytes[n++] = static_cast<uint8_t>(v);
            break;
        case kAddr11:
            if (evaluate(ctx, op.text, &v) < 0) return kStatement;
            if (v < 0 || v > 0xFFFF || ((static_cast<uint32_t>(v) ^ (item->address + 2)) & 0xF800) != 0) {
                return range(ctx);
            }
            opcode += ((static_cast<uint32_t>(v) >> 8) & 7) << 5;
            bytes[n++] = static_cast<uint8_t>(v);
            break;
        case kAddr16:
            if (evaluate(ctx, op.text, &v) < 0) return kStatement;
            if (v < 0 || v > 0xFFFF) return range(ctx);
            bytes[n++] = static_cast<uint8_t>(v >> 8);
            bytes[n++] = static_cast<uint8_t>(v);
            break;
        case kRel: {
            if (evaluate(ctx, op.text, &v) < 0) return kStatement;
            if (v < 0 || v > 0xFFFF) return range(ctx);
            const int64_t d = static_cast<int64_t>(v) - (static_cast<int64_t>(item->address) + n + 1);
            if (d < -128 || d > 127) return range(ctx);
            bytes[n++] = static_cast<uint8_t>(d);
            break;
        }
        case kDirect:
            if (evaluate(ctx, op.text, &v) < 0) return kStatement;
            if (v < 0 || v > 255) return range(ctx);
            direct[directCount++] = static_cast<uint8_t>(n);
            bytes[n++] = static_cast<uint8_t>(v);
            break;
        case kBit:
        case kNotBit:
            if (bitAddress(ctx, op.text, &bit) < 0) return kStatement;
            bytes[n++] = static_cast<uint8_t>(bit);
            break;
        case kRn:
            opcode += static_cast<uint32_t>(op.kind - kR0);
            break;
        case kAtRi:
            opcode += static_cast<uint32_t>(op.kind - kAtR0);
            break;
        default:
            break;
        }
    }
    // MOV direct,direct: the source address comes first.
    if (rec->opcode == 0x85 && directCount == 2) {
        const uint8_t destination = bytes[direct[0]];
        bytes[direct[0]] = bytes[direct[1]];
        bytes[direct[1]] = destination;
    }
    bytes[0] = static_cast<uint8_t>(opcode);
    return writeImage(ctx, item, bytes, n);
}

int32_t mcs51Directive(AsmContext* ctx, AsmStatement* st, int32_t value) {
    AsmSection* section = &ctx->sections[ctx->current];
    switch (st->entry->op) {
    case kOpDs: {
        if (!section->reserveOnly) {
            report(ctx, kMsgSection);
            return kStatement;
        }
        if (value <= 0) return syntax(ctx);
        if (st->bare && ctx->lineSymbol) ctx->lineSymbol->size = static_cast<uint32_t>(value);
        const int32_t made = addAsmItem(ctx, st, static_cast<uint32_t>(value), true);
        if (made < 0) return made;
        // The internal-RAM tag of the debugger's memory views.
        if (section->cls == 2 && ctx->lineSymbol) ctx->lineSymbol->value |= 0x400000;
        return value;
    }
    case kOpBit: {
        if (section->cls != 2) {
            report(ctx, kMsgSection);
            return kStatement;
        }
        if (value <= 0) return syntax(ctx);
        if (static_cast<int64_t>(ctx->bitCounter) + value > 128) {
            reportText(ctx, u"%s(%d):bit section overflow");
            return kStatement;
        }
        if (ctx->lineSymbol) {
            ctx->lineSymbol->value = ctx->bitCounter;
            ctx->lineSymbol->marker = u"BIT";
        }
        AsmItem* item = newItem(ctx, st, static_cast<uint32_t>(value));
        if (!item) return kNoMemory;
        item->address = ctx->bitCounter;
        item->imageOffset = ctx->bitCounter;
        appendItem(ctx, item);
        ctx->bitCounter = static_cast<uint8_t>(ctx->bitCounter + value);
        return kOk;
    }
    default:
        return kNotHandled;
    }
}

} // namespace

bool z80RefusesDisplacement(const AsmStatement* st, const void* record);
int32_t z80Classify(AsmContext* ctx, AsmStatement* st);

int32_t asmNotHandled(AsmContext*, AsmStatement*, int32_t) { return kNotHandled; }

int32_t asmFindEncoding(AsmContext* ctx, AsmStatement* st) {
    if (ctx->sections[ctx->current].cls != 0) {
        report(ctx, kMsgSection);
        return kStatement;
    }
    const bool z80 = ctx->backend == kBackendZ80;
    if (st->operand[0]) {
        const int32_t classified = z80 ? z80Classify(ctx, st) : classify(ctx, st);
        if (classified == kNoMemory) return kNoMemory;
        if (classified < 0) return syntax(ctx);
    }
    const uint8_t* cls = ctx->classMap;
    const uint32_t key = static_cast<uint32_t>(st->entry->type) << 24 | static_cast<uint32_t>(cls[st->ops[0].kind & 63]) << 16 |
                         static_cast<uint32_t>(cls[st->ops[1].kind & 63]) << 8 | cls[st->ops[2].kind & 63];
    const NKMOD_TREENODE* node = ctx->encodings.root;
    while (node && node->key != key) node = key < node->key ? node->left : node->right;
    if (!node) return syntax(ctx);
    const void* record = reinterpret_cast<const void*>(node->owner);
    if (z80 && z80RefusesDisplacement(st, record)) return syntax(ctx);
    const uint32_t length = z80 ? static_cast<const Z80Encoding*>(record)->length
                                : static_cast<const Mcs51Encoding*>(record)->length;
    AsmItem* item = nullptr;
    const int32_t made = addAsmItem(ctx, st, length, true, &item);
    if (made < 0) return made;
    item->encoding = record;
    return static_cast<int32_t>(length);
}

int32_t mcs51Select(AsmContext* ctx) {
    ctx->directiveHook = mcs51Directive;
    ctx->pass1Hook = asmFindEncoding;
    ctx->pass2Hook = mcs51Encode;
    ctx->classMap = kClassMap.c;
    setSection(&ctx->sections[0], false, 0, 0x0000, 0x10000);
    setSection(&ctx->sections[1], true, 1, 0x0000, 0x10000);
    setSection(&ctx->sections[2], true, 2, 0x20, 224);
    static const struct {
        const char16_t* name;
        int32_t value;
    } kSymbols[] = {{u"ARG_NONE", 0}, {u"ARG_AREG", 1}, {u"ARG_WREG", 3}, {u"ARG_IREG", 4}, {u"ARG_STRING", 5},
                    {u"ARG_LABEL", 6}, {u"SP", 0x81},   {u"DPL", 0x82},   {u"DPH", 0x83},   {u"IE", 0xA8},
                    {u"PSW", 0xD0},    {u"ACC", 0xE0},  {u"B", 0xF0}};
    for (const auto& s : kSymbols) {
        if (predefine(ctx, s.name, s.value) == kNoMemory) return kNoMemory;
    }
    if (addEntries(ctx, kMcs51Entries, kMcs51EntryCount) < 0 ||
        addKeywords(ctx, kMcs51Keywords, kMcs51KeywordCount) < 0) {
        return kNoMemory;
    }
    return indexEncodings(ctx, kMcs51Encodings, kMcs51EncodingCount);
}

} // namespace nkasm
