// The runner as a library: machines from descriptions, programs through file
// slots, the ends of a run, and what it reads back.
#include "runner.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "nkmod.h"

namespace nk::runner {
namespace {

const std::string kMachine = NUVOK_SOURCE_DIR "/tools/runner/testdata/console.ini";
const std::string kHello = RUNNER_TEST_PROGRAMS "/hello.bin";
const std::string kStatus = RUNNER_TEST_PROGRAMS "/status.bin";

// The address of the first "jr $" of a program.
uint32_t firstTrap(const std::string& path) {
    const std::vector<uint8_t> image = readFile(path);
    for (size_t k = 0; k + 1 < image.size(); ++k) {
        if (image[k] == 0x18 && image[k + 1] == 0xFE) return static_cast<uint32_t>(k);
    }
    return 0xFFFFFFFFu;
}

TEST(Runner, OpensProgramsThroughTheFileSlotsOnly) {
    Machine machine(defaultProgramFolder(), Description::file(kMachine));
    ASSERT_TRUE(machine.ok()) << machine.error();
    // By extension; the file lands in memory through the slot's target.
    ASSERT_EQ(0, machine.openFile(kHello)) << machine.error();
    const std::vector<uint8_t> image = readFile(kHello);
    ASSERT_FALSE(image.empty());
    MemoryRef start;
    ASSERT_TRUE(machine.findMemory("0", &start));
    for (uint32_t k = 0; k < image.size(); ++k) ASSERT_EQ(image[k], machine.read(start.at(k))) << k;
    // No slot takes .ini files; the code of a selection that does not exist
    // names no slot.
    EXPECT_GT(0, machine.openFile(kMachine));
    EXPECT_NE(std::string::npos, machine.error().find("no loader slot"));
    EXPECT_GT(0, machine.openFileInSlot(0x00000001, kStatus));
    // The file menu's first item, selection 0.
    EXPECT_EQ(0, machine.openFileInSlot(0x00000000, kStatus)) << machine.error();
    EXPECT_EQ(readFile(kStatus)[0], machine.read(start));
    // A file larger than the slot takes is refused, and the machine stays.
    const std::string big = std::string(NUVOK_TEST_TMP) + "/big.bin";
    std::ofstream(big, std::ios::binary) << std::string(0x10001, '\x55');
    EXPECT_GT(0, machine.openFile(big));
    EXPECT_NE(std::string::npos, machine.error().find("refused")) << machine.error();
    ASSERT_TRUE(machine.ok());
    EXPECT_EQ(readFile(kStatus)[0], machine.read(start));
    EXPECT_EQ(0, machine.openFile(kHello)) << machine.error();
}

TEST(Runner, ATestConsoleProgramPrintsAndEnds) {
    Machine machine(defaultProgramFolder(), Description::file(kMachine));
    ASSERT_TRUE(machine.ok()) << machine.error();
    ASSERT_EQ(0, machine.openFile(kHello)) << machine.error();
    std::string live;
    machine.setConsoleOutput([&](char c) {
        live += c;
        return true;
    });
    const RunResult result = machine.run(RunLimits{});
    EXPECT_EQ(RunResult::End::console, result.end);
    EXPECT_EQ(0u, result.result);
    EXPECT_EQ("hello, runner\n", machine.console());
    EXPECT_EQ(machine.console(), live);
    // One place by the view's name, by a memory bus, and the first view.
    for (const char* spec : {"Memory:0x7000", "ram.addressbus:$7000", "28672"}) {
        MemoryRef where;
        ASSERT_TRUE(machine.findMemory(spec, &where)) << spec << ": " << machine.error();
        EXPECT_EQ(3u, machine.read(where)) << spec;
    }
    MemoryRef nowhere;
    EXPECT_FALSE(machine.findMemory("clk.clk:0", &nowhere));
    EXPECT_FALSE(machine.findMemory("Memory:x", &nowhere));
}

TEST(Runner, TheStatusProtocolPressesResetOnRequestAndReadsTheResult) {
    Machine machine(defaultProgramFolder(), Description::file(kMachine));
    ASSERT_TRUE(machine.ok()) << machine.error();
    ASSERT_EQ(0, machine.openFile(kStatus)) << machine.error();
    RunLimits limits;
    ASSERT_TRUE(machine.findMemory("$6000", &limits.statusAt));
    limits.status = true;
    limits.ticks = 2000000; // one second: the reset waits 100 ms
    const RunResult result = machine.run(limits);
    EXPECT_EQ(RunResult::End::status, result.end);
    EXPECT_EQ(0u, result.result);
    EXPECT_EQ("passed after one reset\n", machine.readText(limits.statusAt.at(4)));
    MemoryRef starts;
    ASSERT_TRUE(machine.findMemory("$7000", &starts));
    EXPECT_EQ(2u, machine.read(starts)); // one reset, not one per look
    // The press came 100 ms after the request, not before.
    EXPECT_GE(machine.ticks(), 200000u);
}

TEST(Runner, EachEndOfARun) {
    const uint32_t wait = firstTrap(kStatus);
    ASSERT_NE(0xFFFFFFFFu, wait);
    struct Row {
        const char* name;
        void (*limit)(Machine&, RunLimits&, uint32_t wait);
        RunResult::End end;
    };
    const Row rows[] = {
        {"trap", [](Machine&, RunLimits& l, uint32_t) { l.trap = true, l.trapPollTicks = 5000; },
         RunResult::End::trap},
        {"breakpoint", [](Machine&, RunLimits& l, uint32_t w) { l.breakpoints = {w}; }, RunResult::End::breakpoint},
        {"condition",
         [](Machine& m, RunLimits& l, uint32_t) {
             ByteCondition c;
             ASSERT_TRUE(m.findMemory("$6000", &c.where));
             c.op = ByteCondition::Op::greaterEqual;
             c.value = 0x81;
             c.text = "$6000>=0x81";
             l.until.push_back(c);
             l.pollTicks = 100;
         },
         RunResult::End::condition},
    };
    for (const Row& row : rows) {
        Machine machine(defaultProgramFolder(), Description::file(kMachine));
        ASSERT_TRUE(machine.ok()) << machine.error();
        ASSERT_EQ(0, machine.openFile(kStatus)) << machine.error();
        RunLimits limits;
        limits.ticks = 2000000;
        row.limit(machine, limits, wait);
        const RunResult result = machine.run(limits);
        EXPECT_EQ(row.end, result.end) << row.name << ": " << endName(result.end);
        if (row.end == RunResult::End::condition) {
            EXPECT_EQ("$6000>=0x81", result.condition);
        } else {
            EXPECT_EQ(wait, result.pc) << row.name;
        }
        // The machine runs on after any end.
        RunLimits more;
        more.ticks = 1000;
        EXPECT_EQ(RunResult::End::budget, machine.run(more).end) << row.name;
    }
    // A budget ends on its tick.
    Machine machine(defaultProgramFolder(), Description::file(kMachine));
    ASSERT_TRUE(machine.ok()) << machine.error();
    ASSERT_EQ(0, machine.openFile(kStatus)) << machine.error();
    RunLimits limits;
    limits.ticks = 12345;
    EXPECT_EQ(RunResult::End::budget, machine.run(limits).end);
    EXPECT_EQ(12345u, machine.ticks());
    EXPECT_EQ(NKSTOP_PAUSE, machine.runTicks(1000));
    EXPECT_EQ(13345u, machine.ticks());
    EXPECT_EQ(NKSTOP_STEP, machine.step());
}

TEST(Runner, FramesAreTheClocksFrameTicks) {
    // The shipped counter: 1 MHz written, 10 ms a frame, 20000 ticks each.
    Machine machine(defaultProgramFolder(), Description::file("counter"));
    ASSERT_TRUE(machine.ok()) << machine.error();
    RunLimits limits;
    limits.frames = 3;
    EXPECT_EQ(RunResult::End::frames, machine.run(limits).end);
    EXPECT_EQ(60000u, machine.ticks());
    limits.frames = 1047;
    EXPECT_EQ(RunResult::End::frames, machine.run(limits).end);
    EXPECT_EQ(1050u * 20000u, machine.ticks());

    // Ten steps of a tenth of a second each: the counter shows 0010. Its
    // picture is 16-bit; the frame holds it as RGB, and the same frame
    // gives the same hash.
    Frame frame;
    ASSERT_TRUE(machine.frame(0, &frame));
    EXPECT_GT(frame.width, 0u);
    EXPECT_GT(frame.height, 0u);
    ASSERT_EQ(size_t{frame.width} * frame.height * 3, frame.rgb.size());
    Frame again;
    ASSERT_TRUE(machine.frame(0, &again));
    EXPECT_EQ(frame.hash(), again.hash());
    EXPECT_FALSE(machine.frame(1, &again));
}

// A run stops and starts the clock for every look for a trap (here more
// often than a frame lasts): the frames still count machine time, not the
// clock's frame ticks, which each start begins afresh.
TEST(Runner, FramesCountMachineTimeAcrossStopsOfTheClock) {
    Machine machine(defaultProgramFolder(), Description::file("counter"));
    ASSERT_TRUE(machine.ok()) << machine.error();
    RunLimits limits;
    limits.frames = 50;
    limits.ticks = 60u * 20000u; // ten frames to spare
    limits.trap = true;
    limits.trapPollTicks = 7000;
    EXPECT_EQ(RunResult::End::frames, machine.run(limits).end);
    // The last look for a trap may step the processor a little past the
    // frame's end.
    EXPECT_GE(machine.ticks(), 50u * 20000u);
    EXPECT_LT(machine.ticks(), 50u * 20000u + 100u);
}

// A 24-bit bitmap of 2 x 2 pixels, bottom row first.
void writeBitmap(const std::string& path) {
    const uint8_t bmp[] = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,               // file header
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,             // info header
        0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0, 0,                     // bottom: 102030, 405060
        0x90, 0x80, 0x70, 0xFF, 0xFF, 0xFF, 0, 0,                     // top: 708090, FFFFFF
    };
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp), sizeof bmp);
}

TEST(Runner, A32BitPictureAndItsPng) {
    const std::string bmp = std::string(NUVOK_TEST_TMP) + "/picture.bmp";
    writeBitmap(bmp);
    Machine machine(defaultProgramFolder(),
                    Description::text("[module]\n"
                                      "clk = clockgen(1000)\n"
                                      "pic = bitmap(\"" + bmp + "\")\n"
                                      "screen = window(\"Picture\", 0, 0, 2, 2)\n"
                                      "[assign]\n"
                                      "screen.image = pic.picsrc\n"
                                      "[setup]\n"
                                      "nuvok = clockgen(clk.clk)\n",
                                      "picture"));
    ASSERT_TRUE(machine.ok()) << machine.error();
    Frame frame;
    ASSERT_TRUE(machine.frame(0, &frame));
    ASSERT_EQ(2u, frame.width);
    ASSERT_EQ(2u, frame.height);
    const std::vector<uint8_t> rgb = {0x70, 0x80, 0x90, 0xFF, 0xFF, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    EXPECT_EQ(rgb, frame.rgb);
    EXPECT_EQ(static_cast<uint32_t>(crc32(0L, rgb.data(), static_cast<uInt>(rgb.size()))), frame.hash());

    // The PNG: signature, a header of 2 x 2 8-bit RGB, and the rows behind
    // their filter bytes.
    const std::string png = std::string(NUVOK_TEST_TMP) + "/picture.png";
    ASSERT_TRUE(writePng(frame, png));
    const std::vector<uint8_t> file = readFile(png);
    ASSERT_GT(file.size(), 8u + 25u + 12u + 12u);
    EXPECT_EQ(std::vector<uint8_t>({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}),
              std::vector<uint8_t>(file.begin(), file.begin() + 8));
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 2, 0, 0, 0, 2, 8, 2, 0, 0, 0}),
              std::vector<uint8_t>(file.begin() + 8, file.begin() + 29));
    const size_t idat = 8 + 25;
    const uint32_t length = uint32_t{file[idat]} << 24 | uint32_t{file[idat + 1]} << 16 |
                            uint32_t{file[idat + 2]} << 8 | file[idat + 3];
    ASSERT_EQ(0, std::string(file.begin() + idat + 4, file.begin() + idat + 8).compare("IDAT"));
    std::vector<uint8_t> rows(2 * (1 + 6));
    uLongf rowsSize = static_cast<uLongf>(rows.size());
    ASSERT_EQ(Z_OK, uncompress(rows.data(), &rowsSize, file.data() + idat + 8, length));
    EXPECT_EQ(std::vector<uint8_t>({0, 0x70, 0x80, 0x90, 0xFF, 0xFF, 0xFF, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}),
              rows);
}

// A WAV file: RIFF and WAVE, a format chunk of 16-bit stereo PCM at the
// rate, then the samples little-endian.
TEST(Runner, AWavFileOfStereoSamples) {
    const std::string path = std::string(NUVOK_TEST_TMP) + "/sound.wav";
    const std::vector<int16_t> samples = {1, -1, 0x1234, -32768};
    ASSERT_TRUE(writeWav(samples, kPlayerSampleRate, path));
    const std::vector<uint8_t> file = readFile(path);
    const std::vector<uint8_t> expected = {
        'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
        0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0, 0, 0,
        1, 0, 0xFF, 0xFF, 0x34, 0x12, 0x00, 0x80};
    EXPECT_EQ(expected, file);
    EXPECT_FALSE(writeWav(samples, kPlayerSampleRate, std::string(NUVOK_TEST_TMP) + "/no/such/folder/x.wav"));
}

// Minutes of sound: every sample in its place, past the first megabyte too.
TEST(Runner, ALongWavFileKeepsEverySample) {
    const std::string path = std::string(NUVOK_TEST_TMP) + "/long.wav";
    std::vector<int16_t> samples(300001 * 2);
    for (size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<int16_t>(k * 40503u);
    ASSERT_TRUE(writeWav(samples, kPlayerSampleRate, path));
    const std::vector<uint8_t> file = readFile(path);
    ASSERT_EQ(44 + samples.size() * 2, file.size());
    EXPECT_EQ(samples.size() * 2, file[40] | file[41] << 8 | file[42] << 16 | uint32_t{file[43]} << 24);
    for (size_t k = 0; k < samples.size(); ++k) {
        ASSERT_EQ(static_cast<uint16_t>(samples[k]), file[44 + 2 * k] | file[45 + 2 * k] << 8) << k;
    }
}

TEST(Runner, DescriptionsThatCannotBeBuiltSayWhy) {
    {
        Machine machine(defaultProgramFolder(), Description::file("no-such-system"));
        EXPECT_FALSE(machine.ok());
        EXPECT_NE(std::string::npos, machine.error().find("config/no-such-system.ini")) << machine.error();
    }
    {
        Description d = Description::file(kMachine);
        d.slotPaths = {{"nowhere", "x.bin"}};
        Machine machine(defaultProgramFolder(), d);
        EXPECT_FALSE(machine.ok());
        EXPECT_NE(std::string::npos, machine.error().find("nowhere")) << machine.error();
    }
    {
        // The log tells why a build failed, in the language's words.
        Machine machine(defaultProgramFolder(), Description::text("[module]\nx = nokind\n[setup]\n", "broken"));
        EXPECT_FALSE(machine.ok());
        EXPECT_NE(std::string::npos, machine.error().find("nokind")) << machine.error();
    }
    // The host is free again for the next machine.
    Machine machine(defaultProgramFolder(), Description::file(kMachine));
    EXPECT_TRUE(machine.ok()) << machine.error();
}

TEST(Runner, ConditionsReadWithOrWithoutBlanks) {
    using Op = ByteCondition::Op;
    const struct {
        const char* text;
        const char* ref;
        Op op;
        const char* value;
    } kCases[] = {
        {"$E007==5", "$E007", Op::equal, "5"},
        {"$E007 == 5", "$E007", Op::equal, "5"},
        {"  ram.addressbus:0x7000\t!=  0x55 ", "ram.addressbus:0x7000", Op::notEqual, "0x55"},
        {"Memory:0x10 <= 3", "Memory:0x10", Op::lessEqual, "3"},
        {"Memory:0x10>=3", "Memory:0x10", Op::greaterEqual, "3"},
        {"$10 < 3", "$10", Op::less, "3"},
        {"$10 >3", "$10", Op::greater, "3"},
    };
    for (const auto& c : kCases) {
        ConditionText out;
        ASSERT_TRUE(parseConditionText(c.text, &out)) << c.text;
        EXPECT_EQ(c.ref, out.ref) << c.text;
        EXPECT_EQ(c.op, out.op) << c.text;
        EXPECT_EQ(c.value, out.value) << c.text;
        EXPECT_EQ(c.text, out.text);
    }
    for (const char* bad : {"", "$E007", "== 5", "$E007 == ", "   <3", "$E007 =5"}) {
        ConditionText out;
        EXPECT_FALSE(parseConditionText(bad, &out)) << bad;
    }
}

// A breakpoint on a HALT stops the run that reaches it, once: the next run
// idles on it (the processor repeats the HALT) without stopping and goes on
// into the frame interrupt's handler. The demo waits for its frames with
// "ei", then "halt" and "jr" back to it; its handler starts at 0x38. The
// first frame's interrupt is waiting when the loop is first reached, so the
// HALT that is looked at is the one after it.
TEST(Runner, ARunFromABreakpointOnAHaltGoesOnIntoTheInterrupt) {
    Machine machine(defaultProgramFolder(), Description::file("vdpdemo"));
    ASSERT_TRUE(machine.ok()) << machine.error();
    MemoryRef memory;
    ASSERT_TRUE(machine.findMemory("0", &memory));
    uint32_t halt = 0;
    while (halt < 0x2000 && !(machine.peek(memory.at(halt)) == 0x76 && machine.peek(memory.at(halt + 1)) == 0x18 &&
                              machine.peek(memory.at(halt + 2)) == 0xFD)) {
        ++halt;
    }
    ASSERT_LT(halt, 0x2000u) << "the demo's idle loop";
    RunLimits limits;
    limits.ticks = uint64_t{machine.clock()->frequency} / 5; // a fifth of a second, some twelve frames
    limits.breakpoints = {0x0038};
    RunResult result = machine.run(limits);
    ASSERT_EQ(RunResult::End::breakpoint, result.end) << endName(result.end);
    ASSERT_EQ(0x0038u, result.pc);
    limits.breakpoints = {halt};
    result = machine.run(limits);
    ASSERT_EQ(RunResult::End::breakpoint, result.end) << endName(result.end);
    ASSERT_EQ(halt, result.pc) << "back from the handler, the loop reaches the HALT";
    limits.breakpoints = {halt, 0x0038};
    result = machine.run(limits);
    EXPECT_EQ(RunResult::End::breakpoint, result.end) << endName(result.end);
    EXPECT_EQ(0x0038u, result.pc) << "the run stopped on the HALT it started from";
}

}  // namespace
}  // namespace nk::runner
