// Helpers shared by the kinds of the platform module file.
#include "platformcommon.h"

namespace platform {

const NKMOD_HOST* host = nullptr;

void releaseInstanceBlock(NKMOD_INSTANCE* instance) {
    if (!instance) return;
    host->memFree(reinterpret_cast<char*>(instance) - sizeof(NKMOD_MACHINE*));
}

size_t copyText(char16_t* out, size_t capacity, const char16_t* text) {
    if (capacity == 0) return 0;
    size_t n = 0;
    if (text) {
        while (text[n] && n + 1 < capacity) {
            out[n] = text[n];
            ++n;
        }
    }
    out[n] = 0;
    return n;
}

namespace {
char16_t lowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c; }
}  // namespace

bool sameTextNoCase(const char16_t* a, const char16_t* b) {
    if (!a || !b) return a == b;
    for (; *a && *b; ++a, ++b) {
        if (lowerAscii(*a) != lowerAscii(*b)) return false;
    }
    return *a == *b;
}

}  // namespace platform
