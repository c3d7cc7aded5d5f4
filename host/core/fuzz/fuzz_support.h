// What the fuzzing harnesses share: a host started once in a program folder
// of its own, inputs written there as files for the readers that take paths,
// UTF-16 text, and checks that end the run with a message when a reader
// breaks a rule of its own.
//
// A harness is one source file defining LLVMFuzzerTestOneInput; it is built
// by nuvok_add_fuzzer as a libFuzzer program (fuzz build) or with
// replay_main.cpp, which runs it once over its corpus and regressions (the
// native sanitizer build). Everything a harness allocates for an input is
// freed before it returns: the leak checker runs after every input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "hostservices.h"
#include "loader.h"
#include "log.h"
#include "platform.h"
#include "testsupport/storedzip.h"
#include "text.h"

// A rule that the reader under test must keep; breaking it is a finding.
#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

namespace nk::fuzz {

inline std::u16string u16(const std::string& text) {
    std::u16string out;
    for (unsigned char c : text) out += static_cast<char16_t>(c);
    return out;
}

inline size_t length16(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Prints the host's log (ASCII, other units as '?') to stderr: why a set-up
// step failed.
inline void printLog() {
    nk::logReplay(
        [](const NKMOD_LOGENTRY* entry, void*) {
            std::string line;
            for (const char16_t* p = entry->text; *p; ++p) line += *p < 0x80 ? static_cast<char>(*p) : '?';
            std::fprintf(stderr, "log: %s\n", line.c_str());
        },
        nullptr);
}

// The program folder, made afresh (empty) under the temporary folder and
// removed at exit; the host is started in it the first time this is called.
// The host makes it the current folder, so paths that readers build
// ("setup/%s.setup", "state/...") resolve inside it: paths given to the
// harness must be absolute.
inline const std::string& programFolder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/nuvok-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("nuvok fuzz: no temporary folder");
            std::abort();
        }
        std::filesystem::create_directories(pattern + "/config");
        std::filesystem::create_directories(pattern + "/setup");
        std::filesystem::create_directories(pattern + "/state");
        static std::string removeAtExit;
        removeAtExit = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        setProgramFolderForTests(u16(pattern).c_str());
        if (buildHostServices() != 0) {
            std::fprintf(stderr, "nuvok fuzz: the host did not start\n");
            std::abort();
        }
        return pattern;
    }();
    return folder;
}

// Writes the input to a file of the program folder (relative name, "/"
// separators) and returns the path the host takes for it: the relative one,
// as the host's own paths are. Written directly,
// not through the host's safe replacement, which waits for the disk.
inline std::u16string writeInput(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = programFolder() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::fprintf(stderr, "nuvok fuzz: %s could not be written\n", name.c_str());
        std::abort();
    }
    return u16(name);
}

// Lines the host's log has taken so far: a reader that refuses an input
// must say why, so the count grows.
inline uint32_t logMark() { return logWriteIndex(); }

using nk::test::storedZip;

inline std::u16string writeInput(const std::string& name, const std::string& bytes) {
    return writeInput(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace nk::fuzz
