// Every MCS-51 encoding of the assembler's table as source lines at
// consecutive addresses: the Rn and @Ri forms with every register, AJMP and
// ACALL into each of the eight 256-byte pages of their 2 KB block, so that
// the lines give all 255 defined opcodes. Operands are numbers, the way the
// cpu module file's disassembler writes them: #86, #4660, direct 48 and 49,
// bits 224.5 (ACC.5) and 33.3 (21H.3). Every relative target is the address
// after its own instruction, so that the instruction ends there whether it
// branches or not; the absolute targets are the line's `next`.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "asmcore.h"

namespace nkasm::test {

struct Mcs51Line {
    size_t record;
    std::string source; // house dialect (and as31's), after a blank
    uint32_t length;
    uint32_t address;
    uint8_t opcode;     // the record's opcode with the register or page added
    uint32_t next;      // where the program counter goes: the target of a jump or call, else the next address
};

constexpr int kMcs51Byte = 86;    // 56H
constexpr int kMcs51Word = 4660;  // 1234H

inline std::string mcs51Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0%04XH", value & 0xFFFF);
    return text;
}

inline std::vector<Mcs51Line> mcs51Corpus(uint32_t base) {
    std::vector<Mcs51Line> lines;
    uint32_t address = base;
    for (size_t r = 0; r < kMcs51EncodingCount; ++r) {
        const Mcs51Encoding& rec = kMcs51Encodings[r];
        std::string mnemonic;
        for (size_t e = 0; e < kMcs51EntryCount; ++e) {
            if (kMcs51Entries[e].type == rec.type && kMcs51Entries[e].op == kOpInstruction) {
                for (const char16_t* p = kMcs51Entries[e].name; *p; ++p) mnemonic += static_cast<char>(*p);
            }
        }
        // Registers of the Rn and @Ri forms, or pages of the addr11 forms.
        int variants = 1;
        for (int i = 0; i < 3; ++i) {
            if (rec.kinds[i] == 30 || rec.kinds[i] == 3) variants = 8;
            if (rec.kinds[i] == 31) variants = 2;
        }
        for (int v = 0; v < variants; ++v) {
            const uint32_t after = address + rec.length;
            uint32_t next = after;
            uint8_t opcode = rec.opcode;
            std::string operands;
            for (int i = 0; i < 3 && rec.kinds[i]; ++i) {
                std::string text;
                switch (rec.kinds[i]) {
                case 1: text = "#" + std::to_string(kMcs51Byte); break;
                case 2: text = "#" + std::to_string(kMcs51Word); break;
                case 3:
                    next = (after & 0xF800u) | static_cast<uint32_t>(v) << 8 | 0x34u;
                    opcode = static_cast<uint8_t>(rec.opcode + (v << 5));
                    text = mcs51Hex(next);
                    break;
                case 4:
                    next = kMcs51Word;
                    text = std::to_string(kMcs51Word);
                    break;
                case 5: text = mcs51Hex(after); break;
                case 6: text = i == 0 && rec.opcode == 0x85 ? "48" : "49"; break;
                case 7: text = v % 2 ? "33.3" : "224.5"; break;
                case 8: text = "/224.5"; break;
                case 9: text = "A"; break;
                case 10: text = "AB"; break;
                case 11: text = "C"; break;
                case 22: text = "DPTR"; break;
                case 23: text = "@DPTR"; break;
                case 24: text = "@A+PC"; break;
                case 25: text = "@A+DPTR"; break;
                case 30:
                    text = "R" + std::to_string(v);
                    opcode = static_cast<uint8_t>(rec.opcode + v);
                    break;
                case 31:
                    text = "@R" + std::to_string(v);
                    opcode = static_cast<uint8_t>(rec.opcode + v);
                    break;
                default: break;
                }
                operands += (i ? "," : "") + text;
            }
            lines.push_back({r, mnemonic + (operands.empty() ? "" : " " + operands), rec.length, address, opcode, next});
            address = after;
        }
    }
    // Bit operands by name and by byte, once more.
    for (const char* text : {"SETB ACC.7", "CLR 21H.0", "MOV C,20H.7"}) {
        const uint8_t opcode = text[0] == 'S' ? 0xD2 : text[0] == 'C' ? 0xC2 : 0xA2;
        size_t record = 0;
        while (kMcs51Encodings[record].opcode != opcode) ++record;
        lines.push_back({record, text, 2, address, opcode, address + 2});
        address += 2;
    }
    return lines;
}

} // namespace nkasm::test
