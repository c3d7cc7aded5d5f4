// What the round trips through the cpu module file's disassemblers and
// cores share: 64 KB of memory behind an address bus, and the mechanical
// mapping between a disassembler's text and the house dialect's.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "nkmod.h"

namespace nkasm::test {

// 64 KB of memory on an address bus (byte accesses; a word is its high byte
// first, as the TMS9995 reads it, which only its tests use).
struct ByteBus {
    struct Record {
        NKMOD_ADDRESSBUS ops;
        ByteBus* self;
    } bus;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000);

    ByteBus() : bus{{read, write, write, write}, this} {}
    ByteBus(const ByteBus&) = delete;
    ByteBus& operator=(const ByteBus&) = delete;
    NKMOD_ADDRESSBUS* get() { return &bus.ops; }

    static uint32_t read(NKMOD_ADDRESSBUS* b, uint32_t address) {
        return reinterpret_cast<Record*>(b)->self->bytes[address & 0xFFFF];
    }
    static void write(NKMOD_ADDRESSBUS* b, uint32_t address, uint32_t value) {
        reinterpret_cast<Record*>(b)->self->bytes[address & 0xFFFF] = static_cast<uint8_t>(value);
    }
    uint16_t word(uint32_t address) const {
        return static_cast<uint16_t>(bytes[address & 0xFFFF] << 8 | bytes[(address + 1) & 0xFFFF]);
    }
};

// The one spelling both texts are compared in: upper case, the mnemonic, one
// blank, the operands without blanks; every number in decimal, whichever way
// it was written (0x1F, 1FH, >1F, $1F, 31); names of the table replaced by
// their values. "MOV     0x30, #0x56" and "MOV 48,#86" both become
// "MOV 48,#86".
inline std::string normalizedLine(const std::string& text, const std::map<std::string, long>& names = {}) {
    std::string upper;
    for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const size_t start = upper.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    const size_t space = upper.find(' ', start);
    const std::string mnemonic = upper.substr(start, space == std::string::npos ? std::string::npos : space - start);
    std::string operands;
    if (space != std::string::npos) {
        for (size_t i = space; i < upper.size(); ++i) {
            if (upper[i] != ' ') operands += upper[i];
        }
    }
    auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::string out;
    for (size_t i = 0; i < operands.size();) {
        const char c = operands[i];
        const bool afterName = i > 0 && isName(operands[i - 1]);
        const bool prefixed = (c == '>' || c == '$') && i + 1 < operands.size() &&
                              std::isxdigit(static_cast<unsigned char>(operands[i + 1]));
        if (!afterName && (prefixed || std::isdigit(static_cast<unsigned char>(c)))) {
            auto scan = [&](size_t from, bool hex) {
                size_t to = from;
                while (to < operands.size() && (hex ? std::isxdigit(static_cast<unsigned char>(operands[to]))
                                                    : std::isdigit(static_cast<unsigned char>(operands[to])))) {
                    ++to;
                }
                return to;
            };
            size_t j = i + (prefixed ? 1 : 0);
            size_t end = scan(j, true);
            int radix = 16;
            if (!prefixed && c == '0' && j + 1 < operands.size() && operands[j + 1] == 'X') {
                j += 2; // 0x1F
                end = scan(j, true);
            } else if (!prefixed && end < operands.size() && operands[end] == 'H') {
                // 1FH: the suffix goes with the number
            } else if (!prefixed) {
                radix = 10;
                end = scan(j, false);
            }
            const std::string digits = operands.substr(j, end - j);
            if (radix == 16 && !prefixed && end < operands.size() && operands[end] == 'H') ++end;
            out += std::to_string(std::strtol(digits.c_str(), nullptr, radix));
            i = end;
            continue;
        }
        if (!afterName && std::isalpha(static_cast<unsigned char>(c))) {
            size_t end = i;
            while (end < operands.size() && isName(operands[end])) ++end;
            const std::string name = operands.substr(i, end - i);
            const auto known = names.find(name);
            out += known == names.end() ? name : std::to_string(known->second);
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return operands.empty() ? mnemonic : mnemonic + " " + out;
}

} // namespace nkasm::test
