// Test kinds that write down every control call they receive, so tests of
// whole machines can check what reached each instance and in which order.
//
// "probe" (category 0; the create number is a set of ProbeOption bits) has a
// port of nearly every shape; "probemenu" (category 3) is a menu provider;
// "probecpu" (category 7) and "probemem" (category 6, its number a set of
// ProbeOption bits) keep their create arguments; "probeodd" has category 9,
// which the builder skips.
// Register both with nk::registerModuleFile(host, registry, nullptr,
// nk::test::probeModuleInfo), the way a module file's kinds are registered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nkmod.h"

namespace nk::test {

uint32_t probeModuleInfo(const NKMOD_HOST* host, NKMOD_INFO* records);

// The code recorded for a release, and for a drive of a probe's input pin
// (the pin's index in the low bits, the level as arg).
constexpr uint32_t kProbeReleased = 0xFFFFFFFFu;
constexpr uint32_t kProbeDriven = 0xFFFE0000u;

struct ProbeCall {
    uint32_t probe; // creation number of the instance, from 0 (see probeReset)
    uint32_t code;
    uint64_t arg;
    const void* inout;
};

enum ProbeOption : uint32_t {
    kProbeFailBuildComplete = 0x1, // NKCTRL_BUILDCOMPLETE answers -1
    kProbeRefuseSetPin = 0x2,      // NKCTRL_SETPIN answers -2
    kProbeRefuseGetPin = 0x4,      // NKCTRL_GETPIN answers -2
    kProbeHasData = 0x8,           // NKCTRL_GETDATA: 16 bytes 0x10, 0x11, ... 0x1F
    kProbeNullData = 0x10,         // NKCTRL_GETDATA: no data, but a size of 16
    kProbeRefuseValue = 0x20,      // NKCTRL_SETVALUE and NKCTRL_SETSTRING answer -1
    kProbeFailCreate = 0x40,       // create returns null
    kProbeFailGet = 0x80,          // NKCTRL_GETCPUCTRL at creation answers -1
    kProbeResetOnStart = 0x100,    // NKCTRL_START calls the host's resetMachine
    kProbeDebugPositive = 0x200,   // NKCTRL_GETDEBUGINFO answers 1
    kProbeFileWarning = 0x400,     // NKCTRL_GETDATA answers 1 (with the data)
    kProbeNullCell = 0x800,        // NKCTRL_GETPIN answers 0 but hands out no cell
};

// Pin indexes among the probe's pins: the sub-index of its GETPIN/SETPIN.
enum ProbePinIndex : uint32_t { kPinIn, kPinIn1, kPinIn2, kPinOut, kPinOut1, kPinIo, kProbePins };

struct ProbeCell {
    NKMOD_PININPUT cell;
    int32_t level;
    uint32_t drives;
};

struct ProbeInstance {
    NKMOD_INSTANCE instance; // first, so the instance pointer is the block
    NKMOD_MACHINE* machine;
    uint32_t id;
    uint32_t options;
    ProbeCell inputs[kProbePins];
    NKMOD_PININPUT* outputs[kProbePins];
    NKMOD_ADDRESSBUS bus; // the "bus" provider: 256 bytes
    uint8_t memory[256];
    NKMOD_ADDRESSBUS* master; // what "master" was given, or null
    NKMOD_PROPERTY unsignedProperty;
    NKMOD_PROPERTY signedProperty;
    NKMOD_PROPERTY textProperty;
    NKMOD_PROPVALUE lastSet[3]; // unsigned, signed, text
    std::u16string lastText;
    NKMOD_PROPERTY* propertyIn;
    NKMOD_MENU* menuIn;
    NKMOD_CPUCTRL cpu;
    NKMOD_REGISTERCTRL regs;
    NKMOD_MEMORYCTRL mem;
    uint32_t pc;
    NKMOD_WINDOW* window;
    NKMOD_PICSRC* picture;
    NKMOD_WAVESRC sound;
    int16_t nextSample;
    NKMOD_INPUT* input;
    NKMOD_DEVICE device;
    NKMOD_DEVICE spiDevice;
    NKMOD_DEVICE* deviceIn;
    NKMOD_DEBUGINFO* debugIn;
    NKMOD_INSTANCE* moduleIn;
    NKMOD_INSTANCE* peerIn;
    std::vector<const NKMOD_FILESELINFO*> fileSels;
    std::vector<std::u16string> strings; // texts of NKCTRL_SETSTRING, in order
    uint64_t lastValue;
    uint8_t data[16];
    bool destroyed;
};

// Forgets what was recorded and numbers the next instance 0.
void probeReset();
const std::vector<ProbeCall>& probeCalls();
// A live instance by creation number, or null.
ProbeInstance* probe(uint32_t id);
// Instances created and not yet released.
uint32_t probesAlive();
// Drives one of the probe's outputs (kPinOut, kPinOut1, kPinIo).
void probeDrive(ProbeInstance* probe, uint32_t pin, int32_t level);

// Draws a frame of 4 x 2 pixels of one 32-bit colour into the picture target
// the probe was given.
void probeDrawFrame(ProbeInstance* probe, uint32_t colour);

// The "probemenu" kind's menu record of a live instance by creation number.
NKMOD_MENUINFO* probeMenu(uint32_t id);

// The create arguments of the last "probecpu" and "probemem" instances.
struct ProbeCreateArgs {
    uint32_t id;
    const void* data;
    uint32_t size;
    uint32_t config;
    uint32_t number;
};
const ProbeCreateArgs& lastProbeCpu();
const ProbeCreateArgs& lastProbeMemory();

}  // namespace nk::test
