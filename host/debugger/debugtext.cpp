#include "debugtext.h"

#include "format.h"

namespace nk {

void formatElapsedTime(uint64_t ticks, uint32_t frequency, char16_t* out, size_t capacity) {
    if (!out || capacity == 0) return;
    out[0] = 0;
    if (ticks == 0 || frequency == 0) return;
    // Whole seconds and the rest apart: ticks x 10^9 would overflow 64 bits
    // after some minutes of emulated time.
    const uint64_t seconds = ticks / frequency;
    const uint64_t rest = ticks % frequency;
    const uint64_t restNs = rest * 1000000000u / frequency; // rest < 2^32: no overflow
    const unsigned long long cycles = ticks / 2;
    if (seconds == 0 && restNs < 1000u) {
        formatText(out, capacity, u"%uns : %lluclk", static_cast<uint32_t>(restNs), cycles);
    } else if (seconds == 0 && restNs < 1000000u) {
        formatText(out, capacity, u"%u.%02uus : %lluclk", static_cast<uint32_t>(restNs / 1000u),
                   static_cast<uint32_t>((restNs / 10u) % 100u), cycles);
    } else if (seconds == 0) {
        formatText(out, capacity, u"%u.%02ums : %lluclk", static_cast<uint32_t>(restNs / 1000000u),
                   static_cast<uint32_t>((restNs / 10000u) % 100u), cycles);
    } else {
        // Hundredths of the rest: floor(rest x 100 / f), as the nanoseconds
        // would give them.
        formatText(out, capacity, u"%llu.%02us : %lluclk", static_cast<unsigned long long>(seconds),
                   static_cast<uint32_t>(rest * 100u / frequency), cycles);
    }
}

uint32_t addressDigits(uint32_t lastAddress) {
    uint32_t digits = 1;
    while (digits < 8 && (lastAddress >> (4 * digits)) != 0) ++digits;
    return digits;
}

void formatPrefixedAddress(uint32_t address, uint32_t lastAddress, char16_t* out, size_t capacity) {
    formatText(out, capacity, u"0x%0*x", static_cast<int32_t>(addressDigits(lastAddress)), address);
}

void formatAddressRange(uint32_t first, uint32_t last, char16_t* out, size_t capacity) {
    const int32_t digits = static_cast<int32_t>(addressDigits(last));
    formatText(out, capacity, u"0x%0*x - 0x%0*x", digits, first, digits, last);
}

void formatBreakpointRow(const char16_t* name, int32_t line, uint32_t address, uint32_t lastAddress, char16_t* out,
                         size_t capacity) {
    if (line != 0 && name) {
        formatText(out, capacity, u"%s(%d)", name, line);
    } else {
        formatPrefixedAddress(address, lastAddress, out, capacity);
    }
}

}  // namespace nk
