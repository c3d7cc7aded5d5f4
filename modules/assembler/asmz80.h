// What the Z80 back end's code and its tables share: mnemonic types,
// operand kinds, prefixes and operand modes.
#pragma once

#include "asmcore.h"

namespace nkasm {
namespace z80 {

// Mnemonic types, in table order.
enum : uint8_t {
    mLD = 31, mPUSH, mPOP, mLDI, mLDIR, mLDD, mLDDR, mCPI, mCPIR, mCPD, mCPDR, mEX, mEXX, mADD, mADC, mSUB,
    mSBC, mCP, mINC, mDEC, mDAA, mAND, mXOR, mOR, mCPL, mNEG, mJP, mJR, mDJNZ, mCALL, mRET, mRETI, mRETN,
    mRST, mRLCA, mRLC, mRLA, mRL, mRRCA, mRRC, mRRA, mRR, mRLD, mRRD, mSLA, mSLL, mSRA, mSRL, mSCF, mCCF,
    mBIT, mSET, mRES, mIN, mINI, mINIR, mIND, mINDR, mOUT, mOUTI, mOTIR, mOUTD, mOTDR, mNOP, mHALT, mDI, mEI,
    mIM
};

// Operand kinds: the keywords, then the kinds the classification makes.
enum : uint8_t {
    kA = 1, kF, kB, kC, kD, kE, kH, kL, kI, kR,
    kIXH = 11, kIXL, kIYH, kIYL,
    kAF = 15, kBC, kDE, kHL, kSP,
    kAFP = 20, kBCP, kDEP, kHLP,
    kIX = 24, kIY,
    kNZ = 26, kZ, kNC, kPO, kPE, kP, kM,
    kMem = 33,                       // (expression)
    kIC = 34, kIBC, kIDE, kIHL, kISP,
    kIIX = 39, kIIY,                 // (IX), (IY), and (IX+d), (IY+d) as written
    kIdx = 41,                       // the records' indexed operand
    kBack = 43, kForward,            // @B, @F
    kVal = 45                        // any other value
};

// Prefixes of a record.
enum : uint8_t { kPfx0 = 0, kPfxCB = 1, kPfxDD = 2, kPfxDDCB = 3, kPfxED = 4 };

// How a value or memory operand is encoded.
enum : uint8_t {
    kMode0 = 0, kModeZero = 1, kModeByte = 2, kModeWord = 3, kModeAddr = 4, kModeRel = 5,
    kModeBit = 7, kModeRst = 8, kModeIm = 9
};

} // namespace z80
} // namespace nkasm
