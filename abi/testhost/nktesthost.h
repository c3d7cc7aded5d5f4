// What a module file's tests and benchmarks may ask of a host: the host's
// services started once per test program, the log read back and emptied, a
// clock of a test's own, and the small utilities every test shares (UTF-16
// text made printable, scratch files and folders, instances released at the
// end of a scope, stored ZIP archives). Everything else of the host is
// reached the way the module file under test reaches it: through the
// NKMOD_HOST table, which its entry keeps as the host's load would.
//
// The library nktesthost answers this with the host itself; test programs
// link it instead of the host core, whose headers they never see. The host's
// own tests share these definitions (host/core/testsupport/testing.h). No
// GoogleTest here: a helper that cannot do its work throws
// std::runtime_error, which fails the test that called it; fixtures stay in
// the tests' beds. What the fuzzing harnesses add is in nkfuzzhost.h.
//
// The parts that name the test program's scratch folder (NUVOK_TEST_TMP, a
// definition of every test program) exist only where it is defined.
#ifndef NKTESTHOST_H
#define NKTESTHOST_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "nkmod.h"

namespace nk::test {

// Text ------------------------------------------------------------------------

// Bytes taken as Latin-1 (the tests' texts are ASCII).
inline std::u16string u16(const std::string& text) {
    std::u16string out;
    for (unsigned char c : text) out += static_cast<char16_t>(c);
    return out;
}

// ASCII as it is, every other unit as '?'.
inline std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

inline std::string narrow(const std::u16string& text) { return narrow(text.c_str()); }

// Printable ASCII as it is and every other unit as \uXXXX, so that a failure
// shows exactly which units differ.
inline std::string show(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
            out += escape;
        }
    }
    return out;
}

// Lines separated by '\n' in the shape decodeText hands out: every line ended
// by 0, then the end mark 3.
inline std::u16string decoded(const std::u16string& lines) {
    std::u16string text;
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find(u'\n', start);
        if (end == std::u16string::npos) end = lines.size();
        text.append(lines, start, end - start);
        text.push_back(0);
        start = end + 1;
    }
    text.push_back(3);
    return text;
}

// The host ----------------------------------------------------------------------

// Starts the host's services once per program, with programFolder as the
// host's program folder (which the host makes the current folder), and
// returns their table; once the host runs, the same table whatever folder is
// named. Null when the host did not start.
const NKMOD_HOST* startHost(const char16_t* programFolder);

#ifdef NUVOK_TEST_TMP
// The table of the host started in the test program's scratch folder (a
// folder without module files).
inline const NKMOD_HOST* hostTable() { return startHost(u16(NUVOK_TEST_TMP).c_str()); }
#endif

// A clock of a test's own: an instance of the host's clock kind running at
// frequency ticks per second, without a frame tick or an owner; the caller
// releases it. Null when memory runs out.
NKMOD_INSTANCE* createClock(uint32_t frequency);

// The hold the machine thread has on a clock for the whole of a command (its
// runs and its work between them), for a test that plays the machine thread:
// while it holds, calls handed to the clock from any thread wait for it (they
// run before the clock's next event, or as the hold ends); the end runs those
// still waiting, in the order they came. For clocks of createClock.
void beginCommand(NKMOD_CLOCKGEN* clock);
void endCommand(NKMOD_CLOCKGEN* clock);

// The debugger looking at the machine: while one exists, every bus read is
// one of the debugger's (host slot 136) and must change nothing.
class DebugLook {
public:
    DebugLook();
    ~DebugLook();
    DebugLook(const DebugLook&) = delete;
    DebugLook& operator=(const DebugLook&) = delete;
};

// An instance record's bytes, to show that something left it as it was.
template <typename Record>
std::vector<uint8_t> bytesOf(const Record* record) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    return std::vector<uint8_t>(bytes, bytes + sizeof(Record));
}

// The log -----------------------------------------------------------------------

struct LogLine {
    uint8_t level;
    std::string text;  // without the time stamp
};

// Every line the log holds, oldest first.
std::vector<LogLine> logLines();

inline std::vector<std::string> logTexts() {
    std::vector<std::string> texts;
    for (const LogLine& line : logLines()) texts.push_back(line.text);
    return texts;
}

// The lines of one level, with their time stamps.
std::vector<std::string> logLinesOf(uint8_t level);

// Empties the log.
void logClear();

// Lines the log has taken so far: a refusal that must be logged makes it grow.
uint32_t logMark();

// Questions -----------------------------------------------------------------------

// Answers the questions modules ask the user (host slot askUser) from now on:
// the next ones get these answers in order (NKASK_YES, NKASK_NO, ...), the
// ones after that their default answers. Forgets the questions asked so far.
void answerQuestions(std::vector<int32_t> answers);

// The texts of the questions asked since answerQuestions or the last call.
std::vector<std::string> takeQuestions();

// Instances ---------------------------------------------------------------------

struct Releaser {
    void operator()(NKMOD_INSTANCE* instance) const {
        if (instance != nullptr) instance->release(instance);
    }
};
using Instance = std::unique_ptr<NKMOD_INSTANCE, Releaser>;

// Files and folders -------------------------------------------------------------

// Writes bytes to a file (made or replaced); throws when it cannot.
inline void writeBytes(const std::filesystem::path& path, const void* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.close();
    if (!out) throw std::runtime_error("could not write " + path.u8string());
}

// Removes a folder with everything in it; read-only entries too, which
// Windows would refuse to remove.
inline void removeTree(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& entry : fs::recursive_directory_iterator(path, ec))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

#ifdef NUVOK_TEST_TMP
// A path in the test program's scratch folder.
inline std::u16string scratchPath(const std::u16string& name) { return u16(NUVOK_TEST_TMP) + u"/" + name; }
inline std::u16string scratchPath(const std::string& name) { return scratchPath(u16(name)); }

// A file for the length of a scope.
class ScratchFile {
public:
    ScratchFile(const std::u16string& path, const void* bytes, size_t size) : path_(path) {
        writeBytes(std::filesystem::path(path_), bytes, size);
    }
    ScratchFile(const std::u16string& path, const std::vector<uint8_t>& bytes)
        : ScratchFile(path, bytes.data(), bytes.size()) {}
    // By name in the scratch folder.
    ScratchFile(const std::string& name, const std::vector<uint8_t>& bytes) : ScratchFile(scratchPath(name), bytes) {}
    ScratchFile(const std::string& name, const std::string& text)
        : ScratchFile(scratchPath(name), text.data(), text.size()) {}
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(path_), ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const char16_t* path() const { return path_.c_str(); }

private:
    std::u16string path_;
};

// The folder of a test below the scratch folder: the prefix, then the test's
// name.
inline std::string testFolderPath(const std::string& prefix, const std::string& testName) {
    return std::string(NUVOK_TEST_TMP) + "/" + prefix + testName;
}
#endif

// A folder of a test's own and files in it by their path relative to it: a
// base of fixtures, which make the folder in their set-up (emptied first)
// and remove it in their tear-down.
class FolderBase {
protected:
    void makeFolder(const std::string& dir) {
        dir_ = dir;
        removeTree(dir_);
        std::filesystem::create_directories(dir_);
    }
    void removeFolder() { removeTree(dir_); }

    std::string native(const std::string& rel) const { return dir_ + "/" + rel; }
    std::u16string path(const std::string& rel) const { return u16(native(rel)); }

    void writeRaw(const std::string& rel, const std::string& bytes) const {
        writeBytes(native(rel), bytes.data(), bytes.size());
    }

    std::string readRaw(const std::string& rel) const {
        std::ifstream in(native(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool present(const std::string& rel) const { return std::filesystem::exists(native(rel)); }

    std::string dir_;
};

// Archives ----------------------------------------------------------------------

// A ZIP archive of stored members as archivers lay one out: local headers
// with the data, the central directory and its end record, true CRCs. The
// tests and fuzzing harnesses of every reader behind the host's archive code
// make their archives with it; a member's bytes come out of the reader as
// they went in.
//
// declared, when given, holds for each member the uncompressed size its
// headers declare instead of its true size (0: the true size), with the CRC
// of as many of its bytes: an archive that lies about its members, for the
// readers' checks of what they take from it.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& members,
                      const std::vector<uint32_t>& declared = {});
std::vector<uint8_t> storedZip(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members,
                               const std::vector<uint32_t>& declared = {});

}  // namespace nk::test

#endif
