// The BMP loader: the bytes as a bitmap file, loaded in each of the three
// output formats. A loaded picture is read whole; its block is never larger
// than 32 times the file and a palette (the reader's stated maximum).
#include <cstdint>

#include "bmp.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string path = nk::fuzz::writeInput("in.bmp", data, size);
    for (int32_t format = 0; format < 3; ++format) {
        void* pixels = nullptr;
        int32_t width = -1;
        int32_t height = -1;
        const int32_t rc = nk::loadBitmap(path.c_str(), &pixels, &width, &height, format);
        if (rc != 0) {
            FUZZ_CHECK(pixels == nullptr && width == -1 && height == -1);
            FUZZ_CHECK(rc == -1 || rc == -2 || rc == -4);
            continue;
        }
        FUZZ_CHECK(pixels != nullptr && width > 0 && height > 0);
        const uint64_t bytes = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) *
                                   (format == 0 ? 2 : format == 1 ? 4 : 1) +
                               (format == 2 ? 1024 : 0);
        FUZZ_CHECK(bytes <= uint64_t{size} * 32 + 1024);
        const auto* p = static_cast<const volatile uint8_t*>(pixels);
        uint32_t sum = 0;
        for (uint64_t i = 0; i < bytes; i += 61) sum += p[i];
        sum += p[bytes - 1];
        (void)sum;
        nk::memFree(pixels);
    }
    return 0;
}
