// The Famicom demo cartridge as the build ships it (resource/demo/famicom.nes,
// assembled by nkasm from demo/famicom/famicom.asm) against the same program
// in ca65's syntax (testdata/famicom.s), assembled and linked by cc65's ca65
// and ld65: an independent assembler's cartridge, equal byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "testsupport/testing.h"

namespace {

class FamicomDemo : public nk::test::FolderTest {
protected:
    FamicomDemo() : FolderTest("famicom-") {}

    static bool present(const std::string& tool) {
        return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// Where a byte of the cartridge sits: the header, a PRG address, a CHR one.
std::string placeOf(size_t offset) {
    char text[48];
    if (offset < 16) {
        std::snprintf(text, sizeof text, "header byte %zu", offset);
    } else if (offset < 16 + 0x8000) {
        std::snprintf(text, sizeof text, "PRG $%04zX", offset - 16 + 0x8000);
    } else {
        std::snprintf(text, sizeof text, "CHR $%04zX", offset - 16 - 0x8000);
    }
    return text;
}

TEST_F(FamicomDemo, CartridgeEqualsTheCa65Build) {
    ASSERT_TRUE(present("ca65") && present("ld65")) << "ca65 is missing: scripts/deps.sh installs cc65";
    const std::string fixture = std::string(NUVOK_SOURCE_DIR) + "/demo/famicom/testdata/";
    const std::string command = "cd '" + dir_ + "' && ca65 -o famicom.o '" + fixture + "famicom.s' && ld65 -C '" +
                                fixture + "famicom.cfg' -o reference.nes famicom.o >reference.log 2>&1";
    ASSERT_EQ(0, std::system(command.c_str())) << readRaw("reference.log");

    const std::string theirs = readRaw("reference.nes");
    const std::string ours = readFile(std::string(NUVOK_PROGRAM_DIR_FOR_TEST) + "/resource/demo/famicom.nes");
    // Header, 32 KB of PRG ROM, 8 KB of CHR ROM.
    ASSERT_EQ(16u + 0x8000u + 0x2000u, theirs.size());
    ASSERT_EQ(theirs.size(), ours.size());
    int reported = 0;
    for (size_t i = 0; i < ours.size() && reported < 8; ++i) {
        if (ours[i] != theirs[i]) {
            ++reported;
            ADD_FAILURE() << placeOf(i) << ": nkasm " << std::hex << (ours[i] & 0xFF) << ", ca65 " << (theirs[i] & 0xFF);
        }
    }
}

} // namespace
