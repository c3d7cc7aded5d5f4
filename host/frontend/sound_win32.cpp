// The sound output on DirectSound 8: device enumeration, the output buffer,
// its silencing thread, and opening and closing with the loaded machine.
#include "sound.h"

#include <mmsystem.h>

#include <cstring>

#include "app.h"
#include "builder.h"
#include "hostservices.h"
#include "log.h"
#include "nkmodwindow.h"

namespace nk {

static_assert(sizeof(Guid) == sizeof(GUID), "a Guid is laid out as a GUID");

namespace {

Guid deviceGuids[kMaxSoundDevices];
char16_t deviceDescriptions[kMaxSoundDevices][kSoundDescriptionUnits];

constexpr DWORD kSilencePeriodMs = 100;
constexpr DWORD kThreadStopWaitMs = 5000;

BOOL CALLBACK enumerateDevice(LPGUID guid, LPCWSTR description, LPCWSTR, LPVOID) {
    if (soundDeviceCount >= kMaxSoundDevices) return FALSE;
    const uint32_t i = soundDeviceCount;
    if (guid) {
        std::memcpy(&deviceGuids[i], guid, sizeof(Guid));
    } else {
        std::memset(&deviceGuids[i], 0, sizeof(Guid));
    }
    uint32_t n = 0;
    if (description) {
        for (; n + 1 < kSoundDescriptionUnits && description[n]; ++n) {
            deviceDescriptions[i][n] = static_cast<char16_t>(description[n]);
        }
    }
    deviceDescriptions[i][n] = 0;
    ++soundDeviceCount;
    return soundDeviceCount < kMaxSoundDevices;
}

int32_t writeToOutput(const int16_t* block, uint32_t bytes, void*) { return soundOutput.writeBlock(block, bytes); }

}  // namespace

Guid* soundDevices = deviceGuids;
uint32_t soundDeviceCount = 0;
CDirectSound soundOutput;

const char16_t* soundDeviceDescription(uint32_t index) {
    return index < soundDeviceCount ? deviceDescriptions[index] : nullptr;
}

HRESULT enumerateSoundDevices() {
    soundDeviceCount = 0;
    soundDevices = deviceGuids;
    const HRESULT hr = DirectSoundEnumerateW(enumerateDevice, nullptr);
    if (FAILED(hr)) logPrintf(u"\002sound : no output devices listed (0x%08x)", static_cast<uint32_t>(hr));
    return hr;
}

// CDirectSound ----------------------------------------------------------------

CDirectSound::~CDirectSound() { close(); }

HRESULT CDirectSound::open(HWND owner, const Guid& device, uint32_t rate, uint32_t latencyMs, int32_t volume,
                           bool globalFocus) {
    close();
    HRESULT hr = DirectSoundCreate8(guidIsZero(device) ? nullptr : reinterpret_cast<const GUID*>(&device), &sound, nullptr);
    if (FAILED(hr)) {
        sound = nullptr;
        return hr;
    }
    hr = sound->SetCooperativeLevel(owner, DSSCL_NORMAL);

    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = rate;
    format.nAvgBytesPerSec = rate * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    const SoundLayout layout = soundLayout(rate, latencyMs);
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC;
    if (globalFocus) description.dwFlags |= DSBCAPS_GLOBALFOCUS;
    description.dwBufferBytes = layout.bufferBytes;
    description.lpwfxFormat = &format;

    IDirectSoundBuffer* plain = nullptr;
    if (SUCCEEDED(hr)) hr = sound->CreateSoundBuffer(&description, &plain, nullptr);
    if (SUCCEEDED(hr)) {
        hr = plain->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer));
        plain->Release();
        if (FAILED(hr)) buffer = nullptr;
    }
    if (SUCCEEDED(hr)) {
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0;
        DWORD secondBytes = 0;
        hr = buffer->Lock(0, 0, &first, &firstBytes, &second, &secondBytes, DSBLOCK_ENTIREBUFFER);
        if (SUCCEEDED(hr)) {
            std::memset(first, 0, firstBytes);
            if (second) std::memset(second, 0, secondBytes);
            buffer->Unlock(first, firstBytes, second, secondBytes);
        }
    }
    if (SUCCEEDED(hr)) hr = buffer->SetVolume(volumeToHundredthsDb(volume));
    if (FAILED(hr)) {
        close();
        return hr;
    }

    window = owner;
    latency = latencyMs;
    writer.reset(layout);
    quit.store(0);
    handshake.store(0);
    thread = CreateThread(nullptr, 0, silenceThread, this, 0, &threadId);
    if (!thread) {
        close();
        return E_FAIL;
    }
    while (handshake.load() == 0) Sleep(0);
    return S_OK;
}

void CDirectSound::close() {
    if (thread) {
        quit.store(1);
        if (WaitForSingleObject(thread, kThreadStopWaitMs) != WAIT_OBJECT_0) TerminateThread(thread, 1);
        CloseHandle(thread);
        thread = nullptr;
        threadId = 0;
    }
    if (buffer) {
        buffer->Stop();
        buffer->Release();
        buffer = nullptr;
    }
    if (sound) {
        sound->Release();
        sound = nullptr;
    }
    window = nullptr;
}

HRESULT CDirectSound::writeBlock(const int16_t* block, uint32_t bytes) {
    if (!sound || !buffer) return E_FAIL;
    return writer.writeBlock(*this, block, bytes, timeGetTime());
}

int32_t CDirectSound::lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                           uint32_t* secondBytes) {
    DWORD n0 = 0;
    DWORD n1 = 0;
    *second = nullptr;
    const HRESULT hr = buffer->Lock(offset, bytes, first, &n0, second, &n1, 0);
    *firstBytes = n0;
    *secondBytes = *second ? n1 : 0;
    return hr;
}

void CDirectSound::unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) {
    buffer->Unlock(first, firstBytes, second, secondBytes);
}

int32_t CDirectSound::playCursor(uint32_t* out) {
    DWORD play = 0;
    DWORD write = 0;
    const HRESULT hr = buffer->GetCurrentPosition(&play, &write);
    if (SUCCEEDED(hr)) *out = play;
    return hr;
}

int32_t CDirectSound::startPlayback() {
    HRESULT hr = buffer->SetCurrentPosition(0);
    const HRESULT played = buffer->Play(0, 0, DSBPLAY_LOOPING);
    return FAILED(played) ? played : hr;
}

DWORD WINAPI CDirectSound::silenceThread(void* parameter) {
    auto* self = static_cast<CDirectSound*>(parameter);
    uint32_t lastZeroed = 3;
    self->handshake.store(1);
    for (;;) {
        Sleep(kSilencePeriodMs);
        if (self->quit.load()) break;
        silenceAhead(*self, self->writer, &lastZeroed);
    }
    return 0;
}

// Opening and closing with the machine ---------------------------------------------

HRESULT openSoundOutput() {
    CNkmodWindow* first = firstScreenWindow();
    NKMOD_MACHINE* machine = currentMachine();
    if (!waveSource || !first || !machine || !machine->clock) return 1;
    NKMOD_CLOCKGEN* clock = machine->clock;

    stopSampleClock(&sampleClock);
    const uint32_t rate = static_cast<uint32_t>(settings.frequency);
    if (hostReady()) broadcastControl(machine, NKCTRL_SETSOUNDFORMAT, rate, nullptr);
    initSampleClock(&sampleClock, &waveSource, writeToOutput, nullptr, &waveBlock);
    // Below one tick per sample the sample event would end itself at the
    // first period without a carry, and the sound with it.
    if (!setSampleRate(&sampleClock, clock->frequency, rate)) {
        logMessage(systemStrings(), kStrSoundClockSlow, static_cast<int32_t>(clock->frequency),
                   static_cast<int32_t>(rate));
        return E_FAIL;
    }
    // The machine pulls its sound whether or not anyone hears it, so that it
    // runs the same with and without an output.
    startSampleClock(&sampleClock, clock);
    if (soundDeviceCount == 0) return 1;
    const HRESULT hr = soundOutput.open(machineWindow(), settings.guid, rate,
                                        static_cast<uint32_t>(settings.latency), settings.volume,
                                        first->globalSound != 0);
    if (FAILED(hr)) logMessage(systemStrings(), kStrSoundNoOutput, static_cast<int32_t>(hr));
    return hr;
}

void closeSoundOutput() {
    stopSampleClock(&sampleClock);
    soundOutput.close();
}

}  // namespace nk
