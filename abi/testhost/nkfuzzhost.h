// What a fuzzing harness may ask of a host, beyond nktesthost.h: the host
// started once in a program folder of the harness's own, inputs written there
// as files for the readers that take paths, and a check that ends the run
// with a message when a reader breaks a rule of its own.
//
// A harness is one source file defining LLVMFuzzerTestOneInput; it is built
// by nuvok_add_fuzzer as a libFuzzer program (fuzz build) or with a replay
// entry that runs it once over its corpus and regressions (the native
// sanitizer build), and links the library nkfuzzhost. Everything a harness
// allocates for an input is freed before it returns: the leak checker runs
// after every input.
#ifndef NKFUZZHOST_H
#define NKFUZZHOST_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nkmod.h"
#include "nktesthost.h"

// Whether the sanitizer in the build counts the heap's bytes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NK_FUZZ_HEAP_COUNTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NK_FUZZ_HEAP_COUNTED 1
#endif
#endif
#ifdef NK_FUZZ_HEAP_COUNTED
// The sanitizers' allocator count (their public interface; GCC ships the
// runtime without its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

// A rule that the reader under test must keep; breaking it is a finding.
#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

namespace nk::fuzz {

using nk::test::logMark;
using nk::test::storedZip;
using nk::test::u16;

// Ends the run when the heap holds more than the harness's memory limit
// (MALLOC_LIMIT_MB of nuvok_add_fuzzer, which libFuzzer applies to single
// allocations only): a reader that builds a large model of a small input
// out of many small blocks is a finding too. Called while the model is held.
inline void checkHeap() {
#if defined(NK_FUZZ_HEAP_COUNTED) && defined(NUVOK_FUZZ_MALLOC_LIMIT_MB)
    const size_t held = __sanitizer_get_current_allocated_bytes();
    if (held > size_t{NUVOK_FUZZ_MALLOC_LIMIT_MB} << 20) {
        std::fprintf(stderr, "nuvok fuzz: the heap holds %zu MB, more than the limit of %d MB\n", held >> 20,
                     NUVOK_FUZZ_MALLOC_LIMIT_MB);
        std::abort();
    }
#endif
}

inline size_t length16(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// The program folder, made afresh (empty, with config/, setup/ and state/)
// under the temporary folder and removed at exit; the host is started in it
// the first time this is called. The host makes it the current folder, so
// paths that readers build ("setup/%s.setup", "state/...") resolve inside
// it: paths given to the harness must be absolute.
const std::string& programFolder();

// The services table of the host started in programFolder().
const NKMOD_HOST* hostTable();

// Writes the input to a file of the program folder (relative name, "/"
// separators) and returns the path the host takes for it: the relative one,
// as the host's own paths are. Written directly, not through the host's
// safe replacement, which waits for the disk.
inline std::u16string writeInput(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = programFolder() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::fprintf(stderr, "nuvok fuzz: %s could not be written\n", name.c_str());
        std::abort();
    }
    return u16(name);
}

inline std::u16string writeInput(const std::string& name, const std::string& bytes) {
    return writeInput(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace nk::fuzz

#endif
