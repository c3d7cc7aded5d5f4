// Every Z80 encoding of the assembler's table as source lines: one line per
// record (two for records that serve IX and IY), with the operand values the
// corpus uses, the canonical Zilog text a disassembler shows for it, and the
// Debian assembler that takes its spelling as the reference.
#pragma once

#include <string>
#include <vector>

#include "asmz80.h"

namespace nkasm::test {

enum class Z80Reference {
    Pasmo,  // the canonical spellings
    Z80asm, // IN F,(C), OUT (C),0 and the accumulator forms spelt the other way
    None    // forms neither takes correctly: checked through the disassembler
};

struct Z80Line {
    size_t record;
    std::string source;    // house dialect, after a blank
    std::string canonical; // Zilog's spelling, numbers in decimal
    Z80Reference reference;
};

// The operand values of the corpus.
constexpr int kZ80Byte = 86;     // 56H
constexpr int kZ80Word = 4660;   // 1234H
constexpr int kZ80Port = 18;     // 12H
constexpr int kZ80Bit = 3;
constexpr int kZ80Restart = 40;  // 28H

inline std::string z80KindText(uint8_t kind, bool iy) {
    using namespace z80;
    static const char* const kNames[] = {
        "",     "A",    "F",   "B",    "C",    "D",    "E",   "H",   "L",   "I",   "R",   "IXH", "IXL",
        "IYH",  "IYL",  "AF",  "BC",   "DE",   "HL",   "SP",  "AF'", "BC'", "DE'", "HL'", "IX",  "IY",
        "NZ",   "Z",    "NC",  "PO",   "PE",   "P",    "M",   "",    "(C)", "(BC)", "(DE)", "(HL)", "(SP)",
        "(IX)", "(IY)"};
    std::string name = kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "";
    if (iy) {
        const size_t at = name.find("IX");
        if (at != std::string::npos) name[at + 1] = 'Y';
    }
    return name;
}

inline std::vector<Z80Line> z80Corpus() {
    using namespace z80;
    std::vector<Z80Line> lines;
    uint32_t address = 0;
    for (size_t r = 0; r < kZ80EncodingCount; ++r) {
        const Z80Encoding& rec = kZ80Encodings[r];
        const char16_t* mnemonic16 = nullptr;
        for (size_t e = 0; e < kZ80EntryCount; ++e) {
            if (kZ80Entries[e].type == rec.type && kZ80Entries[e].op == kOpInstruction) mnemonic16 = kZ80Entries[e].name;
        }
        std::string mnemonic;
        for (const char16_t* p = mnemonic16; p && *p; ++p) mnemonic += static_cast<char>(*p);
        const bool indexed = rec.prefix == kPfxDD || rec.prefix == kPfxDDCB;
        for (int variant = 0; variant < (indexed ? 2 : 1); ++variant) {
            const bool iy = variant == 1;
            std::vector<std::string> operands;
            std::vector<std::string> shown;
            for (int i = 0; i < 3 && rec.kinds[i]; ++i) {
                const uint8_t kind = rec.kinds[i];
                std::string text;
                std::string view;
                if (kind == kIdx) {
                    text = iy ? "(IY-3)" : "(IX+5)";
                    view = text;
                } else if (kind == kMem) {
                    const int v = rec.mode == kModeByte ? kZ80Port : kZ80Word;
                    text = "(" + std::to_string(v) + ")";
                    view = text;
                } else if (kind == kVal) {
                    int v = 0;
                    switch (rec.mode) {
                    case kModeByte: v = kZ80Byte; break;
                    case kModeWord:
                    case kModeAddr: v = kZ80Word; break;
                    case kModeRel: v = static_cast<int>(address); break;
                    case kModeBit: v = kZ80Bit; break;
                    case kModeRst: v = kZ80Restart; break;
                    case kModeIm: v = 2; break;
                    default: v = 0; break;
                    }
                    text = rec.mode == kModeRel ? "$" : std::to_string(v);
                    view = std::to_string(v);
                } else {
                    text = z80KindText(kind, iy);
                    view = text;
                }
                operands.push_back(text);
                shown.push_back(view);
            }
            // Accumulator operations: Zilog writes "A," for ADD, ADC and SBC only.
            const bool alu = rec.type == mADD || rec.type == mADC || rec.type == mSUB || rec.type == mSBC ||
                             rec.type == mAND || rec.type == mXOR || rec.type == mOR || rec.type == mCP;
            bool otherSpelling = false;
            if (alu && !(operands.size() == 2 && (rec.kinds[0] == kHL || rec.kinds[0] == kIX))) {
                const bool withA = operands.size() == 2;
                const bool wantsA = rec.type == mADD || rec.type == mADC || rec.type == mSBC;
                otherSpelling = withA != wantsA;
                if (wantsA && !withA) shown.insert(shown.begin(), "A");
                if (!wantsA && withA) shown.erase(shown.begin());
            }
            auto join = [](const std::vector<std::string>& parts) {
                std::string out;
                for (size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
                return out;
            };
            Z80Line line;
            line.record = r;
            line.source = mnemonic + (operands.empty() ? "" : " " + join(operands));
            line.canonical = mnemonic + (shown.empty() ? "" : " " + join(shown));
            // The indexed rotations, SET and RES that also load a register.
            const bool loadsRegister = rec.prefix == kPfxDDCB && rec.type != mBIT &&
                                       rec.kinds[(rec.type == mSET || rec.type == mRES) ? 2 : 1] != 0;
            const bool halves = [&] {
                for (int i = 0; i < 3; ++i) {
                    if (rec.kinds[i] == kIXH || rec.kinds[i] == kIXL) return true;
                }
                return false;
            }();
            const bool plainRegister = operands.size() >= 1 && rec.kinds[operands.size() - 1] >= kA &&
                                       rec.kinds[operands.size() - 1] <= kL && rec.kinds[operands.size() - 1] != kF &&
                                       rec.kinds[operands.size() - 1] != kI && rec.kinds[operands.size() - 1] != kR;
            if (loadsRegister) {
                line.reference = Z80Reference::None;
            } else if ((rec.type == mIN && rec.kinds[0] == kF) || (rec.type == mOUT && rec.mode == kModeZero)) {
                line.reference = Z80Reference::Z80asm;
            } else if (otherSpelling) {
                // z80asm reads ADD r and SUB A,r right; it refuses ADC r and
                // SBC r and reads CP A,r (AND, XOR, OR) as CP A.
                const bool taken = plainRegister && !halves && (rec.type == mADD || rec.type == mSUB);
                line.reference = taken ? Z80Reference::Z80asm : Z80Reference::None;
            } else {
                line.reference = Z80Reference::Pasmo;
            }
            lines.push_back(line);
            address += rec.length;
        }
    }
    return lines;
}

} // namespace nkasm::test
