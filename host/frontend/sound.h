// The sound output: the machine's sound source streamed into a looping
// DirectSound 8 buffer.
//
// The sample clock on the machine's clock pulls one stereo pair per output
// sample from the window kind's sound source (waveSource) and writes every
// 10 ms block a fixed latency ahead of the play cursor (soundstream.h). A
// thread of the output silences the part of the buffer far ahead of the play
// cursor, so that a machine that stops falls silent instead of repeating its
// last two seconds.
//
// Opening and closing run on the UI thread while the machine stands (the
// sample event is cancelled and scheduled on the machine's clock); blocks
// are written on the machine thread.
#pragma once

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <dsound.h>

#include <atomic>
#include <cstdint>

#include "settings.h"
#include "soundstream.h"

namespace nk {

constexpr uint32_t kMaxSoundDevices = 16;
constexpr uint32_t kSoundDescriptionUnits = 256;

// The output devices DirectSound lists, in its order (app.h declares
// soundDevices and soundDeviceCount: the GUIDs, all zero for the primary
// device); their descriptions, at most 255 characters each.
const char16_t* soundDeviceDescription(uint32_t index);

class CDirectSound : public SoundRing {
public:
    CDirectSound() = default;
    virtual ~CDirectSound();
    CDirectSound(const CDirectSound&) = delete;
    CDirectSound& operator=(const CDirectSound&) = delete;

    // Opens device (all zero: the default one) for window with a two-second
    // buffer at rate, the latency in milliseconds and a volume of 0-100, and
    // starts the silencing thread. Whatever was open is closed first. On a
    // failure nothing stays open and the error is returned (E_FAIL when the
    // thread cannot be started).
    HRESULT open(HWND window, const Guid& device, uint32_t rate, uint32_t latencyMs, int32_t volume,
                 bool globalFocus);
    // Writes a block of whole stereo frames: S_OK, the lock's error, or
    // E_FAIL when nothing is open.
    HRESULT writeBlock(const int16_t* block, uint32_t bytes);
    // Stops the thread (5 s at most) and releases the buffer and DirectSound.
    void close();

    bool isOpen() const { return buffer != nullptr; }
    const SoundBlockWriter& blockWriter() const { return writer; }

    // The output buffer as the block writer and the silencing thread use it.
    int32_t lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                 uint32_t* secondBytes) override;
    void unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) override;
    int32_t playCursor(uint32_t* out) override;
    int32_t startPlayback() override;

    std::atomic<uint32_t> handshake{0};
    IDirectSound8* sound = nullptr;
    IDirectSoundBuffer8* buffer = nullptr;
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    std::atomic<uint32_t> quit{0};
    HWND window = nullptr;
    uint32_t latency = 0;

private:
    static DWORD WINAPI silenceThread(void* parameter);
    SoundBlockWriter writer;
};

// The program's one sound output.
extern CDirectSound soundOutput;

}  // namespace nk

#endif  // _WIN32
