// Byte-exact comparison with independent assemblers from Debian: every
// instruction form of a back end's table, written in the house dialect (or
// the 6502 dialect), converted mechanically to the other assembler's syntax,
// assembled by both, and compared byte for byte. pasmo and z80asm for the
// Z80, as31 for the MCS-51, ca65 (with ld65) for the 6502; scripts/deps.sh
// installs them.
#include <cstdlib>

#include "asm_testbed.h"
#include "m6502corpus.h"
#include "mcs51corpus.h"
#include "z80corpus.h"

namespace nkasm::test {
namespace {

class Reference : public AsmBed {
protected:
    static bool present(const std::string& tool) {
        return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
    }
    // Runs a command in the test's folder; its exit code.
    int run(const std::string& command) {
        const std::string line = "cd '" + dir_ + "' && " + command + " >reference.log 2>&1";
        return std::system(line.c_str());
    }
    std::vector<uint8_t> bytesOf(const std::string& name) {
        const std::string text = read(name);
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    // Compares the two images; on a difference names the source line that made it.
    void compare(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs,
                 const std::vector<std::pair<std::string, uint32_t>>& lines, const std::string& tool) {
        EXPECT_EQ(ours.size(), theirs.size()) << tool;
        uint32_t offset = 0;
        int reported = 0;
        for (const auto& line : lines) {
            for (uint32_t i = 0; i < line.second; ++i) {
                const uint32_t at = offset + i;
                if (at >= ours.size() || at >= theirs.size() || ours[at] != theirs[at]) {
                    if (reported++ < 10) {
                        ADD_FAILURE() << tool << " differs at " << line.first << ": ours "
                                      << hexText({ours.begin() + offset, ours.begin() + std::min<size_t>(ours.size(), offset + line.second)})
                                      << ", theirs "
                                      << hexText({theirs.begin() + std::min<size_t>(theirs.size(), offset),
                                                  theirs.begin() + std::min<size_t>(theirs.size(), offset + line.second)});
                    }
                    break;
                }
            }
            offset += line.second;
        }
    }
};

// The house dialect's directives in a reference assembler's spelling; the
// instruction lines are the same text.
std::string toZ80Reference(const std::string& line) {
    if (line == ".Z80") return "";
    if (line.rfind(".ORG ", 0) == 0) return "org " + line.substr(5);
    return line;
}

TEST_F(Reference, Z80AgainstPasmoAndZ80asm) {
    const std::vector<Z80Line> corpus = z80Corpus();
    size_t compared = 0;
    for (Z80Reference reference : {Z80Reference::Pasmo, Z80Reference::Z80asm}) {
        const std::string tool = reference == Z80Reference::Pasmo ? "pasmo" : "z80asm";
        ASSERT_TRUE(present(tool)) << tool << " is missing: scripts/deps.sh installs it";
        std::vector<std::string> lines = {".Z80", ".ORG 0"};
        std::vector<std::pair<std::string, uint32_t>> sizes;
        for (const Z80Line& line : corpus) {
            if (line.reference != reference) continue;
            lines.push_back(line.source);
            sizes.push_back({line.source, kZ80Encodings[line.record].length});
        }
        std::string ours;
        std::string theirs;
        for (const std::string& line : lines) {
            ours += " " + line + "\n";
            const std::string converted = toZ80Reference(line);
            if (!converted.empty()) theirs += " " + converted + "\n";
        }
        Assembly a = assemble(ours);
        ASSERT_TRUE(a.ok()) << show(a.errors());
        write("reference.asm", theirs);
        const std::string command = reference == Z80Reference::Pasmo ? "pasmo reference.asm reference.bin"
                                                                      : "z80asm -i reference.asm -o reference.bin";
        ASSERT_EQ(0, run(command)) << tool << ":\n" << read("reference.log");
        compare(a.bytes(0, a.itemBytes), bytesOf("reference.bin"), sizes, tool);
        compared += sizes.size();
    }
    // Most of the table has an outside reference; the rest is read back by the disassembler.
    EXPECT_GT(compared, kZ80EncodingCount * 9 / 10);
}

// as31 reads the corpus lines as they are (numbers, H suffixes, byte.bit).
TEST_F(Reference, Mcs51AgainstAs31) {
    ASSERT_TRUE(present("as31")) << "as31 is missing: scripts/deps.sh installs it";
    const std::vector<Mcs51Line> corpus = mcs51Corpus(0);
    std::string ours = " .MCS-51\n .ORG 0\n";
    std::string theirs = " .org 0\n";
    std::vector<std::pair<std::string, uint32_t>> sizes;
    for (const Mcs51Line& line : corpus) {
        ours += " " + line.source + "\n";
        theirs += " " + line.source + "\n";
        sizes.push_back({line.source, line.length});
    }
    Assembly a = assemble(ours);
    ASSERT_TRUE(a.ok()) << show(a.errors());
    write("reference.asm", theirs);
    ASSERT_EQ(0, run("as31 -Fbin -Oreference.bin reference.asm")) << read("reference.log");
    compare(a.bytes(0, a.itemBytes), bytesOf("reference.bin"), sizes, "as31");
    EXPECT_GT(corpus.size(), 255u);
}

// ca65 picks zero page by itself: the dialect's "<" becomes "z:", and an
// absolute operand is forced with "a:"; "$" alone is "*".
std::string toCa65(const M6502Line& line) {
    std::string operand = line.operand;
    if (line.mode == kModeRelative) operand = "*";
    if (!operand.empty() && operand[0] == '<') operand = "z:" + operand.substr(1);
    if (line.mode == kModeAbsolute || line.mode == kModeAbsoluteX || line.mode == kModeAbsoluteY) operand = "a:" + operand;
    for (char& c : operand) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string mnemonic = line.mnemonic;
    for (char& c : mnemonic) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return mnemonic + (operand.empty() ? "" : " " + operand);
}

TEST_F(Reference, M6502AgainstCa65) {
    ASSERT_TRUE(present("ca65") && present("ld65")) << "ca65 is missing: scripts/deps.sh installs cc65";
    const std::vector<M6502Line> corpus = m6502Corpus(0x8000);
    std::string ours = " .ORG $8000\n";
    std::string theirs;
    std::vector<std::pair<std::string, uint32_t>> sizes;
    for (const M6502Line& line : corpus) {
        // Branches go to themselves in both spellings.
        const std::string operand = line.mode == kModeRelative ? "$" : line.operand;
        ours += " " + line.mnemonic + (operand.empty() ? "" : " " + operand) + "\n";
        theirs += " " + toCa65(line) + "\n";
        sizes.push_back({line.mnemonic + " " + line.operand, line.size});
    }
    Assembly a = assemble6502(ours);
    ASSERT_TRUE(a.ok()) << show(a.errors());
    write("reference.s", theirs);
    ASSERT_EQ(0, run("ca65 -o reference.o reference.s && ld65 -t none -o reference.bin reference.o")) << read("reference.log");
    uint32_t total = 0;
    for (const auto& size : sizes) total += size.second;
    compare(a.bytes(16, total), bytesOf("reference.bin"), sizes, "ca65");
}

} // namespace
} // namespace nkasm::test
