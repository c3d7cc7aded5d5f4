// The shipped Neo Geo Pocket Color (config/ngpc.ini) built by the headless
// runner from this build's program folder, with the project's own boot
// program (resource/demo/ngpboot.rom, written by the build from
// demo/ngp/ngpdemo.py) in the colour BIOS slot: it starts the cartridge as
// the hand-held's BIOS does (stack, chip selects, the interrupt table in
// RAM, the start address of the cartridge's header). Two cartridges: a tiny
// one hand-encoded here, which leaves a value in RAM, paints the screen red,
// counts frames in its frame interrupt, and starts the sound CPU on a
// program that plays a tone and answers in the mailbox; and the demo
// cartridge (resource/demo/ngpdemo.ngc), whose moving picture and sound are
// checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "machine/statefile.h"
#include "runner.h"
#include "testsupport/headless_window.h"
#include "testsupport/testing.h"

namespace {

using nk::test::u16;

const std::string kProgram = NGP_PROGRAM_DIR;

// Ticks of one frame of the video chip: 199 lines of 1,030 ticks.
constexpr uint32_t kFrameTicks = 199 * 1030;

// The 1-5-5-5 pixel of the 12-bit colour 0x00F (red).
constexpr uint16_t kRed = 0x7C00;

struct Part {
    uint32_t offset;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> assemble(uint32_t size, const std::vector<Part>& parts, uint8_t fill) {
    std::vector<uint8_t> image(size, fill);
    for (const Part& part : parts) std::copy(part.bytes.begin(), part.bytes.end(), image.begin() + part.offset);
    return image;
}

std::vector<uint8_t> le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The cartridge, 64 KB at 0x200000: the header (a title, the start address
// at 0x1C, colour mode at 0x23) and the program.
std::vector<uint8_t> cartridge() {
    std::vector<uint8_t> title(28, ' ');
    const std::string name = "nuvok test cartridge";
    std::copy(name.begin(), name.end(), title.begin());
    std::vector<Part> parts = {
        {0x00, title},
        {0x1C, le32(0x200040)},
        {0x23, {0x10}},
        {0x40,
         {
             0xF2, 0x00, 0x40, 0x00, 0x02, 0x5A, 0xA5, // 40 LDW  (4000h), 0A55Ah ; a value to find
             0xF2, 0x02, 0x40, 0x00, 0x02, 0x00, 0x00, // 47 LDW  (4002h), 0      ; the frame count
             0x40, 0xC0, 0x00, 0x20, 0x00,             // 4E LD   XWA, 2000C0h
             0xF2, 0xCC, 0x6F, 0x00, 0x60,             // 53 LD   (6FCCh), XWA   ; the frame handler
             0xF2, 0xE0, 0x83, 0x00, 0x02, 0x0F, 0x00, // 58 LDW  (83E0h), 000Fh  ; background red
             0xF2, 0x18, 0x81, 0x00, 0x00, 0x80,       // 5F LD   (8118h), 80h    ; and shown
             0xF2, 0x00, 0x80, 0x00, 0x00, 0x80,       // 65 LD   (8000h), 80h    ; frame interrupt on
             0x08, 0x71, 0x05,                         // 6B LD   (71h), 05h     ; INT4 at level 5
             0x43, 0x00, 0x01, 0x20, 0x00,             // 6E LD   XHL, 200100h   ; the sound CPU's program
             0x42, 0x00, 0x70, 0x00, 0x00,             // 73 LD   XDE, 7000h     ; into the shared RAM
             0x31, 0x19, 0x00,                         // 78 LD   BC, 25
             0x83, 0x11,                               // 7B LDIR (XDE+), (XHL+)
             0x08, 0xB8, 0x55,                         // 7D LD   (0B8h), 55h    ; sound on
             0x08, 0xB9, 0x55,                         // 80 LD   (0B9h), 55h    ; the sound CPU runs
             0x06, 0x00,                               // 83 EI   0
             0x05,                                     // 85 HALT
             0x68, 0xFD,                               // 86 JR   T, 85h
         }},
        {0xC0,
         {
             0xD2, 0x02, 0x40, 0x00, 0x61, // C0 INC  1, (4002h)
             0x07,                         // C5 RETI
         }},
        // The sound CPU's program (Z80), at its 0x0000.
        {0x100,
         {
             0x3E, 0x8F,       // 00 LD   A, 8Fh     ; tone 0, period low bits 0Fh
             0x32, 0x01, 0x40, // 02 LD   (4001h), A ; left generator
             0x3E, 0x01,       // 05 LD   A, 01h     ; period high bits: 1Fh
             0x32, 0x01, 0x40, // 07 LD   (4001h), A
             0x3E, 0x90,       // 0A LD   A, 90h     ; tone 0 at full volume
             0x32, 0x01, 0x40, // 0C LD   (4001h), A ; left
             0x32, 0x00, 0x40, // 0F LD   (4000h), A ; right
             0x3E, 0x42,       // 12 LD   A, 42h
             0x32, 0x00, 0x80, // 14 LD   (8000h), A ; the mailbox
             0x18, 0xFE,       // 17 JR   $
         }},
    };
    return assemble(0x10000, parts, 0xFF);
}

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path dir = std::filesystem::path(NUVOK_TEST_TMP) / "ngp_machine";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

class NgpMachine : public ::testing::Test {
protected:
    void TearDown() override { runner_.reset(); }

    // The colour hand-held (config/ngpc.ini), or with monochrome set the
    // monochrome one (config/ngp.ini); the boot program in its BIOS slot.
    void build(bool withBoot, bool monochrome = false) {
        runner_.reset();
        nk::runner::Description d = nk::runner::Description::file(monochrome ? "ngp" : "ngpc");
        if (withBoot) {
            d.slotPaths.push_back({monochrome ? "ngp.ngpbios" : "ngp.ngcbios", kProgram + "/resource/demo/ngpboot.rom"});
        }
        runner_ = std::make_unique<nk::runner::Machine>(u16(kProgram + "/"), d);
        ASSERT_TRUE(runner_->ok()) << runner_->error();
        ASSERT_GE(nk::test::headlessWindows().size(), 1u);
        screen_ = nk::test::headlessWindows()[0];
    }

    void runFrames(uint32_t frames) {
        for (uint32_t f = 0; f < frames; ++f) ASSERT_EQ(runner_->runTicks(kFrameTicks), NKSTOP_PAUSE);
    }

    uint32_t peek16(uint32_t address) {
        nk::runner::MemoryRef ref;
        EXPECT_TRUE(runner_->findMemory(std::to_string(address), &ref)) << runner_->error();
        return runner_->read(ref) | runner_->read(ref.at(1)) << 8;
    }

    std::unique_ptr<nk::runner::Machine> runner_;
    nk::test::HeadlessWindow* screen_ = nullptr;
};

TEST_F(NgpMachine, TheBootProgramStartsTheCartridge) {
    build(true);
    ASSERT_EQ(0, runner_->openFile(writeFile("test.ngc", cartridge()))) << runner_->error();
    int peak = 0;
    for (int k = 0; k < 60; ++k) {
        runFrames(1);
        for (int16_t s : nk::test::headlessPullSamples(735)) peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    EXPECT_GT(peak, 1000) << "the sound CPU's tone";
    EXPECT_EQ(0x42u, peek16(0xBC) & 0xFF) << "the sound CPU's answer in the mailbox";
    EXPECT_EQ(0xA55Au, peek16(0x4000));
    const uint32_t frames = peek16(0x4002);
    EXPECT_GE(frames, 55u) << "the frame interrupt reaches the cartridge's handler";
    EXPECT_LE(frames, 60u);
    EXPECT_EQ(kRed, screen_->pixel(0, 0));
    EXPECT_EQ(kRed, screen_->pixel(159, 151));
}

// The monochrome hand-held has no colour registers: the cartridge's red
// background (a colour word at 0x83E0) is background number 0 there, the
// first of its eight shades, white.
TEST_F(NgpMachine, TheMonochromeHandheldShowsTheCartridgeInItsShades) {
    build(true, true);
    ASSERT_EQ(0, runner_->openFile(writeFile("test.ngc", cartridge()))) << runner_->error();
    runFrames(60);
    EXPECT_EQ(0xA55Au, peek16(0x4000));
    EXPECT_GE(peek16(0x4002), 55u) << "the frame interrupt reaches the cartridge's handler";
    EXPECT_EQ(0x7FFFu, screen_->pixel(0, 0));
    EXPECT_EQ(0x7FFFu, screen_->pixel(159, 151));
}

// The demo cartridge: the picture moves (sprites and both planes), its
// frame interrupt counts, the sound CPU's tones sound for frames 0-63 and
// the DACs' square wave for frames 64-127 with the tone generator off.
TEST_F(NgpMachine, TheDemoCartridgeMovesAndSounds) {
    build(true);
    ASSERT_EQ(0, runner_->openFile(kProgram + "/resource/demo/ngpdemo.ngc")) << runner_->error();
    int tonePeak = 0, dacPeak = 0;
    uint32_t hashes[2] = {0, 0};
    for (int k = 1; k <= 110; ++k) {
        runFrames(1);
        for (int16_t s : nk::test::headlessPullSamples(735)) {
            if (k >= 10 && k < 60) tonePeak = std::max(tonePeak, std::abs(static_cast<int>(s)));
            if (k >= 70) dacPeak = std::max(dacPeak, std::abs(static_cast<int>(s)));
        }
        if (k == 30 || k == 100) {
            nk::runner::Frame frame;
            ASSERT_TRUE(runner_->frame(0, &frame));
            hashes[k == 100] = frame.hash();
        }
    }
    EXPECT_GT(tonePeak, 1000) << "the tone generator";
    EXPECT_GT(dacPeak, 1000) << "the DACs";
    EXPECT_EQ(0u, peek16(0xB8) & 0xFF) << "the tone generator is off while the DACs play";
    EXPECT_EQ(0x42u, peek16(0xBC) & 0xFF) << "the sound CPU's answer in the mailbox";
    const uint32_t frames = peek16(0x4002);
    EXPECT_GE(frames, 105u);
    EXPECT_LE(frames, 110u);
    EXPECT_EQ(0x33E98F44u, hashes[0]) << "frame 30";
    EXPECT_EQ(0x25C6FACBu, hashes[1]) << "frame 100";
}

// A cartridge that programs a byte of its own flash and reads the chip's
// answers, from a routine copied to RAM (the chip answers its status and
// ids instead of code meanwhile): DQ7 the complement of the byte's bit 7
// and DQ6 toggling while the program runs, the byte after it, the maker and
// device ids, and the array again after F0.
std::vector<uint8_t> flashCartridge() {
    auto store = [](uint32_t address, uint8_t value) {
        return std::vector<uint8_t>{0xF2, uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), 0x00, value};
    };
    auto keep = [](uint32_t from, uint32_t to) { // LD A, (from); LD (to), A
        return std::vector<uint8_t>{0xC2, uint8_t(from), uint8_t(from >> 8), uint8_t(from >> 16), 0x21,
                                    0xF2, uint8_t(to),   uint8_t(to >> 8),   uint8_t(to >> 16),   0x41};
    };
    std::vector<uint8_t> routine;
    auto add = [&routine](const std::vector<uint8_t>& bytes) { routine.insert(routine.end(), bytes.begin(), bytes.end()); };
    add(store(0x205555, 0xAA));
    add(store(0x202AAA, 0x55));
    add(store(0x205555, 0xA0));
    add(store(0x208000, 0x5A)); // program 5Ah over FFh
    add(keep(0x208000, 0x4010));
    add(keep(0x208000, 0x4011));
    add(keep(0x208000, 0x4012));
    add(store(0x205555, 0xAA));
    add(store(0x202AAA, 0x55));
    add(store(0x205555, 0x90)); // identification
    add(keep(0x200000, 0x4013));
    add(keep(0x200001, 0x4014));
    add(store(0x200000, 0xF0));
    add(keep(0x200000, 0x4015));
    add({0x68, 0xFE}); // JR $
    std::vector<uint8_t> start = {
        0x43, 0x00, 0x01, 0x20, 0x00, // LD   XHL, 200100h
        0x42, 0x00, 0x50, 0x00, 0x00, // LD   XDE, 5000h
        0x31, uint8_t(routine.size()), 0x00, // LD BC, size
        0x83, 0x11,                   // LDIR (XDE+), (XHL+)
        0x44, 0x00, 0x50, 0x00, 0x00, // LD   XIX, 5000h
        0xB4, 0xD8,                   // JP   T, XIX
    };
    std::vector<uint8_t> title(28, ' ');
    title[0] = 'F';
    return assemble(0x10000, {{0x00, title}, {0x1C, le32(0x200040)}, {0x23, {0x10}}, {0x40, start}, {0x100, routine}},
                    0xFF);
}

TEST_F(NgpMachine, ACartridgeProgramsItsFlashAndReadsTheChipsAnswers) {
    build(true);
    ASSERT_EQ(0, runner_->openFile(writeFile("flash.ngc", flashCartridge()))) << runner_->error();
    runFrames(10);
    const uint32_t status1 = peek16(0x4010) & 0xFF, status2 = peek16(0x4011) & 0xFF;
    EXPECT_EQ(0x80u, status1 & 0x80) << "DQ7: the complement of bit 7 of 5Ah";
    EXPECT_EQ(0x40u, (status1 ^ status2) & 0x40) << "DQ6 toggles";
    EXPECT_EQ(0x5Au, peek16(0x4012) & 0xFF);
    EXPECT_EQ(0x98u, peek16(0x4013) & 0xFF);
    EXPECT_EQ(0xABu, peek16(0x4014) & 0xFF);
    EXPECT_EQ(uint32_t{'F'}, peek16(0x4015) & 0xFF);
}

// A state file that names the monochrome BIOS: the machine starts again
// from that BIOS's reset vector at once, not at the next reset.
TEST_F(NgpMachine, TheBiosChoiceOfAStateFileStartsTheCpuAtOnce) {
    // A monochrome "BIOS" of its own: every vector leads to JR $ at 0xFF1000.
    std::vector<Part> parts = {{0x1000, {0x68, 0xFE}}};
    for (uint32_t v = 0xFF00; v < 0x10000; v += 4) parts.push_back({v, le32(0xFF1000)});
    const std::vector<uint8_t> mono = assemble(0x10000, parts, 0xFF);
    runner_.reset();
    nk::runner::Description d = nk::runner::Description::file("ngpc");
    d.slotPaths.push_back({"ngp.ngcbios", kProgram + "/resource/demo/ngpboot.rom"});
    d.slotPaths.push_back({"ngp.ngpbios", writeFile("mono.rom", mono)});
    runner_ = std::make_unique<nk::runner::Machine>(u16(kProgram + "/"), d);
    ASSERT_TRUE(runner_->ok()) << runner_->error();
    NKMOD_CPUCTRL* cpu = runner_->cpu();
    ASSERT_NE(cpu, nullptr);
    ASSERT_NE(cpu->getPc(cpu), 0xFF1000u) << "the colour BIOS is the one chosen by the build";

    // The setup record (12,304 bytes) with the monochrome BIOS, in a state file.
    std::vector<uint8_t> file = {'N', 'K', 'M', 'S', 0x00, 0x01, 0x01, 0x00};
    const std::vector<uint8_t> payload = le32(4 + 12304);
    file.insert(file.end(), payload.begin(), payload.end());
    const std::vector<uint8_t> length = le32(12304);
    file.insert(file.end(), length.begin(), length.end());
    std::vector<uint8_t> record(12304);
    record[0x3009] = 2;
    file.insert(file.end(), record.begin(), record.end());
    const std::string path = writeFile("mono.state", file);
    ASSERT_EQ(0, nk::loadMachineState(runner_->record(), u16(path).c_str(), u"state"));
    EXPECT_EQ(0xFF1000u, cpu->getPc(cpu));
    runFrames(2);
    EXPECT_EQ(0xFF1000u, cpu->getPc(cpu)) << "it runs the monochrome BIOS";
}

TEST_F(NgpMachine, WithoutBiosTheMachineSaysSo) {
    build(false);
    bool said = false;
    for (const std::string& line : runner_->logLines(3)) {
        said = said || line.find("The Neo Geo Pocket has no BIOS") != std::string::npos;
    }
    EXPECT_TRUE(said);
}

}  // namespace
