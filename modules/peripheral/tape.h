// What the data recorder reads of a tape file, with no file behind it: the
// layout of a WAV file (its format chunk and where its samples lie) and the
// segments of a tape's description text.
//
// Every size and offset a file gives is taken in 64 bits and checked
// against the file's real length before it is used, so a lying header can
// neither point past the file nor overflow a product.
#pragma once

#include <cstdint>

#include "nkmod.h"

namespace periph {

struct WavFormat {
    uint16_t tag;
    uint16_t channels;
    uint32_t rate;
    uint32_t byteRate;
    uint16_t blockAlign;
    uint16_t bits;
};

struct WavLayout {
    WavFormat format;
    uint32_t dataOffset; // the file offset of the "data" chunk's header
    uint32_t dataSize;   // bytes of whole frames, within the file
};

// Reads count bytes at offset of the tape file: true when all were read.
using TapeReadAt = bool (*)(void* context, uint64_t offset, void* buffer, uint32_t count);

// The layout of a WAV file of fileSize bytes: 0, or -2 when it is no PCM
// file of 8 or 16 bits with one or two channels and some samples.
int32_t parseWav(TapeReadAt read, void* context, uint64_t fileSize, WavLayout* out);

// The 44-byte header of a recording: 8-bit mono PCM at rate, with the RIFF
// and data sizes of dataSize bytes of samples.
void makeWavHeader(uint8_t* header, uint32_t rate, uint32_t dataSize);

constexpr uint32_t kSegments = 6;
constexpr uint32_t kSegmentLabel = 18;
constexpr int32_t kMaxTapeSeconds = 9999;

struct TapeSegment {
    uint8_t valid;
    char label[kSegmentLabel + 1]; // padded with spaces, 7-bit characters
    uint32_t start;                // data bytes
    uint32_t end;
};

// The segments "segment0" to "segment5" of a description text in settings
// syntax: "comment" (the label), "start" (whole seconds, 0-9999) and "end"
// (whole seconds, -1..9999, -1 the end of the data). A segment is taken
// when its comment is there, both numbers read, and its range lies within
// the data with its end not before its start.
void readSegments(const NKMOD_HOST* host, const NKMOD_INI* ini, uint32_t byteRate, uint32_t dataSize,
                  TapeSegment* segments);

}  // namespace periph
