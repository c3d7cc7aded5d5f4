// nkrun: runs a machine without a screen and reports what its program says.
// The usage text below is the reference; docs/development.md shows examples.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runner.h"

namespace {

using nk::runner::ByteCondition;
using nk::runner::ConditionText;
using nk::runner::RunResult;

const char kUsage[] =
    "usage: nkrun [options] SYSTEM\n"
    "SYSTEM is a system description: the path of an .ini file, or the name of one\n"
    "that the program folder ships in config/ (without .ini).\n"
    "\n"
    "The machine:\n"
    "  --program-folder DIR   module/x64, config/, lang/, resource/ (default: this build's)\n"
    "  --file POINT=PATH      the file of a [selectfile] slot (default: the description's)\n"
    "  --load PATH            open PATH in the file menu's slot that takes its extension\n"
    "  --load-slot CODE=PATH  open PATH in the slot of that code (menu<<24|block<<16|item<<8|sel)\n"
    "  --poke REF=PATH        write the bytes of PATH into memory from REF on\n"
    "  --set REF=BYTE         write one byte into memory at REF (a result byte that a program\n"
    "                         only writes at its end starts known)\n"
    "  --pc ADDRESS           set the processor's program counter before the run\n"
    "Running, until the first of these holds:\n"
    "  --frames N             N frame ticks of the clock (its period: 10 ms unless the\n"
    "                         description sets one)\n"
    "  --cycles N             N cycles of the clock's frequency (default: 300 s of machine time)\n"
    "  --until COND           a memory byte: REF OP VALUE, OP one of == != < <= > >=\n"
    "  --break ADDRESS        the processor reaches a breakpoint there\n"
    "  --trap                 the processor jumps or branches to itself\n"
    "  --status REF           the status protocol at REF (DE B0 61 at +1..+3; +0 is $80 while\n"
    "                         running, $81 to ask for reset, then the result, 0 for a pass;\n"
    "                         its text from +4 is printed)\n"
    "  --console-exit         the program ends through the test console (exit code 0 passes)\n"
    "  --poll N               look at --until and --status every N cycles (default: each frame)\n"
    "Reports:\n"
    "  --text REF             print the zero-terminated text at REF\n"
    "  --hash                 print the CRC-32 of the screen's visible picture\n"
    "  --png PATH             write the screen's visible picture as a PNG file\n"
    "  --wav PATH             write the machine's sound during the run as a WAV file (16-bit\n"
    "                         stereo at the player's rate, 44,100 samples a second)\n"
    "  --window N             the screen for --hash, --png and --expect-hash (default 0)\n"
    "  --log                  print the whole log (warnings and errors are always printed)\n"
    "Checks:\n"
    "  --expect COND          a memory byte at the end\n"
    "  --expect-pc ADDRESS    the program counter at the end\n"
    "  --expect-hash HEX      the picture's CRC-32\n"
    "  --expect-text TEXT     the test console printed TEXT\n"
    "  --fail-on TEXT         the test console must not print TEXT\n"
    "REF is [VIEW:]ADDRESS: a memory view by its [setup] name, or a connection point of\n"
    "a memory control or an address bus (ram.addressbus); without VIEW the first view.\n"
    "Numbers are decimal, 0x1F or $1F.\n"
    "\n"
    "Exit code: 0 passed; 1 a check failed, the program reported a failure or the\n"
    "machine stopped by itself; 2 no end condition held within the budget; 3 the\n"
    "machine could not be built or the program not loaded.\n";

int usage(const char* problem) {
    if (problem) std::fprintf(stderr, "nkrun: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 3;
}

std::string absolute(const std::string& path) {
    return std::filesystem::absolute(std::filesystem::u8path(path)).generic_u8string();
}

// "NAME=VALUE" at the last "=" (a REF holds none, a path may).
bool splitAssignment(const std::string& text, std::string* name, std::string* value) {
    const size_t at = text.find('=');
    if (at == std::string::npos || at == 0 || at + 1 == text.size()) return false;
    *name = text.substr(0, at);
    *value = text.substr(at + 1);
    return true;
}

// Looks the condition's place up and reads its value; the reason when either
// cannot be used.
bool makeCondition(nk::runner::Machine& machine, const ConditionText& text, ByteCondition* out, std::string* why) {
    uint64_t value = 0;
    if (!machine.findMemory(text.ref, &out->where)) {
        *why = machine.error();
        return false;
    }
    if (!nk::runner::parseNumber(text.value, &value) || value > 0xFF) {
        *why = text.value + " is not a byte value";
        return false;
    }
    out->op = text.op;
    out->value = static_cast<uint32_t>(value);
    out->text = text.text;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::u16string programFolder = nk::runner::defaultProgramFolder();
    std::string system;
    std::vector<std::pair<std::string, std::string>> slotFiles;
    struct Load {
        enum { byExtension, bySlot, poke, set } how;
        std::string target; // the slot code or the REF
        std::string path;
    };
    std::vector<Load> loads;
    std::string pcText;
    uint64_t frames = 0;
    uint64_t cycles = 0;
    uint64_t pollCycles = 0;
    std::vector<ConditionText> until;
    std::vector<ConditionText> expect;
    std::vector<uint32_t> breakpoints;
    bool trap = false;
    std::string statusRef;
    bool consoleExit = false;
    std::vector<std::string> textRefs;
    bool hash = false;
    std::string pngPath;
    std::string wavPath;
    uint64_t window = 0;
    bool printLog = false;
    std::string expectPc;
    std::string expectHash;
    std::vector<std::string> expectText;
    std::vector<std::string> failOn;

    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        const bool hasValue = k + 1 < argc;
        auto value = [&]() { return std::string(argv[++k]); };
        auto number = [&](uint64_t* out) { return nk::runner::parseNumber(argv[++k], out); };
        std::string name;
        std::string path;
        if (arg == "--program-folder" && hasValue) {
            programFolder = nk::runner::widen(absolute(value()));
        } else if (arg == "--file" && hasValue) {
            if (!splitAssignment(value(), &name, &path)) return usage("--file takes POINT=PATH");
            slotFiles.emplace_back(name, absolute(path));
        } else if (arg == "--load" && hasValue) {
            loads.push_back({Load::byExtension, "", absolute(value())});
        } else if ((arg == "--load-slot" || arg == "--poke") && hasValue) {
            if (!splitAssignment(value(), &name, &path)) return usage("--load-slot and --poke take X=PATH");
            loads.push_back({arg == "--poke" ? Load::poke : Load::bySlot, name, absolute(path)});
        } else if (arg == "--set" && hasValue) {
            if (!splitAssignment(value(), &name, &path)) return usage("--set takes REF=BYTE");
            loads.push_back({Load::set, name, path});
        } else if (arg == "--pc" && hasValue) {
            pcText = value();
        } else if (arg == "--frames" && hasValue) {
            if (!number(&frames) || frames == 0) return usage("--frames takes a count above 0");
        } else if (arg == "--cycles" && hasValue) {
            if (!number(&cycles) || cycles == 0 || cycles > UINT64_MAX / 4) return usage("--cycles takes a count");
        } else if (arg == "--poll" && hasValue) {
            if (!number(&pollCycles) || pollCycles == 0) return usage("--poll takes a count above 0");
        } else if ((arg == "--until" || arg == "--expect") && hasValue) {
            ConditionText c;
            if (!nk::runner::parseConditionText(value(), &c)) return usage("a condition is REF OP VALUE");
            (arg == "--until" ? until : expect).push_back(c);
        } else if (arg == "--break" && hasValue) {
            uint64_t address = 0;
            if (!number(&address) || address > 0xFFFFFFFFu) return usage("--break takes an address");
            breakpoints.push_back(static_cast<uint32_t>(address));
        } else if (arg == "--trap") {
            trap = true;
        } else if (arg == "--status" && hasValue) {
            statusRef = value();
        } else if (arg == "--console-exit") {
            consoleExit = true;
        } else if (arg == "--text" && hasValue) {
            textRefs.push_back(value());
        } else if (arg == "--hash") {
            hash = true;
        } else if (arg == "--png" && hasValue) {
            pngPath = absolute(value());
        } else if (arg == "--wav" && hasValue) {
            wavPath = absolute(value());
        } else if (arg == "--window" && hasValue) {
            if (!number(&window) || window > 255) return usage("--window takes a screen number");
        } else if (arg == "--log") {
            printLog = true;
        } else if (arg == "--expect-pc" && hasValue) {
            expectPc = value();
        } else if (arg == "--expect-hash" && hasValue) {
            expectHash = value();
        } else if (arg == "--expect-text" && hasValue) {
            expectText.push_back(value());
        } else if (arg == "--fail-on" && hasValue) {
            failOn.push_back(value());
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!arg.empty() && arg[0] != '-' && system.empty()) {
            system = arg;
        } else {
            return usage(("unknown or incomplete option " + arg).c_str());
        }
    }
    if (system.empty()) return usage("no system description");

    nk::runner::Description description = nk::runner::Description::file(system);
    description.slotPaths = slotFiles;
    nk::runner::Machine machine(programFolder, description);
    auto printLogLines = [&](int minLevel) {
        for (const std::string& line : machine.logLines(minLevel)) std::fprintf(stderr, "nkrun: log: %s\n", line.c_str());
    };
    if (!machine.ok()) {
        std::fprintf(stderr, "nkrun: %s\n", machine.error().c_str());
        return 3;
    }

    // Loading, in the order given.
    for (const Load& load : loads) {
        int32_t result = 0;
        if (load.how == Load::byExtension) {
            result = machine.openFile(load.path);
        } else if (load.how == Load::bySlot) {
            uint64_t code = 0;
            if (!nk::runner::parseNumber(load.target, &code) || code > 0xFFFFFFFFu) return usage("a slot code is a number");
            result = machine.openFileInSlot(static_cast<uint32_t>(code), load.path);
        } else if (load.how == Load::set) {
            nk::runner::MemoryRef where;
            uint64_t byte = 0;
            if (!nk::runner::parseNumber(load.path, &byte) || byte > 0xFF) return usage("--set takes a byte value");
            if (!machine.findMemory(load.target, &where)) {
                result = -1;
            } else {
                machine.write(where, static_cast<uint32_t>(byte));
            }
        } else {
            nk::runner::MemoryRef where;
            const std::vector<uint8_t> bytes = nk::runner::readFile(load.path);
            if (!machine.findMemory(load.target, &where)) {
                result = -1;
            } else if (bytes.empty()) {
                std::fprintf(stderr, "nkrun: %s cannot be read or is empty\n", load.path.c_str());
                return 3;
            } else {
                machine.write(where, bytes);
            }
        }
        if (result < 0) {
            std::fprintf(stderr, "nkrun: %s: %s\n", (load.how == Load::set ? load.target : load.path).c_str(),
                         machine.error().c_str());
            return 3;
        }
    }
    if (!pcText.empty()) {
        uint64_t pc = 0;
        if (!nk::runner::parseNumber(pcText, &pc) || pc > 0xFFFFFFFFu) return usage("--pc takes an address");
        if (!machine.cpu() || machine.cpu()->setPc(machine.cpu(), static_cast<uint32_t>(pc)) < 0) {
            std::fprintf(stderr, "nkrun: the machine has no processor that takes the program counter\n");
            return 3;
        }
    }

    // The run.
    nk::runner::RunLimits limits;
    NKMOD_CLOCKGEN* clock = machine.clock();
    if (frames != 0 && clock->periodMs == 0) {
        std::fprintf(stderr, "nkrun: the machine's clock has no frame ticks (its period is 0); use --cycles\n");
        return 3;
    }
    limits.frames = frames;
    limits.ticks = cycles != 0 ? cycles * nk::runner::kTicksPerCycle
                   : frames != 0 ? 0
                                 : uint64_t{clock->frequency} * 300;
    limits.pollTicks = pollCycles * nk::runner::kTicksPerCycle;
    limits.breakpoints = breakpoints;
    limits.trap = trap;
    for (const ConditionText& text : until) {
        ByteCondition c;
        std::string why;
        if (!makeCondition(machine, text, &c, &why)) return usage(("bad condition " + text.text + ": " + why).c_str());
        limits.until.push_back(c);
    }
    // What is checked or printed after the run is looked up before it, so a
    // mistyped check fails at once instead of after the whole budget.
    std::vector<ByteCondition> expected;
    for (const ConditionText& text : expect) {
        ByteCondition c;
        std::string why;
        if (!makeCondition(machine, text, &c, &why)) return usage(("bad condition " + text.text + ": " + why).c_str());
        expected.push_back(c);
    }
    std::vector<nk::runner::MemoryRef> texts;
    for (const std::string& ref : textRefs) {
        nk::runner::MemoryRef where;
        if (!machine.findMemory(ref, &where)) return usage(machine.error().c_str());
        texts.push_back(where);
    }
    uint64_t wantPc = 0;
    if (!expectPc.empty() && !nk::runner::parseNumber(expectPc, &wantPc)) return usage("--expect-pc takes an address");
    uint64_t wantHash = 0;
    const std::string hashDigits = expectHash.rfind("0x", 0) == 0 ? expectHash.substr(2) : expectHash;
    if (!expectHash.empty() && (!nk::runner::parseNumber("0x" + hashDigits, &wantHash) || wantHash > 0xFFFFFFFFu)) {
        return usage("--expect-hash takes a CRC-32 in hexadecimal");
    }
    if (!statusRef.empty()) {
        if (!machine.findMemory(statusRef, &limits.statusAt)) return usage(machine.error().c_str());
        limits.status = true;
    }
    if ((trap || !breakpoints.empty()) && !machine.cpu()) {
        std::fprintf(stderr, "nkrun: --trap and --break need a machine with a processor control\n");
        return 3;
    }
    machine.setConsoleOutput([](char c) {
        std::fputc(c, stdout);
        if (c == '\n') std::fflush(stdout);
        return true;
    });
    const bool endExpected = !until.empty() || trap || !breakpoints.empty() || limits.status || consoleExit;
    // The sound goes to its file as it comes.
    nk::runner::WavWriter wav;
    if (!wavPath.empty()) {
        if (!machine.captureSound(nk::runner::kPlayerSampleRate, true,
                                  [&wav](const int16_t* samples, size_t count) { wav.append(samples, count); })) {
            std::fprintf(stderr, "nkrun: the machine's clock is too slow for sound at %u samples a second\n",
                         nk::runner::kPlayerSampleRate);
            return 3;
        }
        if (!wav.open(wavPath, nk::runner::kPlayerSampleRate)) {
            std::fprintf(stderr, "nkrun: FAILED: cannot write %s\n", wavPath.c_str());
            return 1;
        }
    }

    // Without a picture to report, the screens need not keep their frames.
    machine.keepPictures(hash || !pngPath.empty() || !expectHash.empty());
    const RunResult result = machine.run(limits);
    std::fflush(stdout);
    const double seconds = static_cast<double>(machine.ticks()) / clock->frequency;
    std::fprintf(stderr, "nkrun: %s after %llu cycles (%.3f s of machine time), PC $%04X", endName(result.end),
                 static_cast<unsigned long long>(machine.cycles()), seconds, result.pc);
    if (result.end == RunResult::End::condition) std::fprintf(stderr, ": %s", result.condition.c_str());
    if (result.end == RunResult::End::stopped) std::fprintf(stderr, " (stop code %d)", result.stopCode);
    std::fputc('\n', stderr);
    printLogLines(printLog ? 0 : 2);

    int exitCode = 0;
    auto failed = [&](const std::string& what) {
        std::fprintf(stderr, "nkrun: FAILED: %s\n", what.c_str());
        if (exitCode == 0) exitCode = 1;
    };

    if (result.end == RunResult::End::budget || (result.end == RunResult::End::frames && endExpected)) {
        if (endExpected) {
            std::fprintf(stderr, "nkrun: no end condition held within the budget\n");
            exitCode = 2;
        }
    } else if (result.end == RunResult::End::stopped) {
        failed("the machine stopped by itself");
    } else if (result.end == RunResult::End::status) {
        const std::string text = machine.readText(limits.statusAt.at(4));
        std::printf("%s%s", text.c_str(), !text.empty() && text.back() != '\n' ? "\n" : "");
        std::printf("status: result %u\n", result.result);
        if (result.result != 0) failed("the program reported result " + std::to_string(result.result));
    } else if (result.end == RunResult::End::console && result.result != 0) {
        failed("the program ended with exit code " + std::to_string(result.result));
    }

    for (const nk::runner::MemoryRef& where : texts) std::printf("%s\n", machine.readText(where).c_str());
    for (const ByteCondition& c : expected) {
        const uint32_t byte = machine.peek(c.where);
        if (!c.holds(byte)) failed(c.text + " (the byte is " + std::to_string(byte) + ")");
    }
    if (!expectPc.empty()) {
        const uint64_t pc = wantPc;
        if (pc != result.pc) {
            char line[96];
            std::snprintf(line, sizeof line, "the program counter is $%04X, not $%04llX", result.pc,
                          static_cast<unsigned long long>(pc));
            failed(line);
        }
    }
    for (const std::string& text : expectText) {
        if (machine.console().find(text) == std::string::npos) failed("the console did not print \"" + text + "\"");
    }
    for (const std::string& text : failOn) {
        if (machine.console().find(text) != std::string::npos) failed("the console printed \"" + text + "\"");
    }
    if (hash || !pngPath.empty() || !expectHash.empty()) {
        nk::runner::Frame frame;
        if (!machine.frame(static_cast<uint32_t>(window), &frame)) {
            failed("screen " + std::to_string(window) + " has no picture");
        } else {
            char line[64];
            std::snprintf(line, sizeof line, "%08x", frame.hash());
            if (hash) std::printf("frame %ux%u crc32 %s\n", frame.width, frame.height, line);
            if (!pngPath.empty() && !nk::runner::writePng(frame, pngPath)) failed("cannot write " + pngPath);
            if (!expectHash.empty() && wantHash != frame.hash()) {
                failed("the picture's CRC-32 is " + std::string(line) + ", not " + expectHash);
            }
        }
    }
    if (!wavPath.empty()) {
        machine.sound(); // the pairs of the block under way
        if (!wav.finish()) {
            failed("cannot write " + wavPath);
        } else {
            std::printf("sound %llu samples at %u Hz: %s\n", static_cast<unsigned long long>(wav.pairs()),
                        nk::runner::kPlayerSampleRate, wavPath.c_str());
        }
    }
    std::fflush(stdout);
    return exitCode;
}
