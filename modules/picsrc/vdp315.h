// The "315-5124" kind: the video display processor of the Master System and
// Game Gear family.
#pragma once

#include "mode4.h"
#include "picsrc.h"
#include "tmsrenderer.h"
#include "vdpscreen.h"

namespace picsrc {

enum : uint32_t { kVdpPinInt = 0, kVdpPinGameGear = 1 };

// Frame lines (0-261) of the events: the first active line is 46.
constexpr uint32_t kVdpFirstActive = kBlankLines + kTopBorder;
constexpr uint32_t kVdpTopOfDisplay = kVdpFirstActive - 1;       // latches for the frame
constexpr uint32_t kVdpLastCounted = kVdpFirstActive + 192;      // the line counter runs on 46-238
constexpr uint32_t kVdpFrameInterrupt = kVdpFirstActive + 193;   // V counter 0xC1
// Ticks into a line.
constexpr uint32_t kVdpFrameTick = 180;
constexpr uint32_t kVdpLineTick = 184;
constexpr uint32_t kVdpCounterTick = 188;
constexpr uint32_t kVdpSpriteTick = 196;

struct Vdp315 {
    NKMOD_MACHINE* owner;
    NKMOD_INSTANCE instance;
    NKMOD_EVENT lineEvent;
    NKMOD_EVENT collisionEvent;
    NKMOD_PIN ggPin; // level 0: Game Gear
    NKMOD_PININPUT* intPin;
    NKMOD_ADDRESSBUS bus;
    NKMOD_REGISTERCTRL registerView;
    NKMOD_MEMORYCTRL memoryView;
    uint8_t step;
    uint8_t intLevel;
    uint8_t toggle;
    uint8_t code;
    uint8_t latch;
    uint8_t readAhead;
    uint8_t ggLatch;
    uint8_t vcount;
    uint8_t lineCounter;
    uint8_t linePending; // the line interrupt waits for a status read
    uint16_t address;
    TmsRenderer renderer;
    Mode4State mode4;
    VdpScreen screen;
};

NKMOD_INSTANCE* vdp315Create(NKMOD_MACHINE* owner, uint32_t number);

// The V counter of frame line 0-261 and the H counter of dot 0-341.
uint8_t vdpVCounter(uint32_t line);
uint8_t vdpHCounter(uint32_t dot);

}  // namespace picsrc
