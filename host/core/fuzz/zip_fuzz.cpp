// ZIP archives: the bytes as an archive file, opened, listed with and
// without an extension list, and every member read as a module would: from
// its start without opening it, opened with reads and seeks back and forth,
// as text, and loaded whole. No block is ever larger than 1,032 times the
// archive and its decoded text twice that (the reader's stated maximum).
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "zip.h"

namespace {

constexpr uint32_t kMaxMembers = 32;
constexpr uint32_t kBuffer = 4096;

void readMember(NKMOD_ZIP* zip, const NKMOD_ZIPENTRY& entry, std::vector<uint8_t>& buffer) {
    const uint32_t size = entry.size;
    const uint32_t part = size < kBuffer ? size : kBuffer;
    const int32_t whole = nk::zipReadEntry(zip, buffer.data(), part);
    FUZZ_CHECK(whole == 0 || whole == -1 || whole == -2);

    if (nk::zipOpenEntry(zip) == 0) {
        FUZZ_CHECK(nk::zipOpenEntry(zip) == -3);
        nk::zipReadEntry(zip, buffer.data(), part / 2);
        nk::zipSeekEntry(zip, part / 3);
        nk::zipSeekEntry(zip, part);
        nk::zipSeekEntry(zip, 1);
        nk::zipReadEntry(zip, buffer.data(), part > 0 ? part - 1 : 0);
        nk::zipSeekEntry(zip, size);
        nk::zipReadEntry(zip, buffer.data(), 1);
        FUZZ_CHECK(nk::zipCloseEntry(zip) == 0);
    }
    FUZZ_CHECK(nk::zipCloseEntry(zip) == -3);

    char16_t* text = nullptr;
    int32_t units = -1;
    int32_t lines = -1;
    if (nk::zipReadText(zip, NKENC_DETECT, &text, &units, &lines) == 0) {
        FUZZ_CHECK(text != nullptr && units >= 1 && text[units - 1] == 3);
        nk::memFree(text);
    } else {
        FUZZ_CHECK(text == nullptr);
    }
}

void list(NKMOD_ZIP* zip, const char16_t* extensions, std::vector<uint8_t>& buffer) {
    NKMOD_ZIPENTRY entry;
    int32_t rc = nk::zipFirst(zip, extensions, &entry);
    for (uint32_t n = 0; rc == 0 && n < kMaxMembers; ++n) {
        FUZZ_CHECK(nk::fuzz::length16(entry.name) < 257);
        readMember(zip, entry, buffer);
        rc = nk::zipNext(zip, &entry);
    }
    FUZZ_CHECK(rc == 0 || rc == 1 || rc == -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string path = nk::fuzz::writeInput("in.zip", data, size);
    std::vector<uint8_t> buffer(kBuffer);
    if (NKMOD_ZIP* zip = nk::zipOpen(path.c_str())) {
        list(zip, u"", buffer);
        list(zip, u"bin;ROM;txt;zip", buffer);
        nk::zipClose(zip);
    }
    char16_t name[514];
    void* block = nullptr;
    uint32_t bytes = 0;
    const int32_t rc = nk::zipLoadFile(path.c_str(), u"", name, &block, &bytes);
    if (rc == 0) {
        FUZZ_CHECK(block != nullptr);
        const auto* p = static_cast<const volatile uint8_t*>(block);
        FUZZ_CHECK(p[bytes] == 0 && p[bytes + 3] == 0);
        nk::memFree(block);
    } else {
        FUZZ_CHECK(block == nullptr && bytes == 0 && rc >= -2 && rc <= 1);
    }
    return 0;
}
