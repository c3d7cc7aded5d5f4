// A bounded fuzz run of the line parser with a fixed seed: random lines made
// of the characters and words the dialects give meaning to, assembled with
// every back end and the 6502 dialect. Under the sanitizers any overrun, use
// after free or undefined arithmetic ends the run; the assertions check that
// every assembly answers, frees what it made and never reports more than 16
// errors.
#include <random>

#include "asm_testbed.h"

namespace nkasm::test {
namespace {

using Fuzz = AsmBed;

const char* const kWords[] = {
    ".Z80", ".MCS-51", ".TMS9995", ".ORG", ".DB", ".DW", ".DS", ".EQU", ".IF", ".ELSE", ".ELIF", ".ENDIF",
    ".IFDEF", ".MACRO", ".ENDM", ".FUNC", ".INCLUDE", ".INCBIN", ".ALIGN", ".END", ".FAIL", ".ROM", ".BSS",
    ".TEXT", ".BIT", ".IBSS", ".BANK", ".CODE", ".DATA", ".ZP", ".RS", ".RSSET", ".INCBMP", "EQU", "LD", "JR",
    "BIT", "MOV", "SETB", "CJNE", "LI", "JMP", "LDA", "BNE", "A", "HL", "(IX+", "(HL)", "@B", "@F", "@@", "R3",
    "*R1+", "@>10(R2)", "ACC.7", "#", "$", "%", "0FFH", "0X", "017", "'A'", "\"s,t\"", "\\1", "\\@", "\\#",
    "\\?2", "HIGH(", "LOW(", "DEFINED(", "BANK(", "LABEL", ".LOCAL", "X", "M", "F(", "(", ")", ",", "+", "-",
    "*", "/", "<<", ">>", "=", "!=", "<", ">", "!", "~", "^", "|", "&", ";", ":", " ", "\t", "'", "\"", "[",
    "]", "2147483647", "-2147483648", "65536",
};

std::string randomLine(std::mt19937& random) {
    std::uniform_int_distribution<int> count(0, 12);
    std::uniform_int_distribution<size_t> word(0, sizeof kWords / sizeof kWords[0] - 1);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> byte(1, 255);
    std::string line = kind(random) < 7 ? " " : "";
    for (int n = count(random); n > 0; --n) {
        if (kind(random) == 0) {
            line += static_cast<char>(byte(random));
        } else {
            line += kWords[word(random)];
            if (kind(random) < 4) line += ' ';
        }
    }
    return line;
}

TEST_F(Fuzz, RandomLinesEndCleanly) {
    std::mt19937 random(20241217u);
    write("inc.asm", " .DB 1\n");
    write("blob.bin", "xyz");
    // A file that includes itself and a macro that calls itself give the
    // random lines something to run into.
    const std::string prelude[] = {" .Z80\n", " .MCS-51\n", " .TMS9995\n", ""};
    const std::string helpers = "M .MACRO\n \\1 \\2\n M \\1\n .ENDM\nF .FUNC F(\\1)+\\1\n";
    int succeeded = 0;
    for (int round = 0; round < 240; ++round) {
        const bool m6502 = round % 4 == 3;
        std::string source = prelude[round % 4] + (round % 8 < 4 ? helpers : "");
        const int lines = round % 3 == 0 ? 1 : 24;
        for (int i = 0; i < lines; ++i) source += randomLine(random) + "\n";
        write("main.asm", source);
        Assembly a = assembleFile("main.asm", 0, m6502);
        EXPECT_TRUE(a.answer == 0 || a.answer == kFailed) << source;
        EXPECT_EQ(a.answer == 0, a.ctx != nullptr);
        size_t errors = 0;
        for (const std::string& line : a.log) {
            if (line.rfind("E38", 0) == 0) ++errors;
        }
        EXPECT_LE(errors, 2 * kMaxErrors) << source;
        if (a.answer == 0) ++succeeded;
    }
    // Some of the random sources are whole programs.
    EXPECT_GT(succeeded, 0);
}

TEST_F(Fuzz, RandomExpressionsKeepTheirBounds) {
    std::mt19937 random(77u);
    const char* const kParts[] = {"(", ")", "1", "-", "~", "!", "*", "/", "%", "+", "<<", ">>", "&", "^", "|",
                                  "=", "!=", "<=", "2147483647", "0", "-1", "HIGH(", "$", "'Z'", "F("};
    std::uniform_int_distribution<size_t> part(0, sizeof kParts / sizeof kParts[0] - 1);
    std::uniform_int_distribution<int> length(1, 60);
    for (int round = 0; round < 400; ++round) {
        std::string expression;
        for (int n = length(random); n > 0; --n) expression += kParts[part(random)];
        Assembly a = assemble(" .Z80\nF .FUNC (\\1)*3\nV = " + expression + "\n .DW " + expression + "\n");
        EXPECT_TRUE(a.answer == 0 || a.answer == kFailed) << expression;
    }
}

} // namespace
} // namespace nkasm::test
