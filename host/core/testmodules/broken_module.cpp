// Module files the loader must refuse, one per variant (TESTMOD_BROKEN):
//   1 answers an absurd kind count;
//   2 fills a record without a create function;
//   3 lacks the export altogether;
//   4 (Windows only) a library whose start-up refuses to load.
// Each would declare a kind named after the variant if it were accepted.
#include "nkmod.h"

#if TESTMOD_BROKEN == 4
#include <windows.h>
#endif

namespace {

NKMOD_INSTANCE* createNothing(NKMOD_MACHINE*, uint32_t) { return nullptr; }

void fill(NKMOD_INFO& record, const char16_t* name, bool withCreate) {
    record.name = name;
    record.version = 0x00010000;
    record.category = NKMOD_CATEGORY_PLAIN;
    record.portCount = 0;
    record.ports = nullptr;
    record.create.plain = withCreate ? createNothing : nullptr;
}

}  // namespace

#if TESTMOD_BROKEN == 1
extern "C" NKMOD_EXPORT uint32_t nkmod_getModuleInfo(const NKMOD_HOST*, NKMOD_INFO* records) {
    // Enough kinds that their records would not fit 32 bits of memory.
    if (records) fill(records[0], u"absurd", true);
    return 0x40000000u;
}
#elif TESTMOD_BROKEN == 2
extern "C" NKMOD_EXPORT uint32_t nkmod_getModuleInfo(const NKMOD_HOST*, NKMOD_INFO* records) {
    if (records) {
        fill(records[0], u"badgood", true);
        fill(records[1], u"badrecord", false);
    }
    return 2;
}
#elif TESTMOD_BROKEN == 3
extern "C" NKMOD_EXPORT uint32_t nkmod_getModuleInfoMisspelt(const NKMOD_HOST*, NKMOD_INFO* records) {
    if (records) fill(records[0], u"noexport", true);
    return 1;
}
#elif TESTMOD_BROKEN == 4
extern "C" NKMOD_EXPORT uint32_t nkmod_getModuleInfo(const NKMOD_HOST*, NKMOD_INFO* records) {
    if (records) fill(records[0], u"junk", true);
    return 1;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) { return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE; }
#else
#error "unknown TESTMOD_BROKEN"
#endif
