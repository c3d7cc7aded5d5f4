// The headless machine runner: builds a machine from a system description
// with the headless stand-in of the "window" kind, loads programs into it
// (through its file slots or straight into its memory), runs it until a
// condition holds, and reads back what the program reports: memory, the
// text of the test console, the last frame of a screen.
//
// nkrun (main.cpp) is its command line; the program harnesses of the module
// files and their benchmarks use it as a library. One machine exists at a
// time: a Machine starts the host and takes it down again.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nkmod.h"

namespace nk::runner {

// The clock counts half periods of the frequency a description writes: a
// cycle of a core with divider 1 is two ticks.
constexpr uint64_t kTicksPerCycle = 2;

// UTF-8 to UTF-16 and back (paths and texts of the command line and the log).
std::u16string widen(const std::string& text);
std::string narrow(const char16_t* text);
// A whole file, or nothing when it cannot be read.
std::vector<uint8_t> readFile(const std::string& path);
// The program folder of this build: module/x64, config/, lang/, resource/.
std::u16string defaultProgramFolder();
// "$1F", "0x1F" and "31" (and "0b" forms are not taken): false when the whole
// text is not one number below 2^64.
bool parseNumber(const std::string& text, uint64_t* out);

// What a machine is built from.
struct Description {
    // A description file: its path, or the name of one that the program
    // folder ships in config/ (without ".ini").
    static Description file(const std::string& pathOrName);
    // A description given as text; shortName names its state files.
    static Description text(const std::string& text, const std::string& shortName);

    bool fromFile = false;
    std::string source; // the path or the text
    std::string shortName;
    // Paths of [selectfile] slots by point name, as the setup dialog sets
    // them; the other slots keep their default files.
    std::vector<std::pair<std::string, std::string>> slotPaths;
};

// A place in the machine's memory: a memory view (NKMOD_MEMORYCTRL) of the
// machine or of an instance, or an address bus; and an address on it.
struct MemoryRef {
    NKMOD_MEMORYCTRL* memory = nullptr;
    NKMOD_ADDRESSBUS* bus = nullptr;
    uint32_t address = 0;

    MemoryRef at(uint32_t offset) const {
        MemoryRef r = *this;
        r.address += offset;
        return r;
    }
};

// A byte of memory compared with a value.
struct ByteCondition {
    enum class Op { equal, notEqual, less, lessEqual, greater, greaterEqual };
    MemoryRef where;
    Op op = Op::equal;
    uint32_t value = 0;
    std::string text; // as written, for reports

    bool holds(uint32_t byte) const;
};

// A condition as the command line writes it, "REF OP VALUE", with or without
// blanks around the operator ("$E007==5", "$E007 == 5"); its place and value
// are only split off, not yet looked up.
struct ConditionText {
    std::string ref;
    ByteCondition::Op op = ByteCondition::Op::equal;
    std::string value;
    std::string text; // as written
};
// False when the text has no operator, or nothing on one side of it.
bool parseConditionText(const std::string& text, ConditionText* out);

// When a run ends: the first condition that holds.
struct RunLimits {
    uint64_t ticks = 0;  // a budget of clock ticks; 0: none
    uint64_t frames = 0; // frame ticks of the clock (it needs a period); 0: none
    // How often the conditions below are looked at, in ticks; 0: at each
    // frame tick, or every 20000 ticks on a clock without frame ticks.
    uint64_t pollTicks = 0;
    std::vector<ByteCondition> until;
    std::vector<uint32_t> breakpoints; // set in the processor for the run
    // A jump or branch to itself, looked for every trapPollTicks ticks by
    // stepping the processor between runs.
    bool trap = false;
    uint64_t trapPollTicks = 2000000;
    // The test status protocol at a place: the signature DE B0 61 at +1..+3
    // makes it valid; the byte at +0 is 0x80 while the program runs, 0x81
    // when it asks for the reset button (pressed 100 ms of machine time
    // later), and then the result, 0 for a pass; +4 on is its text.
    bool status = false;
    MemoryRef statusAt;
};

struct RunResult {
    enum class End {
        frames,    // the frame count was reached
        budget,    // the tick budget was spent
        condition, // one of the byte conditions held
        breakpoint,
        trap,
        status,    // the status protocol gave its result
        console,   // the program ended through the test console
        stopped,   // the machine stopped by itself (stop code)
    };
    End end = End::budget;
    int32_t stopCode = 0;   // the clock's code for End::stopped and End::breakpoint
    uint32_t pc = 0;        // the processor's program counter at the end
    uint32_t result = 0;    // the status protocol's result, the console's exit code
    std::string condition;  // the condition that held, as written
};

const char* endName(RunResult::End end);

// The visible part of a screen's picture as 8-bit RGB.
struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb; // width * height * 3 bytes, rows top down

    // CRC-32 of the RGB bytes.
    uint32_t hash() const;
};

// Writes a frame as a PNG image (8-bit RGB, no interlace): false when it
// cannot be written.
bool writePng(const Frame& frame, const std::string& path);

// The rate at which the player's sound output takes samples unless its
// settings name another.
constexpr uint32_t kPlayerSampleRate = 44100;

// Writes 16-bit stereo samples (left, right, ...) as a PCM WAV file: false
// when it cannot be written.
bool writeWav(const std::vector<int16_t>& samples, uint32_t rate, const std::string& path);

// A PCM WAV file of 16-bit stereo samples written as they come, so that
// minutes of sound never sit in memory; the header's sizes are filled in
// by finish.
class WavWriter {
public:
    static constexpr size_t kWavHeaderBytes = 44;

    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (or empties) the file: false when it cannot.
    bool open(const std::string& path, uint32_t rate);
    // count samples (left, right, ...).
    void append(const int16_t* samples, size_t count);
    // Writes the sizes and closes the file: false when a write failed or
    // the data outgrew the header's 32-bit sizes.
    bool finish();
    uint64_t pairs() const { return dataBytes_ / 4; }

private:
    void flush();

    std::ofstream file_;
    uint32_t rate_ = 0;
    uint64_t dataBytes_ = 0;
    static constexpr size_t kWriteBytes = size_t{1} << 20;
    std::vector<uint8_t> pending_; // kWriteBytes once used, filled_ of them not yet written
    size_t filled_ = 0;
};

class Machine {
public:
    // Starts the host with the module files of programFolder's module/x64,
    // the headless window, the runner's own kinds ("testimage", a reader of
    // whole files, and "testconsole") and then extraKinds (module-info
    // providers of a harness), and builds the machine. Its state is never
    // read or written, and the user's setup file is not applied. error()
    // tells what failed.
    Machine(const std::u16string& programFolder, const Description& description,
            const std::vector<NKMOD_GETMODULEINFO>& extraKinds = {});
    // Takes the machine down and resets the host.
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    bool ok() const { return machine_ != nullptr; }
    const std::string& error() const { return error_; }

    NKMOD_MACHINE* record() const { return machine_; }
    NKMOD_CLOCKGEN* clock() const { return machine_->clock; }
    NKMOD_CPUCTRL* cpu() const { return machine_->cpuctrl; }
    NKMOD_REGISTERCTRL* registers(uint32_t view = 0) const;
    NKMOD_MEMORYCTRL* memory(uint32_t view = 0) const;

    uint64_t ticks() const { return machine_->clock->elapsed; }
    uint64_t cycles() const { return machine_->clock->elapsed / kTicksPerCycle; }

    // ---- programs ----

    // Opens a file in the file menu's first loader slot whose filter takes
    // its extension, as a dropped file is opened: 0, or a negative result
    // with error() telling why.
    int32_t openFile(const std::string& path);
    // Opens a file in the slot of a slot code (menu << 24 | block << 16 |
    // item << 8 | selection).
    int32_t openFileInSlot(uint32_t code, const std::string& path);
    // "[VIEW:]ADDRESS": VIEW names one of the machine's memory views (by its
    // [setup] name) or a connection point of a memory control or an address
    // bus; without it the first memory view. False, with error() telling
    // why, when there is no such place.
    bool findMemory(const std::string& spec, MemoryRef* out);
    // A read as the program makes it: a device register answers with its
    // side effects (a status cleared, a port's address moved).
    uint32_t read(const MemoryRef& where) const;
    // The debugger's read: the byte a read would give, the machine left as
    // it stands. What the runner reports (conditions, expectations, the
    // status protocol, texts) it reads this way.
    uint32_t peek(const MemoryRef& where) const;
    void write(const MemoryRef& where, uint32_t value) const;
    void write(const MemoryRef& where, const std::vector<uint8_t>& bytes) const;
    // A zero-terminated text of at most limit bytes, peeked.
    std::string readText(const MemoryRef& where, size_t limit = 4096) const;

    // ---- running ----

    // Runs as the machine thread runs a command (NKCTRL_START, the clock,
    // NKCTRL_STOP) until a stop or until the budget is spent (then
    // NKSTOP_PAUSE): the clock's stop code.
    int32_t runTicks(uint64_t ticks);
    // One instruction (or interrupt entry) of the processor: NKSTOP_STEP, or
    // another stop.
    int32_t step();
    // Runs until one of the limits holds.
    RunResult run(const RunLimits& limits);

    // ---- what the program reports ----

    // Everything the test console printed so far.
    const std::string& console() const;
    // Called with every character the test console prints; false stops the
    // run (End::console with exit code 0).
    void setConsoleOutput(std::function<bool(char)> output);
    // The last picture of a screen (0: the first "window" instance); false
    // when the machine has no such screen or it has no picture.
    bool frame(uint32_t window, Frame* out) const;
    // Whether the screens keep what is drawn into them (so that frame has
    // it); on until turned off. A run that reports no picture saves the
    // copy of every frame.
    void keepPictures(bool keep);
    // Every line of the log, oldest first; with minLevel only those of that
    // level (0-3) and above.
    std::vector<std::string> logLines(int minLevel = 0) const;

    // From now on, takes the machine's sound (what its screen's sound
    // source gives, as the player's output pulls it: one stereo pair each
    // sample period of machine time) at the rate: false when the clock is
    // slower than the rate or the rate is not one the output takes. A
    // source that can is pulled a block period at a time, as the player
    // does, unless blocks is false; the pairs are the same. With a sink,
    // every 10 ms block goes to it (count samples: left, right, ...)
    // instead of being kept.
    using SoundSink = std::function<void(const int16_t* samples, size_t count)>;
    bool captureSound(uint32_t rate = kPlayerSampleRate, bool blocks = true, SoundSink sink = {});
    // Whether the sound is taken a block period at a time.
    bool soundInBlocks() const;
    // The pairs taken so far (left, right, ...), those of the block under
    // way included; with a sink they go to it instead (the vector stays
    // empty).
    const std::vector<int16_t>& sound();

private:
    struct Impl;
    bool build(const Description& description);
    // What, followed by the log's lines.
    std::string withLog(const std::string& what) const;
    // Takes the machine down; error() says what, and the log why.
    void fail(const std::string& what);
    int32_t openIn(uint32_t itemIndex, uint32_t code, const std::u16string& path);
    bool trapped(uint32_t* pc);

    std::unique_ptr<Impl> impl_;
    std::string error_;
    NKMOD_MACHINE* machine_ = nullptr;
};

}  // namespace nk::runner
