// System descriptions: the bytes as "config/<name>.ini", read as the system
// list reads every description at start-up, then its own translations loaded
// and its texts resolved as the front end shows them.
#include <cstdint>

#include "fuzz_support.h"
#include "sysdesc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string path = nk::fuzz::writeInput("config/system.ini", data, size);
    NkSystem* system = nk::readConfigInfo(path.c_str());
    if (!system) return 0;
    FUZZ_CHECK(system->fileSlotCount <= nk::kMaxFileSlots && system->recentCount <= nk::kMaxRecentFiles);
    NKMOD_LANGTABLE strings{};
    nk::loadMachineStrings(&strings, nullptr, system);
    nk::fuzz::length16(nk::resolveStringRef(&strings, system->name));
    nk::fuzz::length16(nk::resolveStringRef(&strings, system->version));
    for (uint32_t k = 0; k < system->keyCount; ++k)
        nk::fuzz::length16(nk::resolveStringRef(&strings, system->keys[k].label));
    for (uint32_t s = 0; s < system->fileSlotCount; ++s) {
        nk::fuzz::length16(nk::resolveStringRef(&strings, system->fileSlots[s].title));
        FUZZ_CHECK(nk::fuzz::length16(system->fileSlots[s].path) < NKMOD_PATH_UNITS);
    }
    for (uint16_t id : {0, 1, 2, 100, 65535}) {
        const char16_t ref[3] = {1, id, 0};
        nk::fuzz::length16(nk::resolveStringRef(&strings, ref));
    }
    nk::freeMachineStrings(&strings);
    nk::freeSystem(system);
    return 0;
}
