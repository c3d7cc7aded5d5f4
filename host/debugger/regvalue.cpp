#include "regvalue.h"

#include "format.h"
#include "numparse.h"
#include "settings.h"

namespace nk {

void formatRegisterValue(uint32_t width, uint32_t value, char16_t* out, size_t capacity) {
    if (!out || capacity == 0) return;
    out[0] = 0;
    if (width == 0) return;
    if (width <= 7) {
        formatText(out, capacity, u"%d", static_cast<int32_t>(value));
        return;
    }
    uint32_t digits = (width + 3) / 4;
    if (digits > 8) digits = 8;
    formatText(out, capacity, u"0x%0*x", static_cast<int32_t>(digits), value);
}

int32_t parseRegisterInput(const char16_t* text, uint32_t width, uint32_t* value) {
    uint32_t typed = 0;
    const int32_t result = parseNumberText(text, 0, &typed);
    if (result < 0) return result;
    if (width < 32) {
        const uint32_t largest = (1u << width) - 1;
        if (typed > largest) typed = largest;
    }
    *value = typed;
    return kHrOk;
}

}  // namespace nk
