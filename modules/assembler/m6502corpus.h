// Every documented 6502 opcode of the assembler's table as a source line, in
// the form the cpu module file's disassembler shows it (and the 6502 dialect
// reads): #$56, <$56, <$56,X, $1234, $1234,X, ($1234), ($56,X), ($56),Y, A.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "asm6502.h"

namespace nkasm::test {

struct M6502Line {
    std::string mnemonic;
    uint32_t mode; // kModeImmediate ...; 99 implied
    std::string operand;
    uint32_t size;
};

inline std::string m6502Operand(uint32_t mode, uint32_t address) {
    char text[32];
    switch (mode) {
    case kModeImmediate: return "#$56";
    case kModeAccumulator: return "A";
    case kModeZeroPage: return "<$56";
    case kModeZeroPageX: return "<$56,X";
    case kModeZeroPageY: return "<$56,Y";
    case kModeRelative:
        std::snprintf(text, sizeof text, "$%04X", address);
        return text;
    case kModeAbsolute: return "$1234";
    case kModeAbsoluteX: return "$1234,X";
    case kModeAbsoluteY: return "$1234,Y";
    case kModeIndirect: return "($1234)";
    case kModeIndirectX: return "($56,X)";
    case kModeIndirectY: return "($56),Y";
    default: return "";
    }
}

// The lines at consecutive addresses from base.
inline std::vector<M6502Line> m6502Corpus(uint32_t base) {
    std::vector<M6502Line> lines;
    uint32_t address = base;
    for (size_t e = 0; e < k6502EntryCount; ++e) {
        const AsmEntry& entry = k6502Entries[e];
        if (entry.op != kOpInstruction) continue;
        std::string mnemonic;
        for (const char16_t* p = entry.name; *p; ++p) mnemonic += static_cast<char>(*p);
        if (entry.type == 128) {
            lines.push_back({mnemonic, 99, "", 1});
            address += 1;
            continue;
        }
        for (uint32_t mode = 0; mode < 12; ++mode) {
            if (!(entry.flags & (1u << mode))) continue;
            const uint32_t size = mode == kModeAccumulator ? 1
                                  : (mode == kModeAbsolute || mode == kModeAbsoluteX || mode == kModeAbsoluteY ||
                                     mode == kModeIndirect)
                                      ? 3
                                      : 2;
            lines.push_back({mnemonic, mode, m6502Operand(mode, address), size});
            address += size;
        }
    }
    return lines;
}

} // namespace nkasm::test
