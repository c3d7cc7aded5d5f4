// A module file for the loader's tests. It is built once per variant
// (TESTMOD_VARIANT); each variant declares its own kinds, some of them under
// names that another variant or the host also uses. A kind's version holds
// the variant, so a test can tell which file a registered kind came from.
#include "nkmod.h"

namespace {

struct Kind {
    const char16_t* name;
    uint32_t category;
};

#if TESTMOD_VARIANT == 1 // dupa.nkmod
constexpr Kind kinds[] = {{u"dup", NKMOD_CATEGORY_PLAIN}, {u"dupa", NKMOD_CATEGORY_PLAIN}};
#elif TESTMOD_VARIANT == 2 // Dupb.nkmod
constexpr Kind kinds[] = {{u"dup", NKMOD_CATEGORY_PLAIN}, {u"dupb", NKMOD_CATEGORY_CPU}};
#elif TESTMOD_VARIANT == 3 // mem.nkmod: a built-in kind's name
constexpr Kind kinds[] = {{u"memory", NKMOD_CATEGORY_PLAIN}, {u"memtwin", NKMOD_CATEGORY_PLAIN}};
#elif TESTMOD_VARIANT == 4 // UPPER.NKMOD
constexpr Kind kinds[] = {{u"upper", NKMOD_CATEGORY_PLAIN}};
#elif TESTMOD_VARIANT == 5 // extra.nkmod/inner.nkmod, listed before mem.nkmod
constexpr Kind kinds[] = {{u"extra", NKMOD_CATEGORY_FILE}, {u"memtwin", NKMOD_CATEGORY_PLAIN}};
#elif TESTMOD_VARIANT == 6 // plain/plain.nkmod
constexpr Kind kinds[] = {{u"plain", NKMOD_CATEGORY_PLAIN}};
#elif TESTMOD_VARIANT == 7 // .hidden.nkmod/hidden.nkmod
constexpr Kind kinds[] = {{u"hidden", NKMOD_CATEGORY_PLAIN}};
#elif TESTMOD_VARIANT == 8 // extra.nkmod/deep.nkmod/deep.nkmod
constexpr Kind kinds[] = {{u"deep", NKMOD_CATEGORY_PLAIN}};
#elif TESTMOD_VARIANT == 9 // a file named only ".nkmod"
constexpr Kind kinds[] = {{u"dotonly", NKMOD_CATEGORY_PLAIN}};
#elif TESTMOD_VARIANT == 10 // empty.nkmod: declares nothing
constexpr Kind* kinds = nullptr;
#elif TESTMOD_VARIANT == 11 // a name too long for the loader's path buffer
constexpr Kind kinds[] = {{u"longname", NKMOD_CATEGORY_PLAIN}};
#else
#error "unknown TESTMOD_VARIANT"
#endif

#if TESTMOD_VARIANT == 10
constexpr uint32_t kindCount = 0;
#else
constexpr uint32_t kindCount = sizeof kinds / sizeof kinds[0];
#endif

NKMOD_INSTANCE* createNothing(NKMOD_MACHINE*, uint32_t) { return nullptr; }

}  // namespace

extern "C" NKMOD_EXPORT uint32_t nkmod_getModuleInfo(const NKMOD_HOST* host, NKMOD_INFO* records) {
    if (records && host) {
        for (uint32_t i = 0; i < kindCount; ++i) {
            NKMOD_INFO& record = records[i];
            record.name = kinds[i].name;
            record.version = static_cast<uint32_t>(TESTMOD_VARIANT) << 16;
            record.category = kinds[i].category;
            record.portCount = 0;
            record.ports = nullptr;
            // Every category's create function has the owner first; the
            // loader only needs one to be there.
            record.create.plain = createNothing;
        }
    }
    return kindCount;
}
