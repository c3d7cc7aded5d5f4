// Small text helpers of the assembler front end and its character classes.
#include <string.h>

#include "asmcore.h"

namespace nkasm {

const NKMOD_HOST* host = nullptr;

namespace {

// Character classes of the first 128 units; others belong to no class.
struct ClassTable {
    uint8_t c[128];
    constexpr ClassTable() : c{} {
        for (int i = 'A'; i <= 'Z'; ++i) c[i] = kClassLabel | kClassToken;
        for (int i = 'a'; i <= 'z'; ++i) c[i] = kClassLabel | kClassToken | kClassLower;
        for (int i = '0'; i <= '9'; ++i) c[i] = kClassLabel | kClassToken | kClassDigit | kClassHex;
        for (int i = 'A'; i <= 'F'; ++i) c[i] |= kClassHex;
        for (int i = 'a'; i <= 'f'; ++i) c[i] |= kClassHex;
        c['_'] = kClassLabel | kClassToken;
        c['#'] = kClassToken;
        c['$'] = kClassToken;
        c['%'] = kClassToken;
        c['\''] = kClassToken;
        const char delimiters[] = " !\"#$%&'()*+,-./<=>@[\\]^`{|}~";
        for (const char* p = delimiters; *p; ++p) c[static_cast<unsigned char>(*p)] |= kClassDelimiter;
        c[' '] |= kClassBlank;
        c['\t'] |= kClassBlank;
    }
};

constexpr ClassTable kClasses;

} // namespace

uint8_t charClass(char16_t c) { return c < 128 ? kClasses.c[c] : 0; }

size_t textLength(const char16_t* text) {
    size_t n = 0;
    if (text) {
        while (text[n]) ++n;
    }
    return n;
}

bool sameText(const char16_t* a, const char16_t* b) {
    if (!a || !b) return a == b;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

char16_t upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool sameTextNoCase(const char16_t* a, const char16_t* b) {
    if (!a || !b) return a == b;
    while (*a && upper(*a) == upper(*b)) {
        ++a;
        ++b;
    }
    return upper(*a) == upper(*b);
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

void formatHex(uint32_t value, int digits, char16_t* out) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = kDigits[value & 15];
        value >>= 4;
    }
    out[digits] = 0;
}

char16_t* poolCopy(AsmContext* ctx, const char16_t* text, size_t count) {
    if (count >= 0x7FFFFFFF / 2) return nullptr;
    auto* copy = static_cast<char16_t*>(host->poolAlloc(&ctx->text, static_cast<uint32_t>((count + 1) * 2)));
    if (!copy) return nullptr;
    if (count) memcpy(copy, text, count * sizeof(char16_t));
    copy[count] = 0;
    return copy;
}

char16_t* trim(char16_t* text) {
    while (isBlank(*text)) ++text;
    size_t n = textLength(text);
    while (n > 0 && isBlank(text[n - 1])) text[--n] = 0;
    return text;
}

} // namespace nkasm
