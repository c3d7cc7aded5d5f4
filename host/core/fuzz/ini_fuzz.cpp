// Settings-text files: the bytes decoded as loadIniFile decodes a file, then
// parsed; every section and entry of an accepted text is looked up again
// through the getters, which must find what the parse stored.
#include <cstdint>
#include <cstring>

#include "decode.h"
#include "fuzz_support.h"
#include "ini.h"

namespace {

bool sameText(const char16_t* a, const char16_t* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

void walk(const NKMOD_INI* ini) {
    uint32_t entries = 0;
    for (uint32_t s = 0; s < ini->sectionCount; ++s) {
        const NKMOD_INISECTION& section = ini->sectionArray[s];
        FUZZ_CHECK(section.name != nullptr && section.line >= 1);
        // Lookups find the first section of a name.
        const NKMOD_INISECTION* found = nk::iniSection(ini, section.name);
        FUZZ_CHECK(found != nullptr && sameText(found->name, section.name) && found <= &section);
        for (uint32_t e = 0; e < section.entryCount; ++e) {
            const NKMOD_INIENTRY& entry = section.entries[e];
            FUZZ_CHECK(entry.section == &section && entry.line > section.line);
            FUZZ_CHECK(entry.key[0] != 0 && entry.value != nullptr);
            const NKMOD_INIENTRY* first = nk::iniEntry(&section, entry.key);
            FUZZ_CHECK(first != nullptr && first <= &entry && sameText(first->key, entry.key));
            const int32_t i = nk::iniInt(&section, entry.key, -100, 100, 12345);
            FUZZ_CHECK(i == 12345 || (i >= -100 && i <= 100));
            const uint32_t u = nk::iniUInt(&section, entry.key, 5, 50, 7);
            FUZZ_CHECK(u == 7 || (u >= 5 && u <= 50));
            nk::iniIntIn(ini, section.name, entry.key, INT32_MIN, INT32_MAX, 0);
            ++entries;
        }
    }
    FUZZ_CHECK(entries == ini->entryCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    char16_t* text = nullptr;
    if (nk::decodeText(data, static_cast<uint32_t>(size), NKENC_DETECT, &text, nullptr, nullptr) != 0) return 0;
    if (NKMOD_INI* ini = nk::parseIniText(text)) {
        walk(ini);
        nk::freeIniFile(ini);
    }
    nk::memFree(text);
    return 0;
}
