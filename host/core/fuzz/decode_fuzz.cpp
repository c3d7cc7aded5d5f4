// Text decoding: the first byte picks the encoding (0-6, 6 detecting it),
// the rest is the text. A decoded text is lines each ended by one 0 unit and
// the end mark 3 after the last, so neither unit may stand anywhere else.
#include <cstdint>

#include "decode.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size - 1 > UINT32_MAX) return 0;
    const int32_t encoding = data[0] % 7;
    const uint8_t* bytes = data + 1;
    const auto length = static_cast<uint32_t>(size - 1);

    char16_t* text = nullptr;
    int32_t units = -1;
    int32_t lines = -1;
    const int32_t rc = nk::decodeText(bytes, length, encoding, &text, &units, &lines);
    if (rc == 0) {
        FUZZ_CHECK(text != nullptr && units >= 1 && lines >= 0);
        FUZZ_CHECK(text[units - 1] == 3);
        int32_t ends = 0;
        for (int32_t i = 0; i < units - 1; ++i) {
            FUZZ_CHECK(text[i] != 3);
            if (text[i] == 0) ++ends;
        }
        FUZZ_CHECK(ends == lines);
        FUZZ_CHECK(units == 1 || text[units - 2] == 0);
        nk::memFree(text);
    } else {
        FUZZ_CHECK(text == nullptr);
        FUZZ_CHECK(rc == -1 || rc == -2 || rc == -4);
    }

    // Detection chooses a decoder that accepts the bytes and says how much
    // it makes of them.
    int32_t chosen = -1;
    const int32_t count = nk::detectTextEncoding(bytes, length, &chosen);
    if (count >= 0) {
        FUZZ_CHECK(chosen >= NKENC_ASCII && chosen <= NKENC_UTF16BE);
        FUZZ_CHECK(nk::decodeWith(chosen, bytes, length, nullptr) == count);
    } else {
        FUZZ_CHECK(count == -1 || count == -2);
    }
    return 0;
}
