#include "classname.h"

namespace nk {

namespace {

struct CrcTable {
    uint32_t entries[256];
    CrcTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t crc = i;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
            entries[i] = crc;
        }
    }
};

}  // namespace

uint32_t frameworkCrc32(const void* bytes, size_t length) {
    static const CrcTable table;
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) crc = table.entries[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

uint32_t classAttributesCrc(const uint32_t attributes[7]) {
    uint8_t bytes[28];
    for (int i = 0; i < 7; ++i) {
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(attributes[i] >> (8 * b));
    }
    return frameworkCrc32(bytes, sizeof bytes);
}

void formatClassName(char16_t name[kClassNameUnits], int32_t kind, uint32_t crc) {
    char text[32];
    size_t n = 0;
    text[n++] = 'W';
    text[n++] = 'C';
    // The kind in decimal, with its sign.
    uint32_t magnitude = kind < 0 ? 0u - static_cast<uint32_t>(kind) : static_cast<uint32_t>(kind);
    if (kind < 0) text[n++] = '-';
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) text[n++] = digits[--count];
    text[n++] = '_';
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = 28; shift >= 0; shift -= 4) text[n++] = hex[(crc >> shift) & 0xF];
    // At most 15 characters fit before the terminator.
    if (n > kClassNameUnits - 1) n = kClassNameUnits - 1;
    for (size_t i = 0; i < n; ++i) name[i] = static_cast<char16_t>(text[i]);
    name[n] = u'\0';
}

}  // namespace nk
