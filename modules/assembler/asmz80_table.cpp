// The Z80 back end's data: its directives and mnemonics, operand keywords
// and the 651 encodings, one per operand combination (Zilog's documented set
// and the common undocumented forms). The assembler's tests check every row
// against Debian's z80asm and against the cpu module file's disassembler.
#include "asmz80.h"

namespace nkasm {

using namespace z80;

const AsmEntry kZ80Entries[] = {
    {u".ROM", 3, kOpSectionRange, 0, 0, kFlagText, nullptr},
    {u".RAM", 4, kOpSectionRange, 1, 0, kFlagText, nullptr},
    {u".TEXT", 6, kOpSectionSelect, 0, 0, 0, nullptr},
    {u".BSS", 7, kOpSectionSelect, 1, 0, 0, nullptr},
    {u"LD", mLD, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"PUSH", mPUSH, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"POP", mPOP, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"LDI", mLDI, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"LDIR", mLDIR, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"LDD", mLDD, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"LDDR", mLDDR, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"CPI", mCPI, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"CPIR", mCPIR, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"CPD", mCPD, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"CPDR", mCPDR, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"EX", mEX, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"EXX", mEXX, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"ADD", mADD, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"ADC", mADC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SUB", mSUB, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SBC", mSBC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"CP", mCP, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"INC", mINC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"DEC", mDEC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"DAA", mDAA, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"AND", mAND, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"XOR", mXOR, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"OR", mOR, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"CPL", mCPL, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"NEG", mNEG, kOpInstruction, 0, 0, kFlagOptional | kFlagLabel, nullptr},
    {u"JP", mJP, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"JR", mJR, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"DJNZ", mDJNZ, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"CALL", mCALL, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"RET", mRET, kOpInstruction, 0, 0, kFlagOptional | kFlagLabel, nullptr},
    {u"RETI", mRETI, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"RETN", mRETN, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"RST", mRST, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"RLCA", mRLCA, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"RLC", mRLC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"RLA", mRLA, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"RL", mRL, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"RRCA", mRRCA, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"RRC", mRRC, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"RRA", mRRA, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"RR", mRR, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"RLD", mRLD, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"RRD", mRRD, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"SLA", mSLA, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SLL", mSLL, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SRA", mSRA, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SRL", mSRL, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SCF", mSCF, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"CCF", mCCF, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"BIT", mBIT, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"SET", mSET, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"RES", mRES, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"IN", mIN, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"INI", mINI, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"INIR", mINIR, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"IND", mIND, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"INDR", mINDR, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"OUT", mOUT, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
    {u"OUTI", mOUTI, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"OTIR", mOTIR, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"OUTD", mOUTD, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"OTDR", mOTDR, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"NOP", mNOP, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"HALT", mHALT, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"DI", mDI, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"EI", mEI, kOpInstruction, 0, 0, kFlagLabel, nullptr},
    {u"IM", mIM, kOpInstruction, 0, 0, kFlagText | kFlagLabel, nullptr},
};
const size_t kZ80EntryCount = sizeof kZ80Entries / sizeof kZ80Entries[0];

const AsmKeyword kZ80Keywords[] = {
    {u"A", kA, 2},     {u"F", kF, 2},     {u"B", kB, 2},      {u"C", kC, 2},      {u"D", kD, 2},
    {u"E", kE, 2},     {u"H", kH, 2},     {u"L", kL, 2},      {u"I", kI, 2},      {u"R", kR, 2},
    {u"IXH", kIXH, 2}, {u"IXL", kIXL, 2}, {u"IYH", kIYH, 2},  {u"IYL", kIYL, 2},  {u"AF", kAF, 3},
    {u"BC", kBC, 3},   {u"DE", kDE, 3},   {u"HL", kHL, 3},    {u"SP", kSP, 3},    {u"AF'", kAFP, 3},
    {u"BC'", kBCP, 3}, {u"DE'", kDEP, 3}, {u"HL'", kHLP, 3},  {u"IX", kIX, 3},    {u"IY", kIY, 3},
    {u"NZ", kNZ, 6},   {u"Z", kZ, 6},     {u"NC", kNC, 6},    {u"PO", kPO, 6},    {u"PE", kPE, 6},
    {u"P", kP, 6},     {u"M", kM, 6},     {u"(C)", kIC, 4},   {u"(BC)", kIBC, 4}, {u"(DE)", kIDE, 4},
    {u"(HL)", kIHL, 4}, {u"(SP)", kISP, 4}, {u"(IX)", kIIX, 4}, {u"(IY)", kIIY, 4}, {u"@B", kBack, 6},
    {u"@F", kForward, 6},
};
const size_t kZ80KeywordCount = sizeof kZ80Keywords / sizeof kZ80Keywords[0];

const Z80Encoding kZ80Encodings[] = {
    {mLD, {kB, kB, 0}, 1, kPfx0, 0x40, kMode0}, // LD B,B
    {mLD, {kB, kC, 0}, 1, kPfx0, 0x41, kMode0}, // LD B,C
    {mLD, {kB, kD, 0}, 1, kPfx0, 0x42, kMode0}, // LD B,D
    {mLD, {kB, kE, 0}, 1, kPfx0, 0x43, kMode0}, // LD B,E
    {mLD, {kB, kH, 0}, 1, kPfx0, 0x44, kMode0}, // LD B,H
    {mLD, {kB, kL, 0}, 1, kPfx0, 0x45, kMode0}, // LD B,L
    {mLD, {kB, kA, 0}, 1, kPfx0, 0x47, kMode0}, // LD B,A
    {mLD, {kC, kB, 0}, 1, kPfx0, 0x48, kMode0}, // LD C,B
    {mLD, {kC, kC, 0}, 1, kPfx0, 0x49, kMode0}, // LD C,C
    {mLD, {kC, kD, 0}, 1, kPfx0, 0x4A, kMode0}, // LD C,D
    {mLD, {kC, kE, 0}, 1, kPfx0, 0x4B, kMode0}, // LD C,E
    {mLD, {kC, kH, 0}, 1, kPfx0, 0x4C, kMode0}, // LD C,H
    {mLD, {kC, kL, 0}, 1, kPfx0, 0x4D, kMode0}, // LD C,L
    {mLD, {kC, kA, 0}, 1, kPfx0, 0x4F, kMode0}, // LD C,A
    {mLD, {kD, kB, 0}, 1, kPfx0, 0x50, kMode0}, // LD D,B
    {mLD, {kD, kC, 0}, 1, kPfx0, 0x51, kMode0}, // LD D,C
    {mLD, {kD, kD, 0}, 1, kPfx0, 0x52, kMode0}, // LD D,D
    {mLD, {kD, kE, 0}, 1, kPfx0, 0x53, kMode0}, // LD D,E
    {mLD, {kD, kH, 0}, 1, kPfx0, 0x54, kMode0}, // LD D,H
    {mLD, {kD, kL, 0}, 1, kPfx0, 0x55, kMode0}, // LD D,L
    {mLD, {kD, kA, 0}, 1, kPfx0, 0x57, kMode0}, // LD D,A
    {mLD, {kE, kB, 0}, 1, kPfx0, 0x58, kMode0}, // LD E,B
    {mLD, {kE, kC, 0}, 1, kPfx0, 0x59, kMode0}, // LD E,C
    {mLD, {kE, kD, 0}, 1, kPfx0, 0x5A, kMode0}, // LD E,D
    {mLD, {kE, kE, 0}, 1, kPfx0, 0x5B, kMode0}, // LD E,E
    {mLD, {kE, kH, 0}, 1, kPfx0, 0x5C, kMode0}, // LD E,H
    {mLD, {kE, kL, 0}, 1, kPfx0, 0x5D, kMode0}, // LD E,L
    {mLD, {kE, kA, 0}, 1, kPfx0, 0x5F, kMode0}, // LD E,A
    {mLD, {kH, kB, 0}, 1, kPfx0, 0x60, kMode0}, // LD H,B
    {mLD, {kH, kC, 0}, 1, kPfx0, 0x61, kMode0}, // LD H,C
    {mLD, {kH, kD, 0}, 1, kPfx0, 0x62, kMode0}, // LD H,D
    {mLD, {kH, kE, 0}, 1, kPfx0, 0x63, kMode0}, // LD H,E
    {mLD, {kH, kH, 0}, 1, kPfx0, 0x64, kMode0}, // LD H,H
    {mLD, {kH, kL, 0}, 1, kPfx0, 0x65, kMode0}, // LD H,L
    {mLD, {kH, kA, 0}, 1, kPfx0, 0x67, kMode0}, // LD H,A
    {mLD, {kL, kB, 0}, 1, kPfx0, 0x68, kMode0}, // LD L,B
    {mLD, {kL, kC, 0}, 1, kPfx0, 0x69, kMode0}, // LD L,C
    {mLD, {kL, kD, 0}, 1, kPfx0, 0x6A, kMode0}, // LD L,D
    {mLD, {kL, kE, 0}, 1, kPfx0, 0x6B, kMode0}, // LD L,E
    {mLD, {kL, kH, 0}, 1, kPfx0, 0x6C, kMode0}, // LD L,H
    {mLD, {kL, kL, 0}, 1, kPfx0, 0x6D, kMode0}, // LD L,L
    {mLD, {kL, kA, 0}, 1, kPfx0, 0x6F, kMode0}, // LD L,A
    {mLD, {kA, kB, 0}, 1, kPfx0, 0x78, kMode0}, // LD A,B
    {mLD, {kA, kC, 0}, 1, kPfx0, 0x79, kMode0}, // LD A,C
    {mLD, {kA, kD, 0}, 1, kPfx0, 0x7A, kMode0}, // LD A,D
    {mLD, {kA, kE, 0}, 1, kPfx0, 0x7B, kMode0}, // LD A,E
    {mLD, {kA, kH, 0}, 1, kPfx0, 0x7C, kMode0}, // LD A,H
    {mLD, {kA, kL, 0}, 1, kPfx0, 0x7D, kMode0}, // LD A,L
    {mLD, {kA, kA, 0}, 1, kPfx0, 0x7F, kMode0}, // LD A,A
    {mLD, {kB, kVal, 0}, 2, kPfx0, 0x06, kModeByte}, // LD B,n
    {mLD, {kC, kVal, 0}, 2, kPfx0, 0x0E, kModeByte}, // LD C,n
    {mLD, {kD, kVal, 0}, 2, kPfx0, 0x16, kModeByte}, // LD D,n
    {mLD, {kE, kVal, 0}, 2, kPfx0, 0x1E, kModeByte}, // LD E,n
    {mLD, {kH, kVal, 0}, 2, kPfx0, 0x26, kModeByte}, // LD H,n
    {mLD, {kL, kVal, 0}, 2, kPfx0, 0x2E, kModeByte}, // LD L,n
    {mLD, {kA, kVal, 0}, 2, kPfx0, 0x3E, kModeByte}, // LD A,n
    {mLD, {kB, kIHL, 0}, 1, kPfx0, 0x46, kMode0}, // LD B,(HL)
    {mLD, {kC, kIHL, 0}, 1, kPfx0, 0x4E, kMode0}, // LD C,(HL)
    {mLD, {kD, kIHL, 0}, 1, kPfx0, 0x56, kMode0}, // LD D,(HL)
    {mLD, {kE, kIHL, 0}, 1, kPfx0, 0x5E, kMode0}, // LD E,(HL)
    {mLD, {kH, kIHL, 0}, 1, kPfx0, 0x66, kMode0}, // LD H,(HL)
    {mLD, {kL, kIHL, 0}, 1, kPfx0, 0x6E, kMode0}, // LD L,(HL)
    {mLD, {kA, kIHL, 0}, 1, kPfx0, 0x7E, kMode0}, // LD A,(HL)
    {mLD, {kIHL, kB, 0}, 1, kPfx0, 0x70, kMode0}, // LD (HL),B
    {mLD, {kIHL, kC, 0}, 1, kPfx0, 0x71, kMode0}, // LD (HL),C
    {mLD, {kIHL, kD, 0}, 1, kPfx0, 0x72, kMode0}, // LD (HL),D
    {mLD, {kIHL, kE, 0}, 1, kPfx0, 0x73, kMode0}, // LD (HL),E
    {mLD, {kIHL, kH, 0}, 1, kPfx0, 0x74, kMode0}, // LD (HL),H
    {mLD, {kIHL, kL, 0}, 1, kPfx0, 0x75, kMode0}, // LD (HL),L
    {mLD, {kIHL, kA, 0}, 1, kPfx0, 0x77, kMode0}, // LD (HL),A
    {mLD, {kIHL, kVal, 0}, 2, kPfx0, 0x36, kModeByte}, // LD (HL),n
    {mLD, {kB, kIdx, 0}, 3, kPfxDD, 0x46, kMode0}, // LD B,(IX+d)
    {mLD, {kC, kIdx, 0}, 3, kPfxDD, 0x4E, kMode0}, // LD C,(IX+d)
    {mLD, {kD, kIdx, 0}, 3, kPfxDD, 0x56, kMode0}, // LD D,(IX+d)
    {mLD, {kE, kIdx, 0}, 3, kPfxDD, 0x5E, kMode0}, // LD E,(IX+d)
    {mLD, {kH, kIdx, 0}, 3, kPfxDD, 0x66, kMode0}, // LD H,(IX+d)
    {mLD, {kL, kIdx, 0}, 3, kPfxDD, 0x6E, kMode0}, // LD L,(IX+d)
    {mLD, {kA, kIdx, 0}, 3, kPfxDD, 0x7E, kMode0}, // LD A,(IX+d)
    {mLD, {kIdx, kB, 0}, 3, kPfxDD, 0x70, kMode0}, // LD (IX+d),B
    {mLD, {kIdx, kC, 0}, 3, kPfxDD, 0x71, kMode0}, // LD (IX+d),C
    {mLD, {kIdx, kD, 0}, 3, kPfxDD, 0x72, kMode0}, // LD (IX+d),D
    {mLD, {kIdx, kE, 0}, 3, kPfxDD, 0x73, kMode0}, // LD (IX+d),E
    {mLD, {kIdx, kH, 0}, 3, kPfxDD, 0x74, kMode0}, // LD (IX+d),H
    {mLD, {kIdx, kL, 0}, 3, kPfxDD, 0x75, kMode0}, // LD (IX+d),L
    {mLD, {kIdx, kA, 0}, 3, kPfxDD, 0x77, kMode0}, // LD (IX+d),A
    {mLD, {kIdx, kVal, 0}, 4, kPfxDD, 0x36, kModeByte}, // LD (IX+d),n
    {mLD, {kA, kIBC, 0}, 1, kPfx0, 0x0A, kMode0}, // LD A,(BC)
    {mLD, {kA, kIDE, 0}, 1, kPfx0, 0x1A, kMode0}, // LD A,(DE)
    {mLD, {kIBC, kA, 0}, 1, kPfx0, 0x02, kMode0}, // LD (BC),A
    {mLD, {kIDE, kA, 0}, 1, kPfx0, 0x12, kMode0}, // LD (DE),A
    {mLD, {kA, kMem, 0}, 3, kPfx0, 0x3A, kModeAddr}, // LD A,(nn)
    {mLD, {kMem, kA, 0}, 3, kPfx0, 0x32, kModeAddr}, // LD (nn),A
    {mLD, {kA, kI, 0}, 2, kPfxED, 0x57, kMode0}, // LD A,I
    {mLD, {kA, kR, 0}, 2, kPfxED, 0x5F, kMode0}, // LD A,R
    {mLD, {kI, kA, 0}, 2, kPfxED, 0x47, kMode0}, // LD I,A
    {mLD, {kR, kA, 0}, 2, kPfxED, 0x4F, kMode0}, // LD R,A
    {mLD, {kBC, kVal, 0}, 3, kPfx0, 0x01, kModeWord}, // LD BC,n
    {mLD, {kDE, kVal, 0}, 3, kPfx0, 0x11, kModeWord}, // LD DE,n
    {mLD, {kHL, kVal, 0}, 3, kPfx0, 0x21, kModeWord}, // LD HL,n
    {mLD, {kSP, kVal, 0}, 3, kPfx0, 0x31, kModeWord}, // LD SP,n
    {mLD, {kIX, kVal, 0}, 4, kPfxDD, 0x21, kModeWord}, // LD IX,n
    {mLD, {kHL, kMem, 0}, 3, kPfx0, 0x2A, kModeAddr}, // LD HL,(nn)
    {mLD, {kBC, kMem, 0}, 4, kPfxED, 0x4B, kModeAddr}, // LD BC,(nn)
    {mLD, {kDE, kMem, 0}, 4, kPfxED, 0x5B, kModeAddr}, // LD DE,(nn)
    {mLD, {kSP, kMem, 0}, 4, kPfxED, 0x7B, kModeAddr}, // LD SP,(nn)
    {mLD, {kIX, kMem, 0}, 4, kPfxDD, 0x2A, kModeAddr}, // LD IX,(nn)
    {mLD, {kMem, kHL, 0}, 3, kPfx0, 0x22, kModeAddr}, // LD (nn),HL
    {mLD, {kMem, kBC, 0}, 4, kPfxED, 0x43, kModeAddr}, // LD (nn),BC
    {mLD, {kMem, kDE, 0}, 4, kPfxED, 0x53, kModeAddr}, // LD (nn),DE
    {mLD, {kMem, kSP, 0}, 4, kPfxED, 0x73, kModeAddr}, // LD (nn),SP
    {mLD, {kMem, kIX, 0}, 4, kPfxDD, 0x22, kModeAddr}, // LD (nn),IX
    {mLD, {kSP, kHL, 0}, 1, kPfx0, 0xF9, kMode0}, // LD SP,HL
    {mLD, {kSP, kIX, 0}, 2, kPfxDD, 0xF9, kMode0}, // LD SP,IX
    {mLD, {kA, kIXH, 0}, 2, kPfxDD, 0x7C, kMode0}, // LD A,IXH
    {mLD, {kA, kIXL, 0}, 2, kPfxDD, 0x7D, kMode0}, // LD A,IXL
    {mLD, {kB, kIXH, 0}, 2, kPfxDD, 0x44, kMode0}, // LD B,IXH
    {mLD, {kB, kIXL, 0}, 2, kPfxDD, 0x45, kMode0}, // LD B,IXL
    {mLD, {kC, kIXH, 0}, 2, kPfxDD, 0x4C, kMode0}, // LD C,IXH
    {mLD, {kC, kIXL, 0}, 2, kPfxDD, 0x4D, kMode0}, // LD C,IXL
    {mLD, {kD, kIXH, 0}, 2, kPfxDD, 0x54, kMode0}, // LD D,IXH
    {mLD, {kD, kIXL, 0}, 2, kPfxDD, 0x55, kMode0}, // LD D,IXL
    {mLD, {kE, kIXH, 0}, 2, kPfxDD, 0x5C, kMode0}, // LD E,IXH
    {mLD, {kE, kIXL, 0}, 2, kPfxDD, 0x5D, kMode0}, // LD E,IXL
    {mLD, {kIXH, kA, 0}, 2, kPfxDD, 0x67, kMode0}, // LD IXH,A
    {mLD, {kIXH, kB, 0}, 2, kPfxDD, 0x60, kMode0}, // LD IXH,B
    {mLD, {kIXH, kC, 0}, 2, kPfxDD, 0x61, kMode0}, // LD IXH,C
    {mLD, {kIXH, kD, 0}, 2, kPfxDD, 0x62, kMode0}, // LD IXH,D
    {mLD, {kIXH, kE, 0}, 2, kPfxDD, 0x63, kMode0}, // LD IXH,E
    {mLD, {kIXL, kA, 0}, 2, kPfxDD, 0x6F, kMode0}, // LD IXL,A
    {mLD, {kIXL, kB, 0}, 2, kPfxDD, 0x68, kMode0}, // LD IXL,B
    {mLD, {kIXL, kC, 0}, 2, kPfxDD, 0x69, kMode0}, // LD IXL,C
    {mLD, {kIXL, kD, 0}, 2, kPfxDD, 0x6A, kMode0}, // LD IXL,D
    {mLD, {kIXL, kE, 0}, 2, kPfxDD, 0x6B, kMode0}, // LD IXL,E
    {mLD, {kIXH, kIXH, 0}, 2, kPfxDD, 0x64, kMode0}, // LD IXH,IXH
    {mLD, {kIXH, kIXL, 0}, 2, kPfxDD, 0x65, kMode0}, // LD IXH,IXL
    {mLD, {kIXL, kIXH, 0}, 2, kPfxDD, 0x6C, kMode0}, // LD IXL,IXH
    {mLD, {kIXL, kIXL, 0}, 2, kPfxDD, 0x6D, kMode0}, // LD IXL,IXL
    {mLD, {kIXH, kVal, 0}, 3, kPfxDD, 0x26, kModeByte}, // LD IXH,n
    {mLD, {kIXL, kVal, 0}, 3, kPfxDD, 0x2E, kModeByte}, // LD IXL,n
    {mPUSH, {kBC, 0, 0}, 1, kPfx0, 0xC5, kMode0}, // PUSH BC
    {mPUSH, {kDE, 0, 0}, 1, kPfx0, 0xD5, kMode0}, // PUSH DE
    {mPUSH, {kHL, 0, 0}, 1, kPfx0, 0xE5, kMode0}, // PUSH HL
    {mPUSH, {kAF, 0, 0}, 1, kPfx0, 0xF5, kMode0}, // PUSH AF
    {mPUSH, {kIX, 0, 0}, 2, kPfxDD, 0xE5, kMode0}, // PUSH IX
    {mPOP, {kBC, 0, 0}, 1, kPfx0, 0xC1, kMode0}, // POP BC
    {mPOP, {kDE, 0, 0}, 1, kPfx0, 0xD1, kMode0}, // POP DE
    {mPOP, {kHL, 0, 0}, 1, kPfx0, 0xE1, kMode0}, // POP HL
    {mPOP, {kAF, 0, 0}, 1, kPfx0, 0xF1, kMode0}, // POP AF
    {mPOP, {kIX, 0, 0}, 2, kPfxDD, 0xE1, kMode0}, // POP IX
    {mLDI, {0, 0, 0}, 2, kPfxED, 0xA0, kMode0}, // LDI
    {mLDIR, {0, 0, 0}, 2, kPfxED, 0xB0, kMode0}, // LDIR
    {mLDD, {0, 0, 0}, 2, kPfxED, 0xA8, kMode0}, // LDD
    {mLDDR, {0, 0, 0}, 2, kPfxED, 0xB8, kMode0}, // LDDR
    {mCPI, {0, 0, 0}, 2, kPfxED, 0xA1, kMode0}, // CPI
    {mCPIR, {0, 0, 0}, 2, kPfxED, 0xB1, kMode0}, // CPIR
    {mCPD, {0, 0, 0}, 2, kPfxED, 0xA9, kMode0}, // CPD
    {mCPDR, {0, 0, 0}, 2, kPfxED, 0xB9, kMode0}, // CPDR
    {mEX, {kDE, kHL, 0}, 1, kPfx0, 0xEB, kMode0}, // EX DE,HL
    {mEX, {kAF, kAFP, 0}, 1, kPfx0, 0x08, kMode0}, // EX AF,AF'
    {mEX, {kISP, kHL, 0}, 1, kPfx0, 0xE3, kMode0}, // EX (SP),HL
    {mEX, {kISP, kIX, 0}, 2, kPfxDD, 0xE3, kMode0}, // EX (SP),IX
    {mEXX, {0, 0, 0}, 1, kPfx0, 0xD9, kMode0}, // EXX
    {mADD, {kA, kB, 0}, 1, kPfx0, 0x80, kMode0}, // ADD A,B
    {mADD, {kA, kC, 0}, 1, kPfx0, 0x81, kMode0}, // ADD A,C
    {mADD, {kA, kD, 0}, 1, kPfx0, 0x82, kMode0}, // ADD A,D
    {mADD, {kA, kE, 0}, 1, kPfx0, 0x83, kMode0}, // ADD A,E
    {mADD, {kA, kH, 0}, 1, kPfx0, 0x84, kMode0}, // ADD A,H
    {mADD, {kA, kL, 0}, 1, kPfx0, 0x85, kMode0}, // ADD A,L
    {mADD, {kA, kA, 0}, 1, kPfx0, 0x87, kMode0}, // ADD A,A
    {mADD, {kA, kVal, 0}, 2, kPfx0, 0xC6, kModeByte}, // ADD A,n
    {mADD, {kA, kIHL, 0}, 1, kPfx0, 0x86, kMode0}, // ADD A,(HL)
    {mADD, {kA, kIdx, 0}, 3, kPfxDD, 0x86, kMode0}, // ADD A,(IX+d)
    {mADD, {kA, kIXH, 0}, 2, kPfxDD, 0x84, kMode0}, // ADD A,IXH
    {mADD, {kA, kIXL, 0}, 2, kPfxDD, 0x85, kMode0}, // ADD A,IXL
    {mADD, {kB, 0, 0}, 1, kPfx0, 0x80, kMode0}, // ADD B
    {mADD, {kC, 0, 0}, 1, kPfx0, 0x81, kMode0}, // ADD C
    {mADD, {kD, 0, 0}, 1, kPfx0, 0x82, kMode0}, // ADD D
    {mADD, {kE, 0, 0}, 1, kPfx0, 0x83, kMode0}, // ADD E
    {mADD, {kH, 0, 0}, 1, kPfx0, 0x84, kMode0}, // ADD H
    {mADD, {kL, 0, 0}, 1, kPfx0, 0x85, kMode0}, // ADD L
    {mADD, {kA, 0, 0}, 1, kPfx0, 0x87, kMode0}, // ADD A
    {mADD, {kVal, 0, 0}, 2, kPfx0, 0xC6, kModeByte}, // ADD n
    {mADD, {kIHL, 0, 0}, 1, kPfx0, 0x86, kMode0}, // ADD (HL)
    {mADD, {kIdx, 0, 0}, 3, kPfxDD, 0x86, kMode0}, // ADD (IX+d)
    {mADD, {kIXH, 0, 0}, 2, kPfxDD, 0x84, kMode0}, // ADD IXH
    {mADD, {kIXL, 0, 0}, 2, kPfxDD, 0x85, kMode0}, // ADD IXL
    {mADD, {kHL, kBC, 0}, 1, kPfx0, 0x09, kMode0}, // ADD HL,BC
    {mADD, {kHL, kDE, 0}, 1, kPfx0, 0x19, kMode0}, // ADD HL,DE
    {mADD, {kHL, kHL, 0}, 1, kPfx0, 0x29, kMode0}, // ADD HL,HL
    {mADD, {kHL, kSP, 0}, 1, kPfx0, 0x39, kMode0}, // ADD HL,SP
    {mADD, {kIX, kBC, 0}, 2, kPfxDD, 0x09, kMode0}, // ADD IX,BC
    {mADD, {kIX, kDE, 0}, 2, kPfxDD, 0x19, kMode0}, // ADD IX,DE
    {mADD, {kIX, kIX, 0}, 2, kPfxDD, 0x29, kMode0}, // ADD IX,IX
    {mADD, {kIX, kSP, 0}, 2, kPfxDD, 0x39, kMode0}, // ADD IX,SP
    {mADC, {kA, kB, 0}, 1, kPfx0, 0x88, kMode0}, // ADC A,B
    {mADC, {kA, kC, 0}, 1, kPfx0, 0x89, kMode0}, // ADC A,C
    {mADC, {kA, kD, 0}, 1, kPfx0, 0x8A, kMode0}, // ADC A,D
    {mADC, {kA, kE, 0}, 1, kPfx0, 0x8B, kMode0}, // ADC A,E
    {mADC, {kA, kH, 0}, 1, kPfx0, 0x8C, kMode0}, // ADC A,H
    {mADC, {kA, kL, 0}, 1, kPfx0, 0x8D, kMode0}, // ADC A,L
    {mADC, {kA, kA, 0}, 1, kPfx0, 0x8F, kMode0}, // ADC A,A
    {mADC, {kA, kVal, 0}, 2, kPfx0, 0xCE, kModeByte}, // ADC A,n
    {mADC, {kA, kIHL, 0}, 1, kPfx0, 0x8E, kMode0}, // ADC A,(HL)
    {mADC, {kA, kIdx, 0}, 3, kPfxDD, 0x8E, kMode0}, // ADC A,(IX+d)
    {mADC, {kA, kIXH, 0}, 2, kPfxDD, 0x8C, kMode0}, // ADC A,IXH
    {mADC, {kA, kIXL, 0}, 2, kPfxDD, 0x8D, kMode0}, // ADC A,IXL
    {mADC, {kB, 0, 0}, 1, kPfx0, 0x88, kMode0}, // ADC B
    {mADC, {kC, 0, 0}, 1, kPfx0, 0x89, kMode0}, // ADC C
    {mADC, {kD, 0, 0}, 1, kPfx0, 0x8A, kMode0}, // ADC D
    {mADC, {kE, 0, 0}, 1, kPfx0, 0x8B, kMode0}, // ADC E
    {mADC, {kH, 0, 0}, 1, kPfx0, 0x8C, kMode0}, // ADC H
    {mADC, {kL, 0, 0}, 1, kPfx0, 0x8D, kMode0}, // ADC L
    {mADC, {kA, 0, 0}, 1, kPfx0, 0x8F, kMode0}, // ADC A
    {mADC, {kVal, 0, 0}, 2, kPfx0, 0xCE, kModeByte}, // ADC n
    {mADC, {kIHL, 0, 0}, 1, kPfx0, 0x8E, kMode0}, // ADC (HL)
    {mADC, {kIdx, 0, 0}, 3, kPfxDD, 0x8E, kMode0}, // ADC (IX+d)
    {mADC, {kIXH, 0, 0}, 2, kPfxDD, 0x8C, kMode0}, // ADC IXH
    {mADC, {kIXL, 0, 0}, 2, kPfxDD, 0x8D, kMode0}, // ADC IXL
    {mADC, {kHL, kBC, 0}, 2, kPfxED, 0x4A, kMode0}, // ADC HL,BC
    {mADC, {kHL, kDE, 0}, 2, kPfxED, 0x5A, kMode0}, // ADC HL,DE
    {mADC, {kHL, kHL, 0}, 2, kPfxED, 0x6A, kMode0}, // ADC HL,HL
    {mADC, {kHL, kSP, 0}, 2, kPfxED, 0x7A, kMode0}, // ADC HL,SP
    {mSUB, {kA, kB, 0}, 1, kPfx0, 0x90, kMode0}, // SUB A,B
    {mSUB, {kA, kC, 0}, 1, kPfx0, 0x91, kMode0}, // SUB A,C
    {mSUB, {kA, kD, 0}, 1, kPfx0, 0x92, kMode0}, // SUB A,D
    {mSUB, {kA, kE, 0}, 1, kPfx0, 0x93, kMode0}, // SUB A,E
    {mSUB, {kA, kH, 0}, 1, kPfx0, 0x94, kMode0}, // SUB A,H
    {mSUB, {kA, kL, 0}, 1, kPfx0, 0x95, kMode0}, // SUB A,L
    {mSUB, {kA, kA, 0}, 1, kPfx0, 0x97, kMode0}, // SUB A,A
    {mSUB, {kA, kVal, 0}, 2, kPfx0, 0xD6, kModeByte}, // SUB A,n
    {mSUB, {kA, kIHL, 0}, 1, kPfx0, 0x96, kMode0}, // SUB A,(HL)
    {mSUB, {kA, kIdx, 0}, 3, kPfxDD, 0x96, kMode0}, // SUB A,(IX+d)
    {mSUB, {kA, kIXH, 0}, 2, kPfxDD, 0x94, kMode0}, // SUB A,IXH
    {mSUB, {kA, kIXL, 0}, 2, kPfxDD, 0x95, kMode0}, // SUB A,IXL
    {mSUB, {kB, 0, 0}, 1, kPfx0, 0x90, kMode0}, // SUB B
    {mSUB, {kC, 0, 0}, 1, kPfx0, 0x91, kMode0}, // SUB C
    {mSUB, {kD, 0, 0}, 1, kPfx0, 0x92, kMode0}, // SUB D
    {mSUB, {kE, 0, 0}, 1, kPfx0, 0x93, kMode0}, // SUB E
    {mSUB, {kH, 0, 0}, 1, kPfx0, 0x94, kMode0}, // SUB H
    {mSUB, {kL, 0, 0}, 1, kPfx0, 0x95, kMode0}, // SUB L
    {mSUB, {kA, 0, 0}, 1, kPfx0, 0x97, kMode0}, // SUB A
    {mSUB, {kVal, 0, 0}, 2, kPfx0, 0xD6, kModeByte}, // SUB n
    {mSUB, {kIHL, 0, 0}, 1, kPfx0, 0x96, kMode0}, // SUB (HL)
    {mSUB, {kIdx, 0, 0}, 3, kPfxDD, 0x96, kMode0}, // SUB (IX+d)
    {mSUB, {kIXH, 0, 0}, 2, kPfxDD, 0x94, kMode0}, // SUB IXH
    {mSUB, {kIXL, 0, 0}, 2, kPfxDD, 0x95, kMode0}, // SUB IXL
    {mSBC, {kA, kB, 0}, 1, kPfx0, 0x98, kMode0}, // SBC A,B
    {mSBC, {kA, kC, 0}, 1, kPfx0, 0x99, kMode0}, // SBC A,C
    {mSBC, {kA, kD, 0}, 1, kPfx0, 0x9A, kMode0}, // SBC A,D
    {mSBC, {kA, kE, 0}, 1, kPfx0, 0x9B, kMode0}, // SBC A,E
    {mSBC, {kA, kH, 0}, 1, kPfx0, 0x9C, kMode0}, // SBC A,H
    {mSBC, {kA, kL, 0}, 1, kPfx0, 0x9D, kMode0}, // SBC A,L
    {mSBC, {kA, kA, 0}, 1, kPfx0, 0x9F, kMode0}, // SBC A,A
    {mSBC, {kA, kVal, 0}, 2, kPfx0, 0xDE, kModeByte}, // SBC A,n
    {mSBC, {kA, kIHL, 0}, 1, kPfx0, 0x9E, kMode0}, // SBC A,(HL)
    {mSBC, {kA, kIdx, 0}, 3, kPfxDD, 0x9E, kMode0}, // SBC A,(IX+d)
    {mSBC, {kA, kIXH, 0}, 2, kPfxDD, 0x9C, kMode0}, // SBC A,IXH
    {mSBC, {kA, kIXL, 0}, 2, kPfxDD, 0x9D, kMode0}, // SBC A,IXL
    {mSBC, {kB, 0, 0}, 1, kPfx0, 0x98, kMode0}, // SBC B
    {mSBC, {kC, 0, 0}, 1, kPfx0, 0x99, kMode0}, // SBC C
    {mSBC, {kD, 0, 0}, 1, kPfx0, 0x9A, kMode0}, // SBC D
    {mSBC, {kE, 0, 0}, 1, kPfx0, 0x9B, kMode0}, // SBC E
    {mSBC, {kH, 0, 0}, 1, kPfx0, 0x9C, kMode0}, // SBC H
    {mSBC, {kL, 0, 0}, 1, kPfx0, 0x9D, kMode0}, // SBC L
    {mSBC, {kA, 0, 0}, 1, kPfx0, 0x9F, kMode0}, // SBC A
    {mSBC, {kVal, 0, 0}, 2, kPfx0, 0xDE, kModeByte}, // SBC n
    {mSBC, {kIHL, 0, 0}, 1, kPfx0, 0x9E, kMode0}, // SBC (HL)
    {mSBC, {kIdx, 0, 0}, 3, kPfxDD, 0x9E, kMode0}, // SBC (IX+d)
    {mSBC, {kIXH, 0, 0}, 2, kPfxDD, 0x9C, kMode0}, // SBC IXH
    {mSBC, {kIXL, 0, 0}, 2, kPfxDD, 0x9D, kMode0}, // SBC IXL
    {mSBC, {kHL, kBC, 0}, 2, kPfxED, 0x42, kMode0}, // SBC HL,BC
    {mSBC, {kHL, kDE, 0}, 2, kPfxED, 0x52, kMode0}, // SBC HL,DE
    {mSBC, {kHL, kHL, 0}, 2, kPfxED, 0x62, kMode0}, // SBC HL,HL
    {mSBC, {kHL, kSP, 0}, 2, kPfxED, 0x72, kMode0}, // SBC HL,SP
    {mCP, {kA, kB, 0}, 1, kPfx0, 0xB8, kMode0}, // CP A,B
    {mCP, {kA, kC, 0}, 1, kPfx0, 0xB9, kMode0}, // CP A,C
    {mCP, {kA, kD, 0}, 1, kPfx0, 0xBA, kMode0}, // CP A,D
    {mCP, {kA, kE, 0}, 1, kPfx0, 0xBB, kMode0}, // CP A,E
    {mCP, {kA, kH, 0}, 1, kPfx0, 0xBC, kMode0}, // CP A,H
    {mCP, {kA, kL, 0}, 1, kPfx0, 0xBD, kMode0}, // CP A,L
    {mCP, {kA, kA, 0}, 1, kPfx0, 0xBF, kMode0}, // CP A,A
    {mCP, {kA, kVal, 0}, 2, kPfx0, 0xFE, kModeByte}, // CP A,n
    {mCP, {kA, kIHL, 0}, 1, kPfx0, 0xBE, kMode0}, // CP A,(HL)
    {mCP, {kA, kIdx, 0}, 3, kPfxDD, 0xBE, kMode0}, // CP A,(IX+d)
    {mCP, {kA, kIXH, 0}, 2, kPfxDD, 0xBC, kMode0}, // CP A,IXH
    {mCP, {kA, kIXL, 0}, 2, kPfxDD, 0xBD, kMode0}, // CP A,IXL
    {mCP, {kB, 0, 0}, 1, kPfx0, 0xB8, kMode0}, // CP B
    {mCP, {kC, 0, 0}, 1, kPfx0, 0xB9, kMode0}, // CP C
    {mCP, {kD, 0, 0}, 1, kPfx0, 0xBA, kMode0}, // CP D
    {mCP, {kE, 0, 0}, 1, kPfx0, 0xBB, kMode0}, // CP E
    {mCP, {kH, 0, 0}, 1, kPfx0, 0xBC, kMode0}, // CP H
    {mCP, {kL, 0, 0}, 1, kPfx0, 0xBD, kMode0}, // CP L
    {mCP, {kA, 0, 0}, 1, kPfx0, 0xBF, kMode0}, // CP A
    {mCP, {kVal, 0, 0}, 2, kPfx0, 0xFE, kModeByte}, // CP n
    {mCP, {kIHL, 0, 0}, 1, kPfx0, 0xBE, kMode0}, // CP (HL)
    {mCP, {kIdx, 0, 0}, 3, kPfxDD, 0xBE, kMode0}, // CP (IX+d)
    {mCP, {kIXH, 0, 0}, 2, kPfxDD, 0xBC, kMode0}, // CP IXH
    {mCP, {kIXL, 0, 0}, 2, kPfxDD, 0xBD, kMode0}, // CP IXL
    {mINC, {kB, 0, 0}, 1, kPfx0, 0x04, kMode0}, // INC B
    {mINC, {kC, 0, 0}, 1, kPfx0, 0x0C, kMode0}, // INC C
    {mINC, {kD, 0, 0}, 1, kPfx0, 0x14, kMode0}, // INC D
    {mINC, {kE, 0, 0}, 1, kPfx0, 0x1C, kMode0}, // INC E
    {mINC, {kH, 0, 0}, 1, kPfx0, 0x24, kMode0}, // INC H
    {mINC, {kL, 0, 0}, 1, kPfx0, 0x2C, kMode0}, // INC L
    {mINC, {kA, 0, 0}, 1, kPfx0, 0x3C, kMode0}, // INC A
    {mINC, {kIHL, 0, 0}, 1, kPfx0, 0x34, kMode0}, // INC (HL)
    {mINC, {kIdx, 0, 0}, 3, kPfxDD, 0x34, kMode0}, // INC (IX+d)
    {mINC, {kIXH, 0, 0}, 2, kPfxDD, 0x24, kMode0}, // INC IXH
    {mINC, {kIXL, 0, 0}, 2, kPfxDD, 0x2C, kMode0}, // INC IXL
    {mINC, {kBC, 0, 0}, 1, kPfx0, 0x03, kMode0}, // INC BC
    {mINC, {kDE, 0, 0}, 1, kPfx0, 0x13, kMode0}, // INC DE
    {mINC, {kHL, 0, 0}, 1, kPfx0, 0x23, kMode0}, // INC HL
    {mINC, {kSP, 0, 0}, 1, kPfx0, 0x33, kMode0}, // INC SP
    {mINC, {kIX, 0, 0}, 2, kPfxDD, 0x23, kMode0}, // INC IX
    {mDEC, {kB, 0, 0}, 1, kPfx0, 0x05, kMode0}, // DEC B
    {mDEC, {kC, 0, 0}, 1, kPfx0, 0x0D, kMode0}, // DEC C
    {mDEC, {kD, 0, 0}, 1, kPfx0, 0x15, kMode0}, // DEC D
    {mDEC, {kE, 0, 0}, 1, kPfx0, 0x1D, kMode0}, // DEC E
    {mDEC, {kH, 0, 0}, 1, kPfx0, 0x25, kMode0}, // DEC H
    {mDEC, {kL, 0, 0}, 1, kPfx0, 0x2D, kMode0}, // DEC L
    {mDEC, {kA, 0, 0}, 1, kPfx0, 0x3D, kMode0}, // DEC A
    {mDEC, {kIHL, 0, 0}, 1, kPfx0, 0x35, kMode0}, // DEC (HL)
    {mDEC, {kIdx, 0, 0}, 3, kPfxDD, 0x35, kMode0}, // DEC (IX+d)
    {mDEC, {kIXH, 0, 0}, 2, kPfxDD, 0x25, kMode0}, // DEC IXH
    {mDEC, {kIXL, 0, 0}, 2, kPfxDD, 0x2D, kMode0}, // DEC IXL
    {mDEC, {kBC, 0, 0}, 1, kPfx0, 0x0B, kMode0}, // DEC BC
    {mDEC, {kDE, 0, 0}, 1, kPfx0, 0x1B, kMode0}, // DEC DE
    {mDEC, {kHL, 0, 0}, 1, kPfx0, 0x2B, kMode0}, // DEC HL
    {mDEC, {kSP, 0, 0}, 1, kPfx0, 0x3B, kMode0}, // DEC SP
    {mDEC, {kIX, 0, 0}, 2, kPfxDD, 0x2B, kMode0}, // DEC IX
    {mDAA, {0, 0, 0}, 1, kPfx0, 0x27, kMode0}, // DAA
    {mAND, {kA, kB, 0}, 1, kPfx0, 0xA0, kMode0}, // AND A,B
    {mAND, {kA, kC, 0}, 1, kPfx0, 0xA1, kMode0}, // AND A,C
    {mAND, {kA, kD, 0}, 1, kPfx0, 0xA2, kMode0}, // AND A,D
    {mAND, {kA, kE, 0}, 1, kPfx0, 0xA3, kMode0}, // AND A,E
    {mAND, {kA, kH, 0}, 1, kPfx0, 0xA4, kMode0}, // AND A,H
    {mAND, {kA, kL, 0}, 1, kPfx0, 0xA5, kMode0}, // AND A,L
    {mAND, {kA, kA, 0}, 1, kPfx0, 0xA7, kMode0}, // AND A,A
    {mAND, {kA, kVal, 0}, 2, kPfx0, 0xE6, kModeByte}, // AND A,n
    {mAND, {kA, kIHL, 0}, 1, kPfx0, 0xA6, kMode0}, // AND A,(HL)
    {mAND, {kA, kIdx, 0}, 3, kPfxDD, 0xA6, kMode0}, // AND A,(IX+d)
    {mAND, {kA, kIXH, 0}, 2, kPfxDD, 0xA4, kMode0}, // AND A,IXH
    {mAND, {kA, kIXL, 0}, 2, kPfxDD, 0xA5, kMode0}, // AND A,IXL
    {mAND, {kB, 0, 0}, 1, kPfx0, 0xA0, kMode0}, // AND B
    {mAND, {kC, 0, 0}, 1, kPfx0, 0xA1, kMode0}, // AND C
    {mAND, {kD, 0, 0}, 1, kPfx0, 0xA2, kMode0}, // AND D
    {mAND, {kE, 0, 0}, 1, kPfx0, 0xA3, kMode0}, // AND E
    {mAND, {kH, 0, 0}, 1, kPfx0, 0xA4, kMode0}, // AND H
    {mAND, {kL, 0, 0}, 1, kPfx0, 0xA5, kMode0}, // AND L
    {mAND, {kA, 0, 0}, 1, kPfx0, 0xA7, kMode0}, // AND A
    {mAND, {kVal, 0, 0}, 2, kPfx0, 0xE6, kModeByte}, // AND n
    {mAND, {kIHL, 0, 0}, 1, kPfx0, 0xA6, kMode0}, // AND (HL)
    {mAND, {kIdx, 0, 0}, 3, kPfxDD, 0xA6, kMode0}, // AND (IX+d)
    {mAND, {kIXH, 0, 0}, 2, kPfxDD, 0xA4, kMode0}, // AND IXH
    {mAND, {kIXL, 0, 0}, 2, kPfxDD, 0xA5, kMode0}, // AND IXL
    {mXOR, {kA, kB, 0}, 1, kPfx0, 0xA8, kMode0}, // XOR A,B
    {mXOR, {kA, kC, 0}, 1, kPfx0, 0xA9, kMode0}, // XOR A,C
    {mXOR, {kA, kD, 0}, 1, kPfx0, 0xAA, kMode0}, // XOR A,D
    {mXOR, {kA, kE, 0}, 1, kPfx0, 0xAB, kMode0}, // XOR A,E
    {mXOR, {kA, kH, 0}, 1, kPfx0, 0xAC, kMode0}, // XOR A,H
    {mXOR, {kA, kL, 0}, 1, kPfx0, 0xAD, kMode0}, // XOR A,L
    {mXOR, {kA, kA, 0}, 1, kPfx0, 0xAF, kMode0}, // XOR A,A
    {mXOR, {kA, kVal, 0}, 2, kPfx0, 0xEE, kModeByte}, // XOR A,n
    {mXOR, {kA, kIHL, 0}, 1, kPfx0, 0xAE, kMode0}, // XOR A,(HL)
    {mXOR, {kA, kIdx, 0}, 3, kPfxDD, 0xAE, kMode0}, // XOR A,(IX+d)
    {mXOR, {kA, kIXH, 0}, 2, kPfxDD, 0xAC, kMode0}, // XOR A,IXH
    {mXOR, {kA, kIXL, 0}, 2, kPfxDD, 0xAD, kMode0}, // XOR A,IXL
    {mXOR, {kB, 0, 0}, 1, kPfx0, 0xA8, kMode0}, // XOR B
    {mXOR, {kC, 0, 0}, 1, kPfx0, 0xA9, kMode0}, // XOR C
    {mXOR, {kD, 0, 0}, 1, kPfx0, 0xAA, kMode0}, // XOR D
    {mXOR, {kE, 0, 0}, 1, kPfx0, 0xAB, kMode0}, // XOR E
    {mXOR, {kH, 0, 0}, 1, kPfx0, 0xAC, kMode0}, // XOR H
    {mXOR, {kL, 0, 0}, 1, kPfx0, 0xAD, kMode0}, // XOR L
    {mXOR, {kA, 0, 0}, 1, kPfx0, 0xAF, kMode0}, // XOR A
    {mXOR, {kVal, 0, 0}, 2, kPfx0, 0xEE, kModeByte}, // XOR n
    {mXOR, {kIHL, 0, 0}, 1, kPfx0, 0xAE, kMode0}, // XOR (HL)
    {mXOR, {kIdx, 0, 0}, 3, kPfxDD, 0xAE, kMode0}, // XOR (IX+d)
    {mXOR, {kIXH, 0, 0}, 2, kPfxDD, 0xAC, kMode0}, // XOR IXH
    {mXOR, {kIXL, 0, 0}, 2, kPfxDD, 0xAD, kMode0}, // XOR IXL
    {mOR, {kA, kB, 0}, 1, kPfx0, 0xB0, kMode0}, // OR A,B
    {mOR, {kA, kC, 0}, 1, kPfx0, 0xB1, kMode0}, // OR A,C
    {mOR, {kA, kD, 0}, 1, kPfx0, 0xB2, kMode0}, // OR A,D
    {mOR, {kA, kE, 0}, 1, kPfx0, 0xB3, kMode0}, // OR A,E
    {mOR, {kA, kH, 0}, 1, kPfx0, 0xB4, kMode0}, // OR A,H
    {mOR, {kA, kL, 0}, 1, kPfx0, 0xB5, kMode0}, // OR A,L
    {mOR, {kA, kA, 0}, 1, kPfx0, 0xB7, kMode0}, // OR A,A
    {mOR, {kA, kVal, 0}, 2, kPfx0, 0xF6, kModeByte}, // OR A,n
    {mOR, {kA, kIHL, 0}, 1, kPfx0, 0xB6, kMode0}, // OR A,(HL)
    {mOR, {kA, kIdx, 0}, 3, kPfxDD, 0xB6, kMode0}, // OR A,(IX+d)
    {mOR, {kA, kIXH, 0}, 2, kPfxDD, 0xB4, kMode0}, // OR A,IXH
    {mOR, {kA, kIXL, 0}, 2, kPfxDD, 0xB5, kMode0}, // OR A,IXL
    {mOR, {kB, 0, 0}, 1, kPfx0, 0xB0, kMode0}, // OR B
    {mOR, {kC, 0, 0}, 1, kPfx0, 0xB1, kMode0}, // OR C
    {mOR, {kD, 0, 0}, 1, kPfx0, 0xB2, kMode0}, // OR D
    {mOR, {kE, 0, 0}, 1, kPfx0, 0xB3, kMode0}, // OR E
    {mOR, {kH, 0, 0}, 1, kPfx0, 0xB4, kMode0}, // OR H
    {mOR, {kL, 0, 0}, 1, kPfx0, 0xB5, kMode0}, // OR L
    {mOR, {kA, 0, 0}, 1, kPfx0, 0xB7, kMode0}, // OR A
    {mOR, {kVal, 0, 0}, 2, kPfx0, 0xF6, kModeByte}, // OR n
    {mOR, {kIHL, 0, 0}, 1, kPfx0, 0xB6, kMode0}, // OR (HL)
    {mOR, {kIdx, 0, 0}, 3, kPfxDD, 0xB6, kMode0}, // OR (IX+d)
    {mOR, {kIXH, 0, 0}, 2, kPfxDD, 0xB4, kMode0}, // OR IXH
    {mOR, {kIXL, 0, 0}, 2, kPfxDD, 0xB5, kMode0}, // OR IXL
    {mCPL, {0, 0, 0}, 1, kPfx0, 0x2F, kMode0}, // CPL
    {mNEG, {0, 0, 0}, 2, kPfxED, 0x44, kMode0}, // NEG
    {mJP, {kVal, 0, 0}, 3, kPfx0, 0xC3, kModeAddr}, // JP n
    {mJP, {kNZ, kVal, 0}, 3, kPfx0, 0xC2, kModeAddr}, // JP NZ,nn
    {mJP, {kZ, kVal, 0}, 3, kPfx0, 0xCA, kModeAddr}, // JP Z,nn
    {mJP, {kNC, kVal, 0}, 3, kPfx0, 0xD2, kModeAddr}, // JP NC,nn
    {mJP, {kC, kVal, 0}, 3, kPfx0, 0xDA, kModeAddr}, // JP C,nn
    {mJP, {kPO, kVal, 0}, 3, kPfx0, 0xE2, kModeAddr}, // JP PO,nn
    {mJP, {kPE, kVal, 0}, 3, kPfx0, 0xEA, kModeAddr}, // JP PE,nn
    {mJP, {kP, kVal, 0}, 3, kPfx0, 0xF2, kModeAddr}, // JP P,nn
    {mJP, {kM, kVal, 0}, 3, kPfx0, 0xFA, kModeAddr}, // JP M,nn
    {mJP, {kIHL, 0, 0}, 1, kPfx0, 0xE9, kMode0}, // JP (HL)
    {mJP, {kIIX, 0, 0}, 2, kPfxDD, 0xE9, kMode0}, // JP (IX)
    {mJR, {kVal, 0, 0}, 2, kPfx0, 0x18, kModeRel}, // JR n
    {mJR, {kNZ, kVal, 0}, 2, kPfx0, 0x20, kModeRel}, // JR NZ,e
    {mJR, {kZ, kVal, 0}, 2, kPfx0, 0x28, kModeRel}, // JR Z,e
    {mJR, {kNC, kVal, 0}, 2, kPfx0, 0x30, kModeRel}, // JR NC,e
    {mJR, {kC, kVal, 0}, 2, kPfx0, 0x38, kModeRel}, // JR C,e
    {mDJNZ, {kVal, 0, 0}, 2, kPfx0, 0x10, kModeRel}, // DJNZ n
    {mCALL, {kVal, 0, 0}, 3, kPfx0, 0xCD, kModeAddr}, // CALL n
    {mCALL, {kNZ, kVal, 0}, 3, kPfx0, 0xC4, kModeAddr}, // CALL NZ,nn
    {mCALL, {kZ, kVal, 0}, 3, kPfx0, 0xCC, kModeAddr}, // CALL Z,nn
    {mCALL, {kNC, kVal, 0}, 3, kPfx0, 0xD4, kModeAddr}, // CALL NC,nn
    {mCALL, {kC, kVal, 0}, 3, kPfx0, 0xDC, kModeAddr}, // CALL C,nn
    {mCALL, {kPO, kVal, 0}, 3, kPfx0, 0xE4, kModeAddr}, // CALL PO,nn
    {mCALL, {kPE, kVal, 0}, 3, kPfx0, 0xEC, kModeAddr}, // CALL PE,nn
    {mCALL, {kP, kVal, 0}, 3, kPfx0, 0xF4, kModeAddr}, // CALL P,nn
    {mCALL, {kM, kVal, 0}, 3, kPfx0, 0xFC, kModeAddr}, // CALL M,nn
    {mRET, {0, 0, 0}, 1, kPfx0, 0xC9, kMode0}, // RET
    {mRET, {kNZ, 0, 0}, 1, kPfx0, 0xC0, kMode0}, // RET NZ
    {mRET, {kZ, 0, 0}, 1, kPfx0, 0xC8, kMode0}, // RET Z
    {mRET, {kNC, 0, 0}, 1, kPfx0, 0xD0, kMode0}, // RET NC
    {mRET, {kC, 0, 0}, 1, kPfx0, 0xD8, kMode0}, // RET C
    {mRET, {kPO, 0, 0}, 1, kPfx0, 0xE0, kMode0}, // RET PO
    {mRET, {kPE, 0, 0}, 1, kPfx0, 0xE8, kMode0}, // RET PE
    {mRET, {kP, 0, 0}, 1, kPfx0, 0xF0, kMode0}, // RET P
    {mRET, {kM, 0, 0}, 1, kPfx0, 0xF8, kMode0}, // RET M
    {mRETI, {0, 0, 0}, 2, kPfxED, 0x4D, kMode0}, // RETI
    {mRETN, {0, 0, 0}, 2, kPfxED, 0x45, kMode0}, // RETN
    {mRST, {kVal, 0, 0}, 1, kPfx0, 0xC7, kModeRst}, // RST n
    {mRLCA, {0, 0, 0}, 1, kPfx0, 0x07, kMode0}, // RLCA
    {mRLC, {kB, 0, 0}, 2, kPfxCB, 0x00, kMode0}, // RLC B
    {mRLC, {kC, 0, 0}, 2, kPfxCB, 0x01, kMode0}, // RLC C
    {mRLC, {kD, 0, 0}, 2, kPfxCB, 0x02, kMode0}, // RLC D
    {mRLC, {kE, 0, 0}, 2, kPfxCB, 0x03, kMode0}, // RLC E
    {mRLC, {kH, 0, 0}, 2, kPfxCB, 0x04, kMode0}, // RLC H
    {mRLC, {kL, 0, 0}, 2, kPfxCB, 0x05, kMode0}, // RLC L
    {mRLC, {kA, 0, 0}, 2, kPfxCB, 0x07, kMode0}, // RLC A
    {mRLC, {kIHL, 0, 0}, 2, kPfxCB, 0x06, kMode0}, // RLC (HL)
    {mRLC, {kIdx, 0, 0}, 4, kPfxDDCB, 0x06, kMode0}, // RLC (IX+d)
    {mRLC, {kIdx, kB, 0}, 4, kPfxDDCB, 0x00, kMode0}, // RLC (IX+d),B
    {mRLC, {kIdx, kC, 0}, 4, kPfxDDCB, 0x01, kMode0}, // RLC (IX+d),C
    {mRLC, {kIdx, kD, 0}, 4, kPfxDDCB, 0x02, kMode0}, // RLC (IX+d),D
    {mRLC, {kIdx, kE, 0}, 4, kPfxDDCB, 0x03, kMode0}, // RLC (IX+d),E
    {mRLC, {kIdx, kH, 0}, 4, kPfxDDCB, 0x04, kMode0}, // RLC (IX+d),H
    {mRLC, {kIdx, kL, 0}, 4, kPfxDDCB, 0x05, kMode0}, // RLC (IX+d),L
    {mRLC, {kIdx, kA, 0}, 4, kPfxDDCB, 0x07, kMode0}, // RLC (IX+d),A
    {mRLA, {0, 0, 0}, 1, kPfx0, 0x17, kMode0}, // RLA
    {mRL, {kB, 0, 0}, 2, kPfxCB, 0x10, kMode0}, // RL B
    {mRL, {kC, 0, 0}, 2, kPfxCB, 0x11, kMode0}, // RL C
    {mRL, {kD, 0, 0}, 2, kPfxCB, 0x12, kMode0}, // RL D
    {mRL, {kE, 0, 0}, 2, kPfxCB, 0x13, kMode0}, // RL E
    {mRL, {kH, 0, 0}, 2, kPfxCB, 0x14, kMode0}, // RL H
    {mRL, {kL, 0, 0}, 2, kPfxCB, 0x15, kMode0}, // RL L
    {mRL, {kA, 0, 0}, 2, kPfxCB, 0x17, kMode0}, // RL A
    {mRL, {kIHL, 0, 0}, 2, kPfxCB, 0x16, kMode0}, // RL (HL)
    {mRL, {kIdx, 0, 0}, 4, kPfxDDCB, 0x16, kMode0}, // RL (IX+d)
    {mRL, {kIdx, kB, 0}, 4, kPfxDDCB, 0x10, kMode0}, // RL (IX+d),B
    {mRL, {kIdx, kC, 0}, 4, kPfxDDCB, 0x11, kMode0}, // RL (IX+d),C
    {mRL, {kIdx, kD, 0}, 4, kPfxDDCB, 0x12, kMode0}, // RL (IX+d),D
    {mRL, {kIdx, kE, 0}, 4, kPfxDDCB, 0x13, kMode0}, // RL (IX+d),E
    {mRL, {kIdx, kH, 0}, 4, kPfxDDCB, 0x14, kMode0}, // RL (IX+d),H
    {mRL, {kIdx, kL, 0}, 4, kPfxDDCB, 0x15, kMode0}, // RL (IX+d),L
    {mRL, {kIdx, kA, 0}, 4, kPfxDDCB, 0x17, kMode0}, // RL (IX+d),A
    {mRRCA, {0, 0, 0}, 1, kPfx0, 0x0F, kMode0}, // RRCA
    {mRRC, {kB, 0, 0}, 2, kPfxCB, 0x08, kMode0}, // RRC B
    {mRRC, {kC, 0, 0}, 2, kPfxCB, 0x09, kMode0}, // RRC C
    {mRRC, {kD, 0, 0}, 2, kPfxCB, 0x0A, kMode0}, // RRC D
    {mRRC, {kE, 0, 0}, 2, kPfxCB, 0x0B, kMode0}, // RRC E
    {mRRC, {kH, 0, 0}, 2, kPfxCB, 0x0C, kMode0}, // RRC H
    {mRRC, {kL, 0, 0}, 2, kPfxCB, 0x0D, kMode0}, // RRC L
    {mRRC, {kA, 0, 0}, 2, kPfxCB, 0x0F, kMode0}, // RRC A
    {mRRC, {kIHL, 0, 0}, 2, kPfxCB, 0x0E, kMode0}, // RRC (HL)
    {mRRC, {kIdx, 0, 0}, 4, kPfxDDCB, 0x0E, kMode0}, // RRC (IX+d)
    {mRRC, {kIdx, kB, 0}, 4, kPfxDDCB, 0x08, kMode0}, // RRC (IX+d),B
    {mRRC, {kIdx, kC, 0}, 4, kPfxDDCB, 0x09, kMode0}, // RRC (IX+d),C
    {mRRC, {kIdx, kD, 0}, 4, kPfxDDCB, 0x0A, kMode0}, // RRC (IX+d),D
    {mRRC, {kIdx, kE, 0}, 4, kPfxDDCB, 0x0B, kMode0}, // RRC (IX+d),E
    {mRRC, {kIdx, kH, 0}, 4, kPfxDDCB, 0x0C, kMode0}, // RRC (IX+d),H
    {mRRC, {kIdx, kL, 0}, 4, kPfxDDCB, 0x0D, kMode0}, // RRC (IX+d),L
    {mRRC, {kIdx, kA, 0}, 4, kPfxDDCB, 0x0F, kMode0}, // RRC (IX+d),A
    {mRRA, {0, 0, 0}, 1, kPfx0, 0x1F, kMode0}, // RRA
    {mRR, {kB, 0, 0}, 2, kPfxCB, 0x18, kMode0}, // RR B
    {mRR, {kC, 0, 0}, 2, kPfxCB, 0x19, kMode0}, // RR C
    {mRR, {kD, 0, 0}, 2, kPfxCB, 0x1A, kMode0}, // RR D
    {mRR, {kE, 0, 0}, 2, kPfxCB, 0x1B, kMode0}, // RR E
    {mRR, {kH, 0, 0}, 2, kPfxCB, 0x1C, kMode0}, // RR H
    {mRR, {kL, 0, 0}, 2, kPfxCB, 0x1D, kMode0}, // RR L
    {mRR, {kA, 0, 0}, 2, kPfxCB, 0x1F, kMode0}, // RR A
    {mRR, {kIHL, 0, 0}, 2, kPfxCB, 0x1E, kMode0}, // RR (HL)
    {mRR, {kIdx, 0, 0}, 4, kPfxDDCB, 0x1E, kMode0}, // RR (IX+d)
    {mRR, {kIdx, kB, 0}, 4, kPfxDDCB, 0x18, kMode0}, // RR (IX+d),B
    {mRR, {kIdx, kC, 0}, 4, kPfxDDCB, 0x19, kMode0}, // RR (IX+d),C
    {mRR, {kIdx, kD, 0}, 4, kPfxDDCB, 0x1A, kMode0}, // RR (IX+d),D
    {mRR, {kIdx, kE, 0}, 4, kPfxDDCB, 0x1B, kMode0}, // RR (IX+d),E
    {mRR, {kIdx, kH, 0}, 4, kPfxDDCB, 0x1C, kMode0}, // RR (IX+d),H
    {mRR, {kIdx, kL, 0}, 4, kPfxDDCB, 0x1D, kMode0}, // RR (IX+d),L
    {mRR, {kIdx, kA, 0}, 4, kPfxDDCB, 0x1F, kMode0}, // RR (IX+d),A
    {mRLD, {0, 0, 0}, 2, kPfxED, 0x6F, kMode0}, // RLD
    {mRRD, {0, 0, 0}, 2, kPfxED, 0x67, kMode0}, // RRD
    {mSLA, {kB, 0, 0}, 2, kPfxCB, 0x20, kMode0}, // SLA B
    {mSLA, {kC, 0, 0}, 2, kPfxCB, 0x21, kMode0}, // SLA C
    {mSLA, {kD, 0, 0}, 2, kPfxCB, 0x22, kMode0}, // SLA D
    {mSLA, {kE, 0, 0}, 2, kPfxCB, 0x23, kMode0}, // SLA E
    {mSLA, {kH, 0, 0}, 2, kPfxCB, 0x24, kMode0}, // SLA H
    {mSLA, {kL, 0, 0}, 2, kPfxCB, 0x25, kMode0}, // SLA L
    {mSLA, {kA, 0, 0}, 2, kPfxCB, 0x27, kMode0}, // SLA A
    {mSLA, {kIHL, 0, 0}, 2, kPfxCB, 0x26, kMode0}, // SLA (HL)
    {mSLA, {kIdx, 0, 0}, 4, kPfxDDCB, 0x26, kMode0}, // SLA (IX+d)
    {mSLA, {kIdx, kB, 0}, 4, kPfxDDCB, 0x20, kMode0}, // SLA (IX+d),B
    {mSLA, {kIdx, kC, 0}, 4, kPfxDDCB, 0x21, kMode0}, // SLA (IX+d),C
    {mSLA, {kIdx, kD, 0}, 4, kPfxDDCB, 0x22, kMode0}, // SLA (IX+d),D
    {mSLA, {kIdx, kE, 0}, 4, kPfxDDCB, 0x23, kMode0}, // SLA (IX+d),E
    {mSLA, {kIdx, kH, 0}, 4, kPfxDDCB, 0x24, kMode0}, // SLA (IX+d),H
    {mSLA, {kIdx, kL, 0}, 4, kPfxDDCB, 0x25, kMode0}, // SLA (IX+d),L
    {mSLA, {kIdx, kA, 0}, 4, kPfxDDCB, 0x27, kMode0}, // SLA (IX+d),A
    {mSLL, {kB, 0, 0}, 2, kPfxCB, 0x30, kMode0}, // SLL B
    {mSLL, {kC, 0, 0}, 2, kPfxCB, 0x31, kMode0}, // SLL C
    {mSLL, {kD, 0, 0}, 2, kPfxCB, 0x32, kMode0}, // SLL D
    {mSLL, {kE, 0, 0}, 2, kPfxCB, 0x33, kMode0}, // SLL E
    {mSLL, {kH, 0, 0}, 2, kPfxCB, 0x34, kMode0}, // SLL H
    {mSLL, {kL, 0, 0}, 2, kPfxCB, 0x35, kMode0}, // SLL L
    {mSLL, {kA, 0, 0}, 2, kPfxCB, 0x37, kMode0}, // SLL A
    {mSLL, {kIHL, 0, 0}, 2, kPfxCB, 0x36, kMode0}, // SLL (HL)
    {mSLL, {kIdx, 0, 0}, 4, kPfxDDCB, 0x36, kMode0}, // SLL (IX+d)
    {mSLL, {kIdx, kB, 0}, 4, kPfxDDCB, 0x30, kMode0}, // SLL (IX+d),B
    {mSLL, {kIdx, kC, 0}, 4, kPfxDDCB, 0x31, kMode0}, // SLL (IX+d),C
    {mSLL, {kIdx, kD, 0}, 4, kPfxDDCB, 0x32, kMode0}, // SLL (IX+d),D
    {mSLL, {kIdx, kE, 0}, 4, kPfxDDCB, 0x33, kMode0}, // SLL (IX+d),E
    {mSLL, {kIdx, kH, 0}, 4, kPfxDDCB, 0x34, kMode0}, // SLL (IX+d),H
    {mSLL, {kIdx, kL, 0}, 4, kPfxDDCB, 0x35, kMode0}, // SLL (IX+d),L
    {mSLL, {kIdx, kA, 0}, 4, kPfxDDCB, 0x37, kMode0}, // SLL (IX+d),A
    {mSRA, {kB, 0, 0}, 2, kPfxCB, 0x28, kMode0}, // SRA B
    {mSRA, {kC, 0, 0}, 2, kPfxCB, 0x29, kMode0}, // SRA C
    {mSRA, {kD, 0, 0}, 2, kPfxCB, 0x2A, kMode0}, // SRA D
    {mSRA, {kE, 0, 0}, 2, kPfxCB, 0x2B, kMode0}, // SRA E
    {mSRA, {kH, 0, 0}, 2, kPfxCB, 0x2C, kMode0}, // SRA H
    {mSRA, {kL, 0, 0}, 2, kPfxCB, 0x2D, kMode0}, // SRA L
    {mSRA, {kA, 0, 0}, 2, kPfxCB, 0x2F, kMode0}, // SRA A
    {mSRA, {kIHL, 0, 0}, 2, kPfxCB, 0x2E, kMode0}, // SRA (HL)
    {mSRA, {kIdx, 0, 0}, 4, kPfxDDCB, 0x2E, kMode0}, // SRA (IX+d)
    {mSRA, {kIdx, kB, 0}, 4, kPfxDDCB, 0x28, kMode0}, // SRA (IX+d),B
    {mSRA, {kIdx, kC, 0}, 4, kPfxDDCB, 0x29, kMode0}, // SRA (IX+d),C
    {mSRA, {kIdx, kD, 0}, 4, kPfxDDCB, 0x2A, kMode0}, // SRA (IX+d),D
    {mSRA, {kIdx, kE, 0}, 4, kPfxDDCB, 0x2B, kMode0}, // SRA (IX+d),E
    {mSRA, {kIdx, kH, 0}, 4, kPfxDDCB, 0x2C, kMode0}, // SRA (IX+d),H
    {mSRA, {kIdx, kL, 0}, 4, kPfxDDCB, 0x2D, kMode0}, // SRA (IX+d),L
    {mSRA, {kIdx, kA, 0}, 4, kPfxDDCB, 0x2F, kMode0}, // SRA (IX+d),A
    {mSRL, {kB, 0, 0}, 2, kPfxCB, 0x38, kMode0}, // SRL B
    {mSRL, {kC, 0, 0}, 2, kPfxCB, 0x39, kMode0}, // SRL C
    {mSRL, {kD, 0, 0}, 2, kPfxCB, 0x3A, kMode0}, // SRL D
    {mSRL, {kE, 0, 0}, 2, kPfxCB, 0x3B, kMode0}, // SRL E
    {mSRL, {kH, 0, 0}, 2, kPfxCB, 0x3C, kMode0}, // SRL H
    {mSRL, {kL, 0, 0}, 2, kPfxCB, 0x3D, kMode0}, // SRL L
    {mSRL, {kA, 0, 0}, 2, kPfxCB, 0x3F, kMode0}, // SRL A
    {mSRL, {kIHL, 0, 0}, 2, kPfxCB, 0x3E, kMode0}, // SRL (HL)
    {mSRL, {kIdx, 0, 0}, 4, kPfxDDCB, 0x3E, kMode0}, // SRL (IX+d)
    {mSRL, {kIdx, kB, 0}, 4, kPfxDDCB, 0x38, kMode0}, // SRL (IX+d),B
    {mSRL, {kIdx, kC, 0}, 4, kPfxDDCB, 0x39, kMode0}, // SRL (IX+d),C
    {mSRL, {kIdx, kD, 0}, 4, kPfxDDCB, 0x3A, kMode0}, // SRL (IX+d),D
    {mSRL, {kIdx, kE, 0}, 4, kPfxDDCB, 0x3B, kMode0}, // SRL (IX+d),E
    {mSRL, {kIdx, kH, 0}, 4, kPfxDDCB, 0x3C, kMode0}, // SRL (IX+d),H
    {mSRL, {kIdx, kL, 0}, 4, kPfxDDCB, 0x3D, kMode0}, // SRL (IX+d),L
    {mSRL, {kIdx, kA, 0}, 4, kPfxDDCB, 0x3F, kMode0}, // SRL (IX+d),A
    {mSCF, {0, 0, 0}, 1, kPfx0, 0x37, kMode0}, // SCF
    {mCCF, {0, 0, 0}, 1, kPfx0, 0x3F, kMode0}, // CCF
    {mBIT, {kVal, kB, 0}, 2, kPfxCB, 0x40, kModeBit}, // BIT b,B
    {mBIT, {kVal, kC, 0}, 2, kPfxCB, 0x41, kModeBit}, // BIT b,C
    {mBIT, {kVal, kD, 0}, 2, kPfxCB, 0x42, kModeBit}, // BIT b,D
    {mBIT, {kVal, kE, 0}, 2, kPfxCB, 0x43, kModeBit}, // BIT b,E
    {mBIT, {kVal, kH, 0}, 2, kPfxCB, 0x44, kModeBit}, // BIT b,H
    {mBIT, {kVal, kL, 0}, 2, kPfxCB, 0x45, kModeBit}, // BIT b,L
    {mBIT, {kVal, kA, 0}, 2, kPfxCB, 0x47, kModeBit}, // BIT b,A
    {mBIT, {kVal, kIHL, 0}, 2, kPfxCB, 0x46, kModeBit}, // BIT b,(HL)
    {mBIT, {kVal, kIdx, 0}, 4, kPfxDDCB, 0x46, kModeBit}, // BIT b,(IX+d)
    {mSET, {kVal, kB, 0}, 2, kPfxCB, 0xC0, kModeBit}, // SET b,B
    {mSET, {kVal, kC, 0}, 2, kPfxCB, 0xC1, kModeBit}, // SET b,C
    {mSET, {kVal, kD, 0}, 2, kPfxCB, 0xC2, kModeBit}, // SET b,D
    {mSET, {kVal, kE, 0}, 2, kPfxCB, 0xC3, kModeBit}, // SET b,E
    {mSET, {kVal, kH, 0}, 2, kPfxCB, 0xC4, kModeBit}, // SET b,H
    {mSET, {kVal, kL, 0}, 2, kPfxCB, 0xC5, kModeBit}, // SET b,L
    {mSET, {kVal, kA, 0}, 2, kPfxCB, 0xC7, kModeBit}, // SET b,A
    {mSET, {kVal, kIHL, 0}, 2, kPfxCB, 0xC6, kModeBit}, // SET b,(HL)
    {mSET, {kVal, kIdx, 0}, 4, kPfxDDCB, 0xC6, kModeBit}, // SET b,(IX+d)
    {mSET, {kVal, kIdx, kB}, 4, kPfxDDCB, 0xC0, kModeBit}, // SET b,(IX+d),B
    {mSET, {kVal, kIdx, kC}, 4, kPfxDDCB, 0xC1, kModeBit}, // SET b,(IX+d),C
    {mSET, {kVal, kIdx, kD}, 4, kPfxDDCB, 0xC2, kModeBit}, // SET b,(IX+d),D
    {mSET, {kVal, kIdx, kE}, 4, kPfxDDCB, 0xC3, kModeBit}, // SET b,(IX+d),E
    {mSET, {kVal, kIdx, kH}, 4, kPfxDDCB, 0xC4, kModeBit}, // SET b,(IX+d),H
    {mSET, {kVal, kIdx, kL}, 4, kPfxDDCB, 0xC5, kModeBit}, // SET b,(IX+d),L
    {mSET, {kVal, kIdx, kA}, 4, kPfxDDCB, 0xC7, kModeBit}, // SET b,(IX+d),A
    {mRES, {kVal, kB, 0}, 2, kPfxCB, 0x80, kModeBit}, // RES b,B
    {mRES, {kVal, kC, 0}, 2, kPfxCB, 0x81, kModeBit}, // RES b,C
    {mRES, {kVal, kD, 0}, 2, kPfxCB, 0x82, kModeBit}, // RES b,D
    {mRES, {kVal, kE, 0}, 2, kPfxCB, 0x83, kModeBit}, // RES b,E
    {mRES, {kVal, kH, 0}, 2, kPfxCB, 0x84, kModeBit}, // RES b,H
    {mRES, {kVal, kL, 0}, 2, kPfxCB, 0x85, kModeBit}, // RES b,L
    {mRES, {kVal, kA, 0}, 2, kPfxCB, 0x87, kModeBit}, // RES b,A
    {mRES, {kVal, kIHL, 0}, 2, kPfxCB, 0x86, kModeBit}, // RES b,(HL)
    {mRES, {kVal, kIdx, 0}, 4, kPfxDDCB, 0x86, kModeBit}, // RES b,(IX+d)
    {mRES, {kVal, kIdx, kB}, 4, kPfxDDCB, 0x80, kModeBit}, // RES b,(IX+d),B
    {mRES, {kVal, kIdx, kC}, 4, kPfxDDCB, 0x81, kModeBit}, // RES b,(IX+d),C
    {mRES, {kVal, kIdx, kD}, 4, kPfxDDCB, 0x82, kModeBit}, // RES b,(IX+d),D
    {mRES, {kVal, kIdx, kE}, 4, kPfxDDCB, 0x83, kModeBit}, // RES b,(IX+d),E
    {mRES, {kVal, kIdx, kH}, 4, kPfxDDCB, 0x84, kModeBit}, // RES b,(IX+d),H
    {mRES, {kVal, kIdx, kL}, 4, kPfxDDCB, 0x85, kModeBit}, // RES b,(IX+d),L
    {mRES, {kVal, kIdx, kA}, 4, kPfxDDCB, 0x87, kModeBit}, // RES b,(IX+d),A
    {mIN, {kA, kMem, 0}, 2, kPfx0, 0xDB, kModeByte}, // IN A,(n)
    {mIN, {kB, kIC, 0}, 2, kPfxED, 0x40, kMode0}, // IN B,(C)
    {mIN, {kC, kIC, 0}, 2, kPfxED, 0x48, kMode0}, // IN C,(C)
    {mIN, {kD, kIC, 0}, 2, kPfxED, 0x50, kMode0}, // IN D,(C)
    {mIN, {kE, kIC, 0}, 2, kPfxED, 0x58, kMode0}, // IN E,(C)
    {mIN, {kH, kIC, 0}, 2, kPfxED, 0x60, kMode0}, // IN H,(C)
    {mIN, {kL, kIC, 0}, 2, kPfxED, 0x68, kMode0}, // IN L,(C)
    {mIN, {kA, kIC, 0}, 2, kPfxED, 0x78, kMode0}, // IN A,(C)
    {mIN, {kF, kIC, 0}, 2, kPfxED, 0x70, kMode0}, // IN F,(C)
    {mINI, {0, 0, 0}, 2, kPfxED, 0xA2, kMode0}, // INI
    {mINIR, {0, 0, 0}, 2, kPfxED, 0xB2, kMode0}, // INIR
    {mIND, {0, 0, 0}, 2, kPfxED, 0xAA, kMode0}, // IND
    {mINDR, {0, 0, 0}, 2, kPfxED, 0xBA, kMode0}, // INDR
    {mOUT, {kMem, kA, 0}, 2, kPfx0, 0xD3, kModeByte}, // OUT (n),A
    {mOUT, {kIC, kB, 0}, 2, kPfxED, 0x41, kMode0}, // OUT (C),B
    {mOUT, {kIC, kC, 0}, 2, kPfxED, 0x49, kMode0}, // OUT (C),C
    {mOUT, {kIC, kD, 0}, 2, kPfxED, 0x51, kMode0}, // OUT (C),D
    {mOUT, {kIC, kE, 0}, 2, kPfxED, 0x59, kMode0}, // OUT (C),E
    {mOUT, {kIC, kH, 0}, 2, kPfxED, 0x61, kMode0}, // OUT (C),H
    {mOUT, {kIC, kL, 0}, 2, kPfxED, 0x69, kMode0}, // OUT (C),L
    {mOUT, {kIC, kA, 0}, 2, kPfxED, 0x79, kMode0}, // OUT (C),A
    {mOUT, {kIC, kVal, 0}, 2, kPfxED, 0x71, kModeZero}, // OUT (C),0
    {mOUTI, {0, 0, 0}, 2, kPfxED, 0xA3, kMode0}, // OUTI
    {mOTIR, {0, 0, 0}, 2, kPfxED, 0xB3, kMode0}, // OTIR
    {mOUTD, {0, 0, 0}, 2, kPfxED, 0xAB, kMode0}, // OUTD
    {mOTDR, {0, 0, 0}, 2, kPfxED, 0xBB, kMode0}, // OTDR
    {mNOP, {0, 0, 0}, 1, kPfx0, 0x00, kMode0}, // NOP
    {mHALT, {0, 0, 0}, 1, kPfx0, 0x76, kMode0}, // HALT
    {mDI, {0, 0, 0}, 1, kPfx0, 0xF3, kMode0}, // DI
    {mEI, {0, 0, 0}, 1, kPfx0, 0xFB, kMode0}, // EI
    {mIM, {kVal, 0, 0}, 2, kPfxED, 0x46, kModeIm}, // IM n
};
const size_t kZ80EncodingCount = sizeof kZ80Encodings / sizeof kZ80Encodings[0];

} // namespace nkasm
