// Machine state files: the bytes as a machine's state file and as a
// program's save file, offered to the two clocks of a small machine. A file
// that is no state file is refused whole before any module sees it.
#include <cstdint>

#include "fuzz_machine.h"
#include "statefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NKMOD_MACHINE* machine = nk::fuzz::fuzzMachine();
    for (const char16_t* keyword : {u"state", u"image"}) {
        // A refused file is set aside (as "<path>.bad", or "<path>.refused"
        // when some of its records were refused): write it afresh.
        const std::u16string path = nk::fuzz::writeInput("state/fuzz.state", data, size);
        const int32_t rc = nk::loadMachineState(machine, path.c_str(), keyword);
        FUZZ_CHECK(rc >= -2 && rc <= 1);
    }
    return 0;
}
