// WAV layouts and tape segments.
#include "tape.h"

#include <cstring>

namespace periph {

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// Looks for a chunk from offset on: true with the offset of its header and
// its size, false when the file ends first.
bool findChunk(TapeReadAt read, void* context, uint64_t fileSize, uint64_t offset, const char* id, uint64_t* at,
               uint32_t* size) {
    while (offset + 8 <= fileSize) {
        uint8_t header[8];
        if (!read(context, offset, header, 8)) return false;
        const uint32_t length = get32(header + 4);
        if (std::memcmp(header, id, 4) == 0) {
            *at = offset;
            *size = length;
            return true;
        }
        offset += 8 + uint64_t{length} + (length & 1);
    }
    return false;
}

bool formatUsable(const WavFormat& f) {
    if (f.tag != 1 || f.channels < 1 || f.channels > 2 || f.rate == 0) return false;
    if (f.bits != 8 && f.bits != 16) return false;
    if (f.blockAlign != f.bits * f.channels / 8) return false;
    return uint64_t{f.byteRate} == uint64_t{f.rate} * f.blockAlign;
}

}  // namespace

int32_t parseWav(TapeReadAt read, void* context, uint64_t fileSize, WavLayout* out) {
    uint8_t riff[12];
    if (fileSize < 12 || !read(context, 0, riff, 12)) return NKRESULT_BADARG;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return NKRESULT_BADARG;
    const uint64_t riffEnd = uint64_t{get32(riff + 4)} + 8;

    uint64_t fmtAt = 0;
    uint32_t fmtSize = 0;
    if (!findChunk(read, context, fileSize, 12, "fmt ", &fmtAt, &fmtSize) || fmtSize < 16) return NKRESULT_BADARG;
    uint8_t fmt[16];
    if (fmtAt + 8 + 16 > fileSize || !read(context, fmtAt + 8, fmt, 16)) return NKRESULT_BADARG;
    WavFormat f{get16(fmt), get16(fmt + 2), get32(fmt + 4), get32(fmt + 8), get16(fmt + 12), get16(fmt + 14)};
    if (!formatUsable(f)) return NKRESULT_BADARG;

    uint64_t dataAt = 0;
    uint32_t declared = 0;
    const uint64_t afterFmt = fmtAt + 8 + uint64_t{fmtSize} + (fmtSize & 1);
    if (!findChunk(read, context, fileSize, afterFmt, "data", &dataAt, &declared)) return NKRESULT_BADARG;
    // The samples end where the chunk says, but never beyond what the RIFF
    // size leaves or beyond the file: a cut file plays what it holds.
    const uint64_t start = dataAt + 8;
    uint64_t size = declared;
    if (riffEnd < start + size) size = riffEnd > start ? riffEnd - start : 0;
    if (fileSize < start + size) size = fileSize > start ? fileSize - start : 0;
    size -= size % f.blockAlign;
    if (size == 0 || dataAt > UINT32_MAX || size > UINT32_MAX) return NKRESULT_BADARG;
    out->format = f;
    out->dataOffset = static_cast<uint32_t>(dataAt);
    out->dataSize = static_cast<uint32_t>(size);
    return NKRESULT_OK;
}

void makeWavHeader(uint8_t* h, uint32_t rate, uint32_t dataSize) {
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataSize);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, 1);
    put32(h + 24, rate);
    put32(h + 28, rate);
    put16(h + 32, 1);
    put16(h + 34, 8);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataSize);
}

void readSegments(const NKMOD_HOST* host, const NKMOD_INI* ini, uint32_t byteRate, uint32_t dataSize,
                  TapeSegment* segments) {
    for (uint32_t k = 0; k < kSegments; ++k) {
        TapeSegment& s = segments[k];
        std::memset(&s, 0, sizeof s);
        char16_t name[] = u"segment0";
        name[7] = static_cast<char16_t>(u'0' + k);
        const NKMOD_INISECTION* section = ini ? host->iniSection(ini, name) : nullptr;
        if (!section) continue;
        const NKMOD_INIENTRY* comment = host->iniEntry(section, u"comment");
        const NKMOD_INIENTRY* startEntry = host->iniEntry(section, u"start");
        const NKMOD_INIENTRY* endEntry = host->iniEntry(section, u"end");
        int32_t startSeconds = 0;
        int32_t endSeconds = 0;
        if (!comment || !startEntry || !endEntry || host->parseSigned(startEntry->value, 0, &startSeconds) < 0 ||
            host->parseSigned(endEntry->value, 0, &endSeconds) < 0) {
            continue;
        }
        startSeconds = startSeconds < 0 ? 0 : (startSeconds > kMaxTapeSeconds ? kMaxTapeSeconds : startSeconds);
        endSeconds = endSeconds < -1 ? -1 : (endSeconds > kMaxTapeSeconds ? kMaxTapeSeconds : endSeconds);
        const uint64_t start = uint64_t{static_cast<uint32_t>(startSeconds)} * byteRate;
        const uint64_t end = endSeconds < 0 ? dataSize : uint64_t{static_cast<uint32_t>(endSeconds)} * byteRate;
        if (end < start || end > dataSize) continue;
        // The label: the comment without its quotes, 18 characters of 7
        // bits, padded with spaces.
        const char16_t* text = comment->value;
        size_t length = 0;
        while (text[length]) ++length;
        if (length >= 2 && text[0] == u'"' && text[length - 1] == u'"') {
            ++text;
            length -= 2;
        }
        for (uint32_t i = 0; i < kSegmentLabel; ++i) s.label[i] = i < length ? static_cast<char>(text[i] & 0x7F) : ' ';
        s.label[kSegmentLabel] = 0;
        s.start = static_cast<uint32_t>(start);
        s.end = static_cast<uint32_t>(end);
        s.valid = 1;
    }
}

}  // namespace periph
