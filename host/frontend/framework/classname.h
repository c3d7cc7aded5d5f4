// Generated window-class names: "WC<kind>_<CRC>" where the CRC covers the
// class's attributes, so equal attributes share one class per window kind.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nk {

// The reflected CRC-32 (polynomial 0xEDB88320, initial value and final
// complement 0xFFFFFFFF), equal to zlib's crc32(0, bytes, length).
uint32_t frameworkCrc32(const void* bytes, size_t length);

// CRC of the seven attributes (instance, window procedure, class style, icon,
// cursor, background brush, small icon), each as 32-bit little-endian.
uint32_t classAttributesCrc(const uint32_t attributes[7]);

constexpr size_t kClassNameUnits = 16;

// "WC%d_%08lX" of kind and crc, at most 15 units and a terminator.
void formatClassName(char16_t name[kClassNameUnits], int32_t kind, uint32_t crc);

}  // namespace nk
