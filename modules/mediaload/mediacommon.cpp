// Helpers shared by the kinds of the mediaload module file.
#include "mediacommon.h"

namespace media {

const NKMOD_HOST* host = nullptr;

bool copyText(char16_t* out, size_t capacity, const char16_t* text) {
    if (capacity == 0) return false;
    size_t n = 0;
    if (text) {
        while (text[n] && n + 1 < capacity) {
            out[n] = text[n];
            ++n;
        }
    }
    out[n] = 0;
    return !text || text[n] == 0;
}

size_t textLength(const char16_t* text) {
    size_t n = 0;
    while (text && text[n]) ++n;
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

bool sameText(const char16_t* a, const char16_t* b) {
    if (!a || !b) return a == b;
    for (; *a && *b; ++a, ++b) {
        if (*a != *b) return false;
    }
    return *a == *b;
}

}  // namespace media
