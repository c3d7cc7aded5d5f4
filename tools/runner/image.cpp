// Frames of the runner: their hash and their PNG image; its sound as a WAV
// file.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "runner.h"

namespace nk::runner {

namespace {

void putWord(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// A chunk: length, type, data, and the CRC-32 of type and data.
void putChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    putWord(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    putWord(out, static_cast<uint32_t>(crc));
}

}  // namespace

uint32_t Frame::hash() const {
    return static_cast<uint32_t>(crc32(0L, rgb.data(), static_cast<uInt>(rgb.size())));
}

bool writePng(const Frame& frame, const std::string& path) {
    if (frame.width == 0 || frame.height == 0 || frame.rgb.size() != size_t{frame.width} * frame.height * 3) {
        return false;
    }
    // Each row starts with its filter type, 0 (none).
    const size_t rowBytes = size_t{frame.width} * 3;
    std::vector<uint8_t> raw;
    raw.reserve((rowBytes + 1) * frame.height);
    for (uint32_t y = 0; y < frame.height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), frame.rgb.begin() + static_cast<ptrdiff_t>(y * rowBytes),
                   frame.rgb.begin() + static_cast<ptrdiff_t>((y + 1) * rowBytes));
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
    packed.resize(packedSize);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putWord(header, frame.width);
    putWord(header, frame.height);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter choice, no interlace
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", {});

    std::ofstream file(std::filesystem::u8path(path), std::ios::binary);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(file);
}

namespace {

// RIFF, a "fmt " chunk of PCM with 2 channels of 16 bits, the data's header.
void wavHeader(uint8_t* out, uint32_t rate, uint32_t dataBytes) {
    size_t at = 0;
    const auto put = [out, &at](uint32_t value, int bytes) {
        for (int k = 0; k < bytes; ++k) out[at++] = static_cast<uint8_t>(value >> (8 * k));
    };
    const auto tag = [out, &at](const char* text) {
        for (int k = 0; k < 4; ++k) out[at++] = static_cast<uint8_t>(text[k]);
    };
    tag("RIFF");
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2); // PCM
    put(2, 2); // stereo
    put(rate, 4);
    put(rate * 4, 4); // bytes a second
    put(4, 2);        // bytes a frame
    put(16, 2);
    tag("data");
    put(dataBytes, 4);
}

// The largest data chunk the header's 32-bit sizes can give.
constexpr uint64_t kMaxWavData = 0xFFFFFFFFu - 36;

}  // namespace

WavWriter::~WavWriter() = default;

bool WavWriter::open(const std::string& path, uint32_t rate) {
    file_.close();
    file_.clear();
    rate_ = rate;
    dataBytes_ = 0;
    filled_ = 0;
    if (rate == 0) return false;
    file_.open(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    if (!file_) return false;
    // The sizes come at finish.
    uint8_t header[kWavHeaderBytes];
    wavHeader(header, rate, 0);
    file_.write(reinterpret_cast<const char*>(header), sizeof header);
    return static_cast<bool>(file_);
}

void WavWriter::append(const int16_t* samples, size_t count) {
    dataBytes_ += uint64_t{count} * 2;
    // Little-endian whatever the host's order, written a megabyte at a time:
    // the sound comes in blocks of 10 ms.
    if (pending_.empty()) pending_.resize(kWriteBytes);
    while (count > 0) {
        const size_t n = std::min(count, (kWriteBytes - filled_) / 2);
        uint8_t* out = pending_.data() + filled_;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(out, samples, n * 2); // the host's order is the file's
#else
        for (size_t k = 0; k < n; ++k) {
            const auto value = static_cast<uint16_t>(samples[k]);
            out[2 * k] = static_cast<uint8_t>(value);
            out[2 * k + 1] = static_cast<uint8_t>(value >> 8);
        }
#endif
        filled_ += n * 2;
        samples += n;
        count -= n;
        if (filled_ == kWriteBytes) flush();
    }
}

void WavWriter::flush() {
    if (filled_ == 0) return;
    file_.write(reinterpret_cast<const char*>(pending_.data()), static_cast<std::streamsize>(filled_));
    filled_ = 0;
}

bool WavWriter::finish() {
    if (!file_.is_open()) return false;
    flush();
    bool ok = static_cast<bool>(file_) && dataBytes_ <= kMaxWavData;
    if (ok) {
        uint8_t header[kWavHeaderBytes];
        wavHeader(header, rate_, static_cast<uint32_t>(dataBytes_));
        file_.seekp(0);
        file_.write(reinterpret_cast<const char*>(header), sizeof header);
        ok = static_cast<bool>(file_);
    }
    file_.close();
    return ok && static_cast<bool>(file_);
}

bool writeWav(const std::vector<int16_t>& samples, uint32_t rate, const std::string& path) {
    if (uint64_t{samples.size()} * 2 > kMaxWavData) return false;
    WavWriter writer;
    if (!writer.open(path, rate)) return false;
    writer.append(samples.data(), samples.size());
    return writer.finish();
}

}  // namespace nk::runner
